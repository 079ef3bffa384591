// The program editor's slots and program window (minimal for now: see
// edit.h).
#include "tools/edit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/state.h"
#include "tools/filearg.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::size_t kLineMax = 4094;
constexpr std::uintmax_t kFileMax = 16u << 20;

struct EditSlot {
  std::string name;  // empty: free
  std::string text;
  int generation = 0;
};

// The window's private block: its slot, the generation it shows, its file
// kind and its cursor.
struct EditWindow {
  int slot;
  int generation;
  const FileKind* kind;
  int cursorLine;
  int cursorColumn;
};

struct EditModule {
  std::array<EditSlot, kEditSlots> slots;
  int generation = 0;
};
EditModule g_edit;
void EditReset() { g_edit = EditModule{}; }
KvnResetRegistration g_editReset(EditReset);

// Reads a file into text: lines of at most kLineMax bytes, a carriage return
// before the line end removed, every line ended by a line feed.  A file that
// does not exist gives an empty text (a new file).
std::string Load(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::string raw;
  std::array<char, 4096> chunk{};
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    raw.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (raw.size() > kFileMax) WIN_Error("#FILE_ERRNOSPACE");
  }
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

int DrawEditor(WindowRecord& w);

// An editor window is known by its draw handler: its owner may name it.
EditWindow* Editor(WindowRecord* w) {
  if (!w || w->draw != &DrawEditor || w->privateSize < sizeof(EditWindow)) return nullptr;
  return &w->PrivateAs<EditWindow>();
}
const EditWindow* Editor(const WindowRecord* w) { return Editor(const_cast<WindowRecord*>(w)); }

EditSlot* SlotOf(const EditWindow& e) {
  if (e.slot < 0 || e.slot >= kEditSlots) return nullptr;
  EditSlot& s = g_edit.slots[static_cast<std::size_t>(e.slot)];
  return s.name.empty() || s.generation != e.generation ? nullptr : &s;
}

int DrawEditor(WindowRecord& w) {
  const EditWindow* e = Editor(&w);
  const EditSlot* slot = e ? SlotOf(*e) : nullptr;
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
    while (at < slot->text.size()) {
      std::size_t end = slot->text.find('\n', at);
      if (end == std::string::npos) end = slot->text.size();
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
    line = std::max(shown - w.geometry.scrollLine, 0);
  }
  for (int y = c.firstLine + line; y <= c.lastLine; ++y) {
    WIN_GoTo(0, y);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

}  // namespace

int EDIT_OpenFile(const char* name) {
  for (int i = 0; i < kEditSlots; ++i)
    if (g_edit.slots[static_cast<std::size_t>(i)].name == name) return i;
  for (int i = 0; i < kEditSlots; ++i) {
    EditSlot& s = g_edit.slots[static_cast<std::size_t>(i)];
    if (!s.name.empty()) continue;
    s.text = Load(name);
    s.name = name;
    s.generation = ++g_edit.generation;
    return i;
  }
  WIN_Error("#edit_nmf");
}

WindowRecord* EDIT_OpenSourceWindow(const FileKind& kind, const char* defaultName) {
  char path[4096];
  path[0] = 0;
  const int named = CBF_FileArg(path, static_cast<int>(kind.kindWord & 0xFF) | kCbfFileOptional);
  int line = 0;
  if (CBF_ValueArg(" <line>  ") != static_cast<int>(kParEmpty))
    line = static_cast<int>(std::min<std::uint64_t>(CBF_ArgResult().value, kWinScrollMax));
  CBF_EndOfArgs();
  if (!CBF_Executing()) return nullptr;
  const std::string name = named ? std::string(path) : std::string(defaultName ? defaultName : "");
  if (name.empty()) CBF_ErrNotImplemented();
  const int slot = EDIT_OpenFile(name.c_str());
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 1, 0, 0, sizeof(EditWindow));
  if (!w) return nullptr;
  EditWindow& e = w->PrivateAs<EditWindow>();
  e.slot = slot;
  e.generation = g_edit.slots[static_cast<std::size_t>(slot)].generation;
  e.kind = &kind;
  e.cursorLine = std::max(line, 1);
  e.cursorColumn = 1;
  w->name = ":program";
  w->draw = &DrawEditor;
  w->geometry.scrollLine = std::max(line - 1, 0);
  w->contentWidth = 80;
  if (kind.editorHook) kind.editorHook();
  WIN_Open();
  return w;
}

bool EDIT_GetWindowText(const WindowRecord* window, std::string& text, std::string& name) {
  const EditWindow* e = Editor(window ? window : WIN_Current());
  const EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot) return false;
  text = slot->text;
  name = slot->name;
  return true;
}

void EDIT_SetText(WindowRecord& window, std::string_view text) {
  EditWindow* e = Editor(&window);
  EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot) return;
  slot->text.assign(text);
  if (!slot->text.empty() && slot->text.back() != '\n') slot->text += '\n';
  window.redraw |= kRedrawFull;
}

int EDIT_CheckLine(WindowRecord& window, const char* line) {
  const EditWindow* e = Editor(&window);
  if (!e || !e->kind->checkLine) return 1;
  return e->kind->checkLine(line);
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
  all.replace(start, end - start, result);
  window.redraw |= kRedrawFull;
  return 1;
}

int EDIT_Compile(WindowRecord& window) {
  const EditWindow* e = Editor(&window);
  const EditSlot* slot = e ? SlotOf(*e) : nullptr;
  if (!slot || !e->kind->compile) return 0;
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
  if (result) WIN_Info("compiled successfully.");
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
