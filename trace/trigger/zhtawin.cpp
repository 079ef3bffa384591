// The trigger-state window of the timing-analyser compiler (CTUSTATUS):
// how the last compiled program uses the trigger unit: its levels,
// counters, flags and the four multiplexer inputs of every level.  The
// texts are computed at each redraw from the program record.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "trace/trigger/zhta.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

using namespace zhta;

// The record of the last compile of either target (the integrator's when
// it was the last one compiled).
const ZhtaProgramRecord* Shown() {
  // Each record carries its own compiled flag and serial, and the strictly larger serial wins.
  // With serial 4 in zh and 5 in hv the result is hv; with equal serials it is zh. The null
  // result, when neither was compiled, is what makes the text functions below answer "unused".
  const ZhtaState& s = ZHTA_State();
  const ZhtaProgramRecord& hv = s.record[1];
  const ZhtaProgramRecord& zh = s.record[0];
  if (hv.compiled && (!zh.compiled || hv.serial > zh.serial)) return &hv;
  if (zh.compiled) return &zh;
  return nullptr;
}

// The multiplexer table starts at column 8 and gives each level 20 columns, so four levels end at
// column 88, inside this width.
constexpr int kColumns = 90;
constexpr int kLines = 30;
// The dim attribute of what is unused.
constexpr std::uint32_t kAttrDim = kAttrNotCurrent;

// One field of the layout: its text at a column, dim when unused.
void Field(int column, int width, const std::string& text, bool dim) {
  // WIN_PrintPadded fills the whole width, which overwrites what the previous redraw left there.
  // The attribute goes back to plain so that the blanks written by the later clear to end of line
  // are not dim.
  WIN_SetColumn(column);
  WIN_SetAttribute(dim ? kAttrDim : kAttrPlain);
  WIN_PrintPadded(text.c_str(), width);
  WIN_SetAttribute(kAttrPlain);
}

void Heading(int column, const char* text) {
  WIN_SetColumn(column);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(text);
  WIN_SetAttribute(kAttrPlain);
}

// The four blocks: levels, counters, flags and the multiplexer table.
int Draw(WindowRecord&) {
  // The body area must be selected before the cursor is read, since the first and last line are
  // taken from it. Headings and blank lines are skipped when the area is full, while the loops
  // over entries return at once.
  WIN_SelectArea(kAreaBody);
  const int y0 = WIN_Cursor().firstLine;
  const int last = WIN_Cursor().lastLine;
  int line = y0;
  auto next = [&]() -> bool {
    if (line > last) return false;
    WIN_GoTo(0, line++);
    WIN_SetAttribute(kAttrPlain);
    return true;
  };
  auto end = [] { WIN_ClearToEol(' '); };
  bool dim = false;
  // The comma keeps both calls under the condition: without a free line neither the heading nor
  // the clearing may run, as the cursor still stands on the previous line.
  if (next()) Heading(0, "  levels"), end();
  for (int l = 0; l < kMaxLevels; ++l) {
    // Leaving here skips the final WIN_ClearRest, which has nothing to do because no line is left.
    if (!next()) return 1;
    dim = false;
    const std::string text = GetObjectTextLevel(l, &dim);
    Field(2, 40, text, dim);
    end();
  }
  if (next()) end();
  if (next()) Heading(0, "  countername     value          type"), end();
  for (int k = 0; k < kCounterSlots; ++k) {
    if (!next()) return 1;
    dim = false;
    const std::string name = GetObjectTextCountername(k, &dim);
    Field(2, 16, name, dim);
    dim = false;
    const std::string value = GetObjectTextCountervalue(k, &dim);
    Field(18, 15, value, dim);
    dim = false;
    const std::string type = GetObjectTextCountertype(k, &dim);
    Field(33, 8, type, dim);
    end();
  }
  if (next()) end();
  if (next()) Heading(0, "flagname"), end();
  for (int f = 0; f < kFlagSlots; ++f) {
    if (!next()) return 1;
    dim = false;
    const std::string name = GetObjectTextFlagname(f, &dim);
    Field(2, 40, name, dim);
    end();
  }
  if (next()) end();
  if (next()) Heading(0, "MUX usage"), end();
  if (next()) {
    static const char* kLevels[] = {"level0", "level1", "level2", "level3"};
    // The columns are 8, 28, 48 and 68. The fields of the table rows below use the same formula,
    // so both must change together.
    for (int l = 0; l < kMaxLevels; ++l) Heading(8 + 20 * l, kLevels[l]);
    end();
  }
  for (int m = 0; m < kMuxes; ++m) {
    if (!next()) return 1;
    // This table and kLevels hold four names, so kMuxes and kMaxLevels must not exceed 4.
    static const char* kMuxNames[] = {"MUX0", "MUX1", "MUX2", "MUX3"};
    Heading(0, kMuxNames[m]);
    for (int l = 0; l < kMaxLevels; ++l) {
      dim = false;
      const std::string text = GetObjectTextMuxassign(l, m, &dim);
      Field(8 + 20 * l, 20, text, dim);
    }
    end();
  }
  // Blanks the lines under the last block, which could still show older text in a tall window.
  if (line <= last) {
    WIN_GoTo(0, line);
    WIN_ClearRest();
  }
  return 1;
}

}  // namespace

// Like the other text functions, this one calls Shown() itself and so follows the latest compile.
// A level out of range is treated as an unused one, and the number stays in front: level 2 without
// a text gives "2: unused".
std::string GetObjectTextLevel(int level, bool* dim) {
  *dim = false;
  const ZhtaProgramRecord* r = Shown();
  const std::string head = std::to_string(level) + ": ";
  if (!r || level < 0 || level >= kMaxLevels || !r->levels[level]) {
    *dim = true;
    return head + "unused";
  }
  return head + r->levels[level];
}

// A null name marks a free slot. The value and type functions repeat this test, so the three
// columns of a counter agree on whether it is used.
std::string GetObjectTextCountername(int slot, bool* dim) {
  *dim = false;
  const ZhtaProgramRecord* r = Shown();
  if (!r || slot < 0 || slot >= kCounterSlots || !r->counters[slot].name) {
    *dim = true;
    return "unused";
  }
  return r->counters[slot].name;
}

// Time counters go through the time formatter, others are printed in decimal with a trailing
// point, so a maximum of 1000 becomes "1000.". A free slot gives an empty text, as the name column
// already says "unused".
std::string GetObjectTextCountervalue(int slot, bool* dim) {
  *dim = false;
  const ZhtaProgramRecord* r = Shown();
  if (!r || slot < 0 || slot >= kCounterSlots || !r->counters[slot].name) {
    *dim = true;
    return "";
  }
  const ZhtaCounterInfo& c = r->counters[slot];
  if (c.kind == kKindTime) {
    char text[64];
    FMT_TimeTrim(text, static_cast<std::int64_t>(c.maximum));
    return text;
  }
  return std::to_string(c.maximum) + ".";
}

std::string GetObjectTextCountertype(int slot, bool* dim) {
  *dim = false;
  const ZhtaProgramRecord* r = Shown();
  if (!r || slot < 0 || slot >= kCounterSlots || !r->counters[slot].name) {
    *dim = true;
    return "";
  }
  switch (r->counters[slot].kind) {
    case kKindEvent: return "EVENT";
    case kKindExtern: return "EXTERN";
    default: return "TIME";
  }
}

std::string GetObjectTextFlagname(int slot, bool* dim) {
  *dim = false;
  const ZhtaProgramRecord* r = Shown();
  if (!r || slot < 0 || slot >= kFlagSlots || !r->flags[slot]) {
    *dim = true;
    return "unused";
  }
  return r->flags[slot];
}

// Indices out of range give "interror" undimmed, which keeps a wrong call apart from an input that
// is merely unused. Here an empty string, not a null pointer, means unused.
std::string GetObjectTextMuxassign(int level, int mux, bool* dim) {
  *dim = false;
  if (level < 0 || level >= kMaxLevels || mux < 0 || mux >= kMuxes) return "interror";
  const ZhtaProgramRecord* r = Shown();
  if (!r || r->mux[level][mux].empty()) {
    *dim = true;
    return "unused";
  }
  return r->mux[level][mux];
}

int ZHTA_OpenCtuStatus() {
  // One title line: the command that opened the window.
  WindowRecord* w = WIN_Define(kDefTextPane | kDefReusable, 0, 1, 0, 0, 0);
  if (!w) return 1;
  // The window stores no program data. Any update requests a full redraw, and Draw then fetches
  // the texts again, so a new compile shows up without further notice.
  w->draw = &Draw;
  w->update = [](WindowRecord& window) { window.redraw |= kRedrawFull; };
  w->contentWidth = kColumns;
  w->contentHeight = kLines;
  w->requestedWidth = kColumns;
  w->requestedHeight = kLines;
  WIN_Open();
  return 1;
}
