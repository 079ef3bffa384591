// Services of the host tools that the command language and the window model
// call: help, the command history and log, printing, the editor, the window
// commands, the end of a session and the InterCom receivers.
//
// The tools sit above this layer and register their entries at start-up
// (kept through resets).  Until then every entry does what the program does
// without that tool: nothing, an empty answer, or for the end of a session
// the plain exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct CommandEntry;
struct ElementEntry;
struct FileKind;
struct IntercomPeer;
struct WindowRecord;

// The entries of the recent-files and argument history lists, and the size
// the command line's history starts with.
inline constexpr std::size_t kHistEntries = 10;

struct ToolServices {
  // ---- Help ----
  void (*helpInit)() = nullptr;
  void (*helpShowErrorForKey)(int kind) = nullptr;
  int (*helpForWindow)(const WindowRecord* window) = nullptr;
  int (*helpForArea)(int code) = nullptr;
  int (*helpForCommandEntry)(const CommandEntry* entry, const char* commandText) = nullptr;
  int (*helpForElement)(const WindowRecord* window, const ElementEntry* element) = nullptr;
  int (*helpForBarEntry)(const char* helpKey) = nullptr;
  int (*helpForMenuEntry)(const char* helpKey, const char* commandText) = nullptr;
  int (*helpForMessage)() = nullptr;
  void (*helpOpenHintTarget)() = nullptr;

  // ---- Command history and log ----
  void (*historyCreate)(std::size_t entries) = nullptr;
  void (*historyLogCommand)(const char* line) = nullptr;
  std::size_t (*historyCommandCount)() = nullptr;
  std::string (*historyCommandAt)(std::size_t age) = nullptr;
  std::string (*historyPrevious)(const std::string& typed) = nullptr;
  std::string (*historyNext)(const std::string& typed) = nullptr;
  void (*historyResetPosition)() = nullptr;
  void (*historySetFileIcon)(const char* icon) = nullptr;
  void (*historyRecordFileCommand)(const char* line) = nullptr;
  int (*historyRunEntry)(std::size_t age) = nullptr;
  // The argument histories of value items, by the item's history value (1
  // commands and HLL expressions, 2 files and addresses, 3 ranges): add a
  // text (length -1: all of it), and the entry of an age (0 the newest;
  // empty beyond the list).
  void (*historyAddArgument)(int history, const char* text, int length) = nullptr;
  std::string (*historyArgumentEntry)(int history, std::size_t age) = nullptr;
  void (*logWriteCommand)(const char* line, int control) = nullptr;
  void (*logClose)() = nullptr;

  // ---- Printing ----
  void (*printActiveWindow)() = nullptr;
  void (*printWindow)() = nullptr;
  void (*printWindowContent)() = nullptr;
  void (*printWithMode)(bool whole) = nullptr;
  void (*printDialogAnswer)(const std::uint8_t* answer, std::size_t length) = nullptr;

  // ---- Editor ----
  WindowRecord* (*editOpenSourceWindow)(const FileKind& kind, const char* defaultName) = nullptr;
  int (*editFindSlot)(const char* name) = nullptr;  // -1: no editor holds the file
  const std::string& (*editSlotText)(int slot) = nullptr;
  bool (*editGetWindowText)(const WindowRecord* window, std::string& text, std::string& name) = nullptr;
  void (*editSetText)(WindowRecord& window, std::string_view text) = nullptr;
  int (*editReplaceLine)(WindowRecord& window, int from, int to, const char* text) = nullptr;
  int (*editCompile)(WindowRecord& window) = nullptr;
  // The line the user is typing in an editor window, up to the cursor
  // column: checked by the window's kind (softkeys, errors); 0 for a window
  // that is no editor window.
  int (*editTypedLine)(WindowRecord& window, const std::string& line, int column) = nullptr;
  // The handlers of the editor's buttons.
  int (*editSave)(std::uintptr_t value) = nullptr;
  int (*editSaveAs)(std::uintptr_t value) = nullptr;
  int (*editSaveClose)(std::uintptr_t value) = nullptr;
  int (*editQuitClose)(std::uintptr_t value) = nullptr;
  int (*editSaveCompile)(std::uintptr_t value) = nullptr;
  int (*editCompileButton)(std::uintptr_t value) = nullptr;

  // ---- Window commands ----
  int (*windowCommand)(int options, std::string_view text) = nullptr;

  // ---- End of the program ----
  void (*quitRun)(int code) = nullptr;  // QUIT (default: SYS_Quit with the code)

  // ---- InterCom receivers ----
  void (*icRunCommand)(const char* text) = nullptr;
  void (*icEvaluateAndAnswer)(const char* text, const IntercomPeer& sender) = nullptr;
  void (*icRunAndAnswer)(const char* text, const IntercomPeer& sender) = nullptr;
  void (*icPingAnswered)() = nullptr;
  void (*icExecutionAnswered)(bool failed) = nullptr;
  void (*icEvaluationAnswered)(const std::uint8_t* data, std::size_t length) = nullptr;
  void (*icPeerIdle)() = nullptr;
  void (*icAcknowledged)() = nullptr;
};

// Replaces the registered entries; every null entry keeps its default.
void TOOL_RegisterServices(const ToolServices& services);
// The entries in force: never null.
const ToolServices& TOOL_Services();

// The editor's button handlers as table rows can name them.
int TOOL_EditSave(std::uintptr_t value);
int TOOL_EditSaveAs(std::uintptr_t value);
int TOOL_EditSaveClose(std::uintptr_t value);
int TOOL_EditQuitClose(std::uintptr_t value);
int TOOL_EditSaveCompile(std::uintptr_t value);
int TOOL_EditCompile(std::uintptr_t value);
