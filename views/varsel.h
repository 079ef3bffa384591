// The selection of the text windows and what is shown and done for it.
//
// Any text window can hold a selection: a word or expression that the user
// marked or pointed at in a source listing, a symbol list or a Var window.
// VAR_ParseSelection evaluates it as an HLL expression and classifies it
// (an expression, a function, an addressed symbol, nothing), gathers what
// the menu commands need and writes the value tip.  A click on a field of
// a formatted value in a Var window is turned into the access path of the
// element under the pointer (dev.regs[2].ctrl), which becomes the
// selection.  The context menus ("Variable", "Function", "Symbol",
// "Selection"), the commands built from the selection and the events of
// the Var windows are here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/host/address.h"
#include "views/varformat.h"

struct SourceFileRecord;
struct CommandEntry;
struct WindowRecord;

// The longest selection text, and the drag buffer (its text is shorter).
inline constexpr std::size_t kVarSelectionTextMax = 4199;
inline constexpr std::size_t kVarDragBufferSize = 4200;
// The longest text that is evaluated (the evaluator's text buffer).
inline constexpr std::size_t kVarSelectionEvalMax = 4095;
// The value tip: at most this many characters, then "...".
inline constexpr std::size_t kVarTipTextMax = 128;

// Parse kinds.
inline constexpr int kSelExpression = 0, kSelFunction = 1, kSelSymbol = 2, kSelNothing = -1;
// Locate states: an element (or no click), a method, a line's tree marker.
inline constexpr int kLocateElement = 0, kLocateMethod = 1, kLocateMarker = 2;

// The value whose line a tree-marker click selected.
enum class VarMarkedValue { Entry, TableElement, ChainElement };

// The one selection state shared by all windows: the last selection parsed
// or located.
struct Selection {
  std::string expression;  // the selection text (at most kVarSelectionTextMax)
  std::uint32_t line = 0;  // the source line it was taken from
  int parseKind = kSelNothing;
  int locateState = kLocateElement;
  int entryIndex = -1;              // the Var window entry it came from
  std::optional<VarFormat> format;  // that entry's format
  // The value's type: kind; element or pointer-target kind and size.
  int typeKind = 0;
  int elementKind = 0;
  std::uint32_t elementSize = 0;
  // Arrays and extracts: first index and element count.
  std::int64_t lowIndex = 0;
  std::int64_t elementCount = 0;
  // Pointers: the value as an address and as a number, the target's type name.
  bool pointerValid = false;
  AddressValue pointer{};
  std::uint64_t pointerValue = 0;
  std::string pointerTypeName;
  // The target range of the selection.
  bool addressValid = false;
  AddressValue address{};
  std::uint32_t end = 0;
  bool memberAccess = false;
  // A click on a line's tree marker: the line (within its entry; in TABle
  // and CHAIN windows the window's line), the window (its number and Var
  // part), whether the line's node was open and the lines the node takes.
  int markerLine = -1;
  int markerWindow = -1;
  const void* markerPart = nullptr;
  bool markerOpen = false;
  int markerLines = 0;
  // What the marked line belongs to: the entry's value, or an element of a
  // TABle or CHAIN window, whose type is the array's element type or the
  // chain's element type; and the line where that value starts (0 for an
  // entry, the window's line of the element's first line otherwise).
  VarMarkedValue markerValue = VarMarkedValue::Entry;
  int markerFirstLine = 0;
};
using VarSelState = Selection;
Selection& VAR_Selection();
// Before a click is interpreted: no selection (no expression, address or
// locate state), and the formatter without a window format or window
// record, at line 0, with the window attribute table and the base nesting
// offset.
void VAR_ResetSelection();

// Replaces the selection's expression text (empty clears it).
const std::string& VAR_SelectionExpression();
// The address of the block of the brace on a source line; false when the
// line has no code (in the access class given).
bool VAR_SelectBraceBlock(const SourceFileRecord* source, std::uint32_t line, AccessWord access, AddressValue& block);
// Makes the text the selection (cut at kVarSelectionTextMax characters);
// no locate state, entry or format.
void VAR_SetSelectionText(std::string_view text);

// What VAR_ParseSelection writes besides the kind.
enum class SelectionOutput { Classify, Message, Tip };
// Evaluates and classifies the selection: kSelExpression, kSelFunction,
// kSelSymbol or kSelNothing (0 at once for a text longer than
// kVarSelectionEvalMax).  Message: the value line also goes to the
// message line and the AREA; Tip: and the tip text to *tip.
int VAR_ParseSelection(SelectionOutput output = SelectionOutput::Classify, std::string* tip = nullptr);
// The painter of the message line while it shows the value of the
// selection: the expression line evaluated afresh (nothing, and the message
// goes, when it fails), started further left behind "..." when the
// expression and 20 columns of its value do not fit the screen.
void VAR_DrawSelectionTip();
// The value tip text of an expression line's cells: characters of
// character fields escaped, marks of the formatter made readable, at most
// kVarTipTextMax characters and "...".
std::string VAR_TipText(const std::uint32_t* cells, std::size_t count);
// The current value of the expression as plain text; nullopt on failure.
std::optional<std::string> VAR_EvaluateToText(std::string_view text);

// The character of a window cell as the locator reads it.
char LocatorChar(std::uint32_t cell);
// Locates the element under position `at` of the text of an entry (its
// lines joined by '\n', the tree marker cells as blanks) whose expression
// is base: the access path of the element (base for the expression's own
// name), nullopt when the position holds nothing (past the text, blank
// lines, unbalanced parentheses; whole: the text holds the whole value,
// whose parentheses must then balance).
std::optional<std::string> VAR_LocateInText(std::string_view base, std::string_view text, std::size_t at,
                                            std::int64_t lowIndex = 0, bool whole = true);
// Locates the click in the line of a symbol of a symbol list (Var.Frame,
// Var.Local, Var.PATtern, Var.TREE): only variables are located.  The base
// of the path is the symbol's display name, or with fullPath its path (a
// local's within its function).  True when it hit a field: the selection
// then holds the path (locate state 0) and the window's format.
struct SymbolRecord;
bool VAR_LocateSymbolField(const SymbolRecord* symbol, bool fullPath, const VarFormat& format, std::string_view line,
                           std::size_t at);
// Locates the click at the content line and column of a View, Watch or Ref
// window: true when it hit an entry (the selection then holds the path,
// the locate state, the entry index and format).
bool VAR_LocateClick(WindowRecord& window, int line, int column);

// ---- Menus and commands ---------------------------------------------------------------------------
extern CommandEntry VAR_VariableMenu[];
extern CommandEntry VAR_FunctionMenu[];
extern CommandEntry VAR_SymbolMenu[];
extern CommandEntry VAR_SelectionMenu[];
extern CommandEntry VAR_ViewFormatMenu[];
extern CommandEntry VAR_WatchFormatMenu[];
extern CommandEntry VAR_PatternFormatMenu[];
// The softkey row "[:wconfig]Format..." of Var.Frame, Var.Local, Var.PATtern
// and Var.TREE (VAR_FormatMenuEntry).
extern CommandEntry VAR_FormatSoftkeys[];
// The menu of a selected tree marker: the rows apply their codes to the
// line (VAR_SetLineState).
extern CommandEntry VAR_LineMenu[];

// How a built command is carried out.
enum class VarCommandMode { Execute, CommandLine };
struct VarMenuCommand {
  std::string prefix;  // CommandLine: the command word the line is opened with
  std::string text;
  VarCommandMode mode = VarCommandMode::Execute;
  int cursor = -1;  // CommandLine: the cursor column in the text (-1 at the end)
  // Execute: shown on the message line when the command returned non-zero.
  bool messageOnResult = false;
  // Execute: open a Watch window first.
  bool openWatch = false;
};
// The address of the source line clicked in a source list (for the
// breakpoint rows "Here with Condition..." and "VarRead..."); none: null.
void VAR_SetClickedLineAddress(const AddressValue* address);
// The command that the menu command number builds from the selection;
// nullopt when it does nothing.
std::optional<VarMenuCommand> VAR_BuildMenuCommand(int number);
// Builds and carries out the command; 1.
int VAR_ExecuteMenuCommand(int number);
// Row handlers: the popup rows drop the input focus first.
int VAR_MenuCommand(std::uintptr_t number);
int VAR_SoftkeyCommand(std::uintptr_t number);
// Classifies the selection and installs the window's popup menu for it;
// the parse kind.
int VAR_InstallSelectionMenu(WindowRecord& window);
// The popup action of a window for the selection parsed last: the menu of
// its kind becomes the window's popup menu (VAR_InstallSelectionMenu).
int VAR_SelectionMenuAction(WindowRecord& window);

// ---- Menu preparation ---------------------------------------------------------------------------
// Before a context menu opens, its rows are enabled, greyed (kPopupDisabled),
// hidden (kPopupHidden) or checked (kPopupChecked) for the selection.
// The line menu of a selected tree marker: the modes that do not apply to
// the line are greyed, its mode and radix checked.
void VAR_PrepareLineMenu();
// The "Variable" menu for an expression selection.
void VAR_PrepareVariableMenu();
// The "Function" and "Symbol" menus (addressed selections).
void VAR_PrepareFunctionMenu();
void VAR_PrepareSymbolMenu();
// The address menu of a source line in a list window: the same rule, and
// "Breakpoint..." greyed without a selected address.
void VAR_PrepareSourceMenu();
// The breakpoint marks at the selected address: with rangeWanted and a
// range of 2 to 4097 bytes those of every byte combined, else those of its
// first byte (0 without a selected address).
std::uint32_t VAR_SelectionBreakMarks(bool rangeWanted);
// The rows of the Go Till and Breakpoints sub-menus of the "Variable" menu:
// value = the breakpoint type in the low byte, 0x100 Go Till, 0x200
// backwards.  The command built ("V.G ", "V.G.B ", "V.B.S " or "V.B.D "
// with the format options, the expression, ";" and the type's options);
// nullopt without a selected address or for an expression of more than
// 246 characters.
std::optional<std::string> VAR_BuildBreakTypeCommand(std::uintptr_t value);
int VAR_BreakTypeMenuCommand(std::uintptr_t value);
// "View Byte", "View Word", "View Long" of the "Symbol" menu: Data.View of
// the selected address.
int VAR_MenuViewByte(std::uintptr_t);
int VAR_MenuViewWord(std::uintptr_t);
int VAR_MenuViewLong(std::uintptr_t);
// The "Format..." softkey of the symbol-list Var windows (Var.Frame,
// Var.Local, Var.PATtern, Var.TREE): the format dialog of the current
// window's format.  Owners register where their format lives.
using VarWindowFormatFn = VarFormat* (*)(WindowRecord& window);
void VAR_RegisterWindowFormat(VarWindowFormatFn fn);
int VAR_FormatMenuEntry(std::uintptr_t);
// The update hook of Var.Frame, Var.Local, Var.PATtern and Var.TREE: the
// window is drawn again and its values evaluated again after the target
// ran or changed (memory, registers, run state); a PATtern window drops the
// symbols it found when the symbol database changed.
void VAR_WindowChangeHook(WindowRecord& window);
// The status writer of the Var windows: the selected address and the
// nearest symbol with its offset, when the selection has an address.
void VAR_ShowSelectionStatus();
// The status text it writes (empty when nothing is shown).
std::string VAR_SelectionStatusText();

// What the line of a selected tree marker allows: its node opens (content),
// its pointer modes (Content Line, Dump), Derived, String, First 5/100; its
// state byte and whether it is open.  False without a selected line.
struct VarLineKinds {
  bool valid = false;
  bool content = false;
  bool contentLine = false;
  bool dump = false;
  bool derived = false;
  bool string = false;
  bool first = false;
  std::uint8_t state = 0;
  bool open = false;
};
bool VAR_SelectedLineKinds(VarLineKinds& out);

// The drop of a text on a View, Watch or Ref window: "Var.AddWatch " or
// "Var.View " and the text, run in the window.  A text with a line break or
// another control character is refused ("##cbf_invcomm"), as is one that
// begins with ":"; 0 when refused.
int VAR_DropText(WindowRecord& window, std::string_view text);
// The drag buffer (filled by the drag start of a Var window).
const std::string& VAR_DragBuffer();

// ---- Window events ------------------------------------------------------------------------------
int VAR_ViewEvent(WindowRecord& window, int code);
int VAR_TableEvent(WindowRecord& window, int code);
int VAR_ChainEvent(WindowRecord& window, int code);
// Var.PATtern: one variable per line, located by its symbol.
int VAR_PatternEvent(WindowRecord& window, int code);
// Var.TREE: the expand column, programs and modules, functions and the
// fields of variables.
int VAR_TreeEvent(WindowRecord& window, int code);
