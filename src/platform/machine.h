// The emulated PC as one object: adapter, keyboard, console, files, runtime
// state and graphics-library state. The show's free functions act on the
// current machine, which RunProgram powers on and installs for one run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bios.h"
#include "console.h"
#include "dos_files.h"
#include "host.h"
#include "keyboard.h"
#include "runtime.h"
#include "video_adapter.h"

namespace platform {

// Watches the machine for traces and tests; every call is optional.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnWait(std::uint32_t /*ms*/) {}
  virtual void OnGraphEnter(std::int16_t /*driver*/, std::int16_t /*mode*/, int /*width*/,
                            int /*height*/) {}
  virtual void OnGraphLeave() {}
  virtual void OnBiosMode(std::uint16_t /*mode*/, bool /*ok*/) {}
  virtual void OnDacLoad(std::uint8_t /*index*/, DacColor /*color*/) {}
  virtual void OnKeyWaiting(bool /*waiting*/) {}
  virtual void OnConsoleOutput(std::string_view /*text*/) {}
  virtual void OnConsoleInput(std::string_view /*line*/) {}
  virtual void OnExit(int /*code*/) {}
  // Another code page loaded than the one in use (a PC starts in 437).
  virtual void OnCodePage(int /*number*/) {}
};

struct GraphState;

class Machine {
 public:
  // drive_c: the host folder behind C:\; start: the current directory inside
  // it. The machine comes powered on.
  Machine(Host& host, std::filesystem::path drive_c, std::filesystem::path start);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Every part of the machine as a program finds it when it starts: text mode
  // 3 cleared with the default palette, an empty keyboard buffer, a fresh
  // console, no file faults, no graphics, the runtime's empty exit slot and
  // seed 0, no end requested. The host, the observer and the drives' contents
  // (a lent file too) stay.
  void PowerOn();

  Host& host;
  // Nothing of the program's goes to standard error: a play of a show that
  // has been played and reported already.
  bool quiet = false;
  VideoAdapter video;
  KeyboardBuffer keyboard;
  Console console;
  DosFileSystem files;
  Observer* observer = nullptr;

  RuntimeState runtime;
  std::unique_ptr<GraphState> graph;

  // A host asks the program to end with `code` at its next wait or poll (the
  // window closed, a signal, the page's restart, the recording stopped); the
  // program ends through its exit chain. The first request stands.
  void RequestEnd(int code) {
    if (!requested_end_) requested_end_ = code;
  }
  std::optional<int> requested_end() const { return requested_end_; }

 private:
  std::optional<int> requested_end_;
};

// The machine the show is running on; only valid inside RunProgram.
Machine& Pc();

// Runs `body` as the program on `machine`: power-on, the body, then the exit
// chain on every way out. Returns the exit code.
int RunProgram(Machine& machine, const std::function<void()>& body);

// Asks the host for pending events and ends the program if a host asked for it.
void PollHost();
// Ends the program with the code a host asked for, if it asked.
void EndIfRequested(const Machine& machine);

// Long work with no wait in it (a picture of a billion pixels drawn through the
// BIOS) still lets the host take in a closed window or a signal: every
// kBusyUnits units of work read the host's clock, and when kBusyPollMs of it
// have passed since the host last had the machine's attention, it is polled.
// A virtual clock stands still during such work, so there it never polls; its
// host is asked at each count instead whether it wants the end (EndWhileBusy).
inline constexpr std::uint32_t kBusyUnits = 4096;
inline constexpr std::uint64_t kBusyPollMs = 20;
void PollHostWhenBusy(Machine& machine);
inline void CountBusyWork(Machine& machine) {
  if (--machine.runtime.busy_left == 0) PollHostWhenBusy(machine);
}
// The host has just had the machine's attention (a wait, a poll, a key read).
void NoteHostAttended(Machine& machine);

}  // namespace platform
