// Sample data for compression tests and benchmarks: random bytes, and text
// made of words, numbers and line ends as trace exports and logs look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace sample {

inline std::vector<std::uint8_t> RandomData(std::size_t n, unsigned seed, int alphabet = 256) {
  std::vector<std::uint8_t> data(n);
  std::mt19937 rng(seed);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return data;
}

inline std::vector<std::uint8_t> TextData(std::size_t n, unsigned seed) {
  static const char* kWords[] = {"break", "set", "trace", "list", "data", "dump", "register", "memory", "the",
                                 "window", "0x1000", "symbol", "step", "go", "NIOS", "flash", "task", "var"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[rng() % std::size(kWords)];
    s += (rng() % 9 == 0) ? "\n" : " ";
    if (rng() % 50 == 0) s += std::to_string(rng());
  }
  s.resize(n);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace sample
