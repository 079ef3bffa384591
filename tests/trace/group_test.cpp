// Address groups: the answers of the queries without groups, for "other" and
// for addresses and tasks in groups; the GROUP commands with their overlap
// rules, the summaries and the list order; errors that leave the table as
// it was; the STOre lines and their replay; groups made from the symbols of
// a cross-compiled program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "tests/support/load_fixture.h"
#include "symbols/symlife.h"
#include "trace/group.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow2.elf";

AddressValue At(std::uint32_t offset) { return AddressValue{offset, 0}; }

// One line per list entry: "S" summary or "-" member, name, enabled,
// hidden, merged, colour, start, end and key offsets.
std::vector<std::string> ListLines() {
  std::vector<std::string> out;
  for (const GroupEntry* e : GROUP_List()) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %u%u%u c%u %x-%x k%x%s", e->summary ? "S" : "-", e->name, e->enabled,
                  e->hidden, e->merged, e->colour, e->start.offset, e->end.offset, e->key.offset,
                  e->task ? " task" : "");
    out.emplace_back(line);
  }
  return out;
}

// The cells one call writes at the start of a line of 4 cells (filled
// with '#' before), and where the cursor stands after it.
struct Written {
  std::vector<std::uint32_t> cells;
  int column;
};
template <class F>
Written Cells(F&& write) {
  std::vector<std::uint32_t> cells(4, '#');
  WIN_OutputToCells(cells.data(), 4);
  write();
  Written w{cells, WIN_Cursor().column};
  WIN_ResetOutput();
  return w;
}

class GroupTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
  }
  // The lines the STOre writer gives, without the leading blank.
  std::vector<std::string> Stored(const std::string& keywords = "GROUP") {
    const std::string path = Path("groups.cmm");
    EXPECT_EQ(Run("STOre " + path + " ND " + keywords), "") << Message();
    std::vector<std::string> lines;
    std::string text = Read("groups.cmm");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      lines.push_back(line);
      at = end + 1;
    }
    // The writer's lines stand between the script's head and its end.
    const auto first = std::find(lines.begin(), lines.end(), "GROUP.RESET");
    const auto last = std::find(first, lines.end(), "ENDDO");
    return std::vector<std::string>(first, last);
  }
  static std::uint64_t Evaluate(const std::string& expression) {
    EXPECT_NE(CBF_EvaluateAddressText(expression.c_str(), 0x7FFF), 0) << expression;
    return PAR_Result().I();
  }
  void Replay(const std::string& path) {
    ASSERT_EQ(Run("DO " + path), "") << Message();
    for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
    ASSERT_FALSE(ZEV_IsRunning());
  }
};

TEST_F(GroupTest, QueriesWithoutGroupsAnswerNone) {
  const AddressValue a = At(0x1234);
  EXPECT_EQ(GROUP_NameOfAddress(a), "none");
  EXPECT_EQ(GROUP_ColorOfAddress(a), -1);
  EXPECT_EQ(GROUP_IndexOfAddress(a), -2);
  EXPECT_EQ(GROUP_IsHiddenOrMerged(a), 0);
  EXPECT_EQ(GROUP_IsShown(a), 1);
  EXPECT_EQ(GROUP_AnyHidden(), 0);
  EXPECT_EQ(GROUP_FindEntry(a), nullptr);
  EXPECT_EQ(GROUP_NameOfTask(5), "none");
  EXPECT_EQ(GROUP_ColorOfTask(5), -1);
  EXPECT_EQ(GROUP_Ready(), 0);
  AddressValue key = a;
  GROUP_GetKeyAddress(&key);
  EXPECT_EQ(key.offset, 0u);
  const Written colour = Cells([&] { GROUP_SetColorOfAddress(a); });
  EXPECT_EQ(colour.column, 0);
  EXPECT_EQ(colour.cells[0], static_cast<std::uint32_t>('#'));
  EXPECT_EQ(Cells([] { GROUP_DefaultColor(); }).column, 0);
  EXPECT_EQ(Cells([] { GROUP_DefaultColorNoGroups(); }).cells[0] & 0xFF, static_cast<std::uint32_t>(' '));
}

// Each step runs commands and then asks for the group of some addresses.
TEST_F(GroupTest, CreateDeleteAndFlagCommands) {
  struct Probe {
    std::uint32_t offset;
    const char* name;
    int shown;
  };
  struct Step {
    const char* what;
    std::vector<std::string> commands;
    std::vector<Probe> probes;
  };
  const Step steps[] = {
      {"a new group takes its range; the rest is other",
       {"GROUP.Create \"a\" 0x1000--0x1fff"},
       {{0x0fff, "other", 1}, {0x1000, "a", 1}, {0x1fff, "a", 1}, {0x2000, "other", 1}}},
      {"an overlapping range deletes the whole old entry",
       {"GROUP.Create \"b\" 0x1800--0x27ff"},
       {{0x1000, "other", 1}, {0x1800, "b", 1}, {0x27ff, "b", 1}}},
      {"more ranges of a group with /HIDE hide its enabled ranges too, not the disabled ones",
       {"GROUP.Create \"c\" 0x100--0x1ff", "GROUP.Create \"c\" 0x300--0x3ff /DISable",
        "GROUP.Create \"c\" 0x500--0x5ff /HIDE"},
       {{0x150, "c", 0}, {0x350, "other", 1}, {0x550, "c", 0}}},
      {"a disabled range enabled later overlaps: the higher start wins, whatever was looked up before",
       {"GROUP.Create \"e\" 0x4400--0x44ff /DIS", "GROUP.Create \"d\" 0x4000--0x4fff", "GROUP.ENable \"e\""},
       {{0x4000, "d", 1}, {0x4400, "e", 1}, {0x44ff, "e", 1}}},
      {"SHOW by range, HIDE of a symbol-free address range",
       {"GROUP.SHOW 0x100--0x5ff", "GROUP.HIDE 0x1800--0x1800"},
       {{0x150, "c", 1}, {0x1900, "b", 0}}},
      {"Delete by name leaves disabled ranges",
       {"GROUP.Delete \"c\""},
       {{0x150, "other", 1}, {0x550, "other", 1}}},
      {"Delete by range", {"GROUP.Delete 0x4000--0x4000"}, {{0x4000, "other", 1}, {0x4400, "e", 1}}},
      {"Delete of all: every address answers other", {"GROUP.D"}, {{0x1800, "other", 1}, {0x4400, "other", 1}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (const std::string& c : s.commands) ASSERT_EQ(Run(c), "") << c << ": " << Message();
    for (const Probe& p : s.probes) {
      EXPECT_EQ(GROUP_NameOfAddress(At(p.offset)), p.name) << std::hex << p.offset;
      EXPECT_EQ(GROUP_IsShown(At(p.offset)), p.shown) << std::hex << p.offset;
    }
  }
  // The disabled range of "c" survived the deletions and is still listed.
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"S c 000 c0 ffffffff-0 kffffffff", "- c 000 c0 300-3ff kffffffff",
                                                   "S other 100 c0 ffffffff-0 kffffffff"}));
}

// What the group argument of the flag and delete commands selects: an
// empty quoted name nothing, nothing or a lone "," all entries (also before
// GROUP.COLOR's colour), a single address the entries that start there.
TEST_F(GroupTest, GroupArgumentsSelectNothingAllOrOneStart) {
  ASSERT_EQ(Run("GROUP.Create \"a\" 0x1000--0x1fff"), "");
  ASSERT_EQ(Run("GROUP.Create \"b\" 0x2000--0x20ff"), "");
  ASSERT_EQ(Run("GROUP.Create \"c\" 0x3000--0x30ff /DISable"), "");
  const auto colours = [] {
    std::string out;
    for (const GroupEntry* e : GROUP_List())
      if (!e->summary) out += std::string(e->name) + std::to_string(e->colour) + (e->hidden ? "h " : " ");
    return out;
  };
  struct Step {
    const char* command;
    const char* after;
  };
  const Step steps[] = {
      {"GROUP.HIDE \"\"", "a0 b0 c0 "},
      {"GROUP.COLOR RED", "a10 b10 c10 "},
      {"GROUP.COLOR , BLUE", "a13 b13 c13 "},
      {"GROUP.HIDE ,", "a13h b13h c13h "},
      {"GROUP.SHOW 0x1800", "a13h b13h c13h "},  // no entry starts there
      {"GROUP.SHOW 0x2000", "a13h b13 c13h "},
      {"GROUP.COLOR \"c\" lime", "a13h b13 c11h "},
      {"GROUP.Delete \"\"", "a13h b13 c11h "},
      {"GROUP.Delete 0x1800", "a13h b13 c11h "},
      {"GROUP.Delete 0x2000", "a13h c11h "},
      {"GROUP.Delete ,", "c11h "},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(Run(s.command), "") << s.command << ": " << Message();
    EXPECT_EQ(colours(), s.after) << s.command;
  }
}

TEST_F(GroupTest, SummariesKeysAndQueriesOfAGroup) {
  ASSERT_EQ(Run("GROUP.Create \"g\" 0x400--0x4ff /DISable"), "");
  ASSERT_EQ(Run("GROUP.Create \"g\" 0x100--0x1ff 0x200--0x20f /RED /Merge"), "") << Message();
  ASSERT_EQ(Run("GROUP.COLOR \"other\" BLUE"), "");
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"S g 202 c10 100-20f k100", "- g 101 c10 100-1ff k100",
                                                   "- g 101 c10 200-20f k100", "- g 000 c0 400-4ff k100",
                                                   "S other 100 c13 ffffffff-0 kffffffff"}));
  // The summary: enabled 2 as its members differ; its range and key come
  // from the enabled ranges only.
  EXPECT_EQ(GROUP_Ready(), 1);
  struct Query {
    std::uint32_t offset;
    int colour;
    int index;
    int hiddenOrMerged;
  };
  const Query queries[] = {{0x100, 10, 0x100, 1}, {0x20f, 10, 0x100, 1}, {0x450, 13, -1, 0}, {0x50, 13, -1, 0}};
  for (const Query& q : queries) {
    SCOPED_TRACE(q.offset);
    EXPECT_EQ(GROUP_ColorOfAddress(At(q.offset)), q.colour);
    EXPECT_EQ(GROUP_IndexOfAddress(At(q.offset)), q.index);
    EXPECT_EQ(GROUP_IsHiddenOrMerged(At(q.offset)), q.hiddenOrMerged);
  }
  AddressValue start, end, key = At(0x205);
  EXPECT_EQ(GROUP_GetMemberRange(At(0x205), &start, &end), 1);
  EXPECT_EQ(start.offset, 0x200u);
  EXPECT_EQ(end.offset, 0x20fu);
  GROUP_GetKeyAddress(&key);
  EXPECT_EQ(key.offset, 0x100u);
  // Colour cells: the group's, "other"'s, and a blank for an unset address.
  const AddressValue unset{0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(GROUP_ColorOfAddress(unset), 0);
  EXPECT_EQ(Cells([&] { GROUP_SetColorOfAddress(At(0x100)); }).cells[0], GROUP_ColourCell(10));
  EXPECT_EQ(Cells([&] { GROUP_SetColorOfAddress(At(0x50)); }).cells[0], GROUP_ColourCell(13));
  const Written blank = Cells([&] { GROUP_SetColorOfAddress(unset); });
  EXPECT_EQ(blank.cells[0] & 0xFF, static_cast<std::uint32_t>(' '));
  EXPECT_EQ(blank.column, 1);
  EXPECT_NE(GROUP_ColourCell(10), GROUP_ColourCell(13));
  // Only the colours in use move behind the others: RED (position 9) and
  // BLUE (position 12).
  std::uint32_t order[16];
  GROUP_ColorOrder(order);
  EXPECT_EQ(std::vector<std::uint32_t>(order, order + 16),
            (std::vector<std::uint32_t>{15, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 9, 12, 15}));
}

TEST_F(GroupTest, OtherTakesItsOwnSettings) {
  // Without groups "other" is coloured but nothing is created.
  ASSERT_EQ(Run("GROUP.Create \"other\" /RED"), "");
  EXPECT_EQ(GROUP_Other().colour, 10);
  EXPECT_TRUE(GROUP_List().empty());
  ASSERT_EQ(Run("GROUP.Create \"x\" 0x10--0x1f"), "");
  EXPECT_EQ(GROUP_ColorOfAddress(At(0x100)), 10);
  // Enabling or disabling "other" changes nothing; hiding it does.
  ASSERT_EQ(Run("GROUP.DISable \"other\""), "");
  EXPECT_EQ(GROUP_Other().enabled, 1);
  EXPECT_EQ(GROUP_AnyHidden(), 0);
  ASSERT_EQ(Run("GROUP.HIDE \"other\""), "");
  EXPECT_EQ(GROUP_IsShown(At(0x100)), 0);
  EXPECT_EQ(GROUP_IsShown(At(0x10)), 1);
  EXPECT_EQ(GROUP_AnyHidden(), 1);
  // RESet keeps the colour of "other" and nothing else.
  ASSERT_EQ(Run("GROUP.RESet"), "");
  EXPECT_EQ(GROUP_Other().colour, 10);
  EXPECT_EQ(GROUP_Other().hidden, 0);
  EXPECT_EQ(GROUP_NameOfAddress(At(0x10)), "none");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"GROUP.RESET", "GROUP.COLOR \"other\" RED", ""}));
}

TEST_F(GroupTest, TaskGroups) {
  ASSERT_EQ(Run("GROUP.CreateTASK \"t\" 0x150 0x160 /GREEN"), "") << Message();
  ASSERT_EQ(Run("GROUP.CreateTASK \"u\" 0x170 /DISable"), "") << Message();
  EXPECT_EQ(GROUP_NameOfTask(0x150), "t");
  EXPECT_EQ(GROUP_NameOfTask(0x170), "other");
  EXPECT_EQ(GROUP_ColorOfTask(0x160), 3);
  EXPECT_EQ(GROUP_IndexOfTask(0x160), 0x150u);
  EXPECT_EQ(GROUP_IsTaskDisabled(0x150), 0);
  // A task in another group moves there.
  ASSERT_EQ(Run("GROUP.CreateTASK \"v\" 0x160"), "");
  EXPECT_EQ(GROUP_NameOfTask(0x160), "v");
  // Task groups hold no addresses; a HIDE over a range hits the task magics
  // in it.
  EXPECT_EQ(GROUP_NameOfAddress(At(0x150)), "other");
  ASSERT_EQ(Run("GROUP.HIDE 0x100--0x15f"), "");
  EXPECT_EQ(GROUP_IsTaskDisabled(0x150), 1);
  EXPECT_EQ(GROUP_IsTaskDisabled(0x160), 0);
  // Address groups come first in the list, task groups after "other".
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"S other 100 c0 ffffffff-0 kffffffff",
                                                   "S t 110 c3 150-150 k150 task", "- t 110 c3 150-150 k150 task",
                                                   "S u 000 c0 ffffffff-0 kffffffff task",
                                                   "- u 000 c0 170-170 kffffffff task",
                                                   "S v 100 c0 160-160 k160 task", "- v 100 c0 160-160 k160 task"}));
}

TEST_F(GroupTest, ExistAnswersForEnabledAddressGroupsOnly) {
  ASSERT_EQ(Run("GROUP.Create \"on\" 0x10--0x1f"), "");
  ASSERT_EQ(Run("GROUP.Create \"off\" 0x20--0x2f /DISable"), "");
  ASSERT_EQ(Run("GROUP.CreateTASK \"task\" 0x5"), "");
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"GROUP.EXIST(\"on\")", 1}, {"GROUP.EXIST(\"off\")", 0}, {"GROUP.EXIST(\"task\")", 0},
      {"GROUP.EXIST(\"ON\")", 0}, {"GROUP.EXIST(\"other\")", 0}};
  for (const auto& [expression, value] : cases) EXPECT_EQ(Evaluate(expression), value) << expression;
}

TEST_F(GroupTest, ListOrderFoldsCase) {
  for (const char* name : {"b", "B", "a", "[", "@", "0", "Ab", "aB"})
    ASSERT_EQ(Run(std::string("GROUP.Create \"") + name + "\" 0x" + std::to_string(GROUP_List().size() + 1) + "000--0x" +
                  std::to_string(GROUP_List().size() + 1) + "0ff"),
              "")
        << name;
  std::string names = GROUP_ListAddressGroupNames();
  for (char& c : names)
    if (c == '\x01') c = ' ';
  EXPECT_EQ(names, "0 [ @ a aB Ab b B other");
}

// A failing command raises its error before it changes anything.
TEST_F(GroupTest, ErrorsLeaveTheTableAsItWas) {
  ASSERT_EQ(Run("GROUP.Create \"keep\" 0x10--0x1f /HIDE"), "");
  const std::vector<std::string> before = ListLines();
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"GROUP.Create \"" + std::string(33, 'n') + "\" 0x100--0x1ff", "##cbf_valtoolarge"},
      {"GROUP.CreateTASK \"" + std::string(33, 'n') + "\" 0x5", "##cbf_valtoolarge"},
      {"GROUP.HIDE \"" + std::string(33, 'n') + "\"", "##cbf_valtoolarge"},
      {"GROUP.CreateFunctions \"other\" *", "##cbf_serror"},
      {"GROUP.Create \"keep\" 0x100--0x1ff nosuchsymbol", "##sym_notfnd"},
      {"GROUP.Delete nosuchsymbol", "##sym_notfnd"},
      {"GROUP.Create \"keep\" 0x100--0x1ff /NOSUCH", "##cbf_invcomm"},
      {"GROUP.RESet 1", "##cbf_nomorearg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 60));
    EXPECT_EQ(Run(c.command), c.error);
    EXPECT_EQ(ListLines(), before);
  }
}

TEST_F(GroupTest, StoreReplaysToTheSameState) {
  const char* commands[] = {
      "GROUP.Create \"code\" 0x10000000--0x100000ff /RED",
      "GROUP.Create \"code\" 0x10000200--0x100002ff /DISable /RED",
      "GROUP.Create \"Data\" 0x10001000--0x10001fff /HIDE /Merge",
      "GROUP.CreateTASK \"tasks\" 0x40 0x44 /AQUA",
      "GROUP.HIDE \"other\"",
      "GROUP.Merge \"other\"",
      "GROUP.COLOR \"other\" YELLOW",
  };
  for (const char* c : commands) ASSERT_EQ(Run(c), "") << c << ": " << Message();
  const std::vector<std::string> stored = Stored();
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.front(), "GROUP.RESET");
  EXPECT_EQ(stored[2], "GROUP.CREATE \"code\" C:0x10000200--0x100002FF /DISABLE /RED");
  // Tasks by their display name (the magic while no task awareness is loaded).
  EXPECT_EQ(stored[4], "GROUP.CREATETASK \"tasks\" 00000040 /AQUA");
  EXPECT_EQ(std::vector<std::string>(stored.end() - 4, stored.end()),
            (std::vector<std::string>{"GROUP.HIDE \"other\"", "GROUP.MERGE \"other\"", "GROUP.COLOR \"other\" YELLOW",
                                      ""}));
  const std::vector<std::string> list = ListLines();
  const std::string path = Path("replay.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND GROUP"), "");
  ASSERT_EQ(Run("GROUP.RESet"), "");
  ASSERT_EQ(Run("GROUP.COLOR \"other\" NONE"), "");
  EXPECT_NE(ListLines(), list);
  Replay(path);
  EXPECT_EQ(ListLines(), list);
  EXPECT_EQ(Stored(), stored);
  // The plain form of the HEX keyword writes task magics as numbers.
  std::vector<std::string> plain = stored;
  plain[4] = "GROUP.CREATETASK \"tasks\" 0x40 /AQUA";
  plain[5] = "GROUP.CREATETASK \"tasks\" 0x44 /AQUA";
  EXPECT_EQ(Stored("HEX GROUP"), plain);
}

// Members of one name with their own colours and flags, and enabled
// members that overlap: the creates alone would give every earlier member
// the values of the last one and delete what a later member overlaps, so
// STOre adds the lines that set them again.
TEST_F(GroupTest, StoreReplaysMembersThatDiffer) {
  const char* commands[] = {
      "GROUP.Create \"m\" 0x100--0x1ff /RED",
      "GROUP.Create \"m\" 0x200--0x2ff /BLUE",
      "GROUP.Create \"m\" 0x300--0x3ff /DISable /GREEN",
      "GROUP.COLOR 0x100--0x1ff RED",
      "GROUP.COLOR 0x200--0x2ff BLUE",
      "GROUP.HIDE 0x200--0x2ff",
      "GROUP.Merge 0x300--0x3ff",
      "GROUP.Create \"e\" 0x4400--0x44ff /DISable",
      "GROUP.Create \"d\" 0x4000--0x4fff /OLIVE",
      "GROUP.ENable \"e\"",
      "GROUP.CreateTASK \"t\" 0x10 /AQUA",
      "GROUP.CreateTASK \"t\" 0x20 /LIME",
      "GROUP.COLOR 0x10--0x10 AQUA",
  };
  for (const char* c : commands) ASSERT_EQ(Run(c), "") << c << ": " << Message();
  const std::vector<std::string> list = ListLines();
  const std::vector<std::string> stored = Stored();
  // Groups whose members agree keep their plain lines.
  EXPECT_NE(std::find(stored.begin(), stored.end(), "GROUP.CREATE \"e\" C:0x4400--0x44FF"), stored.end());
  const std::string path = Path("mixed.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND GROUP"), "");
  ASSERT_EQ(Run("GROUP.RESet"), "");
  Replay(path);
  EXPECT_EQ(ListLines(), list);
  EXPECT_EQ(Stored(), stored);
}

// Groups from the symbols of a cross-compiled program with debug
// information (tests/trace_core/fixtures/flow2.elf, made by regen.sh there).
TEST_F(GroupTest, GroupsFromSymbolsOfAProgram) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + kProgram), "") << Message();
  const auto offset = [](const std::string& e) { return static_cast<std::uint32_t>(Evaluate(e)); };
  const std::uint32_t rotate = offset("ADDRESS.OFFSET(rotate)"), rotateEnd = offset("ADDRESS.OFFSET(Y.END(rotate))");
  const std::uint32_t run = offset("ADDRESS.OFFSET(run)");
  const std::uint32_t fold = offset("ADDRESS.OFFSET(fold)"), foldEnd = offset("ADDRESS.OFFSET(Y.END(fold))");
  ASSERT_LT(rotate, rotateEnd);
  // Every matching function becomes a group of its own name.
  ASSERT_EQ(Run("GROUP.CreateFunctions r*"), "") << Message();
  EXPECT_EQ(GROUP_NameOfAddress(AddressValue{rotate, 0}), "rotate");
  EXPECT_EQ(GROUP_NameOfAddress(AddressValue{rotateEnd, 0}), "rotate");
  EXPECT_EQ(GROUP_NameOfAddress(AddressValue{rotateEnd + 1, 0}), "other");
  EXPECT_EQ(GROUP_NameOfAddress(AddressValue{run, 0}), "run");
  EXPECT_EQ(GROUP_ListAddressGroupNames(), "rotate\x01run\x01other");
  // No name: nothing, a lone "," or an empty name; a quoted pattern; no
  // pattern: every function.
  for (const char* command : {"GROUP.CreateFunctions , r*", "GROUP.CreateFunctions \"\" \"r*\"",
                              "GROUP.CF , \"r*\" /DIALOG", "GROUP.CreateFunctions"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run("GROUP.RESet"), "");
    ASSERT_EQ(Run(command), "") << Message();
    EXPECT_EQ(GROUP_NameOfAddress(AddressValue{rotate, 0}), "rotate");
    EXPECT_EQ(GROUP_NameOfAddress(AddressValue{run, 0}), "run");
    const bool all = std::string(command).find("r*") == std::string::npos;
    EXPECT_EQ(GROUP_NameOfAddress(AddressValue{fold, 0}), all ? "fold" : "other");
  }
  ASSERT_EQ(Run("GROUP.RESet"), "");
  ASSERT_EQ(Run("GROUP.CreateFunctions r*"), "");
  // A symbol argument stands for its range; STOre writes it by name.
  ASSERT_EQ(Run("GROUP.Create \"fn\" fold /BLUE"), "") << Message();
  EXPECT_EQ(GROUP_NameOfAddress(AddressValue{foldEnd, 0}), "fn");
  const std::vector<std::string> stored = Stored();
  ASSERT_GE(stored.size(), 2u);
  EXPECT_EQ(stored[1], "GROUP.CREATE \"fn\" fold /BLUE");
  // A STOre of that replays to the same table.
  const std::vector<std::string> list = ListLines();
  const std::string path = Path("symbols.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND GROUP"), "");
  ASSERT_EQ(Run("GROUP.RESet"), "");
  Replay(path);
  EXPECT_EQ(ListLines(), list);
  // A range inside a function comes back from the symbolic form too.
  char inner[96];
  std::snprintf(inner, sizeof inner, "GROUP.Create \"inner\" 0x%x--0x%x /LIME", fold + 4, foldEnd - 8);
  ASSERT_EQ(Run(inner), "") << Message();
  const std::vector<std::string> withInner = ListLines();
  ASSERT_EQ(Run("STOre " + path + " ND GROUP"), "");
  ASSERT_EQ(Run("GROUP.RESet"), "");
  Replay(path);
  EXPECT_EQ(ListLines(), withInner) << Read("symbols.cmm");
  // The module of the C file into one named group: it takes the functions'
  // place.
  ASSERT_EQ(Run("GROUP.CreateModules \"mods\" * /GREEN"), "") << Message();
  EXPECT_EQ(GROUP_NameOfAddress(AddressValue{rotate, 0}), "mods");
  EXPECT_EQ(GROUP_ColorOfAddress(AddressValue{fold, 0}), 3);
  EXPECT_EQ(GROUP_ListAddressGroupNames(), "mods\x01other");
  const std::vector<std::string> modules = ListLines();
  const std::vector<std::string> moduleLines = Stored();
  ASSERT_EQ(Run("GROUP.RESet"), "");
  Replay(Path("groups.cmm"));
  EXPECT_EQ(ListLines(), modules) << moduleLines[1];
  // Source files and programs by their own names; each takes the place of
  // the groups it overlaps.
  ASSERT_EQ(Run("GROUP.CreateSources *.c"), "") << Message();
  EXPECT_EQ(GROUP_ListAddressGroupNames(), "flow2.c\x01other");
  ASSERT_EQ(Run("GROUP.CreatePrograms f* /HIDE"), "") << Message();
  EXPECT_EQ(GROUP_ListAddressGroupNames(), "flow2\x01other");
  EXPECT_EQ(GROUP_IsShown(AddressValue{0x10000000, 0}), 0);
}

// With space-qualified addresses the space takes part in the overlap rule,
// and the lookups.
TEST_F(GroupTest, SpacesKeepEqualOffsetsApart) {
  SYM_SetSpaceMode(1);
  ASSERT_EQ(SYM_SpaceMode(), 1);
  ASSERT_EQ(Run("GROUP.Create \"two\" P:0x2:0x1000--0x10ff"), "") << Message();
  ASSERT_EQ(Run("GROUP.Create \"one\" P:0x1:0x1000--0x10ff"), "") << Message();
  ASSERT_EQ(Run("GROUP.Create \"one\" P:0x1:0x3000--0x30ff"), "") << Message();
  const auto address = [](const char* text) {
    EXPECT_NE(CBF_EvaluateAddressText(text, 0x100), 0) << text;
    return EMU_ResultAddress(0);
  };
  const std::pair<const char*, const char*> cases[] = {{"P:0x1:0x1050", "one"}, {"P:0x2:0x1050", "two"},
                                                       {"P:0x3:0x1050", "other"}, {"P:0x2:0x3050", "other"},
                                                       {"P:0x1:0x3050", "one"}, {"P:0x2:0x1000", "two"}};
  for (const auto& [text, name] : cases) EXPECT_EQ(GROUP_NameOfAddress(address(text)), name) << text;
  // The space of "two" keeps it out of the deletion of space 1's range.
  ASSERT_EQ(Run("GROUP.Delete P:0x1:0x1000--0x1000"), "") << Message();
  EXPECT_EQ(GROUP_NameOfAddress(address("P:0x1:0x1050")), "other");
  EXPECT_EQ(GROUP_NameOfAddress(address("P:0x2:0x1050")), "two");
}

}  // namespace
