// The editor's slots, its windows and the EDIT command group.
#include "tools/edit.h"


#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/filearg.h"
#include "core/filecmd.h"
#include "core/host/os.h"
#include "tools/help.h"
#include "tools/hist.h"
#include "window/scr.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::size_t kLineMax = 4094;
constexpr std::uintmax_t kFileMax = 16u << 20;
constexpr int kFileKindText = 1;
constexpr int kStatusColumn = 60;

struct EditSlot {
  std::string name;  // empty: free; "(" ...: a script block
  std::string text;
  std::uint32_t state = 0;
  int generation = 0;
  std::uint64_t modified = 0;
  int saveMode = kEditNormal;
  int liveWindow = -1;  // number of the window that holds the live text
  int version = 0;
  bool readOnly = false;
};

// The window's private block: its slot, the generation and version it
// shows, its file kind and its cursor.
struct EditWindow {
  int slot;
  int generation;
  int version;
  const FileKind* kind;
  int cursorLine;
  int cursorColumn;
};

struct EditModule {
  std::array<EditSlot, kEditSlots> slots;
  int generation = 0;
  std::string backupExtension = ".bak";
  std::string asked;  // the file of the open change or save question
  bool askedAbort = false;
  bool askedClose = false;
  int askedWindow = -1;
};
EditModule g_edit;
void EditReset() { g_edit = EditModule{}; }
KvnResetRegistration g_editReset(EditReset);

const FileKind g_textKind = {"TEXT", kFileKindText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

EditSlot* Slot(int i) { return i >= 0 && i < kEditSlots ? &g_edit.slots[static_cast<std::size_t>(i)] : nullptr; }
bool IsBlock(const std::string& name) { return !name.empty() && name[0] == '('; }

// A file name in a command: quoted when it holds blanks.
std::string Arg(const std::string& name) {
  return name.find_first_of(" \t") == std::string::npos ? name : "\"" + name + "\"";
}

std::uint64_t ModifiedTime(const std::string& name) {
  if (FILE_Stat(name.c_str(), 0) == -1) return 0;
  const FileInfo& info = FILE_LastInfo();
  return static_cast<std::uint64_t>(info.date[0]) | static_cast<std::uint64_t>(info.date[1]) << 32;
}

// Lines of at most kLineMax bytes, a carriage return before the line end
// removed, every line ended by a line feed.
std::string ToEditorText(const std::string& raw) {
  std::string text;
  text.reserve(raw.size() + 1);
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r' && (i + 1 == raw.size() || raw[i + 1] == '\n')) continue;
    if (c == '\n' || lineLength == kLineMax) {
      text += '\n';
      lineLength = 0;
      if (c == '\n') continue;
    }
    text += c;
    ++lineLength;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

void ShowText(WindowRecord& w);
void ShowLoadedText(const EditSlot& s);

// Loads the slot's file; a file that does not exist gives an empty text (a
// new file).  Windows that show the slot get the new text at once: a text
// fetched back from them before their next draw would otherwise be the old
// one.
void Load(EditSlot& s) {
  if (IsBlock(s.name)) return;
  std::string raw;
  if (BufferedFile* f = FILE_Open(s.name.c_str(), kFileRead)) {
    std::vector<char> chunk(16384);
    for (;;) {
      const long n = FILE_Read(f, chunk.data(), static_cast<long>(chunk.size()));
      if (n <= 0) break;
      raw.append(chunk.data(), static_cast<std::size_t>(n));
      if (raw.size() > kFileMax) {
        FILE_Close(f);
        WIN_Error("#FILE_ERRTOLARGE");
      }
    }
    FILE_Close(f);
    // A file that may not be written is read-only.
    BufferedFile* w = FILE_Open(s.name.c_str(), kFileWrite);
    s.readOnly = w == nullptr;
    if (w) FILE_Close(w);
  } else {
    s.readOnly = false;
  }
  s.text = ToEditorText(raw);
  s.modified = ModifiedTime(s.name);
  s.state = kEditLoaded;
  ++s.version;
  ShowLoadedText(s);
  WIN_Info("file " + s.name + (s.readOnly ? " (readonly)" : "") + " loaded.");
}

int DrawEditor(WindowRecord& w);
int EditorEvent(WindowRecord& w, int code);
void CloseEditor(WindowRecord& w);

// An editor window is known by its draw handler: its owner may name it.
EditWindow* Editor(WindowRecord* w) {
  if (!w || w->draw != &DrawEditor || w->privateSize < sizeof(EditWindow)) return nullptr;
  return &w->PrivateAs<EditWindow>();
}
const EditWindow* Editor(const WindowRecord* w) { return Editor(const_cast<WindowRecord*>(w)); }

EditSlot* SlotOf(const EditWindow& e) {
  EditSlot* s = Slot(e.slot);
  return !s || s->name.empty() || s->generation != e.generation ? nullptr : s;
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Hands the slot's text to the window's native text field; the window then
// holds the live text.
void ShowText(WindowRecord& w) {
  EditWindow* e = Editor(&w);
  EditSlot* s = e ? SlotOf(*e) : nullptr;
  if (!s) return;
  e->version = s->version;
  s->liveWindow = w.number;
  if (w.defineFlags & kDefEditor)
    SCR_SendWindowTextPieces(w, s->text, static_cast<std::uint32_t>(LineCount(s->text)), false);
  w.redraw |= kRedrawFull;
}

void ShowLoadedText(const EditSlot& s) {
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    const EditWindow* e = Editor(w);
    if (e && SlotOf(*e) == &s) ShowText(*w);
  }
}

std::string StatusText(const EditWindow& e, const EditSlot& s, int width) {
  static const char* const kModes[] = {"NOSAVE", "normal", "AUTOSAVE"};
  std::string name = s.name;
  if (static_cast<int>(name.size()) > width - 40 && width > 44)
    name = "..." + name.substr(name.size() - static_cast<std::size_t>(width - 43));
  std::string text = "file: " + name + "  mode: " + kModes[std::clamp(s.saveMode, 0, 2)];
  if (s.state & kEditEdited) text += " (EDITED)";
  if ((s.state & kEditDraft) && e.kind && e.kind->compile) text += " (DRAFT)";
  if (static_cast<int>(text.size()) < kStatusColumn) text.resize(kStatusColumn, ' ');
  text += "line:" + std::to_string(e.cursorLine) + " col:" + std::to_string(e.cursorColumn);
  if (s.saveMode == kEditAutoSave) text += " AS";
  return text;
}

int DrawEditor(WindowRecord& w) {
  EditWindow* e = Editor(&w);
  EditSlot* slot = e ? SlotOf(*e) : nullptr;
  // A reloaded text goes to the display again.
  if (slot && e->version != slot->version) ShowText(w);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutTextView(slot ? StatusText(*e, *slot, WIN_Cursor().lastColumn + 1) : std::string("not loaded"));
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const OutputCursor& c = WIN_Cursor();
  int line = 0;
  if (!slot) {
    WIN_GoTo(0, c.firstLine);
    WIN_PutTextView("NO FILE LOADED");
    WIN_ClearToEol(kAttrBody | ' ');
    line = 1;
  } else {
    std::size_t at = 0;
    int shown = 0;
    int widest = 1;
    while (at < slot->text.size()) {
      std::size_t end = slot->text.find('\n', at);
      if (end == std::string::npos) end = slot->text.size();
      widest = std::max(widest, static_cast<int>(end - at));
      const int y = shown - w.geometry.scrollLine;
      if (y >= 0 && c.firstLine + y <= c.lastLine) {
        WIN_GoTo(0, c.firstLine + y);
        WIN_PutTextView(std::string_view(slot->text).substr(at, end - at));
        WIN_ClearToEol(kAttrBody | ' ');
      }
      ++shown;
      at = end + 1;
    }
    w.contentHeight = shown;
    w.contentWidth = std::max(widest, 80);
    line = std::max(shown - w.geometry.scrollLine, 0);
  }
  for (int y = c.firstLine + line; y <= c.lastLine; ++y) {
    WIN_GoTo(0, y);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

// Activation (the pointer or the focus entered the window): the file may
// have changed on disk meanwhile.
int EditorEvent(WindowRecord& w, int code) {
  if (code != 6) return 0;
  const EditWindow* e = Editor(&w);
  if (e && SlotOf(*e)) EDIT_CheckFileChanged(e->slot);
  return 0;
}

void CloseEditor(WindowRecord& w) {
  const EditWindow* e = Editor(&w);
  EditSlot* s = e ? SlotOf(*e) : nullptr;
  if (!s || s->liveWindow != w.number) return;
  EDIT_SyncFromWindow(e->slot);
  s->liveWindow = -1;
}

WindowRecord* OpenWindow(const FileKind& kind, int slot, int line, const char* windowName) {
  // A kind with a softkey table checks the line as it is typed.
  const std::uint32_t check = kind.keywords && kind.checkLine ? kDefLineCheck : 0;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefEditor | check, 0, 2, 0, 1, sizeof(EditWindow));
  if (!w) return nullptr;
  EditSlot& s = *Slot(slot);
  EditWindow& e = w->PrivateAs<EditWindow>();
  e.slot = slot;
  e.generation = s.generation;
  e.version = s.version;
  e.kind = &kind;
  e.cursorLine = std::max(line, 1);
  e.cursorColumn = 1;
  w->name = windowName;
  w->draw = &DrawEditor;
  w->elementCommand = &EditorEvent;
  w->close = &CloseEditor;
  w->buttonTable = kind.editorButtons ? kind.editorButtons : EDIT_Buttons;
  w->geometry.scrollLine = std::max(line - 1, 0);
  w->contentWidth = 80;
  w->contentHeight = std::max(LineCount(s.text), 1);
  if (kind.editorHook) kind.editorHook();
  WIN_Open();
  ShowText(*w);
  if (line > 0) SCR_SendWindowText(*w, static_cast<std::uint32_t>(line - 1), 0, false);
  return w;
}

// The save mode of the options (-1 none given).
int g_optionMode = -1;
int SetMode(std::uintptr_t value) {
  g_optionMode = static_cast<int>(value);
  return 1;
}
CommandEntry g_openOptions[] = {
    {kCmdKeyword, "AutoSave", "AUTOSAVE", "AutoSave ", kEditAutoSave, &SetMode, ":edit."},
    {kCmdKeyword, "NoSave", "NOSAVE", " NoSave  ", kEditNoSave, &SetMode, ":edit."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

struct OpenRequest {
  std::string name;
  int line = 0;
  int mode = -1;
};

OpenRequest ParseOpen(const FileKind& kind, const char* defaultName) {
  OpenRequest r;
  char path[kPathBuffer] = {};
  if (CBF_FileArg(path, static_cast<int>(kind.kindWord & 0xFF) | kCbfFileOptional)) r.name = path;
  if (CBF_ValueArg(" <line>  ") != static_cast<int>(kParEmpty))
    r.line = static_cast<int>(std::min<std::uint64_t>(CBF_ArgResult().value, kWinScrollMax));
  g_optionMode = -1;
  CBF_Options(g_openOptions);
  r.mode = g_optionMode;
  CBF_EndOfArgs();
  if (r.name.empty() && defaultName) r.name = defaultName;
  return r;
}

WindowRecord* Open(const FileKind& kind, const OpenRequest& r, const char* windowName) {
  if (r.name.empty()) CBF_NeedArg();
  const bool fresh = EDIT_FindSlot(r.name.c_str()) < 0;
  const int slot = EDIT_OpenFile(r.name.c_str());
  EditSlot& s = *Slot(slot);
  if (fresh) s.saveMode = r.mode >= 0 ? r.mode : ((kind.kindWord & 0xFF) == 5 ? kEditAutoSave : kEditNormal);
  else if (r.mode >= 0) s.saveMode = r.mode;
  EDIT_SyncFromWindow(slot);
  HIST_SetFileIcon(windowName);
  WindowRecord* w = OpenWindow(kind, slot, r.line, windowName);
  EDIT_CheckFileChanged(slot);
  return w;
}

// ---- Questions -----------------------------------------------------------------------------
void RunFor(const char* command, const std::string& name, const char* tail = "") {
  CBF_Execute((std::string("::") + command + " " + Arg(name) + tail).c_str());
}

void ChangeAnswered(int value) {
  const std::string name = std::exchange(g_edit.asked, std::string());
  if (name.empty()) return;
  if (value == kScrAnswerYes) RunFor("EDIT.LOAD", name);
  else if (value == kScrAnswerNo) RunFor("EDIT.SAVE", name);
}

void SaveAnswered(int value) {
  const std::string name = std::exchange(g_edit.asked, std::string());
  const bool abort = g_edit.askedAbort, close = g_edit.askedClose;
  const int window = g_edit.askedWindow;
  if (name.empty() || value == kScrDialogCancelled) return;
  const int slot = EDIT_FindSlot(name.c_str());
  if (value == kScrAnswerYes) {
    if (IsBlock(name)) {
      RunFor("EDIT.SAVE", name, " *");
      return;
    }
    RunFor("EDIT.SAVE", name);
  } else if (value == kScrAnswerNo) {
    if (abort && !close) {
      if (EditSlot* s = Slot(slot)) s->state |= kEditAnswered;
    } else {
      RunFor("EDIT.QUIT", name);
    }
  } else {
    return;
  }
  if (close) {
    if (WindowRecord* w = WIN_ByNumber(window)) WIN_Close(*w);
  } else {
    CBF_Execute(abort ? "::ABORT" : "::QUIT");
  }
}

// ---- Commands ------------------------------------------------------------------------------
// The external editors started and not yet collected.
std::vector<long> g_externalEditors;
void ExternalEditorsReset() { g_externalEditors.clear(); }
KvnResetRegistration g_externalEditorsReset(ExternalEditorsReset);

void CollectExternalEditors() {
  std::erase_if(g_externalEditors, [](long pid) { return OS_ProgramEnded(pid, nullptr) != 0; });
}

// The places of a program: its own path, or each directory of PATH.
std::vector<std::string> ProgramPlaces(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::vector<std::string> places;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    places.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + program);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return places;
}

// Starts the external editor on the file and line.
void StartExternalEditor(const std::string& file, int line) {
  const std::string& command = SETUP_ExternalEditorCommand();
  // Without a configured command this display has no editor of its own to
  // hand the file to.
  if (command.empty()) WIN_ErrNotImplemented();
  const std::vector<std::string> args = EDIT_ExternalCommand(command, file, line);
  if (args.empty()) WIN_ErrNotImplemented();
  CollectExternalEditors();
  const long pid = OS_StartProgram(ProgramPlaces(args.front()), args);
  if (pid <= 0) {
    WIN_SetMessageArg(kFileNameArgSlot, args.front());
    WIN_Error("#FILE_ERRNFD");
  }
  g_externalEditors.push_back(pid);
}

int CmdExtern(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileKindText);
  int line = 0;
  if (CBF_ValueArg(" <line>  ") != static_cast<int>(kParEmpty))
    line = static_cast<int>(std::min<std::uint64_t>(CBF_ArgResult().value, kWinScrollMax));
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  StartExternalEditor(path, line);
  return 1;
}

// EDIT itself (value 1) starts the external editor while it is switched on.
int CmdOpen(std::uintptr_t value) {
  const OpenRequest r = ParseOpen(g_textKind, nullptr);
  if (!CBF_Executing()) return 1;
  if (value == 1 && SETUP_ExternalEditorOn()) {
    if (r.name.empty()) CBF_NeedArg();
    StartExternalEditor(r.name, r.line);
    return 1;
  }
  Open(g_textKind, r, ":edit");
  return 1;
}

// The slot named by an optional file argument; -2 when none was given.
int NamedSlot(bool& given) {
  char path[kPathBuffer] = {};
  given = CBF_FileArg(path, kFileKindText | kCbfFileOptional) != 0;
  if (!given) return -2;
  const int slot = EDIT_FindSlot(path);
  return slot;
}

int CmdClose(std::uintptr_t) {
  bool given = false;
  const int slot = NamedSlot(given);
  CBF_EndOfArgs();
  if (given && slot < 0) WIN_Error("#edit_notfnd");
  for (int i = 0; i < kEditSlots; ++i) {
    if ((given && i != slot) || g_edit.slots[static_cast<std::size_t>(i)].name.empty()) continue;
    EDIT_SyncFromWindow(i);
    EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
    if ((s.state & kEditEdited) && s.saveMode != kEditNoSave) EDIT_SaveFile(i);
    EDIT_FreeSlot(i);
  }
  return 1;
}

int CmdQuit(std::uintptr_t) {
  bool given = false;
  const int slot = NamedSlot(given);
  CBF_EndOfArgs();
  if (given && slot < 0) WIN_Error("#edit_notfnd");
  for (int i = 0; i < kEditSlots; ++i)
    if ((!given || i == slot) && !g_edit.slots[static_cast<std::size_t>(i)].name.empty()) EDIT_FreeSlot(i);
  return 1;
}

int CmdSave(std::uintptr_t) {
  bool given = false;
  const int slot = NamedSlot(given);
  char second[kPathBuffer] = {};
  const bool renamed = given && CBF_FileArg(second, kFileKindText | kCbfFileOptional) != 0;
  CBF_EndOfArgs();
  if (given && slot < 0) WIN_Error("#edit_notfnd");
  if (renamed) {
    EDIT_SyncFromWindow(slot);
    EditSlot& s = *Slot(slot);
    const std::string old = s.name;
    s.name = second;
    s.readOnly = false;
    try {
      EDIT_SaveFile(slot);
    } catch (...) {
      s.name = old;
      throw;
    }
    // The windows on the slot show the file under its new name.
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); Editor(w) && Editor(w)->slot == slot) w->redraw |= kRedrawFull;
    return 1;
  }
  for (int i = 0; i < kEditSlots; ++i) {
    if ((given && i != slot) || g_edit.slots[static_cast<std::size_t>(i)].name.empty()) continue;
    if (IsBlock(g_edit.slots[static_cast<std::size_t>(i)].name)) continue;
    // A file changed on disk stops the saving at its question.
    if (EDIT_CheckFileChanged(i)) return 1;
    EDIT_SyncFromWindow(i);
    EDIT_SaveFile(i);
  }
  return 1;
}

int CmdLoad(std::uintptr_t) {
  bool given = false;
  const int slot = NamedSlot(given);
  CBF_EndOfArgs();
  if (given && slot < 0) WIN_Error("#edit_notfnd");
  for (int i = 0; i < kEditSlots; ++i) {
    EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
    if ((given && i != slot) || s.name.empty()) continue;
    Load(s);
  }
  return 1;
}

int DrawList(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutTextView("file                                      size        open      edit");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const OutputCursor& c = WIN_Cursor();
  std::vector<int> used;
  for (int i = 0; i < kEditSlots; ++i)
    if (!g_edit.slots[static_cast<std::size_t>(i)].name.empty()) used.push_back(i);
  w.contentHeight = static_cast<int>(used.size());
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - c.firstLine + w.geometry.scrollLine);
    WIN_GoTo(0, y);
    if (row < used.size()) {
      const EditSlot& s = g_edit.slots[static_cast<std::size_t>(used[row])];
      int open = 0;
      for (int i = 0; i < WIN_Count(); ++i)
        if (const EditWindow* e = Editor(WIN_At(i)); e && e->slot == used[row]) ++open;
      std::string line = s.name;
      if (line.size() < 40) line.resize(40, ' ');
      std::string size = std::to_string(s.text.size());
      line += std::string(std::max<std::size_t>(10, size.size()) - size.size(), ' ') + size;
      std::string count = std::to_string(open);
      line += std::string(std::max<std::size_t>(10, count.size()) - count.size(), ' ') + count + " ";
      if (s.state & kEditEdited) line += " EDITED";
      if (s.saveMode == kEditAutoSave) line += " AUTOSAVE";
      if (s.saveMode == kEditNoSave) line += " NOSAVE";
      if (s.liveWindow >= 0) line += " INUSE";
      WIN_PutTextView(line);
    }
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

int ListEvent(WindowRecord& w, int code) {
  // A double click on a line opens its file.
  if (code != 3 && code != 102) return 0;
  const int row = w.geometry.line - w.bufferTop + w.geometry.scrollLine;
  int n = 0;
  for (int i = 0; i < kEditSlots; ++i) {
    const EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
    if (s.name.empty()) continue;
    if (n++ == row) {
      RunFor("edit", s.name);
      return 1;
    }
  }
  return 0;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  for (int i = 0; i < kEditSlots; ++i)
    if (!g_edit.slots[static_cast<std::size_t>(i)].name.empty()) EDIT_SyncFromWindow(i);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 1;
  w->draw = &DrawList;
  w->elementCommand = &ListEvent;
  w->name = ":edit.l";
  w->contentWidth = 80;
  WIN_Open();
  return 1;
}

// The editor window of a button (the current window).
WindowRecord* ButtonWindow(EditSlot*& slot) {
  WindowRecord* w = WIN_Current();
  const EditWindow* e = Editor(w);
  slot = e ? SlotOf(*e) : nullptr;
  if (!slot) {
    WIN_Beep(0);
    return nullptr;
  }
  return w;
}

}  // namespace

// ---- Slots ------------------------------------------------------------------------------------

int EDIT_FindSlot(const char* name) {
  if (!name || !*name) return -1;
  for (int i = 0; i < kEditSlots; ++i) {
    const std::string& s = g_edit.slots[static_cast<std::size_t>(i)].name;
    if (!s.empty() && FILE_CompareNames(s.c_str(), name) == 0) return i;
  }
  return -1;
}

int EDIT_OpenFile(const char* name) {
  std::string resolved = name ? name : "";
  if (IsBlock(resolved)) {
    // A block takes the slot of a block of the same extension part.
    const char* ext = FILE_FindExtension(resolved.c_str());
    for (int i = 0; i < kEditSlots; ++i) {
      EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
      if (!IsBlock(s.name)) continue;
      if (FILE_CompareNames(FILE_FindExtension(s.name.c_str()), ext) == 0) {
        s.name = resolved;
        return i;
      }
    }
  } else {
    // A symbolic link is edited as the file it points to.
    char link[kPathBuffer] = {};
    if (resolved.size() < kPathBuffer) {
      std::memcpy(link, resolved.c_str(), resolved.size() + 1);
      if (FILE_ReadLink(link) == 1) {
        char directory[kPathBuffer], base[kPathBuffer], target[kPathBuffer];
        FILE_SplitPath(resolved.c_str(), directory, base);
        if (!FILE_ExpandPath(target, link, directory)) resolved = target;
      }
    }
  }
  const int existing = EDIT_FindSlot(resolved.c_str());
  if (existing >= 0) return existing;
  for (int i = 0; i < kEditSlots; ++i) {
    EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
    if (!s.name.empty()) continue;
    s = EditSlot{};
    s.name = resolved;
    s.generation = ++g_edit.generation;
    s.state = kEditLoaded;
    try {
      Load(s);
    } catch (...) {
      s = EditSlot{};
      throw;
    }
    return i;
  }
  WIN_Error("#edit_nmf");
}

const std::string& EDIT_SlotText(int slot) {
  static const std::string none;
  const EditSlot* s = Slot(slot);
  return s ? s->text : none;
}
const std::string& EDIT_SlotName(int slot) {
  static const std::string none;
  const EditSlot* s = Slot(slot);
  return s ? s->name : none;
}
std::uint32_t EDIT_SlotState(int slot) {
  const EditSlot* s = Slot(slot);
  return s ? s->state : 0;
}
bool EDIT_SlotReadOnly(int slot) {
  const EditSlot* s = Slot(slot);
  return s && s->readOnly;
}

void EDIT_SyncFromWindow(int slot) {
  EditSlot* s = Slot(slot);
  if (!s || s->liveWindow < 0) return;
  WindowRecord* w = WIN_ByNumber(s->liveWindow);
  if (!w || !Editor(w) || !(w->defineFlags & kDefEditor)) return;
  // The display answers with the text when it was edited: its pieces
  // arrive while the input is polled and replace the slot's text.
  SCR_RequestWindowText(*w);
  SCR_PollUntilIdle();
}

namespace {
bool WriteText(void* context, BufferedFile* file) {
  const std::string& text = *static_cast<const std::string*>(context);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (FILE_WriteTextLine(file, text.data() + at, static_cast<long>(end - at)) < 0) return false;
    at = end + 1;
  }
  return true;
}
}  // namespace

void EDIT_SaveFile(int slot) {
  EditSlot* s = Slot(slot);
  if (!s || s->name.empty() || IsBlock(s->name)) return;
  if (s->readOnly) WIN_Error("#edit_readonly");
  std::string text = s->text;
  COM_WriteThroughTempKeeping(s->name, &WriteText, &text, g_edit.backupExtension);
  s->modified = ModifiedTime(s->name);
  s->state &= ~(kEditEdited | kEditAnswered);
  WIN_Info("file " + s->name + " saved.");
}

void EDIT_FreeSlot(int slot) {
  EditSlot* s = Slot(slot);
  if (!s) return;
  *s = EditSlot{};
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); Editor(w) && Editor(w)->slot == slot) w->redraw |= kRedrawFull;
}

bool EDIT_CheckFileChanged(int slot) {
  EditSlot* s = Slot(slot);
  if (!s || s->name.empty() || IsBlock(s->name)) return false;
  const std::uint64_t now = ModifiedTime(s->name);
  if (now == s->modified) return false;
  s->modified = now;
  g_edit.asked = s->name;
  HLP_SetHelpKey("_EDIT_CONS");
  SCR_AskQuestion("The text in the " + s->name +
                      " file was changed by another editor.\n\nDo you want to reload the file ?",
                  &ChangeAnswered);
  return true;
}

bool EDIT_AskSaveAll(bool abort) {
  for (int i = 0; i < kEditSlots; ++i) {
    EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
    if (s.name.empty()) continue;
    EDIT_SyncFromWindow(i);
    if ((s.state & (kEditEdited | kEditAnswered)) != kEditEdited || s.saveMode == kEditNoSave) continue;
    g_edit.asked = s.name;
    g_edit.askedAbort = abort;
    g_edit.askedClose = false;
    HLP_SetHelpKey("_EDIT_ABORT");
    SCR_AskQuestion("The text in the " + s.name + " file has changed.\n\nDo you want to save the changes ?",
                    &SaveAnswered);
    return true;
  }
  return false;
}

void EDIT_ForgetAllSlots() {
  for (EditSlot& s : g_edit.slots) s = EditSlot{};
}

void EDIT_SetBackupExtension(std::string_view extension) { g_edit.backupExtension.assign(extension); }

// ---- Windows ----------------------------------------------------------------------------------

WindowRecord* EDIT_OpenSourceWindow(const FileKind& kind, const char* defaultName) {
  const OpenRequest r = ParseOpen(kind, defaultName);
  if (!CBF_Executing()) return nullptr;
  return Open(kind, r, ":program");
}

bool EDIT_GetWindowText(const WindowRecord* window, std::string& text, std::string& name) {
  const EditWindow* e = Editor(window ? window : WIN_Current());
  const EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot) return false;
  text = slot->text;
  name = slot->name;
  return true;
}

const FileKind* EDIT_WindowKind(const WindowRecord* window) {
  const EditWindow* e = Editor(window ? window : WIN_Current());
  return e ? e->kind : nullptr;
}

namespace {
void ReplaceSlotText(EditSlot& slot, std::string_view text) {
  std::string next(text);
  if (!next.empty() && next.back() != '\n') next += '\n';
  if (next != slot.text) slot.state |= kEditEdited | kEditDraft;
  slot.text = std::move(next);
}
}  // namespace

void EDIT_SetText(WindowRecord& window, std::string_view text) {
  EditWindow* e = Editor(&window);
  EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot) return;
  ReplaceSlotText(*slot, text);
  window.redraw |= kRedrawFull;
}

void EDIT_SetText(int slotIndex, std::string_view text) {
  if (slotIndex < 0 || slotIndex >= kEditSlots || EDIT_SlotName(slotIndex).empty()) return;
  EditSlot& slot = *Slot(slotIndex);
  ReplaceSlotText(slot, text);
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    const EditWindow* e = w ? Editor(w) : nullptr;
    if (e && SlotOf(*e) == &slot) w->redraw |= kRedrawFull;
  }
}

int EDIT_CheckLine(WindowRecord& window, const char* line) {
  const EditWindow* e = Editor(&window);
  if (!e || !e->kind->checkLine) return 1;
  return e->kind->checkLine(line);
}

int EDIT_TypedLine(WindowRecord& window, const std::string& line, int column) {
  const EditWindow* e = Editor(&window);
  if (!e) return 0;
  if (e->kind->checkLine) {
    const std::size_t end = std::min(line.size(), static_cast<std::size_t>(std::max(column, 0)));
    e->kind->checkLine(line.substr(0, end).c_str());
  }
  SCR_RefreshButtons();
  return 1;
}

int EDIT_ReplaceLine(WindowRecord& window, int from, int to, const char* text) {
  constexpr int kCutColumnMax = 256;
  const EditWindow* e = Editor(&window);
  EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot) return 0;
  if (!text && (from < 0 || from > kCutColumnMax)) return 0;
  std::string& all = slot->text;
  // Every line ends with a line feed; lines missing up to the cursor line
  // are added empty.
  if (!all.empty() && all.back() != '\n') all += '\n';
  const auto lines = static_cast<int>(std::count(all.begin(), all.end(), '\n'));
  if (lines < e->cursorLine) {
    const auto missing = static_cast<std::size_t>(e->cursorLine - lines);
    if (missing > kFileMax - std::min<std::size_t>(all.size(), kFileMax)) return 0;
    all.append(missing, '\n');
  }
  std::size_t start = 0;
  for (int line = 1; line < e->cursorLine; ++line) start = all.find('\n', start) + 1;
  const std::size_t end = all.find('\n', start);
  const std::string_view line = std::string_view(all).substr(start, end - start);
  const std::size_t column = std::min<std::size_t>(static_cast<std::size_t>(std::max(from, 0)), kLineMax);
  const std::size_t head = std::min(column, line.size());
  std::string result(line.substr(0, head));
  if (text) {
    result.append(column - head, ' ');  // a text behind the line's end starts at its column
    std::string_view piece(text);
    piece = piece.substr(0, std::min(piece.find('\n'), piece.find('\r')));
    result.append(piece);
    if (to >= 0 && static_cast<std::size_t>(to) < line.size())
      result.append(line.substr(std::max(static_cast<std::size_t>(to), head)));
  }
  if (result.size() > kLineMax) result.resize(kLineMax);
  if (result != line) slot->state |= kEditEdited | kEditDraft;
  all.replace(start, end - start, result);
  window.redraw |= kRedrawFull;
  return 1;
}

int EDIT_Compile(WindowRecord& window) {
  const EditWindow* e = Editor(&window);
  EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot || !e->kind->compile) return 0;
  EDIT_SyncFromWindow(e->slot);
  slot = SlotOf(*e);
  if (!slot) return 0;
  const std::string name = slot->name;
  // The compile operation works on the current editor window.
  struct CurrentSwap {
    WindowRecord* saved = WIN_Current();
    explicit CurrentSwap(WindowRecord& w) { WIN_SetCurrent(&w); }
    ~CurrentSwap() {
      if (saved) WIN_SetCurrent(saved);
    }
    CurrentSwap(const CurrentSwap&) = delete;
    CurrentSwap& operator=(const CurrentSwap&) = delete;
  } swap(window);
  const int result = e->kind->compile(name.c_str());
  if (result) {
    slot->state &= ~kEditDraft;
    WIN_Info("compiled successfully.");
  } else {
    // The cursor goes to the error in the display's text field too.
    SCR_SendWindowText(window, static_cast<std::uint32_t>(std::max(e->cursorLine - 1, 0)),
                       std::max(e->cursorColumn - 1, 0), false);
  }
  return result;
}

void EDIT_SetCursor(int line, int column) {
  EditWindow* e = Editor(WIN_Current());
  if (!e) return;
  e->cursorLine = std::max(line, 1);
  e->cursorColumn = std::max(column, 1);
}

int EDIT_CursorLine(const WindowRecord& window) {
  const EditWindow* e = Editor(&window);
  return e ? e->cursorLine : 0;
}

int EDIT_CursorColumn(const WindowRecord& window) {
  const EditWindow* e = Editor(&window);
  return e ? e->cursorColumn : 0;
}

// ---- Buttons -----------------------------------------------------------------------------------

int EDIT_ButtonSave(std::uintptr_t) {
  EditSlot* s = nullptr;
  if (!ButtonWindow(s)) return 0;
  RunFor("edit.save", s->name);
  return 1;
}

int EDIT_ButtonSaveAs(std::uintptr_t) {
  EditSlot* s = nullptr;
  WindowRecord* w = ButtonWindow(s);
  if (!w) return 0;
  char directory[kPathBuffer], base[kPathBuffer];
  FILE_SplitPath(s->name.c_str(), directory, base);
  char extension[32] = {};
  const EditWindow* e = Editor(w);
  CBF_CopyDefaultExtension(extension, sizeof extension, static_cast<int>(e->kind->kindWord & 0xFF));
  std::string pattern = std::string(directory);
  if (!pattern.empty() && pattern.back() != FILE_Separator()) pattern += FILE_Separator();
  pattern += std::string("*") + (*extension ? extension : ".*");
  RunFor("edit.save", s->name, (" " + Arg(pattern)).c_str());
  return 1;
}

int EDIT_ButtonSaveClose(std::uintptr_t) {
  EditSlot* s = nullptr;
  WindowRecord* w = ButtonWindow(s);
  if (!w) return 0;
  const int number = w->number;
  RunFor("edit.close", s->name);
  if (WindowRecord* still = WIN_ByNumber(number)) WIN_Close(*still);
  return 1;
}

int EDIT_ButtonQuitClose(std::uintptr_t) {
  EditSlot* s = nullptr;
  WindowRecord* w = ButtonWindow(s);
  if (!w) return 0;
  const EditWindow* e = Editor(w);
  EDIT_SyncFromWindow(e->slot);
  if ((s->state & kEditEdited) && s->saveMode != kEditNoSave) {
    g_edit.asked = s->name;
    g_edit.askedAbort = false;
    g_edit.askedClose = true;
    g_edit.askedWindow = w->number;
    HLP_SetHelpKey("_EDIT_ABORT");
    SCR_AskQuestion("The text in the " + s->name + " file has changed.\n\nDo you want to save the changes ?",
                    &SaveAnswered);
    return 1;
  }
  WIN_Close(*w);
  return 1;
}

int EDIT_ButtonSaveCompile(std::uintptr_t) {
  EditSlot* s = nullptr;
  WindowRecord* w = ButtonWindow(s);
  if (!w) return 0;
  RunFor("edit.save", s->name);
  EDIT_Compile(*w);
  return 1;
}

int EDIT_ButtonCompile(std::uintptr_t) {
  EditSlot* s = nullptr;
  WindowRecord* w = ButtonWindow(s);
  if (!w) return 0;
  EDIT_Compile(*w);
  return 1;
}

CommandEntry EDIT_Buttons[] = {
    {kCmdTextItem, "SAVE", nullptr, "  Save   ", 0, &EDIT_ButtonSave, "Save"},
    {kCmdTextItem, "SAVEAS", nullptr, " SaveAs  ", 0, &EDIT_ButtonSaveAs, "Save As..."},
    {kCmdTextItem, "SAVECLOSE", nullptr, "SaveClose", 0, &EDIT_ButtonSaveClose, "Save+Close"},
    {kCmdTextItem, "QUITCLOSE", nullptr, "QuitClose", 0, &EDIT_ButtonQuitClose, "Quit+Close"},
    {kCmdTextItem, "SAVECOMP", nullptr, "SaveComp ", 0, &EDIT_ButtonSaveCompile, "Save+Comp"},
    {kCmdTextItem, "COMPILE", nullptr, " Compile ", 0, &EDIT_ButtonCompile, "Compile"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry EDIT_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "FILE", "  file   ", 1, &CmdOpen, ":edit."},
    {kCmdSubCommand, "EXT", "EXTERN", " EXTern  ", 0, &CmdExtern, ":edit.ext"},
    {kCmdSubCommand, "OPEN", nullptr, "  OPEN   ", 0, &CmdOpen, ":edit.open"},
    {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &CmdClose, ":edit.close"},
    {kCmdSubCommand, "QUIT", nullptr, "  QUIT   ", 0, &CmdQuit, ":edit.quit"},
    {kCmdSubCommand, "SAVE", nullptr, "  SAVE   ", 0, &CmdSave, ":edit.save"},
    {kCmdSubCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, ":edit.load"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdList, ":edit.l"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int EDIT_CmdGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

std::vector<std::string> EDIT_ExternalCommand(std::string_view command, std::string_view file, int line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : command) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::exchange(word, std::string()));
      inWord = false;
    } else {
      inWord = true;
      if (c == '*') word += file;
      else if (c == '#') word += std::to_string(std::max(line, 0));
      else word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}
