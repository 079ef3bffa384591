// Channel names in the item keyword table: prefixed names, channel rows of
// the modules, and user words reached through the item parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/trace/items_fixture.h"
#include "trace/items/channels.h"
#include "trace/items/columns.h"

namespace {

class ChannelNamesTest : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    ANA_InstallColumnOperations();
  }
  void TearDown() override {
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
    ANA_ItemConfig() = ItemConfig{};
    ItemsTest::TearDown();
  }
  static std::string Label(const ListItem* item) {
    std::string text(item->name, strnlen(item->name, sizeof item->name));
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
  }
};

TEST_F(ChannelNamesTest, JaxtelChannelsByPrefix) {
  ANA_ItemConfig().jaxtel = true;
  ANA_SetupListColumns();
  const ListItem* item = NAME_Lookup("JX.00");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Label(item), "jx.00");
  EXPECT_EQ(item->display, &NAME_ShowByName);
  EXPECT_EQ(NAME_Lookup("JX.15") != nullptr, true);
  EXPECT_EQ(NAME_Lookup("JX.16"), nullptr);
  // A name without its prefix is no channel name.
  EXPECT_EQ(NAME_Lookup("00"), nullptr);
  EXPECT_EQ(NAME_Lookup("x.00"), nullptr);
  char name[32];
  EXPECT_EQ(NAME_FindByBit(static_cast<std::int32_t>(item->channel), name), item);
  EXPECT_STREQ(name, "jx.00");
  EXPECT_EQ(NAME_FindByBit(0x7FFFFFF, name), nullptr);
  EXPECT_STREQ(name, "");
}

TEST_F(ChannelNamesTest, UserWordsThroughTheItemParser) {
  const std::int32_t channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  ASSERT_TRUE(NAME_DefineWord("Bus9", channels));
  EXPECT_EQ(Run("Word.BUS9"), "");
  ASSERT_EQ(Count(), 1);
  const ListItem& column = Array()[0];
  EXPECT_EQ(column.width, 4);
  EXPECT_EQ(column.byteCount, 2);
  EXPECT_EQ(column.display, &NAME_ShowWord);
  // A deleted word is no keyword any more.
  ASSERT_TRUE(NAME_DeleteWord("Bus9"));
  EXPECT_EQ(Run("Word.BUS9"), "##cbf_invcomm");
}

TEST_F(ChannelNamesTest, UnknownNameAfterAPrefixIsAnInvalidCommand) {
  const std::int32_t channels[] = {3, -1};
  ASSERT_TRUE(NAME_DefineWord("w.one", channels));
  struct Run {
    int prefix;
    const CommandEntry* row;
  };
  auto find = [](const char* text, int prefix, const CommandEntry** row) {
    Run run{prefix, nullptr};
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    CBF_SetParseText(text);
    const int ok = CBF_TryCall(
        [](void* argument) {
          auto* r = static_cast<Run*>(argument);
          r->row = NAME_FindRowByPrefix(r->prefix);
        },
        &run);
    CBF_SetExecutionMode(mode);
    *row = run.row;
    return ok ? std::string() : std::string(WIN_MessageHelpKey());
  };
  const CommandEntry* row = nullptr;
  EXPECT_EQ(find("ONE", 'w', &row), "");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->label, "w.one");
  EXPECT_EQ(find("", 'w', &row), "");
  EXPECT_EQ(row, nullptr);
  EXPECT_EQ(find("TWO", 'w', &row), "##cbf_invcomm");
}

}  // namespace

namespace {

TEST_F(ChannelNamesTest, AddressWidthOfTheAddressColumns) {
  ANA_SetupListColumns();
  ANA_SetAddressWidth(17);
  EXPECT_EQ(ANA_FindMasterItem("Address")->width, 17);
  EXPECT_EQ(ANA_FindMasterItem("aaddress")->width, 17);
  EXPECT_EQ(ANA_FindMasterItem("CYcle")->width, 7);
  ANA_SetAddressWidth(12);
  EXPECT_EQ(ANA_FindMasterItem("Address")->width, 12);
  EXPECT_EQ(ANA_FindMasterItem("aaddress")->width, 12);
}

}  // namespace

namespace {

TEST_F(ChannelNamesTest, TimingModesChooseTheChannelDisplay) {
  ANA_ItemConfig().jaxtel = true;
  ANA_ItemConfig().jaxtelConfigured = true;
  ANA_ItemConfig().jaxtelDigital = true;
  ANA_SetupListColumns();
  struct Case {
    const char* items;
    ItemDisplayFn display;
    int width;
  };
  for (const Case& c : {Case{"Jaxtel.00", &NAME_ShowByName, 5}, Case{"%Timing Jaxtel.00", &NAME_ShowTiming, 2},
                        Case{"%HighLow Jaxtel.00", &NAME_ShowLevel, 4}}) {
    itemtest::g_trace.kind = static_cast<int>(TraceKind::Jaxtel);
    ASSERT_EQ(Run(c.items), "") << c.items;
    ASSERT_EQ(Count(), 1) << c.items;
    EXPECT_EQ(Array()[0].display, c.display) << c.items;
    EXPECT_EQ(Array()[0].width, c.width) << c.items;
  }
}

}  // namespace

namespace {

TEST_F(ChannelNamesTest, PortAndSocChannelsByPrefix) {
  ANA_ItemConfig().variantFlags = 0x10;
  ANA_ItemConfig().portAnalyzer = true;
  ANA_SetupListColumns();
  const ListItem* port = NAME_Lookup("P.12");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->channel, 12);
  // The multiplexed channels from 512 on are read through the trace's
  // channel map; there is no channel beyond 1055.
  const ListItem* multiplexed = NAME_Lookup("P.1055");
  ASSERT_NE(multiplexed, nullptr);
  EXPECT_EQ(multiplexed->channel, 1055);
  EXPECT_EQ(multiplexed->byteIndex, 255);
  EXPECT_EQ(NAME_Lookup("P.1056"), nullptr);
  char name[32];
  EXPECT_EQ(NAME_FindByBit(12, name), port);
  EXPECT_STREQ(name, "p.12");
  EXPECT_EQ(NAME_GetBitFlags(12), port->attributes);

  ANA_ItemConfig() = ItemConfig{};
  ANA_ItemConfig().probe = true;
  ANA_SetupListColumns();
  EXPECT_EQ(NAME_Lookup("P.12"), nullptr);
  const ListItem* soc = NAME_Lookup("S.5");
  ASSERT_NE(soc, nullptr);
  EXPECT_EQ(soc->channel, 5 + 32);
  EXPECT_NE(NAME_Lookup("X.3"), nullptr);
}

}  // namespace
