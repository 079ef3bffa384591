// Breakpoints across the load of another program: those set by a symbol or
// a line are resolved again in the new program (or deleted when it has no
// such symbol or line), those set by a plain address stay where they are;
// one message names what became of each.
#include "emu/emubreakload.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emusymhooks.h"

namespace {

// The breakpoints that one name set: all code locations of a function, or
// the ranges of one address text; a plain address is a group of its own.
struct Group {
  std::string function;
  std::string text;
  std::vector<std::size_t> slots;
};

bool UserEntry(const BreakpointEntry& e) {
  return e.state != 0 && !(e.options & (kBpOptTemporary | kBpOptStep));
}

std::string AddressText(const AddressValue& start, const AddressValue* end) {
  char buffer[96];
  const int n = end ? EMU_FormatAddressRange(buffer, &start, end) : EMU_FormatAddress(buffer, &start);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string EntryAddress(const BreakpointEntry& e) { return AddressText(e.start, e.range ? &e.end : nullptr); }

// Where the group's name now points; empty when the new program has none.
std::vector<BreakpointRange> Resolve(const Group& g) {
  if (!g.function.empty()) {
    std::vector<BreakpointRange> out;
    const EmuFunctionCode code = EMU_Symbols().functionCode(g.function);
    if (code.function)
      for (const AddressValue& a : code.locations) out.push_back({a, a, false});
    return out;
  }
  // The text as Break.Set reads its address argument; a text that names
  // nothing is an outcome here, not an error to show.
  const CbfQuietErrors quiet;
  const int kind = CBF_EvaluateAddressText(g.text.c_str(), 0x10B300);
  return kind ? EMU_BreakpointRanges(kind) : std::vector<BreakpointRange>{};
}

// A new entry like the template at the range.
void SetLike(const BreakpointEntry& t, const BreakpointRange& r) {
  BreakpointSetArgs a;
  a.start = r.start;
  a.end = r.end;
  a.hasEnd = r.range;
  a.types = t.types | t.qualifiers;
  a.options = t.options | kBpArgNoPlan;
  a.data = (t.options & kBpOptData) ? &t.data : nullptr;
  a.condition = (t.options & kBpOptCondition) ? t.condition.c_str() : nullptr;
  a.conditionKind = t.conditionKind;
  a.commands = (t.options & kBpOptCommand) ? t.commands.c_str() : nullptr;
  a.commandResume = t.commandResume;
  a.task = t.task;
  a.count = t.countLimit;
  a.countExpression = t.countExpression.empty() ? nullptr : t.countExpression.c_str();
  const std::uint64_t value = t.dataValue, value2 = t.dataValue2;
  if (t.types & kBpValueKinds) {
    a.dataValue = &value;
    if (t.valueRange) a.dataValue2 = &value2;
  }
  a.function = t.function.empty() ? nullptr : t.function.c_str();
  a.addressText = t.addressText.empty() ? nullptr : t.addressText.c_str();
  EMU_SetBreakpoint(a);
}

// A variable's breakpoint keeps the variable in the function that gives its
// address or range: the message names the variable.
std::string ShownName(const std::string& text) {
  for (const char* wrap : {"V.ADDRESS(\"", "V.RANGE(\""}) {
    const std::string w = wrap;
    if (text.size() > w.size() + 2 && text.compare(0, w.size(), w) == 0 && text.compare(text.size() - 2, 2, "\")") == 0)
      return text.substr(w.size(), text.size() - w.size() - 2);
  }
  return text;
}

bool SameRanges(const std::vector<BreakpointEntry>& before, const std::vector<BreakpointRange>& after) {
  if (before.size() != after.size()) return false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> a, b;
  for (const BreakpointEntry& e : before) a.emplace_back(e.start.offset, e.end.offset);
  for (const BreakpointRange& r : after) b.emplace_back(r.start.offset, r.end.offset);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

std::string EMU_SymbolsLoadedHook() {
  BreakpointTable& table = EMU_MainBreakpointTable();
  EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
  std::vector<Group> groups;
  for (const std::uint32_t slot : table.sorted) {
    const BreakpointEntry& e = table.entries[slot];
    if (!UserEntry(e)) continue;
    Group* found = nullptr;
    if (!e.function.empty() || !e.addressText.empty())
      for (Group& g : groups)
        if (g.function == e.function && g.text == (e.function.empty() ? e.addressText : std::string()))
          found = &g;
    if (!found) {
      Group g;
      g.function = e.function;
      if (g.function.empty()) g.text = e.addressText;
      groups.push_back(std::move(g));
      found = &groups.back();
    }
    found->slots.push_back(slot);
  }
  if (groups.empty()) return {};

  std::vector<std::string> fates;
  bool changed = false;
  for (const Group& g : groups) {
    if (g.function.empty() && g.text.empty()) {
      fates.push_back(EntryAddress(table.entries[g.slots.front()]) + " kept");
      continue;
    }
    const std::string name = g.function.empty() ? ShownName(g.text) : g.function;
    std::vector<BreakpointEntry> before;
    for (const std::size_t slot : g.slots) before.push_back(table.entries[slot]);
    const std::vector<BreakpointRange> ranges = Resolve(g);
    if (SameRanges(before, ranges)) {
      fates.push_back(name + " kept at " + EntryAddress(before.front()));
      continue;
    }
    for (const std::size_t slot : g.slots) EMU_FreeBreakpointEntry(table, slot);
    changed = true;
    if (ranges.empty()) {
      fates.push_back(name + " deleted: not found");
      continue;
    }
    for (const BreakpointRange& r : ranges) SetLike(before.front(), r);
    // The address as the table holds it.
    BreakpointRange first = ranges.front();
    EMU_NormalizeBreakpointRange(&first.start, &first.end, before.front().types | before.front().qualifiers);
    std::string fate = name + " moved to " + AddressText(first.start, first.range ? &first.end : nullptr);
    if (ranges.size() > 1) fate += " and " + std::to_string(ranges.size() - 1) + " more";
    fates.push_back(fate);
  }
  if (changed) {
    EMU_PlanBreakpoints(0);
    EMU_CommitBreakpointChange();
  }
  std::string message = "breakpoints: ";
  for (std::size_t i = 0; i < fates.size(); ++i) message += (i ? "; " : "") + fates[i];
  return message;
}
