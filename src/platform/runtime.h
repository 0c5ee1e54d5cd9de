// The runtime of the program: the exit slot and the ways out, the random
// generator, waits and the keyboard test. The show calls these free functions;
// they act on the current machine.
#pragma once

#include <cstdint>

namespace platform {

using ExitProcedure = void (*)();

// The one exit slot. Each procedure the exit chain calls puts back the one it replaced.
ExitProcedure& ExitSlot();

// Ends the program: unwinds to RunProgram, which runs the exit chain and
// returns `code`. Never calls exit().
[[noreturn]] void EndProgram(int code);
// Ends the program with the runtime's error report ("Runtime error N" and a
// short explanation) after the exit chain. Like every failed ending, the
// console's text since its last input goes to standard error as well.
[[noreturn]] void RunError(int code);

// (seed × 134775813 + 1) mod 2^32, then (seed × n) div 2^32; n from 1 to 65535.
std::uint16_t RandomBelow(std::uint16_t n);

void WaitMilliseconds(std::uint32_t ms);
// True while a key waits in the buffer; never removes it.
bool KeyWaiting();

// The explanation that follows "Runtime error N".
const char* RuntimeErrorText(int code);

// What unwinds the show when the program ends; caught only by RunProgram.
struct ProgramEnd {
  int code = 0;
  bool runtime_error = false;
};

}  // namespace platform
