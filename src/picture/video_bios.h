// The three video BIOS services the picture is drawn with, over one shared
// register record that is never cleared.
#pragma once

#include <cstdint>

#include "platform/bios.h"

namespace picture {

extern platform::Registers BiosRegisters;

void SetVesaMode(std::uint16_t mode);
void SetDacRegister(std::uint16_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void BiosPutPixel(std::uint16_t x, std::uint16_t y, std::uint8_t color);

}  // namespace picture
