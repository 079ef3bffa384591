// Running scripts: control flow, subroutines, macros and their scopes,
// events, breakpoints and the run state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/zevint.h"
#include "core/host/os.h"
#include "tests/core/zev_fixture.h"
#include "tests/support/fake_history.h"
#include "tests/support/throw_counter.h"
#include "window/wininput.h"

namespace {

using Lines = std::vector<std::string>;

class ZevRunTest : public ZevTest {
 protected:
  // The newest line of the message log.
  static std::string LastLogged() {
    const std::size_t n = AREA_LineCount(0);
    return n ? AREA_LineText(0, n - 1) : std::string();
  }
};

TEST_F(ZevRunTest, MacroAssignmentForms) {
  struct Case {
    const char* expression;
    const char* value;
  };
  const Case cases[] = {
      {"0x1F", "0x1F"},      {"10.", "10."},        {"-5.", "-5."},  {"1==1", "(0==0)"},
      {"1==2", "(0==1)"},    {"'c'", "'c'"},        {"\"text\"", "text"},
      {"0y101", "0y00000101"},
  };
  for (const Case& c : cases) {
    Exec(std::string("&v=") + c.expression);
    EXPECT_STREQ(ZEV_MacroValue("&v"), c.value) << c.expression;
  }
  Exec("&v=");
  EXPECT_STREQ(ZEV_MacroValue("&v"), "0y00000101") << "an empty value assigns nothing";
  EXPECT_EQ(Exec("&1-x=3"), 0);
  EXPECT_EQ(Key(), "##zev_invmacro");
}

TEST_F(ZevRunTest, ContinueWithoutScriptIsAnError) {
  EXPECT_EQ(Exec("CONTinue"), 0);
  EXPECT_EQ(Key(), "#zev_notrun");
}

TEST_F(ZevRunTest, DodecryptGoesToNoHistory) {
  EXPECT_TRUE(ZEV_IsSecretLine("DODECRYPT \"key\" x.cmm"));
  EXPECT_TRUE(ZEV_IsSecretLine("B::dodecrypt \"key\""));
  EXPECT_FALSE(ZEV_IsSecretLine("DO x.cmm"));
  FakeHistory history;
  CBF_ExecuteAsTyped("DODECRYPT \"secret\" nosuch.cmm");
  EXPECT_TRUE(FakeHistory::Lines().empty());
  CBF_ExecuteAsTyped("PRINT \"x\"");
  EXPECT_EQ(FakeHistory::Lines().size(), 1u);
}

TEST_F(ZevRunTest, GlobalsAreStoredAsCommands) {
  Exec("GLOBAL &g");
  Exec("&g=\"say \"\"hi\"\"\"");
  std::string out;
  ZEV_StoreGlobals(out);
  EXPECT_EQ(out, "GLOBAL &g\n&g=\"say \"\"hi\"\"\"\n\n");
}

// A command of the test that takes its file as an inline block.
std::string g_inlineName;
std::string g_inlineText;

}  // namespace
