// The message line and error raising.
//
// The message line is the one-line area under the command line in which the
// system answers.  Every message is also copied to the message log (message
// area 0).  Errors are named by message keys:
//   "#area_name"   a key of the help database's error list
//   "##area_name"  the same; a window's command line also marks the position
//   "!!text"       a literal text, shown without a lookup
//   "_name"        a help topic for a message that is not an error
// Raising an error shows its message and abandons the running command by
// throwing TrapJump to the innermost trap (CBF_TryCall, or the system trap of
// the main loop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Message kinds (a 32-bit word, tested as a mask).
inline constexpr std::uint32_t kMsgNone = 0;
inline constexpr std::uint32_t kMsgParseError = 2;
inline constexpr std::uint32_t kMsgError = 16;
inline constexpr std::uint32_t kMsgInfo = 32;
inline constexpr std::uint32_t kMsgMessage = 64;
inline constexpr std::uint32_t kMsgBanner = 128;

// Cell attributes of the message line.
inline constexpr std::uint16_t kMsgAttrNormal = 0x80;
inline constexpr std::uint16_t kMsgAttrHighlight = 0x84;
inline constexpr std::uint16_t kMsgAttrFatal = 0x85;

inline constexpr std::size_t kMessageCells = 255;
inline constexpr std::size_t kSearchItemMax = 254;

// The routine that draws the message line for the message shown.
using MessagePainter = void (*)();
void WIN_PaintStandardMessage();

// ---- Message operations -----------------------------------------------------
int WIN_BeginMessage(MessagePainter painter, std::uint32_t kind, const char* helpKey);
void WIN_PutMessage(std::string_view text, const char* helpKey, std::uint32_t kind, bool log,
                    std::uint16_t attribute);
void WIN_Message(std::string_view text);
void WIN_Info(std::string_view text);
void WIN_StateMessage(std::string_view text);
void WIN_MessageHighlighted(std::string_view text);
void WIN_ErrInterrupted();
void WIN_FatalError(std::string_view text);
void WIN_ShowError(const char* key);
void WIN_ShowWarningKey(const char* key);
void WIN_Warning(const char* key);
void WIN_Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void WIN_Error(const char* key);
[[noreturn]] void WIN_Throw();
[[noreturn]] void WIN_ErrMemory();
[[noreturn]] void WIN_ErrNotImplemented();
void WIN_HostError(const char* module, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void WIN_ErrorfStopScript(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WIN_ErrorStopScript(const char* key);

// ---- Message line state --------------------------------------------------------
// Replaces the text of the message line (used by the help look-up that fills
// the line for a key); at most kMessageCells characters.
void WIN_SetMessageText(std::string_view text, std::uint16_t attribute);
std::uint32_t WIN_MessageKind();
std::size_t WIN_MessageLength();
std::uint32_t WIN_MessageCell(std::size_t index);
std::string_view WIN_MessageHelpKey();
MessagePainter WIN_MessagePainter();
void WIN_CopyMessageText(char* buffer, std::size_t capacity);  // characters of the line
bool WIN_MessageAttention();
std::uint32_t WIN_MessageTime();
void WIN_SetMessageTime(std::uint32_t time);
void WIN_ClearMessageLine();  // empties text, key, painter and kind
// A pinned message outlives the end of the draw passes, which otherwise
// clear parse errors (kind 2); the next message, or clearing the line,
// ends the pin.
void WIN_PinMessage();
void WIN_UnpinMessage();
bool WIN_MessagePinned();
// Replaces the cells of the message line (character and attribute each);
// at most kMessageCells.
void WIN_SetMessageCells(const std::uint32_t* cells, std::size_t count);
// Copies the line shown to the message log (message area 0).
void WIN_LogMessageLine();
// Ends the text of an error or warning just composed: a statement of a
// script file puts its place in front ("bad.cmm, line 3: symbol not found:
// nosuchsymbol").
void WIN_FinishErrorText();

// Set by every message of kind 16; read by the command repeater and scripts.
bool WIN_ErrorShown();
void WIN_ClearErrorShown();

// MessageArgs: the inserted strings of the current message, ten slots of at
// most 254 characters numbered from 0.  The code that raises a message fills
// the slots its text quotes before raising it; the help text of the key names
// the slot of each placeholder.  A slot outside 0-9 is ignored (read: empty).
inline constexpr int kMessageArgSlots = 10;
inline constexpr std::size_t kMessageArgMax = 254;
void WIN_SetMessageArg(int slot, std::string_view text);
// The slot that names what kind of word the command processor did not know
// ("command", unless the option parser puts "option" there while it looks
// up an option).
inline constexpr int kMessageArgUnknownWord = 8;
std::string_view WIN_MessageArg(int slot);

// The search item: slot 0 of the message arguments (a key code, a file name,
// a symbol that the help text of the next key may quote).
void WIN_SetSearchItem(std::string_view text);
std::string_view WIN_GetSearchItem();

// The parse-error flag: set by parse errors, cleared when a command line starts.
int WIN_ParseErrorFlag();
void WIN_SetParseErrorFlag(int value);
