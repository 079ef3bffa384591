// The LZW packer and unpacker of the "KVN" container.
//
// The packer keeps a string table of 1024 entries and finds the current match
// through a hash of 2509 slots: one probe sequence per input byte.  A slot's
// entry is the match when length, first and last byte agree and, for longer
// strings, when the entry extends the code of the match without its last byte
// (strings in the hash are unique, so that code names those bytes; no byte
// comparison is needed).  The decoder keeps the whole string of each entry,
// so that a code is one copy.
#include "core/host/lzw.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/mem.h"
#include "core/host/progress.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/host/unpackbound.h"

namespace {

constexpr int kCodes = 1024;
constexpr int kFirstCode = 258;
constexpr int kWidenCode = 256;
constexpr int kResetCode = 257;
constexpr int kStartWidth = 9;
constexpr int kMaxWidth = 10;
constexpr int kHashSlots = 2509;
constexpr int kHashStep = 23;
// A match found in the dictionary with this length is not extended further,
// so strings in the code stream stay below it.
constexpr std::size_t kMatchLimit = 29;

struct PackTables {
  struct Entry {
    std::uint32_t length;
    std::uint16_t prefix;  // the code of the string without its last byte
    std::uint8_t bytes[kLzwMaxString];
  };
  struct Slot {
    std::uint16_t used;
    std::uint16_t code;
  };
  Entry strings[kCodes];
  Slot hash[kHashSlots];
};

// The one packing job.
struct LzwPacker {
  std::unique_ptr<PackTables> tables;
  std::uint8_t match[kLzwMaxString] = {};
  std::size_t matchLength = 0;
  int previous = 0;
  int next = kFirstCode;
  int width = kStartWidth;
  int limit = 512;
  std::uint32_t bits = 0;  // the partial output byte
  int bitCount = 0;
  std::uint64_t length = 0;  // of the data packed, for the check block
  std::uint32_t crc = 0;
};
LzwPacker g_lzw;

void LzwReset() { g_lzw = LzwPacker{}; }
KvnResetRegistration g_lzwReset(LzwReset);

// Writes codes least significant bit first.
class BitWriter {
 public:
  BitWriter(LzwPacker& p, std::uint8_t* out) : p_(p), out_(out) {}
  void Put(int code) {
    p_.bits |= static_cast<std::uint32_t>(code) << p_.bitCount;
    p_.bitCount += p_.width;
    while (p_.bitCount >= 8) {
      out_[n_++] = static_cast<std::uint8_t>(p_.bits);
      p_.bits >>= 8;
      p_.bitCount -= 8;
    }
  }
  std::size_t Written() const { return n_; }

 private:
  LzwPacker& p_;
  std::uint8_t* out_;
  std::size_t n_ = 0;
};

void ClearHash(PackTables& t) { std::memset(t.hash, 0, sizeof t.hash); }

// The check block: a tag, the length and the CRC-32 of the data, 80 bits
// from the lowest on, each a run of control codes at width 9: a 0 is a reset
// (257), a 1 a widening (256) and a reset at width 10; then such runs fill
// the block to exactly kCheckBits, a whole number of bytes.  It begins on a
// byte boundary at width 9.
constexpr std::uint32_t kCheckTag = 0xC4EC;
constexpr int kCheckPayloadBits = 80;
constexpr std::uint64_t kCheckBits = 8 * kLzwCheckSize;
constexpr int kZeroBits = kStartWidth;                // a 0: 257
constexpr int kOneBits = kStartWidth + kMaxWidth;     // a 1: 256, then 257 at width 10
// The rest after the payload is filled when it holds the ones it needs (at
// most 8 of them).
static_assert(kCheckBits >= kCheckPayloadBits * kOneBits + 8 * kOneBits, "the block holds the payload and its filling");

void PutCheck(LzwPacker& p, BitWriter& out) {
  // Width 9 and a byte boundary first: each reset at width 9 moves the bit
  // position on by one.
  out.Put(kResetCode);
  p.width = kStartWidth;
  while (p.bitCount != 0) out.Put(kResetCode);
  std::uint64_t used = 0;
  auto bit = [&](bool one) {
    if (one) {
      out.Put(kWidenCode);
      p.width = kMaxWidth;
      out.Put(kResetCode);
      p.width = kStartWidth;
      used += kOneBits;
    } else {
      out.Put(kResetCode);
      used += kZeroBits;
    }
  };
  const std::uint32_t length = static_cast<std::uint32_t>(p.length);
  for (int i = 0; i < 16; ++i) bit((kCheckTag >> i) & 1);
  for (int i = 0; i < 32; ++i) bit((length >> i) & 1);
  for (int i = 0; i < 32; ++i) bit((p.crc >> i) & 1);
  // The rest: ones as many as the rest modulo 9 (19 bits each, 1 modulo 9),
  // then zeros of 9 bits.
  const std::uint64_t rest = kCheckBits - used;
  const std::uint64_t ones = rest % kZeroBits;
  for (std::uint64_t i = 0; i < ones; ++i) bit(true);
  for (std::uint64_t i = 0; i < (rest - ones * kOneBits) / kZeroBits; ++i) bit(false);
}

}  // namespace

// ---- Packer ---------------------------------------------------------------------------

int LZW_PackBegin(std::uint8_t first) {
  g_lzw = LzwPacker{};
  try {
    g_lzw.tables = std::make_unique<PackTables>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ClearHash(*g_lzw.tables);
  g_lzw.match[0] = first;
  g_lzw.matchLength = 1;
  g_lzw.previous = first;
  g_lzw.length = 1;
  g_lzw.crc = ZIP_Crc32(0, &first, 1);
  return 1;
}

long LZW_Pack(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  LzwPacker& p = g_lzw;
  if (!p.tables || output.size() < LZW_PackBound(input.size())) return -1;
  PackTables& t = *p.tables;
  p.length += input.size();
  p.crc = ZIP_Crc32(p.crc, input.data(), input.size());
  BitWriter out(p, output.data());
  for (const std::uint8_t c : input) {
    p.match[p.matchLength++] = c;
    const std::size_t length = p.matchLength;
    const std::uint8_t m0 = p.match[0];
    const std::uint32_t m1 = length > 1 ? p.match[1] : 0;
    const std::uint32_t m2 = length > 2 ? p.match[2] : 0;
    int h = static_cast<int>((m0 + 256 * m1 + 65536 * m2 + 359 * static_cast<std::uint32_t>(length)) % kHashSlots);
    bool found = false;
    for (;;) {
      const PackTables::Slot& slot = t.hash[h];
      if (!slot.used) break;
      const PackTables::Entry& e = t.strings[slot.code];
      if (e.length == length && e.bytes[0] == m0 && e.bytes[length - 1] == c &&
          (length < 3 || e.prefix == p.previous)) {
        found = true;
        break;
      }
      h = (h + kHashStep) % kHashSlots;
    }
    if (found && length < kMatchLimit) {
      p.previous = t.hash[h].code;
      continue;
    }
    if (!found) t.hash[h] = PackTables::Slot{1, static_cast<std::uint16_t>(p.next)};
    out.Put(p.previous);
    PackTables::Entry& entry = t.strings[p.next];
    entry.length = static_cast<std::uint32_t>(length);
    entry.prefix = static_cast<std::uint16_t>(p.previous);
    std::memcpy(entry.bytes, p.match, length);
    if (++p.next == kCodes) {
      out.Put(kResetCode);
      ClearHash(t);
      p.limit = 512;
      p.width = kStartWidth;
      p.next = kFirstCode;
    } else if (p.next == p.limit) {
      p.limit *= 2;
      out.Put(kWidenCode);
      ++p.width;
    }
    p.match[0] = c;
    p.matchLength = 1;
    p.previous = c;
  }
  return static_cast<long>(out.Written());
}

long LZW_PackEnd(std::span<std::uint8_t> output) {
  LzwPacker& p = g_lzw;
  if (!p.tables || output.size() < kLzwPackEndBound) return -1;
  BitWriter out(p, output.data());
  out.Put(p.previous);
  PutCheck(p, out);
  std::size_t n = out.Written();
  if (p.bitCount > 0) output[n++] = static_cast<std::uint8_t>(p.bits);
  g_lzw = LzwPacker{};
  return static_cast<long>(n);
}

// ---- Decoder --------------------------------------------------------------------------

std::unique_ptr<LzwDecoder> LZW_NewDecoder() {
  std::unique_ptr<LzwDecoder> d;
  try {
    d = std::make_unique<LzwDecoder>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Every entry starts as a single byte, so a code beyond the defined
  // entries gives the byte of its low 8 bits.
  for (int i = 0; i < kCodes; ++i) {
    d->strings[static_cast<std::size_t>(i)][0] = static_cast<std::uint8_t>(i);
    d->lengths[static_cast<std::size_t>(i)] = 1;
  }
  return d;
}

void LZW_FreeDecoder(std::unique_ptr<LzwDecoder>& decoder) { decoder.reset(); }

bool LZW_DecoderHasInput(const LzwDecoder& d) {
  return d.pendingStart < d.pendingEnd || d.inputLeft > 0 || d.bitCount >= d.width;
}

long LZW_Decode(LzwDecoder& d, const std::uint8_t* input, std::size_t length, std::span<std::uint8_t> output) {
  if (input) {
    d.input = input;
    d.inputLeft = length;
  }
  std::size_t produced = 0;
  if (d.pendingStart < d.pendingEnd) {
    const std::size_t n = std::min(d.pendingEnd - d.pendingStart, output.size());
    std::memcpy(output.data(), d.pending.data() + d.pendingStart, n);
    d.pendingStart += n;
    produced = n;
  }
  // The hot state lives in locals while the loop runs (the output bytes it
  // writes could otherwise alias it) and goes back into the decoder on
  // every way out.
  struct State {
    LzwDecoder& d;
    std::uint64_t bits;
    int bitCount, width, next, previous;
    const std::uint8_t* input;
    std::size_t inputLeft;
    std::uint32_t controlRun;
    std::uint64_t strayCodes;
    ~State() {
      d.bits = static_cast<std::uint32_t>(bits);
      d.bitCount = bitCount;
      d.width = width;
      d.next = next;
      d.previous = previous;
      d.input = input;
      d.inputLeft = inputLeft;
      d.controlRun = controlRun;
      d.strayCodes = strayCodes;
    }
  } st{d, d.bits, d.bitCount, d.width, d.next, d.previous, d.input, d.inputLeft, d.controlRun, d.strayCodes};
  auto* const strings = d.strings.data();
  std::uint8_t* const lengths = d.lengths.data();
  std::uint8_t* const out = output.data();
  const std::size_t size = output.size();
  while (produced < size) {
    // Whole bytes while they fit below the carried bits; no more than 32
    // bits stay carried between calls.
    if (st.bitCount < st.width) {
      while (st.bitCount <= 24 && st.inputLeft > 0) {
        st.bits |= static_cast<std::uint64_t>(*st.input++) << st.bitCount;
        st.bitCount += 8;
        --st.inputLeft;
      }
      if (st.bitCount < st.width) break;  // the rest comes with the next piece
    }
    const int code = static_cast<int>(st.bits & ((1u << st.width) - 1));
    st.bits >>= st.width;
    st.bitCount -= st.width;
    if (code == kWidenCode) {
      ++st.controlRun;
      if (++st.width > kMaxWidth) return -1;
      continue;
    }
    if (code == kResetCode) {
      ++st.controlRun;
      // The dictionary is emptied: the entries defined since the last reset
      // are single bytes again.
      for (int i = kFirstCode; i < st.next; ++i) {
        strings[i][0] = static_cast<std::uint8_t>(i);
        lengths[i] = 1;
      }
      st.width = kStartWidth;
      st.next = kFirstCode;
      st.previous = -1;
      continue;
    }
    st.controlRun = 0;
    // A code past the next entry (or the next one with no string before it)
    // reads as its low byte, but no packer writes one.
    if (code >= kFirstCode && (code > st.next || (code == st.next && st.previous < 0))) ++st.strayCodes;
    if (st.previous >= 0 && st.next < kCodes) {
      // The new entry: the previous string and the first byte of this one
      // (for the entry being defined right now, the previous string's first).
      const std::size_t length = lengths[st.previous];
      if (length + 1 > kLzwMaxString) return -1;
      auto& entry = strings[st.next];
      const std::uint8_t last = code == st.next ? strings[st.previous][0] : strings[code][0];
      entry = strings[st.previous];
      entry[length] = last;
      lengths[st.next] = static_cast<std::uint8_t>(length + 1);
      ++st.next;
    }
    st.previous = code;

    // The string: straight into the output when it fits (a whole table row
    // when there is room for it), else into the pending bytes.
    const std::size_t n = lengths[code];
    const std::size_t room = size - produced;
    if (room >= kLzwMaxString) {
      std::memcpy(out + produced, strings[code].data(), kLzwMaxString);
      produced += n;
    } else if (n <= room) {
      std::memcpy(out + produced, strings[code].data(), n);
      produced += n;
    } else {
      std::memcpy(d.pending.data(), strings[code].data(), n);
      std::memcpy(out + produced, d.pending.data(), room);
      d.pendingStart = room;
      d.pendingEnd = n;
      produced += room;
    }
  }
  return static_cast<long>(produced);
}

bool LZW_ReadCheck(std::span<const std::uint8_t> block, LzwCheck* check) {
  if (block.size() != kLzwCheckSize) return false;
  std::uint64_t at = 0;
  auto code = [&](int width) -> int {
    if (at + static_cast<std::uint64_t>(width) > kCheckBits) return -1;
    int v = 0;
    for (int i = 0; i < width; ++i, ++at) v |= ((block[at / 8] >> (at % 8)) & 1) << i;
    return v;
  };
  // One bit: 0 or 1, or -1 for anything but the two runs.
  auto bit = [&]() -> int {
    const int c = code(kStartWidth);
    if (c == kResetCode) return 0;
    if (c != kWidenCode) return -1;
    return code(kMaxWidth) == kResetCode ? 1 : -1;
  };
  std::uint32_t words[3] = {};
  const int sizes[3] = {16, 32, 32};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < sizes[w]; ++i) {
      const int b = bit();
      if (b < 0) return false;
      words[w] |= static_cast<std::uint32_t>(b) << i;
    }
  if (words[0] != kCheckTag) return false;
  while (at < kCheckBits)
    if (bit() < 0) return false;
  if (check) *check = LzwCheck{words[1], words[2]};
  return true;
}

// ---- Files ----------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'V', 'N', 0};
constexpr std::uint64_t kContainerLimit = 0x100000000ull;

int FileError() {
  TRAP_ShowError(FILE_LastErrorKey());
  return -1;
}

int Corrupt() {
  TRAP_ShowError("#com_unpackf");
  return -1;
}

// Progress in steps of 1/200 of the total.
class Progress {
 public:
  Progress(const char* text, std::uint64_t total) : text_(text), total_(total), step_(std::max<std::uint64_t>(total / 200, 1)) {
    PROGRESS_StatusText(0, text);
  }
  void Update(std::uint64_t done) {
    if (done < next_ || total_ == 0) return;
    next_ = (done / step_ + 1) * step_;
    PROGRESS_Set(static_cast<int>(std::min<std::uint64_t>(done * 100 / total_, 100)), text_);
  }

 private:
  const char* text_;
  std::uint64_t total_;
  std::uint64_t step_;
  std::uint64_t next_ = 0;
};

// Ends a packing job that an error or a break left open.
struct PackJobGuard {
  ~PackJobGuard() { g_lzw = LzwPacker{}; }
};

}  // namespace

int LZW_UnpackFile(BufferedFile* input, BufferedFile* output, const UnpackBound* bound, bool* checked) {
  if (checked) *checked = false;
  std::uint8_t header[kLzwHeaderSize];
  const long got = FILE_Read(input, header, static_cast<long>(sizeof header));
  if (got < 0) return FileError();
  if (got != static_cast<long>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return Corrupt();
  const std::uint64_t total = LoadU32LE(header + 4);

  // The check block ends the file; it is read before the stream so that the
  // data is checked as it is restored.
  LzwCheck check;
  bool hasCheck = false;
  const std::int64_t streamAt = FILE_Tell64(input);
  const std::uint64_t fileLength = FILE_GetLength64(input);
  if (streamAt >= 0 && fileLength >= static_cast<std::uint64_t>(streamAt) + kLzwCheckSize) {
    std::uint8_t block[kLzwCheckSize];
    const auto at = static_cast<std::int64_t>(fileLength - kLzwCheckSize);
    if (FILE_Seek64(input, at) != at) return FileError();
    const long n = FILE_Read(input, block, static_cast<long>(sizeof block));
    if (n < 0) return FileError();
    hasCheck = n == static_cast<long>(sizeof block) && LZW_ReadCheck(block, &check);
    if (FILE_Seek64(input, streamAt) != streamAt) return FileError();
  }
  if (hasCheck && check.length != total) return Corrupt();

  Progress progress("Unpacking...", total);
  std::unique_ptr<LzwDecoder> decoder = LZW_NewDecoder();
  if (!decoder) {
    MEM_ReportOutOfMemory();
    return -1;
  }
  UnpackLimiter declared(bound);
  std::vector<std::uint8_t> in(kLzwPiece);
  std::vector<std::uint8_t> out(kLzwPiece);
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  for (;;) {
    if (PROGRESS_CheckBreak()) {
      PROGRESS_Interrupted();
      return -1;
    }
    const long n = FILE_Read(input, in.data(), static_cast<long>(in.size()));
    if (n < 0) return FileError();
    if (n == 0) break;
    const std::uint8_t* piece = in.data();
    std::size_t length = static_cast<std::size_t>(n);
    do {
      const long made = LZW_Decode(*decoder, piece, length, out);
      piece = nullptr;
      length = 0;
      if (made < 0) return Corrupt();
      // The header bounds the output, and so does the length the data
      // declares of itself: a stream that makes more is corrupt.
      if (produced + static_cast<std::uint64_t>(made) > total ||
          !declared.Admit(out.data(), static_cast<std::size_t>(made), produced))
        return Corrupt();
      if (made > 0 && FILE_Write(output, out.data(), made) != made) return FileError();
      if (hasCheck) crc = ZIP_Crc32(crc, out.data(), static_cast<std::size_t>(made));
      produced += static_cast<std::uint64_t>(made);
      progress.Update(produced);
    } while (LZW_DecoderHasInput(*decoder));
  }
  if (produced != total || decoder->strayCodes > 0 || !declared.Complete(produced)) return Corrupt();
  if (hasCheck ? crc != check.crc : decoder->controlRun > 0) {
    // Data that differs from its check, or a stream that ends in control
    // codes that are no check block (a damaged one).
    return Corrupt();
  }
  if (checked) *checked = hasCheck;
  return 1;
}

int LZW_UnpackFile(BufferedFile* input, BufferedFile* output) { return LZW_UnpackFile(input, output, nullptr, nullptr); }

int LZW_PackFile(BufferedFile* input, BufferedFile* output) {
  const std::int64_t start = FILE_Tell64(input);
  const std::uint64_t length = FILE_GetLength64(input) - static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
  if (length >= kContainerLimit) {
    TRAP_ShowError("!!File too large for PACK");
    return -1;
  }
  Progress progress("Packing...", length);
  const std::int64_t headerAt = FILE_Tell64(output);
  std::uint8_t header[kLzwHeaderSize] = {'K', 'V', 'N', 0};
  StoreU32LE(header + 4, static_cast<std::uint32_t>(length));

  std::vector<std::uint8_t> in(kLzwPiece);
  std::vector<std::uint8_t> out(LZW_PackBound(kLzwPiece));
  long n = FILE_Read(input, in.data(), static_cast<long>(in.size()));
  if (n < 0) return FileError();
  if (n == 0) {
    StoreU32LE(header + 4, 0);
    return FILE_Write(output, header, sizeof header) == static_cast<long>(sizeof header) ? 1 : FileError();
  }
  PackJobGuard guard;
  if (!LZW_PackBegin(in[0])) {
    MEM_ReportOutOfMemory();
    return -1;
  }
  if (FILE_Write(output, header, sizeof header) != static_cast<long>(sizeof header)) return FileError();
  std::uint64_t done = 0;
  std::size_t skip = 1;  // the first byte started the job
  for (;;) {
    done += static_cast<std::uint64_t>(n);
    if (done >= kContainerLimit) {
      TRAP_ShowError("!!File too large for PACK");
      return -1;
    }
    const std::span<const std::uint8_t> piece(in.data() + skip, static_cast<std::size_t>(n) - skip);
    skip = 0;
    const long made = LZW_Pack(piece, out);
    if (made < 0 || FILE_Write(output, out.data(), made) != made) return FileError();
    progress.Update(done);
    if (PROGRESS_CheckBreak()) {
      PROGRESS_Interrupted();
      return -1;
    }
    n = FILE_Read(input, in.data(), static_cast<long>(in.size()));
    if (n < 0) return FileError();
    if (n == 0) break;
  }
  const long made = LZW_PackEnd(out);
  if (made < 0 || FILE_Write(output, out.data(), made) != made) return FileError();
  if (done != length) {
    // The input changed while it was read: the header names what was packed.
    StoreU32LE(header + 4, static_cast<std::uint32_t>(done));
    const std::int64_t end = FILE_Tell64(output);
    if (FILE_Seek64(output, headerAt) < 0 || FILE_Write(output, header, sizeof header) != static_cast<long>(sizeof header) ||
        FILE_Seek64(output, end) < 0)
      return FileError();
  }
  return 1;
}
