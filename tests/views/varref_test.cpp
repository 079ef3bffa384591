// The Var.Ref window and the names referenced at a code address, and the
// Var.PATtern and Var.TREE windows, over tests/hll/fixtures/cn.elf (NIOS II
// C) in the simulator: its sources are found through the path translation
// of the fixture directory, the program counter is set by Register.Set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "symbols/srcpath.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlist.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/varsvc.h"
#include "views/vartree.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

std::string HllFixtures() { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures"; }

class VarRefTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    SPATH_SetTranslation("/fixture", HllFixtures().c_str());
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixtures() + "/cn.elf"), "") << Message();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    SPATH_ResetPath();
    SYM_Init();
    LoadTest::TearDown();
  }

  static WindowRecord* Top() { return WIN_At(0); }
  static void Draw() { WIN_DrawAll(1); }

  // The text of a body line (tree and marker cells as ASCII stand-ins).
  static std::string Line(WindowRecord& w, int line) {
    if (line < 0 || line >= w.bufferHeight - w.bufferTop) return {};
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      if ((row[i] >> 24) == 0xFF || (row[i] >> 24) == 0x03) {  // tree and list markers
        s += c == '-' || c == '+' ? static_cast<char>(c) : '.';
        continue;
      }
      switch (c) {
        case 0x1B: s += '|'; break;
        case 0x05: s += '-'; break;
        case 0x01: s += '>'; break;
        default: s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static std::vector<std::string> Lines(WindowRecord& w) {
    std::vector<std::string> out;
    const int visible = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
    for (int i = 0; i < visible; ++i) out.push_back(Line(w, i));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  static std::vector<std::string> Texts(WindowRecord& w) {
    std::vector<std::string> out;
    VarWindow* v = VAR_WindowOf(&w);
    if (!v) return out;
    for (int k = 0; k < v->exprCount; ++k) out.emplace_back(v->exprs[static_cast<std::size_t>(k)]->text());
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  VarFormat saved_;
};

constexpr std::uint32_t kLocalsLine = 0x10000148;  // total = inner + p.x + p.y + (int)s + (int)d + *ip + u.b[0];
constexpr std::uint32_t kCallLine = 0x1000025C;    // r = locals(c_array[2], c_short, c_char);

std::vector<std::string> Collect(std::uint32_t address, int n) {
  std::vector<std::string> names(static_cast<std::size_t>(n));
  const int count = VAR_CollectIdentifiers(AddressValue{address, kAccessProgram}, names.data(), nullptr, n, false);
  names.resize(static_cast<std::size_t>(std::max(count, 0)));
  return names;
}

TEST_F(VarRefTest, TheNamesOfTheVariablesInTheStatementAtAnAddress) {
  // The registers stand elsewhere: the names are looked up in the scope of
  // the address given.
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "") << Message();
  struct Case {
    std::uint32_t address;
    int n;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      // Each name once, in the order of the text; members (x, y), types
      // and keywords are no variables in scope, the parameter b is.
      {kLocalsLine, 20, {"total", "inner", "p", "s", "d", "ip", "u", "b"}},
      // Inside the statement rather than at its start.
      {kLocalsLine + 4, 20, {"total", "inner", "p", "s", "d", "ip", "u", "b"}},
      // At most n names.
      {kLocalsLine, 3, {"total", "inner", "p"}},
      // Globals and a local of main; the function called is no variable.
      {kCallLine, 20, {"r", "c_array", "c_short", "c_char"}},
      // "return total;"
      {0x10000190, 20, {"total"}},
      // No source line there.
      {0x1001F000, 20, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Collect(c.address, c.n), c.names) << std::hex << c.address << " " << c.n;
  // The symbols come with the names when asked for.
  std::array<std::string, 4> names;
  std::array<const SymbolRecord*, 4> symbols{};
  ASSERT_EQ(VAR_CollectIdentifiers(AddressValue{kCallLine, kAccessProgram}, names.data(), symbols.data(), 4, true), 4);
  EXPECT_EQ(symbols[1], SYM_ResolveSymbolPath("c_array"));
  for (const SymbolRecord* s : symbols) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kSymKindVariable);
  }
  // Nothing to collect into.
  EXPECT_EQ(VAR_CollectIdentifiers(AddressValue{kCallLine, kAccessProgram}, names.data(), nullptr, 0, false), 0);
}

TEST_F(VarRefTest, RefShowsTheVariablesOfTheStatementAtTheProgramCounter) {
  ASSERT_EQ(Run("Register.Set PC 0x10000148"), "") << Message();
  ASSERT_EQ(Run("Var.Ref"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(w->icon, kVarTypeRef);
  EXPECT_EQ(v->kind, kVarKindRef);
  EXPECT_EQ(v->exprCapacity, 20);
  EXPECT_EQ(v->exprCount, 20);
  EXPECT_EQ(v->track, 0);
  Draw();
  // Each new name takes the first entry: the last one collected is on top.
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"b", "u", "ip", "d", "s", "p", "inner", "total"}));
  EXPECT_EQ(v->refLastAddr.offset, kLocalsLine);
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(2, 4), "b = ");
  EXPECT_EQ(lines[1].substr(0, 9), "+.u = (w ");
  EXPECT_EQ(lines[3].substr(2, 4), "d = ");
  // The content: one line per slot.
  EXPECT_EQ(w->contentHeight, 20);

  // The program counter moves on: new names come first, names shown
  // already stay where they are.
  ASSERT_EQ(Run("Register.Set PC 0x1000025C"), "") << Message();
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_char", "c_short", "c_array", "r", "b", "u", "ip", "d", "s", "p",
                                                  "inner", "total"}));
  EXPECT_EQ(Line(*w, 0), "..c_char = 65");
  EXPECT_EQ(Line(*w, 1), "..c_short = -1234");
  // Back at the first statement: nothing new.
  ASSERT_EQ(Run("Register.Set PC 0x10000148"), "") << Message();
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Texts(*w).size(), 12u);
  EXPECT_EQ(Texts(*w).front(), "c_char");
}

TEST_F(VarRefTest, TheOldestNamesDropOffTheEndOfTheTwentySlots) {
  ASSERT_EQ(Run("Register.Set PC 0x10000148"), "") << Message();
  ASSERT_EQ(Run("Var.Ref"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  // The statements of main one after the other.
  for (std::uint32_t pc : {0x100001BCu, 0x100001D4u, 0x100001E0u, 0x100001ECu, 0x100001F8u, 0x10000210u, 0x10000228u,
                           0x10000250u, 0x1000025Cu, 0x10000298u}) {
    char command[40];
    std::snprintf(command, sizeof command, "Register.Set PC 0x%X", pc);
    ASSERT_EQ(Run(command), "") << Message();
    w->redraw |= kRedrawFull;
    Draw();
  }
  const std::vector<std::string> texts = Texts(*w);
  ASSERT_EQ(texts.size(), 20u);
  EXPECT_EQ(texts.front(), "c_zero");
  // 21 names were collected: the first one, "total", is gone.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "total"), 0);
  EXPECT_EQ(texts.back(), "inner");
  for (const char* name : {"c_record", "c_point", "c_flags", "c_word", "c_state", "c_double", "c_llong", "c_float",
                                   "c_char", "r", "c_array", "c_short"})
    EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << name;
}

TEST_F(VarRefTest, RefWithTrackFollowsTheTrackedAddressInItsFormat) {
  ASSERT_EQ(Run("Register.Set PC 0x10000148"), "") << Message();
  ASSERT_EQ(Run("Var.Ref %Hex /Track"), "") << Message();
  WindowRecord* w = Top();
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->track, 1);
  // Nothing tracked yet: the program counter does not count.
  Draw();
  EXPECT_TRUE(Texts(*w).empty());
  // The program track address is followed ...
  const AddressValue call{kCallLine, kAccessProgram};
  EMU_SetTrackProgramAddress(&call);
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(v->refTrackAddr.offset, kCallLine);
  EXPECT_EQ(Texts(*w), (std::vector<std::string>{"c_char", "c_short", "c_array", "r"}));
  // ... in the window's format.
  EXPECT_EQ(Line(*w, 1), "..c_short = 0xFB2E");
  // A data track address wins over the program track address.
  const AddressValue data{0x10000190, kAccessProgram};
  EMU_SetTrackDataAddress(&data);
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(v->refTrackAddr.offset, 0x10000190u);
  EXPECT_EQ(Texts(*w).front(), "total");
}

TEST_F(VarRefTest, RefTakesNoExpressions) {
  EXPECT_NE(Run("Var.Ref c_int"), "");
  EXPECT_EQ(WIN_Count(), 0);
}

// ---- Var.PATtern ----------------------------------------------------------------------------------

std::vector<std::string> Names(const VarPatternWindow& p) {
  std::vector<std::string> out;
  for (const SymbolRecord* s : p.matches) out.emplace_back(s->name, s->nameLength);
  return out;
}

TEST_F(VarRefTest, PatternListsTheMatchingGlobalAndStaticVariables) {
  struct Case {
    std::string arguments;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"c_*int*", {"c_int", "c_intptr", "c_point", "c_uint"}},
      {"\\cn\\c_n*", {"c_node1", "c_node2"}},
      {"\\crt0\\*", {}},
      // Types: the whole type name matches the pattern.
      {"c_* struct point", {"c_point"}},
      {"* *node*", {"c_node1", "c_node2"}},
      {"c_* int", {"c_int", "c_zero"}},
      // Locals and functions never appear.
      {"total", {}},
      {"main", {}},
      {"add_one", {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Var.PATtern " + c.arguments), "") << c.arguments << ": " << Message();
    VarPatternWindow* p = VAR_PatternWindowOf(Top());
    ASSERT_NE(p, nullptr);
    std::vector<std::string> names = Names(*p);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.arguments;
    EXPECT_EQ(Top()->contentHeight, static_cast<std::int32_t>(c.names.size()));
  }
  // Without arguments: every global variable.
  ASSERT_EQ(Run("Var.PATtern"), "") << Message();
  EXPECT_EQ(VAR_PatternWindowOf(Top())->matches.size(), 25u);
  // Four components are one too many.
  EXPECT_EQ(Run("Var.PATtern a\\b\\c\\d"), "##sym_syntax");
}

TEST_F(VarRefTest, PatternDrawsOneVariableLinePerMatch) {
  ASSERT_EQ(Run("Var.PATtern c_*int*"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  // The tree markers of the default format are not drawn here.
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"c_int = -100000", "c_intptr = 0x10001CA0",
                                                  "c_point = (x = 10, y = -20)", "c_uint = 3735928559"}));
  EXPECT_GE(w->contentWidth, static_cast<std::int32_t>(std::string("c_uint = 3735928559").size()));
  // The window's format: hex values, names in a column of the longest.
  ASSERT_EQ(Run("Var.PATtern %Hex %Fixed c_s*"), "") << Message();
  w = Top();
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 11), "c_schar  = ");
  EXPECT_EQ(lines[2].substr(0, 18), "c_state  = RUNNING");
  for (const std::string& l : lines) EXPECT_EQ(l.find(" = "), 8u) << l;
  EXPECT_NE(lines[1].find("0xFB2E"), std::string::npos) << lines[1];
}

TEST_F(VarRefTest, PatternDrawsOnlyTheVisibleLinesAndFollowsTheTarget) {
  ASSERT_EQ(Run("WINPOS 0 0 80 4"), "") << Message();
  ASSERT_EQ(Run("Var.PATtern"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  EXPECT_EQ(w->contentHeight, 25);
  EXPECT_EQ(Line(*w, 0), "c_array = (1, 2, 3, 4, 5)");
  // Scrolled down: the lines there.
  w->geometry.scrollLine = 24;
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Line(*w, 0), "c_zero = 0");
  EXPECT_EQ(Line(*w, 1), "");
  // The value changes in the target.
  ASSERT_EQ(Run("Var.set c_zero = 7"), "") << Message();
  Draw();
  EXPECT_EQ(Line(*w, 0), "c_zero = 7");
  // A new symbol database: the matches are collected again.
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixtures() + "/host32.elf"), "") << Message();
  Draw();
  const VarPatternWindow* p = VAR_PatternWindowOf(w);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->generation, SYM_SymbolGeneration());
  EXPECT_EQ(w->contentHeight, static_cast<std::int32_t>(p->matches.size()));
  const std::vector<std::string> names = Names(*p);
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(std::count(names.begin(), names.end(), "c_zero"), 0);
}

// ---- Var.TREE ---------------------------------------------------------------------------------------

TEST_F(VarRefTest, TreeShowsTheModulesAndTheValuesOfTheirVariables) {
  ASSERT_EQ(Run("Var.TREE"), "") << Message();
  WindowRecord* w = Top();
  VarTreeWindow* t = VAR_TreeWindowOf(w);
  ASSERT_NE(t, nullptr);
  Draw();
  EXPECT_EQ(Lines(*w), (std::vector<std::string>{"  +.crt0", "  +.cn", "  +.Global"}));
  EXPECT_EQ(w->contentHeight, 3);
  // Module names in their attribute.
  EXPECT_EQ(w->Body()[4] & 0xFFFFFF00u, 0x2007E00u);
  // The module opens to its variables, each with its value; the tree
  // marker of the value stands in the place of the item's.
  ASSERT_EQ(SYMLIST_ExpandItems(t->model, 1, 0), 1);
  w->redraw |= kRedrawFull;
  Draw();
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[1], "  -.cn");
  EXPECT_EQ(lines[2], "    +.c_array = (1, 2, 3, 4, 5)");
  EXPECT_EQ(lines[7], "    ..c_char = 65");
  EXPECT_EQ(w->contentHeight, t->model.Count());
  // The last line, scrolled into view.
  w->geometry.scrollLine = t->model.Count() - 1;
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_EQ(Line(*w, 0), "  +.Global");
}

TEST_F(VarRefTest, ClicksInTheTreeSelectTheFieldsOfItsVariables) {
  ASSERT_EQ(Run("Var.TREE"), "") << Message();
  WindowRecord* w = Top();
  VarTreeWindow* t = VAR_TreeWindowOf(w);
  ASSERT_NE(t, nullptr);
  Draw();
  ASSERT_EQ(SYMLIST_ExpandItems(t->model, 1, 0), 1);
  w->redraw |= kRedrawFull;
  Draw();
  const std::string line = Line(*w, 2);
  ASSERT_EQ(line, "    +.c_array = (1, 2, 3, 4, 5)");
  auto click = [&](int row, int column) {
    WinPointer& p = WIN_Pointer();
    p.inside = true;
    p.outside = false;
    p.line = row;
    p.column = column;
    p.contentLine = w->geometry.scrollLine + row;
    p.contentColumn = w->geometry.scrollColumn + column;
    return VAR_TreeEvent(*w, 2);
  };
  ASSERT_EQ(click(2, static_cast<int>(line.find('3'))), 1);
  EXPECT_EQ(VAR_Selection().expression, "c_array[2]");
  EXPECT_EQ(VAR_ParseSelection(), 0);
  // The menu of a variable's field is the Variable menu.
  WIN_SetCurrent(w);
  EXPECT_EQ(VAR_TreeEvent(*w, 1), 1);
  EXPECT_EQ(w->localTables[0], VAR_VariableMenu);
  // A module line has no menu; a double click closes it again.
  ASSERT_EQ(click(1, 4), 1);
  EXPECT_EQ(VAR_Selection().expression, "");
  EXPECT_EQ(VAR_TreeEvent(*w, 1), 0);
  EXPECT_EQ(w->localTables[0], nullptr);
  const int open = t->model.Count();
  EXPECT_EQ(VAR_TreeEvent(*w, 4), 1);
  EXPECT_LT(t->model.Count(), open);
}

TEST_F(VarRefTest, TreeLinesKeepTheirStateWhenTheTreeOpens) {
  ASSERT_EQ(Run("Var.TREE %Hex"), "") << Message();
  WindowRecord* w = Top();
  VarTreeWindow* t = VAR_TreeWindowOf(w);
  ASSERT_NE(t, nullptr);
  Draw();
  // A state recorded for the third line (the module "Global") ...
  ASSERT_EQ(VAR_GrowWindowFormatLines(t->format, 2), 1);
  t->format.lines->state[2] = kVarLineDecimal;
  // ... moves down with it when the second opens.
  ASSERT_EQ(SYMLIST_ExpandItems(t->model, 1, 0), 1);
  const int added = t->model.Count() - 3;
  ASSERT_GT(added, 0);
  EXPECT_EQ(t->format.lines->state[2], 0);
  EXPECT_EQ(t->format.lines->state[static_cast<std::size_t>(2 + added)], kVarLineDecimal);
  w->redraw |= kRedrawFull;
  Draw();
  EXPECT_NE(Line(*w, 7).find("c_char = 0x41"), std::string::npos) << Line(*w, 7);
}

}  // namespace
