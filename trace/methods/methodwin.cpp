// The state windows of the trace methods: the elements built from a
// method's form, and the one handler that answers them.
#include "trace/methods/methodwin.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "trace/core/tracemethod.h"
#include "trace/tracecore.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// An element of a built form: the form and row it stands for, with its
// command and label after the prefix.
struct Slot {
  const StateForm* form;
  const StateRow* row;
  std::string command;
  std::string label;
};

struct Built {
  const StateForm* form = nullptr;
  std::vector<ElementEntry> elements;
  std::deque<CommandEntry> labels;
};

// The slots of every form built, numbered from 1 by the elements.
std::deque<Slot>& Slots() {
  static std::deque<Slot> slots;
  return slots;
}
std::vector<std::unique_ptr<Built>>& Forms() {
  static std::vector<std::unique_ptr<Built>> forms;
  return forms;
}

const Slot* SlotOf(const ElementEntry& e) {
  const std::deque<Slot>& slots = Slots();
  if (e.number <= 0 || static_cast<std::size_t>(e.number) > slots.size()) return nullptr;
  return &slots[static_cast<std::size_t>(e.number) - 1];
}

std::string Prefixed(const StateForm& form, const char* text) {
  if (!text) return {};
  if (text[0] == '.') return std::string(form.prefix) + text;
  return text;
}

int FlagOf(const StateForm& f, StateFlag flag) {
  int (*get)() = nullptr;
  switch (flag) {
    case StateFlag::AutoArm: get = f.autoArm; break;
    case StateFlag::AutoInit: get = f.autoInit; break;
    case StateFlag::SelfArm: get = f.selfArm; break;
    case StateFlag::None: break;
  }
  return get ? get() : 0;
}

int Answer(const StateForm& f, const StateRow& r, const ElementEntry& e) {
  if (r.marks >= 0) {
    const int state = f.state ? f.state() : 0;
    return state == r.marks ? 1 : (r.dim ? 2 : 0);
  }
  if (r.flag != StateFlag::None) return FlagOf(f, r.flag);
  if (r.setting)
    return (static_cast<std::uint32_t>(r.setting()) == e.valueWord ? 1 : 0) | (WIN_ElementLabelDisabled(e) ? 2 : 0);
  if (r.shows) return r.shows();
  return WIN_ElementLabelDisabled(e) ? 2 : 0;
}

// What the element shows; a radio button is inactive with a disabled label,
// bound or not.
int Shows(const StateForm& f, const StateRow& r, const ElementEntry& e) {
  const int shows = Answer(f, r, e);
  return r.kind == StateElement::Radio && WIN_ElementLabelDisabled(e) ? shows | 2 : shows;
}

// The command a click on the element issues (empty: none).
std::string Issues(const Slot& s, const ElementEntry& e, const char* typed) {
  const StateRow& r = *s.row;
  switch (r.kind) {
    case StateElement::Radio:
    case StateElement::Button: return r.issues ? r.issues() : s.command;
    case StateElement::Check: {
      if (r.issues) return r.issues();
      if (s.command.empty()) return {};
      const bool on = (r.on ? r.on() : Shows(*s.form, r, e)) & 1;
      return s.command + (on ? " OFF" : " ON");
    }
    case StateElement::Field:
    case StateElement::PullDown:
      if (r.picks) return r.picks(typed ? typed : "");
      return s.command.empty() ? std::string() : s.command + (typed ? typed : "");
    default: return {};
  }
}

int Value(const ElementEntry& e, ElementValueArgs& args) {
  const Slot* s = SlotOf(e);
  if (!s) return 0;
  const StateRow& r = *s->row;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return Shows(*s->form, r, e);
    case ElementCall::Meter:
      if (r.kind != StateElement::Bar) return 0;
      if (r.fills) return r.fills(e, args);
      if (!r.bar) return 0;
      args.first = r.bar();
      args.second = args.first;
      return 1;
    case ElementCall::Text:
      if (r.fills && r.kind != StateElement::Bar) return r.fills(e, args);
      if (r.text) return WIN_PutElementText(args, r.text());
      return WIN_PutElementText(args, WIN_ElementLabel(e) ? WIN_ElementLabel(e) : "");
    case ElementCall::Command: {
      if (!args.command) return 0;
      std::string command = Issues(*s, e, args.text);
      if (command.empty()) return 0;
      *args.command = std::move(command);
      // The command runs as if typed, and the history keeps it.
      if (s->form->history) TOOL_Services().historyLogCommand(args.command->c_str());
      return 1;
    }
  }
  return 0;
}

// The element kind of a row.  A radio button bound to a byte is chosen
// while the byte holds its value; one without a byte is chosen as its
// handler answers, so that it follows the method's state.
int KindOf(const StateRow& r) {
  switch (r.kind) {
    case StateElement::Label: return 0;
    case StateElement::Check: return 1;
    case StateElement::Radio: return r.binds ? 2 : 7;
    case StateElement::Button: return 3;
    case StateElement::Frame: return 4;
    case StateElement::Field: return 5;
    case StateElement::Text: return 11;
    case StateElement::Bar: return 18;
    case StateElement::PullDown: return 20;
    case StateElement::Rows: break;
  }
  return 0;
}

void Add(Built& b, std::span<const StateRow> rows, int firstRow) {
  const StateForm& f = *b.form;
  for (const StateRow& r : rows) {
    const int row = firstRow + r.row;
    if (r.kind == StateElement::Rows) {
      Add(b, r.rows, row);
      continue;
    }
    const bool labelled = r.kind == StateElement::Radio || r.kind == StateElement::Button || r.kind == StateElement::Check;
    const bool handled = r.kind != StateElement::Label && r.kind != StateElement::Frame;
    Slots().push_back(Slot{&f, &r, Prefixed(f, r.command), Prefixed(f, r.label)});
    const Slot& s = Slots().back();
    const CommandEntry* label = r.labelRow ? r.labelRow() : nullptr;
    if (labelled && !r.labelRow) {
      b.labels.push_back(CommandEntry{kCmdCommand | (r.locked ? kCmdLocked : 0u), nullptr, nullptr, s.label.c_str(), 0,
                                      nullptr, nullptr});
      label = &b.labels.back();
    }
    ElementEntry e = WIN_PlacedElement(KindOf(r), handled ? static_cast<int>(Slots().size()) : 0,
                                       labelled || !r.label ? nullptr : s.label.c_str(), row, r.column, r.width, label,
                                       handled ? &Value : nullptr, r.labelValue && label ? static_cast<std::uint32_t>(label->value) : r.word);
    e.enable = r.group;
    // The element carries its command, as the window layer reads it; the
    // fields of a form that keeps its commands in the history leave theirs
    // to the handler, which logs them.
    const bool typed = r.kind == StateElement::Field || r.kind == StateElement::PullDown;
    if (!s.command.empty() && !(f.history && typed)) e.command = s.command.c_str();
    if (r.binds) e.state = r.binds();
    if (r.kind == StateElement::Frame) e.endRow = static_cast<std::int16_t>(row + r.lines);
    b.elements.push_back(e);
  }
}

Built& BuiltOf(const StateForm& form) {
  for (const auto& b : Forms())
    if (b->form == &form) return *b;
  auto b = std::make_unique<Built>();
  b->form = &form;
  Add(*b, form.rows, 0);
  b->elements.push_back(ElementEntry{});
  Forms().push_back(std::move(b));
  return *Forms().back();
}

const StateForm* FormOf(const WindowRecord& window) {
  for (const auto& b : Forms())
    if (b->elements.data() == window.geometry.elements) return b->form;
  return nullptr;
}

std::uint32_t Mask(const StateForm& f) { return f.groups ? f.groups() : 1u; }

int Draw(WindowRecord& window) {
  const StateForm* f = FormOf(window);
  if (f && f->refresh) f->refresh();
  if (f && f->groups && window.geometry.elementMask != Mask(*f)) {
    window.geometry.elementMask = Mask(*f);
    window.openElementMask = window.geometry.elementMask;
    WIN_LayoutHeight(window);
    // The display numbers its controls among the elements shown: they are
    // described to it again.
    WIN_MarkElementsChanged(window, nullptr, window.elementsVersion + 1);
  }
  const int status = WIN_RefreshContent(window);
  // A state query of the refresh left work for later: the next pass draws
  // again without waiting.
  return TRACE_TakeMoreWork() ? 4 : status;
}

void Timer(WindowRecord& window) { window.redraw |= kRedrawFull; }

}  // namespace

int TRACE_OpenStateForm(const StateForm& form) {
  const bool replacing = WIN_Replacement() != nullptr;
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = form.draw ? form.draw : &Draw;
  w->update = &Timer;
  w->geometry.elements = BuiltOf(form).elements.data();
  w->geometry.elementMask = Mask(form);
  if (form.title) w->title = form.title;
  if (form.help) w->helpKey = form.help;
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  int columns = 0, lines = 0;
  if (form.size) {
    form.size(columns, lines);
    w->requestedWidth = columns;
    w->requestedHeight = lines;
  }
  WIN_Open();
  // In place of an open window (a control of it ran the command) the window
  // keeps that one's size unless it is set again.
  if (form.size && replacing) {
    w->geometry.width = static_cast<std::int16_t>(columns);
    w->geometry.height = static_cast<std::int16_t>(lines);
    SCR_WindowOp(*w, columns, lines);
  }
  return 1;
}

int TRACE_MethodStateCommand(const StateForm& form, bool viaTrace, std::uintptr_t value) {
  if (viaTrace) return TRACE_OpenStateWindow(value);
  CBF_EndOfArgs();
  return TRACE_OpenStateForm(form);
}

std::string TRACE_StateDecimal(std::int64_t value) { return std::to_string(value) + "."; }

int TRACE_MethodFillBar(std::int64_t used, std::int64_t size) {
  if (size <= 0 || used <= 0) return 0;
  int bar = static_cast<int>(std::min<std::int64_t>(used * 200 / size, 200));
  if (bar == 0) bar = 1;
  if (bar >= 200 && used < size) bar = 199;
  return bar;
}
