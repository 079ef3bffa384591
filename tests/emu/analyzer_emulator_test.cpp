// The emulated analyzer hardware of the loopback box: the samples it makes
// and their Gray-coded times, the Glandover unit's trace RAM, counter,
// block reads, control bits and adapter, the trace unit of the second
// channel with its QORN blocks, and the routing of the box emulator by
// module select mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Plays the host towards the emulated analyzer: it builds request messages, sends them to a
// Glandover unit or the trace unit, and checks replies, status bytes and recorded samples. Send
// fills a message and hands it to Answer, and ToUnit adds the channel and the unit's module
// address. Samples are queued in a unit and enter its trace RAM when control bit 7 starts a
// recording. Gray codes and QORN columns are read back by decoders kept here, apart from the
// emulator's encoders. The fixture tests at the end send the same messages through the link layer
// and the loopback box.
struct Sent {
  std::unique_ptr<EmuMessage> m = std::make_unique<EmuMessage>();
  bool taken = false;
  std::uint8_t Status() const { return m->Status(); }
  Bytes Reply() const { return Bytes(m->Payload(), m->Payload() + m->ReplyLength()); }
};

struct Request {
  // The constructor lets a test write a request as a brace list in the order code, sub-code,
  // value, three parameter words, payload. {80, 2, 0, 1024, 512, 0} is code 80, sub-code 2, first
  // record 1024, 512 records; whatever is left off is zero.
  Request(std::uint8_t c, std::uint8_t s = 0, std::uint8_t v = 0, std::uint32_t a = 0, std::uint32_t b = 0,
          std::uint32_t d = 0, Bytes data = {})
      : code(c), sub(s), value(v), p0(a), p1(b), p2(d), payload(std::move(data)) {}
  std::uint8_t code, sub, value;
  std::uint32_t p0, p1, p2;
  Bytes payload;
};

Sent Send(AnalyzerEmulator& a, std::uint8_t channel, std::uint16_t module, const Request& r) {
  Sent s;
  EmuMessage& m = *s.m;
  std::fill(m.bytes, m.bytes + kEmuMessageSize, 0);
  m.SetCode(r.code);
  m.SetSub(r.sub);
  m.bytes[10] = r.value;
  m.SetWord(kEmuParam0, r.p0);
  m.SetWord(kEmuParam1, r.p1);
  m.SetWord(kEmuParam2, r.p2);
  std::copy(r.payload.begin(), r.payload.end(), m.Payload());
  // Without a payload the request is 28 bytes long, which takes in the three parameter words. With
  // one, the length is the header plus the data, which must fit behind the header because the copy
  // above takes it whole.
  const std::uint32_t length = r.payload.empty() ? 28 : static_cast<std::uint32_t>(kEmuHeaderSize + r.payload.size());
  s.taken = a.Answer(channel, module, m, LINK_LengthWord(length, static_cast<std::uint32_t>(kEmuMessageSize)));
  return s;
}

// A message to Glandover unit i (channel 17, the unit's module address).
Sent ToUnit(AnalyzerEmulator& a, int unit, const Request& r) {
  return Send(a, 17, a.units[static_cast<std::size_t>(unit)].moduleAddress, r);
}

void SetBit(AnalyzerEmulator& a, int unit, int bit, int value) {
  // Code 9 carries the number of the control bit as its sub-code and the new level in byte 10. The
  // tests use bit 7 to start and stop a recording, bit 15 to clear the unit and bit 5 for stack
  // mode.
  ToUnit(a, unit, {9, static_cast<std::uint8_t>(bit), static_cast<std::uint8_t>(value)});
}

// The counter as the host reads it: status byte, the position the raw
// counter stands for, overflow.
struct Counter {
  std::uint8_t status;
  std::uint32_t position;
  bool overflow;
};
Counter ReadCounter(AnalyzerEmulator& a, int unit) {
  const Sent s = ToUnit(a, unit, {3});
  const Bytes r = s.Reply();
  EXPECT_GE(r.size(), 5u);
  // A function that returns a value cannot use ASSERT, so a short reply is reported by the EXPECT
  // and then yields a counter of zeros instead of reading past the end.
  if (r.size() < 5) return {};
  const std::uint8_t id = a.units[static_cast<std::size_t>(unit)].moduleId;
  const std::uint32_t depth = ANAEMU_ModuleDepth(id);
  // Modules 21, 22 and 23 have 17, 18 and 19 address bits, so one, two or three bits of byte 4
  // extend the 16-bit count. Bit 7 of that byte is their overflow flag; for modules 19 and 20 the
  // whole byte is the flag.
  const std::uint32_t bits = id == 23 ? 7 : id == 22 ? 3 : id == 21 ? 1 : 0;
  std::uint32_t c = LoadU16LE(&r[2]) | ((r[4] & bits) << 16);
  const bool overflow = id >= 21 ? (r[4] & 0x80) != 0 : r[4] != 0;
  // Except on module 19 the raw counter runs ahead of the position, by 5 when its bit 1 is set and
  // by 1 otherwise: raw 101 is position 100, raw 0x106 is 0x101. The subtraction may go below
  // zero, so the depth is added before the remainder is taken: at depth 0x10000, raw 2 becomes
  // 0xFFFD.
  if (id != 19) c = (c & 2) ? c - 5 : c - 1;
  return {r[0], (c + depth) % depth, overflow};
}

AnalyzerSample Numbered(std::uint32_t n) {
  // Address, data and time all follow from n, so comparing a stored sample with Numbered(n) proves
  // which one lies in a slot. With a period of 320 the time counter of sample n is n itself.
  AnalyzerCycle c;
  c.address = 0x10000000u + 4 * n;
  c.data = n;
  c.time = static_cast<std::int64_t>(n) * 320;
  return ANAEMU_MakeSample(c, 320);
}

// Records the samples in one recording: adapter on, adapter off.
void RecordSamples(AnalyzerEmulator& a, int unit, std::vector<AnalyzerSample> samples) {
  a.units[static_cast<std::size_t>(unit)].samples = std::move(samples);
  SetBit(a, unit, 7, 1);
  SetBit(a, unit, 7, 0);
}

// The decoders of the host, written from the description of the sample
// timestamp and of the QORN columns.
std::uint64_t DecodeGray(const AnalyzerSample& s) {
  std::uint16_t table[512];
  for (int i = 0; i < 512; ++i) {
    int v = 0;
    // Folding a code with its own right shifts turns Gray into binary: 6 gives 6 ^ 3 ^ 1 = 4. The
    // table has nine index bits because a byte is looked up together with one bit from above it.
    for (int k = i; k; k >>= 1) v ^= k;
    table[i] = static_cast<std::uint16_t>(v);
  }
  const std::uint32_t g = LoadU32LE(&s[10]);
  const std::uint32_t t = table[s[14] & 7];
  // Decoding runs from the top byte down, since the highest bit of a byte depends on the lowest
  // decoded bit above it. That bit enters as index bit 8 and is masked off again. For count 0x100
  // the code is 0x180: byte 1 decodes to 1, and entry 0x80 + 256 is 0x100, which leaves 0.
  const std::uint32_t b3 = table[(g >> 24) + 256 * (t & 1)] & 0xFF;
  const std::uint32_t b2 = table[((g >> 16) & 0xFF) + 256 * (b3 & 1)] & 0xFF;
  const std::uint32_t b1 = table[((g >> 8) & 0xFF) + 256 * (b2 & 1)] & 0xFF;
  const std::uint32_t b0 = table[(g & 0xFF) + 256 * (b1 & 1)] & 0xFF;
  return (static_cast<std::uint64_t>(t) << 32) | (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
}

// Fills 128 records of length bytes column by column; false when a control
// byte would run past its column or the stream ends early.
bool DecodeColumns(const Bytes& stream, int length, std::vector<Bytes>* records) {
  records->assign(128, Bytes(static_cast<std::size_t>(length), 0));
  std::size_t at = 0;
  // The last value is kept from one column to the next and starts at zero, so a column may open
  // with a repeat and no literal before it.
  std::uint8_t v = 0;
  for (int column = 0; column < length; ++column) {
    int row = 0;
    const auto put = [&](std::uint8_t b) {
      if (row >= 128) return false;
      (*records)[static_cast<std::size_t>(row++)][static_cast<std::size_t>(column)] = b;
      return true;
    };
    while (row < 128) {
      if (at >= stream.size()) return false;
      const std::uint8_t c = stream[at++];
      int literals = 0, repeats = 0;
      // Below 0x80 a control byte announces c + 1 literals. From 0xC0 on it has 1 to 4 literals
      // followed by 1 to 16 repeats of the last one; between them it stands for 1 to 64 repeats.
      // 0xC5 followed by 11 22 means two literals and two repeats: 11 22 22 22.
      if (c < 0x80) {
        literals = c + 1;
      } else if ((c & 0xC0) == 0xC0) {
        literals = (c & 3) + 1;
        repeats = ((c >> 2) & 0xF) + 1;
      } else {
        repeats = (c & 0x3F) + 1;
      }
      for (int i = 0; i < literals; ++i) {
        if (at >= stream.size() || !put(stream[at])) return false;
        v = stream[at++];
      }
      for (int i = 0; i < repeats; ++i)
        if (!put(v)) return false;
    }
  }
  // Bytes left over after the last column also count as a failure, so a stream that is too long
  // does not pass.
  return at == stream.size();
}

TEST(AnalyzerSamples, CyclesTakeThisProcessorsLayout) {
  struct Case {
    AnalyzerCycle cycle;
    std::uint16_t control;
  };
  // The control word holds the byte lanes in its low four bits, plus 0x10 for a fetch and 0x20 for
  // a write: a write on lane 8 gives 0x28. The time is stored in periods, so 3840 at a period of
  // 1280 is count 3.
  for (const Case& c : {
           Case{{AnalyzerCycle::Kind::Fetch, 0x10000000, 0x06C40434, 0xF, 1280}, 0x1F},
           Case{{AnalyzerCycle::Kind::Read, 0x10001002, 0x0000BEEF, 0xC, 2560}, 0x0C},
           Case{{AnalyzerCycle::Kind::Write, 0x10001003, 0x12000000, 0x8, 3840}, 0x28},
       }) {
    const AnalyzerSample s = ANAEMU_MakeSample(c.cycle, 1280);
    EXPECT_EQ(LoadU32LE(&s[0]), c.cycle.address);
    EXPECT_EQ(LoadU32LE(&s[4]), c.cycle.data);
    EXPECT_EQ(LoadU16LE(&s[8]), c.control);
    EXPECT_EQ(DecodeGray(s), static_cast<std::uint64_t>(c.cycle.time / 1280));
    EXPECT_EQ(s[14] & 0xF8, 0);
    EXPECT_EQ(s[15], 0);
  }
}

// The counter has 35 bits, 32 in bytes 10 to 13 and three in byte 14. The last case is its highest
// value, where adding one wraps to zero; the Gray code of that value has just bit 34 set, so even
// this step changes a single bit.
TEST(AnalyzerSamples, GrayCounterDecodesAcrossAllBytes) {
  for (const std::uint64_t counter :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xFF}, std::uint64_t{0x100}, std::uint64_t{0x12345678},
        std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000}, (std::uint64_t{1} << 34) + 5,
        (std::uint64_t{1} << 35) - 1}) {
    AnalyzerSample s{};
    s[14] = 0xF8;  // the bits above the counter stay
    ANAEMU_SetGrayCounter(s, counter);
    EXPECT_EQ(DecodeGray(s), counter) << std::hex << counter;
    EXPECT_EQ(s[14] & 0xF8, 0xF8);
    // Neighbouring counts differ in one bit of the code, also where the
    // counter wraps.
    AnalyzerSample next{};
    ANAEMU_SetGrayCounter(next, counter + 1);
    int differ = __builtin_popcount((s[14] ^ next[14]) & 7);
    for (std::size_t i = 10; i < 14; ++i) differ += __builtin_popcount(s[i] ^ next[i]);
    EXPECT_EQ(differ, 1) << std::hex << counter;
  }
}

TEST(AnalyzerSamples, FetchCyclesOfTheQemuLogCarryTheOpcodeWords) {
  const std::string dir = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/";
  const std::vector<AnalyzerCycle> cycles = ANAEMU_FetchCycles(dir + "array.elf", dir + "array_pcs.txt", 1280, 2560);
  std::ifstream in(dir + "array_pcs.txt");
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  ASSERT_EQ(cycles.size(), pcs.size());
  // The words through the section table of the file, not its segments.
  std::ifstream f(dir + "array.elf", std::ios::binary);
  const Bytes elf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // These are the fields of a 32-bit ELF header: the section table's offset at 32, its entry size
  // at 46 and its entry count at 48. Finding the opcodes by section gives an expected value that
  // does not depend on how ANAEMU_FetchCycles looks them up.
  const std::uint32_t shoff = LoadU32LE(&elf[32]);
  const std::uint16_t shentsize = LoadU16LE(&elf[46]), shnum = LoadU16LE(&elf[48]);
  const auto word = [&](std::uint32_t address) -> std::int64_t {
    for (std::uint32_t i = 0; i < shnum; ++i) {
      const std::uint8_t* sh = &elf[shoff + i * shentsize];
      const std::uint32_t addr = LoadU32LE(sh + 12), offset = LoadU32LE(sh + 16), size = LoadU32LE(sh + 20);
      // Type 1 is a section with contents in the file. The word must fit entirely inside the
      // section; an address in none of them gives -1, which no 32-bit opcode equals, so the
      // comparison fails.
      if (LoadU32LE(sh + 4) == 1 && address >= addr && address + 4 <= addr + size)
        return LoadU32LE(&elf[offset + address - addr]);
    }
    return -1;
  };
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    EXPECT_EQ(cycles[i].kind, AnalyzerCycle::Kind::Fetch);
    EXPECT_EQ(cycles[i].address, pcs[i]);
    EXPECT_EQ(cycles[i].data, word(pcs[i])) << i;
    EXPECT_EQ(cycles[i].time, 1280 + 2560 * static_cast<std::int64_t>(i));
  }
  // movhi sp, 0x1010 at the entry.
  EXPECT_EQ(cycles[0].data, 0x06C40434u);
  EXPECT_TRUE(ANAEMU_FetchCycles(dir + "missing.elf", dir + "array_pcs.txt", 0, 1).empty());
}

TEST(AnalyzerQorn, ColumnsRoundTripThroughTheDecoder) {
  struct Case {
    const char* name;
    int length;
    std::function<std::uint8_t(int row, int column)> value;
  };
  // The patterns aim at the different control bytes. In "counting" neighbouring rows differ, so a
  // column has no runs; in "long runs" the first 70 rows are equal, more than the 64 repeats one
  // control byte can hold; "zeros" starts with the value the decoder already assumes.
  const std::vector<Case> cases = {
      {"zeros", 24, [](int, int) { return std::uint8_t{0}; }},
      {"one value", 24, [](int, int) { return std::uint8_t{0x5A}; }},
      {"counting", 32, [](int row, int column) { return static_cast<std::uint8_t>(row * 7 + column); }},
      {"short runs", 24, [](int row, int column) { return static_cast<std::uint8_t>((row / 3) ^ column); }},
      {"long runs", 40, [](int row, int column) { return static_cast<std::uint8_t>((row / 70) + column % 2); }},
      {"single changes", 24, [](int row, int) { return static_cast<std::uint8_t>(row % 5 == 0 ? row : 9); }},
      {"pairs", 32, [](int row, int column) { return static_cast<std::uint8_t>((row / 2) * 3 + (column & 1)); }},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> records(128, Bytes(static_cast<std::size_t>(c.length)));
    for (int row = 0; row < 128; ++row)
      for (int column = 0; column < c.length; ++column)
        records[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = c.value(row, column);
    const Bytes stream = ANAEMU_EncodeQornColumns(records, c.length);
    std::vector<Bytes> decoded;
    ASSERT_TRUE(DecodeColumns(stream, c.length, &decoded)) << c.name;
    EXPECT_EQ(decoded, records) << c.name;
  }
}

TEST(AnalyzerQorn, BlockOfTheTraceUnitHoldsItsRecordsWithThePrestoreWord) {
  AnalyzerEmulator a;
  a.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
  for (std::uint8_t n = 0; n < 200; ++n) a.trace.records.push_back(Bytes(32, n));
  Bytes block(26, 0);
  block[6] = 1;  // PRESTORE: 8 bytes more per record
  EmuMessage configure{};
  configure.SetCode(81);
  std::copy(block.begin(), block.end(), configure.bytes + 16);
  // The length is the 16 bytes before the block plus its 26. With the option set the unit reports
  // 32 bytes per record, the usual 24 and 8 more, and the records stored above are already that
  // long.
  ASSERT_TRUE(a.Answer(18, 0xBFFF, configure, LINK_LengthWord(42, 144)));
  EXPECT_EQ(a.trace.RecordLength(), 32);
  // The request asks for 128 records from record 128. The unit has 200, so entries 0 to 71 carry
  // 128 to 199 and the rest must be zero. It arrives over channel 2 while the configuration used
  // channel 18; both lead to the trace unit.
  const Sent s = Send(a, 2, 0x7FFF, {80, 1, 0, 128, 128, 0});
  ASSERT_TRUE(s.taken);
  std::vector<Bytes> decoded;
  ASSERT_TRUE(DecodeColumns(s.Reply(), 32, &decoded));
  for (std::size_t i = 0; i < 128; ++i)
    EXPECT_EQ(decoded[i], i + 128 < 200 ? Bytes(32, static_cast<std::uint8_t>(i + 128)) : Bytes(32, 0)) << i;
  a.trace.rawBlocks[0] = {0xC5, 0x11, 0x22};
  EXPECT_EQ(Send(a, 2, 0x7FFF, {80, 1, 0, 0, 128, 0}).Reply(), Bytes({0xC5, 0x11, 0x22}));
}

TEST(AnalyzerTraceUnit, QueriesPointersAndLastSamples) {
  AnalyzerEmulator a;
  EXPECT_FALSE(Send(a, 18, 0xBFFF, {82}).taken);  // no trace unit
  a.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
  a.trace.depth = 0x1000000;
  a.trace.count = 1234;
  a.trace.full = true;
  a.trace.pointerState = 2;
  a.trace.triggerPosition = 77;
  a.trace.writePosition = 99;
  for (std::uint8_t n = 0; n < 30; ++n) {
    std::array<std::uint8_t, 20> s{};
    s.fill(n);
    a.trace.lastSamples.push_back(s);
  }
  const Bytes pointers = Send(a, 18, 0xBFFF, {82}).Reply();
  ASSERT_EQ(pointers.size(), 16u);
  EXPECT_EQ(LoadU32LE(&pointers[0]), 1234u);
  EXPECT_EQ(pointers[4], 1);
  EXPECT_EQ(pointers[5], 2);
  EXPECT_EQ(LoadU32LE(&pointers[8]), 77u);
  EXPECT_EQ(LoadU32LE(&pointers[12]), 99u);
  EXPECT_EQ(LoadU32LE(Send(a, 18, 0xBFFF, {81, 9}).Reply().data()), 0x1000000u);
  EXPECT_EQ(Send(a, 18, 0xBFFF, {81, 4}).Reply()[0], a.trace.preprocessorId);
  EXPECT_EQ(Send(a, 18, 0xBFFF, {81, 2}).Reply()[1], a.trace.hardwareVersion);
  // A negative first record counts back from the end: -10 with 30 samples begins at sample 20 and
  // ends at 29, ten samples of 20 bytes.
  const Bytes last = Send(a, 18, 0xBFFF, {80, 0, 0, static_cast<std::uint32_t>(-10), 10, 0}).Reply();
  ASSERT_EQ(last.size(), 200u);
  EXPECT_EQ(last[0], 20);
  EXPECT_EQ(last[199], 29);
  a.trace.cutReply[82] = 8;
  EXPECT_EQ(Send(a, 18, 0xBFFF, {82}).Reply().size(), 8u);
  // A failing code and sub-code: its status, no reply; the others answer.
  a.trace.failStatus[81 << 8 | 9] = 6;
  const Sent failed = Send(a, 18, 0xBFFF, {81, 9});
  EXPECT_TRUE(failed.taken);
  EXPECT_EQ(failed.Status(), 6);
  EXPECT_EQ(failed.m->ReplyLength(), 0);
  EXPECT_EQ(Send(a, 18, 0xBFFF, {81, 2}).Status(), 1);
  a.trace.failStatus.clear();
  // The first request with code 82 was refused because no trace unit was fitted, and it is not
  // counted. The failed request with code 81 was taken, so it is one of the five.
  EXPECT_EQ(a.Count(82, AnalyzerEmulator::kTraceUnit), 2u);
  EXPECT_EQ(a.Count(81, AnalyzerEmulator::kTraceUnit), 5u);
}

TEST(AnalyzerUnit, FitListsTheModulesAndAddressesTheUnitsByPosition) {
  AnalyzerEmulator a;
  // The list comes back between a leading 1 and a closing 255. A unit's address is 0xFFFF with one
  // bit cleared by position: bit 14 for position 1, bit 12 for position 3. Module 37 makes no unit
  // but still uses up position 2.
  EXPECT_EQ(a.Fit({21, 37, 21}), Bytes({1, 21, 37, 21, 255}));
  ASSERT_EQ(a.units.size(), 2u);
  EXPECT_EQ(a.units[0].moduleAddress, 0xBFFF);  // position 1
  EXPECT_EQ(a.units[1].moduleAddress, 0xEFFF);  // position 3
  a.units[0].preprocessorId = 0x41;
  a.units[1].preprocessorId = 0x42;
  EXPECT_EQ(Send(a, 17, 0xBFFF, {17}).Reply()[0], 0x41);
  EXPECT_EQ(Send(a, 17, 0xEFFF, {17}).Reply()[0], 0x42);
  EXPECT_FALSE(Send(a, 17, 0xDFFF, {17}).taken);   // the module of id 37
  EXPECT_FALSE(Send(a, 17, 0xBFFF, {212}).taken);  // not an analyzer message
  EXPECT_FALSE(Send(a, 2, 0xBFFF, {17}).taken);
  ToUnit(a, 1, {21, 0, 0, 0x20000007, 0, 0});
  // The three refused requests leave no entry, so the log holds the two queries with code 17 and
  // the one with code 21.
  ASSERT_EQ(a.log.size(), 3u);
  EXPECT_EQ(a.log[2].unit, 1);
  EXPECT_EQ(a.log[2].code, 21);
  EXPECT_EQ(a.log[2].p0, 0x20000007u);
  EXPECT_EQ(a.units[1].triggerDelay, 0x20000007u);
  EXPECT_EQ(a.Count(17), 2u);
  EXPECT_EQ(a.Count(17, 1), 1u);
  for (const std::uint8_t id : {19, 20, 21, 22, 23}) {
    // Fitting again replaces the units of the fit before, so exactly one is left here. Depth
    // doubles from module 21 on, from 0x20000 up to 0x80000 for module 23.
    EXPECT_EQ(a.Fit({id}).size(), 3u);
    ASSERT_EQ(a.units.size(), 1u);
    EXPECT_EQ(a.units[0].Depth(), id <= 20 ? 0x10000u : 0x10000u << (id - 20));
    EXPECT_EQ(a.units[0].Period(), id <= 20 ? 1280 : 320);
  }
}

TEST(AnalyzerUnit, BlockReadGivesTheEntryAtTheEndAddressFirst) {
  AnalyzerEmulator a;
  a.Fit({21});
  std::vector<AnalyzerSample> samples;
  for (std::uint32_t n = 0; n < 300; ++n) samples.push_back(Numbered(n));
  RecordSamples(a, 0, samples);
  struct Case {
    std::uint32_t p0;
    std::uint32_t end;  // the sample of entry 0
  };
  // Entry i is the sample i places below the end address. With end 5, entry 5 is sample 0 and
  // entry 6 wraps to 0x1FFFF, which was not recorded and reads as zeros. The last case sets
  // address bit 16 without bit 29 and is still read from 5.
  for (const Case& c : {Case{0x2F000000u + 200, 200}, Case{0x2F000000u + 127, 127},
                        Case{0x2F000000u + 5, 5}, Case{0x0F000000u + 0x10000 + 5, 5}}) {
    const Bytes r = ToUnit(a, 0, {11, 0, 0, c.p0, 128, 0}).Reply();
    ASSERT_EQ(r.size(), 128u * 16);
    for (std::uint32_t i = 0; i < 128; ++i) {
      const std::uint32_t sample = (c.end + 0x20000 - i) % 0x20000;
      const AnalyzerSample want = sample < 300 ? Numbered(sample) : AnalyzerSample{};
      EXPECT_TRUE(std::equal(want.begin(), want.end(), r.begin() + 16 * i)) << std::hex << c.p0 << " entry " << i;
    }
  }
  // Ten entries for the trace PC; failing and short reads.
  EXPECT_EQ(ToUnit(a, 0, {11, 0, 0, 0x2F000000u + 299, 10, 0}).Reply().size(), 160u);
  // The setting counts down: one read fails with status 6 and the next one succeeds. The failed
  // read is included in the total of eight below.
  a.units[0].failBlockReads = 1;
  EXPECT_EQ(ToUnit(a, 0, {11, 0, 0, 0x2F000000u, 128, 0}).Status(), 6);
  EXPECT_EQ(ToUnit(a, 0, {11, 0, 0, 0x2F000000u, 128, 0}).Status(), 1);
  a.units[0].cutReply[11] = 1000;
  EXPECT_EQ(ToUnit(a, 0, {11, 0, 0, 0x2F000000u, 128, 0}).Reply().size(), 1000u);
  EXPECT_EQ(a.Count(11), 8u);
}

TEST(AnalyzerUnit, FifoWrapsAndTheCounterReportsIt) {
  struct Case {
    std::uint8_t id;
    std::uint32_t samples;
    std::uint32_t position;
    bool overflow;
  };
  for (const Case& c : {Case{20, 10, 10, false}, Case{20, 0x10000 + 10, 10, true}, Case{19, 0x10000 + 3, 3, true},
                        Case{21, 0x1ABCD, 0x1ABCD, false}, Case{21, 0x20000 + 0x10002, 0x10002, true},
                        Case{23, 0x7FFFE, 0x7FFFE, false}}) {
    AnalyzerEmulator a;
    a.Fit({c.id});
    // Setting and clearing bit 15 empties the trace RAM and returns the write position to zero
    // before the samples go in.
    SetBit(a, 0, 15, 1);
    SetBit(a, 0, 15, 0);
    std::vector<AnalyzerSample> samples(c.samples);
    for (std::uint32_t n = 0; n < c.samples; ++n) samples[n] = Numbered(n);
    RecordSamples(a, 0, samples);
    const Counter k = ReadCounter(a, 0);
    EXPECT_EQ(k.position, c.position) << int(c.id) << " " << c.samples;
    EXPECT_EQ(k.overflow, c.overflow) << int(c.id) << " " << c.samples;
    EXPECT_EQ(k.status & 0x18, 0);
    // The newest sample lies below the write position; after a wrap the
    // oldest one at it.
    const std::uint32_t depth = a.units[0].Depth();
    // Module 20 with 0x10000 + 10 samples shows the wrap: the write position is 10, the newest
    // sample, 0x10009, lies in slot 9, and slot 10 still holds sample 10, the oldest one left.
    // Adding the depth first keeps position 0 from going below zero.
    EXPECT_EQ(a.units[0].At((c.position + depth - 1) % depth), Numbered(c.samples - 1));
    if (c.overflow) {
      EXPECT_EQ(a.units[0].At(c.position), Numbered(c.samples - depth));
    }
  }
  // The counter of module 21 with bit 16 and the overflow in its high byte.
  AnalyzerEmulator a;
  a.Fit({21});
  RecordSamples(a, 0, std::vector<AnalyzerSample>(0x20000 + 0x10002));
  // Position 0x10002 is coded as 0x10007, so bit 16 contributes 0x01 to the high byte and the
  // overflow adds 0x80.
  EXPECT_EQ(ToUnit(a, 0, {3}).Reply()[4], 0x81);
}

TEST(AnalyzerUnit, RecordingFollowsTheAdapterAndStopsWhenFullOutsideFifo) {
  AnalyzerEmulator a;
  a.Fit({20});
  AnalyzerEmulator::Unit& u = a.units[0];
  u.samples = {Numbered(1), Numbered(2), Numbered(3)};
  // The first word is the plain write position, the second the stop position in the raw coding of
  // the counter, where 101 stands for 100.
  ToUnit(a, 0, {20, 0, 0, 100, 101, 0});  // write pointer 100, stop pointer at 100
  EXPECT_EQ(ReadCounter(a, 0).position, 100u);
  SetBit(a, 0, 7, 1);
  EXPECT_EQ(ReadCounter(a, 0).status & 0x18, 0x10);  // recording, nothing written yet
  EXPECT_EQ(ReadCounter(a, 0).position, 100u);
  a.Record(0);
  EXPECT_EQ(ReadCounter(a, 0).position, 103u);
  a.Trigger(0);
  // Of the status bits under 0x18, 0x10 means recording and 0x08 triggered; both are clear once
  // the recording has ended.
  EXPECT_EQ(ReadCounter(a, 0).status & 0x18, 0x08);
  SetBit(a, 0, 7, 0);
  EXPECT_EQ(u.At(102), Numbered(3));
  // Each recording takes the list once unless it is replayed.
  SetBit(a, 0, 7, 1);
  SetBit(a, 0, 7, 0);
  EXPECT_EQ(ReadCounter(a, 0).position, 103u);
  u.replay = true;
  SetBit(a, 0, 7, 1);
  SetBit(a, 0, 7, 0);
  EXPECT_EQ(ReadCounter(a, 0).position, 106u);
  // Stack mode (control bit 5): the recording ends at the stop pointer,
  // a full circle after its start.
  SetBit(a, 0, 15, 1);
  SetBit(a, 0, 15, 0);
  EXPECT_EQ(u.At(102), AnalyzerSample{});
  SetBit(a, 0, 5, 1);
  // Start and stop are the same position, so the recording runs one full circle of 0x10000 samples
  // and leaves the other half of the list unused. It ends back at 0x101 with the overflow set.
  ToUnit(a, 0, {20, 0, 0, 0x101, 0x106, 0});  // bit 1 of 0x102 set: the stop pointer is 0x101 + 5
  u.samples.assign(0x20000, Numbered(7));
  u.replay = false;
  SetBit(a, 0, 7, 1);
  a.Record(0);
  const Counter k = ReadCounter(a, 0);
  EXPECT_EQ(k.status & 0x18, 0);
  EXPECT_TRUE(k.overflow);
  EXPECT_EQ(k.position, 0x101u);
  EXPECT_EQ(u.writtenSinceStart, 0x10000u);
  // The stop came from the pointer and not from the adapter, so bit 7 is still set although the
  // status no longer shows a recording.
  EXPECT_EQ(u.control, (1u << 5) | (1u << 7));
}

TEST(AnalyzerUnit, TraceRamBanksHoldTheSampleBytes) {
  AnalyzerEmulator a;
  a.Fit({21, 19});
  Bytes pattern(80);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(0xF0 + i);
  // Three banks hold five bytes of the sample each, bytes 0-4, 5-9 and 10-14, and bank 0x16 holds
  // byte 15. A transfer moves five bytes per entry, so entry 0x10011 gets pattern bytes 5 to 9
  // from each of the three and the first of them as its last byte.
  for (const std::uint32_t bank : {0x11000000u, 0x12000000u, 0x13000000u, 0x16000000u})
    ToUnit(a, 0, {13, 0, 0, bank | 0x20000000u | 0x10010, 16, 0, pattern});
  const AnalyzerSample& s = a.units[0].At(0x10011);
  EXPECT_EQ(Bytes(s.begin(), s.end()),
            Bytes({0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xF5}));
  struct Case {
    int unit;
    std::uint32_t bank;
    int failBank;
    Bytes want;  // the first unit of the reply
  };
  for (const Case& c : {Case{0, 0x11000000u, 0, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4}},
                        Case{0, 0x16000000u, 0, {0xF0, 0, 0, 0, 0}},
                        Case{0, 0x12000000u, 2, {0xF0 ^ 0x5A, 0xF1 ^ 0x5A, 0xF2 ^ 0x5A, 0xF3 ^ 0x5A, 0xF4 ^ 0x5A}},
                        Case{0, 0x14000000u, 0, {0, 0, 0, 0, 0}},
                        // Module 19 keeps only the low 4 bits of the fifth byte.
                        Case{1, 0x11000000u, 0, {0xF0, 0xF1, 0xF2, 0xF3, 0x04}}}) {
    // A failing bank returns its bytes XORed with 0x5A. A bank that is not there reads as zeros,
    // and bank 0x16 fills the four bytes it does not have with zeros.
    a.units[static_cast<std::size_t>(c.unit)].failBank = c.failBank;
    // Module 19 is 0x10000 entries deep, so writing at 0x10 and reading at 0x10010 meet in the
    // same entry.
    if (c.unit == 1) ToUnit(a, 1, {13, 0, 0, c.bank | 0x10, 16, 0, pattern});
    const Bytes r = ToUnit(a, c.unit, {14, 0, 0, c.bank | (c.unit ? 0u : 0x20000000u) | 0x10010, 16, 0}).Reply();
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 5), c.want) << std::hex << c.bank;
  }
}

TEST(AnalyzerUnit, AdapterStatusFollowsThePreprocessorDownload) {
  for (const bool neverReady : {false, true}) {
    AnalyzerEmulator a;
    a.Fit({21});
    a.units[0].neverReady = neverReady;
    // The bytes go out with code 18, and code 19 then asks for the adapter status, so the value
    // returned is the state after that command. The status goes from 1 to 2 when the adapter is
    // ready for data and to 3 when the download is complete.
    const auto command = [&](Bytes bytes) {
      ToUnit(a, 0, {18, 0, 0, static_cast<std::uint32_t>(bytes.size()), 0, 0, bytes});
      return ToUnit(a, 0, {19}).Reply().at(0);
    };
    command(Bytes(24, 0));
    command({0x10});
    command({0x11});
    EXPECT_EQ(command({0x91}), 1);
    EXPECT_EQ(command({0x91}), neverReady ? 1 : 2);
    if (neverReady) continue;
    // 0x83 and 0x82 announce three and two image bytes, which are joined to 1 to 5. The zeros sent
    // behind 0x8F below do not become part of the image.
    EXPECT_EQ(command({0x83, 1, 2, 3, 0x82, 4, 5}), 2);
    Bytes flush(17, 0);
    flush[0] = 0x8F;
    flush[16] = 0x91;
    EXPECT_EQ(command(flush), 3);
    EXPECT_EQ(a.units[0].preprocessorImage, Bytes({1, 2, 3, 4, 5}));
    command(Bytes(24, 0));
    // The commands are kept in full across the download, framing and flush bytes included, and the
    // closing 24 zeros are counted as well.
    EXPECT_EQ(a.units[0].adapterCommands.size(), 24u + 1 + 1 + 1 + 1 + 7 + 17 + 24);
    // The adapter blocks as they came, the end marker without data.
    ToUnit(a, 0, {12, 0, 0, 0, 0, 3, {7, 8, 9}});
    ToUnit(a, 0, {12, 0, 0, 3, 0, 0});
    ASSERT_EQ(a.units[0].adapterBlocks.size(), 2u);
    EXPECT_EQ(a.units[0].adapterBlocks[0].data, Bytes({7, 8, 9}));
    EXPECT_EQ(a.units[0].adapterBlocks[1].offset, 3u);
    EXPECT_TRUE(a.units[0].adapterBlocks[1].data.empty());
  }
}

// The box emulator hands the analyzer's messages to it by module address;
// everything else still reaches the controller.
class AnalyzerRoutingTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal failure in the base set-up ends just that function, so it has to be checked here
    // before the box is used.
    if (HasFatalFailure()) return;
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21, 21});
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
    box_.analyzer.units[0].preprocessorId = 0x51;
    box_.analyzer.units[1].preprocessorId = 0x52;
    // The two channel 17 senders take their target from these addresses. Unit 0 belongs to the B
    // sender and unit 1 to the plain one, and the different ids 0x51 and 0x52 show it if the two
    // are exchanged.
    LINK_ModuleAddresses().analyzerB = box_.analyzer.units[0].moduleAddress;
    LINK_ModuleAddresses().analyzer = box_.analyzer.units[1].moduleAddress;
  }
  void TearDown() override {
    // The addresses are shared by the whole program, so they go back to their defaults for the
    // tests that follow.
    LINK_ModuleAddresses() = LinkModuleAddresses{};
    BoxEmulatorTest::TearDown();
  }
};

TEST_F(AnalyzerRoutingTest, ChannelSeventeenReachesTheUnitOfItsModuleAddress) {
  auto m = std::make_unique<EmuMessage>();
  for (const int unit : {0, 1}) {
    std::fill(m->bytes, m->bytes + kEmuMessageSize, 0);
    m->SetCode(17);
    const std::uint32_t lw = LINK_LengthWord(24, 160);
    unit == 0 ? LINK_SendChannel17B(*m, lw) : LINK_SendChannel17(*m, lw);
    EXPECT_EQ(m->Status(), 1);
    ASSERT_GE(m->ReplyLength(), 1);
    EXPECT_EQ(m->Payload()[0], unit == 0 ? 0x51 : 0x52);
  }
  std::fill(m->bytes, m->bytes + kEmuMessageSize, 0);
  m->SetCode(81);
  m->SetSub(9);
  LINK_SendChannel2(*m, LINK_LengthWord(32, 160), 0x7FFF);
  EXPECT_EQ(LoadU32LE(m->Payload()), 0x10000u);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.analyzer.Count(17, 0), 1u);
  EXPECT_EQ(box_.analyzer.Count(17, 1), 1u);
  EXPECT_EQ(box_.analyzer.Count(81, AnalyzerEmulator::kTraceUnit), 1u);
  EXPECT_TRUE(box_.controller.codes.empty());
}


// ---- The OQ2 unit -------------------------------------------------------------------------------------

Oq2Sample MakeOq2(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t t) {
  Oq2Sample s{};
  StoreU32LE(&s[0], a);
  StoreU32LE(&s[4], b);
  StoreU32LE(&s[8], c);
  // Byte 12 stays zero and D starts right after it, off the word grid, with the 24-bit T in bytes
  // 17 to 19. Read as one 64-bit number from byte 12, D is bits 8 to 39 and T bits 40 to 63.
  StoreU32LE(&s[13], d);
  s[17] = static_cast<std::uint8_t>(t);
  s[18] = static_cast<std::uint8_t>(t >> 8);
  s[19] = static_cast<std::uint8_t>(t >> 16);
  return s;
}

TEST(AnalyzerOq2, SampleOfABusCycleTakesTheWordLayout) {
  struct Case {
    AnalyzerCycle::Kind kind;
    std::uint8_t lanes;
    int shift;
    std::int64_t time;
    std::uint32_t control;
    std::uint64_t value;  // bytes 12-19
  };
  const Case cases[] = {
      {AnalyzerCycle::Kind::Fetch, 0xF, 0, 0x500, 0x1F, 0x500},
      {AnalyzerCycle::Kind::Write, 0x3, 1, 0x12345600, 0x23, 0x2468AC00},
      {AnalyzerCycle::Kind::Read, 0x4, 2, std::int64_t{1} << 40, 0x04, std::uint64_t{1} << 42},
      {AnalyzerCycle::Kind::Read, 0x1, 0, 0x1FF, 0x01, 0x100},  // the low byte is always 0
  };
  // The value is the time shifted left with its low byte cleared: 0x12345600 shifted by 1 is
  // 0x2468AC00, and 0x1FF unshifted becomes 0x100. Lanes and kind share the control word as in the
  // other sample layout, so a write on lanes 3 gives 0x23.
  for (const Case& c : cases) {
    AnalyzerCycle cycle;
    cycle.kind = c.kind;
    cycle.address = 0x00801234;
    cycle.data = 0xCAFEF00D;
    cycle.lanes = c.lanes;
    cycle.time = c.time;
    const Oq2Sample s = ANAEMU_Oq2Sample(cycle, c.shift);
    EXPECT_EQ(LoadU32LE(&s[0]), 0x00801234u);
    EXPECT_EQ(LoadU32LE(&s[4]), 0xCAFEF00Du);
    EXPECT_EQ(LoadU32LE(&s[8]), c.control);
    EXPECT_EQ(s[12], 0);
    EXPECT_EQ(LoadU64LE(&s[12]), c.value) << c.time;
  }
}

// A miss has 3 in its two low bits, the size of D in the next two and a mask of the changed bytes
// of A in the high half: 0x13 is byte 0 of A and one byte of D. The second byte is the mask for B
// below and C above, so 0x18 is byte 3 of B and byte 0 of C. A hit has the table index shifted
// left by 2 plus the size: index 1 with two bytes of D is 0x05.
TEST(AnalyzerOq2, PackerWritesTheTimeWordMissesAndTableHits) {
  struct Case {
    const char* what;
    std::vector<Oq2Sample> samples;
    // D is sent as one, two or four bytes, just enough to cover what changed from the sample
    // before: after 0x02030106 the value 0x02030107 needs the single byte 07.
    Bytes packed;
  };
  // (0x40, 0, 0) has table index 1, (0, 0x7700, 0) index 0x1B.
  const Case cases[] = {
      {"the first sample: T, then a miss with the changed byte of A and one D byte",
       {MakeOq2(0x40, 0, 0, 5, 0x000123)},
       {0x0F, 0x23, 0x01, 0x00, 0x00, 0x13, 0x00, 0x40, 0x05}},
      {"repeats are hits with one, two and four D bytes",
       {MakeOq2(0x40, 0, 0, 5, 7), MakeOq2(0x40, 0, 0, 0x0106, 7), MakeOq2(0x40, 0, 0, 0x02030106, 7),
        MakeOq2(0x40, 0, 0, 0x02030107, 7)},
       {0x0F, 7, 0, 0, 0, 0x13, 0x00, 0x40, 0x05, 0x05, 0x06, 0x01, 0x06, 0x06, 0x01, 0x03, 0x02, 0x04, 0x07}},
      {"the cleared table holds zero; a miss without bytes of A is 0x03, never 0x0F",
       {MakeOq2(0, 0, 0, 1, 9), MakeOq2(0, 0x7700, 0, 2, 9)},
       {0x0F, 9, 0, 0, 0, 0x00, 0x01, 0x03, 0x02, 0x77, 0x02}},
      {"bytes of B and C in the second control byte, D in four bytes",
       {MakeOq2(0, 0x11000000, 0x22, 0x01000000, 9)},
       {0x0F, 9, 0, 0, 0, 0x0B, 0x18, 0x11, 0x22, 0x00, 0x00, 0x00, 0x01}},
      {"a new T starts again with words and table cleared",
       {MakeOq2(0x40, 0, 0, 5, 1), MakeOq2(0x40, 0, 0, 5, 2)},
       {0x0F, 1, 0, 0, 0, 0x13, 0x00, 0x40, 0x05, 0x0F, 2, 0, 0, 0, 0x13, 0x00, 0x40, 0x05}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ANAEMU_PackOq2Block(c.samples.data(), c.samples.size()), c.packed) << c.what;
}

// The unit with numbered samples: sample n at address 0x1000 + 4n.
AnalyzerEmulator Oq2Unit(std::uint32_t count) {
  AnalyzerEmulator a;
  a.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
  for (std::uint32_t n = 0; n < count; ++n) {
    AnalyzerCycle c;
    c.address = 0x1000 + 4 * n;
    c.data = n * 0x01010101u;
    c.time = static_cast<std::int64_t>(n) * 1280;
    a.trace.samples.push_back(ANAEMU_Oq2Sample(c, 1));
  }
  return a;
}

Bytes Oq2Bytes(const AnalyzerEmulator& a, std::uint32_t first, std::uint32_t n) {
  // The buffer starts zeroed and a record past the end of the store is left that way, which is
  // also how the unit has to answer.
  Bytes out(std::size_t{n} * 20, 0);
  for (std::uint32_t k = 0; k < n; ++k)
    if (first + k < a.trace.samples.size())
      std::copy(a.trace.samples[first + k].begin(), a.trace.samples[first + k].end(), &out[std::size_t{k} * 20]);
  return out;
}

Bytes PackedOf(const AnalyzerEmulator& a, std::uint32_t first) {
  const Bytes raw = Oq2Bytes(a, first, 512);
  std::vector<Oq2Sample> samples(512);
  for (std::size_t k = 0; k < 512; ++k) std::copy(&raw[k * 20], &raw[k * 20] + 20, samples[k].begin());
  // The expected block comes from the emulator's own packer. Comparisons with it check which
  // records are sent and how they are delivered; the packing itself is checked against literal
  // bytes above.
  return ANAEMU_PackOq2Block(samples.data(), samples.size());
}

TEST(AnalyzerOq2, BlockReadsAnswerInTheReplyOrOnTheStream) {
  AnalyzerEmulator a = Oq2Unit(1300);
  // Unpacked and packed in the reply; records past the store are zero.
  EXPECT_EQ(Send(a, 18, 0xBFFF, {80, 0, 0, 512, 512, 0}).Reply(), Oq2Bytes(a, 512, 512));
  EXPECT_EQ(Send(a, 18, 0xBFFF, {80, 0, 0, 1200, 200, 0}).Reply(), Oq2Bytes(a, 1200, 200));
  const Bytes packed = Send(a, 18, 0xBFFF, {80, 2, 0, 1024, 512, 0}).Reply();
  EXPECT_EQ(packed, PackedOf(a, 1024));
  EXPECT_LT(packed.size(), 512u * 20u);
  EXPECT_TRUE(a.TakeStreamPackets().empty());
  // A block given packed is answered as it is.
  a.trace.packedBlocks[1024] = {0x0F, 1, 2, 3, 4, 0x03, 0x00, 0x09};
  EXPECT_EQ(Send(a, 18, 0xBFFF, {80, 2, 0, 1024, 512, 0}).Reply(), a.trace.packedBlocks[1024]);
  a.trace.packedBlocks.clear();

  // A cluster: an empty reply, then the blocks in ascending order.
  for (const std::uint8_t mode : {0, 2}) {
    // The low byte of the last word is the number of blocks, here 3; the bit above it does not
    // change the number of packets. A packet starts with the number of its first record, so the
    // three carry 512, 1024 and 1536, the last one entirely past the 1300 samples.
    const Sent s = Send(a, 18, 0xBFFF, {80, mode, 0, 512, 512, 3 | 1 << 8});
    EXPECT_EQ(s.m->ReplyLength(), 0);
    const auto packets = a.TakeStreamPackets();
    ASSERT_EQ(packets.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) {
      const Bytes& p = packets[k].data;
      ASSERT_GE(p.size(), 4u);
      EXPECT_EQ(LoadU32LE(p.data()), 512 + 512 * k);
      EXPECT_EQ(Bytes(p.begin() + 4, p.end()), mode == 0 ? Oq2Bytes(a, 512 + 512 * k, 512) : PackedOf(a, 512 + 512 * k));
      EXPECT_FALSE(packets[k].lost);
    }
  }
  // Faults: a lost packet, every second lost, a block that names another record.
  a.trace.dropStreamPackets = 1;
  Send(a, 18, 0xBFFF, {80, 2, 0, 0, 512, 2});
  auto packets = a.TakeStreamPackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_TRUE(packets[0].lost);
  EXPECT_FALSE(packets[1].lost);
  // This fault drops the first packet of the next two answers, so the third answer arrives whole.
  a.trace.dropFirstPackets = 2;
  for (int answer = 0; answer < 3; ++answer) {
    Send(a, 18, 0xBFFF, {80, 2, 0, 0, 512, 2});
    packets = a.TakeStreamPackets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].lost, answer < 2);
    EXPECT_FALSE(packets[1].lost);
  }
  a.trace.dropEveryStreamPacket = 2;
  a.trace.strayBlockPackets = 1;
  // Every second packet is counted over the life of the unit and not per request, so the count so
  // far is needed to tell which of the four will be lost.
  const int before = a.trace.streamPackets;
  Send(a, 18, 0xBFFF, {80, 2, 0, 0, 512, 4});
  packets = a.TakeStreamPackets();
  ASSERT_EQ(packets.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(packets[static_cast<std::size_t>(k)].lost, (before + k + 1) % 2 == 0);
  // The stray packet names a record beyond the 2048 that were asked for, so it cannot be mistaken
  // for one of the four blocks.
  EXPECT_GE(LoadU32LE(packets[0].data.data()), 4u * 512u);
  EXPECT_EQ(LoadU32LE(packets[1].data.data()), 512u);
}

TEST(AnalyzerOq2, StreamedDataComesByMessageAndAsWarpBursts) {
  AnalyzerEmulator a;
  a.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
  Bytes data(40000);
  // i * 7 alone repeats after 256 bytes; the added i >> 9 changes the pattern from one 512-byte
  // stretch to the next, so data put in the wrong place shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  a.trace.streamData = data;

  // Sub-code 16: r, n, and the data from byte 16 of the payload.
  Bytes got;
  const Bytes first = Send(a, 18, 0xBFFF, {80, 16, 0, 0, 0, 0}).Reply();
  ASSERT_GE(first.size(), 16u);
  const std::uint32_t n = LoadU32LE(&first[4]);
  EXPECT_EQ(n, kEmuSlotPayload - 16);
  EXPECT_EQ(LoadU32LE(&first[0]), data.size() - n);
  EXPECT_EQ(first.size(), 16 + n);
  got.insert(got.end(), first.begin() + 16, first.end());

  // Sub-code 17: WARP packets of 12284 bytes, the last one flagged when the
  // data ran out; sub-code 18 sends those of a mask again.
  Send(a, 18, 0xBFFF, {80, 17, 0, 0, 0, 5});
  auto burst = a.TakeStreamPackets();
  ASSERT_EQ(burst.size(), 2u);  // 23616 bytes were left
  for (std::uint32_t k = 0; k < 2; ++k) {
    const Bytes& p = burst[k].data;
    // The header word is the index of the packet in its burst, with bit 30 set on the one that
    // empties the data. The 23616 bytes left make one full packet of 12284 and one of 11332, so
    // two go out although five were allowed.
    EXPECT_EQ(LoadU32LE(p.data()), k | (k == 1 ? 1u << 30 : 0u));
    EXPECT_EQ(p.size(), 4 + (k == 0 ? 12284u : 11332u));
    got.insert(got.end(), p.begin() + 4, p.end());
  }
  EXPECT_EQ(got, data);
  Send(a, 18, 0xBFFF, {80, 17, 0, 0, 0, 5});  // nothing left: one empty last packet
  burst = a.TakeStreamPackets();
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_EQ(burst[0].data, (Bytes{0, 0, 0, 0x40}));

  a.trace.streamData = data;
  Send(a, 18, 0xBFFF, {80, 17, 0, 0, 0, 3});
  const auto original = a.TakeStreamPackets();
  // The mask 0x5 has bits 0 and 2 set and brings back the first and third packet of the burst
  // before.
  Send(a, 18, 0xBFFF, {80, 18, 0, 0, 0, 0x5});
  const auto again = a.TakeStreamPackets();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].data, original[0].data);
  EXPECT_EQ(again[1].data, original[2].data);
  EXPECT_EQ(a.trace.burstRepeats, (std::vector<std::uint32_t>{5}));

  // Faults of WARP packets: a block index beyond the 32 buffers, a packet
  // past the 12288-byte buffer.
  a.trace.streamData = data;
  a.trace.badIndexPackets = 1;
  a.trace.overlongPackets = 1;
  Send(a, 18, 0xBFFF, {80, 17, 0, 0, 0, 2});
  burst = a.TakeStreamPackets();
  ASSERT_EQ(burst.size(), 2u);
  EXPECT_EQ(LoadU32LE(burst[0].data.data()) & 0xFFFF, 40u);
  EXPECT_GT(burst[1].data.size(), 4u + 12288u);
  // The faults changed the packets on their way out but not the copies kept for repeats. Index 0
  // is right again and the second packet is back to 4 + 12284 bytes.
  Send(a, 18, 0xBFFF, {80, 18, 0, 0, 0, 0x3});  // repeated as they were made
  burst = a.TakeStreamPackets();
  ASSERT_EQ(burst.size(), 2u);
  EXPECT_EQ(LoadU32LE(burst[0].data.data()), 0u);
  EXPECT_EQ(burst[1].data.size(), 12288u);

  // The OQ2 configuration keeps its two option bytes.
  Send(a, 18, 0xBFFF, {81, 1, 0, 0x11, 0x22, 0x33, {1, 0}});
  EXPECT_EQ(a.trace.oq2Configurations, 1);
  EXPECT_EQ(a.trace.optionFss, 1);
  EXPECT_EQ(a.trace.optionToff, 0);
  ASSERT_GE(a.trace.oq2Configuration.size(), 4u);
  EXPECT_EQ(LoadU32LE(a.trace.oq2Configuration.data()), 0x11u);
}

// The stream takes a plain function pointer without a context argument, so the handler has to
// leave its results in globals.
std::vector<Bytes> g_oq2Packets;
int g_oq2Ends = 0;
void TakeOq2Packet(const std::uint8_t* data, std::size_t length) {
  // A call without data marks the end of the stream and is counted separately from the packets.
  if (data) g_oq2Packets.emplace_back(data, data + length);
  else ++g_oq2Ends;
}

// The loopback box sends the packets a message asks for after its reply; a
// lost packet ends the stream at the host.
TEST_F(BoxEmulatorTest, Oq2ClusterPacketsFollowTheReply) {
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    box_.analyzer.trace.samples = Oq2Unit(3000).trace.samples;
  }
  // The short wait lets a lost packet be noticed after 30 ms. The destructor restores the old
  // value even when an ASSERT leaves the test early.
  struct ShortPolls {
    int kept = DRV_LinkTimeouts().datagramMs;
    ShortPolls() { DRV_LinkTimeouts().datagramMs = 30; }
    ~ShortPolls() { DRV_LinkTimeouts().datagramMs = kept; }
  } shortPolls;
  auto m = std::make_unique<EmuMessage>();
  const auto request = [&](std::uint32_t first, std::uint32_t k) {
    std::fill(m->bytes, m->bytes + kEmuMessageSize, 0);
    m->SetCode(80);
    m->SetSub(2);
    m->SetWord(kEmuParam0, first);
    m->SetWord(kEmuParam1, 512);
    m->SetWord(kEmuParam2, k);
    LINK_SendChannel2(*m, LINK_LengthWord(28, 160), 0x7FFF);
    // The results of the request before are cleared ahead of starting the stream, so what is
    // collected belongs to the new request.
    g_oq2Packets.clear();
    g_oq2Ends = 0;
    LINK_StartStream(&TakeOq2Packet);
  };
  const AnalyzerEmulator reference = Oq2Unit(3000);
  request(1024, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(LINK_PollStream(), 1);
  ASSERT_EQ(g_oq2Packets.size(), 3u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(LoadU32LE(g_oq2Packets[k].data()), 1024 + 512 * k);
    EXPECT_EQ(Bytes(g_oq2Packets[k].begin() + 4, g_oq2Packets[k].end()), PackedOf(reference, 1024 + 512 * k));
  }
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.dropStreamPackets = 1;
  }
  request(0, 2);
  // The first of the two packets is lost, so the poll returns -1 and the handler sees one end and
  // no data; the second block is not delivered in its place.
  EXPECT_EQ(LINK_PollStream(), -1);
  EXPECT_EQ(g_oq2Ends, 1);
  EXPECT_TRUE(g_oq2Packets.empty());
  // Messages go on after the broken stream.
  std::fill(m->bytes, m->bytes + kEmuMessageSize, 0);
  m->SetCode(81);
  m->SetSub(9);
  LINK_SendChannel2(*m, LINK_LengthWord(32, 160), 0x7FFF);
  EXPECT_EQ(LoadU32LE(m->Payload()), 0x10000u);
}

}  // namespace
