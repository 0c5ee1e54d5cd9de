// The show driver: default paths, the three graphics periods, the prompt for
// the driver's directory, and graphics left on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "picture/video_bios.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "show/graphics_startup.h"
#include "show/show_paths.h"
#include "show/show_sequence.h"
#include "support/bmp_builder.h"
#include "support/rig.h"

namespace {

using testing_rig::Rig;

const std::string kPrompt =
    "write the path of the  BGI driver or holding <Ctrl-Break>to exit: \r\n"
    "Example C:\\driver\\SVGA256.BGI \r\n";
const std::string kNotFound = "Graphics error: Device driver file not found (SVGA256.BGI)\r\n";

// One graphics period as the show opens it, in 320×200.
void StartInMode0() {
  show::InitPaths();
  show::SvgaMode = 0;
  show::StartGraphics();
}

// The driver beside the program, and answers for the picture's two prompts
// (its name, its directory), which find none: the winter scene then runs on.
void PrepareShow(Rig& rig) {
  rig.StageDriver();
  rig.host.AddAnswer("NOPIC");
  rig.host.AddAnswer("C:\\NOWHERE");
}

std::vector<std::string> EnterLeaveEvents(const Rig& rig) {
  std::vector<std::string> kept;
  for (const std::string& event : rig.log.events) {
    if (event.starts_with("enter ") || event == "leave") kept.push_back(event);
  }
  return kept;
}

long CountOf(const std::vector<std::string>& events, const std::string& prefix) {
  return std::count_if(events.begin(), events.end(),
                       [&](const std::string& e) { return e.starts_with(prefix); });
}

TEST(ShowSequence, WalksTheThreePeriodsAndEndsWithZero) {
  Rig rig;
  PrepareShow(rig);
  EXPECT_EQ(rig.Run(show::ShowSequence), 0);

  // Registering again keeps the number, so this is the driver the show entered.
  std::int16_t driver = 0;
  rig.Run([&] { driver = platform::InstallUserDriver("Svga256", show::DetectVga256); });
  const std::string d = std::to_string(driver);
  EXPECT_EQ(
      EnterLeaveEvents(rig),
      (std::vector<std::string>{"enter " + d + " 0 320x200", "leave", "enter " + d + " 2 640x480",
                                "leave", "enter " + d + " 0 320x200", "leave"}));
  EXPECT_EQ(rig.machine->video.mode().number, 3);

  // 600 ms after entering graphics, then the opening greeting; the closing
  // greeting ends the waits.
  std::vector<std::uint32_t> greeting{800, 500};
  greeting.insert(greeting.end(), 240, 12);
  greeting.push_back(1000);
  std::vector<std::uint32_t> opening{600};
  opening.insert(opening.end(), greeting.begin(), greeting.end());
  const auto& waits = rig.log.waits;
  ASSERT_GE(waits.size(), opening.size() + greeting.size());
  EXPECT_TRUE(std::equal(opening.begin(), opening.end(), waits.begin()));
  EXPECT_TRUE(std::equal(greeting.rbegin(), greeting.rend(), waits.rbegin()));
}

// A show ended by a read error in the picture leaves its file open and its
// globals set; the next show in the same process starts from none of it.
TEST(ShowSequence, StartsFromTheGlobalsOfAFreshlyLoadedProgram) {
  Rig rig;
  rig.StageDriver();
  testing_bmp::Bytes bmp = testing_bmp::Header(640, 480, 8, testing_bmp::Grey);
  bmp.resize(bmp.size() + 640 * 480, 1);
  rig.WriteFile("CARDS/SAPIN640.BMP", bmp);
  testing::internal::CaptureStderr();
  const int code = rig.Run([&] {
    show::InitPaths();
    show::SvgaMode = 2;
    show::StartGraphics();
    rig.machine->files.faults().fail_read_at = 5000;
    picture::ShowPicture();
  });
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 100);
  ASSERT_TRUE(picture::PictureFile.is_open());
  ASSERT_TRUE(picture::PictureOk);

  rig.host.EndAt(1);  // at the wait after the first StartGraphics
  EXPECT_EQ(rig.Run(show::ShowSequence), 0);
  EXPECT_FALSE(picture::PictureFile.is_open());
  EXPECT_FALSE(picture::PictureOk);
  EXPECT_EQ(picture::PictureWidth, 0);
  EXPECT_EQ(picture::BiosRegisters.ax, 0);
}

TEST(InitPaths, TakesTheStartDirectory) {
  struct Case {
    std::string start;
    std::string bgi_dir;
    std::string picture_dir;
  };
  const Case cases[] = {
      {"CARDS", "C:\\CARDS", "C:\\CARDS\\"},
      {"CARDS/XMAS", "C:\\CARDS\\XMAS", "C:\\CARDS\\XMAS\\"},
      {"", "C:\\", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Rig rig(c.start);
    EXPECT_EQ(rig.Run(show::InitPaths), 0);
    EXPECT_EQ(show::BgiDir.str(), c.bgi_dir);
    EXPECT_EQ(show::PictureDir.str(), c.picture_dir);
    EXPECT_EQ(show::PictureName.str(), "SAPIN640.BMP");
  }
}

// The driver file lies in C:\DRV only, never in the start directory.
TEST(StartGraphics, AsksForTheDriverDirectoryWhileTheFileIsMissing) {
  struct Case {
    std::vector<std::string> answers;
    std::string bgi_dir;
    std::string picture_dir;
  };
  const Case cases[] = {
      {{"C:\\DRV"}, "C:\\DRV", "C:\\DRV\\"},
      // An empty answer looks in the current directory only, which lacks it.
      {{"", "C:\\DRV"}, "C:\\DRV", "C:\\DRV\\"},
      // The answer is taken as a directory, never as the file.
      {{"C:\\DRV\\SVGA256.BGI", "C:\\DRV\\"}, "C:\\DRV\\", "C:\\DRV\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.front());
    Rig rig;
    rig.StageDriver("DRV");
    std::string expected;
    for (const std::string& answer : c.answers) {
      rig.host.AddAnswer(answer);
      expected += kNotFound + kPrompt + answer + "\r\n";
    }
    std::string bgi_dir;
    std::string picture_dir;
    EXPECT_EQ(rig.Run([&] {
      StartInMode0();
      bgi_dir = show::BgiDir.str();
      picture_dir = show::PictureDir.str();
    }),
              0);
    EXPECT_EQ(rig.machine->console.transcript(), expected);
    EXPECT_EQ(bgi_dir, c.bgi_dir);
    EXPECT_EQ(picture_dir, c.picture_dir);
    EXPECT_EQ(CountOf(rig.log.events, "enter"), 1);
    EXPECT_EQ(CountOf(rig.log.events, "leave"), 1);
  }
}

TEST(StartGraphics, EmptyAnswerBecomesTheDirectory) {
  Rig rig;
  rig.host.AddAnswer("");
  // Answers used up, the next read fails with the runtime's read error.
  EXPECT_EQ(rig.Run(StartInMode0), 100);
  EXPECT_EQ(show::BgiDir.str(), "");
  EXPECT_EQ(show::PictureDir.str(), "\\");
  EXPECT_TRUE(rig.machine->console.transcript().starts_with(kNotFound + kPrompt + "\r\n" +
                                                            kNotFound + kPrompt));
}

TEST(StartGraphics, DamagedDriverEndsWithOne) {
  Rig rig;
  rig.WriteFile("CARDS/SVGA256.BGI", {'n', 'o', 't', ' ', 'a', ' ', 'd', 'r', 'i', 'v', 'e', 'r'});
  EXPECT_EQ(rig.Run(StartInMode0), 1);
  EXPECT_EQ(rig.machine->console.transcript(),
            "Graphics error: Invalid device driver file (C:\\CARDS\\SVGA256.BGI)\r\n");
  EXPECT_EQ(CountOf(rig.log.events, "enter"), 0);
  EXPECT_EQ(rig.machine->video.mode().number, 3);
}

TEST(StartGraphics, CtrlBreakAtThePromptEndsWith255) {
  Rig rig;
  rig.host.ScheduleBreak(5);
  EXPECT_EQ(rig.Run(StartInMode0), 255);
  EXPECT_EQ(rig.machine->console.transcript(), kNotFound + kPrompt + "^C\r\n");
}

// A second start without a leave must not save the hook as its own
// predecessor, or the exit chain would call it for ever.
TEST(StartGraphics, StartedTwiceWithoutLeavingStillEnds) {
  Rig rig;
  rig.StageDriver();
  EXPECT_EQ(rig.Run([] {
    StartInMode0();
    show::StartGraphics();
    platform::EndProgram(3);
  }),
            3);
  EXPECT_EQ(rig.machine->video.mode().number, 3);
}

// The picture's prompts come in the second period, with graphics active.
TEST(GraphicsExitHook, EveryWayOutLeavesGraphicsOnce) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> prepare;
    std::function<void()> body;
    int code;
  };
  const Case cases[] = {
      {"normal end", PrepareShow, show::ShowSequence, 0},
      {"EndProgram", [](Rig& rig) { rig.StageDriver(); },
       [] {
         StartInMode0();
         platform::EndProgram(7);
       },
       7},
      {"Ctrl-Break at the picture prompt",
       [](Rig& rig) {
         rig.StageDriver();
         rig.host.ScheduleBreak(10000);
       },
       show::ShowSequence, 255},
      {"read error at the picture prompt", [](Rig& rig) { rig.StageDriver(); }, show::ShowSequence,
       100},
      {"host ends it",
       [](Rig& rig) {
         PrepareShow(rig);
         rig.host.EndAt(3000, 4);
       },
       show::ShowSequence, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.prepare(rig);
    EXPECT_EQ(rig.Run(c.body), c.code);
    const std::vector<std::string> events = EnterLeaveEvents(rig);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(CountOf(events, "enter"), CountOf(events, "leave"));
    EXPECT_EQ(events.back(), "leave");
    EXPECT_EQ(rig.log.events.back(), "exit " + std::to_string(c.code));
    EXPECT_EQ(rig.machine->video.mode().number, 3);
  }
}

// A failed ending leaves the console's last words since its last input on
// standard error as well, in UTF-8; other endings leave nothing there.
TEST(StartGraphics, AFailedEndingRepeatsTheScreensLastWordsOnStandardError) {
  const std::string long_name(200, 'd');
  const std::vector<std::uint8_t> damaged = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'r', 'i', 'v', 'e'};
  struct Case {
    const char* name;
    std::function<void(Rig&)> prepare;
    std::function<void()> body;
    int code;
    std::string standard_error;
  };
  const Case cases[] = {
      {"a damaged driver", [&](Rig& rig) { rig.WriteFile("CARDS/SVGA256.BGI", damaged); },
       StartInMode0, 1, "Graphics error: Invalid device driver file (C:\\CARDS\\SVGA256.BGI)\n"},
      {"a damaged driver in the folder typed at the prompt, in code page 437",
       [&](Rig& rig) {
         rig.WriteFile("No\xC3\xABl/SVGA256.BGI", damaged);
         rig.host.AddAnswer("C:\\NO\x89L");
       },
       StartInMode0, 1,
       "Graphics error: Invalid device driver file (C:\\NO\xC3\xABL\\SVGA256.BGI)\n"},
      // Joined into one text, the message would lose its last 16 characters.
      {"a message as long as a text can be",
       [&](Rig& rig) {
         rig.WriteFile(long_name + "/SVGA256.BGI", damaged);
         rig.host.AddAnswer("C:\\" + long_name);
       },
       StartInMode0, 1,
       "Graphics error: Invalid device driver file (C:\\" + long_name + "\\SVGA256.BGI)\n"},
      {"a runtime error after some text", [](Rig&) {},
       [] {
         platform::ConsoleWrite("half a line");
         platform::RunError(100);
       },
       100, "half a lineRuntime error 100: Disk read error\n"},  // as the screen shows it
      {"Ctrl-Break at the prompt", [](Rig& rig) { rig.host.ScheduleBreak(5); }, StartInMode0, 255,
       ""},
      {"a host's ending, even with code 1", [](Rig& rig) { rig.host.EndAt(5, 1); },
       [] {
         platform::ConsoleWrite("waiting");
         platform::WaitMilliseconds(10);
       },
       1, ""},
      {"the normal end", [](Rig&) {}, [] { platform::ConsoleWriteLine("done"); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.prepare(rig);
    testing::internal::CaptureStderr();
    const int code = rig.Run(c.body);
    const std::string standard_error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(standard_error, c.standard_error);
    EXPECT_EQ(rig.machine->runtime.ended_in_error, !c.standard_error.empty());
  }
}

}  // namespace
