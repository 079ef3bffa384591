// The icon editor (BITMAPEDIT): the 16 x 16 icons of a menu, toolbar or
// dialog file, one after the other, painted by mouse and keys and written
// back in letter, run or compact form with the rest of the file unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "window/icontext.h"

struct CommandEntry;
struct WindowRecord;

// The rows of the editor's command in the host's root table.
extern CommandEntry ICONED_Commands[];

enum class IconForm : int { Native = 0, Rle = 1, Signature = 2 };

inline constexpr std::size_t kIconContextLineMax = 254;

struct IconEditorContext {
  int track = 0;  // 0 off, 1 following, 2 following after a Find, 3 follow requested
  std::string path;
  std::int64_t pending = -1;  // an icon to load at the next drawing, -1 none
  int width = 16, height = 16;
  int cursorColumn = 0, cursorRow = 0;
  bool modified = false;
  IconForm form = IconForm::Native;
  bool block = false;  // rows on lines of their own between "[" and "]" lines
  char colour = 0;     // current colour letter, 0 none
  bool backflip = false;
  int number = 0;  // icon number in the file from 1, 0 none loaded
  std::int64_t start = 0, end = 0;
  std::array<std::string, 3> context;
  IconPixels pixels{};
};

// Loads icon number n (n >= 1), or with n = 0 the first icon at or after the
// file position; false (the context unchanged) when the file cannot be read
// or holds no such icon.
bool ICONED_Load(IconEditorContext& editor, int number, std::int64_t position = -1);
// The same on the text of a file.
bool ICONED_LoadFromText(IconEditorContext& editor, const std::string& text, int number, std::int64_t position = -1);
// The file's text with the icon written between its offsets.
std::string ICONED_SavedText(const IconEditorContext& editor, const std::string& text);
// Writes the icon into the file through a ".$$$" file and the backup step,
// then loads it again; false when the file could not be written.
bool ICONED_Save(IconEditorContext& editor);
// The icon's text as it is written between the offsets.
std::string ICONED_IconText(const IconEditorContext& editor, std::string_view lineEnd = "\n");

// The number field's input: digits, optionally followed by "." at the end or
// before a blank, give that number (below 1: 1); an empty input gives 1; any
// other input gives -1 (ignored).
int ICONED_ParseNumber(std::string_view text);

void ICONED_ShiftLeft(IconEditorContext& editor);
void ICONED_ShiftRight(IconEditorContext& editor);
void ICONED_ShiftUp(IconEditorContext& editor);
void ICONED_ShiftDown(IconEditorContext& editor);
void ICONED_ClearIcon(IconEditorContext& editor);
// A typed character: a colour letter paints the cursor's pixel and advances.
void ICONED_TypeLetter(IconEditorContext& editor, char letter);
// A press at a body cell (column, line): a pixel, a palette letter or
// nothing (clears the current colour).
void ICONED_Press(IconEditorContext& editor, int column, int line);
// A drag to a body cell: the cursor walks there, painting.
void ICONED_Drag(IconEditorContext& editor, int column, int line);
// The preview button's text: "[", 16 rows of 16 letters each with ",", "]Test".
std::string ICONED_PreviewText(const IconEditorContext& editor);

// The editor of a window (null for other windows).
IconEditorContext* ICONED_Of(WindowRecord& window);
