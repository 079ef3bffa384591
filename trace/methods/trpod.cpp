/*
 * Keeps the trigger pod's settings in one record, g_pod, and turns the TRPOD commands into changes
 * of it. A setting command reads its argument, ends the line with CBF_EndOfArgs, stores the value
 * and calls TRPOD_Apply, which rounds the time filter and, if a pod is fitted, sends the complete
 * record in one request. The state window reads the same record through TRPOD_Settings, and
 * TRPOD_StoreSetup writes it out as command lines that rebuild it. TRPOD_RegisterCommands hooks
 * the command groups and the STOre writers into the debugger.
 */
#include "trace/methods/trpod.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "drivers/link.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "core/host/fmt.h"

namespace {

TriggerPodSettings g_pod;

constexpr std::uint8_t kPodRequest = 15;
constexpr std::size_t kPodRequestLength = 25;
constexpr std::int64_t kStep100ns = 1280;  // internal time units of 1/12.8 ns
constexpr std::int64_t kStep10ns = 128;
constexpr std::int64_t kRange1From = 1280000;  // 100 us
// The longest time kept is 32767 steps of 100 ns, 41941760 units or 3.2767 ms. The preset then is
// 0xFFFF - 32767 = 0x8000.
constexpr std::int64_t kMaxSteps = 32767;
// Below 100 ns the pod counts a fixed delay line: 115200 / 1000 units a tap
// when it looks for shorter pulses, 115200 / 950 otherwise.
constexpr std::int64_t kTapShorter = 115200 / 1000;
// Both tap lengths are whole numbers after integer division: 115 units for Shorter and 121 for the
// other modes.
constexpr std::int64_t kTapOther = 115200 / 950;

// ---- Sending --------------------------------------------------------------------------------

// Sends the first length bytes of the record through the pod's channel-0
// sender; the status byte of the answer (255 without a link).
int SendPodRecord(EmuMessage& m, std::size_t length) {
  LINK_SendChannel0Trig(m, LINK_LengthWord(static_cast<std::uint32_t>(length), kEmuHeaderSize));
  return m.Status();
}

// ---- Commands -------------------------------------------------------------------------------

const char* const kModeNames[] = {"DATA", "CLOCK", "SYNC", "LONGER", "SHORTER", "GLITCH+", "GLITCH-", "GLITCH"};

// The names are indexed by the PodMode number. The enum, kModeNames and the values in g_modeTable
// therefore have to keep the same order, and the same number goes into the request.
void ShowMode() { WIN_Message(std::string("mode: ") + kModeNames[static_cast<int>(g_pod.mode)]); }

int ModeValue(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_pod.mode = static_cast<PodMode>(value);
  TRPOD_Apply();
  ShowMode();
  return 1;
}

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "DATA", nullptr, "  DATA   ", 0, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "CLOCK", nullptr, "  CLOCK  ", 1, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "SYNC", nullptr, "  SYNC   ", 2, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "LONGER", nullptr, " LONGER  ", 3, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "SHORTER", nullptr, " SHORTER ", 4, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "GLITCH+", nullptr, " GLITCH+ ", 5, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "GLITCH-", nullptr, " GLITCH- ", 6, &ModeValue, "emu:tp.m"},
    {kCmdKeyword, "GLITCH", nullptr, " GLITCH  ", 7, &ModeValue, "emu:tp.m"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The current mode is shown before the argument is looked at, so the command without an argument
// works as a query. With a keyword, ModeValue shows the new mode as well.
int CmdMode(std::uintptr_t) {
  ShowMode();
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_Push(g_modeTable);
    CBF_EndOfArgs();
    return 1;
  }
  return CBF_Keyword(g_modeTable);
}

// A pattern: a plain value makes all lines significant, a bit mask value
// ("0y1xxxxxx0") marks its x bits don't-care.
int Pattern(std::uint32_t& value, std::uint32_t& mask) {
  const int type = CBF_TypedArg(kParIntKinds | kParBitmask, " <pattern> ");
  const CbfArgResult& r = CBF_ArgResult();
  CBF_EndOfArgs();
  value = static_cast<std::uint32_t>(r.value);
  // A plain value clears the whole mask, which replaces the initial 0xFF (all lines don't-care).
  // For "0y1xxxxxx0" the mask is 0x7E.
  mask = type == static_cast<int>(kParBitmask) ? static_cast<std::uint32_t>(r.mask) : 0;
  TRPOD_Apply();
  return 1;
}
int CmdData(std::uintptr_t) { return Pattern(g_pod.dataValue, g_pod.dataMask); }
int CmdClock(std::uintptr_t) { return Pattern(g_pod.clockValue, g_pod.clockMask); }

// "+" or "-".
int Polarity(std::uint8_t& polarity) {
  CBF_SkipBlanks();
  // The sign is read straight from the parse text. At the end of the line the character is neither
  // "+" nor "-", so a missing argument ends in the same error as a wrong one.
  const char c = CBF_ParseText()[CBF_ParseCursor()];
  if (c != '+' && c != '-') CBF_Error("##cbf_serror");
  CBF_SetParseCursor(CBF_ParseCursor() + 1);
  CBF_EndOfArgs();
  polarity = c == '-' ? 1 : 0;
  TRPOD_Apply();
  return 1;
}
int CmdDataPol(std::uintptr_t) { return Polarity(g_pod.dataPol); }
int CmdClockPol(std::uintptr_t) { return Polarity(g_pod.clockPol); }

int CmdTime(std::uintptr_t) {
  const int type = CBF_TypedArg(kParTime | kParEmpty, " <time> ");
  const auto time = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  // An empty argument sets the filter to 0. TRPOD_Apply then rounds it, and in Shorter mode 0
  // becomes 230 units.
  g_pod.time = type == static_cast<int>(kParTime) ? time : 0;
  TRPOD_Apply();
  return 1;
}

// The value comes from the table row, 0 for OFF and 1 for ON.
int CmdOnOff(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_pod.on = static_cast<std::uint8_t>(value);
  TRPOD_Apply();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  // The reset changes only the host's record and the display, so TRPOD_Apply has to follow to
  // bring the defaults to the pod.
  TRPOD_Reset();
  TRPOD_Apply();
  return 1;
}

CommandEntry g_rootRows[] = {
    {kCmdGroup, "TP", "TRPOD", "  TrPod  ", CBF_TableValue(TRPOD_CommandTable), &TRPOD_CmdGroup, "emu:tp"},
    {kCmdGroup, "TO", "TRONCHIP", "TrOnchip ", CBF_TableValue(TRONCHIP_CommandTable), &TRONCHIP_CmdGroup, "emu:to"},
    {kCmdGroup, "TARGET", nullptr, " TARGET  ", CBF_TableValue(TARGET_CommandTable), &TARGET_CmdGroup,
     "emu:target"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry TRPOD_CommandTable[] = {
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &TRPOD_OpenStateWindow, "emu:tp."},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:tp.m"},
    {kCmdSubCommand, "D", "DATA", "  Data   ", 0, &CmdData, "emu:tp.d"},
    {kCmdSubCommand, "DPOL", "DATAPOL", " DataPOL ", 0, &CmdDataPol, "emu:tp.dpol"},
    {kCmdSubCommand, "C", "CLOCK", "  Clock  ", 0, &CmdClock, "emu:tp.c"},
    {kCmdSubCommand, "CPOL", "CLOCKPOL", "ClockPOL ", 0, &CmdClockPol, "emu:tp.cpol"},
    {kCmdSubCommand, "T", "TIME", "  Time   ", 0, &CmdTime, "emu:tp.t"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOnOff, "emu:tp.off"},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 1, &CmdOnOff, "emu:tp.on"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:tp.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TriggerPodSettings& TRPOD_Settings() { return g_pod; }

// The pod and the target module answer at the module addresses that the
// module inventory fills (-1: not fitted).
bool TRPOD_Present() { return LINK_ModuleAddresses().triggerA >= 0; }
bool TARGET_Present() { return LINK_ModuleAddresses().triggerB >= 0; }

// Rounds the time down to whole steps: 100 ns steps from 100 us, 10 ns steps from 100 ns, delay
// line taps below. For 2000 units that is 2000 / 128 = 15 steps, a kept time of 1920 and a preset
// of 0xFFF0. Encoding a kept time again in the same mode gives the same result, which TRPOD_Apply
// needs because it writes the time back on each call.
PodTimeFilter TRPOD_EncodeTime(std::int64_t time, PodMode mode) {
  PodTimeFilter f;
  const std::int64_t t = std::max<std::int64_t>(time, 0);
  if (t >= kStep100ns) {
    const bool range1 = t >= kRange1From;
    const std::int64_t step = range1 ? kStep100ns : kStep10ns;
    const std::int64_t n = std::min(t / step, kMaxSteps);
    f.time = n * step;
    f.range = range1 ? 1 : 0;
    f.preset = static_cast<std::uint16_t>(0xFFFF - n);
    return f;
  }
  // t < 1280: at most 11 taps, so the shift stays inside the 15 bits.
  std::int64_t k;
  if (mode == PodMode::Shorter) {
    // Two taps are always included in this mode, so the shortest kept time is 230 units. For 1000
    // units: 1000 / 115 = 8, k = 6, time 920, preset 0x7FFF >> 6 = 0x1FF.
    k = std::max<std::int64_t>(t / kTapShorter - 2, 0);
    f.time = (k + 2) * kTapShorter;
  } else {
    // For 1000 units: k = 8, time 968, preset 0x7FFF >> 8 = 0x7F.
    k = t / kTapOther;
    f.time = k * kTapOther;
  }
  f.range = 2;
  f.preset = static_cast<std::uint16_t>(0x7FFF >> k);
  return f;
}

std::vector<std::uint8_t> TRPOD_BuildRequest(const TriggerPodSettings& s, const PodTimeFilter& f) {
  std::vector<std::uint8_t> r(kPodRequestLength, 0);
  r[kEmuCode] = kPodRequest;
  r[16] = static_cast<std::uint8_t>(s.dataMask);
  // The pattern values go out inverted, the masks as they are.
  r[17] = static_cast<std::uint8_t>(~s.dataValue);
  r[18] = static_cast<std::uint8_t>(s.clockMask);
  r[19] = static_cast<std::uint8_t>(~s.clockValue);
  // Mode in bits 0 to 2, range in bits 3 and 4, clock polarity in bit 6, data polarity in bit 7.
  // The default settings give range 2 and clock polarity 1, so 0x10 | 0x40 = 0x50.
  r[20] = static_cast<std::uint8_t>((static_cast<unsigned>(s.mode) & 7) | (f.range << 3) | ((s.clockPol & 1) << 6) |
                                    ((s.dataPol & 1) << 7));
  r[21] = static_cast<std::uint8_t>(f.preset);
  r[22] = static_cast<std::uint8_t>(f.preset >> 8);
  r[23] = s.on ? 0xFF : 0;
  r[24] = 0xFF;
  return r;
}

void TRPOD_Apply() {
  const PodTimeFilter f = TRPOD_EncodeTime(g_pod.time, g_pod.mode);
  // Written back before the test for a pod, so the window and STOre show the rounded time even
  // when nothing is sent.
  g_pod.time = f.time;
  if (!TRPOD_Present()) return;
  const std::vector<std::uint8_t> request = TRPOD_BuildRequest(g_pod, f);
  auto m = std::make_unique<EmuMessage>();
  std::copy(request.begin(), request.end(), m->bytes);
  SendPodRecord(*m, request.size());
}

void TRPOD_Reset() {
  g_pod = TriggerPodSettings{};
  TRPOD_ClearDisplay();
}

int TRPOD_StoreSetup(std::uintptr_t) {
  if (!TRPOD_Present()) return 1;
  // The stored lines start from the defaults, which is why ON is written only when set and OFF
  // needs no line.
  COM_StoreLine("TRPOD.RESET");
  COM_StoreArg("TRPOD.MODE ", g_modeTable, static_cast<std::uint32_t>(g_pod.mode));
  char text[64] = {};
  std::string line = "TRPOD.DATA ";
  // The formatter fills text and returns its length while the arguments are evaluated; append
  // reads the buffer only afterwards.
  line.append(text, static_cast<std::size_t>(FMT_BinMaskedPrefixed(text, g_pod.dataValue, g_pod.dataMask)));
  COM_StoreLine(line.c_str());
  COM_StoreLine(g_pod.dataPol ? "TRPOD.DATAPOL - " : "TRPOD.DATAPOL + ");
  line = "TRPOD.CLOCK ";
  line.append(text, static_cast<std::size_t>(FMT_BinMaskedPrefixed(text, g_pod.clockValue, g_pod.clockMask)));
  COM_StoreLine(line.c_str());
  COM_StoreLine(g_pod.clockPol ? "TRPOD.CLOCKPOL - " : "TRPOD.CLOCKPOL + ");
  // TIME has to come after MODE, as the rounding depends on the mode. A Shorter time of 920 read
  // under DATA would become 847, and 805 once SHORTER followed.
  COM_StoreTime("TRPOD.TIME ", g_pod.time);
  if (g_pod.on) COM_StoreLine("TRPOD.ON");
  COM_StoreNewline();
  return 1;
}

int TRPOD_CmdGroup(std::uintptr_t table) {
  // Without a pod every command of the group is refused.
  if (TRPOD_Present())
    CBF_UnlockTable(TRPOD_CommandTable);
  else
    CBF_LockTable(TRPOD_CommandTable);
  return CBF_SubCommand(table);
}

void TRPOD_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  EMU_SetStoreWriter(EmuStoreItem::TrOnchip, &TRONCHIP_StoreSetup);
  EMU_SetStoreWriter(EmuStoreItem::TrPod, &TRPOD_StoreSetup);
}
