// Script macros and events: the three macro scopes, macro expansion, the ON
// and GLOBALON registrations and the commands that ON CMD creates.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/parstate.h"
#include "core/zevint.h"

namespace {

constexpr int kDeclareMax = 19;
constexpr int kExpandPasses = 10;

void ListPlain(const ScriptMacro& macro, std::string& out) {
  out = macro.name;
  out += '=';
  out += macro.value ? macro.value : "";
}

void DeleteNothing(ScriptMacro&) {}

std::uint32_t LetterBit(const char* name) {
  const unsigned char c = static_cast<unsigned char>(name && *name ? *name : 'A');
  return 1u << ((c - 'A') & 31);
}

// The macro of that name visible in the scope, and the frame that holds it.
ScriptMacro* Find(const char* name, int scope, int* frameOut) {
  if (!name) return nullptr;
  auto search = [&](int index, bool skipPrivate) -> ScriptMacro* {
    for (ScriptMacro* m = ZevFrame(index).macros; m; m = m->next) {
      if (skipPrivate && m->isPrivate) continue;
      if (std::strcmp(m->name, name) == 0) {
        if (frameOut) *frameOut = index;
        return m;
      }
    }
    return nullptr;
  };
  if (scope == 1) return ZevFrame(0).macroLock ? nullptr : search(0, false);
  if (scope == 2) return ZevTop().macroLock ? nullptr : search(g_zev.top, false);
  bool passed = false;
  for (int i = g_zev.top; i >= 0; --i) {
    const ScriptFrame& f = ZevFrame(i);
    if (f.macroLock) break;
    if (ScriptMacro* m = search(i, passed)) return m;
    if (f.kind == FRAME_SCRIPT || f.kind == FRAME_GOSUB) passed = true;
  }
  return nullptr;
}

void StoreValue(ScriptMacro& macro, int frame, const char* value) {
  const std::size_t n = std::min(std::strlen(value ? value : ""), kZevMacroValueMax);
  if (!macro.value || macro.capacity < n + 1) {
    // Room for a little growth, so that a counter does not take new room
    // from the level's pool at each change.
    const std::size_t room = std::min<std::size_t>((n + 1 + 24) & ~static_cast<std::size_t>(7), kZevMacroValueMax + 1);
    macro.value = static_cast<char*>(ZEV_FrameAlloc(ZevFrame(frame), room));
    macro.capacity = static_cast<std::uint16_t>(room);
  }
  std::memmove(macro.value, value ? value : "", n);
  macro.value[n] = '\0';
}

ScriptMacro* LinkMacro(int frame, const char* name, std::size_t size) {
  ScriptFrame& f = ZevFrame(frame);
  void* block = ZEV_FrameAlloc(f, std::max(size, sizeof(ScriptMacro)));
  std::memset(block, 0, std::max(size, sizeof(ScriptMacro)));
  auto* m = new (block) ScriptMacro();
  std::snprintf(m->name, sizeof m->name, "%s", name ? name : "");
  m->next = f.macros;
  f.macros = m;
  ZevNoteMacroChange();
  return m;
}

// A macro reference of a line, "&name" or "&(name)", that starts where the
// scan stopped and ends at `end`; the name from nameStart to nameEnd.
struct MacroRefSpan {
  std::size_t nameStart = 0;
  std::size_t nameEnd = 0;
  std::size_t end = 0;
};

// Moves `i` to the next reference at or after it, keeping the quote state;
// false at the end of the line.
bool NextMacroRef(const std::string& line, std::size_t& i, bool& quoted, MacroRefSpan& ref) {
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (c != '&' || i + 1 >= line.size()) {
      ++i;
      continue;
    }
    std::size_t nameStart = i + 1;
    std::size_t nameEnd = nameStart;
    std::size_t refEnd = nameStart;
    if (line[nameStart] == '(') {
      const std::size_t close = line.find(')', nameStart + 1);
      if (close == std::string::npos) {
        ++i;
        continue;
      }
      nameStart = nameStart + 1;
      nameEnd = close;
      refEnd = close + 1;
    } else {
      while (nameEnd < line.size() && ZevIsNameChar(line[nameEnd])) ++nameEnd;
      refEnd = nameEnd;
    }
    if (nameEnd == nameStart) {
      ++i;
      continue;
    }
    ref = MacroRefSpan{nameStart, nameEnd, refEnd};
    return true;
  }
  return false;
}

// A macro's value as it goes into the line: inside quotes its quotes are
// doubled (into `doubled`).
std::string_view ValueInLine(std::string_view value, bool quoted, std::string& doubled) {
  if (!quoted || value.find('"') == std::string_view::npos) return value;
  for (char v : value) {
    if (v == '"') doubled += '"';
    doubled += v;
  }
  return doubled;
}

// The quoting state in front of `start`, and where the scan goes on.
std::size_t QuotedUpTo(const std::string& line, std::size_t start, bool& quoted) {
  quoted = false;
  std::size_t i = 0;
  for (; i < start && i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
  }
  return i;
}

// One pass over the line from `start`: replaces the references (at most
// `limit`); true when one was replaced.
bool ExpandPass(std::string& line, std::size_t start, int limit) {
  bool replaced = false;
  bool quoted = false;
  std::size_t i = QuotedUpTo(line, start, quoted);
  MacroRefSpan span;
  while (NextMacroRef(line, i, quoted, span)) {
    const std::size_t nameStart = span.nameStart, nameEnd = span.nameEnd, refEnd = span.end;
    // A name longer than a macro's is no macro's.
    const std::size_t length = nameEnd - nameStart;
    const ScriptMacro* m = nullptr;
    if (length < kZevMacroNameMax) {
      char name[kZevMacroNameMax + 1];
      name[0] = '&';
      line.copy(name + 1, length, nameStart);
      name[length + 1] = '\0';
      m = Find(name, 0, nullptr);
    }
    if (!m) {
      i = refEnd;
      continue;
    }
    std::string doubled;
    const std::string_view value = ValueInLine(m->value ? m->value : "", quoted, doubled);
    if (line.size() - (refEnd - i) + value.size() > kZevLineMax) WIN_Error("#cbf_linetoolong");
    line.replace(i, refEnd - i, value);
    i += value.size();
    replaced = true;
    if (--limit == 0) break;
  }
  return replaced;
}

// The first word of the line (up to a blank or tab) and where it ends.
std::string_view FirstWord(const std::string& line, std::size_t* end) {
  std::size_t i = 0;
  while (i < line.size() && ZevIsBlank(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !ZevIsBlank(line[i])) ++i;
  if (end) *end = i;
  return std::string_view(line).substr(start, i - start);
}

// Whether the word is the upper-case keyword, its letters in either case.
bool WordIs(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

// Whether the token at i is a macro assignment: "&" and a "=" before the
// next blank.
bool IsAssignmentAt(const std::string& line, std::size_t i) {
  if (i >= line.size() || line[i] != '&') return false;
  const std::size_t blank = line.find_first_of(" \t", i);
  const std::size_t eq = line.find('=', i);
  return eq != std::string::npos && (blank == std::string::npos || eq < blank);
}

// A RePeaT line that repeats a macro assignment ("RePeaT 3. &i=&i+1"): the
// offset of the assignment, which is expanded anew before each pass, or
// npos.  The assignment follows the command word or its count.
std::size_t RepeatedAssignment(const std::string& line, std::string_view word, std::size_t wordEnd) {
  std::string_view command = word;
  // Behind a device prompt ("B::").
  if (const std::size_t colons = command.find("::"); colons != std::string_view::npos) command.remove_prefix(colons + 2);
  if (!WordIs(command, "RPT") && !WordIs(command, "REPEAT")) return std::string::npos;
  std::size_t i = wordEnd;
  for (int token = 0; token < 2; ++token) {
    while (i < line.size() && ZevIsBlank(line[i])) ++i;
    if (IsAssignmentAt(line, i)) return i;
    while (i < line.size() && !ZevIsBlank(line[i])) ++i;
  }
  return std::string::npos;
}

// The CMD events: the dynamic command rows.
void LockDynamicGroup(bool locked) {
  if (locked) {
    ZEV_CommandTable[0].flags |= kCmdLocked;
  } else {
    ZEV_CommandTable[0].flags &= ~kCmdLocked;
  }
}

int AddCommandRow(const char* command) {
  ZevDynamicCommands& d = g_zev.dynamic;
  // A row of the same name that is still valid is used again.
  for (int i = 0; i < d.used; ++i) {
    CommandEntry& row = d.rows[static_cast<std::size_t>(i)];
    if (!(row.flags & kCmdDisabled) && std::strcmp(d.names[static_cast<std::size_t>(i)].data(), command) == 0) return i;
  }
  int slot = -1;
  for (int i = 0; i < d.used && slot < 0; ++i) {
    if (d.rows[static_cast<std::size_t>(i)].flags & kCmdDisabled) slot = i;
  }
  if (slot < 0) {
    if (d.used >= kZevDynamicCommands) WIN_Error("#zev_stackov");
    slot = d.used++;
  }
  auto& name = d.names[static_cast<std::size_t>(slot)];
  std::snprintf(name.data(), name.size(), "%s", command);
  // The softkey label: the name centred in 9 blanks.
  auto& label = d.labels[static_cast<std::size_t>(slot)];
  const std::size_t n = std::min<std::size_t>(std::strlen(name.data()), 9);
  const std::size_t left = (9 - n) / 2;
  label.fill(' ');
  std::memcpy(label.data() + left, name.data(), n);
  label[9] = '\0';
  d.rows[static_cast<std::size_t>(slot)] = CommandEntry{kCmdCommand, name.data(), nullptr, label.data(),
                                                        static_cast<std::uintptr_t>(slot),
                                                        &ZEV_DynamicCommandHandler, nullptr};
  d.rows[static_cast<std::size_t>(d.used)] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  CBF_NoteTableChange();
  LockDynamicGroup(false);
  return slot;
}

void UnlinkEvent(int frame, ScriptEvent* event) {
  ScriptEvent** link = &ZevFrame(frame).events;
  while (*link && *link != event) link = &(*link)->next;
  if (!*link) return;
  *link = event->next;
  if (event->commandRow >= 0) ZevDropCommandRow(event->commandRow);
  if (std::strcmp(event->name, "TIME") == 0) g_zev.timeEventDeadline = 0;
}

// The frame that holds an event registration.
int FrameOfEvent(const ScriptEvent* event) {
  for (int i = g_zev.top; i >= 0; --i) {
    for (const ScriptEvent* e = ZevFrame(i).events; e; e = e->next) {
      if (e == event) return i;
    }
  }
  return -1;
}

struct EventGuard {
  EventGuard() { g_zev.eventGuard = true; }
  ~EventGuard() { g_zev.eventGuard = false; }
  EventGuard(const EventGuard&) = delete;
  EventGuard& operator=(const EventGuard&) = delete;
};

}  // namespace

// ---- Macros -----------------------------------------------------------------------------------

bool ZEV_IsMacroName(const char* name) {
  if (!name || name[0] != '&') return false;
  const std::size_t n = std::strlen(name + 1);
  if (n < 1 || n > kZevMacroNameMax - 1) return false;
  for (std::size_t i = 1; i <= n; ++i) {
    if (!ZevIsNameChar(name[i])) return false;
  }
  return true;
}

ScriptMacro* ZEV_FindMacro(const char* name, int scope) { return Find(name, scope, nullptr); }

const char* ZEV_MacroValue(const char* name) {
  const ScriptMacro* m = Find(name, 0, nullptr);
  return m ? (m->value ? m->value : "") : nullptr;
}

ScriptMacro* ZEV_NewMacro(int frame, const char* name) {
  ScriptMacro* m = LinkMacro(frame, name, sizeof(ScriptMacro));
  m->list = &ListPlain;
  m->remove = &DeleteNothing;
  return m;
}

ScriptMacro* ZEV_NewMacroRecord(const char* name, std::size_t size, int scope) {
  ScriptMacro* m = LinkMacro(scope == 1 ? 0 : g_zev.top, name, size);
  m->list = [](const ScriptMacro&, std::string& out) { out.clear(); };
  m->remove = &DeleteNothing;
  return m;
}

// The macros assigned last and their levels, while the macros seen are the
// same: a loop assigns the same few macros again and again.
namespace {
struct AssignedMacro {
  std::uint32_t generation = 0;
  ScriptMacro* macro = nullptr;
  int frame = 0;
};
std::array<AssignedMacro, 4> g_assigned;
std::size_t g_assignedNext = 0;
}  // namespace

void ZEV_AssignMacro(const char* name, const char* value) {
  if (name) {
    for (const AssignedMacro& a : g_assigned) {
      if (a.generation == g_zev.macroGeneration && a.macro->name[0] == name[0] &&
          std::strcmp(a.macro->name, name) == 0) {
        StoreValue(*a.macro, a.frame, value);
        return;
      }
    }
  }
  int frame = g_zev.top;
  ScriptMacro* m = Find(name, 0, &frame);
  if (!m) {
    frame = g_zev.top;
    m = ZEV_NewMacro(frame, name);
  }
  StoreValue(*m, frame, value);
  if (name) {
    g_assigned[g_assignedNext] = {g_zev.macroGeneration, m, frame};
    g_assignedNext = (g_assignedNext + 1) % g_assigned.size();
  }
}

void ZEV_DeclareMacros(int kind) {
  std::string names[kDeclareMax];
  int count = 0;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() && count > 0) break;
    if (count >= kDeclareMax) CBF_Error("##cbf_nomorearg");
    char name[kZevMacroNameMax + 2];
    CBF_WordArgToBuffer(" <macro> ", name, sizeof name, static_cast<int>(kZevMacroNameMax + 1) | kCbfWordRequired,
                        nullptr);
    if (name[0] != '&') CBF_ErrorAtArg("##zev_notmacro");
    if (!ZEV_IsMacroName(name)) CBF_ErrorAtArg("##zev_invmacro");
    names[count++] = name;
    if (CBF_AtEnd()) break;
  }
  CBF_EndOfArgs();
  const int scope = kind == 1 ? 1 : 2;
  const int frame = kind == 1 ? 0 : g_zev.top;
  for (int i = 0; i < count; ++i) {
    if (ZEV_FindMacro(names[i].c_str(), scope)) continue;
    ScriptMacro* m = ZEV_NewMacro(frame, names[i].c_str());
    m->isPrivate = kind == 2 ? 1 : 0;
  }
  ZevNoteMacroChange();
}

void ZevNoteMacroChange() {
  if (++g_zev.macroGeneration == 0) g_zev.macroGeneration = 1;
}

void ZevPlanExpansion(ZevPlan& plan, ScriptFrame& frame) {
  const std::string line(plan.text, plan.length);
  std::size_t wordEnd = 0;
  const std::string_view word = FirstWord(line, &wordEnd);
  plan.refCount = 0;
  plan.refs = nullptr;
  if (WordIs(word, "ENTRY") || WordIs(word, "INKEY") || WordIs(word, "LOCAL") || WordIs(word, "PRIVATE") ||
      WordIs(word, "GLOBAL") || WordIs(word, "ENTER")) {
    plan.expansion = ZevExpansion::None;
    return;
  }
  std::size_t start = 0;
  if (!line.empty() && line[0] == '&') {
    const std::size_t eq = word.find('=');
    if (eq != std::string_view::npos) start = eq;
  }
  if (WordIs(word, "READ") || RepeatedAssignment(line, word, wordEnd) != std::string::npos ||
      line.rfind("&&", 0) == 0 || line.size() > kZevLineMax) {
    plan.expansion = ZevExpansion::Full;
    return;
  }
  // The references that one pass (ExpandPass) meets: where it goes on after
  // a reference does not depend on whether the name found a macro.
  std::vector<ZevMacroRef> refs;
  bool quoted = false;
  std::size_t i = QuotedUpTo(line, start, quoted);
  MacroRefSpan span;
  while (NextMacroRef(line, i, quoted, span)) {
    const std::size_t nameStart = span.nameStart, nameEnd = span.nameEnd, refEnd = span.end;
    const std::size_t length = nameEnd - nameStart;
    if (length < kZevMacroNameMax) {
      ZevMacroRef& ref = refs.emplace_back();
      ref.at = static_cast<std::uint16_t>(i);
      ref.end = static_cast<std::uint16_t>(refEnd);
      ref.quoted = quoted;
      ref.name[0] = '&';
      line.copy(ref.name + 1, length, nameStart);
      ref.name[length + 1] = '\0';
    }
    i = refEnd;
  }
  plan.expansion = ZevExpansion::Refs;
  if (refs.empty()) return;
  plan.refs = static_cast<ZevMacroRef*>(ZEV_FrameAlloc(frame, sizeof(ZevMacroRef) * refs.size()));
  for (std::size_t k = 0; k < refs.size(); ++k) new (&plan.refs[k]) ZevMacroRef(refs[k]);
  plan.refCount = static_cast<int>(refs.size());
}

void ZevExpandRefs(ZevPlan& plan, std::string& out) {
  // The usual line: a few references, no quotes to double.  The length of
  // the line grows reference by reference as the pass replaces them, and
  // each step must fit; then the pieces go into the line at once.
  constexpr int kQuick = 8;
  std::array<const char*, kQuick> values;
  std::array<std::size_t, kQuick> lengths;
  bool quick = plan.refCount <= kQuick;
  std::size_t size = plan.length;
  for (int k = 0; quick && k < plan.refCount; ++k) {
    ZevMacroRef& ref = plan.refs[k];
    if (ref.generation != g_zev.macroGeneration) {
      ref.macro = Find(ref.name, 0, nullptr);
      ref.generation = g_zev.macroGeneration;
    }
    const auto i = static_cast<std::size_t>(k);
    values[i] = nullptr;
    if (!ref.macro) continue;
    values[i] = ref.macro->value ? ref.macro->value : "";
    lengths[i] = std::strlen(values[i]);
    if (ref.quoted && std::memchr(values[i], '"', lengths[i])) {
      quick = false;
      break;
    }
    if (size - (ref.end - ref.at) + lengths[i] > kZevLineMax) WIN_Error("#cbf_linetoolong");
    size = size - (ref.end - ref.at) + lengths[i];
  }
  if (quick) {
    out.resize(size);
    char* to = out.data();
    std::size_t from = 0;
    for (int k = 0; k < plan.refCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (!values[i]) continue;
      const ZevMacroRef& ref = plan.refs[k];
      ParCopyShort(to, plan.text + from, ref.at - from);
      to += ref.at - from;
      ParCopyShort(to, values[i], lengths[i]);
      to += lengths[i];
      from = ref.end;
    }
    ParCopyShort(to, plan.text + from, plan.length - from);
    return;
  }
  out.clear();
  std::size_t from = 0;  // of the text: what is not yet in out
  for (int k = 0; k < plan.refCount; ++k) {
    ZevMacroRef& ref = plan.refs[k];
    if (ref.generation != g_zev.macroGeneration) {
      ref.macro = Find(ref.name, 0, nullptr);
      ref.generation = g_zev.macroGeneration;
    }
    if (!ref.macro) continue;
    std::string doubled;
    const std::string_view value = ValueInLine(ref.macro->value ? ref.macro->value : "", ref.quoted, doubled);
    // The line as the pass has it now: out, then the text from `from`.
    const std::size_t size = out.size() + (plan.length - from);
    if (size - (ref.end - ref.at) + value.size() > kZevLineMax) WIN_Error("#cbf_linetoolong");
    out.append(plan.text + from, ref.at - from);
    out.append(value);
    from = ref.end;
  }
  out.append(plan.text + from, plan.length - from);
}

int ZEV_ExpandMacros(std::string& line) {
  std::size_t wordEnd = 0;
  const std::string_view word = FirstWord(line, &wordEnd);
  if (WordIs(word, "ENTRY") || WordIs(word, "INKEY") || WordIs(word, "LOCAL") || WordIs(word, "PRIVATE") ||
      WordIs(word, "GLOBAL") || WordIs(word, "ENTER"))
    return 0;
  int limit = -1;
  if (WordIs(word, "READ")) {
    std::size_t a = wordEnd;
    while (a < line.size() && ZevIsBlank(line[a])) ++a;
    if (a >= line.size() || line[a] != '&') return 0;
    limit = 1;
  }
  std::size_t start = 0;
  if (!line.empty() && line[0] == '&') {
    // A "=" in the first word (which starts the line here).
    const std::size_t eq = word.find('=');
    if (eq != std::string_view::npos) start = eq;
  }
  if (const std::size_t assignment = RepeatedAssignment(line, word, wordEnd); assignment != std::string::npos) {
    // The repeated assignment sees the value of the pass before it: it is
    // expanded by RePeaT itself before each pass.
    const std::string tail = line.substr(assignment);
    line.resize(assignment);
    ExpandPass(line, start, limit);
    if (line.size() + tail.size() > kZevLineMax) WIN_Error("#cbf_linetoolong");
    line += tail;
    return 1;
  }
  const int passes = line.rfind("&&", 0) == 0 ? kExpandPasses : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (!ExpandPass(line, start, limit)) break;
  }
  return 1;
}

void ZEV_StoreGlobals(std::string& out) {
  const ScriptFrame& f = ZevFrame(0);
  for (const ScriptMacro* m = f.macros; m; m = m->next) {
    if (m->list != &ListPlain) continue;
    out += "GLOBAL ";
    out += m->name;
    out += '\n';
    out += m->name;
    out += "=\"";
    for (const char* p = m->value ? m->value : ""; *p; ++p) {
      if (*p == '"') out += '"';
      out += *p;
    }
    out += "\"\n";
  }
  out += '\n';
}

// ---- Events -----------------------------------------------------------------------------------

ScriptEvent* ZEV_FindEvent(const char* name) {
  if (!name) return nullptr;
  const std::uint32_t bit = LetterBit(name);
  for (int i = g_zev.top; i >= 0; --i) {
    const ScriptFrame& f = ZevFrame(i);
    if (!(f.eventLetters & bit)) continue;
    for (ScriptEvent* e = f.events; e; e = e->next) {
      if (std::strcmp(e->name, name) == 0) return e;
    }
  }
  return nullptr;
}

ScriptEvent* ZEV_AddEvent(int frame, const char* name) {
  ScriptFrame& f = ZevFrame(frame);
  ScriptEvent* event = nullptr;
  for (ScriptEvent* e = f.events; e; e = e->next) {
    if (std::strcmp(e->name, name) == 0) event = e;
  }
  if (!event) {
    event = new (ZEV_FrameAlloc(f, sizeof(ScriptEvent))) ScriptEvent();
    std::snprintf(event->name, sizeof event->name, "%s", name);
    event->next = f.events;
    f.events = event;
  }
  f.eventLetters |= LetterBit(name);
  if (std::strncmp(name, "CMD ", 4) == 0 && event->commandRow < 0) event->commandRow = AddCommandRow(name + 4);
  return event;
}

void ZevRemoveEventIn(int frame, const char* name) {
  if (!name || frame < 0 || frame > g_zev.top) return;
  for (ScriptEvent* e = ZevFrame(frame).events; e; e = e->next) {
    if (std::strcmp(e->name, name) == 0) {
      UnlinkEvent(frame, e);
      break;
    }
  }
  if (std::strcmp(name, "TIME") == 0) g_zev.timeEventDeadline = 0;
}

void ZEV_RemoveEvent(const char* name) { ZevRemoveEventIn(g_zev.top, name); }

std::uint32_t ZEV_TimeEventDeadline() { return g_zev.timeEventDeadline; }

int ZEV_RunEventAction(const char* name) { return ZEV_RunEventActionWithText(name, ""); }

int ZEV_RunEventActionWithText(const char* name, const char* text) {
  ScriptEvent* event = ZEV_FindEvent(name);
  if (!event || event->action == kZevActionNothing || g_zev.eventGuard) return 0;
  EventGuard guard;
  // The registration may go with the frames that the action leaves.
  const int action = event->action;
  const int labelFrame = event->labelFrame;
  const std::uint32_t labelSerial = event->labelSerial;
  ScriptStatement* label = event->labelStatement;
  const std::string command = event->command;
  const std::string argument = text ? text : "";
  // The TIME event is raised once.
  if (std::strcmp(name, "TIME") == 0) {
    const int holder = FrameOfEvent(event);
    if (holder >= 0) UnlinkEvent(holder, event);
    g_zev.timeEventDeadline = 0;
  }
  if (action != kZevActionDo && !ZevFrameAlive(labelFrame, labelSerial)) WIN_Error("#zev_labnotfnd");
  switch (action) {
    case kZevActionGoto:
      ZEV_GotoLabel(label);
      break;
    case kZevActionJumpTo:
      ZEV_JumpToLabel(labelFrame, label);
      break;
    case kZevActionGosub:
      ZevPushGosub(labelFrame, label, argument.c_str(), 1, nullptr);
      break;
    case kZevActionDo:
      ZEV_LoadScript(command.c_str(), "", 0, nullptr);
      break;
    default:
      break;
  }
  g_zev.waitDeadline = 0;
  g_zev.inkeyWaiting = false;
  AREA_CancelInput();
  ZEV_Run();
  return 1;
}

void ZevDropCommandRow(int row) {
  ZevDynamicCommands& d = g_zev.dynamic;
  if (row < 0 || row >= d.used) return;
  d.rows[static_cast<std::size_t>(row)].flags |= kCmdDisabled;
  for (int i = 0; i < d.used; ++i) {
    if (!(d.rows[static_cast<std::size_t>(i)].flags & kCmdDisabled)) return;
  }
  d = ZevDynamicCommands{};
  CBF_NoteTableChange();
  LockDynamicGroup(true);
}

int ZEV_DynamicCommandHandler(std::uintptr_t row) {
  CBF_SkipBlanks();
  std::string text = CBF_ParseText() + CBF_ParseCursor();
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  CBF_SetParseCursor(CBF_ParseCursor() + text.size());
  CBF_EndOfArgs();
  const ZevDynamicCommands& d = g_zev.dynamic;
  if (row >= static_cast<std::uintptr_t>(d.used)) return 1;
  const std::string name = std::string("CMD ") + d.names[row].data();
  ZEV_ExpandMacros(text);
  CBF_FinishLine(1);
  ZEV_RunEventActionWithText(name.c_str(), text.c_str());
  return 1;
}
