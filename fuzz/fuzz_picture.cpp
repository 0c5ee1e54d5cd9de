// Fuzz target: the picture phase over arbitrary file bytes, on the virtual
// machine with graphics started as the show starts it (640×480). Whatever the
// header claims, the phase must end promptly with exit code 0, choose the mode
// the claimed size calls for, leave graphics and close the file; AddressSanitizer
// watches every write into video memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "picture/picture_reader.h"
#include "platform/bgi_file.h"
#include "platform/machine.h"
#include "platform/virtual_host.h"
#include "show/graphics_startup.h"
#include "show/show_paths.h"
#include "show/show_sequence.h"

namespace {

class ModeLog : public platform::Observer {
 public:
  void OnGraphEnter(std::int16_t, std::int16_t, int width, int height) override {
    entered = width == 640 && height == 480;
  }
  void OnGraphLeave() override { left = true; }
  void OnBiosMode(std::uint16_t mode, bool ok) override {
    if (!ok) fuzzing::Fail("the video BIOS refused a mode");
    modes.push_back(mode);
  }
  void OnExit(int) override {
    if (!left) fuzzing::Fail("the program ended without leaving graphics");
  }

  bool entered = false;
  bool left = false;
  std::vector<std::uint16_t> modes;
};

void PictureProgram() {
  show::BgiDir = "C:\\";
  show::SvgaMode = 2;
  show::StartGraphics();
  show::PictureDir = "C:\\";
  show::PictureName = "PIC.BMP";
  picture::ShowPicture();
}

// The byte the reader sees at `at`: 26 past the end, as the runtime gives it.
std::uint8_t ByteAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  return at < size ? data[at] : std::uint8_t{26};
}

std::int16_t WordAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  return static_cast<std::int16_t>(ByteAt(data, size, at) | ByteAt(data, size, at + 1) << 8);
}

// The modes the picture switches through for its claimed size.
std::vector<std::uint16_t> ExpectedModes(std::int16_t width, std::int16_t height) {
  std::vector<std::uint16_t> modes = {0x13};
  if (width > 320 || height > 200) modes.push_back(0x101);
  if (width > 640 || height > 480) modes.push_back(0x103);
  if (width > 800 || height > 600) modes.push_back(0x105);
  return modes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::vector<std::uint8_t> driver = platform::WriteBgiFile(platform::Svga256Driver());
  fuzzing::WriteScratchFile("SVGA256.BGI", driver.data(), driver.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::WriteScratchFile("PIC.BMP", data, size);
  static platform::VirtualHost host;
  static platform::Machine machine(host, fuzzing::ScratchDrive(), fuzzing::ScratchDrive());
  host = platform::VirtualHost();
  ModeLog log;
  machine.observer = &log;
  const int code = platform::RunProgram(machine, PictureProgram);

  if (code != 0) fuzzing::Fail("the picture phase ended with an exit code");
  if (!log.entered) fuzzing::Fail("graphics was not entered in 640x480");
  if (picture::PictureFile.is_open()) fuzzing::Fail("the picture file was left open");
  if (machine.video.mode().number != 3) fuzzing::Fail("the screen is not back in text mode");
  if (!machine.console.transcript().empty()) fuzzing::Fail("the phase wrote to the console");

  const bool accepted =
      ByteAt(data, size, 0) == 'B' && ByteAt(data, size, 1) == 'M' && ByteAt(data, size, 28) == 8;
  if (picture::PictureOk != accepted) fuzzing::Fail("signature or bit count misjudged");
  // The library enters 101h; the picture's switches follow; CloseGraph goes back to 3.
  std::vector<std::uint16_t> want = {0x101};
  if (accepted) {
    const std::vector<std::uint16_t> picture_modes =
        ExpectedModes(WordAt(data, size, 18), WordAt(data, size, 22));
    want.insert(want.end(), picture_modes.begin(), picture_modes.end());
  }
  want.push_back(3);
  if (log.modes != want) fuzzing::Fail("the mode switches do not match the claimed size");
  return 0;
}
