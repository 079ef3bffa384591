// Encrypted files: header kinds, XOR rows, key folding and DES-ECB.
//
// The DES here is the plain FIPS 46 algorithm, table driven: the initial and
// final permutations (with the per-byte bit reversal of the file format
// folded in) are byte-indexed tables, and the S-boxes are merged with the
// permutation P.  All tables are built at compile time.
#include "core/host/crypt.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"

// The build settings (CMake cache values KVN_CRYPT_KEY and
// KVN_CRYPT_XOR_ROW0..2), as hexadecimal texts.
#ifndef KVN_CRYPT_KEY_HEX
#error "KVN_CRYPT_KEY_HEX is set by the build"
#endif
#ifndef KVN_CRYPT_XOR_ROW0
#error "KVN_CRYPT_XOR_ROW0..2 are set by the build"
#endif
#ifndef KVN_CRYPT_SETTINGS_DEFAULT
#define KVN_CRYPT_SETTINGS_DEFAULT 0
#endif

namespace {

// ---- Build settings --------------------------------------------------------------------

constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

template <std::size_t N>
constexpr std::array<std::uint8_t, N> FromHex(const char* hex) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw "the crypt settings must be hexadecimal";  // fails the constant evaluation
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

constexpr std::size_t HexLength(const char* hex) {
  std::size_t n = 0;
  while (hex[n]) ++n;
  return n;
}

constexpr std::size_t kKeyLength = 10;
static_assert(HexLength(KVN_CRYPT_KEY_HEX) == 2 * kKeyLength, "the built-in key text has 10 characters");
static_assert(HexLength(KVN_CRYPT_XOR_ROW0) == 16 && HexLength(KVN_CRYPT_XOR_ROW1) == 16 &&
                  HexLength(KVN_CRYPT_XOR_ROW2) == 16,
              "each XOR row has 8 bytes");

constexpr std::array<std::uint8_t, kKeyLength> kBuiltInKey = FromHex<kKeyLength>(KVN_CRYPT_KEY_HEX);
constexpr std::array<std::array<std::uint8_t, 8>, 3> kXorRows = {
    FromHex<8>(KVN_CRYPT_XOR_ROW0), FromHex<8>(KVN_CRYPT_XOR_ROW1), FromHex<8>(KVN_CRYPT_XOR_ROW2)};

// ---- Header kinds -------------------------------------------------------------------------

constexpr std::array<std::uint8_t, kCryptMagicSize> MakeMagic(const char* text) {
  std::array<std::uint8_t, kCryptMagicSize> m{};
  std::size_t i = 0;
  for (; text[i]; ++i) m[i] = static_cast<std::uint8_t>(text[i]);
  for (; i < 30; ++i) m[i] = ' ';
  m[30] = 0x1A;
  m[31] = 0x00;
  return m;
}

constexpr std::array<std::array<std::uint8_t, kCryptMagicSize>, 3> kMagics = {
    MakeMagic("korvane encrypted file"), MakeMagic("korvane encrypted cmm file"),
    MakeMagic("korvane encrypted per file")};

// ---- DES tables (FIPS 46; positions count from 1 at the most significant bit) ----------------

constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr std::uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4,  2,  11, 6,  7, 12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9, 3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1, 2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15, 13, 8, 11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8, 0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1, 4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9, 3,  14, 5,  0,  12, 7, 1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2, 7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Output bit i (from 1 at the top of an outBits-wide result) is input bit
// table[i - 1] (from 1 at the top of an inBits-wide input).
constexpr std::uint64_t Permute(std::uint64_t in, const std::uint8_t* table, int outBits, int inBits) {
  std::uint64_t out = 0;
  for (int i = 0; i < outBits; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1);
  return out;
}

constexpr std::uint8_t ReverseByte(std::uint64_t v) {
  std::uint8_t r = 0;
  for (int j = 0; j < 8; ++j) r = static_cast<std::uint8_t>(r | (((v >> j) & 1) << (7 - j)));
  return r;
}

constexpr std::uint64_t ReverseEachByte(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int k = 0; k < 8; ++k) r |= static_cast<std::uint64_t>(ReverseByte((v >> (8 * k)) & 0xFF)) << (8 * k);
  return r;
}

using ByteTable = std::array<std::array<std::uint64_t, 256>, 8>;

// Initial permutation of block byte k with value v; the byte's bit order is
// reversed first (bit j of byte k is DES bit 8k + j + 1).
constexpr ByteTable MakeInitialTable() {
  ByteTable t{};
  for (int k = 0; k < 8; ++k)
    for (int v = 0; v < 256; ++v)
      t[k][v] = Permute(static_cast<std::uint64_t>(ReverseByte(v)) << (56 - 8 * k), kIP, 64, 64);
  return t;
}

// Final permutation of pre-output byte k with value v, each output byte's
// bit order reversed back.
constexpr ByteTable MakeFinalTable() {
  ByteTable t{};
  for (int k = 0; k < 8; ++k)
    for (int v = 0; v < 256; ++v)
      t[k][v] = ReverseEachByte(Permute(static_cast<std::uint64_t>(v) << (56 - 8 * k), kFP, 64, 64));
  return t;
}

// S-box i for a 6-bit group, already placed and passed through P.
constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeSpTable() {
  std::array<std::array<std::uint32_t, 64>, 8> t{};
  for (int i = 0; i < 8; ++i)
    for (int x = 0; x < 64; ++x) {
      const int row = ((x >> 4) & 2) | (x & 1);
      const int column = (x >> 1) & 0xF;
      const std::uint64_t placed = static_cast<std::uint64_t>(kS[i][row * 16 + column]) << (28 - 4 * i);
      t[i][x] = static_cast<std::uint32_t>(Permute(placed, kP, 32, 32));
    }
  return t;
}

constexpr ByteTable kInitialTable = MakeInitialTable();
constexpr ByteTable kFinalTable = MakeFinalTable();
constexpr std::array<std::array<std::uint32_t, 64>, 8> kSp = MakeSpTable();

// The round function: expansion E, key mixing, S-boxes and P.
inline std::uint32_t Feistel(std::uint32_t r, const std::array<std::uint8_t, 8>& key) {
  // The expansion reads 6 bits at positions 4i .. 4i + 5 of R (DES bit 0 is
  // bit 32): a 34-bit word with bit 32 in front and bit 1 behind.
  const std::uint64_t w = (static_cast<std::uint64_t>(r & 1) << 33) | (static_cast<std::uint64_t>(r) << 1) | (r >> 31);
  std::uint32_t f = 0;
  for (int i = 0; i < 8; ++i) f |= kSp[i][((w >> (28 - 4 * i)) & 0x3F) ^ key[i]];
  return f;
}

void Reverse(DesContext& c) {
  std::reverse(c.roundKeys.begin(), c.roundKeys.end());
  c.decrypting = !c.decrypting;
}

// ---- Reading a script -------------------------------------------------------------------

// A script line holds at most this many characters before its line end (one
// more for a last line without one), as for plain script files.
constexpr std::size_t kScriptLineMax = 4195;

[[noreturn]] void LineTooLong(int line) {
  WIN_SetSearchItem(std::to_string(line));
  WIN_Error("#zev_errsyntax");
}

}  // namespace

// ---- Header kinds ---------------------------------------------------------------------

const std::uint8_t* CRYPT_Magic(CryptKind kind) {
  const int k = std::clamp(static_cast<int>(kind), 0, 2);
  return kMagics[static_cast<std::size_t>(k)].data();
}

bool CRYPT_MatchesMagic(std::span<const std::uint8_t> data, CryptKind kind) {
  return data.size() >= kCryptMagicSize && std::memcmp(data.data(), CRYPT_Magic(kind), kCryptMagicSize) == 0;
}

std::array<std::uint8_t, kCryptHeaderSize> CRYPT_MakeHeader(CryptKind kind, std::uint32_t plainLength) {
  std::array<std::uint8_t, kCryptHeaderSize> header{};
  std::memcpy(header.data(), CRYPT_Magic(kind), kCryptMagicSize);
  StoreU32LE(header.data() + kCryptMagicSize, plainLength);
  return header;
}

bool CRYPT_IsEncryptedLine(const char* line, std::size_t length) {
  // The 32 magic bytes suffice: the length field behind them may hold the
  // line-end byte, which would cut the first line right after the magic.
  if (!line || length < kCryptMagicSize) return false;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line), length);
  return CRYPT_MatchesMagic(bytes, CryptKind::Any) || CRYPT_MatchesMagic(bytes, CryptKind::Script) ||
         CRYPT_MatchesMagic(bytes, CryptKind::Peripheral);
}

// ---- XOR rows ------------------------------------------------------------------------------

void CRYPT_XorText(char* text, int row) {
  if (!text) return;
  const auto& bytes = kXorRows[static_cast<std::size_t>(std::clamp(row, 0, 2))];
  for (std::size_t i = 0; text[i]; ++i) text[i] = static_cast<char>(text[i] ^ bytes[i % 8]);
}

// ---- DES ------------------------------------------------------------------------------------

DesContext::~DesContext() {
  CRYPT_Wipe(roundKeys.data(), sizeof roundKeys);
}

std::unique_ptr<DesContext> CRYPT_DesCreate(const char* keyText) {
  auto context = std::make_unique<DesContext>();
  // Fold the text's bits onto 64 key bits; bit j of folded byte k becomes DES
  // key bit 8k + j + 1, so each byte is reversed (its bit 7 lands in the
  // parity position, which the schedule ignores).
  std::uint8_t folded[8] = {};
  for (std::size_t i = 0; keyText && keyText[i]; ++i) folded[i % 8] ^= static_cast<std::uint8_t>(keyText[i]);
  std::uint64_t key = 0;
  for (std::uint8_t b : folded) key = (key << 8) | ReverseByte(b);
  CRYPT_Wipe(folded, sizeof folded);

  std::uint64_t cd = Permute(key, kPC1, 56, 64);
  key = 0;
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0xFFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(cd) & 0xFFFFFFF;
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    const std::uint64_t sub = Permute((static_cast<std::uint64_t>(c) << 28) | d, kPC2, 48, 56);
    for (int i = 0; i < 8; ++i)
      context->roundKeys[static_cast<std::size_t>(round)][static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>((sub >> (42 - 6 * i)) & 0x3F);
  }
  cd = 0;
  c = d = 0;
  return context;
}

void CRYPT_DesBlock(DesContext& context, std::uint8_t* block, int decrypt) {
  if ((decrypt != 0) != context.decrypting) Reverse(context);
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= kInitialTable[static_cast<std::size_t>(k)][block[k]];
  std::uint32_t l = static_cast<std::uint32_t>(v >> 32);
  std::uint32_t r = static_cast<std::uint32_t>(v);
  for (const auto& roundKey : context.roundKeys) {
    const std::uint32_t next = l ^ Feistel(r, roundKey);
    l = r;
    r = next;
  }
  // The pre-output is R16 L16.
  const std::uint64_t pre = (static_cast<std::uint64_t>(r) << 32) | l;
  std::uint64_t out = 0;
  for (int k = 0; k < 8; ++k) out |= kFinalTable[static_cast<std::size_t>(k)][(pre >> (56 - 8 * k)) & 0xFF];
  for (int k = 0; k < 8; ++k) block[k] = static_cast<std::uint8_t>(out >> (56 - 8 * k));
}

void CRYPT_Wipe(void* data, std::size_t size) {
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// ---- Reading a script ---------------------------------------------------------------------

std::size_t CRYPT_ScriptTextRoom(std::uint64_t fileLength) {
  const std::uint64_t body = fileLength > kCryptHeaderSize ? fileLength - kCryptHeaderSize : 0;
  return static_cast<std::size_t>(body) + 4;
}

int CRYPT_ReadScript(BufferedFile* file, const char* keyText, std::span<char> text) {
  std::uint8_t header[kCryptHeaderSize];
  const long got = FILE_Read(file, header, static_cast<long>(sizeof header));
  if (got < 0) WIN_Error(FILE_LastErrorKey());
  if (got != static_cast<long>(sizeof header) ||
      !CRYPT_MatchesMagic(std::span<const std::uint8_t>(header, sizeof header), CryptKind::Script))
    WIN_Error("#crypt_invmagic");

  std::unique_ptr<DesContext> des;
  if (keyText) {
    des = CRYPT_DesCreate(keyText);
  } else {
    char key[kKeyLength + 1];
    std::memcpy(key, kBuiltInKey.data(), kKeyLength);
    key[kKeyLength] = '\0';
    des = CRYPT_DesCreate(key);
    CRYPT_Wipe(key, sizeof key);
  }

  // The last line's terminator and three zero bytes end the text; nothing is
  // stored beyond the buffer.
  const std::size_t limit = text.size() >= 4 ? text.size() - 4 : 0;
  std::size_t stored = 0;
  std::size_t run = 0;  // characters since the last line end
  int lines = 1;
  std::uint8_t piece[4096];
  struct Wiper {
    std::uint8_t* data;
    std::size_t size;
    ~Wiper() { CRYPT_Wipe(data, size); }
  } wipe{piece, sizeof piece};
  bool full = false;
  auto put = [&](char c) {
    if (stored >= limit) {
      full = true;
      return false;
    }
    text[stored++] = c;
    return true;
  };
  // Zero bytes inside the text read as blanks, as in plain scripts, so that
  // the lines stay the file's lines; those at its end are the padding of the
  // last block and go.
  std::size_t zeros = 0;
  while (!full) {
    const long n = FILE_Read(file, piece, static_cast<long>(sizeof piece));
    if (n < 0) WIN_Error(FILE_LastErrorKey());
    const std::size_t blocks = static_cast<std::size_t>(n) / kCryptBlockSize;
    for (std::size_t b = 0; b < blocks && !full; ++b) {
      std::uint8_t* block = piece + b * kCryptBlockSize;
      CRYPT_DesBlock(*des, block, 1);
      for (std::size_t i = 0; i < kCryptBlockSize && !full; ++i) {
        const char c = static_cast<char>(block[i]);
        if (c == '\r') continue;
        if (c == '\0') {
          ++zeros;
          continue;
        }
        for (; zeros > 0 && !full; --zeros) {
          if (++run > kScriptLineMax + 1) LineTooLong(lines);
          put(' ');
        }
        if (c == '\n') {
          if (run > kScriptLineMax) LineTooLong(lines);
          run = 0;
          ++lines;
          put('\0');
          continue;
        }
        if (++run > kScriptLineMax + 1) LineTooLong(lines);
        put(c);
      }
    }
    // A piece that is not a whole number of blocks is the end of the file.
    if (n < static_cast<long>(sizeof piece)) break;
  }
  for (std::size_t i = 0; i < 4 && stored + i < text.size(); ++i) text[stored + i] = '\0';
  return lines;
}

bool CRYPT_DefaultSettings() { return KVN_CRYPT_SETTINGS_DEFAULT != 0; }
