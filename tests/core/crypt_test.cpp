// Encrypted files: DES with the file format's bit order, key folding, the XOR
// scramble, the header kinds and the reading of encrypted scripts.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/crypt.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "tests/support/core_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t Reverse(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int j = 0; j < 8; ++j) r = static_cast<std::uint8_t>(r | (((v >> j) & 1) << (7 - j)));
  return r;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string s;
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

Bytes Reversed(Bytes bytes) {
  for (auto& b : bytes) b = Reverse(b);
  return bytes;
}

// The DES key bytes (FIPS numbering) that a key text gives: its bits folded
// onto 8 bytes, each byte reversed.
Bytes DesKeyOf(const std::string& keyText) {
  Bytes folded(8, 0);
  for (std::size_t i = 0; i < keyText.size(); ++i) folded[i % 8] ^= static_cast<std::uint8_t>(keyText[i]);
  return Reversed(folded);
}

// The key text whose DES key is the given FIPS key (8 characters).
std::string KeyTextFor(const Bytes& desKey) {
  std::string text;
  for (std::uint8_t b : desKey) text += static_cast<char>(Reverse(b));
  return text;
}

Bytes Cipher(const std::string& keyText, Bytes data, int decrypt) {
  auto des = CRYPT_DesCreate(keyText.c_str());
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) CRYPT_DesBlock(*des, data.data() + i, decrypt);
  return data;
}

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) {
  const int status = std::system(("timeout 60 sh -c '" + command + "' 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Crypt : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
  }
  std::string Write(const std::string& name, const Bytes& data) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
  }
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // An encrypted file of the kind: header and the plain bytes, zero-padded,
  // enciphered under the key text.
  static Bytes Encrypted(CryptKind kind, const std::string& plain, const std::string& keyText) {
    const auto header = CRYPT_MakeHeader(kind, static_cast<std::uint32_t>(plain.size()));
    Bytes body(plain.begin(), plain.end());
    body.resize((body.size() + 7) / 8 * 8, 0);
    body = Cipher(keyText, body, 0);
    Bytes file(kCryptHeaderSize + body.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(body.begin(), body.end(), file.begin() + kCryptHeaderSize);
    return file;
  }
  struct Script {
    int lines = -1;
    std::vector<std::string> text;  // the zero-terminated strings, up to the three zeros
    std::string error;              // the key raised
  };
  // Reads an encrypted script file into a buffer of exactly the room it
  // needs, with guard bytes behind it that must stay.
  Script ReadScript(const std::string& path, const char* keyText) {
    Script s;
    BufferedFile* f = FILE_Open(path.c_str(), kFileRead);
    EXPECT_NE(f, nullptr);
    if (!f) return s;
    const std::size_t room = CRYPT_ScriptTextRoom(FILE_GetLength64(f));
    std::vector<char> buffer(room + 64, '\x5A');
    try {
      s.lines = CRYPT_ReadScript(f, keyText, std::span<char>(buffer.data(), room));
      // The lines follow each other zero-terminated (as the compiler walks
      // them); three zero bytes follow the last, all within the room.
      std::size_t at = 0;
      for (int line = 0; line < s.lines; ++line) {
        const std::size_t length = strnlen(buffer.data() + at, room - at);
        EXPECT_LT(at + length, room) << "line " << line + 1 << " is not terminated within the room";
        if (at + length >= room) break;
        s.text.emplace_back(buffer.data() + at, length);
        at += length + 1;
      }
      EXPECT_LE(at + 3, room);
      for (std::size_t i = at; i < at + 3 && i < room; ++i) EXPECT_EQ(buffer[i], 0) << "no three zero bytes";
    } catch (const TrapJump&) {
      s.error = std::string(WIN_MessageHelpKey());
    }
    FILE_Close(f);
    for (std::size_t i = room; i < buffer.size(); ++i) {
      if (buffer[i] != '\x5A') {
        ADD_FAILURE() << "written past the room at " << i;
        break;
      }
    }
    return s;
  }
};

// The textbook DES vector, through the file format's bit order: the key text
// and the block are the bytes reversed.
TEST_F(Crypt, TextbookVector) {
  const std::string keyText = KeyTextFor(FromHex("133457799BBCDFF1"));
  Bytes block = Reversed(FromHex("0123456789ABCDEF"));
  auto des = CRYPT_DesCreate(keyText.c_str());
  CRYPT_DesBlock(*des, block.data(), 0);
  EXPECT_EQ(ToHex(Reversed(block)), "85E813540F0AB405");
  CRYPT_DesBlock(*des, block.data(), 1);
  EXPECT_EQ(ToHex(Reversed(block)), "0123456789ABCDEF");
}

TEST_F(Crypt, KeyFolding) {
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 0xF0, 0x0F, 0xAA, 0x55, 0, 0xFF, 0x80, 0x01};
  // Each character's top bit lands in the parity position and is ignored.
  std::string flipped = "Kvn1Zev!";
  for (char& c : flipped) c = static_cast<char>(c ^ 0x80);
  EXPECT_EQ(Cipher("Kvn1Zev!", plain, 0), Cipher(flipped, plain, 0));
  // A 16-character key folds its second half onto the first by XOR.
  const std::string first = "ABCDEFGH", second = "abcdefgh";
  std::string folded;
  for (int i = 0; i < 8; ++i) folded += static_cast<char>(first[i] ^ second[i]);
  EXPECT_EQ(Cipher(first + second, plain, 0), Cipher(folded, plain, 0));
  // The text ends at its zero byte; a longer key still changes the cipher.
  EXPECT_EQ(Cipher(std::string("key\0more", 8), plain, 0), Cipher("key", plain, 0));
  EXPECT_NE(Cipher("ABCDEFGHI", plain, 0), Cipher("ABCDEFGH", plain, 0));
}

TEST_F(Crypt, DirectionsSwitchOnOneContext) {
  std::mt19937 rng(7);
  auto des = CRYPT_DesCreate("zev key text");
  for (int round = 0; round < 50; ++round) {
    std::array<std::uint8_t, 8> block{}, start{};
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    start = block;
    const int first = round % 2;  // decipher first in every other round
    CRYPT_DesBlock(*des, block.data(), first);
    EXPECT_NE(block, start);
    CRYPT_DesBlock(*des, block.data(), 1 - first);
    EXPECT_EQ(block, start) << "round " << round;
  }
}

// openssl's DES with the bit-reversing byte map agrees with ours both ways,
// for key texts of several lengths.
TEST_F(Crypt, AgreesWithOpenssl) {
  if (!Have("openssl") ||
      Shell("printf 01234567 | openssl enc -des-ecb -nopad -K 0101010101010101 -provider legacy -provider default > /dev/null") != 0)
    GTEST_SKIP() << "openssl with the legacy provider is not available";
  std::mt19937 rng(11);
  for (const std::string keyText : {"a", "zEv0rAnt42", "exactly8", "a key text longer than sixteen characters"}) {
    Bytes plain(8 * 64);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    const std::string hex = ToHex(DesKeyOf(keyText));
    const std::string in = Write("plain.bin", Reversed(plain));
    const std::string out = (dir_ / "cipher.bin");
    ASSERT_EQ(Shell("openssl enc -des-ecb -nopad -K " + hex + " -provider legacy -provider default -in " + in +
                    " -out " + out),
              0);
    const Bytes theirs = Reversed(Read(out));
    EXPECT_EQ(Cipher(keyText, plain, 0), theirs) << keyText;

    const std::string back = (dir_ / "back.bin");
    ASSERT_EQ(Shell("openssl enc -d -des-ecb -nopad -K " + hex + " -provider legacy -provider default -in " + out +
                    " -out " + back),
              0);
    EXPECT_EQ(Reversed(Read(back)), plain);
    EXPECT_EQ(Cipher(keyText, theirs, 1), plain) << keyText;
  }
}

TEST_F(Crypt, XorScramble) {
  for (int row = 0; row < 3; ++row) {
    char text[] = "DoDecrypt key 42";
    CRYPT_XorText(text, row);
    EXPECT_STRNE(text, "DoDecrypt key 42");
    CRYPT_XorText(text, row);
    EXPECT_STREQ(text, "DoDecrypt key 42") << "row " << row;
  }
  // The rows differ, so a key scrambled for scripts does not open other kinds.
  char a[] = "samekey", b[] = "samekey";
  CRYPT_XorText(a, 0);
  CRYPT_XorText(b, 1);
  EXPECT_STRNE(a, b);
  // A character equal to its row byte ends the scrambled text there.
  char shifted[] = {'q', 0};
  CRYPT_XorText(shifted, 1);  // the row byte at index 0
  char ends[] = {static_cast<char>(shifted[0] ^ 'q'), 'b', 0};
  CRYPT_XorText(ends, 1);
  EXPECT_EQ(std::strlen(ends), 0u);
}

TEST_F(Crypt, HeaderKinds) {
  const char* texts[] = {"korvane encrypted file        ", "korvane encrypted cmm file    ", "korvane encrypted per file    "};
  const CryptKind kinds[] = {CryptKind::Any, CryptKind::Script, CryptKind::Peripheral};
  for (int k = 0; k < 3; ++k) {
    const auto header = CRYPT_MakeHeader(kinds[k], 0x01020304);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()), 30), texts[k]);
    EXPECT_EQ(header[30], 0x1A);
    EXPECT_EQ(header[31], 0x00);
    EXPECT_EQ(LoadU32LE(header.data() + 32), 0x01020304u);
    for (std::size_t i = 36; i < kCryptHeaderSize; ++i) EXPECT_EQ(header[i], 0) << i;
    for (int other = 0; other < 3; ++other)
      EXPECT_EQ(CRYPT_MatchesMagic(header, kinds[other]), other == k) << k << " " << other;
    EXPECT_TRUE(CRYPT_IsEncryptedLine(reinterpret_cast<const char*>(header.data()), 40));
  }
  // The length field may hold the line-end byte: the line then ends right
  // after the 32 magic bytes and is still recognised.
  const auto lf = CRYPT_MakeHeader(CryptKind::Script, 10);
  EXPECT_TRUE(CRYPT_IsEncryptedLine(reinterpret_cast<const char*>(lf.data()), 32));
  EXPECT_FALSE(CRYPT_IsEncryptedLine(reinterpret_cast<const char*>(lf.data()), 31));
  std::string damaged(reinterpret_cast<const char*>(lf.data()), 40);
  damaged[30] = 0x1B;
  EXPECT_FALSE(CRYPT_IsEncryptedLine(damaged.data(), damaged.size()));
  EXPECT_FALSE(CRYPT_IsEncryptedLine("B::PRINT \"korvane encrypted cmm file\"", 38));
}

}  // namespace
