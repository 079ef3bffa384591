// ASAP2 descriptions hand-written to ASAM MCD-2 MC, read into the model and
// turned into scaling records: the tokenizer's strings, comments and
// escapes, the blocks kept and read over, the warnings and syntax errors,
// the linear relations, and the limits that end an object or the parse.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/message.h"
#include "symbols/asap2.h"
#include "symbols/symaddinfo.h"
#include "tests/support/load_fixture.h"
#include "window/wininput.h"

namespace {

// The last warning or error: the literal text of its message key.
std::string Said() {
  std::string key(WIN_MessageHelpKey());
  if (key.rfind("!!", 0) == 0) key.erase(0, 2);
  return key;
}

double Value(const SoftFloat& f) {
  // Exact for the small values of these cases.
  const std::int64_t scaled = MATH_FloatToI64(MATH_FloatMul(f, MATH_IntToFloat(1000)));
  return static_cast<double>(scaled) / 1000.0;
}

double ScalingFactor(const ScalingRecord& r) {
  SoftFloat f{};
  f.mantLow = r.callerB[4];
  f.mantHigh = r.callerB[5];
  f.exponent = static_cast<std::int16_t>(r.callerB[6] & 0xFFFF);
  f.sign = static_cast<std::uint8_t>(r.callerB[6] >> 16);
  f.cls = static_cast<std::int8_t>(r.callerB[6] >> 24);
  return Value(f);
}
double ScalingOffset(const ScalingRecord& r) {
  SoftFloat f{};
  f.mantLow = r.callerB[7];
  f.mantHigh = r.callerB[8];
  f.exponent = static_cast<std::int16_t>(r.callerB[9] & 0xFFFF);
  f.sign = static_cast<std::uint8_t>(r.callerB[9] >> 16);
  f.cls = static_cast<std::int8_t>(r.callerB[9] >> 24);
  return Value(f);
}

std::string Module(const std::string& body) {
  return "ASAP2_VERSION 1 61\n/begin PROJECT P \"project\"\n/begin MODULE M \"module\"\n" + body +
         "/end MODULE\n/end PROJECT\n";
}

class Asap2Test : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    SYM_ResetAddInfo();
  }
  void TearDown() override {
    SYM_ResetAddInfo();
    SYM_RebuildAddInfoIndex();
    LoadTest::TearDown();
  }
  // Parses the text; the model is kept in model_.
  Asap2ParseResult Parse(const std::string& text) {
    model_ = Asap2Model{};
    Write("t.a2l", text);
    WIN_ClearMessageLine();
    BufferedFile* f = FILE_Open(Path("t.a2l").c_str(), kFileRead | kFileText);
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    const Asap2ParseResult r = ASAP2_Parse(model_, f);
    FILE_Close(f);
    return r;
  }
  // Parses, links and makes the scalings: the records by start.
  std::vector<ScalingRecord> Scalings(const std::string& text, int* rejected = nullptr) {
    Parse(text);
    ASAP2_Link(model_);
    const int n = ASAP2_MakeScalings(model_);
    if (rejected) *rejected = n;
    SYM_RebuildAddInfoIndex();
    std::vector<ScalingRecord> out;
    for (const ScalingRecord* r = SYM_FirstScaling(); r; r = r->next) out.push_back(*r);
    return out;
  }
  Asap2Model model_;
};

const char* kRatHalf =
    "/begin COMPU_METHOD CM.half \"\" RAT_FUNC \"%6.2\" \"V\" COEFFS 0 2 10 0 0 1 /end COMPU_METHOD\n";

TEST_F(Asap2Test, TokensStringsCommentsAndEscapes) {
  struct Case {
    const char* longIdentifier;  // the text between MEASUREMENT's name and its data type
    const char* name;            // the name read
    const char* conversion;
  };
  const Case cases[] = {
      // A comment over several lines is dropped whole.
      {"\"x\" /* one\n two\n three */", "m", "NO_COMPU"},
      // A string holding blanks is one token.
      {"\"a long text\"", "m", "NO_COMPU"},
      // A quote after a backslash does not end the string.
      {"\"say \\\" here\"", "m", "NO_COMPU"},
      // An empty string is a token.
      {"\"\"", "m", "NO_COMPU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longIdentifier);
    const std::string text =
        Module(std::string("/begin MEASUREMENT m ") + c.longIdentifier + " UWORD NO_COMPU 1 0 0 10 /end MEASUREMENT\n");
    const Asap2ParseResult r = Parse(text);
    EXPECT_FALSE(r.aborted) << Said();
    EXPECT_EQ(r.warnings, 0) << Said();
    ASSERT_EQ(model_.identifiers.count(c.name), 1u);
    EXPECT_EQ(model_.identifiers.at(c.name).conversion, c.conversion);
  }
  // "/*" inside a string starts a comment; "/", a backslash and "*" stay.
  Parse(Module("/begin COMPU_METHOD \"a/*x*/b\" \"\" RAT_FUNC \"/\\*\" \"\" /end COMPU_METHOD\n"));
  ASSERT_EQ(model_.methods.count("ab"), 1u);
  EXPECT_EQ(model_.methods.at("ab").format, "/\\*");
  EXPECT_EQ(model_.versionMajor, "1");
  EXPECT_EQ(model_.versionMinor, "61");
  EXPECT_EQ(model_.projectName, "P");
  EXPECT_EQ(model_.moduleName, "M");
}

TEST_F(Asap2Test, WarningsDropTheObjectAndTheParseGoesOn) {
  struct Case {
    const char* block;
    const char* warning;     // the message line after the parse
    const char* kept;        // an identifier, method, table or layout that must exist ("" none)
    const char* dropped;     // one that must not
  };
  const Case cases[] = {
      {"/begin MEASUREMENT m \"\" UINT NO_COMPU 1 0 0 1 /end MEASUREMENT\n", "unknown data type", "", "m"},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 /end MEASUREMENT\n", "syntax error", "", "m"},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 ARRAY_SIZE x /end MEASUREMENT\n", "syntax error", "",
       "m"},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 ODD_ITEM /end MEASUREMENT\n",
       "unknown identifier ODD_ITEM", "m", ""},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 DEPOSIT SIDEWAYS /end MEASUREMENT\n",
       "unknown parameter of DEPOSIT: SIDEWAYS", "m", ""},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 /begin ODD_BLOCK 1 2 /end ODD_BLOCK /end MEASUREMENT\n",
       "unknown tag ODD_BLOCK", "m", ""},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 /begin IF_DATA XCP 1 /end IF_DATA /end MEASUREMENT\n",
       "unknown IF_DATA device XCP", "m", ""},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 /begin IF_DATA ETK KP_BLOB 1 /end IF_DATA "
       "/end MEASUREMENT\n",
       "syntax error", "", "m"},
      {"/begin MEASUREMENT m \"\" UWORD NO_COMPU 1 0 0 1 /begin IF_DATA ETK OTHER /end IF_DATA /end MEASUREMENT\n",
       "unknown structure in ETK IF_DATA: OTHER", "m", ""},
      {"/begin RECORD_LAYOUT L RESERVED 3 BYTE /end RECORD_LAYOUT\n", "unknown data type BYTE", "", "L"},
      {"/begin RECORD_LAYOUT L FNC_VALUES 1 UBYTE COLUMN_DIR INDIRECT /end RECORD_LAYOUT\n",
       "unknown adress type INDIRECT", "", "L"},
      {"/begin RECORD_LAYOUT L FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT RESERVED 1 UBYTE /end RECORD_LAYOUT\n",
       "item position already exists.", "", "L"},
      {"/begin RECORD_LAYOUT L ODD_KEY FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n",
       "unknown identifier 'ODD_KEY'", "L", ""},
      {"/begin COMPU_METHOD C \"\" RAT_FUNC \"%4.0\" \"\" COEFFS 0 1 0 /end COMPU_METHOD\n", "syntax error", "",
       "C"},
      {"/begin COMPU_METHOD C \"\" RAT_FUNC \"%4.0\" \"\" COEFFS 1 1 0 0 0 1 /end COMPU_METHOD\n",
       "COMPU_METHOD C: no linear relation", "C", ""},
      {"/begin COMPU_METHOD C \"\" TAB_VERB \"%4.0\" \"\" /end COMPU_METHOD\n", "COMPU_METHOD C: TAB_VERB not supported",
       "C", ""},
      {"/begin COMPU_TAB T \"\" TAB_INTP 3 0 1 2 3 4 5 /end COMPU_TAB\n", "COMPU_TAB T: no linear relation", "T", ""},
      // Its two coefficients are read over with it (the warning is the last).
      {"/begin COMPU_METHOD CL \"\" LINEAR \"%4.1\" \"%\" COEFFS_LINEAR 0.5 0 /end COMPU_METHOD\n",
       "unknown identifier COEFFS_LINEAR: CL measurements unscaled", "CL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // A good MEASUREMENT after the case shows that the parse went on.
    const Asap2ParseResult r =
        Parse(Module(std::string(c.block) + "/begin MEASUREMENT after \"\" UBYTE NO_COMPU 1 0 0 1 /end MEASUREMENT\n"));
    EXPECT_FALSE(r.aborted) << Said();
    EXPECT_GE(r.warnings, 1);
    EXPECT_NE(Said().find(std::string(":") + c.warning + "."), std::string::npos) << Said();
    EXPECT_EQ(Said().rfind("warning in line ", 0), 0u) << Said();
    EXPECT_EQ(model_.identifiers.count("after"), 1u);
    auto present = [&](const std::string& n) {
      return model_.identifiers.count(n) + model_.methods.count(n) + model_.tabs.count(n) + model_.layouts.count(n);
    };
    if (*c.kept) {
      EXPECT_EQ(present(c.kept), 1u);
    }
    if (*c.dropped) {
      EXPECT_EQ(present(c.dropped), 0u);
    }
  }
}

// What has the structure of a description: a PROJECT block at the top
// level, after the version and other top-level blocks or none; told without
// a message.
TEST_F(Asap2Test, ADescriptionHasAProjectBlock) {
  struct Case {
    std::string text;
    bool described;
  };
  for (const Case& c : {
           Case{Module(""), true},
           Case{"/begin PROJECT P \"\" /end PROJECT\n", true},
           Case{"ASAP2_VERSION 1 60 /begin A2ML block \"IF_DATA\" /end A2ML\n/begin PROJECT P \"\" /end PROJECT", true},
           Case{"/* /begin PROJECT in a comment */\n", false},
           Case{"ASAP2_VERSION 1 60\n/begin MODULE M \"\" /end MODULE\n", false},
           Case{"int main(void) { return 0; }\n", false},
           Case{std::string("\x7F" "ELF\x01\x01\x01\0\0\0", 10) + std::string(60000, 'x'), false},
           Case{"", false},
       }) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Write("t.a2l", c.text);
    WIN_ClearMessageLine();
    BufferedFile* f = FILE_Open(Path("t.a2l").c_str(), kFileRead | kFileText);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ASAP2_HasProject(f), c.described);
    FILE_Close(f);
    EXPECT_EQ(Said(), "");
  }
}

TEST_F(Asap2Test, BlocksKeptAndReadOver) {
  const Asap2ParseResult r = Parse(Module(
      "/begin MEASUREMENT m \"\" SWORD NO_COMPU 1 0 0 1 ECU_ADDRESS 0x20 READ_ONLY FORMAT \"%3.1\" "
      "/begin IF_DATA ASAP1B_CCP /begin RASTER 1 /begin DEEPER /end DEEPER /end RASTER /end IF_DATA "
      "/begin IF_DATA ETK KP_BLOB 1 2 3 /begin INNER /end INNER /end IF_DATA "
      "/begin ANNOTATION /end ANNOTATION /end MEASUREMENT\n"
      "/begin MEASUREMENT m \"second\" UBYTE NO_COMPU 1 0 0 1 /end MEASUREMENT\n"
      "/begin CHARACTERISTIC c \"\" CURVE 0x1234 L 0 CM 0 100 "
      "/begin AXIS_DESCR STD_AXIS N CM.axis 8 0 10 FIX_AXIS_PAR 0 1 8 /begin FIX_AXIS_PAR_LIST 1 2 /end FIX_AXIS_PAR_LIST "
      "/end AXIS_DESCR /begin AXIS_DESCR STD_AXIS N CM /end AXIS_DESCR /end CHARACTERISTIC\n"
      "/begin AXIS_PTS a \"\" 0x40 N L 0 CM 6 0 100 /end AXIS_PTS\n"
      "/begin RECORD_LAYOUT L NO_AXIS_PTS_X 1 UBYTE AXIS_PTS_X 2 UWORD INCREASE DIRECT "
      "FNC_VALUES 3 FLOAT64_IEEE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n"
      "/begin COMPU_TAB T \"\" TAB_INTP 2 0 10 10 30 /end COMPU_TAB\n"
      "/begin FUNCTION F \"\" /end FUNCTION\n"));
  EXPECT_FALSE(r.aborted) << Said();
  EXPECT_EQ(r.warnings, 0) << Said();
  const Asap2Identifier& m = model_.identifiers.at("m");
  EXPECT_EQ(m.kind, Asap2Kind::Measurement);
  EXPECT_EQ(m.address, 0x20u);
  EXPECT_TRUE(m.readOnly);
  EXPECT_EQ(m.dataType->size, 2u);  // the first definition wins
  const Asap2Identifier& c = model_.identifiers.at("c");
  EXPECT_EQ(c.address, 0x1234u);
  EXPECT_EQ(c.deposit, "L");
  ASSERT_EQ(c.axes.size(), 1u);  // the incomplete second AXIS_DESCR is dropped
  EXPECT_EQ(c.axes[0].maxAxisPoints, 8u);
  EXPECT_EQ(c.axes[0].conversion, "CM.axis");
  EXPECT_EQ(model_.identifiers.at("a").maxAxisPoints, 6u);
  const Asap2RecordLayout& l = model_.layouts.at("L");
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries.at(3).type->size, 8u);  // FLOAT64_IEEE has its 8 bytes
  const Asap2CompuTab& t = model_.tabs.at("T");
  ASSERT_TRUE(t.relation.valid);
  EXPECT_EQ(Value(t.relation.factor), 2.0);
  EXPECT_EQ(Value(t.relation.offset), 10.0);
}

TEST_F(Asap2Test, SyntaxErrorsEndTheParseAndKeepWhatWasRead) {
  const std::string before = "/begin MEASUREMENT early \"\" UBYTE NO_COMPU 1 0 0 1 /end MEASUREMENT\n";
  std::string deep;
  for (std::size_t i = 0; i < kAsap2DepthMax + 10; ++i) deep += "/begin X ";
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {Module(before + "/begin MEASUREMENT m \"\" UBYTE NO_COMPU 1 0 0 1 /end CHARACTERISTIC\n"),
       "tag hierarchy error"},
      {Module(before) + "/begin", "tag identifier name expected"},
      // Cut short: blocks still open at the end of the file.
      {Module(before).substr(0, Module(before).find("/end MODULE")), "file ends inside the block MODULE"},
      {Module(before + "/begin MEASUREMENT m \"\" UBYTE NO_COMPU 1 0 0 1 ECU_ADD"),
       "tag hierarchy error"},
      {"ASAP2_VERSION 1 61\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + before +
           "/begin MEASUREMENT m \"\" UBYTE NO_COMPU 1 0 0 1 ECU_ADD",
       "file ends inside the block MEASUREMENT"},
      {Module(before + "\"" + std::string(kAsap2BufferSize, 'x') + "\"\n"), "buffer overflow"},
      // A string over two lines that is longer than a token may be.
      {Module(before + "\"" + std::string(30000, 'x') + "\n" + std::string(30000, 'x') + "\"\n"), "buffer overflow"},
      {Module(before + "/begin IF_DATA " + std::string(30000, 'y') + "\n" + std::string(30000, 'y') + "\n"),
       ""},
      // Skipped blocks nest no deeper than the limit; the stack is not used up.
      {Module(before + "/begin IF_DATA " + deep + "\n"), "tag hierarchy error"},
      {Module(before + "/begin FUNCTION F " + deep + "\n"), "tag hierarchy error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Asap2ParseResult r = Parse(c.text);
    if (!*c.reason) {
      // Long lines below the limit are read; the open IF_DATA ends at the
      // end of the file.
      EXPECT_EQ(Said().find("buffer overflow"), std::string::npos) << Said();
      continue;
    }
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(Said().rfind("syntax error in line ", 0), 0u) << Said();
    EXPECT_NE(Said().find(std::string(":") + c.reason + "."), std::string::npos) << Said();
    EXPECT_EQ(model_.identifiers.count("early"), 1u);
  }
}

// Descriptions built to make a reader spend its time or its stack: many
// blocks, blocks nested beyond the limit, both together.  Each ends in a
// bounded time, the deep ones with "tag hierarchy error", and what was read
// in front of them stays.
TEST_F(Asap2Test, BlockBombsEndInBoundedTime) {
  const std::string before = "/begin MEASUREMENT early \"\" UBYTE NO_COMPU 1 0 0 1 /end MEASUREMENT\n";
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "/begin IF_DATA ETK /begin A /begin B /end B /end A /end IF_DATA\n";
  std::string deep;
  for (std::size_t i = 0; i < 4 * kAsap2DepthMax; ++i) deep += "/begin X\n";
  std::string deepClosed = deep;
  for (std::size_t i = 0; i < 4 * kAsap2DepthMax; ++i) deepClosed += "/end X\n";
  std::string manyObjects;
  for (int i = 0; i < 20000; ++i)
    manyObjects += "/begin MEASUREMENT m" + std::to_string(i) + " \"\" UBYTE NO_COMPU 1 0 0 1 /begin ANNOTATION "
                   "/begin ANNOTATION_TEXT \"x\" /end ANNOTATION_TEXT /end ANNOTATION /end MEASUREMENT\n";
  struct Case {
    const char* what;
    std::string text;
    const char* reason;  // "" : read to the end
    std::size_t identifiers;
  };
  const Case cases[] = {
      {"many skipped blocks", Module(before + many), "", 1},
      {"many identifiers with nested blocks", Module(before + manyObjects), "", 20001},
      {"deep in a skipped block", Module(before + "/begin FUNCTION F\n" + deep), "tag hierarchy error", 1},
      {"deep and closed again", Module(before + "/begin GROUP G\n" + deepClosed + "/end GROUP\n"),
       "tag hierarchy error", 1},
      {"deep in an identifier", Module(before + "/begin MEASUREMENT m \"\" UBYTE NO_COMPU 1 0 0 1\n" + deep),
       "tag hierarchy error", 1},
      {"deep at the file level", deep, "tag hierarchy error", 0},
      {"many blocks then deep", Module(before + many + "/begin IF_DATA ETK\n" + deep), "tag hierarchy error", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = std::chrono::steady_clock::now();
    const Asap2ParseResult r = Parse(c.text);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(model_.identifiers.size(), c.identifiers);
    if (!*c.reason) {
      EXPECT_FALSE(r.aborted) << Said();
      continue;
    }
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(Said().rfind("syntax error in line ", 0), 0u) << Said();
    EXPECT_NE(Said().find(std::string(":") + c.reason + "."), std::string::npos) << Said();
  }
}

// A user break while a large description is read ends the parse at the
// next test for it (every 100 lines) with the interrupted message; the
// identifiers read up to there stay, the rest of the file is not read.
TEST_F(Asap2Test, AUserBreakEndsALargeParse) {
  std::string body;
  for (int i = 0; i < 50000; ++i)
    body += "/begin MEASUREMENT m" + std::to_string(i) + " \"\" UBYTE NO_COMPU 1 0 0 1\n  ECU_ADDRESS 0x" +
            std::to_string(1000 + i) + "\n/end MEASUREMENT\n";
  WIN_SetBreakFlag(true);
  const Asap2ParseResult r = Parse(Module(body));
  WIN_SetBreakFlag(false);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(Message(), "interrupted");
  // Lines 4 to 99 hold the first 32 identifiers.
  EXPECT_EQ(model_.identifiers.size(), 32u);
  EXPECT_EQ(model_.identifiers.count("m31"), 1u);
  // What was read is linked and scaled like a whole file.
  ASAP2_Link(model_);
  EXPECT_EQ(ASAP2_MakeScalings(model_), 32);  // no relation: each rejected with a message
}

TEST_F(Asap2Test, ScalingsOfTheIdentifiers) {
  const std::string conversions = std::string(kRatHalf) +
                                  "/begin COMPU_METHOD CM.tab \"\" TAB_INTP \"%4.0\" \"mV\" COMPU_TAB_REF T "
                                  "/end COMPU_METHOD\n"
                                  "/begin COMPU_TAB T \"\" TAB_INTP 2 0 10 10 30 /end COMPU_TAB\n"
                                  "/begin COMPU_METHOD CM.one \"\" RAT_FUNC \"%4.0\" \"\" COEFFS 0 1 0 0 0 1 "
                                  "/end COMPU_METHOD\n"
                                  "/begin COMPU_METHOD CM.onemv \"\" RAT_FUNC \"%4.0\" \"mV\" COEFFS 0 1 0 0 0 1 "
                                  "/end COMPU_METHOD\n"
                                  "/begin COMPU_METHOD CM.bad \"\" RAT_FUNC \"%4.0\" \"\" COEFFS 1 1 0 0 0 1 "
                                  "/end COMPU_METHOD\n"
                                  "/begin RECORD_LAYOUT L AXIS_PTS_X 1 UWORD INCREASE DIRECT "
                                  "FNC_VALUES 2 UBYTE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
  struct Case {
    const char* identifier;
    std::vector<std::array<double, 4>> scalings;  // start, end, factor, offset
  };
  const Case cases[] = {
      // The acceptance case: UWORD[4] at 0x1000 with the coefficients 0 2 10 0 0 1.
      {"/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 ECU_ADDRESS 0x1000 ARRAY_SIZE 4 /end MEASUREMENT\n",
       {{0x1000, 0x1007, 0.5, -5}}},
      // The relation of the referenced table.
      {"/begin MEASUREMENT m \"\" UBYTE CM.tab 1 0 0 100 ECU_ADDRESS 0x20 /end MEASUREMENT\n", {{0x20, 0x20, 2, 10}}},
      // Factor 1, offset 0 and a plain format: no record; with a unit: one.
      {"/begin MEASUREMENT m \"\" UBYTE CM.one 1 0 0 100 ECU_ADDRESS 0x20 /end MEASUREMENT\n", {}},
      {"/begin MEASUREMENT m \"\" SLONG CM.onemv 1 0 0 100 ECU_ADDRESS 0x20 /end MEASUREMENT\n", {{0x20, 0x23, 1, 0}}},
      // Axis points then values: the axis at the address, the values 16 bytes on.
      {"/begin CHARACTERISTIC c \"\" CURVE 0x2000 L 0 CM.half 0 100 "
       "/begin AXIS_DESCR STD_AXIS N CM.tab 8 0 10 /end AXIS_DESCR /end CHARACTERISTIC\n",
       {{0x2000, 0x200F, 2, 10}, {0x2010, 0x2017, 0.5, -5}}},
      // An axis without a linear relation gets none; the values keep their place.
      {"/begin CHARACTERISTIC c \"\" CURVE 0x2000 L 0 CM.half 0 100 "
       "/begin AXIS_DESCR STD_AXIS N CM.bad 8 0 10 /end AXIS_DESCR /end CHARACTERISTIC\n",
       {{0x2010, 0x2017, 0.5, -5}}},
      // An AXIS_PTS: its points after the entries in front of AXIS_PTS_X.
      {"/begin AXIS_PTS a \"\" 0x3000 N L 0 CM.half 5 0 100 /end AXIS_PTS\n", {{0x3000, 0x3009, 0.5, -5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    SYM_ResetAddInfo();
    int rejected = -1;
    const std::vector<ScalingRecord> got = Scalings(Module(conversions + c.identifier), &rejected);
    EXPECT_EQ(rejected, 0) << Said();
    ASSERT_EQ(got.size(), c.scalings.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, static_cast<std::uint32_t>(c.scalings[i][0]));
      EXPECT_EQ(got[i].end, static_cast<std::uint32_t>(c.scalings[i][1]));
      EXPECT_EQ(got[i].access, 0x3F100000u);
      EXPECT_EQ(got[i].kind, 5u);
      EXPECT_EQ(ScalingFactor(got[i]), c.scalings[i][2]);
      EXPECT_EQ(ScalingOffset(got[i]), c.scalings[i][3]);
    }
  }
  // The records show the conversion's format and unit.
  SYM_ResetAddInfo();
  const std::vector<ScalingRecord> got = Scalings(Module(conversions + cases[4].identifier));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text.value_or("(none)"), "%4.0 mV");
  EXPECT_EQ(got[1].text.value_or("(none)"), "%6.2 V");
}

TEST_F(Asap2Test, IdentifiersRejected) {
  const std::string conversions = std::string(kRatHalf) +
                                  "/begin COMPU_METHOD CM.verb \"\" TAB_VERB \"%4.0\" \"\" /end COMPU_METHOD\n"
                                  "/begin RECORD_LAYOUT V FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
  struct Case {
    const char* identifier;
    const char* reason;  // "" : dropped without a message
  };
  const Case cases[] = {
      {"/begin MEASUREMENT m \"\" UWORD CM.half 1 0 0 100 /end MEASUREMENT\n", "invalid ECU address"},
      {"/begin MEASUREMENT m \"\" UWORD CM.none 1 0 0 100 ECU_ADDRESS 0x10 /end MEASUREMENT\n", "no linear relation"},
      {"/begin CHARACTERISTIC m \"\" VALUE 0x10 NOLAYOUT 0 CM.half 0 100 /end CHARACTERISTIC\n",
       "invalid record layout"},
      {"/begin AXIS_PTS m \"\" 0x10 N V 0 CM.half 4 0 100 /end AXIS_PTS\n", "to complex record layout"},
      // A range beyond the address space is not made.
      {"/begin MEASUREMENT m \"\" ULONG CM.half 1 0 0 100 ECU_ADDRESS 0xFFFFFFF0 ARRAY_SIZE 1000 /end MEASUREMENT\n",
       "invalid ECU address"},
      // Axis counts whose product is 2^64 do not wrap round to an empty map.
      {"/begin CHARACTERISTIC m \"\" CUBOID 0x10 V 0 CM.half 0 100 "
       "/begin AXIS_DESCR STD_AXIS N CM.half 4194304 0 1 /end AXIS_DESCR "
       "/begin AXIS_DESCR STD_AXIS N CM.half 2097152 0 1 /end AXIS_DESCR "
       "/begin AXIS_DESCR STD_AXIS N CM.half 2097152 0 1 /end AXIS_DESCR /end CHARACTERISTIC\n",
       "invalid record layout"},
      {"/begin MEASUREMENT m \"\" UWORD CM.verb 1 0 0 100 /end MEASUREMENT\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    SYM_ResetAddInfo();
    int rejected = -1;
    const std::vector<ScalingRecord> got = Scalings(Module(conversions + c.identifier), &rejected);
    EXPECT_TRUE(got.empty());
    if (!*c.reason) {
      EXPECT_EQ(rejected, 0);
      EXPECT_EQ(Said().find("not accepted"), std::string::npos) << Said();
      continue;
    }
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(Said(), std::string("Identifier m not accepted because ") + c.reason + ".");
  }
}

}  // namespace
