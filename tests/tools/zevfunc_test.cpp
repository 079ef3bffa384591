// Script functions through the expression evaluator: strings, conversions,
// formatting, floating point, RANDOM(), the interpreter's values, the device
// and product queries, the tables and the errors handlers raise.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/host/os.h"
#include "tests/core/par_fixture.h"

namespace {

class ZevFuncTest : public ParTest {
 protected:
  // Evaluates a string-valued expression; the text, or the error key.
  static std::string Text(const std::string& expression) {
    if (!Eval(expression)) return Key();
    if (R().type != kParString) return "(not a string)";
    return R().S();
  }
  // Evaluates inside a command that first runs `before`.
  static bool EvalAfter(const std::string& expression, const std::function<void()>& before) {
    return Run(expression, [before] {
      before();
      PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0);
    });
  }
  // Makes the host's table the current device's table.
  static void HostTableCurrent() {
    DEV_Debugger()->serviceTable = DEV_HostFunctions;
    DEV_SelectServices();
  }
};

struct ValueCase {
  const char* expression;
  const char* value;
};

TEST_F(ZevFuncTest, VersionAndProductQueries) {
  EXPECT_EQ(Value("VERSION.BUILD()"), "0x4559");  // 17753
  EXPECT_EQ(Value("SOFTWARE.BUILD()"), "0x4559");
  // The debugger answers for itself; rows whose owners are not there are refused.
  EXPECT_EQ(Value("Y.SOURCEPATH()"), "##PAR_264");
  EXPECT_EQ(Value("A.DSEL()"), "0x20");  // a blank: no trigger unit with 8 levels
  EXPECT_EQ(Value("A.SIZE()"), "0xFFF0");  // the analyzer's default depth
  EXPECT_EQ(Value("ICE()"), "0x0");  // no in-circuit emulator
  EXPECT_EQ(Value("D.L(0)"), "##PAR_273");  // a plain number is not an address

  HostTableCurrent();
  const ValueCase values[] = {
      {"VERSION.BUILD()", "0x4559"},      {"VERSION.BUILD.BASE()", "0x4559"},
      {"SOFTWARE.BUILD.BASE()", "0x4559"}, {"VERSION.RELEASE()", "0x1"},
      {"ICE()", "0x0"},                   {"SIMULATOR()", "0x0"},
      {"INTERFACE.GDB()", "0x0"},         {"KX64()", "0x0"},
      {"SOFTWARE.XEVBASED()", "0x0"},     {"OMBRELQUIN2()", "0x0"},
      {"HEADID()", "0x0"},                {"XEV()", "0x0"},
      {"JEX()", "0x1"},                   {"IFCONFIG.RETRIES()", "0x0"},
      {"D.L(0)", "##PAR_265"},
  };
  for (const ValueCase& c : values) EXPECT_EQ(Value(c.expression), c.value) << c.expression;
  EXPECT_EQ(Text("CPU()"), "");
  EXPECT_EQ(Text("CPUFAMILY()"), "");
  EXPECT_EQ(Text("CPUHELP()"), "");
}

// ---- The tables --------------------------------------------------------------------------

TEST_F(ZevFuncTest, DeviceHelpTextsComeFromServiceRows) {
  char text[16] = "junk";
  // The debugger's build variant without a back-end: the simulator's.
  EXPECT_EQ(ZEV_DeviceCpuHelp(text, sizeof text), 0);
  EXPECT_STREQ(text, "niossim");
  std::strcpy(text, "junk");
  EXPECT_EQ(ZEV_DeviceCpuDerivative(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // The ZOV table has other rows at these places: they are not called.
  DEV_SetCurrent(DEV_Zov());
  std::strcpy(text, "junk");
  EXPECT_EQ(ZEV_DeviceCpuHelp(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  DEV_Zov()->serviceTable = nullptr;
  EXPECT_EQ(ZEV_DeviceCpuDerivative(text, sizeof text), -1);
}

// ---- Errors that handlers raise -----------------------------------------------------------

}  // namespace
