// Selections of the Var windows over a real program (tests/hll/fixtures/
// cn.elf, NIOS II C): clicks located to access paths and classified, value
// tips, the commands of the Variable menu built from the selection, the
// menus chosen by kind, and drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "emu/emucore.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emuvalue.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "trace/cts.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/vartree.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class VarSelTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    VAR_Selection() = Selection{};
    VAR_SetClickedLineAddress(nullptr);
    SYM_Init();
    LoadTest::TearDown();
  }

  static WindowRecord* Top() { return WIN_At(0); }
  static void Draw() {
    WIN_DrawAll(1);
    for (int k = 0; k < 1000; ++k) {
      bool more = false;
      for (int i = 0; i < WIN_Count(); ++i) more = more || WIN_At(i)->continuation;
      if (!more) break;
      WIN_DrawAll(1);
    }
  }
  // The text of a body line, marker cells as '.', the arrow as "->".
  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      if ((row[i] >> 24) == 0xFF) s += '.';
      else if (c == 0x05) s += '-';
      else if (c == 0x01) s += '>';
      else s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static void Point(WindowRecord& w, int line, int column) {
    WinPointer& p = WIN_Pointer();
    p.inside = true;
    p.outside = false;
    p.contentLine = w.geometry.scrollLine + line;
    p.line = line;
    p.contentColumn = w.geometry.scrollColumn + column;
    p.column = column;
  }
  static std::string Raised(const std::function<void()>& fn) {
    WIN_ClearMessageLine();
    try {
      fn();
    } catch (const TrapJump&) {
      return std::string(WIN_MessageHelpKey());
    }
    return "";
  }

  VarFormat saved_;
};

// The entries of the click tests: closed and open structures, an array,
// a pointer followed to its target, a two-dimensional array.
constexpr const char* kViewCommand =
    "Var.View c_point c_array %Recursive c_intptr c_node1 %Open c_node1 %Recursive.OFF c_matrix";

class VarSelClickTest : public VarSelTest {
 protected:
  void SetUp() override {
    VarSelTest::SetUp();
    ASSERT_EQ(Run(kViewCommand), "") << Message();
    w_ = Top();
    Draw();
  }
  // Clicks the n-th occurrence of the text on the body line (offset: columns
  // into it); the parse kind.
  int Click(int line, const std::string& text, int offset = 0) {
    const std::string l = Line(*w_, line);
    const std::size_t at = l.find(text);
    EXPECT_NE(at, std::string::npos) << line << ": " << text << " in " << l;
    Point(*w_, line, static_cast<int>(at) + offset);
    EXPECT_EQ(VAR_ViewEvent(*w_, 2), 1);
    return VAR_ParseSelection();
  }
  WindowRecord* w_ = nullptr;
};

TEST_F(VarSelClickTest, ClicksOnFieldsBecomeAccessPaths) {
  // The lines drawn, as the clicks below read them.
  ASSERT_EQ(Line(*w_, 0), "..c_point = (x = 10, y = -20)");
  ASSERT_EQ(Line(*w_, 1), "..c_array = (1, 2, 3, 4, 5)");
  ASSERT_EQ(Line(*w_, 2), "..c_intptr = 0x10001CA0 -> -100000");
  ASSERT_EQ(Line(*w_, 5), "  ..next = 0x10001C80 -> (next = 0x0, value = 2, label = 0x10000B34),");
  ASSERT_EQ(Line(*w_, 8), "..c_matrix = (");
  struct Case {
    int line;
    const char* text;
    int offset;
    int kind;
    const char* expression;
  };
  const Case cases[] = {
      {0, "c_point", 3, kSelExpression, "c_point"},
      {0, " = (", 1, kSelExpression, "c_point"},
      {0, "(x", 0, kSelExpression, "c_point"},
      {0, "x =", 0, kSelExpression, "c_point.x"},
      {0, "10", 1, kSelExpression, "c_point.x"},
      {0, "y =", 0, kSelExpression, "c_point.y"},
      {0, "-20", 2, kSelExpression, "c_point.y"},
      {1, "1,", 0, kSelExpression, "c_array[0]"},
      {1, "3", 0, kSelExpression, "c_array[2]"},
      {1, "5)", 0, kSelExpression, "c_array[4]"},
      {2, "0x10001CA0", 4, kSelExpression, "c_intptr"},
      {2, "-100000", 0, kSelExpression, "*c_intptr"},
      {5, "next", 0, kSelExpression, "c_node1.next"},
      {5, "0x10001C80", 2, kSelExpression, "c_node1.next"},
      {5, "next = 0x0", 0, kSelExpression, "c_node1.next->next"},
      {5, "value = 2", 8, kSelExpression, "c_node1.next->value"},
      {6, "1,", 0, kSelExpression, "c_node1.value"},
      {7, "0x10000B3C", 0, kSelExpression, "c_node1.label"},
      {7, "102", 0, kSelExpression, "*c_node1.label"},
      {9, "2", 0, kSelExpression, "c_matrix[0][1]"},
      {10, "6", 0, kSelExpression, "c_matrix[1][2]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Click(c.line, c.text, c.offset), c.kind) << c.line << ": " << c.text;
    EXPECT_EQ(VAR_Selection().expression, c.expression) << c.line << ": " << c.text;
    EXPECT_EQ(VAR_Selection().locateState, kLocateElement);
  }
  // The entry the click came from, with its format.
  Click(7, "102");
  EXPECT_EQ(VAR_Selection().entryIndex, 4);
  ASSERT_TRUE(VAR_Selection().format.has_value());
  EXPECT_TRUE(VAR_Selection().addressValid);
}

TEST_F(VarSelClickTest, ClicksOnNothingGiveNoKindAndNoMenu) {
  const std::string cut = Line(*w_, 3);  // c_node1 closed, wider than the window
  ASSERT_EQ(static_cast<int>(cut.size()), w_->geometry.width - w_->geometry.shownLeft) << cut;
  struct Case {
    int line;
    int column;
  };
  const Case cases[] = {
      {0, static_cast<int>(Line(*w_, 0).size()) + 2},  // past the end of the line
      {0, w_->geometry.width - w_->geometry.shownLeft - 1},
      {14, 3},                                          // below the last entry
      {3, static_cast<int>(cut.find("value"))},          // a line cut at the window's edge
      {3, static_cast<int>(cut.find("c_node1"))},
  };
  for (const Case& c : cases) {
    Point(*w_, c.line, c.column);
    EXPECT_EQ(VAR_ViewEvent(*w_, 2), 1);
    EXPECT_EQ(VAR_Selection().expression, "") << c.line << ":" << c.column;
    EXPECT_EQ(VAR_ParseSelection(), kSelNothing) << c.line << ":" << c.column;
    w_->localTables[0] = VAR_VariableMenu;
    EXPECT_EQ(VAR_ViewEvent(*w_, 1), 0);
    EXPECT_EQ(w_->localTables[0], nullptr);
    EXPECT_FALSE(VAR_BuildMenuCommand(3).has_value());
  }
  // Unbalanced parentheses and texts without a value.
  EXPECT_FALSE(VAR_LocateInText("x", "x = (1, 2", 8).has_value());
  EXPECT_FALSE(VAR_LocateInText("x", "x = (1, 2))", 8).has_value());
  EXPECT_FALSE(VAR_LocateInText("x", "x = ((1, 2)", 8).has_value());
  EXPECT_FALSE(VAR_LocateInText("x", "x", 0).has_value());
  EXPECT_FALSE(VAR_LocateInText("x", "x = 1", 10).has_value());
  EXPECT_EQ(VAR_LocateInText("x", "x = (a = \"(,\", b = 1)", 19).value_or(""), "x.b");
  // A selection text that does not evaluate and names no symbol.
  VAR_SetSelectionText("c_point.(");
  EXPECT_EQ(VAR_ParseSelection(), kSelNothing);
  VAR_SetSelectionText("nosuchname");
  EXPECT_EQ(VAR_ParseSelection(), kSelNothing);
}

TEST_F(VarSelClickTest, TheMenuFitsTheKindOfSelection) {
  Click(0, "-20");
  EXPECT_EQ(VAR_ViewEvent(*w_, 1), 1);
  EXPECT_EQ(w_->localTables[0], VAR_VariableMenu);
  EXPECT_EQ(w_->localTables[1], VAR_ViewFormatMenu);
  VAR_SetSelectionText("main");
  EXPECT_EQ(VAR_InstallSelectionMenu(*w_), kSelFunction);
  EXPECT_EQ(w_->localTables[0], VAR_FunctionMenu);
  EXPECT_TRUE(VAR_Selection().addressValid);
  // A tree marker: the per-line menu, no second menu, refused commands.
  Point(*w_, 4, 0);
  EXPECT_EQ(VAR_ViewEvent(*w_, 2), 1);
  EXPECT_EQ(VAR_Selection().locateState, kLocateMarker);
  EXPECT_EQ(VAR_Selection().markerLine, 0);
  EXPECT_EQ(VAR_ViewEvent(*w_, 1), 1);
  EXPECT_EQ(w_->localTables[1], nullptr);
  EXPECT_FALSE(VAR_BuildMenuCommand(3).has_value());
  EXPECT_FALSE(VAR_BuildMenuCommand(48).has_value());
  const auto list = VAR_BuildMenuCommand(2);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->text, "Data.List c_node1");
  // A Watch window's second menu has Remove.
  ASSERT_EQ(Run("Var.Watch c_int c_short"), "") << Message();
  WindowRecord* watch = VAR_FindWatchWindow();
  ASSERT_NE(watch, nullptr);
  Draw();
  Point(*watch, 1, 4);
  EXPECT_EQ(VAR_ViewEvent(*watch, 2), 1);
  EXPECT_EQ(VAR_Selection().expression, "c_short");
  EXPECT_EQ(VAR_ViewEvent(*watch, 1), 1);
  EXPECT_EQ(watch->localTables[1], VAR_WatchFormatMenu);
}

TEST_F(VarSelClickTest, ValueTipsOfHoveredFields) {
  Click(0, "-20");
  std::string tip;
  EXPECT_EQ(VAR_ParseSelection(SelectionOutput::Tip, &tip), kSelExpression);
  EXPECT_EQ(tip, "c_point.y = -20");
  Click(1, "3");
  EXPECT_EQ(VAR_ParseSelection(SelectionOutput::Tip, &tip), kSelExpression);
  EXPECT_EQ(tip, "c_array[2] = 3");
  // The evaluated range is the selection's address.
  EXPECT_TRUE(VAR_Selection().addressValid);
  EXPECT_EQ(VAR_Selection().end - VAR_Selection().address.offset, 3u);
  // The tip is the window's pending tip.
  EXPECT_EQ(VAR_ViewEvent(*w_, 3), 1);
  // A function: its symbol and source line.
  VAR_SetSelectionText("main");
  EXPECT_EQ(VAR_ParseSelection(SelectionOutput::Tip, &tip), kSelFunction);
  EXPECT_NE(tip.find("main"), std::string::npos) << tip;
  EXPECT_NE(tip.find(" line "), std::string::npos) << tip;
  // Too long a text is not evaluated.
  VAR_SetSelectionText(std::string(kVarSelectionEvalMax + 1, 'a'));
  EXPECT_EQ(VAR_ParseSelection(SelectionOutput::Tip, &tip), kSelExpression);
  EXPECT_EQ(tip, "");
  VAR_SetSelectionText(std::string(5000, 'a'));
  EXPECT_EQ(VAR_Selection().expression.size(), kVarSelectionTextMax);
}

TEST(VarTipText, CharactersAreEscapedAndLongTipsCut) {
  std::vector<std::uint32_t> cells;
  for (char c : std::string("s = ")) cells.push_back(0x8000u | static_cast<unsigned char>(c));
  for (char c : std::string("a\tb\nc\\\x7f")) cells.push_back(0x8800u | static_cast<unsigned char>(c));
  cells.push_back(0x8000u | 0x05);
  cells.push_back(0x8000u | 0x01);
  cells.push_back(0x8000u | 0x1B);
  cells.push_back(0x8000u | 0x02);
  EXPECT_EQ(VAR_TipText(cells.data(), cells.size()), "s = a\\tb\\nc\\\\\\177->=.");
  std::vector<std::uint32_t> many(300, 0x8000u | 'x');
  const std::string tip = VAR_TipText(many.data(), many.size());
  EXPECT_EQ(tip, std::string(kVarTipTextMax, 'x') + "...");
}

TEST_F(VarSelClickTest, EveryVariableMenuRowBuildsItsCommand) {
  Click(1, "3");
  ASSERT_EQ(VAR_Selection().expression, "c_array[2]");
  const std::map<int, std::string> expected = {
      {2, "V c_array[2] = "},
      {3, "Var.View %open c_array[2]"},
      {4, "Data.View %VAR V.ADDRESS(\"c_array[2]\")"},
      {9, "V.S.C c_array[2]"},
      {10, "V.AW c_array[2]"},
      {30, "Data.dump v.address(\"c_array[2]\") /DIALOG"},
      {31, "Data.View %var v.address(\"c_array[2]\")"},
      {32, "Data.List v.address(\"c_array[2]\")"},
      {33, "Data.dump v.address(\"*c_array[2]\") /DIALOG"},
      {34, "Data.View %var v.address(\"*c_array[2]\")"},
      {35, "Data.List v.address(\"*c_array[2]\")"},
      {40, "Var.View %open %y %i %t %l %me %hi %in c_array[2]"},
      {41, "Data.GREP \"c_array[2]\" \"\" /Word /Case"},
      {42, "Var.INFO c_array[2]"},
      {43, "Var.TAB c_array[2][0..10000]"},
      {45, "V.DRAW c_array[2][0..10000]"},
      {46, "Var.LOG c_array[2]"},
      {47, "Var.DUMP c_array[2]; /DIALOG"},
      {48, "Var.Break.Set c_array[2]; /DIALOG"},
      {49, "Var.FTAB c_array[2][0..10000]"},
      {50, "V c_array[2] = 3"},
      {51, "Var.View %open c_array"},
      {53, "Var.Break.Set LINE; /VarRead c_array[2]; /DIALOG"},
      {54, "Var.Break.Set LINE; /VarWrite c_array[2]; /DIALOG"},
      {55, "Break.Set LINE /VCOND c_array[2]; /DIALOG"},
      {56, "Break.Set NEXT /VCOND c_array[2]; /DIALOG"},
      {57, "Var.Break.Set c_array[2]; /R /VCOND c_array[2]; /DIALOG"},
      {58, "Var.Break.Set c_array[2]; /W /VCOND c_array[2]; /DIALOG"},
      {44, ""},  // no member access
      {52, ""},
      {59, ""},  // no pointer
  };
  // The clicked source line: the first line of main, and the one after it.
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  const AddressValue line{main->start, main->access};
  VAR_SetClickedLineAddress(&line);
  const LineRecord* record = SYM_FindLineRecord(line);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(SYM_NextLine(record), nullptr);
  auto lineText = [](const AddressValue& a) {
    char b[512];
    const int n = SYM_FormatLineAddress(b, sizeof b, a);
    return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
  };
  const std::string here = lineText(line);
  const std::string next = lineText(AddressValue{SYM_NextLine(record)->start, line.access});
  ASSERT_FALSE(here.empty());
  // Every row of the Variable menu and of its sub-menus that builds a
  // command.
  std::vector<const CommandEntry*> tables = {VAR_VariableMenu};
  int rows = 0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (const CommandEntry* r = tables[t]; r->flags != 0; ++r) {
      if (CBF_Kind(*r) == kPopupSub) tables.push_back(reinterpret_cast<const CommandEntry*>(r->value));
      if (r->handler != &VAR_MenuCommand) continue;
      ++rows;
      const auto number = static_cast<int>(r->value);
      const auto it = expected.find(number);
      ASSERT_NE(it, expected.end()) << number << " " << r->label;
      std::string want = it->second;
      if (auto p = want.find("LINE"); p != std::string::npos) want.replace(p, 4, here);
      if (auto p = want.find("NEXT"); p != std::string::npos) want.replace(p, 4, next);
      const auto c = VAR_BuildMenuCommand(number);
      if (want.empty()) {
        EXPECT_FALSE(c.has_value()) << number;
        continue;
      }
      ASSERT_TRUE(c.has_value()) << number;
      EXPECT_EQ(c->prefix + c->text, want) << number << " " << r->label;
    }
  }
  EXPECT_EQ(rows, 31);
}

TEST_F(VarSelClickTest, CommandsFollowTheKindOfTheSelection) {
  struct Case {
    int line;
    const char* click;
    int number;
    const char* command;  // empty: nothing happens
  };
  const Case cases[] = {
      // Rows outside the popup menus.
      {1, "3", 1, "V c_array[2]"},
      {1, "3", 5, "V.B.S c_array[2]; /R"},
      {1, "3", 6, "V.B.S c_array[2]; /W"},
      {1, "3", 7, "V.G c_array[2]"},
      {1, "3", 8, "V.B.D c_array[2]"},
      {1, "3", 11, "Data.List c_array[2]"},
      {1, "3", 22, "Y.INFO c_array[2]"},
      {1, "3", 99, ""},
      // An array of at least two elements: no range.
      {1, "c_array", 43, "Var.TAB c_array"},
      {1, "c_array", 45, "V.DRAW c_array"},
      {1, "c_array", 47, "Var.DUMP c_array; /DIALOG /Long"},
      {1, "c_array", 50, "V c_array[0..4] = (1, 2, 3, 4, 5)"},
      // A pointer.
      {2, "0x10001CA0", 43, "Var.TAB c_intptr[0..10000]"},
      {2, "0x10001CA0", 33, "Data.dump v.address(\"*c_intptr\") /DIALOG"},
      {2, "0x10001CA0", 59, "Var.View %open (int *)0x10001CA0"},
      {2, "-100000", 51, "Var.View %open c_intptr"},
      {2, "-100000", 59, ""},
      // Member accesses make chains.
      {5, "0x10001C80", 44, "Var.CHAIN %o c_node1 ;c_node1.next"},
      {5, "value = 2", 44, "Var.CHAIN %o *(c_node1.next) ;c_node1.next->value"},
      {5, "value = 2", 52, "Var.FCHAIN %o *(c_node1.next) ;c_node1.next->value"},
      {5, "value = 2", 51, "Var.View %o %open c_node1.next"},
      {1, "3", 44, ""},
      {0, "c_point", 44, ""},
      // The row of a two-dimensional array (its entry is open).
      {9, "2", 51, "Var.View %o %open c_matrix[0]"},
  };
  for (const Case& c : cases) {
    Click(c.line, c.click);
    const auto built = VAR_BuildMenuCommand(c.number);
    if (std::string(c.command).empty()) {
      EXPECT_FALSE(built.has_value()) << c.number << " " << c.click;
      continue;
    }
    ASSERT_TRUE(built.has_value()) << c.number << " " << c.click;
    EXPECT_EQ(built->prefix + built->text, c.command) << c.number << " " << c.click;
  }
  // No source line clicked: the line breakpoints build nothing.
  Click(1, "3");
  for (int n : {53, 54, 55, 56}) EXPECT_FALSE(VAR_BuildMenuCommand(n).has_value()) << n;
}

TEST_F(VarSelClickTest, AddToWatchOpensTheWatchWindowFirst) {
  Click(1, "3");
  ASSERT_EQ(VAR_FindWatchWindow(), nullptr);
  const auto c = VAR_BuildMenuCommand(10);
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->openWatch);
  WIN_SetCurrent(w_);
  EXPECT_EQ(VAR_ExecuteMenuCommand(10), 1);
  WindowRecord* watch = VAR_FindWatchWindow();
  ASSERT_NE(watch, nullptr);
  VarWindow* v = VAR_WindowOf(watch);
  ASSERT_EQ(v->exprCount, 1);
  EXPECT_STREQ(v->exprs[0]->text(), "c_array[2]");
  // Remove from the Watch window: the clicked entry goes.
  ASSERT_EQ(Run("Var.AddWatch c_int"), "") << Message();
  Draw();
  ASSERT_EQ(v->exprCount, 2);
  const std::string kept = v->exprs[1]->text();
  Point(*watch, 0, 4);
  ASSERT_EQ(VAR_ViewEvent(*watch, 2), 1);
  ASSERT_EQ(VAR_Selection().entryIndex, 0);
  ASSERT_EQ(VAR_Selection().expression, v->exprs[0]->text());
  WIN_SetCurrent(watch);
  EXPECT_EQ(VAR_ViewEvent(*watch, 16), 1);
  ASSERT_EQ(v->exprCount, 1);
  EXPECT_EQ(v->exprs[0]->text(), kept);
  // A View window has no Remove.
  EXPECT_EQ(VAR_ViewEvent(*w_, 16), 0);
}

TEST_F(VarSelClickTest, ADropIsOneCommand) {
  EXPECT_EQ(Raised([&] { VAR_DropText(*w_, "c_int\nVar.Watch c_short"); }), "##cbf_invcomm");
  EXPECT_EQ(Raised([&] { VAR_DropText(*w_, "c_int\rx"); }), "##cbf_invcomm");
  EXPECT_EQ(Raised([&] { VAR_DropText(*w_, "c_int\tc_short"); }), "##cbf_invcomm");
  EXPECT_EQ(VAR_FindWatchWindow(), nullptr);
  EXPECT_EQ(VAR_DropText(*w_, ":A"), 0);
  const int before = WIN_Count();
  EXPECT_EQ(Raised([&] { VAR_DropText(*w_, "c_short"); }), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  VarWindow* v = VAR_WindowOf(Top());
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->exprCount, 1);
  EXPECT_STREQ(v->exprs[0]->text(), "c_short");
  // Onto a Watch window the text is added to it.
  ASSERT_EQ(Run("Var.Watch c_int"), "") << Message();
  WindowRecord* watch = VAR_FindWatchWindow();
  EXPECT_EQ(Raised([&] { VAR_DropText(*watch, "c_char"); }), "");
  EXPECT_EQ(VAR_WindowOf(watch)->exprCount, 2);
  // The drag start copies the selection.
  Click(1, "3");
  EXPECT_EQ(VAR_ViewEvent(*w_, 107), 1);
  EXPECT_EQ(VAR_DragBuffer(), "c_array[2]");
}

TEST_F(VarSelTest, ClicksInAPatternWindowLocateTheVariablesFields) {
  ASSERT_EQ(Run("Var.PATtern c_point"), "") << Message();
  WindowRecord* w = Top();
  ASSERT_NE(VAR_PatternWindowOf(w), nullptr);
  Draw();
  const std::string line = Line(*w, 0);
  ASSERT_EQ(line.rfind("c_point = (", 0), 0u) << line;
  struct Case {
    const char* text;
    const char* expression;
  };
  for (const Case& c : {Case{"c_point", "c_point"}, Case{"y =", "c_point.y"}, Case{"10", "c_point.x"}}) {
    Point(*w, 0, static_cast<int>(line.find(c.text)));
    EXPECT_EQ(VAR_PatternEvent(*w, 2), 1);
    EXPECT_EQ(VAR_Selection().expression, c.expression) << c.text;
    EXPECT_EQ(VAR_ParseSelection(), kSelExpression) << c.text;
  }
  // The right click: the Variable menu and the window's Format row.
  WIN_SetCurrent(w);
  EXPECT_EQ(VAR_PatternEvent(*w, 1), 1);
  EXPECT_EQ(w->localTables[0], VAR_VariableMenu);
  EXPECT_EQ(w->localTables[1], VAR_PatternFormatMenu);
  // Past the text, and below the last line: nothing.
  Point(*w, 0, static_cast<int>(line.size()) + 3);
  EXPECT_EQ(VAR_PatternEvent(*w, 2), 1);
  EXPECT_EQ(VAR_Selection().expression, "");
  Point(*w, 5, 1);
  EXPECT_EQ(VAR_PatternEvent(*w, 2), 1);
  EXPECT_EQ(VAR_ParseSelection(), kSelNothing);
}

TEST_F(VarSelTest, ClicksInTableAndChainWindowsNameTheElement) {
  ASSERT_EQ(Run("Var.TABle c_matrix"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  ASSERT_EQ(Line(*w, 1), "..(4, 5, 6)");
  struct Case {
    int line;
    const char* text;
    const char* expression;  // empty: nothing
  };
  for (const Case& c : {Case{1, "6", "c_matrix[1][2]"}, Case{0, "1", "c_matrix[0][0]"}, Case{1, "(", "c_matrix[1]"},
                        Case{2, "", ""}}) {
    Point(*w, c.line, std::max<int>(static_cast<int>(Line(*w, c.line).find(c.text)), 0));
    EXPECT_EQ(VAR_TableEvent(*w, 2), 1);
    EXPECT_EQ(VAR_Selection().expression, c.expression) << c.line << " " << c.text;
  }
  ASSERT_EQ(Run("Var.CHAIN c_node1 c_node1.next"), "") << Message();
  w = Top();
  Draw();
  ASSERT_EQ(Line(*w, 1), "..(next = 0x0, value = 2, label = 0x10000B34)");
  Point(*w, 1, static_cast<int>(Line(*w, 1).find("2")));
  EXPECT_EQ(VAR_ChainEvent(*w, 2), 1);
  EXPECT_EQ(VAR_Selection().expression, "((*(struct node*)0x10001C80)).value");
  std::string tip;
  EXPECT_EQ(VAR_ParseSelection(SelectionOutput::Tip, &tip), kSelExpression);
  EXPECT_EQ(tip, "((*(struct node*)0x10001C80)).value = 2");
  // The first element's line is cut at the window's edge: nothing.
  Point(*w, 0, static_cast<int>(Line(*w, 0).find("value")));
  EXPECT_EQ(VAR_ChainEvent(*w, 2), 1);
  EXPECT_EQ(VAR_ParseSelection(), kSelNothing);
}

// A click on the tree marker of a TABle or CHAIN element selects the line
// of that element: its toggle opens or closes that element's sub-lines
// only, and the states stay with the element when the lines above change.
TEST_F(VarSelTest, MarkerClicksInTableAndChainWindowsToggleTheirElement) {
  struct Click {
    int line;
    int column;
  };
  struct Case {
    const char* command;
    std::vector<Click> clicks;  // each followed by the toggle and a redraw
    int markerLine;             // of the last click: the window's line
    int firstLine;              // and that of its element's first line
    std::vector<std::string> lines;  // from the first visible line
    int scroll = 0;                  // the first visible line
  };
  const std::string nodes = "*(struct node (*)[2])&c_node2";
  const Case cases[] = {
      // The second element opens, the first stays closed.
      {"Var.TABle", {{1, 0}}, 1, 1,
       {"..(next = 0x0, value = 2, label = 0x10000B34)", "..(", "  ..next = 0x10001C80,", "  ..value = 1,",
        "  ..label = 0x10000B3C)", ""}},
      // Both open, then the first closes: the second moves up and stays open.
      {"Var.TABle", {{0, 0}, {4, 0}, {0, 0}}, 0, 0,
       {"..(next = 0x0, value = 2, label = 0x10000B34)", "..(", "  ..next = 0x10001C80,", "  ..value = 1,",
        "  ..label = 0x10000B3C)", ""}},
      // A member's marker on a further line of an open element: the pointer
      // of the second element shows its target.
      {"Var.TABle %Open", {{5, 2}}, 5, 4,
       {"..(", "  ..next = 0x0,", "  ..value = 2,", "  ..label = 0x10000B34)", "..(",
        "  ..next = 0x10001C80 -> (next = 0x0,", "    ..value = 2,", "    ..label = 0x10000B34),", "  ..value = 1,",
        "  ..label = 0x10000B3C)", ""}},
      // The same with the element's first line scrolled out of sight.
      {"Var.TABle %Open", {{0, 2}}, 5, 4,
       {"  ..next = 0x10001C80 -> (next = 0x0,", "    ..value = 2,", "    ..label = 0x10000B34),", "  ..value = 1,",
        "  ..label = 0x10000B3C)", ""}, 5},
      // CHAIN: the second element of the list opens.
      {"Var.CHAIN", {{1, 0}}, 1, 1,
       {"..(next = 0x10001C80, value = 1, label = 0x10000B3", "..(", "  ..next = 0x0,", "  ..value = 2,",
        "  ..label = 0x10000B34)", ""}},
  };
  for (const Case& c : cases) {
    const bool chain = std::string(c.command) == "Var.CHAIN";
    const std::string command = std::string(c.command) + " " + (chain ? "c_node1 c_node1.next" : nodes);
    SCOPED_TRACE(command);
    ASSERT_EQ(Run(command), "") << Message();
    WindowRecord* w = Top();
    w->geometry.scrollLine = c.scroll;
    Draw();
    const auto handler = chain ? &VAR_ChainEvent : &VAR_TableEvent;
    for (const Click& k : c.clicks) {
      Point(*w, k.line, k.column);
      ASSERT_EQ(handler(*w, 2), 1);
      ASSERT_EQ(VAR_Selection().locateState, kLocateMarker) << k.line << ":" << Line(*w, k.line);
      EXPECT_EQ(handler(*w, 102), 1);
      Draw();
    }
    EXPECT_EQ(VAR_Selection().markerLine, c.markerLine);
    EXPECT_EQ(VAR_Selection().markerFirstLine, c.firstLine);
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Line(*w, static_cast<int>(i)), c.lines[i]) << i;
    WIN_Close(*w);
  }
  // The index margin follows the elements: the index on an element's first
  // line, a bar beside its further lines, nothing below the last one.
  const auto margin = [](WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.bufferLeft;
    std::string s;
    for (int i = 0; i < w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += row[i] == kCellFiller ? ' ' : c == 0x10 ? '|' : static_cast<char>(c);
    }
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
  };
  ASSERT_EQ(Run("Var.TABle " + nodes), "") << Message();
  WindowRecord* table = Top();
  Draw();
  const auto toggle = [&](int line) {
    Point(*table, line, 0);
    ASSERT_EQ(VAR_TableEvent(*table, 2), 1);
    ASSERT_EQ(VAR_TableEvent(*table, 102), 1);
    Draw();
  };
  toggle(0);
  for (const auto& [line, text] : std::vector<std::pair<int, std::string>>{
           {0, "0x0 (0)"}, {1, "|"}, {3, "|"}, {4, "0x1 (1)"}, {5, ""}})
    EXPECT_EQ(margin(*table, line), text) << line;
  toggle(0);
  for (const auto& [line, text] : std::vector<std::pair<int, std::string>>{
           {0, "0x0 (0)"}, {1, "0x1 (1)"}, {2, ""}, {3, ""}, {4, ""}})
    EXPECT_EQ(margin(*table, line), text) << line;
  WIN_Close(*table);

  // The element is the selection, so that the menus classify it.
  ASSERT_EQ(Run("Var.TABle c_matrix"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  Point(*w, 1, 0);
  ASSERT_EQ(VAR_TableEvent(*w, 2), 1);
  EXPECT_EQ(VAR_Selection().expression, "c_matrix[1]");
  EXPECT_EQ(VAR_ParseSelection(), kSelExpression);
  EXPECT_EQ(VAR_Selection().typeKind, 4);
}

// A click starts from a clean state: no selection left from the last
// click and the formatter back at its defaults, also when the click hits
// nothing.
TEST_F(VarSelTest, ClicksStartFromAResetSelection) {
  const auto dirty = [] {
    Selection& s = VAR_Selection();
    s.expression = "stale";
    s.addressValid = true;
    s.locateState = kLocateMarker;
    s.markerLine = 3;
    s.entryIndex = 2;
    VarFormatterState& fs = VAR_Formatter();
    fs.exprFirstLine = 7;
    fs.attributes = &VAR_PrintAttributes;
    fs.nestingOffset = 0;
  };
  const auto expectReset = [](const std::string& where, bool formatter = true) {
    const Selection& s = VAR_Selection();
    EXPECT_EQ(s.expression, "") << where;
    EXPECT_FALSE(s.addressValid) << where;
    EXPECT_EQ(s.locateState, kLocateElement) << where;
    EXPECT_EQ(s.markerLine, -1) << where;
    EXPECT_EQ(s.entryIndex, -1) << where;
    EXPECT_FALSE(s.format.has_value()) << where;
    if (!formatter) return;
    const VarFormatterState& fs = VAR_Formatter();
    EXPECT_EQ(fs.exprFirstLine, 0) << where;
    EXPECT_EQ(fs.attributes, &VAR_WindowAttributes) << where;
    EXPECT_EQ(fs.nestingOffset, 0x2010000u) << where;
  };
  dirty();
  VAR_ResetSelection();
  expectReset("reset");

  struct Case {
    const char* command;
    int (*handler)(WindowRecord&, int);
  };
  for (const Case& c : {Case{"Var.View c_point", &VAR_ViewEvent}, Case{"Var.TABle c_array", &VAR_TableEvent},
                        Case{"Var.CHAIN c_node1 c_node1.next", &VAR_ChainEvent},
                        Case{"Var.PATtern c_point", &VAR_PatternEvent}}) {
    ASSERT_EQ(Run(c.command), "") << Message();
    WindowRecord* w = Top();
    Draw();
    // Outside the window's contents, and below its last line (a CHAIN
    // window draws itself to find the element there).
    dirty();
    Point(*w, 0, 0);
    WIN_Pointer().inside = false;
    EXPECT_EQ(c.handler(*w, 2), 1);
    expectReset(std::string(c.command) + " outside");
    dirty();
    Point(*w, 20, 2);
    EXPECT_EQ(c.handler(*w, 2), 1);
    expectReset(std::string(c.command) + " below", c.handler != &VAR_ChainEvent);
  }
}

}  // namespace

namespace {

// The row with the label in a menu or its sub-menus.
const CommandEntry* MenuRow(const CommandEntry* table, const std::string& label) {
  for (const CommandEntry* r = table; r && r->flags != 0; ++r) {
    if (r->label && label == r->label) return r;
    if (CBF_Kind(*r) == kPopupSub)
      if (const CommandEntry* found = MenuRow(reinterpret_cast<const CommandEntry*>(r->value), label)) return found;
  }
  return nullptr;
}
// E enabled, G greyed, H hidden (and + when checked) for each label.
std::string RowStates(const CommandEntry* table, const std::vector<std::string>& labels) {
  std::string out;
  for (const std::string& label : labels) {
    const CommandEntry* r = MenuRow(table, label);
    if (!r) {
      out += '?';
      continue;
    }
    out += (r->flags & kPopupHidden) ? 'H' : (r->flags & kPopupDisabled) ? 'G' : 'E';
    if (r->flags & kPopupChecked) out += '+';
  }
  return out;
}

const std::vector<std::string> kVariableRows = {
    "[:varsetex]Set Value...",      "[:varmodifyex]Modify Value...",    "[:gobacktillc]Go Back Till",
    "[:gotillc]Go &Till",           "[:gotill]Go &Till",                "[:breaknew]Breakpoint...",
    "[:breaknewadv]Advanced Breakpoint", "[:break]&Breakpoints",        "[:listordump]Display &Memory",
    "[:list]&List",                 "[:idump]&Indirect Dump",           "[:vartab]View &Table",
    "[:varchain]View &Chain",       "[:vdraw]View &Graphical",          "[:var]View &Base",
    "[:var]View Constant",          "[:view]View &Bytes",               "Here with Condition...",
    "Read with Condition...",       "VarRead...",                       "[:varwatch]&Add to Watch Window",
};

}  // namespace

TEST_F(VarSelClickTest, TheVariableMenuIsPreparedForTheKindOfSelection) {
  const std::uint32_t savedMode = EMU_ModeFlags();
  const std::uint32_t savedCapability = EMU_BreakpointCapabilities();
  struct Case {
    const char* selection;
    std::uint32_t mode;        // EmuStateFlags
    std::uint32_t capability;  // the breakpoint capability word
    bool cts;                  // the trace engine owns run control
    bool noHooks;              // no breakpoint hook installed
    const char* states;        // kVariableRows in order
  };
  // Columns: Set Modify Back TillC Till Bp... Adv Bps Mem List IDump Tab Chain Graph Base Const Bytes Here RCond
  // VarRead AddWatch.
  const Case cases[] = {
      // An int variable: no tables, chains or pointer rows; no data
      // breakpoint types without the capability (the installed breakpoint
      // hooks allow the conditional data breakpoints).
      {"c_int", 0, 0, false, false, "EEHHGEEGEEGGGGGGEEEGE"},
      // Neither the capability nor a hook: no conditional data breakpoints.
      {"c_int", 0, 0, false, true, "EEHHGEEGEEGGGGGGEEGGE"},
      // With data breakpoint types: the Go Till and type rows open.
      {"c_int", 0x40, 0x10, false, false, "EEHHEEEEEEGGGGGGEEEEE"},
      // 0x400: Advanced Breakpoint greyed.
      {"c_int", 0x440, 0x10, false, false, "EEHHEEGEEEGGGGGGEEEEE"},
      // An array: tables, no chain.
      {"c_array", 0, 0, false, false, "EEHHGEEGEEGEGEGGEEEGE"},
      // An element of it: its base can be shown.
      {"c_array[2]", 0, 0, false, false, "EEHHGEEGEEGGGGEGEEEGE"},
      // A pointer: indirect rows, tables and its value as a constant.
      {"c_intptr", 0, 0, false, false, "EEHHGEEGEEEEGEGEEEEGE"},
      // A link member: a chain candidate.
      {"c_node1.next", 0, 0, false, false, "EEHHGEEGEEEEEEEEEEEGE"},
      // No address: only what the value itself allows.
      {"c_int + 1", 0, 0x20, false, false, "EEHHGGEGGGGGGGGGGEGEE"},
      {"c_int + 1", 0, 0x10, false, false, "EEHHGGEGGGGGGGGGGEGGE"},
      // The trace engine owns run control.
      {"c_int", 0x40, 0x10, true, false, "GGEEHGGGEEGGGGGGEEEEE"},
      // ... and without data breakpoint types its Go Till rows are greyed.
      {"c_int", 0, 0, true, false, "GGGGHGGGEEGGGGGGEEEGE"},
  };
  const BreakpointHooks savedHooks = EMU_BreakpointHooks();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selection) + (c.cts ? " cts" : "") + (c.noHooks ? " no hooks" : ""));
    EMU_SelectMessageEntry(c.mode);
    EMU_BreakpointCapabilities() = c.capability;
    if (c.noHooks) EMU_BreakpointHooks() = BreakpointHooks{};
    VAR_SetSelectionText(c.selection);
    ASSERT_EQ(VAR_InstallSelectionMenu(*w_), kSelExpression);
    EXPECT_EQ(w_->localTables[0], VAR_VariableMenu);
    CTS_State().active = c.cts;
    VAR_PrepareVariableMenu();
    CTS_State().active = false;
    EMU_BreakpointHooks() = savedHooks;
    EXPECT_EQ(RowStates(VAR_VariableMenu, kVariableRows), c.states);
  }
  EMU_SelectMessageEntry(savedMode);
  EMU_BreakpointCapabilities() = savedCapability;
}

TEST_F(VarSelClickTest, TheLineMenuGreysWhatTheLineCannotShow) {
  const std::vector<std::string> rows = {"Content", "Content Line", "Derived", "String", "First 5",
                                         "First 100", "Dump", "Decimal", "Hex", "Ascii"};
  struct Case {
    int line;
    int column;
    const char* states;  // rows in order
  };
  const Case cases[] = {
      // The open structure c_node1: it opens and closes, nothing else.
      {4, 0, "E+GGGGGGEEE"},
      // Its link member: a pointer to a structure.
      {5, 2, "EEGGEEEEEE"},
      // Its label: a pointer to characters, shown as a string.
      {7, 2, "EEGEEEEEEE"},
      // A pointer to int.
      {2, 0, "EEGGEEEEEE"},
      // An array of int: first entries, no string.
      {1, 0, "EGGGEEGEEE"},
      // A closed structure.
      {0, 0, "EGGGGGGEEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(*w_, c.line));
    Point(*w_, c.line, c.column);
    ASSERT_EQ(VAR_ViewEvent(*w_, 2), 1);
    ASSERT_EQ(VAR_Selection().locateState, kLocateMarker);
    ASSERT_EQ(VAR_ViewEvent(*w_, 1), 1);
    ASSERT_EQ(w_->localTables[0], VAR_LineMenu);
    EXPECT_EQ(RowStates(VAR_LineMenu, rows), c.states);
  }
  // The mode and radix of the line are checked: String and Hex on the label.
  Point(*w_, 7, 2);
  ASSERT_EQ(VAR_ViewEvent(*w_, 2), 1);
  VAR_SetLineState(kVarLineString);
  Draw();
  Point(*w_, 7, 2);
  ASSERT_EQ(VAR_ViewEvent(*w_, 2), 1);
  VAR_SetLineState(kVarLineHex);
  Draw();
  Point(*w_, 7, 2);
  ASSERT_EQ(VAR_ViewEvent(*w_, 2), 1);
  ASSERT_EQ(VAR_ViewEvent(*w_, 1), 1);
  EXPECT_EQ(RowStates(VAR_LineMenu, rows), "EEGE+EEEEE+E");
  // Without a selected line nothing is greyed.
  VAR_Selection() = Selection{};
  VAR_PrepareLineMenu();
  EXPECT_EQ(RowStates(VAR_LineMenu, rows), "EEEEEEEEEE");
}

// The line menu of a marker in a TABle or CHAIN element: the rows follow the
// kind of the element's line, its mode and radix are checked, and the rows
// act on that element's line only.
TEST_F(VarSelTest, TheLineMenuOfATableElementsLine) {
  const std::vector<std::string> rows = {"Content", "Content Line", "Derived", "String", "First 5",
                                         "First 100", "Dump", "Decimal", "Hex", "Ascii"};
  struct Case {
    const char* command;
    int line;
    int column;
    const char* states;  // rows in order
  };
  const Case cases[] = {
      // The open second element: it opens and closes, nothing else.
      {"Var.TABle %Open *(struct node (*)[2])&c_node2", 4, 0, "E+GGGGGGEEE"},
      // Its link member: a pointer to a structure.
      {"Var.TABle %Open *(struct node (*)[2])&c_node2", 5, 2, "EEGGEEEEEE"},
      // Its label: a pointer to characters, shown as a string.
      {"Var.TABle %Open *(struct node (*)[2])&c_node2", 7, 2, "EEGEEEEEEE"},
      // A row of a matrix: first entries, no string.
      {"Var.TABle c_matrix", 1, 0, "EGGGEEGEEE"},
      // A closed element of a chain.
      {"Var.CHAIN c_node1 c_node1.next", 1, 0, "EGGGGGGEEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " line " + std::to_string(c.line));
    ASSERT_EQ(Run(c.command), "") << Message();
    WindowRecord* w = Top();
    Draw();
    const auto handler = std::string(c.command).rfind("Var.CHAIN", 0) == 0 ? &VAR_ChainEvent : &VAR_TableEvent;
    Point(*w, c.line, c.column);
    ASSERT_EQ(handler(*w, 2), 1);
    ASSERT_EQ(VAR_Selection().locateState, kLocateMarker);
    ASSERT_EQ(handler(*w, 1), 1);
    ASSERT_EQ(w->localTables[0], VAR_LineMenu);
    EXPECT_EQ(w->localTables[1], nullptr);
    EXPECT_EQ(RowStates(VAR_LineMenu, rows), c.states);
    WIN_Close(*w);
  }
  // String and Hex on the second element's label: checked in its menu, and
  // only that label is shown as a string.
  ASSERT_EQ(Run(cases[0].command), "") << Message();
  WindowRecord* w = Top();
  Draw();
  for (const int code : {kVarLineString, kVarLineHex}) {
    Point(*w, 7, 2);
    ASSERT_EQ(VAR_TableEvent(*w, 2), 1);
    VAR_SetLineState(code);
    Draw();
  }
  Point(*w, 7, 2);
  ASSERT_EQ(VAR_TableEvent(*w, 2), 1);
  ASSERT_EQ(VAR_TableEvent(*w, 1), 1);
  EXPECT_EQ(RowStates(VAR_LineMenu, rows), "EEGE+EEEEE+E");
  EXPECT_EQ(Line(*w, 3), "  ..label = 0x10000B34)");
  EXPECT_NE(Line(*w, 7).find("\"first\""), std::string::npos) << Line(*w, 7);
  // A double click on the other label toggles its string form.
  Point(*w, 3, 2);
  ASSERT_EQ(VAR_TableEvent(*w, 2), 1);
  ASSERT_EQ(VAR_TableEvent(*w, 4), 1);
  Draw();
  EXPECT_NE(Line(*w, 3).find("\"second\""), std::string::npos) << Line(*w, 3);
  // A right click selects what is under the pointer first: a marker gives
  // its line menu, a blank place no menu.
  VAR_Selection() = Selection{};
  Point(*w, 4, 0);
  ASSERT_EQ(VAR_TableEvent(*w, 1), 1);
  EXPECT_EQ(w->localTables[0], VAR_LineMenu);
  EXPECT_EQ(VAR_Selection().markerFirstLine, 4);
  EXPECT_EQ(RowStates(VAR_LineMenu, rows), "E+GGGGGGEEE");
  Point(*w, 4, 40);
  EXPECT_EQ(VAR_TableEvent(*w, 1), 0);
  EXPECT_EQ(w->localTables[0], nullptr);
}

TEST_F(VarSelClickTest, TheBreakpointRowsBuildTheirCommands) {
  VAR_SetSelectionText("c_int");
  VAR_ParseSelection();
  struct Case {
    std::uintptr_t value;
    const char* command;
  };
  const Case cases[] = {
      {0x104, "V.G c_int; /W"},        {0x103, "V.G c_int; /R"},       {0x10f, "V.G c_int; /R /W"},
      {0x304, "V.G.B c_int; /W"},      {0x30f, "V.G.B c_int; /R /W"},  {4, "V.B.S c_int; /W"},
      {3, "V.B.S c_int; /R"},          {0xf, "V.B.S c_int; /R /W"},    {5, "V.B.S c_int; /A"},
      {9, "V.B.S c_int; /E"},          {0x10, "V.B.S c_int; /WATCH /RW"}, {0x17, "V.B.S c_int; /BC /RW"},
  };
  for (const Case& c : cases) {
    const auto built = VAR_BuildBreakTypeCommand(c.value);
    ASSERT_TRUE(built.has_value()) << c.value;
    EXPECT_EQ(*built, c.command) << c.value;
  }
  // A variable that has a write breakpoint already: the row deletes it.
  ASSERT_EQ(VAR_SelectionBreakMarks(true), 0u);
  ASSERT_EQ(Run("Break.Set c_int /Write"), "") << Message();
  EXPECT_NE(VAR_SelectionBreakMarks(true) & 0x10, 0u);
  EXPECT_EQ(VAR_BuildBreakTypeCommand(4).value_or(""), "V.B.D c_int; /W");
  EXPECT_EQ(VAR_BuildBreakTypeCommand(3).value_or(""), "V.B.S c_int; /R");
  // A breakpoint on one byte inside the range counts for the whole range.
  ASSERT_EQ(Run("Break.RESet"), "") << Message();
  VAR_SetSelectionText("c_array");
  VAR_ParseSelection();
  char text[64];
  std::snprintf(text, sizeof text, "Break.Set D:0x%X /Read", VAR_Selection().address.offset + 12);
  ASSERT_EQ(Run(text), "") << Message();
  EXPECT_NE(VAR_SelectionBreakMarks(true) & 0x8, 0u);
  EXPECT_EQ(VAR_SelectionBreakMarks(false) & 0x8, 0u);
  EXPECT_EQ(VAR_BuildBreakTypeCommand(3).value_or(""), "V.B.D c_array; /R");
  // The format of the entry the selection came from goes in front.
  Click(5, "value = 2");
  ASSERT_EQ(VAR_Selection().expression, "c_node1.next->value");
  VAR_ParseSelection();
  EXPECT_EQ(VAR_BuildBreakTypeCommand(0x104).value_or(""), "V.G %o c_node1.next->value; /W");
  // No address, or an expression of more than 246 characters: nothing.
  VAR_SetSelectionText("c_int + 1");
  VAR_ParseSelection();
  EXPECT_FALSE(VAR_BuildBreakTypeCommand(4).has_value());
  VAR_SetSelectionText("(" + std::string(240, ' ') + "c_int)");
  VAR_ParseSelection();
  ASSERT_TRUE(VAR_Selection().addressValid);
  EXPECT_FALSE(VAR_BuildBreakTypeCommand(4).has_value());
  VAR_SetSelectionText("(" + std::string(239, ' ') + "c_int)");
  VAR_ParseSelection();
  EXPECT_TRUE(VAR_BuildBreakTypeCommand(4).has_value());
}

TEST_F(VarSelClickTest, FunctionAndSymbolMenusFollowTheSelectedAddress) {
  const std::vector<std::string> rows = {"[:gobacktillc]Go Back Till", "[:gotillc]Go &Till", "[:gotill]Go &Till",
                                         "[:breaknew]Breakpoint...",   "[:break]&Breakpoints", "[:edit]&Edit Source"};
  VAR_SetSelectionText("main");
  ASSERT_EQ(VAR_InstallSelectionMenu(*w_), kSelFunction);
  EXPECT_EQ(w_->localTables[0], VAR_FunctionMenu);
  // The selected address is the function's.
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(EMU_Selection().address.offset, main->start);
  EXPECT_EQ(RowStates(VAR_FunctionMenu, rows), "HHEEEE");
  CTS_State().active = true;
  VAR_PrepareFunctionMenu();
  CTS_State().active = false;
  EXPECT_EQ(RowStates(VAR_FunctionMenu, rows), "EEHGGE");
  // Without a selected address the rows that need one are greyed.
  EMU_ClearSelection();
  VAR_PrepareFunctionMenu();
  EXPECT_EQ(RowStates(VAR_FunctionMenu, rows), "HHGGGG");
}

TEST_F(VarSelClickTest, TheStatusLineShowsTheSelectedAddressAndSymbol) {
  VAR_SetSelectionText("c_array[2]");
  VAR_ParseSelection();
  const std::string text = VAR_SelectionStatusText();
  EXPECT_NE(text.find(":1000"), std::string::npos) << text;
  EXPECT_NE(text.find("  \\cn\\c_array+0x8"), std::string::npos) << text;
  // No address: nothing.
  VAR_SetSelectionText("c_int + 1");
  VAR_ParseSelection();
  EXPECT_EQ(VAR_SelectionStatusText(), "");
  // The Var windows write it.
  EXPECT_EQ(w_->statusPainter, &VAR_ShowSelectionStatus);
}

TEST_F(VarSelClickTest, TheOrderOfTheEntries) {
  ASSERT_EQ(Run("Var.Watch c_int c_short c_char"), "") << Message();
  VarWindow* v = VAR_WindowOf(VAR_FindWatchWindow());
  ASSERT_NE(v, nullptr);
  const auto texts = [&] {
    std::vector<std::string> out;
    for (int k = 0; k < v->exprCount; ++k) out.push_back(v->exprs[static_cast<std::size_t>(k)]->text());
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"c_int", "c_short", "c_char"}));
  VAR_RemoveExprFromOrder(*v, 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"c_int", "c_char"}));
  // The removed entry waits in the last slot; moved to the front it comes
  // first.
  EXPECT_STREQ(v->exprs[static_cast<std::size_t>(v->exprCapacity - 1)]->text(), "c_short");
  VAR_MoveExprsToFront(*v, 1);
  ++v->exprCount;
  EXPECT_EQ(texts(), (std::vector<std::string>{"c_short", "c_int", "c_char"}));
  // Out of range: nothing moves.
  VAR_RemoveExprFromOrder(*v, 7);
  VAR_RemoveExprFromOrder(*v, -1);
  EXPECT_EQ(texts().size(), 3u);
}

namespace {

// The command lines that the address rows run, caught by a root table of
// recorders: the word and the rest of the line.
std::vector<std::string> g_ran;
int Recorder(std::uintptr_t value) {
  (void)value;
  // Without the window's command prefix ("B::").
  std::string line = CBF_ParseText();
  if (const std::size_t p = line.find("::"); p != std::string::npos && p < 8) line.erase(0, p + 2);
  g_ran.push_back(line);
  CBF_SetParseCursor(std::strlen(CBF_ParseText()));
  return 1;
}
#define RECORD(word) {kCmdCommand, word, nullptr, word, reinterpret_cast<std::uintptr_t>(word), &Recorder, nullptr}
CommandEntry g_recorders[] = {RECORD("DATA"), RECORD("G"), RECORD("BREAK"), RECORD("B"), RECORD("EDIT"),
                              RECORD("V"),
                              {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
#undef RECORD

}  // namespace

TEST_F(VarSelClickTest, TheAddressRowsRunTheirCommands) {
  VAR_SetSelectionText("main");
  ASSERT_EQ(VAR_InstallSelectionMenu(*w_), kSelFunction);
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(main, nullptr);
  const LineRecord* line = SYM_FindLineRecord(AddressValue{main->start, main->access});
  ASSERT_NE(line, nullptr);
  char address[32];
  const AddressValue at = EMU_Selection().address;
  const int n = EMU_FormatAddress(address, &at);
  const std::string a(address, static_cast<std::size_t>(n));
  struct Case {
    const CommandEntry* menu;
    const char* label;
    std::string command;
  };
  const Case cases[] = {
      {VAR_SymbolMenu, "[:view]View Byte", "Data.View " + a},
      {VAR_SymbolMenu, "[:view]View Word", "Data.View %Word " + a},
      {VAR_SymbolMenu, "[:view]View Long", "Data.View %Long " + a},
      {VAR_SymbolMenu, "[:dump]&Dump", "Data.dump " + a + " /DIALOG"},
      {VAR_FunctionMenu, "[:gotill]Go &Till", "G " + a},
      {VAR_FunctionMenu, "[:gobacktillc]Go Back Till", "G.B " + a},
      {VAR_FunctionMenu, "[:breaknew]Breakpoint...", "Break.Set " + a + " /DIALOG"},
      {VAR_FunctionMenu, "&Program", "B.S " + a + " /P"},
      {VAR_FunctionMenu, "[:edit]&Edit Source",
       "EDIT \"" + std::string(line->source->name, line->source->nameLength) + "\" " +
           std::to_string(line->firstLine) + "."},
  };
  CommandEntry* saved = DEV_Debugger()->rootTable;
  for (const Case& c : cases) {
    const CommandEntry* row = MenuRow(c.menu, c.label);
    ASSERT_NE(row, nullptr) << c.label;
    ASSERT_NE(row->handler, nullptr) << c.label;
    g_ran.clear();
    DEV_Debugger()->rootTable = g_recorders;
    WIN_SetCurrent(w_);
    row->handler(row->value);
    DEV_Debugger()->rootTable = saved;
    ASSERT_EQ(g_ran.size(), 1u) << c.label;
    EXPECT_EQ(g_ran[0], c.command) << c.label;
  }
}

TEST_F(VarSelTest, SymbolFieldsAreLocatedForVariablesOnly) {
  const SymbolRecord* point = SYM_ResolveSymbolPath("c_point");
  const SymbolRecord* main = SYM_ResolveSymbolPath("main");
  ASSERT_NE(point, nullptr);
  ASSERT_NE(main, nullptr);
  const std::string line = "c_point = (x = 10, y = -20)";
  VarFormat format = VAR_DefaultFormat;
  format.hex = 1;
  VAR_Selection() = Selection{};
  ASSERT_TRUE(VAR_LocateSymbolField(point, false, format, line, line.find("-20")));
  EXPECT_EQ(VAR_Selection().expression, "c_point.y");
  EXPECT_EQ(VAR_Selection().locateState, kLocateElement);
  ASSERT_TRUE(VAR_Selection().format.has_value());
  EXPECT_EQ(VAR_Selection().format->hex, 1);
  // The full path as the base.
  ASSERT_TRUE(VAR_LocateSymbolField(point, true, format, line, line.find("10")));
  char path[256];
  const int n = SYM_FormatSymbolPath(path, sizeof path, point);
  EXPECT_EQ(VAR_Selection().expression, std::string(path, static_cast<std::size_t>(n)) + ".x");
  // Not a variable; a column past the line.
  VAR_Selection() = Selection{};
  EXPECT_FALSE(VAR_LocateSymbolField(main, false, format, "main = 0x100", 0));
  EXPECT_FALSE(VAR_LocateSymbolField(point, false, format, line, line.size() + 5));
  EXPECT_FALSE(VAR_LocateSymbolField(nullptr, false, format, line, 0));
  EXPECT_TRUE(VAR_Selection().expression.empty());
}

TEST_F(VarSelTest, MethodsBecomeTheirFunctions) {
  SYM_Init();
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("host32.elf") + " /GCC3"), "") << Message();
  struct Case {
    const char* text;
    const char* selection;  // the text after the parse
    const char* function;   // the function whose address is selected
  };
  const Case cases[] = {
      // A method: the function it resolves to, by the name c++filt gives
      // its symbol (the parameter list tells overloads apart).
      {"gDer.g", "ns::Der::g(char, long const*) const", "ns::Der::g(char, long const*) const"},
      {"gBoxI.get", "Box<int>::get() const", "Box<int>::get() const"},
      // A base class's method named through the base.
      {"gDer.ns::Base::f", "ns::Base::f(int)", "ns::Base::f(int)"},
      // Virtual methods: the function the object's virtual table points to.
      {"gDer.f", "ns::Der::f(int)", "ns::Der::f(int)"},
      {"gMulti.f", "Multi::f(int)", "Multi::f(int)"},
      {"gBase.f", "ns::Base::f(int)", "ns::Base::f(int)"},
      // A plain function keeps its name.
      {"main", "main", "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VAR_SetSelectionText(c.text);
    std::string tip;
    EXPECT_EQ(VAR_ParseSelection(SelectionOutput::Tip, &tip), kSelFunction);
    EXPECT_EQ(VAR_Selection().expression, c.selection);
    ASSERT_TRUE(VAR_Selection().addressValid);
    const SymbolRecord* f = SYM_FindNearestSymbol(VAR_Selection().address);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SYM_DisplayName(std::string_view(f->name, f->nameLength)), c.function);
    EXPECT_EQ(f->start, VAR_Selection().address.offset);
    // The tip names the function and its source line.
    EXPECT_NE(tip.find(c.function), std::string::npos) << tip;
    EXPECT_NE(tip.find("host32.cpp line "), std::string::npos) << tip;
  }
  // A data member stays an expression.
  VAR_SetSelectionText("gDer.d");
  EXPECT_EQ(VAR_ParseSelection(), kSelExpression);
  EXPECT_EQ(VAR_Selection().expression, "gDer.d");
}

TEST_F(VarSelTest, TheTipPainterShowsTheValueAsItIsNow) {
  // The message line as the redraw pass paints it: the stored cells, then
  // the painter.
  const auto paint = [] {
    const int width = WIN_ScreenColumns();
    std::vector<std::uint32_t> cells(static_cast<std::size_t>(width), 0x8000u | ' ');
    WIN_OutputToCells(cells.data(), width);
    WIN_GoTo(0, 0);
    for (std::size_t i = 0; i < std::min<std::size_t>(WIN_MessageLength(), cells.size()); ++i)
      WIN_PutCell(WIN_MessageCell(i));
    if (MessagePainter painter = WIN_MessagePainter()) painter();
    const int used = WIN_Cursor().column;
    WIN_ResetOutput();
    std::string text;
    for (int i = 0; i < used && i < width; ++i) text += static_cast<char>(cells[static_cast<std::size_t>(i)] & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  VAR_SetSelectionText("c_int");
  ASSERT_EQ(VAR_ParseSelection(SelectionOutput::Message), kSelExpression);
  EXPECT_EQ(WIN_MessagePainter(), &VAR_DrawSelectionTip);
  EXPECT_EQ(paint(), "c_int = -100000");
  // The value changed since: the line shows the new one.
  const AddressValue at = VAR_Selection().address;
  const std::uint8_t five[] = {5, 0, 0, 0};
  ASSERT_EQ(EMU_WriteMemory(&at, 4, 1, five, 0), 1);
  EXPECT_EQ(paint(), "c_int = 5");
  // A long expression on a narrow screen: the end of the expression and
  // 20 columns of its value stay in view behind "...".
  WIN_SetScreenSize(40, 60);
  const std::string longer = "c_node1.next->value + c_node1.value + c_array[4] + c_int";
  VAR_SetSelectionText(longer);
  ASSERT_EQ(VAR_ParseSelection(SelectionOutput::Message), kSelExpression);
  EXPECT_EQ(WIN_MessagePainter(), &VAR_DrawSelectionTip);
  const std::string shown = paint();
  EXPECT_EQ(shown.rfind("...", 0), 0u) << shown;
  EXPECT_LE(shown.size(), 40u);
  EXPECT_NE(shown.find("+ c_int = 13"), std::string::npos) << shown;
  // It no longer evaluates: nothing is drawn and the tip goes.
  VAR_Selection().expression = "c_int +";
  paint();
  EXPECT_EQ(paint(), "");
  EXPECT_NE(WIN_MessageKind(), kMsgInfo);
  WIN_SetScreenSize(160, 60);
}

// The update hook of the symbol-list Var windows: values evaluated again
// after the target ran or changed, a redraw always; a PATtern window drops
// the symbols it found when the symbol database changed.
TEST_F(VarSelTest, TheChangeHookOfTheSymbolListWindows) {
  const std::uint32_t saved = EMU_CoreState().updateFlags;
  struct Case {
    std::uint32_t flags;
    bool evaluate;
  };
  const Case cases[] = {
      {0, false},           {kUpdRunning2, true}, {kUpdMemory, true},   {kUpdRegisters, true},
      {kUpdRan, true},      {kUpdBreakpoints, false}, {kUpdRunning1, false},
  };
  for (const char* command : {"Var.Frame", "Var.Local", "Var.PATtern c_*", "Var.TREE"}) {
    ASSERT_EQ(Run(command), "") << Message();
    WindowRecord* w = Top();
    ASSERT_EQ(w->update, &VAR_WindowChangeHook) << command;
    for (const Case& c : cases) {
      w->redraw = 0;
      EMU_CoreState().updateFlags = c.flags;
      w->update(*w);
      EXPECT_EQ(w->redraw, c.evaluate ? (kRedrawFull | kRedrawKeep) : kRedrawKeep) << command << " " << c.flags;
    }
  }
  EMU_CoreState().updateFlags = saved;
  // PATtern: the symbols of the old database are forgotten; a click finds
  // nothing until the window has searched again.
  ASSERT_EQ(Run("Var.PATtern c_point"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  VarPatternWindow* p = VAR_PatternWindowOf(w);
  ASSERT_EQ(p->matches.size(), 1u);
  ASSERT_EQ(Run("sYmbol.RESet"), "") << Message();
  Point(*w, 0, 0);
  EXPECT_EQ(VAR_PatternEvent(*w, 2), 1);
  EXPECT_EQ(VAR_Selection().expression, "");
  VAR_WindowChangeHook(*w);
  EXPECT_TRUE(p->matches.empty());
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  Draw();
  ASSERT_EQ(p->matches.size(), 1u);
  EXPECT_EQ(VAR_PatternEvent(*w, 2), 1);
  EXPECT_EQ(VAR_Selection().expression, "c_point");
}

TEST_F(VarSelTest, TheFormatSoftkeyOpensTheDialogOfTheWindowsFormat) {
  ASSERT_EQ(Run("Var.PATtern c_*"), "") << Message();
  WindowRecord* pattern = WIN_At(0);
  ASSERT_NE(VAR_PatternWindowOf(pattern), nullptr);
  EXPECT_EQ(pattern->buttonTable, VAR_FormatSoftkeys);
  EXPECT_EQ(pattern->statusPainter, &VAR_ShowSelectionStatus);
  const CommandEntry& row = VAR_FormatSoftkeys[0];
  EXPECT_STREQ(row.label, "[:wconfig]Format...");
  WIN_SetCurrent(pattern);
  EXPECT_EQ(row.handler(row.value), 1);
  WindowRecord* dialog = VAR_FormatDialogWindow();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parent, pattern);
  // A window without a format of its own: nothing.
  WIN_Close(*dialog);
  ASSERT_EQ(Run("Var.View c_int"), "") << Message();
  WIN_SetCurrent(WIN_At(0));
  EXPECT_EQ(VAR_FormatMenuEntry(0), 0);
  EXPECT_EQ(VAR_FormatDialogWindow(), nullptr);
}

TEST_F(VarSelClickTest, TheSymbolMenuOfALabel) {
  const std::vector<std::string> rows = {"[:gobacktillc]Go Back Till", "[:gotillc]Go &Till", "[:gotill]Go &Till",
                                         "[:breaknew]Breakpoint...",   "[:break]&Breakpoints", "[:view]View Byte",
                                         "[:listordump]Display &Memory", "[:edit]&Edit Source"};
  // A label of the start-up code: an addressed symbol without a type.
  VAR_SetSelectionText("_start");
  ASSERT_EQ(VAR_InstallSelectionMenu(*w_), kSelSymbol);
  EXPECT_EQ(w_->localTables[0], VAR_SymbolMenu);
  ASSERT_TRUE(VAR_Selection().addressValid);
  const SymbolRecord* start = SYM_ResolveSymbolPath("_start");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(VAR_Selection().address.offset, start->start);
  EXPECT_EQ(EMU_Selection().address.offset, start->start);
  EXPECT_EQ(VAR_Selection().expression, "_start");
  EXPECT_EQ(RowStates(VAR_SymbolMenu, rows), "HHEEEEEE");
  CTS_State().active = true;
  VAR_PrepareSymbolMenu();
  CTS_State().active = false;
  EXPECT_EQ(RowStates(VAR_SymbolMenu, rows), "EEHGGEEE");
  EMU_ClearSelection();
  VAR_PrepareSymbolMenu();
  EXPECT_EQ(RowStates(VAR_SymbolMenu, rows), "HHGGGGGG");
}
