// The state windows of the trace methods, declared as tables.
//
// A method declares its window as a StateForm: a table of StateRow, one per
// element (its kind, place and width, its label, the getter of what it shows
// and what a click issues), and the getters of the method's state that the
// shared rows read.  One renderer builds the window's elements from the form
// and one handler answers them, for every method:
//
//   const StateRow kRows[] = {
//       StateRow::Label(0, 0, 10, "   Mode"),
//       StateRow::Radio(0, 10, 12, "  Fifo   ", ".M.F", +[] { return int{!M().stack}; }),
//       StateRow::Field(1, 10, 14, 12, ".SIZE ", +[] { return TRACE_StateDecimal(M().size); }),
//       StateRow::Rows(2, kTraceStateCommands),
//       StateRow::Rows(4, kTraceStateRadios),
//   };
//   const StateForm kForm = TRACE_ArmedForm<&M>({.prefix = "M", .rows = kRows});
//   ...
//   int CmdState(std::uintptr_t value) { return TRACE_MethodStateCommand(kForm, M().viaTrace, value); }
//
// Commands and labels that start with '.' follow the form's prefix.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct CommandEntry;
struct ElementEntry;
struct ElementValueArgs;
struct WindowRecord;

enum class StateElement : std::uint8_t { Label, Frame, Radio, Button, Check, Field, Text, Bar, PullDown, Rows };
// The method state a shared row shows: the check boxes of the arming
// options; the state radio buttons read the form's state.
enum class StateFlag : std::uint8_t { None, AutoArm, AutoInit, SelfArm };

struct StateRow {
  StateElement kind = StateElement::Label;
  std::int16_t row = 0;
  std::int16_t column = 0;
  std::int16_t width = 0;
  std::int16_t lines = 0;            // the rows a frame spans below its own
  // A label's or frame's text, the label of a radio button, button or check
  // box, the choices of a pull-down.
  const char* label = nullptr;
  // What a click issues: the command of a radio button or button, the option
  // a check box turns ON or OFF, the command a field's typed value is
  // appended to; null issues nothing.
  const char* command = nullptr;
  std::string (*issues)() = nullptr;  // a button's or check box's command as the method names it now
  // A field's or pull-down's command made from what was typed or picked in
  // it (null: that appended to `command`).
  std::string (*picks)(const std::string& choice) = nullptr;
  int (*shows)() = nullptr;           // bit 0 set or chosen, bit 1 inactive (null: 0, or 2 with a disabled label)
  int (*on)() = nullptr;              // a check box's option as the toggle reads it (null: what it shows)
  std::string (*text)() = nullptr;    // a field's or text's text (null: the label)
  int (*bar)() = nullptr;             // a fill bar's fill, 0 to 200
  // Fills a text's or bar's answer itself, its state byte too.
  int (*fills)(const ElementEntry& entry, ElementValueArgs& args) = nullptr;
  // The label is that of a row of the method's command table (its label and
  // its disabled flag); with `labelValue` its value is the radio button's.
  const CommandEntry* (*labelRow)() = nullptr;
  bool labelValue = false;
  // The byte a radio button is bound to, which the cell drawing reads.
  void* (*binds)() = nullptr;
  // A radio button of a setting: chosen while the setting equals its value,
  // inactive with a disabled label.
  int (*setting)() = nullptr;
  std::uint32_t word = 0;             // the slot size of fields and texts; a radio button's value
  std::uint16_t group = 1;            // the element group (shown while its bit is in the window's mask)
  std::int8_t marks = -1;             // a state radio button: the method state it marks
  bool dim = false;                   // a state radio button: inactive unless marked
  bool locked = false;                // the label is shown locked
  StateFlag flag = StateFlag::None;
  std::span<const StateRow> rows = {};  // Rows: shared rows placed from the row

  static constexpr StateRow Place(StateElement kind, int row, int column, int width) {
    StateRow r;
    r.kind = kind;
    r.row = static_cast<std::int16_t>(row);
    r.column = static_cast<std::int16_t>(column);
    r.width = static_cast<std::int16_t>(width);
    return r;
  }
  static constexpr StateRow Label(int row, int column, int width, const char* text) {
    StateRow r = Place(StateElement::Label, row, column, width);
    r.label = text;
    return r;
  }
  static constexpr StateRow Frame(int row, int column, int width, int lines, const char* text) {
    StateRow r = Label(row, column, width, text);
    r.kind = StateElement::Frame;
    r.lines = static_cast<std::int16_t>(lines);
    return r;
  }
  // A labelled element that issues `command`.
  static constexpr StateRow Labelled(StateElement kind, int row, int column, int width, const char* label,
                                     const char* command, int (*shows)() = nullptr) {
    StateRow r = Place(kind, row, column, width);
    r.label = label;
    r.command = command;
    r.shows = shows;
    return r;
  }
  static constexpr StateRow Radio(int row, int column, int width, const char* label, const char* command,
                                  int (*shows)()) {
    return Labelled(StateElement::Radio, row, column, width, label, command, shows);
  }
  // A radio button of the method's state: chosen while the form's state is
  // `marks`; a dim one is inactive otherwise.
  static constexpr StateRow StateRadio(int row, int column, int width, const char* label, const char* command,
                                       int marks, bool dim = false) {
    StateRow r = Radio(row, column, width, label, command, nullptr);
    r.marks = static_cast<std::int8_t>(marks);
    r.dim = dim;
    return r;
  }
  static constexpr StateRow Button(int row, int column, int width, const char* label, const char* command) {
    return Labelled(StateElement::Button, row, column, width, label, command);
  }
  // A check box that turns `option` ON or OFF.
  static constexpr StateRow Check(int row, int column, int width, const char* label, const char* option,
                                  int (*shows)()) {
    return Labelled(StateElement::Check, row, column, width, label, option, shows);
  }
  static constexpr StateRow FlagCheck(int row, int column, int width, const char* label, const char* option,
                                      StateFlag flag) {
    StateRow r = Check(row, column, width, label, option, nullptr);
    r.flag = flag;
    return r;
  }
  // A field whose typed value is appended to `command`.
  static constexpr StateRow Field(int row, int column, int width, std::uint32_t slot, const char* command,
                                  std::string (*text)(), int (*shows)() = nullptr) {
    StateRow r = Place(StateElement::Field, row, column, width);
    r.word = slot;
    r.command = command;
    r.text = text;
    r.shows = shows;
    return r;
  }
  // A pull-down list of `choices` (comma-separated) whose choice is
  // appended to `command`.
  static constexpr StateRow PullDown(int row, int column, int width, const char* choices, const char* command,
                                     std::string (*text)()) {
    StateRow r = Field(row, column, width, 0, command, text);
    r.kind = StateElement::PullDown;
    r.label = choices;
    return r;
  }
  static constexpr StateRow Text(int row, int column, int width, std::uint32_t slot, std::string (*text)()) {
    StateRow r = Place(StateElement::Text, row, column, width);
    r.word = slot;
    r.text = text;
    return r;
  }
  static constexpr StateRow Bar(int row, int column, int width, int (*bar)()) {
    StateRow r = Place(StateElement::Bar, row, column, width);
    r.bar = bar;
    return r;
  }
  static constexpr StateRow Rows(int row, std::span<const StateRow> rows) {
    StateRow r = Place(StateElement::Rows, row, 0, 0);
    r.rows = rows;
    return r;
  }
  // The same row with one field changed.
  template <class T, class V>
  constexpr StateRow With(T StateRow::*field, V value) const {
    StateRow r = *this;
    r.*field = static_cast<T>(value);
    return r;
  }
  // The same row with its command as the method names it when clicked.
  constexpr StateRow Issuing(std::string (*command)()) const { return With(&StateRow::issues, command); }
  // The same field or pull-down with its command made from its input.
  constexpr StateRow Picking(std::string (*command)(const std::string&)) const { return With(&StateRow::picks, command); }
  // A radio button of a setting, labelled by the row of the method's
  // keyword table whose value it chooses.
  static constexpr StateRow SettingRadio(int row, int column, int width, const CommandEntry* (*labelRow)(),
                                         const char* command, int (*setting)()) {
    StateRow r = Radio(row, column, width, nullptr, command, nullptr);
    r.labelRow = labelRow;
    r.labelValue = true;
    r.setting = setting;
    return r;
  }
  // The same row labelled by a row of the method's command table.
  constexpr StateRow LabelledBy(const CommandEntry* (*row)(), bool value = false) const {
    StateRow r = *this;
    r.labelRow = row;
    r.labelValue = value;
    return r;
  }
  // The same check box with its option turned from `on` rather than from
  // what it shows.
  constexpr StateRow TurnedFrom(int (*onNow)()) const { return With(&StateRow::on, onNow); }
  // The same radio button with its value.
  constexpr StateRow Valued(std::uint32_t value) const { return With(&StateRow::word, value); }
  // The same radio button bound to a byte of the method's settings.
  constexpr StateRow BoundTo(void* (*byte)()) const { return With(&StateRow::binds, byte); }
  // The same row with its text or bar filled by the handler.
  constexpr StateRow FilledBy(int (*handler)(const ElementEntry&, ElementValueArgs&)) const {
    return With(&StateRow::fills, handler);
  }
  // The same row with its label shown locked.
  constexpr StateRow Locked() const { return With(&StateRow::locked, true); }
  // The same row in another element group.
  constexpr StateRow In(std::uint16_t elementGroup) const { return With(&StateRow::group, elementGroup); }
};

struct StateForm {
  const char* prefix = "";                // put before the commands and labels that start with '.'
  std::span<const StateRow> rows;
  int (*state)() = nullptr;               // the method's state: 0 OFF, 1 Arm, 2 break, 3 trigger, 4 DISable
  int (*autoArm)() = nullptr;
  int (*autoInit)() = nullptr;
  int (*selfArm)() = nullptr;
  void (*refresh)() = nullptr;            // before each redraw
  std::uint32_t (*groups)() = nullptr;    // the element groups shown (null: group 1 only)
  const char* title = nullptr;
  const char* help = nullptr;
  int (*draw)(WindowRecord& window) = nullptr;  // the window's own draw routine (null: refresh, then the elements)
  // The window's size in cells as the form shows now (null: its elements'
  // extent); a window opened in place of an open one takes it too.
  void (*size)(int& columns, int& lines) = nullptr;
  bool history = false;                   // the commands issued go to the command history, as if typed
};

// The form with the getters its shared rows read from the method that `Of`
// returns (its fields autoArm, autoInit, selfArm and state); a state getter
// the form has stays.
template <auto Of>
constexpr StateForm TRACE_ArmedForm(StateForm form) {
  if (!form.state) form.state = +[] { return int{Of().state}; };
  form.autoArm = +[] { return int{Of().autoArm}; };
  form.autoInit = +[] { return int{Of().autoInit}; };
  form.selfArm = +[] { return int{Of().selfArm != 0}; };
  return form;
}

// Opens the window of a form (kept by reference).
int TRACE_OpenStateForm(const StateForm& form);
// A method's STATE command: reached through "Trace", the generic trace
// state window stands for the method's own.
int TRACE_MethodStateCommand(const StateForm& form, bool viaTrace, std::uintptr_t value);

// The rows the methods share, placed by StateRow::Rows.
// The state radio buttons.
inline constexpr std::array<StateRow, 6> kTraceStateRadios = {
    StateRow::Label(0, 0, 10, "   state"),
    StateRow::StateRadio(0, 10, 12, " DISable ", ".DIS", 4),
    StateRow::StateRadio(0, 22, 12, "   OFF   ", ".OFF", 0),
    StateRow::StateRadio(0, 34, 12, "   Arm   ", ".A", 1),
    StateRow::StateRadio(0, 46, 12, " trigger ", nullptr, 3, true),
    StateRow::StateRadio(0, 58, 12, "  break  ", nullptr, 2, true),
};
// The command buttons, then the arming options below them; the List
// button's command as the method names it (null: the prefix's List).
constexpr std::array<StateRow, 8> TRACE_StateCommandRows(std::string (*list)() = nullptr) {
  std::array<StateRow, 8> rows = {
      StateRow::Label(0, 0, 10, " commands"),
      StateRow::Button(0, 10, 11, "  RESet  ", ".RES"),
      StateRow::Button(0, 22, 8, "[:init]Init", ".I"),
      StateRow::Button(0, 31, 12, "[:snapshot]SnapShot ", ".SS"),
      StateRow::Button(0, 44, 8, "[:alist]List", ".List"),
      StateRow::FlagCheck(1, 10, 12, " AutoArm ", ".AA", StateFlag::AutoArm),
      StateRow::FlagCheck(1, 22, 12, "AutoInit ", ".AI", StateFlag::AutoInit),
      StateRow::FlagCheck(1, 34, 12, " SelfArm ", ".SA", StateFlag::SelfArm),
  };
  rows[4].issues = list;
  return rows;
}
inline constexpr std::array<StateRow, 8> kTraceStateCommands = TRACE_StateCommandRows();
// The SIZE field, and below it the used count with its fill bar (element
// group 2).
constexpr std::array<StateRow, 5> TRACE_StateBufferRows(std::string (*size)(), int (*bar)(), std::string (*used)()) {
  return {StateRow::Label(0, 0, 10, ".SIZE "), StateRow::Field(0, 10, 14, 12, ".SIZE ", size),
          StateRow::Label(1, 0, 10, "   used").In(2), StateRow::Bar(1, 10, 10, bar).In(2),
          StateRow::Text(1, 21, 12, 12, used).In(2)};
}

// A decimal number as the state windows show it: "12.".
std::string TRACE_StateDecimal(std::int64_t value);
// The fill bar in 1/200 steps: at least 1 when anything is used, at most
// 199 until the buffer is full.
int TRACE_MethodFillBar(std::int64_t used, std::int64_t size);

