/*
 * Plays the device side of an analyzer's message protocol for tests: a request comes in, is
 * logged, and gets its status and reply written into the same message. Fit builds the
 * sample-recording units that channel 17 reaches by module address, while codes 80 to 87 on
 * another nonzero channel go to the one trace unit. The free functions turn bus cycles into the
 * sample and block formats that the replies carry. Record moves prepared samples into a unit's
 * ring RAM when recording starts, stops or triggers. Block and burst requests can also queue
 * packets, which wait in stream_ until TakeStreamPackets collects them.
 */
#include "tests/support/analyzer_emulator.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/host/bytes.h"
#include "emu/emumsg.h"

namespace {

constexpr std::uint32_t kWideAddress = 0x20000000u;  // the address field carries more than 16 bits
constexpr std::size_t kUnitBytes = 5;                // trace RAM access unit
constexpr std::size_t kMaxBlockEntries = 1024;
constexpr std::size_t kOq2SampleBytes = 20;
constexpr int kQornBlockRecords = 128;
constexpr std::uint32_t kOq2Records = 512;         // records of a block
constexpr std::size_t kWarpData = 12284;           // data bytes of a WARP packet
constexpr std::uint32_t kWarpLast = 1u << 30;      // the last packet of a burst when the data ran out
constexpr std::uint32_t kStrayIndex = 40;          // a WARP block beyond the host's 32 buffers
constexpr std::size_t kOq2WarpOverlong = 12300;   // data bytes of an overlong WARP packet (a buffer holds 12288)
constexpr std::size_t kStreamReplyHead = 16;       // message 80 sub-code 16: r, n, the overflows, 4 bytes, then the data

// Folds three words into a slot of the 64-entry table. A hit is sent as the slot number alone, so
// a reader of the packed data has to compute the same slot. Different triples may share one: 0x41,
// 0, 0 folds to 0x40 and lands in slot 0, like three zero words.
std::uint32_t Oq2TableIndex(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint32_t y = a ^ b ^ c;
  const std::uint32_t x = y ^ (y >> 12) ^ (y >> 24);
  return (x ^ (x >> 6)) & 0x3F;
}

// The byte mask of the bytes of two words that differ.
std::uint8_t ChangedBytes(std::uint32_t from, std::uint32_t to) {
  std::uint8_t mask = 0;
  // Bit i of the mask stands for byte i counted from the low end, so 0x00001200 against 0x00003400
  // gives 0x2.
  for (int i = 0; i < 4; ++i)
    if (((from ^ to) >> (8 * i)) & 0xFF) mask = static_cast<std::uint8_t>(mask | (1u << i));
  return mask;
}

// Appends just the bytes the mask selects, lowest first: word 0x11223344 with mask 0x5 appends 44
// 22. With ChangedBytes as the mask, unchanged bytes cost nothing in the output.
void PutBytes(std::vector<std::uint8_t>& out, std::uint32_t word, std::uint8_t mask) {
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i)) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// For the recording modules the mask equals the RAM depth minus one, so it must stay in step with
// ANAEMU_ModuleDepth.
std::uint32_t CounterMask(std::uint8_t moduleId) {
  switch (moduleId) {
    case 21: return 0x1FFFF;
    case 22: return 0x3FFFF;
    case 23: return 0x7FFFF;
    default: return 0xFFFF;
  }
}

// The position a write pointer or a stop pointer stands for: one below the
// value, or five below when its bit 1 is set.
std::uint32_t DecodePointer(std::uint32_t value) { return (value & 2) ? value - 5 : value - 1; }
// Inverse of DecodePointer. Adding four more leaves bit 1 as it was, so decoding takes the
// matching branch: position 1 becomes 6 and 6 - 5 is 1 again, while position 3 becomes 4 and 4 - 1
// is 3.
std::uint32_t EncodePointer(std::uint32_t position) {
  return ((position + 1) & 2) ? position + 5 : position + 1;
}

// A sample index of an address field: without the wide flag only its low
// 16 bits reach the RAM.
std::uint32_t SampleAddress(std::uint32_t field, std::uint32_t depth) {
  // The top byte holds flags and the bank, not address bits. For a depth of 0x20000, field
  // 0x20012345 gives sample 0x12345, but 0x00012345 without the flag gives 0x2345. Positions past
  // the end wrap, and a depth of zero gives 0 instead of a division by zero.
  std::uint32_t a = field & 0x00FFFFFFu;
  if (!(field & kWideAddress)) a &= 0xFFFF;
  return depth ? a % depth : 0;
}

// The length sits in the low 16 bits. The cap at the message size matters because Answer and the
// handlers use the result as a range inside the message.
std::uint32_t SendLength(std::uint32_t lengthWord) {
  return std::min<std::uint32_t>(lengthWord & 0xFFFF, static_cast<std::uint32_t>(kEmuMessageSize));
}

// A message no longer than the header has no payload; testing that first keeps the unsigned
// subtraction from wrapping to a huge length.
std::uint32_t SentPayload(std::uint32_t sendLength) {
  return sendLength > kEmuHeaderSize ? sendLength - static_cast<std::uint32_t>(kEmuHeaderSize) : 0;
}

// Sets the reply length after the payload has been written. The cut table, keyed by message code,
// can shorten a reply but not lengthen it, which lets a test provoke a truncated answer. The
// payload bytes themselves stay as written.
void Reply(EmuMessage& m, std::size_t n, const std::map<std::uint8_t, std::uint16_t>& cut) {
  n = std::min(n, kEmuSlotPayload);
  if (const auto c = cut.find(m.Code()); c != cut.end()) n = std::min<std::size_t>(n, c->second);
  m.SetReplyLength(static_cast<std::uint16_t>(n));
}

// A reply of one byte in a 4-byte payload.
void ByteReply(EmuMessage& m, std::uint8_t value, const std::map<std::uint8_t, std::uint16_t>& cut) {
  std::fill(m.Payload(), m.Payload() + 4, 0);
  m.Payload()[0] = value;
  Reply(m, 4, cut);
}

}  // namespace

// ---- Samples ------------------------------------------------------------------------------------

std::int64_t ANAEMU_SamplePeriod(std::uint32_t depth) { return depth > 65536 ? 320 : 1280; }

// Depth in samples. Zero means the module does not record, and Fit then creates no unit for it.
std::uint32_t ANAEMU_ModuleDepth(std::uint8_t moduleId) {
  switch (moduleId) {
    case 19:
    case 20: return 0x10000;
    case 21: return 0x20000;
    case 22: return 0x40000;
    case 23: return 0x80000;
    default: return 0;
  }
}

// Writes a 35-bit counter in Gray code: 32 bits to bytes 10 to 13 and the top three to the low
// bits of byte 14, whose other five bits are kept. Counter 5 (101) is stored as 7 (111).
void ANAEMU_SetGrayCounter(AnalyzerSample& sample, std::uint64_t counter) {
  counter &= (std::uint64_t{1} << 35) - 1;
  const std::uint64_t gray = counter ^ (counter >> 1);
  StoreU32LE(&sample[10], static_cast<std::uint32_t>(gray));
  sample[14] = static_cast<std::uint8_t>((sample[14] & 0xF8) | ((gray >> 32) & 7));
}

// Lays out address, data, control and counter from byte 0 upwards. The counter is the cycle time
// in whole periods, rounded down: time 3000 with period 1280 gives 2. A time or period of zero or
// less gives counter 0.
AnalyzerSample ANAEMU_MakeSample(const AnalyzerCycle& cycle, std::int64_t period) {
  AnalyzerSample s{};
  StoreU32LE(&s[0], cycle.address);
  StoreU32LE(&s[4], cycle.data);
  // The low four bits are the byte lanes. Fetch adds 0x10 and write adds 0x20; a cycle of another
  // kind has neither bit.
  std::uint16_t control = cycle.lanes & 0xF;
  if (cycle.kind == AnalyzerCycle::Kind::Fetch) control |= 0x10;
  if (cycle.kind == AnalyzerCycle::Kind::Write) control |= 0x20;
  StoreU16LE(&s[8], control);
  const std::int64_t counter = period > 0 && cycle.time > 0 ? cycle.time / period : 0;
  ANAEMU_SetGrayCounter(s, static_cast<std::uint64_t>(counter));
  return s;
}

std::vector<AnalyzerSample> ANAEMU_MakeSamples(const std::vector<AnalyzerCycle>& cycles, std::int64_t period) {
  std::vector<AnalyzerSample> samples;
  samples.reserve(cycles.size());
  for (const AnalyzerCycle& c : cycles) samples.push_back(ANAEMU_MakeSample(c, period));
  return samples;
}

// Finds the word at a target address through the program headers of a 32-bit little-endian ELF
// image. On false, *word is left untouched.
bool ANAEMU_ElfWord(const std::vector<std::uint8_t>& elf, std::uint32_t address, std::uint32_t* word) {
  // 52 bytes is the size of the ELF32 header, so the header fields read below are in range once
  // this check passes. The two ones are the 32-bit class and the little-endian encoding.
  if (elf.size() < 52 || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F' || elf[4] != 1 ||
      elf[5] != 1)
    return false;
  const std::uint32_t phoff = LoadU32LE(&elf[28]);
  const std::uint16_t phentsize = LoadU16LE(&elf[42]);
  const std::uint16_t phnum = LoadU16LE(&elf[44]);
  if (phentsize < 32) return false;
  for (std::uint32_t i = 0; i < phnum; ++i) {
    // Computed in 64 bits so that a large header offset cannot wrap round and pass the size check
    // below.
    const std::uint64_t at = phoff + static_cast<std::uint64_t>(i) * phentsize;
    if (at + 32 > elf.size()) return false;
    const std::uint8_t* p = &elf[at];
    if (LoadU32LE(p) != 1) continue;  // PT_LOAD
    const std::uint32_t offset = LoadU32LE(p + 4), vaddr = LoadU32LE(p + 8), filesz = LoadU32LE(p + 16);
    // The whole word must lie in the part of the segment backed by the file; memory beyond filesz
    // does not match. With vaddr 0x1000 and filesz 0x10, address 0x100C is found and 0x100D is
    // not.
    if (address < vaddr || static_cast<std::uint64_t>(address) + 4 > static_cast<std::uint64_t>(vaddr) + filesz)
      continue;
    const std::uint64_t from = static_cast<std::uint64_t>(offset) + (address - vaddr);
    // A segment that claims bytes beyond the end of the file ends the search instead of trying
    // later segments.
    if (from + 4 > elf.size()) return false;
    *word = LoadU32LE(&elf[from]);
    return true;
  }
  return false;
}

// Turns a list of hexadecimal addresses, one per line, into fetch cycles whose data comes from the
// ELF file. A single address outside the image discards the whole list, so an empty result can
// mean an unreadable file, an unknown address or an empty list. std::stoul throws on a line that
// does not start with a number.
std::vector<AnalyzerCycle> ANAEMU_FetchCycles(const std::string& elfPath, const std::string& pcsPath,
                                              std::int64_t start, std::int64_t spacing) {
  std::ifstream elfFile(elfPath, std::ios::binary);
  const std::vector<std::uint8_t> elf((std::istreambuf_iterator<char>(elfFile)), std::istreambuf_iterator<char>());
  std::ifstream pcs(pcsPath);
  if (elf.empty() || !pcs) return {};
  std::vector<AnalyzerCycle> cycles;
  for (std::string line; std::getline(pcs, line);) {
    if (line.empty()) continue;
    AnalyzerCycle c;
    c.kind = AnalyzerCycle::Kind::Fetch;
    c.address = static_cast<std::uint32_t>(std::stoul(line, nullptr, 16));
    if (!ANAEMU_ElfWord(elf, c.address, &c.data)) return {};
    // Counting the cycles and not the lines means blank lines leave no gap: with start 100 and
    // spacing 10 the third address gets time 120.
    c.time = start + static_cast<std::int64_t>(cycles.size()) * spacing;
    cycles.push_back(c);
  }
  return cycles;
}

// Codes a block of 128 records by columns: byte 0 of each record, then byte 1, and so on. Missing
// records and bytes past a record's end count as zero. A control byte below 0x80 announces
// literals, 0x80 to 0xBF repeats of the current value, and 0xC0 to 0xFF one to four literals
// followed by repeats of the last one.
std::vector<std::uint8_t> ANAEMU_EncodeQornColumns(const std::vector<std::vector<std::uint8_t>>& records,
                                                   int recordLength) {
  std::vector<std::uint8_t> out;
  // Kept across columns, because a column may open with repeats of the value that ended the one
  // before. It has to follow the last value emitted in each branch, or a later repeat would decode
  // to the wrong byte.
  std::uint8_t v = 0;  // the current value of the decoder
  constexpr int n = kQornBlockRecords;
  for (int column = 0; column < recordLength; ++column) {
    std::array<std::uint8_t, kQornBlockRecords> values{};
    for (int k = 0; k < n && static_cast<std::size_t>(k) < records.size(); ++k)
      if (static_cast<std::size_t>(column) < records[static_cast<std::size_t>(k)].size())
        values[static_cast<std::size_t>(k)] = records[static_cast<std::size_t>(k)][static_cast<std::size_t>(column)];
    const auto at = [&](int i) { return values[static_cast<std::size_t>(i)]; };
    // Length of the run starting at i, at least 1. It ends at the column's end, so no control byte
    // covers values of two columns.
    const auto run = [&](int i) {
      int j = i;
      while (j < n && at(j) == at(i)) ++j;
      return j - i;
    };
    int i = 0;
    while (i < n) {
      const int length = run(i);
      if (at(i) == v) {  // repeat of the current value
        // Six bits hold the count minus one. A longer run simply takes another turn, since v has
        // not changed: 128 zeros in the first column become BF BF.
        const int k = std::min(length, 64);
        out.push_back(static_cast<std::uint8_t>(0x80 | (k - 1)));
        i += k;
        continue;
      }
      if (length >= 2) {  // one literal, then repeats of it
        // Four bits hold the repeats minus one. The values 7 7 7 become C4 07; what remains of a
        // run longer than 17 is picked up by the repeat branch on the next turn.
        const int repeats = std::min(length - 1, 16);
        out.push_back(static_cast<std::uint8_t>(0xC0 | ((repeats - 1) << 2)));
        out.push_back(at(i));
        v = at(i);
        i += 1 + repeats;
        continue;
      }
      // Literals up to where a run begins.
      int j = i;
      while (j < n && j - i < 128 && !(j + 1 < n && at(j) == at(j + 1))) ++j;
      // Here j is the start of a real run, so run(j) is at least 2 and there is at least one
      // repeat to code. The run's first value counts as the last literal: 1 2 5 5 5 becomes C6 01
      // 02 05, that is three literals and two repeats.
      if (j < n && j - i <= 3) {  // a few literals and the run after them in one byte
        const int literals = j - i + 1;
        const int repeats = std::min(run(j) - 1, 16);
        out.push_back(static_cast<std::uint8_t>(0xC0 | ((repeats - 1) << 2) | (literals - 1)));
        for (int k = i; k <= j; ++k) out.push_back(at(k));
        v = at(j);
        i = j + 1 + repeats;
        continue;
      }
      // Position i does not start a run, so at least one literal is taken and the loop moves on.
      // The limit of 128 keeps the count minus one below 0x80. Values 1 2 that end a column become
      // 01 01 02.
      out.push_back(static_cast<std::uint8_t>(j - i - 1));
      for (int k = i; k < j; ++k) out.push_back(at(k));
      v = at(j - 1);
      i = j;
    }
  }
  return out;
}

// ---- OQ2 samples -----------------------------------------------------------------------------------

Oq2Sample ANAEMU_Oq2Sample(const AnalyzerCycle& cycle, int shift) {
  Oq2Sample s{};
  StoreU32LE(&s[0], cycle.address);
  StoreU32LE(&s[4], cycle.data);
  std::uint32_t control = cycle.lanes & 0xFu;
  if (cycle.kind == AnalyzerCycle::Kind::Fetch) control |= 0x10;
  if (cycle.kind == AnalyzerCycle::Kind::Write) control |= 0x20;
  StoreU32LE(&s[8], control);
  // A negative time is clamped to zero before it becomes unsigned, where it would turn into a huge
  // value.
  const std::uint64_t v = static_cast<std::uint64_t>(std::max<std::int64_t>(cycle.time, 0)) << shift;
  // The low byte of the time is cleared because ANAEMU_PackOq2Block does not carry byte 12; a
  // value there would be lost when packed. Time 1000 with shift 1 is 0x7D0 and is stored as 0x700.
  StoreU64LE(&s[12], v & ~std::uint64_t{0xFF});
  return s;
}

std::vector<Oq2Sample> ANAEMU_Oq2Samples(const std::vector<AnalyzerCycle>& cycles, int shift) {
  std::vector<Oq2Sample> samples;
  samples.reserve(cycles.size());
  for (const AnalyzerCycle& c : cycles) samples.push_back(ANAEMU_Oq2Sample(c, shift));
  return samples;
}

// Packs samples by their difference from the one before and by a table of recent triples. A, B and
// C are the three words from byte 0, D the word from byte 13 and T the last three bytes. The low
// two bits of a sample's first byte tell a table hit (0 to 2, which is also the D form) from a
// miss (3).
std::vector<std::uint8_t> ANAEMU_PackOq2Block(const Oq2Sample* samples, std::size_t count) {
  std::vector<std::uint8_t> out;
  out.reserve(count * 6 + 5);
  std::uint32_t a = 0, b = 0, c = 0, d = 0, t = 0;
  std::array<std::array<std::uint32_t, 3>, 64> table{};
  bool started = false;
  for (std::size_t k = 0; k < count; ++k) {
    const Oq2Sample& s = samples[k];
    const std::uint32_t na = LoadU32LE(&s[0]), nb = LoadU32LE(&s[4]), nc = LoadU32LE(&s[8]);
    const std::uint32_t nd = LoadU32LE(&s[13]);
    const std::uint32_t nt = static_cast<std::uint32_t>(s[17]) | static_cast<std::uint32_t>(s[18]) << 8 |
                             static_cast<std::uint32_t>(s[19]) << 16;
    // A new T is sent in full and resets the predecessors and the table, so a reader must do the
    // same at the byte 0x0F. The started flag is needed because a first T of zero would equal the
    // initial t and send nothing.
    if (!started || nt != t) {
      out.push_back(0x0F);
      PutBytes(out, nt, 0xF);
      a = b = c = d = 0;
      t = nt;
      table = {};
      started = true;
    }
    // D: one, two or four bytes (form 0, 1, 2).
    const int form = ((d ^ nd) & 0xFFFFFF00u) == 0 ? 0 : ((d ^ nd) & 0xFFFF0000u) == 0 ? 1 : 2;
    const std::uint32_t i = Oq2TableIndex(na, nb, nc);
    const std::array<std::uint32_t, 3> triple{na, nb, nc};
    // After a reset the table holds zero triples, so an all-zero sample is a hit in slot 0 at
    // once. Coming first in a block, it is packed as 0F 00 00 00 00, then 00 for the hit and 00
    // for D.
    if (table[i] == triple) {
      out.push_back(static_cast<std::uint8_t>(i << 2 | static_cast<std::uint32_t>(form)));
    } else {
      // A miss never takes the D form 0xC: with no byte of A it would read as 0x0F.
      const std::uint8_t am = ChangedBytes(a, na), bm = ChangedBytes(b, nb), cm = ChangedBytes(c, nc);
      // The high half of the first byte says which bytes of A follow; the second byte does the
      // same for C (high) and B (low). Right after a reset, A = 0x10 with everything else zero
      // gives 13 00 10, then 00 for D.
      out.push_back(static_cast<std::uint8_t>(am << 4 | form << 2 | 3));
      out.push_back(static_cast<std::uint8_t>(cm << 4 | bm));
      PutBytes(out, na, am);
      PutBytes(out, nb, bm);
      PutBytes(out, nc, cm);
      // The newest triple replaces whatever shared its slot. A reader has to store at the same
      // moment to resolve later hits.
      table[i] = triple;
    }
    // D comes last for hits and misses alike. Going from 0x1234 to 0x1250 sends 50 alone, while
    // 0x1350 sends 50 13; the upper bytes are taken over from the previous D.
    PutBytes(out, nd, form == 0 ? 0x1 : form == 1 ? 0x3 : 0xF);
    // Updated after a hit too, since the next miss sends its differences against the sample just
    // before it, not against the last miss.
    a = na, b = nb, c = nc, d = nd;
  }
  return out;
}

// ---- The units ------------------------------------------------------------------------------------

std::uint32_t AnalyzerEmulator::Unit::RawCounter() const {
  // Module 19 reports the plain position, the others the encoded pointer. The mask wraps the
  // result: on module 20 position 0xFFFF encodes to 0x10000 and reads as 0.
  const std::uint32_t raw = moduleId == 19 ? writePosition : EncodePointer(writePosition);
  return raw & CounterMask(moduleId);
}

// Allocates the RAM on first use and again when the depth no longer matches, which wipes its
// contents. The depth must not be zero, as the index is reduced modulo the RAM size.
AnalyzerSample& AnalyzerEmulator::Unit::At(std::uint32_t sample) {
  if (ram.size() != Depth()) ram.assign(Depth(), AnalyzerSample{});
  return ram[sample % ram.size()];
}

int AnalyzerEmulator::TraceUnit::RecordLength() const {
  // Prestore lengthens the record by eight bytes, so the block encoder codes eight more columns.
  // Until a configuration message long enough has been stored, the plain length applies.
  const bool prestore = configuration.size() > 6 && configuration[6] != 0;  // byte 22
  return recordLength + (prestore ? 8 : 0);
}

// Counts logged messages with this code; a negative unit counts them for every unit, the trace
// unit included.
std::size_t AnalyzerEmulator::Count(std::uint8_t code, int unit) const {
  return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Entry& e) {
    return e.code == code && (unit < 0 || e.unit == unit);
  }));
}

// Replaces the units and returns the module list as bytes: a leading 1, up to 15 module ids and a
// closing 255. Unit references taken earlier become invalid, while the log is kept.
std::vector<std::uint8_t> AnalyzerEmulator::Fit(const std::vector<std::uint8_t>& modules) {
  units.clear();
  std::vector<std::uint8_t> info = {1};
  for (std::size_t i = 0; i < modules.size() && info.size() < 16; ++i) {
    const int position = static_cast<int>(info.size());
    info.push_back(modules[i]);
    // A module without a unit still takes up its position, so those after it keep the right
    // address. At most two units are created.
    if (ANAEMU_ModuleDepth(modules[i]) == 0 || units.size() >= 2) continue;
    Unit u;
    u.moduleId = modules[i];
    // The address has one bit cleared, counted from the top by position: position 1 gives 0xBFFF
    // and position 3 gives 0xEFFF.
    u.moduleAddress = static_cast<std::uint16_t>(0xFFFFu & ~(1u << (15 - position)));
    units.push_back(std::move(u));
  }
  info.push_back(255);
  return info;
}

// Writes the samples not yet consumed into the ring while the unit is recording. With control bit
// 5 clear it runs as a FIFO and overwrites old samples; with the bit set it stops at the stop
// position. nextSample remembers how far the samples were used.
void AnalyzerEmulator::Record(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= units.size()) return;
  Unit& u = units[static_cast<std::size_t>(index)];
  if (!u.recording) return;
  const std::uint32_t depth = u.Depth();
  const bool fifo = !(u.control & (1u << 5));
  for (; u.nextSample < u.samples.size(); ++u.nextSample) {
    // Write and stop position are equal at the start when the whole RAM is to be filled. Without
    // the count test such a recording would end before its first sample.
    if (!fifo && u.writtenSinceStart > 0 && u.writePosition == u.stopPosition) {
      u.recording = false;  // full
      return;
    }
    u.At(u.writePosition) = u.samples[u.nextSample];
    ++u.writtenSinceStart;
    if (++u.writePosition >= depth) {
      u.writePosition = 0;
      u.overflow = true;
    }
  }
  // Checked again because the samples may run out just as the RAM fills, for example 0x10000
  // samples in a RAM of that depth; the test in the loop is then not reached.
  if (!fifo && u.writtenSinceStart > 0 && u.writePosition == u.stopPosition) u.recording = false;
}

// Stores the pending samples first, so they are in the RAM when recording stops. If that already
// filled the RAM, the unit has stopped by itself and is not marked as triggered.
void AnalyzerEmulator::Trigger(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= units.size()) return;
  Record(index);
  Unit& u = units[static_cast<std::size_t>(index)];
  if (!u.recording) return;
  u.recording = false;
  u.triggered = true;
}

// Returns false when nothing takes the message, which is then neither changed nor logged. True
// means the status and reply length in m are set, also where a test has asked for a failure
// status.
bool AnalyzerEmulator::Answer(std::uint8_t channel, std::uint16_t module, EmuMessage& m, std::uint32_t lengthWord) {
  const std::uint8_t code = m.Code();
  const std::uint32_t sendLength = SendLength(lengthWord);
  // The request is copied before any handler runs, because the reply is written over the same
  // payload.
  Entry e;
  e.channel = channel;
  e.code = code;
  e.sub = m.Sub();
  e.value = m.bytes[10];
  e.p0 = m.Word(kEmuParam0);
  e.p1 = m.Word(kEmuParam1);
  e.p2 = m.Word(kEmuParam2);
  // The clamp yields an empty block when the message ends before the parameters, and stops at the
  // header's end when it is longer.
  e.block.assign(m.bytes + kEmuParam0, m.bytes + std::clamp<std::uint32_t>(sendLength, kEmuParam0, kEmuHeaderSize));
  e.payload.assign(m.Payload(), m.Payload() + SentPayload(sendLength));
  if (channel == 17) {
    if (code < 2 || code > 21) return false;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i].moduleAddress != module) continue;
      e.unit = static_cast<int>(i);
      log.push_back(std::move(e));
      m.SetReplyLength(0);
      // A configured failure applies only while the unit records. The message is already logged,
      // but it has no effect on the unit and its reply is empty.
      if (const auto f = units[i].failRecording.find(code); f != units[i].failRecording.end() && units[i].recording) {
        m.SetStatus(f->second);
        return true;
      }
      // Success is set before the handler runs so that the handler can replace it, as BlockRead
      // does for a failing read.
      m.SetStatus(1);
      AnswerUnit(static_cast<int>(i), m, sendLength);
      // The last log entry is still the one for this message, since the handlers add none.
      log.back().reply.assign(m.Payload(), m.Payload() + std::min<std::size_t>(m.ReplyLength(), kEmuSlotPayload));
      return true;
    }
    return false;
  }
  if (channel == 0 || trace.kind == TraceKind::None || code < 80 || code > 87) return false;
  e.unit = kTraceUnit;
  log.push_back(std::move(e));
  m.SetReplyLength(0);
  // The key joins code and sub-code: code 81 with sub-code 3 is 0x5103.
  if (const auto f = trace.failStatus.find(static_cast<std::uint16_t>(code << 8 | m.Sub())); f != trace.failStatus.end()) {
    m.SetStatus(f->second);
    return true;
  }
  m.SetStatus(1);
  AnswerTrace(m, sendLength);
  return true;
}

// ---- Glandover messages ----------------------------------------------------------------------------

void AnalyzerEmulator::AnswerUnit(int index, EmuMessage& m, std::uint32_t sendLength) {
  Unit& u = units[static_cast<std::size_t>(index)];
  const std::uint32_t depth = u.Depth();
  std::uint8_t* p = m.Payload();
  // Answer has already set the reply length to zero, so a case that does not call Reply
  // acknowledges with an empty reply.
  switch (m.Code()) {
    case 2: {  // the older analyzer's counter: sample count / 4 and the overflow bit
      std::fill(p, p + 8, 0);
      p[0] = static_cast<std::uint8_t>((u.recording ? 0x10 : 0) | (u.triggered ? 0x08 : 0));
      StoreU16LE(p + 2, static_cast<std::uint16_t>(((u.writePosition / 4) & 0x3FFF) | (u.overflow ? 0x4000 : 0)));
      Reply(m, 8, u.cutReply);
      break;
    }
    case 3: {
      std::fill(p, p + 8, 0);
      const std::uint32_t raw = u.RawCounter();
      p[0] = static_cast<std::uint8_t>((u.recording ? 0x10 : 0) | (u.triggered ? 0x08 : 0));
      StoreU16LE(p + 2, static_cast<std::uint16_t>(raw));
      // Counters of these modules exceed 16 bits, so the rest goes to byte 4. At most three bits
      // are left there (0x7FFFF >> 16 is 7), which keeps bit 7 free for the overflow.
      if (u.moduleId >= 21)
        p[4] = static_cast<std::uint8_t>((raw >> 16) | (u.overflow ? 0x80 : 0));
      else
        p[4] = u.overflow ? 0x80 : 0;
      Reply(m, 8, u.cutReply);
      break;
    }
    case 9:
      ControlBit(u, m.Sub(), m.bytes[10]);
      break;
    case 11:
      BlockRead(u, m);
      break;
    case 12: {
      Unit::Block b;
      b.offset = m.Word(kEmuParam0);
      // The announced length is limited to what was really sent, so no stale payload bytes are
      // stored.
      const std::uint32_t n = std::min(m.Word(kEmuParam2), SentPayload(sendLength));
      b.data.assign(p, p + n);
      u.adapterBlocks.push_back(std::move(b));
      break;
    }
    case 13:
    case 14:
      TraceRam(u, m, sendLength);
      break;
    case 15:
    case 16:
      u.writePosition = SampleAddress(m.Word(kEmuParam0), depth);
      // Making both positions equal lets a recording that stops when full use the whole depth.
      u.stopPosition = u.writePosition;
      break;
    case 17:
      ByteReply(m, u.preprocessorId, u.cutReply);
      break;
    case 18:
      AdapterCommand(u, p, std::min(m.Word(kEmuParam0), SentPayload(sendLength)));
      break;
    case 19:
      ByteReply(m, u.adapterStatus, u.cutReply);
      break;
    case 20:
      u.writePosition = SampleAddress(m.Word(kEmuParam0), depth);
      // A pointer of 0 decodes to 0xFFFFFFFF, and since the depth is a power of two the modulo
      // turns that into the last sample.
      u.stopPosition = depth ? DecodePointer(m.Word(kEmuParam1)) % depth : 0;
      break;
    case 21:
      u.triggerDelay = m.Word(kEmuParam0);
      break;
    default:  // the adapter clock (8) and codes without an answer
      break;
  }
}

void AnalyzerEmulator::ControlBit(Unit& u, int bit, int value) {
  if (bit < 0 || bit > 31) return;
  const std::uint32_t mask = 1u << bit;
  // The actions below hang on a change of the bit, so sending the same value twice does not clear
  // the RAM or restart a recording.
  const bool was = (u.control & mask) != 0;
  if (value)
    u.control |= mask;
  else
    u.control &= ~mask;
  if (bit == 15 && value && !was) {  // clears the trace RAM
    std::fill(u.ram.begin(), u.ram.end(), AnalyzerSample{});
    u.writePosition = 0;
    u.overflow = false;
    u.triggered = false;
  }
  if (bit == 7 && value && !was) {  // adapter on: recording starts at the write position
    u.recording = true;
    u.triggered = false;
    u.recordStart = u.writePosition;
    u.writtenSinceStart = 0;
    // With replay each start begins the sample list again; otherwise it goes on where the last
    // recording left off.
    if (u.replay) u.nextSample = 0;
    // The index comes from the address of u, which therefore has to be an element of units and not
    // a copy.
    if (u.recordAtStart) Record(static_cast<int>(&u - units.data()));
  }
  if (bit == 7 && !value && was) {  // adapter off: what was recorded is in the RAM
    const int index = static_cast<int>(&u - units.data());
    // Must come before the flag is cleared, because Record does nothing for a unit that is not
    // recording.
    Record(index);
    u.recording = false;
  }
}

// Follows the preprocessor download through its phases: 0 waits for readiness, 1 collects the
// image, 2 is loaded. Twenty-four zero bytes return to phase 0 from any phase. The raw bytes are
// kept in adapterCommands whatever the phase.
void AnalyzerEmulator::AdapterCommand(Unit& u, const std::uint8_t* bytes, std::size_t n) {
  u.adapterCommands.insert(u.adapterCommands.end(), bytes, bytes + n);
  if (n == 24 && std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; })) {
    u.adapterPhase = 0;  // the preprocessor's command interface starts again
    u.adapterStatus = 0;
    u.statusPolls = 0;
    return;
  }
  const bool poll = n > 0 && bytes[n - 1] == 0x91;
  // The flush before the last status poll: fifteen zero bytes behind 0x8F.
  const bool flush = n == 17 && bytes[0] == 0x8F && std::all_of(bytes + 1, bytes + 16, [](std::uint8_t b) { return b == 0; });
  // The flush is left out because its fifteen zero bytes have the form of a data command and would
  // end up in the image.
  if (u.adapterPhase == 1 && !flush) {
    for (std::size_t i = 0; i < n;) {
      const std::uint8_t c = bytes[i++];
      if ((c & 0xF0) != 0x80 || (c & 0x0F) == 0) continue;  // a command byte
      // The low half of the command byte is the number of data bytes, limited to those left. From
      // 83 AA BB CC 91 the image receives AA BB CC, and 91 is skipped as no data command.
      const std::size_t k = std::min<std::size_t>(c & 0x0F, n - i);
      u.preprocessorImage.insert(u.preprocessorImage.end(), bytes + i, bytes + i + k);
      i += k;
    }
  }
  if (!poll) return;
  ++u.statusPolls;
  if (u.adapterPhase == 0) {
    // The first poll answers 1 and the second 2, so a host has to poll at least twice. With
    // neverReady the status stays 1.
    if (!u.neverReady && u.statusPolls >= 2) {
      u.adapterPhase = 1;
      u.adapterStatus = 2;
      u.preprocessorImage.clear();
    } else {
      u.adapterStatus = 1;
    }
  } else if (u.adapterPhase == 1 && flush && !u.preprocessorImage.empty()) {
    // Reached only by a flush that ends in a poll, and only once image bytes have arrived. Other
    // polls in phase 1 leave the status at 2.
    u.adapterPhase = 2;
    u.adapterStatus = 3;
  }
}

// Writes (code 13) or reads (code 14) one bank of consecutive samples in units of five bytes. The
// parameter holds the sample index in its lower bits and the bank in bits 24 to 27.
void AnalyzerEmulator::TraceRam(Unit& u, EmuMessage& m, std::uint32_t sendLength) {
  const std::uint32_t field = m.Word(kEmuParam0);
  const int bank = static_cast<int>((field >> 24) & 0x0F);
  const std::uint32_t first = SampleAddress(field, u.Depth());
  const std::size_t units = std::min<std::size_t>(m.Word(kEmuParam1), kEmuSlotPayload / kUnitBytes);
  // The bytes of a sample a bank holds: 1, 2, 3 five each, 6 the last one.
  std::size_t from = 0, width = kUnitBytes;
  // An unknown bank has width 0: writes change nothing and reads return zeros. Bank 6 uses the
  // first byte of each unit and ignores the other four.
  switch (bank) {
    case 1: from = 0; break;
    case 2: from = 5; break;
    case 3: from = 10; break;
    case 6: from = 15, width = 1; break;
    default: width = 0; break;
  }
  const std::uint8_t lastMask = u.moduleId == 19 ? 0x0F : 0xFF;  // module 19 keeps 4 bits of the fifth byte
  std::uint8_t* p = m.Payload();
  if (m.Code() == 13) {
    // Incomplete units are dropped, so 12 bytes sent write two units.
    const std::size_t sent = SentPayload(sendLength) / kUnitBytes;
    for (std::size_t k = 0; k < std::min(units, sent); ++k) {
      AnalyzerSample& s = u.At(first + static_cast<std::uint32_t>(k));
      for (std::size_t b = 0; b < width; ++b)
        s[from + b] = static_cast<std::uint8_t>(p[k * kUnitBytes + b] & (b == 4 ? lastMask : 0xFF));
    }
    return;
  }
  std::fill(p, p + units * kUnitBytes, 0);
  for (std::size_t k = 0; k < units; ++k) {
    const AnalyzerSample& s = u.At(first + static_cast<std::uint32_t>(k));
    for (std::size_t b = 0; b < width; ++b) p[k * kUnitBytes + b] = s[from + b];
    // Alters the bytes on their way out while the RAM keeps its contents, so a stored 00 is read
    // as 5A.
    if (bank == u.failBank)
      for (std::size_t b = 0; b < kUnitBytes; ++b) p[k * kUnitBytes + b] ^= 0x5A;
  }
  Reply(m, units * kUnitBytes, u.cutReply);
}

void AnalyzerEmulator::BlockRead(Unit& u, EmuMessage& m) {
  // A positive count fails that many reads and then lets them through; a negative one fails them
  // for good.
  if (u.failBlockReads != 0) {
    if (u.failBlockReads > 0) --u.failBlockReads;
    m.SetStatus(u.blockReadStatus);
    return;
  }
  const std::uint32_t depth = u.Depth();
  const std::uint32_t end = SampleAddress(m.Word(kEmuParam0), depth);
  const std::size_t count = std::min<std::size_t>({m.Word(kEmuParam1), kMaxBlockEntries, depth});
  std::uint8_t* p = m.Payload();
  for (std::size_t i = 0; i < count; ++i) {
    // Entries run backwards from the given position, and adding the depth first keeps the unsigned
    // difference from going below zero. With end 2 and depth 0x10000, entry 3 is sample 0xFFFF.
    const std::uint32_t at = static_cast<std::uint32_t>((end + depth - i % depth) % depth);
    const AnalyzerSample& s = u.At(at);
    std::copy(s.begin(), s.end(), p + 16 * i);
  }
  Reply(m, 16 * count, u.cutReply);
}

// ---- The trace unit of the second channel ------------------------------------------------------------

void AnalyzerEmulator::AnswerTrace(EmuMessage& m, std::uint32_t sendLength) {
  TraceUnit& t = trace;
  std::uint8_t* p = m.Payload();
  switch (m.Code()) {
    case 80:
      // The order of these tests matters: sub-code 0 is a block read only for an Ombrelquin trace
      // with samples loaded, and otherwise falls through to the last samples.
      if (t.kind == TraceKind::Ombrelquin && m.Sub() >= 16 && m.Sub() <= 18) {
        AnswerOq2Stream(m);
      } else if (t.kind == TraceKind::Ombrelquin && (m.Sub() == 2 || (m.Sub() == 0 && !t.samples.empty()))) {
        AnswerOq2Read(m);
      } else if (m.Sub() == 0) {  // the last n samples
        const std::size_t n = std::min<std::size_t>({m.Word(kEmuParam1), t.lastSamples.size(),
                                                     kEmuSlotPayload / kOq2SampleBytes});
        for (std::size_t i = 0; i < n; ++i) {
          // The newest n samples, oldest first: of ten samples with n = 3 these are numbers 7, 8
          // and 9.
          const auto& s = t.lastSamples[t.lastSamples.size() - n + i];
          std::copy(s.begin(), s.end(), p + kOq2SampleBytes * i);
        }
        Reply(m, n * kOq2SampleBytes, t.cutReply);
      } else if (m.Sub() == 1) {  // a QORN block of 128 records
        const std::uint32_t first = m.Word(kEmuParam0);
        std::vector<std::uint8_t> coded;
        // A block given under this start record is sent as it is, which lets a test supply coded
        // bytes of its own.
        if (const auto raw = t.rawBlocks.find(first); raw != t.rawBlocks.end()) {
          coded = raw->second;
        } else {
          std::vector<std::vector<std::uint8_t>> block;
          // Counted in 64 bits so that a start near the top of the 32-bit range does not wrap to
          // the first records. Records past the end are empty and get coded as zeros.
          for (std::uint64_t k = first; k < std::uint64_t{first} + kQornBlockRecords; ++k)
            block.push_back(k < t.records.size() ? t.records[k] : std::vector<std::uint8_t>{});
          coded = ANAEMU_EncodeQornColumns(block, t.RecordLength());
        }
        const std::size_t n = std::min(coded.size(), kEmuSlotPayload);
        std::copy(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(n), p);
        Reply(m, n, t.cutReply);
      }
      break;
    case 81:
      switch (m.Sub()) {
        case 1:  // the OQ2 configuration
          t.oq2Configuration.assign(m.bytes + kEmuParam0,
                                    m.bytes + std::clamp<std::uint32_t>(sendLength, kEmuParam0, kEmuHeaderSize));
          if (SentPayload(sendLength) >= 2) {
            t.optionFss = p[0];
            t.optionToff = p[1];
          }
          ++t.oq2Configurations;
          break;
        case 0:
          t.configuration.assign(m.bytes + kEmuParam0,
                                 m.bytes + std::clamp<std::uint32_t>(sendLength, kEmuParam0, kEmuHeaderSize));
          ++t.configurations;
          break;
        case 2:
          std::fill(p, p + 8, 0);
          p[1] = t.hardwareVersion;
          p[2] = t.triggerRevision;
          StoreU32LE(p + 4, t.codePresent);
          Reply(m, 8, t.cutReply);
          break;
        case 3:
        case 11: {
          // Sub-codes 3 and 11 each keep a download of their own.
          AnalyzerEmulator::TraceUnit::FpgaCode& code = t.fpga[m.Sub()];
          const std::uint32_t offset = m.Word(kEmuParam0);
          const std::size_t n = std::min<std::size_t>(m.Word(kEmuParam2), SentPayload(sendLength));
          code.total = m.Word(kEmuParam1);
          code.tag = m.Word(kEmuParam3);
          // A length of zero marks the end of the download. It has to be handled before the offset
          // test, or an end message with offset 0 would discard the bytes received.
          if (m.Word(kEmuParam2) == 0) {
            code.ended = true;
            code.endOffset = offset;
            break;
          }
          // Offset 0 begins a new download: earlier bytes and counts go, while the total and tag
          // just read are carried over.
          if (offset == 0) code = {{}, code.total, code.tag, 0, false, 0};
          // The image grows but does not shrink, so a block may be sent again or out of order; a
          // gap reads as zeros until it is filled.
          if (code.bytes.size() < std::size_t{offset} + n) code.bytes.resize(std::size_t{offset} + n);
          std::copy(p, p + n, code.bytes.begin() + offset);
          ++code.blocks;
          break;
        }
        case 4:
          ByteReply(m, t.preprocessorId, t.cutReply);
          break;
        case 9:
          StoreU32LE(p, t.depth);
          Reply(m, 4, t.cutReply);
          break;
        case 10: {  // the thresholds: mode, option byte, two levels in mV
          if (SentPayload(sendLength) < 12) break;
          ++t.thresholdMessages;
          t.thresholdMode = p[0];
          t.thresholdOption = p[1];
          t.thresholdMv[0] = static_cast<std::int32_t>(LoadU32LE(p + 4));
          t.thresholdMv[1] = static_cast<std::int32_t>(LoadU32LE(p + 8));
          // The reply returns the levels in effect, which a test can make differ from the
          // requested ones; the first four bytes go back as they came.
          const std::int32_t* applied = t.applySet ? t.appliedMv : t.thresholdMv;
          StoreU32LE(p + 4, static_cast<std::uint32_t>(applied[0]));
          StoreU32LE(p + 8, static_cast<std::uint32_t>(applied[1]));
          Reply(m, 12, t.cutReply);
          break;
        }
        default:
          break;
      }
      break;
    case 82:
      std::fill(p, p + 16, 0);
      StoreU32LE(p, t.count);
      p[4] = t.full ? 1 : 0;
      p[5] = t.pointerState;
      StoreU32LE(p + 8, t.triggerPosition);
      StoreU32LE(p + 12, t.writePosition);
      Reply(m, 16, t.cutReply);
      break;
    case 86: {
      // A buffer state given by the test replaces the composed reply completely.
      if (!t.bufferState.empty()) {
        const std::size_t n = std::min(t.bufferState.size(), kEmuSlotPayload);
        std::copy(t.bufferState.begin(), t.bufferState.begin() + static_cast<std::ptrdiff_t>(n), p);
        Reply(m, n, t.cutReply);
        break;
      }
      std::fill(p, p + 44, 0);
      p[0] = t.bufferStateByte;
      p[1] = t.stateBits;
      StoreU64LE(p + 8, t.levels[0]);
      StoreU64LE(p + 16, t.levels[1]);
      if (t.kind == TraceKind::Qorn) {
        StoreU32LE(p + 24, static_cast<std::uint32_t>(t.levels[2]));
        StoreU32LE(p + 28, static_cast<std::uint32_t>(t.levels[3]));
        StoreU32LE(p + 32, t.levelWord);
        Reply(m, 36, t.cutReply);
      } else {
        StoreU64LE(p + 24, t.levels[2]);
        StoreU64LE(p + 32, t.levels[3]);
        StoreU32LE(p + 40, t.levelWord);
        Reply(m, 44, t.cutReply);
      }
      break;
    }
    case 87: {  // input calibration
      if (SentPayload(sendLength) < 96) break;
      const int kind = p[0];
      // These levels and the calibration bytes have to be read before the payload is cleared,
      // because the reply reuses the same memory.
      const std::uint16_t mv1 = LoadU16LE(p + 18), mv2 = LoadU16LE(p + 20);
      t.calibrations.push_back({kind, mv1, mv2, std::vector<std::uint8_t>(p + 31, p + 96)});
      std::fill(p, p + 96, 0);
      StoreU16LE(p + 18, mv1);
      StoreU16LE(p + 20, mv2);
      p[6] = t.scanPoints;
      p[7] = t.scanCentre;
      StoreU16LE(p + 8, t.scanStep);
      StoreU16LE(p + 10, 100);  // MHz
      StoreU16LE(p + 12, t.scanScale);
      std::size_t n = 96;
      // These two kinds append 64 bytes for each scan point: 10 points add 640 bytes to the 96,
      // for a reply of 736.
      if (kind == 3 || kind == 4) {
        const std::size_t scan = std::size_t{64} * t.scanPoints;
        std::fill(p + 96, p + 96 + scan, t.scanByte);
        n += scan;
      }
      Reply(m, n, t.cutReply);
      break;
    }
    case 83:
      if (t.kind == TraceKind::Qorn) {
        TriggerChunk(m, sendLength);
      } else if (m.Word(kEmuParam2) == 4096 && SentPayload(sendLength) >= 4096) {
        t.icdTriggerMemory.assign(p, p + 4096);
        t.icdSubCode = m.Sub();
        ++t.icdTriggerMemories;
      }
      break;
    case 84:
      // Downloads of any other size still get the success status but leave no trace beyond the log
      // entry.
      if (t.kind == TraceKind::Qorn && m.Word(kEmuParam2) == 56 && SentPayload(sendLength) >= 56) {
        t.triggerDescriptor.assign(p, p + 56);
        ++t.triggerDescriptors;
      } else if (t.kind != TraceKind::Qorn && sendLength == 177) {
        t.icdCounterSetup.assign(p, p + 33);
        ++t.icdCounterSetups;
      }
      break;
    default:  // other downloads and parameter blocks are taken
      break;
  }
}

// One chunk of the trigger RAM: 32-bit words after control words (big
// endian): bit 15 set, a run of that many copies of the next word; else
// that many literal words.  The words decoded go to the chunk's offset.
void AnalyzerEmulator::TriggerChunk(EmuMessage& m, std::uint32_t sendLength) {
  TraceUnit& t = trace;
  const std::uint8_t* p = m.Payload();
  // Bytes left over after the last whole word are ignored.
  const std::size_t words = SentPayload(sendLength) / 4;
  std::vector<std::uint8_t> out;
  // Only control words are read as big endian; data words are copied with their bytes in the order
  // received.
  auto control = [&](std::size_t i) {
    const std::uint8_t* q = p + 4 * i;
    return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
  };
  auto copy = [&](std::size_t i) { out.insert(out.end(), p + 4 * i, p + 4 * i + 4); };
  std::size_t i = 0;
  while (i < words) {
    const std::uint32_t c = control(i++);
    // Control 00 00 80 03 followed by a word W yields W three times, and 00 00 00 02 yields the
    // next two words. A run of length zero still uses up its word, and a run control without a
    // word after it ends the chunk.
    if (c & 0x8000) {
      if (i >= words) break;
      for (std::uint32_t k = 0; k < (c & 0x7FFF); ++k) copy(i);
      ++i;
    } else {
      for (std::uint32_t k = 0; k < c && i < words; ++k) copy(i++);
    }
  }
  const std::size_t offset = m.Word(kEmuParam0);
  // The offset counts decoded bytes, not coded ones. Chunk 0 starts a new image, so it has to
  // arrive before the others.
  if (offset == 0) {
    t.triggerImage.clear();
    ++t.triggerImages;
  }
  if (t.triggerImage.size() < offset + out.size()) t.triggerImage.resize(offset + out.size());
  std::copy(out.begin(), out.end(), t.triggerImage.begin() + static_cast<std::ptrdiff_t>(offset));
  ++t.triggerChunks;
}

// ---- OQ2 block reads and streaming ---------------------------------------------------------------------

std::vector<AnalyzerEmulator::StreamPacket> AnalyzerEmulator::TakeStreamPackets() {
  std::vector<StreamPacket> out;
  // The swap hands over the packets in order and leaves the queue empty. That also matters to
  // QueueStream, which treats the next packet as the first of a new series.
  out.swap(stream_);
  return out;
}

// Queues a packet and decides whether it counts as lost. A lost packet still goes into the queue,
// marked as such. Several rules may hit the same packet and each uses up its own counter, but
// lostPackets rises by one.
void AnalyzerEmulator::QueueStream(std::vector<std::uint8_t> packet) {
  TraceUnit& t = trace;
  ++t.streamPackets;
  bool lost = false;
  if (t.dropStreamPackets > 0) {
    --t.dropStreamPackets;
    lost = true;
  }
  // The count runs over all packets queued so far, lost ones included: a setting of 3 loses
  // packets 3, 6, 9 and so on.
  if (t.dropEveryStreamPacket > 0 && t.streamPackets % t.dropEveryStreamPacket == 0) lost = true;
  if (stream_.empty() && t.dropFirstPackets > 0) {
    --t.dropFirstPackets;
    lost = true;
  }
  if (lost) ++t.lostPackets;
  stream_.push_back({std::move(packet), lost});
}

// Gives the data of one block, packed or as plain 20-byte samples. Samples past the end of the
// trace are zeros, so a block keeps its full number of records. Packed data supplied for this
// start position takes precedence over encoding.
std::vector<std::uint8_t> AnalyzerEmulator::Oq2BlockData(std::uint32_t first, std::uint32_t records,
                                                         bool packed) const {
  if (packed)
    if (const auto given = trace.packedBlocks.find(first); given != trace.packedBlocks.end()) return given->second;
  std::vector<Oq2Sample> block(records, Oq2Sample{});
  const std::vector<Oq2Sample>& all = trace.samples;
  for (std::uint32_t k = 0; k < records; ++k)
    if (std::uint64_t{first} + k < all.size()) block[k] = all[first + k];
  if (packed) return ANAEMU_PackOq2Block(block.data(), block.size());
  std::vector<std::uint8_t> out(records * kOq2SampleBytes);
  for (std::uint32_t k = 0; k < records; ++k) std::copy(block[k].begin(), block[k].end(), &out[k * kOq2SampleBytes]);
  return out;
}

void AnalyzerEmulator::AnswerOq2Read(EmuMessage& m) {
  TraceUnit& t = trace;
  const bool packed = m.Sub() != 0;
  const std::uint32_t first = m.Word(kEmuParam0);
  const std::uint32_t p2 = m.Word(kEmuParam2);
  if (p2 == 0) {  // the block in the reply
    // A plain read returns the number asked for, as far as it fits the slot; a packed read covers
    // a fixed block and ignores that number.
    const std::uint32_t records =
        packed ? kOq2Records
               : std::min<std::uint32_t>(m.Word(kEmuParam1), static_cast<std::uint32_t>(kEmuSlotPayload / kOq2SampleBytes));
    const std::vector<std::uint8_t> data = Oq2BlockData(first, records, packed);
    const std::size_t n = std::min(data.size(), kEmuSlotPayload);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), m.Payload());
    Reply(m, n, t.cutReply);
    return;
  }
  // A cluster of k blocks on the stream, in ascending order.
  const std::uint32_t k = p2 & 0xFF;
  for (std::uint32_t j = 0; j < k; ++j) {
    std::uint32_t at = first + j * kOq2Records;
    std::vector<std::uint8_t> packet(4);
    const std::vector<std::uint8_t> data = Oq2BlockData(at, kOq2Records, packed);
    if (t.strayBlockPackets > 0) {
      --t.strayBlockPackets;
      // The data is that of the right block, but the label points beyond the cluster: with first 0
      // and k = 4 it is 12 * 512 = 6144.
      at = first + (k + 8) * kOq2Records;
    }
    StoreU32LE(packet.data(), at);
    packet.insert(packet.end(), data.begin(), data.end());
    QueueStream(std::move(packet));
  }
}

void AnalyzerEmulator::AnswerOq2Stream(EmuMessage& m) {
  TraceUnit& t = trace;
  std::uint8_t* p = m.Payload();
  switch (m.Sub()) {
    case 16: {  // the next data in the reply
      const std::size_t n = std::min(t.streamData.size(), kEmuSlotPayload - kStreamReplyHead);
      std::fill(p, p + kStreamReplyHead, 0);
      std::copy(t.streamData.begin(), t.streamData.begin() + static_cast<std::ptrdiff_t>(n), p + kStreamReplyHead);
      t.streamData.erase(t.streamData.begin(), t.streamData.begin() + static_cast<std::ptrdiff_t>(n));
      // Written after the erase, so it tells how much is still waiting, while the next word tells
      // how much this reply carries.
      StoreU32LE(p, static_cast<std::uint32_t>(t.streamData.size()));
      StoreU32LE(p + 4, static_cast<std::uint32_t>(n));
      StoreU32LE(p + 8, t.streamOverflows);
      // Overflows are reported once; the following reply starts again from zero.
      t.streamOverflows = 0;
      Reply(m, kStreamReplyHead + n, t.cutReply);
      break;
    }
    case 17: {  // a burst of up to k WARP packets
      const std::uint32_t k = std::min<std::uint32_t>(m.Word(kEmuParam2) & 0xFFFF, 0xFFFF);
      t.lastBurst.clear();
      for (std::uint32_t j = 0; j < k; ++j) {
        const std::size_t n = std::min(t.streamData.size(), kWarpData);
        std::uint32_t w = j;
        // Marks the packet that takes everything left, also when nothing was there and it carries
        // no data. With 25000 bytes and k = 3 the packets hold 12284, 12284 and 432 bytes and the
        // third is marked; with k = 2 none is.
        if (n == t.streamData.size()) w |= kWarpLast;
        std::vector<std::uint8_t> packet(4);
        StoreU32LE(packet.data(), w);
        packet.insert(packet.end(), t.streamData.begin(), t.streamData.begin() + static_cast<std::ptrdiff_t>(n));
        t.streamData.erase(t.streamData.begin(), t.streamData.begin() + static_cast<std::ptrdiff_t>(n));
        // Saved before the index or length is altered, so a repeat sends the intact packet. The
        // data has already left streamData, which makes this copy the only source for a repeat.
        t.lastBurst.push_back(packet);
        if (t.badIndexPackets > 0) {
          --t.badIndexPackets;
          // The upper half with the last-packet flag is kept; only the index is replaced.
          StoreU32LE(packet.data(), (w & ~0xFFFFu) | kStrayIndex);
        } else if (t.overlongPackets > 0) {
          --t.overlongPackets;
          packet.resize(4 + kOq2WarpOverlong, 0xEE);
        }
        QueueStream(std::move(packet));
        if (w & kWarpLast) break;
      }
      break;
    }
    case 18: {  // blocks of the last burst again
      const std::uint32_t mask = m.Word(kEmuParam2);
      t.burstRepeats.push_back(mask);
      // Bit j of the mask selects packet j, so 0x5 sends packets 0 and 2 again. The limit of 32
      // keeps the shift within the word. Repeats pass through QueueStream and can be lost like any
      // other packet.
      for (std::size_t j = 0; j < t.lastBurst.size() && j < 32; ++j)
        if (mask & (1u << j)) QueueStream(t.lastBurst[j]);
      break;
    }
    default:
      break;
  }
}
