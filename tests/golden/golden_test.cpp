// The whole show without a key, on the virtual clock, against the screens it
// is known to leave at the end of each phase. To accept an intended change:
//   YULE_UPDATE_GOLDEN=1 build/golden_tests   (then review and commit tests/golden/hashes.txt)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "show/show_sequence.h"
#include "support/rig.h"

namespace {

// Built from the source directory, not the working directory, so an update rewrites the file in
// the source tree wherever the test is started.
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
  // Both bytes of the number go in, low byte first: mode 0x101 adds 0x01 and then 0x01, so it
  // cannot pass for mode 1, which adds 0x01 and then 0x00.
  add(static_cast<std::uint8_t>(mode.number));
  add(static_cast<std::uint8_t>(mode.number >> 8));
  // A text cell takes two bytes, character and attribute; a graphics pixel takes one. Memory
  // beyond the visible part is left out, so leftovers there cannot change the hash.
  const std::size_t visible = mode.text ? platform::kTextColumns * platform::kTextRows * 2
                                        : static_cast<std::size_t>(mode.width * mode.height);
  for (std::size_t i = 0; i < visible; ++i) add(video.memory()[i]);
  // The palette counts too: a fade or a colour change alters the screen while the pixel bytes stay
  // the same.
  for (const platform::DacColor& c : video.dac()) {
    add(c.red);
    add(c.green);
    add(c.blue);
  }
  return hash;
}

// The wait (counted from 1) that closes each phase: the screen then shows
// everything the phase drew. The waits follow from the show's fixed pace.
struct PhaseEnd {
  // Also the key in the hash map and in the file, so names must be unique, and renaming a phase
  // makes its stored hash unfindable.
  const char* name;
  std::size_t wait_number;
};
// Each number is the previous one plus the waits of the phase: the opening has 1 + 1 + 1 + 240 + 1
// = 244, and lights phase 2 adds 6 × (33 + 1) = 204 to 545, giving 749. A wait added to or dropped
// from the show shifts every later entry.
std::vector<PhaseEnd> PhaseEnds() {
  std::vector<PhaseEnd> ends = {
      {"opening greeting", 244},  // 600, then 800, 500, 240 × 12, 1000
      {"picture and first snow frame", 245},
      {"first snowfall", 544},  // 300 × 15
      {"lights phase 1", 545},  // 600
      {"lights phase 2", 749},  // 6 × (33 × 70 + 1000)
  };
  static const char* const kNames[] = {
      "lights phase 3", "lights phase 4", "lights phase 5",  "lights phase 6",  "lights phase 7",
      "lights phase 8", "lights phase 9", "lights phase 10", "lights phase 11", "lights phase 12"};
  // Ten phases of 34 waits each: the first ends at 783 and the last at 1089, where the five phases
  // of 10 waits take over.
  for (std::size_t i = 0; i < 10; ++i) ends.push_back({kNames[i], 749 + 34 * (i + 1)});
  static const char* const kBlinks[] = {"lights phase 13", "lights phase 14", "lights phase 15",
                                        "lights phase 16", "lights phase 17"};
  for (std::size_t i = 0; i < 5; ++i) ends.push_back({kBlinks[i], 1089 + 10 * (i + 1)});
  ends.push_back({"closing snowfall", 1439});
  ends.push_back({"closing greeting", 1682});
  return ends;
}

class PhaseHasher : public testing_rig::EventLog {
 public:
  explicit PhaseHasher(platform::Machine& machine) : machine_(machine) {}
  void OnWait(std::uint32_t ms) override {
    // The base class must record the wait first, because the size of waits then serves as this
    // wait's number, counted from 1.
    EventLog::OnWait(ms);
    for (const PhaseEnd& end : PhaseEnds()) {
      if (end.wait_number == waits.size()) hashes[end.name] = ScreenHash(machine_.video);
    }
  }
  std::map<std::string, std::uint64_t> hashes;

 private:
  platform::Machine& machine_;
};

// A file that cannot be opened gives an empty map, and the test then reports every phase as
// differing.
std::map<std::string, std::uint64_t> ReadHashes() {
  std::map<std::string, std::uint64_t> hashes;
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
  // Written in the order of the show, not the map's alphabetical order. at() throws if a phase has
  // no hash.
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
  // The clock and the sum of the waits must agree, so no time passes outside a wait.
  EXPECT_EQ(rig.host.NowMs(), 111'620u);
  EXPECT_EQ(hasher.TotalWaitMs(), 111'620u);
  // These two assertions stop the test before the update below, so hashes taken at shifted or
  // missed waits are never written.
  ASSERT_EQ(hasher.waits.size(), 1682u);
  ASSERT_EQ(hasher.hashes.size(), PhaseEnds().size());

  // Setting the variable to any value, even 0, selects the update; the skip then returns before
  // the comparison.
  if (std::getenv("YULE_UPDATE_GOLDEN")) {
    WriteHashes(hasher.hashes);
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
  // All differing phases are gathered before failing, since the first one often shows where a
  // change began. A phase absent from the file counts as differing.
  for (const PhaseEnd& end : PhaseEnds()) {
    const auto it = expected.find(end.name);
    if (it == expected.end() || it->second != hasher.hashes[end.name]) {
      mismatched += std::string(mismatched.empty() ? "" : ", ") + end.name;
    }
  }
  EXPECT_TRUE(mismatched.empty()) << "the screen differs at the end of: " << mismatched
                                  << "\nthe actual hashes are:\n"
                                  << actual.str();
}

}  // namespace
