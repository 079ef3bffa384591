#include "core/message.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/toolsvc.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "window/scr.h"
#include "window/winhelpkeys.h"

namespace {

std::array<std::string, kMessageArgSlots> DefaultArgs() {
  std::array<std::string, kMessageArgSlots> args;
  args[kMessageArgUnknownWord] = "command";
  return args;
}

struct MessageState {
  std::array<std::uint32_t, kMessageCells> cells{};
  std::array<std::uint32_t, kMessageCells> scratch{};  // a refused message, for the log
  std::size_t length = 0;
  std::uint32_t kind = kMsgNone;
  MessagePainter painter = nullptr;
  std::string helpKey;
  bool attention = false;
  bool errorShown = false;
  std::uint32_t messageTime = 0;
  std::array<std::string, kMessageArgSlots> args = DefaultArgs();
  int parseError = 0;
  bool pinned = false;  // a parse error that the end of a draw pass keeps
};
MessageState g_msg;

void MessageReset() { g_msg = MessageState{}; }
KvnResetRegistration g_messageReset(MessageReset);

// The host services and the instruction-set core raise through the message line.
struct TrapReporterRegistration {
  TrapReporterRegistration() {
    TrapReporter reporter;
    reporter.error = &WIN_Error;
    reporter.warning = &WIN_Warning;
    reporter.show = &WIN_ShowError;
    reporter.fatal = &WIN_FatalError;
    reporter.searchItem = &WIN_SetSearchItem;
    reporter.messageArg = &WIN_SetMessageArg;
    TRAP_SetReporter(reporter);
  }
};
TrapReporterRegistration g_trapReporter;

constexpr std::uint16_t kBeepError = 261;

// Fills cells with the characters of the text in the attribute; returns the count.
std::size_t FillCells(std::array<std::uint32_t, kMessageCells>& cells, std::string_view text,
                      std::uint16_t attribute) {
  std::size_t n = std::min(text.size(), kMessageCells);
  for (std::size_t i = 0; i < n; ++i) {
    cells[i] = (static_cast<std::uint32_t>(attribute) << 8) | static_cast<std::uint8_t>(text[i]);
  }
  return n;
}

// The characters of message cells as console text: control bytes (also the
// C1 range, which terminals may take as controls) become blanks, and the
// blanks that pad the line are dropped.
std::string ConsoleText(const std::uint32_t* cells, std::size_t count) {
  std::string text;
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<std::uint8_t>(cells[i] & 0xFF);
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    text.push_back(control ? ' ' : static_cast<char>(c));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Every message goes to the message log; without a display it is also shown
// on the console (a headless run has no other place to show it).
void LogCells(const std::uint32_t* cells, std::size_t count) {
  AREA_PutLine(0, cells, count);
  if (!DRV_ScreenOff()) return;
  const std::string text = ConsoleText(cells, count);
  if (!text.empty()) DRV_ShowMessage(text.c_str());
}

void LogLine() { LogCells(g_msg.cells.data(), g_msg.length); }

// Formats into a std::string; a caller's format is always its own constant.
std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

// A formatted text that is neither a key nor a literal becomes a literal.
std::string AsKeyOrLiteral(std::string text) {
  if (text.starts_with("#") || text.starts_with("!!")) return text;
  return "!!" + text;
}

}  // namespace

void WIN_PaintStandardMessage() {
  // The painters write through the output vector of the redraw pass; the
  // standard painter has nothing to add to the cells themselves.
}

int WIN_BeginMessage(MessagePainter painter, std::uint32_t kind, const char* helpKey) {
  bool quiet = kind == kMsgInfo || (kind & 0x100) != 0;
  if (quiet && (g_msg.kind == kMsgParseError || g_msg.kind == kMsgError)) return 0;
  if (kind == kMsgError) g_msg.errorShown = true;
  g_msg.attention = kind == kMsgError || kind == kMsgMessage;
  g_msg.kind = kind;
  g_msg.messageTime = 0;
  g_msg.painter = painter;
  g_msg.helpKey = helpKey ? helpKey : "";
  g_msg.pinned = false;
  return 1;
}

void WIN_PutMessage(std::string_view text, const char* helpKey, std::uint32_t kind, bool log,
                    std::uint16_t attribute) {
  if (WIN_BeginMessage(&WIN_PaintStandardMessage, kind, helpKey)) {
    g_msg.length = FillCells(g_msg.cells, text, attribute);
    if (log) LogLine();
  } else if (log) {
    std::size_t n = FillCells(g_msg.scratch, text, attribute);
    LogCells(g_msg.scratch.data(), n);
  }
}

void WIN_Message(std::string_view text) {
  WIN_PutMessage(text, nullptr, kMsgMessage, true, kMsgAttrNormal);
}

void WIN_Info(std::string_view text) { WIN_PutMessage(text, nullptr, kMsgInfo, true, kMsgAttrNormal); }

void WIN_StateMessage(std::string_view text) {
  if (CBF_CommandSource() != kCbfSourceTyped) return;
  WIN_PutMessage(text, nullptr, kMsgInfo, CBF_ExecutionMode() != kCbfPreview, kMsgAttrNormal);
}

void WIN_MessageHighlighted(std::string_view text) {
  WIN_PutMessage(text, nullptr, kMsgMessage, true, kMsgAttrHighlight);
}

void WIN_ErrInterrupted() { WIN_MessageHighlighted("interrupted"); }

void WIN_FatalError(std::string_view text) {
  g_msg.length = FillCells(g_msg.cells, text, kMsgAttrFatal);
  WIN_Beep(kBeepError);
  WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgError, kHelpKeyFatalError);
  LogLine();
}

void WIN_ShowError(const char* key) {
  // Raised outside a command line's parse, an unknown command has no word
  // to name.
  if (key && std::strcmp(key, "##cbf_invcomm") == 0) g_msg.args[0].clear();
  WIN_Beep(kBeepError);
  WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgError, key);
  TOOL_Services().helpShowErrorForKey(0);
  WIN_FinishErrorText();
  LogLine();
}

void WIN_ShowWarningKey(const char* key) {
  WIN_Beep(kBeepError);
  WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgError, key);
  TOOL_Services().helpShowErrorForKey(1);
  WIN_FinishErrorText();
  LogLine();
}

void WIN_FinishErrorText() {
  const std::string place = ZEV_StatementPlace();
  if (place.empty() || g_msg.length == 0) return;
  const std::string prefix = place + ": ";
  const std::uint32_t attribute = g_msg.cells[0] & ~0xFFu;
  const std::size_t n = std::min(g_msg.length, kMessageCells - std::min(prefix.size(), kMessageCells));
  std::copy_backward(g_msg.cells.begin(), g_msg.cells.begin() + static_cast<std::ptrdiff_t>(n),
                     g_msg.cells.begin() + static_cast<std::ptrdiff_t>(n + prefix.size()));
  for (std::size_t i = 0; i < prefix.size() && i < kMessageCells; ++i)
    g_msg.cells[i] = attribute | static_cast<std::uint8_t>(prefix[i]);
  g_msg.length = std::min(n + prefix.size(), kMessageCells);
}

void WIN_Warning(const char* key) { WIN_ShowWarningKey(key); }

void WIN_Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = AsKeyOrLiteral(FormatV(format, args));
  va_end(args);
  WIN_ShowWarningKey(text.c_str());
}

void WIN_Error(const char* key) {
  if (key) WIN_ShowError(key);
  if (g_msg.parseError) g_msg.parseError = 1;
  WIN_Throw();
}

void WIN_Throw() {
  // A command run on a private parse stack gives the outer stack back first.
  // A running script gets its error event next: an ON ERROR action takes
  // over, otherwise the script is stopped.  Then control returns to the
  // innermost trap: the CBF_TryCall in progress, or the system trap.
  CBF_RestoreParseStack();
  if (ZEV_IsRunning() && !ZEV_OnError()) SYS_NoteScriptErrorStop();
  throw TrapJump{TrapJump::Kind::Error, {}};
}

void WIN_ErrMemory() {
  WIN_FatalError("memory overflow");
  WIN_Error(nullptr);
}

void WIN_ErrNotImplemented() { WIN_Error("#notimp"); }

void WIN_HostError(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string detail = FormatV(format, args);
  va_end(args);
  std::string text = "!!Host:";
  text += module ? module : "";
  text += ": ";
  text += detail;
  WIN_ShowError(text.c_str());
  ZEV_EndAll();
}

void WIN_ErrorfStopScript(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = AsKeyOrLiteral(FormatV(format, args));
  va_end(args);
  WIN_ShowError(text.c_str());
  ZEV_EndAll();
}

void WIN_ErrorStopScript(const char* key) {
  WIN_ShowError(key);
  ZEV_EndAll();
}

// ---- State access ---------------------------------------------------------------

void WIN_SetMessageText(std::string_view text, std::uint16_t attribute) {
  g_msg.length = FillCells(g_msg.cells, text, attribute);
}

std::uint32_t WIN_MessageKind() { return g_msg.kind; }
std::size_t WIN_MessageLength() { return g_msg.length; }

std::uint32_t WIN_MessageCell(std::size_t index) {
  return index < g_msg.length ? g_msg.cells[index] : 0;
}

std::string_view WIN_MessageHelpKey() { return g_msg.helpKey; }
MessagePainter WIN_MessagePainter() { return g_msg.painter; }

void WIN_CopyMessageText(char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t n = std::min(g_msg.length, capacity - 1);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(g_msg.cells[i] & 0xFF);
  buffer[n] = '\0';
}

bool WIN_MessageAttention() { return g_msg.attention; }
std::uint32_t WIN_MessageTime() { return g_msg.messageTime; }
void WIN_SetMessageTime(std::uint32_t time) { g_msg.messageTime = time; }

void WIN_ClearMessageLine() {
  g_msg.length = 0;
  g_msg.kind = kMsgNone;
  g_msg.painter = nullptr;
  g_msg.helpKey.clear();
  g_msg.attention = false;
  g_msg.pinned = false;
}

void WIN_PinMessage() { g_msg.pinned = true; }
void WIN_UnpinMessage() { g_msg.pinned = false; }
bool WIN_MessagePinned() { return g_msg.pinned; }

void WIN_SetMessageCells(const std::uint32_t* cells, std::size_t count) {
  g_msg.length = std::min(count, kMessageCells);
  std::copy(cells, cells + g_msg.length, g_msg.cells.begin());
}

void WIN_LogMessageLine() { LogLine(); }

bool WIN_ErrorShown() { return g_msg.errorShown; }
void WIN_ClearErrorShown() { g_msg.errorShown = false; }

void WIN_SetMessageArg(int slot, std::string_view text) {
  if (slot < 0 || slot >= kMessageArgSlots) return;
  // A slot holds text only: a zero byte ends it.
  text = text.substr(0, std::min(text.find('\0'), kMessageArgMax));
  g_msg.args[static_cast<std::size_t>(slot)].assign(text);
}

std::string_view WIN_MessageArg(int slot) {
  if (slot < 0 || slot >= kMessageArgSlots) return {};
  return g_msg.args[static_cast<std::size_t>(slot)];
}

void WIN_SetSearchItem(std::string_view text) { WIN_SetMessageArg(0, text.substr(0, kSearchItemMax)); }

std::string_view WIN_GetSearchItem() { return WIN_MessageArg(0); }

int WIN_ParseErrorFlag() { return g_msg.parseError; }
void WIN_SetParseErrorFlag(int value) { g_msg.parseError = value; }
