// The state windows of the trace methods: the elements built from a
// method's form, and the one handler that answers them.
#include "trace/methods/methodwin.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/cbf.h"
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

int Shows(const StateForm& f, const StateRow& r) {
  if (r.marks >= 0) {
    const int state = f.state ? f.state() : 0;
    return state == r.marks ? 1 : (r.dim ? 2 : 0);
  }
  if (r.flag != StateFlag::None) return FlagOf(f, r.flag);
  return r.shows ? r.shows() : 0;
}

// The command a click on the element issues (empty: none).
std::string Issues(const Slot& s, const char* typed) {
  const StateRow& r = *s.row;
  switch (r.kind) {
    case StateElement::Radio:
    case StateElement::Button: return r.issues ? r.issues() : s.command;
    case StateElement::Check: {
      if (s.command.empty()) return {};
      const bool on = (r.on ? r.on() : Shows(*s.form, r)) & 1;
      return s.command + (on ? " OFF" : " ON");
    }
    case StateElement::Field:
    case StateElement::PullDown: return s.command.empty() ? std::string() : s.command + (typed ? typed : "");
    default: return {};
  }
}

int Value(const ElementEntry& e, ElementValueArgs& args) {
  const Slot* s = SlotOf(e);
  if (!s) return 0;
  const StateRow& r = *s->row;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return Shows(*s->form, r);
    case ElementCall::Meter:
      if (!r.bar) return 0;
      args.first = r.bar();
      args.second = args.first;
      return 1;
    case ElementCall::Text:
      if (r.text) return WIN_PutElementText(args, r.text());
      return WIN_PutElementText(args, WIN_ElementLabel(e) ? WIN_ElementLabel(e) : "");
    case ElementCall::Command: {
      if (!args.command) return 0;
      std::string command = Issues(*s, args.text);
      if (command.empty()) return 0;
      *args.command = std::move(command);
      return 1;
    }
  }
  return 0;
}

int KindOf(StateElement kind) {
  switch (kind) {
    case StateElement::Label: return 0;
    case StateElement::Check: return 1;
    case StateElement::Radio: return 2;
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
    const CommandEntry* label = nullptr;
    if (labelled) {
      b.labels.push_back(CommandEntry{kCmdCommand | (r.locked ? kCmdLocked : 0u), nullptr, nullptr, s.label.c_str(), 0,
                                      nullptr, nullptr});
      label = &b.labels.back();
    }
    ElementEntry e = WIN_PlacedElement(KindOf(r.kind), handled ? static_cast<int>(Slots().size()) : 0,
                                       labelled || !r.label ? nullptr : s.label.c_str(), row, r.column, r.width, label,
                                       handled ? &Value : nullptr, r.word);
    e.enable = r.group;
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
  }
  return WIN_RefreshContent(window);
}

void Timer(WindowRecord& window) { window.redraw |= kRedrawFull; }

}  // namespace

int TRACE_OpenStateForm(const StateForm& form) {
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &Draw;
  w->update = &Timer;
  w->geometry.elements = BuiltOf(form).elements.data();
  w->geometry.elementMask = Mask(form);
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}

std::string TRACE_StateDecimal(std::int64_t value) { return std::to_string(value) + "."; }

int TRACE_MethodFillBar(std::int64_t used, std::int64_t size) {
  if (size <= 0 || used <= 0) return 0;
  int bar = static_cast<int>(std::min<std::int64_t>(used * 200 / size, 200));
  if (bar == 0) bar = 1;
  if (bar >= 200 && used < size) bar = 199;
  return bar;
}

namespace old {

enum Element : int {
  kElFifo = 1, kElStack, kElMeter, kElUsed, kElSize, kElReset, kElInit, kElSnapshot, kElList, kElAutoArm,
  kElAutoInit, kElSelfArm, kElDisable, kElOff, kElArm, kElTrigger, kElBreak, kElClock, kElAccess, kElTDelay,
};

struct Label {
  int number;
  CommandEntry row;
  const char* suffix;  // the command after the prefix, null none
};
const Label kLabels[] = {
    {kElFifo, {kCmdCommand, nullptr, nullptr, "  Fifo   ", 0, nullptr, nullptr}, ".M.F"},
    {kElStack, {kCmdCommand, nullptr, nullptr, "  Stack  ", 0, nullptr, nullptr}, ".M.S"},
    {kElReset, {kCmdCommand, nullptr, nullptr, "  RESet  ", 0, nullptr, nullptr}, ".RES"},
    {kElInit, {kCmdCommand, nullptr, nullptr, "[:init]Init", 0, nullptr, nullptr}, ".I"},
    {kElSnapshot, {kCmdCommand, nullptr, nullptr, "[:snapshot]SnapShot ", 0, nullptr, nullptr}, ".SS"},
    {kElList, {kCmdCommand, nullptr, nullptr, "[:alist]List", 0, nullptr, nullptr}, nullptr},
    {kElAutoArm, {kCmdCommand, nullptr, nullptr, " AutoArm ", 0, nullptr, nullptr}, ".AA"},
    {kElAutoInit, {kCmdCommand, nullptr, nullptr, "AutoInit ", 0, nullptr, nullptr}, ".AI"},
    {kElSelfArm, {kCmdCommand, nullptr, nullptr, " SelfArm ", 0, nullptr, nullptr}, ".SA"},
    {kElDisable, {kCmdCommand, nullptr, nullptr, " DISable ", 0, nullptr, nullptr}, ".DIS"},
    {kElOff, {kCmdCommand, nullptr, nullptr, "   OFF   ", 0, nullptr, nullptr}, ".OFF"},
    {kElArm, {kCmdCommand, nullptr, nullptr, "   Arm   ", 0, nullptr, nullptr}, ".A"},
    {kElTrigger, {kCmdCommand, nullptr, nullptr, " trigger ", 0, nullptr, nullptr}, nullptr},
    {kElBreak, {kCmdCommand, nullptr, nullptr, "  break  ", 0, nullptr, nullptr}, nullptr},
};

const Label* LabelOf(int number) {
  for (const Label& l : kLabels)
    if (l.number == number) return &l;
  return nullptr;
}

constexpr int kWindows = 2;
const MethodStateModel* g_models[kWindows] = {};

int PutText(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string Prefix(const MethodStateModel& m) { return m.prefix; }

template <int W>
int Value(const ElementEntry& e, ElementValueArgs& args) {
  const MethodStateModel* model = g_models[W];
  if (!model) return 0;
  const MethodStateModel& m = *model;
  const int state = m.state ? m.state() & 0x0F : 0;
  const auto flag = [&](int which) { return m.flag && m.flag(which) ? 1 : 0; };
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (e.number) {
        case kElFifo: return flag(3) ? 0 : 1;
        case kElStack: return flag(3);
        case kElAutoArm: return flag(0);
        case kElAutoInit: return flag(1);
        case kElSelfArm: return flag(2);
        case kElDisable: return state == 4 || state == 5;
        case kElOff: return state == 0;
        case kElArm: return state == 1;
        case kElTrigger: return state == 3 ? 1 : 2;
        case kElBreak: return state == 2 ? 1 : 2;
        case kElClock:
        case kElTDelay: return 2;  // shown inactive
        default: return 0;
      }
    case ElementCall::Meter: {
      const int bar = TRACE_MethodFillBar(m.used ? m.used() : 0, m.size ? m.size() : 0);
      args.first = bar;
      args.second = bar;
      return 1;
    }
    case ElementCall::Text:
      switch (e.number) {
        case kElUsed: return PutText(args, std::to_string(m.used ? m.used() : 0) + ".");
        case kElSize: return PutText(args, std::to_string(m.size ? m.size() : 0) + ".");
        case kElTDelay: return PutText(args, std::to_string(m.tdelay ? m.tdelay() : 0) + ".");
        case kElClock:
        case kElAccess: return PutText(args, "");
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      if (!args.command) return 0;
      const std::string returned = args.text ? args.text : "";
      const std::string p = Prefix(m);
      switch (e.number) {
        case kElSize: *args.command = p + ".SIZE " + returned; return 1;
        case kElAccess: *args.command = p + ".ACCESS " + returned; return 1;
        case kElAutoArm: *args.command = p + ".AA " + (flag(0) ? "OFF" : "ON"); return 1;
        case kElAutoInit: *args.command = p + ".AI " + (flag(1) ? "OFF" : "ON"); return 1;
        case kElSelfArm: *args.command = p + ".SA " + (flag(2) ? "OFF" : "ON"); return 1;
        case kElList:
          if (!m.listCommand) return 0;
          *args.command = m.listCommand();
          return 1;
        default:
          if (const Label* l = LabelOf(e.number); l && l->suffix) {
            *args.command = p + l->suffix;
            return 1;
          }
          return 0;
      }
    }
  }
  return 0;
}

template <int W>
std::vector<ElementEntry>& Elements(const MethodStateModel& m) {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  constexpr int kCheck = 1, kRadio = 2, kButton = 3, kField = 5, kText = 11, kStatic = 0, kMeter = 18;
  static std::string sizeLabel, clockLabel, accessLabel, tdelayLabel;
  sizeLabel = Prefix(m) + ".SIZE ";
  clockLabel = Prefix(m) + ".CLOCK ";
  accessLabel = Prefix(m) + ".ACCESS ";
  tdelayLabel = Prefix(m) + ".TD ";
  auto add = [](std::uint16_t group, int kind, int number, const char* text, int row, int column, int width,
                std::uint32_t word = 0) {
    ElementEntry e;
    e.enable = group;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(row);
    e.column = static_cast<std::int16_t>(column);
    e.endColumn = static_cast<std::int16_t>(column + width);
    e.endRow = static_cast<std::int16_t>(row);
    e.text = text;
    if (const Label* l = LabelOf(number)) e.entry = &l->row;
    e.value = number ? &Value<W> : nullptr;
    e.valueWord = word;
    list.push_back(e);
  };
  int row = 0;
  if (m.modeRow) {
    add(1, kStatic, 0, "   Mode", row, 0, 10);
    add(1, kRadio, kElFifo, nullptr, row, 10, 12);
    add(1, kRadio, kElStack, nullptr, row, 22, 12);
    ++row;
  }
  add(1, kStatic, 0, sizeLabel.c_str(), row, 0, 10);
  add(1, kField, kElSize, nullptr, row, 10, 14, 12);
  ++row;
  add(2, kStatic, 0, "   used", row, 0, 10);
  add(2, kMeter, kElMeter, nullptr, row, 10, 10);
  add(2, kText, kElUsed, nullptr, row, 21, 12, 12);
  ++row;
  add(1, kStatic, 0, " commands", row, 0, 10);
  add(1, kButton, kElReset, nullptr, row, 10, 11);
  add(1, kButton, kElInit, nullptr, row, 22, 8);
  add(1, kButton, kElSnapshot, nullptr, row, 31, 12);
  add(1, kButton, kElList, nullptr, row, 44, 8);
  ++row;
  add(1, kCheck, kElAutoArm, nullptr, row, 10, 12);
  add(1, kCheck, kElAutoInit, nullptr, row, 22, 12);
  add(1, kCheck, kElSelfArm, nullptr, row, 34, 12);
  ++row;
  add(1, kStatic, 0, "   state", row, 0, 10);
  add(1, kRadio, kElDisable, nullptr, row, 10, 12);
  add(1, kRadio, kElOff, nullptr, row, 22, 12);
  add(1, kRadio, kElArm, nullptr, row, 34, 12);
  add(1, kRadio, kElTrigger, nullptr, row, 46, 12);
  add(1, kRadio, kElBreak, nullptr, row, 58, 12);
  ++row;
  if (m.onchipRows) {
    add(1, kStatic, 0, clockLabel.c_str(), row, 0, 10);
    add(1, kField, kElClock, nullptr, row, 10, 14, 12);
    add(1, kStatic, 0, accessLabel.c_str(), row, 26, 10);
    add(1, kField, kElAccess, nullptr, row, 36, 10, 8);
    ++row;
    add(1, kStatic, 0, tdelayLabel.c_str(), row, 0, 10);
    add(1, kField, kElTDelay, nullptr, row, 10, 14, 12);
  }
  list.push_back(ElementEntry{});
  return list;
}

std::uint32_t Mask(const MethodStateModel& m) { return 1u | (m.usedShown && m.usedShown() ? 2u : 0u); }

template <int W>
int Draw(WindowRecord& window) {
  const MethodStateModel* m = g_models[W];
  if (m && m->refresh) m->refresh();
  if (m && window.geometry.elementMask != Mask(*m)) {
    window.geometry.elementMask = Mask(*m);
    window.openElementMask = window.geometry.elementMask;
    WIN_LayoutHeight(window);
  }
  return WIN_RefreshContent(window);
}

void Timer(WindowRecord& window) { window.redraw |= kRedrawFull; }

template <int W>
int Open(const MethodStateModel& model) {
  g_models[W] = &model;
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &Draw<W>;
  w->update = &Timer;
  w->geometry.elements = Elements<W>(model).data();
  w->geometry.elementMask = Mask(model);
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}

}  // namespace old

int TRACE_OpenMethodStateWindow(MethodStateWindow which, const MethodStateModel& model) {
  return which == MethodStateWindow::Onchip ? old::Open<0>(model) : old::Open<1>(model);
}
