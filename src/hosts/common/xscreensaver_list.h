// The show in xscreensaver's list of programs, the `programs:` setting of a
// user's ~/.xscreensaver, added or taken out by one command: Debian's
// xscreensaver reads no list that other packages could drop a program into.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::xscreensaver {

// The program line the list gets; xscreensaver finds `yulecard` among its own
// programs (the package's link in its folder of programs).
inline constexpr std::string_view kEntry = "yulecard --root";

struct Edit {
  std::string text;
  bool changed = false;
};

// `settings` (the file's text) with kEntry last in its programs list. A file
// without a list gets `defaults_programs` (the default list, as
// ProgramsFromDefaults gives it) with kEntry after it; a list that already
// names yulecard, even switched off, is left as it is. Every other line stays.
Edit WithEntry(std::string_view settings, std::string_view defaults_programs);

// `settings` without the list's lines that name yulecard.
Edit WithoutEntry(std::string_view settings);

// xscreensaver's default list of programs, the `*programs:` resource of its
// app-defaults file, as the settings file spells it (`programs:`); empty when
// the file has none.
std::string ProgramsFromDefaults(std::string_view app_defaults);

// Where xscreensaver's defaults may be: the user's XAPPLRESDIR, then the
// system's app-defaults folders.
std::vector<std::filesystem::path> DefaultsPlaces();

// Adds (or, with `add` false, removes) the entry in `home`/.xscreensaver:
// created from the first of `defaults` that exists when missing, replaced by
// a staged copy renamed over it, the former file kept as .xscreensaver.bak, a
// link to it followed. False with one sentence in `message` when nothing could
// be written; otherwise `message` says what was done.
bool ChangeList(const std::filesystem::path& home,
                const std::vector<std::filesystem::path>& defaults, bool add, std::string& message);

}  // namespace hosts::xscreensaver
