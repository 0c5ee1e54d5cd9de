// The runtime of the program: the exit slot and the ways out, the random
// generator, waits and the keyboard test, and the state it keeps on the
// machine. The show calls these free functions; they act on the current machine.
#pragma once

#include <cstdint>

namespace platform {

class Machine;

using ExitProcedure = void (*)();

// What the runtime keeps of its own on the machine; a program starts with a
// fresh one: the exit slot empty, seed 0.
struct RuntimeState {
  ExitProcedure exit_slot = nullptr;
  std::uint32_t random_seed = 0;
  // Set when the program has ended with a runtime error or exit code 1; what
  // the console wrote since its last input has then gone to standard error
  // too, and a window keeps the screen on view.
  bool ended_in_error = false;
  // Busy work between host polls (see PollHostWhenBusy).
  std::uint32_t busy_left = 0;
  std::uint64_t polled_at_ms = 0;
};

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

// The runtime's part of the end of a run, for RunProgram: the exit chain, the
// error report, and after a failed ending the console's last words on standard
// error as well. Returns the exit code, which an exit procedure may change.
int CloseProgram(Machine& machine, ProgramEnd end);

}  // namespace platform
