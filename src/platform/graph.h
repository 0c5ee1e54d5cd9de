// The graphics library the show draws through: user drivers loaded from our own .BGI
// driver files, and the drawing operations the show uses. It keeps its own
// mode geometry and writes video memory as that mode lays it out, whatever the
// BIOS has since switched the display to.
#pragma once

#include <cstdint>

#include "short_text.h"

namespace platform {

namespace graph_result {
inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kNoInitGraph = -1;
inline constexpr std::int16_t kNotDetected = -2;
inline constexpr std::int16_t kFileNotFound = -3;
inline constexpr std::int16_t kInvalidDriver = -4;
inline constexpr std::int16_t kNoLoadMem = -5;
inline constexpr std::int16_t kInvalidMode = -10;
inline constexpr std::int16_t kError = -11;
inline constexpr std::int16_t kIoError = -12;
inline constexpr std::int16_t kInvalidVersion = -18;
}  // namespace graph_result

inline constexpr std::int16_t kDetect = 0;
inline constexpr std::int16_t kVga = 9;
inline constexpr std::int16_t kVgaHi = 2;  // VGA's 640×480 16-colour mode

using DetectCallback = std::int16_t (*)();

std::int16_t InstallUserDriver(const ShortText& name, DetectCallback detect);
void DetectGraph(std::int16_t& driver, std::int16_t& mode);
void InitGraph(std::int16_t& driver, std::int16_t& mode, const ShortText& path);
std::int16_t GraphResult();
ShortText GraphErrorMsg(std::int16_t code);
void CloseGraph();
void ClearViewPort();
void SetColor(std::uint16_t color);
void OutTextXY(int x, int y, const ShortText& text);
std::uint16_t GetPixel(int x, int y);
void PutPixel(int x, int y, std::uint16_t color);
// PutImage's operation that copies, the one the show uses; 1 to 4 combine the
// image with the screen (xor, or, and) or put its inverse.
inline constexpr std::uint16_t kCopyPut = 0;
// The image is width−1 and height−1 as 16-bit little-endian words, then the
// pixel rows, top row first, one byte a pixel.
void PutImage(int x, int y, const void* image, std::uint16_t operation);

// The library's state, held by the machine.
struct GraphState;

}  // namespace platform
