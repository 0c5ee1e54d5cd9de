// What the fuzz targets share: a drive C: (one temporary folder per process,
// removed at exit), a machine used again for every input, and failing loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/machine.h"

namespace fuzzing {

// The folder behind C:\, made on first use.
const std::filesystem::path& ScratchDrive();
// Replaces C:\<name> with the bytes.
void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// The machine as RunProgram finds it after power-on, without the cost of a new
// one per input (a fresh megabyte of video memory each time is most of a run).
void ResetMachine(platform::Machine& machine);

// A broken invariant: says which on standard error and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzzing
