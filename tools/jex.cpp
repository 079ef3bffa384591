#include "tools/jex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/host/softfloat.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emuaddr.h"
#include "emu/emumsg.h"
#include "tools/count.h"
#include "tools/helpsearch.h"
#include "tools/pattern.h"
#include "tools/profwin.h"
#include "tools/store.h"
#include "window/scr.h"
#include "window/winout.h"

namespace {

constexpr std::uint8_t kCodeStart = 1;
constexpr std::uint8_t kCodeIndicator = 3;
constexpr std::uint8_t kCodeModes = 4;
constexpr std::uint8_t kCodeReadState = 5;
constexpr std::uint8_t kCodeAnalogOut = 6;
constexpr std::uint8_t kCodeAnalogIn = 7;
constexpr std::uint8_t kCodePulse = 8;
constexpr std::uint8_t kCodeOnePulse = 9;
constexpr std::uint8_t kCodePld = 12;
constexpr std::size_t kPldBlock = 4096;
constexpr std::int64_t kUnit100ns = 1280;
constexpr std::int64_t kUnitsPerMs = 12800000;

JexState g_jex;
std::array<JexPin, kJexPinCount> g_pins;

// The tool's one message buffer (the header and a PLD block fit).
EmuMessage& Message() {
  static const std::unique_ptr<EmuMessage> message = std::make_unique<EmuMessage>();
  return *message;
}

bool Present() { return g_jex.present == 1; }
bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }

EmuMessage& NewMessage(std::uint8_t code) {
  EmuMessage& m = Message();
  std::memset(m.bytes, 0, kEmuHeaderSize);
  m.SetCode(code);
  m.SetSub(static_cast<std::uint8_t>((g_jex.unit ? 2 : 0) + (g_jex.variant ? 1 : 0)));
  return m;
}

// Sends the message on channel 3; the status of the reply.
int Send(EmuMessage& m, std::uint32_t length, std::uint32_t reply = 0) {
  LINK_SendChannel3(m, LINK_LengthWord(length, reply));
  return m.Status();
}

void SetLabel(JexPin& pin) {
  const char* shown = pin.userName[0] ? pin.userName : pin.defaultName;
  const std::size_t n = std::min<std::size_t>(std::strlen(shown), 9);
  const std::size_t left = (9 - n) / 2;
  std::memset(pin.label, ' ', 9);
  std::memcpy(pin.label + left, shown, n);
  pin.label[9] = '\0';
}

void Name(JexPin& pin, const char* name, std::uint16_t code) {
  std::snprintf(pin.defaultName, sizeof pin.defaultName, "%s", name);
  pin.userName[0] = '\0';
  pin.code = code;
  SetLabel(pin);
}

void BuildPins() {
  static const char* const kWords[] = {"AB", "CD", "EF", "GH", "ABCD", "EFGH", "ABCDEFGH"};
  static const std::uint16_t kWordCodes[] = {0x288, 0x298, 0x2A8, 0x2B8, 0x3C8, 0x3D8, 0x3E8};
  char text[10];
  for (int g = 0; g < 8; ++g) {
    for (int b = 0; b < 8; ++b) {
      std::snprintf(text, sizeof text, "%c%d", 'A' + g, b);
      Name(g_pins[static_cast<std::size_t>(8 * g + b)], text, static_cast<std::uint16_t>(g * 16 + b));
    }
    std::snprintf(text, sizeof text, "%c", 'A' + g);
    Name(g_pins[static_cast<std::size_t>(kJexFirstGroup + g)], text, static_cast<std::uint16_t>(0x108 + 16 * g));
  }
  for (int w = 0; w < 7; ++w) Name(g_pins[static_cast<std::size_t>(kJexFirstWord + w)], kWords[w], kWordCodes[w]);
  for (int n = 0; n < 8; ++n) {
    std::snprintf(text, sizeof text, "I%d", n);
    Name(g_pins[static_cast<std::size_t>(kJexFirstInput + n)], text, static_cast<std::uint16_t>(0x400 + n));
  }
  for (int n = 0; n < 4; ++n) {
    std::snprintf(text, sizeof text, "O%d", n);
    Name(g_pins[static_cast<std::size_t>(kJexFirstOutput + n)], text, static_cast<std::uint16_t>(0x410 + n));
  }
}

// The level bits of a pin: the first bit and the number of bits.
struct Bits {
  int first = 0;
  int count = 0;
};
Bits PinBits(int index) {
  if (index < kJexFirstGroup) return {index, 1};
  if (index < kJexFirstWord) return {(index - kJexFirstGroup) * 8, 8};
  if (index < kJexFirstLong) return {(index - kJexFirstWord) * 16, 16};
  if (index < kJexAllPins) return {(index - kJexFirstLong) * 32, 32};
  if (index == kJexAllPins) return {0, 64};
  return {};
}
std::uint64_t BitMask(Bits b) { return b.count >= 64 ? ~0ull : ((1ull << b.count) - 1) << b.first; }
// The group bits (one per group) that a pin covers.
std::uint8_t LaneMask(int index) {
  const Bits b = PinBits(index);
  if (b.count == 0) return 0;
  std::uint8_t lanes = 0;
  for (int g = b.first / 8; g <= (b.first + b.count - 1) / 8; ++g) lanes |= static_cast<std::uint8_t>(1u << g);
  return lanes;
}

std::uint8_t WaitMask() { return g_jex.modeA & g_jex.modeB; }

// The pin code of command 8: groups in reverse order.
std::uint8_t PulsePinCode() {
  if (g_jex.pulsePin < 0) return 0xFF;
  return static_cast<std::uint8_t>(8 * (7 - g_jex.pulsePin / 8) + g_jex.pulsePin % 8);
}

// After a pulse-settings or modes message: the polarity follows the
// selected pin's level.
void FollowPolarity() {
  if (g_jex.pulsePin < 0) return;
  g_jex.negative = ((g_jex.levels >> g_jex.pulsePin) & 1u) == 0;
}

std::string TimeText(std::int64_t t) {
  char text[32] = {};
  const int n = FMT_Time(text, t);
  std::string s(text, static_cast<std::size_t>(n > 0 ? n : 0));
  const std::size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

// ---- Pin keyword tables -----------------------------------------------------------------

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The keyword row of a pin (value = index); its names point into the pin
// table.
CommandEntry PinRow(int index) {
  JexPin& p = g_pins[static_cast<std::size_t>(index)];
  return CommandEntry{kCmdKeyword, p.defaultName, p.userName[0] ? p.userName : nullptr,
                      p.label, static_cast<std::uintptr_t>(index), nullptr, nullptr};
}

// The pin rows of one range of the pin table.
template <std::size_t N>
void FillRows(std::array<CommandEntry, N>& rows, int first, int count) {
  for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = PinRow(first + i);
  rows[static_cast<std::size_t>(count)] = kEnd;
}

// The digital pins: a folder per group "a" to "h" with the group and its
// eight pins, then the folder "words" with AB .. ABCDEFGH.
std::array<std::array<CommandEntry, 10>, 8> g_groupRows{};
std::array<CommandEntry, 8> g_wordRows{};
std::array<CommandEntry, 10> g_digitalRows{};
std::array<CommandEntry, 9> g_inputRows{};
std::array<CommandEntry, 5> g_outputRows{};

void BuildPinRows() {
  static const char* const kFolders[] = {"    a    ", "    b    ", "    c    ", "    d    ",
                                         "    e    ", "    f    ", "    g    ", "    h    "};
  for (int g = 0; g < 8; ++g) {
    auto& rows = g_groupRows[static_cast<std::size_t>(g)];
    rows[0] = PinRow(kJexFirstGroup + g);
    for (int b = 0; b < 8; ++b) rows[static_cast<std::size_t>(b + 1)] = PinRow(8 * g + b);
    rows[9] = kEnd;
    g_digitalRows[static_cast<std::size_t>(g)] =
        CommandEntry{kCmdNested, nullptr, nullptr, kFolders[g], CBF_TableValue(rows.data()), nullptr, nullptr};
  }
  FillRows(g_wordRows, kJexFirstWord, kJexFirstInput - kJexFirstWord);
  g_digitalRows[8] = CommandEntry{kCmdNested, nullptr, nullptr, "  words  ", CBF_TableValue(g_wordRows.data()),
                                  nullptr, nullptr};
  g_digitalRows[9] = kEnd;
  FillRows(g_inputRows, kJexFirstInput, 8);
  FillRows(g_outputRows, kJexFirstOutput, 4);
  CBF_NoteTableChange();
}

// The pin indicator of the variant: the masks of the pin's code.
void PinIndicator(int index) {
  if (!Present() || !g_jex.variant || Previewing()) return;
  static const std::uint8_t kPinMask[16] = {254, 253, 251, 247, 239, 223, 191, 127, 0, 254, 253, 251, 247, 239, 223, 191};
  static const std::uint8_t kGroupMask[16] = {254, 253, 251, 247, 239, 223, 191, 127, 252, 243, 207, 63, 240, 15, 255, 255};
  const std::uint16_t code = g_pins[static_cast<std::size_t>(index)].code;
  EmuMessage& m = NewMessage(kCodeIndicator);
  m.bytes[16] = kPinMask[code & 15];
  m.bytes[17] = kGroupMask[(code >> 4) & 15];
  Send(m, 24);
  g_jex.indicator = 1;
}

// A keyword of the table: its row's value.
int KeywordValue(CommandEntry* rows) {
  CBF_Keyword(rows);
  return static_cast<int>(CBF_FoundEntry()->value);
}

// A pin keyword of the table: its index.
int PinArg(CommandEntry* rows, const char* label) {
  CBF_SkipBlanks();
  CBF_Push(rows);
  if (CBF_AtEnd()) {
    WIN_SetMessageArg(0, label);
    CBF_Error("##cbf_morearg");
  }
  const int index = KeywordValue(rows);
  PinIndicator(index);
  return index;
}

// True when no pin follows: the arguments end here.  A line still being
// typed stops at this point, with the softkeys offering the pins.
bool NoPinGiven(CommandEntry* rows) {
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) return false;
  CBF_Push(rows);
  CBF_EndOfArgs();
  return true;
}

// ---- Messages --------------------------------------------------------------------------------

void FillModes(EmuMessage& m) {
  m.bytes[18] = g_jex.modeA;
  m.bytes[19] = g_jex.modeB;
  m.bytes[21] = 0;
  m.bytes[22] = WaitMask();
  StoreU32LE(m.bytes + 24, static_cast<std::uint32_t>(g_jex.levels));
  StoreU32LE(m.bytes + 28, static_cast<std::uint32_t>(g_jex.levels >> 32));
  m.bytes[32] = g_jex.edgeC;
  m.bytes[33] = g_jex.edgeD;
}

}  // namespace

std::array<JexPin, kJexPinCount>& JEX_Pins() { return g_pins; }
JexState& JEX_State() { return g_jex; }

int JEX_GroupMode(int group) {
  const int a = (g_jex.modeA >> group) & 1, b = (g_jex.modeB >> group) & 1;
  if (!a && !b) return 0;
  if (a && !b) return 1;
  if (!a) return 2;
  return 0x103 | (((g_jex.edgeC >> group) & 1) << 4) | (((g_jex.edgeD >> group) & 1) << 5);
}

const char* JEX_ModeName(int mode) {
  switch (mode) {
    case 0: return "OUT";
    case 1: return "IN";
    case 2: return "OUTENABLE";
    case 0x103: return "INRISE";
    case 0x113: return "INFALL";
    case 0x123: return "INCRISE";
    case 0x133: return "INCFALL";
    default: return "";
  }
}

void JEX_SendModes() {
  if (!Present()) return;
  EmuMessage& m = NewMessage(kCodeModes);
  m.bytes[16] = 0xFF;
  m.bytes[17] = 0xFF;
  FillModes(m);
  m.bytes[20] = g_jex.counterPin;
  m.bytes[23] = g_jex.counterPin;
  Send(m, 34);
  g_jex.stateValid = false;
  FollowPolarity();
}

bool JEX_ReadState() {
  if (g_jex.stateValid) return true;
  if (!Present()) return false;
  EmuMessage& m = NewMessage(kCodeReadState);
  FillModes(m);
  if (Send(m, 34, 34) != 1) return false;
  const std::uint8_t before = g_jex.connection;
  g_jex.levelState = m.bytes[17];
  g_jex.connection = m.bytes[18];
  g_jex.waitMask = m.bytes[22];
  g_jex.podLevels = static_cast<std::uint64_t>(LoadU32LE(m.bytes + 24)) |
                    static_cast<std::uint64_t>(LoadU32LE(m.bytes + 28)) << 32;
  g_jex.stateValid = true;
  if (g_jex.conWatch && before == 0 && g_jex.connection != 0) WIN_Beep(261);
  return true;
}

int JEX_ReadInput(int channel, int mode) {
  if (!Present() || g_jex.variant) return 0;
  EmuMessage& m = NewMessage(kCodeAnalogIn);
  m.bytes[16] = static_cast<std::uint8_t>(channel);
  m.bytes[17] = static_cast<std::uint8_t>(mode);
  Send(m, 20, 20);
  return m.bytes[16];
}

int JEX_ReadInputMillivolts(int channel) {
  const int code = JEX_ReadInput(channel, g_jex.inputModes[static_cast<std::size_t>(channel & 7)]);
  return (code * 10000 + 257) / 514;
}

void JEX_SendAnalogOut(int channel, int code) {
  if (!Present() || g_jex.variant) return;
  code = std::clamp(code, 0, 255);
  EmuMessage& m = NewMessage(kCodeAnalogOut);
  m.bytes[16] = static_cast<std::uint8_t>(channel);
  m.bytes[17] = static_cast<std::uint8_t>(code);
  Send(m, 20);
  g_jex.outputCodes[static_cast<std::size_t>(channel & 3)] = static_cast<std::uint8_t>(code);
}

namespace {

// Mantissa and prescaler of a count of 2560-unit steps.
void Scaled(std::uint64_t steps, std::uint16_t& mantissa, std::uint16_t& prescaler) {
  int k = 0;
  while ((steps >> k) > 0xFFFF) ++k;
  mantissa = static_cast<std::uint16_t>(steps >> k);
  prescaler = static_cast<std::uint16_t>(2u << k);
}

}  // namespace

void JEX_SendPulse() {
  if (!Present() || g_jex.variant) return;
  EmuMessage& m = NewMessage(kCodePulse);
  std::uint16_t mantissa = 0, prescaler = 0;
  Scaled(static_cast<std::uint64_t>(g_jex.width / 2560), mantissa, prescaler);
  StoreU16LE(m.bytes + 16, mantissa);
  StoreU16LE(m.bytes + 18, prescaler);
  m.bytes[20] = g_jex.periodic ? 1 : 0;
  Scaled(static_cast<std::uint64_t>(g_jex.period / 2560) >> 1, mantissa, prescaler);
  StoreU16LE(m.bytes + 24, mantissa);
  StoreU16LE(m.bytes + 26, prescaler);
  m.bytes[28] = PulsePinCode();
  Send(m, 32);
  FollowPolarity();
}

int JEX_SendPld(const std::uint8_t* image, std::size_t length) {
  for (std::size_t offset = 0; offset < length; offset += kPldBlock) {
    const std::size_t n = std::min(kPldBlock, length - offset);
    EmuMessage& m = NewMessage(kCodePld);
    m.SetSub(offset == 0 ? 1 : offset + n >= length ? 4 : 2);
    m.SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
    m.SetWord(kEmuParam2, static_cast<std::uint32_t>(n));
    std::memcpy(m.Payload(), image + offset, n);
    if (Send(m, static_cast<std::uint32_t>(kEmuHeaderSize + n), 16) != 1) {
      WIN_Warning("!!JEX PLD load error");
      return 0;
    }
  }
  return 1;
}

namespace {

// Loads the PLD and starts the module (only the unit with its PLD).  The
// program carries no built-in PLD image: the built-in image is empty, and
// only an image loaded with PLDLOAD is sent.
void StartModule() {
  if (!g_jex.unit || !Present()) return;
  EmuMessage& m = NewMessage(kCodeStart);
  Send(m, 32);
}

CommandEntry* PatternRow();

}  // namespace

void JEX_CheckAttached(bool polling) {
  int present = 0;
  bool variant = false, unit = false;
  if (LINK_Started()) {
    std::uint8_t info[kLinkBoxInfoSize];
    LINK_GetBoxInfo(info);
    const bool prefixed = info[0] == '<' || info[0] == 'U';
    const std::vector<std::uint8_t> types = LINK_ModuleTypes(info);
    const std::uint64_t positions = static_cast<std::uint64_t>(DRV_TorvixUseMask()) * (prefixed ? 2u : 1u);
    for (std::size_t i = 0; i < types.size() && present == 0; ++i) {
      if (!((positions >> i) & 1u)) continue;
      switch (types[i]) {
        case 16: present = 1; variant = true; break;
        case 17: present = 1; break;
        case 28: present = 1; unit = true; break;
        default: break;
      }
    }
  }
  const std::uint32_t now = OS_GetTimeMs();
  bool resend = false;
  if (present != g_jex.present) {
    g_jex.present = present;
    g_jex.variant = variant;
    g_jex.unit = unit;
    g_jex.changed = true;
    g_jex.indicator = 2;
    g_jex.stateValid = false;
    if (polling) {
      WIN_Message(std::string("STIMULI GENERATOR ") + (present ? "attached" : "detached"));
      g_jex.changeTime = now == 0 ? 1 : now;
      resend = true;
    }
  } else if (g_jex.changeTime != 0) {
    // The check after a change sends the settings once more.
    resend = true;
    if (now - g_jex.changeTime > 1000) g_jex.changeTime = 0;
  }
  if (!resend) return;
  StartModule();
  g_jex.indicator = 2;
  JEX_SendModes();
  if (CommandEntry* pattern = PatternRow()) {
    if (g_jex.unit)
      pattern->flags &= ~kCmdLocked;
    else
      pattern->flags |= kCmdLocked;
  }
}

// ---- Pins -----------------------------------------------------------------------------------

int JEX_FindPin(const std::string& name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int i = 0; i < kJexPinCount; ++i) {
    const JexPin& p = g_pins[static_cast<std::size_t>(i)];
    if (upper == p.defaultName || (p.userName[0] && upper == p.userName)) return i;
  }
  return -1;
}

namespace {

void CounterHook(std::uintptr_t value) {
  if (value != 0) return;
  g_jex.counterPin = kJexNoCounterPin;
  COUNT_SetJexPinLine("");
  JEX_SendModes();
}

}  // namespace

void JEX_SelectCounterPin(int index) {
  const int limit = g_jex.variant ? 8 : kJexDigitalPins;
  if (index != kJexNoCounterPin && (index < 0 || index >= limit)) CBF_Error("##cbf_serror");
  if (index == g_jex.counterPin) return;
  if (g_jex.counterPin != kJexNoCounterPin) DEV_ClearTorvixHook();
  g_jex.counterPin = static_cast<std::uint8_t>(index);
  if (index != kJexNoCounterPin)
    DEV_SetTorvixHook(&CounterHook, 1, g_pins[static_cast<std::size_t>(index)].label);
  COUNT_SetJexPinLine(index != kJexNoCounterPin ? g_pins[static_cast<std::size_t>(index)].defaultName : "");
  JEX_SendModes();
}

int JEX_ParseCounterPin() {
  if (NoPinGiven(g_digitalRows.data())) return -1;
  const int pin = PinArg(g_digitalRows.data(), " <pin> ");
  if (pin >= kJexDigitalPins) CBF_Error("##cbf_serror");
  return pin;
}

int JEX_ParsePinList() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return -1;
  return PinArg(g_inputRows.data(), " <pin> ");
}

int JEX_SendPatternMessage(EmuMessage& message, std::uint32_t lengthWord) {
  if (!JEX_PatternCanSend()) return 0;
  return LINK_SendChannel3(message, lengthWord);
}

bool JEX_PatternCanSend() { return Present() && g_jex.unit; }

// ---- State line and poll -------------------------------------------------------------------------

std::string JEX_StateText() {
  if (!Present()) return std::string(72, ' ');
  JEX_ReadState();
  std::string text;
  for (int g = 0; g < 8; ++g) {
    if ((g_jex.waitMask >> g) & 1) {
      text += "--wait--";
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(g_jex.podLevels >> (8 * g));
    for (int b = 7; b >= 0; --b) text += ((byte >> b) & 1) ? static_cast<char>('0' + b) : '.';
  }
  text += g_jex.connection ? "CON " : "    ";
  static const char* const kLevels[] = {"HI-Z", "HIGH", "LOW ", "FREQ"};
  text += g_jex.levelState < 4 ? kLevels[g_jex.levelState] : "????";
  return text;
}

void JEX_StateLine() {
  const std::string text = JEX_StateText();
  WIN_SetAttribute(0);
  WIN_PutString(text.substr(0, 68).c_str());
  if (text.size() > 68) {
    WIN_SetAttribute(Present() && g_jex.connection ? 0x200 : 0);
    WIN_PutString(text.substr(68).c_str());
  }
  WIN_SetAttribute(0);
}

void JEX_BeforeCommand() { g_jex.stateValid = false; }

// The attach check asks the box for its modules: it runs while the module
// is there (to see it go) or while the tool is in use (to see it come), so
// that a box without the module sees no traffic from it while idle.
namespace {
bool Watching() {
  return Present() || DEV_Current() == DEV_Jex() || DEV_CommandLineDevice() == DEV_Jex();
}
}  // namespace

void JEX_Poll(int flag) {
  if (flag != 0) g_jex.changed = false;
  if (++g_jex.pollCount > 10 && Watching()) {
    const std::uint32_t now = OS_GetTimeMs();
    if (now - g_jex.lastCheck >= 1000) {
      g_jex.lastCheck = now;
      g_jex.pollCount = 0;
      JEX_CheckAttached(true);
    }
  }
  if (g_jex.indicator == 1) {
    g_jex.indicator = 2;
  } else if (g_jex.indicator == 2) {
    g_jex.indicator = 0;
    if (Present() && g_jex.variant) {
      EmuMessage& m = NewMessage(kCodeIndicator);
      m.bytes[16] = 255;
      m.bytes[17] = 255;
      Send(m, 24);
    }
  }
}

// ---- Commands ------------------------------------------------------------------------------

namespace {

void ResetNames() {
  for (JexPin& p : g_pins) {
    p.userName[0] = '\0';
    SetLabel(p);
  }
  BuildPinRows();
}

void ResetPulse() {
  g_jex.width = 12800;
  g_jex.period = 0;
  g_jex.periodic = false;
  g_jex.negative = true;
  g_jex.pulsePin = -1;
  JEX_SendPulse();
}

// The value of a SET: a keyword ON or OFF, or a number.
std::uint64_t LevelValue(bool single) {
  CBF_SkipBlanks();
  if (single) {
    std::uint8_t on = 0;
    CBF_Push(CBF_OnOffTable());
    if (CBF_OnOffArg(&on)) return on ? 1 : 0;
  }
  const int type = CBF_ValueArg(" <value> ");
  if (type == static_cast<int>(kParEmpty)) {
    WIN_SetMessageArg(0, " <value> ");
    CBF_Error("##cbf_morearg");
  }
  return CBF_ArgResult().value;
}

int CmdSet(std::uintptr_t) {
  if (NoPinGiven(g_digitalRows.data())) return JEX_OpenDialog(JexDialog::Set);
  const int pin = PinArg(g_digitalRows.data(), " <pin> ");
  const Bits b = PinBits(pin);
  std::uint64_t value = LevelValue(b.count == 1);
  CBF_EndOfArgs();
  if (b.count == 1) value = value ? 1 : 0;
  const std::uint64_t mask = BitMask(b);
  g_jex.levels = (g_jex.levels & ~mask) | ((value << b.first) & mask);
  JEX_SendModes();
  return 1;
}

CommandEntry g_modeRows[] = {
    {kCmdKeyword, "O", "OUT", "   OUT   ", 0, nullptr, nullptr},
    {kCmdKeyword, "I", "IN", "   IN    ", 1, nullptr, nullptr},
    {kCmdKeyword, "OE", "OUTENABLE", "OUTENABLE", 2, nullptr, nullptr},
    {kCmdKeyword, "IR", "INRISE", " INRISE  ", 0x103, nullptr, nullptr},
    {kCmdKeyword, "IF", "INFALL", " INFALL  ", 0x113, nullptr, nullptr},
    {kCmdKeyword, "ICR", "INCRISE", " INCRISE ", 0x123, nullptr, nullptr},
    {kCmdKeyword, "ICF", "INCFALL", " INCFALL ", 0x133, nullptr, nullptr},
    kEnd,
};

int CmdMode(std::uintptr_t) {
  if (NoPinGiven(g_digitalRows.data())) return JEX_OpenDialog(JexDialog::Mode);
  const std::size_t at = CBF_ParseCursor();
  const int pin = PinArg(g_digitalRows.data(), " <group> ");
  if (pin < kJexFirstGroup) {
    CBF_SetParseCursor(at);
    CBF_Error("##jex_notbits");
  }
  CBF_SkipBlanks();
  CBF_Push(g_modeRows);
  const int mode = KeywordValue(g_modeRows);
  CBF_EndOfArgs();
  const std::uint8_t lanes = LaneMask(pin);
  auto put = [lanes](std::uint8_t& mask, bool on) { mask = on ? (mask | lanes) : (mask & ~lanes); };
  put(g_jex.modeA, mode & 1);
  put(g_jex.modeB, (mode >> 1) & 1);
  put(g_jex.edgeC, (mode >> 4) & 1);
  put(g_jex.edgeD, (mode >> 5) & 1);
  JEX_SendModes();
  return 1;
}

int CmdGet(std::uintptr_t) {
  if (NoPinGiven(g_digitalRows.data())) return JEX_OpenDialog(JexDialog::Get);
  const int pin = PinArg(g_digitalRows.data(), " <pin> ");
  CBF_EndOfArgs();
  if (!JEX_ReadState()) CBF_Error("##JEX_NOSPOD");
  const Bits b = PinBits(pin);
  const std::uint64_t level = (g_jex.podLevels & BitMask(b)) >> b.first;
  const JexPin& p = g_pins[static_cast<std::size_t>(pin)];
  char hex[32] = {};
  FMT_Hex64Prefixed(hex, static_cast<std::uint32_t>(level), static_cast<std::uint32_t>(level >> 32));
  WIN_Info(std::string("POD ") + (p.userName[0] ? p.userName : p.defaultName) + " = " + hex);
  return 1;
}

int CmdCon(std::uintptr_t) {
  std::uint8_t on = g_jex.conWatch ? 1 : 0;
  CBF_SkipBlanks();
  CBF_Push(CBF_OnOffTable());
  CBF_OnOffArg(&on);
  CBF_EndOfArgs();
  g_jex.conWatch = on != 0;
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  JEX_Reset();
  return 1;
}

int Nothing(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

// ---- PULSE ------------------------------------------------------------------------------------

std::string PulseText() {
  std::string text = "width:" + TimeText(g_jex.width);
  if (g_jex.periodic) text += " period:" + TimeText(g_jex.period);
  text += std::string(" pol: ") + (g_jex.negative ? "-" : "+");
  return text;
}

// A time or nothing.
bool TimeArg(std::int64_t& out) {
  if (CBF_GetAddressArgument(kAdrEmpty | kParTime) == static_cast<int>(kParEmpty)) return false;
  out = static_cast<std::int64_t>(PAR_Result().I());
  return true;
}

std::int64_t CheckedWidth(std::int64_t width) {
  const std::int64_t steps = width / kUnit100ns;
  if (steps <= 0) CBF_ErrValueTooSmall();
  if (steps > 65535) CBF_ErrValueTooLarge();
  return steps * kUnit100ns;
}

std::int64_t CheckedPeriod(std::int64_t period, std::int64_t width) {
  if (period < 0 || static_cast<std::uint64_t>(period / 2560) > 0xFFFFFFFFull) CBF_ErrValueTooLarge();
  if (period < width) CBF_ErrValueTooSmall();
  return period - period % 2560;
}

// The values of an ON/OFF pair: 1 on, 2 off.
CommandEntry g_periodRows[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 2, nullptr, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<period> ", 0, nullptr, nullptr},
    kEnd,
};

bool PolarityNext() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return false;
  const char c = CBF_ParseText()[CBF_ParseCursor()];
  return c == '+' || c == '-';
}

bool ParsePolarity() {
  const std::size_t at = CBF_ParseCursor();
  const bool minus = CBF_ParseText()[at] == '-';
  CBF_SetParseCursor(at + 1);
  return minus;
}

// The settings that a PULSE command changes, taken over once the line is
// right.
struct PulseEdit {
  std::int64_t width = g_jex.width;
  std::int64_t period = g_jex.period;
  bool periodic = g_jex.periodic;
  int polarity = -1;  // 0 "+", 1 "-", -1 not given
};

void Apply(const PulseEdit& e) {
  g_jex.width = e.width;
  g_jex.period = e.period;
  g_jex.periodic = e.periodic;
  if (e.polarity >= 0) {
    g_jex.negative = e.polarity == 1;
    if (g_jex.pulsePin >= 0) {
      const std::uint64_t bit = 1ull << g_jex.pulsePin;
      g_jex.levels = e.polarity == 1 ? (g_jex.levels & ~bit) : (g_jex.levels | bit);
    }
  }
}

int PulseWidth(std::uintptr_t) {
  PulseEdit e;
  std::int64_t w = 0;
  if (TimeArg(w)) e.width = CheckedWidth(w);
  CBF_EndOfArgs();
  Apply(e);
  JEX_SendPulse();
  return 1;
}

void ParsePeriod(PulseEdit& e) {
  CBF_SkipBlanks();
  CBF_Push(g_periodRows);
  std::uint8_t on = e.periodic ? 1 : 0;
  if (CBF_OnOffArg(&on)) {
    e.periodic = on != 0;
    return;
  }
  std::int64_t p = 0;
  if (TimeArg(p)) {
    e.period = CheckedPeriod(p, e.width);
    e.periodic = true;
  }
}

int PulsePeriod(std::uintptr_t) {
  PulseEdit e;
  ParsePeriod(e);
  CBF_EndOfArgs();
  Apply(e);
  JEX_SendPulse();
  return 1;
}

int PulsePulse(std::uintptr_t) {
  PulseEdit e;
  std::int64_t w = 0;
  if (PolarityNext()) {
    e.polarity = ParsePolarity();
  } else if (TimeArg(w)) {
    e.width = CheckedWidth(w);
    if (PolarityNext()) {
      e.polarity = ParsePolarity();
    } else {
      std::int64_t p = 0;
      if (TimeArg(p)) {
        e.period = CheckedPeriod(p, e.width);
        e.periodic = true;
      }
      if (PolarityNext()) e.polarity = ParsePolarity();
    }
  }
  CBF_EndOfArgs();
  Apply(e);
  JEX_SendModes();
  JEX_SendPulse();
  return 1;
}

int PulseSelect(std::uintptr_t) {
  int pin = -1;
  if (!NoPinGiven(g_digitalRows.data())) {
    pin = PinArg(g_digitalRows.data(), " <pin> ");
    if (pin >= kJexDigitalPins) CBF_Error("##cbf_serror");
  }
  CBF_EndOfArgs();
  g_jex.pulsePin = pin;
  JEX_SendPulse();
  return 1;
}

int PulseSingle(std::uintptr_t) {
  const int type = CBF_ValueArg(" <repeat> ");
  const std::uint64_t count = type == static_cast<int>(kParEmpty) ? 1 : CBF_ArgResult().value;
  CBF_EndOfArgs();
  if (g_jex.periodic || !Present()) return 1;
  const std::uint32_t gap = static_cast<std::uint32_t>(g_jex.width / kUnitsPerMs) + 1;
  for (std::uint64_t sent = 0; sent < count; ++sent) {
    if (sent > 0) {
      const std::uint32_t t0 = OS_GetTimeMs();
      while (OS_GetTimeMs() - t0 < gap) {
        if (WIN_CheckBreak()) {
          WIN_ErrInterrupted();
          return 1;
        }
        OS_SleepMs(1);
      }
    }
    EmuMessage& m = NewMessage(kCodeOnePulse);
    Send(m, 16);
  }
  return 1;
}

int PulseView(std::uintptr_t) {
  CBF_EndOfArgs();
  return JEX_OpenDialog(JexDialog::Pulse);
}

int PulseReset(std::uintptr_t) {
  CBF_EndOfArgs();
  ResetPulse();
  return 1;
}

// ---- IN, OUT, NAME ---------------------------------------------------------------------------

CommandEntry g_inModeRows[] = {
    {kCmdKeyword, "S", "SINGLE", " Single  ", 1, nullptr, nullptr},
    {kCmdKeyword, "DIFF", nullptr, "  DIFF   ", 2, nullptr, nullptr},
    {kCmdKeyword, "PDIFF", nullptr, "  PDIFF  ", 3, nullptr, nullptr},
    kEnd,
};

int InMode(std::uintptr_t) {
  const int pin = PinArg(g_inputRows.data(), " <pin> ");
  CBF_SkipBlanks();
  CBF_Push(g_inModeRows);
  const int mode = KeywordValue(g_inModeRows);
  CBF_EndOfArgs();
  const int channel = pin - kJexFirstInput;
  g_jex.inputModes[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(mode);
  JEX_ReadInput(channel, mode);
  return 1;
}

int InReset(std::uintptr_t) {
  CBF_EndOfArgs();
  g_jex.inputModes.fill(1);
  return 1;
}

int OutSet(std::uintptr_t) {
  const int pin = PinArg(g_outputRows.data(), " <pin> ");
  const int type = CBF_TypedArg(kParFloat | kParIntKinds | kParEmpty, " <volts> ");
  CBF_EndOfArgs();
  if (type != static_cast<int>(kParFloat)) return 1;  // volts are given as a float
  const SoftFloat scaled = MATH_FloatMul(CBF_ArgResult().floatValue, MATH_IntToFloat(514));
  int code = (MATH_FloatToI32(scaled) + 5) / 10;
  if (code == 256) code = 255;
  if (code > 256) CBF_ErrValueTooLarge();
  JEX_SendAnalogOut(pin - kJexFirstOutput, code);
  return 1;
}

int OutReset(std::uintptr_t) {
  CBF_EndOfArgs();
  for (int c = 0; c < 4; ++c) JEX_SendAnalogOut(c, 0);
  return 1;
}

int NameSet(std::uintptr_t) {
  const int pin = PinArg(g_digitalRows.data(), " <pin> ");
  char name[64] = {};
  CBF_SkipBlanks();
  const bool named = !CBF_AtEnd() && CBF_WordArgToBuffer(" <name> ", name, sizeof name, static_cast<int>(sizeof name - 1), nullptr) > 0;
  CBF_EndOfArgs();
  if (!named || name[0] == '\0') return 1;
  JexPin& p = g_pins[static_cast<std::size_t>(pin)];
  std::size_t n = 0;
  for (; name[n] != '\0' && n < 9; ++n) p.userName[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
  p.userName[n] = '\0';
  SetLabel(p);
  BuildPinRows();
  return 1;
}

int NameReset(std::uintptr_t) {
  if (NoPinGiven(g_digitalRows.data())) {
    ResetNames();
    return 1;
  }
  const int pin = PinArg(g_digitalRows.data(), " <pin> ");
  CBF_EndOfArgs();
  JexPin& p = g_pins[static_cast<std::size_t>(pin)];
  p.userName[0] = '\0';
  SetLabel(p);
  BuildPinRows();
  return 1;
}

// Shows the pulse settings before and after the sub-command.
int PulseGroup(std::uintptr_t table) {
  WIN_StateMessage(PulseText());
  const int result = CBF_SubCommand(table);
  WIN_StateMessage(PulseText());
  return result;
}

// IN.PROfile <pin> [<pin> [<pin>]] [interval] [full scale]: the millivolts of
// up to three analog inputs in the profile window.  A number ends the pins.
int InProfile(std::uintptr_t) {
  std::array<int, 3> pins{};
  int n = 0;
  while (n < static_cast<int>(pins.size())) {
    CBF_SkipBlanks();
    const char* text = CBF_ParseText();
    if (!text || CBF_AtEnd() || std::isdigit(static_cast<unsigned char>(text[CBF_ParseCursor()]))) break;
    const int pin = JEX_ParsePinList();
    if (pin < 0) break;
    pins[static_cast<std::size_t>(n++)] = pin - kJexFirstInput;  // the analog channel
  }
  return PROF_CmdInputs(&JEX_ReadInputMillivolts, pins.data(), n);
}

CommandEntry g_inTable[] = {
    {kCmdSubCommand, "VIEW", nullptr, "  VIEW   ", 0, &JEX_OpenInputView, "JEX:in."},
    {kCmdSubCommand, "PRO", "PROFILE", " PROfile ", 0, &InProfile, "jex:in.pro"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &InMode, "JEX:in.m"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &InReset, "JEX:in.res"},
    kEnd,
};

CommandEntry g_outTable[] = {
    {kCmdSubCommand, "VIEW", nullptr, "  VIEW   ", 0, &JEX_OpenOutputView, "JEX:out."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &OutSet, "JEX:out.s"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &OutReset, "JEX:out.res"},
    kEnd,
};

CommandEntry g_nameTable[] = {
    {kCmdSubCommand, "LIST", nullptr, "  LIST   ", 0, &JEX_OpenNameList, "JEX:name."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &NameSet, "JEX:name.s"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &NameReset, "JEX:name.res"},
    kEnd,
};

int StoreCommand(std::uintptr_t kind) { return COM_StoreCommand(static_cast<int>(kind), JEX_StoreTable); }

}  // namespace

CommandEntry JEX_PulseTable[] = {
    {kCmdSubCommand, "VIEW", nullptr, "  VIEW   ", 0, &PulseView, "jex:pulse."},
    {kCmdSubCommand, "SEL", "SELECT", " SELect  ", 0, &PulseSelect, "jex:pulse.sel"},
    {kCmdSubCommand, "S", "SINGLE", " Single  ", 0, &PulseSingle, "jex:pulse.s"},
    {kCmdSubCommand, "P", "PULSE", "  Pulse  ", 0, &PulsePulse, "jex:pulse.p"},
    {kCmdSubCommand, "W", "WIDTH", "  Width  ", 0, &PulseWidth, "jex:pulse.w"},
    {kCmdSubCommand, "PER", "PERIOD", " PERiod  ", 0, &PulsePeriod, "jex:pulse.per"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &PulseReset, "jex:pulse.res"},
    kEnd,
};

CommandEntry JEX_RootTable[] = {
    {kCmdCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "jex:m"},
    {kCmdCommand, "S", "SET", "   Set   ", 0, &CmdSet, "jex:s"},
    {kCmdCommand, "G", "GET", "   Get   ", 0, &CmdGet, "jex:g"},
    {kCmdGroup, "C", "COUNT", "  Count  ", CBF_TableValue(COUNT_CommandTable(CounterInstance::Jex)), &COUNT_Group,
     "jex:c"},
    {kCmdGroup, "PULS", "PULSE", "  PULSE  ", CBF_TableValue(JEX_PulseTable), &PulseGroup, "jex:pulse"},
    // Locked and unlocked by the attach check.
    {kCmdGroup, "P", "PATTERN", " Pattern ", CBF_TableValue(PAT_JexCommandTable), &PAT_CmdJexGroup, "zh:p"},
    {kCmdGroup, "IN", nullptr, "   IN    ", CBF_TableValue(g_inTable), &CBF_SubCommand, "jex:in"},
    {kCmdGroup, "OUT", nullptr, "   OUT   ", CBF_TableValue(g_outTable), &CBF_SubCommand, "jex:out"},
    {kCmdCommand, "CON", nullptr, "   CON   ", 0, &CmdCon, "jex:con"},
    {kCmdGroup, "NAME", nullptr, "  NAME   ", CBF_TableValue(g_nameTable), &CBF_SubCommand, "jex:name"},
    {kCmdCommand, "STO", "STORE", "  STOre  ", 0, &StoreCommand, "jex:sto"},
    {kCmdCommand, "ASTO", "AUTOSTORE", "AutoSTOre", 1, &StoreCommand, "jex:asto"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "jex:res"},
    {kCmdCommand, "PLDLOAD", nullptr, " PLDLOAD ", 0, &JEX_PldLoad, "jex:pldload"},
    {kCmdCommand, "BM", "BOOKMARK", "BOOKMARK ", 0, &Nothing, nullptr},
    kEnd,
};

namespace {
CommandEntry* PatternRow() { return &JEX_RootTable[5]; }
}  // namespace

// ---- Life cycle -----------------------------------------------------------------------------

void JEX_Reset() {
  if (g_jex.counterPin != kJexNoCounterPin) DEV_ClearTorvixHook();
  StartModule();
  g_jex.modeA = 0xFF;
  g_jex.modeB = g_jex.edgeC = g_jex.edgeD = 0;
  g_jex.levels = 0;
  g_jex.counterPin = kJexNoCounterPin;
  g_jex.stateValid = false;
  JEX_SendModes();
  ResetNames();
  g_jex.inputModes.fill(1);
  for (int c = 0; c < 4; ++c) JEX_SendAnalogOut(c, 0);
  ResetPulse();
  PAT_Reset(PAT_JexGenerator());
  g_jex.conWatch = false;
  COUNT_Reset(CounterInstance::Jex);
  // Version listings skip a tool whose module is absent.
  static const char* const version = DEV_Jex()->version;
  DEV_Jex()->version = Present() ? version : "";
}

void JEX_Init() {
  g_jex = JexState{};
  // The pattern group starts as the table defines it; the attach check that
  // sees the module locks or unlocks it by the unit.
  if (CommandEntry* pattern = PatternRow()) pattern->flags &= ~kCmdLocked;
  BuildPins();
  BuildPinRows();
  JEX_CheckAttached(false);
  g_jex.indicator = 0;
  JEX_Reset();
  if (Present()) HLP_SetDeviceFilter(3, "jex", JEX_RootTable);
}
