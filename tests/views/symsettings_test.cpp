// The sYmbol settings commands and SETUP.sYmbol typed on the command line:
// their state texts on the message line, the values they store, the
// refused arguments that change nothing, and the effect of CASE and the
// demangling switch on the name search.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "hll/hllinstall.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "symbols/symsrcline.h"
#include "tests/support/load_fixture.h"
#include "views/register.h"

namespace {

// A namespace-scope counter, because CountReload is installed by its address and takes no argument
// that could carry state. It keeps its value between tests, so a test that counts must set it to
// zero first.
int g_reloads = 0;
void CountReload() { ++g_reloads; }

// The settings these tests change are reached through global accessors and outlive a single test,
// so the fixture brackets each test with SYM_Init and puts the name and path settings back
// afterwards. The tests give commands in two ways: Typed for a line as entered by the user, Run
// for a line as a program would execute it.
class SymSettingsTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
  }
  void TearDown() override {
    // The accessor returns a reference to the live settings, so assigning a default-constructed
    // structure replaces all fields at once. GoogleTest runs TearDown after a failed ASSERT too,
    // so CASE OFF or a strip length left by a broken test does not reach the next one.
    SYM_NameSettings() = SymNameSettings{};
    SYM_PathSettings() = SymPathSettings{};
    // Detached here so that reloads in later tests no longer reach CountReload.
    SYM_SetFrameReloadHook(nullptr);
    SYM_Init();
    LoadTest::TearDown();
  }

  struct Outcome {
    std::string key;      // the help key of the error, empty on success
    std::string message;  // the message line afterwards
  };
  // A command line as typed: its state texts go to the message line.
  static Outcome Typed(const std::string& line) {
    // Cleared first so that a command without a state text leaves an empty line. Otherwise the
    // text of the previous command would remain and the steps that expect "" would fail.
    WIN_ClearMessageLine();
    const int ok = CBF_ExecuteAsTyped(line.c_str());
    // The help key is read only when the command returned 0, so a success gives an empty key
    // whatever the message line holds.
    return {ok ? std::string() : std::string(WIN_MessageHelpKey()), Message()};
  }

  // A program with the variables main and Main.
  static void MainAndMain() {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", "p");
    // The length is kept beside the characters and does not count the terminator: 1 for "p".
    p->nameLength = 1;
    ModuleRecord m;
    // The module range encloses both variables created below, which occupy 0x100 to 0x107.
    m.start = 0x100;
    m.end = 0x1FF;
    m.kind = kSymKindModule;
    m.flags = kSymFlagsDefault;
    m.parent = p;
    ModuleRecord* module = SYMLOAD_AddModule(m, "m", 1);
    std::uint32_t a = 0x100;
    for (const char* n : {"main", "Main"}) {
      SymbolRecord h;
      h.start = a;
      // The end address is inclusive, so four bytes end at start + 3: main covers 0x100 to 0x103
      // and Main, after the step of 4, covers 0x104 to 0x107.
      h.end = a + 3;
      h.kind = kSymKindVariable;
      h.flags = kSymFlagGlobal | kSymFlagMemory;
      h.parent = module;
      SYMLOAD_AddGlobal(h, n, static_cast<std::uint32_t>(std::strlen(n)));
      a += 4;
    }
    // Comes last, when the module and both globals are attached to the new program. The lookups in
    // the tests start only after this call.
    SYMLOAD_MergeNewProgram();
  }
  // Collects all matches by continuing with the same query until the search returns null, and
  // joins them with single blanks in the order found. No match gives an empty string.
  static std::string Found(const char* query) {
    std::string got;
    for (const SymbolRecord* r = SYM_FindFirstByName(query, true); r; r = SYM_FindNextByName(query, true))
      got += (got.empty() ? "" : " ") + std::string(r->name, r->nameLength);
    // Each name was copied by pointer and length, so the result does not depend on a terminator in
    // the record.
    return got;
  }
};

// The steps share one set of settings and run in table order, so many expectations rest on the
// steps before them. A refused argument is proved harmless by the older value still being there.
// Inserting, removing or moving a step can therefore change what later ones must expect.
TEST_F(SymSettingsTest, CommandsShowTheirStateAndStoreTheirValues) {
  SYM_SetFrameReloadHook(&CountReload);
  // The FRAME.RELOAD step expects exactly 1, so the count must start at zero and no earlier step
  // may call the hook.
  g_reloads = 0;
  struct Step {
    const char* line;
    const char* key;      // "" on success
    const char* message;  // the message line afterwards, trailing blanks cut (null: not checked)
    // An empty function skips the state check. The others capture nothing and read the live
    // settings when called, which is after the command has run.
    std::function<bool()> holds;
  };
  // CUTLINE shows the pattern: 0 and 101. are refused and leave 0, 100. is stored, and the bare
  // command returns to 0, so the accepted range is 1 to 100. Prefix and postfix exclude each
  // other: POSTFIX _ clears both prefixes, and a bare PREFIX clears the postfix as well. For
  // POINTER, an unknown second register leaves the stored R6 in place.
  const Step steps[] = {
      {"sYmbol.CUTLINE 0", "##cbf_valtoosmall", nullptr, [] { return SYM_SourceSettings().lineLimit == 0; }},
      {"sYmbol.CUTLINE 101.", "##cbf_valtoolarge", nullptr, [] { return SYM_SourceSettings().lineLimit == 0; }},
      {"sYmbol.CUTLINE 100.", "", "", [] { return SYM_SourceSettings().lineLimit == 100; }},
      {"sYmbol.CUTLINE", "", "", [] { return SYM_SourceSettings().lineLimit == 0; }},
      {"sYmbol.PREFIX _", "", "prefix: _", [] { return SYM_NameSettings().prefix == '_'; }},
      {"sYmbol.PREFIX _ ?", "", "prefix: _, prefix2: ?", [] { return SYM_NameSettings().prefix2 == '?'; }},
      {"sYmbol.POSTFIX _", "", "postfix: _",
       [] { return SYM_NameSettings().prefix == 0 && SYM_NameSettings().prefix2 == 0 && SYM_NameSettings().postfix == '_'; }},
      {"sYmbol.PREFIX __", "##cbf_toolongspec", nullptr, [] { return SYM_NameSettings().postfix == '_'; }},
      {"sYmbol.PREFIX", "", "postfix:", [] { return SYM_NameSettings().postfix == 0; }},
      {"sYmbol.STRIP", "", "full length", [] { return SYM_PathSettings().significantLength == 0; }},
      {"sYmbol.STRIP 12.", "", "strip to 12 characters", [] { return SYM_PathSettings().significantLength == 12; }},
      {"sYmbol.STRIP", "", "full length", nullptr},
      {"sYmbol.DEMangle ON OFF", "", "C++ demangler: ON, args: OFF (ARM)",
       [] { return SYM_DemanglingOn() && SYM_DemangleSettings().args == -1; }},
      {"sYmbol.DEMangle ON ON", "", "C++ demangler: ON, args: ON (ARM)", [] { return SYM_DemangleSettings().args == 0; }},
      {"sYmbol.DEMangle OFF", "", "C++ demangler: OFF", [] { return !SYM_DemanglingOn(); }},
      {"sYmbol.DEM ON", "", "C++ demangler: ON, args: ON (ARM)", nullptr},  // the args setting stays
      {"sYmbol.DEMangle MAYBE", "##cbf_onlyonoff", nullptr, [] { return SYM_DemanglingOn(); }},
      {"sYmbol.CASE OFF", "", "case sensitivity: OFF", [] { return SYM_NameSettings().caseInsensitive; }},
      {"sYmbol.CASE", "", "case sensitivity: OFF", [] { return SYM_NameSettings().caseInsensitive; }},
      {"sYmbol.CASE ON", "", "case sensitivity: ON", [] { return !SYM_NameSettings().caseInsensitive; }},
      {"sYmbol.CASE ON ON", "##cbf_nomorearg", nullptr, nullptr},
      {"sYmbol.LANGUAGE", "", "selected language: DEFAULT", nullptr},
      {"sYmbol.LANGUAGE COBOL", "##sym_nosuchlang", nullptr, [] { return SYMLOAD_LoadedFileIndex() == 0; }},
      {"sYmbol.LANGUAGE default", "", "selected language: DEFAULT",
       [] { return SYM_PathSettings().languageFlags == 1; }},
      {"sYmbol.ColorCode OFF", "", "source color coding: OFF", [] { return !SYM_SourceSettings().colourCode; }},
      {"sYmbol.CC ON", "", "source color coding: ON", [] { return SYM_SourceSettings().colourCode; }},
      {"sYmbol.SourceBeautify ON", "", "source beautifyer ON", [] { return SRC_Settings().beautifier; }},
      {"sYmbol.SB OFF", "", "source beautifyer: OFF", [] { return !SRC_Settings().beautifier; }},
      {"sYmbol.SourceCONVert UTF-8", "", "source convert: UTF-8",
       [] { return SRC_Settings().conversion == kSrcConvertUtf8; }},
      {"sYmbol.SCONV EUC-JP", "", "source convert: EUC-JP", [] { return SRC_Settings().conversion == kSrcConvertEucJp; }},
      {"sYmbol.SCONV OFF", "", "source convert: off", [] { return SRC_Settings().conversion == kSrcConvertNone; }},
      {"sYmbol.MATCH", "", "match mode: best", nullptr},
      {"sYmbol.MATCH E", "", "match mode: exact", [] { return SYM_PathSettings().matchMode == 0; }},
      {"sYmbol.MATCH Choose", "", "match mode: choose", [] { return SYM_PathSettings().matchMode == 2; }},
      {"sYmbol.ASMFRAME OFF", "", "backtrace only HLL frames", [] { return !SYM_FrameSettings().assemblerFrames; }},
      {"sYmbol.FRAME.ASM ON", "", "backtrace all frames", [] { return SYM_FrameSettings().assemblerFrames; }},
      {"sYmbol.FRAME.sYmbol OFF", "", "", [] { return SYM_FrameSettings().symbolFrame == 0; }},
      {"sYmbol.FRAME.PROLOG OFF", "", "", [] { return SYM_FrameSettings().prologue == 0; }},
      {"sYmbol.FRAME.EPILOG UNRESTRICTED", "", "", [] { return SYM_FrameSettings().epilogue == 2; }},
      {"sYmbol.FRAME.RELOAD", "", "", [] { return g_reloads == 1; }},
      {"sYmbol.ColorDef while 3", "", "", [] { return SYM_FindKeyword("while", 5) == 3; }},
      {"sYmbol.POINTER R5 R6", "", "",
       [] { return SYM_FramePointerRegister() == REG_FindName("R5")->number && SYM_StaticBaseRegister() == REG_FindName("R6")->number; }},
      {"sYmbol.POINTER R5 NOSUCHREG", "##EMU_WRONGREG", nullptr,
       [] { return SYM_StaticBaseRegister() == REG_FindName("R6")->number; }},
      {"sYmbol.POINTER", "", "", [] { return SYM_FramePointerRegister() == -1 && SYM_StaticBaseRegister() == -1; }},
      {"SETUP.sYmbol 4", "##cbf_valtoosmall", nullptr, [] { return SYM_DisplaySettings().symbolWidth == 40; }},
      {"SETUP.sYmbol 251.", "##cbf_valtoolarge", nullptr, [] { return SYM_DisplaySettings().symbolWidth == 40; }},
      {"SETUP.sYmbol 250. 4", "##cbf_valtoosmall", nullptr,
       [] { return SYM_DisplaySettings().symbolWidth == 40 && SYM_DisplaySettings().typeWidth == 25; }},
      {"SETUP.sYmbol 250. 30. ON", "", nullptr,
       [] {
         // This is the first SETUP line accepted. The line before it had a valid width of 250 but
         // a bad second argument, and still left 40 and 25, so nothing may be stored until the
         // arguments have passed. The line after it leaves two arguments empty, which keeps the
         // 250 and changes only the path switch.
         const SymDisplaySettings& d = SYM_DisplaySettings();
         return d.symbolWidth == 250 && d.typeWidth == 30 && d.fullPath;
       }},
      {"SETUP.sYmbol , , OFF", "", nullptr,
       [] { return SYM_DisplaySettings().symbolWidth == 250 && !SYM_DisplaySettings().fullPath; }},
  };
  for (const Step& s : steps) {
    const Outcome o = Typed(s.line);
    // EXPECT lets the table run to its end after a mismatch. Since state carries over, the first
    // failure reported is the one to look at, as later ones may only follow from it.
    EXPECT_EQ(o.key, s.key) << s.line << ": " << o.message;
    if (s.message) {
      EXPECT_EQ(o.message, s.message) << s.line;
    }
    if (s.holds) {
      EXPECT_TRUE(s.holds()) << s.line;
    }
  }
}

// The database reset brings the demangling settings back: the ARM style
// with parameter lists off.
TEST_F(SymSettingsTest, DemanglingAfterTheDatabaseResetIsArmWithoutArguments) {
  // Starts from a style other than the expected one: 0x4000 would be shown as IA64. While the
  // demangler is off its text names no style, so ARM becomes visible only with the ON command
  // below.
  SYM_DemangleSettings().style = 0x4000;
  SYM_DemangleSettings().args = 0;
  SYM_DemangleSettings().enabled = true;
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(Typed("sYmbol.DEMangle").message, "C++ demangler: OFF");
  EXPECT_EQ(Typed("sYmbol.DEMangle ON OFF").message, "C++ demangler: ON, args: OFF (ARM)");
  struct Style {
    std::uint32_t word;
    const char* name;
  };
  // Several words contain the bits of others: 0x0070 includes 0x0030 and 0x0010, and 0x2001
  // includes 0x0001. Testing a single bit would name them wrongly, so the list covers the
  // overlapping values.
  for (const Style& s : {Style{0x0001, " (ARM)"}, Style{0x0003, " (GREENHILLS)"}, Style{0x0010, " (GCC)"},
                         Style{0x0030, " (GCC2$)"}, Style{0x0070, " (GCC2.)"}, Style{0x2001, " (METAWARE)"},
                         Style{0x4000, " (IA64)"}}) {
    SYM_DemangleSettings().style = s.word;
    // The demangler is still on with args off from the last command, so only the style name
    // differs between rounds.
    EXPECT_EQ(SYM_DemangleStateText(), std::string("C++ demangler: ON, args: OFF") + s.name);
  }
}

// CASE OFF makes names that differ in letter case the same for the
// lookups; CASE ON makes them differ again.
TEST_F(SymSettingsTest, CaseDecidesWhetherMainAndMainAreOneName) {
  MainAndMain();
  EXPECT_EQ(Found("main"), "main");
  ASSERT_EQ(Typed("sYmbol.CASE OFF").key, "");
  EXPECT_EQ(SYM_CompareCollated("Main", 4, "main", 4), 0);
  // Only the length is compared, 9 characters for both names and the blank, because the order in
  // which equal names are returned is not fixed here.
  EXPECT_EQ(Found("MAIN").size(), std::string("main Main").size());
  ASSERT_EQ(Typed("sYmbol.CASE ON").key, "");
  EXPECT_NE(SYM_CompareCollated("Main", 4, "main", 4), 0);
  // The same database is searched again without a new load, so the switch has to act on names
  // already stored.
  EXPECT_EQ(Found("main"), "main");
  EXPECT_EQ(Found("Main"), "Main");
  EXPECT_EQ(Found("MAIN"), "");
}

// A language that a loaded program brings can be selected by name.
TEST_F(SymSettingsTest, LanguageSelectsAnEntryOfTheLoadedFiles) {
  SYMLOAD_NewProgram();
  // The 2 is the value that selecting this entry must put into languageFlags. DEFAULT stores 1
  // there, as the table test shows.
  SYMLOAD_RegisterLoadedFile("ELF-C++", 2);
  SYMLOAD_RegisterLoadedFile(nullptr);
  // Registering files alone does not change the selection.
  ASSERT_EQ(Typed("sYmbol.LANGUAGE").message, "selected language: DEFAULT");
  // Typed in lower case on purpose: the name matches regardless of case, and the message shows the
  // registered spelling.
  const Outcome o = Typed("sYmbol.LANGUAGE elf-c++");
  EXPECT_EQ(o.key, "");
  EXPECT_EQ(o.message, "selected language: ELF-C++");
  EXPECT_EQ(SYM_PathSettings().languageFlags, 2u);
  EXPECT_EQ(Typed("sYmbol.LANGUAGE ELF-ADA").key, "##sym_nosuchlang");
  // The refused name before this must have left the earlier selection in force.
  EXPECT_EQ(Typed("sYmbol.LANGUAGE").message, "selected language: ELF-C++");
}

// Commands run from a program (scripts) change the settings without a
// message.
TEST_F(SymSettingsTest, ProgramCommandsShowNoState) {
  ASSERT_EQ(Run("sYmbol.STRIP 8."), "");
  // Checked together with the empty message line, so that silence cannot come from a command that
  // did nothing.
  EXPECT_EQ(SYM_PathSettings().significantLength, 8u);
  EXPECT_EQ(Message(), "");
  ASSERT_EQ(Run("sYmbol.ColorCode OFF"), "");
  EXPECT_FALSE(SYM_SourceSettings().colourCode);
}

}  // namespace

namespace {

std::string HostFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

// The C++ fixture loaded with the demangler of the HLL part: typed C++
// names find their mangled symbols, and the names of the functions come
// back demangled as c++filt shows them.
TEST_F(SymSettingsTest, TypedCppNamesFindTheirMangledSymbols) {
  // Installing the HLL services changes the global demangler, which TearDown does not restore, so
  // it is kept here and put back by the last statement.
  const SymDemangler saved = SYM_Demangler();
  HLL_InstallServices();
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Data.LOAD.Elf " + HostFixture("host32.elf") + " /GCC3 /NoCODE"), "") << Message();
  // Given after the load, so symbols already in the database must be found by their C++ names.
  ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "");
  // The names are typed without parameter lists although these are switched on. They cover nested
  // scopes and template arguments with a blank or a comma inside, while main has no mangled form
  // and must still be found.
  for (const char* typed : {"ns::Der::f", "Box<long long>::get", "ns::inner::twice", "Array<short, 4>::size", "main"}) {
    const SymbolRecord* r = SYM_ResolveSymbolPath(typed);
    EXPECT_NE(r, nullptr) << typed << " " << (SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "");
  }
  SYM_SetDemangler(saved);
}

}  // namespace
