// The runtime's console: output into text memory or through BIOS teletype,
// line input with echo, and the Ctrl-Break check of every console operation.
#include "console.h"

#include <string>

#include "bios.h"
#include "machine.h"
#include "runtime.h"

namespace platform {
namespace {

constexpr std::uint8_t kPlainAttribute = 0x07;
constexpr char kCtrlC = 3;

}  // namespace

void Console::Write(std::string_view text) {
  CheckBreak();
  WriteCall(text);
}

void Console::WriteLine(std::string_view text) {
  CheckBreak();
  std::string line(text);
  line += "\r\n";
  WriteCall(line);
}

ShortText Console::ReadLine() {
  CheckBreak();
  Machine& machine = Pc();
  PollHost();  // keys that have already arrived come before waiting
  std::string line;
  for (;;) {
    CheckBreak();
    const std::optional<KeyPress> key = machine.keyboard.Pop();
    if (!key) {
      // A host that can never deliver a key again: the read can never end.
      if (!machine.host.WaitForInput(machine)) RunError(dos_error::kDiskReadError);
      NoteHostAttended(machine);
      EndIfRequested(machine);
      continue;
    }
    if (*key == keys::kBreak || key->character == kCtrlC) BreakOut();
    const auto character = static_cast<char>(key->character);
    if (key->character == keys::kEnter.character) {
      Output("\r\n");
      break;
    }
    if (key->character == keys::kBackspace.character) {
      if (!line.empty()) {
        line.pop_back();
        Output("\b \b");
      }
    } else if (key->character >= 32 && line.size() < ShortText::kMaxLength) {
      line += character;
      Output(std::string_view(&character, 1));
    }
    // Character 0 (extended keys), Escape and other control keys are ignored.
  }
  since_input_.clear();
  if (machine.observer) machine.observer->OnConsoleInput(line);
  return ShortText(line);
}

void Console::CheckBreak() {
  if (Pc().keyboard.break_pending()) BreakOut();
}

void Console::BreakOut() {
  KeyboardBuffer& keyboard = Pc().keyboard;
  keyboard.Clear();
  keyboard.ClearBreak();
  Output("^C\r\n");
  EndProgram(255);
}

void Console::WriteCall(std::string_view text) {
  if (failed_) return;
  ++writes_;
  if (writes_ == fail_write_at_) {
    failed_ = true;
    RunError(dos_error::kDiskWriteError);
  }
  Output(text);
}

void Console::Output(std::string_view text) {
  if (failed_) return;
  Machine& machine = Pc();
  for (char c : text) {
    if (bios_output_) {
      Registers registers;
      registers.set_ah(0x0E);
      registers.set_al(static_cast<std::uint8_t>(c));
      registers.set_bl(7);  // the foreground colour in graphics modes: light grey
      registers.set_bh(0);
      CallInterrupt(0x10, registers);
    } else {
      Put(c);
    }
  }
  transcript_.append(text);
  if (clears_seen_ != machine.video.clear_count()) {
    clears_seen_ = machine.video.clear_count();
    since_input_.clear();
  }
  since_input_.append(text);
  if (machine.observer) machine.observer->OnConsoleOutput(text);
}

std::string_view Console::SinceInput(const VideoAdapter& video) const {
  if (clears_seen_ != video.clear_count()) return {};
  return since_input_;
}

// A direct write into text memory at the adapter's cursor, as the runtime does
// before it is switched to the BIOS: every character it writes is plain grey.
void Console::Put(char c) {
  VideoAdapter& video = Pc().video;
  // Text memory is not on the screen in a graphics mode; leave the pixels alone.
  if (!video.mode().text) return;
  TeletypeOutput(video, TextGrid{}, static_cast<std::uint8_t>(c), kPlainAttribute);
}

void ConsoleWrite(const ShortText& text) {
  Pc().console.Write(text.view());
}
void ConsoleWriteLine(const ShortText& text) {
  Pc().console.WriteLine(text.view());
}
ShortText ConsoleReadLine() {
  return Pc().console.ReadLine();
}
void UseBiosConsoleOutput() {
  Pc().console.UseBiosOutput();
}

}  // namespace platform
