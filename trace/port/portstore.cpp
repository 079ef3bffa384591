// The STOre writer of the port analyzer: the set-up as the PORT commands
// that make it again, after a reset.
#include <string>

#include "core/host/fmt.h"
#include "core/storewrite.h"
#include "trace/methods/triggerdelay.h"
#include "trace/items/channels.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"

namespace {

// Writes the port settings as a sequence of PORT command lines that rebuild them when run.
// PORT_StoreSetup starts with the reset, so the later lines build on defaults, and then walks
// through the settings in a fixed order, using the helpers to turn channels, patterns and
// enumeration values into command words. Settings for rate, 100MHZ and LATCH are left out on the
// simulator, and nothing is written when no port analyzer exists.
const char* OnOff(int flag) { return flag ? "ON" : "OFF"; }

std::string Line(const std::string& command, const char* value) { return command + value; }

// The name of a channel as the commands read it back.
std::string StoreName(std::int32_t channel) {
  if (channel == kPortAsyncChannel) return "ASYNC";
  char name[32] = {};
  if (!NAME_FindByBitAlt(channel, name)) return {};
  return name;
}

std::string Pattern(const PortAsyncPattern& p) {
  char buffer[48] = {};
  FMT_BinMaskedPrefixed(buffer, p.value, p.mask);
  return buffer;
}

// This table and the three below are indexed by enumeration values or by positions in the settings
// arrays, so a reordered enumerator would store the wrong word without any error.
constexpr const char* kSources[] = {"BUSA", "BUSB", "BUSC", "BUSD", "TSYNC", "ASYNC", "TRIGGER", "BREAK"};
constexpr const char* kOuts[] = {"BUSA", "BUSB", "BUSC", "BUSD", "TRIGGER"};
constexpr const char* kConditions[] = {" LOW", " HIGH", " FALLING", " RISING"};
constexpr const char* kAsyncModes[] = {"DATA", "CLOCK", "SYNC", "LONGER", "SHORTER", "GLITCH+", "GLITCH-", "GLITCH"};

}  // namespace

void PORT_StoreSetup() {
  if (!PORT_Exists()) return;
  const PortSetup& s = PORT_Setup();
  const bool simulator = PORT_OnSimulator();
  COM_StoreLine("PORT.RESET");
  COM_StoreOnOff("PORT.AUTOARM", s.autoArm);
  COM_StoreOnOff("PORT.SELFARM", s.selfArm);
  COM_StoreDec("PORT.SIZE", s.size);
  if (!simulator) {
    COM_StoreDec("PORT.RATE", static_cast<std::int32_t>(s.rate));
    // The rate mode follows the numeric rate as a second PORT.RATE line. Fix gets no line of its
    // own, so for it the number alone is stored.
    if (s.rateMode == PortRateMode::Transient) COM_StoreLine("PORT.RATE TRANSIENT");
    if (s.rateMode == PortRateMode::Mux) COM_StoreLine("PORT.RATE MUX");
  }
  COM_StoreLine(s.stack ? "PORT.MODE STACK" : "PORT.MODE FIFO");
  if (!simulator) {
    COM_StoreOnOff("PORT.MODE.100MHZ", s.mhz100);
    COM_StoreOnOff("PORT.MODE.LATCH", s.latch);
  }
  COM_StoreLine(s.enable == PortEnable::Running ? "PORT.ENABLE RUNNING" : "PORT.ENABLE ALWAYS");
  std::string select = "PORT.SELECT";
  // A channel without a name is skipped, since the command could not refer to it. With nothing
  // selected the line is the bare PORT.SELECT.
  for (std::int32_t channel : s.selected)
    if (const std::string name = StoreName(channel); !name.empty()) select += " " + name;
  COM_StoreLine(select.c_str());
  // No control channel is stored as the command without an argument. The temporary name lives
  // until the end of the full expression, so its c_str() is still valid when Line copies it.
  COM_StoreLine(Line("PORT.CSELECT ", s.controlChannel < 0 ? "" : StoreName(s.controlChannel).c_str()).c_str());
  for (std::size_t i = 0; i < kPortTriggerSources; ++i)
    COM_StoreLine((std::string("PORT.TSELECT ") + kSources[i] + " " + OnOff(s.triggerSelect[i])).c_str());
  COM_StoreLine(("PORT.TPREDELAY " + TRACE_TriggerDelayText(s.preDelay, DelayTimeForm::Full)).c_str());
  COM_StoreTime("PORT.TWIDTH", s.triggerWidth);
  COM_StoreDec("PORT.TCOUNT", s.triggerCount);
  COM_StoreLine(("PORT.TDELAY " + TRACE_TriggerDelayText(s.delay, DelayTimeForm::Full)).c_str());
  std::string sync = "PORT.TSYNC.SELECT";
  // Each condition adds a name and its word, so a rising edge on a channel named p.33 appends "
  // p.33 RISING". The blank between the two comes from the table entry.
  for (const PortSyncCondition& p : s.sync)
    if (const std::string name = StoreName(p.channel); !name.empty())
      sync += " " + name + kConditions[static_cast<int>(p.condition) & 3];
  COM_StoreLine(sync.c_str());
  for (std::size_t i = 0; i < kPortTriggerOuts; ++i)
    COM_StoreLine((std::string("PORT.TOUT ") + kOuts[i] + " " + OnOff(s.triggerOut[i])).c_str());
  COM_StoreLine((std::string("PORT.ASYNC.MODE ") + kAsyncModes[static_cast<int>(s.asyncMode) & 7]).c_str());
  {
    // FMT_TimeTrim writes into the caller's buffer, hence the local array and its own block.
    char buffer[40] = {};
    FMT_TimeTrim(buffer, s.asyncTime);
    COM_StoreLine((std::string("PORT.ASYNC.TIME ") + buffer).c_str());
  }
  COM_StoreLine(("PORT.ASYNC.DATA " + Pattern(s.asyncData)).c_str());
  COM_StoreLine(s.asyncData.polarity ? "PORT.ASYNC.DATAPOL - " : "PORT.ASYNC.DATAPOL + ");
  COM_StoreLine(("PORT.ASYNC.CLOCK " + Pattern(s.asyncClock)).c_str());
  COM_StoreLine(s.asyncClock.polarity ? "PORT.ASYNC.CLOCKPOL - " : "PORT.ASYNC.CLOCKPOL + ");
  COM_StoreNewline();
}
