// Fuzz target: our driver file format, first through the parser alone, then
// through the library that loads it: InitGraph from the file, some drawing
// in whatever geometry the file claims, CloseGraph. The first input byte picks
// the options; the rest is the file.
//   bit 0     put the right checksum in the last four bytes, so that the
//             fuzzer gets past the CRC into the layout behind it
//   bits 1-3  the mode the detection callback asks for (0..7)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "platform/bgi_file.h"
#include "platform/graph.h"
#include "platform/machine.h"
#include "platform/video_adapter.h"
#include "platform/virtual_host.h"

namespace {

std::int16_t g_detect_mode = 0;
std::int16_t g_result = 0;
int g_width = 0;
int g_height = 0;

std::int16_t DetectFuzzMode() {
  return g_detect_mode;
}

// A 3×2 sprite in the layout PutImage takes.
constexpr std::uint8_t kSprite[] = {2, 0, 1, 0, 1, 2, 3, 4, 5, 6};

void DriverProgram() {
  platform::InstallUserDriver("Svga256", DetectFuzzMode);
  std::int16_t driver = platform::kDetect;
  std::int16_t mode = 0;
  platform::InitGraph(driver, mode, "C:\\");
  g_result = platform::GraphResult();
  platform::GraphErrorMsg(g_result);
  if (g_result != platform::graph_result::kOk) return;
  // Every corner and just past it, in the geometry the file gave.
  platform::ClearViewPort();
  platform::SetColor(14);
  for (int y : {-1, 0, g_height - 8, g_height - 1, g_height}) {
    for (int x : {-1, 0, g_width - 8, g_width - 1, g_width}) {
      platform::PutPixel(x, y, 9);
      platform::GetPixel(x, y);
      platform::OutTextXY(x, y, "Yule");
      for (std::uint16_t operation = 0; operation <= 5; ++operation) {
        platform::PutImage(x, y, kSprite, operation);
      }
    }
  }
  platform::CloseGraph();
}

// What InitGraph must make of a file the parser took: success exactly when
// the file is our driver's, has the mode asked for, fits video memory and
// names a mode the adapter has.
bool LibraryShouldAccept(const platform::BgiDriver& driver) {
  if (driver.name != "SVGA256" || g_detect_mode < 0) return false;
  const auto record =
      std::find_if(driver.modes.begin(), driver.modes.end(), [](const platform::BgiMode& m) {
        return m.number == static_cast<std::uint16_t>(g_detect_mode);
      });
  if (record == driver.modes.end()) return false;
  g_width = record->width;
  g_height = record->height;
  return record->width > 0 && record->height > 0 &&
         static_cast<std::size_t>(record->width) * record->height <=
             platform::VideoAdapter::kMemoryBytes &&
         platform::VideoAdapter::FindMode(record->vbe_mode & 0xBFFF) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  std::vector<std::uint8_t> file(data + 1, data + size);
  if ((options & 1) && file.size() >= 4) {
    const std::size_t body = file.size() - 4;
    const std::uint32_t crc = platform::Crc32(std::span(file).first(body));
    for (int i = 0; i < 4; ++i)
      file[body + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  g_detect_mode = static_cast<std::int16_t>((options >> 1) & 7);

  // The parser: sets the driver only on success, and what it takes it writes
  // back byte for byte.
  const platform::BgiDriver untouched{"UNTOUCH", {{9, 9, 9, 9}}};
  platform::BgiDriver driver = untouched;
  const platform::BgiParseError error = platform::ParseBgiFile(file, driver);
  if (error == platform::BgiParseError::kNone) {
    if (driver.name.empty() || driver.name.size() > 8) fuzzing::Fail("name length out of range");
    if (driver.modes.empty() || driver.modes.size() > 16) fuzzing::Fail("mode count out of range");
    if (platform::WriteBgiFile(driver) != file) fuzzing::Fail("the file does not write back");
  } else {
    if (!(driver == untouched)) fuzzing::Fail("a failed parse changed the driver");
    if (error == platform::BgiParseError::kUnknownVersion) {
      if (file.size() < 14) fuzzing::Fail("a version reported for a short file");
      const std::size_t body = file.size() - 4;
      const std::uint32_t stored = static_cast<std::uint32_t>(file[body]) |
                                   static_cast<std::uint32_t>(file[body + 1]) << 8 |
                                   static_cast<std::uint32_t>(file[body + 2]) << 16 |
                                   static_cast<std::uint32_t>(file[body + 3]) << 24;
      if (platform::Crc32(std::span(file).first(body)) != stored) {
        fuzzing::Fail("a version reported for a file whose checksum fails");
      }
    }
  }

  // The library over the same file.
  fuzzing::WriteScratchFile("SVGA256.BGI", file.data(), file.size());
  static platform::VirtualHost host;
  static platform::Machine machine(host, fuzzing::ScratchDrive(), fuzzing::ScratchDrive());
  host = platform::VirtualHost();
  const bool should_accept = error == platform::BgiParseError::kNone && LibraryShouldAccept(driver);
  g_result = 0;
  if (platform::RunProgram(machine, DriverProgram) != 0) fuzzing::Fail("the program failed");
  if ((g_result == platform::graph_result::kOk) != should_accept) {
    fuzzing::Fail("InitGraph's verdict does not match the file");
  }
  if (machine.video.mode().number != 3) fuzzing::Fail("the screen is not back in text mode");
  return 0;
}
