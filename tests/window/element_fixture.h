// Fixture for the element tests: a window of elements opened on the
// recording display, the debugger device with a TRACE command that remembers
// its argument, value handlers and the element tables that the cases share.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/window/draw_fixture.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/winelem.h"

namespace {

// Static storage lets the const tables below point at these bytes through `.state`, so a case
// changes what an element shows by writing a byte. Both group children use byte 1, which the
// second entry of kChecks uses too.
std::uint8_t g_bytes[8];
std::int32_t g_number;
std::string g_handlerText;

const CommandEntry kRowTrace = {kCmdCommand, "TR", "TRACE", "Trace", 0, nullptr, nullptr};
// Differs from kRowTrace in its names and in the extra flag bit 0x40; neither row has a handler.
const CommandEntry kRowLocked = {kCmdCommand | 0x40, "LK", "LOCKED", "Locked", 0, nullptr, nullptr};

// Reads g_handlerText at each call, so a case may change the text after its window is open. Calls
// other than Text return 0 and leave the buffer alone.
int TextHandler(const ElementEntry&, ElementValueArgs& args) {
  if (args.call != ElementCall::Text) return 0;
  std::snprintf(args.buffer, args.capacity, "%s", g_handlerText.c_str());
  // Counts what was stored, not what was wanted: "label" with capacity 4 leaves "lab" and returns
  // 3, where snprintf itself returns 5.
  return static_cast<int>(std::strlen(args.buffer));
}

// Answers a Meter call with fixed numbers and 1, so the expected picture depends on no state.
int MeterHandler(const ElementEntry&, ElementValueArgs& args) {
  if (args.call != ElementCall::Meter) return 0;
  args.state = 1;
  args.first = 20;
  args.second = 150;
  return 1;
}

// A TRACE command of the debugger device that remembers its ON/OFF argument.
int g_traceSwitch = -1;
// Stores 1 for ON and 0 for OFF; the starting -1 therefore means that the command has not run.
int TraceCommand(std::uintptr_t) {
  std::uint8_t flag = 0;
  CBF_OnOffKeywordArg(&flag);
  CBF_EndOfArgs();
  g_traceSwitch = flag;
  return 1;
}
// Not const because the device's rootTable is a pointer to modifiable entries. The zero row ends
// the table.
CommandEntry kTestRoot[] = {
    {kCmdCommand, "TRACE", nullptr, "  TRACE  ", 0, &TraceCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class ElementTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // Must be read before the next line replaces it, or TearDown would have nothing to restore.
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kTestRoot;
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    std::memset(g_bytes, 0, sizeof g_bytes);
    g_number = 0;
    g_handlerText.clear();
    g_traceSwitch = -1;
  }
  void TearDown() override {
    DEV_Debugger()->rootTable = savedRoot_;
    DrawTest::TearDown();
  }
  CommandEntry* savedRoot_ = nullptr;
  // Only the pointer to `list` is stored, so the table must outlive the window; callers pass
  // static tables.
  WindowRecord* OpenElements(const ElementEntry* list, std::uint32_t flags = kDefElements) {
    WIN_SetDefiningCommand("Dialog", "");
    WindowRecord* w = WIN_Define(flags, 0, 1, 0, 0, 0);
    w->geometry.elements = list;
    // Every bit is set, so an element shows whichever enable bit it uses.
    w->geometry.elementMask = 0xFFFFFFFFu;
    WIN_Open();
    return w;
  }
};

// ---- A group of two radio buttons ---------------------------------------------------------------------------

[[maybe_unused]] const ElementEntry kGroupChildren[] = {
    {.enable = 1, .endColumn = 8, .kind = 2, .valueWord = 1, .entry = &kRowTrace, .state = &g_bytes[1]},
    {.enable = 1, .endColumn = 8, .kind = 2, .valueWord = 2, .entry = &kRowTrace, .state = &g_bytes[1]},
    {},
};
// ---- Control states ------------------------------------------------------------------------

[[maybe_unused]] const ElementEntry kChecks[] = {
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 0x01, .entry = &kRowTrace, .command = "A",
     .state = &g_bytes[0]},
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 0x01, .entry = &kRowTrace, .command = "B",
     .state = &g_bytes[1]},
    {.enable = 1, .endColumn = 10, .kind = 1, .valueWord = 0x01, .entry = &kRowLocked, .command = "C",
     .state = &g_bytes[2]},
    {.enable = 1, .endColumn = 10, .kind = 2, .valueWord = 3, .entry = &kRowTrace, .command = "RADIX Decimal",
     .state = &g_bytes[3]},
    {.enable = 1, .endColumn = 20, .kind = 18, .value = &MeterHandler},
    {.enable = 1, .endColumn = 20, .kind = 10, .value = &TextHandler, .valueWord = 4, .command = "SET "},
    {},
};

}  // namespace
