// yulecard: plays the holiday greeting show in a window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "foreign_window.h"
#include "hosts/common/cli.h"
#include "hosts/common/desktop_start.h"
#include "hosts/common/play_again.h"
#include "hosts/common/xscreensaver_list.h"
#include "platform/machine.h"
#include "sdl_host.h"
#include "show/show_sequence.h"

namespace {

// The window program's own options; codes clear of the shared ones.
constexpr int kFullscreen = 0x2000;
constexpr int kLoop = 0x2001;
constexpr int kWindowId = 0x2002;
constexpr int kRoot = 0x2003;
constexpr int kAddToXscreensaver = 0x2004;
constexpr int kRemoveFromXscreensaver = 0x2005;

// What the run is for: the show, or a change to the user's xscreensaver list.
enum class Task { kShow, kAddToXscreensaver, kRemoveFromXscreensaver };

struct Options {
  hosts::WindowChoice window;
  bool loop = false;
  bool root = false;
  Task task = Task::kShow;
};

std::vector<struct option> OwnOptions() {
  return {{"fullscreen", no_argument, nullptr, kFullscreen},
          {"loop", no_argument, nullptr, kLoop},
          {"window-id", required_argument, nullptr, kWindowId},
          {"root", no_argument, nullptr, kRoot},
          {"add-to-xscreensaver", no_argument, nullptr, kAddToXscreensaver},
          {"remove-from-xscreensaver", no_argument, nullptr, kRemoveFromXscreensaver}};
}

std::string OwnOptionsHelp() {
  return "      --fullscreen       start full screen\n"
         "      --loop             play the show again and again, each time from a new\n"
         "                         power-on; a key during the lights ends it all\n"
         "      --window-id=ID     draw into the X11 window ID (decimal, or hexadecimal\n"
         "                         after 0x), made by a screensaver; implies --loop\n"
         "      --root             draw into the window in XSCREENSAVER_WINDOW, or the\n"
         "                         root window without it; implies --loop\n"
         "                         (-window-id and -root, as older screensavers spell\n"
         "                         them, are taken too; in such a window keys do\n"
         "                         nothing)\n"
         "      --add-to-xscreensaver\n"
         "                         add \"yulecard --root\" to the programs in your\n"
         "                         ~/.xscreensaver (made from xscreensaver's defaults\n"
         "                         when missing; the former file kept as\n"
         "                         ~/.xscreensaver.bak), and play nothing\n"
         "      --remove-from-xscreensaver\n"
         "                         take it out again, and play nothing\n";
}

std::string TakeOwnOption(Options& options, int code, const char* value) {
  switch (code) {
    case kFullscreen:
      options.window.fullscreen = true;
      break;
    case kLoop:
      options.loop = true;
      break;
    case kWindowId:
      options.window.window_id = hosts::ParseWindowId(value);
      if (!options.window.window_id) {
        return std::string("--window-id: '") + value +
               "' is no window id (decimal, or hexadecimal after 0x)";
      }
      options.window.foreign = true;
      break;
    case kRoot:
      options.root = true;
      options.window.foreign = true;
      break;
    case kAddToXscreensaver:
    case kRemoveFromXscreensaver: {
      const Task task =
          code == kAddToXscreensaver ? Task::kAddToXscreensaver : Task::kRemoveFromXscreensaver;
      if (options.task != Task::kShow && options.task != task) {
        return "--add-to-xscreensaver and --remove-from-xscreensaver cannot go together";
      }
      options.task = task;
      break;
    }
    default:
      break;
  }
  return {};
}

// xscreensaver's programs took their options with one dash before its
// version 6 and still take them so, as older settings files give them: -root
// and -window-id ID become --root and --window-id here.
std::vector<char*> WithScreensaverSpellings(int argc, char** argv) {
  // Static, because the returned vector points at these arrays after the function has ended; not
  // const, because argv's element type is plain `char*`.
  static char root[] = "--root";
  static char window_id[] = "--window-id";
  // Copies the pointers, not the strings, so argv's own array keeps its old spellings.
  std::vector<char*> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    // After "--" nothing is an option any more, so later words stay as typed.
    if (std::strcmp(args[i], "--") == 0) break;
    if (std::strcmp(args[i], "-root") == 0) args[i] = root;
    // Only the whole word matches. The words -window-id 0x1A become --window-id 0x1A, with the id
    // still a separate argument for the parser to pick up.
    if (std::strcmp(args[i], "-window-id") == 0) args[i] = window_id;
  }
  // Ends the list as argv[argc] does; `argc` does not count it.
  args.push_back(nullptr);
  return args;
}

// --root in a screensaver's hands is its window, which it names in
// XSCREENSAVER_WINDOW, as its own programs read it; an id given outright wins.
std::string ChooseRootWindow(Options& options) {
  // Without --root the variable is not even read, so one left in the environment cannot redirect
  // an ordinary run.
  if (!options.root || options.window.window_id) return {};
  const char* given = std::getenv("XSCREENSAVER_WINDOW");
  // Unset or empty is no error: `window_id` stays unset while `foreign` is true, which stands for
  // the root window.
  if (!given || !*given) return {};
  options.window.window_id = hosts::ParseWindowId(given);
  // A malformed id is refused rather than taken as absent, which would draw on the root window
  // instead.
  if (!options.window.window_id) {
    return std::string("XSCREENSAVER_WINDOW: '") + given +
           "' is no window id (decimal, or hexadecimal after 0x)";
  }
  return {};
}

std::string Help() {
  return "Usage: yulecard [OPTION]...\n"
         "Plays yulecard, a holiday greeting card from the DOS days, in a window: a\n"
         "greeting written in cycling colours, a fir tree drawn pixel by pixel, snow\n"
         "falling over it, 33 light bulbs lit, run and blinked on the tree for about a\n"
         "minute and a half, snow once more and a closing greeting. It plays once, on\n"
         "its own, in about two minutes, and ends (with --loop, it starts over).\n"
         "\n"
         "Options:\n" +
         OwnOptionsHelp() + hosts::cli::SharedOptionsHelp() +
         "\n"
         "Keys:\n"
         "  any key                ends the show during the lights (a key pressed\n"
         "                         earlier waits for them)\n"
         "  F11, Alt+Enter         full screen on and off\n"
         "  closing the window     ends the show at once\n"
         "  in a screensaver's window (--window-id, --root) no key does anything: the\n"
         "  screensaver owns the input and ends the show itself (SIGTERM)\n"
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
         "           SVGA256.BGI), no display could be opened, the display closed\n"
         "           under the show, no window ID, or memory ran out\n"
         "  2        a bad command line, an XSCREENSAVER_WINDOW that is no id, or\n"
         "           words refused (from an option or WORDS.TXT)\n"
         "  100-103  a file or console operation failed (the DOS runtime's error\n"
         "           number: 100 a read, 101 a write)\n"
         "  128+N    ended by signal N, one that ends a process (130 SIGINT,\n"
         "           143 SIGTERM, 129 SIGHUP)\n"
         "  255      Ctrl+C or Ctrl+Break at a prompt\n"
         "  With --loop, the status of the last play: 0 when a key or the window's\n"
         "  close ended the loops, 143 when SIGTERM did.\n";
}

// The user's xscreensaver list, changed for the one who runs the command.
int ChangeXscreensaverList(bool add) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    std::fputs("yulecard: HOME is not set: no ~/.xscreensaver to change\n", stderr);
    return 1;
  }
  std::string message;
  const bool done =
      hosts::xscreensaver::ChangeList(home, hosts::xscreensaver::DefaultsPlaces(), add, message);
  std::fprintf(done ? stdout : stderr, "yulecard: %s\n", message.c_str());
  return done ? 0 : 1;
}

// Each play on a new PC, powered on afresh, so that every loop is the whole
// show from its first instant.
int PlayShows(hosts::SdlHost& host, const hosts::StartPlace& place, const show::Card& card,
              bool loop) {
  for (;;) {
    const auto machine = hosts::MachineAt(host, place);
    const int code = platform::RunProgram(*machine, [&card] { show::PlayCard(card); });
    if (hosts::ForeignWindowGone()) {
      // A screensaver's hack whose window goes away has ended as it was meant to.
      std::fputs("yulecard: the window was closed\n", stderr);
      return 0;
    }
    if (machine->runtime.ended_in_error) host.HoldScreen(*machine);
    if (!loop || !hosts::PlayAgain(*machine, code)) return code;
  }
}

}  // namespace

int main(int argc, char** argv) {
  hosts::cli::Common common;
  Options options;
  const hosts::cli::Program program{"yulecard", Help(), OwnOptions()};
  std::vector<char*> args = WithScreensaverSpellings(argc, argv);
  if (const auto code = hosts::cli::Parse(argc, args.data(), program, common,
                                          [&options](int code, const char* value) {
                                            return TakeOwnOption(options, code, value);
                                          })) {
    return *code;
  }
  if (options.task != Task::kShow) {
    return ChangeXscreensaverList(options.task == Task::kAddToXscreensaver);
  }
  if (const std::string refusal = ChooseRootWindow(options); !refusal.empty()) {
    std::fprintf(stderr, "yulecard: %s\n", refusal.c_str());
    return 2;
  }
  // A screensaver's window shows the show until the screensaver ends it.
  const bool loop = options.loop || options.window.foreign;
  // Refused words stop the show before its window opens; signals are caught before it opens,
  // so that a signal at any time after it appears ends the show through the exit chain.
  const std::optional<hosts::DesktopStart> start =
      hosts::StartDesktop("yulecard", common, hosts::BlockedCalls::kRestart);
  if (!start) return 2;
  hosts::SdlHost host;
  if (!host.Open(options.window)) {
    std::fprintf(stderr, "yulecard: %s\n", host.error().c_str());
    return 1;
  }

  try {
    return PlayShows(host, start->place, start->card, loop);
  } catch (const std::bad_alloc&) {
    // Unwound, so the window closes as the host goes.
    std::fputs("yulecard: out of memory while playing the show\n", stderr);
    return 1;
  }
}
