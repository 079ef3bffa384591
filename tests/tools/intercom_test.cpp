// The INTERCOM group without a peer: the pipe numbers, the pipes' open,
// write and close rules, Eval's results, and peers that cannot be found.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "tests/support/core_fixture.h"
#include "tools/intercom.h"

namespace {

// Tests pass whole command lines to CBF_Execute through Run and compare the message key each one
// leaves, then check the effects through IC_PipeOpen, the ZEV_ getters or the written file. Pipe
// and evaluation state carries over from one line to the next within a test, so the order of the
// calls matters.
class IntercomTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("kvn-ic-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing, so CoreTest::TearDown still
    // runs.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    CoreTest::TearDown();
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs the line; the message key it left ("" when it succeeded).
  static std::string Run(const std::string& line) {
    // Without this, a key left by an earlier line could be taken for this line's result.
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  std::filesystem::path dir_;
};

TEST_F(IntercomTest, PipeNumbersOutsideZeroToFourAreSyntaxErrors) {
  for (const char* pipe : {"#5", "#9", "5", "#", "#12", "#0y1", "#0x5"}) {
    EXPECT_EQ(Run(std::string("INTERCOM.PipeOPEN ") + pipe + " " + P("f.txt")), "##cbf_serror") << pipe;
  }
  // "#4." and the four-character form, whose second digit counts.
  EXPECT_EQ(Run("INTERCOM.PipeOPEN #4. " + P("a.txt") + " /Create"), "");
  EXPECT_TRUE(IC_PipeOpen(4));
  EXPECT_EQ(Run("INTERCOM.PipeOPEN #0x2 " + P("b.txt") + " /Create"), "");
  EXPECT_TRUE(IC_PipeOpen(2));
  // The leading 0 of "#0x2" must not have opened pipe 0.
  EXPECT_FALSE(IC_PipeOpen(0));
}

TEST_F(IntercomTest, PipesOpenOnceWriteWithoutLineEndAndCloseOnce) {
  ASSERT_EQ(Run("INTERCOM.PipeOPEN #1 " + P("out.txt") + " /Create /Write"), "");
  EXPECT_EQ(Run("INTERCOM.PipeOPEN #1 " + P("other.txt") + " /Create"), "#zev_pipeopen");
  EXPECT_EQ(Run("INTERCOM.PipeWRITE #1 \"value \" 0x2A"), "");
  EXPECT_EQ(Run("INTERCOM.PipeWRITE #1 \";\""), "");
  EXPECT_EQ(Run("INTERCOM.PipeCLOSE #1"), "");
  // The number comes out as bare hex digits: "value ", "2A" and ";" join up across two writes.
  // Reading after the close avoids depending on when writes reach the disk.
  EXPECT_EQ(Read(P("out.txt")), "value 2A;");
  EXPECT_EQ(Run("INTERCOM.PipeCLOSE #1"), "#zev_pipenopen");
  EXPECT_EQ(Run("INTERCOM.PipeWRITE #1 \"x\""), "#zev_pipenopen");
  EXPECT_EQ(Run("INTERCOM.PipeREAD #1 &a"), "#zev_pipenopen");
  // A file that is not there and may not be created.
  EXPECT_NE(Run("INTERCOM.PipeOPEN #3 " + P("missing/none.txt") + " /Read"), "");
  // A failed open must leave the pipe number free.
  EXPECT_FALSE(IC_PipeOpen(3));
}

TEST_F(IntercomTest, EvalKeepsValuesAndTextsForEvalAndThePeers) {
  ASSERT_EQ(Run("E 0x123456789+1"), "");
  std::uint64_t value = 0;
  ZEV_GetEvalValue(&value);
  // The sum needs more than 32 bits, so a truncated result would show here.
  EXPECT_EQ(value, 0x12345678AULL);
  EXPECT_EQ(ZEV_EvalType(), kParHex);
  ASSERT_EQ(Run("EVAL \"a\"+\"b\""), "");
  EXPECT_EQ(ZEV_EvalText(), "ab");
  EXPECT_EQ(ZEV_EvalType(), kParString);
  EXPECT_NE(Run("E"), "");
}

TEST_F(IntercomTest, WithoutAnInterComChannelNoPeerIsFound) {
  for (const char* line : {"INTERCOM.PING localhost:1234", "INTERCOM.EXECUTE localhost:1234 PRINT 1",
                           "INTERCOM.EVALUATE localhost:1234 1", "INTERCOM.NW localhost:1234 PRINT 1",
                           "INTERCOM.PING nonsense"}) {
    // The malformed address ends in the same key as the well-formed ones.
    EXPECT_EQ(Run(line), "#win_icnnf") << line;
  }
}

}  // namespace
