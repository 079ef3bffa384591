// The recording side of the emulated integrator module: the compressors
// of its trace memory (the classic interface's tag and data streams, the
// newer interface's pages), written from the stream formats the host
// decodes, for records a test generates.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

struct EmuMessage;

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

// The recording the emulated module holds, read back by the upload: the
// classic interface's records (module address = index, oldest first) or
// the newer interface's.  Answer serves the trace-RAM reads that are not
// raw (the tag stream, sub-code 4; the data stream, sub-code 2; pages,
// mode 2 of the newer interface): install it as the emulator's
// readStream.  The raw records of the classic reads come from the
// emulator's RAM (Raw gives them).
struct Recording {
  std::vector<ClassicRecord> classic;
  std::vector<PageRecord> pages;
  bool twoGig = false;
  // Module addresses of the first record of blocks (256 records) or pages
  // (512) whose reads are not answered.
  std::set<std::uint32_t> failing;
  // The reads answered: sub-code (4 tags, 2 data, 0x80 pages) and first record.
  std::vector<std::pair<int, std::uint32_t>> reads;

  bool Answer(EmuMessage& m, bool newer);
  std::array<std::uint8_t, 38> Raw(std::uint32_t address) const;
};

// A classic recording of n sample records over a timeline of 4 ns ticks
// starting at startTicks (steps from the generator, some across a 24-bit
// wrap, which the first record after it marks), ended by the marker record
// and the timestamp record that carries the absolute time (100 ns counts)
// of the last tick.  ticks[i] is the full tick count of record i.
struct ClassicTimeline {
  std::vector<ClassicRecord> records;
  std::vector<std::uint64_t> ticks;
  std::uint64_t absolute = 0;   // of the last record
};
ClassicTimeline MakeClassic(std::mt19937& rng, int n, std::uint64_t startTicks, std::uint64_t absolute);

}  // namespace hsla_emu
