// The tools' services as the core sees them: defaults while a tool is not
// registered, a registration that leaves entries null, and the editor's
// button rows that reach the registered handlers.
#include <cstdint>
#include <string>

#include "core/filearg.h"
#include "core/toolsvc.h"
#include "tests/support/kvn_test.h"
#include "tools/hostreg.h"

namespace {

std::uintptr_t g_saved = 0;
int SaveButton(std::uintptr_t value) {
  g_saved = value;
  return 5;
}
std::size_t ThreeCommands() { return 3; }

class ToolServicesTest : public KvnTest {
 protected:
  void TearDown() override {
    COM_RegisterHost();  // the program's own services again
    KvnTest::TearDown();
  }
};

TEST_F(ToolServicesTest, WithoutToolsEveryEntryAnswersAsIfTheToolWereAbsent) {
  TOOL_RegisterServices({});
  const ToolServices& s = TOOL_Services();
  EXPECT_EQ(s.historyCommandCount(), 0u);
  EXPECT_EQ(s.historyCommandAt(0), "");
  EXPECT_EQ(s.historyPrevious("typed"), "");
  EXPECT_EQ(s.historyRunEntry(0), 0);
  EXPECT_EQ(s.editFindSlot("kvn.men"), -1);
  EXPECT_EQ(s.editSlotText(0), "");
  std::string text = "kept", name = "kept";
  EXPECT_FALSE(s.editGetWindowText(nullptr, text, name));
  EXPECT_EQ(text, "kept");
  const FileKind kind{};
  EXPECT_EQ(s.editOpenSourceWindow(kind, "kvn.men"), nullptr);
  EXPECT_EQ(s.helpForArea(1001), 0);
  EXPECT_EQ(s.windowCommand(0, "WINCLEAR"), 0);
  EXPECT_EQ(TOOL_EditSave(1), 0);
  // The entries without an answer are there and do nothing.
  s.helpInit();
  s.historyLogCommand("PRINT 1");
  s.logWriteCommand("PRINT 1", 0);
  s.printWindow();
  s.icPeerIdle();
}

TEST_F(ToolServicesTest, NullEntriesOfARegistrationKeepTheirDefaults) {
  ToolServices partial;
  partial.historyCommandCount = &ThreeCommands;
  partial.editSave = &SaveButton;
  TOOL_RegisterServices(partial);
  const ToolServices& s = TOOL_Services();
  EXPECT_EQ(s.historyCommandCount(), 3u);
  EXPECT_EQ(s.historyCommandAt(2), "");
  EXPECT_EQ(s.editFindSlot("kvn.dlg"), -1);
  EXPECT_EQ(TOOL_EditSave(0x1234), 5);
  EXPECT_EQ(g_saved, 0x1234u);
  // Buttons that were not registered answer 0 and call nothing.
  g_saved = 0;
  EXPECT_EQ(TOOL_EditSaveAs(1), 0);
  EXPECT_EQ(TOOL_EditCompile(1), 0);
  EXPECT_EQ(g_saved, 0u);
}

TEST_F(ToolServicesTest, ARegistrationReplacesTheOneBefore) {
  ToolServices first;
  first.historyCommandCount = &ThreeCommands;
  TOOL_RegisterServices(first);
  TOOL_RegisterServices({});
  EXPECT_EQ(TOOL_Services().historyCommandCount(), 0u);
}

}  // namespace
