// Fixture of the list item tests: the item parser behind a test command "L"
// of the debugger device, a trace described by the test (kind, timestamps,
// bus width), and stand-in operations on every column so that availability
// is decided by the rules and not by missing operations.
#pragma once

#include <string>
#include <vector>

#include "tests/support/core_fixture.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"

namespace itemtest {

// What the test command read: the argument mode and use word it passes.
extern int g_mode;
extern int g_use;
extern int g_capacity;
// The trace the parser sees.
extern ItemTraceInfo g_trace;

// One column as the tests compare it: name (blanks kept) and width.
struct Column {
  std::string name;
  int width;
  int mask;
  bool operator==(const Column&) const = default;
};
void PrintTo(const Column& c, std::ostream* os);

}  // namespace itemtest

class ItemsTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs "L <args>"; "" when it succeeded, else the error key.
  static std::string Run(const std::string& args);
  // Runs a whole command line of the test table ("ALIST ...").
  static std::string Command(const std::string& line);
  // The columns of the last run (condition slots included).
  static std::vector<itemtest::Column> Columns();
  // Column names, blanks trimmed.
  static std::vector<std::string> Names();
  static const std::vector<ListItem>& Array();
  static int Count();
  // The debugger's own command table, and the test table.
  static CommandEntry* DebuggerRoot();
  static CommandEntry* TestRoot();
};
