// A host on a virtual clock, for tests and the recorder.
#include "virtual_host.h"

#include <algorithm>

#include "machine.h"

namespace platform {

void VirtualHost::ScheduleKey(std::uint64_t at_ms, KeyPress key) {
  const Event event{at_ms, false, key};
  auto at =
      std::upper_bound(events_.begin() + static_cast<std::ptrdiff_t>(next_event_), events_.end(),
                       event, [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });
  events_.insert(at, event);
}

void VirtualHost::ScheduleBreak(std::uint64_t at_ms) {
  ScheduleKey(at_ms);
  // The event just inserted is the last one at that time.
  auto it =
      std::upper_bound(events_.begin() + static_cast<std::ptrdiff_t>(next_event_), events_.end(),
                       at_ms, [](std::uint64_t t, const Event& e) { return t < e.at_ms; });
  (it - 1)->is_break = true;
}

void VirtualHost::AddAnswer(std::string line) {
  answers_.push_back(std::move(line));
}

void VirtualHost::EndAt(std::uint64_t at_ms, int code) {
  end_at_ms_ = at_ms;
  end_code_ = code;
}

void VirtualHost::Deliver(Machine& machine) {
  while (next_event_ < events_.size() && events_[next_event_].at_ms <= now_ms_) {
    const Event& event = events_[next_event_++];
    if (event.is_break) {
      machine.keyboard.SignalBreak();
    } else {
      machine.keyboard.Push(event.key);
    }
  }
  if (now_ms_ >= end_at_ms_) machine.RequestEnd(end_code_);
}

void VirtualHost::AdvanceTo(Machine& machine, std::uint64_t t) {
  if (t > now_ms_) {
    if (on_advance) on_advance(now_ms_, t);
    now_ms_ = t;
  }
  Deliver(machine);
}

void VirtualHost::Sleep(Machine& machine, std::uint32_t ms) {
  std::uint64_t target = now_ms_ + ms;
  if (target > end_at_ms_) target = std::max(end_at_ms_, now_ms_);
  total_wait_ms_ += target - now_ms_;
  // Step event by event, so that a key lands in the buffer at its own time.
  while (next_event_ < events_.size() && events_[next_event_].at_ms < target) {
    AdvanceTo(machine, std::max(events_[next_event_].at_ms, now_ms_));
  }
  AdvanceTo(machine, target);
}

void VirtualHost::Poll(Machine& machine) {
  Deliver(machine);
}

bool VirtualHost::WaitForInput(Machine& machine) {
  if (typing_.empty() && !answers_.empty()) {
    typing_ = answers_.front() + '\r';
    answers_.pop_front();
  }
  if (!typing_.empty()) {
    machine.keyboard.Push(keys::ForCharacter(typing_.front()));
    typing_.erase(0, 1);
    return true;
  }
  // Time passes up to the next key, or to the end asked for if that comes first.
  if (next_event_ < events_.size()) {
    AdvanceTo(machine, std::min(events_[next_event_].at_ms, std::max(end_at_ms_, now_ms_)));
    return true;
  }
  if (end_at_ms_ != UINT64_MAX) {
    AdvanceTo(machine, std::max(end_at_ms_, now_ms_));
    return true;
  }
  return false;
}

}  // namespace platform
