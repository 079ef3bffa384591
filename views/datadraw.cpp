// Data.DRAW, Data.DRAWXY, Data.DRAWFFT and Data.GOTO.
#include "views/datadraw.h"

#include <cstddef>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "views/dataview.h"
#include "views/datamem.h"
#include "window/graph.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// An address range, a plain number (which ends the list of ranges), an
// option, a format prefix or nothing.
constexpr std::uint32_t kRangeFlags =
    kParAddressRange | kParHex | kParInteger | kParFloat | kAdrSimple | kAdrEmpty | kAdrOption | kAdrFormat;
constexpr int kFftMin = 16;
constexpr int kFftMax = 1024;

// The options of the command line being parsed.
struct DrawOptions {
  GraphStyle style = GraphStyle::Vector;
  bool log = false;
  bool alternate = false;
  GraphXY xy = GraphXY::Off;
  GraphFftWindow window = GraphFftWindow::None;
  bool complex = false;
} g_options;

int SetStyle(std::uintptr_t value) {
  g_options.style = static_cast<GraphStyle>(value & 3);
  return 1;
}
int SetTrack(std::uintptr_t) { return 1; }  // accepted; the graph follows its Goto and Find
int SetAlternate(std::uintptr_t) {
  g_options.alternate = true;
  return 1;
}
int SetXY(std::uintptr_t value) {
  g_options.xy = static_cast<GraphXY>(value);
  return 1;
}
int SetLog(std::uintptr_t) {
  g_options.log = true;
  return 1;
}

CommandEntry g_drawOptions[] = {
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &SetTrack, nullptr},
    {kCmdOption, "P", "POINTS", " Points  ", 0, &SetStyle, nullptr},
    {kCmdOption, "V", "VECTOR", " Vector  ", 1, &SetStyle, nullptr},
    {kCmdOption, "S", "STEPS", "  Steps  ", 2, &SetStyle, nullptr},
    {kCmdOption, "I", "IMPULSES", "Impulses ", 3, &SetStyle, nullptr},
    {kCmdOption, "A", "ALTERNATE", "Alternate", 0, &SetAlternate, nullptr},
    {kCmdOption, "XY", nullptr, "   XY    ", 1, &SetXY, nullptr},
    {kCmdOption, "YX", nullptr, "   YX    ", 2, &SetXY, nullptr},
    {kCmdOption, "LOG", nullptr, "   LOG   ", 0, &SetLog, nullptr},
    kEnd,
};

// Rows of the FFT options: three window functions, then the two input kinds.
constexpr std::size_t kFftWindowRows = 3;
constexpr std::size_t kFftRows = 5;
CommandEntry g_fftOptions[kFftRows + 1];

// One choice of a group locks the whole group, so that a second one is
// refused.
void LockRows(std::size_t first, std::size_t count) {
  for (std::size_t i = first; i < first + count; ++i) g_fftOptions[i].flags |= kCmdLocked;
}
int SetWindow(std::uintptr_t value) {
  g_options.window = static_cast<GraphFftWindow>(value & 3);
  LockRows(0, kFftWindowRows);
  return 1;
}
int SetComplex(std::uintptr_t value) {
  g_options.complex = value != 0;
  LockRows(kFftWindowRows, kFftRows - kFftWindowRows);
  return 1;
}
void UnlockFftRows() {
  g_fftOptions[0] = {kCmdOption, "BLACKMAN", nullptr, "BLACKMAN ", 1, &SetWindow, nullptr};
  g_fftOptions[1] = {kCmdOption, "HAMMING", nullptr, " HAMMING ", 2, &SetWindow, nullptr};
  g_fftOptions[2] = {kCmdOption, "HANN", nullptr, "  HANN   ", 3, &SetWindow, nullptr};
  g_fftOptions[3] = {kCmdOption, "REAL", nullptr, "  REAL   ", 0, &SetComplex, nullptr};
  g_fftOptions[4] = {kCmdOption, "COMPLEX", nullptr, " COMPLEX ", 1, &SetComplex, nullptr};
  g_fftOptions[kFftRows] = kEnd;
}

// A range and the byte order of its elements (the prefix's in force when
// it was read: -1 the target's, 0 big endian, 1 little endian).
struct Channel {
  AddressValue start;
  AddressValue end;
  int order = -1;
};

// An optional range, after an optional format prefix.  False when the
// argument is no range (the cursor then stands where it started).
bool RangeArg(ViewFormat& format, bool& formatGiven, Channel& out) {
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  int kind = CBF_GetAddressArgument(kRangeFlags);
  if (kind == static_cast<int>(kParEmpty) && DATA_ParseFormatPrefix(format, true)) {
    formatGiven = true;
    kind = CBF_GetAddressArgument(kRangeFlags & ~kAdrFormat);
  }
  if (kind != static_cast<int>(kParAddressRange)) {
    // A number is read again as the scale.
    if (kind != static_cast<int>(kParEmpty)) CBF_SetParseCursor(at);
    return false;
  }
  out.start = EMU_ResultAddress(0);
  out.end = EMU_ResultAddress(1);
  out.order = format.order;
  return true;
}

// An optional float (an integer is taken as a float).
bool FloatArg(const char* label, SoftFloat& out) {
  const int type = CBF_TypedArg(kParFloat | kParIntKinds | kParEmpty, label);
  if (type == static_cast<int>(kParEmpty)) return false;
  out = type == static_cast<int>(kParFloat) ? CBF_ArgResult().floatValue
                                             : MATH_Int64ToFloat(static_cast<std::int64_t>(CBF_ArgResult().value));
  return true;
}

// The element size and value kind of a format word (size 0 means 1); the
// byte order goes with each channel.
void ApplyFormat(std::uint32_t word, GraphOpenArgs& a) {
  a.kind = word & 0xFFF;
  a.width = (word >> 12) & 0xF;
  if (a.width == 0) a.width = 1;
}

SoftFloat NaN() {
  SoftFloat f;
  f.cls = kFloatNaN;
  return f;
}

bool CurrentTrack(AddressValue& out) {
  const EmuCoreState& s = EMU_CoreState();
  const TrackAddress& t = s.trackData.valid ? s.trackData : s.trackProgram;
  if (!t.valid) return false;
  out = t.address;
  return true;
}
void SetTrackAddress(const AddressValue& a) {
  EMU_SetTrackProgramAddress(&a);
  EMU_SetTrackDataAddress(&a);
}
bool TargetChanged() { return (EMU_UpdateFlags() & (kUpdMemory | kUpdRan | kUpdRunning2)) != 0; }

}  // namespace

int DATA_DrawCommand(std::uintptr_t value) {
  g_options = DrawOptions{};
  g_options.xy = value == 1 ? GraphXY::XY : GraphXY::Off;
  ViewFormat format;
  bool formatGiven = false;
  std::vector<Channel> channels;
  Channel channel;
  while (channels.size() < static_cast<std::size_t>(kGraphSeriesMax) && RangeArg(format, formatGiven, channel))
    channels.push_back(channel);
  SoftFloat scale = NaN();
  SoftFloat offset = MATH_IntToFloat(0);
  if (FloatArg(" <scale> ", scale)) FloatArg(" <offset> ", offset);
  CBF_Options(g_drawOptions);
  // The count of ranges that the options ask for is checked before
  // anything else, with no range given too.
  if (g_options.alternate && channels.size() != 1) CBF_Error("##cbf_serror");
  const std::size_t series = channels.size() + (g_options.alternate ? 1 : 0);
  if (g_options.xy != GraphXY::Off && series != 2) CBF_Error("##cbf_serror");
  if (channels.empty()) {
    CBF_EndOfArgs();
    return 1;
  }
  GraphOpenArgs a;
  ApplyFormat(formatGiven && format.word != 0 ? format.word : kViewDefaultFormat, a);
  if (!formatGiven) EMU_ResolveDataAccess(&channels[0].start);
  a.step = a.width;
  if (g_options.alternate) {
    // One range of interleaved samples of two signals.
    Channel second = channels[0];
    second.start.offset += a.width;
    channels[0].end.offset -= a.width;
    second.start.access = channels[0].start.access;
    channels.push_back(second);
    a.step = 2 * a.width;
  }
  CBF_EndOfArgs();
  for (const Channel& c : channels) {
    a.starts.push_back(c.start);
    a.byteOrders.push_back(c.order);
  }
  a.end = channels[0].end;
  a.scale = scale;
  a.offset = offset;
  a.style = g_options.style;
  a.log = g_options.log;
  a.xy = g_options.xy;
  GRAPH_OpenWindow(a);
  return 1;
}

int DATA_DrawFftCommand(std::uintptr_t) {
  g_options = DrawOptions{};
  UnlockFftRows();
  ViewFormat format;
  bool formatGiven = false;
  Channel channel;
  if (!RangeArg(format, formatGiven, channel)) CBF_ErrSyntaxHere();
  SoftFloat frequency = MATH_IntToFloat(1);
  FloatArg(" <scale> ", frequency);
  int length = kFftMax;
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const int sizeType = CBF_TypedArg(kParIntKinds | kParEmpty, "<fftsize>");
  if (sizeType != static_cast<int>(kParEmpty)) {
    const std::uint64_t n = CBF_ArgResult().value;
    CBF_SetParseCursor(at);
    // A decimal is signed: a negative size is too small.
    const bool negative = sizeType == static_cast<int>(kParInteger) && static_cast<std::int64_t>(n) < 0;
    if (negative || n < static_cast<std::uint64_t>(kFftMin)) CBF_Error("##cbf_valtoosmall");
    if (n > static_cast<std::uint64_t>(kFftMax)) CBF_Error("##cbf_valtoolarge");
    if (n & (n - 1)) CBF_Error("##cbf_serror");
    CBF_TypedArg(kParIntKinds, "<fftsize>");
    length = static_cast<int>(n);
  }
  GraphOpenArgs a;
  ApplyFormat(formatGiven && format.word != 0 ? format.word : kViewDefaultFormat, a);
  if (!formatGiven) EMU_ResolveDataAccess(&channel.start);
  CBF_Options(g_fftOptions);
  CBF_EndOfArgs();
  a.step = a.width;
  a.starts.push_back(channel.start);
  a.byteOrders.push_back(channel.order);
  a.end = channel.end;
  a.fftLength = length;
  a.fftWindow = g_options.window;
  a.complex = g_options.complex;
  a.samplingFrequency = frequency;
  GRAPH_OpenWindow(a);
  return 1;
}

int DATA_GotoCommand(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  CBF_EndOfArgs();
  if (kind != static_cast<int>(kParAddress)) return 1;
  SetTrackAddress(EMU_ResultAddress(0));
  WIN_ClearInputFocus();
  return 1;
}

void DATA_FindInGraphWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !GRAPH_IsGraphWindow(*w)) return;
  const GraphWindowContext& c = GRAPH_Context(*w);
  AddressValue from = c.starts[0];
  AddressValue to{static_cast<std::uint32_t>(from.offset + static_cast<std::uint64_t>(c.step) * (c.entries / 256)),
                  from.access};
  EMU_ResolveDataAccess(&from);
  EMU_ResolveDataAccess(&to);
  DATA_OpenFindDialog(&from, to);
}

void DATA_GraphWindowServices(GraphTargetServices& s) {
  s.trackAddress = &CurrentTrack;
  s.setTrackAddress = &SetTrackAddress;
  s.targetChanged = &TargetChanged;
  s.findInWindow = &DATA_FindInGraphWindow;
}
