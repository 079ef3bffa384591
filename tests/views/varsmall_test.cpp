// The smaller Var commands over the globals of tests/hll/fixtures/cn.elf
// (NIOS II C) in the simulator's memory: host variables made by Var.NEW and
// its scoped forms and used by other expressions, Var.IF and Var.WHILE in
// scripts run through the main loop, Var.SHADOW's syntax check and the
// Var.DUMP window, whose bytes are compared with target memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/host/os.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevint.h"
#include "emu/emucore.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/dump.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varsmall.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class VarSmallTest : public LoadTest {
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
    ASSERT_EQ(Run("AREA.Create OUT 100. 100."), "");
    ASSERT_EQ(Run("AREA.Select OUT"), "");
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    // The host variables of the command level go with its macros.
    Run("PMACRO.RESet");
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    SYM_Init();
    LoadTest::TearDown();
  }

  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }

  // The value of an expression as Var.PRINT shows it (empty on an error).
  static std::string Value(const std::string& expression) {
    const int area = AREA_Find("OUT");
    if (Run("Var.PRINT " + expression) != "") return {};
    const std::size_t n = AREA_LineCount(area);
    return n ? AREA_LineText(area, n - 1) : std::string();
  }

  // Runs a script through the main loop to its end; what it printed.
  std::vector<std::string> Script(const std::string& text) {
    Write("t.cmm", text);
    const int area = AREA_Find("OUT");
    const std::size_t before = AREA_LineCount(area);
    EXPECT_EQ(Cmd("DO @t.cmm"), "");
    const std::uint32_t end = OS_GetTimeMs() + 20000;
    while (ZEV_IsRunning() && static_cast<std::int32_t>(OS_GetTimeMs() - end) < 0) SYS_RunStep();
    EXPECT_FALSE(ZEV_IsRunning());
    std::vector<std::string> lines;
    for (std::size_t i = before; i < AREA_LineCount(area); ++i) lines.push_back(AREA_LineText(area, i));
    return lines;
  }

  // The macro-list line of a host variable visible at the command level.
  static std::string Listed(const char* name) {
    const ScriptMacro* m = ZEV_FindMacro(name, 0);
    if (!m || !m->list) return "(none)";
    std::string out;
    m->list(*m, out);
    return out;
  }

  VarFormat saved_;
};

// ---- Var.NEW ---------------------------------------------------------------------------------

TEST_F(VarSmallTest, NewMakesZeroedHostVariablesOfAnyType) {
  struct Case {
    const char* command;
    const char* name;
    const char* sizeofValue;
    const char* value;
    const char* listed;
  };
  const Case cases[] = {
      {"Var.NEW \\x", "\\x", "4", "0", "(int) \\x"},
      {"Var.NEW char[16] \\buf", "\\buf", "16", "(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
       "(char[16]) \\buf"},
      {"Var.NEW   struct point   \\pt  ", "\\pt", "8", "(x = 0, y = 0)", "(struct point) \\pt"},
      {"Var.NEW long long \\big", "\\big", "8", "0", "(long long) \\big"},
      {"Var.NEW int * \\p", "\\p", "4", "0x0", "(int *) \\p"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    EXPECT_EQ(Value(std::string("sizeof(") + c.name + ")"), c.sizeofValue) << c.command;
    EXPECT_EQ(Value(c.name), c.value) << c.command;
    EXPECT_EQ(Listed(c.name), c.listed) << c.command;
  }
  // They take values as target variables do, and give them to target ones.
  ASSERT_EQ(Run("Var.Assign \\pt=c_point"), "");
  EXPECT_EQ(Value("\\pt"), "(x = 10, y = -20)");
  ASSERT_EQ(Run("Var.Assign \\buf=\"abc\""), "");
  EXPECT_EQ(Value("%String \\buf"), "abc");
  ASSERT_EQ(Run("Var.Assign \\p=&c_int"), "");
  EXPECT_EQ(Value("*\\p"), "-100000");
  ASSERT_EQ(Run("Var.Assign \\x=c_array[3]*2"), "");
  ASSERT_EQ(Run("Var.Assign c_zero=\\x+1"), "");
  EXPECT_EQ(Value("c_zero"), "9");
}

TEST_F(VarSmallTest, NewOfAnExistingNameReplacesIt) {
  ASSERT_EQ(Run("Var.NEW int \\v"), "");
  ASSERT_EQ(Run("Var.Assign \\v=7"), "");
  const int count = VAR_HostVariableCount();
  const HllHostRecord* before = VAR_FindHostVariable("v");
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(Run("Var.NEW short \\v"), "");
  EXPECT_EQ(VAR_HostVariableCount(), count);
  // The record stays where parses made before found it.
  EXPECT_EQ(VAR_FindHostVariable("v"), before);
  EXPECT_EQ(Listed("\\v"), "(short) \\v");
  EXPECT_EQ(Value("sizeof(\\v)"), "2");
  // Made anew: zeroed.
  EXPECT_EQ(Value("\\v"), "0");
}

TEST_F(VarSmallTest, NewRefusesWhatItCannotMake) {
  struct Case {
    std::string command;
    const char* key;
  };
  const Case cases[] = {
      {"Var.NEW int x", "##cbf_serror"},                               // no backslash
      {"Var.NEW int", "##cbf_serror"},                                 // the type taken as the name
      {"Var.NEW no_such_type \\y", "##sym_notfnd"},                    // the type does not evaluate
      {"Var.NEW int \\" + std::string(70, 'n'), "##cbf_valtoolarge"},  // longer than a macro name
      {"Var.NEW " + std::string(300, 'i') + " \\z", "##cbf_valtoolarge"},
  };
  const int count = VAR_HostVariableCount();
  for (const Case& c : cases) EXPECT_EQ(Run(c.command), c.key) << c.command.substr(0, 40);
  // The one whose type failed stays incomplete: listed, never found.
  EXPECT_EQ(VAR_HostVariableCount(), count + 1);
  EXPECT_EQ(Listed("\\y"), "(no_such_type) \\y (out of date)");
  EXPECT_EQ(Value("\\y"), "");
  // Nothing to make.
  EXPECT_EQ(Run("Var.NEW"), "");
  EXPECT_EQ(VAR_HostVariableCount(), count + 1);
}

TEST_F(VarSmallTest, AReloadLeavesHostVariablesOutOfDate) {
  ASSERT_EQ(Run("Var.NEW int \\old"), "");
  ASSERT_EQ(Run("Var.Assign \\old=3"), "");
  EXPECT_EQ(Value("\\old"), "3");
  ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  EXPECT_EQ(Listed("\\old"), "(int) \\old (out of date)");
  // The evaluator no longer finds it: its type belonged to the old symbols.
  EXPECT_EQ(Value("\\old"), "");
  ASSERT_EQ(Run("Var.NEW int \\old"), "");
  EXPECT_EQ(Listed("\\old"), "(int) \\old");
  EXPECT_EQ(Value("\\old"), "0");
}

TEST_F(VarSmallTest, ScopesOfTheThreeForms) {
  const int count = VAR_HostVariableCount();
  const std::vector<std::string> printed = Script(
      "Var.NEWGLOBAL int \\g\n"
      "Var.NEWLOCAL int \\l\n"
      "Var.NEW int \\n\n"
      "Var.Assign \\g=1\n"
      "Var.Assign \\l=2\n"
      "Var.Assign \\n=3\n"
      "GOSUB inner\n"
      "Var.PRINT \\g \" \" \\l \" \" \\n\n"
      "ENDDO\n"
      "inner:\n"
      // NEW finds \\n of the caller and makes it anew; NEWLOCAL makes a
      // \\l of this level that hides the caller's.
      "Var.NEW int \\n\n"
      "Var.NEWLOCAL int \\l\n"
      "Var.Assign \\l=20\n"
      "Var.Assign \\g=10\n"
      "Var.PRINT \\g \" \" \\l \" \" \\n\n"
      "RETURN\n");
  EXPECT_EQ(printed, (std::vector<std::string>{"10 20 0", "10 2 0"}));
  // Only the global one outlives the script.
  EXPECT_EQ(VAR_HostVariableCount(), count + 1);
  EXPECT_EQ(Value("\\g"), "10");
  EXPECT_EQ(Value("\\l"), "");
}

// ---- Var.IF, Var.WHILE ---------------------------------------------------------------------------

TEST_F(VarSmallTest, IfAndWhileRunScriptBlocksOnHostVariables) {
  const std::vector<std::string> printed = Script(
      "Var.NEW int \\cnt\n"
      "Var.Assign \\cnt=5\n"
      "Var.IF \\cnt==5\n"
      "(\n"
      "  PRINT \"five\"\n"
      ")\n"
      "ELSE\n"
      "(\n"
      "  PRINT \"not five\"\n"
      ")\n"
      "Var.IF \\cnt<0\n"
      "  PRINT \"negative\"\n"
      "ELSE V.IF \\cnt>c_array[3]\n"
      "  PRINT \"above c_array[3]\"\n"
      "ELSE\n"
      "  PRINT \"neither\"\n"
      "Var.WHILE \\cnt>0\n"
      "(\n"
      "  Var.PRINT %Decimal \\cnt\n"
      "  Var.Assign \\cnt--\n"
      ")\n"
      "Var.WHILE \\cnt>0\n"
      "  PRINT \"never\"\n"
      "Var.PRINT \"end \" \\cnt\n");
  EXPECT_EQ(printed, (std::vector<std::string>{"five", "above c_array[3]", "5", "4", "3", "2", "1", "end 0"}));
}

TEST_F(VarSmallTest, ConditionsOutsideScriptsAreShown) {
  struct Case {
    const char* command;
    const char* shown;
  };
  const Case cases[] = {
      {"Var.IF c_int<0", "TRUE"},
      {"Var.IF c_point.x==11", "FALSE"},
      {"Var.WHILE c_uint", "TRUE"},
      {"Var.IF %Hex c_zero", "FALSE"},
  };
  for (const Case& c : cases) {
    WIN_ClearMessageLine();
    ASSERT_EQ(Run(c.command), "") << c.command;
    EXPECT_EQ(Message(), c.shown) << c.command;
  }
  EXPECT_EQ(Run("Var.IF no_such_name"), "##sym_notfnd");
  EXPECT_EQ(Run("Var.IF c_int+"), "##hll_syntax");
  EXPECT_EQ(Run("Var.IF c_int c_uint"), "##cbf_nomorearg");
  EXPECT_EQ(Run("Var.IF"), "");
}

TEST_F(VarSmallTest, AFailingConditionHaltsTheScript) {
  const std::vector<std::string> printed = Script(
      "PRINT \"before\"\n"
      "Var.WHILE \\nothing>0\n"
      "  PRINT \"loop\"\n"
      "PRINT \"after\"\n");
  EXPECT_EQ(printed, (std::vector<std::string>{"before"}));
}

// ---- Var.SHADOW ----------------------------------------------------------------------------------

TEST_F(VarSmallTest, ShadowChecksTheSyntaxOnly) {
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"Var.SHADOW c_int+1", ""},
      {"Var.SHADOW c_int=5", ""},  // parsed, not assigned
      {"Var.SHADOW a+", "##hll_syntax"},
      {"Var.SHADOW %SPaces a +", "##hll_syntax"},
      {"Var.SHADOW (c_int", "##hll_syntax"},
      {"Var.SHADOW", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.command), c.key) << c.command;
  EXPECT_EQ(Value("c_int"), "-100000");
  // Blanks end the expression: the "+" is one argument too many.
  EXPECT_EQ(Run("Var.SHADOW a +"), "##cbf_nomorearg");
  // In a script the error halts it.
  EXPECT_EQ(Script("PRINT \"one\"\nVar.SHADOW %SPaces a +\nPRINT \"two\"\n"), (std::vector<std::string>{"one"}));
}

// ---- Var.DUMP ------------------------------------------------------------------------------------

// The bytes of the first body line of a dump window with /Byte groups.
std::vector<std::uint8_t> FirstLineBytes(WindowRecord& w, int count) {
  std::vector<std::uint8_t> bytes;
  const std::uint32_t* row = w.Body();
  std::string text;
  for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) text += static_cast<char>(row[i] & 0xFF);
  for (int k = 0; k < count; ++k) {
    const std::string digits = text.substr(static_cast<std::size_t>(3 * k + 1), 2);
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
  }
  return bytes;
}

TEST_F(VarSmallTest, DumpShowsMemoryAtTheValueOfTheExpression) {
  struct Case {
    const char* command;
    std::uint32_t address;
  };
  const Case cases[] = {
      {"Var.DUMP &c_int /Byte", Address("c_int")},
      {"Var.DUMP c_intptr /Byte", Address("c_int")},  // a pointer's value
      {"Var.DUMP c_array /Byte", Address("c_array")},  // an array as its address
      {"Var.DUMP %Hex &c_point.y /Byte", Address("c_point") + 4},
      // The first expression gives the address.
      {"Var.DUMP c_string &c_int /Byte", Address("c_string")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->draw, &DATA_DrawDumpWindow) << c.command;
    WIN_DrawAll(1);
    const DumpWindowData& d = DATA_DumpData(*w);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.start.offset, c.address) << c.command;
    EXPECT_EQ(FirstLineBytes(*w, 8), Memory(d.firstLine, 8)) << c.command;
    WIN_Close(*w);
  }
}

// The bytes shown from the window's start address on (at most count, over
// the first lines of a /Byte window).
std::vector<std::uint8_t> BytesFromStart(WindowRecord& w, int count) {
  const DumpWindowData& d = DATA_DumpData(w);
  const int perLine = d.bytesPerLine;
  std::vector<std::uint8_t> shown;
  for (int line = 0; line < 4 && perLine > 0; ++line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string text;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) text += static_cast<char>(row[i] & 0xFF);
    for (int k = 0; k < perLine; ++k)
      shown.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(static_cast<std::size_t>(3 * k + 1), 2),
                                                           nullptr, 16)));
  }
  const std::size_t skip = d.start.offset - d.firstLine;
  if (skip >= shown.size()) return {};
  shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(skip));
  shown.resize(std::min<std::size_t>(shown.size(), static_cast<std::size_t>(count)));
  return shown;
}

// nios2-elf-gdb's "x/16xb" of the same expressions on the same file
// (tests/views/fixtures/make_vardump.sh).
TEST_F(VarSmallTest, DumpShowsWhatGdbExaminesAtTheExpression) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/vardump.gdb.txt");
  ASSERT_TRUE(in);
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar1 = line.find('|');
    const std::size_t bar2 = line.find('|', bar1 + 1);
    ASSERT_NE(bar2, std::string::npos) << line;
    const std::string expression = line.substr(0, bar1);
    const std::uint32_t address = static_cast<std::uint32_t>(std::stoul(line.substr(bar1 + 1, bar2 - bar1 - 1), nullptr, 16));
    const std::string hex = line.substr(bar2 + 1);
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      expected.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(Run("Var.DUMP " + expression + " /Byte"), "") << expression;
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    WIN_DrawAll(1);
    EXPECT_EQ(DATA_DumpData(*w).start.offset, address) << expression;
    EXPECT_EQ(BytesFromStart(*w, 16), expected) << expression;
    WIN_Close(*w);
  }
}

TEST_F(VarSmallTest, DumpFollowsTheExpressionWhenItsValueChanges) {
  ASSERT_EQ(Run("Var.DUMP c_intptr /Byte"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  EXPECT_EQ(DATA_DumpData(*w).start.offset, Address("c_int"));
  ASSERT_EQ(Run("Var.Assign c_intptr=&c_array[1]"), "");
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  EXPECT_EQ(DATA_DumpData(*w).start.offset, Address("c_array") + 4);
  EXPECT_EQ(FirstLineBytes(*w, 8), Memory(DATA_DumpData(*w).firstLine, 8));
}

TEST_F(VarSmallTest, DumpMarksTheGroupsOfTheFurtherExpressions) {
  ASSERT_EQ(Run("Var.DUMP c_array &c_array[2] c_intptr /Long"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const DumpWindowData& d = DATA_DumpData(*w);
  ASSERT_EQ(d.start.offset, Address("c_array"));
  const std::uint32_t B = static_cast<std::uint32_t>(d.bytesPerLine);
  const std::uint32_t second = Address("c_array") + 8;
  const std::uint32_t third = Address("c_int");
  int marked = 0;
  for (int line = 0; line < 4; ++line) {
    const std::uint32_t* row = w->Body() + static_cast<std::ptrdiff_t>(line) * w->bufferWidth;
    for (int c = 0; c < w->bufferWidth - w->bufferLeft; ++c) {
      const std::uint32_t tag = row[c] >> 24;
      if (tag < 2) continue;
      std::uint32_t index = tag - 2;
      if (index >= B) index -= B;
      const std::uint32_t address = d.firstLine + static_cast<std::uint32_t>(line) * B + index;
      const bool inGroup = (address >= second && address < second + 4) || (address >= third && address < third + 4);
      EXPECT_EQ((row[c] & 0x200u) != 0, inGroup) << std::hex << address;
      if (inGroup) ++marked;
    }
  }
  // The hex digits and the ASCII cell of each byte of the shown groups.
  EXPECT_GT(marked, 0);
}

TEST_F(VarSmallTest, DumpErrorsAndTheDialog) {
  const int before = WIN_Count();
  // The first error is shown; the command goes on with what evaluated.
  EXPECT_EQ(Run("Var.DUMP no_such &c_int"), "");
  EXPECT_EQ(WIN_Count(), before + 1);
  EXPECT_EQ(DATA_DumpData(*WIN_At(0)).start.offset, Address("c_int"));
  WIN_Close(*WIN_At(0));
  // Options are those of Data.dump.
  EXPECT_EQ(Run("Var.DUMP &c_int /Nonsense"), "##cbf_invcomm");
  EXPECT_EQ(WIN_Count(), before);
  // Without an expression: the dialog, for HLL expressions.
  EXPECT_EQ(Run("Var.DUMP"), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  EXPECT_EQ(DATA_DumpDialog().hll, 1);
}

// ---- Completion -----------------------------------------------------------------------------------

TEST_F(VarSmallTest, CompletionOffersMembersEnumeratorsAndVariables) {
  struct Case {
    const char* typed;
    int column;  // of the word being completed
    const char* offered;
  };
  const Case cases[] = {
      {"c_record.", 9, "name\npos\nfl\nraw\nst\nratio\nbig\nf\nptr\nhandler"},
      {"c_record.r", 9, "raw\nratio"},
      {"c_record.R", 9, "raw\nratio"},  // members compare without case
      {"c_node1.next->", 14, "next\nvalue\nlabel"},
      {"c_node1.next->next->v", 20, "value"},
      {"c_record.ptr->", 14, "x\ny"},
      {"(&c_point)->", 12, "x\ny"},
      {"c_state = R", 10, "RUNNING"},
      {"c_record.st=", 12, "IDLE\nRUNNING\nSTOPPED\nFAILED"},  // nothing typed after "=": all
      {"c_state=S", 8, "STOPPED"},
      {"c_int = c_poi", 8, "c_point"},  // no enumeration on the left
      {"c_node", 0, "c_node1\nc_node2"},
      {"c_matrix[1][c_ze", 12, "c_zero"},
  };
  for (const Case& c : cases) {
    CBF_ClearCompletions();
    int column = 0;
    const int offered = VAR_CompleteVarArgument(c.typed, &column);
    std::string list = CBF_CompletionList();
    while (!list.empty() && list.back() == '\n') list.pop_back();
    EXPECT_EQ(list, c.offered) << c.typed;
    EXPECT_EQ(offered, *c.offered ? 1 : 0) << c.typed;
    if (*c.offered) {
      EXPECT_EQ(column, c.column) << c.typed;
    }
  }
  // A word that nothing matches, a base that does not evaluate, no word.
  for (const char* typed : {"no_such", "no_such.", "c_int.", ""}) {
    CBF_ClearCompletions();
    int column = 0;
    EXPECT_EQ(VAR_CompleteVarArgument(typed, &column), 0) << typed;
    EXPECT_EQ(CBF_CompletionCount(), 0) << typed;
  }
  CBF_ClearCompletions();
}

// The completion key on a typed command line: a single candidate replaces
// the word, several are listed.
TEST_F(VarSmallTest, TheCommandLineCompletesVariableArguments) {
  struct Case {
    const char* typed;
    const char* after;
    int listed;
  };
  const Case cases[] = {
      {"Var.PRINT c_poi", "Var.PRINT c_point", 0},
      {"Var.View %Hex c_record.ha", "Var.View %Hex c_record.handler", 0},
      {"Var.IF c_node1.next->va", "Var.IF c_node1.next->value", 0},
      {"Var.set c_state=RU", "Var.set c_state=RUNNING", 0},
      {"Var.PRINT c_int c_record.r", "Var.PRINT c_int c_record.r", 2},
  };
  for (const Case& c : cases) {
    CBF_SetTypedText(c.typed, -1);
    CBF_CycleCompletion(0, 0);
    EXPECT_EQ(CBF_TypedText(), c.after) << c.typed;
    EXPECT_EQ(CBF_CompletionCount(), c.listed) << c.typed;
    CBF_ClearCompletions();
  }
  CBF_SetTypedText("", -1);
}

}  // namespace
