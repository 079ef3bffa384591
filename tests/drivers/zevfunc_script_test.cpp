// Script functions that report the running script level, called by a script:
// __LINE__() is the line after the calling one.
#include <fstream>
#include <sstream>
#include <string>

#include "core/cbf.h"
#include "core/zev.h"
#include "tests/core/par_fixture.h"

namespace {

class ZevFuncScriptTest : public ParTest {
 protected:
  // Runs a script file to its end.
  static void RunScript(const std::string& path) {
    CBF_Execute(("DO " + path).c_str());
    for (int i = 0; i < 1000 && ZEV_HasScriptLevel(); ++i) ZEV_RunStep();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ZevFuncScriptTest, LineFileAndScriptDirectory) {
  const std::string script = dir_ / "lines.cmm";
  const std::string out = dir_ / "out.txt";
  WriteFile(script,
            "OPEN #1 " + out + " /Create\n"
            "WRITE #1 FORMAT.DECIMAL(0,__LINE__())\n"
            "\n"
            "WRITE #1 FORMAT.DECIMAL(0,__LINE__())\n"
            "WRITE #1 __FILE__()\n"
            "WRITE #1 OS.PPF()\n"
            "WRITE #1 OS.PPD()\n"
            "CLOSE #1\n"
            "ENDDO\n");
  RunScript(script);
  EXPECT_EQ(Read(out), "3\n5\n" + script + "\n" + script + "\n" + dir_.path() + "\n");
  EXPECT_EQ(Value("__LINE__()"), "0x0");
}

}  // namespace
