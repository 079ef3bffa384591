// Dialog controls of windows with a dialog area: the dialog builder
// (operation 49), the later changes of the controls (operation 50), the
// gauges and the callbacks through which the controls report to the core.
#include <Xm/ArrowB.h>
#include <Xm/DragDrop.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/platform.h"
#include "platform/x11/x11priv.h"

namespace {

// Longest text kept for one dialog item or list entry, in bytes; the excess is cut.
constexpr std::size_t kItemTextMax = 527;
// X11_SplitItemList stops after this many entries, whatever is left of the text.
constexpr std::size_t kListItemsMax = 4096;
// Room for a gauge's text, its terminating zero included.
constexpr std::size_t kGaugeTextMax = 198;
// Limit for the joined selection that ListSelection reports, counted with its commas.
constexpr std::size_t kJoinedMax = 16383;

// A gauge's state record: form, state byte, two values; the text form keeps
// its text from byte 2.
using GaugeRecord = std::array<std::uint8_t, 4 + kGaugeTextMax>;

// The changing state of the dialog controls in one object, so that a reset can replace it as a
// whole.
struct DialogItemsModule {
  int nextItem = 0;                  // continuation after a request ending with 255
  std::map<Widget, GaugeRecord> gauges;  // by drawing area, dropped when it is destroyed
  int marginHeight = -1;             // the item height the option button margin was measured for
  // Belongs to marginHeight: MeasureOptionMargin updates the two together.
  Dimension optionMargin = 0;
  // Setting a field's text fires the same callbacks as typing. While this is true, the callbacks
  // for changes by the user return at once.
  bool programmatic = false;         // the back end itself changes a field
};

DialogItemsModule g;

// Also empties the gauge table. A drawing area that still exists then finds no record and draws
// nothing.
void Reset() { g = DialogItemsModule{}; }
KvnResetRegistration g_reset(&Reset);

// Packs window and item into one number for client data and user data: window 2, item 5 give 2 *
// 65536 + 5 = 131077. WindowOf and ItemOf undo it, which needs item to lie between 0 and 65535.
long Client(int window, int item) { return (static_cast<long>(window) << 16) + item; }
int WindowOf(XtPointer client) { return static_cast<int>(X11_ClientValue(client) >> 16); }
int ItemOf(XtPointer client) { return static_cast<int>(X11_ClientValue(client) & 0xFFFF); }

struct ItemColours {
  Pixel background = 0, foreground = 0, top = 0, bottom = 0, select = 0;
};

// A window whose whole pane is the dialog form takes the menu colours; a form beside another pane
// takes the status colours.
ItemColours ColoursOf(const XWindowRecord& rec) {
  const X11Session& s = X11_Session();
  if (rec.pane && rec.pane == rec.dialogForm)
    return {s.menuBackground, s.menuForeground, s.menuTopShadow, s.menuBottomShadow, s.menuSelect};
  return {s.statusBackground, s.statusForeground, s.statusTopShadow, s.statusBottomShadow, s.statusSelect};
}

// Shows a label that names an icon ("[icon]text") as its icon label.
void IconLabel(Widget w, const std::string& text, const ItemColours& c, int widthLimit, unsigned wanted) {
  const auto [icon, rest] = X11_SplitIconLabel(text);
  // Without an icon name the text label that the widget was created with stays as it is.
  if (icon.empty() || !w) return;
  // The last entry is the background again and not c.select.
  const X11LabelColours colours{c.foreground, c.background, c.top, c.bottom, c.background};
  X11_ShowIconLabel(w, X11_BuildIconLabel(icon, rest, -1, colours, X11_FontLists().general, X11_FontLists().small,
                                          widthLimit, wanted));
}

// For controls that can be pressed and greyed. A static label asks for the normal picture alone.
constexpr unsigned kAllPixmaps = kX11LabelNormal | kX11LabelArmed | kX11LabelInsensitive;

X11Args& WithColours(X11Args& a, const ItemColours& c) {
  return a.Set(XmNbackground, c.background).Set(XmNforeground, c.foreground).Set(XmNtopShadowColor, c.top)
      .Set(XmNbottomShadowColor, c.bottom);
}

// Fields for typing use palette entries 1 and 0 and so stand out from the dialog's own colours.
// The pull-down menus of combo boxes share them.
X11Args& EntryColours(X11Args& a) {
  return a.Set(XmNbackground, static_cast<XtArgVal>(X11_PaletteEntry(1).pixel))
      .Set(XmNforeground, static_cast<XtArgVal>(X11_PaletteEntry(0).pixel));
}

// The caller owns the result and must free it. The copy supplies the terminating zero that a
// string_view lacks. A tag marks the string's font and is needed again to read the text back, as
// LabelText and ComboItemChosen do.
XmString Label(std::string_view text, const char* tag = nullptr) {
  const std::string copy(text);
  return tag ? XmStringCreate(XmStr(copy.c_str()), XmStr(tag)) : XmStringCreateLocalized(XmStr(copy.c_str()));
}

// The font list in which the label fits the limit: the wide one when it
// fits there, else the narrow one.
XmFontList FittingFont(XmString label, int limit, XmFontList wide, XmFontList narrow) {
  // A label 80 wide keeps the wide list at a limit of 80 and gets the narrow one from 81 on. If
  // either list is missing, wide is returned untested.
  if (wide && narrow && XmStringWidth(wide, label) > limit) return narrow;
  return wide;
}

// Works for both field classes, each of which needs its own call. The text comes back allocated
// and is freed after copying.
std::string TextOf(Widget w) {
  char* raw = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string text = raw ? raw : "";
  if (raw) XtFree(raw);
  return text;
}

// Changes a field without reporting it to the core: the flag is up just while Motif runs the value
// changed callbacks inside the set call.
void SetText(Widget w, const char* text) {
  g.programmatic = true;
  if (XmIsTextField(w))
    XmTextFieldSetString(w, XmStr(text));
  else
    XmTextSetString(w, XmStr(text));
  g.programmatic = false;
}

// Returns the text of a label whatever tag it was made with, or an empty string if none of the
// known tags matches.
std::string LabelText(Widget w) {
  XmString label = nullptr;
  X11Args a;
  a.Ptr(XmNlabelString, &label);
  // For a label string XtGetValues hands out a copy, which is freed below.
  XtGetValues(w, a.list(), a.count());
  std::string text;
  if (label) {
    char* raw = nullptr;
    if (XmStringGetLtoR(label, XmFONTLIST_DEFAULT_TAG, &raw) && raw) text = raw;
    if (raw) XtFree(raw);
    // Labels made with a tag of their own.
    for (const char* tag : {"normal", "italic", "bold", "path"}) {
      // XmStringGetLtoR finds only segments with the tag asked for, so the tags are tried in turn
      // until one yields text.
      if (!text.empty()) break;
      raw = nullptr;
      if (XmStringGetLtoR(label, XmStr(tag), &raw) && raw) text = raw;
      if (raw) XtFree(raw);
    }
    XmStringFree(label);
  }
  return text;
}

// In pick mode a press reports which control it hit instead of operating it. Returns true when the
// press was used up that way, and the caller must then do nothing more.
bool PickControl(int window, int item) {
  if (!X11_PickMode()) return false;
  // The mode ends with the first pick, and the pointer shape follows.
  X11_SetPickMode(false);
  X11_UpdatePointerState();
  X11_PostWords({0x621D, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(item)});
  return true;
}

// Presses the default button through its own action, so that its normal callback reports it. A
// closed window or one without a default button is passed over.
void PressDefault(int window) {
  XWindowRecord* rec = X11_LiveWindow(window);
  if (rec && rec->defaultButton) XtCallActionProc(rec->defaultButton, XmStr("ArmAndActivate"), nullptr, nullptr, 0);
}

// ---- Callbacks -------------------------------------------------------------------------------

void ButtonCallback(Widget w, XtPointer client, XtPointer) {
  const int window = WindowOf(client), item = ItemOf(client);
  if (X11_PickMode()) {
    // Motif has already flipped the toggle when the callback runs. A pick must not change it, so
    // it is flipped back without notification.
    if (XmIsToggleButton(w)) XmToggleButtonSetState(w, !XmToggleButtonGetState(w), False);
    PickControl(window, item);
    return;
  }
  // The text typed last goes out before the button's event, so that the core acts on the button
  // with the new value at hand.
  X11_CommitPendingField(window);
  X11_PostControlEvent(window, item);
}

void ToggleCallback(Widget w, XtPointer client, XtPointer) {
  // The state is flipped back ahead of the pick test, so neither path keeps the change that Motif
  // made.
  const int window = WindowOf(client), item = ItemOf(client);
  // The core decides the state of a radio button and sets it later.
  XmToggleButtonSetState(w, !XmToggleButtonGetState(w), False);
  if (PickControl(window, item)) return;
  X11_CommitPendingField(window);
  X11_PostControlEvent(window, item);
}

// Typing is not reported stroke by stroke. The field is noted as the pending one, and its text
// goes out when it is left or when another control is used.
void FieldEdited(Widget w, XtPointer client, XtPointer) {
  if (g.programmatic) return;
  XWindowRecord* rec = X11_LiveWindow(WindowOf(client));
  if (!rec) return;
  // There is room for one pending field, so the earlier one is sent before this one takes its
  // place.
  if (rec->focusField && rec->focusField != w) X11_CommitPendingField(WindowOf(client));
  rec->focusField = w;
  rec->focusItem = static_cast<std::uint32_t>(ItemOf(client));
}

// Reports the whole text on each change by the user, without passing through the pending field.
void FieldChangedNow(Widget w, XtPointer client, XtPointer) {
  if (g.programmatic) return;
  const int window = WindowOf(client);
  XWindowRecord* rec = X11_LiveWindow(window);
  // An edit still pending in another field is older and must reach the core first.
  if (rec && rec->focusField && rec->focusField != w) X11_CommitPendingField(window);
  X11_PostFieldValue(window, 0, ItemOf(client), TextOf(w));
}

void FieldLeft(Widget w, XtPointer client, XtPointer) {
  XWindowRecord* rec = X11_LiveWindow(WindowOf(client));
  // The focus may leave a field that was not edited, or whose text was already sent; then there is
  // nothing to commit.
  if (rec && rec->focusField == w) X11_CommitPendingField(WindowOf(client));
}

// Return in a field that becomes the pending field and is reported at once.
void ReturnReporting(Widget w, XtPointer client, XtPointer) {
  if (g.programmatic) return;
  const int window = WindowOf(client);
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  if (rec->focusField && rec->focusField != w) X11_CommitPendingField(window);
  // Marked as pending even if nothing was typed, so that the commit below covers this field too.
  rec->focusField = w;
  rec->focusItem = static_cast<std::uint32_t>(ItemOf(client));
  X11_CommitPendingField(window);
  // Comes after the commit, so the core has the field's text before the default button's event.
  PressDefault(window);
}

// Return in a field whose text is reported directly.
void ReturnDirect(Widget w, XtPointer client, XtPointer) {
  const int window = WindowOf(client);
  XWindowRecord* rec = X11_LiveWindow(window);
  X11_PostFieldValue(window, 0, ItemOf(client), TextOf(w));
  // The text has just been posted. The default button commits a pending field first, and without
  // this line it would send the same text again.
  if (rec) rec->focusField = nullptr;
  PressDefault(window);
}

// Reports the selected texts joined with commas. An empty selection is posted too, as an empty
// text.
void ListSelection(Widget w, XtPointer client, XtPointer) {
  const int window = WindowOf(client);
  X11_CommitPendingField(window);
  XmStringTable selected = nullptr;
  int count = 0, items = 0;
  X11Args a;
  // A list hands out its own array here and not a copy, so the strings are read but not freed.
  a.Ptr(XmNselectedItems, &selected).Ptr(XmNselectedItemCount, &count).Ptr(XmNitemCount, &items);
  XtGetValues(w, a.list(), a.count());
  std::string joined;
  for (int i = 0; i < count && selected; ++i) {
    char* raw = nullptr;
    if (!XmStringGetLtoR(selected[i], XmFONTLIST_DEFAULT_TAG, &raw) || !raw) break;
    const std::string text = raw;
    XtFree(raw);
    // X11_SplitItemList gives an empty list a single item " " to show. Choosing it must not look
    // like a choice.
    if (items == 1 && count == 1 && text == " ") return;  // the blank item of an empty list
    // A text that would pass the limit is left out whole, and a shorter one after it may still
    // fit. The 1 counts the comma.
    if (joined.size() + 1 + text.size() > kJoinedMax) continue;
    joined += ',';
    joined += text;
  }
  // Each text was added with a comma before it, so ",a,b" becomes "a,b".
  if (!joined.empty()) joined.erase(0, 1);
  X11_PostFieldValue(window, 0, ItemOf(client), joined);
}

// A double click posts a lone comma as the value. The selection itself is reported by
// ListSelection.
void ListDefaultAction(Widget, XtPointer client, XtPointer) {
  X11_PostFieldValue(WindowOf(client), 0, ItemOf(client), ",");
}

// The chosen button's label is the value, so what reaches the core is the text shown in the menu.
void OptionItemChosen(Widget w, XtPointer client, XtPointer) {
  const int window = WindowOf(client);
  X11_CommitPendingField(window);
  X11_PostFieldValue(window, 0, ItemOf(client), LabelText(w));
}

// The combo item's tag: 8 marks the items that clear the field.
void ComboItemChosen(Widget w, XtPointer client, XtPointer) {
  const int window = WindowOf(client), item = ItemOf(client);
  X11_CommitPendingField(window);
  XmString label = nullptr;
  X11Args a;
  a.Ptr(XmNlabelString, &label);
  XtGetValues(w, a.list(), a.count());
  char* raw = nullptr;
  // X11_FillComboMenu gives entries the tag "normal" or, for code 8, "italic". Asking for the
  // "normal" text fails for the italic ones, and that failure tells the two sorts apart.
  const bool normal = label && XmStringGetLtoR(label, XmStr("normal"), &raw) && raw;
  const std::string text = raw ? raw : "";
  if (raw) XtFree(raw);
  if (label) XmStringFree(label);
  if (normal) {
    // The field is not changed here; just the chosen text is posted.
    X11_PostFieldValue(window, 0, item, text);
    return;
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  // The item number comes from client data and the table may be empty by now, so it is checked
  // before use.
  if (rec && item < static_cast<int>(rec->dialogItems.size()))
    if (Widget field = rec->dialogItems[static_cast<std::size_t>(item)].widget) SetText(field, "");
}

// The press on an arrow that posted a combo menu, until its release.  The
// menu comes up at the press and takes a release outside itself as the end
// of a drag, closing again: after a click it is posted once more, to stay.
struct ComboPress {
  // Null means that no press is held or that no repost is due.
  Widget menu = nullptr;
  // Keeps the root position at which the menu opened and the time of the press; both are needed
  // after the release.
  XButtonPressedEvent at{};
};
// Filled by ComboArrow at the press and moved to g_comboRepost by a quick release outside the
// menu.
ComboPress g_comboPress;
ComboPress g_comboRepost;

// Both records hold a bare widget pointer. Clearing them here keeps a pending timer from posting a
// destroyed menu.
void ComboMenuGone(Widget menu, XtPointer, XtPointer) {
  if (g_comboPress.menu == menu) g_comboPress = {};
  if (g_comboRepost.menu == menu) g_comboRepost = {};
}

void ComboRepost(XtPointer, XtIntervalId*) {
  const ComboPress post = g_comboRepost;
  // Taken out before use, so each request posts the menu once. A menu destroyed in the meantime
  // has left null here.
  g_comboRepost = {};
  if (!post.menu) return;
  // XmMenuPosition takes a pointer to a changeable event, so it gets a copy.
  XButtonPressedEvent at = post.at;
  XmMenuPosition(post.menu, &at);
  XtManageChild(post.menu);
}

// Sits on the menu's shell and decides whether the release after an arrow press was a quick click,
// after which the menu is posted again, or the end of a drag.
void ComboMenuRelease(Widget shell, XtPointer, XEvent* event, Boolean*) {
  if (!event || event->type != ButtonRelease || !g_comboPress.menu) return;
  const ComboPress press = g_comboPress;
  // Each press is matched with one release; later releases over the posted menu take the normal
  // way.
  g_comboPress = {};
  // A release over the menu chooses its item as usual.
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  X11Args a;
  a.Ptr(XmNwidth, &width).Ptr(XmNheight, &height);
  XtGetValues(shell, a.list(), a.count());
  XtTranslateCoords(shell, 0, 0, &x, &y);
  const int rx = event->xbutton.x_root, ry = event->xbutton.y_root;
  if (rx >= x && rx < x + width && ry >= y && ry < y + height) return;
  // With a multi-click time of 200 ms, a release 150 ms after the press posts the menu again, and
  // one after 300 ms lets it close.
  if (event->xbutton.time - press.at.time > static_cast<Time>(XtGetMultiClickTime(XtDisplay(shell)))) return;
  g_comboRepost = press;
  // A delay of 0 runs the repost from the event loop, after this release has been dispatched in
  // full. Posting right here would come before the menu closes.
  XtAppAddTimeOut(XtWidgetToApplicationContext(shell), 0, &ComboRepost, nullptr);
}

// Opens the combo menu as soon as the arrow is pressed. Both plain and reporting arrows come here
// through the two small callbacks below.
void ComboArrow(Widget w, XtPointer client, XtPointer call, bool reporting) {
  const int window = WindowOf(client), item = ItemOf(client);
  if (PickControl(window, item)) return;
  // For the reporting kinds a value of the single byte 1 tells the core that the arrow was
  // pressed.
  if (reporting) X11_PostFieldValue(window, 0, item, "\x01");
  auto* cb = static_cast<XmAnyCallbackStruct*>(call);
  // The menu receives the release that would raise the arrow again, so the arrow is disarmed by
  // hand.
  XtCallActionProc(w, XmStr("Disarm"), cb ? cb->event : nullptr, nullptr, 0);
  Widget form = XtParent(w);
  XtPointer data = nullptr;
  X11Args a;
  // MakeCombo stored the menu as user data of the form around field and arrow.
  a.Ptr(XmNuserData, &data);
  XtGetValues(form, a.list(), a.count());
  Widget menu = static_cast<Widget>(data);
  if (!menu) return;
  // The menu opens at the lower left corner of the box.
  Position x = 0, y = 0;
  Dimension height = 0;
  X11Args h;
  h.Ptr(XmNheight, &height);
  XtGetValues(form, h.list(), h.count());
  XtTranslateCoords(form, 0, static_cast<Position>(height), &x, &y);
  // Without a button event the structure stays zeroed apart from the type and position set below.
  XButtonPressedEvent at{};
  const bool pressed = cb && cb->event && cb->event->type == ButtonPress;
  if (pressed) at = cb->event->xbutton;
  at.type = ButtonPress;
  // XmMenuPosition reads the root coordinates of the event. Replacing the pointer's position puts
  // the menu under the box instead of under the pointer.
  at.x_root = x;
  at.y_root = y;
  XmMenuPosition(menu, &at);
  // Recorded for real presses alone, since the release is judged by the time of the press.
  if (pressed) g_comboPress = {menu, at};
  XtManageChild(menu);
}
void ComboArrowPlain(Widget w, XtPointer client, XtPointer call) { ComboArrow(w, client, call, false); }
void ComboArrowReporting(Widget w, XtPointer client, XtPointer call) { ComboArrow(w, client, call, true); }

// ---- List drops -------------------------------------------------------------------------------

// The list of a drop under way and the row the text goes to.
struct PendingDrop {
  // Not null while a transfer is running, which makes ListDrop refuse a second one.
  Widget list = nullptr;
  int row = 0;  // 1-based; past the items: the end
};
PendingDrop g_drop;

// Copies the item texts out of the widget; the widget's own array is left untouched. Reading ends
// at the first item without text under the default tag.
std::vector<std::string> ListTexts(Widget list) {
  std::vector<std::string> out;
  XmStringTable items = nullptr;
  int count = 0;
  X11Args a;
  a.Ptr(XmNitems, &items).Ptr(XmNitemCount, &count);
  XtGetValues(list, a.list(), a.count());
  for (int i = 0; i < count && items; ++i) {
    char* raw = nullptr;
    if (!XmStringGetLtoR(items[i], XmFONTLIST_DEFAULT_TAG, &raw) || !raw) break;
    out.emplace_back(raw);
    XtFree(raw);
  }
  return out;
}

// Receives the dropped text and works out the new order of the list. The text must already be an
// item: it is moved to the row under the drop, and the core gets the whole list in its new order.
void DroppedText(Widget, XtPointer, Atom*, Atom* type, XtPointer value, unsigned long* length, int*) {
  Widget list = g_drop.list;
  // Cleared before any return, so a failed transfer does not block later drops. The row stays set
  // and is used further down.
  g_drop.list = nullptr;
  if (!list || !value || !type || *type != X11_Session().compoundTextAtom) {
    // The transfer procedure owns the value it is given, so it is freed on this path as well.
    if (value) XtFree(static_cast<char*>(value));
    return;
  }
  XmString dropped = XmCvtCTToXmString(static_cast<char*>(value));
  XtFree(static_cast<char*>(value));
  (void)length;
  char* raw = nullptr;
  std::string text;
  if (dropped && XmStringGetLtoR(dropped, XmFONTLIST_DEFAULT_TAG, &raw) && raw) text = raw;
  if (raw) XtFree(raw);
  if (dropped) XmStringFree(dropped);
  std::vector<std::string> items = ListTexts(list);
  const auto it = std::find(items.begin(), items.end(), text);
  // A text from elsewhere is not added.
  if (it == items.end()) return;
  items.erase(it);
  // The row is 1-based and counted before the removal. In "a, b, c", dropping a on row 3 leaves
  // "b, c" and inserts at 2, giving "b, c, a"; dropping c on row 1 gives "c, a, b". Rows past the
  // end append.
  const std::size_t at = std::min(static_cast<std::size_t>(std::max(g_drop.row - 1, 0)), items.size());
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), text);
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ',';
    joined += item;
  }
  // The window and item numbers come from the list's user data, where MakeList put them.
  XtPointer data = nullptr;
  X11Args u;
  u.Ptr(XmNuserData, &data);
  XtGetValues(list, u.list(), u.count());
  // The widget keeps its old order here; just the joined texts are posted.
  X11_PostFieldValue(WindowOf(data), 0, ItemOf(data), joined);
}

// Starts the transfer of a dropped text after working out the row it fell on. DroppedText finishes
// the job when the data arrives.
void ListDrop(Widget list, XtPointer, XtPointer call) {
  auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
  X11Args none;
  if (!drop || drop->dropAction != XmDROP || g_drop.list) {
    // A refused drop must also be ended with XmDropTransferStart, here with a failure status and
    // no transfers.
    none.Set(XmNtransferStatus, XmTRANSFER_FAILURE).Set(XmNnumDropTransfers, 0);
    if (drop) XmDropTransferStart(drop->dragContext, none.list(), none.count());
    return;
  }
  // The row under the drop from the list's first visible item and height.
  int top = 1, visible = 1;
  Dimension height = 1, border = 0, margin = 0, shadow = 0, highlight = 0;
  X11Args q;
  q.Ptr(XmNtopItemPosition, &top).Ptr(XmNvisibleItemCount, &visible).Ptr(XmNheight, &height)
      .Ptr(XmNborderWidth, &border).Ptr(XmNlistMarginHeight, &margin).Ptr(XmNshadowThickness, &shadow)
      .Ptr(XmNhighlightThickness, &highlight);
  XtGetValues(list, q.list(), q.count());
  const int inner = std::max(1, static_cast<int>(height) - 2 * (border + margin + shadow + highlight));
  // Example: height 104 with shadow 1 and highlight 1 leaves 100, and 10 visible rows make 10
  // each. A drop at y 37 is 35 below the first row's top, so with top item 1 the row is 1 + 35 /
  // 10 = 4. The max calls keep both divisors above zero.
  const int rowHeight = std::max(1, inner / std::max(visible, 1));
  const int y = drop->y - (border + margin + shadow + highlight);
  // Marks the transfer as running before it is started.
  g_drop.list = list;
  g_drop.row = top + std::max(0, y) / rowHeight;
  XmDropTransferEntryRec entry{list, X11_Session().compoundTextAtom};
  X11Args a;
  a.Ptr(XmNdropTransfers, &entry).Set(XmNnumDropTransfers, 1).Ptr(XmNtransferProc, &DroppedText);
  XmDropTransferStart(drop->dragContext, a.list(), a.count());
}

// Accepts compound text only, and only as a copy. MakeList calls this for kind 18, the list whose
// items can be reordered.
void RegisterListDrop(Widget list) {
  Atom targets[1] = {X11_Session().compoundTextAtom};
  X11Args a;
  a.Ptr(XmNimportTargets, targets).Set(XmNnumImportTargets, 1).Set(XmNdropSiteOperations, XmDROP_COPY)
      .Ptr(XmNdropProc, &ListDrop);
  XmDropSiteRegister(list, a.list(), a.count());
}

// ---- Gauges ----------------------------------------------------------------------------------

void GaugeExpose(Widget w, XtPointer, XtPointer) {
  // The table may have been emptied by a reset while the widget lives on, so a missing record is
  // accepted.
  auto it = g.gauges.find(w);
  if (it != g.gauges.end()) X11_DrawGauge(w, it->second.data(), it->second.size());
}

// The widget pointer is the key, and a later widget may get the same address, so the record must
// go with its widget.
void GaugeDestroyed(Widget w, XtPointer, XtPointer) { g.gauges.erase(w); }

// An area without a window cannot be drawn yet. Its first expose event draws the record as it is
// by then.
void RedrawGauge(Widget w) {
  auto it = g.gauges.find(w);
  if (it != g.gauges.end() && XtIsRealized(w)) X11_DrawGauge(w, it->second.data(), it->second.size());
}

// ---- Building --------------------------------------------------------------------------------

struct Build {
  // A reference into the window's record, so a Build serves for one call of X11_DefineDialog and
  // is not kept.
  XWindowRecord& rec;
  int window;
  ItemColours colours;
  // True when the dialog form is the window's whole pane. Fields then take part in keyboard
  // traversal and the form knows its default button.
  bool pure;
};

// Makes a check box or, with radio, a radio button. Like most makers here it leaves the widget
// unmanaged, and ManageAll shows the items together at the end.
Widget MakeToggle(Build& b, int item, const X11DialogRect& r, const std::string& text, bool radio) {
  const X11Metrics& m = X11_Metrics();
  // Half a cell more than the rectangle: with a cell width of 8, an 80 wide rectangle gives 80 + 4
  // - 1 = 83.
  const int width = r.right - r.left + m.dialogCellWidth / 2 - 1;
  const X11FontLists& fonts = X11_FontLists();
  // The text without its icon name serves as label and decides the font.
  XmString label = Label(X11_SplitIconLabel(text).second);
  X11Args a;
  WithColours(a, b.colours);
  // A set box or diamond is filled in the text colour: the select colour
  // derived from the background is too close to it to tell a set item from
  // one that is not.
  a.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(width, 1)).Set(XmNheight, std::max(r.bottom - r.top, 1))
      .Set(XmNindicatorType, radio ? XmONE_OF_MANY : XmN_OF_MANY).Set(XmNrecomputeSize, False)
      .Set(XmNalignment, XmALIGNMENT_BEGINNING).Set(XmNtraversalOn, False).Set(XmNshadowThickness, 0)
      .Set(XmNhighlightThickness, 0).Set(XmNselectColor, b.colours.foreground).Ptr(XmNlabelString, label)
      .Ptr(XmNfontList, FittingFont(label, width - 20, fonts.general, fonts.small));
  Widget w = XmCreateToggleButton(b.rec.dialogForm, XmStr("dialog_button"), a.list(), a.count());
  XmStringFree(label);
  // The 20 taken off the width leave room for the indicator, as in the choice of font above.
  IconLabel(w, text, b.colours, width - 20, kAllPixmaps);
  // A check box keeps the state that the user gave it; a radio button is flipped back by
  // ToggleCallback and waits for the core.
  XtAddCallback(w, XmNvalueChangedCallback, radio ? &ToggleCallback : &ButtonCallback,
                X11_ClientData(Client(b.window, item)));
  return w;
}

// A push button's text ends at its first comma (after an icon name in
// brackets at its start).
std::string ButtonText(const std::string& text) {
  // The search for the comma starts behind the bracket, so a comma inside an icon name does not
  // count: "[disk]Save,x" becomes "[disk]Save". Without a closing bracket it starts at 0.
  std::size_t from = 0;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string::npos) from = close + 1;
  }
  const std::size_t comma = text.find(',', from);
  return comma == std::string::npos ? text : text.substr(0, comma);
}

// Position and parent are separate from the rectangle because a default button sits at 0, 0 in a
// form of its own. Without fitFont the general font is used even if the label is too wide.
Widget MakePushButton(Build& b, int item, const X11DialogRect& r, const std::string& text, Widget parent, int x,
                      int y, bool fitFont) {
  const X11FontLists& fonts = X11_FontLists();
  XmString label = Label(ButtonText(text));
  const int width = std::max(r.right - r.left, 1);
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNx, x).Set(XmNy, y).Set(XmNwidth, width).Set(XmNheight, std::max(r.bottom - r.top, 1))
      .Set(XmNalignment, XmALIGNMENT_CENTER).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0)
      .Set(XmNrecomputeSize, False).Set(XmNtraversalOn, False).Ptr(XmNlabelString, label)
      .Ptr(XmNfontList, fitFont ? FittingFont(label, width - 2, fonts.general, fonts.small) : fonts.general);
  Widget w = XmCreatePushButton(parent, XmStr("dialog_button"), a.list(), a.count());
  XmStringFree(label);
  IconLabel(w, ButtonText(text), b.colours, width - 2, kAllPixmaps);
  XtAddCallback(w, XmNactivateCallback, &ButtonCallback, X11_ClientData(Client(b.window, item)));
  return w;
}

// Separators serve as the lines of frames and titles. With managed false the line stays hidden
// until ManageAll runs.
Widget MakeSeparator(Build& b, int x, int y, int width, int height, bool vertical, bool managed) {
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNx, x).Set(XmNy, y).Set(XmNwidth, std::max(width, 1)).Set(XmNheight, std::max(height, 1))
      .Set(XmNorientation, vertical ? XmVERTICAL : XmHORIZONTAL).Set(XmNseparatorType, XmSHADOW_ETCHED_IN);
  Widget w = XmCreateSeparator(b.rec.dialogForm, XmStr("dialog_box"), a.list(), a.count());
  if (managed) XtManageChild(w);
  return w;
}

// Has no width of its own: XmNrecomputeSize lets the label fit its text.
Widget MakeTitleLabel(Build& b, int x, int y, std::string_view text) {
  XmString label = Label(text);
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNx, x).Set(XmNy, y).Set(XmNrecomputeSize, True).Set(XmNshadowThickness, 0).Set(XmNhighlightThickness, 0)
      .Set(XmNmarginHeight, 0).Ptr(XmNfontList, X11_FontLists().small).Ptr(XmNlabelString, label);
  Widget w = XmCreateLabel(b.rec.dialogForm, XmStr("dialog_label"), a.list(), a.count());
  XmStringFree(label);
  return w;
}

// A line with a title (kind 5): the last label made, or the line.
Widget MakeLine(Build& b, const X11DialogRect& r, const std::string& text) {
  const X11Metrics& m = X11_Metrics();
  Widget last = nullptr;
  // A leading vertical tab asks for an upright line in the middle of the first cell; the rest of
  // the text is not shown.
  if (!text.empty() && text[0] == '\v') {
    return MakeSeparator(b, r.left + m.dialogCellWidth / 2 - 1, r.top + 1, 2, r.bottom - r.top - 2, true, false);
  }
  // Half a cell down, so that the line runs through the middle of the title's row.
  last = MakeSeparator(b, r.left + 1, r.top + m.dialogCellHeight / 2 - 1, r.right - r.left - 3, 2, false, false);
  if (!text.empty() && text[0] == '\t') {
    // After a leading tab each word becomes a label of its own, placed by its index in the text.
    // With a cell width of 8, "\tName  Size" puts Name at left + 8 and Size, whose index is 7, at
    // left + 56. The labels cover the line and the gaps leave it visible.
    for (std::size_t i = 1; i < text.size();) {
      if (static_cast<unsigned char>(text[i]) <= ' ') {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') ++end;
      last = MakeTitleLabel(b, r.left + static_cast<int>(i) * m.dialogCellWidth, r.top,
                            std::string_view(text).substr(i, end - i));
      i = end;
    }
  } else if (!text.empty()) {
    // A plain title is one label, set one cell in from the line's start.
    last = MakeTitleLabel(b, r.left + m.dialogCellWidth, r.top, text);
  }
  return last;
}

// Draws a frame of four separators with an optional title on its upper edge. The frame lies half a
// cell inside the rectangle at top and bottom: with a cell height of 16, a rectangle from 32 to 96
// gives edges at 39 and 87.
Widget MakeGroup(Build& b, const X11DialogRect& r, const std::string& text) {
  const X11Metrics& m = X11_Metrics();
  const int H = m.dialogCellHeight;
  const int top = r.top + H / 2 - 1, bottom = r.bottom + H / 2 - H - 1;
  MakeSeparator(b, r.left + 1, top, r.right - r.left - 3, 2, false, false);
  MakeSeparator(b, r.left, top, 2, bottom - top + 1, true, true);
  MakeSeparator(b, r.left + 1, bottom, r.right - r.left - 1, 2, false, true);
  MakeSeparator(b, r.right - 2, top, 2, bottom - top + 1, true, true);
  X11DialogRect title = r;
  // Works out to the rectangle's own top, so the title is centred on the upper line.
  title.top = top - H / 2 + 1;
  // A frame without title leaves its table entry without a widget, and X11_UpdateDialog passes
  // over such entries.
  if (text.empty()) return nullptr;
  return MakeTitleLabel(b, title.left + m.dialogCellWidth, title.top, text);
}

// Makes a one-line or multi-line field. The variant decides the reporting: 1 sends each change at
// once, and otherwise the field becomes the pending one and is sent later.
Widget MakeField(Build& b, int item, const X11DialogRect& r, bool large, bool multi, int variant) {
  const X11FontLists& fonts = X11_FontLists();
  X11Args a;
  EntryColours(a);
  a.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left, 1))
      .Set(XmNheight, std::max(r.bottom - r.top, 1)).Set(XmNeditable, True).Set(XmNmaxLength, 255)
      .Set(XmNmarginHeight, 0).Set(XmNmarginWidth, 3).Set(XmNborderWidth, 0).Set(XmNshadowThickness, 1)
      .Set(XmNhighlightThickness, 1).Set(XmNtraversalOn, b.pure ? True : False)
      .Ptr(XmNfontList, large ? fonts.large : fonts.general).Set(XmNuserData, Client(b.window, item));
  Widget w;
  if (multi) {
    a.Set(XmNeditMode, XmMULTI_LINE_EDIT).Set(XmNwordWrap, False).Set(XmNcursorPositionVisible, True);
    w = XmCreateText(b.rec.dialogForm, XmStr("dialog_mtext"), a.list(), a.count());
  } else {
    w = XmCreateTextField(b.rec.dialogForm, XmStr(variant == 1 ? "dialog_hottext" : "dialog_text"), a.list(),
                          a.count());
  }
  XtOverrideTranslations(w, X11_Translations(X11Table::TextEntry));
  X11_GuardTextKeys(w);
  XtPointer client = X11_ClientData(Client(b.window, item));
  // Return goes with the same scheme: here through the pending field, in the other branch by
  // posting the text directly.
  if (variant == 1) {
    XtAddCallback(w, XmNactivateCallback, &ReturnReporting, client);
    XtAddCallback(w, XmNvalueChangedCallback, &FieldChangedNow, client);
  } else {
    XtAddCallback(w, XmNactivateCallback, &ReturnDirect, client);
    XtAddCallback(w, XmNvalueChangedCallback, &FieldEdited, client);
    if (!multi) XtAddCallback(w, XmNlosingFocusCallback, &FieldLeft, client);
  }
  return w;
}

// An empty label whose text comes later with kind 7 of X11_UpdateDialog. The empty string belongs
// to X11_DefineDialog, which shares it among the labels and frees it at the end.
Widget MakeDynamicLabel(Build& b, const X11DialogRect& r, bool large, XmString empty) {
  const X11Metrics& m = X11_Metrics();
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left + m.dialogCellWidth - 3, 1))
      .Set(XmNheight, std::max(r.bottom - r.top, 1)).Ptr(XmNlabelString, empty)
      .Ptr(XmNfontList, large ? X11_FontLists().large : X11_FontLists().general).Set(XmNshadowThickness, 1)
      .Set(XmNhighlightThickness, 0).Set(XmNalignment, XmALIGNMENT_BEGINNING).Set(XmNrecomputeSize, False);
  Widget w = XmCreateLabel(b.rec.dialogForm, XmStr("dialog_label"), a.list(), a.count());
  XtOverrideTranslations(w, X11_Translations(X11Table::Label));
  return w;
}

// A sunken frame around a drawing area. The area is the item's widget because the gauge table is
// keyed by it, and X11_UpdateDialog looks it up there.
Widget MakeGauge(Build& b, int item, const X11DialogRect& r, std::uint8_t form) {
  X11Args f;
  WithColours(f, b.colours);
  f.Set(XmNx, r.left).Set(XmNy, r.top + 2).Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 1)
      .Set(XmNhighlightThickness, 1).Set(XmNuserData, Client(b.window, item))
      .Set(XmNwidth, std::max(r.right - r.left, 1)).Set(XmNheight, std::max(r.bottom - r.top, 1));
  Widget frame = XmCreateFrame(b.rec.dialogForm, XmStr("dialog_monframe"), f.list(), f.count());
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNwidth, std::max(r.right - r.left - 4, 1)).Set(XmNheight, std::max(r.bottom - r.top - 4, 1))
      .Set(XmNtraversalOn, False).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0)
      .Set(XmNresizePolicy, XmRESIZE_NONE);  // without children it would shrink to a point
  Widget area = XmCreateDrawingArea(frame, XmStr("dialog_mon"), a.list(), a.count());
  XtOverrideTranslations(area, X11_Translations(X11Table::Gauge));
  // Zeroed, so the gauge has no text and zero values until the first update.
  GaugeRecord record{};
  // This byte holds the form: X11_DrawGauge draws 2 as text and leaves the other forms to
  // X11_GaugeSpanOf.
  record[0] = form;
  g.gauges[area] = record;
  XtAddCallback(area, XmNexposeCallback, &GaugeExpose, nullptr);
  XtAddCallback(area, XmNdestroyCallback, &GaugeDestroyed, nullptr);
  // The area is a child of the frame and out of reach of ManageAll, which manages the children of
  // the dialog form.
  XtManageChild(area);
  XtManageChild(frame);
  return area;
}

// The button gets a form 5 pixels larger on each side, leaving room for the default ring: a button
// of 80 by 20 sits in a form of 90 by 30.
Widget MakeDefaultButton(Build& b, int item, const X11DialogRect& r, const std::string& text) {
  X11Args f;
  WithColours(f, b.colours);
  f.Set(XmNx, r.left - 5).Set(XmNy, r.top - 5).Set(XmNwidth, std::max(r.right - r.left + 10, 1))
      .Set(XmNheight, std::max(r.bottom - r.top + 10, 1)).Set(XmNresizePolicy, XmRESIZE_NONE);
  Widget form = XmCreateForm(b.rec.dialogForm, XmStr("buttonform"), f.list(), f.count());
  Widget button = MakePushButton(b, item, r, text, form, 0, 0, false);
  X11Args d;
  d.Set(XmNshowAsDefault, 1);
  XtSetValues(button, d.list(), d.count());
  XtManageChild(button);
  // When the form is the whole pane, Motif itself is told the default button as well.
  if (b.pure) {
    X11Args fd;
    fd.Ptr(XmNdefaultButton, button);
    XtSetValues(b.rec.dialogForm, fd.list(), fd.count());
  }
  // PressDefault uses this for Return in the fields, in both sorts of window.
  b.rec.defaultButton = button;
  return button;
}

// Builds an option menu just to read the right margin that Motif gives its button at this height,
// then destroys it. The result is kept until another height is asked for, so a row of equal menus
// is measured once.
void MeasureOptionMargin(Build& b, int height) {
  if (height == g.marginHeight) return;
  g.marginHeight = height;
  Widget pane = XmCreatePulldownMenu(b.rec.dialogForm, XmStr("optionmenu_menu"), nullptr, 0);
  X11Args a;
  a.Ptr(XmNsubMenuId, pane).Set(XmNheight, std::max(height, 1));
  Widget option = XmCreateOptionMenu(b.rec.dialogForm, XmStr("optionmenu"), a.list(), a.count());
  Dimension margin = 0;
  if (Widget button = option ? XmOptionButtonGadget(option) : nullptr) {
    X11Args m;
    m.Ptr(XmNmarginRight, &margin);
    XtGetValues(button, m.list(), m.count());
  }
  g.optionMargin = margin;
  if (option) XtDestroyWidget(option);
  // XmCreatePulldownMenu returns the pane, while its parent is the menu shell made with it.
  // Destroying the parent removes both.
  XtDestroyWidget(XtParent(pane));
}

// Fills the menu with the items, reusing the buttons already there. It serves the first building
// and later replacements of the list.
void FillOptionPane(Widget pane, int window, int item, const std::vector<X11ListItem>& items, int width, int height,
                    const ItemColours& colours) {
  const X11FontLists& fonts = X11_FontLists();
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args q;
  q.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(pane, q.list(), q.count());
  // The array belongs to the widget and changes as buttons are created, so the old children are
  // copied first.
  std::vector<Widget> old(children, children + count);
  for (std::size_t i = 0; i < items.size(); ++i) {
    XmString label = Label(items[i].text);
    XmFontList font = FittingFont(label, width, fonts.small, fonts.tiny);
    Widget button;
    if (i < old.size()) {
      button = old[i];
      X11Args a;
      a.Ptr(XmNlabelString, label);
      XtSetValues(button, a.list(), a.count());
    } else {
      X11Args a;
      WithColours(a, colours);
      a.Set(XmNrecomputeSize, False).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0)
          .Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNwidth, std::max(width - 1, 1))
          .Set(XmNheight, std::max(height - 2, 1)).Ptr(XmNfontList, font).Ptr(XmNlabelString, label);
      button = XmCreatePushButtonGadget(pane, XmStr("optionmenu_item"), a.list(), a.count());
      // Reused buttons already have this callback, with the same window and item; adding it again
      // would report a choice twice.
      XtAddCallback(button, XmNactivateCallback, &OptionItemChosen, X11_ClientData(Client(window, item)));
      XtManageChild(button);
    }
    XmStringFree(label);
    // Code 2 before an item's text means that it is shown but cannot be chosen.
    XtSetSensitive(button, items[i].code != 2);
  }
  for (std::size_t i = items.size(); i < old.size(); ++i) XtDestroyWidget(old[i]);
  if (items.size() > 32) {
    X11Args c;
    // At most 32 items to a column, rounded up: 33 and 64 items take 2 columns, 65 take 3.
    c.Set(XmNpacking, XmPACK_COLUMN).Set(XmNnumColumns, static_cast<short>((items.size() + 31) / 32));
    XtSetValues(pane, c.list(), c.count());
  }
}

// Returns the option menu itself; its pane is found again later through XmNsubMenuId.
Widget MakeOptionMenu(Build& b, int item, const X11DialogRect& r, std::string_view list) {
  const int height = r.bottom - r.top;
  // Must come before the margin is read, as it may have been measured for another height.
  MeasureOptionMargin(b, height);
  const int M = g.optionMargin;
  X11Args p;
  WithColours(p, b.colours);
  p.Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0);
  Widget pane = XmCreatePulldownMenu(b.rec.dialogForm, XmStr("optionmenu_menu"), p.list(), p.count());
  if (!pane) return nullptr;
  // The items leave out the button's right margin, so that the menu with its margin fills the
  // rectangle.
  FillOptionPane(pane, b.window, item, X11_SplitItemList(list, ','), r.right - r.left - M, height, b.colours);
  X11Args a;
  WithColours(a, b.colours);
  // One pixel to the left and one wider than the rectangle. The list update in X11_UpdateDialog
  // takes that pixel off again.
  a.Ptr(XmNsubMenuId, pane).Set(XmNx, r.left - 1).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left + 1, 1))
      .Set(XmNheight, std::max(height, 1)).Set(XmNspacing, 0).Set(XmNpacking, XmPACK_TIGHT)
      .Set(XmNisHomogeneous, False).Set(XmNrecomputeSize, False).Set(XmNresizeWidth, False)
      .Set(XmNtraversalOn, False).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0).Set(XmNmarginWidth, 0)
      .Set(XmNmarginHeight, 0).Set(XmNuserData, Client(b.window, item));
  Widget option = XmCreateOptionMenu(b.rec.dialogForm, XmStr("optionmenu"), a.list(), a.count());
  if (!option) return nullptr;
  if (Widget label = XmOptionLabelGadget(option)) {
    X11Args l;
    l.Set(XmNmarginTop, 0).Set(XmNmarginBottom, 0).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0);
    XtSetValues(label, l.list(), l.count());
  }
  if (Widget button = XmOptionButtonGadget(option)) {
    // Clears the button's margins, the right one included, whose width was already taken off the
    // items.
    X11Args o;
    o.Set(XmNshadowThickness, 0).Set(XmNhighlightThickness, 0).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0)
        .Set(XmNmarginLeft, 0).Set(XmNmarginRight, 0).Set(XmNmarginTop, 0).Set(XmNmarginBottom, 0);
    XtSetValues(button, o.list(), o.count());
  }
  XtOverrideTranslations(option, X11_Translations(X11Table::OptionMenu));
  return option;
}

// Replaces all items. The list widget copies the strings, so they are freed here.
// X11_SplitItemList returns at least one item, which means the array is not empty for its results.
void SetListItems(Widget list, const std::vector<X11ListItem>& items) {
  std::vector<XmString> strings;
  strings.reserve(items.size());
  for (const X11ListItem& item : items) strings.push_back(Label(item.text));
  X11Args a;
  a.Ptr(XmNitems, strings.data()).Set(XmNitemCount, static_cast<int>(strings.size()));
  XtSetValues(list, a.list(), a.count());
  for (XmString s : strings) XmStringFree(s);
}

Widget MakeList(Build& b, int item, const X11DialogRect& r, int kind, std::string_view list) {
  X11Args a;
  WithColours(a, b.colours);
  // Kind 19 allows several selected items, kinds 17 and 18 one at a time.
  a.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left, 1))
      .Set(XmNheight, std::max(r.bottom - r.top, 1))
      .Set(XmNselectionPolicy, kind == 19 ? XmMULTIPLE_SELECT : XmBROWSE_SELECT)
      .Set(XmNlistSizePolicy, XmCONSTANT).Set(XmNscrollBarDisplayPolicy, XmSTATIC).Set(XmNshadowThickness, 1)
      .Set(XmNhighlightThickness, 1).Set(XmNlistMarginWidth, 0).Set(XmNlistMarginHeight, 0)
      .Ptr(XmNfontList, X11_FontLists().small).Set(XmNuserData, Client(b.window, item));
  Widget w = XmCreateScrolledList(b.rec.dialogForm, XmStr("dialog_listbox"), a.list(), a.count());
  // The scrolled window takes the place; the list fills it.
  X11Args place;
  place.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left, 1))
      .Set(XmNheight, std::max(r.bottom - r.top, 1));
  // The scrolled window is the list's parent and the actual child of the dialog form.
  XtSetValues(XtParent(w), place.list(), place.count());
  SetListItems(w, X11_SplitItemList(list, ','));
  XtPointer client = X11_ClientData(Client(b.window, item));
  // All three callbacks get the packed window and item; both selection policies share
  // ListSelection.
  XtAddCallback(w, XmNdefaultActionCallback, &ListDefaultAction, client);
  XtAddCallback(w, XmNbrowseSelectionCallback, &ListSelection, client);
  XtAddCallback(w, XmNmultipleSelectionCallback, &ListSelection, client);
  if (kind == 18) RegisterListDrop(w);
  // The list lies inside the scrolled window, where ManageAll does not reach it.
  XtManageChild(w);
  return w;
}

// Builds a form holding an arrow and a text field, and a popup menu beside them that stays empty
// until X11_FillComboMenu fills it. The field is returned as the item's widget, and the other
// parts are reached from it through its parent.
Widget MakeCombo(Build& b, int item, const X11DialogRect& r, int kind) {
  const int width = std::max(r.right - r.left, 1), height = std::max(r.bottom - r.top, 1);
  X11Args f;
  WithColours(f, b.colours);
  f.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, width).Set(XmNheight, height)
      .Set(XmNresizePolicy, XmRESIZE_NONE);
  Widget form = XmCreateForm(b.rec.dialogForm, XmStr("comboboxform"), f.list(), f.count());
  // These kinds let the menu grow wider than the box, and their arrow reports each press to the
  // core.
  const bool wide = kind == 23 || kind == 24 || kind == 29 || kind == 30;
  X11Args m;
  EntryColours(m);
  m.Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0)
      .Set(XmNwidth, width).Set(XmNresizeWidth, wide ? True : False);
  Widget menu = XmCreatePopupMenu(b.rec.dialogForm, XmStr("combobox_menu"), m.list(), m.count());
  // Put at the head of the list, so that it sees the release before the handlers the shell already
  // has.
  XtInsertEventHandler(XtParent(menu), ButtonReleaseMask, False, &ComboMenuRelease, nullptr, XtListHead);
  XtAddCallback(menu, XmNdestroyCallback, &ComboMenuGone, nullptr);
  X11Args u;
  // The way from the box to its menu: ComboArrow and the list update of kind 20 read it from here.
  u.Ptr(XmNuserData, menu);
  XtSetValues(form, u.list(), u.count());
  // Three quarters of the height: a box 24 high gets an arrow 18 wide, and the field takes the
  // rest.
  const int arrowWidth = 3 * height / 4;
  X11Args ar;
  WithColours(ar, b.colours);
  ar.Set(XmNarrowDirection, XmARROW_DOWN).Set(XmNx, width - arrowWidth).Set(XmNy, 0)
      .Set(XmNwidth, std::max(arrowWidth, 1)).Set(XmNheight, height).Set(XmNshadowThickness, 1)
      .Set(XmNhighlightThickness, 1).Set(XmNtraversalOn, False);
  // Created before the field, which makes it the form's first child. The update of kind 20 relies
  // on that order to grey the arrow.
  Widget arrow = XmCreateArrowButton(form, XmStr("dialog_comboboxbutton"), ar.list(), ar.count());
  XtPointer client = X11_ClientData(Client(b.window, item));
  // The arm callback comes with the press, not the release, so the menu opens at once.
  XtAddCallback(arrow, XmNarmCallback, wide ? &ComboArrowReporting : &ComboArrowPlain, client);
  const bool focus = kind == 21 || kind == 24 || kind == 28 || kind == 30;
  X11Args t;
  EntryColours(t);
  t.Set(XmNx, 0).Set(XmNy, 0).Set(XmNwidth, std::max(width - arrowWidth, 1)).Set(XmNheight, height)
      .Set(XmNeditable, True).Set(XmNmaxLength, 4096).Set(XmNmarginHeight, 0).Set(XmNmarginWidth, 3)
      .Set(XmNborderWidth, 0).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 1)
      .Set(XmNtraversalOn, focus || b.pure ? True : False).Ptr(XmNfontList, X11_FontLists().general)
      .Set(XmNuserData, Client(b.window, item));
  Widget field = XmCreateTextField(form, XmStr("dialog_comboboxtext"), t.list(), t.count());
  XtOverrideTranslations(field, X11_Translations(X11Table::TextEntry));
  X11_GuardTextKeys(field);
  // Kinds from 27 on report each change; the lower ones work through the pending field, as in
  // MakeField.
  if (kind >= 27) {
    XtAddCallback(field, XmNactivateCallback, &ReturnReporting, client);
    XtAddCallback(field, XmNvalueChangedCallback, &FieldChangedNow, client);
  } else {
    XtAddCallback(field, XmNactivateCallback, &ReturnDirect, client);
    XtAddCallback(field, XmNvalueChangedCallback, &FieldEdited, client);
    XtAddCallback(field, XmNlosingFocusCallback, &FieldLeft, client);
  }
  // When several items ask for the focus, the one built last gets it.
  if (focus) {
    X11Args i;
    i.Ptr(XmNinitialFocus, field);
    XtSetValues(b.rec.dialogForm, i.list(), i.count());
  }
  // Arrow and field are children of the inner form, so they are managed here; ManageAll shows the
  // form.
  XtManageChild(arrow);
  XtManageChild(field);
  return field;
}

Widget MakeStatic(Build& b, const X11DialogRect& r, const std::string& text) {
  XmString label = Label(text);
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left, 1))
      .Set(XmNheight, std::max(r.bottom - r.top, 1)).Ptr(XmNfontList, X11_FontLists().small)
      .Set(XmNrecomputeSize, False).Set(XmNtraversalOn, False).Set(XmNshadowThickness, 0)
      .Set(XmNhighlightThickness, 0).Ptr(XmNlabelString, label);
  Widget w = XmCreateLabel(b.rec.dialogForm, XmStr("dialog_static"), a.list(), a.count());
  XmStringFree(label);
  // A label is not pressed, so the picture for the normal state is enough.
  IconLabel(w, text, b.colours, r.right - r.left, kX11LabelNormal);
  return w;
}

// Stands in for kinds without a maker of their own. It has no callback, so a press reports
// nothing.
Widget MakePlainButton(Build& b, const X11DialogRect& r, const std::string& text) {
  XmString label = Label(text);
  X11Args a;
  WithColours(a, b.colours);
  a.Set(XmNx, r.left).Set(XmNy, r.top).Set(XmNwidth, std::max(r.right - r.left, 1))
      .Set(XmNheight, std::max(r.bottom - r.top, 1)).Ptr(XmNfontList, X11_FontLists().general)
      .Set(XmNalignment, XmALIGNMENT_BEGINNING).Set(XmNrecomputeSize, False).Ptr(XmNlabelString, label);
  Widget w = XmCreatePushButton(b.rec.dialogForm, XmStr("dialog_button"), a.list(), a.count());
  XmStringFree(label);
  XtManageChild(w);
  return w;
}

void SetInitialFocus(Build& b, Widget w) {
  X11Args i;
  i.Ptr(XmNinitialFocus, w);
  XtSetValues(b.rec.dialogForm, i.list(), i.count());
}

// Chooses the maker for a kind. The widget returned is the one that later updates address, which
// is not necessarily the outermost one. Null is possible.
Widget MakeItem(Build& b, int item, int kind, const X11DialogRect& rect, const std::string& text, XmString empty) {
  const X11Metrics& m = X11_Metrics();
  X11DialogRect r = rect;
  switch (kind) {
    case 1: return MakeToggle(b, item, r, text, false);
    case 2: return MakeToggle(b, item, r, text, true);
    case 3: return MakePushButton(b, item, r, text, b.rec.dialogForm, r.left, r.top, true);
    case 4: return MakeGroup(b, r, text);
    case 5: return MakeLine(b, r, text);
    case 6: return MakeField(b, item, r, false, false, 0);
    case 7: return MakeDynamicLabel(b, r, false, empty);
    case 8: return MakeGauge(b, item, r, 0);
    case 9: return MakeOptionMenu(b, item, r, text);
    case 10:
      // The large font needs more height than the row offers: with a cell height of 16 the field
      // grows by 2 at the top and 4 at the bottom.
      r.top -= 2;
      r.bottom += m.dialogCellHeight / 4;
      return MakeField(b, item, r, true, false, 0);
    case 11:
      r.top -= 2;
      r.bottom += m.dialogCellHeight / 4;
      return MakeDynamicLabel(b, r, true, empty);
    case 12: return MakeGauge(b, item, r, 2);
    case 13: return MakeDefaultButton(b, item, r, text);
    // Fields that take the focus when the dialog opens: 14 has one line, 16 several, and 26
    // reports each change.
    case 14: case 16: case 26: {
      Widget w = MakeField(b, item, r, false, kind == 16, kind == 26 ? 1 : 0);
      SetInitialFocus(b, w);
      return w;
    }
    case 15: return MakeField(b, item, r, false, true, 0);
    case 17: case 18: case 19: return MakeList(b, item, r, kind, text);
    case 20: case 21: case 23: case 24: case 27: case 28: case 29: case 30: return MakeCombo(b, item, r, kind);
    case 22: return MakeStatic(b, r, text);
    case 25: return MakeField(b, item, r, false, false, 1);
    case 31: return MakeGauge(b, item, r, 1);
    default: return MakePlainButton(b, r, text);
  }
}

// Goes through the form's children and not through the table, because frames and lines consist of
// several widgets of which the table knows one at most.
void DestroyItems(XWindowRecord& rec) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args q;
  q.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(rec.dialogForm, q.list(), q.count());
  // Copied because the widget's own array changes while children are destroyed.
  std::vector<Widget> old(children, children + count);
  // Unmanaged in one call, so the form lays itself out once and not for each child.
  if (!old.empty()) XtUnmanageChildren(old.data(), static_cast<Cardinal>(old.size()));
  for (Widget w : old) XtDestroyWidget(w);
  // Old pointers in the table would otherwise be used by the next update. The two fields below
  // hold widgets of the same dialog.
  for (X11DialogItem& entry : rec.dialogItems) entry = X11DialogItem{};
  rec.defaultButton = nullptr;
  rec.focusField = nullptr;
}

// Shows the finished dialog in one step. Menu panes must be left out, since managing one would
// post it.
void ManageAll(XWindowRecord& rec) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args q;
  q.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(rec.dialogForm, q.list(), q.count());
  std::vector<Widget> all;
  for (Cardinal i = 0; i < count; ++i)
    if (!XtIsShell(children[i]) && !XmIsRowColumn(children[i])) all.push_back(children[i]);
  // Option menus are row columns too; pulldown panes live in their own shells.
  for (Cardinal i = 0; i < count; ++i)
    if (XmIsRowColumn(children[i])) {
      // The resource is one byte long, and a wider variable would be filled only in part.
      unsigned char type = 0;
      X11Args t;
      t.Ptr(XmNrowColumnType, &type);
      XtGetValues(children[i], t.list(), t.count());
      if (type == XmMENU_OPTION) all.push_back(children[i]);
    }
  if (!all.empty()) XtManageChildren(all.data(), static_cast<Cardinal>(all.size()));
}

// Reads one text of the stream; false when it has no terminator.
bool ReadText(std::span<const std::uint8_t> s, std::size_t& pos, std::string_view& text) {
  // The view points into the request and is valid as long as the request is. The position moves
  // past the zero on success and stays unchanged on failure.
  if (pos >= s.size()) return false;
  const void* zero = std::memchr(s.data() + pos, 0, s.size() - pos);
  if (!zero) return false;
  const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data());
  text = std::string_view(reinterpret_cast<const char*>(s.data() + pos), end - pos);
  pos = end + 1;
  return true;
}

}  // namespace

// ---- Pure helpers ------------------------------------------------------------------------------

X11DialogRect X11_DialogRect(int right, int bottom, int left, int top, int cellWidth, int cellHeight) {
  // Coordinates come in half cells across and quarter cells down, with right and bottom inclusive.
  // With cells of 8 by 16, left 2, right 9, top 4, bottom 7 give pixels 8 to 40 and 16 to 32.
  return {left * cellWidth / 2, (right + 1) * cellWidth / 2, top * cellHeight / 4, (bottom + 1) * cellHeight / 4};
}

// "a,\x02b," with a comma gives a with code 0 and b with code 2; the trailing comma adds no item.
// "a,,b" gives three items, the middle one empty.
std::vector<X11ListItem> X11_SplitItemList(std::string_view list, char separator) {
  std::vector<X11ListItem> items;
  std::size_t start = 0;
  while (start < list.size() && items.size() < kListItemsMax) {
    const std::size_t found = list.find(separator, start);
    const std::size_t end = found == std::string_view::npos ? list.size() : found;
    std::string_view piece = list.substr(start, end - start);
    X11ListItem item;
    // A first byte below 32 is a code for the item and not part of its text. What the code means
    // is up to the caller.
    if (!piece.empty() && static_cast<unsigned char>(piece[0]) < 32) {
      item.code = static_cast<unsigned char>(piece[0]);
      piece.remove_prefix(1);
    }
    item.text = std::string(piece.substr(0, kItemTextMax));
    items.push_back(std::move(item));
    // A separator at the very end closes the last item.
    start = end + 1;
  }
  // The widgets get at least one entry. ListSelection knows this blank one and does not report it.
  if (items.empty()) items.push_back({" ", 0});
  return items;
}

// ---- Gauges ------------------------------------------------------------------------------------

void X11_DrawGauge(Widget w, const std::uint8_t* record, std::size_t size) {
  // The caller may hold a widget that has no window yet. Four bytes are the least that both forms
  // of the record need.
  if (!w || !XtIsRealized(w) || !record || size < 4 || !X11_DisplayOpen()) return;
  Dimension W = 0, H = 0;
  Pixel background = 0, bottom = 0, top = 0;
  X11Args a;
  a.Ptr(XmNwidth, &W).Ptr(XmNheight, &H).Ptr(XmNbackground, &background).Ptr(XmNbottomShadowColor, &bottom)
      .Ptr(XmNtopShadowColor, &top);
  XtGetValues(w, a.list(), a.count());
  Display* d = XtDisplay(w);
  GC gc = XCreateGC(d, XtWindow(w), 0, nullptr);
  // Fills columns x0 up to but not including x1 over the full height. An empty or reversed range
  // is skipped, as the unsigned width would turn it into a huge one.
  auto fill = [&](Pixel p, int x0, int x1) {
    if (x1 <= x0) return;
    XSetForeground(d, gc, p);
    XFillRectangle(d, XtWindow(w), gc, x0, 0, static_cast<unsigned>(x1 - x0), H);
  };
  const int width = W;
  if (record[0] == 2) {
    const char* text = reinterpret_cast<const char*>(record + 2);
    // Bounded by the record's size, so a text without terminator is not read past the end.
    const std::size_t n = strnlen(text, size - 2);
    if (n == 0) fill(background, 0, width);
    // Each character takes an equal share of the width, and each share starts where the last one
    // ended: with width 10, three characters cover 0 to 3, 3 to 6 and 6 to 10. Spaces show the
    // background.
    for (std::size_t i = 0; i < n; ++i)
      fill(text[i] == ' ' ? background : bottom, static_cast<int>(i * width / n), static_cast<int>((i + 1) * width / n));
  } else {
    // The three fills together cover the whole width, so nothing of the previous state remains and
    // no clearing is needed first.
    const X11GaugeSpan span = X11_GaugeSpanOf(record, width);
    fill(background, 0, span.start);
    if (span.start < span.end) {
      fill(bottom, span.start, span.end);
      // Drawn after the bar because it lies on top of it, one pixel wide.
      if (span.marker >= 0) fill(top, span.marker, span.marker + 1);
    }
    fill(background, span.end, width);
  }
  XFreeGC(d, gc);
}

// ---- Operation 49 ----------------------------------------------------------------------------

std::size_t X11_DefineDialog(std::span<const std::uint8_t> s, std::size_t pos) {
  // Reads the items of one request and builds their widgets. Returns the position behind the
  // request, or kX11StreamCut when the data ends too early.
  if (pos >= s.size()) return kX11StreamCut;
  const int window = s[pos++];
  XWindowRecord* rec = X11_DisplayOpen() ? X11_LiveWindow(window) : nullptr;
  // A request for a window that cannot take it is still read to its end, so that the caller can go
  // on with what follows.
  const bool build = rec && rec->dialogForm && !rec->dialogItems.empty();
  // Taken and cleared at once. It is set again only if this request ends with 255 too.
  int item = g.nextItem;
  g.nextItem = 0;
  std::optional<Build> b;
  XmString empty = nullptr;
  if (build) {
    b.emplace(Build{*rec, window, ColoursOf(*rec), rec->pane == rec->dialogForm});
    empty = XmStringCreateLocalized(XmStr(""));
    // A request starting at item 0 replaces the old dialog; a continuation adds to the items
    // already built.
    if (item == 0 && rec->dialogItems[0].kind != 0) DestroyItems(*rec);
  }
  bool cut = false;
  for (;;) {
    if (pos >= s.size()) {
      cut = true;
      break;
    }
    const std::uint8_t kind = s[pos++];
    if (kind == 0 || kind == 255) {
      if (build) {
        // Kind 0 in the table marks the end of the items, as it does in the stream.
        if (item < kX11DialogItems) rec->dialogItems[static_cast<std::size_t>(item)].kind = 0;
        // After 255 more items follow in another request, and the dialog is shown when the last
        // part has come.
        if (kind == 0) ManageAll(*rec);
      }
      // Kept within the table, so a long dialog continues at the end marker at most and its
      // further items are dropped.
      if (kind == 255) g.nextItem = std::min(item, kX11DialogItems - 1);
      break;
    }
    // Four bytes of geometry must be there before they are read.
    if (pos + 4 > s.size()) {
      cut = true;
      break;
    }
    // The far corner comes first in the stream: right, bottom, left, top.
    const int right = s[pos], bottom = s[pos + 1], left = s[pos + 2], top = s[pos + 3];
    pos += 4;
    std::string_view raw;
    if (!ReadText(s, pos, raw)) {
      cut = true;
      break;
    }
    // The last entry of the table marks its end: items beyond it are read
    // and dropped.
    if (!build || item >= kX11DialogItems - 1) {
      // Counted even when dropped, so that the message after the loop can tell that there were too
      // many.
      ++item;
      continue;
    }
    // In these kinds the text is a whole item list. Cutting it would lose items, and each item is
    // cut by itself later on.
    const bool list = kind == 9 || kind == 17 || kind == 18 || kind == 19;
    const std::string text(list ? raw : raw.substr(0, kItemTextMax));
    const X11Metrics& m = X11_Metrics();
    const X11DialogRect r = X11_DialogRect(right, bottom, left, top, m.dialogCellWidth, m.dialogCellHeight);
    X11DialogItem& entry = rec->dialogItems[static_cast<std::size_t>(item)];
    entry.kind = kind;
    // May be null, for instance for a frame without a title.
    entry.widget = MakeItem(*b, item, kind, r, text, empty);
    ++item;
  }
  // Freed after the loop because several labels can be made from it.
  if (empty) XmStringFree(empty);
  if (item >= kX11DialogItems) OS_ConsolePrint("dialog with more items than the display keeps: the rest is dropped");
  return cut ? kX11StreamCut : pos;
}

// ---- Operation 50 ----------------------------------------------------------------------------

std::size_t X11_UpdateDialog(std::span<const std::uint8_t> s, std::size_t pos, bool& unknownKind) {
  // Applies a series of changes to items built earlier. Each change is first read in full and then
  // applied, so the position stays right even when the window or the item does not exist.
  unknownKind = false;
  if (pos >= s.size()) return kX11StreamCut;
  const int window = s[pos++];
  XWindowRecord* rec = X11_DisplayOpen() ? X11_LiveWindow(window) : nullptr;
  const bool apply = rec && rec->dialogForm && !rec->dialogItems.empty();
  for (;;) {
    if (pos >= s.size()) return kX11StreamCut;
    const std::uint8_t kind = s[pos++];
    // Both end marks finish a request here; changes need no continuation.
    if (kind == 0 || kind == 255) return pos;
    if (pos + 3 > s.size()) return kX11StreamCut;
    // The item number has two bytes, low one first: 05 01 is 0x0105, item 261.
    const int item = LoadU16LE(s.data() + pos);
    const std::uint8_t state = s[pos + 2];
    pos += 3;
    std::uint8_t values[2] = {0, 0};
    std::string_view text;
    // The kind alone decides how many bytes follow, so this switch must know the data of each kind
    // that the second switch handles.
    switch (kind) {
      case 1: case 2: case 3:
        break;
      case 8:
        if (pos + 2 > s.size()) return kX11StreamCut;
        values[0] = s[pos];
        values[1] = s[pos + 1];
        pos += 2;
        break;
      case 6: case 7: case 9: case 12: case 17: case 18: case 19: case 20: case 22:
        if (!ReadText(s, pos, text)) return kX11StreamCut;
        break;
      default: {
        char line[96];
        std::snprintf(line, sizeof line, "dialog control change of unknown kind %u: the rest of the request is dropped",
                      kind);
        OS_ConsolePrint(line);
        unknownKind = true;
        // The length of an unknown change cannot be told, so no later one could be found. The rest
        // counts as read.
        return s.size();
      }
    }
    if (!apply || item >= static_cast<int>(rec->dialogItems.size())) continue;
    Widget w = rec->dialogItems[static_cast<std::size_t>(item)].widget;
    // Lines and frames without a title label have no widget to change.
    if (!w) continue;
    // Bit 2 of the state greys the control. For list updates the state 255 is a separate signal
    // and is tested before this value is used.
    const bool sensitive = !(state & 2);
    const std::string copy(text.substr(0, kind == 17 || kind == 18 || kind == 19 || kind == 9 || kind == 20
                                              ? text.size()
                                              : std::min(text.size(), kItemTextMax)));
    switch (kind) {
      case 1: case 2:
        // No notification, so setting the state on the core's behalf is not reported back as a
        // press.
        if (XmIsToggleButton(w)) XmToggleButtonSetState(w, (state & 1) != 0, False);
        XtSetSensitive(w, sensitive);
        break;
      case 3:
        XtSetSensitive(w, sensitive);
        break;
      case 6:
        XtSetSensitive(w, sensitive);
        // Setting a text moves the cursor to its start, so an unchanged text is left alone while
        // the user is typing.
        if ((XmIsTextField(w) || XmIsText(w)) && TextOf(w) != copy) SetText(w, copy.c_str());
        break;
      case 7: {
        XtSetSensitive(w, state < 2);
        XmString label = Label(copy);
        X11Args a;
        a.Ptr(XmNlabelString, label);
        XtSetValues(w, a.list(), a.count());
        XmStringFree(label);
        break;
      }
      case 8: case 12: {
        auto it = g.gauges.find(w);
        // The item may be of another kind, in which case it has no gauge record.
        if (it == g.gauges.end()) break;
        GaugeRecord& record = it->second;
        if (kind == 8) {
          record[1] = state;
          record[2] = values[0];
          record[3] = values[1];
        } else {
          record[1] = state < 2 ? 1 : 0;
          // At most 197 bytes are copied, which puts the zero at index 199 at the latest, inside
          // the record of 202 bytes.
          const std::size_t n = std::min(copy.size(), kGaugeTextMax - 1);
          std::memcpy(record.data() + 2, copy.data(), n);
          record[2 + n] = 0;
        }
        RedrawGauge(w);
        break;
      }
      case 9: {
        Widget pane = nullptr;
        X11Args q;
        q.Ptr(XmNsubMenuId, &pane);
        XtGetValues(w, q.list(), q.count());
        if (!pane) break;
        // State 255 replaces the menu's items; any other state sets the sensitivity and selects
        // the entry with the given text.
        if (state == 255) {
          Dimension width = 0, height = 0;
          X11Args d;
          d.Ptr(XmNwidth, &width).Ptr(XmNheight, &height);
          XtGetValues(w, d.list(), d.count());
          // The menu was made one pixel wider than its rectangle, so taking off 1 and the margin
          // gives the same item width as when it was built.
          FillOptionPane(pane, window, item, X11_SplitItemList(copy, ','), width - 1 - g.optionMargin, height,
                         ColoursOf(*rec));
          break;
        }
        XtSetSensitive(w, sensitive);
        WidgetList children = nullptr;
        Cardinal count = 0;
        X11Args c;
        c.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
        XtGetValues(pane, c.list(), c.count());
        for (Cardinal i = 0; i < count; ++i)
          if (LabelText(children[i]) == copy) {
            // XmNmenuHistory shows the entry as the current one without calling its activate
            // callback. If no label matches, the old choice stays.
            X11Args h;
            h.Ptr(XmNmenuHistory, children[i]);
            XtSetValues(w, h.list(), h.count());
            break;
          }
        break;
      }
      case 17: case 18: case 19: {
        if (state == 255) {
          SetListItems(w, X11_SplitItemList(copy, ','));
          break;
        }
        XtSetSensitive(w, sensitive);
        // An empty text clears the selection. The splitter would turn it into the blank item
        // instead.
        std::vector<X11ListItem> chosen = copy.empty() ? std::vector<X11ListItem>{} : X11_SplitItemList(copy, ',');
        std::vector<XmString> strings;
        for (const X11ListItem& c : chosen) strings.push_back(Label(c.text));
        X11Args a;
        a.Ptr(XmNselectedItems, strings.data()).Set(XmNselectedItemCount, static_cast<int>(strings.size()));
        XtSetValues(w, a.list(), a.count());
        // With a single selection the chosen row is brought into view, and the list is not moved
        // if it can be seen already.
        if (kind != 19 && !strings.empty()) {
          // Positions start at 1, and 0 means that the text is not in the list. With top 5 and 10
          // visible rows, 5 to 14 can be seen: row 3 becomes the first row, row 15 the last.
          const int at = XmListItemPos(w, strings.front());
          int top = 0, visible = 0;
          X11Args v;
          v.Ptr(XmNtopItemPosition, &top).Ptr(XmNvisibleItemCount, &visible);
          XtGetValues(w, v.list(), v.count());
          if (at > 0 && at < top) XmListSetPos(w, at);
          else if (at > 0 && at >= top + visible) XmListSetBottomPos(w, at);
        }
        for (XmString str : strings) XmStringFree(str);
        break;
      }
      case 20: {
        if (state == 255) {
          XtPointer data = nullptr;
          X11Args u;
          u.Ptr(XmNuserData, &data);
          XtGetValues(XtParent(w), u.list(), u.count());
          // The box's form holds the menu as its user data.
          if (Widget menu = static_cast<Widget>(data)) X11_FillComboMenu(menu, window, item, copy, w);
          break;
        }
        XtSetSensitive(w, sensitive);
        WidgetList children = nullptr;
        Cardinal count = 0;
        X11Args c;
        c.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
        XtGetValues(XtParent(w), c.list(), c.count());
        // The first child is the arrow, by the order of creation in MakeCombo. It is greyed along
        // with the field.
        if (count > 0) XtSetSensitive(children[0], sensitive);
        if (TextOf(w) != copy) SetText(w, copy.c_str());
        break;
      }
      case 22: {
        XtSetSensitive(w, sensitive);
        XmString label = Label(copy);
        X11Args a;
        a.Ptr(XmNlabelString, label);
        XtSetValues(w, a.list(), a.count());
        XmStringFree(label);
        break;
      }
      default:
        break;
    }
  }
}

// Refills a combo box's menu, reusing buttons as FillOptionPane does. Reused buttons keep their
// callback, and surplus ones are destroyed at the end.
void X11_FillComboMenu(Widget menu, int window, int item, std::string_view list, Widget field) {
  const X11FontLists& fonts = X11_FontLists();
  Dimension fieldWidth = 0;
  X11Args fw;
  fw.Ptr(XmNwidth, &fieldWidth);
  XtGetValues(field, fw.list(), fw.count());
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args q;
  q.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(menu, q.list(), q.count());
  std::vector<Widget> old(children, children + count);
  // Entries are divided by the byte 1 and not by commas, so they may contain commas themselves.
  const std::vector<X11ListItem> items = X11_SplitItemList(list, '\x01');
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The tag does more than choose a font: ComboItemChosen treats an "italic" entry as the one
    // that clears the field.
    XmString label = Label(items[i].text, items[i].code == 8 ? "italic" : "normal");
    // The limit is the width of the text field, read above into a Dimension as XtGetValues
    // requires.
    XmFontList font = FittingFont(label, fieldWidth, fonts.general, fonts.small);
    Widget button;
    if (i < old.size()) {
      button = old[i];
      X11Args a;
      a.Ptr(XmNlabelString, label).Ptr(XmNfontList, font);
      XtSetValues(button, a.list(), a.count());
    } else {
      X11Args a;
      EntryColours(a);
      a.Set(XmNrecomputeSize, True).Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 0)
          .Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Ptr(XmNfontList, font).Ptr(XmNlabelString, label);
      button = XmCreatePushButton(menu, XmStr("optionmenu_item"), a.list(), a.count());
      XtAddCallback(button, XmNactivateCallback, &ComboItemChosen, X11_ClientData(Client(window, item)));
      XtManageChild(button);
    }
    XmStringFree(label);
    XtSetSensitive(button, items[i].code != 2);
  }
  // The new list may be shorter than the old one; with 5 buttons and 3 items, the last two go.
  for (std::size_t i = items.size(); i < old.size(); ++i) XtDestroyWidget(old[i]);
}

void X11_DialogClientActivate(Widget w, XEvent*, String*, Cardinal*) {
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(w, a.list(), a.count());
  PressDefault(static_cast<int>(X11_ClientValue(data)));
}

// Replaces the button press of a menu. Normally it hands the event on to Motif's own action, which
// opens the menu; in pick mode the menu stays closed and the press reports the control.
void X11_DialogMenuHelp(Widget w, XEvent* event, String* params, Cardinal* count) {
  if (!X11_PickMode()) {
    XtCallActionProc(w, XmStr("MenuBtnDown"), event, params, count ? *count : 0);
    return;
  }
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(w, a.list(), a.count());
  PickControl(WindowOf(data), ItemOf(data));
}
