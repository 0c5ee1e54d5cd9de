// The runtime: exit slot, the ways out of the program and their error report,
// random numbers, waits and the keyboard test.
#include "runtime.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "cp437.h"
#include "machine.h"

namespace platform {
namespace {

// Calls the procedures in the exit slot until it is empty. Each finds the slot
// cleared and may put back the one it replaced; an EndProgram inside one only
// changes the exit code.
void RunExitChain(Machine& machine, int& code) {
  while (ExitProcedure procedure = machine.runtime.exit_slot) {
    machine.runtime.exit_slot = nullptr;
    try {
      procedure();
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
  }
}

// The screen's last words, for standard error: a window may close before
// anyone reads them. Code page 437 becomes UTF-8; line ends and backspaces act
// as they did on the screen.
void EchoToStandardError(std::string_view text) {
  std::string lines;
  for (char c : text) {
    if (c == '\b') {
      if (!lines.empty() && lines.back() != '\n') lines.pop_back();
    } else if (c != '\r' && c != '\a') {
      lines += c;
    }
  }
  if (lines.empty()) return;
  if (lines.back() != '\n') lines += '\n';
  std::fputs(Cp437ToUtf8(lines).c_str(), stderr);
}

void ReportRuntimeError(Machine& machine, int code) {
  const std::string message =
      "Runtime error " + std::to_string(code) + ": " + RuntimeErrorText(code);
  try {
    machine.console.WriteLine(message);
  } catch (const ProgramEnd&) {
    // The console itself has failed; standard error still gets the report.
  }
  if (machine.console.failed() && !machine.quiet) std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace

int CloseProgram(Machine& machine, ProgramEnd end) {
  int code = end.code;
  RunExitChain(machine, code);
  if (end.runtime_error) ReportRuntimeError(machine, code);
  // Exit code 1 is the program's own fatal error; a host's ending is none.
  machine.runtime.ended_in_error =
      (end.runtime_error || code == 1) && machine.requested_end() != code;
  if (machine.runtime.ended_in_error && !machine.console.failed() && !machine.quiet) {
    EchoToStandardError(machine.console.SinceInput(machine.video));
  }
  return code;
}

ExitProcedure& ExitSlot() {
  return Pc().runtime.exit_slot;
}

void EndProgram(int code) {
  throw ProgramEnd{code, false};
}

void RunError(int code) {
  throw ProgramEnd{code, true};
}

const char* RuntimeErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Disk read error";
    case 101:
      return "Disk write error";
    case 102:
      return "File not assigned";
    case 103:
      return "File not open";
    case 104:
      return "File not open for input";
    case 105:
      return "File not open for output";
    default:
      return "I/O error";
  }
}

std::uint16_t RandomBelow(std::uint16_t n) {
  std::uint32_t& seed = Pc().runtime.random_seed;
  seed = seed * 134775813u + 1u;
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
}

void WaitMilliseconds(std::uint32_t ms) {
  Machine& machine = Pc();
  if (machine.observer) machine.observer->OnWait(ms);
  machine.host.Sleep(machine, ms);
  NoteHostAttended(machine);
  EndIfRequested(machine);
}

bool KeyWaiting() {
  PollHost();
  Machine& machine = Pc();
  const bool waiting = !machine.keyboard.Empty();
  if (machine.observer) machine.observer->OnKeyWaiting(waiting);
  return waiting;
}

}  // namespace platform
