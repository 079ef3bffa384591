// The list windows of the stimuli generator: the analog inputs (IN.VIEW)
// and outputs (OUT.VIEW) in volts with a bar each, and the pin names
// (NAME.LIST).  The input view reads every input on each redraw.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tools/jex.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kBarColumns = 50;  // 0 to 5 V, a tick every 0.5 V

// "2.490V" of an 8-bit code (code x 10 / 514 volts).
std::string Volts(int code) {
  const int millivolts = code * 10000 / 514;
  char text[16];
  std::snprintf(text, sizeof text, "%d.%03dV", millivolts / 1000, millivolts % 1000);
  return text;
}

std::string Bar(int code) {
  const int n = std::clamp(code * kBarColumns / 257, 0, kBarColumns);
  return std::string(static_cast<std::size_t>(n), '#');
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

int Open(int (*draw)(WindowRecord&), const char* name) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, 0);
  if (!w) return 1;
  w->draw = draw;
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
  return Open(&DrawOutputs, "_jex_out");
}

int JEX_OpenNameList(std::uintptr_t) {
  CBF_EndOfArgs();
  return Open(&DrawNames, "_jex_names");
}
