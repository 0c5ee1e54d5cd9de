// ShortText: the runtime's string type, at most 255 characters. Every way of
// making or growing one cuts it to that length, as the DOS runtime's strings do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class ShortText {
 public:
  static constexpr std::size_t kMaxLength = 255;

  ShortText() = default;
  ShortText(std::string_view text) : text_(text.substr(0, kMaxLength)) {}  // NOLINT: implicit
  ShortText(const char* text) : ShortText(std::string_view(text)) {}       // NOLINT: implicit

  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char back() const { return text_.back(); }

  // Character i counted from 1, as a one-character text; empty past the end.
  ShortText CharAt(int i) const {
    if (i < 1 || static_cast<std::size_t>(i) > text_.size()) return {};
    return ShortText(std::string_view(text_).substr(static_cast<std::size_t>(i) - 1, 1));
  }

  ShortText& operator+=(const ShortText& other) {
    text_.append(other.text_, 0, kMaxLength - text_.size());
    return *this;
  }
  friend ShortText operator+(ShortText left, const ShortText& right) { return left += right; }
  friend bool operator==(const ShortText&, const ShortText&) = default;

 private:
  std::string text_;
};

}  // namespace platform
