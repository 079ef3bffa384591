// An ASAP2 description loaded as a user loads it, headless on the built-in
// simulator: the MEASUREMENT becomes a variable and a scaling record, the
// script functions report the variable, and the variable's memory shows the
// physical values of the conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

class Asap2Program : public progtest::ProgramDirTest {};

const std::string kDescription =
    "ASAP2_VERSION 1 61\n"
    "/begin PROJECT P \"project\"\n"
    "  /begin MODULE M \"module\"\n"
    "    /begin COMPU_METHOD CM.half \"raw / 2 - 5\" RAT_FUNC \"%6.2\" \"V\"\n"
    "      COEFFS 0 2 10 0 0 1\n"
    "    /end COMPU_METHOD\n"
    "    /begin MEASUREMENT m \"four words\" UWORD CM.half 1 0 0 100\n"
    "      ECU_ADDRESS 0x1000\n"
    "      ARRAY_SIZE 4\n"
    "    /end MEASUREMENT\n"
    "  /end MODULE\n"
    "/end PROJECT\n";

TEST_F(Asap2Program, MeasurementArrayBecomesAScaledVariable) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("m.a2l", kDescription);
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.ASAP2 m.a2l\n"
        "Data.Set 0x1000 %Word 30. 40. 10. 1000.\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 Y.TYPE(m) \" \" ADDRESS.OFFSET(m) \" \" ADDRESS.OFFSET(Y.END(m)) \" \" Y.SIZEOF(m) \" \" "
        "V.SIZEOF(m)\n"
        "WRITE #1 FORMAT.DECIMAL(0.,V.VALUE(m[0])) \" \" FORMAT.DECIMAL(0.,V.VALUE(m[1])) \" \" "
        "FORMAT.DECIMAL(0.,V.VALUE(m[2])) \" \" FORMAT.DECIMAL(0.,V.VALUE(m[3]))\n"
        "CLOSE #1\n"
        "PRinTer.FILE info.lst\n"
        "WinPrint.sYmbol.INFO m\n"
        "PRinTer.FILE scaling.lst\n"
        "WinPrint.sYmbol.AddInfo.List\n"
        "PRinTer.FILE var.lst\n"
        "WinPrint.Var.View %SCALED m\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("m.a2l' (ASAP) loaded"), std::string::npos) << r.output;
  // A variable (type 3) over 0x1000..0x1007: four unsigned words, whose
  // values are the words set.
  EXPECT_EQ(progtest::Lines(Read("out.txt")),
            (std::vector<std::string>{"3 1000 1007 8 8", "30 40 10 1000"}));
  // Its type: an array of four of the program's UWORD, the unsigned short.
  const std::vector<std::string> info = progtest::Lines(Read("info.lst"));
  ASSERT_GE(info.size(), 5u) << Read("info.lst");
  EXPECT_EQ(info[0], "\\Global\\m");
  EXPECT_EQ(info[2].rfind("D:0x1000--0x1007 ", 0), 0u) << info[2];
  EXPECT_EQ(info[4], "(UWORD [4])");
  // One scaling over the eight bytes: physical = 0.5 * raw - 5, shown in
  // the conversion's format with its unit.
  const std::vector<std::string> scaling = progtest::Lines(Read("scaling.lst"));
  ASSERT_EQ(scaling.size(), 1u) << Read("scaling.lst");
  EXPECT_EQ(scaling[0].rfind("C:0x1000--0x1007 ", 0), 0u) << scaling[0];
  EXPECT_NE(scaling[0].find("Scaled *0.5 -5.0 \"%6.2 V\""), std::string::npos) << scaling[0];
  // The Var view shows each raw word with its physical value.
  const std::string var = Read("var.lst");
  EXPECT_EQ(progtest::Lines(var), (std::vector<std::string>{"  m = (30 * 10.00 V, 40 * 15.00 V, 10 * 0.00 V, 1000 * 495.00 V)"}))
      << var;
}

// A description cut short or garbled is refused with its syntax error and
// makes no variable; one whose variable would be 2 GiB or more is loaded with
// that identifier refused (its size is computed in 64 bits).
TEST_F(Asap2Program, DamagedDescriptionsAreRefused) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  const auto without = [](std::string text, const std::string& part) {
    text.erase(text.find(part), part.size());
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* said;  // a part of the message; loaded when empty
  };
  const Case cases[] = {
      {"cut inside the measurement", kDescription.substr(0, kDescription.find("    /end MEASUREMENT")),
       "file ends inside the block MEASUREMENT"},
      {"cut after the module", kDescription.substr(0, kDescription.find("/end PROJECT")),
       "file ends inside the block PROJECT"},
      {"cut in the middle of a line", kDescription.substr(0, kDescription.find("ECU_ADDRESS") + 6),
       "file ends inside the block MEASUREMENT"},
      {"the end of the module lost", without(kDescription, "  /end MODULE\n"), "tag hierarchy error"},
      {"a garbled end", without(kDescription, "SUREMENT\n  /end MODULE"), "tag hierarchy error"},
      {"2 GiB of words",
       without(kDescription, "ARRAY_SIZE 4") .insert(kDescription.find("ARRAY_SIZE"), "ARRAY_SIZE 1073741824"),
       "Identifier m not accepted because its size is too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("m.a2l", c.text);
    Write("t.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.Up\n"
          "AREA.OPEN A000 log.txt\n"
          "Data.LOAD.ASAP2 m.a2l\n"
          "AREA.CLOSE A000\n"
          "OPEN #1 out.txt /Create\n"
          "WRITE #1 Y.EXIST(m)\n"
          "CLOSE #1\n"
          "QUIT 0\n"
          "failed:\n"
          "AREA.CLOSE A000\n"
          "QUIT 4\n");
    std::filesystem::remove(dir_ + "/out.txt");
    const progtest::RunResult r = Run("t.cmm");
    const std::string shown = r.output + Read("log.txt");
    EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
    if (std::string(c.said).rfind("Identifier", 0) == 0) {
      EXPECT_EQ(r.exitCode, 0) << shown;
      EXPECT_EQ(progtest::Lines(Read("out.txt")), std::vector<std::string>{"FALSE"}) << shown;
    } else {
      EXPECT_EQ(r.exitCode, 4) << shown;
      EXPECT_NE(shown.find("syntax error in line "), std::string::npos) << shown;
      EXPECT_EQ(shown.find("(ASAP) loaded"), std::string::npos) << shown;
    }
  }
}

}  // namespace
