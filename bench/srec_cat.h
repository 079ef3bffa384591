// srec_cat (package srecord) converting a text file of records into a
// binary file, as the comparison of the record loaders' benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

// Runs "srec_cat TEXT FORMAT -o BIN -binary" once per iteration; the figure
// is of wall time (the work is done in the child process), in bytes of the
// text file.  A failure or an image of another size skips the benchmark.
inline void BENCH_SrecCatToBinary(benchmark::State& state, const std::string& text, const char* format,
                                  const std::string& bin, std::uintmax_t imageSize, std::uintmax_t textSize) {
  const std::string command = "srec_cat " + text + " " + format + " -o " + bin + " -binary 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("srec_cat failed (package srecord)");
      break;
    }
  }
  if (std::filesystem::exists(bin) && std::filesystem::file_size(bin) != imageSize)
    state.SkipWithError("srec_cat gave another image");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(textSize));
}
