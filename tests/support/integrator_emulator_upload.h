// The recording side of the emulated integrator module: the compressors
// of its trace memory (the classic interface's tag and data streams, the
// newer interface's pages), written from the stream formats the host
// decodes, for records a test generates.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace hsla_emu {

// One module record of the classic interface as the host's work record
// holds it after decoding: byte 0 bits 0-1 (the tag's top bits), the
// 24-bit tick counter, status bytes 4-6 and channel bytes 8-39.
struct ClassicRecord {
  std::uint8_t tagBits = 0;       // 0-3
  std::uint32_t ticks = 0;        // 24 bits
  std::array<std::uint8_t, 3> status{};
  std::array<std::uint8_t, 32> data{};
};

// One record of the newer interface.
struct PageRecord {
  std::uint32_t a = 0, b = 0, c = 0, t = 0, h = 0;
  std::uint16_t d = 0;
};

// How the compressors choose among the encodings that decode alike:
// shortest (the module's choice) or any valid one at random, so that every
// code of the format is exercised.
struct Choice {
  std::mt19937* random = nullptr;  // null: always the shortest form
};

std::vector<std::uint8_t> EncodeTags(const std::vector<ClassicRecord>& records, Choice choice = {});
// In 2 GHz mode (twoGig) the channel bytes 9-19 and 25-35 of records with
// bit 0 of their tag bits set are sent transition-coded.
std::vector<std::uint8_t> EncodeData(const std::vector<ClassicRecord>& records, bool twoGig, Choice choice = {});
std::vector<std::uint8_t> EncodePage(const std::vector<PageRecord>& records, Choice choice = {});
// The 38 raw bytes of a record (request 10, sub-code 0).
std::array<std::uint8_t, 38> RawRecord(const ClassicRecord& record);

}  // namespace hsla_emu
