// The state windows of the trace methods against their recorded copies: for
// each method the window is opened on the simulator (ONCHIP on the box
// emulator), and every cell it draws, every element's place, label, text,
// state and command, and what a click on each check box, radio button and
// field issues and shows after it are compared with the copy in
// fixtures/statewin/.  record.sh there writes the copies again from the
// current code (KVN_STATEWIN_RECORD names the folder to write them to).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/golden_copy.h"
#include "trace/methods/onchip.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

const std::string kGoldens = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/statewin/";

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '\\' || c == '\'') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The window that shows elements, topmost first.
WindowRecord* ElementWindow() {
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); w && w->geometry.elements) return w;
  return nullptr;
}

const ElementEntry* List(const WindowRecord& w) { return w.openElements ? w.openElements : w.geometry.elements; }
std::uint32_t Mask(const WindowRecord& w) { return w.openElements ? w.openElementMask : w.geometry.elementMask; }

// The drawn cells: each line's text, then its attributes as runs.
std::string Cells(WindowRecord& w) {
  WIN_DrawAll(1);
  std::ostringstream out;
  // The content only: the rest of the buffer is filler.
  const int width = std::min(w.bufferWidth - w.bufferLeft, w.contentWidth);
  const int height = std::min(w.bufferHeight - w.bufferTop, w.contentHeight);
  out << "cells " << width << "x" << height << "\n";
  for (int y = 0; y < height; ++y) {
    std::string text;
    std::string runs;
    std::uint32_t last = 0xFFFFFFFFu;
    int count = 0;
    const auto flush = [&] {
      if (count == 0) return;
      char run[32];
      std::snprintf(run, sizeof run, " %X*%d", last, count);
      runs += run;
    };
    for (int x = 0; x < width; ++x) {
      const std::uint32_t cell = w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x];
      text += static_cast<char>(cell & 0xFF);
      const std::uint32_t attribute = cell >> 8;
      if (attribute != last) {
        flush();
        last = attribute;
        count = 0;
      }
      ++count;
    }
    flush();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << Quoted(text) << "\n  attr" << runs << "\n";
  }
  return out.str();
}

// Check boxes, radio buttons (with a label or plain) and fields.
bool Clickable(const ElementEntry& e) {
  return e.kind == 1 || e.kind == 2 || e.kind == 7 || e.kind == 5 || e.kind == 20;
}
bool Pressable(const ElementEntry& e) { return Clickable(e) || e.kind == 3; }

// What the element's handler answers for its state.
int Shows(const ElementEntry& e) {
  ElementValueArgs args;
  args.call = ElementCall::State;
  return e.value(e, args);
}

// Every element of the window: its index, kind, place, label, text, state,
// meter and the command it issues (a typed "16." for fields).
std::string Elements(const WindowRecord& w) {
  std::ostringstream out;
  const int level = SCR_DriverLevel();
  int index = 0;
  for (const ElementEntry* e = List(w); e && e->enable; ++e) {
    if (!(e->enable & Mask(w))) continue;
    const bool counted = WIN_ElementCounted(*e, level);
    out << (counted ? std::to_string(index++) : std::string("-")) << " kind " << e->kind << " at " << e->row << ","
        << e->column << "-" << e->endColumn << "," << e->endRow << " enable " << e->enable << " word " << e->valueWord
        << " label " << Quoted(WIN_ElementLabel(*e) ? WIN_ElementLabel(*e) : "")
        << (WIN_ElementLabelDisabled(*e) ? " disabled" : "");
    if (e->value) {
      int state = 0;
      out << " text " << Quoted(WIN_ElementValueText(*e, 256, &state, true)) << " textstate " << state;
      out << " shows " << Shows(*e);
    }
    if (Pressable(*e) && e->kind != 5 && e->kind != 20) out << " state " << WIN_ElementState(*e);
    if (e->kind == 18 && e->value) {
      ElementValueArgs args;
      args.call = ElementCall::Meter;
      e->value(*e, args);
      out << " meter " << args.state << "/" << args.first << "/" << args.second;
    }
    if (Pressable(*e)) {
      bool run = false;
      const std::string command = WIN_BuildElementCommand(*e, "16.", &run);
      out << " issues " << (run ? Quoted(command) : std::string("none"));
    }
    out << "\n";
  }
  return out.str();
}

const ElementEntry* Counted(const WindowRecord& w, int wanted) {
  return WIN_FindElement(List(w), Mask(w), wanted);
}

// A click on each check box, radio button and field (a typed "16."), in
// order: the command it issues and the element's state and text after it.
std::string Clicks(WindowRecord& w) {
  std::ostringstream out;
  const int level = SCR_DriverLevel();
  int count = 0;
  for (const ElementEntry* e = List(w); e && e->enable; ++e)
    if ((e->enable & Mask(w)) && WIN_ElementCounted(*e, level)) ++count;
  for (int i = 0; i < count; ++i) {
    const ElementEntry* e = Counted(w, i);
    if (!e || !Clickable(*e)) continue;
    const bool field = e->kind == 5 || e->kind == 20;
    bool run = false;
    const std::string command = WIN_BuildElementCommand(*e, field ? "16." : "", &run);
    WIN_SetElementEvent(i, field ? "16." : "");
    WIN_ElementCommand(w, kElementUsed);
    WIN_DrawAll(1);
    const ElementEntry* after = Counted(w, i);
    out << "click " << i << " issues " << (run ? Quoted(command) : std::string("none"));
    if (after) {
      if (!field) out << " state " << WIN_ElementState(*after);
      if (after->value) out << " shows " << Shows(*after);
      int state = 0;
      if (after->value) out << " text " << Quoted(WIN_ElementValueText(*after, 256, &state, true));
    }
    out << "\n";
  }
  return out.str();
}

struct Case {
  const char* name;
  std::vector<const char*> setup;  // before the window opens
  const char* open;
  std::vector<const char*> later;  // settings shown in a second picture
};

std::string Picture(const char* title) {
  WindowRecord* w = ElementWindow();
  if (!w) return std::string("no window at ") + title + "\n";
  return std::string("== ") + title + "\ntitle " + Quoted(w->title) + " help " +
         Quoted(w->helpKey) + "\n" + Cells(*w) + Elements(*w);
}

// Opens the window, takes its pictures and clicks its elements; returns the
// whole record.
template <class RunFn>
std::string Record(const Case& c, RunFn run) {
  WIN_SetDisplayMaximum(200, 80, 1, 1);
  WIN_SetScreenSize(200, 80);
  std::string record;
  for (const char* line : c.setup) EXPECT_EQ(run(line), "") << line;
  EXPECT_EQ(run(c.open), "") << c.open;
  record += Picture("opened");
  for (const char* line : c.later) EXPECT_EQ(run(line), "") << line;
  if (!c.later.empty()) record += Picture("set");
  if (WindowRecord* w = ElementWindow()) {
    record += "== clicks\n" + Clicks(*w);
    record += Picture("clicked");
  }
  return record;
}

void Compare(const std::string& name, const std::string& record) { CompareWithCopy(kGoldens, "KVN_STATEWIN_RECORD", name, record); }

// ---- The methods on the simulator ----------------------------------------------------------------

const Case kSimCases[] = {
    {"logger", {"SYStem.Up", "LOGGER.RESet"}, "LOGGER.STATE",
     {"LOGGER.Mode Create ON", "LOGGER.SIZE 8.", "LOGGER.ADDRESS SD:0x10002000", "LOGGER.TimeStamp Up", "LOGGER.AutoArm ON"}},
    {"snoop", {"SYStem.Up", "SNOOP.RESet"}, "SNOOP.STATE",
     {"SNOOP.SIZE 64.", "SNOOP.Mode Stack", "SNOOP.AutoInit ON", "SNOOP.TDelay 5."}},
    {"la", {"SYStem.Up", "LA.RESet"}, "LA.STATE", {"LA.Mode Stack", "LA.AutoArm ON"}},
    {"art", {"SYStem.Up", "Trace.METHOD ART", "ART.RESet"}, "ART.STATE", {"ART.SIZE 32.", "ART.Mode Stack"}},
    {"fdx", {"SYStem.Up", "FDX.RESet", "FDX.TRACECHANNEL D:0x10000++0x3FF"}, "FDX", {"FDX.SIZE 16.", "FDX.Arm"}},
    {"ocp",
     {"SYStem.Up", "SYStem.CONFIG TIOCPBASE 0x10004000", "Data.Set D:0x10004000 %Long 0x21",
      "Data.Set D:0x10004FB4 %Long 0", "Data.Set D:0x10004FE0 %Long 0x20", "Data.Set D:0x10004FE4 %Long 0x71",
      "Data.Set D:0x10004FE8 %Long 0x09", "OCP.RESET"},
     "OCP.state",
     {"OCP.DP L4_3G", "OCP.TI DSP", "OCP.TON 0x100 MC WRITE MRT DMA", "OCP.ON"}},
    {"cts", {"SYStem.Up", "CTS.RESet"}, "CTS.state", {"CTS.Mode Memory"}},
    {"ctscache", {"SYStem.Up", "CTS.RESet", "CTS.CACHE.RESet"}, "CTS.CACHE.state", {}},
    {"perf", {"SYStem.Up", "PERF.RESet"}, "PERF", {"PERF.METHOD StopAndGo", "PERF.Mode FUNCTION", "PERF.Gate 250.ms"}},
};

class StateWindowGolden : public SimDebuggerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(StateWindowGolden, DrawsAndIssuesAsRecorded) {
  const Case& c = GetParam();
  Compare(c.name, Record(c, [](const char* line) { return Run(line); }));
}

INSTANTIATE_TEST_SUITE_P(Methods, StateWindowGolden, ::testing::ValuesIn(kSimCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- ONCHIP on the box emulator ------------------------------------------------------------------

class OnchipStateWindowGolden : public BoxEmulatorTest {};

TEST_F(OnchipStateWindowGolden, DrawsAndIssuesAsRecorded) {
  // A debug interface with on-chip trace control, the system up.
  EMU_SelectMessageEntry(0x20);
  EMU_System().systemState = kSysUp;
  EMU_DeviceState().onchipTraceConfig = 20;
  ONCHIP_Reset();
  const Case c{"onchip", {}, "ONCHIP.STATE", {"ONCHIP.AutoInit ON", "ONCHIP.TDelay 3."}};
  Compare(c.name, Record(c, [](const char* line) { return simtest::Run(line); }));
}

}  // namespace
