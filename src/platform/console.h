// The runtime's console: text output (straight into text memory, or through
// BIOS teletype once switched so, which lands on a graphics screen too) and
// line input from the keyboard with echo, Backspace and Ctrl-Break.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "short_text.h"
#include "video_adapter.h"

namespace platform {

class Console {
 public:
  // From now on output goes through BIOS teletype instead of direct writes.
  void UseBiosOutput() { bios_output_ = true; }
  bool bios_output() const { return bios_output_; }

  // Handles CR, LF, BS and BEL like the DOS runtime; ends the program with the
  // I/O error report when a write fails.
  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});
  // One line from the keyboard, echoed; at most 255 characters are kept.
  // Ctrl-Break: empties the buffer, writes ^C and a line end, ends with 255.
  ShortText ReadLine();

  // Everything written so far, as plain text (for tests and traces).
  const std::string& transcript() const { return transcript_; }
  // What the console wrote since its last line input ended or `video` last
  // cleared the screen: the prompt a read waits under, or the last words of a
  // program that failed.
  std::string_view SinceInput(const VideoAdapter& video) const;

  // Test seam: the n-th Write or WriteLine from now fails with runtime error 101
  // (0 = never). A failed console stays failed: nothing is written any more.
  void FailWriteAt(std::uint64_t n) { fail_write_at_ = n ? writes_ + n : 0; }
  bool failed() const { return failed_; }

  void Reset() { *this = Console(); }

 private:
  void CheckBreak();
  [[noreturn]] void BreakOut();
  // One counted write call: the fault seam and the output.
  void WriteCall(std::string_view text);
  // Screen, transcript and observer; the echo and ^C come here directly.
  void Output(std::string_view text);
  void Put(char c);

  bool bios_output_ = false;
  bool failed_ = false;
  std::string transcript_;
  std::string since_input_;
  std::uint64_t clears_seen_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t fail_write_at_ = 0;
};

// The show's console calls, on the current machine.
void ConsoleWrite(const ShortText& text);
void ConsoleWriteLine(const ShortText& text = {});
ShortText ConsoleReadLine();
void UseBiosConsoleOutput();

}  // namespace platform
