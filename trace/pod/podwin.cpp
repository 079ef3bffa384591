// The POD window, declared as a form: one row per pod of the modules
// present, with the pod's button, its threshold in volts (typed in through
// POD.L) and the threshold as a bar.  The pods with a front end have a
// window of their own: the analog channels of a pod of type 0xAA with
// their readings, the packet filter and speed of a pod of type 0xCC.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/softfloat.h"
#include "trace/items/itemops.h"

#include "trace/integrator/hsla.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/methodwin.h"
#include "trace/pod/pod.h"
#include "trace/probe/probe.h"

namespace {

// Builds the forms of the state, analog and USB windows and supplies the functions their rows call
// for current values. Those functions take no arguments, so pod, channel and packet are template
// parameters and each row points to its own instance. A form is built when first opened and then
// kept in a static map, because open windows go on referring to it. The rows read the setup but
// don't change it: buttons, fields and check boxes carry POD commands as text, which the handlers
// of the group carry out. The refresh functions fetch live inputs and ADC readings, which the row
// functions then turn into text and bars.
constexpr bool IsProbe(int pod) { return pod >= 0 && pod < 4; }

// Probe pods with one decimal, the others with two.
template <int Pod>
std::string Threshold() {
  // A probe threshold is in units of 10/256 V, rounded to tenths: 64 gives (6400 + 128) / 256 =
  // 25, shown as "2.5".
  const std::uint32_t t = POD_Setup(Pod).threshold;
  if (IsProbe(Pod)) {
    const std::uint32_t tenths = (t * 100 + 128) / 256;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  }
  // The other pods count in steps of 1/40 V, rounded to hundredths: 42 gives (4200 + 20) / 40 =
  // 105. The fraction 5 needs the leading zero to read "1.05" and not "1.5".
  const std::uint32_t hundredths = (t * 100 + 20) / 40;
  const std::string fraction = std::to_string(hundredths % 100);
  return std::to_string(hundredths / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction;
}

template <int Pod>
int Bar() {
  // Both kinds are brought to a bar of 0 to 200, so a probe value of 64 gives 100. Larger stored
  // values are held at 200.
  const std::uint32_t t = POD_Setup(Pod).threshold;
  return static_cast<int>(IsProbe(Pod) ? std::min<std::uint32_t>(t * 200 / 128, 200) : std::min<std::uint32_t>(t, 200));
}

// The current input levels of every pod (bits 0 to 15 its inputs, bit 16
// the further input of the integrator's and Jaxtel's pods; -1 not read),
// read once for each redraw of the window.
std::array<std::int32_t, kPodSlots> g_inputs = [] {
  // Filled with -1 rather than left at 0, because 0 would show as sixteen inputs that are low.
  std::array<std::int32_t, kPodSlots> a{};
  a.fill(-1);
  return a;
}();

void ReadInputs() {
  // Everything is marked as not read first, so a module that is absent or can't be read shows
  // nothing instead of its last levels.
  g_inputs.fill(-1);
  std::vector<TraceRecordSlot> slots(2);
  TraceRecord& r = slots[0].record;
  // A byte view of the same record, for the integrator's levels, which are picked out by offset.
  // It follows each later read without being set again.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
  if (PROBE_Present() && PROBE_ReadInputs(slots.data()) == 0) {
    // The second word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // Each pod then takes 16 bits: pod 2 starts at bit 32, the low half of formatWord68.
    const std::uint64_t levels = std::uint64_t{r.formatWord64} | std::uint64_t{r.formatWord68} << 32;
    for (int pod = 0; pod < 4; ++pod) g_inputs[static_cast<std::size_t>(pod)] = static_cast<std::int32_t>((levels >> (16 * pod)) & 0xFFFF);
  }
  // One record serves all three reads, so it is cleared in between and no levels of the previous
  // module remain in it.
  TRACE_ClearRecord(r);
  if (HSLA_Present() && HSLA_ReadLevelsIfStopped(&r)) {
    // A pod's inputs in its 16 channels, its clock among channels 256 on.
    const std::uint16_t clocks = LoadU16LE(bytes + 112);
    // Slot 2, for example, takes its inputs from bytes 68 and 69, and bit 2 of the clock word
    // becomes its bit 16.
    for (int slot = 0; slot < kHslaPodSlots; ++slot)
      g_inputs[static_cast<std::size_t>(kPodIntegratorFirst + slot)] =
          LoadU16LE(bytes + 64 + 2 * slot) | ((clocks >> slot) & 1) << 16;
  }
  TRACE_ClearRecord(r);
  // The mask keeps the 16 inputs and the further one. It also keeps the result from being
  // negative, which would mean not read.
  if (ANAPROBE_Setup().present && ANAPROBE_ReadLiveSample(&r)) g_inputs[kPodJaxtel] = static_cast<std::int32_t>(r.formatWord64 & 0x1FFFF);
}

// The inputs in binary, input 15 first; the further input apart.
template <int Pod>
std::string Inputs() {
  const std::int32_t v = g_inputs[Pod];
  // A pod that was not read gives an empty text.
  if (v < 0) return {};
  std::string text;
  // 0x8001 gives "1000000000000001". With the further input the text has 18 characters, which fits
  // the field of 19.
  for (int bit = 15; bit >= 0; --bit) text += (v >> bit) & 1 ? '1' : '0';
  if (!IsProbe(Pod)) text += (v >> 16) & 1 ? " 1" : " 0";
  return text;
}

// Which pods a row is for.
enum class Owner { Probe, ProbeStandard, ProbeSoc, Jaxtel, Integrator };

// The pod's button opens the window of its front end: inactive without one.
template <int Pod>
int FrontEndButton() {
  // 0 leaves the button active and 2 makes it inactive, the same bit that Adc::Shows uses. A USB
  // front end counts only on the pods A to F, as the others have no USB window to open.
  const std::uint8_t type = POD_OwnerType(Pod);
  return type == kPodAnalog || (type == kPodUsb && Pod >= kPodIntegratorFirst && Pod <= 0x15) ? 0 : 2;
}

// Ties a pod's fixed texts to the functions instantiated for it, so that the whole table can be a
// constant.
struct PodRow {
  Owner owner;
  const char* button;   // "POD A"
  const char* command;  // the button's: the pod's own window
  const char* level;    // the field's command
  std::string (*threshold)();
  int (*bar)();
  int (*usable)();
  std::string (*inputs)();
};

template <int Pod>
constexpr PodRow Row(Owner owner, const char* button, const char* command, const char* level) {
  // Probe pods get no usable function, so their button is never tested for a front end.
  return {owner, button, command, level, &Threshold<Pod>, &Bar<Pod>, IsProbe(Pod) ? nullptr : &FrontEndButton<Pod>,
          &Inputs<Pod>};
}

// The position of a row is its bit in the key of FormOfPods. Bit 31 is taken there for the analog
// button, so the table must stay below 32 rows. Pod 3 appears twice under different owners, of
// which Shown admits only one. The level commands end in a blank so that the value can follow
// directly.
constexpr PodRow kPods[] = {
    Row<0>(Owner::Probe, "POD 00-15", "POD.state 00-15", "POD.L 00-15 "),
    Row<1>(Owner::Probe, "POD 16-31", "POD.state 16-31", "POD.L 16-31 "),
    Row<2>(Owner::Probe, "POD 32-47", "POD.state 32-47", "POD.L 32-47 "),
    Row<3>(Owner::ProbeStandard, "POD 48-63", "POD.state 48-63", "POD.L 48-63 "),
    Row<3>(Owner::ProbeSoc, "POD SOC", "POD.state SOC", "POD.L SOC "),
    Row<kPodJaxtel>(Owner::Jaxtel, "POD IP", "POD.state IP", "POD.L IP "),
    Row<0x10>(Owner::Integrator, "POD A", "POD.state A", "POD.L A "),
    Row<0x11>(Owner::Integrator, "POD B", "POD.state B", "POD.L B "),
    Row<0x12>(Owner::Integrator, "POD C", "POD.state C", "POD.L C "),
    Row<0x13>(Owner::Integrator, "POD D", "POD.state D", "POD.L D "),
    Row<0x14>(Owner::Integrator, "POD E", "POD.state E", "POD.L E "),
    Row<0x15>(Owner::Integrator, "POD F", "POD.state F", "POD.L F "),
    Row<0x18>(Owner::Integrator, "POD J", "POD.state J", "POD.L J "),
    Row<0x19>(Owner::Integrator, "POD K", "POD.state K", "POD.L K "),
    Row<0x1A>(Owner::Integrator, "POD L", "POD.state L", "POD.L L "),
    Row<0x1B>(Owner::Integrator, "POD M", "POD.state M", "POD.L M "),
    Row<0x1C>(Owner::Integrator, "POD N", "POD.state N", "POD.L N "),
    Row<0x1D>(Owner::Integrator, "POD O", "POD.state O", "POD.L O "),
};

// Decides by module, not by single pod. ProbeStandard and ProbeSoc exclude each other, so 48-63
// and SOC never appear together.
bool Shown(Owner owner) {
  const bool probe = PROBE_Present();
  const bool soc = probe && PROBE_Config().soc;
  switch (owner) {
    case Owner::Probe: return probe;
    case Owner::ProbeStandard: return probe && !soc;
    case Owner::ProbeSoc: return soc;
    case Owner::Jaxtel: return ANAPROBE_Setup().present;
    case Owner::Integrator: return HSLA_Present();
  }
  return false;
}

// The rows of the pods shown, one form per set of pods (kept: open
// windows refer to their form).
struct Layout {
  std::vector<StateRow> rows;
  StateForm form;
};

const StateForm& FormOfPods() {
  static std::map<std::uint32_t, std::unique_ptr<Layout>> layouts;
  std::uint32_t key = 0;
  // A probe without SOC sets bits 0 to 3, key 0xF; with SOC it sets bits 0, 1, 2 and 4, key 0x17.
  // Each set of pods so gets a layout of its own.
  for (std::size_t i = 0; i < std::size(kPods); ++i)
    if (Shown(kPods[i].owner)) key |= 1u << i;
  // The analog button is part of the key too: if the Jaxtel's front end changes, the next opening
  // picks another form instead of altering one already open.
  const bool ipAnalog = ANAPROBE_Setup().present && POD_OwnerType(kPodJaxtel) == kPodAnalog;
  if (ipAnalog) key |= 1u << 31;
  // A new key creates an empty pointer in the map, which is how an unbuilt layout is recognized.
  auto& layout = layouts[key];
  if (!layout) {
    layout = std::make_unique<Layout>();
    int line = 1;
    layout->rows.push_back(StateRow::Label(0, 0, 60, "  pod        threshold                      inputs"));
    for (std::size_t i = 0; i < std::size(kPods); ++i) {
      if (!((key >> i) & 1)) continue;
      const PodRow& p = kPods[i];
      StateRow button = StateRow::Button(line, 0, 11, p.button, p.command);
      button.shows = p.usable;
      layout->rows.push_back(button);
      layout->rows.push_back(StateRow::Field(line, 12, 8, 16, p.level, p.threshold));
      layout->rows.push_back(StateRow::Bar(line, 21, 20, p.bar));
      layout->rows.push_back(StateRow::Text(line, 42, 19, 20, p.inputs));
      // The Jaxtel's analog settings beside its pod.
      if (p.owner == Owner::Jaxtel && ipAnalog)
        layout->rows.push_back(StateRow::Button(line, 62, 20, "[:ADRAW]Analog Settings", "POD IP"));
      ++line;
    }
    // The form gets its rows only when the list is complete; rows appended to the layout later
    // would not be part of it.
    layout->form.rows = layout->rows;
    layout->form.title = "POD";
    layout->form.help = "emu:pod.";
    layout->form.refresh = &ReadInputs;
  }
  return layout->form;
}

}  // namespace

int POD_OpenStateWindow() { return TRACE_OpenStateForm(FormOfPods()); }

// ---- The analog window ------------------------------------------------------------------------------

namespace {

// Gives only the number of channels in AnalogPod. AnalogOf lists the channels itself and must list
// just as many: with fewer, the remaining entries would hold null functions.
constexpr int kShownChannels[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
// These words end up in POD.ADC commands, so they must be words that CmdAdc accepts, and the name
// lists must stay in the order of the stored codes.
constexpr const char* kDividerChoices = "1/1,2/1,4/1,8/1,16/1,32/1,64/1,128/1,256/1";
constexpr const char* kDividerNames[] = {"1/1", "2/1", "4/1", "8/1", "16/1", "32/1", "64/1", "128/1", "256/1"};
constexpr const char* kModeChoices = "ALways,Track,BusA,Filter";
constexpr const char* kModeNames[] = {"ALways", "Track", "BusA", "Filter"};

std::string Number(const SoftFloat& v, int digits, int decimals) {
  char text[kFloatTextMax + 1] = {};
  // The returned length, not a terminator, bounds the text. The padding in front is removed, and a
  // text of blanks alone becomes empty.
  const int n = MATH_FormatFloat(text, v, digits, decimals);
  std::string out(text, static_cast<std::size_t>(n));
  const auto first = out.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first);
}
std::string Number(const SoftFloat& v, int digits, int decimals, char unit) { return Number(v, digits, decimals) + unit; }

char UnitOf(int channel) { return channel < 4 ? 'V' : channel < 8 ? 'A' : 'W'; }

// Each function converts the reading anew and keeps nothing, so the texts and the bar follow the
// readings and the setup without any invalidation.
template <int Pod, int Ch>
struct Adc {
  static PodAdcReading Reading() { return POD_ConvertAdc(POD_Setup(Pod), Ch, POD_AdcReadings(Pod)); }
  // The check box: the enable, inactive without the front end.
  static int Shows() {
    const PodSetup& p = POD_Setup(Pod);
    // Bit 0 is the check mark and bit 1 makes the box inactive, so an enabled channel on a pod
    // without analog front end gives 3. The type is the one last stored in the setup; CmdState
    // stores it before it opens the window.
    return (p.adcEnable[Ch] ? 1 : 0) | (p.type == kPodAnalog ? 0 : 2);
  }
  static std::string Value() {
    const PodAdcReading r = Reading();
    // There are three cases: not available, available but not measured (an empty text), and
    // measured.
    if (!r.available) return "not available";
    return r.measured ? Number(r.value, 7, 6, UnitOf(Ch)) : std::string();
  }
  static int Level() {
    const PodAdcReading r = Reading();
    // Scales the raw reading from 0 to 4095 onto 0 to 200, so 2048 gives 100. The product is
    // formed in 64 bits and the result is capped at 200.
    return r.measured ? static_cast<int>(std::min<std::int64_t>(std::int64_t{r.raw} * 200 / 4095, 200)) : 0;
  }
  static std::string FullScale() {
    const PodAdcReading r = Reading();
    return r.available ? Number(r.fullScale, 4, 3, UnitOf(Ch)) : std::string();
  }
  static std::string Resolution() {
    const PodAdcReading r = Reading();
    return r.available ? Number(r.resolution, 7, 6, UnitOf(Ch)) : std::string();
  }
  // The shunt of a current, the fixed voltage of a power.
  static std::string Setting() {
    const SoftFloat& v = POD_Setup(Pod).adcValue[Ch];
    // A value of zero leaves the field empty.
    return MATH_FloatIsZero(v) ? std::string() : Number(v, 4, 3);
  }
  // Limiting the divider to 8, and masking the mode to 0 to 3 below, keeps the index inside the
  // name lists whatever is stored.
  static std::string Divider() { return kDividerNames[std::min<int>(POD_AdcDividers()[Ch], 8)]; }
  static std::string Mode() { return kModeNames[POD_AdcModes()[Ch] & 3]; }
};

struct AdcFns {
  int channel;
  int (*shows)();
  std::string (*value)();
  int (*level)();
  std::string (*fullScale)();
  std::string (*resolution)();
  std::string (*setting)();
  std::string (*divider)();
  std::string (*mode)();
};

template <int Pod, int Ch>
constexpr AdcFns FnsOf() {
  using A = Adc<Pod, Ch>;
  // The initializers go by position. Six of the members have the same type, so swapping two of
  // them would still compile and show values in the wrong columns.
  return {Ch, &A::Shows, &A::Value, &A::Level, &A::FullScale, &A::Resolution, &A::Setting, &A::Divider, &A::Mode};
}

struct AnalogPod {
  int pod;
  void (*refresh)();
  std::array<AdcFns, std::size(kShownChannels)> channels;
};

template <int Pod>
constexpr AnalogPod AnalogOf() {
  // The plus turns the lambda into a plain function pointer. This works because Pod is a template
  // parameter and needs no capture.
  return {Pod, +[] { POD_AdcRefresh(Pod); },
          {FnsOf<Pod, 0>(), FnsOf<Pod, 1>(), FnsOf<Pod, 2>(), FnsOf<Pod, 3>(), FnsOf<Pod, 4>(), FnsOf<Pod, 5>(),
           FnsOf<Pod, 6>(), FnsOf<Pod, 8>(), FnsOf<Pod, 9>(), FnsOf<Pod, 10>()}};
}

constexpr AnalogPod kAnalogPods[] = {
    AnalogOf<0x10>(), AnalogOf<0x11>(), AnalogOf<0x12>(), AnalogOf<0x13>(), AnalogOf<0x14>(),
    AnalogOf<0x15>(), AnalogOf<0x18>(), AnalogOf<0x19>(), AnalogOf<0x1A>(), AnalogOf<0x1B>(),
    AnalogOf<0x1C>(), AnalogOf<0x1D>(), AnalogOf<kPodJaxtel>(),
};

// A window's rows with the texts they keep (the commands, the title).
struct OwnLayout {
  // The rows hold bare pointers into these texts. A deque doesn't move its elements when it grows
  // at the end; in a vector, short strings would move and the pointers would dangle.
  std::deque<std::string> texts;
  std::vector<StateRow> rows;
  StateForm form;
  const char* Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

const StateForm& AnalogForm(const AnalogPod& a) {
  static std::map<int, std::unique_ptr<OwnLayout>> layouts;
  // One form per pod is enough, as its rows and texts depend on nothing but the pod; whatever
  // changes is fetched through the functions.
  auto& layout = layouts[a.pod];
  if (layout) return layout->form;
  layout = std::make_unique<OwnLayout>();
  OwnLayout& l = *layout;
  const std::string name = POD_Name(a.pod, false);
  const bool ip = a.pod == kPodJaxtel;
  l.rows.push_back(StateRow::Label(0, 0, 80, "  chan   value              level                full scale   resolution   shunt"));
  if (ip) l.rows.push_back(StateRow::Label(0, 82, 18, "rate    mode"));
  int line = 1;
  for (const AdcFns& c : a.channels) {
    const std::string channel = POD_ChannelName(c.channel);
    // The start of every command in this row, for example "POD.ADC A I0". The field and the
    // pull-downs use it with a blank added, so that their value can follow.
    const std::string command = "POD.ADC " + name + " " + channel;
    l.rows.push_back(StateRow::Check(line, 0, 7, l.Keep(" " + channel + " "), l.Keep(command), c.shows));
    l.rows.push_back(StateRow::Text(line, 8, 18, 20, c.value));
    l.rows.push_back(StateRow::Bar(line, 27, 20, c.level));
    l.rows.push_back(StateRow::Text(line, 48, 12, 16, c.fullScale));
    l.rows.push_back(StateRow::Text(line, 61, 12, 16, c.resolution));
    // The voltage channels 0 to 3 get no field, because CmdAdc rejects a number for them.
    if (c.channel > 3) l.rows.push_back(StateRow::Field(line, 74, 8, 12, l.Keep(command + " "), c.setting));
    // Only the pod IP takes a divider and a trigger mode, so only its window has these two
    // columns.
    if (ip) {
      l.rows.push_back(StateRow::PullDown(line, 83, 7, kDividerChoices, l.Keep(command + " "), c.divider));
      l.rows.push_back(StateRow::PullDown(line, 91, 9, kModeChoices, l.Keep(command + " "), c.mode));
    }
    ++line;
  }
  l.form.rows = l.rows;
  l.form.refresh = a.refresh;
  l.form.title = l.Keep("POD " + name + " analog");
  l.form.help = "emu:pod.adc";
  return l.form;
}

// ---- The USB window ---------------------------------------------------------------------------------

constexpr const char* kPacketNames[16] = {"RESVD", "OUT", "ACK",  "DATA0", "PING", "SOF",   "NYET",  "DATA2",
                                          "SPLIT", "IN",  "NAK",  "DATA1", "ERR",  "SETUP", "STALL", "MDATA"};

template <int Pod, int Packet>
struct Usb {
  static int Shows() { return POD_Setup(Pod).usbFilter[Packet] ? 1 : 0; }
  // A recorded packet is disabled by the click, another enabled.
  static std::string Issues() {
    // The text is put together at each call from the filter's present state, in the order CmdUsb
    // parses: with SOF recorded on pod A it is "POD.USB A DISABLE SOF".
    return "POD.USB " + POD_Name(Pod, false) + (Shows() ? " DISABLE " : " ENABLE ") + kPacketNames[Packet];
  }
};

template <int Pod>
struct UsbSpeed {
  // Any speed other than 0 counts as USB2, so exactly one of the two radio buttons is set.
  static int One() { return POD_Setup(Pod).usbSpeed == 0 ? 1 : 0; }
  static int Two() { return POD_Setup(Pod).usbSpeed != 0 ? 1 : 0; }
};

struct UsbPod {
  int pod;
  std::array<std::pair<int (*)(), std::string (*)()>, 16> packets;
  int (*usb1)();
  int (*usb2)();
};

// The pack P runs from 0 to 15, so the position in packets equals the packet number used for the
// filter and for the names.
template <int Pod, std::size_t... P>
constexpr UsbPod UsbOf(std::index_sequence<P...>) {
  return {Pod, {std::pair{&Usb<Pod, P>::Shows, &Usb<Pod, P>::Issues}...}, &UsbSpeed<Pod>::One, &UsbSpeed<Pod>::Two};
}
template <int Pod>
constexpr UsbPod UsbOf() {
  return UsbOf<Pod>(std::make_index_sequence<16>{});
}

// The same range A to F that OfferPods allows for the USB command.
constexpr UsbPod kUsbPods[] = {UsbOf<0x10>(), UsbOf<0x11>(), UsbOf<0x12>(), UsbOf<0x13>(), UsbOf<0x14>(), UsbOf<0x15>()};

const StateForm& UsbForm(const UsbPod& u) {
  static std::map<int, std::unique_ptr<OwnLayout>> layouts;
  auto& layout = layouts[u.pod];
  if (layout) return layout->form;
  layout = std::make_unique<OwnLayout>();
  OwnLayout& l = *layout;
  const std::string name = POD_Name(u.pod, false);
  l.rows.push_back(StateRow::Frame(0, 0, 50, 5, "packets"));
  for (int i = 0; i < 16; ++i) {
    StateRow check = StateRow::Check(1 + i / 4, 1 + 12 * (i % 4), 11, l.Keep(std::string(" ") + kPacketNames[i] + " "),
                                     nullptr, u.packets[static_cast<std::size_t>(i)].first);
    l.rows.push_back(check.Issuing(u.packets[static_cast<std::size_t>(i)].second));
  }
  l.rows.push_back(StateRow::Frame(6, 0, 50, 2, "mode"));
  l.rows.push_back(StateRow::Radio(7, 1, 10, "  USB1  ", l.Keep("POD.USB " + name + " USB1"), u.usb1));
  l.rows.push_back(StateRow::Radio(7, 13, 10, "  USB2  ", l.Keep("POD.USB " + name + " USB2"), u.usb2));
  // No refresh is set: this window shows only the setup, which its functions read directly.
  l.form.rows = l.rows;
  l.form.title = l.Keep("POD " + name + " USB");
  l.form.help = "emu:pod.usb";
  return l.form;
}

}  // namespace

// A pod without an entry, such as a probe pod, opens nothing and gives 0.
int POD_OpenAnalogWindow(int pod) {
  for (const AnalogPod& a : kAnalogPods)
    if (a.pod == pod) return TRACE_OpenStateForm(AnalogForm(a));
  return 0;
}

// Gives 0 for the pods J to O and for IP, which have no entry in the table.
int POD_OpenUsbWindow(int pod) {
  for (const UsbPod& u : kUsbPods)
    if (u.pod == pod) return TRACE_OpenStateForm(UsbForm(u));
  return 0;
}
