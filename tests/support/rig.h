// A machine on the virtual clock over a scratch drive C:, for tests that run
// real show code from start to end in milliseconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/virtual_host.h"

namespace testing_rig {

// What the machine reports, in order: every wait, key check, mode change and exit.
class EventLog : public platform::Observer {
 public:
  void OnWait(std::uint32_t ms) override { waits.push_back(ms); }
  void OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) override;
  void OnGraphLeave() override { events.push_back("leave"); }
  void OnBiosMode(std::uint16_t mode, bool ok) override;
  void OnKeyWaiting(bool waiting) override { key_checks.push_back(waiting); }
  void OnExit(int code) override { events.push_back("exit " + std::to_string(code)); }

  std::uint64_t TotalWaitMs() const;

  std::vector<std::uint32_t> waits;
  std::vector<bool> key_checks;
  std::vector<std::string> events;  // "enter D M WxH", "leave", "bios 101 ok", "exit N"
};

class Rig {
 public:
  // Drive C: is a fresh temporary folder; the program starts in C:\CARDS.
  explicit Rig(const std::string& start_dir = "CARDS");
  ~Rig();

  // A host file below drive C:, e.g. "CARDS/SVGA256.BGI"; folders are made.
  void WriteFile(const std::string& relative, const std::vector<std::uint8_t>& bytes);
  void RemoveFile(const std::string& relative);
  // Our driver file, as the build makes it, into a folder below C:.
  void StageDriver(const std::string& folder = "CARDS");

  // Runs `body` as the whole program on the machine, powered on afresh, and
  // returns its exit code. What a test sets up on the machine before a run is
  // gone: set it up inside the body.
  int Run(const std::function<void()>& body);

  std::filesystem::path drive_c;
  platform::VirtualHost host;
  std::unique_ptr<platform::Machine> machine;
  EventLog log;
};

}  // namespace testing_rig
