// Printing of windows: the job frame for file output, the whole content of
// a window, the CSV and ASCII conversion of its cells, and the printing of
// a command's window (the variable export).
#include "tools/prt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/wincmd.h"
#include "core/filecmd.h"
#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "tools/prtdrivers.h"
#include "trace/display/chartwin.h"
#include "views/dislist.h"
#include "views/dump.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winsel.h"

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
  // A printout that waits for the display's print dialog: the hardcopy,
  // a window (its number and record), or a command line run again.
  bool pendingHardcopy = false;
  int pendingWindow = -1;
  const WindowRecord* pendingRecord = nullptr;
  std::string keptLine;
  PrtKind kind = PrtKind::File;
  std::uint8_t fileFormat = kPrtAsciiEnhanced;
  std::string fileName = "kvn.lst";
  int columns = 0;  // packed
  int lines = 0;    // no paging
  bool plainExport = false;
  bool listsLoaded = false;
  bool psLoaded = false;
  std::vector<PrintMode> psModels;  // the printer list of the prolog
  PrintTarget printer, file, clipboard;  // the current target of each kind
  int offsetColumns = 0;
  int offsetLines = 0;
  std::string openName;  // the file of PRinTer.OPEN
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

// The display could not show its print dialog: as cancelled.
void PrintDialogEnded(int) { PRT_DisplayPrintDone(false, {}); }

}  // namespace


int PRT_PrintMode() { return g_prt.printMode; }

void PRT_DialogAnswer(const std::uint8_t* answer, std::size_t length) {
  // The dialog has answered: its completion, kept for a display that could
  // not show it, is no longer wanted.
  if (SCR_DialogCompletion() == &PrintDialogEnded) SCR_EndDialog({});
  std::array<std::uint8_t, 8> page{};
  const bool accepted = answer && length >= 1 + page.size() && answer[0] == 1;  // else cancelled or short
  if (accepted) std::copy(answer + 1, answer + 1 + page.size(), page.begin());
  PRT_DisplayPrintDone(accepted, page);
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

// ---- CSV ------------------------------------------------------------------------------------------------

// Text classes of the cell attributes: graphic cells (attributes 0xF0 and
// above) separate fields; every other attribute is plain text.
constexpr std::uint32_t kClassDoubleSecond = 0x08, kClassDump = 0x10, kClassBlank = 0x20, kClassLineDraw = 0x40,
                        kClassGraphic = 0x80, kClassLineDraw2 = 0x100, kClassNoHex = 0x200;
// The characters of the dump windows' text columns (attributes 0x70 to
// 0x77) are bytes: those outside 32-126 show as '.'.
bool DumpText(std::uint32_t attribute) { return attribute >= 0x70 && attribute <= 0x77; }
std::uint32_t TextClass(std::uint32_t cell) {
  const std::uint32_t attribute = (cell >> 8) & 0xFF;
  if (attribute >= 0xF0) return kClassGraphic;
  return DumpText(attribute) ? kClassDump : 0;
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
        const std::uint8_t byte = Char(row[i]);
        const char ch = (TextClass(row[i]) & kClassDump) && (byte < 32 || byte > 126) ? '.' : static_cast<char>(byte);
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

// ---- WordStar -------------------------------------------------------------------------------------------

// The IBM PC line-drawing codes of the window's line-drawing characters.
constexpr std::uint8_t kIbmLines[32] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5,
                                        0xC9, 0xCD, 0xBA, 0x11, 0x10, 0x1E, 0x1F, 0xB0, 0xDB, 0xD5, 0xC4,
                                        0xB8, 0xB3, 0xD4, 0xBE, 0xC6, 0xB5, 0xCD, 0xBA, 0xC4, 0xFA};

// The WordStar class of an attribute: blank for the last 32 (graphic
// cells), plain text otherwise.
std::uint8_t WordStarClass(std::uint32_t attribute) { return attribute >= 0xE0 ? 0 : 0x40; }

void WordStarLine(const std::uint32_t* row, int columns, bool special, std::string& out) {
  std::string line;
  for (int c = 0; c < columns; ++c) {
    const std::uint32_t attribute = (row[c] >> 8) & 0xFF;
    std::uint8_t ch = Char(row[c]);
    const std::uint8_t cls = WordStarClass(attribute);
    if (cls == 0 || ch == 255 || ch == 0) ch = ' ';
    if (ch < 32) ch = kIbmLines[ch];
    if (ch < 32 || ch > 127) {
      line += '\x1b';
      line += static_cast<char>(ch);
      line += '\x1c';
    } else if (special && ch == ' ' && (cls & 0x0F) >= 4) {
      line += "\x1b\xb1\x1c";
    } else {
      line += static_cast<char>(ch);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out += line;
  out += "\r\n";
}

// One line in a text format, with its line end; an empty line of the
// ASCII forms is just the line end.
std::string ConvertLine(const std::uint32_t* row, int columns, std::uint8_t format, std::uint32_t flags) {
  std::string out;
  if (format == kPrtCsv) {
    CsvLine(row, columns, flags, out);
    return out;
  }
  if (format == kPrtWordStar || format == kPrtWordStarSpecial) {
    WordStarLine(row, columns, format == kPrtWordStarSpecial, out);
    return out;
  }
  for (int c = 0; c < columns; ++c) {
    // The enhanced form writes cells that hold no character (never drawn)
    // as blanks.
    const std::uint8_t ch = Char(row[c]);
    if (format == kPrtAsciiEnhanced && (TextClass(row[c]) & kClassDump)) {
      out += ch >= 32 && ch <= 126 ? static_cast<char>(ch) : '.';
      continue;
    }
    const bool graphic = ((row[c] >> 8) & 0xFF) >= 0xF0;
    const bool empty = format == kPrtAsciiEnhanced && ch == 0 && !graphic;
    // The enhanced form writes a graphic cell as '#', plain ASCII as '*'.
    out += empty ? ' ' : graphic && format == kPrtAsciiEnhanced ? '#' : AsciiChar(row[c]);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  return out;
}

}  // namespace

std::string PRT_ConvertCells(const std::uint32_t* cells, int stride, int lines, int columns, std::uint8_t format,
                             std::uint32_t windowFlags) {
  std::string out;
  if (!cells || lines <= 0 || columns <= 0) return out;
  int emptyLines = 0;
  for (int l = 0; l < lines; ++l) {
    const std::string line = ConvertLine(cells + static_cast<std::ptrdiff_t>(l) * stride, columns, format, windowFlags);
    // The ASCII forms: empty lines are written only before the next line
    // that has text.
    if (line == "\n" && format != kPrtCsv) {
      ++emptyLines;
      continue;
    }
    out.append(static_cast<std::size_t>(emptyLines), '\n');
    emptyLines = 0;
    out += line;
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

// ---- Targets ----------------------------------------------------------------------------------------

namespace {

PrintMode BuiltInFormat(std::uint8_t code, const char* shortName, const char* longName, int columns, int lines) {
  PrintMode m;
  m.params = {code, 0, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(lines), 1, 1, 0, 0, 1, 1};
  m.shortName = shortName;
  m.longName = longName;
  return m;
}

std::vector<PrintMode> BuiltInFormats() {
  return {BuiltInFormat(kPrtAsciiEnhanced, "ASCIIE", "ASCII ENHANCED", 0, 0),
          BuiltInFormat(kPrtAscii, "ASCII", "ASCII", 0, 0),
          BuiltInFormat(kPrtAsciiPaged, "ASCIIP", "ASCII PAGED", 80, 66),
          BuiltInFormat(kPrtCsv, "CSV", "Comma Separated Value", 0, 0),
          BuiltInFormat(kPrtWordStar, "WS", "WORDSTAR", 80, 66),
          BuiltInFormat(kPrtWordStarSpecial, "WSX", "WORDSTAR SPECIAL", 80, 66)};
}

constexpr std::size_t kListMax = 49;
constexpr std::size_t kRequestMax = 16384;  // one driver request, and the job buffer
constexpr std::size_t kRequestRoom = 1201;  // a line's worth kept free in a print-stream request

// The printer drivers that other layers registered.
std::vector<DriverEntry>& RegisteredPrinters() {
  static std::vector<DriverEntry> entries;
  return entries;
}

bool IsPrinterDriver(DriverEntry e) {
  if (e == &DRV_PrinterRaw || e == &DRV_PrinterNec || e == &DRV_PrinterLj || e == &DRV_PrinterPs) return true;
  const std::vector<DriverEntry>& more = RegisteredPrinters();
  return e && std::find(more.begin(), more.end(), e) != more.end();
}

// A driver-form request to the slot; the reply.
std::vector<std::uint8_t> CallDriver(int slot, const std::vector<std::uint8_t>& ops, std::size_t replyRoom = 64) {
  std::vector<std::uint8_t> request(ops.size() + 3, 0);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(ops.size()));
  std::copy(ops.begin(), ops.end(), request.begin() + 2);
  std::vector<std::uint8_t> reply(replyRoom + 2, 0);
  DRV_CallSlot(slot, request, reply);
  const std::size_t n = DrvReplyLength(reply);
  return std::vector<std::uint8_t>(reply.begin() + 2, reply.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}

PrintTarget Target(std::uint32_t slotFlags, const PrintMode& mode) {
  PrintTarget t;
  t.slotFlags = slotFlags;
  t.mode = mode;
  return t;
}

}  // namespace

void PRT_RegisterPrinterDriver(DriverEntry entry) {
  std::vector<DriverEntry>& more = RegisteredPrinters();
  if (entry && std::find(more.begin(), more.end(), entry) == more.end()) more.push_back(entry);
}

std::vector<PrintTarget> PRT_TargetList(PrtKind kind) {
  std::vector<PrintTarget> list;
  if (kind == PrtKind::Clipboard) {
    const std::vector<PrintMode> formats = BuiltInFormats();
    list.push_back(Target(kPrtRenderedHere, formats[0]));
    list.push_back(Target(kPrtRenderedHere, formats[3]));
    return list;
  }
  if (kind != PrtKind::Printer) {
    for (const PrintMode& m : BuiltInFormats()) list.push_back(Target(kPrtRenderedHere, m));
    for (const PrintMode& m : g_prt.psModels) {
      if (list.size() >= kListMax) break;
      list.push_back(Target(kPrtRenderedHere, m));
    }
    return list;
  }
  int position = 0;
  for (int slot = 8; slot < kDrvSlots; ++slot) {
    if (!IsPrinterDriver(DRV_SlotEntry(slot))) continue;
    ++position;
    const std::vector<std::uint8_t> cap = CallDriver(slot, {kDrvOpCapability}, 4096);
    std::vector<PrintTarget> entries;
    for (std::size_t at = 64; at + 64 <= cap.size(); at += 64) {
      PrintMode m;
      std::copy(cap.begin() + static_cast<std::ptrdiff_t>(at), cap.begin() + static_cast<std::ptrdiff_t>(at + 16),
                m.params.begin());
      auto text = [&](std::size_t from, std::size_t size) {
        const char* p = reinterpret_cast<const char*>(cap.data() + from);
        return std::string(p, strnlen(p, size));
      };
      m.shortName = text(at + 16, 15);
      m.longName = text(at + 32, 31);
      // Bit 7 of the flags: the display prints this mode with its own dialog.
      const std::uint32_t display = (m.params[1] & 0x80) ? kPrtDisplayPrints : 0;
      entries.push_back(Target(static_cast<std::uint32_t>(slot) | display, m));
    }
    // A driver without modes prints the PostScript of the printer list.
    if (entries.empty())
      for (const PrintMode& m : g_prt.psModels) entries.push_back(Target(static_cast<std::uint32_t>(slot) | kPrtRenderedHere, m));
    for (PrintTarget& e : entries) {
      if (list.size() >= kListMax) break;
      const bool repeated = std::any_of(list.begin(), list.end(), [&](const PrintTarget& t) {
        return t.mode.shortName == e.mode.shortName;
      });
      if (repeated) e.uniqueName = e.mode.shortName + "-" + std::to_string(position);
      list.push_back(e);
    }
  }
  return list;
}

namespace {

PrintTarget& CurrentOf(PrtKind kind) {
  switch (kind) {
    case PrtKind::Printer: return g_prt.printer;
    case PrtKind::Clipboard: return g_prt.clipboard;
    default: return g_prt.file;
  }
}

// Makes the target current for its kind: its page size comes with it.
void MakeCurrent(PrtKind kind, const PrintTarget& target) {
  CurrentOf(kind) = target;
  if (kind == PrtKind::File || kind == PrtKind::OpenFile) g_prt.fileFormat = target.mode.params[0];
  g_prt.columns = target.mode.params[2];
  g_prt.lines = target.mode.params[3];
}

void SelectFileFormat(std::uint8_t code) {
  for (const PrintTarget& t : PRT_TargetList(PrtKind::File))
    if (t.mode.params[0] == code) {
      MakeCurrent(PrtKind::File, t);
      return;
    }
}

// The lists are loaded at the first PRinTer command or printout.
void LoadLists() {
  if (g_prt.listsLoaded) return;
  g_prt.listsLoaded = true;
  PS_LoadPrinterList();
  const std::vector<PrintTarget> clip = PRT_TargetList(PrtKind::Clipboard);
  g_prt.clipboard = clip.front();
  const std::vector<PrintTarget> files = PRT_TargetList(PrtKind::File);
  MakeCurrent(PrtKind::File, files.front());
  g_prt.kind = PrtKind::File;
  const std::vector<PrintTarget> printers = PRT_TargetList(PrtKind::Printer);
  if (!printers.empty()) {
    MakeCurrent(PrtKind::Printer, printers.front());
    g_prt.kind = PrtKind::Printer;
  }
}

// The selection as the messages show it.
std::string SelectionText() {
  switch (g_prt.kind) {
    case PrtKind::Printer: return "printer (" + g_prt.printer.mode.shortName + ")";
    case PrtKind::Clipboard: return "clipboard (" + g_prt.clipboard.mode.shortName + ")";
    case PrtKind::OpenFile:
      return "open-file " + std::string(STR_BaseName(g_prt.openName.c_str())) + " (" + g_prt.file.mode.shortName + ")";
    default: return "file " + g_prt.fileName + " (" + g_prt.file.mode.shortName + ")";
  }
}

// ---- Output -------------------------------------------------------------------------------------------
// Where the bytes of a job go: buffered, then to the printer's slot, the
// file, the open file or the clipboard.  After an error nothing more is
// written.

// The PostScript state of a job.
struct PsState {
  int pages = 0;
  int column = 0;
  int lines = 0;
  bool stringOpen = false;
  bool pending = false;
  std::uint16_t attribute = 0x5e;
  std::string overlay;             // characters over graphic cells, by column
  std::size_t lastCommand = std::string::npos;  // where the last command line begins
  bool lastGraphic = false;                      // that line draws the last graphic cell
};

class Output {
 public:
  Output(PrtKind kind, const PrintTarget& target) : kind_(kind), target_(target) {}
  ~Output() {
    if (temp_ && FILE_IsOpen(temp_)) {
      temp_->mode &= ~kFileErrorMask;
      FILE_Close(temp_);
      FILE_Delete(tempName_.c_str(), 0);
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  PrtKind kind() const { return kind_; }
  const PrintTarget& target() const { return target_; }
  std::uint8_t Code() const { return target_.mode.params[0]; }
  bool PostScript() const { return (Code() & 0x80) != 0; }
  bool Stream() const { return kind_ == PrtKind::Printer && !(target_.slotFlags & kPrtRenderedHere); }
  int Slot() const { return static_cast<int>(target_.slotFlags & 0xFF); }
  bool Failed() const { return error_ != 0; }
  PsState& ps() { return ps_; }
  int& deferred() { return deferred_; }
  int& pageLines() { return pageLines_; }

  // Opens the output (the job begin).
  void Open() {
    switch (kind_) {
      case PrtKind::Clipboard:
        WIN_StateMessage("Copying to clipboard...");
        SCR_PutClipboardText(0, "");
        break;
      case PrtKind::Printer:
        WIN_StateMessage("Printing...");
        if (Stream())
          Request({10, Code(), 8, 0});
        else
          Request({8, 0});
        break;
      default: {
        WIN_StateMessage("Saving to file...");
        // The file is written beside its place under a temporary name and
        // takes the place of the old one only when all was written, so a
        // failing job leaves no half-written file behind.
        target_name_ = kind_ == PrtKind::OpenFile ? g_prt.openName : g_prt.fileName;
        tempName_ = target_name_ + ".$$$";
        temp_ = FILE_OpenAs(tempName_.c_str(), kFileWrite | kFileCreate | kFileStartEmpty | kFileErrorMask,
                            target_name_.c_str());
        if (!temp_) WIN_Error(FILE_LastErrorKey());
        break;
      }
    }
    buffer_.reserve(kRequestMax);
    if (PostScript()) PS_CopyProlog();
  }

  void Append(std::string_view bytes) {
    if (error_) return;
    if (buffer_.size() + bytes.size() + 2 >= kRequestMax) Flush();
    while (!error_ && bytes.size() + 2 >= kRequestMax) {
      const std::size_t piece = kRequestMax - 3;
      buffer_.assign(bytes.substr(0, piece));
      Flush();
      bytes.remove_prefix(piece);
    }
    if (!error_) buffer_.append(bytes);
  }

  // The bytes written so far that are still buffered (the last drawing
  // command of PostScript is taken back from here).
  std::string& buffer() { return buffer_; }

  void Flush() {
    // What was flushed cannot be taken back.
    ps_.lastCommand = std::string::npos;
    ps_.lastGraphic = false;
    if (error_ || buffer_.empty()) {
      buffer_.clear();
      return;
    }
    switch (kind_) {
      case PrtKind::Clipboard: SCR_PutClipboardText(1, buffer_); break;
      case PrtKind::Printer: {
        std::vector<std::uint8_t> ops{16};
        ops.insert(ops.end(), buffer_.begin(), buffer_.end());
        Request(ops);
        break;
      }
      default:
        if (FILE_Write(temp_, buffer_.data(), static_cast<long>(buffer_.size())) != static_cast<long>(buffer_.size()))
          FileFailed();
        break;
    }
    buffer_.clear();
  }

  // Sends a print-stream or PostScript request; a reply of any length is
  // the printer's failure.
  void Request(const std::vector<std::uint8_t>& ops) {
    if (error_) return;
    const std::vector<std::uint8_t> reply = CallDriver(Slot(), ops);
    if (!reply.empty()) error_ = reply.size() >= 2 ? LoadU16LE(reply.data()) : 1;
    if (error_ == 0 && !reply.empty()) error_ = 1;
  }

  // The job end: the trailer, the last bytes, the close.
  void Close() {
    if (PostScript()) PS_WriteTrailer();
    Flush();
    switch (kind_) {
      case PrtKind::Clipboard:
        SCR_PutClipboardText(2, "");
        WIN_Message("printout send to: " + SelectionText());
        break;
      case PrtKind::Printer:
        if (!error_) WIN_Message("printout send to: " + SelectionText());
        Request(Stream() ? std::vector<std::uint8_t>{9, 0} : std::vector<std::uint8_t>{9});
        if (error_) WIN_Error("#prt_error");
        break;
      default: CloseFile(); break;
    }
  }

  void PS_CopyProlog();
  void PS_WriteTrailer();

 private:
  [[noreturn]] void FileFailed() {
    error_ = 1;
    WIN_Error(FILE_LastErrorKey());
  }

  void CloseFile() {
    BufferedFile* written = std::exchange(temp_, nullptr);
    try {
      if (FILE_Close(written) != 0) throw 0;
    } catch (...) {
      const std::string key = FILE_LastErrorKey();
      FILE_Delete(tempName_.c_str(), 0);
      WIN_Error(key.c_str());
    }
    COM_BackupFile(target_name_.c_str());
    if (FILE_Stat(target_name_.c_str(), 0) != -1 && FILE_Delete(target_name_.c_str(), 0) != 1) {
      const std::string key = FILE_LastErrorKey();
      FILE_Delete(tempName_.c_str(), 0);
      WIN_Error(key.c_str());
    }
    if (FILE_Rename(tempName_.c_str(), target_name_.c_str(), 0) != 1) {
      const std::string key = FILE_LastErrorKey();
      FILE_Delete(tempName_.c_str(), 0);
      WIN_Error(key.c_str());
    }
    if (kind_ == PrtKind::File) {
      WIN_Message("printout send to: " + SelectionText());
      g_prt.fileName = PRT_StepFileName(g_prt.fileName);
    }
  }

  PrtKind kind_;
  PrintTarget target_;
  std::string buffer_;
  std::uint32_t error_ = 0;
  std::string target_name_;
  std::string tempName_;
  BufferedFile* temp_ = nullptr;
  PsState ps_;
  int deferred_ = 0;
  int pageLines_ = 0;
};

// The open file of PRinTer.OPEN (none between OPEN and CLOSE).
std::unique_ptr<Output> g_open;
void OpenReset() { g_open.reset(); }
KvnResetRegistration g_openReset(OpenReset);

// Ends the open file: its trailer and last bytes are written and it
// closes; the file format and file output become current again.
void EndOpenFile() {
  if (!g_open) return;
  std::unique_ptr<Output> open = std::move(g_open);
  g_prt.kind = PrtKind::File;
  open->Close();
}


// What a graphic cell of the window's buffer shows in text: -1 nothing (all
// the bytes of its graphic data zero), 0 a drawing; a chart window's cell
// may also hold a character (CHART_PrintCharacter).  A cell outside the
// window's graphic data is a drawing.
int GraphicCellText(const WindowRecord& w, const std::uint32_t* cell) {
  const std::size_t bpc = static_cast<std::size_t>(std::max(w.bytesPerCell, 0));
  const std::ptrdiff_t at = cell - w.cells.data();
  if (bpc == 0 || at < 0 || (static_cast<std::size_t>(at) + 1) * bpc > w.graphicCurrent.size()) return 0;
  const std::uint8_t* data = w.graphicCurrent.data() + static_cast<std::size_t>(at) * bpc;
  if (CHART_IsChartWindow(w)) return CHART_PrintCharacter(w, data);
  return std::all_of(data, data + bpc, [](std::uint8_t b) { return b == 0; }) ? -1 : 0;
}

class Job;
Job* g_job = nullptr;

// ---- Text formats ----------------------------------------------------------------------------------
std::string ConvertLine(const std::uint32_t* row, int columns, std::uint8_t format, std::uint32_t flags);

// ---- Print streams ---------------------------------------------------------------------------------

// Writes the text codes of the window's lines into print-stream requests.
class StreamWriter {
 public:
  explicit StreamWriter(Output& out) : out_(out) {}
  void Begin() {
    ops_ = {6, 5};
    for (int i = 0; i < g_prt.offsetLines; ++i) ops_.push_back(2);
  }
  void Line(const std::uint32_t* row, int columns, WindowRecord* window) {
    attribute_ = -1;
    if (g_prt.offsetColumns) {
      Attribute(0);
      Run(' ', g_prt.offsetColumns);
    }
    for (int c = 0; c < columns;) {
      const std::uint32_t cell = row[c];
      const int attribute = static_cast<int>((cell >> 8) & 0xFF);
      std::uint8_t ch = static_cast<std::uint8_t>(cell & 0xFF);
      // A graphic cell reaches a printer without dot graphics as its
      // character class, one with them as a graphic-cell record.
      if (attribute >= 0xF0 && Dots()) {
        if (window && window->graphicPrint && window->graphicPrint != &WIN_StubPrintCell) {
          Attribute(attribute);
          GraphicCell(row, c, window);
        } else {
          // Graphic cells of a window without graphics: their text.
          Attribute(0);
          Run(ch > ' ' && ch < 0x7F ? ch : ' ', 1);
        }
        ++c;
        continue;
      }
      if (attribute >= 0xF0) ch = ch > ' ' && ch < 0x7F ? ch : 0x80;
      if (ch == 0) ch = ' ';
      Attribute(attribute);
      int n = 1;
      while (c + n < columns && row[c + n] == cell) ++n;
      Run(ch, n);
      c += n;
    }
    ops_.push_back(2);
    if (ops_.size() + kRequestRoom >= kRequestMax) Flush();
  }
  void End() {
    ops_.push_back(4);
    ops_.push_back(7);
    ops_.push_back(0);
    out_.Request(ops_);
    ops_.clear();
  }

 private:
  void Attribute(int attribute) {
    if (attribute == attribute_) return;
    attribute_ = attribute;
    ops_.push_back(1);
    ops_.push_back(static_cast<std::uint8_t>(attribute));
  }
  void Run(std::uint8_t ch, int n) {
    while (n > 0) {
      const int k = std::min(n, 255);
      if (k >= 3) {
        ops_.insert(ops_.end(), {3, static_cast<std::uint8_t>(k), ch});
      } else {
        for (int i = 0; i < k; ++i) {
          if (ch <= 4) ops_.push_back(0);
          ops_.push_back(ch);
        }
      }
      n -= k;
    }
  }

  void Flush() {
    ops_.push_back(4);
    ops_.push_back(0);
    out_.Request(ops_);
    ops_ = {15};
  }
  const std::array<std::uint8_t, 16>& Mode() const { return out_.target().mode.params; }
  // The mode prints graphic cells as dots (parameter byte 7).
  bool Dots() const { return Mode()[7] == 1; }

  // One graphic cell as its record: the character code 0x80, then the
  // flag byte, the dot words of its planes and its character.  Bitmap
  // cells are the window's pixels scaled to the mode's dots and rows;
  // line cells, which no window here draws, carry no words.
  void GraphicCell(const std::uint32_t* row, int c, WindowRecord* window) {
    const std::uint32_t cell = row[c];
    const int attribute = static_cast<int>((cell >> 8) & 0xFF);
    std::uint8_t ch = static_cast<std::uint8_t>(cell & 0xFF);
    if (!(ch > ' ' && ch < 0x7F)) ch = 0;
    ops_.push_back(0x80);
    if (attribute < 0xF8) {
      ops_.push_back(static_cast<std::uint8_t>(0x08 | (ch ? 0x80 : 0)));
      if (ch) ops_.push_back(ch);
      return;
    }
    struct Captured {
      std::array<std::uint8_t, 16> rows{};
      int width = 0, count = 0;
      std::uint8_t ch = 0;
    } got;
    if (window && window->graphicPrint) {
      const std::size_t bpc = static_cast<std::size_t>(std::max(window->bytesPerCell, 0));
      const std::ptrdiff_t at = (row + c) - window->cells.data();
      const std::uint8_t* data = nullptr;
      if (bpc && at >= 0 && (static_cast<std::size_t>(at) + 1) * bpc <= window->graphicCurrent.size())
        data = window->graphicCurrent.data() + static_cast<std::size_t>(at) * bpc;
      WinPrintCellOutput sink;
      sink.context = &got;
      sink.bitmap = [](void* k, const std::uint8_t* rows, int width, int count) {
        auto* g = static_cast<Captured*>(k);
        g->count = std::clamp(count, 0, 16);
        g->width = std::clamp(width, 0, 8);
        std::copy(rows, rows + g->count, g->rows.begin());
      };
      sink.character = [](void* k, int, std::uint8_t cc) { static_cast<Captured*>(k)->ch = cc; };
      sink.column = c;
      sink.cellWidth = CHART_CellWidth(*window);
      sink.cellHeight = CHART_CellHeight(*window);
      sink.planeMask = window->graphicDataCode ? window->graphicDataCode : 1;
      sink.cellBytes = static_cast<int>(bpc);
      if (data) window->graphicPrint(&sink, c, 0, cell, data);
    }
    if (got.ch) ch = got.ch;
    // Pixel i of n covers the dots (n/2 + d*i)/n to (n/2 + d*(i+1))/n - 1,
    // the leftmost dot at bit d-1; source row k of a ends at printer row
    // (a/2 + f*k)/a - 1.
    const int d = std::clamp<int>(Mode()[8], 1, 32), f = std::clamp<int>(Mode()[9], 1, 32);
    const int n = got.width, a = got.count;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(f), 0);
    if (n > 0 && a > 0) {
      int source = 0;
      for (int r = 0; r < f; ++r) {
        while (source < a - 1 && r > (a / 2 + f * (source + 1)) / a - 1) ++source;
        std::uint32_t word = 0;
        const std::uint8_t pixels = got.rows[static_cast<std::size_t>(source)];
        for (int i = 0; i < n; ++i) {
          if (!(pixels & (0x80 >> i))) continue;
          for (int dot = (n / 2 + d * i) / n; dot <= (n / 2 + d * (i + 1)) / n - 1; ++dot)
            word |= std::uint32_t{1} << (d - 1 - dot);
        }
        words[static_cast<std::size_t>(r)] = word;
      }
    }
    const bool any = std::any_of(words.begin(), words.end(), [](std::uint32_t w) { return w != 0; });
    ops_.push_back(static_cast<std::uint8_t>(0x40 | (any ? 0x01 : 0) | (ch ? 0x80 : 0)));
    if (any) {
      // Runs of rows with dots: (count, first row, words), a repeat of
      // the word before as (n, 255), the plane's end as (0, 255).
      for (int r = 0; r < f;) {
        if (!words[static_cast<std::size_t>(r)]) {
          ++r;
          continue;
        }
        int end = r + 1;
        while (end < f && words[static_cast<std::size_t>(end)] &&
               words[static_cast<std::size_t>(end)] != words[static_cast<std::size_t>(end - 1)])
          ++end;
        ops_.push_back(static_cast<std::uint8_t>(end - r));
        ops_.push_back(static_cast<std::uint8_t>(r));
        for (int k = r; k < end; ++k) {
          const std::uint32_t w = words[static_cast<std::size_t>(k)];
          for (int b = 0; b < 4; ++b) ops_.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        }
        int same = 0;
        while (end + same < f && words[static_cast<std::size_t>(end + same)] == words[static_cast<std::size_t>(end - 1)])
          ++same;
        if (same) {
          ops_.push_back(static_cast<std::uint8_t>(same));
          ops_.push_back(255);
        }
        r = end + same;
      }
      ops_.push_back(0);
      ops_.push_back(255);
    }
    if (ch) ops_.push_back(ch);
    if (ops_.size() + kRequestRoom >= kRequestMax) Flush();
  }

  Output& out_;
  std::vector<std::uint8_t> ops_;
  int attribute_ = -1;
};

// ---- PostScript ------------------------------------------------------------------------------------
void PS_PrintPage(Output& out, const std::uint32_t* cells, int stride, int lines, int columns, WindowRecord* w);
void PS_BeginPage(Output& out);
void PS_EndPage(Output& out);

// ---- The job ----------------------------------------------------------------------------------------------
// One printout: begins the output (or joins the open file), converts the
// windows and ends it.
class Job {
 public:
  Job() {
    if (g_prt.kind == PrtKind::OpenFile && g_open) {
      WIN_StateMessage("Saving to file...");
      out_ = g_open.get();
    } else {
      if (g_prt.kind == PrtKind::OpenFile) g_prt.kind = PrtKind::File;
      own_ = std::make_unique<Output>(g_prt.kind, CurrentOf(g_prt.kind));
      out_ = own_.get();
    }
    g_prt.plainExport = !out_->Stream() && out_->Code() == kPrtCsv;
    if (own_) out_->Open();
    g_job = this;
  }
  ~Job() {
    g_job = nullptr;
    g_prt.plainExport = false;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void Append(std::string_view bytes) { out_->Append(bytes); }
  Output& output() { return *out_; }

  void BeginWindow() {
    if (out_->Stream()) {
      stream_ = std::make_unique<StreamWriter>(*out_);
      stream_->Begin();
    } else if (out_->PostScript()) {
      PS_BeginPage(*out_);
    } else if (out_->Code() == kPrtWordStarSpecial) {
      out_->Append(std::string_view("\x06<\r\n", 4));
    }
  }

  void Cells(WindowRecord* w, const std::uint32_t* cells, int stride, int lines, int columns, std::uint32_t flags) {
    if (out_->Failed()) return;
    if (stream_) {
      for (int l = 0; l < lines; ++l) stream_->Line(cells + static_cast<std::ptrdiff_t>(l) * stride, columns, w);
      return;
    }
    if (out_->PostScript()) {
      PS_PrintPage(*out_, cells, stride, lines, columns, w);
      return;
    }
    const std::uint8_t code = out_->Code();
    std::vector<std::uint32_t> row;
    for (int l = 0; l < lines; ++l) {
      const std::uint32_t* from = cells + static_cast<std::ptrdiff_t>(l) * stride;
      // Graphic cells print as their character class where something is
      // drawn in them, as a blank where nothing is, and as the text written
      // into them where they hold a character.
      if (w && !w->graphicCurrent.empty()) {
        row.assign(from, from + columns);
        for (int c = 0; c < columns; ++c) {
          std::uint32_t& cell = row[static_cast<std::size_t>(c)];
          if (((cell >> 8) & 0xFF) < 0xF0) continue;
          const int shown = GraphicCellText(*w, from + c);
          if (shown < 0) cell = ' ';
          if (shown > 0) cell = static_cast<std::uint32_t>(shown);
        }
        from = row.data();
      }
      std::string line = ConvertLine(from, columns, code, flags);
      // Empty lines of the text forms wait for the next line with text.
      if (code != kPrtCsv && code != kPrtWordStar && code != kPrtWordStarSpecial && line == "\n") {
        ++out_->deferred();
        continue;
      }
      for (; out_->deferred() > 0; --out_->deferred()) PageLine("\n");
      PageLine(line);
    }
  }

  void EndWindow() {
    if (stream_) {
      stream_->End();
      stream_.reset();
      return;
    }
    if (out_->PostScript()) {
      PS_EndPage(*out_);
      return;
    }
    const std::uint8_t code = out_->Code();
    if (code == kPrtWordStarSpecial) out_->Append(std::string_view("\x06>\r\n\x1a", 5));
    if (code == kPrtAscii || code == kPrtAsciiPaged || code == kPrtAsciiEnhanced) {
      const int end = g_prt.lines ? out_->deferred() + 5 : g_prt.offsetLines;
      out_->Append(std::string(static_cast<std::size_t>(end), '\n'));
    }
    out_->deferred() = 0;
  }

  void End() {
    g_prt.plainExport = false;
    if (own_) own_->Close();
  }

 private:
  // A line of the paged form: a form feed after each page's lines.
  void PageLine(const std::string& line) {
    out_->Append(line);
    if (out_->Code() != kPrtAsciiPaged || g_prt.lines == 0) return;
    if (++out_->pageLines() >= g_prt.lines) {
      out_->Append("\f");
      out_->pageLines() = 0;
    }
  }

  std::unique_ptr<Output> own_;
  Output* out_ = nullptr;
  std::unique_ptr<StreamWriter> stream_;
};

}  // namespace

void PRT_EmitLineIfOpen(std::string_view text, bool continued) {
  Output* out = g_job ? &g_job->output() : g_open.get();
  if (!out || out->PostScript() || out->Stream()) return;
  out->Append(continued ? std::string(text) : std::string(text) + "\n");
}

const PrintTarget& PRT_CurrentTarget() { return CurrentOf(g_prt.kind); }

void PRT_Init() {
  g_open.reset();
  g_prt = PrtState{};
}

void PRT_CloseOpenFile() { EndOpenFile(); }

namespace {
// ---- PostScript ----------------------------------------------------------------------------------------
// Each printed window is one page of text lines and drawing commands; the
// procedures they call come from the prolog "kvnpro.ps", which the job
// copies first.

constexpr std::size_t kPrologHead = 4096;
constexpr std::size_t kPsModelsMax = 50;

// Where the prolog is: the default directory first, then the system
// directory.  Empty when neither has it.
std::string PrologPath() {
  char path[kPathBuffer] = {};
  if (!FILE_ExpandPathDefault(path, "kvnpro.ps") && FILE_Stat(path, 0) != -1) return path;
  if (!FILE_ExpandSystemPath(path, "kvnpro.ps") && FILE_Stat(path, 0) != -1) return path;
  return {};
}

// Attribute and glyph words of the cells: graphic cells (attributes 0xF0 and
// above) are drawn by their window; printable characters are text, the
// line-drawing characters glyphs of "sg", the other codes names of "scg".
constexpr std::uint16_t kPsUnderline = 0x01, kPsEmphasis = 0x20, kPsGraphic = 0x80, kPsFontBits = 0x5e;
constexpr std::uint16_t kGlyphNoUnderline = 0x100, kGlyphNoSmall = 0x200, kGlyphLine = 0x400, kGlyphSpecial = 0x800;
std::uint16_t PsAttribute(std::uint8_t attribute) { return attribute >= 0xF0 ? kPsGraphic : 0; }
std::uint16_t PsGlyph(std::uint8_t ch, std::uint8_t attribute) {
  if (ch >= 32 && ch <= 126) return ch;
  if (DumpText(attribute)) return '.';
  if (ch == 0) return ' ';
  if (ch < 32 || (ch >= 192 && ch <= 223)) return static_cast<std::uint16_t>(kGlyphLine | ch);
  return static_cast<std::uint16_t>(kGlyphSpecial | ch);
}

const char* FontCommand(std::uint16_t bits) {
  switch (bits & kPsFontBits) {
    case 0: return "f0";
    case 2: return "f1";
    case 4: return "f2";
    case 6: return "f3";
    case 16: return "f4";
    case 64: return "f5";
    case 8: return "f6";
    case 66: return "f7";
    default: return "f0";
  }
}

std::string SpecialName(std::uint8_t code) {
  static constexpr std::string_view kNames = "NUSHSXEXETEQAKBLBSHTLFVTFFCRSOSIDLT1T2T3T4NKSYTBCNEMSBSCFSGSRSUS";
  if (code < 32) return std::string(kNames.substr(static_cast<std::size_t>(code) * 2, 2));
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", code);
  return hex;
}

// The tick marks of the rulers and value scales, which the screen draws as
// lines in their cells (attribute 0xCA with 0x40 + x for a long and 0x60 + x
// for a short tick at pixel column x; attribute 0x0C with 0x48 + r for a long
// and 0x68 + r for a short tick at pixel row r beside the axis line): the
// rows of the same drawing in an 8 x 16 cell, the leftmost dot at bit 7.
// False for every other cell.
bool TickCellRows(std::uint8_t attribute, std::uint8_t code, std::array<std::uint8_t, 16>& rows) {
  constexpr int W = 8, H = 16, k = (H / 2 - H / 5) / 2;
  rows.fill(0);
  auto dot = [&](int x, int y) {
    if (x >= 0 && x < W && y >= 0 && y < H) rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
  };
  if (attribute == 0xCA && ((code >= 0x40 && code <= 0x47) || (code >= 0x60 && code <= 0x67))) {
    const bool major = code <= 0x47;
    const int x = code - (major ? 0x40 : 0x60);
    for (int y = major ? H - H / 2 - 2 : H - k - 2; y <= H - 2; ++y) dot(x, y);
    return true;
  }
  if (attribute == 0x0C && ((code >= 0x48 && code <= 0x57) || (code >= 0x68 && code <= 0x77))) {
    const bool major = code <= 0x57;
    const int r = code - (major ? 0x48 : 0x68);
    for (int y = 0; y < H; ++y) dot(W - 2, y);
    for (int x = major ? W - W / 2 - 3 : W - k - 3; x <= W - 2; ++x) dot(x, r);
    return true;
  }
  return false;
}

// Writes the page code of one page through the output.
class PsWriter {
 public:
  explicit PsWriter(Output& out) : out_(out), ps_(out.ps()) {}

  // A command line: an open string is closed first.
  void Line(std::string_view text) {
    CloseString();
    ps_.lastCommand = out_.buffer().size();
    ps_.lastGraphic = false;
    out_.Append(text);
    out_.Append("\n");
  }
  void CloseString() {
    if (!ps_.stringOpen) return;
    ps_.stringOpen = false;
    out_.Append(") s\n");
  }
  void Text(std::uint8_t ch) {
    if (!ps_.stringOpen) {
      out_.Append("(");
      ps_.stringOpen = true;
    }
    ps_.lastGraphic = false;
    if (ch == '\\' || ch == '(' || ch == ')') out_.Append("\\");
    const char c = static_cast<char>(ch);
    out_.Append(std::string_view(&c, 1));
  }
  void SetAttribute(std::uint16_t a, bool position = true) {
    if (position && ps_.pending) {
      CloseString();
      Line(std::to_string(ps_.column) + " sc");
      ps_.pending = false;
    }
    const std::uint16_t changed = a ^ ps_.attribute;
    if (changed & kPsUnderline) Line(a & kPsUnderline ? "u1" : "u0");
    if (changed & kPsEmphasis) Line(a & kPsEmphasis ? "o1" : "o0");
    if (changed & kPsFontBits) Line(FontCommand(a));
    ps_.attribute = a;
  }
  void LineEnd() {
    if (ps_.overlay.find_first_not_of('\0') != std::string::npos) {
      SetAttribute(64, false);
      ps_.pending = true;
      for (std::size_t i = 0; i < ps_.overlay.size(); ++i) {
        const std::uint8_t ch = static_cast<std::uint8_t>(ps_.overlay[i]);
        if (ch == 0) {
          CloseString();
          ps_.pending = true;
          continue;
        }
        if (ps_.pending) {
          Line(std::to_string(g_prt.offsetColumns + static_cast<int>(i)) + " sc");
          ps_.pending = false;
        }
        Text(ch);
      }
    }
    ps_.overlay.clear();
    SetAttribute(0, false);
    Line("crlf");
    ++ps_.lines;
    ps_.column = 0;
  }

  // One bitmap cell: rows of up to 8 dots, the leftmost at bit 7.
  void Bitmap(const std::uint8_t* rows, int width, int count) {
    if (width <= 1) return;
    std::string hex = "/Graphic <";
    char two[4];
    for (int i = 0; i < count; ++i) {
      std::snprintf(two, sizeof two, "%02X ", rows[i]);
      hex += two;
    }
    CloseString();
    out_.Append(hex);
    out_.Append("\n> def \n");
    Line(std::to_string(width) + " " + std::to_string(count) + " g");
    ps_.lastGraphic = true;
  }
  // One colour cell: rows of width pixels of red, green and blue bytes.
  void Colour(const std::uint8_t* rgb, int width, int count) {
    if (width <= 0 || count <= 0) return;
    std::string hex = "/Graphic <";
    char two[4];
    const int bytes = width * count * 3;
    for (int i = 0; i < bytes; ++i) {
      std::snprintf(two, sizeof two, "%02X%s", rgb[i], (i + 1) % (width * 3) == 0 ? "\n" : "");
      hex += two;
    }
    CloseString();
    out_.Append(hex);
    out_.Append("> def \n");
    Line(std::to_string(width) + " " + std::to_string(count) + " gc");
    ps_.lastGraphic = true;
  }
  // Wraps the last drawing command into a repeat of n + 1.
  void RepeatLast(int n) {
    std::string& buffer = out_.buffer();
    if (n <= 0 || !ps_.lastGraphic || ps_.lastCommand == std::string::npos || ps_.lastCommand > buffer.size()) return;
    std::string call = buffer.substr(ps_.lastCommand);
    while (!call.empty() && (call.back() == '\n' || call.back() == '\r')) call.pop_back();
    buffer.resize(ps_.lastCommand);
    Line(std::to_string(n + 1) + " { " + call + " } r");
    ps_.lastGraphic = true;
  }
  void Overlay(int column, std::uint8_t ch) {
    if (column < 0 || column > 254) return;
    if (ps_.overlay.size() <= static_cast<std::size_t>(column)) ps_.overlay.resize(static_cast<std::size_t>(column) + 1, '\0');
    ps_.overlay[static_cast<std::size_t>(column)] = static_cast<char>(ch);
  }

  Output& out() { return out_; }
  PsState& ps() { return ps_; }

 private:
  Output& out_;
  PsState& ps_;
};

PsWriter* g_psWriter = nullptr;  // the page being written, for the graphic windows' cells

// What a graphic window's print slot writes its cells into.
void EmitBitmap(void*, const std::uint8_t* rows, int width, int count) {
  if (g_psWriter) g_psWriter->Bitmap(rows, width, count);
}
void EmitColour(void*, const std::uint8_t* rgb, int width, int count) {
  if (g_psWriter) g_psWriter->Colour(rgb, width, count);
}
void EmitCharacter(void*, int column, std::uint8_t ch) {
  if (g_psWriter) g_psWriter->Overlay(column, ch);
}
void EmitRepeat(void*, int n) {
  if (g_psWriter) g_psWriter->RepeatLast(n);
}

void PS_BeginPage(Output& out) {
  PsWriter w(out);
  PsState& ps = out.ps();
  w.Line("");
  w.Line("%%BeginSetup");
  w.Line("%%EndSetup");
  ++ps.pages;
  const std::string n = std::to_string(ps.pages);
  w.Line("%%Page: " + n + " " + n);
  w.Line("/saveobj save def");
  w.Line("mark");
  w.Line(n + " " + std::to_string(out.Code() & 0x1F) + " printer");
  ps.attribute = 0x5e;
  ps.lines = 0;
  ps.column = 0;
  ps.overlay.clear();
  for (int i = 0; i < g_prt.offsetLines; ++i) w.LineEnd();
}

void PS_EndPage(Output& out) {
  PsWriter w(out);
  w.Line("");
  w.Line("cleartomark");
  w.Line("showpage");
  w.Line("saveobj restore");
  const std::string n = std::to_string(out.ps().pages);
  w.Line("%%EndPage: " + n + " " + n);
}

void PS_PrintPage(Output& out, const std::uint32_t* cells, int stride, int lines, int columns, WindowRecord* window) {
  PsWriter w(out);
  PsState& ps = out.ps();
  const bool proportional = (out.target().mode.params[1] & 0x02) != 0;
  g_psWriter = &w;
  struct Clear {
    ~Clear() { g_psWriter = nullptr; }
  } clear;
  for (int l = 0; l < lines; ++l) {
    const std::uint32_t* row = cells + static_cast<std::ptrdiff_t>(l) * stride;
    ps.column = g_prt.offsetColumns;
    ps.pending = true;
    auto runOf = [&](int c, std::uint32_t mask) {
      int n = 1;
      while (c + n < columns && (row[c + n] & mask) == (row[c] & mask)) ++n;
      return n;
    };
    for (int c = 0; c < columns;) {
      const std::uint32_t cell = row[c];
      const std::uint8_t ch = static_cast<std::uint8_t>(cell & 0xFF);
      std::uint16_t a = PsAttribute(static_cast<std::uint8_t>((cell >> 8) & 0xFF));
      if (a & kPsGraphic) {
        w.SetAttribute(0);
        const int n = runOf(c, 0xFFFFFFFFu);
        if (window) {
          WinPrintCellOutput sink;
          sink.bitmap = &EmitBitmap;
          sink.colour = &EmitColour;
          sink.character = &EmitCharacter;
          sink.repeat = &EmitRepeat;
          sink.column = ps.column;
          sink.cellWidth = CHART_CellWidth(*window);
          sink.cellHeight = CHART_CellHeight(*window);
          sink.planeMask = window->graphicDataCode ? window->graphicDataCode : 1;
          sink.cellBytes = std::max(window->bytesPerCell, 0);
          // The cells' graphic data, when the cells are the window's own:
          // each cell goes to the window's print slot, runs of cells with
          // equal data as a repeat of the first.
          const std::ptrdiff_t index = (row + c) - window->cells.data();
          const std::size_t bpc = static_cast<std::size_t>(std::max(window->bytesPerCell, 0));
          auto dataOf = [&](int k) -> const std::uint8_t* {
            const std::ptrdiff_t at = index + k;
            if (bpc == 0 || at < 0 || (static_cast<std::size_t>(at) + 1) * bpc > window->graphicCurrent.size())
              return nullptr;
            return window->graphicCurrent.data() + static_cast<std::size_t>(at) * bpc;
          };
          const std::uint8_t* previous = nullptr;
          int repeats = 0;
          for (int k = 0; k < n; ++k) {
            const std::uint8_t* data = dataOf(k);
            if (previous && data && std::memcmp(previous, data, bpc) == 0) {
              ++repeats;
              continue;
            }
            if (repeats) w.RepeatLast(repeats);
            repeats = 0;
            sink.column = ps.column + k;
            window->graphicPrint(&sink, ps.column + k, l, cell, data);
            previous = data;
          }
          if (repeats) w.RepeatLast(repeats);
        }
        ps.column += n;
        ps.pending = true;
        c += n;
        continue;
      }
      // The unused space of a window that prints it blank.
      if (window && window->blankFiller && cell == kCellFiller) {
        const int n = runOf(c, 0xFFFFFFFFu);
        ps.pending = true;
        ps.column += n;
        c += n;
        continue;
      }
      // A tick cell prints as the tick the screen draws, not as its code.
      std::array<std::uint8_t, 16> tick;
      if (TickCellRows(static_cast<std::uint8_t>((cell >> 8) & 0xFF), ch, tick)) {
        w.SetAttribute(0);
        w.Bitmap(tick.data(), 8, static_cast<int>(tick.size()));
        ++ps.column;
        ps.pending = true;
        ++c;
        continue;
      }
      const std::uint16_t g = PsGlyph(ch, static_cast<std::uint8_t>((cell >> 8) & 0xFF));
      if (proportional && (g & kGlyphLine) && ps.stringOpen) ps.pending = true;
      if ((g & kGlyphNoUnderline) && (g & kGlyphNoSmall))
        a &= static_cast<std::uint16_t>(~(kPsUnderline | 0x10 | kPsEmphasis));
      else if (g & kGlyphNoUnderline)
        a &= static_cast<std::uint16_t>(~kPsUnderline);
      else if (g & kGlyphNoSmall)
        a &= static_cast<std::uint16_t>(~0x10);
      if (g & kGlyphSpecial) a |= 0x42;
      if (g & (kGlyphLine | kGlyphSpecial)) {
        const int n = runOf(c, 0xFFFF);
        w.SetAttribute(a);
        const std::string code =
            g & kGlyphLine ? std::to_string(g & 0xFF) + " sg" : "(" + SpecialName(static_cast<std::uint8_t>(g & 0xFF)) + ") ";
        if (g & kGlyphLine)
          w.Line(n >= 2 ? std::to_string(n) + " { " + code + " } r" : code);
        else
          w.Line(n >= 2 ? std::to_string(n) + " { " + code + " scg } r" : code + "scg");
        ps.column += n;
        c += n;
        continue;
      }
      const std::uint8_t code = static_cast<std::uint8_t>(g & 0xFF);
      if (code == ' ') {
        const int n = runOf(c, 0xFFFF);
        if (proportional || (!(a & (kPsUnderline | 0xF0)) && n >= 6)) {
          ps.pending = true;
          ps.column += n;
          c += n;
          continue;
        }
      }
      w.SetAttribute(a);
      w.Text(code);
      ++ps.column;
      ++c;
    }
    w.LineEnd();
  }
}

}  // namespace

bool PS_ParsePrinterList(std::string_view head, std::vector<PrintMode>& models) {
  models.clear();
  head = head.substr(0, kPrologHead);
  const std::size_t at = head.find("KVN-PRINTERS");
  if (at == std::string_view::npos) return false;
  std::size_t i = at + 12;
  auto number = [&](int& value) {
    if (i >= head.size() || !std::isdigit(static_cast<unsigned char>(head[i]))) return false;
    value = 0;
    while (i < head.size() && std::isdigit(static_cast<unsigned char>(head[i]))) {
      value = value * 10 + (head[i] - '0');
      if (value > 255) return false;
      ++i;
    }
    return true;
  };
  auto blank = [&] {
    if (i >= head.size() || head[i] != ' ') return false;
    ++i;
    return true;
  };
  std::vector<PrintMode> found;
  while (i < head.size() && found.size() < kPsModelsMax) {
    if (head[i] != '%') {
      ++i;
      continue;
    }
    ++i;
    if (i >= head.size() || head[i] != ' ') break;  // "%" without a blank ends the list
    ++i;
    int model = 0, columns = 0, lines = 0;
    if (!number(model) || !blank() || !number(columns) || !blank() || !number(lines) || !blank()) return false;
    if (i >= head.size()) return false;
    const char mark = head[i++];
    const bool lineEnds = i >= head.size() || head[i] == '\r' || head[i] == '\n';
    if (!lineEnds && !blank()) return false;
    std::size_t end = i;
    while (end < head.size() && head[end] != ' ' && head[end] != '\r' && head[end] != '\n') ++end;
    const std::string shortName(head.substr(i, end - i));
    if (shortName.size() > 6) return false;
    i = end;
    std::string longName;
    if (i < head.size() && head[i] == ' ') {
      ++i;
      end = i;
      while (end < head.size() && head[end] != '\r' && head[end] != '\n') ++end;
      longName = std::string(head.substr(i, end - i));
      if (longName.size() > 31) return false;
      i = end;
    }
    PrintMode m;
    m.params = {static_cast<std::uint8_t>(0x80 | (model & 0x1F)), static_cast<std::uint8_t>(mark == 'P' ? 2 : 0),
                static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(lines), 8, 16, 8, 1, 8, 16, 255};
    m.shortName = shortName;
    m.longName = longName;
    found.push_back(std::move(m));
  }
  models = std::move(found);
  return true;
}

void PS_LoadPrinterList() {
  if (g_prt.psLoaded) return;
  g_prt.psLoaded = true;
  g_prt.psModels.clear();
  const std::string path = PrologPath();
  if (path.empty()) {
    // Found in neither place: the file layer's error, and no PostScript
    // printers.
    const char* key = FILE_LastErrorKey();
    WIN_Warning(key && *key ? key : "#prt_errpshead");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string head(kPrologHead, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  std::vector<PrintMode> models;
  if (!in.bad() && PS_ParsePrinterList(head, models)) {
    g_prt.psModels = std::move(models);
  } else {
    WIN_Warning("#prt_errpshead");
  }
}

namespace {

void Output::PS_CopyProlog() {
  const std::string path = PrologPath();
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) {
    error_ = 1;
    return;
  }
  std::array<char, kPrologHead> piece;
  while (in) {
    in.read(piece.data(), piece.size());
    Append(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) error_ = 1;
}

void Output::PS_WriteTrailer() {
  Append("\n%%Trailer\n%%Pages: " + std::to_string(ps_.pages) + "\n%%EOF\n");
}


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
  if (g_job) {
    g_job->Cells(&w, start, w.bufferWidth, count, left + bodyColumns, flags);
    return {};
  }
  return PRT_ConvertCells(start, w.bufferWidth, count, left + bodyColumns, format, flags);
}

// Whether a cell holds something a reader sees: a character that is not a
// column separator or unused buffer space, or a graphic cell.
bool CellShows(std::uint32_t cell) {
  const std::uint32_t attribute = (cell >> 8) & 0xFF;
  if (attribute >= 0xF0) return true;
  const std::uint8_t ch = Char(cell);
  if (ch <= 32 || ch > 126) return false;
  return !(attribute >= 0xC0 && attribute <= 0xC3) && cell != kCellFiller;
}

// Whether any of count buffer lines from line first on shows something in
// the body columns (the header columns on view are left out).
bool BodyShows(const WindowRecord& w, int first, int count, int bodyColumns) {
  for (int line = first; line < first + count && line < w.bufferHeight; ++line) {
    const std::uint32_t* row = w.cells.data() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth + w.bufferLeft;
    const int columns = std::min(bodyColumns, w.bufferWidth - w.bufferLeft);
    if (std::any_of(row, row + columns, CellShows)) return true;
  }
  return false;
}

// One column slice of the whole content, from its top, slice by slice of
// the window's height; after the first slice only the lines that scrolling
// brought in.  The header lines on view come first, the header columns on
// view begin every line.  With probe set nothing is printed: the slice is
// gone through only until a body line shows something in it (*probe then
// true).  False when the user broke off.
bool ColumnSlice(WindowRecord& w, int columns, std::uint8_t format, std::uint32_t flags, std::string& out,
                 bool* probe = nullptr) {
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
  // Prints the lines, or, probing, looks for something shown in them; true
  // when the probe has found it and the slice need not go on.
  auto emit = [&](int first, int count, bool header) {
    if (probe) {
      const int skip = header ? headerLines : 0;
      *probe = BodyShows(w, first + skip, count - skip, columns);
      return *probe;
    }
    out += ConvertLines(w, first, count, columns, format, flags);
    return false;
  };
  if (probe) *probe = false;
  if (emit(w.bufferTop - headerLines, headerLines + visible, true)) return true;
  // A dump or a list of a range knows no content height: it is scrolled by
  // its own scroll handler, a window height at a time, as long as its draw
  // handler tells of more content; then back again (a list to the top
  // position it had).
  const bool list = w.draw == &DIS_DrawListWindow;
  if ((w.draw == &DATA_DrawDumpWindow || list) && w.scroll && w.contentHeight <= 0 && status == 2) {
    std::int64_t scrolled = 0;
    struct Back {
      WindowRecord& w;
      std::int64_t& lines;
      std::optional<DisTopPosition> top;
      ~Back() {
        if (top) {
          DIS_SetTopPosition(w, *top);
          return;
        }
        if (lines == 0) return;
        WIN_ScrollRequest() = WinScrollRequest{};
        WIN_ScrollRequest().lineStep = static_cast<std::int32_t>(-lines);
        w.scroll(w);
      }
    } back{w, scrolled, list ? std::optional<DisTopPosition>(DIS_TopPosition(w)) : std::nullopt};
    // The body as drawn last: a scroll that brings nothing new ends it.
    auto body = [&] {
      const auto from = w.cells.begin() + static_cast<std::ptrdiff_t>(w.bufferTop) * w.bufferWidth;
      const auto to = from + static_cast<std::ptrdiff_t>(std::min(visible, bodyLines)) * w.bufferWidth;
      return std::vector<std::uint32_t>(from, std::min(to, w.cells.end()));
    };
    std::vector<std::uint32_t> last = body();
    while (status == 2 && scrolled < kWinScrollMax) {
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return false;
      }
      WIN_ScrollRequest() = WinScrollRequest{};
      WIN_ScrollRequest().lineStep = visible;
      w.scroll(w);
      scrolled += visible;
      status = DrawWindow(w);
      std::vector<std::uint32_t> now = body();
      if (now == last) break;
      last = std::move(now);
      if (emit(w.bufferTop, visible, false)) return true;
    }
    return true;
  }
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
    if (emit(w.bufferTop + visible - fresh, fresh, false)) return true;
  }
  return true;
}

// A print window (the print prefix's, in print mode with the page width)
// whose lines are wider than its buffer (a list of fixed columns, long
// source lines) is printed from a buffer as wide as the page lets them be.
// Windows that fit their lines to their width, and graphic windows, keep
// theirs; a window on the screen is printed in slices of its own width.
class WideBuffer {
 public:
  WideBuffer(WindowRecord& w, int pageColumns) : w_(w), width_(w.bufferWidth) {
    if (w.kind != kWinKindPrint || !w.graphicCurrent.empty()) return;
    const int want = w.bufferLeft + std::min(pageColumns, w.contentWidth);
    if (want <= w.bufferWidth || want > 0x7FFF) return;
    Resize(want);
    widened_ = true;
  }
  ~WideBuffer() {
    if (widened_) Resize(width_);
  }
  WideBuffer(const WideBuffer&) = delete;
  WideBuffer& operator=(const WideBuffer&) = delete;

 private:
  void Resize(int width) {
    const int old = w_.bufferWidth;
    std::vector<std::uint32_t> cells(static_cast<std::size_t>(width) * w_.bufferHeight, kCellFiller);
    for (int line = 0; line < w_.bufferHeight; ++line) {
      const auto from = w_.cells.begin() + static_cast<std::ptrdiff_t>(line) * old;
      std::copy(from, from + std::min(old, width), cells.begin() + static_cast<std::ptrdiff_t>(line) * width);
    }
    w_.cells = std::move(cells);
    w_.shown.assign(w_.cells.size(), kCellUnknown);
    w_.bufferWidth = static_cast<std::int16_t>(width);
  }
  WindowRecord& w_;
  std::int16_t width_;
  bool widened_ = false;
};

// The whole content of the window: the slice of its first columns from top
// to bottom, then, while the content goes on to the right, the same for
// the next columns, as many as the window shows.
std::string WindowContent(WindowRecord& w, std::uint8_t format, std::uint32_t flags) {
  const int pageColumns = g_prt.columns ? g_prt.columns : kPrtPackedColumns;
  // The window's width holds the header columns on view besides the body.
  const int left = std::clamp<int>(w.geometry.shownLeft, 0, w.bufferLeft);
  // Drawn once first for the width of its lines.
  w.geometry.scrollColumn = 0;
  w.geometry.scrollLine = 0;
  w.geometry.width = static_cast<std::int16_t>(std::min(left + std::max(w.bufferWidth - w.bufferLeft, 0), 0x7FFF));
  DrawWindow(w);
  const WideBuffer wide(w, pageColumns);
  const int bodyWidth = std::max(w.bufferWidth - w.bufferLeft, 0);
  const int columns = std::min(bodyWidth, pageColumns);
  w.geometry.width = static_cast<std::int16_t>(std::min(left + columns, 0x7FFF));
  std::string out;
  for (std::int32_t column = 0;; column += columns) {
    w.geometry.scrollColumn = column;
    // A slice to the right is printed only when some line has something
    // in it: a content width that only the header reaches prints nothing
    // more.
    if (column > 0) {
      bool shows = false;
      std::string none;
      if (!ColumnSlice(w, columns, format, flags, none, &shows)) break;
      if (!shows) break;
    }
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

// The copy items of the window menu: the window goes to the clipboard in
// its format, and the target chosen before stays chosen.
void PRT_PrintWithMode(bool whole) {
  PrintModeScope mode(2);
  LoadLists();
  EndOpenFile();
  struct Keep {
    PrtKind kind = g_prt.kind;
    PrintTarget target = CurrentOf(g_prt.kind);
    std::uint8_t fileFormat = g_prt.fileFormat;
    int columns = g_prt.columns, lines = g_prt.lines;
    ~Keep() {
      g_prt.kind = kind;
      CurrentOf(kind) = target;
      g_prt.fileFormat = fileFormat;
      g_prt.columns = columns;
      g_prt.lines = lines;
    }
  } keep;
  g_prt.kind = PrtKind::Clipboard;
  MakeCurrent(PrtKind::Clipboard, g_prt.clipboard);
  if (whole)
    PRT_PrintWindowContent();
  else
    PRT_PrintWindow();
}

namespace {

// Whether the current target is printed by the display with its own print
// dialog.
bool DisplayPrints() { return g_prt.kind == PrtKind::Printer && (g_prt.printer.slotFlags & kPrtDisplayPrints); }

// Asks the display for its print dialog, the mode code as the dialog's
// default name (the display describes the page of that mode).  The answer
// comes later (PRT_DialogAnswer); a display that cannot show the dialog
// answers at once, as cancelled.
void AskDisplay() {
  const char mode = static_cast<char>(g_prt.printer.mode.params[0]);
  SCR_OpenFileDialog("", "", "", std::string_view(&mode, 1), 5, &PrintDialogEnded);
}

void ClearPending() {
  g_prt.pendingHardcopy = false;
  g_prt.pendingWindow = -1;
  g_prt.pendingRecord = nullptr;
  g_prt.keptLine.clear();
}

// Every cell of the screen as one job, the windows drawn first.
void PrintScreen() {
  WIN_DrawAll(1);
  WIN_ComposeScreenImage();
  struct Free {
    ~Free() { WIN_FreeScreenImage(); }
  } free;
  const WinScreenImage& image = WIN_ScreenImage();
  if (image.columns <= 0 || image.lines <= 0) return;
  Job job;
  job.BeginWindow();
  job.Cells(nullptr, image.cells.data(), image.columns, image.lines, image.columns, 0);
  job.EndWindow();
  job.End();
}

// The window printed after the display's dialog, still open as it was
// when the printout was asked for.
WindowRecord* PendingWindow() {
  if (g_prt.pendingWindow < 0) return nullptr;
  WindowRecord* w = WIN_ByNumber(g_prt.pendingWindow);
  return w == g_prt.pendingRecord ? w : nullptr;
}

}  // namespace

void PRT_Hardcopy() {
  LoadLists();
  if (DisplayPrints()) {
    g_prt.pendingHardcopy = true;
    AskDisplay();
    return;
  }
  PrintScreen();
}

void PRT_DisplayPrintDone(bool accepted, const std::array<std::uint8_t, 8>& page) {
  WIN_DrawAll(1);
  // The marks go whatever the printout does; the kept line runs while they
  // are still set, so that its print prefix prints rather than asks again.
  struct Clear {
    ~Clear() { ClearPending(); }
  } clear;
  if (!accepted) return;
  g_prt.page = page;
  if (DisplayPrints()) std::copy(page.begin(), page.end(), g_prt.printer.mode.params.begin() + 2);
  if (g_prt.pendingHardcopy) {
    PrintScreen();
  } else if (WindowRecord* w = PendingWindow()) {
    WIN_SetCurrent(w);
    PRT_PrintWindow();
  } else if (!g_prt.keptLine.empty()) {
    const std::string line = g_prt.keptLine;
    CBF_Execute(line.c_str());
  }
}

void PRT_PrintWindow() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  LoadLists();
  Job job;
  job.BeginWindow();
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
  job.EndWindow();
  job.End();
}

void PRT_PrintWindowContent() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  // The window is scrolled through for the printout and shown as it was
  // afterwards.
  // A window that paged itself for the printout takes its own view back in
  // the pass drawn then.
  struct Restore {
    WindowRecord& w;
    WindowGeometry saved;
    ~Restore() {
      w.geometry = saved;
      WIN_SetCurrent(&w);
      if (w.draw) w.draw(w);
      WIN_InvalidateContents(w);
    }
  } restore{*w, w->geometry};
  PRT_PrintWindowContentOf(*w);
}

namespace {

// A window printed by the display waits for its dialog (its whole content
// as well: the accepted dialog prints the part on view).
bool WindowWaitsForDisplay(WindowRecord& window) {
  LoadLists();
  if (!DisplayPrints()) return false;
  g_prt.pendingWindow = window.number;
  g_prt.pendingRecord = &window;
  AskDisplay();
  return true;
}

}  // namespace

void PRT_WindowPrint(WindowRecord& window) {
  WIN_SetCurrent(&window);
  if (WindowWaitsForDisplay(window)) return;
  PRT_PrintWindow();
}

void PRT_WindowPrintAll(WindowRecord& window) {
  WIN_SetCurrent(&window);
  if (WindowWaitsForDisplay(window)) return;
  PRT_PrintWindowContent();
}

void PRT_PrintWindowContentOf(WindowRecord& window) {
  WIN_PrintState() = 0;
  LoadLists();
  struct Printing {
    WindowRecord& w;
    explicit Printing(WindowRecord& window) : w(window) { w.printing = 1; }
    ~Printing() { w.printing = 0; }
  } printing(window);
  Job job;
  job.BeginWindow();
  job.Append(WindowContent(window, g_prt.fileFormat, 0));
  job.EndWindow();
  job.End();
}

int PRT_PrintCommandOutput() {
  if (CBF_ExecutionMode() == kCbfPreview) return 0;
  LoadLists();
  // A target the display prints: the line runs again once its dialog is
  // accepted (while that runs, the line prints as for any other target).
  // A line that is only checked asks nothing.
  const bool pending = g_prt.pendingHardcopy || g_prt.pendingWindow >= 0 || !g_prt.keptLine.empty();
  if (DisplayPrints() && !pending && CBF_Executing()) {
    const char* line = CBF_ParseText();
    g_prt.keptLine.assign(line ? line : "");
    AskDisplay();
    return 1;
  }
  WIN_PrintState() = 1;
  return 0;
}

int PRT_ExportToFile() {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kPrintFileKind | kCbfFileDefaultKvn);
  if (CBF_ExecutionMode() == kCbfPreview) return 0;
  LoadLists();
  EndOpenFile();
  g_prt.fileName = path;
  SelectFileFormat(kPrtCsv);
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

// ---- The PRinTer commands ------------------------------------------------------------------------------

namespace {

// ---- The selection window ------------------------------------------------------------------------
// The entries of the three lists as check elements (the current one set)
// under their headers, the file name and a browse button; using an entry
// runs its selection command.

constexpr std::uint32_t kSelectionTag = 0x53545250u;  // "PRTS"
constexpr int kElemStatic = 0, kElemCheck = 1, kElemButton = 3, kElemField = 5;
enum SelectionElement : int { kSelNone = 0, kSelEntry, kSelFile, kSelBrowse };

struct SelectionList {
  std::deque<std::string> texts;
  std::deque<CommandEntry> labels;
  std::vector<ElementEntry> elements;
  std::vector<std::pair<PrtKind, std::string>> entries;  // by element reserved word
};
SelectionList g_selection;
void SelectionReset() { g_selection = SelectionList{}; }
KvnResetRegistration g_selectionReset(SelectionReset);

int SelectionValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Text:
      if (e.number == kSelFile) return WIN_PutElementText(args, g_prt.fileName);
      return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::State: {
      if (e.number != kSelEntry || e.reserved >= g_selection.entries.size()) return 0;
      const auto& [kind, name] = g_selection.entries[e.reserved];
      const PrtKind current = g_prt.kind == PrtKind::OpenFile ? PrtKind::File : g_prt.kind;
      const PrintTarget& t = CurrentOf(kind);
      return kind == current && (t.uniqueName.empty() ? t.mode.shortName : t.uniqueName) == name ? 1 : 0;
    }
    case ElementCall::Command:
      if (e.number == kSelFile && args.command) {
        const std::string text = args.text ? args.text : "";
        *args.command = "PRT.FILE " + (text.empty() ? g_prt.fileName : text);
        return 1;
      }
      if (args.command && e.command) *args.command = e.command;
      return 1;
    default: return 0;
  }
}

void BuildSelection() {
  SelectionList& l = g_selection;
  l = SelectionList{};
  int row = 0;
  auto text = [&](std::string t) -> const char* { return l.texts.emplace_back(std::move(t)).c_str(); };
  auto add = [&](int kind, int number, const char* label, const char* command, int column, int width,
                 std::uint32_t reserved = 0) {
    const CommandEntry* entry = nullptr;
    if (kind == kElemCheck || kind == kElemButton)
      entry = &l.labels.emplace_back(CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr});
    ElementEntry e = WIN_PlacedElement(kind, number, entry ? nullptr : label, row, column, width, entry,
                                       kind == kElemStatic ? nullptr : &SelectionValue, kind == kElemField ? 255 : 0);
    e.reserved = reserved;
    e.command = command;
    l.elements.push_back(e);
  };
  const std::pair<PrtKind, const char*> groups[] = {
      {PrtKind::Printer, "Printer"}, {PrtKind::Clipboard, "ClipType"}, {PrtKind::File, "FileType"}};
  for (const auto& [kind, header] : groups) {
    add(kElemStatic, kSelNone, header, nullptr, 0, 20);
    ++row;
    const char* prefix = kind == PrtKind::Printer ? "PRT. " : kind == PrtKind::Clipboard ? "PRT.CT " : "PRT.FT ";
    for (const PrintTarget& t : PRT_TargetList(kind)) {
      const std::string name = t.uniqueName.empty() ? t.mode.shortName : t.uniqueName;
      l.entries.emplace_back(kind, name);
      add(kElemCheck, kSelEntry, text(name + "  (" + t.mode.longName + ")"), text(prefix + name), 2, 50,
          static_cast<std::uint32_t>(l.entries.size() - 1));
      ++row;
    }
  }
  add(kElemStatic, kSelNone, "File", nullptr, 0, 6);
  add(kElemField, kSelFile, "File", nullptr, 6, 55);
  add(kElemButton, kSelBrowse, "browse...", "PRT.FILE *", 62, 12);
  ++row;
  l.elements.push_back(ElementEntry{});
}

int DrawSelection(WindowRecord& w) { return WIN_RefreshContent(w); }

void OpenSelectionWindow() {
  // The lists stay as they are for the run: the element list is built once
  // and an open window is only drawn again.
  if (WindowRecord* open = WIN_FindByOwner(kSelectionTag)) {
    open->redraw |= kRedrawFull;
    return;
  }
  if (g_selection.elements.empty()) BuildSelection();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kSelectionTag);
  if (!w) return;
  w->ownerTag = kSelectionTag;
  w->title = "PRinTer";
  w->draw = &DrawSelection;
  w->geometry.elements = g_selection.elements.data();
  w->geometry.elementMask = 1;
  w->requestedWidth = 75;
  w->requestedHeight = static_cast<int>(g_selection.entries.size()) + 5;
  WIN_Open();
}


void ShowSelected() { WIN_StateMessage("selected: " + SelectionText()); }

// SELECT, FILETYPE and CLIPTYPE: the entry of that kind's list named so.
int CmdSelect(std::uintptr_t value) {
  const PrtKind kind = static_cast<PrtKind>(value);
  char name[64] = {};
  CBF_WordArgToBuffer(kind == PrtKind::Printer ? "<printer>" : " <format>  ", name, sizeof name, 15, nullptr);
  CBF_EndOfArgs();
  std::string wanted(name);
  for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (wanted.empty()) {
    OpenSelectionWindow();
    return 1;
  }
  for (const PrintTarget& t : PRT_TargetList(kind)) {
    if ((!t.uniqueName.empty() && t.uniqueName == wanted) || t.mode.shortName == wanted) {
      EndOpenFile();
      g_prt.kind = kind;
      MakeCurrent(kind, t);
      ShowSelected();
      return 1;
    }
  }
  WIN_Error("##prt_notexist");
}

// FILE and EXPORT: file output to the named file (EXPORT in CSV).
int CmdFile(std::uintptr_t value) {
  if (value == 0 && CBF_Executing()) ShowSelected();
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kPrintFileKind | kCbfFileDefaultKvn);
  CBF_EndOfArgs();
  EndOpenFile();
  g_prt.fileName = path;
  if (value == 1) SelectFileFormat(kPrtCsv);
  g_prt.kind = PrtKind::File;
  if (value == 0) ShowSelected();
  return 1;
}

int CmdClipboard(std::uintptr_t) {
  CBF_EndOfArgs();
  EndOpenFile();
  g_prt.kind = PrtKind::Clipboard;
  MakeCurrent(PrtKind::Clipboard, g_prt.clipboard);
  ShowSelected();
  return 1;
}

// OPEN: a file that collects the printouts until CLOSE.
int CmdOpen(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kPrintFileKind | kCbfFileDefaultKvn);
  CBF_EndOfArgs();
  EndOpenFile();
  MakeCurrent(PrtKind::File, g_prt.file);
  g_prt.openName = path;
  auto open = std::make_unique<Output>(PrtKind::OpenFile, g_prt.file);
  open->Open();
  g_open = std::move(open);
  g_prt.kind = PrtKind::OpenFile;
  ShowSelected();
  return 1;
}

int CmdHardcopy(std::uintptr_t) {
  CBF_EndOfArgs();
  PRT_Hardcopy();
  return 1;
}

int CmdClose(std::uintptr_t) {
  CBF_EndOfArgs();
  EndOpenFile();
  ShowSelected();
  return 1;
}

// A value of SIZE or OFFSET: empty keeps the current one.
void PageValue(const char* label, int low, int& value) {
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) return;
  const std::uint64_t v = CBF_ArgResult().value;
  if (v > 250) CBF_ErrValueTooLarge();
  if (v != 0 && static_cast<int>(v) < low) CBF_ErrValueTooSmall();
  value = static_cast<int>(v);
}

std::string SizeText() {
  return "columns: " + (g_prt.columns ? std::to_string(g_prt.columns) : std::string("packed")) +
         ", lines: " + (g_prt.lines ? std::to_string(g_prt.lines) : std::string("no paging"));
}

int CmdSize(std::uintptr_t) {
  if (CBF_Executing()) WIN_StateMessage(SizeText());
  int columns = g_prt.columns, lines = g_prt.lines;
  PageValue("<columns>", 10, columns);
  PageValue(" <lines> ", 1, lines);
  CBF_EndOfArgs();
  g_prt.columns = columns;
  g_prt.lines = lines;
  WIN_Message(SizeText());
  return 1;
}

std::string OffsetText() {
  return "columns: " + std::to_string(g_prt.offsetColumns) + ", lines: " + std::to_string(g_prt.offsetLines);
}

int CmdOffset(std::uintptr_t) {
  if (CBF_Executing()) WIN_StateMessage(OffsetText());
  int columns = g_prt.offsetColumns, lines = g_prt.offsetLines;
  PageValue("<columns>", 0, columns);
  PageValue(" <lines> ", 0, lines);
  CBF_EndOfArgs();
  g_prt.offsetColumns = columns;
  g_prt.offsetLines = lines;
  WIN_Message(OffsetText());
  return 1;
}

}  // namespace

CommandEntry PRT_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "", "SELECT", " select  ", 0, &CmdSelect, ":prt."},
    {kCmdSubCommand, "SIZE", nullptr, "  SIZE   ", 0, &CmdSize, ":prt.size"},
    {kCmdSubCommand, "OFFSET", nullptr, " OFFSET  ", 0, &CmdOffset, ":prt.offset"},
    {kCmdSubCommand, "FT", "FILETYPE", "FileType ", 1, &CmdSelect, ":prt.ft"},
    {kCmdSubCommand, "OPEN", nullptr, "  OPEN   ", 0, &CmdOpen, ":prt.open"},
    {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &CmdClose, ":prt.close"},
    {kCmdSubCommand, "FILE", nullptr, "  FILE   ", 0, &CmdFile, ":prt.file"},
    {kCmdSubCommand, "EXPORT", nullptr, " EXPORT  ", 1, &CmdFile, ":prt.export"},
    {kCmdSubCommand, "CT", "CLIPTYPE", "ClipType ", 2, &CmdSelect, ":prt.ct"},
    {kCmdSubCommand, "CB", "CLIPBOARD", "ClipBoard", 0, &CmdClipboard, ":prt.cb"},
    {kCmdSubCommand, "HC", "HARDCOPY", "HardCopy ", 0, &CmdHardcopy, ":prt.hc"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int PRT_CmdGroup(std::uintptr_t value) {
  // OPEN is locked while the open file is current, CLOSE otherwise.
  for (CommandEntry* e = PRT_CommandTable; e->label; ++e) {
    if (e->handler == &CmdOpen) e->flags = (e->flags & ~kCmdLocked) | (g_prt.kind == PrtKind::OpenFile ? kCmdLocked : 0u);
    if (e->handler == &CmdClose) e->flags = (e->flags & ~kCmdLocked) | (g_prt.kind == PrtKind::OpenFile ? 0u : kCmdLocked);
  }
  LoadLists();
  return CBF_SubCommand(value);
}
