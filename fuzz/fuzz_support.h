// What the fuzz targets share: a drive C: (one temporary folder per process,
// removed at exit) and failing loudly. Each target keeps one machine for every
// input: RunProgram powers it on afresh, without the cost of a new megabyte of
// video memory each time, which would be most of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzzing {

// The folder behind C:\, made on first use.
const std::filesystem::path& ScratchDrive();
// Replaces C:\<name> with the bytes.
void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// A broken invariant: says which on standard error and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzzing
