#include "views/datasum.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"

namespace {

// ---- CRC tables -------------------------------------------------------------------------------

using Slices = std::array<std::array<std::uint32_t, 256>, 16>;

std::uint32_t Reflect(std::uint32_t value, std::uint32_t width) {
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < width; ++i) {
    out = (out << 1) | (value & 1);
    value >>= 1;
  }
  return out;
}

std::uint32_t WidthMask(std::uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// x^n modulo x^32 + low (the polynomial with its bits in their own order).
std::uint32_t PowerMod(std::uint32_t n, std::uint32_t low) {
  std::uint32_t r = 1;
  for (std::uint32_t i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ low : r << 1;
  return r;
}

}  // namespace

// Slice k holds the effect of a byte followed by k zero bytes, so that 16
// bytes are taken with 16 look-ups.  Reflected CRCs keep the register in the
// low bits (the polynomial given reflected); the others keep it at the top of
// the 32-bit word (the polynomial given shifted there), so that every width
// is computed as a CRC of 32 bits.  Where the processor multiplies without
// carries, long runs are folded 128 bits at a time instead: fold512 and
// fold128 move a 128-bit block on by 512 or 128 bits (the constants for the
// low and the high 64 bits of the block).
struct CrcTables {
  Slices slice;
  std::array<std::uint64_t, 2> fold512{};
  std::array<std::uint64_t, 2> fold128{};
};

namespace {

std::shared_ptr<const CrcTables> BuildTables(std::uint32_t polynomial, bool reflected) {
  auto tables = std::make_shared<CrcTables>();
  Slices& t = tables->slice;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = reflected ? i : i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      if (reflected) {
        r = (r & 1) ? (r >> 1) ^ polynomial : r >> 1;
      } else {
        r = (r & 0x80000000u) ? (r << 1) ^ polynomial : r << 1;
      }
    }
    t[0][i] = r;
  }
  for (std::size_t k = 1; k < 16; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t p = t[k - 1][i];
      t[k][i] = reflected ? (p >> 8) ^ t[0][p & 0xFF] : (p << 8) ^ t[0][p >> 24];
    }
  }
  // A block of 128 bits that n bits of the message follow stands for its
  // first half times x^(n+64) and its second half times x^n.  Reflected, the
  // bits of a half and of the constant run from the highest power down, so
  // their product comes one place short: the constants are taken one power
  // lower.
  const std::uint32_t low = reflected ? Reflect(polynomial, 32) : polynomial;
  const auto constant = [&](std::uint32_t n) -> std::uint64_t {
    if (reflected) return static_cast<std::uint64_t>(Reflect(PowerMod(n - 1, low), 32)) << 32;
    return PowerMod(n, low);
  };
  // The low 64 bits of a block hold its first half when reflected, else its
  // second half.
  if (reflected) {
    tables->fold512 = {constant(512 + 64), constant(512)};
    tables->fold128 = {constant(128 + 64), constant(128)};
  } else {
    tables->fold512 = {constant(512), constant(512 + 64)};
    tables->fold128 = {constant(128), constant(128 + 64)};
  }
  return tables;
}

// The tables of the last few polynomials (a script that checks several
// images with the same CRC builds them once).
struct TableCacheEntry {
  std::uint32_t polynomial = 0;
  bool reflected = false;
  std::shared_ptr<const CrcTables> tables;
};
std::vector<TableCacheEntry> g_tableCache;
void TableCacheReset() { g_tableCache.clear(); }
KvnResetRegistration g_tableCacheReset(TableCacheReset);

const CrcTables* TablesFor(std::uint32_t polynomial, bool reflected) {
  for (const TableCacheEntry& e : g_tableCache)
    if (e.polynomial == polynomial && e.reflected == reflected) return e.tables.get();
  constexpr std::size_t kCached = 4;
  if (g_tableCache.size() >= kCached) g_tableCache.erase(g_tableCache.begin());
  g_tableCache.push_back(TableCacheEntry{polynomial, reflected, BuildTables(polynomial, reflected)});
  return g_tableCache.back().tables.get();
}

std::uint32_t Load32Le(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

std::uint32_t Load32Be(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

template <bool kReflected>
std::uint32_t CrcTableUpdate(const Slices& t, std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  while (n >= 16) {
    if constexpr (kReflected) {
      const std::uint32_t a = Load32Le(p) ^ crc;
      const std::uint32_t b = Load32Le(p + 4);
      const std::uint32_t c = Load32Le(p + 8);
      const std::uint32_t d = Load32Le(p + 12);
      crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    } else {
      const std::uint32_t a = Load32Be(p) ^ crc;
      const std::uint32_t b = Load32Be(p + 4);
      const std::uint32_t c = Load32Be(p + 8);
      const std::uint32_t d = Load32Be(p + 12);
      crc = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^
            t[11][b >> 24] ^ t[10][(b >> 16) & 0xFF] ^ t[9][(b >> 8) & 0xFF] ^ t[8][b & 0xFF] ^
            t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF] ^ t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF] ^
            t[3][d >> 24] ^ t[2][(d >> 16) & 0xFF] ^ t[1][(d >> 8) & 0xFF] ^ t[0][d & 0xFF];
    }
    p += 16;
    n -= 16;
  }
  for (; n > 0; --n) {
    if constexpr (kReflected) {
      crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    } else {
      crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
    }
  }
  return crc;
}

#if defined(__x86_64__) || defined(__i386__)
#define KVN_CRC_FOLDING 1

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return can;
}

// A block as a 128-bit number whose bits are the message's in their order:
// reflected as it lies in memory, otherwise with its bytes reversed.
template <bool kReflected>
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kReflected) return v;
  return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds the run (at least 64 bytes) to 128 bits congruent to it, whose CRC
// from a clear register is the run's; advances over the whole 16-byte blocks.
template <bool kReflected>
__attribute__((target("pclmul,ssse3"))) std::uint32_t CrcFold(const CrcTables& tables, std::uint32_t crc,
                                                              const std::uint8_t*& p, std::size_t& n) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(tables.fold512[1]),
                                      static_cast<long long>(tables.fold512[0]));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(tables.fold128[1]),
                                      static_cast<long long>(tables.fold128[0]));
  // The register enters as the first 32 bits of the message.
  const __m128i start = kReflected ? _mm_cvtsi32_si128(static_cast<int>(crc))
                                   : _mm_set_epi32(static_cast<int>(crc), 0, 0, 0);
  __m128i x0 = _mm_xor_si128(LoadBlock<kReflected>(p), start);
  __m128i x1 = LoadBlock<kReflected>(p + 16);
  __m128i x2 = LoadBlock<kReflected>(p + 32);
  __m128i x3 = LoadBlock<kReflected>(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, k512, LoadBlock<kReflected>(p));
    x1 = Fold(x1, k512, LoadBlock<kReflected>(p + 16));
    x2 = Fold(x2, k512, LoadBlock<kReflected>(p + 32));
    x3 = Fold(x3, k512, LoadBlock<kReflected>(p + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, k128, x1), k128, x2), k128, x3);
  for (; n >= 16; p += 16, n -= 16) x = Fold(x, k128, LoadBlock<kReflected>(p));
  alignas(16) std::uint8_t block[16];
  if constexpr (kReflected) {
    _mm_store_si128(reinterpret_cast<__m128i*>(block), x);
  } else {
    _mm_store_si128(reinterpret_cast<__m128i*>(block),
                    _mm_shuffle_epi8(x, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)));
  }
  return CrcTableUpdate<kReflected>(tables.slice, 0, block, 16);
}
#endif

template <bool kReflected>
std::uint32_t CrcUpdate(const CrcTables& tables, std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
#ifdef KVN_CRC_FOLDING
  constexpr std::size_t kFoldAbove = 256;
  if (n >= kFoldAbove && CanFold()) crc = CrcFold<kReflected>(tables, crc, p, n);
#endif
  return CrcTableUpdate<kReflected>(tables.slice, crc, p, n);
}

bool IsCrc(SumAlgorithm a) { return a == SumAlgorithm::Crc16 || a == SumAlgorithm::Crc32 || a == SumAlgorithm::Crc; }

// Bytes per element of the word-wise algorithms (1 for the byte-wise ones).
std::size_t ElementSize(SumAlgorithm a) {
  switch (a) {
    case SumAlgorithm::XorWord9:
    case SumAlgorithm::RotWord9:
    case SumAlgorithm::Word:
    case SumAlgorithm::RotWord: return 2;
    case SumAlgorithm::Long:
    case SumAlgorithm::RotLong: return 4;
    default: return 1;
  }
}

std::uint32_t Rotl16(std::uint32_t v, unsigned n) {
  v &= 0xFFFF;
  n &= 15;
  return n == 0 ? v : ((v << n) | (v >> (16 - n))) & 0xFFFF;
}

}  // namespace

DataChecksum::DataChecksum(SumAlgorithm algorithm, const CrcParameters& crc, bool littleEndian)
    : algorithm_(algorithm), little_(littleEndian) {
  accumulator_ = algorithm == SumAlgorithm::XorWord9 ? 0xFFFFu : 0;
  if (!IsCrc(algorithm)) return;
  const CrcParameters p = algorithm == SumAlgorithm::Crc16   ? kCrc16Xmodem
                          : algorithm == SumAlgorithm::Crc32 ? kCrc32Hdlc
                                                             : crc;
  width_ = std::clamp<std::uint32_t>(p.width, 1, 32);
  const std::uint32_t mask = WidthMask(width_);
  reflectIn_ = p.reflectIn != 0;
  reflectOut_ = p.reflectOut != 0;
  std::uint32_t polynomial = p.polynomial & mask;
  std::uint32_t initial = p.initial & mask;
  finalXor_ = p.finalXor & mask;
  if (reflectIn_) {
    polynomial = Reflect(polynomial, width_);
    initial = Reflect(initial, width_);
    finalXor_ = Reflect(finalXor_, width_);
    accumulator_ = initial;
    tables_ = TablesFor(polynomial, true);
  } else {
    accumulator_ = initial << (32 - width_);
    tables_ = TablesFor(polynomial << (32 - width_), false);
  }
}

void DataChecksum::Add(const std::uint8_t* data, std::size_t count) {
  if (count == 0) return;
  if (IsCrc(algorithm_)) {
    accumulator_ = reflectIn_ ? CrcUpdate<true>(*tables_, accumulator_, data, count)
                              : CrcUpdate<false>(*tables_, accumulator_, data, count);
    offset_ += count;
    return;
  }
  const std::size_t size = ElementSize(algorithm_);
  if (partialCount_ > 0) {
    const std::size_t take = std::min(size - partialCount_, count);
    std::memcpy(partial_.data() + partialCount_, data, take);
    partialCount_ += take;
    data += take;
    count -= take;
    if (partialCount_ < size) return;
    AddElements(partial_.data(), size);
    partialCount_ = 0;
  }
  const std::size_t whole = count - count % size;
  AddElements(data, whole);
  partialCount_ = count - whole;
  std::memcpy(partial_.data(), data + whole, partialCount_);
}

void DataChecksum::AddElements(const std::uint8_t* p, std::size_t n) {
  const auto word = [this](const std::uint8_t* q) -> std::uint32_t {
    return little_ ? static_cast<std::uint32_t>(q[0] | q[1] << 8) : static_cast<std::uint32_t>(q[0] << 8 | q[1]);
  };
  const auto quad = [this](const std::uint8_t* q) { return little_ ? Load32Le(q) : Load32Be(q); };
  std::uint32_t acc = accumulator_;
  switch (algorithm_) {
    case SumAlgorithm::Byte:
      for (std::size_t i = 0; i < n; ++i) acc += p[i];
      break;
    case SumAlgorithm::Even:
    case SumAlgorithm::Odd: {
      // The first byte of this block lies at an even offset from the start
      // of the range when as many bytes went before it as Even wants.
      const std::size_t first = (offset_ + (algorithm_ == SumAlgorithm::Odd ? 1 : 0)) & 1;
      for (std::size_t i = first; i < n; i += 2) acc += p[i];
      break;
    }
    case SumAlgorithm::Word:
      for (std::size_t i = 0; i < n; i += 2) acc += word(p + i);
      break;
    case SumAlgorithm::Long:
      for (std::size_t i = 0; i < n; i += 4) acc += quad(p + i);
      break;
    case SumAlgorithm::XorWord9:
      for (std::size_t i = 0; i < n; i += 2) acc ^= word(p + i);
      break;
    case SumAlgorithm::RotWord9:
      for (std::size_t i = 0; i < n; i += 2) {
        const std::uint32_t s = acc + static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
        acc = Rotl16(s, 16 - (s & 15));  // right by s AND 15
      }
      break;
    case SumAlgorithm::RotByte:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t s = (acc + p[i]) & 0xFF;
        acc = ((s << 1) | (s >> 7)) & 0xFF;
      }
      break;
    case SumAlgorithm::RotWord:
      for (std::size_t i = 0; i < n; i += 2) acc = Rotl16(acc + word(p + i), 1);
      break;
    case SumAlgorithm::RotLong:
      for (std::size_t i = 0; i < n; i += 4) acc = std::rotl(acc + quad(p + i), 1);
      break;
    default: break;
  }
  accumulator_ = acc;
  offset_ += n;
}

std::uint32_t DataChecksum::Result() const {
  if (IsCrc(algorithm_)) {
    std::uint32_t r = reflectIn_ ? accumulator_ : accumulator_ >> (32 - width_);
    r ^= finalXor_;
    if (reflectOut_ != reflectIn_) r = Reflect(r, width_);
    return r & WidthMask(width_);
  }
  if (partialCount_ == 0) return algorithm_ == SumAlgorithm::XorWord9 ? accumulator_ & 0xFFFF : accumulator_;
  // The bytes past the range count as zeros.
  DataChecksum rest = *this;
  std::array<std::uint8_t, 4> padded{};
  std::memcpy(padded.data(), partial_.data(), partialCount_);
  rest.partialCount_ = 0;
  rest.AddElements(padded.data(), ElementSize(algorithm_));
  return rest.Result();
}

bool DATA_SumWalk(const AddressValue& start, std::uint64_t length,
                  const std::function<bool(const AddressValue& at, std::uint32_t count)>& chunk) {
  constexpr std::uint64_t kChunk = 4096;
  std::uint64_t done = 0;
  while (done < length) {
    const auto n = static_cast<std::uint32_t>(std::min(kChunk, length - done));
    if (!chunk(AddressValue{start.offset + static_cast<std::uint32_t>(done), start.access}, n)) return false;
    done += n;
    if (done < length && WIN_CheckBreak()) return false;
  }
  return true;
}

// ---- Data.SUM --------------------------------------------------------------------------------

namespace {

struct SumState {
  std::uint32_t result = 0;  // the last complete checksum (D.SUM)
  SumAlgorithm algorithm = SumAlgorithm::XorWord9;
};
SumState g_sum;
void SumReset() { g_sum = SumState{}; }
KvnResetRegistration g_sumReset(SumReset);

int SetAlgorithm(std::uintptr_t value) {
  g_sum.algorithm = static_cast<SumAlgorithm>(value);
  return 1;
}

#define OPT(shortName, longName, label, value) \
  {kCmdOption, shortName, longName, label, value, &SetAlgorithm, nullptr}

CommandEntry g_sumOptions[] = {
    OPT("B", "BYTE", "  Byte   ", 0),
    OPT("W", "WORD", "  Word   ", 5),
    OPT("L", "LONG", "  Long   ", 6),
    OPT("XW9", "XORWORD9", "XorWord9 ", 1),
    OPT("RW9", "ROTWORD9", "RotWord9 ", 2),
    OPT("E", "EVEN", "  Even   ", 3),
    OPT("O", "ODD", "   Odd   ", 4),
    OPT("CRC16", "CRC16", "  CRC16  ", 7),
    OPT("CRC32", "CRC32", "  CRC32  ", 11),
    OPT("RB", "ROTBYTE", " RotByte ", 8),
    OPT("RW", "ROTWORD", " RotWord ", 9),
    OPT("RL", "ROTLONG", " RotLong ", 10),
    OPT("CRC", "CRC", "   CRC   ", 12),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

#undef OPT

// The long form of the option that selects the algorithm.
const char* AlgorithmName(SumAlgorithm a) {
  for (const CommandEntry* e = g_sumOptions; e->flags != 0; ++e)
    if (static_cast<SumAlgorithm>(e->value) == a) return e->longName;
  return "";
}

std::string RangeText(const AddressValue& start, const AddressValue& end) {
  char buffer[128];
  const int n = EMU_FormatAddressRange(buffer, &start, &end);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::string AddressText(const AddressValue& a) {
  char buffer[64];
  const int n = EMU_FormatAddress(buffer, &a);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// One required value of the CRC parameters.
std::uint32_t CrcValue(const char* label) {
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  return static_cast<std::uint32_t>(CBF_ArgResult().value);
}

}  // namespace

int DATA_SumCommand(std::uintptr_t) {
  g_sum.algorithm = SumAlgorithm::XorWord9;
  const int kind = CBF_GetAddressArgument(0x202200);
  if (kind != static_cast<int>(kParAddressRange)) CBF_ErrSyntax();
  AddressValue start = EMU_ResultAddress(0);
  AddressValue end = EMU_ResultAddress(1);
  CBF_Options(g_sumOptions);
  CrcParameters crc;
  if (g_sum.algorithm == SumAlgorithm::Crc) {
    crc.width = CrcValue(" <width> ");
    // A CRC of no bits has no register to compute.
    if (crc.width == 0) CBF_ErrValueTooSmall();
    crc.polynomial = CrcValue("<polynomial>");
    crc.reflectIn = CrcValue("<reflectin>");
    crc.reflectOut = CrcValue("<reflectout>");
    crc.initial = CrcValue(" <init>  ");
    crc.finalXor = CrcValue("  <xor>  ");
  }
  CBF_EndOfArgs();
  EMU_ResolveDataAccess(&start);
  end.access = start.access;
  if (end.offset < start.offset) CBF_ErrSyntax();
  const SumAlgorithm algorithm = g_sum.algorithm;
  DataChecksum sum(algorithm, crc, EMU_IsLittleEndian() != 0);
  // 64 bits: the whole address space is 2^32 bytes long.
  const std::uint64_t length = static_cast<std::uint64_t>(end.offset) - start.offset + 1;
  std::vector<std::uint8_t> buffer(4096);
  const bool complete = DATA_SumWalk(start, length, [&](const AddressValue& at, std::uint32_t n) {
    if (EMU_ReadMemoryWidth(&at, n, 0, buffer.data()) != 1) {
      EMU_RaiseLastError();
      WIN_Throw();
    }
    sum.Add(buffer.data(), n);
    return true;
  });
  if (!complete) {
    WIN_ErrInterrupted();
    return 1;
  }
  const std::uint32_t result = sum.Result();
  g_sum.result = result;
  char hex[16];
  FMT_Hex32(hex, result);
  WIN_Info(std::string(AlgorithmName(algorithm)) + ": " + RangeText(start, end) + " = " + std::string(hex, 8) +
           " (" + std::to_string(result) + ")");
  return 1;
}

void DATA_FnSum(void* result, const void* const*) {
  const std::uint64_t value = g_sum.result;
  std::memcpy(result, &value, sizeof value);
}

// ---- Data.CHAINFind ----------------------------------------------------------------------------

namespace {

struct ChainFindState {
  std::vector<AddressValue> ranges;  // start and end of each /Address range
  bool haveRanges = false;
};
ChainFindState g_chain;
void ChainReset() { g_chain = ChainFindState{}; }
KvnResetRegistration g_chainReset(ChainReset);

int SetAddressRanges(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(0x200200);
  if (kind != static_cast<int>(kParAddressRange)) CBF_ErrSyntax();
  const ParserResult& r = PAR_Result();
  g_chain.ranges.clear();
  for (int k = 0; k + 1 < r.Count(); k += 2) {
    g_chain.ranges.push_back(EMU_ResultAddress(k));
    g_chain.ranges.push_back(EMU_ResultAddress(k + 1));
  }
  g_chain.haveRanges = true;
  return 1;
}

CommandEntry g_chainOptions[] = {
    {kCmdOption, "A", "ADDRESS", " Address ", 0, &SetAddressRanges, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool InRanges(std::uint32_t offset) {
  for (std::size_t k = 0; k + 1 < g_chain.ranges.size(); k += 2)
    if (offset >= g_chain.ranges[k].offset && offset <= g_chain.ranges[k + 1].offset) return true;
  return false;
}

// An element counter: "0x<hex> (<decimal>.)".
std::string CounterText(std::uint32_t count) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", count);
  return std::string(hex) + " (" + std::to_string(count) + ".)";
}

// "<lead>[<node>, element ]0x<count> (<count>.), last node: <last>"; a
// reported node becomes the track address.
void Report(const char* lead, const AddressValue* node, std::uint32_t count, const AddressValue& last,
            bool found) {
  std::string line = lead;
  if (node) line += AddressText(*node) + ", element ";
  line += CounterText(count) + ", last node: " + AddressText(last);
  if (node) {
    if (found) ZEV_FoundFlag() = 1;
    EMU_SetTrackProgramAddress(node);
    EMU_SetTrackDataAddress(node);
  }
  WIN_Info(line);
}

// "loop: node <node> repeats element <M> at element <N>, last node: <last>";
// the node becomes the track address.
void LoopReport(const AddressValue& node, std::uint32_t first, std::uint32_t again, const AddressValue& last) {
  WIN_Info("loop: node " + AddressText(node) + " repeats element " + CounterText(first) + " at element " +
           CounterText(again) + ", last node: " + AddressText(last));
  EMU_SetTrackProgramAddress(&node);
  EMU_SetTrackDataAddress(&node);
}

// The offset of the node a link leads to; false when the link cannot be
// read (the error is pending).
bool NextNode(const AddressValue& node, std::uint32_t linkOffset, std::uint32_t* next) {
  const AddressValue link{node.offset + linkOffset, node.access};
  return EMU_ReadLong(&link, next) == 1;
}

// The ring a walk has run into: the first element whose node comes again
// and the element at which it comes again, for a loop of the given length
// (the list is walked once more from the start, without storing its nodes).
struct Repeat {
  std::uint32_t first = 0;  // element first holding the node
  AddressValue node;
  AddressValue last;        // the node whose link closes the ring
};
bool FindRepeat(const AddressValue& start, std::uint32_t linkOffset, std::uint32_t length, Repeat* out) {
  AddressValue slow = start;
  AddressValue fast = start;
  AddressValue beforeFast = start;
  for (std::uint32_t i = 0; i < length; ++i) {
    beforeFast = fast;
    if (!NextNode(fast, linkOffset, &fast.offset)) return false;
  }
  std::uint32_t first = 0;
  while (slow.offset != fast.offset) {
    beforeFast = fast;
    if (!NextNode(slow, linkOffset, &slow.offset) || !NextNode(fast, linkOffset, &fast.offset)) return false;
    ++first;
  }
  *out = Repeat{first, slow, beforeFast};
  return true;
}

}  // namespace

int DATA_ChainFindCommand(std::uintptr_t) {
  g_chain.ranges.clear();
  g_chain.haveRanges = false;
  const int kind = CBF_GetAddressArgument(0x200100);
  if (kind != static_cast<int>(kParAddress)) CBF_ErrSyntax();
  AddressValue node = EMU_ResultAddress();
  if (CBF_ValueArg(" <offset> ") == static_cast<int>(kParEmpty)) CBF_ErrSyntax();
  const auto linkOffset = static_cast<std::uint32_t>(CBF_ArgResult().value);
  CBF_Options(g_chainOptions);
  CBF_EndOfArgs();
  ZEV_FoundFlag() = 0;
  EMU_ResolveDataAccess(&node);
  // Links are the target's pointers: 32 bits in the target's byte order.
  // A list that runs into a ring is stopped at the first node that comes
  // again: the walk keeps one node to compare with, moved on to the current
  // node whenever the count reaches the next power of two (so a ring of
  // length L is met within L elements of the walk entering it, whatever
  // its length), and then finds the first repeat by walking once more.
  const AddressValue start = node;
  std::uint32_t count = 0;
  AddressValue previous = node;
  AddressValue mark = node;
  std::uint32_t markElement = 0;
  std::uint64_t nextMove = 1;
  for (;;) {
    if (WIN_CheckBreak()) {
      Report("stopped at ", &node, count, previous, true);
      return 1;
    }
    if (g_chain.haveRanges && InRanges(node.offset)) {
      Report("address found at ", &node, count, previous, true);
      return 1;
    }
    std::uint32_t value = 0;
    if (!NextNode(node, linkOffset, &value)) {
      Report("emulator error at ", &node, count, previous, true);
      EMU_RaiseLastError();
      WIN_Throw();
    }
    if (value == 0 || value == 0xFFFFFFFFu) {
      Report("not found, number of elements: ", nullptr, count, node, false);
      return 1;
    }
    ++count;
    previous = node;
    node.offset = value;
    if (node.offset == mark.offset) {
      // The ring's length is the distance from the mark.
      const std::uint32_t length = count - markElement;
      Repeat r;
      if (!FindRepeat(start, linkOffset, length, &r)) {
        Report("emulator error at ", &node, count, previous, true);
        EMU_RaiseLastError();
        WIN_Throw();
      }
      // Not a find: FOUND() stays false, so that a script can tell.
      LoopReport(r.node, r.first, r.first + length, r.last);
      return 1;
    }
    if (count == nextMove) {
      mark = node;
      markElement = count;
      nextMove *= 2;
    }
  }
}
