// The group POD: thresholds, ADC channels, the USB packet filter and the
// reset of the pods.
#include <cctype>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/integrator/hsla.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/anasettings.h"
#include "trace/pod/pod.h"
#include "trace/probe/probe.h"

namespace {

// Parses the typed commands of the group and writes their results into the setup of the pod they
// name. The handlers look words up in the keyword tables below; the parser keeps the entry found
// and the cursor between calls, so an entry's value is copied out before the next keyword is
// required. Level, ADC and USB change the setup only after CBF_EndOfArgs, then have the owning
// module take it over. Which pods and switches a command accepts is set by flags in these shared
// tables, rewritten at each use. POD_Register ties the group, the reset and the store writer to
// the rest of the program.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The value is the pod number passed to POD_Setup. 48-63 and SOC both carry 3, so only their names
// tell them apart. The table can't be const because OfferPods rewrites its flags.
CommandEntry g_pods[] = {
    {kCmdKeyword, "0-15", "00-15", "  00-15  ", 0, nullptr, "emu:pod"},
    {kCmdKeyword, "16-31", nullptr, "  16-31  ", 1, nullptr, "emu:pod"},
    {kCmdKeyword, "32-47", nullptr, "  32-47  ", 2, nullptr, "emu:pod"},
    {kCmdKeyword, "48-63", nullptr, "  48-63  ", 3, nullptr, "emu:pod"},
    {kCmdKeyword, "SOC", nullptr, "   SOC   ", 3, nullptr, "emu:pod"},
    {kCmdKeyword, "IP", nullptr, "   IP    ", kPodJaxtel, nullptr, "emu:pod"},
    {kCmdKeyword, "A", nullptr, "    A    ", 0x10, nullptr, "emu:pod"},
    {kCmdKeyword, "B", nullptr, "    B    ", 0x11, nullptr, "emu:pod"},
    {kCmdKeyword, "C", nullptr, "    C    ", 0x12, nullptr, "emu:pod"},
    {kCmdKeyword, "D", nullptr, "    D    ", 0x13, nullptr, "emu:pod"},
    {kCmdKeyword, "E", nullptr, "    E    ", 0x14, nullptr, "emu:pod"},
    {kCmdKeyword, "F", nullptr, "    F    ", 0x15, nullptr, "emu:pod"},
    {kCmdKeyword, "J", nullptr, "    J    ", 0x18, nullptr, "emu:pod"},
    {kCmdKeyword, "K", nullptr, "    K    ", 0x19, nullptr, "emu:pod"},
    {kCmdKeyword, "L", nullptr, "    L    ", 0x1A, nullptr, "emu:pod"},
    {kCmdKeyword, "M", nullptr, "    M    ", 0x1B, nullptr, "emu:pod"},
    {kCmdKeyword, "N", nullptr, "    N    ", 0x1C, nullptr, "emu:pod"},
    {kCmdKeyword, "O", nullptr, "    O    ", 0x1D, nullptr, "emu:pod"},
    kEnd,
};

// The value is the index into the per-channel arrays, so it must not be renumbered: 0 to 3 are
// voltages, 4 to 6 currents, 8 to 10 powers, and 7 has no keyword.
CommandEntry g_channels[] = {
    {kCmdKeyword, "V0", nullptr, "   V0    ", 0, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "V1", nullptr, "   V1    ", 1, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "V2", nullptr, "   V2    ", 2, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "V3", nullptr, "   V3    ", 3, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "I0", nullptr, "   I0    ", 4, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "I1", nullptr, "   I1    ", 5, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "I2", nullptr, "   I2    ", 6, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "P0", nullptr, "   P0    ", 8, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "P1", nullptr, "   P1    ", 9, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "P2", nullptr, "   P2    ", 10, nullptr, "emu:pod.adc"},
    kEnd,
};

// The switches of an ADC channel: ON/OFF, the trigger modes (IP only).
constexpr std::uintptr_t kSwitchMode = 0x10;
// OFF and ON must stay the first two rows, because CmdAdc skips them by position when it enables
// or disables the trigger modes.
CommandEntry g_switches[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "AL", "ALWAYS", " ALways  ", kSwitchMode + 0, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "T", "TRACK", "  Track  ", kSwitchMode + 1, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "BA", "BUSA", "  BusA   ", kSwitchMode + 2, nullptr, "emu:pod.adc"},
    {kCmdKeyword, "F", "FILTER", " Filter  ", kSwitchMode + 3, nullptr, "emu:pod.adc"},
    kEnd,
};
// The position in this list is the code that gets stored: "8/1" is stored as 3, "256/1" as 8. The
// window's own divider names follow the same order.
constexpr const char* kDividers[] = {"1/1", "2/1", "4/1", "8/1", "16/1", "32/1", "64/1", "128/1", "256/1"};

// Separates the two kinds of USB word in one value: below it a filter switch that needs a packet,
// from it on a speed that takes none.
constexpr std::uintptr_t kUsbSpeed = 0x10;
CommandEntry g_usbModes[] = {
    {kCmdKeyword, "DIS", "DISABLE", " DISable ", 0, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "EN", "ENABLE", " ENable  ", 1, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "USB1", nullptr, "  USB1   ", kUsbSpeed + 0, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "USB2", nullptr, "  USB2   ", kUsbSpeed + 1, nullptr, "emu:pod.usb"},
    kEnd,
};
// The value is the index into usbFilter. The USB window puts the same names, in the same order,
// into the commands it issues, so both lists must change together.
CommandEntry g_packets[] = {
    {kCmdKeyword, "RESVD", nullptr, "  RESVD  ", 0, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "OUT", nullptr, "   OUT   ", 1, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "ACK", nullptr, "   ACK   ", 2, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "DATA0", nullptr, "  DATA0  ", 3, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "PING", nullptr, "  PING   ", 4, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "SOF", nullptr, "   SOF   ", 5, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "NYET", nullptr, "  NYET   ", 6, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "DATA2", nullptr, "  DATA2  ", 7, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "SPLIT", nullptr, "  SPLIT  ", 8, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "IN", nullptr, "   IN    ", 9, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "NAK", nullptr, "   NAK   ", 10, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "DATA1", nullptr, "  DATA1  ", 11, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "ERR", nullptr, "   ERR   ", 12, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "SETUP", nullptr, "  SETUP  ", 13, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "STALL", nullptr, "  STALL  ", 14, nullptr, "emu:pod.usb"},
    {kCmdKeyword, "MDATA", nullptr, "  MDATA  ", 15, nullptr, "emu:pod.usb"},
    kEnd,
};

enum class PodCommand { Level, Adc, Usb };

bool IsProbePod(int pod) { return pod >= 0 && pod < 4; }
bool IsIntegratorPod(int pod) { return pod >= kPodIntegratorFirst && pod <= kPodIntegratorLast; }

// Offers the pods that the command takes on the modules present.
void OfferPods(PodCommand command) {
  const bool probe = PROBE_Present();
  const bool soc = probe && PROBE_Config().soc;
  const bool integrator = HSLA_Present();
  const bool jaxtel = ANAPROBE_Setup().present;
  // Every row is either enabled or disabled on each pass, so nothing is left over from an earlier
  // command or an earlier set of modules.
  for (CommandEntry* row = g_pods; row->flags; ++row) {
    const int pod = static_cast<int>(row->value);
    bool offered = false;
    if (IsProbePod(pod)) {
      const bool socRow = std::strcmp(row->shortName, "SOC") == 0;
      // With a SOC module the row 48-63 gives way to SOC, so at most one of the two rows for pod 3
      // is enabled. The ADC and USB commands take no probe pod.
      offered = command == PodCommand::Level && probe && (socRow ? soc : !(soc && pod == 3));
    } else if (pod == kPodJaxtel) {
      offered = command != PodCommand::Usb && jaxtel;
    } else {
      // For USB only the pods A to F (up to 0x15) are offered, the same ones that have a USB
      // window.
      offered = integrator && (command != PodCommand::Usb || pod <= 0x15);
    }
    // Only the one bit changes. The keyword flag has to stay set, since a row whose flags are 0
    // ends the table.
    if (offered) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
}

// The flags are brought up to date before the keyword is looked up, so the choice matches the
// modules present at this moment.
int FetchPod(PodCommand command) {
  OfferPods(command);
  CBF_RequireKeyword(g_pods);
  return static_cast<int>(CBF_FoundEntry()->value);
}

// Any pod that is neither Jaxtel's nor the integrator's counts as a probe pod here, and nothing is
// updated if no probe is present.
void UpdateOwner(int pod) {
  if (pod == kPodJaxtel) POD_UpdateJaxtel();
  else if (IsIntegratorPod(pod)) POD_UpdateIntegrator();
  else if (PROBE_Present()) PROBE_UpdateConfig();
}

// A value must come next: the end of the text asks for it.
void RequireValue() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_EndOfArgs();
    CBF_ErrSyntax();
  }
}

int CmdLevel(std::uintptr_t) {
  const int pod = FetchPod(PodCommand::Level);
  RequireValue();
  SoftFloat volts;
  // Only a result of 8 from the parser is accepted as a value; any other result is a syntax error.
  if (CBF_ParseFloatValue(&volts) != 8) CBF_ErrSyntax();
  const bool probe = IsProbePod(pod);
  // The limits are checked on the signed step count, before it is narrowed to 32 bits. Probe pods
  // take 1 to 128 steps, the others 1 to 200; for the others a step is 1/40 V, so 200 steps show
  // as 5.00 in the window.
  const std::int64_t n = POD_LevelSteps(volts, probe);
  if (n < 1) CBF_ErrValueTooSmall();
  if (n > (probe ? 128 : 200)) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  if (probe) {
    // Probe pods store a converted threshold, not the step count, while the other pods store the
    // count itself. Code that reads the field must therefore know the kind of pod.
    const std::uint32_t threshold = POD_ProbeThreshold(n);
    POD_Setup(pod).threshold = threshold;
    // On SOC modules the pods 32-47 and SOC are one.
    if (PROBE_Config().soc && (pod == 2 || pod == 3)) POD_Setup(pod == 2 ? 3 : 2).threshold = threshold;
  } else {
    POD_Setup(pod).threshold = static_cast<std::uint32_t>(n);
  }
  // The update runs after both writes, so that on SOC modules the paired pods already agree.
  UpdateOwner(pod);
  return 1;
}

// The divider word at the parse position (0 to 8), or -1.
int TakeDivider() {
  // The whole word up to a blank, a comma or the end must match, so "1/10" is not taken for "1/1".
  // For "16/1,ON" the length is 4, the result is 4 and the cursor moves on to the comma. Without a
  // match the cursor stays put and the caller can try the word as something else.
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::size_t length = 0;
  while (text[length] && text[length] != ' ' && text[length] != ',') ++length;
  for (int k = 0; k < static_cast<int>(std::size(kDividers)); ++k)
    if (std::strlen(kDividers[k]) == length && std::strncmp(text, kDividers[k], length) == 0) {
      CBF_SetParseCursor(CBF_ParseCursor() + length);
      return k;
    }
  return -1;
}

int CmdAdc(std::uintptr_t) {
  const int pod = FetchPod(PodCommand::Adc);
  CBF_RequireKeyword(g_channels);
  const int channel = static_cast<int>(CBF_FoundEntry()->value);
  const bool ip = pod == kPodJaxtel;
  // Trigger modes belong to the pod IP alone. The table is shared, so the flags are set anew for
  // each command.
  for (CommandEntry* row = g_switches + 2; row->flags; ++row) {
    if (ip) row->flags &= ~kCmdDisabled;
    else row->flags |= kCmdDisabled;
  }
  // -1 means not given. Such settings keep their stored value, so a command may change just one of
  // them.
  int enable = -1, divider = -1, mode = -1;
  bool valueGiven = false;
  SoftFloat value;
  // The words may come in any order. If ON/OFF or a mode is repeated the last one counts, while a
  // second number is an error.
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    // The divider is tried before the number, because "8/1" also starts with a digit.
    if (ip && divider < 0) {
      if (const int k = TakeDivider(); k >= 0) {
        divider = k;
        continue;
      }
    }
    const char c = CBF_ParseText()[CBF_ParseCursor()];
    // The cast is needed because isdigit is undefined for negative char values.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+') {
      // The shunt of a current, the fixed voltage of a power.
      if (channel < 4 || valueGiven) CBF_ErrSyntax();
      CBF_ParseFloatValue(&value);
      valueGiven = true;
      continue;
    }
    CBF_RequireKeyword(g_switches);
    const auto v = static_cast<int>(CBF_FoundEntry()->value);
    // A value from 0x10 on is a trigger mode, for example FILTER: 0x13 - 0x10 = 3.
    if (v >= static_cast<int>(kSwitchMode)) mode = v - static_cast<int>(kSwitchMode);
    else enable = v;
  }
  CBF_EndOfArgs();
  PodSetup& p = POD_Setup(pod);
  // The type is asked anew from the owner. If the pod has no analog front end, the command still
  // returns 1 but leaves the channel's settings as they were.
  p.type = POD_OwnerType(pod);
  if (p.type != kPodAnalog) return 1;
  const auto k = static_cast<std::size_t>(channel);
  if (enable >= 0) p.adcEnable[k] = static_cast<std::uint8_t>(enable);
  if (valueGiven) {
    MATH_FloatNormalize(value);
    p.adcValue[k] = value;
  }
  // Dividers and modes are kept by channel alone, not by pod. That works because only the pod IP
  // takes them.
  if (divider >= 0) POD_AdcDividers()[k] = static_cast<std::uint8_t>(divider);
  if (mode >= 0) POD_AdcModes()[k] = static_cast<std::uint8_t>(mode);
  UpdateOwner(pod);
  // The interval is read after UpdateOwner has run with the new divider, so this message has to
  // stay behind the update.
  if (divider >= 0) {
    char text[40] = {};
    FMT_Time(text, static_cast<std::int64_t>(ANAPROBE_Setup().analogInterval));
    WIN_Message(std::string("Jaxtel recording time: ") + text);
  }
  return 1;
}

int CmdUsb(std::uintptr_t) {
  const int pod = FetchPod(PodCommand::Usb);
  CBF_RequireKeyword(g_usbModes);
  const auto mode = CBF_FoundEntry()->value;
  int packet = -1;
  // DISABLE and ENABLE must be followed by a packet; USB1 and USB2 leave packet at -1, which later
  // selects the speed branch. "EN SOF" sets usbFilter[5] to 1, "USB2" sets usbSpeed to 0x11 - 0x10
  // = 1.
  if (mode < kUsbSpeed) {
    CBF_RequireKeyword(g_packets);
    packet = static_cast<int>(CBF_FoundEntry()->value);
  }
  CBF_EndOfArgs();
  PodSetup& p = POD_Setup(pod);
  p.type = POD_OwnerType(pod);
  if (p.type != kPodUsb) return 1;
  if (packet >= 0) p.usbFilter[static_cast<std::size_t>(packet)] = static_cast<std::uint8_t>(mode);
  else p.usbSpeed = static_cast<std::uint8_t>(mode - kUsbSpeed);
  // The integrator can be updated directly, since OfferPods enables no other pods for USB.
  POD_UpdateIntegrator();
  return 1;
}

int CmdState(std::uintptr_t) {
  CBF_SkipBlanks();
  int pod = -1;
  // The Level selection is used because it offers each pod of the modules present, including the
  // probe's.
  if (!CBF_AtEnd()) pod = FetchPod(PodCommand::Level);
  CBF_EndOfArgs();
  // A pod with a front end shows its own window first.
  if (pod >= 0) {
    PodSetup& p = POD_Setup(pod);
    p.type = POD_OwnerType(pod);
    // The result of the pod's own window is dropped; the command returns that of the state window,
    // which is opened in every case.
    if (p.type == kPodAnalog) POD_OpenAnalogWindow(pod);
    else if (p.type == kPodUsb && IsIntegratorPod(pod)) POD_OpenUsbWindow(pod);
  }
  return POD_OpenStateWindow();
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  POD_Reset(0);
  return 1;
}

CommandEntry g_rows[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:pod."},
    {kCmdSubCommand, "L", "LEVEL", "  Level  ", 0, &CmdLevel, "emu:pod.l"},
    {kCmdSubCommand, "ADC", nullptr, "   ADC   ", 0, &CmdAdc, "emu:pod.adc"},
    {kCmdSubCommand, "USB", nullptr, "   USB   ", 0, &CmdUsb, "emu:pod.usb"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:pod.res"},
    kEnd,
};

int GroupHandler(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(g_rows)); }

CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "POD", nullptr, "   POD   ", CBF_TableValue(g_rows), &GroupHandler, "emu:pod"},
    kEnd,
};

// Serves both as the handler of the POD row in the debugger's store table and as the writer for
// the Pod store item, so both paths store the same setup.
int StoreRow(std::uintptr_t) {
  POD_StoreSetup();
  return 1;
}

}  // namespace

void POD_Register() {
  EMU_RegisterRootRows(g_rootRows);
  ANA_RegisterBackendReset(AnaBackend::Pod, &POD_Reset);
  // The store table may have no POD row; then only the store writer registered below is in place.
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "POD")) row->handler = &StoreRow;
  EMU_SetStoreWriter(EmuStoreItem::Pod, &StoreRow);
  // Comes last, once the rows and the handler have been changed.
  CBF_NoteTableChange();
}
