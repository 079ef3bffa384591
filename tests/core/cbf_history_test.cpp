// The argument histories of value items: a typed line that ran hands the
// argument of every value item with a history to that history; the item's
// softkey then inserts the entries, newest first.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/toolsvc.h"
#include "core/zev.h"
#include "tests/core/cbf_fixture.h"

namespace {

using Added = std::vector<std::pair<int, std::string>>;

// The histories the tool services answer from while a test runs: what was
// added in order, and per history its entries, newest last.
Added g_added;
std::map<int, std::vector<std::string>> g_lists;

void Add(int history, const char* text, int length) {
  std::string t(text, static_cast<std::size_t>(length));
  g_added.emplace_back(history, t);
  g_lists[history].push_back(t);
}
std::string Entry(int history, std::size_t age) {
  const std::vector<std::string>& l = g_lists[history];
  return age < l.size() ? l[l.size() - 1 - age] : std::string();
}

// A test command of its own with an HLL-expression item: reads one word
// and accepts the item.
CommandEntry kExpressionItems[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, " <expr>  ", kCbfHistoryHll, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int Expression(std::uintptr_t) {
  CBF_SkipBlanks();
  CBF_Push(kExpressionItems);
  std::size_t c = CBF_ParseCursor();
  while (CBF_ParseText()[c] && CBF_ParseText()[c] != ' ') ++c;
  CBF_SetParseCursor(c);
  CBF_Accept(&kExpressionItems[1]);
  CBF_EndOfArgs();
  return 1;
}
int Address(std::uintptr_t) {
  CBF_RangeArg(0x100 | 0x200);
  CBF_EndOfArgs();
  return 1;
}
int File(std::uintptr_t) {
  char path[kPathBuffer];
  CBF_FileArg(path, 4);
  CBF_EndOfArgs();
  return 1;
}
CommandEntry kTable[] = {
    {kCmdCommand, "A", nullptr, "    A    ", 0, &Address, nullptr},
    {kCmdCommand, "F", nullptr, "    F    ", 0, &File, nullptr},
    {kCmdCommand, "H", nullptr, "    H    ", 0, &Expression, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class CbfHistoryTest : public CbfTest {
 protected:
  void SetUp() override {
    CbfTest::SetUp();
    FILE_Init();
    DEV_Debugger()->rootTable = kTable;
    g_added.clear();
    g_lists.clear();
    ToolServices services = saved_;
    services.historyAddArgument = &Add;
    services.historyArgumentEntry = &Entry;
    TOOL_RegisterServices(services);
  }
  void TearDown() override {
    TOOL_RegisterServices(saved_);
    CbfTest::TearDown();
  }
  // The row of the top level's table that carries the label.
  static const CommandEntry* Item(const char* label) {
    for (const CommandEntry* r = CBF_TopLevel().table; r && r->flags; ++r)
      if (r->label && std::string(r->label) == label) return r;
    return nullptr;
  }

  ToolServices saved_ = TOOL_Services();
};

TEST_F(CbfHistoryTest, TypedLinesThatRanFillTheHistoryOfTheirValueItems) {
  struct Case {
    const char* line;
    bool typed;
    Added added;  // what the line adds
  };
  const Case cases[] = {
      {"A 0x1000", true, {{kCbfHistoryAddress, "0x1000"}}},
      {"A 0x100--0x1FF", true, {{kCbfHistoryRange, "0x100--0x1FF"}}},
      {"F start.cmm", true, {{kCbfHistoryAddress, "start.cmm"}}},
      {"H  counter+1", true, {{kCbfHistoryHll, "counter+1"}}},
      // A failed line and a program line add nothing.
      {"A 0x1000 0x2000", true, {}},
      {"A 0x3000", false, {}},
      {"H script", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_added.clear();
    if (c.typed) {
      Type(c.line);
    } else {
      CBF_Execute(c.line);
    }
    EXPECT_EQ(g_added, c.added);
  }
  // A script line is a program line too.
  g_added.clear();
  CBF_ExecuteScriptLine("A 0x4000", 0);
  EXPECT_EQ(g_added, Added{});
}

TEST_F(CbfHistoryTest, AValueItemsSoftkeyInsertsItsEntriesNewestFirst) {
  for (const char* line : {"A 0x1000", "F start.cmm", "A 0x2000", "A 0x100--0x1FF"}) Type(line);
  Preview("A ");
  const CommandEntry* address = Item("<address>");
  ASSERT_NE(address, nullptr);
  // Newest first, one older at each press, the newest again past the oldest.
  for (const char* want : {"A 0x2000", "A start.cmm", "A 0x1000", "A 0x2000"}) {
    CBF_InsertSoftkey(address);
    EXPECT_EQ(CBF_TypedText(), want);
  }
  // Another item starts at its own newest entry.
  const CommandEntry* range = Item(" <range> ");
  ASSERT_NE(range, nullptr);
  CBF_InsertSoftkey(range);
  EXPECT_EQ(CBF_TypedText(), "A 0x100--0x1FF");
  // Typing in between starts the item at its newest entry again.
  Preview("A ");
  CBF_InsertSoftkey(address);
  CBF_InsertSoftkey(address);
  EXPECT_EQ(CBF_TypedText(), "A start.cmm");
  Preview("A ");
  CBF_InsertSoftkey(address);
  EXPECT_EQ(CBF_TypedText(), "A 0x2000");
  // An item without a history, or with an empty one, leaves the line.
  Preview("A ");
  const CommandEntry* value = Item(" <value> ");
  ASSERT_NE(value, nullptr);
  CBF_InsertSoftkey(value);
  EXPECT_EQ(CBF_TypedText(), "A ");
  Preview("H ");
  CBF_InsertSoftkey(Item(" <expr>  "));
  EXPECT_EQ(CBF_TypedText(), "H ");
}

}  // namespace
