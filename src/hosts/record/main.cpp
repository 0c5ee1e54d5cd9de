// yulecard-record: plays the show on the virtual clock, far faster than real
// time, and records what it shows.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "recorder.h"

namespace {

constexpr const char* kUsage =
    "usage: yulecard-record [options]\n"
    "Plays the yulecard show on a virtual clock and records it.\n"
    "\n"
    "  -o FILE              write the show to FILE: .gif, .mp4 or .webm (through ffmpeg),\n"
    "                       or a folder of PNG frames\n"
    "  --scale N            integer upscaling of the 640x480 canvas (default 1; 2 for video)\n"
    "  --fps N              video frame rate (default 50)\n"
    "  --dir DIR            directory the show starts in (default: this program's folder)\n"
    "  --key MS             a key press at virtual time MS (repeatable)\n"
    "  --answer TEXT        a line typed at a prompt, in order (repeatable)\n"
    "  --until MS           stop at virtual time MS, ending the show through its exit chain\n"
    "  --snapshot MS=FILE   the screen at virtual time MS as an indexed PNG (repeatable)\n"
    "  --trace FILE         JSON Lines of waits, modes, palette loads, key checks, console text\n"
    "  --help               this text\n"
    "The exit code is the show's.\n";

bool ParseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "yulecard-record: %s\n", message.c_str());
  return 2;
}

std::string DefaultDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && std::filesystem::exists(exe.parent_path() / "SVGA256.BGI")) {
    return exe.parent_path().string();
  }
  return std::filesystem::current_path(ec).string();
}

}  // namespace

int main(int argc, char** argv) {
  record::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string_view v;
    std::uint64_t number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(v)) return Fail("-o needs a file name");
      options.output = v;
    } else if (arg == "--dir") {
      if (!value(v)) return Fail("--dir needs a directory");
      options.dir = v;
    } else if (arg == "--key") {
      if (!value(v) || !ParseNumber(v, number)) return Fail("--key needs a time in ms");
      options.keys_ms.push_back(number);
    } else if (arg == "--answer") {
      if (!value(v)) return Fail("--answer needs a text");
      options.answers.emplace_back(v);
    } else if (arg == "--until") {
      if (!value(v) || !ParseNumber(v, number)) return Fail("--until needs a time in ms");
      options.until_ms = number;
    } else if (arg == "--snapshot") {
      const auto eq = (value(v) ? v.find('=') : std::string_view::npos);
      if (eq == std::string_view::npos || !ParseNumber(v.substr(0, eq), number) ||
          eq + 1 == v.size()) {
        return Fail("--snapshot needs MS=FILE.png");
      }
      options.snapshots.emplace_back(number, std::string(v.substr(eq + 1)));
    } else if (arg == "--trace") {
      if (!value(v)) return Fail("--trace needs a file name");
      options.trace = v;
    } else if (arg == "--scale") {
      if (!value(v) || !ParseNumber(v, number) || number < 1 || number > 8) {
        return Fail("--scale needs a whole number from 1 to 8");
      }
      options.scale = static_cast<int>(number);
    } else if (arg == "--fps") {
      if (!value(v) || !ParseNumber(v, number) || number < 1 || number > 240) {
        return Fail("--fps needs a whole number from 1 to 240");
      }
      options.fps = static_cast<int>(number);
    } else {
      return Fail("unknown option '" + std::string(arg) + "' (try --help)");
    }
  }
  if (options.dir.empty()) options.dir = DefaultDir();
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dir, ec)) {
    return Fail("no such directory: " + options.dir);
  }
  options.dir = std::filesystem::absolute(options.dir, ec).lexically_normal().string();
  options.progress = isatty(STDERR_FILENO) != 0;

  const record::Outcome outcome = record::Record(options);
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "yulecard-record: %s\n", outcome.error.c_str());
    return 1;
  }
  if (!options.output.empty()) {
    std::fprintf(stderr, "yulecard-record: %s, %.1f s of show, %llu frames\n",
                 options.output.c_str(), static_cast<double>(outcome.end_ms) / 1000.0,
                 static_cast<unsigned long long>(outcome.frames));
  }
  return outcome.exit_code;
}
