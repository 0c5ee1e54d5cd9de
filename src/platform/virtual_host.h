// A host on a virtual clock: waits take no real time, keys arrive at scripted
// virtual times and prompts are answered with scripted lines. Tests and the
// recorder run the whole show on it in milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "keyboard.h"

namespace platform {

class VirtualHost : public Host {
 public:
  // A key pressed at virtual time at_ms (delivered once the clock reaches it).
  void ScheduleKey(std::uint64_t at_ms, KeyPress key = keys::kSpace);
  void ScheduleBreak(std::uint64_t at_ms);
  // Lines typed, in order, when the console reads; used up, a read fails.
  void AddAnswer(std::string line);
  // End the program (exit chain, code) once the clock reaches at_ms.
  void EndAt(std::uint64_t at_ms, int code = 0);
  // Called before the clock moves from from_ms to to_ms; the screen stays as it
  // is for that span, so a recorder samples it here.
  std::function<void(std::uint64_t from_ms, std::uint64_t to_ms)> on_advance;

  std::uint64_t NowMs() override { return now_ms_; }
  void Sleep(Machine& machine, std::uint32_t ms) override;
  void Poll(Machine& machine) override;
  bool WaitForInput(Machine& machine) override;

  std::uint64_t total_wait_ms() const { return total_wait_ms_; }
  // Whether a scripted line (or the rest of one) is left to type.
  bool answers_left() const { return !typing_.empty() || !answers_.empty(); }

 private:
  struct Event {
    std::uint64_t at_ms;
    bool is_break;
    KeyPress key;
  };
  void Deliver(Machine& machine);
  void AdvanceTo(Machine& machine, std::uint64_t t);

  std::uint64_t now_ms_ = 0;
  std::uint64_t total_wait_ms_ = 0;
  std::vector<Event> events_;  // sorted by time
  std::size_t next_event_ = 0;
  std::deque<std::string> answers_;
  std::string typing_;  // the rest of the answer being typed, Enter included
  std::uint64_t end_at_ms_ = UINT64_MAX;
  int end_code_ = 0;
};

}  // namespace platform
