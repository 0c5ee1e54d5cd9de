// Help text in lines of at most 79 columns, for every program's --help.
// Header only, so that the page's recorder needs no library of the desktop's.
#pragma once

#include <sstream>
#include <string>

namespace hosts {

// `text` in lines of at most 79 columns, the first after `first`, the others
// after `indent`.
inline std::string Wrapped(const std::string& first, const std::string& text,
                           const std::string& indent) {
  std::istringstream words(text);
  std::string out, line = first, word;
  bool empty = true;
  while (words >> word) {
    if (!empty && line.size() + 1 + word.size() > 79) {
      out += line + "\n";
      line = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
  }
  return out + line + "\n";
}

}  // namespace hosts
