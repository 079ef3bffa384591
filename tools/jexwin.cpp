// The list windows of the stimuli generator: the analog inputs (IN.VIEW)
// and outputs (OUT.VIEW) in volts with a bar each, and the pin names
// (NAME.LIST).  The input view reads every input on each redraw.  In the
// output view a press selects a channel and a drag from the end of its bar
// sets the output; a double click on an output or a name presets the
// command that sets it.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tools/jex.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr int kBarColumns = 50;  // 0 to 5 V, a tick every 0.5 V
constexpr int kOutputBarColumn = 9 + 1 + 6 + 1 + 1;  // label, volts, no mode

// The output view's pointer: the selected channel (-1 none) and whether a
// drag sets it.
struct OutputPointer {
  int channel = -1;
  bool dragging = false;
};
OutputPointer g_outPointer;

// "2.490V" of an 8-bit code (code x 10 / 514 volts).
std::string Volts(int code) {
  const int millivolts = code * 10000 / 514;
  char text[16];
  std::snprintf(text, sizeof text, "%d.%03dV", millivolts / 1000, millivolts % 1000);
  return text;
}

int BarCells(int code) { return std::clamp(code * kBarColumns / 257, 0, kBarColumns); }

std::string Bar(int code) { return std::string(static_cast<std::size_t>(BarCells(code)), '#'); }

// The smallest code whose bar ends at the column (the column behind the
// last '#'), within 0..255.
int CodeAtColumn(int column) {
  const int cells = std::clamp(column - kOutputBarColumn, 0, kBarColumns);
  return std::min((cells * 257 + kBarColumns - 1) / kBarColumns, 255);
}

// The output of a body line of the output view (line 0 is the scale).
int OutputOfLine(int line) { return line >= 1 && line <= 4 ? line - 1 : -1; }

// The pin of a line of the name list: the pins with a default name in order.
int PinOfNameLine(int line) {
  int row = 0;
  for (int pin = 0; pin < kJexPinCount; ++pin) {
    if (!JEX_Pins()[static_cast<std::size_t>(pin)].defaultName[0]) continue;
    if (row++ == line) return pin;
  }
  return -1;
}

std::string Line(int pin, int code, const char* suffix) {
  std::string line = JEX_Pins()[static_cast<std::size_t>(pin)].label;
  line += " " + Volts(code) + " " + suffix + " " + Bar(code);
  return line;
}

std::string Scale(std::size_t indent) {
  std::string line(indent, ' ');
  for (int t = 0; t <= 10; ++t) line += t == 10 ? "|" : "|    ";
  return line;
}

int DrawLines(WindowRecord& w, const std::vector<std::string>& lines) {
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  w.contentHeight = static_cast<int>(lines.size());
  int widest = 1;
  for (const std::string& l : lines) widest = std::max(widest, static_cast<int>(l.size()));
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - c.firstLine + w.geometry.scrollLine);
    WIN_GoTo(0, y);
    WIN_SetAttribute(kAttrBody);
    if (row < lines.size()) WIN_PutTextView(lines[row]);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  w.contentWidth = widest;
  return 1;
}

int DrawInputs(WindowRecord& w) { return DrawLines(w, JEX_InputViewLines()); }
int DrawOutputs(WindowRecord& w) { return DrawLines(w, JEX_OutputViewLines()); }
int DrawNames(WindowRecord& w) { return DrawLines(w, JEX_NameListLines()); }

int OutputEvent(WindowRecord& w, int code) {
  const WinPointer& p = WIN_Pointer();
  switch (code) {
    case 2: {  // press: select the channel; a press at its value starts a drag
      g_outPointer = OutputPointer{};
      const int channel = OutputOfLine(p.contentLine);
      if (channel < 0) return 0;
      WIN_SetInputFocus(w);
      g_outPointer.channel = channel;
      const int value = kOutputBarColumn + BarCells(JEX_State().outputCodes[static_cast<std::size_t>(channel)]);
      g_outPointer.dragging = std::abs(p.contentColumn - value) <= 1;
      return 1;
    }
    case 8: {  // motion with the button held: the output follows the pointer
      if (!g_outPointer.dragging || g_outPointer.channel < 0) return 0;
      const std::size_t n = static_cast<std::size_t>(g_outPointer.channel);
      const int wanted = CodeAtColumn(p.contentColumn);
      if (BarCells(wanted) != BarCells(JEX_State().outputCodes[n])) {
        JEX_SendAnalogOut(g_outPointer.channel, wanted);
        w.redraw |= kRedrawFull;
      }
      return 1;
    }
    case 3: {  // release
      const bool dragged = g_outPointer.dragging;
      g_outPointer.dragging = false;
      return dragged ? 1 : 0;
    }
    case 4: {  // double click: the command that sets the output
      const int channel = OutputOfLine(p.contentLine);
      if (channel < 0) return 0;
      CBF_SetTypedText("OUT.S O" + std::to_string(channel) + " ", -1);
      return 1;
    }
    default:
      return 0;
  }
}

int NameEvent(WindowRecord&, int code) {
  if (code != 4) return 0;
  const int pin = PinOfNameLine(WIN_Pointer().contentLine);
  if (pin < 0) return 0;
  CBF_SetTypedText(std::string("NAME.S ") + JEX_Pins()[static_cast<std::size_t>(pin)].defaultName + " ", -1);
  return 1;
}

int Open(int (*draw)(WindowRecord&), const char* name, WinEventHandler events = nullptr) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = draw;
  if (events) w->elementCommand = events;
  w->name = name;
  WIN_Open();
  return 1;
}

}  // namespace

std::vector<std::string> JEX_InputViewLines() {
  std::vector<std::string> lines{Scale(9 + 1 + 6 + 1 + 7 + 1)};
  for (int n = 0; n < 8; ++n) {
    const int mode = JEX_State().inputModes[static_cast<std::size_t>(n)];
    const char* suffix = mode == 2 ? "(diff) " : mode == 3 ? "(pdiff)" : "       ";
    lines.push_back(Line(kJexFirstInput + n, JEX_ReadInput(n, mode), suffix));
  }
  return lines;
}

std::vector<std::string> JEX_OutputViewLines() {
  std::vector<std::string> lines{Scale(9 + 1 + 6 + 1 + 1)};
  for (int n = 0; n < 4; ++n) lines.push_back(Line(kJexFirstOutput + n, JEX_State().outputCodes[static_cast<std::size_t>(n)], ""));
  return lines;
}

std::vector<std::string> JEX_NameListLines() {
  std::vector<std::string> lines;
  for (const JexPin& p : JEX_Pins()) {
    if (!p.defaultName[0]) continue;
    std::string line = p.defaultName;
    line.resize(9, ' ');
    lines.push_back(line + p.userName);
  }
  return lines;
}

int JEX_OpenInputView(std::uintptr_t) {
  CBF_EndOfArgs();
  return Open(&DrawInputs, "_jex_in");
}

int JEX_OpenOutputView(std::uintptr_t) {
  CBF_EndOfArgs();
  g_outPointer = OutputPointer{};
  return Open(&DrawOutputs, "_jex_out", &OutputEvent);
}

int JEX_OpenNameList(std::uintptr_t) {
  CBF_EndOfArgs();
  return Open(&DrawNames, "_jex_names", &NameEvent);
}
