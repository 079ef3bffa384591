// The integrator's script functions beyond its state and record counts:
// the REF record of the source, the level of a channel or word of a
// stopped module, the analog inputs' enable and shunt values, the analog
// slots present and enabled, and the DSEL selection made or read as text.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfuncint.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslacmd.h"
#include "trace/integrator/hslawin.h"
#include "trace/pod/pod.h"
#include "trace/items/channels.h"
#include "trace/items/itemops.h"
#include "trace/items/listitem.h"

namespace {

std::string UpperName(const void* const* args, int n) {
  std::string name(ZevArgText(args, n));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name;
}

// The pod slot and ADC channel of an analog input named by a channel: bit
// b of the channel (from the base of its kind) selects slot b >> 4 and
// channel b & 0xF; null for a channel outside the table.
PodSetup* AnalogInput(const void* const* args, std::size_t* channel) {
  const ListItem* item = HSLA_Present() ? NAME_Lookup(UpperName(args, 0).c_str()) : nullptr;
  if (!item) PAR_FunctionError("##ANA_NOSCHAN");
  auto bit = static_cast<std::int64_t>(item->channel);
  if (bit >= kHslaAnalogItemBit && bit < kHslaWordBit) bit -= kHslaAnalogItemBit;
  else if (bit >= kHslaChannelBit && bit < kHslaAnalogItemBit) bit -= kHslaChannelBit;
  const std::int64_t slot = bit >> 4;
  *channel = static_cast<std::size_t>(bit & 0xF);
  if (bit < 0 || slot >= kHslaAnalogSlots || *channel >= static_cast<std::size_t>(kPodAdcChannels)) return nullptr;
  return &POD_Setup(kPodIntegratorFirst + static_cast<int>(slot));
}

// I.DIALOGDSEL's result codes.
constexpr std::int64_t kDselDone = 0;
constexpr std::int64_t kDselNoText = -1;
constexpr std::int64_t kDselTooLong = -2;
constexpr std::int64_t kDselMode = -4;
constexpr std::int64_t kDselOverflow = -6;
constexpr std::size_t kDselTextMax = 10000;
constexpr std::size_t kDselModeMessage = 98;

// The channel modes of a selection text and the conditions they give.
struct ChannelMode {
  const char* suffix;
  const char* condition;
};
constexpr ChannelMode kModes[] = {{".XL", " LOW"}, {".XH", " HIGH"}, {".LH", " RISING"}, {".HL", " FALLING"}};
constexpr const char* kUnsupportedModes[] = {".DOUBLE", ".EDGE", ".HH", ".HX", ".LL", ".LX", ".XX"};
// The suffixes I.DIALOGDSELGET writes, by condition.
constexpr const char* kSuffixes[] = {".XL ", ".XH ", ".HL ", ".LH "};
constexpr std::size_t kSelectionBuffer = 4000;

std::int64_t DialogDsel(std::string text) {
  if (text.empty()) return kDselNoText;
  if (text.size() >= kDselTextMax) return kDselTooLong;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  std::size_t unsupported = std::string::npos;
  for (const char* mode : kUnsupportedModes) unsupported = std::min(unsupported, text.find(mode));
  if (unsupported != std::string::npos) {
    const std::string shown = "not supported channelmode used : " + text.substr(unsupported);
    WIN_Info(shown.substr(0, kDselModeMessage));
    return kDselMode;
  }
  // From the left, the earliest channel mode of the rest becomes its
  // condition word.
  std::string converted;
  std::size_t at = 0;
  for (;;) {
    std::size_t first = std::string::npos;
    const ChannelMode* found = nullptr;
    for (const ChannelMode& m : kModes) {
      const std::size_t p = text.find(m.suffix, at);
      if (p < first) {
        first = p;
        found = &m;
      }
    }
    if (!found) break;
    converted += text.substr(at, first - at) + found->condition;
    at = first + 3;
  }
  converted += text.substr(at);
  const std::string command = "I.DIALOGDSEL.SEL " + converted;
  if (command.size() > kCbfLineMax) {
    WIN_Info("internal bufferoverflow: COMEMU_DialogDSEL_SelectionWindow_Integrator()");
    return kDselOverflow;
  }
  // A line only previewed (as it is typed) selects nothing.
  if (CBF_ExecutionMode() == kCbfPreview) return kDselDone;
  // The command runs on a line of its own: the expression that called the
  // function goes on where it was.
  {
    const ParStateKeeper keeper;
    CBF_Execute(command.c_str());
  }
  HSLA_OpenDselWindow();
  return kDselDone;
}

}  // namespace

void HSLA_FnRef(void* result, const void* const*) {
  std::int32_t ref = TRACE_UNSET;
  if (HSLA_Runtime().present) {
    // After the upload a display would make first.
    TraceObject* o = HSLA_CurrentObject();
    if (o && o->stateFn) o->stateFn(o, nullptr);
    if (o && o->refCell) ref = o->Ref();
  }
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(ref)));
}

void HSLA_FnGet(void* result, const void* const* args) {
  const ListItem* item = HSLA_Present() ? NAME_Lookup(UpperName(args, 0).c_str()) : nullptr;
  if (!item) PAR_FunctionError("##ANA_NOSCHAN");
  std::array<TraceRecordSlot, 2> slots{};
  if (HSLA_ReadLevelsIfStopped(&slots[0].record) != 1) PAR_FunctionError("#ANA_NOTREAD");
  const TraceRecord& record = slots[0].record;
  // The item's column reads it (integrator channels through the channel
  // map of the source).
  TraceObject* source = &HSLA_Source();
  const ItemOperations& ops = ANA_ColumnOperations(item->column);
  std::int64_t value = 0;
  if (item->byteCount == 0) value = ops.value ? ops.value(record, *item, source) : NAME_GetChannelBit(record, *item, source);
  else value = NAME_GetChannelValue(record, *item, source);
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

void HSLA_FnAnalog(void* result, const void* const*) {
  const HslaSettings& s = HSLA_Settings();
  std::uint64_t mask = 0;
  for (int i = 0; i < kHslaAnalogSlots; ++i)
    if ((s.analogPresent >> i & 1) && s.analogEnabled[static_cast<std::size_t>(i)] == 0xAA) mask |= 1ull << i;
  ZevResult64(result, HSLA_Present() ? mask : 0);
}

void HSLA_FnAdcEnable(void* result, const void* const* args) {
  std::size_t channel = 0;
  const PodSetup* pod = AnalogInput(args, &channel);
  ZevResultBool(result, pod && pod->adcEnable[channel] != 0);
}

void HSLA_FnAdcShunt(void* result, const void* const* args) {
  std::size_t channel = 0;
  const PodSetup* pod = AnalogInput(args, &channel);
  ZevResultFloat(result, pod ? pod->adcValue[channel] : SoftFloat{});
}

void HSLA_FnDialogDsel(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(DialogDsel(ZevRawName(ZevArgText(args, 0)))));
}

void HSLA_FnDialogDselGet(void* result, const void* const*) {
  const HslaSettings& s = HSLA_Settings();
  HslaConfig& c = HSLA_Config();
  std::string text;
  for (std::size_t k = 0; k < s.dselCond.size() && s.dselList[k] != -1; ++k) {
    char name[64] = {};
    NAME_FindByBit(s.dselList[k], name);
    const std::int32_t condition = s.dselCond[k];
    if (condition < 0 || condition > 3) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(condition));
      WIN_Info(std::string("internal error: COMEMU_DialogDSEL_GetSelection_Integrator_1: ") + name + "  modevalue:" + hex);
      text.clear();
      break;
    }
    const std::string entry = std::string(name) + kSuffixes[condition];
    if (text.size() + entry.size() >= kSelectionBuffer) {
      WIN_Info("internal error: COMEMU_DialogDSEL_GetSelection_Integrator_2: bufferoverflow");
      text.clear();
      break;
    }
    text += entry;
    const std::int32_t channel = s.dselList[k] - kHslaChannelBit;
    if (channel >= 0 && channel < kHslaChannels) c.dselMember[static_cast<std::size_t>(channel)] = 1;
  }
  ZevResultText(result, text);
}
