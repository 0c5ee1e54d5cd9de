// The settings file is X resources: `programs:` is one value spread over
// lines joined by a final backslash, each program ending in a literal \n.
#include "hosts/common/xscreensaver_list.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>

#include "hosts/common/staged_output.h"

namespace hosts::xscreensaver {
namespace {

namespace fs = std::filesystem;

// Edits the settings text line by line: it is split, the run of lines that forms the programs
// value is found, one entry is put in or taken out, and the lines are joined again. ChangeList
// drives this on disk: it fetches the default list only when adding to a file without one, lets
// WithEntry or WithoutEntry work on strings alone, and writes only when the edit reports a change.
// The backup is written before the settings, so a failure there leaves the settings as they were.
constexpr std::string_view kSettingsName = ".xscreensaver";
constexpr std::string_view kBackupName = ".xscreensaver.bak";
// The program line as xscreensaver's own settings program lays one out.
const std::string kEntryLine = "\t\t\t\t" + std::string(kEntry) + "\t\t\t\t    \\n";

// A final newline adds no empty line, and text after the last newline is a line of its own. Joined
// ends each line with a newline, so a file that had none at its end gains one.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(begin));
      break;
    }
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool GoesOn(const std::string& line) {
  return !line.empty() && line.back() == '\\';
}

// The first and last line of the programs list, which starts at a line
// `programs:` (after blanks) and goes on while lines end in a backslash.
struct Block {
  std::size_t first, last;
};

// The name must be the first thing on its line after blanks, so a line commented out with # or !
// does not match. The first match wins.
std::optional<Block> FindBlock(const std::vector<std::string>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t start = lines[i].find_first_not_of(" \t");
    if (start == std::string::npos || lines[i].compare(start, name.size(), name) != 0) continue;
    std::size_t last = i;
    while (GoesOn(lines[last]) && last + 1 < lines.size()) ++last;
    return Block{i, last};
  }
  return std::nullopt;
}

// A program line that runs yulecard, by name or path, switched on or off.
bool NamesYulecard(std::string_view line) {
  // Looks past a failed occurrence, as a path may hold the name twice: in /opt/yulecard-1/yulecard
  // the first is followed by a dash and fails, the second passes.
  for (std::size_t at = line.find("yulecard"); at != std::string_view::npos;
       at = line.find("yulecard", at + 1)) {
    const char before = at == 0 ? ' ' : line[at - 1];
    const std::size_t after_at = at + 8;
    const char after = after_at < line.size() ? line[after_at] : ' ';
    // A dash may stand before the name, as in a switched-off -yulecard, but not after it, so
    // yulecard-make is another program. A backslash after it is the start of the literal \n.
    const bool starts = std::strchr(" \t:/-", before) != nullptr;
    const bool ends = std::strchr(" \t\\", after) != nullptr;
    if (starts && ends) return true;
  }
  return false;
}

// The list's lines with kEntry as its last program.
void Append(std::vector<std::string>& lines, std::size_t last) {
  // This reference is used up before the insert below, which may move the lines and leave it
  // dangling.
  std::string& end = lines[last];
  const bool ends_a_program = end.size() >= 2 && end.compare(end.size() - 2, 2, "\\n") == 0;
  const bool only_the_name =
      end.find_first_not_of(" \t") == end.find("programs:") &&
      end.find_first_not_of(" \t", end.find("programs:") + 9) == std::string::npos;
  // The former last line must now go on. One that ends in \n gets just the backslash, as does a
  // bare programs: line; "programs: foo" becomes "programs: foo \n\", since foo would otherwise
  // run into the new entry.
  end += ends_a_program || only_the_name ? "\\" : " \\n\\";
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, kEntryLine);
}

std::string Why(int error) {
  return std::strerror(error);
}

std::optional<std::string> ReadText(const fs::path& path, int& error) {
  // Cleared first, since a stream need not set errno when it fails to open; EIO then stands in for
  // the reason.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = errno ? errno : EIO;
    return std::nullopt;
  }
  // An empty file makes this insertion fail on text, not on in, so it reads as an empty string and
  // not as an error.
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = EIO;
    return std::nullopt;
  }
  return text.str();
}

}  // namespace

std::string ProgramsFromDefaults(std::string_view app_defaults) {
  const std::vector<std::string> lines = Lines(app_defaults);
  const std::optional<Block> block = FindBlock(lines, "*programs:");
  if (!block) return {};
  std::vector<std::string> list(lines.begin() + static_cast<std::ptrdiff_t>(block->first),
                                lines.begin() + static_cast<std::ptrdiff_t>(block->last) + 1);
  list.front().erase(0, list.front().find('*') + 1);
  return Joined(list);
}

Edit WithEntry(std::string_view settings, std::string_view defaults_programs) {
  std::vector<std::string> lines = Lines(settings);
  std::optional<Block> block = FindBlock(lines, "programs:");
  if (block) {
    for (std::size_t i = block->first; i <= block->last; ++i) {
      // One hit in the list is enough, the programs: line included; the text goes back byte for
      // byte, without the newline Joined might add.
      if (NamesYulecard(lines[i])) return {std::string(settings), false};
    }
  } else {
    const std::vector<std::string> list =
        Lines(defaults_programs.empty() ? std::string_view("programs:") : defaults_programs);
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    const std::size_t first = lines.size();
    lines.insert(lines.end(), list.begin(), list.end());
    block = Block{first, lines.size() - 1};
  }
  Append(lines, block->last);
  return {Joined(lines), true};
}

Edit WithoutEntry(std::string_view settings) {
  std::vector<std::string> lines = Lines(settings);
  const std::optional<Block> block = FindBlock(lines, "programs:");
  if (!block) return {std::string(settings), false};
  std::size_t last = block->last;
  bool changed = false;
  // Goes from the bottom up so that an erase does not shift the lines still to be looked at, and
  // stops before the programs: line, which holds the setting's name.
  for (std::size_t i = block->last; i > block->first; --i) {
    if (!NamesYulecard(lines[i])) continue;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    changed = true;
    if (i == last) {
      // The line before is the list's last now: it ends the value.
      --last;
      // Of "programs:\", "foo \n\" and "yulecard --root \n" the third goes, and "foo \n\" becomes
      // "foo \n". A backslash left there would draw the line after the list into the value.
      if (GoesOn(lines[last])) lines[last].pop_back();
    } else {
      --last;
    }
  }
  if (!changed) return {std::string(settings), false};
  return {Joined(lines), true};
}

std::vector<fs::path> DefaultsPlaces() {
  std::vector<fs::path> places;
  // An empty variable counts as unset: it would give the relative path XScreenSaver, looked up in
  // the current folder.
  if (const char* own = std::getenv("XAPPLRESDIR"); own && *own) {
    places.push_back(fs::path(own) / "XScreenSaver");
  }
  places.emplace_back("/etc/X11/app-defaults/XScreenSaver");
  places.emplace_back("/usr/share/X11/app-defaults/XScreenSaver");
  return places;
}

bool ChangeList(const fs::path& home, const std::vector<fs::path>& defaults, bool add,
                std::string& message) {
  const fs::path given = home / kSettingsName;
  std::error_code ec;
  const auto status = fs::status(given, ec);
  const bool exists = fs::exists(status);
  // The status is that of a link's target, so a link to a regular file passes, while a folder or a
  // pipe is refused before it is opened.
  if (exists && !fs::is_regular_file(status)) {
    message = "cannot use " + given.string() + ": it is not a regular file";
    return false;
  }
  std::string settings;
  if (exists) {
    int error = 0;
    const std::optional<std::string> text = ReadText(given, error);
    if (!text) {
      message = "cannot read " + given.string() + ": " + Why(error);
      return false;
    }
    settings = *text;
  } else if (!add) {
    message = given.string() + " does not exist: nothing to take out";
    return true;
  }

  Edit edit;
  if (add) {
    std::string programs;
    if (!FindBlock(Lines(settings), "programs:")) {
      // Without a list of its own the file would drop xscreensaver's: its
      // defaults come first.
      for (const fs::path& place : defaults) {
        int error = 0;
        if (const std::optional<std::string> text = ReadText(place, error)) {
          programs = ProgramsFromDefaults(*text);
          if (!programs.empty()) break;
        }
      }
      if (programs.empty()) {
        std::string places;
        for (const fs::path& place : defaults) {
          places += (places.empty() ? "" : " or ") + place.string();
        }
        message = "cannot add yulecard to " + given.string() + ": xscreensaver's defaults (" +
                  places + ") are not there; is xscreensaver installed?";
        return false;
      }
    }
    if (!exists) {
      settings =
          "# XScreenSaver Preferences File\n# Made by yulecard --add-to-xscreensaver from "
          "xscreensaver's defaults.\n\n";
    }
    edit = WithEntry(settings, programs);
    if (!edit.changed) {
      message = given.string() + " already lists yulecard: nothing to do";
      return true;
    }
  } else {
    edit = WithoutEntry(settings);
    if (!edit.changed) {
      message = given.string() + " does not list yulecard: nothing to take out";
      return true;
    }
  }

  // Written through a link to the file it names, keeping its owner and mode.
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  const fs::path backup = home / kBackupName;
  std::string error;
  // Each change overwrites the backup, so it holds the file as it was just before the latest one.
  // Calls that change nothing have returned by now and leave it alone.
  if (exists && !WriteStagedFile("yulecard", backup.string(), bytes(settings), error)) {
    message = error;
    return false;
  }
  if (!WriteStagedFile("yulecard", given.string(), bytes(edit.text), error)) {
    message = error;
    return false;
  }
  message = std::string(add ? "added \"" : "took \"") + std::string(kEntry) +
            (add ? "\" to " : "\" out of ") + given.string() +
            (exists ? " (the former file is " + backup.string() + ")" : "") +
            "; xscreensaver reads it anew";
  return true;
}

}  // namespace hosts::xscreensaver
