// The fir-tree picture: opened (with one prompt for another name), checked,
// then read front to back at fixed positions and drawn through the video BIOS.
#include "picture/picture_reader.h"

#include <algorithm>

#include "picture/video_bios.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"
#include "show/show_paths.h"

namespace picture {

platform::DosFile PictureFile;
bool PictureOk = false;
std::int16_t PictureWidth = 0;
std::int16_t PictureHeight = 0;

namespace {

// What the runtime delivers for every read at the end of the file.
constexpr std::uint8_t kPastEndByte = 26;

// The name the file was opened under, for the reopening.
platform::ShortText PicturePath;
// Set once a read has met the end of the file: every later byte is 26.
bool PictureEndReached = false;

bool OpenPictureFile() {
  PicturePath = show::PictureDir + show::PictureName;
  PictureEndReached = false;
  return platform::OpenFile(PicturePath.view(), PictureFile) == platform::dos_error::kNone;
}

void SkipPictureBytes(int count) {
  for (int i = 0; i < count; ++i) ReadPictureByte();
}

// Low byte first, as the file stores it; 32768 and more read as negative.
std::int16_t ReadPictureWord() {
  const std::uint8_t low = ReadPictureByte();
  const std::uint8_t high = ReadPictureByte();
  return static_cast<std::int16_t>(low | (high << 8));
}

// Past the end of the file every remaining pixel is colour 26. Each remaining
// row goes to the screen as one block, the very pixels a BIOS call per pixel
// would leave (those off the screen dropped); the last pixel of the picture
// still goes through the BIOS, so that the register record ends as a call per
// pixel leaves it. A picture that claims up to 32767×32767 over a short file
// costs one screen fill instead of up to a billion calls.
void DrawRestPastEnd(int row, int first_x) {
  if (row == PictureHeight - 1 && first_x == PictureWidth) return;  // nothing left
  const int screen_height = platform::ScreenHeight();
  // Rows below the screen (drawn first, bottom row first) leave nothing.
  if (PictureHeight - 1 - row >= screen_height) {
    row = PictureHeight - screen_height;
    first_x = 0;
  }
  for (; row < PictureHeight; ++row, first_x = 0) {
    const int y = PictureHeight - 1 - row;
    const int end = y == 0 ? PictureWidth - 1 : PictureWidth;
    platform::WritePixelRun(first_x, y, end - first_x, kPastEndByte);
  }
  BiosPutPixel(static_cast<std::uint16_t>(PictureWidth - 1), 0, kPastEndByte);
}

}  // namespace

void ResetPictureState() {
  PictureFile = platform::DosFile();
  PictureOk = false;
  PictureWidth = 0;
  PictureHeight = 0;
  PicturePath = {};
  PictureEndReached = false;
  BiosRegisters = platform::Registers();
}

void ShowPicture() {
  bool opened = OpenPictureFile();
  if (!opened) {
    platform::ConsoleWrite("write the name of BMP file  (with out extension) :");
    show::PictureName = platform::ConsoleReadLine() + ".bmp";
    platform::ConsoleWrite("write the path (example : c:\\images) :");
    show::PictureDir = platform::ConsoleReadLine() + "\\";
    opened = OpenPictureFile();
  }
  if (!opened) return;

  CheckPictureHeader();
  if (PictureOk) {
    ChoosePictureMode();
    LoadPicturePalette();
    DrawPicturePixels();
  }
  PictureFile.Close();
}

void CheckPictureHeader() {
  PictureOk = false;
  const std::uint8_t first = ReadPictureByte();
  const std::uint8_t second = ReadPictureByte();
  if (first != 'B' || second != 'M') return;

  SkipPictureBytes(26);
  if (ReadPictureByte() == 8) PictureOk = true;

  // Back to the start the only way the file allows: close and open again. A
  // failed open shows up at the next read as "file not open".
  PictureFile.Close();
  platform::OpenFile(PicturePath.view(), PictureFile);
  PictureEndReached = false;
  SkipPictureBytes(5);
}

void ChoosePictureMode() {
  SkipPictureBytes(13);
  PictureWidth = ReadPictureWord();
  SkipPictureBytes(2);
  PictureHeight = ReadPictureWord();

  // Three separate signed tests: a large picture passes through every smaller mode.
  SetVesaMode(0x13);
  if (PictureWidth > 320 || PictureHeight > 200) SetVesaMode(0x101);
  if (PictureWidth > 640 || PictureHeight > 480) SetVesaMode(0x103);
  if (PictureWidth > 800 || PictureHeight > 600) SetVesaMode(0x105);

  SkipPictureBytes(30);
}

// All 256 entries of blue, green, red, reserved, whatever the header says;
// the DAC takes 6 bits a component.
void LoadPicturePalette() {
  for (int index = 0; index < 256; ++index) {
    const std::uint8_t blue = ReadPictureByte();
    const std::uint8_t green = ReadPictureByte();
    const std::uint8_t red = ReadPictureByte();
    ReadPictureByte();
    SetDacRegister(static_cast<std::uint16_t>(index), red >> 2, green >> 2, blue >> 2);
  }
}

// Bottom row first, each row exactly PictureWidth bytes: padding in the file is
// taken as pixels. A width or height of 0 or less has nothing to draw. A byte
// read and a BIOS call for each of 300,000 pixels: flattened, the loop makes no
// call at all, which takes an eighth off the whole show's compute.
[[gnu::flatten]] void DrawPicturePixels() {
  if (PictureWidth <= 0 || PictureHeight <= 0) return;
  for (int row = 0; row < PictureHeight; ++row) {
    const int y = PictureHeight - 1 - row;
    for (int x = 0; x < PictureWidth; ++x) {
      BiosPutPixel(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), ReadPictureByte());
      if (PictureEndReached) {
        DrawRestPastEnd(row, x + 1);
        return;
      }
    }
  }
}

namespace {
// The end of the file or a failed read, apart from the byte-by-byte path.
[[gnu::noinline]] std::uint8_t PictureByteNotRead(platform::DosFile::ReadResult result) {
  if (result == platform::DosFile::ReadResult::kEnd) {
    PictureEndReached = true;
    return kPastEndByte;
  }
  platform::RunError(PictureFile.error());
}
}  // namespace

std::uint8_t ReadPictureByte() {
  std::uint8_t value = 0;
  const platform::DosFile::ReadResult result = PictureFile.ReadByte(value);
  if (result == platform::DosFile::ReadResult::kByte) [[likely]] {
    return value;
  }
  return PictureByteNotRead(result);
}

}  // namespace picture
