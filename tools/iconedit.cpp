// The icon editor: finding icons in a text file, editing one, writing it
// back, and the editor window.
#include "tools/iconedit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "tools/fileview.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// ---- Reading the file ---------------------------------------------------------------------------

bool ReadWhole(const std::string& path, std::string& text) {
  // Loads the complete file into memory, because icons are located by byte offset. The text is cut
  // to what was really read, so a short read leaves no zero bytes at the end. An empty file
  // succeeds with an empty text.
  BufferedFile* f = FILE_Open(path.c_str(), kFileRead);
  if (!f) return false;
  const auto length = static_cast<std::size_t>(FILE_GetLength64(f));
  text.assign(length, '\0');
  const long got = length ? FILE_Read(f, text.data(), static_cast<long>(length)) : 0;
  FILE_Close(f);
  if (got < 0) return false;
  text.resize(static_cast<std::size_t>(got));
  return true;
}

// Gives the position of the line feed, or the text size for a last line without one. Callers add 1
// to reach the next line and limit the sum to the text size.
std::size_t LineEnd(const std::string& text, std::size_t from) {
  const std::size_t at = text.find('\n', from);
  return at == std::string::npos ? text.size() : at;
}

// Returns zero for a blank line, which equals neither bracket and so marks neither the start nor
// the end of a block.
char FirstNonBlank(const std::string& text, std::size_t from, std::size_t end) {
  for (std::size_t i = from; i < end; ++i)
    if (text[i] != ' ' && text[i] != '\t') return text[i];
  return '\0';
}

// The bytes from start up to but not including end are what saving replaces. For a block that is
// from the line after "[" to the start of the "]" line, for an inline icon what stands between the
// brackets. count is the icon's number in the file, from 1.
struct FoundIcon {
  bool block = false;
  bool compact = false;
  std::size_t start = 0, end = 0;
  int count = 0;
};

// An inline icon after the "[" at `at` in the line ending at lineEnd.
bool InlineIcon(const std::string& text, std::size_t at, std::size_t lineEnd, FoundIcon& icon) {
  // The closing bracket must be on the same line; one found further down belongs to something
  // else.
  const std::size_t close = text.find(']', at);
  if (close == std::string::npos || close >= lineEnd) return false;
  // A leading "=" marks the compact form, whose contents are not checked here. The "=" stays part
  // of the range, so it is replaced together with the icon.
  if (at < lineEnd && text[at] == '=') {
    icon.compact = true;
  } else {
    for (std::size_t i = at; i < close; ++i) {
      const char c = text[i];
      // Other quoted text can begin with a bracket too. A character that is no digit, comma or
      // pixel letter rules it out as an icon, so "[:left]" fails at its colon.
      if (!(c >= '0' && c <= '9') && c != ',' && ICONED_LetterRank(c) < 0) return false;
    }
    icon.compact = false;
  }
  icon.block = false;
  icon.start = at;
  icon.end = close;
  return true;
}

// The icon number n (n >= 1) or the first at or after position q (n = 0).
bool FindIcon(const std::string& text, int n, std::int64_t q, FoundIcon& out) {
  // Walks the text line by line and counts block and inline icons together in file order; the
  // numbers shown in the editor come from this count. With n above 0 the position q has no
  // influence.
  int count = 0;
  auto reached = [&](const FoundIcon& icon) {
    ++count;
    return n > 0 ? count >= n : static_cast<std::int64_t>(icon.start) >= q;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = LineEnd(text, pos);
    const std::size_t next = std::min(end + 1, text.size());
    if (FirstNonBlank(text, pos, end) == '[') {
      FoundIcon icon;
      // A block starts at a line whose first visible character is "[". Without a closing line it
      // extends to the end of the text.
      icon.block = true;
      icon.start = next;
      icon.end = text.size();
      std::size_t row = next;
      while (row < text.size()) {
        const std::size_t rowEnd = LineEnd(text, row);
        if (FirstNonBlank(text, row, rowEnd) == ']') {
          icon.end = row;
          break;
        }
        row = std::min(rowEnd + 1, text.size());
      }
      if (reached(icon)) return out = icon, out.count = count, true;
      // Continues behind the "]" line, so that the rows of the block are not searched for inline
      // icons.
      pos = icon.end < text.size() ? std::min(LineEnd(text, icon.end) + 1, text.size()) : text.size();
      continue;
    }
    // One line can hold several inline icons. The search itself runs over the whole text, hence
    // the check that the hit still lies before the end of this line.
    for (std::size_t at = text.find("\"[", pos); at != std::string::npos && at < end; at = text.find("\"[", at + 1)) {
      FoundIcon icon;
      if (!InlineIcon(text, at + 2, end, icon)) continue;
      if (reached(icon)) return out = icon, out.count = count, true;
    }
    pos = next;
  }
  // Reached when n exceeds the number of icons or none starts at or after q. The callers then keep
  // the icon they have.
  return false;
}

// Runs of a row: a digit run is a count for the next character, every other
// character a pixel (a carriage return, part of a line end, none); cut at
// column 15.
void ReadRow(std::string_view row, std::array<char, 16>& pixels, bool& counted) {
  // Turns one text row into 16 pixels and leaves the rest blank when the row is short. "3r2 g"
  // becomes three r, two blanks and one g. A count at the very end has no character to apply to
  // and is dropped.
  pixels.fill(' ');
  int x = 0, count = 0;
  for (char c : row) {
    if (c == '\r') continue;
    if (c >= '0' && c <= '9') {
      counted = true;
      // Limits the count so that a long run of digits cannot overflow; anything above 16 fills the
      // row anyway.
      count = std::min(count * 10 + (c - '0'), 100000);
      continue;
    }
    // A character without a count, or with the count 0, gives one pixel.
    for (int i = 0; i < std::max(count, 1) && x < 16; ++i) pixels[static_cast<std::size_t>(x++)] = c;
    count = 0;
  }
}

std::string ContextLine(const std::string& text, std::size_t from) {
  std::string line = text.substr(from, LineEnd(text, from) - from);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kIconContextLineMax) line.resize(kIconContextLineMax);
  return line;
}

std::size_t LineStartOf(const std::string& text, std::size_t at) {
  // The search begins one before the position, so a position that is already a line start returns
  // itself. In "ab", line feed, "cd" the position 3 gives 3; position 2, the line feed, gives 0,
  // the line that it ends.
  if (at == 0) return 0;
  const std::size_t nl = text.rfind('\n', at - 1);
  return nl == std::string::npos ? 0 : nl + 1;
}

}  // namespace

// ---- Loading and saving -------------------------------------------------------------------------

bool ICONED_Load(IconEditorContext& editor, int number, std::int64_t position) {
  std::string text;
  if (!ReadWhole(editor.path, text)) return false;
  return ICONED_LoadFromText(editor, text, number, position);
}

// Finds the icon, decodes it into local variables and copies them to the editor only at the end.
// If no icon is found, the editor therefore keeps its former icon with all edits.
bool ICONED_LoadFromText(IconEditorContext& editor, const std::string& text, int number, std::int64_t position) {
  FoundIcon icon;
  if (!FindIcon(text, number, position, icon)) return false;
  IconPixels pixels;
  for (auto& row : pixels) row.fill(' ');
  IconForm form = IconForm::Native;
  if (icon.compact) {
    // The range still includes the "=", which is skipped here and accounted for in the length.
    pixels = ICONED_PixelsFromRows(X11_DecodeCompactIcon(std::string_view(text).substr(icon.start + 1, icon.end - icon.start - 1)));
    form = IconForm::Signature;
  } else {
    bool counted = false;
    const char separator = icon.block ? '\n' : ',';
    std::size_t row = 0;
    // The condition includes the end position so that an empty last row after a final comma still
    // counts as a row. Rows beyond the sixteenth are ignored.
    for (std::size_t at = icon.start; at <= icon.end && row < 16;) {
      std::size_t stop = text.find(separator, at);
      if (stop == std::string::npos || stop > icon.end) stop = icon.end;
      std::string_view line = std::string_view(text).substr(at, stop - at);
      if (icon.block && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A block's range ends behind the last line feed, so what remains at that point is no
      // further row. An inline range has no such closing separator.
      if (!(icon.block && at == icon.end)) ReadRow(line, pixels[row++], counted);
      if (stop >= icon.end) break;
      at = stop + 1;
    }
    // A single digit in any row is enough for the run form, and saving then writes all rows that
    // way.
    form = counted ? IconForm::Rle : IconForm::Native;
  }
  // The line before the icon's, its own and the next ("[" line of a block icon).
  const std::size_t own = LineStartOf(text, icon.block && icon.start > 0 ? icon.start - 1 : icon.start);
  std::array<std::string, 3> context;
  if (own > 0) context[0] = ContextLine(text, LineStartOf(text, own - 1));
  context[1] = ContextLine(text, own);
  const std::size_t next = std::min(LineEnd(text, own) + 1, text.size());
  if (next < text.size()) context[2] = ContextLine(text, next);
  editor.pixels = pixels;
  editor.modified = false;
  editor.start = static_cast<std::int64_t>(icon.start);
  editor.end = static_cast<std::int64_t>(icon.end);
  editor.block = icon.block;
  editor.form = form;
  editor.colour = 0;
  editor.backflip = false;
  editor.number = icon.count;
  editor.context = std::move(context);
  return true;
}

// The counterpart of the loading code: what it returns has to be read back by FindIcon and ReadRow
// as the same pixels. It covers only the range between start and end, without the brackets.
std::string ICONED_IconText(const IconEditorContext& editor, std::string_view lineEnd) {
  // Blanks at the end of a row may be left out because ReadRow fills missing pixels with blanks.
  // An entirely blank row becomes an empty string.
  auto letters = [](const std::array<char, 16>& row) {
    std::string s(row.begin(), row.end());
    const std::size_t end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
    return s;
  };
  std::string out;
  if (editor.block) {
    // In a block everything except the native form is written as runs, so choosing SIGNATURE for a
    // block icon gives the same text as RLE.
    for (const auto& row : editor.pixels) {
      std::string line = editor.form == IconForm::Native ? letters(row) : ICONED_RunForm(std::string_view(row.data(), row.size()));
      // A row that would begin with "]" would end the icon: its first pixel gets the count 1.
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] == ']') line.insert(first, "1");
      out += line;
      out += lineEnd;
    }
    return out;
  }
  if (editor.form == IconForm::Signature) return ICONED_CompactForm(editor.pixels);
  for (std::size_t r = 0; r < editor.pixels.size(); ++r) {
    const auto& row = editor.pixels[r];
    out += editor.form == IconForm::Native ? letters(row) : ICONED_RunForm(std::string_view(row.data(), row.size()));
    // Sixteen rows need fifteen commas; one more would stand for a further, empty row.
    if (r + 1 < editor.pixels.size()) out += ',';
  }
  return out;
}

std::string ICONED_SavedText(const IconEditorContext& editor, const std::string& text) {
  // Both offsets date from the last load and the text may have become shorter since, so they are
  // limited to it. The end is never before the start, which keeps the two substrings below in
  // range.
  const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(editor.start, 0, static_cast<std::int64_t>(text.size())));
  const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(editor.end, static_cast<std::int64_t>(start),
                                                                     static_cast<std::int64_t>(text.size())));
  // Block rows end as the file's lines do.
  const bool crlf = start >= 2 && text.compare(start - 2, 2, "\r\n") == 0;
  return text.substr(0, start) + ICONED_IconText(editor, crlf ? "\r\n" : "\n") + text.substr(end);
}

// Reads the file again, replaces only the icon's range and writes the result to a temporary file
// beside it. The original is not touched until that file is completely written and closed;
// failures before then delete the temporary file and leave the editor marked as modified.
bool ICONED_Save(IconEditorContext& editor) {
  if (editor.number < 1) return false;
  std::string text;
  if (!ReadWhole(editor.path, text)) return false;
  const std::string saved = ICONED_SavedText(editor, text);
  const std::string temp = FILE_ReplaceExtension(editor.path, ".$$$");
  BufferedFile* out = FILE_Open(temp.c_str(), kFileWrite | kFileCreate | kFileStartEmpty);
  if (!out) return false;
  bool ok = true;
  auto write = [&](std::string_view bytes) {
    // In pieces of at most 1000 bytes.
    for (std::size_t at = 0; ok && at < bytes.size(); at += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
      ok = FILE_Write(out, bytes.data() + at, static_cast<long>(n)) == static_cast<long>(n);
    }
  };
  write(saved);
  // Buffered data may be written only on closing, so an error there counts as a failed write.
  if (FILE_Close(out) < 0) ok = false;
  if (!ok) {
    FILE_Delete(temp.c_str(), 0);
    return false;
  }
  // The steps have to run in this order: backup, removal of the old file, rename of the new one.
  // The rename needs the name to be free.
  if (COM_BackupFile(editor.path.c_str()) != 1) return false;
  FILE_Delete(editor.path.c_str(), 0);  // gone already when the backup took its place
  if (FILE_Rename(temp.c_str(), editor.path.c_str(), kFileErrorMask) < 0) return false;
  editor.modified = false;
  // The new text may be longer or shorter than the old, so the icon is loaded again by its number
  // to get fresh offsets and context lines. A second save with the old end would cut the file in
  // the wrong place.
  ICONED_Load(editor, editor.number);
  return true;
}

// Reads the number field: "" and "0" give 1, "12", "12." and "12 x" give 12, while "12x" and "abc"
// give -1. The full stop is accepted because the field itself displays numbers in that way.
int ICONED_ParseNumber(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 1;
  text.remove_prefix(first);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return -1;
  std::string_view rest = text.substr(digits);
  if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1);
  if (!rest.empty() && rest[0] != ' ') return -1;
  long value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = std::min(value * 10 + (text[i] - '0'), 1000000000L);
  return static_cast<int>(std::max(value, 1L));
}

// ---- Editing ------------------------------------------------------------------------------------

void ICONED_ShiftLeft(IconEditorContext& e) {
  // Pixels that leave on one side come in again on the other, here and in the three shifts below;
  // sixteen equal shifts restore the picture.
  for (auto& row : e.pixels) std::rotate(row.begin(), row.begin() + 1, row.end());
  e.modified = true;
}
void ICONED_ShiftRight(IconEditorContext& e) {
  for (auto& row : e.pixels) std::rotate(row.begin(), row.end() - 1, row.end());
  e.modified = true;
}
void ICONED_ShiftUp(IconEditorContext& e) {
  std::rotate(e.pixels.begin(), e.pixels.begin() + 1, e.pixels.end());
  e.modified = true;
}
void ICONED_ShiftDown(IconEditorContext& e) {
  std::rotate(e.pixels.begin(), e.pixels.end() - 1, e.pixels.end());
  e.modified = true;
}
void ICONED_ClearIcon(IconEditorContext& e) {
  for (auto& row : e.pixels) row.fill(' ');
  e.modified = true;
}

namespace {

// Indexes without a check, so code that moves the cursor has to keep row and column within 0 to
// 15.
char& PixelAt(IconEditorContext& e) {
  return e.pixels[static_cast<std::size_t>(e.cursorRow)][static_cast<std::size_t>(e.cursorColumn)];
}

// The order of the letters is the order of the palette lines: DrawEditor shows letter i on line i
// + 1 and ICONED_Press picks by line - 1. Adding a letter also requires a change to the line
// limits there, now 16, 14 and 4.
constexpr std::string_view kGroup1 = "rRgGbByYcCmMwWxX";
constexpr std::string_view kGroup2 = "oOiIpPtTdDuUaA";
constexpr std::string_view kGroup3 = " @sS";

bool OnIcon(int column, int line, int& x, int& y) {
  // Needed ahead of the division, which rounds toward zero: column 1 would give (1 - 2) / 2 = 0
  // and count as the first pixel.
  if (column < 2 || line < 1) return false;
  x = (column - 2) / 2;
  y = line - 1;
  return x >= 0 && x < 16 && y >= 0 && y < 16;
}

}  // namespace

// Sets the pixel and moves on as in typing text: after column 15 the cursor goes to the next row,
// and after the last row back to the first. Characters that are no pixel letters are ignored
// without moving it.
void ICONED_TypeLetter(IconEditorContext& e, char letter) {
  if (ICONED_LetterRank(letter) < 0) return;
  PixelAt(e) = letter;
  e.modified = true;
  if (++e.cursorColumn > 15) {
    e.cursorColumn = 0;
    e.cursorRow = (e.cursorRow + 1) % 16;
  }
}

// On the icon it moves the cursor and paints with the chosen colour, if there is one. On a palette
// it chooses that letter, and anywhere else it drops the choice, so that further presses only move
// the cursor.
void ICONED_Press(IconEditorContext& e, int column, int line) {
  int x = 0, y = 0;
  if (OnIcon(column, line, x, y)) {
    e.cursorColumn = x;
    e.cursorRow = y;
    // Zero means no colour. The background is the blank character, which is not zero, so pixels
    // can be painted blank.
    if (e.colour) {
      PixelAt(e) = e.colour;
      e.modified = true;
    }
    return;
  }
  if (column >= 36 && column <= 38 && line >= 1 && line <= 16) e.colour = kGroup1[static_cast<std::size_t>(line - 1)];
  else if (column >= 40 && column <= 42 && line >= 1 && line <= 14) e.colour = kGroup2[static_cast<std::size_t>(line - 1)];
  else if (column >= 44 && column <= 46 && line >= 1 && line <= 4) e.colour = kGroup3[static_cast<std::size_t>(line - 1)];
  else e.colour = 0;
}

// Moves the cursor to the target one pixel at a time and paints on the way, so a fast pointer
// leaves no gaps. From 0,0 to 5,2 it passes 1,1 and 2,2 diagonally, then 3,2, 4,2 and 5,2. The
// starting pixel is not painted here; the press did that.
void ICONED_Drag(IconEditorContext& e, int column, int line) {
  int x = 0, y = 0;
  if (!OnIcon(column, line, x, y)) return;
  while (e.cursorColumn != x || e.cursorRow != y) {
    e.cursorColumn += x > e.cursorColumn ? 1 : x < e.cursorColumn ? -1 : 0;
    e.cursorRow += y > e.cursorRow ? 1 : y < e.cursorRow ? -1 : 0;
    if (e.colour) {
      PixelAt(e) = e.colour;
      e.modified = true;
    }
  }
}

// Builds a label with the icon inline and the word "Test" after it. The length is fixed: 1 + 16 *
// 17 + 5 = 278 characters.
std::string ICONED_PreviewText(const IconEditorContext& e) {
  std::string text = "[";
  for (const auto& row : e.pixels) text += std::string(row.begin(), row.end()) + ",";
  return text + "]Test";
}

// ---- The editor window ----------------------------------------------------------------------

namespace {

constexpr int kFileKindAny = 1;  // a file argument without default extension

// The values are stored in the reserved field of the elements and identify the control in
// ControlValue. Start to Context2 must stay consecutive and in this order, as UpdateLabels
// computes the label index from them.
enum class Control : std::uint32_t {
  Show = 1, Save, Quit, Form, Left, Right, Up, Down, Clear, Backflip, Previous, Next, Find, Number, Start, End,
  Context0, Context1, Context2, Label, Track, Preview,
};

constexpr std::uint32_t kKindCheck = 1;
constexpr std::uint32_t kKindButton = 3;
constexpr std::uint32_t kKindPullDown = 19;
constexpr std::uint32_t kKindField = 36;
constexpr std::uint32_t kKindText = 37;
constexpr std::uint32_t kKindLabel = 0;  // a text the window changes

// The window's elements point into controls and labels, so an Editor must not move in memory while
// its window exists. For that reason g_editors holds it through a pointer.
struct Editor {
  IconEditorContext context;
  std::vector<ElementEntry> controls;
  // The texts of the offset and context labels: start, end, three lines.
  std::array<std::string, 5> labels;
  bool labelsBound = false;
  std::uint32_t seen = 0;  // shared position sequence last looked at
};

std::map<int, std::unique_ptr<Editor>> g_editors;

KvnResetRegistration g_iconReset([] { g_editors.clear(); });

int DrawEditor(WindowRecord& w);

// The draw function is checked before the number is looked up, so a window that now shows
// something else is not taken for an editor even if an entry under its number remains.
Editor* EditorOf(WindowRecord& w) {
  if (w.draw != &DrawEditor) return nullptr;
  const auto it = g_editors.find(w.number);
  return it == g_editors.end() ? nullptr : it->second.get();
}

void CloseEditor(WindowRecord& w) { g_editors.erase(w.number); }

void Changed(WindowRecord& w) { w.redraw |= kRedrawFull | kRedrawElements; }

bool LoadInto(WindowRecord& w, Editor& e, int number, std::int64_t position) {
  // On failure nothing changes, which makes stepping past the last icon harmless.
  if (!ICONED_Load(e.context, number, position)) return false;
  // Only a load by number announces its position to the others. A load by position follows an
  // announcement, and publishing again would send back a slightly different offset.
  if (number > 0) VIEW_PublishPosition(e.context.start, w.number);
  // Taken after publishing, so that Follow does not regard the editor's own announcement as new.
  e.seen = VIEW_SharedPosition().sequence;
  Changed(w);
  return true;
}

// These entries supply only the labels of the buttons and have no handler; the action is chosen in
// ControlValue by the control's number.
CommandEntry kShow{kCmdCommand, nullptr, nullptr, "Show ", 0, nullptr, nullptr};
CommandEntry kSave{kCmdCommand, nullptr, nullptr, "Save ", 0, nullptr, nullptr};
CommandEntry kQuit{kCmdCommand, nullptr, nullptr, "Quit ", 0, nullptr, nullptr};
CommandEntry kLeft{kCmdCommand, nullptr, nullptr, "[:left]", 0, nullptr, nullptr};
CommandEntry kRight{kCmdCommand, nullptr, nullptr, "[:right]", 0, nullptr, nullptr};
CommandEntry kUp{kCmdCommand, nullptr, nullptr, "[:up]", 0, nullptr, nullptr};
CommandEntry kDown{kCmdCommand, nullptr, nullptr, "[:down]", 0, nullptr, nullptr};
CommandEntry kClear{kCmdCommand, nullptr, nullptr, "Clear", 0, nullptr, nullptr};
CommandEntry kBackflip{kCmdCommand, nullptr, nullptr, "Backflip", 0, nullptr, nullptr};
CommandEntry kPrevious{kCmdCommand, nullptr, nullptr, "[:up3d]", 0, nullptr, nullptr};
CommandEntry kNext{kCmdCommand, nullptr, nullptr, "[:down3d]", 0, nullptr, nullptr};
CommandEntry kFind{kCmdCommand, nullptr, nullptr, "[:FIND]Find...", 0, nullptr, nullptr};
CommandEntry kTrack{kCmdCommand, nullptr, nullptr, "Track", 0, nullptr, nullptr};

// The preview: a small window "Bitmap" with one button showing the icon.
std::string g_previewText;  // kept for later previews
CommandEntry kPreviewLabel{kCmdCommand, nullptr, nullptr, "", 0, nullptr, nullptr};
std::vector<ElementEntry> g_previewControls;

int NoAction(const ElementEntry&, ElementValueArgs&) { return 0; }

// Shows the icon as a button label. The text and the element list are shared by all previews and
// stay alive after the call, because the window keeps pointers to them.
void OpenPreview(const IconEditorContext& e) {
  g_previewText = ICONED_PreviewText(e);
  if (g_previewText.size() > 599) g_previewText.resize(599);
  kPreviewLabel.label = g_previewText.c_str();
  WindowRecord* w = WIN_Define(kDefElements | kDefTextPane | kDefReusable, 0, 0, 0, 0, 0);
  if (!w) return;
  ElementEntry button;
  button.enable = 1;
  button.row = 0;
  button.endRow = 1;
  button.column = 0;
  button.endColumn = 13;
  button.kind = 3;
  button.entry = &kPreviewLabel;
  // The button is there to be looked at; pressing it has no effect.
  button.value = &NoAction;
  g_previewControls = {button, ElementEntry{}};
  w->geometry.elements = g_previewControls.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->name = "Bitmap";
  w->title = "Bitmap";
  w->requestedWidth = 13;
  w->requestedHeight = 3;
  w->contentWidth = 13;
  w->contentHeight = 3;
  WIN_Open();
}

int Put(ElementValueArgs& args, std::string_view text) { return WIN_PutElementText(args, text); }

// Writes numbers with a full stop behind them, the form that ICONED_ParseNumber also accepts.
std::string DecDot(std::int64_t value) { return std::to_string(value) + "."; }

// The one callback behind the editor's controls. The element brings its window number and control
// number, from which the editor is found again; if the window is gone or is no editor, the answer
// is 0.
int ControlValue(const ElementEntry& entry, ElementValueArgs& args) {
  WindowRecord* w = WIN_ByNumber(entry.number);
  Editor* ed = w ? EditorOf(*w) : nullptr;
  if (!ed) return 0;
  IconEditorContext& e = ed->context;
  const auto what = static_cast<Control>(entry.reserved);
  const bool loaded = e.number > 0;
  switch (args.call) {
    case ElementCall::Query: return entry.kind == kKindButton || entry.kind == kKindCheck ? 1 : 0;
    case ElementCall::State:
      // While the icon is modified, Previous, Next and Find are held back, since loading another
      // icon would discard the edits. Save and Quit are the reverse and apply only then; both end
      // that state.
      switch (what) {
        case Control::Save:
        case Control::Quit: return loaded && e.modified ? 0 : 2;
        case Control::Previous: return e.number < 2 || e.modified ? 2 : 0;
        case Control::Next:
        case Control::Find: return !loaded || e.modified ? 2 : 0;
        case Control::Backflip: return e.backflip ? 1 : 0;
        case Control::Track: return e.track ? 1 : 0;
        default: return loaded || what == Control::Show ? 0 : 2;
      }
    case ElementCall::Text:
      switch (what) {
        case Control::Form: {
          // Indexed by the value of IconForm, so the order here has to match that type.
          static constexpr const char* kForms[] = {"NATIVE", "RLE", "SIGNATURE"};
          return Put(args, kForms[static_cast<int>(e.form)]);
        }
        case Control::Number:
          return Put(args, loaded ? DecDot(e.number) : "");
        case Control::Start: return Put(args, "Start: " + DecDot(e.start));
        case Control::End: return Put(args, "End: " + DecDot(e.end));
        case Control::Context0: return Put(args, e.context[0]);
        case Control::Context1: return Put(args, e.context[1]);
        case Control::Context2: return Put(args, e.context[2]);
        default: return 0;
      }
    case ElementCall::Command: {
      const std::string_view text = args.text ? args.text : "";
      switch (what) {
        // Returns without marking the editor for redrawing, as the preview changes nothing in it.
        case Control::Show: OpenPreview(e); return 0;
        case Control::Save:
          // The conditions of the State answers are tested again in the commands, so a call that
          // arrives while the control does not apply is ignored.
          if (loaded && e.modified) ICONED_Save(e);
          break;
        case Control::Quit: e.modified = false; break;
        case Control::Form:
          // Judges by the first letter alone; anything but R or S, including an empty text,
          // selects the native form. The pixels stay the same, yet the icon counts as modified
          // because its saved text will differ.
          e.form = !text.empty() && (text[0] == 'R' || text[0] == 'r')   ? IconForm::Rle
                   : !text.empty() && (text[0] == 'S' || text[0] == 's') ? IconForm::Signature
                                                                         : IconForm::Native;
          e.modified = true;
          break;
        case Control::Left: ICONED_ShiftLeft(e); break;
        case Control::Right: ICONED_ShiftRight(e); break;
        case Control::Up: ICONED_ShiftUp(e); break;
        case Control::Down: ICONED_ShiftDown(e); break;
        case Control::Clear: ICONED_ClearIcon(e); break;
        case Control::Backflip: e.backflip = !e.backflip; break;
        case Control::Previous:
          // With a number above 0 the position is not used, so -1 is only a filler.
          if (e.number >= 2 && !e.modified) LoadInto(*w, *ed, e.number - 1, -1);
          break;
        case Control::Next:
          if (loaded && !e.modified) LoadInto(*w, *ed, e.number + 1, -1);
          break;
        case Control::Find:
          if (loaded && !e.modified) {
            // The file viewers' search on this file, from the shared position;
            // the editor follows its hit.
            if (e.track == 0) e.track = 2;
            WIN_ExecWindowCommand(("FIND \"" + e.path + "\"").c_str());
          }
          break;
        case Control::Number: {
          const int n = ICONED_ParseNumber(text);
          // Invalid input gives -1 and loads nothing; the redraw below then puts the current
          // number back in the field.
          if (n > 0) LoadInto(*w, *ed, n, -1);
          break;
        }
        case Control::Track: e.track = e.track ? 0 : 3; break;
        default: return 0;
      }
      Changed(*w);
      return 0;
    }
    default: return 0;
  }
}

// Fills in an element one line high. The window number and the control number set here are what
// ControlValue later relies on to find its editor and its case.
ElementEntry Place(int window, Control what, std::uint32_t kind, const CommandEntry* label, int row, int column, int end) {
  ElementEntry e;
  e.enable = 1;
  e.row = static_cast<std::int16_t>(row);
  e.endRow = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(end);
  e.kind = kind;
  e.value = &ControlValue;
  e.entry = label;
  e.number = window;
  e.reserved = static_cast<std::uint32_t>(what);
  if (kind == kKindField) e.valueWord = 16;
  if (kind == kKindPullDown) e.valueWord = 12;
  return e;
}

// Fills the list completely, with an empty entry as its end, before its address is given to the
// window. Adding an entry later could move the vector's storage and leave the window with an old
// pointer.
void BuildControls(WindowRecord& w, Editor& ed) {
  std::vector<ElementEntry>& l = ed.controls;
  const int n = w.number;
  l.clear();
  l.push_back(Place(n, Control::Show, kKindButton, &kShow, 0, 0, 6));
  l.push_back(Place(n, Control::Save, kKindButton, &kSave, 0, 6, 12));
  l.push_back(Place(n, Control::Quit, kKindButton, &kQuit, 0, 12, 18));
  l.push_back(Place(n, Control::Form, kKindPullDown, nullptr, 0, 18, 30));
  l.back().text = "NATIVE,RLE,SIGNATURE";
  l.push_back(Place(n, Control::Left, kKindButton, &kLeft, 0, 31, 34));
  l.push_back(Place(n, Control::Right, kKindButton, &kRight, 0, 34, 37));
  l.push_back(Place(n, Control::Up, kKindButton, &kUp, 0, 37, 40));
  l.push_back(Place(n, Control::Down, kKindButton, &kDown, 0, 40, 43));
  l.push_back(Place(n, Control::Clear, kKindButton, &kClear, 0, 44, 50));
  l.push_back(Place(n, Control::Backflip, kKindCheck, &kBackflip, 0, 50, 60));
  l.back().valueWord = 1;
  l.push_back(Place(n, Control::Previous, kKindButton, &kPrevious, 1, 0, 3));
  l.push_back(Place(n, Control::Next, kKindButton, &kNext, 1, 3, 6));
  l.push_back(Place(n, Control::Find, kKindButton, &kFind, 1, 6, 17));
  l.push_back(Place(n, Control::Label, kKindText, nullptr, 1, 18, 22));
  l.back().text = "Nr:";
  l.back().value = nullptr;
  l.push_back(Place(n, Control::Number, kKindField, nullptr, 1, 22, 30));
  l.push_back(Place(n, Control::Start, kKindLabel, nullptr, 1, 31, 44));
  // The offset and context labels have no callback; UpdateLabels replaces their empty text once
  // the window is drawn.
  l.back().value = nullptr;
  l.back().text = "";
  l.push_back(Place(n, Control::End, kKindLabel, nullptr, 1, 44, 55));
  l.back().value = nullptr;
  l.back().text = "";
  l.push_back(Place(n, Control::Track, kKindCheck, &kTrack, 1, 55, 63));
  l.back().valueWord = 1;
  l.push_back(Place(n, Control::Context0, kKindLabel, nullptr, 2, 0, 60));
  l.back().value = nullptr;
  l.back().text = "";
  l.push_back(Place(n, Control::Context1, kKindLabel, nullptr, 3, 0, 60));
  l.back().value = nullptr;
  l.back().text = "";
  l.push_back(Place(n, Control::Context2, kKindLabel, nullptr, 4, 0, 60));
  l.back().value = nullptr;
  l.back().text = "";
  l.push_back(ElementEntry{});
  w.geometry.elements = l.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

// The offset and context labels, sent again when they change.
void UpdateLabels(WindowRecord& w, Editor& ed) {
  const IconEditorContext& e = ed.context;
  const bool loaded = e.number > 0;
  const std::array<std::string, 5> now = {loaded ? "Start: " + DecDot(e.start) : "Start: ",
                                          loaded ? "End: " + DecDot(e.end) : "End: ", e.context[0], e.context[1],
                                          e.context[2]};
  if (ed.labelsBound && now == ed.labels)
    return;
  ed.labels = now;
  ed.labelsBound = true;
  // The pointers are set anew after each change because assigning to the strings may move their
  // characters.
  for (ElementEntry& c : ed.controls) {
    const auto what = static_cast<Control>(c.reserved);
    if (what >= Control::Start && what <= Control::Context2 && what != Control::Label && c.enable)
      c.text = ed.labels[static_cast<std::size_t>(static_cast<std::uint32_t>(what) - static_cast<std::uint32_t>(Control::Start))].c_str();
  }
  w.redraw |= kRedrawElements;
}

// Follows the shared file position while tracking.
void Follow(WindowRecord& w, Editor& ed) {
  // Decides whether the shared file position leads to another icon, but only notes the offset in
  // pending; DrawEditor does the loading. Track 0 is off, and 3 asks for the present position once
  // and then becomes 1. With 1 and 2 only a position not seen before counts.
  IconEditorContext& e = ed.context;
  const ViewerPosition& shared = VIEW_SharedPosition();
  if (e.track == 0) return;
  const bool fresh = shared.sequence != ed.seen;
  // A position published by this window itself, or none at all, gives no reason to move, except
  // directly after tracking was switched on.
  const bool own = !shared.valid || VIEW_SharedOwner() == w.number;
  if (own ? e.track == 3 : (fresh || e.track == 3)) {
    if (e.track == 3) e.track = 1;
    if (shared.valid) e.pending = shared.offset;
    else if (e.number == 0) e.pending = 0;
    ed.seen = shared.sequence;
    w.redraw |= kRedrawFull;
  }
}

// Derives the display attribute from the letter's rank: rank 0 gives 0x110, rank 16 gives 0x190,
// and rank 32 gives 0x120, or 0x124 with backflip. Backflip thus affects only ranks from 32 on.
std::uint32_t PixelAttribute(char c, bool backflip) {
  const int i = ICONED_LetterRank(c);
  if (i < 0) return 0x128;
  if (i < 16) return 0x110 + static_cast<std::uint32_t>(i);
  if (i < 32) return 0x180 + static_cast<std::uint32_t>(i);
  return (backflip ? 0x104u : 0x100u) + static_cast<std::uint32_t>(i);
}

void PutCell(int column, int line, char c, std::uint32_t attribute) {
  WIN_GoTo(column, line);
  // The attribute occupies the bits above the character, hence the shift by 8 here and in
  // DrawEditor.
  WIN_SetAttribute(attribute << 8);
  WIN_PutChar(static_cast<std::uint8_t>(c));
}

int DrawEditor(WindowRecord& w) {
  Editor* ed = EditorOf(w);
  if (!ed) return 1;
  IconEditorContext& e = ed->context;
  // The order is needed: Follow may set pending, the load below acts on it, and only then do the
  // labels and pixels show the right icon.
  Follow(w, *ed);
  WIN_RefreshContent(w);
  if (e.pending >= 0) {
    const std::int64_t at = e.pending;
    // Cleared before loading, so that a position without any icon behind it is tried once and not
    // on each drawing.
    e.pending = -1;
    LoadInto(w, *ed, 0, at);
  }
  UpdateLabels(w, *ed);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(0x128u << 8);
  WIN_FillArea(0x1281A);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const char p = e.pixels[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const std::uint32_t attribute = PixelAttribute(p, e.backflip);
      const bool cursor = r == e.cursorRow && c == e.cursorColumn;
      PutCell(2 + 2 * c, r + 1, cursor ? '_' : ' ', attribute);
      PutCell(3 + 2 * c, r + 1, p, attribute);
    }
  for (std::size_t i = 0; i < kGroup1.size(); ++i) {
    const char c = kGroup1[i];
    // Three cells per palette entry with the letter in the middle. The columns 36, 40 and 44 here
    // and below are the ones ICONED_Press tests.
    for (int k = 0; k < 3; ++k) PutCell(36 + k, static_cast<int>(i) + 1, k == 1 ? c : ' ', PixelAttribute(c, e.backflip));
  }
  for (std::size_t i = 0; i < kGroup2.size(); ++i) {
    const char c = kGroup2[i];
    for (int k = 0; k < 3; ++k) PutCell(40 + k, static_cast<int>(i) + 1, k == 1 ? c : ' ', PixelAttribute(c, e.backflip));
  }
  static constexpr const char* kNames[] = {"background", "foreground", "shadow    ", "topshadow "};
  for (std::size_t i = 0; i < kGroup3.size(); ++i) {
    const char c = kGroup3[i];
    for (int k = 0; k < 3; ++k) PutCell(44 + k, static_cast<int>(i) + 1, k == 1 ? c : ' ', PixelAttribute(c, e.backflip));
    WIN_GoTo(48, static_cast<int>(i) + 1);
    WIN_SetAttribute(0x128u << 8);
    WIN_PutTextView(kNames[i]);
  }
  return 1;
}

int EditorEvent(WindowRecord& w, int code) {
  Editor* ed = EditorOf(w);
  if (!ed) return 0;
  // Events of the controls are passed on first; they reach ControlValue and are not treated as
  // input to the picture.
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  IconEditorContext& e = ed->context;
  const WinPointer& p = WIN_Pointer();
  switch (code) {
    case 2:
      ICONED_Press(e, p.column, p.line);
      WIN_SetInputFocus(w);
      break;
    case 8: ICONED_Drag(e, p.column, p.line); break;
    case 513: e.cursorColumn = (e.cursorColumn + 1) % 16; break;
    case 514: e.cursorRow = (e.cursorRow + 1) % 16; break;
    // Adding 15 and taking the remainder by 16 is one step back without a negative value: from 0
    // it leads to 15, from 5 to 4.
    case 516: e.cursorColumn = (e.cursorColumn + 15) % 16; break;
    case 520: e.cursorRow = (e.cursorRow + 15) % 16; break;
    default:
      // Typed characters arrive as 256 plus their code, so "r" comes as 370 and is turned back
      // into 114.
      if (code >= 256 && code <= 511) {
        ICONED_TypeLetter(e, static_cast<char>(code - 256));
        break;
      }
      return 0;
  }
  Changed(w);
  return 1;
}

// Opens the editor without reading the file; an icon is loaded later, through a position in
// pending or a number entered in the field.
int BitmapEditCommand(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileKindAny);
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefElements | kDefTextPane | kDefOwnKeys | kDefWideAttributes, 0, 0, 0, 0, 0);
  if (!w) return 1;
  auto ed = std::make_unique<Editor>();
  ed->context.path = path;
  // Records the present sequence, so a position published before the window opened does not count
  // as new.
  ed->seen = VIEW_SharedPosition().sequence;
  Editor& ref = *ed;
  // Replaces an editor already stored under this number, whose controls cease to exist with it.
  // BuildControls therefore has to run right after, to give the window the new list.
  g_editors[w->number] = std::move(ed);
  BuildControls(*w, ref);
  w->name = ":edit";
  w->title = "BITMAPEDIT";
  w->draw = &DrawEditor;
  w->close = &CloseEditor;
  w->elementCommand = &EditorEvent;
  w->requestedWidth = 60;
  w->requestedHeight = 18;
  w->contentWidth = 60;
  w->contentHeight = 18;
  WIN_Open();
  return 1;
}

}  // namespace

// Returns null for windows that are not editors. The pointer is valid only until the window
// closes, since CloseEditor deletes the context along with its editor.
IconEditorContext* ICONED_Of(WindowRecord& window) {
  Editor* ed = EditorOf(window);
  return ed ? &ed->context : nullptr;
}

CommandEntry ICONED_Commands[] = {
    {kCmdCommand, "BITMAPEDIT", nullptr, "BITMAPEDIT", 0, &BitmapEditCommand, ":bitmapedit"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
