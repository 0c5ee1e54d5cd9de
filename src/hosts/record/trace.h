// The trace: one JSON object a line, each with the virtual time "t" in ms.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace record {

class TraceWriter : public platform::Observer {
 public:
  // Writes to fd, which the caller owns and opened without blocking; a write
  // that has to wait gives up once `stopped` says the recording stops.
  TraceWriter(int fd, platform::Host& clock, std::function<bool()> stopped)
      : fd_(fd), clock_(clock), stopped_(std::move(stopped)) {}

  void OnWait(std::uint32_t ms) override;
  void OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) override;
  void OnGraphLeave() override;
  void OnBiosMode(std::uint16_t mode, bool ok) override;
  void OnDacLoad(std::uint8_t index, platform::DacColor color) override;
  void OnKeyWaiting(bool waiting) override;
  void OnConsoleOutput(std::string_view text) override;
  void OnConsoleInput(std::string_view line) override;
  void OnExit(int code) override;
  void OnCodePage(int number) override;

  // Writes out the lines held so far.
  void Flush();
  // The first failed write's errno, 0 while every write went through; the
  // trace stops writing after a failure.
  int write_error() const { return write_error_; }

  // A JSON string literal for console text: control bytes escaped, code page 437 as UTF-8.
  static std::string Quote(std::string_view text);

 private:
  void Line(const char* event, const std::string& fields);

  int fd_;
  platform::Host& clock_;
  std::function<bool()> stopped_;
  std::string held_;  // lines not yet written
  int write_error_ = 0;
};

}  // namespace record
