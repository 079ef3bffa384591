// TYPE, DUMP, FIND and PATCH.
#include "tools/fileview.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "core/host/os.h"
#include "tools/hist.h"
#include "window/charconv.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr int kFileKindAny = 1;
constexpr std::int64_t kTypeLineMax = 1000000;
constexpr std::uint32_t kCountSliceMs = 100;
constexpr std::int64_t kCountStep = 1000;
constexpr int kDumpWidthMax = 128;
constexpr int kDumpLineMax = 255;
constexpr std::size_t kDumpShownMax = 4096;

// ---- The shared state -------------------------------------------------------------------------
struct Shared {
  std::string pattern;
  std::string file;
  std::int64_t position = -1;
  std::int64_t rangeStart = 0;
  std::int64_t rangeEnd = -1;
  bool back = false;
  bool noCase = false;
  ViewerPosition shared;
  int owner = -1;  // window number that set the shared position, -1 none
};
Shared g_view;

// One viewer window.
struct Viewer {
  bool dump = false;
  std::string file;
  int tracking = 0;  // 0 off, 3 on
  std::uint32_t seen = 0;
  std::int64_t cursor = -1;
  std::int64_t length = -1;
  std::string error;
  // DUMP.
  int widthRequested = 0;  // 0 automatic
  bool hex = true;
  bool ascii = true;
  int width = 16;
  // TYPE.
  std::int64_t cursorLine = 0;
  std::int64_t cursorColumn = 0;
  std::vector<std::int64_t> lineStarts{0};  // the lines counted so far
  bool counted = false;
  std::uint64_t modified = 0;
};
std::map<int, Viewer> g_viewers;
int g_nextViewer = 1;

struct ViewerBlock {
  int id;
};

void ViewReset() {
  g_view = Shared{};
  g_viewers.clear();
  g_nextViewer = 1;
}
KvnResetRegistration g_viewReset(ViewReset);

// Options of the running command.
std::uint32_t g_options = 0;
int g_width = -1;
constexpr std::uint32_t kOptBack = 1, kOptNoFind = 2, kOptNoCase = 4, kOptNoHex = 8, kOptNoAscii = 16,
                        kOptTrack = 32, kOptWidth = 64;
int SetOption(std::uintptr_t value) {
  g_options |= static_cast<std::uint32_t>(value);
  return 1;
}
int SetWidth(std::uintptr_t) {
  g_options |= kOptWidth;
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (*text == '/') {
    // "/WIDTH /": automatic.
    const char next = text[1];
    if (next == 0 || next == ' ' || next == '\t' || next == '\n') {
      CBF_SetParseCursor(CBF_ParseCursor() + 1);
      g_width = 0;
      return 1;
    }
  }
  if (CBF_ValueArg(" <width> ") == static_cast<int>(kParEmpty)) CBF_NeedArg();
  const std::uint64_t v = CBF_ArgResult().value;
  if (v < 1) CBF_Error("##cbf_valtoosmall");
  if (v > static_cast<std::uint64_t>(kDumpWidthMax)) CBF_Error("##cbf_valtoolarge");
  g_width = static_cast<int>(v);
  return 1;
}

CommandEntry g_findOptions[] = {
    {kCmdKeyword, "B", "BACK", "  Back   ", kOptBack, &SetOption, ":find"},
    {kCmdKeyword, "NF", "NOFIND", " NoFind  ", kOptNoFind, &SetOption, ":find"},
    {kCmdKeyword, "NC", "NOCASE", " NoCase  ", kOptNoCase, &SetOption, ":find"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_dumpOptions[] = {
    {kCmdKeyword, "NH", "NOHEX", "  NoHex  ", kOptNoHex, &SetOption, ":dump"},
    {kCmdKeyword, "NA", "NOASCII", " NoAscii ", kOptNoAscii, &SetOption, ":dump"},
    {kCmdKeyword, "WIDTH", nullptr, "  WIDTH  ", 0, &SetWidth, ":dump"},
    {kCmdKeyword, "T", "TRACK", "  Track  ", kOptTrack, &SetOption, ":dump"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_typeOptions[] = {
    {kCmdKeyword, "T", "TRACK", "  Track  ", kOptTrack, &SetOption, ":type"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SetShared(std::int64_t offset, std::int64_t line, std::int64_t column, int owner) {
  g_view.shared.offset = offset;
  g_view.shared.line = line;
  g_view.shared.column = column;
  g_view.shared.valid = offset >= 0;
  ++g_view.shared.sequence;
  g_view.owner = owner;
  for (int i = 0; i < WIN_Count(); ++i) WIN_At(i)->redraw |= kRedrawFull;
}

Viewer* ViewerOf(WindowRecord& w) {
  if (w.privateSize < sizeof(ViewerBlock)) return nullptr;
  auto it = g_viewers.find(w.PrivateAs<ViewerBlock>().id);
  return it == g_viewers.end() ? nullptr : &it->second;
}

void CloseViewer(WindowRecord& w) {
  if (w.privateSize >= sizeof(ViewerBlock)) g_viewers.erase(w.PrivateAs<ViewerBlock>().id);
}

// Line and column (from 0, tabs to the tab width) of an offset.
void LineAndColumn(BufferedFile* f, std::int64_t offset, std::int64_t& line, std::int64_t& column) {
  const int lineEnd = FILE_GetLineEndChar(f);
  const int tab = std::max(WIN_TabWidth(), 1);
  line = 0;
  std::int64_t lineStart = 0;
  FILE_Seek64(f, 0);
  std::vector<char> block(kFindBlock);
  std::int64_t at = 0;
  while (at < offset) {
    const long n = FILE_Read(f, block.data(), static_cast<long>(std::min<std::int64_t>(kFindBlock, offset - at)));
    if (n <= 0) break;
    for (long i = 0; i < n; ++i)
      if (static_cast<unsigned char>(block[static_cast<std::size_t>(i)]) == lineEnd) {
        ++line;
        lineStart = at + i + 1;
      }
    at += n;
  }
  column = 0;
  FILE_Seek64(f, lineStart);
  for (std::int64_t p = lineStart; p < offset; ++p) {
    const int c = FILE_GetChar(f);
    if (c < 0) break;
    column = c == '\t' ? (column / tab + 1) * tab : column + 1;
  }
}

// ---- FIND -------------------------------------------------------------------------------------
int CmdFind(std::uintptr_t) {
  g_options = 0;
  char path[kPathBuffer] = {};
  const bool named = CBF_FileArg(path, kFileKindAny | kCbfFileOptional) != 0;
  bool haveOffset = false, haveRange = false;
  std::int64_t offset = -1, start = 0, end = -1;
  std::string data;
  CBF_SkipBlanks();
  const auto at = [] { return CBF_ParseText()[CBF_ParseCursor()]; };
  if (named && at() != ',' && at() != '/' && !CBF_AtEnd()) {
    const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParHex | kParInteger | kParRange | 0x2000 | kParEmpty));
    const ParserResult& r = PAR_Result();
    if (type == kParRange) {
      haveRange = true;
      start = static_cast<std::int64_t>(r.Elem(0));
      end = static_cast<std::int64_t>(r.Elem(1)) + 1;
    } else if (type != kParEmpty) {
      haveOffset = true;
      offset = static_cast<std::int64_t>(r.I());
    }
    CBF_SkipBlanks();
  }
  if (at() == ',') {
    CBF_SetParseCursor(CBF_ParseCursor() + 1);
    const std::size_t dataAt = CBF_ParseCursor();
    const int n = CBF_ParseValueList(1);
    if (n > static_cast<int>(kFindPatternMax)) {
      CBF_SetParseCursor(dataAt);
      CBF_Error("##cbf_serror");
    }
    data.assign(reinterpret_cast<const char*>(CBF_ValueListData()), static_cast<std::size_t>(std::max(n, 0)));
  }
  CBF_Options(g_findOptions);
  CBF_EndOfArgs();
  const bool back = g_options & kOptBack, noFind = g_options & kOptNoFind, noCase = g_options & kOptNoCase;
  if (named) g_view.file = path;
  if (haveOffset) {
    g_view.position = offset;
    if (!data.empty()) {
      g_view.rangeStart = 0;
      g_view.rangeEnd = -1;
    }
  } else if (haveRange) {
    g_view.rangeStart = start;
    g_view.rangeEnd = end;
    g_view.position = -1;
  } else if (!data.empty()) {
    g_view.rangeStart = 0;
    g_view.rangeEnd = -1;
    g_view.position = -1;
  } else {
    g_view.position = g_view.shared.valid ? g_view.shared.offset : -1;
  }
  if (!data.empty()) g_view.pattern = data;
  g_view.back = back;
  g_view.noCase = noCase;
  if (noFind) {
    SetShared(g_view.position, 0, 0, -1);
    return 1;
  }
  if (g_view.file.empty() || g_view.pattern.empty()) CBF_NeedArg();
  BufferedFile* f = FILE_Open(g_view.file.c_str(), kFileRead | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  struct Closer {
    BufferedFile* f;
    ~Closer() {
      f->mode &= ~kFileErrorMask;
      FILE_Close(f);
    }
  } closer{f};
  const std::int64_t length = static_cast<std::int64_t>(FILE_GetLength64(f));
  std::int64_t from;
  if (back)
    from = g_view.position >= 0 ? g_view.position - 1 : length;
  else
    from = std::max(g_view.position + 1, g_view.rangeStart);
  const std::int64_t found =
      VIEW_FindInFile(f, g_view.pattern, from, g_view.rangeStart, g_view.rangeEnd, back, noCase);
  if (found == -2) {
    WIN_ErrInterrupted();
    return 1;
  }
  if (found < 0) {
    g_view.position = -1;
    SetShared(-1, 0, 0, -1);
    ZEV_FoundFlag() = 0;
    WIN_Info("not found.");
    return 1;
  }
  std::int64_t line = 0, column = 0;
  LineAndColumn(f, found, line, column);
  g_view.position = found;
  SetShared(found, line, column, -1);
  ZEV_FoundFlag() = 1;
  WIN_Info("found at " + std::to_string(found) + "." + " line " + std::to_string(line + 1) + "." + " column " +
           std::to_string(column + 1) + ".");
  return 1;
}

// ---- PATCH ------------------------------------------------------------------------------------
int CmdPatch(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileKindAny);
  std::int64_t offset = -1;
  if (CBF_ValueArg(" <offset> ") != static_cast<int>(kParEmpty)) offset = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && CBF_ParseText()[CBF_ParseCursor()] == ',') CBF_SetParseCursor(CBF_ParseCursor() + 1);
  const int n = CBF_ParseValueList(0);
  const std::string data(reinterpret_cast<const char*>(CBF_ValueListData()), static_cast<std::size_t>(std::max(n, 0)));
  CBF_EndOfArgs();
  if (data.empty() || offset < 0) return 1;
  BufferedFile* f = FILE_Open(path, kFileRead | kFileWrite | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  const std::int64_t length = static_cast<std::int64_t>(FILE_GetLength64(f));
  // PATCH overwrites bytes of the file; it never makes the file longer.
  if (offset > length || static_cast<std::int64_t>(data.size()) > length - offset) {
    f->mode &= ~kFileErrorMask;
    FILE_Close(f);
    WIN_Error("#FILE_ERREOF");
  }
  try {
    if (FILE_Seek64(f, offset) != offset) WIN_Error(FILE_LastErrorKey());
    FILE_Write(f, data.data(), static_cast<long>(data.size()));
  } catch (...) {
    f->mode &= ~kFileErrorMask;
    FILE_Close(f);
    throw;
  }
  FILE_Close(f);
  for (int i = 0; i < WIN_Count(); ++i) WIN_At(i)->redraw |= kRedrawFull;
  return 1;
}

// ---- DUMP -------------------------------------------------------------------------------------
int DumpWidth(const Viewer& v, int windowColumns) {
  const auto columnsFor = [&](int bytes) {
    int c = 20;  // offset, "./" and the hexadecimal offset
    if (v.hex) c += 3 * bytes;
    if (v.ascii) c += bytes + (v.hex ? 1 : 0);
    return c;
  };
  if (v.widthRequested > 0 && columnsFor(v.widthRequested) < kDumpLineMax) return v.widthRequested;
  int width = kDumpWidthMax;
  while (width > 1 && (columnsFor(width) > windowColumns || columnsFor(width) >= kDumpLineMax)) width /= 2;
  return width;
}

void DumpLine(const Viewer& v, std::int64_t offset, const std::uint8_t* bytes, int count) {
  char head[40];
  std::snprintf(head, sizeof head, "%10lld./%08llX ", static_cast<long long>(offset),
                static_cast<unsigned long long>(offset));
  std::string line = head;
  if (v.hex) {
    for (int i = 0; i < v.width; ++i) {
      if (i < count) {
        char h[12];
        std::snprintf(h, sizeof h, "%02X ", bytes[i]);
        line += h;
      } else {
        line += "   ";
      }
    }
  }
  if (v.ascii) {
    if (v.hex) line += ' ';
    for (int i = 0; i < v.width; ++i) line += i < count ? WIN_DisplayCharacter(bytes[i]) : ' ';
  }
  WIN_PutTextView(line);
}

// ---- TYPE -------------------------------------------------------------------------------------
// Counts lines for at most 100 ms from where the counting stopped.
void CountLines(Viewer& v, BufferedFile* f) {
  if (v.counted) return;
  const std::uint32_t startMs = OS_GetTimeMs();
  const int lineEnd = FILE_GetLineEndChar(f);
  std::int64_t at = v.lineStarts.back();
  FILE_Seek64(f, at);
  std::vector<char> block(kFindBlock);
  while (OS_GetTimeMs() - startMs < kCountSliceMs) {
    std::int64_t lines = 0;
    while (lines < kCountStep) {
      const long n = FILE_Read(f, block.data(), static_cast<long>(block.size()));
      if (n <= 0) {
        v.counted = true;
        return;
      }
      for (long i = 0; i < n; ++i)
        if (static_cast<unsigned char>(block[static_cast<std::size_t>(i)]) == lineEnd) {
          v.lineStarts.push_back(at + i + 1);
          ++lines;
        }
      at += n;
      if (static_cast<std::int64_t>(v.lineStarts.size()) > kTypeLineMax) {
        v.counted = true;
        return;
      }
    }
  }
}

int DrawViewer(WindowRecord& w) {
  Viewer* v = ViewerOf(w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const OutputCursor& c = WIN_Cursor();
  const int height = c.lastLine - c.firstLine + 1;
  int y = c.firstLine;
  auto finish = [&] {
    for (; y <= c.lastLine; ++y) {
      WIN_GoTo(0, y);
      WIN_ClearToEol(kAttrBody | ' ');
    }
    return 1;
  };
  if (!v) return finish();
  BufferedFile* f = FILE_Open(v->file.c_str(), kFileRead);
  if (!f) {
    v->length = -1;
    WIN_GoTo(0, y++);
    WIN_PutTextView(FILE_LastErrorText());
    WIN_ClearToEol(kAttrBody | ' ');
    return finish();
  }
  v->length = static_cast<std::int64_t>(FILE_GetLength64(f));
  const bool follow = v->tracking && g_view.shared.sequence != v->seen && g_view.owner != w.number && g_view.shared.valid;
  v->seen = g_view.shared.sequence;
  std::string status;
  if (v->dump) {
    v->width = DumpWidth(*v, std::max(WIN_Screen().columns - 4, 20));
    const std::int64_t lines = (v->length + v->width - 1) / v->width;
    w.contentHeight = static_cast<int>(std::max<std::int64_t>(lines, 1));
    w.contentWidth = 20 + (v->hex ? 3 * v->width : 0) + (v->ascii ? v->width + 1 : 0);
    if (follow) {
      v->cursor = g_view.shared.offset;
      w.geometry.scrollLine = static_cast<int>(std::max<std::int64_t>(v->cursor / v->width - height / 2, 0));
      // The body's lines are counted from the new origin.
      WIN_SelectArea(kAreaBody);
      y = c.firstLine;
    }
    // A header line numbers the columns.
    if (static_cast<std::size_t>(height) * static_cast<std::size_t>(v->width) > kDumpShownMax) {
      WIN_GoTo(0, y++);
      WIN_PutTextView("too large");
      WIN_ClearToEol(kAttrBody | ' ');
    } else {
      std::string header(20, ' ');
      for (int i = 0; i < v->width && v->hex; ++i) {
        char h[12];
        std::snprintf(h, sizeof h, "%02X ", i);
        header += h;
      }
      WIN_GoTo(0, y++);
      WIN_SetAttribute(kAttrHeader);
      WIN_PutTextView(header);
      WIN_ClearToEol(kAttrHeader | ' ');
      WIN_SetAttribute(kAttrBody);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(v->width));
      for (std::int64_t line = w.geometry.scrollLine; y <= c.lastLine; ++line) {
        const std::int64_t offset = line * v->width;
        int n = 0;
        if (offset < v->length) {
          FILE_Seek64(f, offset);
          n = static_cast<int>(std::max<long>(FILE_Read(f, bytes.data(), v->width), 0));
        }
        if (offset >= v->length && !(v->length == 0 && line == 0)) break;
        WIN_GoTo(0, y++);
        WIN_SetAttribute(v->cursor >= offset && v->cursor < offset + v->width ? kAttrBodyMarked : kAttrBody);
        DumpLine(*v, offset, bytes.data(), n);
        WIN_SetAttribute(kAttrBody);
        WIN_ClearToEol(kAttrBody | ' ');
      }
    }
    status = std::to_string(v->cursor) + "./0x" + [&] {
      char h[24];
      std::snprintf(h, sizeof h, "%llX", static_cast<unsigned long long>(std::max<std::int64_t>(v->cursor, 0)));
      return std::string(h);
    }() + "  file: " + v->file;
  } else {
    const std::uint64_t modified = static_cast<std::uint64_t>(f->date[0]) | static_cast<std::uint64_t>(f->date[1]) << 32;
    if (modified != v->modified) {
      v->modified = modified;
      v->lineStarts.assign(1, 0);
      v->counted = false;
    }
    CountLines(*v, f);
    // The last counted start past the end is no line of its own.
    std::int64_t lines = static_cast<std::int64_t>(v->lineStarts.size());
    if (v->counted && lines > 1 && v->lineStarts.back() >= v->length) --lines;
    w.contentHeight = static_cast<int>(std::max<std::int64_t>(lines, 1));
    if (follow) {
      v->cursorLine = g_view.shared.line;
      v->cursorColumn = g_view.shared.column;
      v->cursor = g_view.shared.offset;
      w.geometry.scrollLine = static_cast<int>(std::max<std::int64_t>(v->cursorLine - height / 2, 0));
      // The body's lines are counted from the new origin.
      WIN_SelectArea(kAreaBody);
      y = c.firstLine;
    }
    int widest = 1;
    std::vector<char> text(4096);
    for (std::int64_t line = w.geometry.scrollLine; y <= c.lastLine && line < lines; ++line) {
      if (line >= static_cast<std::int64_t>(v->lineStarts.size())) break;
      FILE_Seek64(f, v->lineStarts[static_cast<std::size_t>(line)]);
      const long n = std::max<long>(FILE_Read(f, text.data(), static_cast<long>(text.size())), 0);
      std::string_view s(text.data(), static_cast<std::size_t>(n));
      s = s.substr(0, s.find(static_cast<char>(FILE_GetLineEndChar(f))));
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
      // Tabs go to the tab width.
      std::string shown;
      const int tab = std::max(WIN_TabWidth(), 1);
      for (char ch : s) {
        if (ch == '\t') shown.append(static_cast<std::size_t>(tab - static_cast<int>(shown.size()) % tab), ' ');
        else shown += WIN_DisplayCharacter(static_cast<std::uint8_t>(ch));
      }
      widest = std::max(widest, static_cast<int>(shown.size()));
      WIN_GoTo(0, y++);
      WIN_SetAttribute(line == v->cursorLine ? kAttrBodyMarked : kAttrBody);
      WIN_PutTextView(shown);
      WIN_SetAttribute(kAttrBody);
      WIN_ClearToEol(kAttrBody | ' ');
    }
    w.contentWidth = widest;
    status = "file: " + v->file + " | line:" + std::to_string(v->cursorLine + 1) + ". col:" +
             std::to_string(v->cursorColumn + 1) + ".";
    if (v->cursor >= 0) status += " offset:" + std::to_string(v->cursor) + ".";
    if (!v->counted) w.redraw |= kRedrawFull;  // counting goes on with the next pass
  }
  FILE_Close(f);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutTextView(status);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  return finish();
}

// A click sets the cursor; the select event makes it the shared position.
int ViewerEvent(WindowRecord& w, int code) {
  Viewer* v = ViewerOf(w);
  if (!v || (code != 3 && code != 102)) return 0;
  const int row = w.geometry.line - w.bufferTop + w.geometry.scrollLine - (v->dump ? 1 : 0);
  const int column = w.geometry.column - w.bufferLeft;
  if (row < 0) return 0;
  if (v->dump) {
    int byte = -1;
    if (v->hex && column >= 20 && column < 20 + 3 * v->width) byte = (column - 20) / 3;
    const int chars = 20 + (v->hex ? 3 * v->width + 1 : 0);
    if (v->ascii && column >= chars && column < chars + v->width) byte = column - chars;
    if (byte < 0) return 0;
    v->cursor = static_cast<std::int64_t>(row) * v->width + byte;
    SetShared(v->cursor, 0, 0, w.number);
  } else {
    v->cursorLine = row;
    v->cursorColumn = std::max(column, 0);
    if (row < static_cast<int>(v->lineStarts.size())) {
      // The offset from the start of the line and the column, tabs expanded.
      BufferedFile* f = FILE_Open(v->file.c_str(), kFileRead);
      if (f) {
        FILE_Seek64(f, v->lineStarts[static_cast<std::size_t>(row)]);
        const int tab = std::max(WIN_TabWidth(), 1);
        std::int64_t col = 0, offset = v->lineStarts[static_cast<std::size_t>(row)];
        for (;;) {
          const int ch = FILE_GetChar(f);
          if (ch < 0 || ch == '\n') break;
          const std::int64_t next = ch == '\t' ? (col / tab + 1) * tab : col + 1;
          if (next > v->cursorColumn) break;
          col = next;
          ++offset;
        }
        FILE_Close(f);
        v->cursor = offset;
        SetShared(offset, row, v->cursorColumn, w.number);
      }
    }
  }
  w.redraw |= kRedrawFull;
  return 1;
}

WindowRecord* OpenViewer(Viewer v, const char* name) {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, sizeof(ViewerBlock));
  if (!w) return nullptr;
  const int id = g_nextViewer++;
  w->PrivateAs<ViewerBlock>().id = id;
  v.seen = g_view.shared.sequence;
  g_viewers[id] = std::move(v);
  w->name = name;
  w->draw = &DrawViewer;
  w->close = &CloseViewer;
  w->elementCommand = &ViewerEvent;
  w->contentWidth = 80;
  WIN_Open();
  return w;
}

int CmdType(std::uintptr_t) {
  g_options = 0;
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileKindAny);
  std::int64_t line = 1;
  if (CBF_ValueArg(" <line>  ") != static_cast<int>(kParEmpty)) {
    const auto value = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (value < 1) CBF_Error("##cbf_valtoosmall");
    if (value > kTypeLineMax) CBF_Error("##cbf_valtoolarge");
    line = value;
  }
  CBF_Options(g_typeOptions);
  CBF_EndOfArgs();
  BufferedFile* f = FILE_Open(path, kFileRead | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  FILE_Close(f);
  HIST_SetFileIcon(":text");
  Viewer v;
  v.file = path;
  v.tracking = (g_options & kOptTrack) ? 3 : 0;
  v.cursorLine = line - 1;
  WindowRecord* w = OpenViewer(std::move(v), ":text");
  if (w) w->geometry.scrollLine = static_cast<int>(line - 1);
  return 1;
}

}  // namespace

WindowRecord* VIEW_OpenTextViewer(const std::string& path, std::int64_t line) {
  Viewer v;
  v.file = path;
  line = std::clamp<std::int64_t>(line, 1, kTypeLineMax);
  v.cursorLine = line - 1;
  WindowRecord* w = OpenViewer(std::move(v), ":text");
  if (w) w->geometry.scrollLine = static_cast<int>(line - 1);
  return w;
}

namespace {

int CmdDump(std::uintptr_t) {
  g_options = 0;
  g_width = -1;
  char path[kPathBuffer] = {};
  const bool named = CBF_FileArg(path, kFileKindAny | kCbfFileOptional) != 0;
  std::int64_t offset = 0;
  if (named && CBF_ValueArg(" <offset> ") != static_cast<int>(kParEmpty))
    offset = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_Options(g_dumpOptions);
  CBF_EndOfArgs();
  // Without a file: the file of the last failed object-file load is not
  // kept by this host; nothing happens.
  if (!named) return 1;
  BufferedFile* f = FILE_Open(path, kFileRead | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  FILE_Close(f);
  HIST_SetFileIcon(":dump");
  Viewer v;
  v.dump = true;
  v.file = path;
  v.tracking = (g_options & kOptTrack) ? 3 : 0;
  v.hex = !(g_options & kOptNoHex);
  v.ascii = !(g_options & kOptNoAscii);
  if (!v.hex && !v.ascii) v.hex = true;
  v.widthRequested = g_width > 0 ? g_width : 0;
  v.cursor = offset;
  v.width = DumpWidth(v, std::max(WIN_Screen().columns - 4, 20));
  WindowRecord* w = OpenViewer(std::move(v), ":dump");
  if (w) w->geometry.scrollLine = static_cast<int>(offset / std::max(DumpWidth(*ViewerOf(*w), 80), 1));
  return 1;
}

// The match nearest the end of the block that starts at most at `last`.
long LastMatch(const char* block, long n, std::string_view pattern, long last, const std::array<std::uint8_t, 256>& map) {
  const long len = static_cast<long>(pattern.size());
  for (long s = std::min(last, n - len); s >= 0; --s) {
    long k = 0;
    while (k < len && map[static_cast<unsigned char>(block[s + k])] == map[static_cast<unsigned char>(pattern[static_cast<std::size_t>(k)])]) ++k;
    if (k == len) return s;
  }
  return -1;
}

}  // namespace

CommandEntry VIEW_FileCommands[] = {
    {kCmdCommand, "TYPE", nullptr, "  TYPE   ", 0, &CmdType, ":type"},
    {kCmdCommand, "DUMP", nullptr, "  DUMP   ", 0, &CmdDump, ":dump"},
    {kCmdCommand, "FIND", nullptr, "  FIND   ", 0, &CmdFind, ":find"},
    {kCmdCommand, "PATCH", nullptr, "  PATCH  ", 0, &CmdPatch, ":patch"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const ViewerPosition& VIEW_SharedPosition() { return g_view.shared; }
void VIEW_PublishPosition(std::int64_t offset, int window) { SetShared(offset, 0, 0, window); }
int VIEW_SharedOwner() { return g_view.owner; }

std::int64_t VIEW_FindInFile(BufferedFile* file, std::string_view pattern, std::int64_t from, std::int64_t start,
                             std::int64_t end, bool backwards, bool foldCase) {
  const auto len = static_cast<std::int64_t>(pattern.size());
  const auto length = static_cast<std::int64_t>(FILE_GetLength64(file));
  if (end < 0 || end > length) end = length;
  start = std::max<std::int64_t>(start, 0);
  if (len == 0 || end - start < len) return -1;
  std::array<std::uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(foldCase ? std::toupper(i) : i);
  std::vector<char> block(kFindBlock);
  WIN_StatusText(0, "Searching...");
  const std::int64_t total = std::max<std::int64_t>(end - start, 1);
  int polls = 0;
  if (!backwards) {
    std::int64_t at = std::max(from, start);
    const std::int64_t lastStart = end - len;  // the last offset a match may start at
    std::string folded(pattern);
    for (char& ch : folded) ch = static_cast<char>(map[static_cast<unsigned char>(ch)]);
    const unsigned char first = static_cast<unsigned char>(folded[0]);
    const unsigned char other = static_cast<unsigned char>(foldCase ? (std::isupper(first) ? std::tolower(first) : std::toupper(first)) : first);
    while (at <= lastStart) {
      const long want = static_cast<long>(std::min<std::int64_t>(kFindBlock, end - at));
      FILE_Seek64(file, at);
      const long n = FILE_Read(file, block.data(), want);
      if (n < len) return -1;
      const char* b = block.data();
      const long stop = n - static_cast<long>(len);  // last start inside the block
      if (!foldCase) {
        const std::string_view window(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
        const std::size_t found = window.find(std::string_view(pattern.data(), static_cast<std::size_t>(len)));
        const void* hit = found == std::string_view::npos ? nullptr : b + found;
        if (hit) return at + (static_cast<const char*>(hit) - b);
      } else {
        for (long s = 0; s <= stop; ++s) {
          const auto c0 = static_cast<unsigned char>(b[s]);
          if (c0 != first && c0 != other) continue;
          long k = 1;
          while (k < len && map[static_cast<unsigned char>(b[s + k])] == static_cast<unsigned char>(folded[static_cast<std::size_t>(k)])) ++k;
          if (k == len) return at + s;
        }
      }
      // The next block overlaps by the pattern length - 1.
      at += stop + 1;
      if (++polls % 256 == 0) {
        WIN_SetProgress(static_cast<int>((at - start) * 100 / total), "Searching...");
        if (WIN_CheckBreak()) return -2;
      }
    }
    return -1;
  }
  // Backwards: blocks that end at the position, towards the range start.
  std::int64_t last = std::min(from, end - len);  // the last start allowed
  while (last >= start) {
    const std::int64_t blockEnd = std::min(last + len, end);
    const std::int64_t blockStart = std::max(start, blockEnd - static_cast<std::int64_t>(kFindBlock));
    FILE_Seek64(file, blockStart);
    const long n = FILE_Read(file, block.data(), static_cast<long>(blockEnd - blockStart));
    if (n < len) return -1;
    const long hit = LastMatch(block.data(), n, pattern, static_cast<long>(last - blockStart), map);
    if (hit >= 0) return blockStart + hit;
    if (blockStart == start) return -1;
    last = blockStart - 1;
    if (++polls % 256 == 0) {
      WIN_SetProgress(static_cast<int>((end - last) * 100 / total), "Searching...");
      if (WIN_CheckBreak()) return -2;
    }
  }
  return -1;
}
