// ASAP2 descriptions through Data.LOAD.ASAP2 and sYmbol.AddInfo.LOADASAP2 on
// the simulator's memory: the variables a load makes, their types, the
// scaled values the Var formatter shows through the scaling records, and the
// message of the AddInfo command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "symbols/symaddinfo.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varwin.h"
#include "window/wininput.h"

namespace {

std::string Module(const std::string& body) {
  return "ASAP2_VERSION 1 61\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + body + "/end MODULE\n/end PROJECT\n";
}

const char* kConversions =
    "/begin COMPU_METHOD CM.half \"\" RAT_FUNC \"%6.2\" \"V\" COEFFS 0 2 10 0 0 1 /end COMPU_METHOD\n"
    "/begin COMPU_METHOD CM.tab \"\" TAB_INTP \"%4.0\" \"mV\" COMPU_TAB_REF T /end COMPU_METHOD\n"
    "/begin COMPU_TAB T \"\" TAB_INTP 2 0 10 10 30 /end COMPU_TAB\n"
    "/begin RECORD_LAYOUT L AXIS_PTS_X 1 UWORD INCREASE DIRECT FNC_VALUES 2 UBYTE COLUMN_DIR DIRECT "
    "/end RECORD_LAYOUT\n";

class Asap2LoadTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    VAR_ResetDefaultFormat();
  }
  void TearDown() override {
    Run("sYmbol.AddInfo.RESet");
    SYM_Init();
    LoadTest::TearDown();
  }
  std::string Show(const std::string& command) {
    WIN_ClearMessageLine();
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    return Message();
  }
  static const TypeRecord* TypeOf(const char* name) {
    const SymbolRecord* s = SYM_ResolveSymbolPath(name);
    return s && s->kind == kSymKindVariable ? static_cast<const GlobalRecord*>(s)->type : nullptr;
  }
};

TEST_F(Asap2LoadTest, MeasurementArrayShownScaled) {
  Write("m.a2l", Module(std::string(kConversions) +
                        "/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 ECU_ADDRESS 0x10001000 ARRAY_SIZE 4 "
                        "/end MEASUREMENT\n"));
  Fill(0x10001000, {30, 0, 40, 0, 10, 0, 0, 0});
  ASSERT_EQ(Run("Data.LOAD.ASAP2 " + Path("m.a2l")), "") << Message();
  // unsigned short[4] over 0x10001000..0x10001007.
  const SymbolRecord* m = SYM_ResolveSymbolPath("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->start, 0x10001000u);
  EXPECT_EQ(m->end, 0x10001007u);
  const TypeRecord* t = TypeOf("m");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, 4);
  EXPECT_EQ(t->size, 8u);
  const auto* d = static_cast<const TypeDimension*>(t->first);
  EXPECT_EQ(d->lower, 0u);
  EXPECT_EQ(d->upper, 3u);
  ASSERT_NE(d->element, nullptr);
  EXPECT_EQ(d->element->kind, 3);  // unsigned
  EXPECT_EQ(d->element->size, 2u);
  // The one scaling record: factor 0.5, offset -5 over the array.
  ASSERT_NE(SYM_FirstScaling(), nullptr);
  EXPECT_EQ(SYM_FirstScaling()->start, 0x10001000u);
  EXPECT_EQ(SYM_FirstScaling()->end, 0x10001007u);
  EXPECT_EQ(SYM_FirstScaling()->next, nullptr);
  // 30 * 0.5 - 5 = 10, 40 -> 15, 10 -> 0, 0 -> -5.
  // In the conversion's format "%6.2" with its unit.
  EXPECT_EQ(Show("Var.PRINT %SCALED m"), "(30 \x1B 10.00 V, 40 \x1B 15.00 V, 10 \x1B 0.00 V, 0 \x1B -5.00 V)");
  EXPECT_EQ(Show("Var.PRINT %SCALED.OFF m"), "(30, 40, 10, 0)");
}

TEST_F(Asap2LoadTest, VariablesOfEachDataType) {
  struct Case {
    const char* type;
    std::uint8_t kind;  // 2 signed, 3 unsigned, 8 floating point
    std::uint32_t size;
  };
  const Case cases[] = {
      {"SBYTE", 2, 1}, {"UBYTE", 3, 1}, {"SWORD", 2, 2}, {"UWORD", 3, 2},
      {"SLONG", 2, 4}, {"ULONG", 3, 4}, {"FLOAT32_IEEE", 8, 4}, {"FLOAT64_IEEE", 8, 8},
  };
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    body += std::string("/begin MEASUREMENT v_") + cases[i].type + " \"\" " + cases[i].type +
            " NO_COMPU 1 0 0 1 ECU_ADDRESS 0x" + std::to_string(10001000 + 10 * i) + " /end MEASUREMENT\n";
  Write("t.a2l", Module(body));
  ASSERT_EQ(Run("Data.LOAD.ASAP2 " + Path("t.a2l")), "") << Message();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.type);
    const std::string name = std::string("v_") + c.type;
    const SymbolRecord* v = SYM_ResolveSymbolPath(name.c_str());
    ASSERT_NE(v, nullptr);
    // The type covers the bytes the variable does.
    EXPECT_EQ(v->start, 0x10001000u + 0x10 * i);
    EXPECT_EQ(v->end - v->start + 1, c.size);
    const TypeRecord* t = TypeOf(name.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->size, c.size);
    EXPECT_EQ(std::string(t->name, t->nameLength), c.type);
  }
  // Without a conversion there is nothing to scale.
  EXPECT_EQ(SYM_FirstScaling(), nullptr);
}

TEST_F(Asap2LoadTest, CharacteristicTypedByItsRecordLayout) {
  Write("c.a2l", Module(std::string(kConversions) +
                        "/begin CHARACTERISTIC c \"\" CURVE 0x10002000 L 0 CM.half 0 100 "
                        "/begin AXIS_DESCR STD_AXIS N CM.tab 8 0 10 /end AXIS_DESCR /end CHARACTERISTIC\n"));
  ASSERT_EQ(Run("Data.LOAD.ASAP2 " + Path("c.a2l")), "") << Message();
  const TypeRecord* t = TypeOf("c");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->kind, 6);
  EXPECT_EQ(t->size, 24u);
  ASSERT_EQ(t->count, 2u);
  const auto* members = static_cast<const TypeMember*>(t->first);
  struct Member {
    const char* name;
    std::uint32_t bit, size;
  };
  const Member expected[] = {{"AXISPTSX", 0, 16}, {"FNCVALUES", 128, 8}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::string(members[i].name, members[i].nameLength), expected[i].name);
    EXPECT_EQ(members[i].bitPosition, expected[i].bit);
    ASSERT_NE(members[i].type, nullptr);
    EXPECT_EQ(members[i].type->size, expected[i].size);
  }
  EXPECT_EQ(SYM_ResolveSymbolPath("c")->end, 0x10002017u);
  // The axis at the address, the values 16 bytes on.
  const ScalingRecord* r = SYM_FirstScaling();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 0x10002000u);
  EXPECT_EQ(r->end, 0x1000200Fu);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->start, 0x10002010u);
  EXPECT_EQ(r->next->end, 0x10002017u);
}

TEST_F(Asap2LoadTest, AddInfoCommandReportsTheIdentifiers) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {Module(std::string(kConversions) +
              "/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 ECU_ADDRESS 0x10001000 /end MEASUREMENT\n"),
       "ASAP2 file with 1 identifiers loaded."},
      {Module(std::string(kConversions) +
              "/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 ECU_ADDRESS 0x10001000 ODD /end MEASUREMENT\n"),
       "ASAP2 file with 1 identifiers loaded with warnings."},
      // A rejection counts as a warning.
      {Module(std::string(kConversions) + "/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 /end MEASUREMENT\n"),
       "ASAP2 file with 1 identifiers loaded with warnings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Write("a.a2l", c.text);
    ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
    EXPECT_EQ(Show("sYmbol.AddInfo.LOADASAP2 " + Path("a.a2l")), c.message);
    // No variable is made.
    EXPECT_EQ(TypeOf("m"), nullptr);
  }
  // A syntax error fails the command, with nothing added of the damaged file.
  Write("bad.a2l", Module(std::string(kConversions) +
                          "/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 ECU_ADDRESS 0x10001000 /end MEASUREMENT\n"
                          "/begin MEASUREMENT n \"\" UWORD CM.half 1 0 0 100 /end AXIS_PTS\n"));
  ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
  EXPECT_NE(Run("sYmbol.AddInfo.LOADASAP2 " + Path("bad.a2l")), "");
  EXPECT_EQ(SYM_FirstScaling(), nullptr);
  // A file that cannot be opened fails with nothing added.
  ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
  EXPECT_NE(Run("sYmbol.AddInfo.LOADASAP2 " + Path("missing.a2l")), "");
  EXPECT_EQ(SYM_FirstScaling(), nullptr);
}

std::string FixtureDir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/"; }

// A file without the structure of a description (the program's ELF file,
// its C source) is refused by both callers, and what was loaded stays.
TEST_F(Asap2LoadTest, FilesThatAreNoDescriptionAreRefused) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "probes.elf"), "") << Message();
  for (const char* file : {"probes.elf", "probes.c"}) {
    for (const char* command : {"Data.LOAD.ASAP2 ", "sYmbol.AddInfo.LOADASAP2 "}) {
      SCOPED_TRACE(std::string(command) + file);
      EXPECT_EQ(Run(command + FixtureDir() + file), "#load_noasap2");
      EXPECT_NE(SYM_ResolveSymbolPath("five_head"), nullptr);
      EXPECT_EQ(SYM_FirstScaling(), nullptr);
    }
  }
}

// probes.a2l, an ASAP2 1.6 description of the raw sensor words of
// probes.elf, with the data that main set on QEMU (probes.mem): each RAT_FUNC
// measurement shows the word nios2-elf-gdb read there (probes.gdb.txt) and
// the value its coefficients give; the LINEAR one stays unscaled.
TEST_F(Asap2LoadTest, AnAsap2OneSixDescriptionScalesTheWordsGdbRead) {
  std::map<std::string, std::vector<std::string>> words;  // name: address, size, value
  std::string base;
  {
    std::ifstream in(FixtureDir() + "probes.gdb.txt");
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
      if (f.size() == 5 && f[0] == "word") words[f[1]] = {f[2], f[3], f[4]};
      if (f.size() == 2 && f[0] == "base") base = f[1];
    }
  }
  ASSERT_EQ(words.size(), 7u);
  ASSERT_EQ(Run("Data.LOAD.Elf " + FixtureDir() + "probes.elf"), "") << Message();
  ASSERT_EQ(Run("Data.LOAD.Binary " + FixtureDir() + "probes.mem " + base + " /NoClear"), "") << Message();
  ASSERT_EQ(Run("Data.LOAD.ASAP2 " + FixtureDir() + "probes.a2l /NoClear"), "") << Message();
  // The measurements' addresses are those gdb printed.
  for (const char* name : {"adc_raw", "temp_raw", "speed_raw", "duty_raw"}) {
    const SymbolRecord* sym = SYM_ResolveSymbolPath(name);
    ASSERT_NE(sym, nullptr) << name;
    const std::string& at = words[std::string(name) + (std::string(name) == "adc_raw" ? "[0]" : "")][0];
    EXPECT_EQ(sym->start, std::stoul(at, nullptr, 16)) << name;
  }
  auto value = [&](const std::string& name) { return std::stod(words[name][2]); };
  auto shown = [](double raw, double physical, const char* format, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, format, physical);
    return std::to_string(static_cast<long long>(raw)) + " \x1B " + std::string(text) + " " + unit;
  };
  // adc: raw / 2; temp: raw / 10 - 50; speed: raw * 36 / 1000.
  std::string adc = "(";
  for (int i = 0; i < 4; ++i) {
    const double raw = value("adc_raw[" + std::to_string(i) + "]");
    adc += (i ? ", " : "") + shown(raw, raw / 2, "%.1f", "V");
  }
  EXPECT_EQ(Show("Var.PRINT %SCALED adc_raw"), adc + ")");
  EXPECT_EQ(Show("Var.PRINT %SCALED temp_raw"),
            shown(value("temp_raw"), value("temp_raw") / 10 - 50, "%.1f", "degC"));
  EXPECT_EQ(Show("Var.PRINT %SCALED speed_raw"),
            shown(value("speed_raw"), value("speed_raw") * 36 / 1000, "%.3f", "km/h"));
  EXPECT_EQ(Show("Var.PRINT %SCALED duty_raw"), words["duty_raw"][2]);
}

// A user break while both callers read a large description ends the parse
// with the interrupted message and no crash.  What was read up to the break
// is still turned into scalings: the load goes on and reports the file
// loaded (an aborted parse is not passed to the load framework); the
// AddInfo command then fails without a message of its own.
TEST_F(Asap2LoadTest, AUserBreakKeepsWhatWasRead) {
  std::string body = kConversions;
  for (int i = 0; i < 20000; ++i)
    body += "/begin MEASUREMENT m" + std::to_string(i) + " \"\" UWORD CM.half 1 0 0 100\n  ECU_ADDRESS 0x" +
            std::to_string(10001000 + 2 * i) + "\n/end MEASUREMENT\n";
  Write("big.a2l", Module(body));
  struct Case {
    const char* command;
    bool succeeds;
    const char* message;  // the last one shown
  };
  const Case cases[] = {
      {"Data.LOAD.ASAP2 ", true, "(ASAP) loaded."},
      {"sYmbol.AddInfo.LOADASAP2 ", false, "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    SYM_Init();
    ASSERT_EQ(Run("sYmbol.AddInfo.RESet"), "");
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    WIN_SetBreakFlag(true);
    const bool succeeded = CBF_Execute((c.command + Path("big.a2l")).c_str()) != 0;
    WIN_SetBreakFlag(false);
    EXPECT_EQ(succeeded, c.succeeds);
    EXPECT_TRUE(Message().ends_with(c.message)) << Message();
    // Scalings of the first identifiers only: the parse stopped early.
    ASSERT_NE(SYM_FirstScaling(), nullptr);
    EXPECT_EQ(SYM_FirstScaling()->start, 0x10001000u);
    std::size_t scalings = 0;
    for (const ScalingRecord* r = SYM_FirstScaling(); r; r = r->next) ++scalings;
    EXPECT_GT(scalings, 0u);
    EXPECT_LT(scalings, 1000u);
  }
}

}  // namespace
