// An unknown option is refused as one: the message names an option, while
// an unknown command, also right after it, names a command; both keep the
// command processor's key.
#include <gtest/gtest.h>

#include <string>

#include "tests/views/views_fixture.h"
#include "core/host/file.h"
#include "tools/help.h"
#include "tools/helpdb.h"

namespace {

// With the built help database, whose texts the messages show.
class OptionErrorTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    FILE_Init();
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
  }
};

TEST_F(OptionErrorTest, TheMessageNamesWhatWasNotKnown) {
  struct Case {
    const char* command;
    const char* key;
    const char* text;
  };
  // In this order: each message after one of the other kind.
  const Case cases[] = {
      {"Data.dump 0x100 /NoSuchOption", "##cbf_invcomm", "unknown option: NoSuchOption"},
      {"Data.dumpp 0x100", "##cbf_invcomm", "unknown command: dumpp"},
      // A refused row is refused as unknown too.
      {"Data.View 0x100 /COVerage", "##cbf_invcomm", "unknown option: COVerage"},
      {"Data.NoSuchCommand", "##cbf_invcomm", "unknown command: NoSuchCommand"},
      {"Data.dump 0x100 /Track /", "##cbf_needkeyword", "keyword expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_FALSE(Run(c.command));
    EXPECT_EQ(Key(), c.key);
    EXPECT_EQ(MessageText(), c.text);
  }
}

}  // namespace
