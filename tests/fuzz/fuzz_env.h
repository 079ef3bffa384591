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

// The answers of a back end taken from the input one after the other; past
// its end every byte reads 0.
struct Replies {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::uint32_t Word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return w;
  }
  // Mostly success (1), sometimes an error status.
  std::int32_t Result() {
    const std::uint8_t b = Byte();
    return (b & 7) == 7 ? static_cast<std::int32_t>(b >> 3) : 1;
  }
  void Fill(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) p[i] = Byte();
  }
};

}  // namespace fuzz
