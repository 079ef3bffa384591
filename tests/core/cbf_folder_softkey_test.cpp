// Softkey folders: a folder opened from the first row is a level of its own,
// whose "previous" key leads back to the row it was opened from.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/core/cbf_fixture.h"

namespace {

using Strings = std::vector<std::string>;

CommandEntry kFolderRows[] = {
    {kCmdSubCommand, "RESET", nullptr, "  RESet  ", 0, nullptr, nullptr},
    {kCmdSubCommand, "TASK", nullptr, "  TASK   ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The debugger's commands of the fixture, with a folder among them.
CommandEntry kRootWithFolder[] = {
    {kCmdGroup, "SYS", "SYSTEM", " SYStem  ", CBF_TableValue(cbftest::kSysTable), &CBF_SubCommand, "emu:sys"},
    {kCmdNested, nullptr, nullptr, "run ctrl ", CBF_TableValue(kFolderRows), nullptr, nullptr},
    {kCmdCommand, "GO", nullptr, "   Go    ", 3, nullptr, "emu:go"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class FolderSoftkeyTest : public CbfTest {
 protected:
  void SetUp() override {
    CbfTest::SetUp();
    saved_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kRootWithFolder;
  }
  void TearDown() override {
    DEV_Debugger()->rootTable = saved_;
    CbfTest::TearDown();
  }
  std::vector<SoftkeySlot> Keys() {
    std::vector<SoftkeySlot> keys(6);
    CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), static_cast<int>(keys.size()));
    return keys;
  }
  static Strings Labels(const std::vector<SoftkeySlot>& keys) {
    Strings out;
    for (const SoftkeySlot& k : keys) out.emplace_back(CBF_SoftkeyLabel(k));
    return out;
  }
  CommandEntry* saved_ = nullptr;
};

const std::string kBlank = "         ";

TEST_F(FolderSoftkeyTest, PreviousLeadsBackOutOfAFolderOpenedAtThePrompt) {
  Preview("");
  std::vector<SoftkeySlot> first = Keys();
  ASSERT_EQ(Labels(first), (Strings{" SYStem  ", "run ctrl ", "   Go    ", kBlank, kBlank, "previous "}));
  EXPECT_TRUE(first[5].locked) << "the first row has nothing to go back to";

  CBF_PressSoftkey(first[1]);
  std::vector<SoftkeySlot> folder = Keys();
  EXPECT_EQ(Labels(folder), (Strings{"  RESet  ", "  TASK   ", kBlank, kBlank, kBlank, "previous "}));
  EXPECT_FALSE(folder[5].locked) << "\"previous\" is locked in the folder";
  EXPECT_EQ(CBF_TopLevel().table, kFolderRows);

  // "previous" closes the folder: the first row again, its "previous" locked.
  CBF_PressSoftkey(folder[5]);
  EXPECT_EQ(CBF_TopLevel().table, kRootWithFolder);
  std::vector<SoftkeySlot> back = Keys();
  EXPECT_EQ(Labels(back), Labels(first));
  EXPECT_TRUE(back[5].locked);
  // A press on the locked key changes nothing.
  CBF_PressSoftkey(back[5]);
  EXPECT_EQ(CBF_TopLevel().table, kRootWithFolder);
  EXPECT_EQ(CBF_TypedText(), "");
}

TEST_F(FolderSoftkeyTest, AKeyOfTheFolderStillActsAfterTheFolderWasLeftAndOpenedAgain) {
  Preview("");
  CBF_PressSoftkey(Keys()[1]);
  CBF_PressSoftkey(Keys()[5]);
  CBF_PressSoftkey(Keys()[1]);
  CBF_PressSoftkey(Keys()[0]);
  EXPECT_EQ(CBF_TypedText(), "RESET ");
}

TEST_F(FolderSoftkeyTest, PreviousOfAFolderOpenedBehindTypedTextGoesBackToThatLevel) {
  Preview("SYS.");
  ASSERT_EQ(CBF_TopLevel().table, cbftest::kSysTable);
  const int column = CBF_GetCursorColumn();
  // The folder of the first row, pushed behind the typed group.
  SoftkeySlot key{&kRootWithFolder[1], false};
  CBF_PressSoftkey(key);
  ASSERT_EQ(CBF_TopLevel().table, kFolderRows);
  std::vector<SoftkeySlot> folder = Keys();
  EXPECT_FALSE(folder[5].locked);
  CBF_PressSoftkey(folder[5]);
  EXPECT_EQ(CBF_TopLevel().table, cbftest::kSysTable);
  EXPECT_EQ(CBF_GetCursorColumn(), column);
  EXPECT_EQ(CBF_TypedText(), "SYS.");
}

}  // namespace
