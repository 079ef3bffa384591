// Loading and compiling scripts: statement records, blocks, labels,
// comments, continuation, and the errors of malformed texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/crypt.h"
#include "core/par.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "core/zevint.h"
#include "tests/core/zev_fixture.h"

namespace {

class ZevCompileTest : public ZevTest {
 protected:
  // Pushes the text as a level without running it; its statements stay.
  static const ScriptStatement* Compile(const std::string& text) {
    ZEV_PushTextBlock(text.data(), text.size(), 0, nullptr, nullptr);
    ZEV_Halt();
    return ZevTop().statements;
  }
  // Loads a script file; the key of the error it raised, or "".
  std::string LoadError(const std::string& text) {
    const std::string path = Script("bad.cmm", text);
    WIN_ClearMessageLine();
    const int top = g_zev.top;
    try {
      ZEV_LoadScript(path.c_str(), "", 1, nullptr);
    } catch (const TrapJump&) {
      EXPECT_EQ(g_zev.top, top) << "a failed load leaves no level";
      return Key();
    }
    return "";
  }
};

TEST_F(ZevCompileTest, MalformedTextsFailWithTheirLine) {
  struct Case {
    std::string text;
    const char* key;
    const char* line;
  };
  const std::string longContinued = "PRINT \\\n" + std::string(4180, 'x') + "\\\nabc\n";
  const Case cases[] = {
      {"PRINT 1\n( PRINT 2\n)\n", "#zev_errsyntax", "2"},
      {"PRINT 1\n)\n", "#zev_nesting", "2"},
      {"(\n(\nPRINT 1\n)\n", "#zev_nesting", "1"},
      {") x\n", "#zev_errsyntax", "1"},
      {longContinued, "#zev_errsyntax", "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadError(c.text), c.key) << c.text.substr(0, 40);
    EXPECT_EQ(std::string(WIN_GetSearchItem()), c.line) << c.text.substr(0, 40);
    EXPECT_FALSE(ZEV_HasScriptLevel());
  }
}

TEST_F(ZevCompileTest, NestingDeeperThan299IsRefused) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "(\n";
  for (int i = 0; i < 300; ++i) deep += ")\n";
  EXPECT_EQ(LoadError(deep), "#zev_nesting");
  EXPECT_EQ(std::string(WIN_GetSearchItem()), "300");
  std::string ok;
  for (int i = 0; i < 299; ++i) ok += "(\n";
  for (int i = 0; i < 299; ++i) ok += ")\n";
  EXPECT_EQ(LoadError(ok), "");
}

TEST_F(ZevCompileTest, FileLinesAndTheirLimits) {
  // A CR before the LF goes; a last line without line end counts; the
  // loaded text ends with one more, empty line.
  const std::string path = Script("lines.cmm", "PRINT 1\r\nPRINT 2");
  ZEV_LoadScript(path.c_str(), "arg", 1, nullptr);
  ZEV_Halt();
  const ScriptFrame& f = ZevTop();
  EXPECT_EQ(f.statementCount, 3);
  EXPECT_STREQ(f.statements[0].text, "PRINT 1");
  EXPECT_STREQ(f.statements[1].text, "PRINT 2");
  EXPECT_STREQ(f.statements[2].text, "");
  EXPECT_STREQ(f.fileName, path.c_str());
  EXPECT_STREQ(f.argumentBuffer, "arg");
  EXPECT_EQ(ZEV_ScriptFileName(), path);
  ZEV_EndAll();

  // A statement (one line or continued) holds at most 4189 characters; a
  // file line longer than 4195 is refused while it is read.
  EXPECT_EQ(LoadError(std::string(4189, 'x') + "\n"), "");
  ZEV_EndAll();
  EXPECT_EQ(LoadError("PRINT 1\n" + std::string(4190, 'x') + "\n"), "#zev_errsyntax");
  EXPECT_EQ(std::string(WIN_GetSearchItem()), "2");
  EXPECT_EQ(LoadError("PRINT 1\n" + std::string(5000, 'x')), "#zev_errsyntax");
  EXPECT_EQ(std::string(WIN_GetSearchItem()), "2");
}

TEST_F(ZevCompileTest, DoAddsTheDefaultExtension) {
  Script("noext.cmm", "PRINT \"ran\"\n");
  Exec("DO " + (dir_ / "noext"));
  RunLoop();
  EXPECT_EQ(Printed(), std::vector<std::string>{"ran"});
}

// An encrypted script under a user key, as DODECRYPT reads it: the key
// text scrambled with XOR row 1 is the DES key text.
std::string Encrypt(const std::string& plain, const char* key) {
  char scrambled[64];
  std::snprintf(scrambled, sizeof scrambled, "%s", key);
  CRYPT_XorText(scrambled, 1);
  const auto des = CRYPT_DesCreate(scrambled);
  const auto header = CRYPT_MakeHeader(CryptKind::Script, static_cast<std::uint32_t>(plain.size()));
  std::string out(header.begin(), header.end());
  std::string body = plain;
  body.resize((body.size() + 7) / 8 * 8, '\0');
  for (std::size_t i = 0; i < body.size(); i += 8) {
    CRYPT_DesBlock(*des, reinterpret_cast<std::uint8_t*>(&body[i]), 0);
  }
  return out + body;
}

TEST_F(ZevCompileTest, DodecryptRunsAnEncryptedScriptWithItsKey) {
  const std::string path = Script("secret.cmm", Encrypt("PRINT \"decrypted\"\r\nPRINT \"two\"", "MyKey123"));
  ASSERT_EQ(Exec("DODECRYPT \"MyKey123\" " + path), 1) << Key();
  EXPECT_EQ(ZevTop().encrypted, 1);
  RunLoop();
  EXPECT_EQ(Printed(), (std::vector<std::string>{"decrypted", "two"}));
  // The key is not left in the parser's result.
  EXPECT_EQ(std::string(PAR_Result().S()).find("MyKey123"), std::string::npos);

  // A wrong key gives text that fails as commands, nothing worse.
  Exec("DODECRYPT \"wrong\" " + path);
  RunLoop();
  EXPECT_EQ(Printed().size(), 2u);
  Exec("END");

  std::string damaged = Encrypt("PRINT 1\n", "k");
  damaged[3] = 'X';
  const std::string bad = Script("damaged.cmm", damaged);
  EXPECT_EQ(Exec("DODECRYPT \"k\" " + bad), 0);
  EXPECT_EQ(Key(), "#crypt_invmagic");
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

}  // namespace
