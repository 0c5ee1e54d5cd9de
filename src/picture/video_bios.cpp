// The three video BIOS services the picture is drawn with. Each sets only the
// registers its service reads; the rest of the record keeps what the BIOS left.
#include "picture/video_bios.h"

namespace picture {

namespace {
constexpr std::uint8_t kVideoBios = 0x10;
}  // namespace

platform::Registers BiosRegisters;

// VBE function 02h, even for the plain VGA mode 13h. The VBE status in AX is
// not looked at: a refused switch goes unnoticed.
void SetVesaMode(std::uint16_t mode) {
  BiosRegisters.set_ah(0x4F);
  BiosRegisters.set_al(0x02);
  BiosRegisters.bx = mode;
  platform::CallInterrupt(kVideoBios, BiosRegisters);
}

// Function 10h subfunction 10h: one DAC register, components 0..63.
void SetDacRegister(std::uint16_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  BiosRegisters.set_ah(0x10);
  BiosRegisters.set_al(0x10);
  BiosRegisters.bx = index;
  BiosRegisters.set_dh(red);
  BiosRegisters.set_ch(green);
  BiosRegisters.set_cl(blue);
  platform::CallInterrupt(kVideoBios, BiosRegisters);
}

// Function 0Ch on display page 0; the BIOS drops positions off the screen.
void BiosPutPixel(std::uint16_t x, std::uint16_t y, std::uint8_t color) {
  BiosRegisters.set_ah(0x0C);
  BiosRegisters.set_al(color);
  BiosRegisters.set_bh(0);
  BiosRegisters.cx = x;
  BiosRegisters.dx = y;
  platform::CallInterrupt(kVideoBios, BiosRegisters);
}

}  // namespace picture
