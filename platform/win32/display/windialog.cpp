// The dialog controls of kvnview-win.
#include "platform/win32/display/windialog.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host/os.h"
#include "core/host/platform.h"
#include "platform/win32/display/windlglist.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winicons.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstyles.h"
#include "platform/win32/display/winwindow.h"

namespace {

// Builds, updates and paints dialog controls and turns what the user does in them into event
// records for the core. WIN32_BuildDialog creates child windows in a window's pane;
// WIN32_UpdateDialog finds them again by control id, a base for the sort of control plus the
// element number. User actions arrive as WM_COMMAND in WIN32_DialogCommand or as keys and clicks
// in the subclass procedures, and leave as posted records. Typed text waits as the window record's
// pendingEdit and is committed before a button press is posted, so that the core has the value
// first. State shared between windows lives in g_dialog.
constexpr int kEditLine = 4095;
// Limit per line for the fields that report while the user types; a committed edit is read with
// the larger limit above.
constexpr int kChangedLine = 255;

// State shared by the dialogs of all windows. The maps are keyed by window handle, and Windows may
// give a destroyed control's handle to a new one, so DestroyChild has to drop the entries along
// with the control.
struct DialogModule {
  int carried = 0;  // the element counter of a continued build
  // Zero until the first drag list is made; PaneMessage tests for that before it compares message
  // numbers.
  UINT dragMessage = 0;
  // Where the running drag began: the list and its item index. A drop counts only when it ends on
  // this same list and the index is not negative.
  HWND dragList = nullptr;
  int dragItem = -1;
  // A combo box whose text is to be emptied. WIN32_DialogCommand sets it while the box is still
  // handling the selection, and ComboProc empties the box afterwards.
  HWND clearCombo = nullptr;
  // The procedures the controls had before subclassing, one per sort of control and not one per
  // window. This works because controls of the same window class start with the same procedure.
  WNDPROC editPrevious = nullptr, comboPrevious = nullptr, comboEditPrevious = nullptr, dropPrevious = nullptr;
  // The two labels of each two-state button.
  std::map<HWND, Win32TwoStateTexts> twoState;
  // The selection field height of each pull-down list and combo box, kept
  // through changes of its font.
  std::map<HWND, int> fieldHeight;
};
DialogModule g_dialog;

// The window number of a pane from its frame's word 0.
int PaneNumber(HWND pane) {
  // A frame stores its number plus kWin32WindowWordBase in word 0, so zero means that the number
  // has not been stored yet. Messages that arrive while the window is being created are therefore
  // given the number in creatingNumber.
  HWND frame = GetParent(pane);
  const int word = frame ? LOWORD(GetWindowLongA(frame, 0)) : 0;
  if (word == 0) return WIN32_Display().creatingNumber;
  return word - kWin32WindowWordBase;
}

HWND PaneOf(Win32WindowRecord& r) { return r.elementArea; }

// Reads the cell size from the current font set at each call, so the rectangles computed from it
// follow the fonts in use at that moment.
Win32DialogMetrics GridMetrics() {
  const Win32FontSet& f = WIN32_Fonts();
  return {f.dialogCharWidth, f.dialogLineHeight, f.margin};
}

// The font that Make gives a new control and that is passed to WIN32_FitFont when a text is
// fitted.
HFONT DialogFont() { return WIN32_Fonts().dialog[0]; }

// Posts a control's text as record 0x6211: five words, then the text. The text is cut first, so
// the length word counts what is really sent, and twelve bytes of the record stay free for the ten
// bytes of words.
void PostValue(int number, int element, std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), kHostRecordMax - 12));
  const std::uint16_t words[] = {0x6211, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(text.size()),
                                 0, static_cast<std::uint16_t>(element)};
  WIN32_PostRecord(words, text);
}
// Reports a button as pressed. Callers commit the pending edit first, because the core handles the
// records in the order they are posted.
void PostChosen(int number, int element) {
  WIN32_PostWords({0x620A, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(element)});
}
// Reports a click made in pick mode; the callers then return without the control's usual action.
void PostPick(int number, int element) {
  WIN32_PostWords({0x621D, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(element)});
}

// EM_GETLINE takes the buffer size from the first word of the buffer and adds no terminating null,
// so the text is cut to the returned count. The size has to fit in 16 bits, as 4095 and 255 do. A
// line that does not exist gives an empty string.
std::string LineOf(HWND edit, int line, int max) {
  std::string text(static_cast<std::size_t>(max) + 2, '\0');
  *reinterpret_cast<WORD*>(text.data()) = static_cast<WORD>(max);
  const LRESULT n = SendMessageA(edit, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Reads at most `max` characters and drops the rest. The extra byte is for the terminating null
// that GetWindowTextA writes; a failed call gives an empty string.
std::string WindowText(HWND window, int max) {
  std::string text(static_cast<std::size_t>(max) + 1, '\0');
  const int n = GetWindowTextA(window, text.data(), max + 1);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Keeps the procedure a control had; warns when a later control of the
// same kind had another.
void Subclass(HWND control, WNDPROC procedure, WNDPROC& previous) {
  // SetWindowLongPtrA returns the procedure it replaces. For the first control of a sort
  // `previous` is still null, so there is nothing to compare and no warning.
  const auto old = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
  if (previous && old != previous) WIN32_BoxWith(Win32BoxKind::Warning, "wndproc changed", "KORVANE", nullptr);
  previous = old;
}

// Declared ahead because MakeControl installs these procedures, while they themselves need helpers
// that are defined further down.
LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK ComboProc(HWND combo, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK ComboEditProc(HWND edit, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK DropListProc(HWND list, UINT message, WPARAM w, LPARAM l);

// Creates a visible child of the pane and returns null when that fails, which callers check before
// they use it. For a child window the menu parameter carries the control id, the number by which
// GetDlgItem finds the control later. WS_EX_NOPARENTNOTIFY keeps creation and clicks from sending
// WM_PARENTNOTIFY to the pane.
HWND Make(HWND pane, DWORD exStyle, const char* cls, const char* text, DWORD style, const Win32DialogRect& r,
          int id) {
  HWND c = CreateWindowExA(exStyle | WS_EX_NOPARENTNOTIFY, cls, text, style | WS_CHILD | WS_VISIBLE, r.x, r.y,
                           r.width, r.height, pane, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           WIN32_Display().instance, nullptr);
  if (c) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont()), FALSE);
  return c;
}

// True only when all bits of `style` are set. With ES_WANTRETURN this tells the one-line fields
// from the multi-line ones: both are created with ES_MULTILINE, but MakeControl gives
// ES_WANTRETURN only to the one-line fields.
bool HasStyle(HWND w, LONG style) { return (GetWindowLongA(w, GWL_STYLE) & style) == style; }

// Setting a text moves an edit field's caret to the start and clears its modified flag, so a text
// that is already shown is left alone.
void SetIfDifferent(HWND w, const std::string& text) {
  if (WindowText(w, 16383) != text) SetWindowTextA(w, text.c_str());
}

// ---- Button images -------------------------------------------------------------------------

// A new entry of the window's image table holding what the image maker
// made and the label; its number, or nothing when the table is full.
std::optional<int> KeepImage(Win32WindowRecord& rec, Win32ButtonImage made, std::string label) {
  // A full table keeps nothing and returns nullopt; callers then fall back to showing text. The
  // handles are moved out of `made` with std::exchange, so that the table entry is their one
  // holder until WIN32_FreeDialogImages or a replacement in ShowPicture.
  if (rec.dialogImageCount >= rec.dialogImages.size()) return std::nullopt;
  const int number = static_cast<int>(rec.dialogImageCount++);
  Win32DialogImageEntry& e = rec.dialogImages[static_cast<std::size_t>(number)];
  e.bitmaps[0] = std::exchange(made.picture.image, nullptr);
  e.bitmaps[1] = std::exchange(made.picture.mask, nullptr);
  e.icon = std::exchange(made.picture.icon, nullptr);
  e.imageList = std::exchange(made.images, nullptr);
  e.label = std::move(label);
  return number;
}

// The image of a button text that starts with a picture in brackets, for
// a button `width` pixels wide: an image list with the version-6 controls,
// else an icon with the label drawn in.
Win32ButtonImage MakeButtonPicture(HWND pane, std::string_view text, int width) {
  const bool themed = WIN32_System().visualStyles;
  Win32ButtonImageRequest want;
  // A button narrower than the picture would give a zero or negative label width, so at least one
  // pixel is asked for.
  want.labelWidth = std::max(1, width - kWin32PictureSize);
  want.mask = true;
  want.icon = !themed;
  want.imageList = themed;
  want.themedButtons = themed;
  return WIN32_MakeButtonImage(pane, text, want);
}

// False for an entry that holds just a label, which DressTwoState stores for the part of a button
// that has no picture.
bool HasPicture(const Win32DialogImageEntry& e) { return e.imageList || e.icon; }

// Shows an entry's image on a button; the caption is then empty (the
// themed button draws the label beside its image list).
void ShowButtonImage(HWND button, const Win32DialogImageEntry& e, HFONT font) {
  if (e.imageList) {
    WIN32_SetButtonImage(button, e.imageList, e.label.c_str(), font, false);
    return;
  }
  // Without BS_ICON the button would not draw the image. The caption goes because the label is
  // already drawn into the icon.
  SetWindowLongA(button, GWL_STYLE, GetWindowLongA(button, GWL_STYLE) | BS_ICON);
  SetWindowTextA(button, "");
  SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(e.icon));
}

// A button's caption without a picture: the label, in the largest dialog
// font that fits `fitWidth`.
void ShowButtonLabel(HWND button, const std::string& label, int fitWidth) {
  // A two-state button can change from a part with an icon to one without. The icon and its style
  // bit have to go first, or the button would stay in icon mode and not draw the caption.
  if (GetWindowLongA(button, GWL_STYLE) & BS_ICON) {
    SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, 0);
    SetWindowLongA(button, GWL_STYLE, GetWindowLongA(button, GWL_STYLE) & ~BS_ICON);
  }
  SetWindowTextA(button, label.c_str());
  HDC dc = GetDC(button);
  const HFONT font = WIN32_FitFont(dc, label, fitWidth, DialogFont());
  ReleaseDC(button, dc);
  SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// The width a button's label must fit: less the box of check boxes and
// radio buttons.
int LabelFitWidth(Win32DialogControl control, int width) {
  // Example with a dialog line height of 18 and a width of 100: a check box keeps 100 - 2 * 18 / 3
  // - 2 = 86 pixels for its label, a push button 100 - 4 = 96.
  const bool boxed = control == Win32DialogControl::CheckBox || control == Win32DialogControl::RadioButton;
  return boxed ? width - 2 * WIN32_Fonts().dialogLineHeight / 3 - 2 : width - 4;
}

// A button's text: its picture when the text starts with one and the image
// maker makes it, else its label in a fitting font.
void DressButton(HWND pane, Win32WindowRecord& rec, HWND button, Win32DialogControl control, std::string_view text,
                 int width) {
  Win32ButtonText split = WIN32_SplitButtonText(text);
  if (split.picture) {
    Win32ButtonImage made = MakeButtonPicture(pane, text, width);
    // Read before `made` is moved into the table.
    const HFONT font = made.font;
    if (made.images || made.picture.icon) {
      if (const auto n = KeepImage(rec, std::move(made), split.label)) {
        ShowButtonImage(button, rec.dialogImages[static_cast<std::size_t>(*n)], font);
        return;
      }
    }
  }
  // Reached without a picture, when the image maker produced none, and when the image table is
  // full.
  ShowButtonLabel(button, split.label, LabelFitWidth(control, width));
}

// A two-state button: both parts in the image table when either has a
// picture, the second part's entry first; the button's user data is the
// number of the first part's entry.
void DressTwoState(HWND pane, Win32WindowRecord& rec, HWND button, const Win32TwoStateTexts& parts, int width) {
  // With two plain labels no table entry is used and the button's user data stays 0. ShowTwoState
  // then takes the labels from g_dialog.twoState.
  if (!WIN32_SplitButtonText(parts.off).picture && !WIN32_SplitButtonText(parts.on).picture) {
    ShowButtonLabel(button, WIN32_SplitButtonText(parts.off).label, width - 4);
    return;
  }
  // Both parts need an entry, since ShowTwoState finds the second one by its place next to the
  // first. With fewer than two free places the button is treated as plain text.
  if (rec.dialogImageCount + 2 > rec.dialogImages.size()) {
    ShowButtonLabel(button, WIN32_SplitButtonText(parts.off).label, width - 4);
    return;
  }
  HFONT font = nullptr;
  // The order of the two parts matters. With four entries in the table, `on` becomes entry 4 and
  // `off` entry 5, and the user data is 5; ShowTwoState reads 5 for the first state and 5 - 1 = 4
  // for the second. The stored number is thus at least 1, which leaves 0 to mean that there are no
  // entries.
  for (const std::string* part : {&parts.on, &parts.off}) {
    Win32ButtonText split = WIN32_SplitButtonText(*part);
    Win32ButtonImage made = split.picture ? MakeButtonPicture(pane, *part, width) : Win32ButtonImage{};
    // The button starts out showing the `off` part, so that part's font is the one to use here.
    if (part == &parts.off) font = made.font;
    KeepImage(rec, std::move(made), std::move(split.label));
  }
  const int first = static_cast<int>(rec.dialogImageCount) - 1;
  SetWindowLongPtrA(button, GWLP_USERDATA, first);
  const Win32DialogImageEntry& e = rec.dialogImages[static_cast<std::size_t>(first)];
  if (HasPicture(e)) ShowButtonImage(button, e, font);
  else ShowButtonLabel(button, e.label, width - 4);
}

// Shows the part of a two-state button for the state.
void ShowTwoState(Win32WindowRecord& rec, HWND button, bool second) {
  RECT r{};
  GetClientRect(button, &r);
  // Zero means that DressTwoState stored no entries. The upper bound keeps a number beyond the
  // current table from being used as an index.
  const LONG_PTR first = GetWindowLongPtrA(button, GWLP_USERDATA);
  if (first > 0 && static_cast<std::size_t>(first) < rec.dialogImageCount) {
    const Win32DialogImageEntry& e = rec.dialogImages[static_cast<std::size_t>(first - (second ? 1 : 0))];
    if (HasPicture(e)) ShowButtonImage(button, e, nullptr);
    else ShowButtonLabel(button, e.label, r.right - 4);
    return;
  }
  const auto labels = g_dialog.twoState.find(button);
  if (labels != g_dialog.twoState.end()) ShowButtonLabel(button, second ? labels->second.on : labels->second.off, r.right - 4);
}

// A picture element (kind 22): the bitmap the image maker makes of the text
// for the element's width, kept in the image table (the control's user
// data is its entry number + 1); else the text, centred, in a fitting font.
void ShowPicture(Win32WindowRecord& rec, HWND control, std::string_view text) {
  // Runs both when the element is made and at each update, so it has to handle changes between
  // picture and text in either direction.
  RECT r{};
  GetClientRect(control, &r);
  Win32ButtonImageRequest want;
  want.labelWidth = std::max(1, static_cast<int>(r.right) - kWin32PictureSize);
  Win32ButtonImage made = WIN32_SplitButtonText(text).picture ? WIN32_MakeButtonImage(control, text, want)
                                                              : Win32ButtonImage{};
  // Entry number plus one, unlike the plain entry number of a two-state button, so that entry 0
  // can be told from no entry.
  const LONG_PTR kept = GetWindowLongPtrA(control, GWLP_USERDATA);
  // Clears the type bits only; SS_CENTERIMAGE lies outside the mask and survives the change
  // between bitmap and text.
  const LONG style = GetWindowLongA(control, GWL_STYLE) & ~(SS_TYPEMASK);
  if (made.picture.image) {
    // The handle is copied because `made` gives it up to the table before the control is told to
    // show it.
    HBITMAP bitmap = made.picture.image;
    if (kept > 0 && static_cast<std::size_t>(kept) <= rec.dialogImageCount) {
      // The new picture replaces the old one, in the table too.
      Win32DialogImageEntry& e = rec.dialogImages[static_cast<std::size_t>(kept - 1)];
      SetWindowLongA(control, GWL_STYLE, style | SS_BITMAP);
      // The control gets the new bitmap before the old one is deleted, so that it does not refer
      // to a deleted object in between. Reusing the entry also keeps repeated updates from filling
      // the table.
      SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
      if (e.bitmaps[0]) DeleteObject(e.bitmaps[0]);
      e.bitmaps[0] = std::exchange(made.picture.image, nullptr);
      return;
    }
    // If the table is full, the code goes on below and shows the text instead.
    if (const auto n = KeepImage(rec, std::move(made), {})) {
      SetWindowLongPtrA(control, GWLP_USERDATA, *n + 1);
      SetWindowLongA(control, GWL_STYLE, style | SS_BITMAP);
      SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
      return;
    }
  }
  // Back from picture to text. The table entry and the user data stay, so a later picture goes
  // into the same entry.
  if ((GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0);
    SetWindowLongA(control, GWL_STYLE, style | SS_CENTER);
  }
  // The window calls need a terminating null, which a string_view does not promise.
  const std::string shown(text);
  SetIfDifferent(control, shown);
  HDC dc = GetDC(control);
  const HFONT font = WIN32_FitFont(dc, shown, r.right, DialogFont());
  ReleaseDC(control, dc);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// `add` is LB_ADDSTRING or CB_ADDSTRING, to suit the control. The lists are created without a sort
// style, so the items keep the order given here.
void FillList(HWND list, const std::vector<std::string>& items, UINT add) {
  for (const std::string& item : items) SendMessageA(list, add, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

// The widest of the items in the list's font (items shorter than
// `shortest` characters are not measured), text width + `extra`.
int WidestItem(HWND combo, const std::vector<std::string>& items, std::size_t shortest, int extra) {
  // Measures in the font the control has now, so the font has to be set before this is called. The
  // old font is selected back before the DC is released. Without a measured item the result is 0,
  // without `extra`.
  HDC dc = GetDC(combo);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(combo, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (const std::string& item : items) {
    if (item.size() < shortest) continue;
    SIZE size{};
    GetTextExtentPoint32A(dc, item.data(), static_cast<int>(item.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx) + extra);
  }
  SelectObject(dc, old);
  ReleaseDC(combo, dc);
  return widest;
}

// A pull-down list drops as wide as its widest item of 6 characters or
// more, at least as wide as itself.
void SetPullDownWidth(HWND combo, const std::vector<std::string>& items) {
  RECT r{};
  GetWindowRect(combo, &r);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  // The scroll bar comes on top of the text width. With a list 120 wide, a bar of 17 and a widest
  // text of 140, the drop width is max(144, 103) + 17 = 161; with a widest text of 80 it is
  // max(84, 103) + 17 = 120, the list's own width.
  const int width = std::max(WidestItem(combo, items, 6, 4), static_cast<int>(r.right - r.left) - bar) + bar;
  SendMessageA(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

// The selection field height of a pull-down list or combo box (a new font
// would change it).
void SetFieldHeight(HWND combo, int height) {
  // Remembered so that FitComboFont can restore it. Index -1 in the message below means the
  // selection field and not a list item.
  g_dialog.fieldHeight[combo] = height;
  SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
}

// Shows a pull-down list or combo box in the largest dialog font in which
// the text fits its text field; the selection field keeps its height.
void FitComboFont(HWND combo, std::string_view text) {
  HDC dc = GetDC(combo);
  const HFONT font = WIN32_FitFont(dc, text, WIN32_ComboTextWidth(combo), DialogFont());
  ReleaseDC(combo, dc);
  // With an unchanged font there is nothing to restore, and the control is spared a repaint.
  if (reinterpret_cast<HFONT>(SendMessageA(combo, WM_GETFONT, 0, 0)) == font) return;
  SendMessageA(combo, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (const auto kept = g_dialog.fieldHeight.find(combo); kept != g_dialog.fieldHeight.end())
    SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kept->second);
}

// Selects the item that equals the text (none when there is none).
void SelectExact(HWND combo, const std::string& text) {
  // A search without a match returns -1, and CB_SETCURSEL with -1 clears the selection, so the
  // error value can be passed on as it is. The search does not distinguish upper from lower case.
  const LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Makes the window for one element; its kind selects the window class, the styles and the
// procedure to install. Kinds without a control id are skipped here, but the caller counts them
// all the same, so that element numbers stay equal to positions in the stream. Group boxes and
// labels come later, from MakeBoxes.
void MakeControl(HWND pane, Win32WindowRecord& rec, const Win32DialogElement& e, int number) {
  const Win32DialogKindInfo info = WIN32_DialogKindInfo(e.kind);
  const int id = WIN32_DialogControlId(e.kind, number);
  if (!id) return;
  const Win32DialogRect r = WIN32_DialogElementRect(e, GridMetrics());
  // One-line fields are multi-line edits too. ES_WANTRETURN is what marks them as one-line for
  // EditKey, EditProc, ApplyUpdate and WIN32_CommitEdit, so it must not be dropped here or added
  // to the real multi-line fields.
  const DWORD editStyle = WS_TABSTOP | ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE;
  HWND c = nullptr;
  switch (info.control) {
    case Win32DialogControl::CheckBox:
      c = Make(pane, 0, "Button", "", BS_CHECKBOX | BS_VCENTER, r, id);
      break;
    case Win32DialogControl::RadioButton:
      c = Make(pane, 0, "Button", "", BS_RADIOBUTTON | BS_VCENTER, r, id);
      break;
    case Win32DialogControl::TwoState: {
      const Win32TwoStateTexts t = WIN32_SplitTwoState(e.text);
      c = Make(pane, 0, "Button", "", BS_PUSHBUTTON | BS_VCENTER, r, id);
      if (!c) break;
      // Both labels stay with the button for its updates.
      g_dialog.twoState[c] = {WIN32_SplitButtonText(t.off).label, WIN32_SplitButtonText(t.on).label};
      // Two-state buttons are dressed here and left out of the common dressing at the end, because
      // their text holds two parts.
      DressTwoState(pane, rec, c, t, r.width);
      break;
    }
    case Win32DialogControl::DefaultButton:
      c = Make(pane, 0, "Button", "", BS_DEFPUSHBUTTON | BS_VCENTER, r, id);
      rec.defaultButton = c;
      break;
    case Win32DialogControl::PushButton:
      c = Make(pane, 0, "Button", "", BS_PUSHBUTTON | BS_VCENTER, r, id);
      break;
    case Win32DialogControl::Edit:
    case Win32DialogControl::ReportingEdit:
      c = Make(pane, WS_EX_CLIENTEDGE, "EDIT", "", editStyle, r, id);
      if (c && e.kind == 10) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(WIN32_Fonts().dialogLargeBold), 0);
      if (c) Subclass(c, &EditProc, g_dialog.editPrevious);
      break;
    case Win32DialogControl::MultiLineEdit:
      // No ES_WANTRETURN: its absence is how the rest of the code recognises a field in which
      // Enter makes a new line.
      c = Make(pane, WS_EX_CLIENTEDGE, "EDIT", "", WS_VSCROLL | WS_TABSTOP | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE,
               r, id);
      if (c) Subclass(c, &EditProc, g_dialog.editPrevious);
      break;
    case Win32DialogControl::DynamicText:
      c = Make(pane, 0, "KVNDIALOGTEXT", "", 0, r, id);
      break;
    case Win32DialogControl::Bar:
      c = Make(pane, 0, "KVNDIALOGBAR", "", 0, r, id);
      break;
    case Win32DialogControl::PullDown: {
      Win32DialogRect drop = r;
      // The height given to a combo box at creation includes its drop-down list. For an element 24
      // high the window gets 240, and the closed field is set to 24 - 6 = 18 below.
      drop.height = r.height * 10;
      c = Make(pane, WS_EX_CLIENTEDGE, "COMBOBOX", "", WS_VSCROLL | CBS_AUTOHSCROLL | CBS_DROPDOWNLIST, drop, id);
      if (!c) break;
      const std::vector<std::string> items = WIN32_PullDownItems(e.text);
      FillList(c, items, CB_ADDSTRING);
      SetPullDownWidth(c, items);
      SetFieldHeight(c, std::max(1, r.height - 6));
      Subclass(c, &DropListProc, g_dialog.dropPrevious);
      break;
    }
    case Win32DialogControl::ListBox: {
      DWORD style = WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
      if (info.multiSelect) style |= LBS_MULTIPLESEL;
      c = Make(pane, WS_EX_CLIENTEDGE, "LISTBOX", "", style, r, id);
      if (!c) break;
      FillList(c, WIN32_SplitDialogItems(e.text), LB_ADDSTRING);
      if (info.dragList) {
        MakeDragList(c);
        // Registered once, with the first drag list; PaneMessage recognises drag notifications by
        // this number.
        if (!g_dialog.dragMessage) g_dialog.dragMessage = RegisterWindowMessageA(DRAGLISTMSGSTRING);
      }
      break;
    }
    case Win32DialogControl::Picture:
      c = Make(pane, 0, "STATIC", "", SS_CENTER | SS_CENTERIMAGE, r, id);
      if (c) ShowPicture(rec, c, e.text);
      break;
    case Win32DialogControl::Combo: {
      Win32DialogRect drop = r;
      drop.height = r.height * 10;
      c = Make(pane, WS_EX_CLIENTEDGE, "COMBOBOX", "",
               WS_VSCROLL | WS_TABSTOP | CBS_OEMCONVERT | CBS_AUTOHSCROLL | CBS_DROPDOWN, drop, id);
      if (!c) break;
      // The low byte of the user data holds the behaviour flags of the box. An update may add the
      // index of a clearing item in the next byte.
      SetWindowLongPtrA(c, GWLP_USERDATA, static_cast<LONG_PTR>(info.comboFlags));
      SetFieldHeight(c, std::max(1, r.height - 6));
      Subclass(c, &ComboProc, g_dialog.comboPrevious);
      // The keyboard focus of such a box lies in its inner edit field, so keys arrive there and
      // not at the box. That is why both windows are subclassed.
      if (HWND inner = GetWindow(c, GW_CHILD)) Subclass(inner, &ComboEditProc, g_dialog.comboEditPrevious);
      // CaretToEnd needs this, because a combo box and an edit field take different messages for
      // setting the selection.
      if (info.defaultEdit) rec.defaultIsCombo = 1;
      break;
    }
    default: break;
  }
  if (c && info.defaultEdit) rec.defaultEdit = c;
  const bool button = info.control == Win32DialogControl::CheckBox || info.control == Win32DialogControl::RadioButton ||
                      info.control == Win32DialogControl::DefaultButton ||
                      info.control == Win32DialogControl::PushButton;
  // Check boxes, radio buttons and push buttons were created with an empty caption; it is filled
  // in here, once the control exists and its width is known.
  if (c && button) DressButton(pane, rec, c, info.control, e.text, r.width);
}

// Called for each child of a pane before a new build. The map entries go first, while the handle
// still belongs to this control; TRUE lets the enumeration go on.
BOOL CALLBACK DestroyChild(HWND child, LPARAM) {
  g_dialog.twoState.erase(child);
  g_dialog.fieldHeight.erase(child);
  DestroyWindow(child);
  return TRUE;
}

// Group boxes and labels of the second pass: "KVNBOX" windows.  Labels
// wait in batches of at most 30 and are made after the group box that
// follows them (and at the end), so that they lie above it.
void MakeBoxes(HWND pane, const std::vector<Win32DialogElement>& elements, int first) {
  // For a label, a group box and another label, in that order, the box is made first, then the
  // first label, then the last one at the end.
  constexpr std::size_t kBatch = 30;
  // Points into `elements`, which outlives this call.
  std::vector<std::pair<const Win32DialogElement*, int>> waiting;
  const auto make = [&](const Win32DialogElement& e, int number) {
    Make(pane, 0, "KVNBOX", e.text.c_str(), 0, WIN32_DialogElementRect(e, GridMetrics()), 0x1000 + number);
  };
  const auto flush = [&] {
    for (const auto& [e, number] : waiting) make(*e, number);
    waiting.clear();
  };
  int number = first;
  for (const Win32DialogElement& e : elements) {
    const Win32DialogControl c = WIN32_DialogKindInfo(e.kind).control;
    if (c == Win32DialogControl::GroupBox) {
      make(e, number);
      flush();
    } else if (c == Win32DialogControl::Label) {
      waiting.emplace_back(&e, number);
      // A full batch is made without waiting for a box: of 31 labels ahead of a group box, the
      // first 30 are made before it and one after it.
      if (waiting.size() == kBatch) flush();
    }
    // Counts the elements of other kinds too, so the numbers match those that WIN32_BuildDialog
    // gave to the controls.
    ++number;
  }
  flush();
}

// The counterpart of the ids given at creation: element 5 with base 0x6000 is control 0x6005.
// Returns null when the element has no such control, and the updates then do nothing.
HWND FindControl(HWND pane, std::uint16_t base, int element) {
  return GetDlgItem(pane, base + element);
}


// Applies one update entry to an existing control. In `state`, check, radio and two-state buttons
// take bit 0 as on and bit 1 as disabled; edit fields, lists, combo boxes and pictures count as
// enabled below 2. For lists and combo boxes 255 means that the text holds new items and not a new
// value.
void ApplyUpdate(HWND pane, Win32WindowRecord& rec, const Win32DialogUpdateEntry& e) {
  const bool enable = e.state < 2;
  switch (e.kind) {
    case 1:
    case 2:
      if (HWND b = FindControl(pane, 0x6000, e.element)) {
        EnableWindow(b, (e.state & 2) == 0);
        SendMessageA(b, BM_SETCHECK, (e.state & 1) ? BST_CHECKED : BST_UNCHECKED, 0);
        // Windows gives a radio button the tab stop style when it is checked. It is taken away
        // again so that the Tab key in edit fields does not stop at buttons.
        SetWindowLongA(b, GWL_STYLE, GetWindowLongA(b, GWL_STYLE) & ~WS_TABSTOP);
      }
      break;
    case 3:
      if (HWND b = FindControl(pane, 0x6000, e.element)) {
        ShowTwoState(rec, b, (e.state & 1) != 0);
        EnableWindow(b, (e.state & 2) == 0);
      }
      break;
    case 6: {
      HWND edit = FindControl(pane, 0x2000, e.element);
      // The same update kind serves both sorts of edit field: the ones that report on commit and,
      // with base 0x7000, the ones that report each change.
      if (!edit) edit = FindControl(pane, 0x7000, e.element);
      if (!edit) break;
      EnableWindow(edit, enable);
      // Multi-line fields need the line ends converted to those of the edit control before the
      // comparison; otherwise equal texts would look different and be set again.
      const bool multi = !HasStyle(edit, ES_WANTRETURN);
      SetIfDifferent(edit, multi ? WIN32_ToEditLineEnds(e.text) : e.text);
      break;
    }
    case 7:
      // The state travels inside the window text. Its first character carries the state and the
      // rest is what gets drawn, so the control needs no storage of its own.
      if (HWND t = FindControl(pane, 0x1000, e.element)) SetWindowTextA(t, WIN32_DynamicTextWindowText(e.state, e.text).c_str());
      break;
    case 8:
      if (HWND b = FindControl(pane, 0x1000, e.element)) SetWindowTextA(b, WIN32_BarWindowText(e.state, e.a, e.b).c_str());
      break;
    case 12:
      if (HWND b = FindControl(pane, 0x1000, e.element)) SetWindowTextA(b, WIN32_SegmentWindowText(e.state, e.text).c_str());
      break;
    case 9:
      if (HWND c = FindControl(pane, 0x4000, e.element)) {
        if (e.state == 255) {
          // Emptying the list loses the selection. It is noted first and selected again afterwards
          // if the new items still contain it; otherwise nothing is selected.
          const std::string kept = WindowText(c, 255);
          SendMessageA(c, CB_RESETCONTENT, 0, 0);
          const std::vector<std::string> items = WIN32_PullDownItems(e.text);
          FillList(c, items, CB_ADDSTRING);
          SetPullDownWidth(c, items);
          SelectExact(c, kept);
        } else {
          EnableWindow(c, enable);
          SelectExact(c, e.text);
        }
        // The text shown may have changed in both branches, so the font is fitted again.
        FitComboFont(c, WindowText(c, 255));
      }
      break;
    case 17:
    case 18:
    case 19:
      if (HWND list = FindControl(pane, 0x3000, e.element)) {
        if (e.state == 255) {
          SendMessageA(list, LB_RESETCONTENT, 0, 0);
          FillList(list, WIN32_SplitDialogItems(e.text), LB_ADDSTRING);
          break;
        }
        EnableWindow(list, enable);
        if (e.kind == 19) {
          // Index -1 addresses all items. The old selection is removed first, because selecting an
          // item in a multiple-selection list leaves the others as they are.
          SendMessageA(list, LB_SETSEL, FALSE, -1);
          for (const std::string& item : WIN32_SplitDialogItems(e.text)) {
            const LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
            if (at != LB_ERR) SendMessageA(list, LB_SETSEL, TRUE, at);
          }
        } else {
          // Empty text clears the selection directly, without a search.
          const LRESULT at = e.text.empty() ? -1
                                            : SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                           reinterpret_cast<LPARAM>(e.text.c_str()));
          SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
      }
      break;
    case 20:
      if (HWND c = FindControl(pane, 0x5000, e.element)) {
        if (e.state == 255) {
          // CB_RESETCONTENT also empties the edit field of the box, so the text is saved here and
          // put back at the end.
          const std::string kept = WindowText(c, 255);
          SendMessageA(c, CB_RESETCONTENT, 0, 0);
          const Win32ComboItems items = WIN32_ComboItems(e.text);
          FillList(c, items.items, CB_ADDSTRING);
          SendMessageA(c, CB_SETDROPPEDWIDTH,
                       static_cast<WPARAM>(WidestItem(c, items.items, 0, 0) + GetSystemMetrics(SM_CXVSCROLL)), 0);
          // Keeps the flags in the low byte and drops the old clearing flag and index. If item 3
          // is the clearing one, 3 << 8 = 0x300 is added together with the flag, and
          // WIN32_DialogCommand gets the 3 back with (data >> 8) & 0xFF.
          LONG_PTR data = GetWindowLongPtrA(c, GWLP_USERDATA) & 0xFF & ~kWin32ComboClearingItem;
          if (items.clearing) data |= kWin32ComboClearingItem | (*items.clearing << 8);
          SetWindowLongPtrA(c, GWLP_USERDATA, data);
          SetWindowTextA(c, kept.c_str());
        } else {
          EnableWindow(c, enable);
          // While the user has unreported text in this box, an update from the core must not
          // overwrite it.
          if (rec.pendingEdit != c && WindowText(c, 16383) != e.text) {
            SetWindowTextA(c, e.text.c_str());
            FitComboFont(c, e.text);
          }
        }
      }
      break;
    case 22:
      if (HWND p = FindControl(pane, 0x1000, e.element)) {
        EnableWindow(p, enable);
        ShowPicture(rec, p, e.text);
      }
      break;
    default: break;
  }
}

// Puts the focus into the default field once, with the caret behind its text. If the field does
// not exist yet, the request flag stays set, and the next update or focus change of the frame
// tries again.
void CaretToEnd(Win32WindowRecord& r) {
  if (!r.defaultEdit || !r.focusDefaultEdit) return;
  // Cleared before SetFocus, which sends messages at once and could lead back here.
  r.focusDefaultEdit = 0;
  SetFocus(r.defaultEdit);
  const int n = GetWindowTextLengthA(r.defaultEdit);
  if (r.defaultIsCombo) SendMessageA(r.defaultEdit, CB_SETEDITSEL, 0, MAKELPARAM(n, n));
  else SendMessageA(r.defaultEdit, EM_SETSEL, static_cast<WPARAM>(n), n);
}

// Takes the base off a control id: 0x6005 gives 5. Element numbers therefore have to stay below
// 0x1000.
int ElementOf(HWND control) { return GetDlgCtrlID(control) & 0x0FFF; }

// Climbs the given number of parents, or returns null when the chain ends early. From a control it
// is two levels to the frame, by way of the pane; from the inner edit field of a combo box it is
// three.
HWND FrameAbove(HWND control, int levels) {
  HWND w = control;
  for (int i = 0; i < levels && w; ++i) w = GetParent(w);
  return w;
}

// One level less than FrameAbove, because PaneNumber expects the pane and goes up to the frame
// itself.
int NumberAbove(HWND control, int levels) { return PaneNumber(FrameAbove(control, levels - 1)); }

// Sends the text still pending before the button press, so that the core sees the new value when
// it handles the button. Does nothing in a dialog without a default button.
void PressDefault(Win32WindowRecord& r, int number) {
  if (!r.defaultButton) return;
  WIN32_CommitPendingEdit(number);
  PostChosen(number, ElementOf(r.defaultButton));
}

// The keys that edit fields share: Pause, Escape and Enter.
bool EditKey(HWND edit, WPARAM key, int levels, bool combo) {
  // Returns true when the key has been used up, and the caller then does not pass it to the
  // control. `levels` is the distance from `edit` to the frame, which is 2 for a control and 3 for
  // a combo box's inner edit field.
  Win32DisplayState& d = WIN32_Display();
  const int number = NumberAbove(edit, levels);
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r) return false;
  HWND frame = FrameAbove(edit, levels);
  if (key == VK_PAUSE) {
    if (d.commandLine) SetFocus(d.commandLine);
    return true;
  }
  if (key == VK_ESCAPE) {
    // The first Escape in pick mode just ends that mode. With noEscape set the key is still
    // swallowed, but nothing is posted.
    if (d.pickMode) d.pickMode = false;
    else if (!d.settings.noEscape) WIN32_PostWords({0x6203, static_cast<std::uint16_t>(number)});
    return true;
  }
  if (key == VK_RETURN) {
    HWND control = combo ? GetParent(edit) : edit;
    // In a real multi-line field Enter belongs to the text, so the control gets it.
    if (!combo && !HasStyle(edit, ES_WANTRETURN)) return false;
    if (combo) {
      // Leaving the box raises CBN_KILLFOCUS, which reports its text before the default button is
      // posted. In the default field the focus stays, and PressDefault sends the pending text
      // instead.
      if (control != r->defaultEdit && frame) SetFocus(frame);
      if (r->defaultButton) PressDefault(*r, number);
      return true;
    }
    // Committing also clears pendingEdit, so the loss of focus that follows does not report the
    // same text a second time.
    WIN32_CommitEdit(edit, number, ElementOf(edit));
    if (edit != r->defaultEdit && frame) SetFocus(frame);
    // Posted directly and not through PressDefault, since the text has just been sent.
    if (r->defaultButton) PostChosen(number, ElementOf(r->defaultButton));
    return true;
  }
  return false;
}

LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_KILLFOCUS:
      // When the focus goes to the command line, the dialog's frame is drawn with an inactive
      // title.
      if (reinterpret_cast<HWND>(w) == d.commandLine) SendMessageA(FrameAbove(edit, 2), WM_NCACTIVATE, FALSE, 0);
      break;
    case WM_KEYDOWN:
      // A multi-line edit control would insert a tab character, so Tab is turned into a move to
      // the next field here, or to the previous one with Shift.
      if (w == VK_TAB) {
        HWND pane = GetParent(edit);
        if (HWND next = GetNextDlgTabItem(pane, edit, GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
        return 0;
      }
      if (EditKey(edit, w, 2, false)) return 0;
      break;
    case WM_CHAR:
      // The key press was dealt with in WM_KEYDOWN, but its character message still follows.
      // Swallowing Tab, Enter and Escape here keeps them out of the text; Enter passes in
      // multi-line fields.
      if (w == '\t') return 0;
      if (w == '\r' && HasStyle(edit, ES_WANTRETURN)) return 0;
      if (w == 27) return 0;
      break;
    case WM_LBUTTONDOWN:
      if (d.pickMode) {
        // In pick mode the click names the element and does not place the caret.
        PostPick(NumberAbove(edit, 2), ElementOf(edit));
        return 0;
      }
      break;
    default: break;
  }
  return CallWindowProcA(g_dialog.editPrevious, edit, message, w, l);
}

LRESULT CALLBACK ComboProc(HWND combo, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  LRESULT result = 0;
  // Only Pause and Escape are taken here. Enter needs the inner edit field, from which EditKey
  // finds the box as the parent, and is handled in ComboEditProc.
  if (message == WM_KEYDOWN && (w == VK_PAUSE || w == VK_ESCAPE) && EditKey(combo, w, 2, true)) {
    result = 0;
  } else if (message == WM_LBUTTONDOWN && d.pickMode) {
    PostPick(NumberAbove(combo, 2), ElementOf(combo));
  } else {
    result = CallWindowProcA(g_dialog.comboPrevious, combo, message, w, l);
  }
  if (g_dialog.clearCombo) {
    HWND clear = g_dialog.clearCombo;
    // Cleared before the text is set: SetWindowTextA sends a message that comes straight back into
    // this procedure, which would otherwise find the request still open and repeat it. Emptying
    // waits until the box has finished its message, because the box writes the chosen item into
    // its field after it has announced the selection.
    g_dialog.clearCombo = nullptr;
    SetWindowTextA(clear, "");
  }
  return result;
}

LRESULT CALLBACK ComboEditProc(HWND edit, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_KEYDOWN && EditKey(edit, w, 3, true)) return 0;
  // The characters of keys that EditKey has already handled.
  if (message == WM_CHAR && (w == '\r' || w == 27)) return 0;
  if (message == WM_KEYDOWN && w == VK_TAB) {
    HWND combo = GetParent(edit);
    // The search starts from the combo box, because the box and not its inner edit field is the
    // child of the pane.
    if (HWND next = GetNextDlgTabItem(GetParent(combo), combo, GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
    return 0;
  }
  return CallWindowProcA(g_dialog.comboEditPrevious, edit, message, w, l);
}

LRESULT CALLBACK DropListProc(HWND list, UINT message, WPARAM w, LPARAM l) {
  // In pick mode the click is reported and the list does not open.
  if (message == WM_LBUTTONDOWN && WIN32_Display().pickMode) {
    PostPick(NumberAbove(list, 2), ElementOf(list));
    return 0;
  }
  return CallWindowProcA(g_dialog.dropPrevious, list, message, w, l);
}

// Copies all item texts in list order. LB_GETTEXT writes a terminating null, hence the extra byte,
// which is cut off again. Error results of -1 become an empty text or an empty vector.
std::vector<std::string> ListTexts(HWND list) {
  std::vector<std::string> items;
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::string t(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
    items.push_back(std::move(t));
  }
  return items;
}

// Handles the notifications of a drag list. The list itself is not reordered here; the complete
// new order goes to the core as the element's value.
LRESULT DragListMessage(HWND pane, LPARAM l) {
  auto* info = reinterpret_cast<DRAGLISTINFO*>(l);
  // Returns -1 when the pointer is not on an item; TRUE lets the list scroll while the pointer is
  // above or below it.
  const int item = LBItemFromPt(info->hWnd, info->ptCursor, TRUE);
  switch (info->uNotification) {
    case DL_BEGINDRAG:
      g_dialog.dragList = info->hWnd;
      g_dialog.dragItem = item;
      // TRUE permits the drag to begin.
      return TRUE;
    case DL_DRAGGING:
      DrawInsert(pane, info->hWnd, item);
      return DL_MOVECURSOR;
    case DL_DROPPED: {
      // Index -1 removes the insertion mark.
      DrawInsert(pane, info->hWnd, -1);
      if (info->hWnd != g_dialog.dragList || g_dialog.dragItem < 0) return 0;
      const std::vector<std::string> items = ListTexts(info->hWnd);
      // A drop outside the items counts as a drop behind the last one.
      const std::size_t to = item < 0 ? items.size() : static_cast<std::size_t>(item);
      PostValue(PaneNumber(pane), ElementOf(info->hWnd),
                WIN32_DragListOrder(items, static_cast<std::size_t>(g_dialog.dragItem), to));
      g_dialog.dragList = nullptr;
      g_dialog.dragItem = -1;
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// Handles a build request that may be one of several for the same dialog. After a part of 40
// elements that announces a continuation, `carried` is 40: the next part numbers from 40 and adds
// to the pane. A part that starts at 0 clears the pane first. A request that cannot be read
// changes nothing, the counter included.
void WIN32_BuildDialog(std::span<const std::uint8_t> s, std::size_t at) {
  const auto build = WIN32_ReadDialogBuild(s, at);
  if (!build) return;
  Win32WindowRecord* r = WIN32_Record(build->window);
  const int first = g_dialog.carried;
  g_dialog.carried = 0;
  HWND pane = r ? PaneOf(*r) : nullptr;
  if (r && first == 0) {
    // The controls are destroyed before their images are freed, because they still show them.
    // After that the record must not keep handles of controls that no longer exist.
    if (pane) EnumChildWindows(pane, &DestroyChild, 0);
    WIN32_FreeDialogImages(build->window);
    r->defaultButton = nullptr;
    r->defaultEdit = nullptr;
    r->defaultIsCombo = 0;
    r->pendingEdit = nullptr;
  }
  int number = first;
  if (r && pane) {
    for (const Win32DialogElement& e : build->elements) MakeControl(pane, *r, e, number++);
    // Second pass over the same elements, starting from the same number as the first.
    MakeBoxes(pane, build->elements, first);
  } else {
    // Without a window or pane the elements are still counted, so that a continued build keeps its
    // numbering.
    number += static_cast<int>(build->elements.size());
  }
  if (build->continues) g_dialog.carried = number;
}

// Applies the entries in the order given and then places the caret, so that it ends up behind the
// updated text. Updates for a window without a pane are ignored.
void WIN32_UpdateDialog(std::span<const std::uint8_t> s, std::size_t at) {
  const auto update = WIN32_ReadDialogUpdate(s, at);
  if (!update) return;
  Win32WindowRecord* r = WIN32_Record(update->window);
  if (!r || !PaneOf(*r)) return;
  for (const Win32DialogUpdateEntry& e : update->entries) ApplyUpdate(PaneOf(*r), *r, e);
  CaretToEnd(*r);
}

void WIN32_CommitEdit(HWND edit, int number, int element) {
  std::string text;
  if (HasStyle(edit, ES_WANTRETURN)) {
    // A one-line field is a multi-line control, so pasted text can bring in a second line. The
    // lines "ab" and "cd" are joined to "abcd", which is shown and reported.
    text = LineOf(edit, 0, kEditLine) + LineOf(edit, 1, kEditLine);
    SendMessageA(edit, EM_SETMODIFY, FALSE, 0);
    SetWindowTextA(edit, text.c_str());
  } else {
    text = WIN32_FromEditLineEnds(WindowText(edit, kEditLine));
    SendMessageA(edit, EM_SETMODIFY, FALSE, 0);
    InvalidateRect(edit, nullptr, TRUE);  // reported: no longer marked
  }
  // Cleared after the text has been set and before the value is posted, so that a later loss of
  // focus finds nothing left to report.
  if (Win32WindowRecord* r = WIN32_Record(number)) r->pendingEdit = nullptr;
  PostValue(number, element, text);
}

// Does nothing when no text is pending, so callers can put it ahead of whatever they post.
void WIN32_CommitPendingEdit(int number) {
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r || !r->pendingEdit) return;
  HWND edit = r->pendingEdit;
  // A combo box holds its modified flag in its inner edit field, so it cannot go through
  // WIN32_CommitEdit.
  if (GetDlgCtrlID(edit) >= 0x5000 && GetDlgCtrlID(edit) < 0x6000) {
    // A combo box: its text, no longer marked as unreported.
    r->pendingEdit = nullptr;
    if (HWND inner = GetWindow(edit, GW_CHILD)) {
      SendMessageA(inner, EM_SETMODIFY, FALSE, 0);
      // Repaints the field so that the colour for unreported text disappears.
      InvalidateRect(inner, nullptr, TRUE);
    }
    PostValue(number, static_cast<int>(r->pendingElement), WindowText(edit, 255));
    return;
  }
  WIN32_CommitEdit(edit, number, static_cast<int>(r->pendingElement));
}

// Translates a control's notification into records for the core. Returns 0 when the notification
// was handled and 1 when the caller should let the default procedure have it, as for unknown ids,
// for commands that do not come from a control, and for windows without a record.
int WIN32_DialogCommand(HWND pane, WPARAM w, LPARAM l) {
  const int number = PaneNumber(pane);
  const int id = LOWORD(w);
  const int code = HIWORD(w);
  HWND control = reinterpret_cast<HWND>(l);
  const auto decoded = WIN32_DecodeDialogId(id);
  if (!decoded || !control) return 1;
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r) return 1;
  const Win32DisplayState& d = WIN32_Display();
  const int element = decoded->element;
  HWND frame = GetParent(pane);
  switch (decoded->base) {
    case 0x6000:
      if (code != BN_CLICKED) return 1;
      if (d.pickMode) {
        PostPick(number, element);
        return 0;
      }
      // Text typed in another field goes out before the button press.
      WIN32_CommitPendingEdit(number);
      PostChosen(number, element);
      // A click leaves the focus on the button. Giving it to the frame lets the next typed
      // characters reach the frame's procedure, which passes them to the command line.
      if (GetFocus() == control && frame) SetFocus(frame);
      return 0;
    case 0x2000:
      if (code == EN_CHANGE) {
        // Typing only marks the field. The value goes out when the field loses the focus, on
        // Enter, or ahead of another action.
        r->pendingEdit = control;
        r->pendingElement = static_cast<std::uint32_t>(element);
      } else if (code == EN_KILLFOCUS) {
        WIN32_CommitPendingEdit(number);
      }
      return 0;
    case 0x7000:
      if (code == EN_KILLFOCUS) {
        WIN32_CommitPendingEdit(number);
      } else if (code == EN_CHANGE) {
        // This sort of field posts its value right here at each change, so it must not stay
        // pending as well.
        if (r->pendingEdit == control) r->pendingEdit = nullptr;
        std::string line0 = LineOf(control, 0, kChangedLine);
        const std::string line1 = LineOf(control, 1, kChangedLine);
        // The text is rewritten only when there is a second line to join, because setting it moves
        // the caret and would disturb ordinary typing.
        if (!line1.empty()) {
          line0 += line1;
          SendMessageA(control, EM_SETMODIFY, FALSE, 0);
          SetWindowTextA(control, line0.c_str());
        }
        PostValue(number, element, line0);
      }
      return 0;
    case 0x3000:
      if (code == LBN_SELCHANGE) {
        if (d.pickMode) {
          PostPick(number, element);
          return 0;
        }
        WIN32_CommitPendingEdit(number);
        std::string joined;
        const std::vector<std::string> items = ListTexts(control);
        const bool multi = HasStyle(control, LBS_MULTIPLESEL);
        const LRESULT current = SendMessageA(control, LB_GETCURSEL, 0, 0);
        // Selected items are joined with commas: with A, B and C in the list and A and C selected,
        // "A,C" is sent, and without a selection an empty text. In a multiple-selection list
        // LB_GETCURSEL gives the item with the focus rectangle, so LB_GETSEL is asked per item
        // there.
        for (std::size_t i = 0; i < items.size(); ++i) {
          const bool selected = multi ? SendMessageA(control, LB_GETSEL, i, 0) > 0 : static_cast<LRESULT>(i) == current;
          if (!selected) continue;
          if (!joined.empty()) joined += ',';
          joined += items[i];
        }
        PostValue(number, element, joined);
      } else if (code == LBN_DBLCLK) {
        WIN32_CommitPendingEdit(number);
        // A lone comma stands for the double click.
        PostValue(number, element, ",");
      }
      return 0;
    case 0x4000:
      if (code == CBN_KILLFOCUS) {
        WIN32_CommitPendingEdit(number);
        // The value of a pull-down list is posted here, on loss of focus. Confirming a choice
        // below moves the focus to the frame, which brings the code to this point.
        PostValue(number, element, WindowText(control, 255));
      } else if (code == CBN_SELENDOK) {
        if (d.pickMode) {
          PostPick(number, element);
          return 0;
        }
        WIN32_CommitPendingEdit(number);
        if (GetFocus() == control && frame) SetFocus(frame);
      }
      return 0;
    case 0x5000: {
      const LONG_PTR data = GetWindowLongPtrA(control, GWLP_USERDATA);
      if (code == CBN_SELCHANGE) {
        if (d.pickMode) {
          PostPick(number, element);
          return 0;
        }
        // The chosen item replaces what was typed in this box, so that text is dropped. The call
        // that follows then affects only text pending in another field.
        if (r->pendingEdit == control) r->pendingEdit = nullptr;
        WIN32_CommitPendingEdit(number);
        const LRESULT selected = SendMessageA(control, CB_GETCURSEL, 0, 0);
        if ((data & kWin32ComboClearingItem) && selected == ((data >> 8) & 0xFF)) {
          // Emptying the box has to wait until it has finished handling the selection; ComboProc
          // does it then.
          g_dialog.clearCombo = control;
        } else if (HWND focus = GetFocus(); focus && frame) {
          // The focus is usually in the inner edit field, so the parents are followed up to the
          // box. Moving the focus away raises CBN_KILLFOCUS, which reports the chosen item.
          for (HWND w2 = focus; w2; w2 = GetParent(w2))
            if (w2 == control) {
              SetFocus(frame);
              break;
            }
        }
      } else if (code == CBN_KILLFOCUS) {
        if (r->pendingEdit == control) r->pendingEdit = nullptr;
        WIN32_CommitPendingEdit(number);
        const LRESULT selected = SendMessageA(control, CB_GETCURSEL, 0, 0);
        std::string text;
        // A selected list item takes precedence and is read in full from the list; without a
        // selection the typed text counts, up to 255 characters.
        if (selected != CB_ERR) {
          const LRESULT length = SendMessageA(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
          text.assign(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
          SendMessageA(control, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text.data()));
          text.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        } else {
          text = WindowText(control, 255);
        }
        if (HWND inner = GetWindow(control, GW_CHILD)) SendMessageA(inner, EM_SETMODIFY, FALSE, 0);
        SetWindowTextA(control, text.c_str());
        PostValue(number, element, text);
      } else if (code == CBN_EDITCHANGE) {
        r->pendingEdit = control;
        r->pendingElement = static_cast<std::uint32_t>(element);
        // A box with this flag reports each keystroke: the text is marked as pending and committed
        // at once.
        if (data & kWin32ComboReportsChange) WIN32_CommitPendingEdit(number);
      } else if (code == CBN_DROPDOWN) {
        // Tells the core that the list is being opened, for boxes with this flag.
        if (data & kWin32ComboReportsOpen) PostValue(number, element, "\x01");
      }
      return 0;
    }
    default: return 1;
  }
}

namespace {

// The scroll bars of a dialog pane for its content and its offsets.  When
// nothing is scrolled and the frame shows all of the content, the frame's
// client size is the page, so that no scrolling is offered.
void SetPaneScrollBars(HWND pane, const Win32WindowRecord& r) {
  const Win32FontSet& f = WIN32_Fonts();
  RECT client{}, frame{};
  GetClientRect(pane, &client);
  if (HWND parent = GetParent(pane)) GetClientRect(parent, &frame);
  // Compares with the frame's size and not the pane's own, because visible scroll bars make the
  // pane's client area smaller. With 20 lines of 18 pixels the content needs 360 pixels of height.
  const bool fits = r.paneScrollX == 0 && r.paneScrollY == 0 && frame.right >= r.columns * f.dialogCharWidth &&
                    frame.bottom >= r.lines * f.dialogLineHeight;
  const struct {
    int bar, cells, unit, client, frame, offset;
  } axes[] = {
      {SB_VERT, r.lines, f.dialogLineHeight, static_cast<int>(client.bottom), static_cast<int>(frame.bottom), r.paneScrollY},
      {SB_HORZ, r.columns, f.dialogCharWidth, static_cast<int>(client.right), static_cast<int>(frame.right), r.paneScrollX},
  };
  for (const auto& a : axes) {
    const Win32PaneScrollRange range = WIN32_PaneScrollRange(a.cells, a.unit, a.client, a.offset);
    // SIF_RANGE, SIF_PAGE and SIF_POS are set together, so that the bar does not pass through a
    // state with a new range and an old page.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, range.maximum,
                    static_cast<UINT>(fits ? a.frame : range.page), a.offset, 0};
    SetScrollInfo(pane, a.bar, &info, TRUE);
  }
}

// A scroll bar action on a dialog pane: the new offset kept in the window's
// record, and the controls moved with the content.
void ScrollPane(HWND pane, Win32WindowRecord& r, int bar, int action) {
  const Win32FontSet& f = WIN32_Fonts();
  const bool vertical = bar == SB_VERT;
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  // The thumb position is taken from here because the scroll message itself carries only 16 bits
  // of it.
  GetScrollInfo(pane, bar, &info);
  RECT client{};
  GetClientRect(pane, &client);
  const int unit = vertical ? f.dialogLineHeight : f.dialogCharWidth;
  const int size = vertical ? client.bottom : client.right;
  std::int32_t& offset = vertical ? r.paneScrollY : r.paneScrollX;
  const auto target = WIN32_PaneScrollTarget(action, offset, info.nTrackPos, unit, size,
                                             {info.nMax, static_cast<int>(info.nPage)});
  // Nothing to do for actions without a target, or when the content is already at that place.
  if (!target || *target == offset) return;
  // Old offset minus new one: going from 0 to 36 gives -36, which moves the content up by 36
  // pixels.
  const int delta = offset - *target;
  offset = *target;
  info.fMask = SIF_POS;
  info.nPos = offset;
  SetScrollInfo(pane, bar, &info, TRUE);
  // SW_SCROLLCHILDREN moves the control windows together with the background; without it they
  // would stay where they are. The uncovered strip is then painted at once.
  ScrollWindowEx(pane, vertical ? 0 : delta, vertical ? delta : 0, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  UpdateWindow(pane);
}

// What the dialog pane and the element area of a text window share.
std::optional<LRESULT> PaneMessage(HWND pane, UINT message, WPARAM w, LPARAM l) {
  // Message number 0 is a valid one, WM_NULL, so the registered number is compared only once it
  // exists.
  if (g_dialog.dragMessage && message == g_dialog.dragMessage) return DragListMessage(pane, l);
  switch (message) {
    case WM_COMMAND:
      if (WIN32_DialogCommand(pane, w, l) == 0) return 0;
      break;
    case WM_CONTEXTMENU: {
      // The pop-up menu the core answers with opens where the pointer was
      // (from the keyboard: where the cursor is).
      WIN32_SetPointerPosition(static_cast<std::int32_t>(l));
      const POINT at = WIN32_PointerPosition();
      WIN32_PostWords({0x620B, static_cast<std::uint16_t>(PaneNumber(pane)), 1, static_cast<std::uint16_t>(at.x),
                       static_cast<std::uint16_t>(at.y)});
      return 0;
    }
    case WM_CTLCOLOREDIT: {
      HWND edit = reinterpret_cast<HWND>(l);
      int id = GetDlgCtrlID(edit);
      HWND combo = GetParent(edit);
      // Colours text that was changed but not yet reported. This holds for fields with base 0x2000
      // and, by way of the parent's id, for the inner edit field of a combo box. Fields and boxes
      // that report each change are left out, since nothing in them waits.
      bool marked = id >= 0x2000 && id <= 0x2FFF;
      if (!marked && combo != pane) {
        id = GetDlgCtrlID(combo);
        marked = id >= 0x5000 && id <= 0x5FFF && !(GetWindowLongPtrA(combo, GWLP_USERDATA) & kWin32ComboReportsChange);
      }
      if (marked && SendMessageA(edit, EM_GETMODIFY, 0, 0)) {
        HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, WIN32_PaletteColour(24));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    default: break;
  }
  // No value means that the calling window procedure goes on with the message.
  return std::nullopt;
}

}  // namespace

// PaneMessage is asked first; what it leaves is sizing, scrolling and the default handling. A pane
// without a record swallows size and scroll messages without effect.
LRESULT CALLBACK WIN32_DialogPaneWndProc(HWND pane, UINT message, WPARAM w, LPARAM l) {
  if (const auto handled = PaneMessage(pane, message, w, l)) return *handled;
  Win32WindowRecord* r = WIN32_Record(PaneNumber(pane));
  switch (message) {
    case WM_SIZE:
      if (r) SetPaneScrollBars(pane, *r);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (r) ScrollPane(pane, *r, message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(w));
      return 0;
    default: break;
  }
  return DefWindowProcA(pane, message, w, l);
}

LRESULT CALLBACK WIN32_ElementAreaWndProc(HWND area, UINT message, WPARAM w, LPARAM l) {
  if (const auto handled = PaneMessage(area, message, w, l)) return *handled;
  if (message == WM_PAINT) {
    const Win32WindowRecord* r = WIN32_Record(PaneNumber(area));
    // Painted here only while the window has no local buttons; otherwise the default procedure
    // gets the message.
    if (r && r->localButtonCount == 0) {
      // The button face with a bottom edge: etched while the text below is
      // scrolled down, raised at its top.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(area, &ps);
      RECT all{};
      GetClientRect(area, &all);
      const bool scrolled = r->paneScrollY > 0;
      FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &all, scrolled ? EDGE_ETCHED : EDGE_RAISED, BF_BOTTOM);
      EndPaint(area, &ps);
      return 0;
    }
  }
  return DefWindowProcA(area, message, w, l);
}

namespace {

// A text control's new text, shown at once.
LRESULT SetTextAndRepaint(HWND window, WPARAM w, LPARAM l) {
  // The default procedure stores the text, and the paint code of these controls reads it back from
  // the window, so the repaint has to come after it.
  const LRESULT result = DefWindowProcA(window, WM_SETTEXT, w, l);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  return result;
}

}  // namespace

LRESULT CALLBACK WIN32_DialogTextWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SETTEXT: return SetTextAndRepaint(window, w, l);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT r{};
      GetClientRect(window, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      const std::string text = WindowText(window, 1023);
      // The first character is the state and is not drawn, so a text of one character shows
      // nothing but the background.
      if (text.size() > 1) {
        // Tall texts take the large bold font, others the largest dialog
        // font in which they fit.
        const bool large = r.bottom > WIN32_Fonts().dialogLineHeight;
        const HFONT font = large ? WIN32_Fonts().dialogLargeBold
                                 : WIN32_FitFont(dc, std::string_view(text).substr(1), r.right, DialogFont());
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, text[0] == 'C' ? GetSysColor(COLOR_GRAYTEXT) : WIN32_PaletteColour(0));
        DrawTextA(dc, text.c_str() + 1, static_cast<int>(text.size() - 1), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, old);
      }
      EndPaint(window, &ps);
      return 0;
    }
    // The control reacts to a click only in pick mode.
    case WM_LBUTTONDOWN:
      if (WIN32_Display().pickMode) PostPick(PaneNumber(GetParent(window)), ElementOf(window));
      return 0;
    default: return DefWindowProcA(window, message, w, l);
  }
}

LRESULT CALLBACK WIN32_DialogBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SETTEXT: return SetTextAndRepaint(window, w, l);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT r{};
      GetClientRect(window, &r);
      const std::string text = WindowText(window, 255);
      // The first character selects the look. If its two lowest bits are both set, the area is
      // filled flat, else it gets a sunken edge. From 32 on the control is a bar whose marker and
      // fill level are in the second and third characters; below 32 it shows separate parts.
      if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        if ((first & 3) == 3) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        else DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
        InflateRect(&r, -2, -2);
        const int width = r.right - r.left;
        RECT fill = r;
        if (first >= 32 && text.size() >= 3) {
          const int filled = WIN32_BarFilled(width, static_cast<unsigned char>(text[2]));
          fill.right = r.left + filled;
          FillRect(dc, &fill, GetSysColorBrush(COLOR_HIGHLIGHT));
          RECT rest = r;
          // The remainder starts exactly where the filled part ends, so the whole inside is
          // painted without first being erased.
          rest.left = fill.right;
          FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
          // The marker: a band shading from the fill colour to a light tint
          // at its place inside the filled part, or a line in the text
          // colour without gradients.
          if (auto marker = WIN32_BarMarker(width, static_cast<unsigned char>(text[1]), filled))
            WIN32_ShadeMarker(dc, r.left, r.top, filled, r.bottom - r.top, r.left + *marker,
                              GetSysColor(COLOR_HIGHLIGHT), GetSysColorBrush(COLOR_BTNTEXT), WIN32_System().visualStyles);
        } else if (first < 32) {
          const int parts = static_cast<int>(text.size());
          for (int i = 0; i + 1 < parts; ++i) {
            RECT part{r.left + width * i / parts, r.top, r.left + width * (i + 1) / parts, r.bottom};
            // A space leaves its part in the background colour; other characters fill it.
            FillRect(dc, &part, GetSysColorBrush(text[static_cast<std::size_t>(i) + 1] == ' ' ? COLOR_BTNFACE : COLOR_HIGHLIGHT));
          }
        }
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (WIN32_Display().pickMode) PostPick(PaneNumber(GetParent(window)), ElementOf(window));
      return 0;
    default: return DefWindowProcA(window, message, w, l);
  }
}

// Window procedure of a dialog's frame. It adds the pane, the size report and the key handling,
// and passes what it does not finish to WIN32_ChildWndProc.
LRESULT CALLBACK WIN32_DialogFrameProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  const int word = LOWORD(GetWindowLongA(window, 0));
  const int number = word ? word - kWin32WindowWordBase : d.creatingNumber;
  Win32WindowRecord* r = WIN32_Record(number);
  switch (message) {
    case WM_CREATE: {
      // The common procedure creates the window's basis first; the pane is added after it.
      const LRESULT result = WIN32_ChildWndProc(window, message, w, l);
      if (!r) return result;
      RECT client{};
      GetClientRect(window, &client);
      r->elementArea = CreateWindowA("KVNDIALOG2", nullptr, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0,
                                     client.right, client.bottom, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(0x105)), d.instance, nullptr);
      r->contentArea = nullptr;
      r->inlineEdit = nullptr;
      // Asks CaretToEnd to give the focus to the default field, once a build has created it.
      r->focusDefaultEdit = 1;
      return result;
    }
    case WM_SIZE:
      if (r && r->elementArea) {
        // Resizing the pane sends it WM_SIZE, which renews its scroll bars. The core is then told
        // the new size in character cells. Before the pane exists, size messages go to the common
        // procedure.
        MoveWindow(r->elementArea, 0, 0, LOWORD(l), HIWORD(l), TRUE);
        const Win32FontSet& f = WIN32_Fonts();
        WIN32_PostWords({0x6200, static_cast<std::uint16_t>(number),
                         static_cast<std::uint16_t>(WIN32_DialogCells(LOWORD(l), f.dialogCharWidth, f.margin)),
                         static_cast<std::uint16_t>(WIN32_DialogCells(HIWORD(l), f.dialogLineHeight, f.margin))});
        return 0;
      }
      break;
    case WM_SETFOCUS:
      // Repeated focus changes do no harm, because CaretToEnd acts once per request.
      if (r) CaretToEnd(*r);
      break;
    case WM_CHAR:
      if (!r) break;
      if (w == 27) {
        if (d.pickMode) d.pickMode = false;
        else if (!d.settings.noEscape) WIN32_PostWords({0x6203, static_cast<std::uint16_t>(number)});
        return 0;
      }
      // Enter presses the default button if there is one; otherwise it goes to the command line
      // like other typed characters.
      if (w == '\r' && r->defaultButton) {
        PressDefault(*r, number);
        return 0;
      }
      if ((w == '\r' || w >= 32) && d.commandLine) {
        SetFocus(d.commandLine);
        // Passed on by hand, because moving the focus affects later keys only and this character
        // would be lost.
        SendMessageA(d.commandLine, WM_CHAR, w, l);
        return 0;
      }
      break;
    default: break;
  }
  return WIN32_ChildWndProc(window, message, w, l);
}
