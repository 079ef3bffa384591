// The focus windows: the results of the input calibration scans for a set
// of inputs (the window's items), as a line window with each input's
// levels and sample point against time, or as an eye window (data eye or
// clock eye) with the input's transitions over time and threshold.  Both
// the analyzer hardware and the integrator show their scans in these
// windows; what the window needs of them it asks through the owner
// operations of the trace object's kind.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/core/traceobj.h"

struct CommandEntry;
struct WindowRecord;

inline constexpr int kFocusLine = 0;
inline constexpr int kFocusDataEye = 1;
inline constexpr int kFocusClockEye = 2;
inline constexpr int kFocusMaxItems = 800;
inline constexpr int kFocusThresholdSteps = 66;  // 50 mV each, 0 to 3.3 V

// One item of a window: an input by its record byte (64 onwards) and bit
// mask, its channel number, its name and its index in the pin table.
struct FocusItem {
  char name[16] = {};
  int byte = 0;
  std::uint8_t mask = 0;
  int channel = 0;
  int pin = 0;
  bool inverted = false;
};

// What the window asks of the owner of the trace object.  Times in ps.
struct FocusOwner {
  // The scan span and the scanned flag of each window kind.
  void (*range)(std::int32_t* first, std::int32_t* last, bool* line, bool* dataEye, bool* clockEye) = nullptr;
  // The measured clock in MHz (0 none).
  std::int32_t (*clockMHz)() = nullptr;
  // The sample point of an item.
  std::int32_t (*samplePoint)(const FocusItem& item) = nullptr;
  // At time t: the level record (the item's bit: high) and the record of
  // changes (the item's bit: changing or not sampled).
  void (*line)(const FocusItem* items, int count, std::int32_t t, TraceRecord* level, TraceRecord* change) = nullptr;
  // At time t: for each threshold step the record of the transitions seen
  // (kFocusThresholdSteps records); null: no eye data.
  void (*eye)(const FocusItem* items, int count, std::int32_t t, bool clock, TraceRecord* edges) = nullptr;
  // Moves an item's sample point: how 1 by value steps, 2 to the step
  // value, 0 reset.
  int (*move)(const FocusItem& item, std::int32_t value, int how) = nullptr;
  // Moves all sample points by delta steps (null: nothing to move).
  int (*shift)(int delta) = nullptr;
  // The scan step in ps.
  std::int32_t (*step)() = nullptr;
  // The threshold in mV that an eye window marks for the item it shows
  // (the first one while it shows all; null: none).
  std::int32_t (*thresholdMv)(const FocusItem& item) = nullptr;
  // The toolbars of the line and eye windows.
  const CommandEntry* lineBar = nullptr;
  const CommandEntry* eyeBar = nullptr;
};
void FOCUS_RegisterOwner(TraceKind kind, const FocusOwner& owner);

// The analyzer hardware's operations (registered for the analyzer's kind
// at start-up by the analyzer group).
const FocusOwner& FOCUS_AnalyzerOwner();

// Opens a window of the kind (kFocusLine ...) on the trace object, with the
// items of the command line (without items: the pins of the pin table).
int FOCUS_OpenWindow(TraceObject* object, int kind);
// The same with the items given (what the parsed item list makes of them).
int FOCUS_OpenItems(TraceObject* object, int kind, const std::vector<FocusItem>& items);
// The item of a numbered channel (channels 0-255 from record byte 64, the
// word of channels 256-271 at byte 112).
FocusItem FOCUS_ChannelItem(int channel, const char* name);
// The rows SHOWFOCUS, SHOWFOCUSEYE and SHOWFOCUSCLOCKEYE (value 0, 2, 4).
int FOCUS_CmdShowFocus(std::uintptr_t value);

// The state of an open focus window (null for other windows).
struct FocusWindowState {
  std::uint32_t tag = 0;
  TraceObject* object = nullptr;
  int kind = kFocusLine;
  int count = 0;
  int selected = -1;       // eye windows: -1 all; line windows: -1 none
  int edge = 0;            // line windows: 0 none, 1 left, 2 right edge selected
  std::int32_t scale = 32; // scale code: CHART_ScaleValue(scale, 1) sixteenths of 1/12.8 ns per pixel
  std::int32_t left = 0;   // time at the left edge, ps
  std::int32_t first = 0;  // scan span of the last draw
  std::int32_t last = 0;
  bool scanned = false;
  bool fitted = false;
  int pressStep = -1;      // the scan step a press in the time area remembered
  int top = 0;             // line windows: the first item row shown
  // The drag that a press in the time area began: the item and the side
  // (the edge selected, 0 none) being moved, and the two marker columns
  // (the press and the pointer; -1 none), cleared when it ends.
  int dragItem = -1;
  int dragSide = 0;
  int markers[2] = {-1, -1};
  std::uint32_t cellWord = 0;
  FocusItem items[kFocusMaxItems];
};
FocusWindowState* FOCUS_State(WindowRecord& window);
// The pixel column of a time and the time of a pixel column.
int FOCUS_TimeToPixel(const FocusWindowState& s, std::int32_t t);
std::int32_t FOCUS_PixelToTime(const FocusWindowState& s, int x);
// The pixel rows of an item's row in a line window (first, last; above
// the body for an item scrolled out of view).
void FOCUS_ItemRows(WindowRecord& window, int item, int* top, int* bottom);
// The item rows a line window shows at once.
int FOCUS_VisibleItems(WindowRecord& window);
// The columns of the left header that select an item's left and right
// edge.
inline constexpr int kFocusLeftEdgeColumn = 0;
inline constexpr int kFocusRightEdgeColumn = 23;
// The button actions (the toolbar rows call them on the current window).
void FOCUS_SelectChannel(WindowRecord& window, int direction);
void FOCUS_Shift(WindowRecord& window, int delta);
void FOCUS_DeleteSelected(WindowRecord& window);
