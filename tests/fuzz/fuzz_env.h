// The environment of the fuzz targets: the core as the tests start it (no
// display, the real host and file-system drivers, the
// debugger device current on the built-in simulator), directories of its
// own, a console that stays quiet and an exit that throws.
//
// Every target defines LLVMFuzzerTestOneInput; libFuzzer drives it when the
// compiler is clang, else fuzz_replay.cpp runs it over the seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fuzz {

// OS_Exit inside a target throws this.
struct Exit {
  int code;
};

// Brings the program back to a clean start, as before each test case; the
// directories are made on the first call and removed at exit.
void StartCore();
// The same with the window system and the devices started, the debugger
// current on the simulator target.
void StartDebugger();

// The system and temporary directories (with a trailing "/").
const std::string& SystemDir();
const std::string& TempDir();
// Writes a file into the temporary directory and returns its path.
std::string WriteTemp(const std::string& name, const std::uint8_t* data, std::size_t size);

// Runs fn and absorbs what outside input may legitimately end in: an error
// raised to the innermost trap, or the program's exit.  Anything else (a
// crash, a sanitizer report, another exception) reaches the fuzzer.
void Guarded(const std::function<void()>& fn);

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
