// Fuzz target: console line input over arbitrary key sequences. The input is
// a short header, then key presses as (scan code, character) pairs that a
// host hands to the keyboard buffer whenever the console waits; used up, the
// host can deliver nothing more and the read fails with runtime error 100.
//   byte 0  where output goes: 0 text memory, 1 BIOS teletype in text mode,
//           2 teletype in 320×200, 3 teletype in 800×600
//   byte 1  keys per wait, 1..32 (more than the buffer holds are dropped)
//   byte 2  the cursor column to start from, byte 3 its row (0..255)
// The pair (46h, 0), Ctrl-Break, signals a break instead of entering a key.
// Each line read is written back, so output and scrolling get their share.
// A model of the line editor checks every line and the exit code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/short_text.h"

namespace {

class KeyFeed : public platform::Host {
 public:
  void Start(const std::uint8_t* keys, std::size_t size, std::size_t burst) {
    keys_ = keys;
    size_ = size;
    burst_ = burst;
    at_ = 0;
    accepted.clear();
    break_at.reset();
  }

  std::uint64_t NowMs() override { return 0; }
  void Sleep(platform::Machine&, std::uint32_t) override {}
  void Poll(platform::Machine&) override {}
  bool WaitForInput(platform::Machine& machine) override {
    if (break_at || at_ + 1 >= size_) return false;
    platform::KeyboardBuffer& keyboard = machine.keyboard;
    const std::size_t burst_start = accepted.size();
    for (std::size_t i = 0; i < burst_ && at_ + 1 < size_; ++i, at_ += 2) {
      const platform::KeyPress key{keys_[at_], keys_[at_ + 1]};
      if (key == kBreakKey) {
        keyboard.SignalBreak();
        break_at = burst_start;
        return true;
      }
      if (keyboard.Push(key)) accepted.push_back(key);
    }
    return true;
  }

  // The Break key with Ctrl held: the BIOS notes a break rather than a key.
  static constexpr platform::KeyPress kBreakKey{0x46, 0x00};

  std::vector<platform::KeyPress> accepted;  // in the order the buffer took them
  // Set at a break: the keys taken from there on are never read, since the
  // console looks for a break before it takes the next key.
  std::optional<std::size_t> break_at;

 private:
  const std::uint8_t* keys_ = nullptr;
  std::size_t size_ = 0;
  std::size_t burst_ = 1;
  std::size_t at_ = 0;
};

std::uint8_t g_output = 0;
int g_cursor_column = 0;
int g_cursor_row = 0;
std::vector<std::string> g_lines;

void SetBiosMode(std::uint16_t mode) {
  platform::Registers registers;
  registers.ax = 0x4F02;
  registers.bx = mode;
  platform::CallInterrupt(0x10, registers);
}

void ConsoleProgram() {
  platform::Machine& machine = platform::Pc();
  if (g_output >= 1) platform::UseBiosConsoleOutput();
  if (g_output == 2) SetBiosMode(0x13);
  if (g_output == 3) SetBiosMode(0x103);
  machine.video.SetCursor(g_cursor_column, g_cursor_row);
  for (;;) {
    platform::ConsoleWrite("> ");
    const platform::ShortText line = platform::ConsoleReadLine();
    g_lines.emplace_back(line.view());
    platform::ConsoleWriteLine(line);
  }
}

// The line editor as it should behave: what ends up in each line and how the
// reading ends (100 when the keys run out, 255 at Ctrl-Break or Ctrl-C).
int ExpectedLines(const KeyFeed& feed, std::vector<std::string>& lines) {
  const std::size_t read = feed.break_at.value_or(feed.accepted.size());
  std::string line;
  for (std::size_t i = 0; i < read; ++i) {
    const platform::KeyPress& key = feed.accepted[i];
    if (key == platform::keys::kBreak || key.character == 3) return 255;
    if (key.character == '\r') {
      lines.push_back(line);
      line.clear();
    } else if (key.character == 8) {
      if (!line.empty()) line.pop_back();
    } else if (key.character >= 32 && line.size() < platform::ShortText::kMaxLength) {
      line += static_cast<char>(key.character);
    }
  }
  return feed.break_at ? 255 : 100;
}

}  // namespace

// The runtime reports every failed read on standard error as well as on the
// console; for a run over millions of inputs only the console copy is wanted.
// libFuzzer and the sanitizers keep writing to descriptor 2 as before.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  g_output = data[0] & 3;
  const std::size_t burst = 1 + data[1] % 32;
  g_cursor_column = data[2];
  g_cursor_row = data[3];
  g_lines.clear();

  static KeyFeed feed;
  static platform::Machine machine(feed, fuzzing::ScratchDrive(), fuzzing::ScratchDrive());
  feed.Start(data + 4, size - 4, burst);
  const int code = platform::RunProgram(machine, ConsoleProgram);

  std::vector<std::string> want;
  const int want_code = ExpectedLines(feed, want);
  if (code != want_code) fuzzing::Fail("the read ended with the wrong code");
  if (g_lines != want) fuzzing::Fail("a line differs from what the keys typed");
  if (code == 255 && (!machine.keyboard.Empty() || machine.keyboard.break_pending())) {
    fuzzing::Fail("Ctrl-Break left keys or the break waiting");
  }
  if (code == 255 && !machine.console.transcript().ends_with("^C\r\n")) {
    fuzzing::Fail("Ctrl-Break without ^C");
  }
  if (code == 100 && machine.console.transcript().find("Runtime error 100: Disk read error\r\n") ==
                         std::string::npos) {
    fuzzing::Fail("no report of the failed read");
  }
  return 0;
}
