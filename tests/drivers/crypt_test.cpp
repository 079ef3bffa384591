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

Bytes Cipher(const std::string& keyText, Bytes data, int decrypt) {
  auto des = CRYPT_DesCreate(keyText.c_str());
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) CRYPT_DesBlock(*des, data.data() + i, decrypt);
  return data;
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

TEST_F(Crypt, ReadsScriptsUnderTheUserKey) {
  // DODECRYPT hands over the user's key scrambled with row 1.
  char key[] = "user key";
  CRYPT_XorText(key, 1);
  std::string plain = "PRINT \"one\"\r\n\r\nlabel:\n  GOTO label\nlast line";
  plain.insert(plain.find("GOTO"), 1, '\0');
  const std::string path = Write("user.cmm", Encrypted(CryptKind::Script, plain, key));
  const Script s = ReadScript(path, key);
  ASSERT_EQ(s.error, "");
  // CR goes, LF ends a line, a zero byte in a line reads as a blank, and the
  // zero padding of the last block goes.
  const std::vector<std::string> expected = {"PRINT \"one\"", "", "label:", "   GOTO label", "last line"};
  EXPECT_EQ(s.lines, 5);
  EXPECT_EQ(s.text, expected);
}

TEST_F(Crypt, RefusesOtherHeaders) {
  const std::string plain = "PRINT \"x\"\n";
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes damaged = Encrypted(CryptKind::Script, plain, "k");
  damaged[31] = 1;
  const Case cases[] = {
      {"generic kind", Encrypted(CryptKind::Any, plain, "k")},
      {"peripheral kind", Encrypted(CryptKind::Peripheral, plain, "k")},
      {"damaged magic", damaged},
      {"plain text", Bytes(plain.begin(), plain.end())},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    const Script s = ReadScript(Write("bad.cmm", c.file), "k");
    EXPECT_EQ(s.error, "#crypt_invmagic") << c.name;
  }
}

// A wrong key deciphers to noise, which stays within the text room; so does
// any body at all.
TEST_F(Crypt, WrongKeysAndNoiseStayWithinTheRoom) {
  std::mt19937 rng(3);
  std::string plain;
  for (int i = 0; i < 3000; ++i) plain += "B::Data.dump 0x1000--0x1fff /Byte\n";
  const std::string path = Write("k.cmm", Encrypted(CryptKind::Script, plain, "right key"));
  const Script right = ReadScript(path, "right key");
  EXPECT_EQ(right.lines, 3001);
  const Script wrong = ReadScript(path, "wrong key");
  EXPECT_TRUE(wrong.error.empty() || wrong.error == "#zev_errsyntax");
  EXPECT_NE(wrong.text, right.text);
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 4096u, 4100u, 70000u}) {
    Bytes file;
    const auto header = CRYPT_MakeHeader(CryptKind::Script, 12345);
    file.assign(header.begin(), header.end());
    for (std::size_t i = 0; i < size; ++i) file.push_back(static_cast<std::uint8_t>(rng()));
    const Script s = ReadScript(Write("noise.cmm", file), "any");
    EXPECT_TRUE(s.error.empty() || s.error == "#zev_errsyntax") << size << " " << s.error;
  }
}

TEST_F(Crypt, LinesKeepTheScriptLimit) {
  const std::string atLimit(4195, 'x');
  Script s = ReadScript(Write("ok.cmm", Encrypted(CryptKind::Script, "A\n" + atLimit + "\nB", "k")), "k");
  EXPECT_EQ(s.error, "");
  ASSERT_GE(s.text.size(), 3u);
  EXPECT_EQ(s.text[1], atLimit);
  // A last line without a line end may have one character more.
  s = ReadScript(Write("last.cmm", Encrypted(CryptKind::Script, "A\n" + atLimit + "y", "k")), "k");
  EXPECT_EQ(s.error, "");
  s = ReadScript(Write("long.cmm", Encrypted(CryptKind::Script, "A\nB\n" + atLimit + "y\nC", "k")), "k");
  EXPECT_EQ(s.error, "#zev_errsyntax");
  EXPECT_EQ(WIN_GetSearchItem(), "3");
  s = ReadScript(Write("longlast.cmm", Encrypted(CryptKind::Script, "A\n" + atLimit + "yz", "k")), "k");
  EXPECT_EQ(s.error, "#zev_errsyntax");
  EXPECT_EQ(WIN_GetSearchItem(), "2");
}

// The committed fixture, made with openssl under the default built-in key,
// reads back as its plain script under plain DO.
TEST_F(Crypt, OpensslFixtureRunsUnderTheBuiltInKey) {
  if (!CRYPT_DefaultSettings()) GTEST_SKIP() << "the build does not use the default key text";
  const std::string fixtures = std::string(KVN_SOURCE_DIR) + "/tests/core/fixtures/";
  const Bytes encrypted = Read(fixtures + "encrypted.cmm");
  ASSERT_GT(encrypted.size(), kCryptHeaderSize);
  EXPECT_TRUE(CRYPT_IsEncryptedLine(reinterpret_cast<const char*>(encrypted.data()), 40));

  std::ifstream plainFile(fixtures + "encrypted_plain.cmm");
  std::vector<std::string> expected;
  for (std::string line; std::getline(plainFile, line);) expected.push_back(line);
  const Script s = ReadScript(fixtures + "encrypted.cmm", nullptr);
  ASSERT_EQ(s.error, "");
  // The file ends with a line end: one empty line follows.
  expected.emplace_back();
  EXPECT_EQ(s.lines, static_cast<int>(expected.size()));
  EXPECT_EQ(s.text, expected);
  // A user key is not the built-in one.
  char key[] = "zEv0rAnt42";
  CRYPT_XorText(key, 1);
  EXPECT_NE(ReadScript(fixtures + "encrypted.cmm", key).text, s.text);
}

}  // namespace
