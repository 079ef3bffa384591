// Command execution: lines run through the command processor against a
// small test table, typed lines, previews, nested and repeated commands.
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "tests/core/cbf_fixture.h"
#include "tests/support/fake_history.h"
#include "window/setup.h"
#include "window/wininput.h"

namespace {

using Strings = std::vector<std::string>;

// One line and what it must give. The test reads key and column only when result is 0, so the
// column 0 in succeeding rows is a filler and is not checked.
struct LineCase {
  std::string line;
  int result;
  std::string key;   // the error key, empty on success
  // The prompt's three characters count: in "SYS.UP 5" the surplus 5 stands at 3 + 7 = 10. FAIL
  // expects -1, as its error comes from the handler and not from a place in the text.
  int column;        // the error's offset in "B::" + line
  // What the handlers recorded, in order; option handlers run before their command, so "OPT /FAST
  // /SLOW" ends with OPT. A line refused while parsing records nothing.
  Strings calls;
};

class CbfExecTest : public CbfTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CbfExecTest, LineGivesItsResultOrErrorAtItsColumn) {
  const LineCase& c = GetParam();
  const int depthBefore = CBF_ParseDepth();
  WIN_ClearMessageLine();
  EXPECT_EQ(CBF_Execute(c.line.c_str()), c.result);
  EXPECT_EQ(Calls(), c.calls);
  if (c.result == 0) {
    EXPECT_EQ(Key(), c.key);
    EXPECT_EQ(WIN_MessageKind(), kMsgError);  // a program line's error
    EXPECT_EQ(CBF_ErrorOffset(), c.column);
    EXPECT_EQ(CBF_ErrorPosition(), -1);       // no command-line column for it
  } else {
    EXPECT_EQ(WIN_MessageKind(), kMsgNone);
  }
  // Whatever happened, the next command starts from a clean state.
  EXPECT_EQ(CBF_TrapDepth(), 0);
  // Parsing must unwind to the depth it started from on the error path too.
  EXPECT_EQ(CBF_ParseDepth(), depthBefore);
  // A prompt inside the line, as in "::RADIX D", selects its device for that line only.
  EXPECT_EQ(DEV_Current(), DEV_Debugger());
  // Runs after the calls were compared, so its own DOWN does not disturb them.
  EXPECT_EQ(CBF_Execute("SYS.DOWN"), 1);
}

// The two sides of the word length limit: 31 letters are still looked up and found unknown, 32 are
// refused as too long.
const std::string k31(31, 'A');
const std::string k32(32, 'A');

// Numbers without a mark are read as hex here: "D.DUMP 10" passes 16, while "10." with a period
// passes 10. Abbreviations must match exactly: SYS and SYSTEM run, SYST in between does not.
INSTANTIATE_TEST_SUITE_P(
    Lines, CbfExecTest,
    ::testing::Values(
        LineCase{"SYS", 1, "", 0, {"STATE"}},
        LineCase{"SYSTEM", 1, "", 0, {"STATE"}},
        LineCase{"system.up", 1, "", 0, {"UP"}},
        LineCase{"SYS.DOWN", 1, "", 0, {"DOWN"}},
        LineCase{"SYST", 0, "##cbf_invcomm", 3, {}},
        LineCase{"SY", 0, "##cbf_invcomm", 3, {}},
        LineCase{"SYS.U", 0, "##cbf_invcomm", 7, {}},
        LineCase{"SYS.UP 5", 0, "##cbf_nomorearg", 10, {}},
        LineCase{"FPU", 0, "##cbf_lockcomm", 3, {}},
        LineCase{"GONE", 0, "##cbf_invcomm", 3, {}},
        LineCase{"D", 0, "##cbf_needkeyword", 4, {}},
        LineCase{"D.DUMP 10", 1, "", 0, {"DUMP 16"}},
        LineCase{"Data.dump 10.", 1, "", 0, {"DUMP 10"}},
        LineCase{"d.dump   0x1F  ", 1, "", 0, {"DUMP 31"}},
        LineCase{"D.DUMP", 1, "", 0, {"DUMP"}},
        LineCase{"D.DUMP 1G", 0, "##PAR_108", 11, {}},
        LineCase{"D.DUMP 1 2", 0, "##cbf_nomorearg", 12, {}},
        LineCase{"D.DUMPX", 0, "##cbf_invcomm", 5, {}},
        LineCase{k31, 0, "##cbf_invcomm", 3, {}},
        LineCase{k32, 0, "##cbf_toolongspec", 3, {}},
        LineCase{"B::SYS.UP", 1, "", 0, {"UP"}},
        LineCase{"::SYS", 0, "##cbf_invcomm", 5, {}},
        LineCase{"B.SYS", 0, "##cbf_invcomm", 3, {}},
        LineCase{"ZZZ::GO", 0, "##cbf_invcomm", 3, {}},
        LineCase{"ZOV::GO", 0, "##cbf_invcomm", 8, {}},
        LineCase{"::RADIX D", 1, "", 0, {}},
        LineCase{"QUIT 1 2", 0, "##cbf_nomorearg", 10, {}},
        LineCase{"GO", 1, "", 0, {"GO"}},
        LineCase{"  GO", 1, "", 0, {"GO"}},
        LineCase{"&x=1", 1, "", 0, {}},
        LineCase{"FAIL", 0, "#test_fail", -1, {"FAIL"}},
        LineCase{"OPT /FAST /SLOW", 1, "", 0, {"/FAST", "/SLOW", "OPT"}},
        LineCase{"OPT /QUICK", 0, "##cbf_invcomm", 8, {}},
        LineCase{"OPT //FAST", 0, "##cbf_nomorearg", 7, {}},
        LineCase{"WORD a`b c`d", 1, "", 0, {"WORD ab cd"}},
        LineCase{"WORD 123456789", 0, "##cbf_toolongspec", 8, {}}));

// The fallback goes one way: the debugger prompt finds host commands, but "::SYS" in the table
// above fails. The refused Z must leave the mode that CLASSIC set.
TEST_F(CbfTest, HostCommandIsFoundUnderTheDebuggerPrompt) {
  EXPECT_EQ(CBF_Execute("RADIX D"), 1);
  EXPECT_EQ(CBF_RadixMode(), 10);
  EXPECT_EQ(CBF_Execute("RADIX CLASSIC"), 1);
  EXPECT_EQ(CBF_RadixMode(), 0);
  EXPECT_EQ(CBF_Execute("RADIX Z"), 0);
  EXPECT_EQ(Key(), "##cbf_invcomm");
  EXPECT_EQ(CBF_RadixMode(), 0);
}

// FAIL counts as available because its error would come from its handler, which is not run here;
// for the same reason "QUIT 3" does not end the program.
TEST_F(CbfTest, AvailabilityTestParsesWithoutMessageOrAction) {
  struct Case {
    const char* text;
    int available;
  };
  for (const Case& c : {Case{"SYS", 1}, Case{"SYS.UP", 1}, Case{"D.DUMP 10", 1}, Case{"GO", 1},
                        Case{"QUIT 3", 1}, Case{"SYST", 0}, Case{"FPU", 0}, Case{"GONE", 0},
                        Case{"SYS.UP 5", 0}, Case{"FAIL", 1}}) {
    EXPECT_EQ(CBF_ExecuteNested(c.text), c.available) << c.text;
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);
  // A text of 4200 characters is answered with 0 like an unknown command.
  EXPECT_EQ(CBF_ExecuteNested(std::string(4200, 'A').c_str()), 0);
}

// ---- RePeaT -----------------------------------------------------------------

// ---- Typed lines ------------------------------------------------------------

TEST_F(CbfTest, PromptAloneSwitchesTheCommandLineDevice) {
  EXPECT_EQ(Type("::"), 1);
  EXPECT_EQ(DEV_CommandLineDevice(), DEV_Host());
  EXPECT_EQ(CBF_PromptText(), "::");
  // Host commands now run without a prompt of their own; debugger ones fail.
  EXPECT_EQ(Type("RADIX D"), 1);
  EXPECT_EQ(CBF_RadixMode(), 10);
  EXPECT_EQ(Type("GO"), 0);
  EXPECT_EQ(Key(), "##cbf_invcomm");
  // A typed line's error has a command-line column, unlike a program line's: GO begins right
  // behind the two characters of "::".
  EXPECT_EQ(CBF_ErrorPosition(), 2);
  EXPECT_EQ(Type("ZOV::"), 1);
  EXPECT_EQ(CBF_PromptText(), "ZOV::");
  EXPECT_EQ(DEV_Current(), DEV_Zov());
  EXPECT_EQ(Type("B::"), 1);
  EXPECT_EQ(CBF_PromptText(), "B::");
  EXPECT_EQ(Type("GO"), 1);
}

// ---- Preview ----------------------------------------------------------------

// ---- Remote requests and QUIT through the core ---------------------------------

std::vector<std::uint16_t> Pack(const std::string& text) {
  std::vector<std::uint16_t> w;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // The first character goes into the low byte, so "SY" becomes 0x5953; an odd last character
    // gets a zero high byte. The cast to an unsigned byte keeps characters from 0x80 up from
    // sign-extending into the other half.
    std::uint16_t lo = static_cast<std::uint8_t>(text[i]);
    std::uint16_t hi = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
    w.push_back(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return w;
}

class RemoteCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SYS_Startup();
    SYS_EnterLoop();
    // Cleared last, so that nothing recorded during startup is left for the tests.
    SlotRecorder::Clear();
  }
  // A remote 'r' request with action 2 (execute) and tag 6.  The request's
  // word count, (n + 1) / 2, holds the whole text only when its length is
  // even, so the tests use such texts.
  static void RunRemotely(const std::string& text) {
    auto words = Pack(text);
    // The tag is the high byte and the action the low one. For "SYST" the length passed is 5,
    // giving 3 words: this one and two of text.
    words.insert(words.begin(), 0x0602);
    Feed(Remote('r', static_cast<int>(text.size()) + 1, words));
    SYS_RunStep();
  }
};

// The reply to the command carries only its tag, 0x0600, even though the command failed; the error
// shows only through the following 'v' request.
TEST_F(RemoteCommandTest, UnknownCommandAnswersDoneAndLeavesItsMessageLine) {
  RunRemotely("SYST");
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0600}));
  Feed(Remote('v', 1, {0x0700}));
  SYS_RunStep();
  auto data = RemoteReplyData();
  ASSERT_EQ(data.size(), 2u);
  ASSERT_GE(data[1].size(), 5u);
  // The reply holds the message kind in four little-endian bytes, then the text up to its
  // terminating zero.
  EXPECT_EQ(LoadU32LE(data[1].data()), kMsgError);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data[1].data() + 4)), "unknown command: SYST");
}

struct QuitCase {
  const char* line;
  int code;
};

class RemoteQuitTest : public RemoteCommandTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(RemoteQuitTest, QuitEndsTheProgramWithItsValue) {
  // No row expects -1, so a QUIT that returns without throwing fails the test, even the plain one
  // that expects 0.
  int code = -1;
  try {
    RunRemotely(GetParam().line);
  } catch (const CoreExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Values, RemoteQuitTest,
                         ::testing::Values(QuitCase{"QUIT 3", 3}, QuitCase{"QUIT", 0},
                                           QuitCase{"QUIT 10.", 10},
                                           // (texts of even length: see RunRemotely)
                                           QuitCase{"::QUIT 0x7f ", 0x7f}));

}  // namespace
