// Injected faults in the file layer and the console, through the real show:
// each ends the program with the runtime's I/O error report and its number,
// leaves graphics first and writes or draws nothing afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/video_adapter.h"
#include "show/show_sequence.h"
#include "support/bmp_builder.h"
#include "support/rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kPixelStart = 1078;
// The first pass reads "BM" and up to the bit count (29 bytes); after the
// reopening, read number 30 + k is the byte at offset k.
constexpr std::uint64_t kReadOfOffset0 = 30;

// A whole 640×480 8-bit picture, as the show normally finds beside it.
Bytes Picture640x480() {
  Bytes bytes = testing_bmp::Header(640, 480, 8, testing_bmp::Grey,
                                    static_cast<std::uint32_t>(kPixelStart + 640 * 480));
  for (int i = 0; i < 640 * 480; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251));
  return bytes;
}

enum class Fault { kRead, kOpen, kConsoleWrite };

// The event log, plus console output as events (so that its order against
// leaving graphics shows) and the fault armed when the picture's graphics
// period opens, so that the count starts at the picture's own file calls.
class FaultLog : public testing_rig::EventLog {
 public:
  void OnGraphEnter(std::int16_t driver, std::int16_t mode, int width, int height) override {
    EventLog::OnGraphEnter(driver, mode, width, height);
    if (arm && width == 640 && height == 480) Arm();
  }
  void OnConsoleOutput(std::string_view text) override {
    events.push_back("console " + std::string(text));
  }

  void Arm() {
    events_at_arm = events.size();
    waits_at_arm = waits.size();
    arm();
    arm = nullptr;
  }

  std::function<void()> arm;
  std::size_t events_at_arm = 0;
  std::size_t waits_at_arm = 0;
};

// The rows of the text screen that hold anything, trailing blanks cut.
std::vector<std::string> ScreenLines(const platform::VideoAdapter& video) {
  std::vector<std::string> lines;
  for (int row = 0; row < platform::kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < platform::kTextColumns; ++column) {
      line += static_cast<char>(video.Cell(column, row).character);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

const std::string kDriverMissing = "Graphics error: Device driver file not found (SVGA256.BGI)";
const std::string kNamePrompt = "write the name of BMP file  (with out extension) :";

// The runtime's report for each code, as the user reads it.
std::string Report(int code) {
  switch (code) {
    case 100:
      return "Runtime error 100: Disk read error";
    case 101:
      return "Runtime error 101: Disk write error";
    case 103:
      return "Runtime error 103: File not open";
    default:
      return "?";
  }
}

enum class Files { kAll, kNoPicture, kNoDriver };

struct FaultCase {
  const char* name;
  Files files;
  Fault fault;
  std::uint64_t at;  // the n-th call from the moment the fault is armed
  int code;
  // Events from the moment the fault is armed until graphics is left (or,
  // without graphics, until the end).
  std::vector<std::string> before;
  std::vector<std::string> screen;  // the text screen at the end
};

TEST(InjectedFault, EndsWithTheReportAfterLeavingGraphicsAndNothingMore) {
  const std::vector<std::string> picture_modes = {"bios 13 ok", "bios 101 ok"};
  const std::string prompt = "console " + kNamePrompt;
  // The picture's faults are armed when its graphics period opens, the driver's at the start.
  // clang-format off
  const std::vector<FaultCase> cases = {
      {"the picture's first read", Files::kAll, Fault::kRead, 1, 100, {}, {Report(100)}},
      {"a read in the header, before the bit count", Files::kAll, Fault::kRead, 20, 100, {},
       {Report(100)}},
      {"a read of the width after the reopening", Files::kAll, Fault::kRead, kReadOfOffset0 + 18,
       100, {}, {Report(100)}},
      {"a read in the palette", Files::kAll, Fault::kRead, kReadOfOffset0 + 54 + 4 * 100, 100,
       picture_modes, {Report(100)}},
      {"a read in the pixels", Files::kAll, Fault::kRead,
       kReadOfOffset0 + kPixelStart + 640 * 200 + 17, 100, picture_modes, {Report(100)}},
      {"the read of the last pixel", Files::kAll, Fault::kRead,
       kReadOfOffset0 + kPixelStart + 640 * 480 - 1, 100, picture_modes, {Report(100)}},
      {"the reopening fails: the next read finds the file not open", Files::kAll, Fault::kOpen, 2,
       103, {}, {Report(103)}},
      {"the first open fails and the prompt's answers run out", Files::kAll, Fault::kOpen, 1, 100,
       {prompt}, {Report(100)}},
      {"a console write in graphics: the picture's prompt", Files::kNoPicture,
       Fault::kConsoleWrite, 1, 101, {}, {}},
      {"the first console write: the driver's graphics error", Files::kNoDriver,
       Fault::kConsoleWrite, 1, 101, {}, {}},
      {"the graphics error's message, after its first part", Files::kNoDriver,
       Fault::kConsoleWrite, 2, 101, {"console Graphics error: "}, {"Graphics error:"}},
      {"the driver prompt's first line", Files::kNoDriver, Fault::kConsoleWrite, 3, 101,
       {"console Graphics error: ", "console Device driver file not found (SVGA256.BGI)\r\n"},
       {kDriverMissing}},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_rig::Rig rig;
    if (c.files != Files::kNoDriver) rig.StageDriver();
    if (c.files == Files::kAll) rig.WriteFile("CARDS/SAPIN640.BMP", Picture640x480());
    FaultLog log;
    rig.machine->observer = &log;
    platform::Machine& machine = *rig.machine;
    log.arm = [&machine, &c] {
      switch (c.fault) {
        case Fault::kRead:
          machine.files.faults().fail_read_at = c.at;
          break;
        case Fault::kOpen:
          machine.files.faults().fail_open_at = c.at;
          break;
        case Fault::kConsoleWrite:
          machine.console.FailWriteAt(c.at);
          break;
      }
    };
    testing::internal::CaptureStderr();
    const int code = rig.Run([&] {
      if (c.files == Files::kNoDriver) log.Arm();
      show::ShowSequence();
    });
    const std::string error_output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, c.code);
    ASSERT_EQ(log.arm, nullptr) << "the fault was never armed";
    // Graphics left first, then the report (unless the console itself has
    // failed), then the end.
    std::vector<std::string> want = c.before;
    if (c.files != Files::kNoDriver) want.insert(want.end(), {"bios 3 ok", "leave"});
    if (c.fault != Fault::kConsoleWrite) want.push_back("console " + Report(c.code) + "\r\n");
    want.push_back("exit " + std::to_string(c.code));
    EXPECT_EQ(
        std::vector<std::string>(
            log.events.begin() + static_cast<std::ptrdiff_t>(log.events_at_arm), log.events.end()),
        want);
    EXPECT_EQ(log.waits.size(), log.waits_at_arm) << "the show went on after the fault";
    EXPECT_EQ(error_output, Report(c.code) + "\n");
    EXPECT_EQ(machine.video.mode().number, 3);
    EXPECT_EQ(ScreenLines(machine.video), c.screen);
    // Nothing reaches the console but what the events show: nothing is written
    // before the fault is armed, and a failed console takes no more.
    std::string want_transcript;
    for (const std::string& event : want) {
      if (event.starts_with("console ")) want_transcript += event.substr(8);
    }
    EXPECT_EQ(machine.console.transcript(), want_transcript);
    EXPECT_EQ(machine.console.failed(), c.fault == Fault::kConsoleWrite);
  }
}

}  // namespace
