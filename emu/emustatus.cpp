/*
 * Turns numeric status codes of the emulator into message keys, texts and arguments, and keeps the
 * last one as the pending error. A result enters through EMU_RecordStatus, which first takes the
 * failing address and detail from the message, or directly through EMU_ReportError. Later calls
 * raise, show or query that state without being given the code again. Code 1 stands for success,
 * and 0 is treated as 1. Because one shared record holds everything, a new report replaces the one
 * before, and address, detail and hardware text have to be set before the code is reported.
 */
#include "emu/emustatus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/message.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "views/datalog.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// What a row's argument text holds.
enum class Arg : std::uint8_t { kNone, kField, kAddress, kDetail };

// The code is one byte, so a row cannot describe a status above 255. The key selects the message,
// while the text goes to the log and to EMU_PendingText.
struct StatusRow {
  std::uint8_t code;
  const char* key;
  const char* text;
  Arg argument;
};

// The order does not matter for the search, but the first row with a code wins, so codes have to
// be unique. Keys need not be: 50 and 55 share one, as do 62 and 116. Codes 120, 149 and 153 have
// no row because their text comes from the hardware.
constexpr StatusRow kRows[] = {
    {2, "#emu_errrun", "target running", Arg::kNone},
    {3, "#emu_errnotrun", "target not running", Arg::kNone},
    {4, "#emu_errreset", "target reset", Arg::kNone},
    {5, "#emu_errpassiv", "passiv mode", Arg::kNone},
    {6, "#emu_errtime", "timeout", Arg::kNone},
    {7, "#emu_errregfail", "register timeout", Arg::kNone},
    {8, "#emu_errhrun", "hidden running", Arg::kNone},
    {9, "#emu_errhnotrun", "hidden not running", Arg::kNone},
    {10, "#emu_errnotimp", "function not implemented", Arg::kNone},
    {11, "#emu_erracfpu", "error fpu access", Arg::kNone},
    {12, "#emu_errdonly", "not denied access", Arg::kNone},
    {13, "#emu_errnodacc", "dual-port locked", Arg::kNone},
    {14, "#emu_errnotdef", "registerset undefined", Arg::kNone},
    {15, "#emu_errverify", "verify error", Arg::kField},
    {16, "#emu_errbuserr", "bus error", Arg::kNone},
    {17, "#emu_errdtack", "dtack error", Arg::kNone},
    {18, "#emu_erralign", "align error", Arg::kField},
    {19, "#emu_errnovec", "invalid vectortable", Arg::kNone},
    {20, "#emu_errflpro", "flash program error", Arg::kField},
    {21, "#emu_errwlne", "write line not enabled error", Arg::kNone},
    {22, "#emu_errnomem", "no memory mapped", Arg::kField},
    {23, "#emu_errmint", "monitor trap", Arg::kNone},
    {24, "#emu_errmres", "monitor reset", Arg::kNone},
    {25, "#emu_errmberr", "monitor buserr", Arg::kNone},
    {26, "#emu_errmnresp", "monitor not responding", Arg::kNone},
    {27, "#emu_errdpb", "dual-port busy", Arg::kNone},
    {28, "#emu_errnoacc", "no access to cpu", Arg::kNone},
    {29, "#emu_erradrerr", "monitor address error", Arg::kNone},
    {30, "#emu_erriinsterr", "monitor illegal instruction error", Arg::kNone},
    {31, "#emu_erridpb", "internal dual-port busy", Arg::kNone},
    {32, "#emu_errsramb", "shadow ram busy", Arg::kNone},
    {33, "#emu_errsramn", "shadow ram not mapped", Arg::kNone},
    {34, "#emu_errsrama", "shadow ram not accessed", Arg::kNone},
    {35, "#emu_errtrbef", "trigger active before start", Arg::kNone},
    {36, "#emu_errooemem", "out of emulation memory", Arg::kNone},
    {37, "#emu_errnotval", "memory not valid", Arg::kNone},
    {38, "#emu_errctsact", "CTS is active", Arg::kNone},
    {40, "#emu_errooflem", "out of flag memory", Arg::kNone},
    {41, "#emu_erroobrem", "out of break memory", Arg::kNone},
    {42, "#emu_errbpverify", "breakpoint verify error", Arg::kField},
    {43, "#emu_errdebugp", "debug port problem", Arg::kNone},
    {44, "#emu_errnolmem", "out of local memory", Arg::kNone},
    {45, "#emu_errvmact", "VM is active", Arg::kNone},
    {46, "#emu_errvnotexist", "variable not existing", Arg::kNone},
    {47, "#emu_errwforres", "waiting for reset", Arg::kNone},
    {48, "#emu_errresetd", "target reset detected", Arg::kNone},
    {49, "#emu_fdxbuferr", "FDX buffer error", Arg::kNone},
    {50, "#emu_errdictfull", "dictionary full error", Arg::kNone},
    {51, "#emu_errnocore", "multicore config error", Arg::kNone},
    {52, "#emu_errcoreclock", "core clock down error", Arg::kNone},
    {53, "#emu_errcorepower", "core power down error", Arg::kNone},
    {54, "#emu_errcoresecure", "core secured error", Arg::kNone},
    {55, "#emu_errdictfull", "dictionary full error", Arg::kNone},
    {56, "#emu_errmonerr", "monitor generic error", Arg::kNone},
    {57, "#emu_errnortck", "no RTCK", Arg::kNone},
    {58, "#emu_erridle", "core idle", Arg::kNone},
    {59, "#emu_errnotpossible", "function not supported by this device", Arg::kNone},
    {61, "#emu_errblockedsecure", "function blocked by device security", Arg::kNone},
    {62, "#emu_errnotrans", "MMU translation fail", Arg::kNone},
    {63, "#emu_errfpgaconfigimposs", "Impossible to configure FPGA because debugger is up", Arg::kNone},
    {100, "#zhrn_nosync", "zarnhollow no soc sync", Arg::kNone},
    {101, "#zhrn_muxfail", "zarnhollow soc mux fail", Arg::kNone},
    {114, "#emu_errvmnotvalid", "VM contents not valid", Arg::kNone},
    {115, "#emu_errnotallowed", "memory address not allowed by map table", Arg::kNone},
    {116, "#emu_errnotrans", "MMU translation fail", Arg::kNone},
    {117, "#emu_errnoslot", "emulator slot error", Arg::kNone},
    {118, "#emu_errsyncto", "emulator synch timeout", Arg::kNone},
    {119, "#emu_errmapsoft", "emulator mapper software problem", Arg::kNone},
    {121, "#emu_errusrdown", "usr access disabled", Arg::kNone},
    {122, "#emu_errdecomp", "decompression failed", Arg::kNone},
    {123, "#emu_errlock", "access locked", Arg::kNone},
    {124, "#emu_errnogo", "target was not yet running", Arg::kNone},
    {125, "#emu_errprot", "protected access error", Arg::kNone},
    {126, "#emu_errtpu", "tpu access error", Arg::kNone},
    {127, "#emu_errnofpu", "fpu off", Arg::kNone},
    {128, "#emu_errpwrf", "emulator power fail", Arg::kNone},
    {129, "#emu_errclkf", "emulator external clock fail", Arg::kNone},
    {130, "#emu_errdpf", "emulator dual-port fail", Arg::kNone},
    {131, "#emu_errntp", "emulator wrong probe", Arg::kNone},
    {132, "#emu_errnap", "emulator wrong probe", Arg::kNone},
    {133, "#emu_errmf", "emulator monitor fail", Arg::kNone},
    {134, "#emu_errdcf", "emulator double clock fail", Arg::kNone},
    {135, "#emu_errcnf", "emulator configuration error", Arg::kNone},
    {136, "#emu_errmcf", "emulator monitor cycle fail", Arg::kNone},
    {137, "#emu_errref", "emulator refresh fail", Arg::kNone},
    {138, "#emu_errsysm", "emulator system memory fail", Arg::kNone},
    {139, "#emu_errmtrap", "emulator error trap in monitor", Arg::kNone},
    {140, "#emu_errdebug", "emulator debug port fail", Arg::kNone},
    {141, "#emu_errncmd", "emulator command not implemented", Arg::kNone},
    {142, "#emu_errmoni", "emulator monitor break error", Arg::kNone},
    {143, "#emu_errsusov", "emulator subcontroller stack overflow error", Arg::kNone},
    {144, "#emu_errdebugt", "emulator debug port timeout", Arg::kAddress},
    {145, "#emu_errstract", "emulator strobes always active", Arg::kAddress},
    {146, "#emu_errdebugr", "emulator debug port reset error", Arg::kNone},
    {147, "#emu_errnodev", "emulator no debug device error", Arg::kNone},
    {148, "#emu_errrommap", "emulator ROM mapping error", Arg::kNone},
    {150, "#emu_errseq", "emulator sequencer error", Arg::kNone},
    {151, "#emu_errmoncom", "emulator monitor communication error", Arg::kNone},
    {152, "#emu_erridpf", "emulator internal dual-port fail", Arg::kNone},
    {154, "#emu_errkezshr", "emulator torvix sharing conflict", Arg::kNone},
    {155, "#emu_errepldfail", "emulator PLD load failure", Arg::kNone},
    {156, "#emu_errthover", "emulator thermal overload", Arg::kNone},
    {157, "#emu_errfatmem", "emulator fatal memory overflow", Arg::kNone},
    {158, "#emu_errdebugn", "emulator debug port error", Arg::kDetail},
    {159, "#emu_errdebugl", "emulator debug port locked", Arg::kNone},
    {160, "#emu_errpwrrf", "emulator target power or reset fail", Arg::kNone},
    {161, "#emu_errresetf", "emulator target reset fail", Arg::kNone},
    {162, "#emu_errctimeout", "emulator communication timeout", Arg::kNone},
    {163, "#emu_errsecured", "emulator debug port secured", Arg::kNone},
    {164, "#emu_errnortck", "emulator no RTCK", Arg::kNone},
    {165, "#emu_errnocore", "emulator multicore config error", Arg::kNone},};

// With the leading "!!" the stored text is at most 199 characters long.
constexpr std::size_t kHardwareTextMax = 197;

// Compares as int, so a negative code or one above 255 finds no row instead of matching by its low
// byte.
const StatusRow* FindRow(int code) {
  for (const StatusRow& r : kRows)
    if (r.code == code) return &r;
  return nullptr;
}

bool UsesHardwareText(int code) { return code == 120 || code == 149 || code == 153; }

// The pending error and the data that its argument is made from. A code of 1 means that nothing is
// pending, whatever the strings still hold, as a success does not clear them.
struct StatusState {
  int code = 1;
  std::string key;
  std::string text;
  std::string argument;
  AddressValue failing;
  std::uint8_t detail = 0;
  std::string hardwareText = "!!";
};
StatusState g_status;
void StatusReset() { g_status = StatusState{}; }
KvnResetRegistration g_statusReset(StatusReset);

}  // namespace

// For the three hardware codes the key is the message text itself, marked by its leading "!!".
// That pointer refers to g_status and holds only until the hardware text changes or a reset comes;
// the table keys are literals and stay valid.
const char* EMU_StatusKey(int code) {
  if (UsesHardwareText(code)) return g_status.hardwareText.c_str();
  const StatusRow* r = FindRow(code);
  return r ? r->key : "#emu_errfatal";
}

const char* EMU_StatusText(int code) {
  if (UsesHardwareText(code)) return g_status.hardwareText.c_str();
  const StatusRow* r = FindRow(code);
  return r ? r->text : "emulator fatal error";
}

// False for 0 and 1 as well, since success has no row.
bool EMU_StatusKnown(int code) { return UsesHardwareText(code) || FindRow(code) != nullptr; }

// Makes code the pending status and returns it, with 0 turned into 1. The argument text is
// formatted here, once, so a later change of the failing address does not alter an error already
// reported.
int EMU_ReportError(int code) {
  if (code == 0) code = 1;
  g_status.code = code;
  // Success leaves key, text and argument as they were and is not logged.
  if (code == 1) return 1;
  // Key and text are copied, so a later change of the hardware text does not alter the pending
  // error.
  g_status.key = EMU_StatusKey(code);
  g_status.text = EMU_StatusText(code);
  g_status.argument.clear();
  char buffer[64];
  const StatusRow* row = FindRow(code);
  if (!row && !UsesHardwareText(code)) {
    // An unknown code is shown by its low byte in hex: 200 gives "C8", and 300, which is 0x12C,
    // gives "2C".
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(code) & 0xFFu);
    g_status.argument = buffer;
  } else if (row) {
    switch (row->argument) {
      case Arg::kField:
        // The format call is an argument of assign, so buffer is filled before assign copies from
        // it, and the returned length takes the place of a terminator.
        g_status.argument.assign(buffer, static_cast<std::size_t>(EMU_FormatAddressField(buffer, g_status.failing)));
        break;
      case Arg::kAddress:
        g_status.argument.assign(buffer, static_cast<std::size_t>(EMU_FormatAddress(buffer, &g_status.failing)));
        break;
      case Arg::kDetail:
        std::snprintf(buffer, sizeof buffer, "%02X", g_status.detail);
        g_status.argument = buffer;
        break;
      case Arg::kNone:
        break;
    }
  }
  DATA_LogError(code, g_status.text.c_str());
  return code;
}

// A null message leaves the stored address and detail alone, so an error that needs them uses the
// last values set. The message data have to be taken over before EMU_ReportError, which builds the
// argument from them.
int EMU_RecordStatus(int status, const EmuMessage* message) {
  if (message) {
    g_status.failing.offset = message->Word(kEmuParam0);
    g_status.failing.access = message->Word(kEmuParam1);
    g_status.detail = message->bytes[kEmuDetail];
    // The payload is read as text for the hardware codes only; for another status the earlier text
    // stays.
    if (UsesHardwareText(status)) {
      const char* p = reinterpret_cast<const char*>(message->Payload());
      g_status.hardwareText = "!!";
      // The copy ends at the first zero byte or after 197 characters, so a payload without a
      // terminator does not run on.
      g_status.hardwareText.append(p, strnlen(p, kHardwareTextMax));
    }
  }
  return EMU_ReportError(status);
}

// Raises whatever is pending, which need not be the status the caller has in hand. With code 1 it
// simply returns, so callers have to be ready to go on after it.
void EMU_RaiseLastError() {
  if (g_status.code <= 1) return;
  // The argument has to be in place before the message is raised, because WIN_Error gets nothing
  // but the key.
  WIN_SetSearchItem(g_status.argument);
  // The message layer shows a fatal status as it happens: when that is what
  // the message line still shows, the command is abandoned without showing
  // (and logging) it a second time.
  if (g_status.code >= 128 && WIN_MessageKind() == kMsgError && WIN_MessageHelpKey() == g_status.key)
    WIN_Error(nullptr);
  WIN_Error(g_status.key.c_str());
}

void EMU_ShowLastError() {
  // Shows codes 2 to 127. Fatal ones from 128 up are left out, as the message layer has already
  // shown them.
  if (g_status.code < 2 || g_status.code > 127) return;
  WIN_SetSearchItem(g_status.argument);
  WIN_ShowError(g_status.key.c_str());
}

void EMU_ShowLastMessage() {
  // Without a current window nothing is shown. With no error pending the text passed on is empty.
  if (WindowRecord* w = WIN_Current()) WIN_ShowContentNotice(*w, EMU_PendingText(), false);
}

// Returns 0 for a null message or a success. Otherwise it raises the pending error, and if that
// call returns, the result is the status less one: a timeout, code 6, gives 5.
int EMU_CheckMessageResult(EmuMessage* message) {
  if (!message) return 0;
  const int status = EMU_CompleteMessage(message);
  if (status == 1) return 0;
  // Works from g_status, not from the local status, so it depends on the error having been
  // recorded by the time the message is complete.
  EMU_RaiseLastError();
  return status - 1;
}

// When the wait succeeds the message is not completed here; that is left to the caller. On failure
// it is completed first, and then the pending error is raised.
void EMU_WaitOrRaise(EmuMessage* message) {
  if (EMU_WaitMessage(message) == 1) return;
  EMU_CompleteMessage(message);
  EMU_RaiseLastError();
}

// Keeps the low eight bits: 0x12C becomes 0x2C.
std::uint8_t EMU_StatusByte(int value) { return static_cast<std::uint8_t>(value); }

int EMU_FpuAccessUnavailable() { return EMU_ReportError(127); }

// Returns 1 when the registers are valid and 127 when they are not. Both are nonzero, so a caller
// has to compare with 1. The failure also becomes the pending error and is logged.
int EMU_FpuRegistersValid() {
  if (EMU_RegisterImage().fpuValid) return 1;
  return EMU_ReportError(127);
}

int EMU_PendingCode() { return g_status.code; }
// The check is needed because a success leaves the strings of the previous error in place.
const char* EMU_PendingKey() { return g_status.code <= 1 ? "" : g_status.key.c_str(); }
const char* EMU_PendingText() { return g_status.code <= 1 ? "" : g_status.text.c_str(); }
// Has no such check and can still hold the argument of an earlier error, so look at
// EMU_PendingCode first.
const char* EMU_PendingArgument() { return g_status.argument.c_str(); }

// For errors found without a message. Call it before EMU_ReportError: code 15, for example,
// formats its argument from this address at that moment.
void EMU_SetFailingAddress(const AddressValue& address, std::uint8_t detail) {
  g_status.failing = address;
  g_status.detail = detail;
}

// A reference to the live record: the next message recorded or address set changes what it shows.
const AddressValue& EMU_FailingAddress() { return g_status.failing; }

// Call it before reporting 120, 149 or 153, whose key and text are copied from here. A null
// pointer leaves just the "!!".
void EMU_SetHardwareText(const char* text) {
  g_status.hardwareText = "!!";
  if (text) {
    // Drops a mark the caller has already put in front, so "!!abc" and "abc" both end up as
    // "!!abc". An empty text fails the first comparison, so text[1] is not read.
    if (text[0] == '!' && text[1] == '!') text += 2;
    g_status.hardwareText.append(text, strnlen(text, kHardwareTextMax));
  }
}
