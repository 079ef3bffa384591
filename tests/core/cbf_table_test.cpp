// Command tables: keyword tokens, matching, locking, numbers, softkeys and
// completion lists.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/core/cbf_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// ---- Numbers ------------------------------------------------------------------

struct NumberCase {
  const char* text;
  int radixIn;
  std::uint32_t value;
  int radix;     // the radix used
  int consumed;  // characters the cursor moved
};

class ParseNumberTest : public KvnTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ParseNumberTest, ValueRadixAndCursor) {
  const NumberCase& c = GetParam();
  const char* p = c.text;
  EXPECT_EQ(STR_ParseNumber(&p, c.radixIn), c.value);
  EXPECT_EQ(STR_LastNumberRadix(), c.radix);
  EXPECT_EQ(p - c.text, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumberTest,
    ::testing::Values(NumberCase{"10.", 0, 10, 10, 3}, NumberCase{"10", 0, 16, 16, 2},
                      NumberCase{"0x1F", 0, 31, 16, 4}, NumberCase{"0x10.", 0, 10, 10, 5},
                      NumberCase{".5", 0, 0, 10, 0}, NumberCase{" \tff", 0, 255, 16, 4},
                      NumberCase{"12 rest", 0, 0x12, 16, 2}, NumberCase{"12. x", 0, 12, 10, 3},
                      NumberCase{"12.x", 0, 12, 10, 2}, NumberCase{"19", 10, 19, 10, 2},
                      NumberCase{"1A", 10, 1, 10, 1}, NumberCase{"100000001", 16, 1, 16, 9},
                      NumberCase{"G", 0, 0, 16, 0}));

TEST(ParseHex64Test, SixteenDigitsAtMost) {
  const char* text = "  123456789abcdef01";
  const char* p = text;
  EXPECT_EQ(STR_ParseHex64(&p), 0x123456789abcdef0ull);
  EXPECT_STREQ(p, "1");
  const char* q = "ffZ";
  EXPECT_EQ(STR_ParseHex64(&q), 0xffu);
  EXPECT_STREQ(q, "Z");
}

// ---- Keyword token --------------------------------------------------------------

struct ScanCase {
  const char* text;
  const char* token;
  int delimiter;
  std::size_t cursor;
};

class ScanTest : public CbfTest, public ::testing::WithParamInterface<ScanCase> {};

void ScanIt(void*) { CBF_ScanKeyword(); }

TEST_P(ScanTest, TokenDelimiterAndCursor) {
  const ScanCase& c = GetParam();
  ASSERT_EQ(CBF_ExecutionMode(), kCbfPreview);  // outside a running line
  CBF_SetParseText(c.text);
  EXPECT_EQ(CBF_TryCall(&ScanIt, nullptr), 1);
  EXPECT_STREQ(CBF_KeywordToken(), c.token);
  EXPECT_EQ(CBF_DelimiterCode(), c.delimiter);
  EXPECT_EQ(CBF_ParseCursor(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(Preview, ScanTest,
                         ::testing::Values(ScanCase{"Data.", "DATA", 1, 5},
                                           ScanCase{"B::x", "B", 3, 3},
                                           ScanCase{"ZOV:x", "ZOV", 3, 4},
                                           ScanCase{"d x", "D", 9, 2},
                                           ScanCase{"SYS.UP", "SYS", 1, 4},
                                           ScanCase{"a.\tb", "A", 9, 3},
                                           ScanCase{"ab\ncd", "AB", 9, 2},
                                           ScanCase{"x-y.z", "X-Y", 1, 4}));

// Handlers that scan the rest of their line, for execution-mode scans.
std::string g_token;
int g_delimiter = 0;
int ScanRest(std::uintptr_t) {
  CBF_ScanKeyword();
  g_token = CBF_KeywordToken();
  g_delimiter = CBF_DelimiterCode();
  return 1;
}
CommandEntry kScanTable[] = {
    {kCmdCommand, "SCAN", nullptr, "  SCAN   ", 0, &ScanRest, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TEST_F(CbfTest, DotAtTheEndOfAnExecutedLineEndsWithBlankCode) {
  DEV_Debugger()->rootTable = kScanTable;
  EXPECT_EQ(CBF_Execute("SCAN Data."), 1);
  EXPECT_EQ(g_token, "DATA");
  EXPECT_EQ(g_delimiter, kCbfDelimBlank);
  EXPECT_EQ(CBF_Execute("SCAN Data"), 1);
  EXPECT_EQ(g_delimiter, kCbfDelimBlank);
  EXPECT_EQ(CBF_Execute("SCAN a.b"), 1);
  EXPECT_EQ(g_delimiter, kCbfDelimDot);
}

TEST_F(CbfTest, TokenOfThirtyTwoCharactersIsTooLong) {
  CBF_SetParseText((std::string(31, 'x') + " " + std::string(32, 'y')).c_str());
  EXPECT_EQ(CBF_TryCall(&ScanIt, nullptr), 1);
  EXPECT_EQ(std::string(CBF_KeywordToken()), std::string(31, 'X'));
  EXPECT_EQ(CBF_TryCall(&ScanIt, nullptr), 0);
  EXPECT_EQ(Key(), "##cbf_toolongspec");
  EXPECT_EQ(CBF_ParseCursor(), 32u);  // back at the token's start
}

// ---- Matching -------------------------------------------------------------------

CommandEntry kInner[] = {
    {kCmdCommand, "IN", "INNER", "  INner  ", 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry kHidden[] = {
    {kCmdCommand, "HID", nullptr, "   HID   ", 2, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry kMatch[] = {
    {kCmdNested, nullptr, nullptr, "  other  ", CBF_TableValue(kInner), nullptr, nullptr},
    {kCmdNested | kCmdChecked, "FOLDER", nullptr, " FOLDER  ", CBF_TableValue(kHidden), nullptr, nullptr},
    {kCmdCommand, "D", "DATA", "  Data   ", 3, nullptr, nullptr},
    {kCmdDevice, "B", "B", "    B    ", 4, nullptr, nullptr},
    {kCmdWindowPrefix, "WP", nullptr, "   WP    ", 5, nullptr, nullptr},
    {kCmdOption, "OPT", nullptr, "   OPT   ", 6, nullptr, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 7, nullptr, nullptr},
    {kCmdValueItem, "VAL", nullptr, " <value> ", 8, nullptr, nullptr},
    {kCmdCommand | kCmdLocked, "LOCK", nullptr, "  LOCK   ", 9, nullptr, nullptr},
    {kCmdCommand | kCmdDisabled, "OFF", nullptr, "   OFF   ", 10, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct MatchCase {
  const char* text;
  std::uintptr_t value;  // of the row found; 0 none
  bool lockedMet;
};

class MatchTest : public CbfTest, public ::testing::WithParamInterface<MatchCase> {};

CommandEntry* g_found = nullptr;
void FindIt(void*) {
  CBF_ScanKeyword();
  g_found = CBF_FindEntry(kMatch);
}

TEST_P(MatchTest, RowFoundForTheToken) {
  const MatchCase& c = GetParam();
  CBF_SetParseText(c.text);
  g_found = nullptr;
  ASSERT_EQ(CBF_TryCall(&FindIt, nullptr), 1);
  EXPECT_EQ(g_found ? g_found->value : 0u, c.value) << c.text;
  // The caller's error tells a locked row from an unknown word.
  if (!g_found) {
    CBF_TryCall([](void*) { CBF_ErrInvalidCommand(); }, nullptr);
    EXPECT_EQ(Key(), c.lockedMet ? "##cbf_lockcomm" : "##cbf_invcomm") << c.text;
  }
}

const MatchCase kMatchCases[] = {
    {"d ", 3, false},     {"DATA.x", 3, false}, {"DAT ", 0, false},  {"D:", 0, false},
    {"B::", 4, false},    {"B.", 0, false},     {"B ", 0, false},    {"WP.x", 5, false},
    {"WP ", 0, false},    {"OPT ", 6, false},   {"OPT.", 0, false},  {"ON ", 7, false},
    {"VAL ", 0, false},   {"LOCK ", 0, true},   {"OFF ", 0, false},  {"inner ", 1, false},
    {"HID ", 0, false},   {"FOLDER ", CBF_TableValue(kHidden), false},
};

INSTANTIATE_TEST_SUITE_P(Tokens, MatchTest, ::testing::ValuesIn(kMatchCases));

TEST_F(CbfTest, FindByNameSeesDisabledRowsButNotNestedOnes) {
  EXPECT_EQ(CBF_FindByName(kMatch, "OFF"), &kMatch[9]);
  EXPECT_EQ(CBF_FindByName(kMatch, "DATA"), &kMatch[2]);
  EXPECT_EQ(CBF_FindByName(kMatch, "IN"), nullptr);
  EXPECT_EQ(CBF_FindByName(kMatch, "B"), nullptr);  // device rows are not named commands
  EXPECT_EQ(CBF_FindByName(kMatch, "VAL"), nullptr);
}

// ---- Names of values and flags ------------------------------------------------------

std::uint8_t g_flagA = 1, g_flagB = 0, g_flagC = 1;
CommandEntry kFlags[] = {
    {kCmdKeyword, "A", "ALPHA", "  ALPHA  ", reinterpret_cast<std::uintptr_t>(&g_flagA), nullptr, nullptr},
    {kCmdKeyword, "B", nullptr, "   B     ", reinterpret_cast<std::uintptr_t>(&g_flagB), nullptr, nullptr},
    {kCmdKeyword, "C", "CHARLIE", "", reinterpret_cast<std::uintptr_t>(&g_flagC), nullptr, nullptr},
    {kCmdKeyword, "G", "GAMMA", "  GAMMA  ", reinterpret_cast<std::uintptr_t>(&g_flagC), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry kModes[] = {
    {kCmdNested | kCmdChecked, nullptr, nullptr, " more    ", CBF_TableValue(kInner), nullptr, nullptr},
    {kCmdKeyword | kCmdDisabled, "X", "XRAY", "  XRAY   ", 0x101, nullptr, nullptr},
    {kCmdKeyword, "Y", "", "   Y     ", 0x201, nullptr, nullptr},
    {kCmdKeyword, "Z", "ZULU", "  ZULU   ", 0x302, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TEST_F(CbfTest, KeywordNamesOfValuesAndSetFlags) {
  std::string out;
  // The nested table comes first where it stands; disabled rows are skipped.
  EXPECT_EQ(CBF_KeywordNameOfValue(out, "mode: ", kModes, 1), 1);
  EXPECT_EQ(out, "mode: INNER");
  EXPECT_EQ(CBF_KeywordNameOfValue(out, "mode: ", kModes, 2), 1);
  EXPECT_EQ(out, "mode: ZULU");
  EXPECT_EQ(CBF_KeywordNameOfValue(out, "mode: ", kModes, 9), 0);
  EXPECT_EQ(out, "mode: ");
  EXPECT_EQ(CBF_KeywordNameOfTable(out, "", kModes, 0x201), 1);
  EXPECT_EQ(out, "Y");  // an empty long name gives the short one
  EXPECT_EQ(CBF_KeywordNameOfTable(out, "", kModes, 0x101), 0);
  EXPECT_EQ(CBF_ListSetKeywords(out, "on: ", kFlags), 1);
  EXPECT_EQ(out, "on: ALPHA GAMMA");
  g_flagA = 0;
  g_flagC = 0;
  EXPECT_EQ(CBF_ListSetKeywords(out, "on: ", kFlags), 0);
  EXPECT_EQ(out, "on: ");
  g_flagA = 1;
  g_flagC = 1;
}

// ---- Locking -----------------------------------------------------------------------

CommandEntry kLocks[] = {
    {kCmdCommand, "A", nullptr, "", 0, nullptr, nullptr},
    {kCmdCommand | kCmdLockGroup1, "B", "BRAVO", "", 0, nullptr, nullptr},
    {kCmdCommand | kCmdLockGroup2, "C", nullptr, "", 0, nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "", CBF_TableValue(kInner), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::vector<std::uint32_t> LockFlags() {
  std::vector<std::uint32_t> f;
  for (const CommandEntry* r = kLocks; r->flags; ++r) f.push_back(r->flags & (kCmdLocked | kCmdDisabled));
  return f;
}

TEST_F(CbfTest, LockAndDisableOperationsStayInTheirTable) {
  using F = std::vector<std::uint32_t>;
  const std::uint32_t L = kCmdLocked, D = kCmdDisabled;
  CBF_LockTable(kLocks);
  EXPECT_EQ(LockFlags(), (F{L, L, L, L}));
  EXPECT_EQ(kInner[0].flags & L, 0u);  // nested tables are not followed
  CBF_UnlockTable(kLocks);
  EXPECT_EQ(LockFlags(), (F{0, 0, 0, 0}));
  CBF_LockFlag100Entries(kLocks, 1);
  EXPECT_EQ(LockFlags(), (F{0, L, 0, 0}));
  CBF_LockFlag200Entries(kLocks, 1);
  EXPECT_EQ(LockFlags(), (F{0, L, L, 0}));
  CBF_LockFlag100Entries(kLocks, 0);
  EXPECT_EQ(LockFlags(), (F{0, 0, L, 0}));
  CBF_LockTableIf(kLocks, 0);
  CBF_DisableTable(kLocks);
  EXPECT_EQ(LockFlags(), (F{D, D, D, D}));
  CBF_EnableTable(kLocks);
  CBF_LockKeyword(kLocks, "BRAVO", 1);
  CBF_DisableKeyword(kLocks, "C", 1);
  CBF_LockKeyword(kLocks, "NONE", 1);
  EXPECT_EQ(LockFlags(), (F{0, L, D, 0}));
  CBF_LockKeyword(kLocks, "B", 0);
  CBF_DisableKeyword(kLocks, "C", 0);
  EXPECT_EQ(LockFlags(), (F{0, 0, 0, 0}));
}

TEST_F(CbfTest, LockedAndDisabledCommandsAreRefusedUntilReleased) {
  CBF_LockKeyword(cbftest::kRoot, "GO", 1);
  EXPECT_EQ(CBF_Execute("GO"), 0);
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  CBF_LockKeyword(cbftest::kRoot, "GO", 0);
  CBF_DisableKeyword(cbftest::kRoot, "GO", 1);
  EXPECT_EQ(CBF_Execute("GO"), 0);
  EXPECT_EQ(Key(), "##cbf_invcomm");
  CBF_DisableKeyword(cbftest::kRoot, "GO", 0);
  EXPECT_EQ(CBF_Execute("GO"), 1);
  // A locked default row of a group refuses the group without sub-command.
  CBF_LockKeyword(cbftest::kSysTable, "STATE", 1);
  EXPECT_EQ(CBF_Execute("SYS"), 0);
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  EXPECT_EQ(CBF_Execute("SYS.UP"), 1);
}

// A table's owner names why its locked rows are refused, row by row; a row
// it gives no reason for, and the rows of other tables, keep the generic
// message.  Both a named and a default row are refused so.
TEST_F(CbfTest, ALockedRowIsRefusedWithItsTableOwnersReason) {
  CBF_SetLockReason(cbftest::kSysTable, [](const CommandEntry& row) -> const char* {
    return row.shortName && std::string(row.shortName) == "STATE" ? "##emu_lockbox" : nullptr;
  });
  CBF_LockKeyword(cbftest::kSysTable, "STATE", 1);
  CBF_LockKeyword(cbftest::kSysTable, "UP", 1);
  CBF_LockKeyword(cbftest::kRoot, "GO", 1);
  struct Case {
    const char* line;
    const char* key;
  };
  for (const Case& c : {Case{"SYS.STATE", "##emu_lockbox"}, Case{"SYS", "##emu_lockbox"}, Case{"SYS.UP", "##cbf_lockcomm"},
                        Case{"GO", "##cbf_lockcomm"}}) {
    EXPECT_EQ(CBF_Execute(c.line), 0) << c.line;
    EXPECT_EQ(Key(), c.key) << c.line;
  }
  CBF_SetLockReason(cbftest::kSysTable, [](const CommandEntry&) -> const char* { return nullptr; });
  CBF_LockKeyword(cbftest::kSysTable, "STATE", 0);
  CBF_LockKeyword(cbftest::kSysTable, "UP", 0);
  CBF_LockKeyword(cbftest::kRoot, "GO", 0);
}

// ---- Softkeys ------------------------------------------------------------------------

std::vector<CommandEntry> ManyRows(int n) {
  static std::vector<std::string> labels;
  labels.clear();
  for (int i = 0; i < n; ++i) labels.push_back("  K" + std::to_string(i) + "     ");
  std::vector<CommandEntry> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(CommandEntry{kCmdCommand, nullptr, nullptr, labels[static_cast<std::size_t>(i)].c_str(),
                                static_cast<std::uintptr_t>(i), nullptr, nullptr});
  }
  rows.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
  return rows;
}

Strings Labels(const std::vector<SoftkeySlot>& keys) {
  Strings out;
  for (const SoftkeySlot& k : keys) out.emplace_back(CBF_SoftkeyLabel(k));
  return out;
}

TEST_F(CbfTest, TableWithMoreRowsThanKeysShowsOtherOnTheNextToLastKey) {
  std::vector<CommandEntry> rows = ManyRows(12);
  ParseLevel level;
  level.table = rows.data();
  std::vector<SoftkeySlot> keys(8);
  CBF_BuildSoftkeys(level, keys.data(), 8);
  const std::string blank = "         ";
  EXPECT_EQ(Labels(keys), (Strings{"  K0     ", "  K1     ", "  K2     ", "  K3     ", "  K4     ",
                                   "  K5     ", "  other  ", "previous "}));
  // Pressing "other" shows the next page, which leads back to the first.
  CBF_PressSoftkey(keys[6]);
  CBF_BuildSoftkeys(level, keys.data(), 8);
  EXPECT_EQ(Labels(keys), (Strings{"  K6     ", "  K7     ", "  K8     ", "  K9     ", "  K10     ",
                                   "  K11     ", "  other  ", "previous "}));
  CBF_PressSoftkey(keys[6]);
  CBF_BuildSoftkeys(level, keys.data(), 8);
  EXPECT_EQ(Labels(keys)[0], "  K0     ");
  // A table that fits has no "other" key.
  std::vector<CommandEntry> few = ManyRows(3);
  level.table = few.data();
  CBF_BuildSoftkeys(level, keys.data(), 8);
  EXPECT_EQ(Labels(keys), (Strings{"  K0     ", "  K1     ", "  K2     ", blank, blank, blank, blank, "previous "}));
}

TEST_F(CbfTest, SoftkeysSkipHiddenDisabledAndUnlabelledRows) {
  CommandEntry rows[] = {
      {kCmdCommand | kCmdHidden, "H", nullptr, "  Hidden ", 0, nullptr, nullptr},
      {kCmdCommand | kCmdDisabled, "D", nullptr, "  Dis    ", 0, nullptr, nullptr},
      {kCmdCommand, "N", nullptr, "", 0, nullptr, nullptr},
      {kCmdCommand | kCmdLocked, "L", nullptr, "  Locked ", 0, nullptr, nullptr},
      {kCmdNested, nullptr, nullptr, "  other  ", CBF_TableValue(kInner), nullptr, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  ParseLevel level;
  level.table = rows;
  std::vector<SoftkeySlot> keys(6);
  CBF_BuildSoftkeys(level, keys.data(), 6);
  const std::string blank = "         ";
  // The shared "other" folder stands on the next-to-last key.
  EXPECT_EQ(Labels(keys), (Strings{"  Locked ", blank, blank, blank, "  other  ", "previous "}));
  EXPECT_TRUE(keys[0].locked);
}

TEST_F(CbfTest, PreviousKeyIsLockedAtTheFirstLevelAndStepsBackDeeper) {
  std::vector<SoftkeySlot> keys(4);
  Preview("SYS.");
  CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), 4);
  EXPECT_EQ(Labels(keys)[3], "previous ");
  EXPECT_FALSE(keys[3].locked);
  // "previous" first goes back to the start of the token being typed ...
  Preview("SYS.U");
  CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), 4);
  CBF_PressSoftkey(keys[3]);
  EXPECT_EQ(CBF_GetCursorColumn(), 7);
  // ... then drops the level.
  CBF_PressSoftkey(keys[3]);
  EXPECT_EQ(CBF_GetCursorColumn(), 3);
  // At the first level there is nothing to go back to.
  Preview("");
  CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), 4);
  EXPECT_TRUE(keys[3].locked);
  CBF_PressSoftkey(keys[3]);
  EXPECT_EQ(CBF_TopLevel().table, cbftest::kRoot);
}

TEST_F(CbfTest, SoftkeyInsertsItsTextIntoTheCommandLine) {
  Preview("");
  CBF_InsertSoftkey(&cbftest::kRoot[0]);  // SYStem, a group
  EXPECT_EQ(CBF_TypedText(), "SYSTEM.");
  EXPECT_EQ(CBF_TopLevel().table, cbftest::kSysTable);
  CBF_InsertSoftkey(&cbftest::kSysTable[2]);  // UP
  EXPECT_EQ(CBF_TypedText(), "SYSTEM.UP ");
  EXPECT_EQ(CBF_GetCursorColumn(), 13);
  // A partly typed word is replaced.
  Preview("Da");
  CBF_InsertSoftkey(&cbftest::kRoot[1]);
  EXPECT_EQ(CBF_TypedText(), "DATA.");
  // The accept key runs the line.
  Preview("SYS.DOWN ");
  SoftkeySlot ok{&cbftest::kSysTable[0], false};
  CBF_PressSoftkey(ok);
  EXPECT_EQ(Calls(), Strings{"DOWN"});
  EXPECT_EQ(CBF_TypedText(), "");
}

// ---- Command-line text ---------------------------------------------------------------

TEST_F(CbfTest, ReplaceTextKeepsTheLineWithin4199Characters) {
  CBF_SetTypedText("abcdef", -1);
  EXPECT_EQ(CBF_ReplaceText(5, 7, "XY"), 1);  // columns count the prompt "B::"
  EXPECT_EQ(CBF_TypedText(), "abXYef");
  // After a text that ends with "." the rest follows behind a blank.
  CBF_ReplaceText(5, 7, "Q.");
  EXPECT_EQ(CBF_TypedText(), "abQ. ef");
  // Beyond the typed text a blank separates the new text.
  CBF_SetTypedText("ab", -1);
  CBF_ReplaceText(10, 10, "Z");
  EXPECT_EQ(CBF_TypedText(), "ab Z");
  // Text that would pass 4199 characters is not inserted.
  std::string big(4190, 'x');
  CBF_SetTypedText(big, -1);
  CBF_ReplaceText(3 + 4190, 3 + 4190, "123456");
  EXPECT_EQ(CBF_TypedText(), big + "123456");
  CBF_ReplaceText(3 + 4196, 3 + 4196, "7");
  EXPECT_EQ(CBF_TypedText().size(), 4196u);
  // Without text the line is cut.
  CBF_SetTypedText("abcdef", -1);
  CBF_ReplaceText(5, 5, nullptr);
  EXPECT_EQ(CBF_TypedText(), "ab");
}

// ---- Completion ------------------------------------------------------------------------

TEST_F(CbfTest, CompletionListHolds4099CharactersAndCountsAll) {
  CBF_ClearCompletions();
  const std::string name(99, 'n');  // 100 characters with the line feed
  for (int i = 0; i < 50; ++i) CBF_AddCompletion(name.c_str());
  EXPECT_EQ(CBF_CompletionCount(), 50);
  EXPECT_EQ(CBF_CompletionList().size(), 40u * 100 + 99);  // 41 fit
  CBF_ClearCompletions();
  CBF_AddCompletionUnique("A");
  CBF_AddCompletionUnique("AB");
  CBF_AddCompletionUnique("A");
  EXPECT_EQ(CBF_CompletionList(), "A\nAB");
  EXPECT_EQ(CBF_CompletionCount(), 2);
}

TEST_F(CbfTest, CompleteKeywordOffersShortOrLongNamesOfVisibleRows) {
  CBF_ClearCompletions();
  CBF_CompleteKeyword(kMatch, "d", 1);
  EXPECT_EQ(CBF_CompletionList(), "D");
  CBF_ClearCompletions();
  CBF_CompleteKeyword(kMatch, "da", 2);
  EXPECT_EQ(CBF_CompletionList(), "DATA");
  CBF_ClearCompletions();
  CBF_CompleteKeyword(kMatch, "I", 1);  // from the nested table
  EXPECT_EQ(CBF_CompletionList(), "IN");
  CBF_ClearCompletions();
  CBF_CompleteKeyword(kMatch, "O", 1);  // OFF is disabled; VAL is no keyword
  EXPECT_EQ(CBF_CompletionList(), "OPT\nON");
}

TEST_F(CbfTest, CycleCompletionInsertsOneCandidateAndShowsSeveral) {
  Preview("SYS.D");
  CBF_CycleCompletion(0, 0);
  EXPECT_EQ(CBF_TypedText(), "SYS.DOWN");
  Preview("");
  CBF_CycleCompletion(0, 0);
  EXPECT_GT(CBF_CompletionCount(), 1);
  EXPECT_EQ(WIN_MessageKind(), kMsgInfo);  // the candidates on the message line
  // Walking the list puts each candidate in, then the typed prefix again.
  CBF_CycleCompletion(0, 1);
  EXPECT_EQ(CBF_TypedText(), "SYS");
  CBF_CycleCompletion(1, 1);
  EXPECT_EQ(CBF_TypedText(), "");
}

TEST_F(CbfTest, OpenFileCommandChoosesTheCommandByExtension) {
  CBF_OpenFileCommand("test.cmm", 1);
  EXPECT_EQ(CBF_TypedText(), "CD.DO test.cmm");
  CBF_OpenFileCommand("my file.men", 1);
  EXPECT_EQ(CBF_TypedText(), "MENU.P \"my file.men\"");
  CBF_OpenFileCommand("a.pdf", 1);  // a kind without command
  EXPECT_EQ(CBF_TypedText(), "D.LOAD a.pdf");
  CBF_OpenFileCommand("x.elf", 1);
  EXPECT_EQ(CBF_TypedText(), "D.LOAD x.elf");
  CBF_OpenFileCommand(" more", 0);
  EXPECT_EQ(CBF_TypedText(), "D.LOAD x.elf more");
  char ext[10];
  CBF_CopyDefaultExtension(ext, sizeof ext, 4);
  EXPECT_STREQ(ext, ".cmm");
  CBF_SetDefaultExtension(4, ".zev");
  CBF_OpenFileCommand("t.zev", 1);
  EXPECT_EQ(CBF_TypedText(), "CD.DO t.zev");
}

}  // namespace

// ---- The keyword index ----------------------------------------------------------------
//
// The tables of the devices' trees are looked up through an index; every
// lookup must give what the walk over the rows gives: the row, the table and
// index it records, and whether a locked row of the word was met.

namespace {

// The words that lookups in the table meet: the names of its rows and of
// its folders' rows, each also cut short by one character (an abbreviation
// that is no name), run on by one, in lower case (the scan gives capitals
// only), and the empty word and one no row has.
std::vector<std::string> WordsOf(const CommandEntry* table, int depth = 0) {
  std::vector<std::string> words{"", "NOSUCHWORD"};
  for (; table && table->flags != 0 && depth < 8; ++table) {
    for (const char* name : {table->shortName, table->longName}) {
      if (!name) continue;
      const std::string n = name;
      words.push_back(n);
      if (!n.empty()) words.push_back(n.substr(0, n.size() - 1));
      words.push_back(n + "X");
      std::string lower = n;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      words.push_back(lower);
    }
    if (CBF_Kind(*table) == kCmdNested) {
      const std::vector<std::string> inner = WordsOf(CBF_ValueTable(table->value), depth + 1);
      words.insert(words.end(), inner.begin(), inner.end());
    }
  }
  return words;
}

// Compares the index with the walk in every table of the trees, for every
// word and delimiter code; the number of lookups compared.
int ExpectIndexGivesTheWalk() {
  int compared = 0;
  for (CommandEntry* table : CbfIndexedTables()) {
    for (const std::string& word : WordsOf(table)) {
      if (word.size() > kCbfTokenMax) continue;
      for (int delimiter : {kCbfDelimDot, kCbfDelimColon, kCbfDelimBlank}) {
        CBF_SetParseText("");
        CBF_TryCall([](void*) { CBF_ScanKeyword(); }, nullptr);
        const CommandEntry* walked = CbfWalkToken(table, word.c_str(), delimiter);
        const CommandEntry* walkedRow = CBF_FoundEntry();
        const bool walkedLocked = g_cbf.lockedMet;
        CBF_TryCall([](void*) { CBF_ScanKeyword(); }, nullptr);
        g_cbf.foundTable = nullptr;
        g_cbf.foundIndex = -1;
        const CommandEntry* indexed = CbfFindToken(table, word.c_str(), delimiter);
        EXPECT_EQ(indexed, walked) << "\"" << word << "\" " << delimiter;
        EXPECT_EQ(g_cbf.lockedMet, walkedLocked) << "\"" << word << "\" " << delimiter;
        if (walked) {
          EXPECT_EQ(CBF_FoundEntry(), walkedRow) << "\"" << word << "\" " << delimiter;
        }
        ++compared;
      }
    }
  }
  return compared;
}

}  // namespace

TEST_F(CbfTest, KeywordIndexGivesWhatTheWalkGivesInEveryTree) {
  EXPECT_GT(ExpectIndexGivesTheWalk(), 1000);
}

TEST_F(CbfTest, KeywordIndexTestsTheFlagsAtEachLookup) {
  // Locking and disabling change no index: disabled rows, locked rows met
  // before the row found and folders no longer searched (their flags are no
  // longer exactly their kind) show at the next lookup.
  std::vector<std::pair<CommandEntry*, std::uint32_t>> saved;
  int n = 0;
  for (CommandEntry* table : CbfIndexedTables()) {
    for (CommandEntry* row = table; row->flags != 0; ++row, ++n) {
      saved.emplace_back(row, row->flags);
      if (n % 3 == 0) row->flags ^= kCmdDisabled;
      if (n % 4 == 1) row->flags ^= kCmdLocked;
      if (CBF_Kind(*row) == kCmdNested && n % 2 == 0) row->flags ^= kCmdChecked;
    }
  }
  ExpectIndexGivesTheWalk();
  for (auto& [row, flags] : saved) row->flags = flags;
  ExpectIndexGivesTheWalk();
}

TEST_F(CbfTest, KeywordIndexIsBuiltAgainAfterATableChange) {
  // The rows of a table in a tree change: a name, a new row at the end, a
  // row that becomes a folder.  Each change is announced.
  CommandEntry extra[] = {
      {kCmdCommand, "EXTRA", nullptr, "  EXTRA  ", 77, nullptr, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  std::vector<CommandEntry> table = {
      {kCmdCommand, "ONE", nullptr, "   ONE   ", 1, nullptr, nullptr},
      {kCmdCommand, "TWO", nullptr, "   TWO   ", 2, nullptr, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  DEV_Jex()->rootTable = table.data();
  CBF_NoteTableChange();
  auto find = [&](const char* word) {
    const CommandEntry* row = CbfFindToken(table.data(), word, kCbfDelimBlank);
    return row ? row->value : 0;
  };
  EXPECT_EQ(find("ONE"), 1u);
  EXPECT_EQ(find("EXTRA"), 0u);
  table[0].shortName = "UNO";
  CBF_NoteTableChange();
  EXPECT_EQ(find("ONE"), 0u);
  EXPECT_EQ(find("UNO"), 1u);
  table[2] = CommandEntry{kCmdCommand, "THREE", nullptr, "  THREE  ", 3, nullptr, nullptr};
  CBF_NoteTableChange();
  EXPECT_EQ(find("THREE"), 3u);
  table[1] = CommandEntry{kCmdNested, nullptr, nullptr, "  more   ", CBF_TableValue(extra), nullptr, nullptr};
  CBF_NoteTableChange();
  EXPECT_EQ(find("TWO"), 0u);
  EXPECT_EQ(find("EXTRA"), 77u);
  EXPECT_EQ(CBF_FoundEntry(), &extra[0]);
  ExpectIndexGivesTheWalk();
}

// The same rows as the walk's cases above, in a device's tree.
class IndexedMatchTest : public MatchTest {
 protected:
  void SetUp() override {
    MatchTest::SetUp();
    DEV_Jex()->rootTable = kMatch;
    CBF_NoteTableChange();
  }
};

TEST_P(IndexedMatchTest, RowFoundForTheToken) {
  const MatchCase& c = GetParam();
  CBF_SetParseText(c.text);
  g_found = nullptr;
  ASSERT_EQ(CBF_TryCall(&FindIt, nullptr), 1);
  EXPECT_EQ(g_found ? g_found->value : 0u, c.value) << c.text;
  if (!g_found) {
    CBF_TryCall([](void*) { CBF_ErrInvalidCommand(); }, nullptr);
    EXPECT_EQ(Key(), c.lockedMet ? "##cbf_lockcomm" : "##cbf_invcomm") << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Tokens, IndexedMatchTest, ::testing::ValuesIn(kMatchCases));
