// An unknown option is refused as one: the message names an option, while
// an unknown command, also right after it, names a command; both keep the
// command processor's key.
#include <gtest/gtest.h>

#include <string>

#include "core/cbf.h"
#include "tests/views/views_fixture.h"
#include "views/dataview.h"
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
      // A refused row is refused as unknown too (Track of the record views
      // is refused for this test, below).
      {"Data.View 0x100 /Track", "##cbf_invcomm", "unknown option: Track"},
      {"Data.NoSuchCommand", "##cbf_invcomm", "unknown command: NoSuchCommand"},
      {"Data.dump 0x100 /Track /", "##cbf_needkeyword", "keyword expected"},
  };
  CommandEntry* track = DATA_RecordOptions();
  while (track->flags != 0 && std::string(track->shortName ? track->shortName : "") != "T") ++track;
  ASSERT_NE(track->flags, 0u);
  const std::uint32_t flags = track->flags;
  track->flags |= kCmdDisabled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_FALSE(Run(c.command));
    EXPECT_EQ(Key(), c.key);
    EXPECT_EQ(MessageText(), c.text);
  }
  track->flags = flags;
  EXPECT_TRUE(Run("Data.View 0x100 /Track")) << Key();
}

}  // namespace
