// The graphics library the show draws through, over the emulated adapter: user drivers from
// our .BGI files, mode entry and exit through the video BIOS, and drawing
// straight into video memory in the library's own geometry.
#include "graph.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "bgi_file.h"
#include "bios.h"
#include "fonts.h"
#include "graph_state.h"
#include "machine.h"

namespace platform {
namespace {

// The library's own driver for the VGA it detects; we never ship its file.
constexpr std::string_view kVgaDriverName = "VGA";
constexpr std::string_view kDriverFileSuffix = ".BGI";
// A VBE call that worked leaves 4Fh in AL (function supported) and 00h in AH (no failure), hence
// 004Fh as a whole.
constexpr std::uint16_t kVbeSuccess = 0x004F;

// The state belongs to the machine Pc() returns, so each call fetches it anew instead of keeping a
// reference from an earlier one.
GraphState& State() {
  return *Pc().graph;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char comes first because toupper is undefined for negative values, which
  // bytes above 7Fh would be where char is signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Clipping on the library's own screen; the wide type keeps x + 8 * i and
// friends from overflowing for coordinates near the int limits.
bool OnScreen(const GraphState& state, long long x, long long y) {
  return x >= 0 && y >= 0 && x < state.width && y < state.height;
}

// One byte per pixel and state.width bytes per row: in a mode 320 wide, (10, 2) is at 2 * 320 + 10
// = 650. The point must already be clipped, since a negative result would wrap to a huge offset.
std::size_t Offset(const GraphState& state, long long x, long long y) {
  return static_cast<std::size_t>(y * state.width + x);
}

// Reads a whole driver file; a file longer than the format allows is cut one
// byte past that limit, which the parser then rejects as damaged.
std::int16_t ReadDriverFile(DosFile& file, std::vector<std::uint8_t>& bytes) {
  // An empty file ends at once with kOk and no bytes; judging the contents is left to
  // ParseBgiFile.
  for (;;) {
    std::uint8_t value = 0;
    switch (file.ReadByte(value)) {
      case DosFile::ReadResult::kEnd:
        return graph_result::kOk;
      case DosFile::ReadResult::kError:
        return graph_result::kIoError;
      case DosFile::ReadResult::kByte:
        bytes.push_back(value);
        if (bytes.size() > kBgiMaxFileBytes) return graph_result::kOk;
        break;
    }
  }
}

// Finds, reads and checks the driver file of `name`; the result code.
std::int16_t LoadDriver(GraphState& state, const ShortText& path, const std::string& name,
                        BgiDriver& driver) {
  // The first candidate that opens decides the result: if it proves unreadable, damaged or
  // misnamed, the later ones are not tried. Any DOS error from Open just moves on to the next.
  for (const std::string& candidate :
       DriverFileCandidates(path.view(), name + std::string(kDriverFileSuffix))) {
    // Recorded before the attempt, so that GraphErrorMsg can name the file even when nothing
    // opened; it then shows the last candidate, the bare file name.
    state.last_driver_file = candidate;
    DosFile file;
    if (Pc().files.Open(candidate, file) != dos_error::kNone) continue;
    std::vector<std::uint8_t> bytes;
    if (ReadDriverFile(file, bytes) != graph_result::kOk) return graph_result::kIoError;
    switch (ParseBgiFile(bytes, driver)) {
      case BgiParseError::kNone:
        // The name inside the file must match the one asked for exactly. InstallUserDriver stores
        // names in upper case, so a driver file has to carry its name that way too.
        return driver.name == name ? graph_result::kOk : graph_result::kInvalidDriver;
      case BgiParseError::kDamaged:
        return graph_result::kInvalidDriver;
      case BgiParseError::kUnknownVersion:
        return graph_result::kInvalidVersion;
    }
  }
  return graph_result::kFileNotFound;
}

bool SetVbeMode(std::uint16_t vbe_mode) {
  Registers registers;
  registers.ax = 0x4F02;
  registers.bx = vbe_mode;
  CallInterrupt(0x10, registers);
  return registers.ax == kVbeSuccess;
}

// A failure is told twice, through GraphResult and in the caller's driver variable. The active
// flag, the geometry and the caller's mode are not touched, so an earlier graphics session stays
// described as it was.
void FailInit(GraphState& state, std::int16_t& driver, std::int16_t code) {
  state.result = code;
  driver = code;
}

}  // namespace

std::vector<std::string> DriverFileCandidates(std::string_view path, std::string_view file_name) {
  std::vector<std::string> candidates;
  if (!path.empty()) {
    std::string joined(path);
    // After a colon no backslash is added, because that would turn a drive-relative path into one
    // from the root: "C:" gives "C:VGA.BGI", while "C:\BGI" gives "C:\BGI\VGA.BGI".
    if (joined.back() != ':' && joined.back() != '\\') joined += '\\';
    candidates.push_back(joined + std::string(file_name));
  }
  candidates.emplace_back(file_name);
  return candidates;
}

// A driver's number is kFirstUserDriver plus its place in the table, so entries must keep their
// order once a number has been handed out. Installing a known name again, in any mix of ASCII
// case, replaces its callback and returns the same number.
std::int16_t InstallUserDriver(const ShortText& name, DetectCallback detect) {
  GraphState& state = State();
  const std::string upper = UpperCase(name.view());
  for (std::size_t i = 0; i < state.user_drivers.size(); ++i) {
    if (state.user_drivers[i].name == upper) {
      state.user_drivers[i].detect = detect;
      return static_cast<std::int16_t>(kFirstUserDriver + i);
    }
  }
  // Tested after the search, so a name already in the table can still be reinstalled when the
  // table is full.
  if (upper.empty() || state.user_drivers.size() >= kMaxUserDrivers) {
    state.result = graph_result::kError;
    return graph_result::kError;
  }
  state.user_drivers.push_back({upper, detect});
  return static_cast<std::int16_t>(kFirstUserDriver + state.user_drivers.size() - 1);
}

void DetectGraph(std::int16_t& driver, std::int16_t& mode) {
  driver = kVga;
  mode = kVgaHi;
}

void InitGraph(std::int16_t& driver, std::int16_t& mode, const ShortText& path) {
  GraphState& state = State();
  // The choice is worked out in copies: the caller's mode changes only on success, and its driver
  // only then or to carry an error code.
  std::int16_t selected_driver = driver;
  std::int16_t selected_mode = mode;
  std::string name;
  if (driver == kDetect) {
    // By index: a callback may register drivers and so move the table.
    for (std::size_t i = 0; i < state.user_drivers.size() && name.empty(); ++i) {
      const DetectCallback detect = state.user_drivers[i].detect;
      if (detect == nullptr) continue;
      // A callback answers with the mode it wants, or a negative number to decline. The first to
      // accept wins, in order of installation, and the VGA is taken only when none does.
      const std::int16_t detected_mode = detect();
      if (detected_mode >= 0) {
        selected_driver = static_cast<std::int16_t>(kFirstUserDriver + i);
        selected_mode = detected_mode;
        name = state.user_drivers[i].name;
      }
    }
    if (name.empty()) {
      DetectGraph(selected_driver, selected_mode);
      name = kVgaDriverName;
    }
  } else if (driver == kVga) {
    name = kVgaDriverName;
  } else if (driver >= kFirstUserDriver &&
             static_cast<std::size_t>(driver - kFirstUserDriver) < state.user_drivers.size()) {
    name = state.user_drivers[static_cast<std::size_t>(driver - kFirstUserDriver)].name;
  } else {
    // Our adapter is a VGA: no other built-in driver has hardware to drive.
    FailInit(state, driver, graph_result::kNotDetected);
    return;
  }

  BgiDriver loaded;
  if (const std::int16_t code = LoadDriver(state, path, name, loaded); code != graph_result::kOk) {
    FailInit(state, driver, code);
    return;
  }
  const BgiMode* chosen = nullptr;
  for (const BgiMode& record : loaded.modes) {
    // A negative mode never selects a record, whatever the file holds.
    if (record.number == selected_mode && selected_mode >= 0) {
      chosen = &record;
      break;
    }
  }
  // A mode too big for video memory could never be cleared or drawn honestly.
  if (chosen == nullptr || chosen->width == 0 || chosen->height == 0 ||
      static_cast<std::size_t>(chosen->width) * chosen->height > VideoAdapter::kMemoryBytes) {
    FailInit(state, driver, graph_result::kInvalidMode);
    return;
  }

  Machine& machine = Pc();
  // Read before the switch, after which the adapter would report the new mode instead of the one
  // CloseGraph has to restore.
  const std::uint16_t mode_before = machine.video.mode().number;
  // The BIOS switch clears the screen to 0 and loads the default palette.
  if (!SetVbeMode(chosen->vbe_mode)) {
    FailInit(state, driver, graph_result::kInvalidMode);
    return;
  }
  // A second InitGraph keeps the mode of before the first one to go back to.
  if (!state.active) state.saved_bios_mode = mode_before;
  // The state is filled in only once the BIOS has accepted the mode, so that the size used for
  // clipping and offsets belongs to the mode in force.
  state.active = true;
  state.driver = selected_driver;
  state.mode = selected_mode;
  state.width = chosen->width;
  state.height = chosen->height;
  state.color = 15;
  state.result = graph_result::kOk;
  driver = selected_driver;
  mode = selected_mode;
  // Told last, when the state is complete.
  if (machine.observer) {
    machine.observer->OnGraphEnter(selected_driver, selected_mode, state.width, state.height);
  }
}

std::int16_t GraphResult() {
  GraphState& state = State();
  // Reading clears the code: a second call returns kOk until something fails again, so a caller
  // that needs the value twice must keep it.
  const std::int16_t code = state.result;
  state.result = graph_result::kOk;
  return code;
}

ShortText GraphErrorMsg(std::int16_t code) {
  const GraphState& state = State();
  // The file names come from the state as it is now, not from the time of the failure: a later
  // driver load changes the text for -3 and -4.
  switch (code) {
    case 0:
      return "No error";
    case -1:
      return "(BGI) graphics not installed";
    case -2:
      return "Graphics hardware not detected";
    case -3:
      return ShortText("Device driver file not found (" + state.last_driver_file + ")");
    case -4:
      return ShortText("Invalid device driver file (" + state.last_driver_file + ")");
    case -5:
      return "Not enough memory to load driver";
    case -6:
      return "Out of memory in scan fill";
    case -7:
      return "Out of memory in flood fill";
    case -8:
      return ShortText("Font file not found (" + state.last_font_file + ")");
    case -9:
      return "Not enough memory to load font";
    case -10:
      return "Invalid graphics mode for selected driver";
    case -11:
      return "Graphics error";
    case -12:
      return "Graphics I/O error";
    case -13:
      return ShortText("Invalid font file (" + state.last_font_file + ")");
    case -14:
      return "Invalid font number";
    case -18:
      return "Invalid version";
    default:
      return ShortText("Graphics error (" + std::to_string(code) + ")");
  }
}

void CloseGraph() {
  GraphState& state = State();
  if (!state.active) {
    state.result = graph_result::kNoInitGraph;
    return;
  }
  Registers registers;
  // A mode number above FFh does not fit in AL and has to go through the VBE call.
  if (state.saved_bios_mode <= 0xFF) {
    registers.ax = state.saved_bios_mode;  // AH = 00h set mode, AL = the mode
  } else {
    registers.ax = 0x4F02;  // InitGraph was entered from a VESA mode
    registers.bx = state.saved_bios_mode;
  }
  CallInterrupt(0x10, registers);
  // Only the flag is cleared. Size and colour stay behind, and the drawing calls test the flag
  // before they use them.
  state.active = false;
  Machine& machine = Pc();
  if (machine.observer) machine.observer->OnGraphLeave();
}

void ClearViewPort() {
  const GraphState& state = State();
  if (!state.active) return;
  // InitGraph refuses modes larger than video memory, so this fill stays inside it.
  Pc().video.FillMemory(0, static_cast<std::size_t>(state.width) * state.height, 0);
}

void SetColor(std::uint16_t color) {
  // Only the low byte counts: 10Fh becomes 0Fh. InitGraph sets the colour back to 15, so one
  // chosen before it is lost.
  State().color = static_cast<std::uint8_t>(color);
}

void OutTextXY(int x, int y, const ShortText& text) {
  const GraphState& state = State();
  if (!state.active) return;
  VideoAdapter& video = Pc().video;
  long long left = x;
  for (char c : text.view()) {
    // Nothing further right can show. Characters left of the screen still pass through the loop,
    // because each must advance the position by 8.
    if (left >= state.width) break;
    const auto glyph = Glyph8x8(static_cast<std::uint8_t>(c), video.code_page());
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // Clear cells are skipped, not painted, so the picture shows through behind the text.
        if ((glyph[static_cast<std::size_t>(row)] & (0x80 >> column)) == 0) continue;
        const long long px = left + column;
        const long long py = static_cast<long long>(y) + row;
        if (OnScreen(state, px, py)) video.WriteMemory(Offset(state, px, py), state.color);
      }
    }
    left += 8;
  }
}

std::uint16_t GetPixel(int x, int y) {
  Machine& machine = Pc();
  const GraphState& state = *machine.graph;
  // Off the screen or outside graphics mode the answer is 0, which a caller cannot tell from a
  // pixel of colour 0.
  if (!state.active || !OnScreen(state, x, y)) return 0;
  return machine.video.ReadMemory(Offset(state, x, y));
}

void PutPixel(int x, int y, std::uint16_t color) {
  Machine& machine = Pc();
  const GraphState& state = *machine.graph;
  if (!state.active || !OnScreen(state, x, y)) return;
  machine.video.WriteMemory(Offset(state, x, y), static_cast<std::uint8_t>(color));
}

// The image starts with width - 1 and height - 1 as little-endian words, followed by rows of one
// byte per pixel without padding. No length is passed, so the caller must supply all 4 + width *
// height bytes.
void PutImage(int x, int y, const void* image, std::uint16_t operation) {
  const GraphState& state = State();
  if (!state.active || image == nullptr || operation > 4) return;
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  // Bytes 3F 01 C7 00 mean 013Fh + 1 = 320 wide and 00C7h + 1 = 200 high.
  const int width = (bytes[0] | (bytes[1] << 8)) + 1;
  const int height = (bytes[2] | (bytes[3] << 8)) + 1;
  const std::uint8_t* pixels = bytes + 4;
  VideoAdapter& video = Pc().video;
  for (int row = 0; row < height; ++row) {
    const long long py = static_cast<long long>(y) + row;
    if (py < 0) continue;
    if (py >= state.height) break;
    if (operation == kCopyPut) {  // the row's part on the screen, as one block
      // The columns from first up to but not including end are visible. With width 20 on a screen
      // 320 wide, x = -5 gives 5 to 20 and x = 310 gives 0 to 10; an image wholly off to one side
      // gives first >= end and writes nothing.
      const long long first = std::max(0LL, -static_cast<long long>(x));
      const long long end = std::min<long long>(width, state.width - static_cast<long long>(x));
      if (first < end) {
        video.WriteMemoryBlock(Offset(state, x + first, py),
                               {pixels + static_cast<std::size_t>(row) * width + first,
                                static_cast<std::size_t>(end - first)});
      }
      continue;
    }
    for (int column = 0; column < width; ++column) {
      const long long px = static_cast<long long>(x) + column;
      if (!OnScreen(state, px, py)) continue;
      const std::size_t offset = Offset(state, px, py);
      const std::uint8_t source = pixels[static_cast<std::size_t>(row) * width + column];
      const std::uint8_t under = video.ReadMemory(offset);
      std::uint8_t result = source;
      switch (operation) {
        // Drawing the same image twice this way restores what was under it.
        case 1:
          result = under ^ source;
          break;
        case 2:
          result = under | source;
          break;
        case 3:
          result = under & source;
          break;
        case 4:
          // All eight bits are inverted, so 0Fh becomes F0h; the pixel underneath plays no part.
          result = static_cast<std::uint8_t>(~source);
          break;
        default:
          break;
      }
      video.WriteMemory(offset, result);
    }
  }
}

}  // namespace platform
