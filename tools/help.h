// The help system: the help database with the texts of all message keys,
// the composition of the message line from them, and context help.
//
// The program holds no message texts.  An error, warning or notice is raised
// by its key ("#hlp_context", "##cbf_invcomm", "!!" and a literal text); the
// text comes from the help database in the system directory: the container
// "help.kvn" (a directory of entries, among them the error list with one line
// per key), or the older single file "man.kvn".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CommandEntry;
struct ElementEntry;
struct WindowRecord;

// HelpState: which database is open.
inline constexpr int kHelpNone = 0;       // no help database
inline constexpr int kHelpOldFormat = 1;  // "man.kvn" open
inline constexpr int kHelpLoaded = 2;     // container open and its file list loaded
inline constexpr int kHelpContainer = 3;  // container open, directory read

// Attribute words of composed message cells (or-ed with the character).
inline constexpr std::uint32_t kHelpAttrError = 0x8500;
inline constexpr std::uint32_t kHelpAttrErrorArg = 0x8700;
inline constexpr std::uint32_t kHelpAttrWarning = 0x8D00;
inline constexpr std::uint32_t kHelpAttrWarningArg = 0x8F00;
inline constexpr std::uint8_t kHelpErrorMark = 0x1E;
inline constexpr std::size_t kHelpMessageCells = 254;
inline constexpr std::size_t kHelpModuleKeyMax = 255;

// ---- Start and state ---------------------------------------------------------------
// Finds and opens the help database (once, at start-up); shows its failures
// as messages and never abandons the start.
void HLP_Init();
int HLP_State();
// The help directory (the documents of the file list are expanded against it).
const std::string& HLP_HelpDirectory();
// The diagnostics flag (HELP.DIAG): trace lines go to the message area.
bool HLP_Diagnostics();
void HLP_SetDiagnostics(bool on);
// The help module's own copy of the key it works on.
const std::string& HLP_HelpKey();
void HLP_SetHelpKey(std::string_view key);

// ---- Messages --------------------------------------------------------------------------
// Composes the message-line cells for the current message key; kind 0 is the
// error form, 1 the warning form.  Called by the message reporters after
// they began the message.
void HLP_ShowErrorForKey(int kind);
// Looks the help key up: open 0 composes its text on the message line, open
// 1 opens its document at its topic.  1 when done, 0 or -1 otherwise.
int HLP_LookupErrorText(int kind, int open);
// Expands a literal or old-format text (control bytes 01, 03, 0C d) and
// places it.
void HLP_ShowMessageText(std::string_view text, int kind);
// Writes composed cells to the message line, with the error-position mark of
// a "##" key at the error column.
void HLP_PlaceMessageLine(const std::uint32_t* cells, std::size_t count, std::uint32_t attribute);
// The lookup key of a message key: a leading "#" and a second one become
// full stops, the rest upper case ("#hlp_context" is ".HLP_CONTEXT").
std::string HLP_LookupKey(std::string_view key);

// ---- Context help ------------------------------------------------------------------------
// Context help for the help key: mode 1 opens the help window's Content page,
// mode 2 its Index page; hint 1 shows a "See also" hint instead of opening a
// document.  Returns 0 when the links list cannot be loaded, else 1.
int HLP_ContextHelp(int mode, int hint);
// The entry points of the window system's event dispatcher.
int HLP_ContextForMessage();
int HLP_ContextForWindow(const WindowRecord* window);
int HLP_ContextForArea(int code);
int HLP_ContextForCommandEntry(const CommandEntry* entry, const char* commandText);
// The help key that HLP_ContextForCommandEntry takes: the entry's, else that
// of the command the first word of the text names in the current device's
// tables ("b.s", "Break.Set \demo\39"), else that word.
std::string HLP_CommandEntryHelpKey(const CommandEntry* entry, const char* commandText);
int HLP_ContextForElement(const WindowRecord* window, const ElementEntry* element);
int HLP_ContextForBarEntry(const char* helpKey);
int HLP_ContextForMenuEntry(const char* helpKey, const char* commandText);
// Follows the remembered "See also" hint.
void HLP_OpenHintTarget();
// The help key of the command that a dotted name names (looked up in the
// table, then in the host's root table); empty when none.
std::string HLP_FindCommandHelpKey(const CommandEntry* table, std::string_view name);
// Finds the entry that the upper-case words name, word by word.
const CommandEntry* HLP_FindCommandEntry(const CommandEntry* table, const std::string* words, int count);
// Opens a help document at a topic.  The program's own documents are plain
// texts (".txt"): they open in a TYPE window at the topic, the number of the
// line where its page begins; any other document goes to the display's
// viewer.  The find form opens at the first line that holds the text.
void HLP_OpenDocument(const std::string& path, const std::string& topic);
void HLP_OpenDocumentFind(const std::string& path, const std::string& text, int page);
bool HLP_IsTextDocument(std::string_view path);

// Reports that help is not available in the current state (fatal message).
void HLP_ReportNoHelp();
// "+key" becomes "__EM" + the device's CPUHELP name + "__key", "++key"
// "__EMX" + its CPUDERIVATE name + "__key"; at most 255 characters.
void HLP_ExpandDeviceKey(std::string& key);
// Shows the help key's topic in the hypertext manual of the old format.
void HLP_JumpOldManual();

// ---- Lists of the container ---------------------------------------------------------------
// Loads the file list (state 3 to 2); 1 when the state is 2 afterwards.
int HLP_LoadFileList();
// Loads the links list of context help; 1 when it is loaded.
int HLP_LoadLinks();
// Loads the error list; 1 when it is loaded.
int HLP_LoadErrorList();
// The number of documents in the file list.
int HLP_FileCount();
