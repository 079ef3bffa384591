// Terminal windows: the TERM command group, its defaults and state line, and
// the opening and closing of terminals.
#include "drivers/term.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/host/os.h"
#include "drivers/termint.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusymhooks.h"
#include "emu/emusystem.h"
#include "simul/simul.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

// System mode flags of the back-ends that decide the defaults and the
// method keywords offered.
constexpr std::uint32_t kSysZov = 0x1;
constexpr std::uint32_t kSysZovMonitor = 0x2;
constexpr std::uint32_t kSysSerialMonitor = 0x4;
constexpr std::uint32_t kSysSimulator = 0x10;
constexpr std::uint32_t kSysRateA = 0x40;
constexpr std::uint32_t kSysVectors = 0x400;
// This mask and kSysDebugChannel hold several bits each, and the tests against them are plain
// ANDs, so a single matching bit is enough. The two masks overlap: a back-end that matches
// kSysOnChip also matches kSysDebugChannel.
constexpr std::uint32_t kSysOnChip = 0x800020;
constexpr std::uint32_t kSysDebugChannel = 0x808060;
constexpr std::uint32_t kSysVirtio = 0x40000;
constexpr std::uint32_t kSysCadi = 0x2000000;

// The access word of the pseudo addresses of methods without target addresses.
constexpr AccessWord kPseudoAccess = 0x21000000u;

constexpr std::uint32_t kRateMax = 50000;
constexpr std::uint32_t kBufferMin = 256;
constexpr std::uint32_t kBufferMax = 10000000;
constexpr std::uint32_t kBufferDefault = 4096;
constexpr std::size_t kComPortMax = 31;

// Private data of a terminal window. It holds the slot index and no pointer, so the window
// handlers look the record up anew on each call and can cope with a slot that is already empty.
struct TermWindowData {
  int slot;
};

// State shared by the whole group. A slot owns its record; an empty pointer marks it free.
// tableCount is one more than the highest slot in use, so it can exceed openCount when slots in
// between are free.
struct TermState {
  TerminalDefaults defaults;
  std::array<std::unique_ptr<TerminalRecord>, kTermSlots> slots;
  int tableCount = 0;
  int openCount = 0;
  bool stopService = false;
};
TermState g_term;

// Ends each keyword table. Loops over a table stop at its zero flags, so the row has to stay last.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

std::uint32_t ModeFlags() { return EMU_ModeFlags(); }

std::string Dec(std::uint32_t v) { return std::to_string(v); }

std::string AddressText(const AddressValue& a) {
  char text[64];
  // The formatter's result is used as the text length. A result of zero or less gives an empty
  // string instead of turning into a huge size.
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Sets the defaults to their reset values for the current back-end.
void ResetDefaultValues() {
  // Starts from the initial values of the structure and replaces the whole defaults at the end, so
  // addresses, COM settings and the command line are reset along with the method.
  TerminalDefaults d;
  const std::uint32_t sys = ModeFlags();
  d.method = EMU_MonitorLink() ? kTermChannel : kTermSingleE;
  if (sys & kSysVirtio) {
    d.method = 0x88;
  } else if (sys & kSysCadi) {
    d.method = 0x88;
    d.mode = TermMode::String;
  } else if (sys & kSysZovMonitor) {
    d.method = 0x41a;
  } else if (sys & kSysSerialMonitor) {
    d.method = 0x42a;
  }
  // Stands outside the chain above so that it overrides the method chosen there. With flags
  // 0x40020 the chain picks 0x88 and this line then replaces it by 0x44a. A mode set by the chain
  // is kept.
  if (sys & kSysOnChip) d.method = 0x44a;
  g_term.defaults = std::move(d);
}

// The output and input address of a command: the pseudo addresses for a
// method without target addresses, else two arguments, each of which may be
// left out while defaults are set.
struct AddressPair {
  AddressValue out;
  AddressValue in;
};
// Bit 0 of wanted asks for the output address and bit 1 for the input address, so 3 reads both in
// that order. The result is preloaded with the defaults, and an address left out keeps its
// preloaded value.
AddressPair AddressesArg(int wanted) {
  const TerminalDefaults& d = g_term.defaults;
  AddressPair p{d.outAddress, d.inAddress};
  if (d.method & kTermNoAddress) {
    // The offsets 0 for output and 1 for input are the ones TerminalArg searches for with such a
    // method. Both places have to agree, or an open terminal would not be found again.
    p.out = {0, kPseudoAccess};
    p.in = {1, kPseudoAccess};
    return p;
  }
  if (wanted & 1) {
    // Without defaults the address is required and a missing one is a syntax error. With defaults
    // set, a single address given replaces the output address and the input address stays the
    // default.
    if (auto a = TERM_AddressArg(!d.defaultsSet)) p.out = *a;
  }
  if (wanted & 2) {
    if (auto a = TERM_AddressArg(!d.defaultsSet)) p.in = *a;
  }
  return p;
}

// The hostlink block of METAWARE terminals: one address for both
// directions.  Without defaults it is the program's "__HOSTLINK__" symbol,
// accessed at run time, unless an address is given; found, the address
// becomes the defaults.  Without the symbol the address is required.
AddressPair HostlinkAddressArg() {
  TerminalDefaults& d = g_term.defaults;
  if (d.defaultsSet) {
    // The default input address is not consulted here: a single address serves both directions, so
    // the output default stands for the pair.
    const AddressValue a = TERM_AddressArg(false).value_or(d.outAddress);
    return {a, a};
  }
  const EmuPathTarget symbol = EMU_Symbols().resolvePath("__HOSTLINK__");
  if (symbol.kind != EmuPathKind::Symbol) {
    // Dereferenced without a check, which relies on TERM_AddressArg not coming back empty-handed
    // when the address is required.
    const AddressValue a = *TERM_AddressArg(true);
    return {a, a};
  }
  // The symbol's own access is kept and the run-time access bit added. An address on the command
  // line replaces both offset and access, and whichever wins is stored as the default pair.
  AddressValue a{symbol.start, symbol.access | kAccessE};
  if (auto given = TERM_AddressArg(false)) a = *given;
  d.outAddress = d.inAddress = a;
  d.defaultsSet = true;
  return {a, a};
}

// ---- Method keywords -------------------------------------------------------------------------

void StoreMethod(std::uint32_t word) {
  TerminalDefaults& d = g_term.defaults;
  d.method = word;
  // Stored addresses belong to the previous method, so they stop counting as defaults. Callers
  // that have read new addresses must set them and the flag after StoreMethod, since a call in the
  // other order would clear the flag again.
  d.defaultsSet = false;
}

// An optional pair of addresses after a method keyword: the second is
// required once the first is given.
void MethodAddresses(std::uint32_t word) {
  // The arguments are read to the end before StoreMethod runs, so a syntax error leaves the former
  // method and addresses in force. Without addresses the method is still changed, and later
  // commands then have to name their addresses.
  std::optional<AddressValue> out, in;
  if (!(word & kTermNoAddress)) {
    out = TERM_AddressArg(false);
    if (out) in = TERM_AddressArg(true);
  }
  CBF_EndOfArgs();
  StoreMethod(word);
  if (out && in) {
    TerminalDefaults& d = g_term.defaults;
    d.outAddress = *out;
    d.inAddress = *in;
    d.defaultsSet = true;
  }
}

int MethodPlain(std::uintptr_t value) {
  MethodAddresses(static_cast<std::uint32_t>(value));
  return 1;
}

int MethodNoArgs(std::uintptr_t value) {
  CBF_EndOfArgs();
  StoreMethod(static_cast<std::uint32_t>(value));
  return 1;
}

// Accepts nothing, a PC alone, or a PC followed by an output and an input address. The pair is
// looked for only after a PC, because the first address is taken as the PC. A PC alone leaves the
// default addresses unset.
int MethodWithPc(std::uintptr_t value) {
  const std::optional<AddressValue> pc = TERM_AddressArg(false);
  std::optional<AddressValue> out, in;
  if (pc) {
    out = TERM_AddressArg(false);
    if (out) in = TERM_AddressArg(true);
  }
  CBF_EndOfArgs();
  StoreMethod(static_cast<std::uint32_t>(value));
  TerminalDefaults& d = g_term.defaults;
  // Without a PC argument the flag is cleared and the offset set to 0, so a PC from an earlier
  // method command does not linger.
  d.hasPc = pc.has_value();
  d.pc = pc ? pc->offset : 0;
  if (out && in) {
    d.outAddress = *out;
    d.inAddress = *in;
    d.defaultsSet = true;
  }
  return 1;
}

int MethodMetaware(std::uintptr_t value) {
  const std::optional<AddressValue> a = TERM_AddressArg(false);
  CBF_EndOfArgs();
  StoreMethod(static_cast<std::uint32_t>(value));
  if (a) {
    TerminalDefaults& d = g_term.defaults;
    // The one address is stored for both directions, which is the form HostlinkAddressArg returns
    // as well.
    d.outAddress = d.inAddress = *a;
    d.defaultsSet = true;
  }
  return 1;
}

// The optional settings after the baud rate of COM, in their order.
struct ComWord {
  const char* name;
  int group;  // 0 data bits, 1 parity, 2 stop bits, 3 handshake
  std::uint8_t value;
};
// Rows must stay sorted by group because NONE stands in it twice, for parity and for handshake,
// and the first acceptable row wins. In "8 NONE 1STOP NONE" the first NONE is parity and the
// second handshake; in "8 1STOP NONE" the only NONE is handshake, as parity has been passed.
constexpr ComWord kComWords[] = {
    {"5", 0, 5},         {"6", 0, 6},         {"7", 0, 7},         {"8", 0, 8},
    {"NONE", 1, 0},      {"EVEN", 1, 1},      {"ODD", 1, 2},       {"SPACE", 1, 3},
    {"MARK", 1, 4},      {"1STOP", 2, 1},     {"2STOP", 2, 2},     {"NONE", 3, 0},
    {"RTSCTS", 3, 1},    {"DTRDSR", 3, 2},    {"XONXOFF", 3, 4},
};

int MethodCom(std::uintptr_t value) {
  // Works on a copy of the current settings, so a device name left out keeps the previous port.
  // The other settings restart at 9600 baud, 8 data bits, no parity, 1 stop bit and no handshake.
  TermComSettings com = g_term.defaults.com;
  com.baud = 9600;
  com.bits = 8;
  com.parity = 0;
  com.stop = 1;
  com.handshake = 0;
  if (CBF_WordArg(" <device> ", static_cast<int>(kComPortMax), nullptr, nullptr) > 0)
    com.port = CBF_KeywordBuffer();
  if (CBF_ValueArg(" <baud> ") != static_cast<int>(kParEmpty))
    com.baud = static_cast<std::uint32_t>(CBF_ArgResult().value);
  // The lowest group still accepted. It moves to one past the group just read, so settings may be
  // skipped but neither repeated nor given out of order. After a handshake it is 4 and the loop
  // ends.
  int next = 0;
  while (next < 4) {
    if (CBF_WordArg(" <setting> ", static_cast<int>(kCbfTokenMax), nullptr, nullptr) <= 0) break;
    std::string word = CBF_KeywordBuffer();
    // Upper-casing lets the settings be typed in either case. The unsigned char parameter matters,
    // because toupper is undefined for negative values other than EOF.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
      return static_cast<char>(std::toupper(c));
    });
    const ComWord* found = nullptr;
    for (const ComWord& w : kComWords)
      if (w.group >= next && word == w.name) {
        found = &w;
        break;
      }
    // The switch below dereferences found, so it depends on this error call not returning.
    if (!found) CBF_ErrInvalidValue();
    switch (found->group) {
      case 0: com.bits = found->value; break;
      case 1: com.parity = found->value; break;
      case 2: com.stop = found->value; break;
      default: com.handshake = found->value; break;
    }
    next = found->group + 1;
  }
  CBF_EndOfArgs();
  // Settings are committed only after the line has been checked to its end, so a faulty word
  // leaves the former port settings intact.
  g_term.defaults.com = com;
  StoreMethod(static_cast<std::uint32_t>(value));
  return 1;
}

// The number in each row is the method word, handed to the handler and stored as it is. Some
// keywords share a word, such as VIRTIO and CADI with 0x88, so the word alone does not tell which
// was typed. The table is writable because OfferBackEndMethods switches the disabled flag of rows
// at run time.
CommandEntry g_methodTable[] = {
    {kCmdKeyword, "SE", "SINGLEE", " SingleE ", 0x800, &MethodPlain, "emu:term.method"},
    {kCmdKeyword, "BE", "BUFFERE", " BufferE ", 0x804, &MethodPlain, "emu:term.method"},
    {kCmdKeyword, "SC", "SINGLEC", " SingleC ", 0x100, &MethodWithPc, "emu:term.method"},
    {kCmdKeyword, "BC", "BUFFERC", " BufferC ", 0x104, &MethodWithPc, "emu:term.method"},
    {kCmdKeyword, "SS", "SINGLES", " SingleS ", 0x200, &MethodPlain, "emu:term.method"},
    {kCmdKeyword, "BS", "BUFFERS", " BufferS ", 0x204, &MethodPlain, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "ZOV", nullptr, "   ZOV   ", 0x409, &MethodPlain, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "ZOVMON", "ZOV", "   ZOV   ", 0x41a, &MethodPlain, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "SERIAL", nullptr, " SERIAL  ", 0x42a, &MethodPlain, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "COMM", "DCC", "   DCC   ", 0x44a, &MethodPlain, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "COMM3", "DCC3", "  DCC3   ", 0x844e, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "COMM4A", "DCC4A", "  DCC4A  ", 0x44e, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "COMM4B", "DCC4B", "  DCC4B  ", 0x444e, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "COMM7", "DCC7", "  DCC7   ", 0x1844c, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "CHORUS", nullptr, " CHORUS  ", 0x100008, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "ARMSWI", nullptr, " ARMSWI  ", 0x100008, &MethodWithPc, nullptr},
    {kCmdKeyword | kCmdDisabled, "MMDSPIO", nullptr, " MMDSPIO ", 0x200448, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "MDMUART", nullptr, " MDMUART ", 0x448, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "ZSPIO", nullptr, "  ZSPIO  ", 0x100008, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "MSLIO", nullptr, "  MSLIO  ", 0x100008, &MethodWithPc, nullptr},
    {kCmdKeyword | kCmdDisabled, "ANGEL", nullptr, "  ANGEL  ", 0x100008, &MethodWithPc, nullptr},
    {kCmdKeyword | kCmdDisabled, "VIRTIO", nullptr, " VIRTIO  ", 0x88, &MethodNoArgs, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "CADI", nullptr, "  CADI   ", 0x88, &MethodNoArgs, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "CCIO", nullptr, "  CCIO   ", 0x100008, &MethodWithPc, nullptr},
    {kCmdKeyword | kCmdDisabled, "SIM", nullptr, "   SIM   ", 0x80, &MethodNoArgs, "emu:term.method"},
    {kCmdKeyword, "COM", nullptr, "   COM   ", kTermCom, &MethodCom, "emu:term.method"},
    {kCmdKeyword | kCmdDisabled, "SPECIAL", "JTAG", nullptr, 0x44a, &MethodPlain, nullptr},
    {kCmdKeyword | kCmdDisabled, "MW", "METAWARE", "MetaWare ", kTermMetaware, &MethodMetaware, nullptr},
    kEnd,
};

// Offers the back-end keywords: DCC on on-chip back-ends and the first of
// the others that applies.
void OfferBackEndMethods() {
  const std::uint32_t sys = ModeFlags();
  CBF_DisableKeyword(g_methodTable, "DCC", (sys & kSysOnChip) == 0);
  // At most one of the six keywords is offered, and the order of the tests is their priority. If
  // no flag matches, other stays null and the loop below disables all six.
  const char* other = nullptr;
  if (sys & kSysVirtio) other = "VIRTIO";
  else if (sys & kSysCadi) other = "CADI";
  else if (sys & kSysSimulator) other = "SIM";
  else if (sys & kSysZovMonitor) other = "ZOVMON";
  else if (sys & kSysSerialMonitor) other = "SERIAL";
  else if (sys & kSysZov) other = "ZOV";
  for (CommandEntry* row = g_methodTable; row->flags; ++row) {
    // The comparison has to use the short name. The ZOVMON row has ZOV as its long name, so
    // matching on long names would confuse it with the row whose short name is ZOV.
    const char* name = row->shortName;
    if (std::strcmp(name, "VIRTIO") == 0 || std::strcmp(name, "CADI") == 0 || std::strcmp(name, "SIM") == 0 ||
        std::strcmp(name, "ZOVMON") == 0 || std::strcmp(name, "SERIAL") == 0 || std::strcmp(name, "ZOV") == 0) {
      if (other && std::strcmp(name, other) == 0) row->flags &= ~kCmdDisabled;
      else row->flags |= kCmdDisabled;
    }
  }
}

// A keyword of the table: after a "." as the next word of the command, else
// as the next argument.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// ---- Setting commands --------------------------------------------------------------------------

int CmdMethod(std::uintptr_t) {
  // Has to run before the lookup, which works on the flags it sets.
  OfferBackEndMethods();
  return KeywordOf(g_methodTable);
}

int SetMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  g_term.defaults.mode = static_cast<TermMode>(value);
  return 1;
}

// The numbers are TermMode values, cast by SetMode without a check. They also index the name list
// in TERM_StateText, so a new mode needs a matching entry there.
CommandEntry g_modeTable[] = {
    {kCmdKeyword, "ASCII", nullptr, "  ASCII  ", 0, &SetMode, "emu:term.mode"},
    {kCmdKeyword, "STRING", nullptr, " STRING  ", 3, &SetMode, "emu:term.mode"},
    {kCmdKeyword, "RAW", nullptr, "   RAW   ", 1, &SetMode, "emu:term.mode"},
    {kCmdKeyword, "HEX", nullptr, "   HEX   ", 4, &SetMode, "emu:term.mode"},
    {kCmdKeyword, "VT100", nullptr, "  VT100  ", 2, &SetMode, "emu:term.mode"},
    kEnd,
};

int CmdMode(std::uintptr_t) { return KeywordOf(g_modeTable); }

int CmdVector(std::uintptr_t) {
  // Each vector is optional and is stored only if given, so a lone first value changes the output
  // vector and leaves the input vector alone.
  std::optional<std::uint32_t> out, in;
  if (CBF_ValueArg(" <vector> ") != static_cast<int>(kParEmpty))
    out = static_cast<std::uint32_t>(CBF_ArgResult().value);
  if (CBF_ValueArg(" <vector> ") != static_cast<int>(kParEmpty))
    in = static_cast<std::uint32_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  if (out) g_term.defaults.outVector = *out;
  if (in) g_term.defaults.inVector = *in;
  return 1;
}

int CmdSize(std::uintptr_t) {
  std::optional<std::uint32_t> columns, lines;
  if (CBF_ValueArg(" <columns> ") != static_cast<int>(kParEmpty)) {
    // The value is handled as unsigned, so a negative entry appears as a very large number and is
    // reported as too large. Zero is rejected, which keeps the modulo and the cell buffer in the
    // drawing code valid.
    const std::uint64_t v = CBF_ArgResult().value;
    if (v < 1) CBF_ErrValueTooSmall();
    if (v > 0xFFFF) CBF_ErrValueTooLarge();
    columns = static_cast<std::uint32_t>(v);
  }
  if (CBF_ValueArg(" <lines> ") != static_cast<int>(kParEmpty)) {
    const std::uint64_t v = CBF_ArgResult().value;
    if (v < 1) CBF_ErrValueTooSmall();
    if (v > 0xFFFF) CBF_ErrValueTooLarge();
    lines = static_cast<std::uint32_t>(v);
  }
  CBF_EndOfArgs();
  // A new size applies to terminals opened from now on. Open terminals keep the size copied into
  // their record, which their cell buffer was allocated for.
  if (columns) g_term.defaults.columns = *columns;
  if (lines) g_term.defaults.lines = *lines;
  return 1;
}

// Shared by the on/off settings; the member pointer selects the flag. The current state is passed
// in as the starting value, and the flag is written back only after the end of the line has been
// checked.
int OnOff(bool TerminalDefaults::*flag) {
  std::uint8_t value = (g_term.defaults.*flag) ? 1 : 0;
  CBF_OnOffKeywordArg(&value);
  CBF_EndOfArgs();
  g_term.defaults.*flag = value != 0;
  return 1;
}

int CmdScroll(std::uintptr_t) { return OnOff(&TerminalDefaults::scroll); }
int CmdLocalEcho(std::uintptr_t) { return OnOff(&TerminalDefaults::localEcho); }
int CmdPulse(std::uintptr_t) { return OnOff(&TerminalDefaults::pulse); }

int CmdRate(std::uintptr_t) {
  std::uint32_t rate = 0, buffer = 0;
  // False means that no rate was given; the current rate and buffer then stay as they are.
  if (!TERM_RateArguments(kBufferDefault, rate, buffer)) return 1;
  TerminalDefaults& d = g_term.defaults;
  d.rate = rate;
  d.buffer = buffer;
  return 1;
}

int CmdCmdLine(std::uintptr_t) {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  // The rest of the line is taken as raw text, not as arguments, so blanks and delimiters inside
  // it survive.
  std::string rest = text ? std::string(text + at) : std::string();
  const std::size_t end = rest.find('\n');
  if (end != std::string::npos) rest.resize(end);
  // Moves the parser past the text taken, so that the check for the end of the arguments succeeds.
  // This uses the length before the trailing blanks are trimmed, as otherwise those blanks would
  // remain unread.
  CBF_SetParseCursor(at + rest.size());
  CBF_EndOfArgs();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  g_term.defaults.commandLine = rest;
  // A command without text removes the stored command line.
  g_term.defaults.hasCommandLine = !rest.empty();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  TERM_ResetDefaults();
  return 1;
}

// ---- Opening and closing ---------------------------------------------------------------------

// Detaches the input side (READ file, input pipe) or the output side (WRITE
// file, output pipe) of a terminal; a pipe serving both sides is closed when
// the second side lets it go.
void CloseInput(TerminalRecord& t) {
  if (t.readFile) FILE_Close(t.readFile);
  t.readFile = nullptr;
  t.stdinFlag = false;
  // A handle shared by both sides is left open here and only forgotten. If both sides hold handle
  // 5, CloseInput sets inPipe to -1 without closing, and CloseOutput then finds the two different
  // and closes 5 once.
  if (t.inPipe >= 0 && t.inPipe != t.outPipe) FILE_HostClose(t.inPipe);
  t.inPipe = -1;
}
void CloseOutput(TerminalRecord& t) {
  if (t.writeFile) FILE_Close(t.writeFile);
  t.writeFile = nullptr;
  if (t.outPipe >= 0 && t.outPipe != t.inPipe) FILE_HostClose(t.outPipe);
  t.outPipe = -1;
}
void CloseFiles(TerminalRecord& t) {
  CloseInput(t);
  CloseOutput(t);
}

// Decides whether a file attached by READ or WRITE is treated as text; RAW and HEX are excluded.
// The answer is stored when the file is attached.
bool TextMode(TermMode m) { return m == TermMode::Ascii || m == TermMode::Vt100 || m == TermMode::String; }

// The number of blank-separated words left on the line ("..." counts as one):
// with defaults set, the words before a file or pipe name are addresses.
int WordsLeft() {
  // Looks ahead without moving the parser. A quote toggles the quoted state, so blanks inside
  // quotes do not end a word: 0x100 "my file.txt" counts as 2.
  const char* text = CBF_ParseText();
  if (!text) return 0;
  int n = 0;
  for (const char* p = text + CBF_ParseCursor(); *p && *p != '\n';) {
    if (*p == ' ' || *p == '\t') {
      ++p;
      continue;
    }
    ++n;
    bool quoted = false;
    for (; *p && *p != '\n' && (quoted || (*p != ' ' && *p != '\t')); ++p)
      if (*p == '"') quoted = !quoted;
  }
  return n;
}

// The terminal whose input (or output) offset is the address argument, or
// the default input (output) address when it is left out while defaults are
// set; null when there is none.
// What follows the addresses decides whether an address stands there while
// defaults are set.
enum class After { Nothing, Name, Values };
// Reads only the address and returns null for an unknown terminal instead of raising an error, so
// the caller can parse the remaining arguments first and then pass the result to Found.
TerminalRecord* TerminalArg(bool input, After after) {
  const TerminalDefaults& d = g_term.defaults;
  std::uint32_t offset;
  // With defaults set and a name to follow, a single remaining word is the name itself: "out.txt"
  // uses the default address, while "0x100 out.txt" has two words and the first is read as the
  // address. Without defaults an address is read in each case and is required.
  const bool given = !d.defaultsSet || after == After::Nothing || (after == After::Name && WordsLeft() > 1);
  if (d.method & kTermNoAddress) {
    offset = input ? 1 : 0;
  } else if (auto a = given ? TERM_AddressArg(!d.defaultsSet) : std::nullopt) {
    offset = a->offset;
  } else {
    offset = input ? d.inAddress.offset : d.outAddress.offset;
  }
  // Only offsets are compared, not access words. OpenTerminal refuses a second terminal with the
  // same input or the same output offset, so the first match is the only one.
  for (const auto& s : g_term.slots)
    if (s && (input ? s->inAddress.offset : s->outAddress.offset) == offset) return s.get();
  return nullptr;
}

// The terminal of a command, once all arguments are read.
TerminalRecord& Found(TerminalRecord* t) {
  // Relies on WIN_Error not returning, since the pointer is dereferenced next.
  if (!t) WIN_Error("#emu_nosuchterm");
  return *t;
}

std::string PipeNameArg() {
  CBF_QuotedWordArg(" <pipe> ", kCbfWordRequired | static_cast<int>(kPipePathMax), nullptr);
  return CBF_KeywordBuffer();
}

}  // namespace

TerminalRecord* TERM_InputTerminalArg() {
  // The values that follow may look like addresses: with defaults set the
  // default input address is taken.
  return TerminalArg(true, After::Values);
}

namespace {

// Serves both READ and STDIN; the table passes 1 for STDIN.
int CmdRead(std::uintptr_t stdinFlag) {
  TerminalRecord* found = TerminalArg(true, After::Name);
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0);
  CBF_EndOfArgs();
  TerminalRecord& t = Found(found);
  // The new file is opened before the old input is let go, so a failed open leaves the terminal
  // with the input it had.
  BufferedFile* f = FILE_Open(path, kFileRead);
  if (!f) WIN_Error(FILE_LastErrorKey());
  // Must precede the assignments below, because it clears readFile and stdinFlag. It also drops an
  // input pipe, so the file replaces whichever source was attached.
  CloseInput(t);
  t.readFile = f;
  t.readText = TextMode(t.mode);
  t.stdinFlag = stdinFlag != 0;
  return 1;
}

int CmdWrite(std::uintptr_t) {
  TerminalRecord* found = TerminalArg(false, After::Name);
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0);
  CBF_EndOfArgs();
  TerminalRecord& t = Found(found);
  // An existing file is emptied on opening. As with READ, the previous output is detached only
  // once this has succeeded.
  BufferedFile* f = FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty);
  if (!f) WIN_Error(FILE_LastErrorKey());
  CloseOutput(t);
  t.writeFile = f;
  t.writeText = TextMode(t.mode);
  return 1;
}

int CmdPipeRead(std::uintptr_t) {
  TerminalRecord* found = TerminalArg(true, After::Name);
  const std::string name = PipeNameArg();
  CBF_EndOfArgs();
  TerminalRecord& t = Found(found);
  const int h = FILE_HostOpen(name.c_str(), kFileRead);
  if (h < 0) WIN_Error(FILE_LastErrorKey());
  CloseInput(t);
  t.inPipe = h;
  return 1;
}

int CmdPipeWrite(std::uintptr_t) {
  TerminalRecord* found = TerminalArg(false, After::Name);
  const std::string name = PipeNameArg();
  CBF_EndOfArgs();
  TerminalRecord& t = Found(found);
  const int h = FILE_HostOpen(name.c_str(), kFileWrite);
  if (h < 0) WIN_Error(FILE_LastErrorKey());
  CloseOutput(t);
  t.outPipe = h;
  return 1;
}

int CmdPipe(std::uintptr_t) {
  TerminalRecord* out = TerminalArg(false, After::Name);
  TerminalRecord* in = TerminalArg(true, After::Name);
  const std::string name = PipeNameArg();
  CBF_EndOfArgs();
  // Both addresses must lead to the same terminal. Two null results also compare equal, and Found
  // below catches that case.
  if (out != in) WIN_Error("#emu_nosuchterm");
  TerminalRecord& t = Found(out);
  const int h = FILE_HostOpen(name.c_str(), kFileRead | kFileWrite);
  if (h < 0) WIN_Error(FILE_LastErrorKey());
  CloseFiles(t);
  // Storing one handle on both sides is what tells CloseInput and CloseOutput that the pipe is
  // shared.
  t.inPipe = t.outPipe = h;
  return 1;
}

int CmdClose(std::uintptr_t) {
  const std::optional<AddressValue> a = TERM_AddressArg(false);
  CBF_EndOfArgs();
  // Here a missing address means all terminals, even while default addresses are set. Only files
  // and pipes are detached; the windows stay open.
  if (!a) {
    for (auto& s : g_term.slots)
      if (s) CloseFiles(*s);
    return 1;
  }
  bool found = false;
  // Goes through all slots and tests the two directions separately. An address used for both
  // directions detaches both sides, and one that is the input of one terminal and the output of
  // another affects both.
  for (auto& s : g_term.slots) {
    if (!s) continue;
    if (s->inAddress.offset == a->offset) {
      CloseInput(*s);
      found = true;
    }
    if (s->outAddress.offset == a->offset) {
      CloseOutput(*s);
      found = true;
    }
  }
  if (!found) WIN_Error("#emu_nosuchterm");
  return 1;
}

int CmdClear(std::uintptr_t) {
  TerminalRecord* found = TerminalArg(true, After::Nothing);
  CBF_EndOfArgs();
  TerminalRecord& t = Found(found);
  // Writes plain blanks without attribute bits. The cursor and the first line of the circular line
  // buffer go back to 0, and the window is only marked for redrawing.
  std::fill(t.cells.begin(), t.cells.end(), 0x20u);
  t.cursorColumn = t.cursorLine = t.topLine = 0;
  if (t.window) t.window->redraw |= kRedrawFull;
  return 1;
}

// Close handler of the window and the place where a record is destroyed. It releases files,
// channel and serial port while the record still exists, since these calls need its addresses and
// handles.
void CloseTerminal(WindowRecord& window) {
  const int slot = window.PrivateAs<TermWindowData>().slot;
  if (slot < 0 || slot >= kTermSlots || !g_term.slots[static_cast<std::size_t>(slot)]) return;
  TerminalRecord& t = *g_term.slots[static_cast<std::size_t>(slot)];
  TERM_CloseSemihostFiles(t);
  CloseFiles(t);
  if (t.channel) EMU_TerminalChannelControl(&t.inAddress, &t.outAddress, t.method, 2, &t.channelHandle);
  if (t.serial) TERM_HostSerialControl(t, 2);
  // Destroys the record, so the reference t must not be used after this line.
  g_term.slots[static_cast<std::size_t>(slot)].reset();
  --g_term.openCount;
  // Drops free slots from the end of the table. With slots 0 and 2 in use the count is 3; closing
  // slot 2 lowers it to 1, because slot 1 is free too.
  while (g_term.tableCount > 0 && !g_term.slots[static_cast<std::size_t>(g_term.tableCount - 1)])
    --g_term.tableCount;
  if (ModeFlags() & kSysSimulator) SIMUL_RebuildCallbackTables();
}

constexpr std::uint32_t kScrollPauseMs = 2000;

// Automatic scrolling: new content brings the cursor cell into view, unless
// the user scrolled the window in the last two seconds.
void FollowCursor(WindowRecord& window, TerminalRecord& t) {
  const std::uint32_t now = OS_GetTimeMs();
  // A scroll by the user is consumed here: the held state is cleared and the pause starts anew, so
  // continued scrolling keeps pushing the pause forward.
  if (window.geometry.heldScroll == kHeldScrollUser) {
    window.geometry.heldScroll = kHeldScrollNone;
    window.redraw |= kRedrawTitle;
    t.scrollPause = now + kScrollPauseMs;
  }
  const bool content = t.newContent;
  // Cleared even if the pause prevents following, so after a pause the window moves only when
  // further content arrives.
  t.newContent = false;
  // The signed difference stays right when the 32-bit millisecond counter wraps. With the pause
  // ending at 0xFFFFFFF0 and now at 0x10 the difference is 32, so the pause is over.
  if (!t.scroll || !content || static_cast<std::int32_t>(now - t.scrollPause) < 0) return;
  if (window.geometry.heldScroll != kHeldScrollNone) return;
  auto follow = [](std::int32_t& origin, int at, int visible) {
    visible = std::max(visible, 1);
    if (at < origin)
      origin = at;
    else if (at >= origin + visible)
      origin = at - visible + 1;
  };
  std::int32_t column = window.geometry.scrollColumn, line = window.geometry.scrollLine;
  follow(column, t.cursorColumn, window.geometry.width - window.geometry.shownLeft);
  follow(line, t.cursorLine, window.geometry.height - window.geometry.shownTop);
  if (column == window.geometry.scrollColumn && line == window.geometry.scrollLine) return;
  window.geometry.scrollColumn = column;
  window.geometry.scrollLine = line;
  window.redraw |= kRedrawFull;
}

// The status text of the terminal that holds the input focus: the cursor's
// line and column.
void TerminalStatus() {
  // The focus may be on a window of another kind or on none at all; TERM_OfWindow filters out the
  // former. Positions are stored from 0 and shown from 1.
  WindowRecord* w = WIN_FocusWindow();
  TerminalRecord* t = w ? TERM_OfWindow(*w) : nullptr;
  if (!t) return;
  char text[48];
  std::snprintf(text, sizeof text, "line:%5d col:%5d", t->cursorLine + 1, t->cursorColumn + 1);
  WIN_PutString(text);
}

// Draws the screen buffer: blinking cells blank in the blink phase, the
// cursor cell with its reverse bit inverted (steadily while the window does
// not hold the input focus, in the blink phase while it does).
int DrawTerminal(WindowRecord& window) {
  const int slot = window.PrivateAs<TermWindowData>().slot;
  TerminalRecord* t = TERM_Slot(slot);
  if (!t) return 1;
  // Polls before painting, so that the cells drawn and the cursor followed include what has just
  // arrived.
  TERM_Poll(*t, 50);
  FollowCursor(window, *t);
  const int columns = static_cast<int>(t->columns);
  const int lines = static_cast<int>(t->lines);
  window.contentWidth = columns;
  window.contentHeight = lines;
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const bool focus = window.highlight.pointerState == 1;
  // Each line is composed in a copy, so blinking and the cursor never alter the stored cells.
  std::vector<std::uint32_t> row(t->columns);
  const int last = std::min(c.lastLine, lines - 1);
  for (int y = c.firstLine; y <= last; ++y) {
    const std::uint32_t* cells = t->cells.data() + static_cast<std::size_t>((y + t->topLine) % lines) * t->columns;
    // A blinking cell in the blank phase keeps its upper bits and gets a blank as its low byte, so
    // its colours and attributes stay visible.
    for (int x = 0; x < columns; ++x)
      row[static_cast<std::size_t>(x)] =
          (t->blinkPhase && (cells[x] & kTermBlinkTag)) ? (cells[x] & 0xFFFFFF00u) | 0x20 : cells[x];
    // Toggling the bit instead of setting it keeps the cursor visible on a cell that is already
    // reversed. The index relies on cursorColumn staying below the number of columns.
    if (y == t->cursorLine && (!focus || t->blinkPhase)) row[static_cast<std::size_t>(t->cursorColumn)] ^= 0x100;
    WIN_GoTo(0, y);
    WIN_PutCells(row.data(), columns);
    WIN_ClearToEol(0x20);
  }
  WIN_GoTo(0, last + 1);
  WIN_ClearToEnd();
  return c.lastLine - c.firstLine + 1 < lines ? 2 : 1;
}

// The periodic handler: polls, and turns the blink phase every 500 ms.
void TerminalTimer(WindowRecord& window) {
  TerminalRecord* t = TERM_Slot(window.PrivateAs<TermWindowData>().slot);
  if (!t) return;
  TERM_Poll(*t, 2);
  const std::uint32_t now = OS_GetTimeMs();
  if (static_cast<std::int32_t>(now - t->nextBlink) >= 0) {
    t->blinkPhase = !t->blinkPhase;
    // Counted from now and not from the missed due time, so a late call causes one phase change
    // and not a burst of them.
    t->nextBlink = now + 500;
    window.redraw |= kRedrawFull;
  }
}

// Opens a terminal from the current defaults; protocol is 0 for VIEW and 1 for GATE. Settings are
// copied into the record, so later setting commands leave this terminal alone.
int OpenTerminal(int protocol) {
  TerminalDefaults& d = g_term.defaults;
  AddressPair p = d.method == kTermMetaware ? HostlinkAddressArg() : AddressesArg(3);
  CBF_EndOfArgs();
  // Methods without addresses use the same fixed pair of offsets each time, so such a terminal is
  // opened only when no other terminal is open.
  if ((d.method & kTermNoAddress) && g_term.openCount > 0) WIN_Error("#emu_tmterms");
  // Input is compared with input and output with output. A clash in either direction is refused,
  // since commands find terminals by these offsets.
  for (const auto& s : g_term.slots)
    if (s && (s->inAddress.offset == p.in.offset || s->outAddress.offset == p.out.offset))
      WIN_Error("#emu_termexist");
  int slot = -1;
  for (int i = 0; i < kTermSlots; ++i)
    if (!g_term.slots[static_cast<std::size_t>(i)]) {
      slot = i;
      break;
    }
  if (slot < 0) WIN_Error("#emu_tmterms");

  const std::uint32_t m = d.method;
  auto t = std::make_unique<TerminalRecord>();
  t->slot = slot;
  t->mode = d.mode;
  t->columns = d.columns;
  t->lines = d.lines;
  t->scroll = d.scroll;
  t->localEcho = d.localEcho;
  t->rate = d.rate;
  t->bufferSize = d.buffer;
  // The record's method word gets extra bits for pulse and multicore. The comparisons below
  // therefore use the bare word m, which still equals the method constants exactly.
  t->method = m | (d.pulse ? kTermPulse : 0) | (EMU_SystemConfig().triState ? kTermMulticore : 0);
  // A debug channel is used if the method asks for it, or if the back-end has one, the method is
  // not a software interrupt type and polling is off. A serial method rules the channel out in
  // both cases.
  t->channel = ((m & kTermChannel) ||
                (!(m & kTermSwi) && (ModeFlags() & kSysDebugChannel) && !EMU_TerminalPolling())) &&
               !(m & kTermSerial);
  t->serial = (m & kTermSerial) != 0;
  t->swi = (m & kTermSwi) != 0;
  t->simport = (m & kTermSimPort) != 0;
  t->semihosting = t->swi ? 1 : (m == kTermMetaware ? 2 : 0);
  // The method has priority over the command: METAWARE gives 3 and a hostlink method 2, whether
  // VIEW or GATE was used. Only for other methods does the argument count.
  t->protocol = m == kTermMetaware ? 3 : ((m & kTermHostlink) ? 2 : protocol);
  t->attribute = d.mode == TermMode::Raw ? 0x7000 : 0;
  if (t->semihosting == 2) t->hostlinkInput = RING_Create(1024, 1 << 20);
  t->com = d.com;
  t->outAddress = p.out;
  t->inAddress = p.in;
  // Pseudo addresses do not refer to target memory, so they are not resolved.
  if (!(m & kTermNoAddress)) {
    EMU_ResolveDataAccess(&t->outAddress);
    EMU_ResolveDataAccess(&t->inAddress);
  }
  t->outVector = d.outVector;
  t->inVector = d.inVector;
  t->hasPc = d.hasPc;
  t->pc = d.pc;
  t->cells.assign(static_cast<std::size_t>(t->columns) * t->lines, 0x20);
  t->transfer.assign(t->bufferSize, 0);
  // At least 4096 bytes, however small the configured buffer: 256 gives 4096, while 10000 gives
  // 10000.
  t->receive.assign(std::max<std::size_t>(t->bufferSize, 4096), 0);
  t->linkOutput.assign(t->bufferSize, 0);
  t->nextBlink = OS_GetTimeMs() + 500;

  // The window takes typed keys itself: the display sends them as events.
  WindowRecord* w = WIN_Define(kDefTextPane | kDefOwnKeys, 0, 1, 0, 0, sizeof(TermWindowData));
  // No slot has been taken yet, so the record is simply freed with its owner pointer and the
  // terminal table is unchanged.
  if (!w) return 1;
  w->PrivateAs<TermWindowData>().slot = slot;
  w->draw = &DrawTerminal;
  w->update = &TerminalTimer;
  w->close = &CloseTerminal;
  w->key = &TERM_KeyHandler;
  w->elementCommand = &TERM_KeyHandler;
  w->statusPainter = &TerminalStatus;
  w->requestedWidth = static_cast<std::int32_t>(t->columns);
  w->requestedHeight = static_cast<std::int32_t>(t->lines);
  w->contentWidth = static_cast<std::int32_t>(t->columns);
  w->contentHeight = static_cast<std::int32_t>(t->lines);
  t->window = w;
  // Ownership passes to the table and t is null from here on, hence the reference opened below.
  // This has to happen before WIN_Open, because the draw and timer handlers find the record
  // through its slot.
  g_term.slots[static_cast<std::size_t>(slot)] = std::move(t);
  g_term.tableCount = std::max(g_term.tableCount, slot + 1);
  g_term.stopService = (m & (kTermCType | kTermSwi)) != 0;
  TerminalRecord& opened = *g_term.slots[static_cast<std::size_t>(slot)];
  if (opened.channel) {
    // A channel that does not open is not reported: its exchanges fail.
    std::uint8_t handle = 0;
    if (EMU_TerminalChannelControl(&opened.inAddress, &opened.outAddress, opened.method, 1, &handle) == 1)
      opened.channelHandle = handle;
  }
  // A serial port that cannot be opened gives only a warning; the terminal window is opened all
  // the same.
  if (opened.serial && !TERM_HostSerialControl(opened, 1)) WIN_Warning("!!terminal failed");
  ++g_term.openCount;
  WIN_Open();
  TERM_RegisterStopService();
  TERM_RegisterIdleHandler();
  TERM_IdleHandler(1);
  // Runs after the slot is filled, so the new terminal is already in the table when the
  // simulator's callback tables are rebuilt.
  if (ModeFlags() & kSysSimulator) {
    TERM_RegisterSimulatorHooks();
    SIMUL_RebuildCallbackTables();
  }
  return 1;
}

int CmdView(std::uintptr_t) { return OpenTerminal(0); }
int CmdGate(std::uintptr_t) { return OpenTerminal(1); }

// Run at the start of each TERM command, because the method can change between commands. A true
// last argument locks the keyword: GATE with the three single-character methods, CMDLINE with
// everything but METAWARE.
void SetLocks() {
  const std::uint32_t sys = ModeFlags();
  const std::uint32_t m = g_term.defaults.method;
  CBF_LockKeyword(TERM_CommandTable, "VECTOR", (sys & kSysVectors) == 0);
  CBF_LockKeyword(TERM_CommandTable, "RATE", (sys & (kSysVectors | kSysRateA)) == 0);
  CBF_LockKeyword(TERM_CommandTable, "GATE", m == kTermSingleE || m == kTermSingleC || m == kTermSingleS);
  CBF_LockKeyword(TERM_CommandTable, "CMDLINE", m != kTermMetaware);
}

}  // namespace

// Writable because SetLocks changes its rows, which it finds by keyword; renaming VECTOR, RATE,
// GATE or CMDLINE here requires the same change there. METHOD and PROTOCOL share one handler.
CommandEntry TERM_CommandTable[] = {
    {kCmdSubCommand, "VIEW", nullptr, "  view   ", 0, &CmdView, "emu:term.view"},
    {kCmdSubCommand, "GATE", nullptr, "  GATE   ", 0, &CmdGate, "emu:term.gate"},
    {kCmdSubCommand, "READ", nullptr, "  READ   ", 0, &CmdRead, "emu:term.read"},
    {kCmdSubCommand, "STDIN", nullptr, "  STDIN  ", 1, &CmdRead, "emu:term.stdin"},
    {kCmdSubCommand, "PREAD", "PIPEREAD", "  PREAD  ", 0, &CmdPipeRead, "emu:term.pread"},
    {kCmdSubCommand, "WRITE", nullptr, "  WRITE  ", 0, &CmdWrite, "emu:term.write"},
    {kCmdSubCommand, "PWRITE", "PIPEWRITE", " PWRITE  ", 0, &CmdPipeWrite, "emu:term.pwrite"},
    {kCmdSubCommand, "PIPE", nullptr, "  PIPE   ", 0, &CmdPipe, "emu:term.pipe"},
    {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &CmdClose, "emu:term.close"},
    {kCmdSubCommand, "V", "VECTOR", " Vector  ", 0, &CmdVector, "emu:term.vector"},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, "emu:term.size"},
    {kCmdSubCommand, "M", "MODE", "  Mode   ", 0, &CmdMode, "emu:term.mode"},
    {kCmdSubCommand, "SCROLL", nullptr, " SCROLL  ", 0, &CmdScroll, "emu:term.scroll"},
    {kCmdSubCommand, "LE", "LOCALECHO", "LocalEcho", 0, &CmdLocalEcho, "emu:term.localecho"},
    {kCmdSubCommand, "METHOD", nullptr, " METHOD  ", 0, &CmdMethod, "emu:term.method"},
    {kCmdSubCommand, "P", "PROTOCOL", "Protocol ", 0, &CmdMethod, "emu:term.method"},
    {kCmdSubCommand, "R", "RATE", "  Rate   ", 0, &CmdRate, "emu:term.rate"},
    {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &TERM_CmdOut, "emu:term.out"},
    {kCmdSubCommand, "CLEAR", nullptr, "  CLEAR  ", 0, &CmdClear, "emu:term.clear"},
    {kCmdSubCommand, "PULSE", nullptr, "  PULSE  ", 0, &CmdPulse, "emu:term.pulse"},
    {kCmdSubCommand, "CMDLINE", nullptr, " CMDLINE ", 0, &CmdCmdLine, "emu:term.cmdline"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:term.reset"},
    kEnd,
};

// The state line is written before the command is parsed, so it shows the settings in force, and
// again afterwards with the result.
int TERM_Command(std::uintptr_t table) {
  SetLocks();
  TERM_ShowState();
  const int r = CBF_SubCommand(table);
  TERM_ShowState();
  return r;
}

TerminalDefaults& TERM_Defaults() { return g_term.defaults; }

// Expects a bare method word as held in the defaults. The word of an open terminal can carry the
// pulse or multicore bit, would match no case and come out as SPECIAL. The PC and the port
// settings are read from the defaults, not from a terminal.
std::string TERM_MethodText(std::uint32_t method) {
  const TerminalDefaults& d = g_term.defaults;
  char pc[24];
  switch (method) {
    // VIRTIO and CADI store the same word, so the back-end flags decide the name, in the priority
    // order used by OfferBackEndMethods.
    case 0x88: {
      const std::uint32_t sys = ModeFlags();
      if (sys & kSysVirtio) return "VIRTIO";
      if (sys & kSysCadi) return "CADI";
      return "SIM";
    }
    case 0x80: return "SIM";
    case 0x100:
    case 0x104:
      std::snprintf(pc, sizeof pc, "0x%X", static_cast<unsigned>(d.pc));
      return std::string(method == 0x100 ? "SINGLEC(PC=" : "BUFFERC(PC=") + pc + ")";
    case 0x200: return "SINGLES";
    case 0x204: return "BUFFERS";
    case 0x409:
    case 0x41a: return "ZOV";
    case 0x42a: return "SERIAL";
    case 0x448:
    case 0x44a: return "DCC";
    case 0x44c: return "DCC2A";
    case 0x44e: return "DCC4A";
    case 0x800: return "SINGLEE";
    case 0x804: return "BUFFERE";
    case 0x444c: return "DCC2B";
    case 0x444e: return "DCC4B";
    case 0x844e: return "DCC3";
    case 0x1844c: return "DCC7";
    case 0x200804: return "METAWARE";
    case kTermCom: {
      // Indexed by the parity values of kComWords, so the order has to match that table.
      static const char* const parity[] = {"no", "even", "odd", "space", "mark"};
      const TermComSettings& c = d.com;
      const char* stop = c.stop == 3 ? "1.5" : (c.stop == 2 ? "2" : "1");
      const char* hs = c.handshake == 1 ? "rts/cts" : c.handshake == 2 ? "dtr/dsr" : c.handshake == 4 ? "xon/xoff" : "no";
      return "COM " + c.port + ", " + Dec(c.baud) + " baud, " + Dec(c.bits) + " bits, " +
             parity[std::min<int>(c.parity, 4)] + " parity, " + stop + " stop bits, " + hs + " handshake";
    }
    default: return "SPECIAL";
  }
}

std::string TERM_StateText() {
  static const char* const modes[] = {"ASCII", "RAW", "VT100", "STRING", "HEX"};
  const TerminalDefaults& d = g_term.defaults;
  std::string s = "mode: ";
  s += modes[std::min<int>(static_cast<int>(d.mode), 4)];
  s += ", method: " + TERM_MethodText(d.method);
  // The point after a decimal number is partly supplied by the next piece of text. For 80 by 25
  // without vectors and with rate 0 the result reads "size: 80.*25., rate: polling".
  s += ", size: " + Dec(d.columns) + ".*" + Dec(d.lines);
  if (d.outVector || d.inVector) s += "., vectors: " + Dec(d.outVector) + "./" + Dec(d.inVector);
  s += "., rate: ";
  s += d.rate ? Dec(d.rate) + "./sec, buffer: " + Dec(d.buffer) + ". bytes" : std::string("polling");
  if (d.pulse) s += ", PULSE";
  if (d.defaultsSet) s += ", default: " + AddressText(d.outAddress) + ", " + AddressText(d.inAddress);
  return s;
}

void TERM_ShowState() { WIN_StateMessage(TERM_StateText()); }

// Returns null both for an index out of range and for a free slot, so callers need a single check.
TerminalRecord* TERM_Slot(int slot) {
  if (slot < 0 || slot >= kTermSlots) return nullptr;
  return g_term.slots[static_cast<std::size_t>(slot)].get();
}
int TERM_OpenCount() { return g_term.openCount; }
int TERM_TableCount() { return g_term.tableCount; }

TerminalRecord* TERM_FindByAddress(std::uint32_t offset) {
  for (const auto& s : g_term.slots)
    if (s && (s->inAddress.offset == offset || s->outAddress.offset == offset)) return s.get();
  return nullptr;
}

TerminalRecord* TERM_FindByOutput(std::uint32_t offset) {
  for (const auto& s : g_term.slots)
    if (s && s->outAddress.offset == offset) return s.get();
  return nullptr;
}

// Appends to the list without clearing it, input offset before output offset. The result counts
// offsets and not terminals, so two matching terminals give 4.
int TERM_WatchRanges(std::vector<std::uint32_t>& list) {
  int n = 0;
  for (const auto& s : g_term.slots) {
    if (!s || !(s->method & (kTermCType | kTermSType | kTermEType)) || (s->method & kTermChannel)) continue;
    list.push_back(s->inAddress.offset);
    list.push_back(s->outAddress.offset);
    n += 2;
  }
  return n;
}

// Tests bit 0 of the method word. Method 0x409 has it and 0x41a does not, although both are
// displayed as ZOV.
int TERM_DefaultIsZov() { return static_cast<int>(g_term.defaults.method & 1); }

bool TERM_StopServiceFlag() { return g_term.stopService; }

void TERM_ResetDefaults() {
  // The slot array has a fixed size, so a slot that is emptied while its window closes does not
  // disturb the loop.
  for (auto& s : g_term.slots)
    if (s && s->window) WIN_Close(*s->window);
  ResetDefaultValues();
}

TerminalRecord* TERM_OfWindow(WindowRecord& window) {
  // The close handler identifies a terminal window. This must be checked before the private data
  // is read, as other windows keep something else there.
  if (window.close != &CloseTerminal || !window.Private()) return nullptr;
  return TERM_Slot(window.PrivateAs<TermWindowData>().slot);
}

bool TERM_RateArguments(std::uint32_t defaultBuffer, std::uint32_t& rate, std::uint32_t& buffer) {
  std::optional<std::uint32_t> given, size;
  if (CBF_ValueArg(" <rate> ") != static_cast<int>(kParEmpty)) {
    // Read as signed so that a negative rate is reported as too small. The buffer size is asked
    // for only after a rate was given.
    const std::int64_t v = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (v < 0) CBF_ErrValueTooSmall();
    if (v > kRateMax) CBF_ErrValueTooLarge();
    given = static_cast<std::uint32_t>(v);
    if (CBF_ValueArg(" <buffer> ") != static_cast<int>(kParEmpty)) {
      const std::uint64_t b = CBF_ArgResult().value;
      if (b < kBufferMin) CBF_ErrValueTooSmall();
      if (b > kBufferMax) CBF_ErrValueTooLarge();
      size = static_cast<std::uint32_t>(b);
    }
  }
  CBF_EndOfArgs();
  if (!given) return false;
  // A rate of 1 is stored as 0, which the state line shows as polling. Without a size the buffer
  // is the larger of the rate and the default: with a default of 4096, rate 10000 gives 10000 and
  // rate 100 gives 4096.
  rate = *given == 1 ? 0 : *given;
  buffer = size ? *size : std::max(*given, defaultBuffer);
  return true;
}

// Reads one address argument. An empty argument is accepted only if the address is optional and
// then yields no value; callers that require the address use the result without testing it.
std::optional<AddressValue> TERM_AddressArg(bool required) {
  const int kind = CBF_GetAddressArgument(kParAddress | (required ? 0 : kAdrEmpty));
  if (kind != static_cast<int>(kParAddress)) {
    if (required) CBF_ErrSyntax();
    return std::nullopt;
  }
  return EMU_ResultAddress(0);
}
