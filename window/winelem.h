// Window elements: element lists of buttons, check boxes, fields, lists and
// meters, drawn in windows and dialogs.
//
// An element window shows a static list of ElementEntry rows.  When the
// window is sent, the list is described to the display once (operation 49),
// which creates native controls; every draw pass then builds the state of
// all controls into the window's control buffer, and the redraw pass sends
// only the records that differ from the state last sent (operation 50).
// When the user works a control, the display reports it as a window event,
// and WIN_ElementCommand runs the element's command.
//
// A constant table:
//
//   const ElementEntry kOptions[] = {
//     {.enable = 1, .endColumn = 12, .kind = 1, .valueWord = 0x01, .entry = &kRowTrace,
//      .command = "TRACE.MODE", .state = &g_flags},
//     {.enable = 1, .endColumn = 12, .kind = 3, .entry = &kRowClose, .command = "WINCLEAR"},
//     {},  // the end
//   };
//
// Displays without native controls, printing and the text element lists of
// ordinary windows use the cell drawing of the same lists (WIN_DrawElements,
// WIN_DrawElementWindowCells).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CommandEntry;
struct ElementEntry;
struct WindowRecord;

// ---- The element entry ---------------------------------------------------------------

// How a value handler is called.
enum class ElementCall : int {
  State,    // return the element's state (bit 0 set or selected, bit 1 disabled)
  Query,    // return 1 when the handler answers State calls itself
  Text,     // write the element's text into buffer; return its length
  Meter,    // fill state, first and second (0 to 200); return 1
  Command,  // the element was used: return non-zero to run args.command
};

struct ElementValueArgs {
  ElementCall call = ElementCall::State;
  char* buffer = nullptr;         // Text: room for capacity bytes (text and its zero)
  std::size_t capacity = 0;
  int state = 0;                  // Text, Meter: the state byte (bit 1 disabled; 3 dimmed field)
  int first = 0;                  // Meter
  int second = 0;
  const char* text = "";          // Command: the command text or the text the display returned
  std::string* command = nullptr; // Command: the command line that runs when the result is non-zero
};
using ElementValueFn = int (*)(const ElementEntry& entry, ElementValueArgs& args);
// Writes the text of a Text call into the buffer, cut to its room; returns
// the length written.
int WIN_PutElementText(ElementValueArgs& args, std::string_view text);
// A custom element: drawn by its handler at the output cursor.
using ElementDrawFn = void (*)(const ElementEntry& entry);

inline constexpr std::uint16_t kElemGroup = 0x8000;  // enable bit: a group of children

struct ElementEntry {
  std::uint16_t enable = 0;       // takes part when its bits meet the mask; 0 ends a list
  std::int16_t endColumn = -1;    // exclusive end column offset, -1 no extent
  std::int16_t endRow = -1;       // inclusive end row offset, or the extra lines of a flowing entry
  std::int16_t column = 0;
  std::int16_t row = -1;          // -1: the next free row (flow)
  std::uint32_t kind = 0;         // 0 to 47, see WIN_ElementRecordKind
  ElementDrawFn draw = nullptr;   // set: a custom element (the kind is not read)
  ElementValueFn value = nullptr;
  std::uint32_t reserved = 0;
  // Check kinds: mask in bits 0-7, bit 8 inverts, bits 12-13 the command-test
  // mode; radio kinds: the selecting value; fields and lists: the slot size;
  // text element lists: the attribute word.  Value handlers may update it.
  mutable std::uint32_t valueWord = 0;
  const char* text = nullptr;              // label, or the item list of list kinds
  const ElementEntry* children = nullptr;  // a group's list
  const CommandEntry* entry = nullptr;     // kinds 1, 2, 3, 5, 15, 26: label and disabled flag
  int number = 0;                          // tells the rows of one constant table apart
  const char* command = nullptr;
  void* state = nullptr;                   // bound byte, integer or 64-bit time
  const char* help = nullptr;
};

// An element placed on one row from a column over width columns: its kind,
// number, static text, the command entry of its label, its value handler and
// its value word.
ElementEntry WIN_PlacedElement(int kind, int number, const char* text, int row, int column, int width,
                               const CommandEntry* label, ElementValueFn value, std::uint32_t word = 0);

// The label of an entry (the command entry's label for the kinds that have one).
const char* WIN_ElementLabel(const ElementEntry& entry);
bool WIN_ElementLabelDisabled(const ElementEntry& entry);
// The record kind of operation 49 for the kind at the driver level (0 none).
int WIN_ElementRecordKind(const ElementEntry& entry, int level);
// The kind of the state records of the entry (0 none).
int WIN_ElementStateKind(const ElementEntry& entry, int level);
// The state byte of a check, radio or button element (bit 0 set, bit 1 disabled).
int WIN_ElementState(const ElementEntry& entry);
// The text of a field or list element from its value handler (or its label),
// cut to capacity; the handler's state byte goes to *state.
std::string WIN_ElementValueText(const ElementEntry& entry, std::size_t capacity, int* state, bool labelFallback);
// Whether the entry gets an element index.
bool WIN_ElementCounted(const ElementEntry& entry, int level);

// ---- Finding -------------------------------------------------------------------------
const ElementEntry* WIN_FindElement(const ElementEntry* list, std::uint32_t mask, int number);
const ElementEntry* WIN_FindElementInWindow(const WindowRecord& window, int number);

// ---- Description and control states --------------------------------------------------
// Text replacements of the window's local menu: (text, replacement) pairs.
using ElementReplacements = std::vector<std::pair<std::string, std::string>>;
// Writes the operation-49 records of the list (when the display takes them)
// and returns the bytes the state buffer needs.
std::size_t WIN_DescribeElements(WindowRecord& window, const ElementEntry* list, std::uint32_t mask,
                                 const ElementReplacements* replacements);
void WIN_BuildControls(WindowRecord& window);
// Writes the state records into the current state buffer; returns the bytes written.
std::size_t WIN_BuildControlStates(std::span<std::uint8_t> buffer, const ElementEntry* list, std::uint32_t mask);
int WIN_RefreshContent(WindowRecord& window);
// Writes change records for every state record of current that differs
// from sent (into the open operation 50) and updates sent.
void WIN_SendControlChanges(std::span<const std::uint8_t> current, std::span<std::uint8_t> sent);
bool WIN_ControlsChanged(WindowRecord& window);
void WIN_SendControlChanges(WindowRecord& window);
void WIN_InvalidateControl(WindowRecord& window, int index);
// Every control is sent again (the sent copy is filled with 255).
void WIN_ForgetSentControls(WindowRecord& window);
// The current and the sent state of an element window.
std::span<std::uint8_t> WIN_CurrentControls(WindowRecord& window);
std::span<std::uint8_t> WIN_SentControls(WindowRecord& window);

// The allocation of control buffers; null gives the warning "#win_dlgovf".
using ElementAllocFn = bool (*)(std::vector<std::uint8_t>& buffer, std::size_t size);
void WIN_SetControlAllocator(ElementAllocFn allocator);

// ---- Element events -------------------------------------------------------------------
// The element event being dispatched: the element index that the display
// delivered and the text it returned with it (fields).
void WIN_SetElementEvent(int index, std::string_view text);
inline constexpr int kElementUsed = 103;
int WIN_ElementCommand(WindowRecord& window, int code);
// The command WIN_ElementCommand runs for the element (empty: none).
std::string WIN_BuildElementCommand(const ElementEntry& entry, std::string_view returned, bool* run);

// ---- Value handlers of constant tables ---------------------------------------------------
int WIN_CheckState(const ElementEntry& entry, ElementValueArgs& args);
int WIN_ButtonState(const ElementEntry& entry, ElementValueArgs& args);
int FMT_ElementDecDot(const ElementEntry& entry, ElementValueArgs& args);
int FMT_ElementHexPrefixed(const ElementEntry& entry, ElementValueArgs& args);
int FMT_ElementText(const ElementEntry& entry, ElementValueArgs& args);
int FMT_ElementListItem(const ElementEntry& entry, ElementValueArgs& args);
int FMT_ElementTime(const ElementEntry& entry, ElementValueArgs& args);

// ---- Layout and cell drawing (winlayout.cpp) -----------------------------------------------
// The element mask of WIN_DrawElements.
void WIN_SetElementMask(std::uint32_t mask);
std::uint32_t WIN_ElementMask();
// Draws a text element list at the output cursor.
void WIN_DrawElements(const ElementEntry* list);
// The largest ends that the last WIN_DrawElements or WIN_LayoutElements saw.
struct ElementExtent {
  int endColumn = -1;
  int endRow = -1;
};
const ElementExtent& WIN_ElementExtent();
void WIN_DrawElementArea(const ElementEntry* list, std::uint32_t fullMask, std::uint32_t partialMask);
void WIN_DrawElementAreaDefault(const ElementEntry* list);
void WIN_LayoutElements(WindowRecord& window, int column, int row, const ElementEntry* list, std::uint32_t mask);
// Lines of the element band of a window (stored in the window).
int WIN_ElementBandHeight(WindowRecord& window);
int WIN_LayoutHeight(WindowRecord& window);
void WIN_DrawElementWindowCells();

// The flowing layout of element windows: visit is called for every enabled
// entry in list order (a group before its children) with its place in the
// window's units (cells, or half columns and quarter lines).
struct ElementPlace {
  const ElementEntry* entry;
  int column;       // first column
  int row;          // first row
  int endColumn;    // origin + end-column value (exclusive end)
  int endRow;       // last row (below row for an entry without extent)
  int runningRow;   // the running row before the entry
};
using ElementVisitFn = void (*)(const ElementPlace& place, void* context);
// lineUnits: 1, or 4 in windows with define flag 0x10000.
void WIN_WalkElementLayout(const ElementEntry* list, std::uint32_t mask, int originColumn, int originRow,
                           int lineUnits, ElementVisitFn visit, void* context);
