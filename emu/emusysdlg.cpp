// The SYStem, SYStem.CONFIG and SYnch dialogs (see emu/emusysdlg.h).  The
// elements never change a setting themselves: each builds the command line
// of its setting ("SYStem.Option BTM OFF", "SYS.MC TAPS 12.", "SY.C ...")
// and the window runs it, so the dialogs obey the same checks, locks and
// messages as typed commands.
#include "emu/emusysdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "emu/emucmd.h"
#include "emu/emucpu.h"
#include "emu/emumsg.h"
#include "emu/emusynch.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhost.h"

namespace {

// Builds three dialogs as element lists ended by an empty entry, ties each to a window through its
// owner tag, and answers the window's questions about texts, check marks and commands in
// DialogValue. Lists are built on first use and again at each opening; EMU_UpdateSystemDialog then
// copies the current settings and locks into the SYStem list before every draw. The windows and
// entries hold plain pointers into g_sd, so a list must not change while its window is open. The
// tags stand in SystemDialog order, because DrawDialog turns a tag's position back into the
// enumerator.
constexpr std::uint32_t kOwnerTags[] = {0x57535953u /* "SYSW" */, 0x43535953u /* "SYSC" */,
                                        0x434E5953u /* "SYNC" */};

// Element kinds of these dialogs.
constexpr int kStatic = 0, kCheck = 1, kRadio = 2, kButton = 3, kFrame = 4, kField = 5, kText = 11, kPullDown = 20;

// Element masks of the SYStem dialog: the rows every back-end shows and the
// rows of the back-ends that use them.
constexpr std::uint32_t kMaskAll = 0x01, kMaskPort = 0x02, kMaskGdi = 0x04, kMaskMdi = 0x08, kMaskMcd = 0x10,
                        kMaskSim = 0x20, kMaskShared = 0x40;

// Element numbers: the value handler tells the fields apart by them.
enum Element : int {
  // Captions and frames share this number; Add gives them no value handler, so they need no number
  // of their own.
  kElNone = 0,
  // SYStem
  kElModeRadio, kElModeUp, kElModeDown, kElModeField, kElCpuRadio, kElMemAccessRadio, kElCpuAccessRadio,
  kElJtagClock, kElPolling, kElOption, kElLock, kElDtm, kElSync, kElCfgClk, kElEndian, kElMulDiv, kElPort,
  kElGdiConfig, kElMdiConfig, kElMcdConfig, kElExcAddr, kElInstanceNr, kElButton,
  // CONFIG
  kElChainCount, kElTriState, kElSlave, kElTapState, kElTckLevel, kElCore, kElStm, kElConnector, kElCfgInstance,
  // SYnch
  kElSynchSetting, kElSynchConnect, kElSynchLocal,
};

// The position of a name is its TAP state number, in both directions: Text shows item 3 as
// "Pause-DR" and Command sends "SYS.MC TAPS 3." for it. Reordering the names would change the
// state that is set.
constexpr const char* kTapStates =
    "Exit2-DR,Exit1-DR,Shift-DR,Pause-DR,Select-IR-Scan,Update-DR,Capture-DR,Select-DR-Scan,Exit2-IR,"
    "Exit1-IR,Shift-IR,Pause-IR,Run-Test/Idle,Update-IR,Capture-IR,Test-Logic Reset";
constexpr const char* kCfgClkItems = "10.0Mhz,5.0Mhz,2.5Mhz,1.25Mhz,612Khz";
// Parallel to kCfgClkItems: the index of the chosen item selects the frequency that goes into the
// command.
constexpr std::uint32_t kCfgClkHz[] = {10000000, 5000000, 2500000, 1250000, 612000};
constexpr const char* kPollingItems = "DEFault,FAST,CONTinuous,OFF,SLOW";
// Parallel to kPollingItems. The stored polling value is searched here and its position names the
// item, so the list order need not follow the numeric values.
constexpr std::uint8_t kPollingValues[] = {kPollingDefault, kPollingFast, kPollingContinuous, kPollingOff,
                                           kPollingSlow};

// The SYStem.Mode radio buttons: label, value, keyword of the mode table.
struct ModeRow {
  // Also the argument of the command: BuildSystem appends it to "SYStem.Mode ".
  const char* label;
  std::uint8_t value;
  // Used to find the row in EMU_SystemModeTable whose locked or disabled flags the button copies.
  const char* keyword;
};
constexpr ModeRow kModes[] = {{"Down", kSysDown, "DOWN"},          {"NoDebug", kSysNoDebug, "NODEBUG"},
                              {"Go", kSysGo, "GO"},                {"Attach", kSysAttach, "ATTACH"},
                              {"StandBy", kSysStandBy, "STANDBY"}, {"Up", kSysUp, "UP"},
                              {"UP(StandBy)", kSysUpFromStandBy, "UP(STANDBY)"}};

// Option check boxes: label, the option's command word.
constexpr const char* kOptions[][2] = {{"IMASKASM", "IMASKASM"}, {"IMASKHLL", "IMASKHLL"}, {"ICFLUSH", "ICFLUSH"},
                                       {"DCFLUSH", "DCFLUSH"},   {"BTM", "BTM"},           {"DBGALL", "DBGALL"},
                                       {"FSS", "FSS"},           {"TOFF", "TOFF"},         {"TracePortEna", "TPE"},
                                       {"MMUspaces", "MMU"}};

// The order is shared with kSynchCommands and SynchByte, and the first three entries go into the
// master frame, the last three into the slave frame. All three places must change together.
constexpr const char* kSynchLabels[] = {"MasterGo ", "MasterBreak", "MasterStep", " SlaveGo ", " SlaveBreak",
                                        "SlaveStep"};
constexpr const char* kSynchCommands[] = {"SYnch.MasterGo", "SYnch.MasterBreak", "SYnch.MasterStep",
                                          "SYnch.SlaveGo",  "SYnch.SlaveBreak",  "SYnch.SlaveStep"};

// The storage behind all three dialogs, one slot per SystemDialog value. Elements point at the
// labels, the command texts and the state bytes in here, so the object has to stay in place as
// long as the lists are used.
struct DialogModule {
  // The labels of the elements (their flags carry the disabled and locked
  // state that each redraw sets) and the element lists.
  // (deques: the entries point at them, and growing keeps them in place)
  std::deque<CommandEntry> labels[3];
  // Short strings may keep their characters inside the string object itself, so moving a string
  // would break the c_str() pointers that the elements hold.
  std::deque<std::string> commands[3];
  std::vector<ElementEntry> elements[3];
  // The SYStem dialog's copies of the mode, the CPU and the access modes
  // (the radio buttons read them) and the layout it was built for.
  std::uint8_t mode = 0, cpu = 0, memAccess = 0, cpuAccess = 0;
  // What the open window was last given; EMU_UpdateSystemDialog compares against it to notice a
  // change of back-end.
  std::uint32_t mask = 0;
  int layout = 0;
};
DialogModule g_sd;
// Empties the lists as well as the copies; Elements builds a list again the next time it finds it
// empty.
void SdReset() { g_sd = DialogModule{}; }
KvnResetRegistration g_sdReset(SdReset);

std::size_t Index(SystemDialog which) { return static_cast<std::size_t>(which); }

bool Any(std::uint32_t bits) { return (EMU_ModeFlags() & bits) != 0; }

// Copies at most capacity - 1 characters and always terminates them: "ReadAddress" with capacity 8
// becomes "ReadAdd" and returns 7. The early return for capacity 0 also keeps the subtraction from
// wrapping around.
int PutText(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

// The item of a comma-separated list.
std::string_view Item(std::string_view items, std::size_t index) {
  // Drops one item and its comma per step: index 2 of "ALL,4,16,64" removes "ALL," and "4," and
  // leaves "16,64", of which "16" is returned. An index past the end gives an empty text, so an
  // unexpected setting shows as blank.
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t comma = items.find(',');
    if (comma == std::string_view::npos) return {};
    items.remove_prefix(comma + 1);
  }
  // For the last item find returns npos, and substr then takes the whole rest.
  return items.substr(0, items.find(','));
}

// The index of an item, or -1.
int ItemIndex(std::string_view items, std::string_view item) {
  // The comparison is exact, including case. It comes before the end test, so the last item, which
  // has no comma after it, is still compared.
  for (int i = 0;; ++i) {
    const std::size_t comma = items.find(',');
    if (items.substr(0, comma) == item) return i;
    if (comma == std::string_view::npos) return -1;
    items.remove_prefix(comma + 1);
  }
}

std::string Frequency(std::uint32_t hz) {
  char text[32];
  // MHz is used just when no digits below 1 kHz would be lost: 10000000 gives "10.000MHz", but
  // 1234567 gives "1234.567KHz".
  if (hz >= 1000000 && hz % 1000 == 0)
    std::snprintf(text, sizeof text, "%u.%03uMHz", hz / 1000000, (hz / 1000) % 1000);
  else if (hz >= 1000)
    std::snprintf(text, sizeof text, "%u.%03uKHz", hz / 1000, hz % 1000);
  else
    std::snprintf(text, sizeof text, "%uHz", hz);
  return text;
}

// Adds the trailing point that the command lines of this file also put after decimal numbers: 12
// becomes "12.".
std::string Decimal(std::int64_t value) { return std::to_string(value) + "."; }

// The case numbers are the positions in kOptions, which BuildSystem stores in the element's
// reserved field. The first two options live in the CPU setup, the others in the system
// configuration. Position 9 and anything beyond it give mmuSpaces.
std::uint8_t* OptionByte(std::size_t option) {
  EmuSystemConfig& c = EMU_SystemConfig();
  switch (option) {
    case 0: return &EMU_Setup().imaskAsm;
    case 1: return &EMU_Setup().imaskHll;
    case 2: return &c.icFlush;
    case 3: return &c.dcFlush;
    case 4: return &c.btm;
    case 5: return &c.dbgAll;
    case 6: return &c.fss;
    case 7: return &c.toff;
    case 8: return &c.tracePortEna;
    default: return &c.mmuSpaces;
  }
}

// Gives the switches as set by the user, not the copies in SynchState::active that run control
// uses. An index out of range falls back to the first switch, which keeps the array access in
// bounds.
std::uint8_t* SynchByte(std::size_t setting) {
  SynchState& s = SYNCH_State();
  std::uint8_t* bytes[] = {&s.masterGo, &s.masterBreak, &s.masterStep, &s.slaveGo, &s.slaveBreak, &s.slaveStep};
  return bytes[setting < 6 ? setting : 0];
}

// The numbering follows kCounts in BuildConfig: IRPRE, IRPOST, DRPRE, DRPOST.
std::int32_t ChainCount(std::uint32_t which) {
  const EmuSystemConfig& c = EMU_SystemConfig();
  switch (which) {
    case 0: return c.irPre;
    case 1: return c.irPost;
    case 2: return c.drPre;
    default: return c.drPost;
  }
}

// ---- The value handler ---------------------------------------------------------------------

int Text(const ElementEntry& e, ElementValueArgs& args) {
  const EmuSystemConfig& c = EMU_SystemConfig();
  switch (e.number) {
    case kElModeField: return PutText(args, EMU_SystemModeName());
    case kElJtagClock: return PutText(args, Frequency(c.jtagClock));
    case kElPolling:
      // A polling value that is not in the table shows an empty text.
      for (std::size_t i = 0; i < std::size(kPollingValues); ++i)
        if (kPollingValues[i] == c.polling) return PutText(args, Item(kPollingItems, i));
      return PutText(args, "");
    case kElDtm:
    case kElSync:
    case kElEndian:
    case kElMulDiv: {
      const std::uint8_t value = e.number == kElDtm ? c.dtm : e.number == kElSync ? c.sync
                                 : e.number == kElEndian ? c.endianess : c.mulDiv;
      // Add keeps the item list of a pull-down in e.text, and the stored setting is itself the
      // item index: sync 2 shows "16" from "ALL,4,16,64". The item order in BuildSystem must
      // therefore match the stored values.
      return PutText(args, Item(e.text, value));
    }
    case kElCfgClk: return PutText(args, Item(kCfgClkItems, c.cfgClk));
    case kElPort: return PutText(args, c.port);
    case kElGdiConfig: return PutText(args, c.gdiConfig);
    case kElMdiConfig: return PutText(args, c.mdiConfig);
    case kElMcdConfig: return PutText(args, c.mcdConfig);
    case kElExcAddr: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%x", c.excAddr);
      return PutText(args, text);
    }
    case kElInstanceNr:
    // A negative number means that no instance is shown: the field stays empty.
    case kElCfgInstance: return PutText(args, c.instanceNr < 0 ? std::string() : Decimal(c.instanceNr));
    case kElChainCount: return PutText(args, Decimal(ChainCount(e.reserved)));
    // The mask keeps the index within the 16 names.
    case kElTapState: return PutText(args, Item(kTapStates, c.tapState & 15));
    case kElTckLevel: return PutText(args, Item(e.text, c.tckLevel & 1));
    case kElCore:
      // A core name takes precedence; without one the core and chip numbers appear, for example
      // "1. 2.".
      if (!c.coreName.empty()) return PutText(args, c.coreName);
      return PutText(args, Decimal(c.coreNumber) + " " + Decimal(c.chipNumber));
    case kElStm: return PutText(args, Item(e.text, c.stm));
    case kElConnector: return PutText(args, Item(e.text, c.connector));
    case kElSynchConnect: {
      std::string names;
      // The right side is evaluated before the append, so the first name gets no leading blank and
      // the others are separated by exactly one.
      for (const std::string& name : SYNCH_State().names) names += (names.empty() ? "" : " ") + name;
      return PutText(args, names);
    }
    case kElSynchLocal: return PutText(args, "local port " + std::to_string(IC_OwnPort()));
    default: return PutText(args, WIN_ElementLabel(e));
  }
}

// The command of a list whose items are not the command's own words.
int Command(const ElementEntry& e, ElementValueArgs& args) {
  // A null text is treated as empty, which matches no item of the two lists and so yields no
  // command.
  const std::string_view text = args.text ? args.text : "";
  char line[96];
  switch (e.number) {
    case kElCfgClk: {
      const int i = ItemIndex(kCfgClkItems, text);
      if (i < 0) return 0;
      // "2.5Mhz" is item 2 and becomes "SYStem.Option CFGCLK 2500000.". The command gets the value
      // in Hz, not the item's words.
      std::snprintf(line, sizeof line, "SYStem.Option CFGCLK %u.", kCfgClkHz[i]);
      break;
    }
    case kElTapState: {
      const int i = ItemIndex(kTapStates, text);
      if (i < 0) return 0;
      std::snprintf(line, sizeof line, "SYS.MC TAPS %d.", i);
      break;
    }
    default:
      // Check boxes and buttons run their own command.
      return 1;
  }
  // The caller may leave out the destination; the result still says that the text is valid.
  if (args.command) *args.command = line;
  return 1;
}

// The shared handler of check boxes, buttons, fields, pull-downs and texts. It only reads
// settings; changes go through the command lines.
int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Text: return Text(e, args);
    case ElementCall::Command: return Command(e, args);
    case ElementCall::State: {
      // The state is a bit set: 1 for checked, 2 for disabled, so a checked box with a disabled
      // label returns 3.
      const int disabled = WIN_ElementLabelDisabled(e) ? 2 : 0;
      switch (e.number) {
        case kElOption: return (*OptionByte(e.reserved) ? 1 : 0) | disabled;
        case kElLock: return (EMU_System().systemLock ? 1 : 0) | disabled;
        case kElTriState: return (EMU_SystemConfig().triState ? 1 : 0) | disabled;
        case kElSlave: return (EMU_SystemConfig().slave ? 1 : 0) | disabled;
        case kElSynchSetting: return (*SynchByte(e.reserved) ? 1 : 0) | disabled;
        default: return disabled;
      }
    }
    default: return 0;
  }
}

// ---- Building the lists ----------------------------------------------------------------------

// The builder of one dialog: the element entries point at the labels and
// command texts it keeps.
class Builder {
 public:
  // Clears the three lists together, since the elements point into the other two and would dangle
  // if they stayed.
  explicit Builder(SystemDialog which) : i_(Index(which)) {
    g_sd.labels[i_].clear();
    g_sd.commands[i_].clear();
    g_sd.elements[i_].clear();
  }
  // Appends one element and returns a reference into a vector. The next Add may move the vector,
  // so callers set reserved, state or endRow at once and do not keep the reference.
  ElementEntry& Add(int kind, int number, const char* label, const char* command, int row, int column, int width,
                    std::uint16_t enable = kMaskAll, std::uint32_t word = 0) {
    ElementEntry e;
    // Must not be 0: a zero mask marks the end of the list.
    e.enable = enable;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(row);
    e.column = static_cast<std::int16_t>(column);
    e.endColumn = static_cast<std::int16_t>(column + width);  // exclusive end
    e.valueWord = word;
    // Radio buttons read their bound byte; captions and frames are fixed.
    if (kind != kRadio && kind != kStatic && kind != kFrame) e.value = &DialogValue;
    // Checks, radio buttons, buttons and fields get a CommandEntry of their own, whose flags
    // SetLocked can change. The other kinds keep the plain text, which for a pull-down is its item
    // list.
    if (label && kind != kFrame && kind != kPullDown && kind != kStatic && kind != kText) {
      g_sd.labels[i_].push_back(CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr});
      e.entry = &g_sd.labels[i_].back();
    } else {
      e.text = label;
    }
    if (command) {
      // The text is copied because many callers pass the c_str() of a string that ends with the
      // loop pass.
      g_sd.commands[i_].emplace_back(command);
      e.command = g_sd.commands[i_].back().c_str();
    }
    g_sd.elements[i_].push_back(e);
    return g_sd.elements[i_].back();
  }
  // A titled frame over the rows below its title row.
  void Frame(const char* title, int row, int column, int width, int rows) {
    Add(kFrame, kElNone, title, nullptr, row, column, width).endRow = static_cast<std::int16_t>(row + rows);
  }
  // The empty entry has enable 0, which stops the loop in EMU_UpdateSystemDialog. It also makes a
  // finished list non-empty, so Elements does not build it twice.
  void Finish() { g_sd.elements[i_].push_back(ElementEntry{}); }

 private:
  std::size_t i_;
};

void BuildSystem() {
  Builder b(SystemDialog::System);
  b.Frame(" mode", 0, 0, 15, 10);
  // The seven modes fill rows 1 to 7, just above the Up and Down buttons in row 8. A further mode
  // would need these rows moved and the frame enlarged.
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    const std::string command = std::string("SYStem.Mode ") + kModes[i].label;
    ElementEntry& e = b.Add(kRadio, kElModeRadio, kModes[i].label, command.c_str(), 1 + static_cast<int>(i), 1, 14,
                            kMaskAll, kModes[i].value);
    // The button compares its value with this copy, which EMU_UpdateSystemDialog refreshes, rather
    // than with the system state itself.
    e.state = &g_sd.mode;
  }
  b.Add(kButton, kElModeUp, "Up", "SYStem.Up", 8, 1, 6);
  b.Add(kButton, kElModeDown, "Down", "SYStem.Down", 8, 8, 6);
  b.Add(kField, kElModeField, "mode", "SYStem.Mode ", 9, 1, 13, kMaskAll, 32);

  b.Frame(" cpu", 0, 16, 15, 5);
  // The loop index is the CPU number that EMU_CpuNumber reports, so the names must stay in that
  // order.
  for (int cpu = 0; cpu < 4; ++cpu) {
    static constexpr const char* kCpus[] = {"NiosII", "NiosIIE", "NiosIIS", "NiosIIF"};
    const std::string command = std::string("SYStem.CPU ") + kCpus[cpu];
    ElementEntry& e = b.Add(kRadio, kElCpuRadio, kCpus[cpu], command.c_str(), 1 + cpu, 17, 13, kMaskAll,
                            static_cast<std::uint32_t>(cpu));
    e.state = &g_sd.cpu;
  }
  b.Frame(" memaccess", 6, 16, 15, 3);
  b.Add(kRadio, kElMemAccessRadio, "CPU", "SYStem.MemAccess CPU", 7, 17, 13, kMaskAll, kMemAccessCpu).state =
      &g_sd.memAccess;
  b.Add(kRadio, kElMemAccessRadio, "Denied", "SYStem.MemAccess Denied", 8, 17, 13, kMaskAll, kMemAccessDenied)
      .state = &g_sd.memAccess;

  b.Frame(" cpuaccess", 0, 32, 15, 4);
  static constexpr const char* kCpuAccess[] = {"Denied", "Enable", "Nonstop"};
  // The index is the setting's value: kCpuAccessDenied is 0, kCpuAccessEnable 1 and
  // kCpuAccessNonstop 2.
  for (int i = 0; i < 3; ++i) {
    const std::string command = std::string("SYStem.CpuAccess ") + kCpuAccess[i];
    b.Add(kRadio, kElCpuAccessRadio, kCpuAccess[i], command.c_str(), 1 + i, 33, 13, kMaskAll,
          static_cast<std::uint32_t>(i))
        .state = &g_sd.cpuAccess;
  }
  b.Add(kStatic, kElNone, "jtagclock", nullptr, 5, 32, 15);
  b.Add(kField, kElJtagClock, "jtagclock", "SYStem.JtagClock ", 6, 32, 15, kMaskAll, 24);
  b.Add(kStatic, kElNone, "polling", nullptr, 7, 32, 15);
  b.Add(kPullDown, kElPolling, kPollingItems, "SYStem.POLLING ", 8, 32, 15);

  b.Frame(" option", 0, 48, 16, 12);
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    // The command word can differ from the label: the box "TracePortEna" runs "SYStem.Option TPE".
    const std::string command = std::string("SYStem.Option ") + kOptions[i][1];
    b.Add(kCheck, kElOption, kOptions[i][0], command.c_str(), 1 + static_cast<int>(i), 49, 14).reserved =
        static_cast<std::uint32_t>(i);
  }
  b.Add(kCheck, kElLock, "LOCK", "SYStem.LOCK", 11, 49, 14);

  b.Add(kStatic, kElNone, "DTM", nullptr, 11, 0, 6);
  b.Add(kPullDown, kElDtm, "OFF,ReadAddress,WriteAddress,ReadWriteAddress,ReadData,Read,Write,ReadWrite",
        "SYStem.Option DTM ", 12, 0, 15);
  b.Add(kStatic, kElNone, "SYNC", nullptr, 11, 16, 6);
  b.Add(kPullDown, kElSync, "ALL,4,16,64", "SYStem.Option SYNC ", 12, 16, 15);
  b.Add(kStatic, kElNone, "CFGCLK", nullptr, 9, 32, 8);
  // There is no command text here, because Command translates the chosen item into a frequency.
  b.Add(kPullDown, kElCfgClk, kCfgClkItems, nullptr, 10, 32, 15);
  b.Add(kStatic, kElNone, "Endianess", nullptr, 11, 32, 10);
  b.Add(kPullDown, kElEndian, "Little,Big,AUTO", "SYStem.Option Endianess ", 12, 32, 15);

  // The texts of the back-ends that take them (one back-end at a time).
  b.Add(kStatic, kElNone, "port", nullptr, 14, 0, 10, kMaskPort);
  b.Add(kField, kElPort, "port", "SYStem.PORT ", 14, 10, 54, kMaskPort, 256);
  // Uses the same cells as the port row above, as do the next two pairs; the element mask decides
  // which of them is shown.
  b.Add(kStatic, kElNone, "gdiconfig", nullptr, 14, 0, 10, kMaskGdi);
  b.Add(kField, kElGdiConfig, "gdiconfig", "SYStem.GDIconfig ", 14, 10, 54, kMaskGdi, 256);
  b.Add(kStatic, kElNone, "mdiconfig", nullptr, 14, 0, 10, kMaskMdi);
  b.Add(kField, kElMdiConfig, "mdiconfig", "SYStem.MDIconfig ", 14, 10, 54, kMaskMdi, 256);
  b.Add(kStatic, kElNone, "mcdconfig", nullptr, 14, 0, 10, kMaskMcd);
  b.Add(kField, kElMcdConfig, "mcdconfig", "SYStem.MCDconfig ", 14, 10, 54, kMaskMcd, 256);
  // The simulator's own options and the values of the shared-resource back-end.
  b.Add(kStatic, kElNone, "EXCADDR", nullptr, 15, 0, 10, kMaskSim);
  b.Add(kField, kElExcAddr, "EXCADDR", "SYStem.Option EXCADDR ", 15, 10, 14, kMaskSim, 24);
  b.Add(kStatic, kElNone, "MULDIV", nullptr, 15, 32, 8, kMaskSim);
  b.Add(kPullDown, kElMulDiv, "NONE,MUL,DIV,MULDIV", "SYStem.Option MULDIV ", 15, 40, 12, kMaskSim);
  // Shares its cells with EXCADDR, which appears under the simulator's mask bit instead.
  b.Add(kStatic, kElNone, "InstanceNR", nullptr, 15, 0, 10, kMaskShared);
  b.Add(kField, kElInstanceNr, "InstanceNR", "SYStem.CONFIG InstanceNR ", 15, 10, 14, kMaskShared, 24);

  b.Add(kButton, kElButton, "CONFIG...", "SYStem.CONFIG", 17, 0, 15);
  b.Add(kButton, kElButton, "RESet", "SYStem.RESet", 17, 16, 15);
  b.Add(kButton, kElButton, "RESetTarget", "SYStem.RESetTarget", 17, 32, 15);
  b.Finish();
}

void BuildConfig() {
  Builder b(SystemDialog::Config);
  static constexpr const char* kCounts[] = {"IRPRE", "IRPOST", "DRPRE", "DRPOST"};
  // The index goes into reserved, from which Text picks the count through ChainCount.
  for (int i = 0; i < 4; ++i) {
    const std::string command = std::string("SYS.MC ") + kCounts[i] + " ";
    b.Add(kStatic, kElNone, kCounts[i], nullptr, i, 0, 8);
    b.Add(kField, kElChainCount, kCounts[i], command.c_str(), i, 8, 12, kMaskAll, 24).reserved =
        static_cast<std::uint32_t>(i);
  }
  b.Add(kCheck, kElTriState, "TriState", "SYS.MC TriState", 0, 22, 12);
  b.Add(kCheck, kElSlave, "Slave", "SYS.MC Slave", 1, 22, 12);
  b.Add(kStatic, kElNone, "TAPState", nullptr, 5, 0, 10);
  // As with CFGCLK, Command builds the line, here from the position of the state name.
  b.Add(kPullDown, kElTapState, kTapStates, nullptr, 5, 10, 18);
  b.Add(kStatic, kElNone, "TCKLevel", nullptr, 6, 0, 10);
  b.Add(kPullDown, kElTckLevel, "0,1", "SYS.MC TCKL ", 6, 10, 6);
  b.Add(kStatic, kElNone, "CORE", nullptr, 7, 0, 10);
  b.Add(kField, kElCore, "CORE", "SYS.MC CORE ", 7, 10, 18, kMaskAll, 64);
  b.Add(kStatic, kElNone, "STM", nullptr, 8, 0, 10);
  b.Add(kPullDown, kElStm, "NONE,RAW,XTIv2,SDTI,STP", "SYS.MC STM ", 8, 10, 10);
  b.Add(kStatic, kElNone, "CONNECTOR", nullptr, 9, 0, 10);
  b.Add(kPullDown, kElConnector, "MIPI34,MIPI20T", "SYS.MC CONNECTOR ", 9, 10, 10);
  b.Add(kStatic, kElNone, "InstanceNR", nullptr, 10, 0, 10);
  b.Add(kField, kElCfgInstance, "InstanceNR", "SYS.MC INR ", 10, 10, 12, kMaskAll, 24);
  b.Finish();
}

void BuildSynch() {
  Builder b(SystemDialog::Synch);
  b.Add(kButton, kElButton, " OFF ", "SYnch.OFF", 0, 0, 8);
  b.Add(kButton, kElButton, " ON ", "SYnch.ON", 0, 9, 8);
  b.Add(kButton, kElButton, " RESet ", "SYnch.RESet", 0, 18, 8);
  b.Add(kStatic, kElNone, "connect", nullptr, 2, 0, 8);
  b.Add(kField, kElSynchConnect, "connect", "SY.C ", 2, 8, 40, kMaskAll, 1400);
  // Shows information only: it has no command, and Text replaces the label with the current port
  // number.
  b.Add(kText, kElSynchLocal, "local port", nullptr, 3, 8, 24, kMaskAll, 40);
  b.Frame(" master", 5, 0, 16, 4);
  b.Frame(" slave", 5, 17, 16, 4);
  // The remainder gives the row and the half gives the frame: setting 4, SlaveBreak, lands in row
  // 7 at column 18.
  for (std::size_t i = 0; i < 6; ++i)
    b.Add(kCheck, kElSynchSetting, kSynchLabels[i], kSynchCommands[i], 6 + static_cast<int>(i % 3),
          i < 3 ? 1 : 18, 14)
        .reserved = static_cast<std::uint32_t>(i);
  b.Finish();
}

std::vector<ElementEntry>& Elements(SystemDialog which) {
  std::vector<ElementEntry>& list = g_sd.elements[Index(which)];
  // The builder fills the same vector that list refers to, so the reference returned below sees
  // the finished elements.
  if (list.empty()) {
    switch (which) {
      case SystemDialog::System: BuildSystem(); break;
      case SystemDialog::Config: BuildConfig(); break;
      case SystemDialog::Synch: BuildSynch(); break;
    }
  }
  return list;
}

// Locks (flag 0x80) or unlocks the label of an element.
void SetLocked(const ElementEntry& e, bool locked) {
  // Captions, frames, pull-downs and plain texts have no entry and cannot be locked this way.
  if (!e.entry) return;
  // The entry is one of the labels in g_sd, which are not const themselves; only the element's
  // pointer is.
  CommandEntry& label = const_cast<CommandEntry&>(*e.entry);
  label.flags = kCmdCommand | (locked ? kCmdLocked : 0);
}

bool RowLocked(CommandEntry* table, const char* keyword) {
  // A keyword missing from the table counts as locked, so its button cannot offer a mode that the
  // command does not know.
  const CommandEntry* row = CBF_FindByName(table, keyword);
  return !row || (row->flags & (kCmdLocked | kCmdDisabled)) != 0;
}

int DrawDialog(WindowRecord& w) {
  // Refreshes the copies and locks before the content is drawn, so a setting changed by a typed
  // command shows up at the next redraw.
  for (std::size_t i = 0; i < 3; ++i)
    if (w.ownerTag == kOwnerTags[i]) EMU_UpdateSystemDialog(static_cast<SystemDialog>(i));
  return WIN_RefreshContent(w);
}

void OpenDialog(SystemDialog which, const char* title, int width, int height) {
  // Has to come before the clearing: an open window's geometry still points at the old elements.
  EMU_CloseSystemDialog(which);
  g_sd.elements[Index(which)].clear();
  std::vector<ElementEntry>& list = Elements(which);
  const std::uint32_t tag = kOwnerTags[Index(which)];
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, tag);
  // Without a window the call ends quietly; the freshly built list stays for later use.
  if (!w) return;
  w->ownerTag = tag;
  w->title = title;
  w->draw = &DrawDialog;
  w->geometry.elements = list.data();
  w->geometry.elementMask = which == SystemDialog::System ? EMU_SystemDialogMask() : kMaskAll;
  w->requestedWidth = width;
  w->requestedHeight = height;
  // Recording the mask and layout now makes the update below find no difference, so it does not
  // request a needless full redraw.
  if (which == SystemDialog::System) {
    g_sd.mask = w->geometry.elementMask;
    g_sd.layout = EMU_SystemConfig().stateLayout;
  }
  EMU_UpdateSystemDialog(which);
  WIN_Open();
}

}  // namespace

// The pointer holds until the list is built again or reset; the end is the entry whose enable is
// 0.
const ElementEntry* EMU_SystemDialogElements(SystemDialog which) { return Elements(which).data(); }

WindowRecord* EMU_SystemDialogWindow(SystemDialog which) { return WIN_FindByOwner(kOwnerTags[Index(which)]); }

// Does nothing when the dialog is not open, so OpenDialog can call it unconditionally.
void EMU_CloseSystemDialog(SystemDialog which) {
  if (WindowRecord* w = EMU_SystemDialogWindow(which)) WIN_Close(*w);
}

std::uint32_t EMU_SystemDialogMask() {
  // The groups overlap: mode flag 0x20 is in both the port and the shared test, so it brings up
  // the port row and the InstanceNR row together.
  std::uint32_t mask = kMaskAll;
  if (Any(0x4u | 0x802020u)) mask |= kMaskPort;
  if (Any(0x1000000u)) mask |= kMaskGdi;
  if (Any(0x10000u)) mask |= kMaskMdi;
  if (Any(0x400000u)) mask |= kMaskMcd;
  if (Any(kEmuModeSimulator)) mask |= kMaskSim;
  if (Any(0x800020u)) mask |= kMaskShared;
  return mask;
}

void EMU_UpdateSystemDialog(SystemDialog which) {
  // The other two dialogs keep no copies and no locks that change; their elements read the
  // settings when asked.
  if (which != SystemDialog::System) return;
  const EmuSystemSettings& s = EMU_System();
  const EmuSystemConfig& c = EMU_SystemConfig();
  // No radio button has the value 3, so that state is shown as StandBy.
  g_sd.mode = s.systemState == 3 ? kSysStandBy : s.systemState;
  g_sd.cpu = static_cast<std::uint8_t>(EMU_CpuNumber());
  g_sd.memAccess = c.memAccess;
  g_sd.cpuAccess = s.cpuAccess;
  // Any state other than down counts as up, including StandBy and NoDebug, so exactly one of the
  // Up and Down buttons is locked.
  const bool up = s.systemState != kSysDown;
  for (const ElementEntry* e = Elements(which).data(); e->enable; ++e) {
    switch (e->number) {
      case kElModeUp: SetLocked(*e, up); break;
      case kElModeDown: SetLocked(*e, !up); break;
      case kElModeRadio:
        for (const ModeRow& m : kModes)
          if (m.value == e->valueWord) SetLocked(*e, RowLocked(EMU_SystemModeTable, m.keyword));
        break;
      // CPU access can be chosen only if mode flag 0x4000 or 0x10 is set; Denied stays available
      // in every case.
      case kElMemAccessRadio: SetLocked(*e, e->valueWord == kMemAccessCpu && !Any(0x4010u)); break;
      // 8 is the position of TracePortEna in kOptions and must follow it if the table changes. The
      // other options are unlocked here.
      case kElOption: SetLocked(*e, e->reserved == 8 && c.tracePortLocked); break;
      default: break;
    }
  }
  // The field set follows the back-end that the CPU setup chose.
  WindowRecord* w = EMU_SystemDialogWindow(which);
  const std::uint32_t mask = EMU_SystemDialogMask();
  // With no window open the remembered values stay untouched, as OpenDialog sets them itself. A
  // new layout forces the redraw even if the mask is the same.
  if (w && (mask != g_sd.mask || c.stateLayout != g_sd.layout)) {
    g_sd.mask = mask;
    g_sd.layout = c.stateLayout;
    w->geometry.elementMask = mask;
    // The open window has its own copy of the mask, so both are changed before the full redraw is
    // requested.
    w->openElementMask = mask;
    w->redraw |= kRedrawElements | kRedrawFull;
  }
}

// ---- The commands that open the dialogs ------------------------------------------------------

void EMU_OpenSystemWindow() { OpenDialog(SystemDialog::System, "SYStem", 64, 19); }
void EMU_OpenConfigWindow() { OpenDialog(SystemDialog::Config, "SYStem.CONFIG", 40, 12); }
// Declared in emu/emusynch.h but defined here, because OpenDialog and the element lists are
// private to this file.
void SYNCH_OpenWindow() { OpenDialog(SystemDialog::Synch, "SYnch", 50, 10); }
