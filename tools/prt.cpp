// Printing of windows: the job frame for file output, the whole content of
// a window, the CSV and ASCII conversion of its cells, and the printing of
// a command's window (the variable export).
#include "tools/prt.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/filecmd.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The file kind of print files (default extension ".lst", its own history).
constexpr int kPrintFileKind = 7;
// Draw passes asked of one slice of a window while it answers "resume".
constexpr int kDrawRetries = 1000;
// The longest a printout waits for the background work of its window (the
// analysis of a list) before it takes the window as it is.
constexpr std::uint32_t kDrawWaitMs = 120000;

struct PrtState {
  int printMode = 0;
  std::array<std::uint8_t, 8> page{};
  PrtKind kind = PrtKind::File;
  std::uint8_t fileFormat = kPrtAsciiEnhanced;
  std::string fileName = "kvn.lst";
  int columns = 0;  // packed
  int lines = 0;    // no paging
  bool plainExport = false;
};
PrtState g_prt;
void PrtReset() { g_prt = PrtState{}; }
KvnResetRegistration g_prtReset(PrtReset);

// Restores the print mode also when printing is abandoned by an error.
class PrintModeScope {
 public:
  explicit PrintModeScope(int mode) : saved_(g_prt.printMode) { g_prt.printMode = mode; }
  ~PrintModeScope() { g_prt.printMode = saved_; }
  PrintModeScope(const PrintModeScope&) = delete;
  PrintModeScope& operator=(const PrintModeScope&) = delete;

 private:
  int saved_;
};

}  // namespace

void PRT_PrintActiveWindow() {}

void PRT_PrintWithMode(bool whole) {
  PrintModeScope mode(2);
  if (whole)
    PRT_PrintWindowContent();
  else
    PRT_PrintWindow();
}

int PRT_PrintMode() { return g_prt.printMode; }

void PRT_DialogAnswer(const std::uint8_t* answer, std::size_t length) {
  if (!answer || length < 1 + g_prt.page.size() || answer[0] != 1) return;  // cancelled or short
  std::copy(answer + 1, answer + 1 + g_prt.page.size(), g_prt.page.begin());
}

const std::array<std::uint8_t, 8>& PRT_PageParameters() { return g_prt.page; }

// ---- Print targets ---------------------------------------------------------------------------------

PrtKind PRT_CurrentKind() { return g_prt.kind; }
std::uint8_t PRT_FileFormat() { return g_prt.fileFormat; }
const std::string& PRT_FileName() { return g_prt.fileName; }
int PRT_PageColumns() { return g_prt.columns; }
int PRT_PageLines() { return g_prt.lines; }
bool PRT_PlainExportMode() { return g_prt.plainExport; }

namespace {

const char* FormatShortName(std::uint8_t code) {
  switch (code) {
    case kPrtAsciiEnhanced: return "ASCIIE";
    case kPrtAscii: return "ASCII";
    case kPrtAsciiPaged: return "ASCIIP";
    case kPrtCsv: return "CSV";
    case kPrtWordStar: return "WS";
    case kPrtWordStarSpecial: return "WSX";
    default: return "";
  }
}

// ---- CSV ------------------------------------------------------------------------------------------------

// Text classes of the cell attributes: graphic cells (attributes 0xF0 and
// above) separate fields; every other attribute is plain text.
constexpr std::uint32_t kClassDoubleSecond = 0x08, kClassDump = 0x10, kClassBlank = 0x20, kClassLineDraw = 0x40,
                        kClassGraphic = 0x80, kClassLineDraw2 = 0x100, kClassNoHex = 0x200;
std::uint32_t TextClass(std::uint32_t cell) {
  const std::uint32_t attribute = (cell >> 8) & 0xFF;
  return attribute >= 0xF0 ? kClassGraphic : 0;
}
std::uint8_t Char(std::uint32_t cell) { return static_cast<std::uint8_t>(cell & 0xFF); }

bool IsSeparator(std::uint32_t cell) {
  const std::uint32_t c = TextClass(cell);
  const std::uint8_t ch = Char(cell);
  if (c & (kClassGraphic | kClassDoubleSecond | kClassBlank | kClassLineDraw2)) return true;
  if ((c & kClassLineDraw) && ch < 32) return true;
  if (c & kClassDump) return false;
  return ch == ',' || ch < 33 || ch > 126;
}
bool Printable(std::uint32_t cell) { return !IsSeparator(cell); }

void CsvLine(const std::uint32_t* row, int columns, std::uint32_t flags, std::string& out) {
  const bool hex = flags & kPrtFlagHex;
  const bool blanks = flags & kPrtFlagBlanksInFields;
  const std::size_t lineStart = out.size();
  int i = 0;
  while (i < columns) {
    if (IsSeparator(row[i])) {
      ++i;
      continue;
    }
    const std::uint32_t cls = TextClass(row[i]);
    const std::uint8_t first = Char(row[i]);
    const bool number = !(cls & kClassDump) &&
                        (std::isdigit(first) ||
                         (hex && first >= 'A' && first <= 'F' && !(cls & (kClassDump | kClassNoHex))));
    if (number) {
      if (hex) out += "0x";
      for (; i < columns && !IsSeparator(row[i]); ++i) {
        const std::uint8_t ch = Char(row[i]);
        if (ch >= 'z' && ch <= '~') {  // ends the number and is dropped
          ++i;
          break;
        }
        out += static_cast<char>(ch);
      }
    } else {
      out += '"';
      while (i < columns) {
        if (IsSeparator(row[i])) {
          // A single blank before a printable character stays in the field.
          if (blanks && Char(row[i]) == ' ' && i + 1 < columns && Printable(row[i + 1])) {
            out += ' ';
            ++i;
            continue;
          }
          break;
        }
        const char ch = static_cast<char>(Char(row[i]));
        if (ch == '"') out += '"';
        out += ch;
        ++i;
      }
      out += '"';
    }
    out += ',';
  }
  if (out.size() > lineStart && out.back() == ',') out.pop_back();
  out += '\n';
}

// ---- ASCII ------------------------------------------------------------------------------------------------

char AsciiChar(std::uint32_t cell) {
  const std::uint32_t attribute = (cell >> 8) & 0xFF;
  const std::uint8_t ch = Char(cell);
  const bool star = attribute >= 0xC0 && attribute <= 0xC3;
  const bool pair = attribute == 0x0C || attribute == 0x0D || attribute == 0x56 || attribute == 0x57 ||
                    attribute == 0xCA || attribute == 0xCB || attribute == 0xDC || attribute == 0xDD;
  if (attribute >= 0xF0 || star || pair || ch < 32 || ch > 126) return '*';
  return static_cast<char>(ch);
}

}  // namespace

std::string PRT_ConvertCells(const std::uint32_t* cells, int stride, int lines, int columns, std::uint8_t format,
                             std::uint32_t windowFlags) {
  std::string out;
  if (!cells || lines <= 0 || columns <= 0) return out;
  int emptyLines = 0;
  for (int l = 0; l < lines; ++l) {
    const std::uint32_t* row = cells + static_cast<std::ptrdiff_t>(l) * stride;
    if (format == kPrtCsv) {
      CsvLine(row, columns, windowFlags, out);
      continue;
    }
    // The ASCII forms: empty lines are written only before the next line
    // that has text.
    std::string line;
    for (int c = 0; c < columns; ++c) {
      // The enhanced form writes cells that hold no character (never drawn)
      // as blanks.
      const bool empty = format == kPrtAsciiEnhanced && Char(row[c]) == 0 && ((row[c] >> 8) & 0xFF) < 0xF0;
      line += empty ? ' ' : AsciiChar(row[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) {
      ++emptyLines;
      continue;
    }
    out.append(static_cast<std::size_t>(emptyLines), '\n');
    emptyLines = 0;
    out += line;
    out += '\n';
  }
  return out;
}

std::string PRT_StepFileName(std::string_view name) {
  std::string s(name);
  std::size_t base = s.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  std::size_t k = s.size();
  while (k > base && !std::isdigit(static_cast<unsigned char>(s[k - 1]))) --k;
  // The carry runs through the digits; past the first digit of the run it
  // stops (99 becomes 00).
  while (k > base && std::isdigit(static_cast<unsigned char>(s[k - 1]))) {
    char& d = s[k - 1];
    if (d != '9') {
      ++d;
      break;
    }
    d = '0';
    --k;
  }
  return s;
}

// ---- The job --------------------------------------------------------------------------------------

namespace {

// One printout to a file: the file is written beside its place under a
// temporary name and takes the place of the old one only when everything
// was written and closed, so that a failing job leaves no half-written
// file behind.
class FileJob {
 public:
  FileJob() : target_(g_prt.fileName), temp_(target_ + ".$$$") {
    g_prt.plainExport = g_prt.fileFormat == kPrtCsv;
    WIN_StateMessage("Saving to file...");
    file_ = FILE_Open(temp_.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | kFileErrorMask);
    if (!file_) Fail();
  }
  ~FileJob() {
    g_prt.plainExport = false;
    if (file_) {
      file_->mode &= ~kFileErrorMask;
      FILE_Close(file_);
      FILE_Delete(temp_.c_str(), 0);
    }
  }
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;

  void Append(std::string_view bytes) { buffer_.append(bytes); }

  void End() {
    g_prt.plainExport = false;
    if (!buffer_.empty() && FILE_Write(file_, buffer_.data(), static_cast<long>(buffer_.size())) !=
                                static_cast<long>(buffer_.size()))
      Fail();
    BufferedFile* written = std::exchange(file_, nullptr);
    try {
      if (FILE_Close(written) != 0) throw 0;
    } catch (...) {
      const std::string key = FILE_LastErrorKey();
      FILE_Delete(temp_.c_str(), 0);
      WIN_Error(key.c_str());
    }
    COM_BackupFile(target_.c_str());
    if (FILE_Stat(target_.c_str(), 0) != -1 && FILE_Delete(target_.c_str(), 0) != 1) {
      const std::string key = FILE_LastErrorKey();
      FILE_Delete(temp_.c_str(), 0);
      WIN_Error(key.c_str());
    }
    if (FILE_Rename(temp_.c_str(), target_.c_str(), 0) != 1) {
      const std::string key = FILE_LastErrorKey();
      FILE_Delete(temp_.c_str(), 0);
      WIN_Error(key.c_str());
    }
    WIN_Message("printout send to: file " + target_ + " (" + FormatShortName(g_prt.fileFormat) + ")");
    g_prt.fileName = PRT_StepFileName(g_prt.fileName);
  }

 private:
  [[noreturn]] void Fail() { WIN_Error(FILE_LastErrorKey()); }

  std::string target_;
  std::string temp_;
  BufferedFile* file_ = nullptr;
  std::string buffer_;
};

// Draws the window until its handler has finished the pass.  A window that
// waits for work done in the background (the idle handlers of the main
// loop, which do not run while the printout does, such as the context
// tracking of a list) gets that work run between its passes, until the
// passes or the time run out or the user breaks (the callers see the break).
int DrawWindow(WindowRecord& w) {
  int status = 0;
  const std::uint32_t start = OS_GetTimeMs();
  for (int k = 0; k < kDrawRetries; ++k) {
    WIN_SetCurrent(&w);
    status = w.draw(w);
    if (status != 3 && status != 4) break;
    if (OS_GetTimeMs() - start > kDrawWaitMs || WIN_CheckBreak()) break;
    SYS_RunIdle();
  }
  return status;
}

// Converts count buffer lines from line first on, with the left-header
// columns on view before the body columns.
std::string ConvertLines(WindowRecord& w, int first, int count, int bodyColumns, std::uint8_t format,
                         std::uint32_t flags) {
  const int left = std::clamp<int>(w.geometry.shownLeft, 0, w.bufferLeft);
  const std::uint32_t* start =
      w.cells.data() + static_cast<std::ptrdiff_t>(first) * w.bufferWidth + (w.bufferLeft - left);
  return PRT_ConvertCells(start, w.bufferWidth, count, left + bodyColumns, format, flags);
}

// One column slice of the whole content, from its top, slice by slice of
// the window's height; after the first slice only the lines that scrolling
// brought in.  The header lines on view come first, the header columns on
// view begin every line.  False when the user broke off.
bool ColumnSlice(WindowRecord& w, int columns, std::uint8_t format, std::uint32_t flags, std::string& out) {
  const int bodyLines = std::max(w.bufferHeight - w.bufferTop, 0);
  const int headerLines = std::clamp<int>(w.geometry.shownTop, 0, w.bufferTop > 0 ? w.bufferTop - 1 : 0);
  int visible = std::min<int>(w.geometry.height - w.geometry.shownTop, bodyLines);
  if (visible <= 0) visible = bodyLines;
  w.geometry.scrollLine = 0;
  int status = DrawWindow(w);
  // A window shown smaller than its content: when the whole content fits
  // the buffer, it is drawn in one piece.
  if (w.contentHeight > visible && w.contentHeight <= bodyLines) {
    visible = w.contentHeight;
    w.geometry.height = static_cast<std::int16_t>(visible + w.geometry.shownTop);
    status = DrawWindow(w);
  }
  out += ConvertLines(w, w.bufferTop - headerLines, headerLines + visible, columns, format, flags);
  while (status == 2) {
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return false;
    }
    const std::int32_t old = w.geometry.scrollLine;
    const std::int32_t last = std::max<std::int32_t>(w.contentHeight - visible, 0);
    const std::int32_t next = std::min<std::int32_t>(old + visible, last);
    if (next <= old) break;
    w.geometry.scrollLine = next;
    status = DrawWindow(w);
    const int fresh = std::min<int>(next - old, visible);
    out += ConvertLines(w, w.bufferTop + visible - fresh, fresh, columns, format, flags);
  }
  return true;
}

// The whole content of the window: the slice of its first columns from top
// to bottom, then, while the content goes on to the right, the same for
// the next columns, as many as the window shows.
std::string WindowContent(WindowRecord& w, std::uint8_t format, std::uint32_t flags) {
  const int bodyWidth = std::max(w.bufferWidth - w.bufferLeft, 0);
  const int pageColumns = g_prt.columns ? g_prt.columns : kPrtPackedColumns;
  const int columns = std::min(bodyWidth, pageColumns);
  // The window's width holds the header columns on view besides the body.
  const int left = std::clamp<int>(w.geometry.shownLeft, 0, w.bufferLeft);
  w.geometry.width = static_cast<std::int16_t>(std::min(left + columns, 0x7FFF));
  std::string out;
  for (std::int32_t column = 0;; column += columns) {
    w.geometry.scrollColumn = column;
    if (!ColumnSlice(w, columns, format, flags, out)) break;
    if (columns <= 0 || w.contentWidth - column <= columns || column >= kWinScrollMax - columns) break;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
  }
  return out;
}

}  // namespace

void PRT_PrintWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || g_prt.kind != PrtKind::File) return;  // the other outputs come with the printer support
  FileJob job;
  // What the window shows now: the header lines and columns on view and the
  // visible part of the body, drawn afresh.
  DrawWindow(*w);
  const int shownTop = std::clamp<int>(w->geometry.shownTop, 0, w->bufferTop > 0 ? w->bufferTop - 1 : 0);
  const int shownLeft = std::clamp<int>(w->geometry.shownLeft, 0, w->bufferLeft);
  const int bodyLines = std::clamp<int>(w->geometry.height - shownTop, 0, std::max(w->bufferHeight - w->bufferTop, 0));
  const int bodyColumns =
      std::clamp<int>(w->geometry.width - shownLeft, 0, std::max(w->bufferWidth - w->bufferLeft, 0));
  const int pageColumns = g_prt.columns ? g_prt.columns : kPrtPackedColumns;
  job.Append(ConvertLines(*w, w->bufferTop - shownTop, shownTop + bodyLines, std::min(bodyColumns, pageColumns),
                          g_prt.fileFormat, 0));
  job.End();
}

void PRT_PrintWindowContent() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  // The window is scrolled through for the printout and shown as it was
  // afterwards.
  struct Restore {
    WindowRecord& w;
    WindowGeometry saved;
    ~Restore() {
      w.geometry = saved;
      WIN_InvalidateContents(w);
    }
  } restore{*w, w->geometry};
  PRT_PrintWindowContentOf(*w);
}

void PRT_WindowPrint(WindowRecord& window) {
  WIN_SetCurrent(&window);
  PRT_PrintWindow();
}

void PRT_WindowPrintAll(WindowRecord& window) {
  WIN_SetCurrent(&window);
  PRT_PrintWindowContent();
}

void PRT_PrintWindowContentOf(WindowRecord& window) {
  WIN_PrintState() = 0;
  if (g_prt.kind != PrtKind::File) return;  // the other outputs come with the printer support
  FileJob job;
  job.Append(WindowContent(window, g_prt.fileFormat, 0));
  job.End();
}

int PRT_PrintCommandOutput() {
  if (CBF_ExecutionMode() == kCbfPreview) return 0;
  // The formats of file output are all rendered here: the display's print
  // dialog is never asked for them.
  WIN_PrintState() = 1;
  return 0;
}

int PRT_ExportToFile() {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kPrintFileKind | kCbfFileDefaultKvn);
  if (CBF_ExecutionMode() == kCbfPreview) return 0;
  g_prt.fileName = path;
  g_prt.fileFormat = kPrtCsv;
  g_prt.kind = PrtKind::File;
  return PRT_PrintCommandOutput();
}

PrtCommandOutputScope::~PrtCommandOutputScope() {
  if (armed_) WIN_PrintState() = 0;
}

void PRT_FinishCommandOutput() {
  const int state = std::exchange(WIN_PrintState(), 0);
  if (state != 2) return;
  WindowRecord* w = WIN_Current();
  if (!w || w->kind != kWinKindPrint) return;
  // The window goes whether or not its printout succeeds.
  struct Closer {
    WindowRecord* w;
    ~Closer() { WIN_Close(*w); }
  } closer{w};
  PRT_PrintWindowContentOf(*w);
}
