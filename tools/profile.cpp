// The host-link traffic profile windows.
#include "tools/profile.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/host/os.h"
#include "emu/emumsg.h"
#include "window/chart.h"
#include "core/host/fmt.h"
#include "window/linkprof.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint32_t kLockedKeyword = kCmdKeyword | kCmdLocked;

// The rows that depend on the kind of link (SEND to WAITING) and, of them,
// those that USB and the remote-desktop channel offer.
constexpr const char* kLinkRows[] = {"SEND", "RECV", "COL", "ERROR", "RETRY", "RESYNC", "KBYTE", "WAITING"};
constexpr const char* kUsbRows[] = {"SEND", "RECV", "RESYNC", "KBYTE"};

constexpr int kLeftColumns = 12;  // the value axis left of the chart
constexpr int kHeaderLines = 2;
constexpr int kSampleMs = 1000;

bool g_sampling = false;  // a sample is being taken (the statistics read must not sample again)

// A sample of the ring counted from the oldest of the last n (k = 0) to the
// newest (k = n - 1).
std::int32_t Sample(const ProfileRecord& r, int n, int k) {
  const int at = ((r.ringIndex - n + k) % kProfileRingSize + kProfileRingSize) % kProfileRingSize;
  return r.ring[static_cast<std::size_t>(at)];
}

void PrintRight(int column, const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  WIN_GoTo(std::max(0, column - length), WIN_Cursor().line);
  WIN_PutString(text);
}

// Header and value axis: the total, the full scale at the top line and 0 at
// the bottom line of the chart.
void DrawAxes(WindowRecord& w, const ProfileRecord& r, std::int64_t fullScale) {
  char number[32];
  WIN_SelectArea(kAreaRaw);
  WIN_FillRect(kLeftColumns - 1, kHeaderLines, 0, 1, kAttrHeader | ' ');
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(0, 0);
  WIN_PutString("total: ");
  FMT_SignedDecWideDot(number, r.total);
  WIN_PutString(number);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_GoTo(0, 1);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrHeader);
  const int lines = CHART_BodyPixelHeight(w) / CHART_CellHeight(w);
  for (int line = 0; line < lines; ++line) {
    WIN_GoTo(0, line);
    WIN_ClearToEol(kAttrHeader | ' ');
  }
  if (lines > 0) {
    WIN_GoTo(0, 0);
    FMT_SignedDecWideDot(number, fullScale / 100);
    PrintRight(kLeftColumns - 1, number);
    WIN_GoTo(0, lines - 1);
    PrintRight(kLeftColumns - 1, "0.");
  }
}

}  // namespace

CommandEntry COM_ProfileKeywords[] = {
    {kLockedKeyword, "SEND", nullptr, "  SEND   ", kLinkSend, nullptr, ":pro"},
    {kLockedKeyword, "RECV", nullptr, "  RECV   ", kLinkRecv, nullptr, ":pro"},
    {kLockedKeyword, "COL", nullptr, "   COL   ", kLinkCol, nullptr, ":pro"},
    {kLockedKeyword, "ERROR", nullptr, "  ERROR  ", kLinkError, nullptr, ":pro"},
    {kLockedKeyword, "RETRY", nullptr, "  RETRY  ", kLinkRetry, nullptr, ":pro"},
    {kLockedKeyword, "RESYNC", nullptr, " RESYNC  ", kLinkResync, nullptr, ":pro"},
    {kLockedKeyword, "KBYTE", nullptr, "  KBYTE  ", kLinkKbyte, nullptr, ":pro"},
    {kLockedKeyword, "WAITING", nullptr, " WAITING ", kLinkWaiting, nullptr, ":pro"},
    {kCmdKeyword, "CMISSES", nullptr, " CMISSES ", kLinkCmisses, nullptr, ":pro"},
    {kCmdKeyword, "CHITS", nullptr, "  CHITS  ", kLinkChits, nullptr, ":pro"},
    {kCmdKeyword, "DPACKETS", nullptr, "DPACKETS ", kLinkDpackets, nullptr, ":pro"},
    kEnd,
};

void COM_LockProfileKeywords(LinkType type) {
  for (const char* name : kLinkRows) CBF_LockKeyword(COM_ProfileKeywords, name, 1);
  if (type == LinkType::Ethernet) {
    for (const char* name : kLinkRows) CBF_LockKeyword(COM_ProfileKeywords, name, 0);
  } else if (type == LinkType::Usb || type == LinkType::RemoteDesktop) {
    for (const char* name : kUsbRows) CBF_LockKeyword(COM_ProfileKeywords, name, 0);
  }
}

int COM_Profile(std::uintptr_t) {
  COM_LockProfileKeywords(LINK_GetLinkType());
  CBF_Keyword(COM_ProfileKeywords);
  const CommandEntry* row = CBF_FoundEntry();
  CBF_EndOfArgs();
  if (!row) return 1;
  const int kind = static_cast<int>(row->value);
  // A window of the same command is brought to the front instead.
  WindowRecord* w = WIN_Define(kDefReusable | kDefGraphic, kLeftColumns, kHeaderLines + 1, kLeftColumns,
                               kHeaderLines, 0);
  if (!w) return 1;
  ProfileRecord& r = COM_AddProfileRecord(w->number, kind);
  r.bodyWord = CHART_BodyWord(*w, kChartOnePlane);
  w->update = &COM_ProfileUpdate;
  w->draw = &COM_ProfileDraw;
  w->close = &ProfileCloseHandler;
  w->scroll = &COM_ProfileScroll;
  CHART_StandardHandlers(*w);
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrHeader);
  WIN_GoTo(0, 0);
  WIN_PutString("total:");
  WIN_Open();
  return 1;
}

void COM_SampleLinkProfile() {
  if (!COM_LinkProfileOn() || g_sampling) return;
  const std::uint32_t now = OS_GetTimeMs();
  auto due = [now](const ProfileRecord& r) {
    return r.nextSample == 0 || static_cast<std::int32_t>(now - r.nextSample) > 0;
  };
  std::list<ProfileRecord>& records = COM_ProfileRecords();
  // The statistics of the debug box are read once, and only when a window
  // takes a sample.
  if (std::none_of(records.begin(), records.end(), due)) return;
  g_sampling = true;
  LINK_ReadInterfaceStats();
  g_sampling = false;
  for (ProfileRecord& r : records) {
    if (!due(r)) continue;
    const std::int32_t value = COM_LinkCounter(r.kind);
    const std::int32_t difference =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(r.lastValue));
    r.lastValue = value;
    if (r.nextSample != 0) {
      const std::int64_t late = static_cast<std::int32_t>(now - r.nextSample);
      r.overshoot = static_cast<std::int32_t>(difference * late / (late + kSampleMs));
      r.total += difference;
      r.ring[static_cast<std::size_t>(r.ringIndex)] = difference;
      r.ringIndex = (r.ringIndex + 1) % kProfileRingSize;
    } else {
      r.overshoot = 0;
      r.nextSample = now;
    }
    r.nextSample += kSampleMs;
    if (r.nextSample == 0) r.nextSample = 1;  // 0 stays the mark of "no sample yet"
    r.changed = true;
  }
}

std::int64_t COM_ProfileFullScale(std::int64_t largest, int height) {
  const std::int64_t h = std::max(height, 1);
  const std::int64_t o = h * std::max<std::int64_t>(std::max<std::int64_t>(largest, 0) * 100 / h, 10);
  for (std::int64_t decade = 1;; decade *= 10) {
    for (std::int64_t step : {1, 2, 5})
      if (step * decade >= o) return step * decade;
  }
}

int COM_ProfileDraw(WindowRecord& w) {
  // The program sends no host request while it waits for input: the window
  // keeps its clock going from its own redraw passes.
  COM_SampleLinkProfile();
  ProfileRecord* r = COM_FindProfileRecord(w.number);
  if (!r) return 1;
  if (r->changed) {
    r->changed = false;
    w.redraw |= kRedrawFull;
  }
  if (!(w.redraw & (kRedrawFull | kRedrawPartial | kRedrawPartial2))) return 1;
  const int width = CHART_BodyPixelWidth(w);
  const int height = CHART_BodyPixelHeight(w);
  CHART_ClearBitmap(w);
  const int n = std::min(width, kProfileRingSize);
  std::int64_t largest = 0;
  for (int k = 0; k < n; ++k) largest = std::max<std::int64_t>(largest, Sample(*r, n, k));
  const std::int64_t fullScale = COM_ProfileFullScale(largest, height);
  if (height > 0) {
    const std::int64_t perLine = fullScale / height;
    for (int k = 0; k < n; ++k) {
      const std::int32_t s = Sample(*r, n, k);
      if (s <= 0) continue;  // no sample yet (-1), or nothing counted
      const int bar = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(s) * 100 / perLine, height));
      // The newest sample stands at the right edge.
      if (bar > 0) CHART_DrawVerticalRun(w, width - n + k, height - bar, height - 1, 0);
    }
  }
  r->bodyWord ^= kChartToggle;
  CHART_FillBody(w, r->bodyWord);
  DrawAxes(w, *r, fullScale);
  return 1;
}

void COM_ProfileInit() {
  HOST_SetRequestHook(&COM_SampleLinkProfile);
  EMU_SetNewMessageHook(&COM_SampleLinkProfile);
}
