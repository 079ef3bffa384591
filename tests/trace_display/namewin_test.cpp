// The windows of the NAME group: the name list with its rows of channels,
// words and groups, the "Change Name" dialog that steps through the
// channels, and the "Define Word/Group" dialog.  Every action is checked by
// the NAME line it ran and by what the channel rows and the list show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/list_rows.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kNameDialogId = 0x55378729u;
constexpr std::uint32_t kDefineDialogId = 0x5537872Au;

// The command lines that ran, without the device prompt.
std::vector<std::string> g_lines;

void LogLine(const char* line, int) {
  std::string text = line ? line : "";
  const std::size_t prompt = text.find("::");
  g_lines.push_back(prompt == std::string::npos ? text : text.substr(prompt + 2));
}

std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

using listrows::CellText;

class NameWindowTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    WIN_SetDisplayMaximum(200, 80, 8, 16);
    WIN_SetScreenSize(200, 80);
    saved_ = TOOL_Services();
    ToolServices services = saved_;
    services.logWriteCommand = &LogLine;
    TOOL_RegisterServices(services);
    g_lines.clear();
  }
  void TearDown() override {
    CloseWindows();
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
    ANA_ItemConfig() = ItemConfig{};
    ANA_SetupListColumns();
    NAME_Changed();
    TOOL_RegisterServices(saved_);
    SimDebuggerTest::TearDown();
  }

  // The port analyzer's channels p.0 to p.1055.
  static void PortChannels() {
    ANA_ItemConfig().variantFlags |= 0x10;
    ANA_ItemConfig().portAnalyzer = true;
    ANA_SetupListColumns();
    NAME_Changed();
  }
  // The Zarnhollow's 64 eXt and 1024 SoC channels.
  static void ProbeChannels() {
    ANA_ItemConfig().probe = true;
    ANA_SetupListColumns();
    NAME_Changed();
  }

  static std::string Ran(const std::string& line) {
    const std::string error = Run(line);
    EXPECT_EQ(error, "") << line;
    return error;
  }
  static std::string LastLine() { return g_lines.empty() ? std::string() : g_lines.back(); }

  // ---- Dialog elements ----
  static WindowRecord* Dialog(std::uint32_t id) { return WIN_FindByOwner(id); }
  // An element of the open dialog by its label; "channel", "name",
  // "available" and "selected" name the fields and lists.
  static const ElementEntry* Element(std::uint32_t id, const std::string& label) {
    WindowRecord* w = Dialog(id);
    if (!w) {
      ADD_FAILURE() << "no dialog for " << label;
      return nullptr;
    }
    int lists = 0;
    for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) {
      std::string name;
      if (e->kind == 43) name = "channel";
      else if (e->kind == 5 || e->kind == 40) name = "name";
      else if (e->kind == 31) name = lists++ == 0 ? "available" : "selected";
      else if (e->kind != 4) name = WIN_ElementLabel(*e);
      if (name == label) return e;
    }
    ADD_FAILURE() << "no element " << label;
    return nullptr;
  }
  // Works an element as the display reports it (a field or list with its text).
  static void Use(std::uint32_t id, const std::string& label, const std::string& text = "") {
    const ElementEntry* e = Element(id, label);
    if (!e) return;
    bool run = false;
    WIN_BuildElementCommand(*e, text, &run);
    EXPECT_FALSE(run) << label << ": the element runs its command itself";
  }
  static std::string Text(std::uint32_t id, const std::string& label) {
    const ElementEntry* e = Element(id, label);
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string();
  }
  static std::string Items(std::uint32_t id, const std::string& label) {
    const ElementEntry* e = Element(id, label);
    return e && e->text ? e->text : "";
  }
  static bool Disabled(std::uint32_t id, const std::string& label) {
    const ElementEntry* e = Element(id, label);
    return e && (WIN_ElementState(*e) & 2) != 0;
  }
  static bool Chosen(std::uint32_t id, const std::string& label) {
    const ElementEntry* e = Element(id, label);
    return e && (WIN_ElementState(*e) & 1) != 0;
  }

  // The label of a port channel, blanks around it removed.
  static std::string PortLabel(int channel) {
    const CommandEntry* table = NAME_PrefixTable('p');
    for (int k = 0; table && table[k].flags; ++k)
      if (table[k].label && Trim(table[k].label).size() && k == channel) return Trim(table[k].label);
    return {};
  }

  // ---- The list ----
  static WindowRecord* OpenList() {
    const int before = WIN_Count();
    Ran("NAME.LIST");
    EXPECT_EQ(WIN_Count(), before + 1);
    WindowRecord* w = WIN_At(0);
    lists_.push_back(w);
    w->geometry.height = 30;
    w->geometry.width = 100;
    return w;
  }
  static void Draw(WindowRecord& w) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
  }
  static const std::uint32_t* Cells(WindowRecord& w, int row) {
    return w.Body() + static_cast<std::ptrdiff_t>(row - w.geometry.scrollLine) * w.bufferWidth;
  }
  // Content row as text: the fixed left part, then the rest.
  static std::string Left(WindowRecord& w, int row) { return CellText(Cells(w, row) - w.headerColumns, w.headerColumns); }
  static std::string Body(WindowRecord& w, int row) {
    return CellText(Cells(w, row), std::min<int>(w.contentWidth, w.bufferWidth - w.bufferLeft));
  }
  static std::string HeaderLine(WindowRecord& w) {
    const std::uint32_t* r = w.cells.data() + static_cast<std::ptrdiff_t>(w.bufferTop - 1) * w.bufferWidth;
    return CellText(r + w.bufferLeft - w.headerColumns, w.bufferWidth - (w.bufferLeft - w.headerColumns));
  }
  // The pin column of a row (the left part without its separator).
  static std::string Pin(WindowRecord& w, int row) {
    return Trim(CellText(Cells(w, row) - w.headerColumns, w.headerColumns - 1));
  }
  // The shown content row whose pin column reads the text (-1 none).
  static int RowOf(WindowRecord& w, const std::string& pin) {
    for (int row = w.geometry.scrollLine; row < w.geometry.scrollLine + 20 && row < w.contentHeight; ++row)
      if (Pin(w, row) == pin) return row;
    return -1;
  }
  static void CloseWindows() {
    for (std::uint32_t id : {kNameDialogId, kDefineDialogId})
      while (WindowRecord* w = WIN_FindByOwner(id)) WIN_Close(*w);
    for (WindowRecord* w : lists_)
      for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_At(i) == w) {
          WIN_Close(*w);
          break;
        }
    lists_.clear();
  }
  static inline std::vector<WindowRecord*> lists_;

  ToolServices saved_;
};

// ---- The name field's advance ---------------------------------------------------------------

TEST(NameAdvance, ANumberAtTheEndCountsUp) {
  struct Case {
    const char* name;
    const char* next;
  };
  const Case cases[] = {
      {"D7", "D8"},   {"D0", "D1"},  {"D19", "D20"}, {"D9", "D10"},     {"D99", "D910"},
      {"9", "10"},    {"A18", "A19"}, {"DATA", ""},   {"", ""},          {"D9X", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NAME_AdvanceName(c.name), c.next) << c.name;
}

// ---- The "Change Name" dialog ------------------------------------------------------------------

TEST_F(NameWindowTest, SetNamesTheChannelAndStepsToTheNextWithTheNextName) {
  PortChannels();
  Ran("NAME.S P.0");
  ASSERT_NE(Dialog(kNameDialogId), nullptr);
  EXPECT_EQ(Dialog(kNameDialogId)->title, "Change Name");
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.0");
  Use(kNameDialogId, "name", "D0");
  Use(kNameDialogId, "[:pulselow]-");
  Use(kNameDialogId, "NoTransient");
  Use(kNameDialogId, "[:colorred]Red");
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S p.0 D0 - NT RED");
  EXPECT_EQ(PortLabel(0), "p.D0");
  // The dialog is on the next channel with the next name and the same settings.
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.1");
  EXPECT_EQ(Text(kNameDialogId, "name"), "D1");
  EXPECT_TRUE(Chosen(kNameDialogId, "[:pulselow]-"));
  EXPECT_TRUE(Chosen(kNameDialogId, "NoTransient"));
  EXPECT_TRUE(Chosen(kNameDialogId, "[:colorred]Red"));
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S p.1 D1 - NT RED");
  EXPECT_EQ(PortLabel(1), "p.D1");
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.2");
  EXPECT_EQ(Text(kNameDialogId, "name"), "D2");
  // The list shows both names, the polarity and the transient setting.
  WindowRecord* list = OpenList();
  Draw(*list);
  const int row = RowOf(*list, "p.0");
  ASSERT_GE(row, 0);
  EXPECT_EQ(Body(*list, row), "    p.D0    . - . NoTransient");
  EXPECT_EQ(Body(*list, row + 1), "    p.D1    . - . NoTransient");
}

TEST_F(NameWindowTest, SetWithoutATypedNameKeepsTheNamesAndSendsTheSettings) {
  PortChannels();
  Ran("NAME.S P.3 BUS3");
  Ran("NAME.S P.3");
  EXPECT_EQ(Text(kNameDialogId, "name"), "BUS3");
  Use(kNameDialogId, "[:coloryellow]Mark");
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front().substr(0, 13), "NAME.S p.3 , ");
  EXPECT_NE(g_lines.front().find(" MARK"), std::string::npos);
  EXPECT_EQ(PortLabel(3), "p.BUS3");
  // The copied name counts up for the next channel.
  EXPECT_EQ(Text(kNameDialogId, "name"), "BUS4");
}

TEST_F(NameWindowTest, ClearResetsTheChannelAndLoadsTheNextChannelsOwnSettings) {
  PortChannels();
  Ran("NAME.S P.5 DATA- RED");
  Ran("NAME.S P.4 ADDR");
  Ran("NAME.S P.4");
  g_lines.clear();
  Use(kNameDialogId, "Clear");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.RES p.4");
  EXPECT_EQ(PortLabel(4), "p.4");
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.5");
  EXPECT_EQ(Text(kNameDialogId, "name"), "DATA");
  EXPECT_TRUE(Chosen(kNameDialogId, "[:pulselow]-"));
  EXPECT_FALSE(Chosen(kNameDialogId, "[:pulsehigh]+"));
  EXPECT_TRUE(Chosen(kNameDialogId, "[:colorred]Red"));
  // A Set that was not typed sends no name.
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front().substr(0, 13), "NAME.S p.5 , ");
  EXPECT_EQ(PortLabel(5), "p.DATA");
}

TEST_F(NameWindowTest, PortChannelsOfferNoSyncAndNoEdgeTransients) {
  PortChannels();
  Ran("NAME.S P.0");
  struct Case {
    const char* label;
    bool disabled;
  };
  const Case cases[] = {
      {"[:pulsehigh]+", false},     {"[:pulselow]-", false},     {"[:colorblack]Normal", false},
      {"[:colorred]Red", false},    {"[:coloryellow]Mark", false}, {"Transient", false},
      {"NoTransient", false},       {"Sync", true},              {"FallingTransient", true},
      {"RisingTransient", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Disabled(kNameDialogId, c.label), c.disabled) << c.label;
  // A disabled button takes no value.
  Use(kNameDialogId, "Sync");
  EXPECT_FALSE(Chosen(kNameDialogId, "Sync"));
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front().find(" S "), std::string::npos) << g_lines.front();
}

TEST_F(NameWindowTest, ArrowsStepThroughTheChannelsAndStopAtTheLast) {
  PortChannels();
  NAME_RefreshChannelLists();
  std::string list = NAME_ChannelSelectionList();
  ASSERT_FALSE(list.empty());
  list.pop_back();
  const std::string last = list.substr(list.rfind(',') + 1);
  const std::string before = list.substr(0, list.rfind(','));
  const std::string previous = before.substr(before.rfind(',') + 1);
  Ran("NAME.S P.0");
  Use(kNameDialogId, "channel", last);
  EXPECT_EQ(Text(kNameDialogId, "channel"), last);
  Use(kNameDialogId, "[:downs]");
  EXPECT_EQ(Text(kNameDialogId, "channel"), last);
  Use(kNameDialogId, "[:ups]");
  EXPECT_EQ(Text(kNameDialogId, "channel"), previous);
  // Set on the last channel names it and stays there.
  Use(kNameDialogId, "[:downs]");
  Use(kNameDialogId, "name", "END");
  Use(kNameDialogId, "Set");
  EXPECT_EQ(Text(kNameDialogId, "channel"), last);
}

// A pattern output shows "p." as a port channel does; the dialog's lines
// name it by "PATTERN." so that they reach it, and it offers and sends no
// settings, which pattern outputs do not take.
TEST_F(NameWindowTest, PatternChannelsAreNamedByTheirLongPrefixAndOfferNoSettings) {
  ANA_ItemConfig().patternGenerator = true;
  PortChannels();
  const auto patternLabel = [](int channel) {
    const CommandEntry* table = NAME_PrefixTable('P');
    for (int k = 0; table && table[k].flags; ++k)
      if (k == channel && table[k].label) return Trim(table[k].label);
    return std::string();
  };
  Ran("NAME.S PATTERN.6");
  ASSERT_NE(Dialog(kNameDialogId), nullptr);
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.6");
  for (const char* radio : {"[:pulsehigh]+", "[:pulselow]-", "[:colorblack]Normal", "[:colorred]Red",
                            "[:coloryellow]Mark", "Transient", "NoTransient"})
    EXPECT_TRUE(Disabled(kNameDialogId, radio)) << radio;
  Use(kNameDialogId, "name", "OUT6");
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S PATTERN.6 OUT6");
  EXPECT_EQ(patternLabel(6), "p.OUT6");
  EXPECT_EQ(PortLabel(6), "p.6");
  // On to the next output, still with no settings.
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.7");
  EXPECT_EQ(Text(kNameDialogId, "name"), "OUT7");
  EXPECT_TRUE(Disabled(kNameDialogId, "[:pulsehigh]+"));
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S PATTERN.7 OUT7");
  // The arrows step among the pattern outputs, not to the port's p.7.
  Use(kNameDialogId, "[:ups]");
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.7");
  EXPECT_EQ(Text(kNameDialogId, "name"), "OUT7");
  g_lines.clear();
  Use(kNameDialogId, "Clear");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.RES PATTERN.7");
  EXPECT_EQ(patternLabel(7), "p.7");
  EXPECT_EQ(patternLabel(6), "p.OUT6");
  // From the last port channel the next entry is the first pattern output:
  // the port's settings are not carried over to it.
  Ran("NAME.S P.1055");
  Use(kNameDialogId, "[:pulselow]-");
  Use(kNameDialogId, "name", "D0");
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S p.1055 D0 - T NORMAL");
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.0");
  EXPECT_TRUE(Disabled(kNameDialogId, "[:pulselow]-"));
  EXPECT_FALSE(Chosen(kNameDialogId, "[:pulselow]-"));
  g_lines.clear();
  Use(kNameDialogId, "Set");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S PATTERN.0 D1");
  EXPECT_EQ(patternLabel(0), "p.D1");
  EXPECT_EQ(PortLabel(0), "p.0");
}

// The list opens a pattern output's dialog by its long prefix.
TEST_F(NameWindowTest, ListOpensAPatternOutputByItsLongPrefix) {
  ANA_ItemConfig().patternGenerator = true;
  PortChannels();
  Ran("NAME.S PATTERN.3 OUT");
  WindowRecord* w = OpenList();
  // The 1056 port channels, then the pattern outputs.
  w->geometry.scrollLine = 1054;
  Draw(*w);
  const int row = RowOf(*w, "p.3");
  ASSERT_GE(row, 1056);
  EXPECT_EQ(Trim(Body(*w, row).substr(0, 12)), "p.OUT");
  WIN_Pointer().contentLine = row;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
  g_lines.clear();
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S PATTERN.3");
  EXPECT_EQ(Text(kNameDialogId, "name"), "OUT");
}

TEST_F(NameWindowTest, AFailingSetLeavesTheDialogAsItWas) {
  PortChannels();
  Ran("NAME.S P.7");
  // Eleven characters and the prefix do not fit a label.
  Use(kNameDialogId, "name", "ABCDEFGHIJK");
  Use(kNameDialogId, "Set");
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.7");
  EXPECT_EQ(Text(kNameDialogId, "name"), "ABCDEFGHIJK");
  EXPECT_EQ(PortLabel(7), "p.7");
}

// ---- The "Define Word/Group" dialog ------------------------------------------------------------

TEST_F(NameWindowTest, DefinitionNameMustStartWithItsPrefix) {
  PortChannels();
  Ran("NAME.WORD");
  ASSERT_NE(Dialog(kDefineDialogId), nullptr);
  EXPECT_EQ(Dialog(kDefineDialogId)->title, "Define Word/Group");
  EXPECT_EQ(Text(kDefineDialogId, "name"), "w.");
  struct Case {
    const char* typed;
    const char* shown;
    bool okDisabled;
  };
  const Case cases[] = {
      {"w.", "w.", true},       {"X.BUS", "w.", true},  {"g.PAIR", "g.PAIR", false}, {"W.", "W.", true},
      {"p.0", "W.", true},      {"W.DATA", "W.DATA", false}, {"G.  ", "G.  ", true},    {"", "G.  ", true},
  };
  for (const Case& c : cases) {
    Use(kDefineDialogId, "name", c.typed);
    EXPECT_EQ(Text(kDefineDialogId, "name"), c.shown) << c.typed;
    for (const char* button : {"Ok", "Create", "Delete"})
      EXPECT_EQ(Disabled(kDefineDialogId, button), c.okDisabled) << c.typed << " " << button;
  }
  // A disabled Ok runs nothing.
  g_lines.clear();
  Use(kDefineDialogId, "Ok");
  EXPECT_TRUE(g_lines.empty());
  EXPECT_NE(Dialog(kDefineDialogId), nullptr);
}

TEST_F(NameWindowTest, MembersAreChosenFromTheAvailableNamesAndDefineAWord) {
  PortChannels();
  Ran("NAME.GROUP");
  EXPECT_EQ(Text(kDefineDialogId, "name"), "g.");
  Use(kDefineDialogId, "name", "w.BUS");
  const std::string available = Items(kDefineDialogId, "available");
  EXPECT_EQ(available.substr(0, 8), "p.0,p.1,");
  // "->" adds the chosen entry and moves the choice on; a double click adds too.
  Use(kDefineDialogId, "available", "p.0");
  Use(kDefineDialogId, "   ->   ");
  EXPECT_EQ(Items(kDefineDialogId, "selected"), "p.0,");
  EXPECT_EQ(Text(kDefineDialogId, "available"), "p.1");
  Use(kDefineDialogId, "available", ",");
  Use(kDefineDialogId, "available", "p.5");
  Use(kDefineDialogId, "available", ",");
  EXPECT_EQ(Items(kDefineDialogId, "selected"), "p.0,p.1,p.5,");
  // "<-" removes the chosen member.
  Use(kDefineDialogId, "selected", "p.1");
  Use(kDefineDialogId, "   <-   ");
  EXPECT_EQ(Items(kDefineDialogId, "selected"), "p.0,p.5,");
  EXPECT_EQ(Text(kDefineDialogId, "selected"), "p.5");
  g_lines.clear();
  Use(kDefineDialogId, "Create");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.WORD w.BUS p.0 p.5 ");
  EXPECT_NE(NAME_Lookup("W.BUS"), nullptr);
  EXPECT_NE(Dialog(kDefineDialogId), nullptr);
  // Ok defines a group and closes the dialog.
  Use(kDefineDialogId, "name", "g.PAIR");
  Use(kDefineDialogId, "selected", "p.2,w.BUS,");
  g_lines.clear();
  Use(kDefineDialogId, "Ok");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.GROUP g.PAIR p.2 w.BUS ");
  EXPECT_EQ(Dialog(kDefineDialogId), nullptr);
  bool defined = false;
  for (const CommandEntry* g = NAME_GroupTable(); g->flags; ++g) defined = defined || Trim(g->label) == "g.PAIR";
  EXPECT_TRUE(defined);
}

TEST_F(NameWindowTest, DefinitionDialogOfAWordShowsItsMembersAndDeletes) {
  PortChannels();
  Ran("NAME.WORD ADDR P.8 P.9");
  Ran("NAME.WORD ADDR");
  ASSERT_NE(Dialog(kDefineDialogId), nullptr);
  EXPECT_EQ(Text(kDefineDialogId, "name"), "w.ADDR");
  EXPECT_EQ(Items(kDefineDialogId, "selected"), "p.8,p.9,");
  g_lines.clear();
  Use(kDefineDialogId, "Delete");
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.DELETE w.ADDR");
  EXPECT_EQ(Items(kDefineDialogId, "selected"), "");
  EXPECT_EQ(NAME_Lookup("W.ADDR"), nullptr);
}

// ---- The name list ---------------------------------------------------------------------------

TEST_F(NameWindowTest, ListShowsChannelsWordsAndGroupsWithTheirMembers) {
  PortChannels();
  Ran("NAME.S P.0 DATA- RED");
  Ran("NAME.S P.1 , MARK");
  // A named channel is an item by its name.
  Ran("NAME.WORD BUS P.DATA P.1");
  Ran("NAME.GROUP PAIR P.2 W.BUS");
  CloseWindows();
  WindowRecord* w = OpenList();
  EXPECT_EQ(w->icon, 73);
  Draw(*w);
  // The 1056 port channels, the word and the group; the channels of absent
  // modules are not listed.
  EXPECT_EQ(w->contentHeight, 1058);
  EXPECT_EQ(HeaderLine(*w).substr(0, 13 + 12 + 1 + 3 + 1 + 13), "         pin.name        .pol.configuration");
  const int word = RowOf(*w, "word");
  const int group = RowOf(*w, "group");
  const int data = RowOf(*w, "p.0");
  const int mark = RowOf(*w, "p.1");
  ASSERT_GE(word, 0);
  ASSERT_GE(group, 0);
  ASSERT_GE(data, 0);
  ASSERT_GE(mark, 0);
  EXPECT_EQ(Left(*w, word), "        word.");
  EXPECT_EQ(Body(*w, word), "   w.BUS    .   . p.DATA p.1");
  EXPECT_EQ(Body(*w, group), "   g.PAIR   .   . p.2 w.BUS");
  EXPECT_EQ(Left(*w, data), "         p.0.");
  EXPECT_EQ(Body(*w, data), "   p.DATA   . - . Transient");
  // The label's colour follows the mark.
  EXPECT_EQ(Cells(*w, data)[0] & 0xFFFFFF00u, 0x2007800u);
  EXPECT_EQ(Cells(*w, mark)[0] & 0xFFFFFF00u, 0x2000200u);
  EXPECT_EQ(Cells(*w, word)[0] & 0xFFFFFF00u, 0x2000000u);
  EXPECT_EQ(Cells(*w, word)[-static_cast<int>(w->headerColumns) + 8] & 0xFFFFFF00u, 0xCE00u);
  EXPECT_GE(w->contentWidth, 25);
  // A change of the names reaches the open list.
  Ran("NAME.S P.2 CLK");
  WIN_DrawAll(1);
  Draw(*w);
  const int clk = RowOf(*w, "p.2");
  ASSERT_GE(clk, 0);
  EXPECT_EQ(Trim(Body(*w, clk).substr(0, 12)), "p.CLK");
}

TEST_F(NameWindowTest, ListClicksSelectAndOpenTheRowsDialog) {
  PortChannels();
  Ran("NAME.WORD BUS P.0 P.1");
  WindowRecord* w = OpenList();
  Draw(*w);
  const int word = RowOf(*w, "word");
  const int channel = RowOf(*w, "p.3");
  ASSERT_GE(word, 0);
  ASSERT_GE(channel, 0);
  WIN_Pointer().contentLine = channel;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
  g_lines.clear();
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.S p.3");
  ASSERT_NE(Dialog(kNameDialogId), nullptr);
  EXPECT_EQ(Text(kNameDialogId, "channel"), "p.3");
  WIN_Pointer().contentLine = word;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
  g_lines.clear();
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "NAME.WORD w.BUS");
  ASSERT_NE(Dialog(kDefineDialogId), nullptr);
  EXPECT_EQ(Items(kDefineDialogId, "selected"), "p.0,p.1,");
  // A click below the rows selects nothing; the open still opens the word.
  WIN_Pointer().contentLine = w->contentHeight + 3;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
}

TEST_F(NameWindowTest, ListHoldsAtMost1588Rows) {
  // 64 eXt and 1024 SoC channels, 256 words and 256 groups: 1600 rows.
  ProbeChannels();
  const std::int32_t bits[] = {40, -1};
  for (int k = 0; k < kNameTableRows; ++k) {
    const std::string word = "w.W" + std::to_string(k);
    ASSERT_TRUE(NAME_DefineWord(word.c_str(), bits));
  }
  const ListItem* member = NAME_Lookup("S.7");
  ASSERT_NE(member, nullptr);
  const ListItem* const items[] = {member, nullptr};
  for (int k = 0; k < kNameTableRows; ++k) {
    const std::string group = "g.G" + std::to_string(k);
    ASSERT_TRUE(NAME_DefineGroup(group.c_str(), items));
  }
  WindowRecord* w = OpenList();
  Draw(*w);
  EXPECT_EQ(w->contentHeight, 1588);
  // The last row held is drawn; rows beyond it are left out.
  w->geometry.scrollLine = 1588 - 10;
  Draw(*w);
  EXPECT_EQ(Pin(*w, 1587), "s.1011");
  EXPECT_EQ(Pin(*w, 1588 - 10), "s.1002");
}

}  // namespace
