// The commands of the timing-analyser compiler (a hidden group of the
// analyzer, integrator and probe groups): the dead times, the word and
// channel lookups, the B-multiplexer routings of the integrator, and the
// script functions of the integrator that answer from the compiler.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/zevfuncint.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

// ---- Dead times ----------------------------------------------------------------------------------

struct DeadTime {
  // Each row pairs the printed label with the state member it shows, so the same row serves both
  // the listing and the change of a value.
  const char* label;
  int ZhtaState::*value;
};
// The order is part of the interface: COMZHRN_ZHTA_Set_Deadtimes_Parse takes row which - 1, and
// g_commands passes 1 to 4 in this same order. A moved row would make a command change another
// dead time.
constexpr DeadTime kDeadTimes[] = {
    {"current value set_zhta_dt_cr    : ", &ZhtaState::deadCR},
    {"current value set_zhta_dt_f     : ", &ZhtaState::deadF},
    {"current value set_zhta_dt_lv    : ", &ZhtaState::deadLV},
    {"current value set_zhta_dt_muxlv : ", &ZhtaState::deadMuxLV},
};

// Pads with zeros to at least three digits, so 4 is shown as "004".
std::string Three(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", v);
  return text;
}

// ---- B-multiplexer -----------------------------------------------------------------------------------

struct BaseSlot {
  // A base slot compares nothing until it has a channel; FillImage skips slots whose channel is 0.
  int channel = 0;  // 0 undefined
  bool high = false;
  std::uint32_t value = 0;
  // The B output, 0 to 17, that FillImage picks for the slot; -1 until then.
  int output = -1;
};

// What the HV_MUX commands collect between a reset and the programming. FillImage also writes to
// aTable: the channel of a base slot is entered at its B output, so that the B multiplexer step
// routes it like a BMUX definition.
struct MuxState {
  std::array<int, 72> aTable{};  // 0..35 A outputs, 36..71 B outputs
  std::array<BaseSlot, 18> base{};
  // Set by the reset command and cleared by the next definition; while it is set, the program
  // command reports an error.
  bool reset = false;
  // Empty until AllocateImage sizes it, which has to happen before FillImage indexes into it.
  std::vector<std::uint8_t> image;
};
MuxState g_mux;
void MuxReset() { g_mux = MuxState{}; }
KvnResetRegistration g_muxReset(MuxReset);

// Channels first to last, both included, map to consecutive multiplexer inputs starting at index.
// On the B side 0x10082 lies in the run from 0x10080 with index 117 and so gives 119.
struct Run {
  int first, last, index;
};
// Different channels may share an input: 0x10100 and 0x10000 both give input 0. The highest input
// here is 102, so the groups of seven inputs in FillImage end at byte 9599, just before the B
// multiplexer.
constexpr Run kAInputs[] = {
    {0x10000, 0x1000D, 0},  {0x1000E, 0x1000F, 28}, {0x10010, 0x1001D, 14}, {0x1001E, 0x1001F, 31},
    {0x10020, 0x1002D, 35}, {0x1002E, 0x1002F, 63}, {0x10030, 0x1003D, 49}, {0x1003E, 0x1003F, 66},
    {0x10040, 0x1004D, 70}, {0x1004E, 0x1004F, 98}, {0x10050, 0x1005D, 84}, {0x1005E, 0x1005F, 101},
    {0x10100, 0x10105, 0},
};
constexpr Run kBInputs[] = {
    {0x10000, 0x1000E, 0},   {0x1000F, 0x1000F, 30},  {0x10010, 0x1001E, 15},  {0x1001F, 0x1001F, 32},
    {0x10020, 0x1002E, 35},  {0x1002F, 0x1002F, 65},  {0x10030, 0x1003E, 50},  {0x1003F, 0x1003F, 67},
    {0x10040, 0x1004E, 70},  {0x1004F, 0x1004F, 100}, {0x10050, 0x1005E, 85},  {0x1005F, 0x1005F, 102},
    {0x10080, 0x1008E, 117}, {0x1008F, 0x1008F, 147}, {0x10090, 0x1009E, 132}, {0x1009F, 0x1009F, 149},
    {0x100A0, 0x100AE, 152}, {0x100AF, 0x100AF, 182}, {0x100B0, 0x100BE, 167}, {0x100BF, 0x100BF, 184},
    {0x100C0, 0x100CE, 187}, {0x100CF, 0x100CF, 217}, {0x100D0, 0x100DE, 202}, {0x100DF, 0x100DF, 219},
    {0x10100, 0x10105, 30},  {0x10108, 0x1010D, 136},
};

bool DebugMode() { return (DIAG_OptionWord() & 8) != 0; }

const HvExternalFunctionTable& Hv() { return ZHTA_HvTable(); }

// The text of the command line from the cursor, and moving the cursor.
const char* Cursor() { return CBF_ParseText() + CBF_ParseCursor(); }
// The pointer must lie within the current parse text, because the cursor is stored as an offset
// from its start.
void MoveTo(const char* at) { CBF_SetParseCursor(static_cast<std::size_t>(at - CBF_ParseText())); }
const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}
// The word must be given in capitals, as only the text is converted. Text that ends early does not
// match, since its final zero differs from the letter; text that goes on after the word does
// match.
bool Prefix(const char* p, const char* word) {
  for (; *word; ++p, ++word)
    if (std::toupper(static_cast<unsigned char>(*p)) != *word) return false;
  return true;
}

// Expects an image of kBmuxBytes that is all zero, because the multiplexer steps only set bits and
// never clear them. Step 1 must come first: the later steps use the outputs it assigns.
void FillImage(std::vector<std::uint8_t>& image) {
  // 1. Each base slot takes a B output that is free or has its channel.
  int previous = 0;
  for (int j = 0; j < 18; ++j) {
    BaseSlot& s = g_mux.base[static_cast<std::size_t>(j)];
    if (!s.channel) continue;
    // The search resumes at the output of the previous slot, so outputs never fall as slot numbers
    // rise. A slot with the same channel as the one before it stops at the same output.
    int i = previous;
    while (i < 18 && g_mux.aTable[static_cast<std::size_t>(36 + i)] != 0 &&
           g_mux.aTable[static_cast<std::size_t>(36 + i)] != s.channel)
      ++i;
    // No output is left from the starting point on; the message names the slot.
    if (i > 17) {
      WIN_SetMessageArg(0, std::to_string(j));
      WIN_Error("#COMZHRN_ZHTA_HV_Generate_SupportPackage_RamBuffers_Content.0");
    }
    s.output = i;
    g_mux.aTable[static_cast<std::size_t>(36 + i)] = s.channel;
    previous = i;
  }
  // 2. Base levels.
  for (int j = 17; j >= 0; --j) {
    const BaseSlot& s = g_mux.base[static_cast<std::size_t>(j)];
    if (!s.channel) continue;
    // Seven outputs share an area of 128 rows, one row for each combination of their levels.
    // Output 9 gives bit 2 in the second area, at 13760; with HIGH, the rows with bit 2 set
    // receive 11.
    const int d = s.output % 7;
    const int b = 1 << d;
    const std::size_t area = 13632 + static_cast<std::size_t>(s.output / 7) * 128;
    for (int k = 0; k < 128; ++k)
      if (((k & b) == b) == s.high) image[area + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(9 + d);
  }
  // 3. Base values.
  for (const BaseSlot& s : g_mux.base) {
    if (!s.channel) continue;
    // Records of 5 bytes, with one record skipped after every seven outputs: output 6 is at 14091,
    // output 7 at 14101. The value is stored with its lowest byte first, followed by a zero byte.
    const std::size_t at = 14061 + static_cast<std::size_t>(s.output + s.output / 7) * 5;
    for (int b = 0; b < 4; ++b) image[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(s.value >> (8 * b));
    image[at + 4] = 0;
  }
  // 4. A multiplexer: groups of 128 rows of 5 bytes.
  for (int i = 0; i < 36; ++i) {
    const int channel = g_mux.aTable[static_cast<std::size_t>(i)];
    // Outputs without a channel, and channels that no run contains, give -1 and leave their bits
    // at zero.
    const int r = channel ? ZHTA_HV_MuxInputIndex(false, channel) : -1;
    if (r < 0) continue;
    // The row number stands for the levels of seven inputs, and a row holds one bit per output,
    // hence 5 bytes for 36 outputs. Input 15 is bit 1 of group 2: from byte 1280 on, the output's
    // bit is set in each row whose number has bit 1 set.
    const std::size_t group = static_cast<std::size_t>(r / 7) * 128 * 5;
    for (int k = 0; k < 128; ++k)
      if ((k >> (r % 7)) & 1)
        image[group + static_cast<std::size_t>(k) * 5 + static_cast<std::size_t>(i / 8)] |=
            static_cast<std::uint8_t>(1u << (i % 8));
  }
  // 5. B multiplexer: groups of 32 rows of 3 bytes from 9600.
  for (int i = 0; i < 18; ++i) {
    const int channel = g_mux.aTable[static_cast<std::size_t>(36 + i)];
    const int r = channel ? ZHTA_HV_MuxInputIndex(true, channel) : -1;
    if (r < 0) continue;
    // The same scheme with five inputs per group and 18 outputs in 3 bytes: input 119 is bit 4 of
    // group 23, which starts at 11808.
    const std::size_t group = 9600 + static_cast<std::size_t>(r / 5) * 32 * 3;
    for (int k = 0; k < 32; ++k)
      if ((k >> (r % 5)) & 1)
        image[group + static_cast<std::size_t>(k) * 3 + static_cast<std::size_t>(i / 8)] |=
            static_cast<std::uint8_t>(1u << (i % 8));
  }
}

// Also clears an image left from an earlier run, so that routings since replaced leave no bits
// behind. The key names the message for a failed allocation.
bool AllocateImage(const char* key) {
  try {
    g_mux.image.assign(kBmuxBytes, 0);
  } catch (const std::bad_alloc&) {
    WIN_Error(key);
  }
  return true;
}

// ---- Lookups -----------------------------------------------------------------------------------------

// The name checks shared by the lookups: 0 when the lookup may run, else
// the index of the failed check (1 no name, 2 empty, 3 too long, 4 no table).
int NameCheck(const char* name) {
  if (!name) return 1;
  if (!*name) return 2;
  if (std::strlen(name) >= 99) return 3;
  if (!ZHTA_HvTableRead()) return 4;
  return 0;
}

// Reads the name argument of a lookup command ("" when none).
std::string NameArgument() {
  const char* p = SkipBlanks(Cursor());
  const char* q = p;
  while (*q && *q != ' ' && *q != '\t' && *q != '\n') ++q;
  // The cursor moves past the name before the caller checks for the end of the arguments.
  MoveTo(q);
  return std::string(p, q);
}

// The code of a failed check or parse as the word lookup shows it.
constexpr const char* kWordCodes[] = {"", "-1", "-2", "-3", "-4 : Please execute I.P command once before first usage",
                                      "-5"};

}  // namespace

int ZHTA_HV_MuxInputIndex(bool bSide, int channel) {
  for (const Run& r : bSide ? std::span<const Run>(kBInputs) : std::span<const Run>(kAInputs))
    if (channel >= r.first && channel <= r.last) return r.index + (channel - r.first);
  return -1;
}

const std::vector<std::uint8_t>& ZHTA_BmuxImage() { return g_mux.image; }

// Values 1 to 4 select a row of kDeadTimes to show and change; 5 restores the defaults, and
// anything else returns 0.
int COMZHRN_ZHTA_Set_Deadtimes_Parse(std::uintptr_t which) {
  ZhtaState& s = ZHTA_State();
  if (which == 5) {
    // The listing comes before the assignments below, so it shows the values in force before the
    // defaults replace them.
    if (CBF_Executing()) {
      WIN_Info("current software version        : V01.47");
      for (const DeadTime& d : kDeadTimes) WIN_Info(d.label + Three(s.*d.value));
    }
    CBF_EndOfArgs();
    s.deadCR = 3;
    s.deadF = 4;
    s.deadLV = 2;
    s.deadMuxLV = 4;
    return 1;
  }
  if (which < 1 || which > 4) return 0;
  const DeadTime& d = kDeadTimes[which - 1];
  WIN_StateMessage(d.label + Three(s.*d.value));
  const int type = CBF_ValueArg("<value>");
  const std::uint64_t value = CBF_ArgResult().value;
  // The type 0x8000 stands for an omitted value, which leaves the dead time as it was; otherwise 0
  // to 16 is accepted.
  if (type != 0x8000 && (value > 16 || value > 0xFFFFFFFFull)) CBF_Error("##COMZHRN_ZHTA_Set_Deadtimes_Parse.1");
  CBF_EndOfArgs();
  if (type != 0x8000) s.*d.value = static_cast<int>(value);
  return 1;
}

int COMZHRN_ZHTA_HV_A_BMUX_Define_Parse(std::uintptr_t) {
  const char* p = SkipBlanks(Cursor());
  MoveTo(p);
  int form = -1;  // 0 AMUX, 1 BMUX, 2 BASE
  static constexpr const char* kForms[] = {"AMUX.", "BMUX.", "BASE."};
  for (int f = 0; f < 3; ++f)
    if (Prefix(p, kForms[f])) form = f;
  if (form < 0) CBF_Error(*p ? "##cbf_invkeyw" : "##cbf_needkeyword");
  // All three forms are five characters long, including the dot.
  p += 5;
  MoveTo(p);
  int number = -1;
  if (std::isdigit(static_cast<unsigned char>(*p))) {
    // Reading stops once the number reaches 1000, so a long row of digits cannot overflow: "12345"
    // stops at 1234 and fails the range check.
    number = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && number < 1000) number = number * 10 + (*p++ - '0');
  }
  if (number < 0 || number > 35) CBF_Error(number < 0 ? "##cbf_needkeyword" : "##cbf_invkeyw");
  // Numbers 18 to 35 exist only for AMUX; there are 18 B outputs and 18 base slots.
  if (form != 0 && number > 17) CBF_Error("##cbf_lockkeyw");
  p = SkipBlanks(p);
  MoveTo(p);
  if (!Prefix(p, "I.")) CBF_Error("##cbf_needkeyword");
  p += 2;
  MoveTo(p);
  const HvExternalFunctionTable& hv = Hv();
  if (!ZHTA_HvTableRead() || !hv.parseChannel) {
    WIN_SetMessageArg(0, "#COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.i1");
    WIN_Error("##ZHTA_INTERNAL_ERROR");
  }
  if (form == 2 ? !hv.prepareNameLookup : !hv.prepareMuxLookup) {
    WIN_SetMessageArg(0, "#COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.i2");
    WIN_Error("##ZHTA_INTERNAL_ERROR");
  }
  if (form == 2)
    hv.prepareNameLookup();
  else
    hv.prepareMuxLookup();
  const char* cursor = p;
  const int channel = hv.parseChannel(&cursor, 0);
  // A channel that consumed no text counts as missing, whatever number was returned.
  if (channel == -1 || cursor == p) CBF_Error("##cbf_invval");
  if (form == 0 && !((channel >= 0x10000 && channel <= 0x1007F) || (channel >= 0x10100 && channel <= 0x10107)))
    CBF_Error("##COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.0");
  p = cursor;
  MoveTo(p);
  bool high = false;
  std::uint32_t value = 0;
  if (form == 2) {
    // A base slot can be defined once until the next reset, whereas a new AMUX or BMUX definition
    // replaces the earlier one.
    if (g_mux.base[static_cast<std::size_t>(number)].channel) CBF_Error("##COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.2");
    p = SkipBlanks(p);
    MoveTo(p);
    if (Prefix(p, "HIGH")) {
      high = true;
      p += 4;
    } else if (Prefix(p, "LOW")) {
      p += 3;
    } else {
      CBF_Error("##cbf_onlyhighlow");
    }
    MoveTo(p);
    const int type = CBF_ValueArg("<value>");
    if (type == 0x8000) CBF_Error("##cbf_morearg");
    if (CBF_ArgResult().value > 0xFFFFFFFFull) CBF_Error("##COMZHRN_ZHTA_HV_A_BMUX_Define_Parse.1");
    value = static_cast<std::uint32_t>(CBF_ArgResult().value);
  }
  CBF_EndOfArgs();
  // The first definition after a reset starts from an empty table and lets the program command run
  // again.
  if (g_mux.reset) {
    g_mux.aTable.fill(0);
    g_mux.reset = false;
  }
  switch (form) {
    case 0: g_mux.aTable[static_cast<std::size_t>(number)] = channel; break;
    case 1: g_mux.aTable[static_cast<std::size_t>(36 + number)] = channel; break;
    default: g_mux.base[static_cast<std::size_t>(number)] = {channel, high, value, -1}; break;
  }
  return 1;
}

// Clears the definitions and downloads an image of zeros at once. The result of the download
// becomes the result of the command.
int COMZHRN_ZHTA_HV_A_BMUX_Reset_Parse(std::uintptr_t) {
  CBF_EndOfArgs();
  g_mux.aTable.fill(0);
  g_mux.base.fill(BaseSlot{});
  g_mux.reset = true;
  AllocateImage("#COMZHRN_ZHTA_HV_A_BMUX_Reset_Parse.0");
  if (!ZHTA_HvTableRead() || !Hv().downloadBmux) {
    WIN_SetMessageArg(0, "#COMZHRN_ZHTA_HV_A_BMUX_Reset_Parse.i0");
    WIN_Error("##ZHTA_INTERNAL_ERROR");
  }
  return Hv().downloadBmux(g_mux.image.data(), g_mux.image.size());
}

int COMZHRN_ZHTA_HV_A_BMUX_Program_Parse(std::uintptr_t) {
  CBF_EndOfArgs();
  if (g_mux.reset) WIN_Error("#COMZHRN_ZHTA_HV_A_BMUX_Program_Parse.0");
  BufferedFile* debug = nullptr;
  if (DebugMode()) {
    WIN_Info(kZhtaVersion);
    debug = FILE_Open("ZHTA4", kFileWrite | kFileCreate | kFileStartEmpty);
    if (!debug) WIN_Error(FILE_LastErrorKey());
  }
  AllocateImage("#COMZHRN_ZHTA_HV_A_BMUX_Program_Parse.1");
  // The base assignment starts afresh from the defined B outputs.
  for (BaseSlot& s : g_mux.base)
    if (s.channel && s.output >= 0) s.output = -1;
  FillImage(g_mux.image);
  int result = 0;
  // Without a download function the image is still built, and written to the debug file if one is
  // open, and the result stays 0.
  if (ZHTA_HvTableRead() && Hv().downloadBmux) result = Hv().downloadBmux(g_mux.image.data(), g_mux.image.size());
  if (debug) {
    FILE_Write(debug, g_mux.image.data(), static_cast<long>(g_mux.image.size()));
    FILE_Close(debug);
  }
  return result;
}

// ---- Lookups ------------------------------------------------------------------------------------------

int ZHTA_FindHvChannel(const char* name) {
  // Indexed by the result of NameCheck. The codes start at -2 because -1 is kept for a name that
  // was not found.
  static constexpr int kCodes[] = {0, -2, -3, -4, -5};
  if (const int failed = NameCheck(name)) return kCodes[failed];
  const HvExternalFunctionTable& hv = Hv();
  const char* cursor = name;
  const int channel = hv.parseChannel(&cursor, 3);
  if (channel == -1) return -1;
  // The whole name must be consumed; a known channel name followed by further characters gives -6.
  if (cursor != name + std::strlen(name)) return -6;
  return channel;
}

// Returns 1 when found, 0 when unknown and -1 when a check failed. The code, if wanted, is then
// the text of that failure, and empty in the other two cases.
int ZHTA_FindHvWord(const char* name, std::string* code) {
  int failed = NameCheck(name);
  const std::int32_t* word = nullptr;
  if (!failed) {
    const char* cursor = name;
    word = Hv().parseWord(&cursor, 3);
    if (word && cursor != name + std::strlen(name)) failed = 5;
  }
  if (code) *code = kWordCodes[failed];
  if (failed) return -1;
  return word ? 1 : 0;
}

namespace {

int FindHvWordCommand(std::uintptr_t) {
  const std::string name = NameArgument();
  if (name.empty()) {
    CBF_EndOfArgs();
    WIN_Info("wordname omitted   (please enter name without leading 'W.')");
    return 1;
  }
  CBF_EndOfArgs();
  // No code is requested here, so a failed check is also shown as "doesn't exist".
  const int found = ZHTA_FindHvWord(name.c_str(), nullptr);
  WIN_Info("searched wordname: W." + name + (found == 1 ? " exist" : " doesn't exist"));
  return 1;
}

int FindHvChannelCommand(std::uintptr_t) {
  const std::string name = NameArgument();
  if (name.empty()) {
    CBF_EndOfArgs();
    WIN_Info("channelname omitted   (please enter name without leading 'I.')");
    return 1;
  }
  CBF_EndOfArgs();
  const int channel = ZHTA_FindHvChannel(name.c_str());
  std::string text = "searched channel: I." + name;
  if (channel >= 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(channel));
    text += std::string(" = 0x") + hex;
  } else if (channel == -1) {
    text += " = channel name not found";
  } else {
    // The sign is part of the text, so the code is negated first: -5, no table read, appears as
    // "-5".
    text += " = internal error occurred: -" + std::to_string(-channel);
  }
  WIN_Info(text);
  return 1;
}

// Declared ahead because the table needs its address.
int CtuStatusCommand(std::uintptr_t);

// The number in the fifth column tells the dead time commands apart, as they share one handler.
// The row of zeros ends the table.
CommandEntry g_commands[] = {
    {kCmdCommand, "SET_ZHTA_DT_CR", "set_zhta_dt_cr", nullptr, 1, &COMZHRN_ZHTA_Set_Deadtimes_Parse, nullptr},
    {kCmdCommand, "SET_ZHTA_DT_F", "set_zhta_dt_f", nullptr, 2, &COMZHRN_ZHTA_Set_Deadtimes_Parse, nullptr},
    {kCmdCommand, "SET_ZHTA_DT_LV", "set_zhta_dt_lv", nullptr, 3, &COMZHRN_ZHTA_Set_Deadtimes_Parse, nullptr},
    {kCmdCommand, "SET_ZHTA_DT_MUXLV", "set_zhta_dt_muxlv", nullptr, 4, &COMZHRN_ZHTA_Set_Deadtimes_Parse, nullptr},
    {kCmdCommand, "SET_ZHTA_DT_DEFAULTS", "set_zhta_dt_defaults", nullptr, 5, &COMZHRN_ZHTA_Set_Deadtimes_Parse,
     nullptr},
    {kCmdCommand, "CTUSTATUS", "ctustatus", nullptr, 0, &CtuStatusCommand, nullptr},
    {kCmdCommand, "HV_MUX", "hv_mux", nullptr, 0, &COMZHRN_ZHTA_HV_A_BMUX_Define_Parse, nullptr},
    {kCmdCommand, "HV_MUX_PROGRAM", "hv_mux_program", nullptr, 0, &COMZHRN_ZHTA_HV_A_BMUX_Program_Parse, nullptr},
    {kCmdCommand, "HV_MUX_RESET", "hv_mux_reset", nullptr, 0, &COMZHRN_ZHTA_HV_A_BMUX_Reset_Parse, nullptr},
    {kCmdCommand, "FIND_HV_CHANNEL", "find_hv_channel", nullptr, 0, &FindHvChannelCommand, nullptr},
    {kCmdCommand, "FIND_HV_WORD", "find_hv_word", nullptr, 0, &FindHvWordCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CtuStatusCommand(std::uintptr_t) {
  CBF_EndOfArgs();
  return ZHTA_OpenCtuStatus();
}

}  // namespace

CommandEntry* ZHTA_CommandTable() { return g_commands; }

// ---- Script functions -----------------------------------------------------------------------------------

void COMEMU_Function_HV_Dsel(void* result, const void* const*) { ZevResultText(result, "B0,B1,B2,B3,W0,W1,W2,T0,T1,L0"); }

void COMEMU_Function_HV_ProgramFileName(void* result, const void* const*) {
  // Index 1 is the program file of the integrator, 0 that of the other target.
  ZevResultText(result, ZHTA_State().fileName[1]);
}

void COMEMU_Function_Find_HV_Channel(void* result, const void* const* arguments) {
  const std::string name(ZevArgText(arguments, 0));
  // Negative codes keep their sign in 64 bits, so -1 arrives as all ones.
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(ZHTA_FindHvChannel(name.c_str()))));
}

void COMEMU_Function_Find_HV_Word(void* result, const void* const* arguments) {
  const std::string name(ZevArgText(arguments, 0));
  std::string code;
  const int found = ZHTA_FindHvWord(name.c_str(), &code);
  // A script cannot tell a failed check from an unknown word by the result, as both give false;
  // only the message shows the code.
  if (found < 0) {
    WIN_Info("COMEMU_Function_Find_HV_Word(): internal error occured: " + code);
    ZevResultBool(result, false);
    return;
  }
  ZevResultBool(result, found == 1);
}
