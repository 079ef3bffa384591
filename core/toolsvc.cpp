// The tools' services in force: the registered entries, the defaults for the
// rest.
#include "core/toolsvc.h"

#include "core/sysexit.h"

namespace {

// Gives NoEditSlotText something to return a reference to: a local string would be gone when the
// call ends, while this static one is built at the first call and outlives the caller's use.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// What the program does without the tool.
void NoHelpInit() {}
void NoHelpShowErrorForKey(int) {}
int NoHelpForWindow(const WindowRecord*) { return 0; }
int NoHelpForArea(int) { return 0; }
int NoHelpForCommandEntry(const CommandEntry*, const char*) { return 0; }
int NoHelpForElement(const WindowRecord*, const ElementEntry*) { return 0; }
int NoHelpForBarEntry(const char*) { return 0; }
int NoHelpForMenuEntry(const char*, const char*) { return 0; }
int NoHelpForMessage() { return 0; }
void NoHelpOpenHintTarget() {}
void NoHistoryCreate(std::size_t) {}
void NoHistoryLogCommand(const char*) {}
std::size_t NoHistoryCommandCount() { return 0; }
std::string NoHistoryCommandAt(std::size_t) { return {}; }
// The typed text is not echoed back. CommandLineEvent puts the answer into the command line for
// sub-codes 2 and 3, so with these two defaults a recall hands it an empty text.
std::string NoHistoryPrevious(const std::string&) { return {}; }
std::string NoHistoryNext(const std::string&) { return {}; }
void NoHistoryResetPosition() {}
void NoHistorySetFileIcon(const char*) {}
void NoHistoryRecordFileCommand(const char*) {}
int NoHistoryRunEntry(std::size_t) { return 0; }
void NoHistoryAddArgument(int, const char*, int) {}
// The same answer the header sets for an age beyond the list, so a reader that starts at age 0
// finds an empty history.
std::string NoHistoryArgumentEntry(int, std::size_t) { return {}; }
void NoLogWriteCommand(const char*, int) {}
void NoLogClose() {}
void NoPrintActiveWindow() {}
void NoPrintWindow() {}
void NoPrintWindowContent() {}
void NoPrintWithMode(bool) {}
void NoPrintDialogAnswer(const std::uint8_t*, std::size_t) {}
WindowRecord* NoEditOpenSourceWindow(const FileKind&, const char*) { return nullptr; }
// -1 and not 0, since 0 could be read as a slot number.
int NoEditFindSlot(const char*) { return -1; }
const std::string& NoEditSlotText(int) { return EmptyText(); }
// Leaves both strings as they were; the result has to be tested before they are used.
// ArrivalTextPiece does so and on false skips editSetText, so the fetched text stays in the
// window's textBlock alone.
bool NoEditGetWindowText(const WindowRecord*, std::string&, std::string&) { return false; }
void NoEditSetText(WindowRecord&, std::string_view) {}
int NoEditReplaceLine(WindowRecord&, int, int, const char*) { return 0; }
int NoEditCompile(WindowRecord&) { return 0; }
int NoEditSave(std::uintptr_t) { return 0; }
int NoEditSaveAs(std::uintptr_t) { return 0; }
int NoEditSaveClose(std::uintptr_t) { return 0; }
int NoEditQuitClose(std::uintptr_t) { return 0; }
int NoEditSaveCompile(std::uintptr_t) { return 0; }
int NoEditCompileButton(std::uintptr_t) { return 0; }
int NoWindowCommand(int, std::string_view) { return 0; }
// The one default with an effect. SYS_Quit does not return, so neither does a call through quitRun
// while this entry is in force; input word 0x6215 then ends the program with code 0.
void QuitRun(int code) { SYS_Quit(code); }
void NoIcRunCommand(const char*) {}
void NoIcEvaluateAndAnswer(const char*, const IntercomPeer&) {}
void NoIcRunAndAnswer(const char*, const IntercomPeer&) {}
void NoIcPingAnswered() {}
void NoIcExecutionAnswered(bool) {}
void NoIcEvaluationAnswered(const std::uint8_t*, std::size_t) {}
void NoIcPeerIdle() {}
void NoIcAcknowledged() {}

// Must set every member of ToolServices: they start as null in the header, and callers call
// through them without a test. A new member needs a line here and a Take line in
// TOOL_RegisterServices; without the latter a tool's entry is silently ignored.
ToolServices Defaults() {
  ToolServices s;
  s.helpInit = &NoHelpInit;
  s.helpShowErrorForKey = &NoHelpShowErrorForKey;
  s.helpForWindow = &NoHelpForWindow;
  s.helpForArea = &NoHelpForArea;
  s.helpForCommandEntry = &NoHelpForCommandEntry;
  s.helpForElement = &NoHelpForElement;
  s.helpForBarEntry = &NoHelpForBarEntry;
  s.helpForMenuEntry = &NoHelpForMenuEntry;
  s.helpForMessage = &NoHelpForMessage;
  s.helpOpenHintTarget = &NoHelpOpenHintTarget;
  s.historyCreate = &NoHistoryCreate;
  s.historyLogCommand = &NoHistoryLogCommand;
  s.historyCommandCount = &NoHistoryCommandCount;
  s.historyCommandAt = &NoHistoryCommandAt;
  s.historyPrevious = &NoHistoryPrevious;
  s.historyNext = &NoHistoryNext;
  s.historyResetPosition = &NoHistoryResetPosition;
  s.historySetFileIcon = &NoHistorySetFileIcon;
  s.historyRecordFileCommand = &NoHistoryRecordFileCommand;
  s.historyRunEntry = &NoHistoryRunEntry;
  s.historyAddArgument = &NoHistoryAddArgument;
  s.historyArgumentEntry = &NoHistoryArgumentEntry;
  s.logWriteCommand = &NoLogWriteCommand;
  s.logClose = &NoLogClose;
  s.printActiveWindow = &NoPrintActiveWindow;
  s.printWindow = &NoPrintWindow;
  s.printWindowContent = &NoPrintWindowContent;
  s.printWithMode = &NoPrintWithMode;
  s.printDialogAnswer = &NoPrintDialogAnswer;
  s.editOpenSourceWindow = &NoEditOpenSourceWindow;
  s.editFindSlot = &NoEditFindSlot;
  s.editSlotText = &NoEditSlotText;
  s.editGetWindowText = &NoEditGetWindowText;
  s.editSetText = &NoEditSetText;
  s.editReplaceLine = &NoEditReplaceLine;
  s.editCompile = &NoEditCompile;
  // A lambda without captures converts to a plain function pointer. Its 0 tells EditFieldEvent
  // that the line was not taken, so for code 0x8000 the text goes on to WIN_ExecWindowCommand.
  s.editTypedLine = [](WindowRecord&, const std::string&, int) { return 0; };
  s.editSave = &NoEditSave;
  s.editSaveAs = &NoEditSaveAs;
  s.editSaveClose = &NoEditSaveClose;
  s.editQuitClose = &NoEditQuitClose;
  s.editSaveCompile = &NoEditSaveCompile;
  s.editCompileButton = &NoEditCompileButton;
  s.windowCommand = &NoWindowCommand;
  s.quitRun = &QuitRun;
  s.icRunCommand = &NoIcRunCommand;
  s.icEvaluateAndAnswer = &NoIcEvaluateAndAnswer;
  s.icRunAndAnswer = &NoIcRunAndAnswer;
  s.icPingAnswered = &NoIcPingAnswered;
  s.icExecutionAnswered = &NoIcExecutionAnswered;
  s.icEvaluationAnswered = &NoIcEvaluationAnswered;
  s.icPeerIdle = &NoIcPeerIdle;
  s.icAcknowledged = &NoIcAcknowledged;
  return s;
}

// Kept through resets: the tools register once at start-up.
ToolServices& Services() {
  // Built at the first call, not at program load, so a caller that runs during static
  // initialisation of another file still finds a filled table.
  static ToolServices services = Defaults();
  return services;
}

// Both parameters deduce the same Fn, so an entry with another signature does not compile. Entries
// that share a signature, such as editSave and editSaveAs, can be swapped without an error, so
// check the names on both sides.
template <typename Fn>
void Take(Fn& into, Fn from) {
  if (from) into = from;
}

}  // namespace

// A call replaces the whole table and does not add to an earlier one: if the first sets helpInit
// and a second sets only logClose, helpInit is NoHelpInit again. All tools' entries therefore
// belong in one struct. The argument must not be the reference from TOOL_Services(), as the reset
// below would clear it before it is read; change and pass a copy.
void TOOL_RegisterServices(const ToolServices& s) {
  ToolServices& t = Services();
  // Has to come before the Take lines, which leave a member untouched when the new entry is null.
  t = Defaults();
  Take(t.helpInit, s.helpInit);
  Take(t.helpShowErrorForKey, s.helpShowErrorForKey);
  Take(t.helpForWindow, s.helpForWindow);
  Take(t.helpForArea, s.helpForArea);
  Take(t.helpForCommandEntry, s.helpForCommandEntry);
  Take(t.helpForElement, s.helpForElement);
  Take(t.helpForBarEntry, s.helpForBarEntry);
  Take(t.helpForMenuEntry, s.helpForMenuEntry);
  Take(t.helpForMessage, s.helpForMessage);
  Take(t.helpOpenHintTarget, s.helpOpenHintTarget);
  Take(t.historyCreate, s.historyCreate);
  Take(t.historyLogCommand, s.historyLogCommand);
  Take(t.historyCommandCount, s.historyCommandCount);
  Take(t.historyCommandAt, s.historyCommandAt);
  Take(t.historyPrevious, s.historyPrevious);
  Take(t.historyNext, s.historyNext);
  Take(t.historyResetPosition, s.historyResetPosition);
  Take(t.historySetFileIcon, s.historySetFileIcon);
  Take(t.historyRecordFileCommand, s.historyRecordFileCommand);
  Take(t.historyRunEntry, s.historyRunEntry);
  Take(t.historyAddArgument, s.historyAddArgument);
  Take(t.historyArgumentEntry, s.historyArgumentEntry);
  Take(t.logWriteCommand, s.logWriteCommand);
  Take(t.logClose, s.logClose);
  Take(t.printActiveWindow, s.printActiveWindow);
  Take(t.printWindow, s.printWindow);
  Take(t.printWindowContent, s.printWindowContent);
  Take(t.printWithMode, s.printWithMode);
  Take(t.printDialogAnswer, s.printDialogAnswer);
  Take(t.editOpenSourceWindow, s.editOpenSourceWindow);
  Take(t.editFindSlot, s.editFindSlot);
  Take(t.editSlotText, s.editSlotText);
  Take(t.editGetWindowText, s.editGetWindowText);
  Take(t.editSetText, s.editSetText);
  Take(t.editReplaceLine, s.editReplaceLine);
  Take(t.editCompile, s.editCompile);
  Take(t.editTypedLine, s.editTypedLine);
  Take(t.editSave, s.editSave);
  Take(t.editSaveAs, s.editSaveAs);
  Take(t.editSaveClose, s.editSaveClose);
  Take(t.editQuitClose, s.editQuitClose);
  Take(t.editSaveCompile, s.editSaveCompile);
  Take(t.editCompileButton, s.editCompileButton);
  Take(t.windowCommand, s.windowCommand);
  Take(t.quitRun, s.quitRun);
  Take(t.icRunCommand, s.icRunCommand);
  Take(t.icEvaluateAndAnswer, s.icEvaluateAndAnswer);
  Take(t.icRunAndAnswer, s.icRunAndAnswer);
  Take(t.icPingAnswered, s.icPingAnswered);
  Take(t.icExecutionAnswered, s.icExecutionAnswered);
  Take(t.icEvaluationAnswered, s.icEvaluationAnswered);
  Take(t.icPeerIdle, s.icPeerIdle);
  Take(t.icAcknowledged, s.icAcknowledged);
}

// Refers to the live table, so a held reference sees a later registration, while a function
// pointer copied out of it does not.
const ToolServices& TOOL_Services() { return Services(); }

// These functions have fixed addresses that constant tables can hold. The entry is looked up at
// each call, so rows set up before the registration still reach the registered handler.
int TOOL_EditSave(std::uintptr_t value) { return Services().editSave(value); }
int TOOL_EditSaveAs(std::uintptr_t value) { return Services().editSaveAs(value); }
int TOOL_EditSaveClose(std::uintptr_t value) { return Services().editSaveClose(value); }
int TOOL_EditQuitClose(std::uintptr_t value) { return Services().editQuitClose(value); }
int TOOL_EditSaveCompile(std::uintptr_t value) { return Services().editSaveCompile(value); }
// Goes to editCompileButton, which takes the button's value; editCompile is a separate entry that
// takes a window.
int TOOL_EditCompile(std::uintptr_t value) { return Services().editCompileButton(value); }
