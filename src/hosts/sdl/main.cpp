// yulecard: plays the holiday greeting show in a window.
#include <cstdio>
#include <optional>
#include <string>

#include "hosts/common/card_for.h"
#include "hosts/common/cli.h"
#include "hosts/common/picture_notice.h"
#include "hosts/common/signals.h"
#include "hosts/common/start_dir.h"
#include "platform/machine.h"
#include "sdl_host.h"
#include "show/show_sequence.h"

namespace {

std::string Help() {
  return "Usage: yulecard [OPTION]...\n"
         "Plays yulecard, a holiday greeting card from the DOS days, in a window: a\n"
         "greeting written in cycling colours, a fir tree drawn pixel by pixel, snow\n"
         "falling over it, 33 light bulbs lit, run and blinked on the tree for about a\n"
         "minute and a half, snow once more and a closing greeting. It plays once, on\n"
         "its own, in about two minutes, and ends.\n"
         "\n"
         "Options:\n" +
         hosts::cli::SharedOptionsHelp() +
         "\n"
         "Keys:\n"
         "  any key                ends the show during the lights (a key pressed\n"
         "                         earlier waits for them)\n"
         "  F11, Alt+Enter         full screen on and off\n"
         "  closing the window     ends the show at once\n"
         "  at a prompt            type the answer and press Enter; Ctrl+C or\n"
         "                         Ctrl+Break ends the show\n"
         "  after an error         the last screen stays until a key pressed after\n"
         "                         it shows or the window's close (its text is on\n"
         "                         standard error too)\n"
         "\n" +
         hosts::cli::StartFolderHelp() +
         "\n"
         "Exit status:\n"
         "  0        the show ended, a key ended it, or the window was closed\n"
         "  1        a graphics error other than a missing driver file (a damaged\n"
         "           SVGA256.BGI), no display could be opened, or the display\n"
         "           closed under the show\n"
         "  2        a bad command line, or words refused (from an option or\n"
         "           WORDS.TXT)\n"
         "  100-103  a file or console operation failed (the DOS runtime's error\n"
         "           number: 100 a read, 101 a write)\n"
         "  130, 143 ended by SIGINT or SIGTERM\n"
         "  255      Ctrl+C or Ctrl+Break at a prompt\n";
}

}  // namespace

int main(int argc, char** argv) {
  hosts::cli::Common common;
  const hosts::cli::Program program{"yulecard", Help(), {}};
  if (const auto code = hosts::cli::Parse(argc, argv, program, common,
                                          [](int, const char*) { return std::string(); })) {
    return *code;
  }
  const hosts::StartPlace place = hosts::ChooseStartPlace(common.dir);
  // Refused words stop the show before its window opens, as a bad command line does.
  std::string refusal;
  const std::optional<show::Card> card = hosts::CardFor(place, common, refusal);
  if (!card) {
    std::fprintf(stderr, "yulecard: %s\n", refusal.c_str());
    return 2;
  }
  if (const std::string notice = hosts::PictureNotice(place); !notice.empty()) {
    std::fprintf(stderr, "yulecard: %s\n", notice.c_str());
  }

  // Before the window opens, so that a signal at any time after it appears ends the show
  // through the exit chain.
  hosts::CatchSignals(hosts::BlockedCalls::kRestart);
  hosts::SdlHost host;
  if (!host.Open()) {
    std::fprintf(stderr, "yulecard: %s\n", host.error().c_str());
    return 1;
  }

  const auto machine = hosts::MachineAt(host, place);
  const int code = platform::RunProgram(*machine, [&card] { show::PlayCard(*card); });
  if (machine->runtime.ended_in_error) host.HoldScreen(*machine);
  return code;
}
