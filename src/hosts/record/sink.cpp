// The screen the sinks share, and finding the kind of output a name asks for.
#include "sink.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace record {

namespace {

// Gives the sinks a screen that is read out only when needed, and picks the row of a kinds table
// that an output name asks for. Each read-out or still takes the next number from this
// process-wide counter, so two screens never share one. Counting starts at 1, which leaves 0 for a
// screen not read yet.
std::atomic<std::uint64_t> g_readouts{0};

}  // namespace

Screen::Screen(IndexedFrame still) : frame_(std::move(still)), readouts_(++g_readouts) {}

// The reference is to the screen's own frame, which a later call may overwrite. Call this before
// readouts(), which does not itself look for a change.
const IndexedFrame& Screen::Get() {
  // The show often holds still across many spans: read it out only anew.
  if (video_ && video_->change_count() != change_count_) {
    video_->ScanOut(frame_);
    change_count_ = video_->change_count();
    readouts_ = ++g_readouts;
  }
  return frame_;
}

bool Sink::Encode(const PlayAgain&, std::string&) {
  return true;
}

namespace {

std::string Lower(std::string text) {
  // Through unsigned char, since tolower is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string Listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

// `refusal` is written only when no row matches, so a caller can start with it empty and test it
// afterwards.
const OutputKind* KindOf(const std::string& output, std::span<const OutputKind> kinds,
                         std::string& refusal) {
  if (output.empty()) return nullptr;
  std::error_code ec;
  // With `ec`, a path that cannot be examined counts as no folder instead of throwing.
  const bool folder = output.back() == '/' || std::filesystem::is_directory(output, ec);
  const std::string ext = Lower(std::filesystem::path(output).extension().string());
  std::vector<std::string> files, folders;
  for (const OutputKind& kind : kinds) {
    if (kind.shape == StagedOutput::Shape::kFolder) {
      if (folder) return &kind;
      folders.emplace_back(kind.refusal);
    } else {
      // An existing folder named "x.gif" is still a folder, never a GIF.
      if (!folder && ext == kind.extension) return &kind;
      files.emplace_back(kind.refusal ? kind.refusal : kind.extension);
    }
  }
  refusal = "cannot tell what to write to " + output + ": name ";
  if (!files.empty()) refusal += "a " + Listed(files) + " file";
  if (!files.empty() && !folders.empty()) refusal += ", or ";
  refusal += Listed(folders);
  return nullptr;
}

void DrawProgress(double part, double seconds) {
  // Clamped so that neither the bar nor its padding gets a negative width: a part of 0.5 gives 15
  // marks and 15 blanks.
  const int percent = static_cast<int>(std::clamp(part * 100.0, 0.0, 100.0));
  const int filled = percent * 30 / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %6.1f s", filled,
               "==============================", 30 - filled, "", percent, seconds);
}

}  // namespace record
