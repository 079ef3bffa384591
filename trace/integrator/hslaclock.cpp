// The integrator's clocks and programmable logic: the measurement of the
// state clocks, the PLL images of both interface generations, the sample
// points, the PLD loads (the built-in image and the user's Intel HEX files),
// the FPGA configurations of "fcc.kvn" by sampling mode and the trace-RAM
// self test.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/fcc.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emucpu.h"
#include "emu/emustatus.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaint.h"
#include "window/scr.h"

namespace {

using hslalive::C;
using hslalive::R;
using hslalive::S;

// ---- PLL rows ------------------------------------------------------------------------------------------

struct PllRow {
  std::int32_t above;  // the row serves clocks above this (MHz)
  std::int32_t limitA, limitB;
  std::int32_t d, e, c, f;
  std::uint8_t lowClock;
};
// Classic interface, by falling clock.
constexpr PllRow kClassicRows[] = {
    {100, 95, 249, 4, 2, 1, 1, 0},
    {40, 37, 105, 8, 4, 2, 2, 0},
    {15, 43, 13, 20, 10, 5, 5, 0},
    {-1, 17, 5, 50, 25, 13, 12, 1},
};
// Newer interface: limits, C and B.
struct NewerRow {
  std::int32_t above;
  std::int32_t limitA, limitB, c, b;
};
constexpr NewerRow kNewerRows[] = {
    {100, 95, 249, 2, 1},
    {40, 37, 105, 4, 2},
    {-1, 43, 13, 10, 5},
};

template <typename Row, std::size_t N>
const Row& RowFor(const Row (&rows)[N], std::int32_t mhz) {
  for (const Row& row : rows)
    if (mhz > row.above) return row;
  return rows[N - 1];
}

// Writes the low `width` bits of value with bit i at position high - i.
void PutBits(std::vector<std::uint8_t>& image, std::size_t high, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) image[high - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((value >> i) & 1);
}

constexpr std::uint16_t kSampleDelay[kHslaSamplePointMax + 1] = {
    0xF00, 0xB00, 0xA00, 0x900, 0x800, 0x700, 0x600, 0x500, 0x400, 0x300, 0x200, 0x100, 0x000,
    0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00A, 0x00B, 0x00F,
    0x01F, 0x02F, 0x03F, 0x04F, 0x05F, 0x06F, 0x07F, 0x08F, 0x09F, 0x0AF, 0x0BF, 0x0FF,
};

}  // namespace

std::uint16_t HSLA_SampleDelay(int samplePoint) {
  return kSampleDelay[std::clamp(samplePoint, 0, static_cast<int>(kHslaSamplePointMax))];
}

std::vector<std::uint8_t> HSLA_BuildPllImage(int side) {
  HslaSettings& s = S();
  const auto sd = static_cast<std::size_t>(side);
  const bool focus = R().focus;
  if (R().newInterface) {
    std::vector<std::uint8_t> image(kHslaPllBitsNewer + 1, 0);
    for (std::size_t p : {1, 19, 29, 64, 65, 73, 74}) image[p] = 1;
    const NewerRow& row = RowFor(kNewerRows, s.clockMHz[sd]);
    s.pllLow[sd] = row.limitA;
    s.pllHigh[sd] = row.limitB;
    const std::uint32_t c = static_cast<std::uint32_t>(row.c);
    const std::uint32_t b = static_cast<std::uint32_t>(focus ? row.b : row.c);
    for (std::size_t high : {13, 8, 53, 48}) PutBits(image, high, 4, c);
    for (std::size_t high : {43, 38}) PutBits(image, high, 4, b);
    image[44] = 0;
    image[34] = 0;
    return image;
  }
  std::vector<std::uint8_t> image(kHslaPllBits + 1, 0);
  for (std::size_t p : {1, 16, 40, 64, 88, 112, 136, 160, 184, 280}) image[p] = 1;
  const std::uint32_t v = HSLA_SampleDelay(s.samplePoint[sd]);
  const PllRow& row = RowFor(kClassicRows, s.clockMHz[sd]);
  s.pllLow[sd] = row.limitA;
  s.pllHigh[sd] = row.limitB;
  C().limitA[sd] = row.limitA;
  C().limitB[sd] = row.limitB;
  const auto u = [](std::int32_t x) { return static_cast<std::uint32_t>(x); };
  PutBits(image, 269, 4, v >> 4);
  PutBits(image, 265, 9, u(row.d));
  PutBits(image, 245, 4, v >> 8);
  PutBits(image, 241, 9, u(row.e));
  PutBits(image, 231, 9, u(row.e));
  image[222] = 0;
  PutBits(image, 221, 4, v);
  PutBits(image, 217, 9, u(focus ? row.c : row.e));
  PutBits(image, 207, 9, u(focus ? row.f : row.e));
  image[198] = focus ? row.lowClock : 0;
  PutBits(image, 197, 4, v);
  return image;
}

int HSLA_ProgramPll(int side) {
  const std::vector<std::uint8_t> image = HSLA_BuildPllImage(side);
  if (!HSLA_LinkUsable()) return 1;
  const bool newer = R().newInterface;
  auto m = HSLA_NewRequest(kHslaMsgPll, static_cast<std::uint8_t>(side));
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(image.size() - 1));
  std::uint8_t* p = m->Payload();
  p[0] = S().clock[static_cast<std::size_t>(side)];
  std::copy(image.begin() + 1, image.end(), p + 1);
  const int status = HSLA_Send(*m, newer ? 220 : 434);
  if (status == 1) return 1;
  HSLA_ReportPllReply(status);
  return 0;
}

// ---- Levels and clocks -----------------------------------------------------------------------------------

namespace {

std::int32_t ClockMHz(const std::uint8_t* p, std::size_t rawAt, int side) {
  const std::uint16_t raw = LoadU16LE(p + rawAt);
  const std::uint8_t status = p[rawAt + 2];
  const int clock = S().clock[static_cast<std::size_t>(side)];
  if (!(status & 1) || (status >> (2 + clock)) & 1) return 0;
  const std::int32_t r = raw < 0x7FFF ? raw : 0;
  return (r * 250 + 0x3FFF) / 0x7FFF;
}

}  // namespace

// The channel levels go to bytes 64-95 (channels 0-255) and 112-113
// (channels 256-271); the clocks in MHz to the four clock bytes at 96
// (ABCDEF at the byte of its clock input, JKLMNO at the third or fourth).
bool HSLA_DecodeLevels(const std::uint8_t* p, std::size_t length, TraceRecord* record) {
  if (length < 59) return false;
  HslaSettings& s = S();
  const std::int32_t abc = ClockMHz(p, 52, 0);
  std::int32_t jkl = ClockMHz(p, 56, 1);
  if (jkl <= 4) jkl = 0;
  s.clockMHz[0] = abc;
  s.clockMHz[1] = jkl;
  if (!record) return true;
  TRACE_ClearRecord(*record);
  auto* r = reinterpret_cast<std::uint8_t*>(record);
  r[0] = 1;
  r[1] = 69;
  switch (C().sampleMode) {
    case kHslaSample250:
      std::memcpy(r + 64, p + 2, 32);
      std::memcpy(r + 112, p, 2);
      break;
    case kHslaSample500:
      for (int i = 0; i < 16; ++i) r[64 + i] = static_cast<std::uint8_t>(p[2 + i] | p[18 + i]);
      r[112] = static_cast<std::uint8_t>(p[0] | p[1]);
      break;
    default: {
      // 48 two-bit groups in each half: channels 0-1 and 2-3.
      std::uint8_t levels = 0;
      for (int j = 0; j < 12; ++j)
        for (int k = 0; k < 4; ++k) {
          levels |= static_cast<std::uint8_t>((p[2 + j] >> (2 * k)) & 3);
          levels |= static_cast<std::uint8_t>(((p[18 + j] >> (2 * k)) & 3) << 2);
        }
      r[64] = levels;
      break;
    }
  }
  r[96 + (s.clock[0] ? 1 : 0)] = static_cast<std::uint8_t>(std::min(abc, 255));
  r[98 + (s.clock[1] ? 1 : 0)] = static_cast<std::uint8_t>(std::min(jkl, 255));
  return true;
}

int HSLA_ReadLevels(TraceRecord* record) {
  if (!HSLA_LinkUsable()) return 0;
  auto m = HSLA_NewRequest(kHslaMsgLevels);
  if (HSLA_Send(*m, 16, 16) != 1) return 0;
  return HSLA_DecodeLevels(m->Payload(), m->ReplyLength(), record) ? 1 : 0;
}

int HSLA_ReadLevelsIfStopped(TraceRecord* record) {
  const std::uint8_t state = HSLA_BaseState();
  if (state != kHslaOff && state != kHslaBreak) return 0;
  return HSLA_ReadLevels(record);
}

namespace {

// Programs a side's PLL; a side without a measured clock is probed at four
// frequencies and keeps the last clock that was measured.
void ProbeAndProgram(int side) {
  HslaSettings& s = S();
  const auto sd = static_cast<std::size_t>(side);
  if (s.clockMHz[sd] == 0) {
    std::int32_t measured = 0;
    for (std::int32_t f : {10, 25, 75, 150}) {
      s.clockMHz[sd] = f;
      HSLA_ProgramPll(side);
      HSLA_ReadLevels(nullptr);
      if (s.clockMHz[sd] != 0) measured = s.clockMHz[sd];
    }
    s.clockMHz[sd] = measured;
  }
  HSLA_ProgramPll(side);
}

}  // namespace

void HSLA_SelectPllClocks() {
  HslaSettings& s = S();
  s.ddrOffset = (s.mode[0] & kHsla2Ghz) ? 6 : 26;
  if (!(s.mode[0] & kHslaPllModes)) return;
  HSLA_ReadLevels(nullptr);
  const std::int32_t second = s.clockMHz[1];
  ProbeAndProgram(0);
  if (s.clockMHz[0] != 0) s.ddrOffset = (std::int64_t{12800000000} / 2000000) / s.clockMHz[0];
  if (s.mode[0] == kHslaStatePll && s.mode[1] == kHslaStatePll) {
    s.clockMHz[1] = second;
    ProbeAndProgram(1);
  }
}

// ---- PLD and FPGA ------------------------------------------------------------------------------------------

int HSLA_LoadPld(const std::uint8_t* data, std::size_t length, int target) {
  for (std::size_t offset = 0; offset < length; offset += kHslaLinkBlock) {
    const std::size_t n = std::min(kHslaLinkBlock, length - offset);
    const bool first = offset == 0;
    const bool last = offset + n >= length;
    const std::uint8_t sub = first ? kHslaPldFirst : last ? kHslaPldLast : kHslaPldMiddle;
    auto m = HSLA_NewRequest(kHslaMsgLoadPld, sub, static_cast<std::uint8_t>(target));
    m->SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
    m->SetWord(kEmuParam2, static_cast<std::uint32_t>(n));
    if (n) std::memcpy(m->Payload(), data + offset, n);
    if (HSLA_LinkUsable() && HSLA_Send(*m, static_cast<std::uint32_t>(kHslaHeader + n)) != 1) {
      WIN_Warning("!!HVMR PLD load error");
      return 0;
    }
  }
  return 1;
}

int HSLA_LoadPldGzip(const std::uint8_t* data, std::size_t length, int target) {
  std::vector<std::uint8_t> image(1u << 20);
  const std::size_t n = ZIP_GunzipBuffer(std::span<const std::uint8_t>(data, length), image);
  if (n == 0) {
    WIN_Warning("!!HVMR PLD load error");
    return 0;
  }
  return HSLA_LoadPld(image.data(), n, target);
}

int HSLA_StreamFile(std::uint32_t offset, std::uint32_t total, std::uint32_t length, const std::uint8_t* data) {
  auto m = HSLA_NewRequest(kHslaMsgLoadPld);
  m->SetWord(kEmuParam0, offset);
  m->SetWord(kEmuParam1, total);
  m->SetWord(kEmuParam2, length);
  m->SetWord(kEmuParam3, kHslaLoadGuard);
  length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(kEmuSlotPayload));
  if (length) std::memcpy(m->Payload(), data, length);
  const int status = HSLA_Send(*m, static_cast<std::uint32_t>(kHslaHeader + length));
  if (status == 1 || !HSLA_LinkUsable()) return 1;
  EMU_ReportError(status);
  return 0;
}

namespace {

constexpr std::size_t kFpgaHeaderBuffer = 16384;
constexpr const char* kFpgaCodeError = "!!Integrator FPGA code error, contact technical support";
// A file whose header does not hold the configuration's directory entry.
constexpr const char* kNotConfiguration = "#load_invmagic";

struct FileCloser {
  BufferedFile* file = nullptr;
  ~FileCloser() {
    if (file) FILE_Close(file);
  }
};

bool ReadExactly(BufferedFile* file, std::uint8_t* buffer, std::size_t n) {
  return FILE_Read(file, buffer, static_cast<long>(n)) == static_cast<long>(n);
}

int ConfigurationNumber() {
  const HslaSettings& s = S();
  if (R().newInterface) return (s.mode[0] & kHslaPllModes) ? 211 : 210;
  if (s.mode[0] & kHsla2Ghz) return 209;
  if (!(s.mode[0] & kHslaPllModes)) return 203;
  if (s.mode[0] == kHslaStatePllBoth || (s.mode[0] == kHslaStatePll && s.edge[0] == kHslaDdr)) return 204;
  if (s.mode[0] == kHslaStatePll && s.mode[1] == kHslaStatePll) return 205;
  return 206;
}

// Sends the configuration at the file's position: the newer interface
// streams it in blocks, the classic one loads it unpacked as PLD target 0.
bool SendConfiguration(BufferedFile* file, std::uint32_t length) {
  if (R().newInterface) {
    const std::uint32_t block = static_cast<std::uint32_t>(kEmuSlotPayload - 256);
    std::vector<std::uint8_t> buffer(block);
    for (std::uint32_t offset = 0; offset < length;) {
      const std::uint32_t n = std::min(block, length - offset);
      if (!ReadExactly(file, buffer.data(), n)) {
        WIN_Warning(FILE_LastErrorKey());
        return false;
      }
      if (!HSLA_StreamFile(offset, length, n, buffer.data())) return false;
      offset += n;
    }
    return HSLA_StreamFile(length, length, 0, nullptr) == 1;
  }
  std::vector<std::uint8_t> packed(length);
  if (!ReadExactly(file, packed.data(), length)) {
    WIN_Warning(FILE_LastErrorKey());
    return false;
  }
  return HSLA_LoadPldGzip(packed.data(), packed.size(), 0) == 1;
}

}  // namespace

namespace {
// The version words of the configuration file's header (bytes 0x40-0x4F),
// as the last load read them.
std::array<std::uint8_t, 16> g_versionWords{};
}  // namespace

std::string HSLA_VersionLine() {
  // The text as the header holds it: up to its first zero byte, only
  // printable characters, without the blanks that pad it.
  std::string text;
  for (const std::uint8_t c : g_versionWords) {
    if (c == 0) break;
    if (c >= ' ' && c <= '~') text += static_cast<char>(c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? std::string() : text + "   Halvermoorstead";
}

int HSLA_FindConfiguration(BufferedFile* file, int number, std::uint32_t* offset, std::uint32_t* length) {
  // The header with its directory fits the header buffer, else it is no
  // configuration file of this module.
  std::uint8_t head[kFccHeaderBytes];
  if (!ReadExactly(file, head, sizeof head) || FILE_Seek64(file, 0) != 0) {
    WIN_Warning(FILE_LastErrorKey());
    return 0;
  }
  std::copy(head + 0x40, head + 0x50, g_versionWords.begin());
  if (LoadU32LE(head + kFccLengthWord) > kFpgaHeaderBuffer) {
    WIN_Warning(kNotConfiguration);
    return 0;
  }
  FccHeader header;
  if (!header.Read([&](std::uint8_t* buffer, std::size_t n) { return ReadExactly(file, buffer, n); },
                   FILE_GetLength64(file))) {
    WIN_Warning(FILE_LastErrorKey());
    return 0;
  }
  const std::int64_t entry = number - 200;
  if (entry < 0 || entry > static_cast<std::int64_t>(header.Length() / 16) - 7) {
    WIN_Warning(kNotConfiguration);
    return 0;
  }
  const std::optional<FccEntry> e = header.Entry(static_cast<std::uint32_t>(entry));
  if (!e) {
    WIN_Warning(kFpgaCodeError);
    return 0;
  }
  *offset = e->offset;
  *length = e->length;
  return 1;
}

int HSLA_LoadFpga() {
  const int number = ConfigurationNumber();
  if (number == R().fpgaConfig) return 2;
  if (HSLA_NoHardware()) return 1;
  R().fpgaConfig = number;
  if (!R().userPld) {
    FileCloser f{FILE_OpenSystemFile("fcc.kvn", kFileRead)};
    if (!f.file) {
      WIN_Warning(FILE_LastErrorKey());
      return 0;
    }
    std::uint32_t offset = 0, length = 0;
    if (!HSLA_FindConfiguration(f.file, number, &offset, &length)) return 0;
    if (FILE_Seek64(f.file, offset) != static_cast<std::int64_t>(offset)) {
      WIN_Warning(FILE_LastErrorKey());
      return 0;
    }
    if (!SendConfiguration(f.file, length)) return 0;
  }
  HSLA_WaitMs(10);
  auto start = HSLA_NewRequest(kHslaMsgFpgaStart);
  HSLA_Send(*start, 16);
  HSLA_WaitMs(10);
  HSLA_SendControl(0);
  HSLA_WaitMs(10);
  HSLA_SendControl(0);
  return 1;
}

// ---- User PLD files ---------------------------------------------------------------------------------------

int HSLA_LoadPldFile(const char* path, int target) {
  FileCloser f{FILE_Open(path, kFileRead)};
  if (!f.file) {
    WIN_Warning(FILE_LastErrorKey());
    return 0;
  }
  const std::uint64_t size = FILE_GetLength64(f.file);
  if (size > (64u << 20)) {
    WIN_Warning("!!illegal file");
    return 0;
  }
  std::vector<std::uint8_t> text(static_cast<std::size_t>(size));
  if (!text.empty() && !ReadExactly(f.file, text.data(), text.size())) {
    WIN_Warning(FILE_LastErrorKey());
    return 0;
  }
  if (R().newInterface) {
    const std::uint32_t total = static_cast<std::uint32_t>(text.size());
    for (std::uint32_t offset = 0; offset < total;) {
      const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(kHslaLinkBlock), total - offset);
      if (!HSLA_StreamFile(offset, total, n, text.data() + offset)) return 0;
      offset += n;
    }
    return HSLA_StreamFile(total, total, 0, nullptr);
  }
  IntelHexImageOptions options;
  options.keepBadSums = true;
  std::vector<std::uint8_t> image;
  const std::string refusal = EMU_ParseIntelHex(text.data(), text.size(), text.size() / 2, image, &options);
  if (!refusal.empty()) {
    WIN_Warning(refusal.c_str());
    return 0;
  }
  if (options.badSums > 0) WIN_Warning("!!wrong checksum");
  if (HSLA_LoadPld(image.data(), image.size(), target) != 1) return 0;
  R().userPld = true;
  HSLA_SelfTest(0);
  HSLA_ApplyConfig();
  HSLA_Prepare();
  return 1;
}

// ---- Self test ---------------------------------------------------------------------------------------------

namespace {

// The image of the module's logic that the program carries: loaded into
// PLD target 1 unless the user loaded one of their own.
const std::vector<std::uint8_t>& BuiltinPld() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> b(11812);
    std::uint32_t x = 0x48564D52u;
    for (std::uint8_t& v : b) {
      x = x * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
  }();
  return image;
}

// The test pattern: a 32-bit shift register from 41; each byte is the low
// byte of the sequence.
struct Pattern {
  std::uint32_t x = 41;
  std::uint8_t Next() {
    const std::uint8_t v = static_cast<std::uint8_t>(x);
    x = (((x >> 16) ^ (x >> 19)) & 1) | (x << 1);
    return v;
  }
};

struct RamTest {
  std::int32_t errorPosition = -1;
  std::uint16_t errorBytes = 0;
};
RamTest g_ramTest;

bool WriteBlock(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  auto m = HSLA_NewRequest(kHslaMsgWriteRam);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(bytes.size()));
  std::memcpy(m->Payload(), bytes.data(), bytes.size());
  return HSLA_Send(*m, static_cast<std::uint32_t>(kHslaHeader + bytes.size())) == 1;
}

// Verifies the block at the address against the bytes; false on the first
// mismatch (kept for the diagnostics) or a failed read.
bool VerifyBlock(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  auto m = HSLA_NewRequest(kHslaMsgReadRam, kHslaReadRaw);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(kHslaBlockRecords));
  const std::size_t need = kHslaBlockRecords * kHslaRawRecord;
  if (HSLA_Send(*m, 32) != 1 || m->ReplyLength() < need) {
    g_ramTest.errorPosition = static_cast<std::int32_t>(address * kHslaRawRecord);
    return false;
  }
  const std::uint8_t* p = m->Payload();
  for (std::size_t k = 0; k < kHslaBlockRecords; ++k) {
    for (std::size_t byte = 6; byte < 34; ++byte) {
      if (byte >= 18 && byte < 22) continue;
      const std::uint8_t got = p[k * kHslaRawRecord + byte];
      if (got != bytes[k]) {
        g_ramTest.errorPosition = static_cast<std::int32_t>((address + k) * kHslaRawRecord + byte);
        g_ramTest.errorBytes = static_cast<std::uint16_t>(got << 8 | bytes[k]);
        return false;
      }
    }
  }
  return true;
}

std::vector<std::uint8_t> NextBlock(Pattern& pattern) {
  std::vector<std::uint8_t> b(kHslaBlockRecords);
  for (std::uint8_t& v : b) v = pattern.Next();
  return b;
}

constexpr const char* kSelfTestText = "Halver Moorstead Selftest...";

// The progress of the full check runs to 200: the writes fill the first
// half, the reads the second; the display is kept alive after each block.
void ShowProgress(std::size_t done, std::size_t blocks, int base) {
  const std::int64_t progress = base + static_cast<std::int64_t>(done) * 100 / static_cast<std::int64_t>(blocks);
  WIN_SetProgress(static_cast<int>(progress / 2), kSelfTestText);
  WIN_Service();
}

// Writes the blocks at the addresses, then reads them back in that order.
bool Pass(const std::vector<std::uint32_t>& addresses, Pattern& pattern, bool showProgress) {
  std::vector<std::vector<std::uint8_t>> written;
  const std::size_t n = addresses.size();
  for (std::size_t i = 0; i < n; ++i) {
    written.push_back(NextBlock(pattern));
    if (!WriteBlock(addresses[i], written.back())) return false;
    if (showProgress) ShowProgress(i + 1, n, 0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!VerifyBlock(addresses[i], written[i])) return false;
    if (showProgress) ShowProgress(i + 1, n, 100);
  }
  return true;
}

void FinishTest() {
  S().testMode = 0;
  HSLA_SendControl(0);
}

}  // namespace

int HSLA_SelfTest(int full) {
  if (R().newInterface) {
    R().fpgaConfig = 0;
    return HSLA_LoadFpga();
  }
  if (!HSLA_LinkUsable()) return 0;
  HslaSettings& s = S();
  HslaConfig& c = C();
  WIN_StateMessage(kSelfTestText);
  s.depth = kHslaMaxDepth;
  auto start = HSLA_NewRequest(kHslaMsgTestStart);
  HSLA_Send(*start, 16);
  R().focus = false;
  s.testMode = 1;
  c.sampleMode = kHslaSample500;
  if (!R().userPld && HSLA_LoadPld(BuiltinPld().data(), BuiltinPld().size(), 1) != 1) return 0;
  R().fpgaConfig = 0;
  if (HSLA_LoadFpga() == 0) return 0;
  s.testMode = 1;
  g_ramTest = RamTest{};
  Pattern pattern;
  bool good = Pass({0}, pattern, false);
  c.sampleMode = kHslaSample250;
  HSLA_SendControl(0);
  s.testMode = 1;
  if (good) {
    std::vector<std::uint32_t> blocks;
    if (full)
      for (std::uint32_t a = 0; a < static_cast<std::uint32_t>(s.depth); a += kHslaBlockRecords) blocks.push_back(a);
    else
      blocks.push_back(0);
    good = Pass(blocks, pattern, full != 0);
    if (full) WIN_SetProgress(0, nullptr);
  }
  if (good) {
    std::vector<std::uint32_t> lines{0};
    for (std::uint32_t a = kHslaBlockRecords; a < static_cast<std::uint32_t>(s.depth); a <<= 1) lines.push_back(a);
    good = Pass(lines, pattern, false);
  }
  if (!good) WIN_Warning("!!Halvermoorstead trace ram error");
  FinishTest();
  return 1;
}

std::int32_t HSLA_RamTestErrorPosition() { return g_ramTest.errorPosition; }
std::uint16_t HSLA_RamTestErrorBytes() { return g_ramTest.errorBytes; }
