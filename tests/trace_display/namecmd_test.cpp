// The NAME commands on the channel tables of the trace items: user names
// and their labels, polarity, transient and colour settings by channel
// kind, the name checks, the prefixes locked by the absent hardware, words
// and groups, the resets, the channel selection list with the back-ends'
// rebuilds, and the STOre lines read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "tests/support/sim_debugger.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/items/itemtable.h"
#include "trace/items/listitem.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The back-end hooks that were called, in order. It is global because the hooks are lambdas
// without a capture.
std::vector<std::string> g_rebuilds;

class NameCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    g_rebuilds.clear();
    NAME_SetBackendHooks(NameBackendHooks{});
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    // Hooks, words, groups and the configuration are global and outlive a test, so they are put
    // back here, before the base class takes its part down.
    NAME_SetBackendHooks(NameBackendHooks{});
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
    ANA_ItemConfig() = ItemConfig{};
    SimDebuggerTest::TearDown();
  }

  // A port analyzer with its 1056 channels.
  static void PortAnalyzer() {
    // Starts from an empty configuration, so that hardware set up earlier in the same test goes
    // away. The columns come last, after the flags are in place.
    ANA_ItemConfig() = ItemConfig{};
    ANA_ItemConfig().variantFlags = 0x10;
    ANA_ItemConfig().portAnalyzer = true;
    ANA_SetupListColumns();
  }
  static void Integrator() {
    ANA_ItemConfig() = ItemConfig{};
    ANA_ItemConfig().integrator = true;
    ANA_BuildIntegratorTable();
    ANA_SetupListColumns();
  }

  // The row of a channel as NAME.SELect finds it.
  static CommandEntry* Select(const std::string& channel) {
    // Run gives the error text of a command, empty on success. Selecting makes the channel
    // current, so each look at a channel's settings also moves the dialog state to it.
    EXPECT_EQ(Run("NAME.SELect " + channel), "") << channel;
    return NAME_DialogState().current;
  }
  // Gives a reference to the settings themselves and not a copy, or to shared defaults if the
  // channel has none. Later commands can change what it shows.
  static const NameChannelSettings& Settings(const std::string& channel) {
    static const NameChannelSettings none;
    CommandEntry* row = Select(channel);
    const NameChannelSettings* s = row ? NAME_ChannelSettings(row, NAME_DialogState().currentPrefix) : nullptr;
    return s ? *s : none;
  }
  // The label that lists show for the channel of an input bit.
  static std::string LabelOfBit(std::int32_t bit) {
    char name[32];
    const ListItem* item = NAME_FindByBit(bit, name);
    return item ? std::string(item->name) : std::string();
  }

  // The NAME lines that STOre writes.
  std::vector<std::string> Store() {
    const std::string path = dir_ / "names.cmm";
    EXPECT_EQ(Run("STOre " + path + " ND NAME"), "");
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    // Keeps the lines that start with a blank and NAME., and drops the blank, so that they can be
    // compared and run again as commands.
    while (std::getline(in, line))
      if (line.rfind(" NAME.", 0) == 0) lines.push_back(line.substr(1));
    return lines;
  }
};

// User names are kept in upper case without the prefix, and the label puts the prefix before them
// in lower case. The keyword 3 stays as it is, so P.3 reaches the channel under each of its names.
TEST_F(NameCommandTest, UserNameGivesTheCentredLabelAndPolarity) {
  PortAnalyzer();
  EMU_UpdateFlags();
  ASSERT_EQ(Run("NAME.Set P.3 data"), "");
  EXPECT_EQ(LabelOfBit(3), "   p.DATA   ");
  EXPECT_EQ(Settings("P.3").userName, "DATA");
  EXPECT_EQ(Settings("P.3").polarity, 0);
  EXPECT_TRUE(NAME_ChannelNamesChanged());

  // A final "-" sets the polarity; "," keeps the name and "+" sets it back.
  ASSERT_EQ(Run("NAME.Set P.3 data-"), "");
  EXPECT_EQ(Settings("P.3").userName, "DATA");
  EXPECT_EQ(Settings("P.3").polarity, 1);
  ASSERT_EQ(Run("NAME.Set P.3 , +"), "");
  EXPECT_EQ(Settings("P.3").userName, "DATA");
  EXPECT_EQ(Settings("P.3").polarity, 0);
  EXPECT_EQ(LabelOfBit(3), "   p.DATA   ");

  // The channel is found by its user name too, as trace items are.
  EXPECT_EQ(Run("NAME.Set P.DATA p.CLK"), "");
  EXPECT_EQ(LabelOfBit(3), "   p.CLK    ");
  EXPECT_EQ(Settings("P.3").keyword, "3");

  // A user name that is another channel's keyword leaves that channel its keyword.
  ASSERT_EQ(Run("NAME.Set P.1 p.2"), "");
  // P.2 must go to the channel with keyword 2 and not to channel 1, which is now labelled p.2;
  // otherwise bit 1 would get the name TWO.
  ASSERT_EQ(Run("NAME.Set P.2 two"), "");
  EXPECT_EQ(LabelOfBit(1), "    p.2     ");
  EXPECT_EQ(LabelOfBit(2), "   p.TWO    ");
}

// The transient kind and the mark are separate settings: NT gives 3 and MARK gives 2, and a later
// RED alone changes the mark to 1 and leaves the 3. Port channels refuse FT and SYNC and keep
// their default 1, while the integrator takes FT as 4 and RT as 5. Two transient keywords in one
// command are refused.
TEST_F(NameCommandTest, TransientKeywordsByChannelKind) {
  PortAnalyzer();
  EXPECT_EQ(Run("NAME.Set P.1 , FT"), "##cbf_lockcomm");
  EXPECT_EQ(Run("NAME.Set P.1 , SYNC"), "##cbf_lockcomm");
  EXPECT_EQ(Settings("P.1").transient, 1);
  ASSERT_EQ(Run("NAME.Set P.1 , NT MARK"), "");
  EXPECT_EQ(Settings("P.1").transient, 3);
  EXPECT_EQ(Settings("P.1").mark, 2);
  ASSERT_EQ(Run("NAME.Set P.1 , RED"), "");
  EXPECT_EQ(Settings("P.1").transient, 3);
  EXPECT_EQ(Settings("P.1").mark, 1);
  EXPECT_EQ(Run("NAME.Set P.1 , T T"), "##cbf_lockcomm");

  Integrator();
  ASSERT_EQ(Run("NAME.Set I.A0 , FT RED"), "");
  EXPECT_EQ(Settings("I.A0").transient, 4);
  EXPECT_EQ(Settings("I.A0").mark, 1);
  ASSERT_EQ(Run("NAME.Set I.A0 , RT"), "");
  EXPECT_EQ(Settings("I.A0").transient, 5);
}

// A label has 12 characters, so the prefix p. leaves ten for the name: ABCDEFGHIJ fits, one letter
// more is a syntax error, and thirteen letters give a different error for the length. A lone sign,
// a bare prefix and a dot without a valid prefix before it are no names.
TEST_F(NameCommandTest, NameChecks) {
  PortAnalyzer();
  struct Case {
    const char* name;
    const char* error;
  };
  for (const Case& c : {Case{"ABCDEFGHIJ", ""}, Case{"ABCDEFGHIJK", "##cbf_serror"}, Case{"p.ABCDEFGHIJ", ""},
                        Case{"A.B", "##cbf_serror"}, Case{"A/B", "##cbf_serror"}, Case{"-", "##cbf_serror"},
                        Case{"P.", "##cbf_serror"}, Case{".A", "##cbf_serror"}, Case{"p..A", "##cbf_serror"}}) {
    // Reset for each case, so that a name left by a former case cannot hide a refusal.
    ASSERT_EQ(Run("NAME.RESet"), "");
    EXPECT_EQ(Run(std::string("NAME.Set P.7 ") + c.name), c.error) << c.name;
    EXPECT_EQ(Settings("P.7").userName.empty(), *c.error != '\0') << c.name;
  }
  EXPECT_EQ(Run("NAME.Set P.7 ABCDEFGHIJKLM"), "##cbf_toolongspec");
  // The checks take the prefix the name is given: ".B" is no three-letter prefix.
  EXPECT_EQ(Run("NAME.Word .B P.1"), "##cbf_serror");
  EXPECT_EQ(Run("NAME.Word ABCDEFGHI. P.1"), "##cbf_serror");
  EXPECT_EQ(NAME_Lookup("W..B"), nullptr);
  // The refused commands left nothing behind: neither a name nor a word is stored.
  EXPECT_EQ(Store(), (std::vector<std::string>{"NAME.RESET"}));

  // The text is centred in 12 characters. An odd blank goes to the right: p.CLK has three before
  // it and four after.
  EXPECT_EQ(NAME_FormatLabel("p.DATA"), "   p.DATA   ");
  EXPECT_EQ(NAME_FormatLabel("jx.A"), "    jx.A    ");
  EXPECT_EQ(NAME_FormatLabel("p.ABCDEFGHIJ"), "p.ABCDEFGHIJ");
}

TEST_F(NameCommandTest, PrefixesOfAbsentHardwareAreLocked) {
  PortAnalyzer();
  EXPECT_EQ(Run("NAME.Set Q.0 A"), "##cbf_serror");
  EXPECT_EQ(Run("NAME.Set I.A0 A"), "##cbf_lockcomm");
  EXPECT_EQ(Run("NAME.Set JX.00 A"), "##cbf_lockcomm");
  EXPECT_EQ(Run("NAME.Set S.0 A"), "##cbf_lockcomm");
  EXPECT_EQ(Run("NAME.Set PATTERN.0 A"), "##cbf_lockcomm");
  EXPECT_EQ(Run("NAME.Set P.0 A"), "");
  // No argument: nothing happens.
  EXPECT_EQ(Run("NAME.Set"), "");

  Integrator();
  EXPECT_EQ(Run("NAME.Set P.0 A"), "##cbf_lockcomm");
  EXPECT_EQ(Run("NAME.Set I.A0 A"), "");
}

TEST_F(NameCommandTest, SelectAndSetWithoutSettingsMakeTheChannelCurrent) {
  PortAnalyzer();
  ASSERT_EQ(Run("NAME.SELect P.12"), "");
  EXPECT_EQ(NAME_DialogState().channelText, "p.12");
  EXPECT_EQ(NAME_DialogState().currentPrefix, 'p');
  EXPECT_EQ(NAME_DialogState().polarity, 0);
  EXPECT_EQ(NAME_DialogState().transient, 1);
  // Cleared here, so that the check below shows that NAME.Set with just a channel opens the dialog
  // and changes no name.
  NAME_ChannelNamesChanged() = false;
  const int windows = WIN_Count();
  EXPECT_EQ(windows, 0);
  ASSERT_EQ(Run("NAME.Set P.5"), "");
  ASSERT_EQ(WIN_Count(), windows + 1);
  EXPECT_EQ(WIN_At(0)->title, "Change Name");
  EXPECT_EQ(NAME_DialogState().channelText, "p.5");
  EXPECT_FALSE(NAME_ChannelNamesChanged());
  EXPECT_EQ(LabelOfBit(5), "    p.5     ");
  EXPECT_EQ(Run("NAME.SELect P.5 A"), "##cbf_nomorearg");
}

TEST_F(NameCommandTest, WordOfTwoChannelsAndItsStoreLine) {
  PortAnalyzer();
  ASSERT_EQ(Run("NAME.Word data P.1 P.2"), "");
  const ListItem* word = NAME_Lookup("W.DATA");
  ASSERT_NE(word, nullptr);
  // For a word, channel points to a list of input bits ended by -1, hence the cast. The three
  // values compared include that end.
  const auto* bits = reinterpret_cast<const std::int32_t*>(word->channel);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(std::vector<std::int32_t>(bits, bits + 3), (std::vector<std::int32_t>{1, 2, -1}));
  EXPECT_EQ(Store(), (std::vector<std::string>{"NAME.RESET", "NAME.WORD w.DATA p.1 p.2 "}));

  // A word in a word gives all its bits; a group keeps its members.
  ASSERT_EQ(Run("NAME.Word W.WIDE P.0 W.DATA P.9"), "");
  const ListItem* wide = NAME_Lookup("W.WIDE");
  ASSERT_NE(wide, nullptr);
  bits = reinterpret_cast<const std::int32_t*>(wide->channel);
  EXPECT_EQ(std::vector<std::int32_t>(bits, bits + 5), (std::vector<std::int32_t>{0, 1, 2, 9, -1}));
  ASSERT_EQ(Run("NAME.Group ctl P.4 W.DATA"), "");
  EXPECT_EQ(Store(), (std::vector<std::string>{"NAME.RESET", "NAME.WORD w.DATA p.1 p.2 ",
                                               "NAME.WORD w.WIDE p.0 p.1 p.2 p.9 ", "NAME.GROUP g.CTL p.4 w.DATA "}));
  // NAME.Set gives a word a new name; the group keeps it.
  ASSERT_EQ(Run("NAME.Set W.WIDE w.ALL"), "");
  EXPECT_EQ(NAME_Lookup("W.WIDE"), nullptr);
  ASSERT_NE(NAME_Lookup("W.ALL"), nullptr);
  // Entry 0 is the reset and entry 1 is w.DATA; the renamed word keeps its place after them.
  EXPECT_EQ(Store()[2], "NAME.WORD w.ALL p.0 p.1 p.2 p.9 ");
  ASSERT_EQ(Run("NAME.Set W.ALL wide"), "");
  EXPECT_EQ(Run("NAME.Delete W.WIDE"), "");
  EXPECT_EQ(NAME_Lookup("W.WIDE"), nullptr);
  EXPECT_NE(NAME_Lookup("W.DATA"), nullptr);

  // A word defined again stays the member of its groups; a deleted word leaves them.
  auto members = [] {
    std::vector<const ListItem*> list;
    // Walks the members of the first group, the one defined in this test, up to the null pointer
    // that ends them.
    for (const ListItem* const* m = NAME_GroupItems(&NAME_GroupTable()[0]); m && *m; ++m) list.push_back(*m);
    return list;
  };
  ASSERT_EQ(Run("NAME.Word data P.5"), "");
  // Compares addresses: after the new definition the group must hold the very item that a lookup
  // finds.
  EXPECT_EQ(members(), (std::vector<const ListItem*>{NAME_Lookup("P.4"), NAME_Lookup("W.DATA")}));
  EXPECT_EQ(Store().back(), "NAME.GROUP g.CTL p.4 w.DATA ");
  ASSERT_EQ(Run("NAME.Delete W.DATA"), "");
  EXPECT_EQ(members(), (std::vector<const ListItem*>{NAME_Lookup("P.4")}));
  EXPECT_EQ(Store().back(), "NAME.GROUP g.CTL p.4 ");
}

TEST_F(NameCommandTest, ResetOfAllAndOfOneChannel) {
  PortAnalyzer();
  ASSERT_EQ(Run("NAME.Set P.1 one- NT RED"), "");
  ASSERT_EQ(Run("NAME.Set P.2 two"), "");
  // Trace items name a channel by its user name.
  EXPECT_EQ(Run("NAME.Word data P.1 P.2"), "##cbf_invcomm");
  ASSERT_EQ(Run("NAME.Word data P.ONE P.TWO"), "");
  ASSERT_EQ(Run("NAME.Group grp P.ONE"), "");

  // With a channel given, its name alone goes; the name of P.1 and the word made of both channels
  // stay.
  ASSERT_EQ(Run("NAME.RESet P.2"), "");
  EXPECT_EQ(LabelOfBit(2), "    p.2     ");
  EXPECT_EQ(Settings("P.2").userName, "");
  EXPECT_EQ(Settings("P.1").userName, "ONE");
  EXPECT_NE(NAME_Lookup("W.DATA"), nullptr);

  // Without an argument the reset takes the channel settings, the words and the groups together.
  ASSERT_EQ(Run("NAME.RESet"), "");
  const NameChannelSettings& one = Settings("P.1");
  EXPECT_EQ(one.userName, "");
  EXPECT_EQ(one.polarity, 0);
  EXPECT_EQ(one.transient, 1);
  EXPECT_EQ(one.mark, 0);
  EXPECT_EQ(LabelOfBit(1), "    p.1     ");
  EXPECT_EQ(NAME_Lookup("W.DATA"), nullptr);
  EXPECT_EQ(NAME_Lookup("G.GRP"), nullptr);
  EXPECT_EQ(Store(), (std::vector<std::string>{"NAME.RESET"}));
}

TEST_F(NameCommandTest, StoreLinesReplayToTheSameLines) {
  PortAnalyzer();
  ASSERT_EQ(Run("NAME.Set P.1 data- NT RED"), "");
  ASSERT_EQ(Run("NAME.Set P.2 , T MARK"), "");
  ASSERT_EQ(Run("NAME.Set P.3 clk"), "");
  ASSERT_EQ(Run("NAME.Set P.4 , +"), "");  // the defaults: no line
  ASSERT_EQ(Run("NAME.Word bus P.DATA P.CLK"), "");
  ASSERT_EQ(Run("NAME.Group both W.BUS P.2"), "");
  // The order matters for the replay: a word line gives its channels by user name, such as p.DATA,
  // so the names must be set before it, and the group needs the word. Defaults are not written:
  // the T of P.2 leaves two blanks, and a comma holds the place of its missing name.
  const std::vector<std::string> lines = Store();
  EXPECT_EQ(lines, (std::vector<std::string>{"NAME.RESET", "NAME.SET P.1 P.DATA  - NOTRANSIENT RED",
                                             "NAME.SET P.2 ,  MARK", "NAME.SET P.3 P.CLK ",
                                             "NAME.WORD w.BUS p.DATA p.CLK ", "NAME.GROUP g.BOTH w.BUS p.2 "}));
  ASSERT_EQ(Run("NAME.RESet"), "");
  for (const std::string& line : lines) ASSERT_EQ(Run(line), "") << line;
  EXPECT_EQ(Store(), lines);
}

// The prefix jx. takes three of the 12 label characters, so nine remain, and the ten letters that
// a port channel accepts are refused here. The prefix is also recognised in mixed case, as in
// Jx.A.
TEST_F(NameCommandTest, JaxtelChannelsTakeTheirTwoLetterPrefix) {
  ANA_ItemConfig().jaxtel = true;
  ANA_ItemConfig().jaxtelConfigured = true;
  ANA_ItemConfig().jaxtelDigital = true;
  ANA_SetupListColumns();
  ASSERT_EQ(Run("NAME.Set JX.00 clk"), "");
  ASSERT_EQ(Run("NAME.Set JX.01 Jx.A - NT"), "");
  EXPECT_EQ(Run("NAME.Set JX.02 jx."), "##cbf_serror");
  EXPECT_EQ(Run("NAME.Set JX.02 ABCDEFGHIJ"), "##cbf_serror");
  EXPECT_EQ(Run("NAME.Set JX.02 , FT"), "##cbf_lockcomm");
  EXPECT_EQ(LabelOfBit(0), "   jx.CLK   ");
  EXPECT_EQ(LabelOfBit(1), "    jx.A    ");
  EXPECT_EQ(Store(), (std::vector<std::string>{"NAME.RESET", "NAME.SET JX.00 JX.CLK ", "NAME.SET JX.01 JX.A  - NOTRANSIENT"}));
  NAME_RefreshChannelLists();
  // Position 0 demands that the list begin with these channels.
  EXPECT_EQ(NAME_ChannelSelectionList().find("jx.00,jx.01,jx.02,"), 0u) << NAME_ChannelSelectionList();
}

// The pattern generator's outputs share the letter P with the port: their
// STOre lines name them by "PATTERN.", so that a replay reaches them and not
// the port channel of the same keyword.  They take no settings.
TEST_F(NameCommandTest, PatternChannelsAreStoredByTheirLongPrefix) {
  PortAnalyzer();
  ANA_ItemConfig().patternGenerator = true;
  // The columns are set up a second time, since PortAnalyzer did it before this flag was on.
  ANA_SetupListColumns();
  ASSERT_EQ(Run("NAME.Set PATTERN.2 out"), "");
  ASSERT_EQ(Run("NAME.Set P.2 in"), "");
  EXPECT_EQ(Run("NAME.Set PATTERN.2 , + T NORMAL"), "##cbf_nomorearg");
  // Both channels have the keyword 2 and the shown prefix p, so the names OUT and IN prove that
  // each command reached its own channel.
  EXPECT_EQ(Settings("PATTERN.2").userName, "OUT");
  EXPECT_FALSE(Settings("PATTERN.2").configurable);
  EXPECT_EQ(Settings("P.2").userName, "IN");
  const std::vector<std::string> lines = Store();
  EXPECT_EQ(lines, (std::vector<std::string>{"NAME.RESET", "NAME.SET P.2 P.IN ", "NAME.SET PATTERN.2 P.OUT"}));
  ASSERT_EQ(Run("NAME.RESet"), "");
  EXPECT_EQ(Settings("PATTERN.2").userName, "");
  for (const std::string& line : lines) ASSERT_EQ(Run(line), "") << line;
  EXPECT_EQ(Settings("PATTERN.2").userName, "OUT");
  EXPECT_EQ(Settings("P.2").userName, "IN");
  EXPECT_EQ(Store(), lines);
  // The selection list shows "p." for both; the command texts tell them apart.
  NAME_RefreshChannelLists();
  const std::vector<std::string>& commands = NAME_ChannelCommandTexts();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "PATTERN.2"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "p.2"), commands.end());
  // p.1055 is the last of the 1056 port channels, and the p.0 after it is the first pattern
  // output.
  EXPECT_NE(NAME_ChannelSelectionList().find("p.1055,p.0,p.1,"), std::string::npos);
}

void Rebuilt(const char* what) { g_rebuilds.push_back(what); }

// A changed name sets the flag that the refresh goes by. The refresh calls each hook once in the
// order checked here, the change notice before the build, and clears the flag, so a second refresh
// calls none.
TEST_F(NameCommandTest, RefreshBuildsTheSelectionListAndCallsTheBackEndsOnce) {
  PortAnalyzer();
  NameBackendHooks hooks;
  hooks.portUpdateConfig = [] { Rebuilt("port"); };
  hooks.hslaConfigChanged = [] { Rebuilt("hsla changed"); };
  hooks.hslaBuildConfig = [] { Rebuilt("hsla"); };
  hooks.probeUpdateConfig = [] { Rebuilt("probe"); };
  hooks.anaprobeUpdateConfig = [] { Rebuilt("jaxtel"); };
  NAME_SetBackendHooks(hooks);
  ASSERT_EQ(Run("NAME.Set P.1 data"), "");
  ASSERT_EQ(Run("NAME.Word bus P.DATA P.2"), "");
  NAME_RefreshChannelLists();
  EXPECT_EQ(g_rebuilds, (std::vector<std::string>{"port", "hsla changed", "hsla", "probe", "jaxtel"}));
  EXPECT_FALSE(NAME_ChannelNamesChanged());
  const std::string& list = NAME_ChannelSelectionList();
  EXPECT_NE(list.find("w.BUS,"), std::string::npos) << list;
  // The first p.0 should be followed directly by p.1 and p.2: the list goes by keywords, although
  // P.1 has the name DATA.
  EXPECT_EQ(list.find("p.0,p.1,p.2,"), list.find("p.0,")) << list;
  EXPECT_NE(list.find("p.511,"), std::string::npos);
  // The tables were built again: the channel keeps its name and keyword.
  EXPECT_EQ(Settings("P.1").userName, "DATA");
  EXPECT_EQ(LabelOfBit(1), "   p.DATA   ");
  g_rebuilds.clear();
  NAME_RefreshChannelLists();  // nothing changed since
  EXPECT_TRUE(g_rebuilds.empty());
}

}  // namespace

namespace {

// Without items the command succeeds, but it must not create an empty word or remove one that
// exists. NAME.Group is accepted even without a name.
TEST_F(NameCommandTest, WordWithoutItemsOpensTheDefinitionDialog) {
  PortAnalyzer();
  ASSERT_EQ(Run("NAME.Word data"), "");
  EXPECT_EQ(NAME_Lookup("W.DATA"), nullptr);
  ASSERT_EQ(Run("NAME.Word data P.1"), "");
  ASSERT_EQ(Run("NAME.Word data"), "");
  ASSERT_EQ(Run("NAME.Group"), "");
  EXPECT_NE(NAME_Lookup("W.DATA"), nullptr);
}

}  // namespace
