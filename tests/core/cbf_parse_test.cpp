// The parse stack and the argument fetchers.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/message.h"
#include "tests/core/cbf_fixture.h"

namespace {

using Strings = std::vector<std::string>;

CommandEntry kColours[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "RED", nullptr, "   RED   ", 1, nullptr, nullptr},
    {kCmdKeyword, "GREEN", nullptr, "  GREEN  ", 2, nullptr, nullptr},
    {kCmdKeyword | kCmdLocked, "BLUE", nullptr, "  BLUE   ", 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Runs fetch(text) on a parse text in execution mode, the way a handler
// does: the text follows the command word "X" of a one-row table.
std::string g_seen;
int (*g_fetch)() = nullptr;
int RunFetch(std::uintptr_t) {
  int r = g_fetch();
  g_seen += "=" + std::to_string(r);
  return 1;
}
CommandEntry kFetchTable[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &RunFetch, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class FetchTest : public CbfTest {
 protected:
  void SetUp() override {
    CbfTest::SetUp();
    DEV_Debugger()->rootTable = kFetchTable;
  }
  // The fetcher's result (and what it saw) for the line "X <args>", or the
  // error key when it failed.
  static std::string Run(int (*fetch)(), const std::string& args) {
    g_fetch = fetch;
    g_seen.clear();
    if (!CBF_Execute(("X " + args).c_str())) return std::string(WIN_MessageHelpKey());
    return g_seen;
  }
};

TEST_F(FetchTest, KeywordFetchers) {
  auto keyword = [] { return CBF_Keyword(kColours) + 10 * static_cast<int>(CBF_FoundEntry()->value); };
  EXPECT_EQ(Run(keyword, "green"), "=21");
  EXPECT_EQ(Run(keyword, ""), "##cbf_needkeyword");
  EXPECT_EQ(Run(keyword, "BLUE"), "##cbf_lockcomm");
  EXPECT_EQ(Run(keyword, "PINK"), "##cbf_invcomm");

  auto tryKeyword = [] { return CBF_TryKeyword(kColours); };
  EXPECT_EQ(Run(tryKeyword, ""), "=0");
  EXPECT_EQ(Run(tryKeyword, "RED"), "=1");

  auto optional = [] { return CBF_OptionalKeyword(kColours) * 10 + (CBF_TopLevel().accepted == &kColours[0]); };
  EXPECT_EQ(Run(optional, ""), "=1");
  EXPECT_EQ(Run(optional, "/x"), "=1");
  EXPECT_EQ(Run(optional, ", x"), "=1");
  EXPECT_EQ(Run(optional, "RED"), "=10");

  auto require = [] { return CBF_RequireKeyword(kColours); };
  EXPECT_EQ(Run(require, "RED"), "=1");
  EXPECT_EQ(Run(require, "BLUE"), "##cbf_lockkeyw");
  EXPECT_EQ(Run(require, "PINK"), "##cbf_invkeyw");

  // A word keyword ends only at a blank: "RED.X" is one word.
  auto word = [] { return CBF_TryWordKeyword(kColours); };
  EXPECT_EQ(Run(word, "red"), "=1");
  EXPECT_EQ(Run(word, "RED.X"), "##cbf_invcomm");
  EXPECT_EQ(Run(word, std::string(33, 'R')), "##cbf_toolongspec");

  // Lookups that only tell whether a row matched.
  auto match = [] {
    int r = CBF_KeywordArg(kColours);
    CBF_EndOfArgs();
    return r;
  };
  EXPECT_EQ(Run(match, "GREEN"), "=1");
  EXPECT_EQ(Run(match, "PINK"), "##cbf_nomorearg");  // not matched: the word stays
  auto call = [] { return CBF_KeywordCall(kColours); };
  EXPECT_EQ(Run(call, "RED"), "=1");
  EXPECT_EQ(Run(call, "PINK"), "=0");
  EXPECT_EQ(Run(call, ""), "##cbf_needkeyword");
}

TEST_F(FetchTest, HighLowAndOnOff) {
  static std::uint8_t flag = 0;
  auto highLow = [] { return CBF_LastHighLow(&flag); };
  flag = 0;
  EXPECT_EQ(Run(highLow, "HIGH"), "=1");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Run(highLow, "l"), "=1");
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Run(highLow, ""), "=0");  // typed or program line: toggles
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Run(highLow, "MIDDLE"), "##cbf_onlyhighlow");
  auto onOff = [] { return CBF_OnOffKeywordArg(&flag); };
  EXPECT_EQ(Run(onOff, "OFF"), "=2");
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Run(onOff, "ON"), "=1");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Run(onOff, ""), "=0");
  EXPECT_EQ(Run(onOff, "1"), "##cbf_onlyonoff");
}

TEST_F(FetchTest, WordFetchers) {
  static char buffer[6];
  auto toBuffer = [] {
    int r = CBF_WordArgToBuffer(" <name>  ", buffer, sizeof buffer, 5, nullptr);
    g_seen = buffer;
    return r;
  };
  EXPECT_EQ(Run(toBuffer, "abc def"), "abc=97");
  EXPECT_EQ(Run(toBuffer, ", def"), "=0");  // a lone "," is an empty word
  EXPECT_EQ(Run(toBuffer, "abcdef"), "##cbf_toolongspec");
  // The buffer's size bounds the word whatever the flags allow.
  auto wide = [] { return CBF_WordArgToBuffer(" <name>  ", buffer, sizeof buffer, 0x7FFF, nullptr); };
  EXPECT_EQ(Run(wide, "abcdefgh"), "##cbf_toolongspec");
  auto quoted = [] {
    int r = CBF_QuotedWordArg(" <file>  ", 64, nullptr);
    g_seen = CBF_KeywordBuffer();
    return r;
  };
  EXPECT_EQ(Run(quoted, "\"my file.txt\" x"), "my file.txt=109");
  EXPECT_EQ(Run(quoted, "plain"), "plain=112");
  auto name = [] {
    int r = CBF_NameArg(" <name>  ", 8, nullptr);
    g_seen = CBF_KeywordBuffer();
    return r;
  };
  EXPECT_EQ(Run(name, "Tick"), "Tick=84");
}

TEST_F(FetchTest, OptionsStopAtTheFirstWordThatIsNoOption) {
  auto options = [] {
    CBF_Options(cbftest::kOptions);
    return static_cast<int>(CBF_ParseCursor());
  };
  EXPECT_EQ(Run(options, "/FAST /SLOW rest"), "=17");
  auto option = [] {
    CBF_Option(cbftest::kOptions);
    return static_cast<int>(CBF_ParseCursor());
  };
  EXPECT_EQ(Run(option, "/FAST /SLOW"), "=11");
}

// ---- The parse stack --------------------------------------------------------------

void PushMany(void* count) {
  CBF_SetParseText("x");  // not at the end: pushes never stop the preview
  CBF_ResetParseStack();
  for (int i = 0; i < *static_cast<int*>(count); ++i) CBF_Push(cbftest::kRoot);
}

TEST_F(CbfTest, The400thPushOverflowsTheStack) {
  int n = 399;
  EXPECT_EQ(CBF_TryCall(&PushMany, &n), 1);
  EXPECT_EQ(CBF_ParseDepth(), 399);
  n = 400;
  EXPECT_EQ(CBF_TryCall(&PushMany, &n), 0);
  EXPECT_EQ(Key(), "#cbf_stackov");
  EXPECT_EQ(CBF_ParseDepth(), 399);
  // A push at the end of another level overflows with a raised error.
  EXPECT_EQ(CBF_TryCall([](void*) { CBF_PushAtEnd(cbftest::kRoot, nullptr); }, nullptr), 0);
  EXPECT_EQ(Key(), "#cbf_stackov");
  // The command line recovers with the next line.
  EXPECT_EQ(Type("GO"), 1);
  EXPECT_EQ(CBF_TopLevel().table, cbftest::kRoot);
}

TEST_F(CbfTest, LevelsRecordTheirTokensAndAcceptedRows) {
  Preview("SYS.UP ");
  // base, host (the prompt's device row), B's root, the SYStem group.
  const int depth = CBF_ParseDepth();
  ASSERT_GE(depth, 3);
  const ParseLevel& root = CBF_ParseLevelAt(depth - 1);
  const ParseLevel& group = CBF_ParseLevelAt(depth);
  EXPECT_EQ(root.table, cbftest::kRoot);
  EXPECT_EQ(root.accepted, &cbftest::kRoot[0]);
  EXPECT_EQ(root.start, 3);
  EXPECT_EQ(root.end, 7);
  EXPECT_EQ(group.table, cbftest::kSysTable);
  EXPECT_EQ(group.accepted, &cbftest::kSysTable[2]);
  EXPECT_EQ(group.start, 7);
  EXPECT_EQ(group.end, 10);
  EXPECT_STREQ(CBF_CommandHelpKey(), "emu:sys.up");
}

TEST_F(CbfTest, PushAtEndStartsWhereTheTopLevelEnds) {
  CBF_SetParseText("abc def");
  CBF_ResetParseStack();
  CBF_SetParseCursor(4);
  CBF_Push(cbftest::kRoot);  // start 4, open
  CBF_PushAtEnd(cbftest::kSysTable, nullptr);
  EXPECT_EQ(CBF_ParseLevelAt(1).end, 4);  // closed at its own start
  EXPECT_EQ(CBF_TopLevel().start, 4);
  EXPECT_EQ(CBF_TopLevel().end, -1);
}

TEST_F(CbfTest, NestedParseUsesItsOwnStack) {
  Preview("SYS.");
  const int depth = CBF_ParseDepth();
  CBF_BeginNestedParse();
  EXPECT_EQ(CBF_ParseDepth(), 0);
  CBF_SetParseText("x");
  CBF_Push(cbftest::kDataTable);
  EXPECT_EQ(CBF_ParseDepth(), 1);
  CBF_EndNestedParse();
  EXPECT_EQ(CBF_ParseDepth(), depth);
  EXPECT_EQ(CBF_TopLevel().table, cbftest::kSysTable);
}

// A text parsed on the side (a trigger program compiled after a breakpoint
// planning, a menu file) leaves the command line to its owner: what a
// window puts into the command line afterwards is shown.
TEST_F(CbfTest, NestedParseGivesTheCommandLineBackToItsOwner) {
  for (const int owner : {1, 0}) {
    SCOPED_TRACE(owner);
    g_cbf.owner = owner;
    CBF_BeginNestedParse();
    EXPECT_EQ(g_cbf.owner, 0);
    CBF_EndNestedParse();
    EXPECT_EQ(g_cbf.owner, owner);
  }
}

TEST_F(CbfTest, NeedArgAndMarkArgStartStopThePreviewAtTheEnd) {
  CBF_SetParseText("ab");
  CBF_ResetParseStack();
  CBF_Push(cbftest::kRoot);
  CBF_SetParseCursor(1);
  EXPECT_EQ(CBF_NeedArg(), 1u);
  EXPECT_EQ(CBF_MarkArgStart(), 1u);
  EXPECT_EQ(CBF_TopLevel().start, 1);
  CBF_SetParseCursor(2);
  // In preview the end of the text abandons the parse quietly.
  EXPECT_EQ(CBF_TryCall([](void*) { CBF_NeedArg(); }, nullptr), 0);
  EXPECT_EQ(WIN_ParseErrorFlag(), 0);
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);
}

}  // namespace
