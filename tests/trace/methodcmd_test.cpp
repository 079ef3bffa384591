// The command groups of the trace methods on the simulator: every group's
// rows (kind and flags, names, softkey label, value and help key, in their
// order) and a run of the sub-commands the groups share (the state commands,
// the arming options and RESet) on each method, with the answer, the state
// byte and what the method's state window shows set after each line, against
// the copies in fixtures/methodrows/.  record.sh there writes the copies again
// from the current code (KVN_METHODROWS_RECORD names the folder to write to).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/golden_copy.h"
#include "trace/art.h"
#include "trace/core/tracemethod.h"
#include "trace/fdxtrace.h"
#include "trace/logger.h"
#include "trace/methods/la.h"
#include "trace/methods/onchip.h"
#include "trace/methods/snoop.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

const std::string kGoldens = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/methodrows/";

std::string Text(const char* text) { return text ? "'" + std::string(text) + "'" : std::string("-"); }

// The rows of a table; a folder's rows are those of its own table, which is
// not one of the method's.
std::string Rows(const CommandEntry* table) {
  std::ostringstream out;
  for (const CommandEntry* row = table; row->flags != 0; ++row) {
    out << std::hex << row->flags << std::dec << " " << Text(row->shortName) << " " << Text(row->longName) << " "
        << Text(row->label);
    if (CBF_Kind(*row) == kCmdNested) out << " folder";
    else out << " value " << row->value << (row->handler ? " handler" : " no handler");
    out << " help " << Text(row->helpKey) << "\n";
  }
  return out.str();
}

void Compare(const std::string& name, const std::string& record) { CompareWithCopy(kGoldens, "KVN_METHODROWS_RECORD", name, record); }

class MethodRows : public SimDebuggerTest {};

TEST_F(MethodRows, AreTheRecordedOnes) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  const std::pair<const char*, const CommandEntry*> groups[] = {
      {"logger", LOGGER_CommandTable}, {"snoop", SNOOP_CommandTable}, {"art", ART_CommandTable},
      {"la", LA_CommandTable},         {"onchip", ONCHIP_CommandTable}, {"fdx", FDX_TraceRows},
  };
  for (const auto& [name, table] : groups) Compare(std::string("rows-") + name, Rows(table));
}

// ---- The shared sub-commands run on every method -----------------------------------------------------

std::string Trim(const char* text) {
  std::string t = text ? text : "";
  const auto first = t.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

WindowRecord* ElementWindow() {
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); w && w->geometry.elements) return w;
  return nullptr;
}

// The check boxes and radio buttons the window shows set: their labels, a
// radio button's with its row.
std::vector<std::string> ShownSet() {
  std::vector<std::string> shown;
  WindowRecord* w = ElementWindow();
  if (!w) return {"no window"};
  WIN_DrawAll(1);
  const ElementEntry* list = w->openElements ? w->openElements : w->geometry.elements;
  const std::uint32_t mask = w->openElements ? w->openElementMask : w->geometry.elementMask;
  for (const ElementEntry* e = list; e && e->enable; ++e) {
    const bool radio = e->kind == 2 || e->kind == 7;
    if (!(e->enable & mask) || (e->kind != 1 && !radio) || !e->value) continue;
    // The state the display is sent, as the window's cells show it too.
    if (!(WIN_ElementState(*e) & 1)) continue;
    std::string label = Trim(WIN_ElementLabel(*e));
    if (radio) label += "@" + std::to_string(e->row);
    shown.push_back(label);
  }
  return shown;
}

bool Shows(const std::vector<std::string>& shown, const std::string& label) {
  for (const std::string& s : shown)
    if (s == label) return true;
  return false;
}

struct Method {
  const char* name;
  const char* prefix;
  int index;
  std::vector<const char*> setup;
  const char* window;
  bool armOptionsLocked;  // AutoInit, SelfArm and AUTOTEST refuse
};

const Method kMethods[] = {
    {"logger", "LOGGER", kTraceMethodLogger, {"LOGGER.RESet", "LOGGER.Mode Create ON", "LOGGER.SIZE 16.", "LOGGER.ADDRESS SD:0x10002000"},
     "LOGGER.STATE", false},
    {"snoop", "SNOOP", kTraceMethodSnooper, {"SNOOP.RESet", "SNOOP.SIZE 16."}, "SNOOP.STATE", false},
    {"la", "LA", kTraceMethodLa, {"LA.RESet", "LA.SIZE 16."}, "LA.STATE", false},
    {"art", "ART", kTraceMethodArt, {"Trace.METHOD ART", "ART.RESet", "ART.SIZE 16."}, "ART.STATE", true},
    {"fdx", "FDX", kTraceMethodFdx, {"FDX.RESet", "FDX.TRACECHANNEL D:0x10000++0x3FF", "FDX.SIZE 16."}, "FDX", false},
};

// The sub-commands in the order they run, each after the method's prefix.
const char* const kRun[] = {
    "AutoArm OFF", "AutoArm ON", "AA",         "AutoInit ON", "AutoInit OFF", "SelfArm ON", "SelfArm OFF",
    "AUTOTEST ON", "ATEST OFF",  "DISable",    "OFF",         "Arm",          "OFF",        "DISable",
    "Arm",         "Init",       "SnapShot",   "OFF",         "TEST",         "OFF",        "AutoInit ON",
    "Arm",         "OFF",        "Init 1.",    "RESet",
};

class SharedSubCommands : public SimDebuggerTest, public ::testing::WithParamInterface<Method> {};

TEST_P(SharedSubCommands, RunAsRecordedAndShowTheirState) {
  const Method& m = GetParam();
  WIN_SetDisplayMaximum(200, 80, 1, 1);
  WIN_SetScreenSize(200, 80);
  ASSERT_EQ(Run("SYStem.Up"), "");
  for (const char* line : m.setup) ASSERT_EQ(Run(line), "") << line;
  ASSERT_EQ(Run(m.window), "");
  const TraceMethodHooks* hooks = TRACE_MethodHooks(m.index);
  ASSERT_TRUE(hooks && hooks->state);
  std::ostringstream record;
  std::map<std::string, std::vector<std::string>> after;
  std::map<std::string, std::string> answer;
  for (const char* command : kRun) {
    const std::string line = std::string(m.prefix) + "." + command;
    const std::string error = Run(line);
    const std::vector<std::string> shown = ShownSet();
    record << line << " -> " << Text(error.c_str()) << " state " << hooks->state() << " shows";
    for (const std::string& s : shown) record << " " << s;
    record << "\n";
    after[command] = shown;
    answer[command] = error;
  }
  Compare(std::string("run-") + m.name, record.str());

  // The arming options show what the lines set; locked ones refuse and
  // leave the option as it was.
  EXPECT_FALSE(Shows(after["AutoArm OFF"], "AutoArm"));
  EXPECT_TRUE(Shows(after["AutoArm ON"], "AutoArm"));
  EXPECT_EQ(answer["Init 1."], "##cbf_nomorearg") << "a state command takes no argument";
  if (m.armOptionsLocked) {
    for (const char* locked : {"AutoInit ON", "SelfArm ON", "AUTOTEST ON"})
      EXPECT_NE(answer[locked], "") << locked;
    EXPECT_FALSE(Shows(after["AutoInit ON"], "AutoInit"));
    EXPECT_FALSE(Shows(after["SelfArm ON"], "SelfArm"));
    return;
  }
  EXPECT_TRUE(Shows(after["AutoInit ON"], "AutoInit"));
  EXPECT_FALSE(Shows(after["AutoInit OFF"], "AutoInit"));
  EXPECT_TRUE(Shows(after["SelfArm ON"], "SelfArm"));
  EXPECT_FALSE(Shows(after["SelfArm OFF"], "SelfArm"));
  EXPECT_TRUE(Shows(after["AUTOTEST ON"], "SelfArm")) << "AUTOTEST is SelfArm's old name";
  EXPECT_FALSE(Shows(after["ATEST OFF"], "SelfArm"));
  // RESet brings the options back to their defaults.
  EXPECT_TRUE(Shows(after["RESet"], "AutoArm"));
  EXPECT_FALSE(Shows(after["RESet"], "AutoInit"));
  EXPECT_FALSE(Shows(after["RESet"], "SelfArm"));
}

INSTANTIATE_TEST_SUITE_P(Methods, SharedSubCommands, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<Method>& info) { return std::string(info.param.name); });

}  // namespace
