// The console: direct writes into text memory, BIOS teletype output, line
// input with echo, Ctrl-Break, and the write and read failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "support/rig.h"

namespace {

using platform::KeyPress;
using platform::Pc;
using testing_rig::Rig;

// The characters of one text row, trailing blanks dropped.
std::string RowText(const platform::VideoAdapter& video, int row) {
  std::string text;
  for (int column = 0; column < platform::kTextColumns; ++column) {
    const std::uint8_t character = video.Cell(column, row).character;
    // Character code 0 is turned into a blank, so cells holding it are trimmed at the end of a row
    // just as spaces are.
    text += character == 0 ? ' ' : static_cast<char>(character);
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Appends every output call to one string, so the checks don't depend on how the console splits
// its writes. Input stays one entry per line, which lets a test count the lines.
struct ConsoleWatcher : testing_rig::EventLog {
  void OnConsoleOutput(std::string_view text) override { output += text; }
  void OnConsoleInput(std::string_view line) override { lines.emplace_back(line); }
  std::string output;
  std::vector<std::string> lines;
};

class ConsoleTest : public testing::Test {
 protected:
  // The body runs once both members exist, so the machine is handed the address of a live watcher.
  // The watcher belongs to the fixture and keeps collecting over several runs of the same rig.
  ConsoleTest() { rig.machine->observer = &watcher; }

  // An exit procedure that notes that the exit chain ran.
  static void NoteExit() { exit_ran = true; }
  // Static because NoteExit is put in the exit slot as a plain function and has no fixture object
  // to reach. The value would outlive a test, so SetUp clears it before each one.
  static inline bool exit_ran = false;
  void SetUp() override { exit_ran = false; }

  Rig rig;
  ConsoleWatcher watcher;
};

struct DirectCase {
  std::string text;
  std::string row0;
  std::string row1;
  int cursor_column;
  int cursor_row;
};

TEST_F(ConsoleTest, DirectOutputLandsInTextCells) {
  // Control characters move the cursor and erase nothing: in "AB\bC" the cursor goes from 2 back
  // to 1 and C replaces B. A line feed keeps the column, so "A\nB" puts B at column 1 of row 1 and
  // leaves the cursor at 2. The last case fills all 80 columns, and y wraps to row 1.
  const DirectCase cases[] = {
      {"AB", "AB", "", 2, 0},     {"AB\rC", "CB", "", 1, 0},
      {"AB\bC", "AC", "", 2, 0},  {"\bA", "A", "", 1, 0},  // Backspace stops at the left edge
      {"A\aB", "AB", "", 2, 0},   {"A\nB", "A", " B", 2, 1},
      {"A\r\nB", "A", "B", 1, 1}, {std::string(80, 'x') + "y", std::string(80, 'x'), "y", 1, 1},
  };
  for (const DirectCase& c : cases) {
    // The expected rows hold only this case's text, so each run has to start with a blank screen
    // and the cursor at the top left.
    rig.Run([&] { platform::ConsoleWrite(platform::ShortText(c.text)); });
    const platform::VideoAdapter& video = rig.machine->video;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RowText(video, 0), c.row0);
    EXPECT_EQ(RowText(video, 1), c.row1);
    EXPECT_EQ(video.cursor_column(), c.cursor_column);
    EXPECT_EQ(video.cursor_row(), c.cursor_row);
    EXPECT_EQ(video.Cell(0, 0).attribute, 0x07);
  }
  // The bell leaves no cell behind but still reaches the observer, whose output has piled up over
  // all the runs above.
  EXPECT_NE(watcher.output.find("A\aB"), std::string::npos);
}

TEST_F(ConsoleTest, DirectOutputScrollsAtTheBottom) {
  rig.Run([] {
    for (int i = 0; i < 25; ++i)
      platform::ConsoleWriteLine(platform::ShortText("line " + std::to_string(i)));
    platform::ConsoleWrite("last");
  });
  const platform::VideoAdapter& video = rig.machine->video;
  EXPECT_EQ(RowText(video, 0), "line 1");
  EXPECT_EQ(RowText(video, 23), "line 24");
  EXPECT_EQ(RowText(video, 24), "last");
  EXPECT_EQ(video.cursor_column(), 4);
  EXPECT_EQ(video.cursor_row(), 24);
  // The transcript keeps what has scrolled off the screen. Each of these lines is 8 characters
  // with its CR and LF, hence 16 for two.
  EXPECT_EQ(rig.machine->console.transcript().substr(0, 16), "line 0\r\nline 1\r\n");
}

TEST_F(ConsoleTest, BiosOutputGoesThroughTeletype) {
  // In the text mode the teletype writes cells too.
  rig.Run([] {
    platform::UseBiosConsoleOutput();
    platform::ConsoleWriteLine("Hi");
  });
  EXPECT_EQ(RowText(rig.machine->video, 0), "Hi");
  EXPECT_EQ(rig.machine->video.cursor_row(), 1);
  EXPECT_EQ(rig.machine->console.transcript(), "Hi\r\n");
  EXPECT_EQ(watcher.output, "Hi\r\n");
}

TEST_F(ConsoleTest, BiosOutputDrawsOnAGraphicsScreenInLightGrey) {
  rig.Run([] {
    // The mode is set before the write, so the teletype has to draw pixels instead of filling text
    // cells.
    Pc().video.SetMode(0x13);
    platform::UseBiosConsoleOutput();
    platform::ConsoleWrite("W");
  });
  // The glyph lies in the first character cell; nothing else is drawn.
  int lit = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t color = rig.machine->video.Pixel(x, y);
      if (color == 0) continue;
      EXPECT_EQ(color, 7) << x << "," << y;
      EXPECT_TRUE(x < 8 && y < 16) << x << "," << y;
      ++lit;
    }
  }
  // Without this a blank screen would pass, since the loop skips every pixel of color 0.
  EXPECT_GT(lit, 0);
  EXPECT_EQ(rig.machine->console.transcript(), "W");
}

// The line and the echo are separate because they differ after editing: the echo still holds
// erased characters and the backspaces that removed them.
struct ReadCase {
  const char* name;
  std::vector<KeyPress> keys_before;  // already in the buffer
  std::string typed;                  // then typed by the host, with Enter
  std::string line;
  std::string echo;
};

// GoogleTest finds this by argument type and shows the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadLineTest : public ConsoleTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadLineTest, KeepsAndEchoesTheLine) {
  const ReadCase& c = GetParam();
  rig.host.AddAnswer(c.typed);
  platform::ShortText line;
  const int code = rig.Run([&] {
    // Pushed before the read starts, so these keys come ahead of the host's typing: 'a' here and a
    // typed "b" give "ab".
    for (KeyPress key : c.keys_before) Pc().keyboard.Push(key);
    line = platform::ConsoleReadLine();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(line.str(), c.line);
  EXPECT_EQ(rig.machine->console.transcript(), c.echo);
  // The observer gets the edited line once, without its line end; an empty line still counts as
  // one entry.
  EXPECT_EQ(watcher.lines, std::vector<std::string>{c.line});
}

const std::string k300(300, 'z');

// A backspace that removes something echoes as "\b \b": step back, blank the cell, step back
// again. On an empty line it echoes nothing. Characters past 255 are neither kept nor echoed, so a
// backspace after 300 typed characters removes the 255th, and "q" then follows 254 z's.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLineTest,
    testing::Values(
        ReadCase{"Plain", {}, "C:\\driver", "C:\\driver", "C:\\driver\r\n"},
        ReadCase{"Empty", {}, "", "", "\r\n"},
        ReadCase{"Backspace", {}, "abd\bc", "abc", "abd\b \bc\r\n"},
        ReadCase{"BackspaceOnNothing", {}, "\b\bx", "x", "x\r\n"},
        ReadCase{"CutAt255", {}, k300, std::string(255, 'z'), std::string(255, 'z') + "\r\n"},
        ReadCase{"BackspaceAfterTheCut",
                 {},
                 k300 + "\bq",
                 std::string(254, 'z') + "q",
                 std::string(255, 'z') + "\b \bq\r\n"},
        ReadCase{
            "OtherKeysIgnored",
            {platform::keys::kEscape, KeyPress{0x48, 0}, KeyPress{0x0F, '\t'}, KeyPress{0x1E, 'a'}},
            "b",
            "ab",
            "ab\r\n"},
        ReadCase{"HighCharacters", {KeyPress{0, 0xE9}}, "", "\xE9", "\xE9\r\n"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Both members are plain function pointers, so the lambdas in the table can't capture anything;
// arrange is given the rig as an argument for that reason.
struct BreakCase {
  const char* name;
  void (*arrange)(Rig& rig);
  void (*console_call)();
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.name;
}

class BreakTest : public ConsoleTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, WritesCaretCAndEndsWith255) {
  const BreakCase& c = GetParam();
  // Set only if the console call returns, so it stays false when the break ends the program inside
  // that call.
  bool went_on = false;
  const int code = rig.Run([&] {
    c.arrange(rig);
    platform::ExitSlot() = NoteExit;
    platform::ConsoleWrite("prompt: ");
    c.console_call();
    went_on = true;
  });
  EXPECT_EQ(code, 255);
  EXPECT_FALSE(went_on);
  EXPECT_TRUE(exit_ran);
  const std::string& transcript = rig.machine->console.transcript();
  // Only the start and the end are compared, because what lies between varies by case: characters
  // typed before the break may have been echoed there.
  EXPECT_EQ(transcript.substr(0, 8), "prompt: ");
  EXPECT_EQ(transcript.substr(transcript.size() - 4), "^C\r\n");
  EXPECT_EQ(transcript.find("later"), std::string::npos);
  // Keys typed behind the break, such as "cd" or 'x', must be thrown away with it and not wait for
  // a later read.
  EXPECT_TRUE(rig.machine->keyboard.Empty());
  EXPECT_FALSE(rig.machine->keyboard.break_pending());
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, BreakTest,
    testing::Values(BreakCase{"WhileWaitingForALine", [](Rig& rig) { rig.host.ScheduleBreak(40); },
                              [] { platform::ConsoleReadLine(); }},
                    BreakCase{"CtrlCTyped",
                              [](Rig& rig) {
                                // The literal is split because a hex escape takes every hex digit
                                // that follows: "\x03cd" would be read as one escape, not as code
                                // 3 followed by "cd".
                                rig.host.AddAnswer(
                                    "ab\x03"
                                    "cd");
                              },
                              [] { platform::ConsoleReadLine(); }},
                    BreakCase{"ZeroWordInTheBuffer",
                              [](Rig& rig) { rig.machine->keyboard.Push(platform::keys::kBreak); },
                              [] { platform::ConsoleReadLine(); }},
                    // A break that arrived before the prompt, with keys typed after it.
                    BreakCase{"PendingBeforeAWrite",
                              [](Rig& rig) {
                                rig.host.ScheduleBreak(0);
                                rig.host.ScheduleKey(0, platform::keys::ForCharacter('x'));
                              },
                              [] {
                                // Gives the scheduled break and key time to arrive, so the write
                                // below meets a break that is already pending.
                                platform::WaitMilliseconds(10);
                                platform::ConsoleWriteLine("later");
                              }}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, InputUsedUpIsARuntimeError100) {
  rig.host.AddAnswer("first");
  std::vector<std::string> lines;
  const int code = rig.Run([&] {
    platform::ExitSlot() = NoteExit;
    lines.push_back(platform::ConsoleReadLine().str());
    // No answer is left for this read, so the program ends inside it and the second push_back
    // never happens.
    lines.push_back(platform::ConsoleReadLine().str());
  });
  EXPECT_EQ(code, 100);
  EXPECT_TRUE(exit_ran);
  EXPECT_EQ(lines, std::vector<std::string>{"first"});
  EXPECT_NE(rig.machine->console.transcript().find("Runtime error 100"), std::string::npos);
}

TEST_F(ConsoleTest, HostEndingDuringAReadEndsTheProgram) {
  // No typing is queued, yet the read waits until the clock reaches 3000, and Run then returns the
  // 4 given here. The unfinished line is not reported to the observer.
  rig.host.EndAt(3000, 4);
  const int code = rig.Run([] { platform::ConsoleReadLine(); });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(rig.host.NowMs(), 3000u);
  EXPECT_TRUE(watcher.lines.empty());
}

// The exit chain tries to write after the console has failed.
void WriteFromExit() {
  platform::ConsoleWriteLine("from the exit chain");
}

TEST_F(ConsoleTest, FailedWriteIsRuntimeError101AndNothingIsWrittenAfter) {
  // Once the console has failed it can't show the error message, so the message is looked for on
  // standard error.
  testing::internal::CaptureStderr();
  const int code = rig.Run([] {
    platform::ExitSlot() = WriteFromExit;
    // The count starts here: "one" is the first write and goes through, "two" is the second and
    // fails. The program ends there, so "three" is never reached, and the exit procedure's own
    // line leaves no trace either.
    Pc().console.FailWriteAt(2);
    platform::ConsoleWrite("one");
    platform::ConsoleWrite("two");
    platform::ConsoleWrite("three");
  });
  const std::string standard_error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(rig.machine->console.failed());
  EXPECT_EQ(rig.machine->console.transcript(), "one");
  EXPECT_EQ(RowText(rig.machine->video, 0), "one");
  EXPECT_NE(standard_error.find("Runtime error 101"), std::string::npos) << standard_error;
}

// What a read waits under, and what a failed program's screen last said.
TEST_F(ConsoleTest, KeepsTheTextSinceTheLastInputOrScreenClear) {
  rig.host.AddAnswer("yes");
  std::vector<std::string> seen;
  rig.Run([&] {
    platform::Machine& pc = Pc();
    // Stores a copy of the text as it stands at this moment, so later output can't alter what was
    // noted.
    const auto note = [&] { seen.emplace_back(pc.console.SinceInput(pc.video)); };
    platform::ConsoleWrite("Go on? ");
    note();
    platform::ConsoleReadLine();
    note();  // the answer and its echo belong to the input
    platform::ConsoleWriteLine("one");
    platform::ConsoleWrite("two");
    note();
    pc.video.SetMode(0x8003);  // keeps memory: the text is still on the screen
    note();
    pc.video.SetMode(0x13);
    note();
    platform::UseBiosConsoleOutput();
    platform::ConsoleWrite("three");
    note();
  });
  // One entry per note, in order: the prompt, nothing after the answer, both lines, the same lines
  // after the mode set that keeps memory, nothing after the clearing one, then the new text alone.
  const std::vector<std::string> expected = {"Go on? ",    "", "one\r\ntwo",
                                             "one\r\ntwo", "", "three"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
