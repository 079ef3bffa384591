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
#include "window/winelem.h"

namespace {

using namespace zhta;

// The record of the last compile of either target (the integrator's when
// it was the last one compiled).
const ZhtaProgramRecord* Shown() {
  const ZhtaState& s = ZHTA_State();
  const ZhtaProgramRecord& hv = s.record[1];
  const ZhtaProgramRecord& zh = s.record[0];
  if (hv.compiled && (!zh.compiled || hv.serial > zh.serial)) return &hv;
  if (zh.compiled) return &zh;
  return nullptr;
}

constexpr int kStaticKind = 0;
constexpr int kTextKind = 11;

// The field of an element: what it shows and its index (level * 4 + mux).
enum Field : int { kLevel = 1, kCounterName, kCounterValue, kCounterType, kFlagName, kMux };

int FieldValue(const ElementEntry& entry, ElementValueArgs& args) {
  if (args.call == ElementCall::Query) return 0;
  if (args.call != ElementCall::Text) return 0;
  const int field = entry.number / 100;
  const int index = entry.number % 100;
  bool dim = false;
  std::string text;
  switch (field) {
    case kLevel: text = GetObjectTextLevel(index, &dim); break;
    case kCounterName: text = GetObjectTextCountername(index, &dim); break;
    case kCounterValue: text = GetObjectTextCountervalue(index, &dim); break;
    case kCounterType: text = GetObjectTextCountertype(index, &dim); break;
    case kFlagName: text = GetObjectTextFlagname(index, &dim); break;
    case kMux: text = GetObjectTextMuxassign(index / 4, index % 4, &dim); break;
    default: break;
  }
  if (dim) args.state = 3;
  return WIN_PutElementText(args, text);
}

std::vector<ElementEntry>& Layout() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  auto label = [](const char* text, int row, int column, int width) {
    ElementEntry e = WIN_PlacedElement(kStaticKind, 0, text, row, column, width, nullptr, nullptr);
    e.enable = 1;
    list.push_back(e);
  };
  auto field = [](int field, int index, int row, int column, int width) {
    ElementEntry e = WIN_PlacedElement(kTextKind, 100 * field + index, nullptr, row, column, width, nullptr,
                                       &FieldValue);
    e.enable = 1;
    list.push_back(e);
  };
  label("  levels", 0, 0, 20);
  for (int l = 0; l < kMaxLevels; ++l) field(kLevel, l, 1 + l, 2, 40);
  label("\tcountername     value          type", 6, 0, 60);
  for (int k = 0; k < kCounterSlots; ++k) {
    field(kCounterName, k, 7 + k, 2, 16);
    field(kCounterValue, k, 7 + k, 18, 15);
    field(kCounterType, k, 7 + k, 33, 8);
  }
  label("flagname", 11, 0, 20);
  for (int f = 0; f < kFlagSlots; ++f) field(kFlagName, f, 12 + f, 2, 40);
  label("MUX usage", 15, 0, 20);
  static const char* kLevels[] = {"level0", "level1", "level2", "level3"};
  static const char* kMuxNames[] = {"MUX0", "MUX1", "MUX2", "MUX3"};
  for (int l = 0; l < kMaxLevels; ++l) label(kLevels[l], 16, 8 + 20 * l, 20);
  for (int m = 0; m < kMuxes; ++m) {
    label(kMuxNames[m], 17 + m, 0, 8);
    for (int l = 0; l < kMaxLevels; ++l) field(kMux, 4 * l + m, 17 + m, 8 + 20 * l, 20);
  }
  list.push_back(ElementEntry{});
  return list;
}

}  // namespace

std::string GetObjectTextLevel(int level, bool* dim) {
  const ZhtaProgramRecord* r = Shown();
  const std::string head = std::to_string(level) + ": ";
  if (!r || level < 0 || level >= kMaxLevels || !r->levels[level]) {
    *dim = true;
    return head + "unused";
  }
  return head + r->levels[level];
}

std::string GetObjectTextCountername(int slot, bool* dim) {
  const ZhtaProgramRecord* r = Shown();
  if (!r || slot < 0 || slot >= kCounterSlots || !r->counters[slot].name) {
    *dim = true;
    return "unused";
  }
  return r->counters[slot].name;
}

std::string GetObjectTextCountervalue(int slot, bool* dim) {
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
  const ZhtaProgramRecord* r = Shown();
  if (!r || slot < 0 || slot >= kFlagSlots || !r->flags[slot]) {
    *dim = true;
    return "unused";
  }
  return r->flags[slot];
}

std::string GetObjectTextMuxassign(int level, int mux, bool* dim) {
  if (level < 0 || level >= kMaxLevels || mux < 0 || mux >= kMuxes) return "interror";
  const ZhtaProgramRecord* r = Shown();
  if (!r || r->mux[level][mux].empty()) {
    *dim = true;
    return "unused";
  }
  return r->mux[level][mux];
}

int ZHTA_OpenCtuStatus() {
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = [](WindowRecord& window) { return WIN_RefreshContent(window); };
  w->update = [](WindowRecord& window) { window.redraw |= kRedrawFull; };
  w->geometry.elements = Layout().data();
  w->geometry.elementMask = 1;
  w->title = "  ctustatus";
  WIN_LayoutHeight(*w);
  w->requestedWidth = 90;
  w->requestedHeight = 30;
  WIN_Open();
  return 1;
}
