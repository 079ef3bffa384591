// Encrypted files: scripts and description files that can be run but not read.
//
// An encrypted file is a 64-byte header followed by the plain file enciphered
// with DES (FIPS 46) in 8-byte blocks, each block on its own (ECB); the last
// block is filled up with zero bytes.
//
//   offset  size  content
//   0       30    kind text, padded with blanks ("korvane encrypted cmm file    ")
//   30      1     0x1A
//   31      1     0x00
//   32      4     length of the plain file (little-endian)
//   36      28    zero
//   64      ...   the enciphered blocks
//
// Bits of the 8 bytes: bit j (0 = least significant) of byte k is DES bit
// 8k + j + 1, i.e. each byte's bit order is reversed around a byte-oriented
// DES.  The DES key comes from a key text: its bits are folded onto 64 key
// bits by XOR (character c gives key bits 8c .. 8c + 7, modulo 64).
//
// Scripts run with plain DO use the built-in key text; DODECRYPT and the
// peripheral-file commands take the user's key, scrambled first with the XOR
// row of the file kind.  The built-in key text and the XOR rows are build
// settings (KVN_CRYPT_KEY, KVN_CRYPT_XOR_ROW0..2): programs that exchange
// encrypted files must be built with the same values.  Nothing here ever
// shows them.
//
// DES stays only because the file format needs it; it protects nothing
// against a determined reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct BufferedFile;

inline constexpr std::size_t kCryptHeaderSize = 64;
inline constexpr std::size_t kCryptMagicSize = 32;   // kind text, 0x1A, 0x00
inline constexpr std::size_t kCryptBlockSize = 8;

// The file kinds; each names its header text and its XOR row.
enum class CryptKind : int {
  Any = 0,         // "korvane encrypted file"
  Script = 1,      // "korvane encrypted cmm file"
  Peripheral = 2,  // "korvane encrypted per file"
};

// The 32 magic bytes of a kind (kind text padded with blanks, 0x1A, 0x00).
const std::uint8_t* CRYPT_Magic(CryptKind kind);
// True when data holds at least the 32 magic bytes of the kind.
bool CRYPT_MatchesMagic(std::span<const std::uint8_t> data, CryptKind kind);
// The header of a file of the kind with the plain length.
std::array<std::uint8_t, kCryptHeaderSize> CRYPT_MakeHeader(CryptKind kind, std::uint32_t plainLength);

// Plain DO: true when the first line of a script file (length bytes read, the
// line end not counted) is the magic of an encrypted file of any kind; the
// loader then loads the file again through CRYPT_ReadScript.
bool CRYPT_IsEncryptedLine(const char* line, std::size_t length);

// Scrambles a zero-terminated text in place with the XOR row of a kind
// (0, 1 or 2); scrambling twice gives the text back as long as no character
// equals its row byte (such a character ends the scrambled text).
void CRYPT_XorText(char* text, int row);

// The key schedule of one key: 16 round keys, ordered for one direction.
// The schedule is wiped when the context goes.
class DesContext {
 public:
  DesContext() = default;
  ~DesContext();
  DesContext(const DesContext&) = delete;
  DesContext& operator=(const DesContext&) = delete;

  std::array<std::array<std::uint8_t, 8>, 16> roundKeys{};  // 8 groups of 6 bits per round
  bool decrypting = false;                                    // the order of roundKeys
};

// Derives the key from a zero-terminated key text (any length).
std::unique_ptr<DesContext> CRYPT_DesCreate(const char* keyText);
// Enciphers (decrypt 0) or deciphers (decrypt 1) one 8-byte block in place.
void CRYPT_DesBlock(DesContext& context, std::uint8_t* block, int decrypt);

// Overwrites memory that held a key, in a way the compiler keeps.
void CRYPT_Wipe(void* data, std::size_t size);

// ---- Reading an encrypted script (the script loader) ---------------------------
// Room that the text of an encrypted script of this file length needs: every
// enciphered byte gives at most one text byte, the last line's terminator and
// three zero bytes end it.
std::size_t CRYPT_ScriptTextRoom(std::uint64_t fileLength);

// Reads an encrypted script from the start of the file (opened for reading,
// without text mode).  keyText: the user's key already scrambled with row 1
// (DODECRYPT), or null for the built-in key (plain DO).  The header must be
// the script magic ("#crypt_invmagic" otherwise).  Every block is deciphered;
// LF ends a line, CR is dropped, every other byte is text; zero bytes at
// the end are the padding of the last block and go, other zero bytes read as
// blanks.  The lines are stored zero-terminated back to back in text, three
// zero bytes after the last; the result is the number of lines (line ends
// + 1).
// A line longer than a script line may be raises "#zev_errsyntax" with its
// line number as the search item; read errors raise the file layer's error.
// Text beyond the room of the buffer is not stored (a buffer of
// CRYPT_ScriptTextRoom(length) bytes always suffices).
int CRYPT_ReadScript(BufferedFile* file, const char* keyText, std::span<char> text);

// True when the build uses the default key text and XOR rows (the committed
// encrypted test fixtures are made with them).
bool CRYPT_DefaultSettings();
