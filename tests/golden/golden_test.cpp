// The whole show without a key, on the virtual clock, against the screens it
// is known to leave at the end of each phase. To accept an intended change:
//   YULE_UPDATE_GOLDEN=1 build/golden_tests   (then review and commit tests/golden/hashes.txt)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "golden/phase_ends.h"
#include "show/show_sequence.h"
#include "show/show_timeline.h"
#include "support/rig.h"

namespace {

// Plays the whole show once on a test rig and hashes the emulated screen as chosen waits are
// reported. PhaseHasher observes the machine and fills a map keyed by phase name; the test checks
// the pace first, then either writes that map out or compares it with the stored one. ReadHashes
// and WriteHashes share one line format, hex digits, a tab and the phase name, so a change to one
// needs the other.
const std::filesystem::path kHashFile =
    std::filesystem::path(YULE_SOURCE_DIR) / "tests/golden/hashes.txt";

// FNV-1a over the mode number, the visible video memory and the DAC.
std::uint64_t ScreenHash(const platform::VideoAdapter& video) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto add = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  const platform::VideoMode& mode = video.mode();
  add(static_cast<std::uint8_t>(mode.number));
  add(static_cast<std::uint8_t>(mode.number >> 8));
  // A text cell takes two bytes, character and attribute; a graphics mode counts one byte per
  // pixel, so 320×200 hashes 64000 bytes.
  const std::size_t visible = mode.text ? platform::kTextColumns * platform::kTextRows * 2
                                        : static_cast<std::size_t>(mode.width * mode.height);
  for (std::size_t i = 0; i < visible; ++i) add(video.memory()[i]);
  // With the DAC included, a palette change alters the hash even when video memory stays the same.
  for (const platform::DacColor& c : video.dac()) {
    add(c.red);
    add(c.green);
    add(c.blue);
  }
  return hash;
}

using golden::PhaseEnd;
using golden::PhaseEnds;

class PhaseHasher : public testing_rig::EventLog {
 public:
  explicit PhaseHasher(platform::Machine& machine) : machine_(machine) {}
  void OnWait(std::uint32_t ms) override {
    // The base call comes first so that waits already holds this wait and its size is the number
    // counted from 1 that wait_number uses.
    EventLog::OnWait(ms);
    for (const PhaseEnd& end : PhaseEnds()) {
      if (end.wait_number == waits.size()) {
        hashes[end.name] = ScreenHash(machine_.video);
        // The total includes the closing wait: the first phase ends at 600 + 800 + 500 + 240 × 12
        // + 1000 = 5780 ms.
        ends_ms.push_back(TotalWaitMs());
      }
    }
  }
  std::map<std::string, std::uint64_t> hashes;
  std::vector<std::uint64_t> ends_ms;  // when each phase ended

 private:
  platform::Machine& machine_;
};

std::map<std::string, std::uint64_t> ReadHashes() {
  std::map<std::string, std::uint64_t> hashes;
  // A file that cannot be opened gives an empty map, so every phase is then reported as differing.
  std::ifstream in(kHashFile);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    hashes[line.substr(tab + 1)] = std::stoull(line.substr(0, tab), nullptr, 16);
  }
  return hashes;
}

void WriteHashes(const std::map<std::string, std::uint64_t>& hashes) {
  std::ofstream out(kHashFile);
  out << "# Screen hashes at the end of each phase of the show; see golden_test.cpp.\n";
  // Going through PhaseEnds keeps the file in show order; the map's own order would put "lights
  // phase 10" before "lights phase 2".
  for (const PhaseEnd& end : PhaseEnds()) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hashes.at(end.name)));
    out << hex << '\t' << end.name << '\n';
  }
}

TEST(GoldenShow, WholeShowWithoutKeyMatchesKnownScreens) {
  testing_rig::Rig rig;
  for (const char* name : {"SVGA256.BGI", "SAPIN640.BMP"}) {
    std::filesystem::copy_file(std::filesystem::path(YULE_RUN_DIR) / name,
                               rig.drive_c / "CARDS" / name);
  }
  PhaseHasher hasher(*rig.machine);
  rig.machine->observer = &hasher;

  const int code = rig.Run(show::ShowSequence);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(rig.host.NowMs(), golden::kShowMs);
  EXPECT_EQ(hasher.TotalWaitMs(), golden::kShowMs);
  // These two are ASSERTs so that a run with missing waits or phases ends here and cannot
  // overwrite the stored hashes.
  ASSERT_EQ(hasher.waits.size(), golden::kShowWaits);
  ASSERT_EQ(hasher.hashes.size(), PhaseEnds().size());
  // The show's own timeline, which hosts and scripts go by, is the pace seen:
  // each of its phases starts where one of the phases above ends.
  EXPECT_EQ(show::kShowLengthMs, golden::kShowMs);
  for (const show::PhaseStart& start : show::kPhaseStarts) {
    SCOPED_TRACE(start.name);
    EXPECT_TRUE(start.ms == 0 || std::find(hasher.ends_ms.begin(), hasher.ends_ms.end(),
                                           start.ms) != hasher.ends_ms.end());
  }

  if (std::getenv("YULE_UPDATE_GOLDEN")) {
    WriteHashes(hasher.hashes);
    // GTEST_SKIP returns from the test, so the comparison below is not reached after an update.
    GTEST_SKIP() << "wrote " << kHashFile;
  }
  const auto expected = ReadHashes();
  std::ostringstream actual;
  for (const PhaseEnd& end : PhaseEnds()) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(hasher.hashes[end.name]));
    actual << hex << '\t' << end.name << '\n';
  }
  std::string mismatched;
  for (const PhaseEnd& end : PhaseEnds()) {
    const auto it = expected.find(end.name);
    // A phase absent from the file counts as a mismatch too.
    if (it == expected.end() || it->second != hasher.hashes[end.name]) {
      mismatched += std::string(mismatched.empty() ? "" : ", ") + end.name;
    }
  }
  EXPECT_TRUE(mismatched.empty()) << "the screen differs at the end of: " << mismatched
                                  << "\nthe actual hashes are:\n"
                                  << actual.str();
}

}  // namespace
