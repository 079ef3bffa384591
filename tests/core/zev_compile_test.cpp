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

TEST_F(ZevCompileTest, LineRecords) {
  struct Case {
    const char* line;
    std::uint32_t kind;
    int labelLength;
    int commentOffset;
    int hasMacro;
  };
  const Case cases[] = {
      {"label:", STMT_EMPTY, 6, 0, 0},
      {"label: PRINT 1", STMT_COMMAND, 6, -1, 0},
      {"lab:PRINT 1", STMT_COMMAND, 4, -1, 0},
      {"B::PRINT 1", STMT_COMMAND, 0, -1, 0},
      {"&a=1:2", STMT_COMMAND, 0, -1, 1},
      {"PRINT \"x:y\"", STMT_COMMAND, 0, -1, 0},
      {"  PRINT 1", STMT_COMMAND, 0, -1, 0},
      {"", STMT_EMPTY, 0, 0, 0},
      {"   ; a comment", STMT_EMPTY, 0, 0, 0},
      {"// a comment", STMT_EMPTY, 0, 0, 0},
      {"PRINT 1 ; comment &x", STMT_COMMAND, 0, 8, 0},
      {"PRINT 1 // comment", STMT_COMMAND, 0, 8, 0},
      {"PRINT \"a;b//c\"", STMT_COMMAND, 0, -1, 0},
      {"PRINT \"&a\"", STMT_COMMAND, 0, -1, 1},
      {"PRINT ';' ; c", STMT_COMMAND, 0, 10, 0},
      {"Var.set x;y", STMT_COMMAND, 0, -1, 0},
      {"v.set x;y // c", STMT_COMMAND, 0, 10, 0},
      {"PRINT &a", STMT_COMMAND, 0, -1, 1},
  };
  for (const Case& c : cases) {
    const ScriptStatement* s = Compile(c.line);
    ASSERT_NE(s, nullptr) << c.line;
    EXPECT_EQ(s[0].kind, c.kind) << c.line;
    EXPECT_EQ(s[0].labelLength, c.labelLength) << c.line;
    EXPECT_EQ(s[0].commentOffset, c.commentOffset) << c.line;
    EXPECT_EQ(s[0].hasMacro, c.hasMacro) << c.line;
    EXPECT_EQ(s[1].kind, STMT_END) << c.line;
    ZEV_PopFrame();
  }
}

TEST_F(ZevCompileTest, BlocksArePairedAndNested) {
  const ScriptStatement* s = Compile("(\nPRINT 1\n(&+\nPRINT 2\n)\n) // end\nPRINT 3");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0].kind, STMT_OPEN);
  EXPECT_EQ(s[2].kind, STMT_OPEN);
  EXPECT_EQ(s[4].kind, STMT_CLOSE);
  EXPECT_EQ(s[5].kind, STMT_CLOSE);
  EXPECT_EQ(s[0].target, &s[5]);
  EXPECT_EQ(s[5].openStatement, &s[0]);
  EXPECT_EQ(s[2].target, &s[4]);
  const int levels[] = {1, 2, 2, 3, 3, 2, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s[i].level, levels[i]) << i;
  EXPECT_EQ(ZevTop().statementCount, 7);
}

TEST_F(ZevCompileTest, ContinuedLinesCarryTheirComment) {
  const ScriptStatement* s = Compile("PRINT \"a\" \\\n  \"b\"\nPRINT 1 // c \\\n  \"x\"\nPRINT 2");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0].continued, 1);
  EXPECT_EQ(s[1].continued, 0);
  EXPECT_EQ(s[1].commentOffset, -1);
  EXPECT_EQ(s[2].continued, 1);
  EXPECT_EQ(s[3].commentOffset, 0) << "the comment goes on in the next line";
  EXPECT_EQ(s[4].commentOffset, -1);
}

TEST_F(ZevCompileTest, CompatibilityRewrite) {
  const ScriptStatement* s = Compile("; header\nzh::\nA.LIST\n  a.x 1\nAB.C\n");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s[1].text, "//::");
  EXPECT_EQ(s[1].kind, STMT_EMPTY);
  EXPECT_STREQ(s[2].text, "P.LIST");
  EXPECT_STREQ(s[3].text, "  P.x 1");
  EXPECT_STREQ(s[4].text, "AB.C");
}

TEST_F(ZevCompileTest, MissingFileRaisesTheFileError) {
  const std::string path = dir_ / "nosuch.cmm";
  EXPECT_EQ(Exec("DO " + path), 0);
  EXPECT_NE(Key().find("FILE"), std::string::npos) << Key();
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevCompileTest, TextBlocksRunAndCallTheirEnd) {
  static int ended = 0;
  static int seven = 7;
  ended = 0;
  const std::string text = "PRINT \"one\"\nPRINT \"two\"";
  ZEV_PushTextBlock(text.data(), text.size(), 0, [](void* a) { ended = *static_cast<int*>(a); }, &seven);
  ZEV_RunTextNow();
  EXPECT_EQ(Printed(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(ended, 7);
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevCompileTest, EditorTextRunsUnderItsName) {
  const std::string name = dir_ / "edited.cmm";
  const std::string text = "PRINT OS.PPF()\n";
  ZEV_CompileText(text.data(), text.size(), name.c_str());
  EXPECT_EQ(ZevTop().statementCount, 2) << "the text after the last newline is one more line";
  RunLoop();
  EXPECT_EQ(Printed(), std::vector<std::string>{name});
}

}  // namespace
