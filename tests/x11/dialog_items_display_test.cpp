// Dialog controls on a real X server (Xvfb): the dialog the core describes
// is built with native controls at their half- and quarter-cell places, the
// controls report clicks and typed texts to the core, and the core's later
// changes show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"

// The back end's own header and Xlib last: they define macros such as None.
#include "platform/x11/x11priv.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

TEST(DialogRectTest, HalfAndQuarterCellsGivePixels) {
  struct Case {
    int right, bottom, left, top, C, H;
    X11DialogRect r;
  };
  const Case cases[] = {
      {9, 7, 2, 4, 10, 20, {10, 50, 20, 40}},
      {0, 0, 0, 0, 9, 20, {0, 4, 0, 5}},       // one half cell by one quarter cell, truncated
      {255, 255, 254, 252, 8, 24, {1016, 1024, 1512, 1536}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(X11_DialogRect(c.right, c.bottom, c.left, c.top, c.C, c.H), c.r) << c.right << "," << c.bottom;
}

TEST(DialogItemListTest, SeparatorsCodesAndLimits) {
  struct Case {
    std::string list;
    char separator;
    std::vector<X11ListItem> items;
  };
  const std::vector<Case> cases = {
      {",,", ',', {{"", 0}, {"", 0}}},
      {"", ',', {{" ", 0}}},
      {"a,", ',', {{"a", 0}}},
      {"auto,SOFT,HARD", ',', {{"auto", 0}, {"SOFT", 0}, {"HARD", 0}}},
      {"\x02off,on", ',', {{"off", 2}, {"on", 0}}},
      {"one,two\x01\x08three", '\x01', {{"one,two", 0}, {"three", 8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(X11_SplitItemList(c.list, c.separator), c.items) << c.list;

  // Past 4096 items the list is cut; an item keeps 527 characters.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "x,";
  EXPECT_EQ(X11_SplitItemList(many, ',').size(), 4096u);
  EXPECT_EQ(X11_SplitItemList(std::string(600, 'y'), ',').front().text.size(), 527u);
}

struct DisplayDeleter {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

constexpr int kWindow = 6;

// The items of the test dialog, by number.
enum Item { kField, kCheck, kRadio, kOption, kButton, kDefault, kList, kReportingCombo, kCombo, kDropList };

// A control text record: window, length, cursor 0, item, text.
std::vector<std::uint16_t> FieldValue(int item, const std::string& text) {
  std::vector<std::uint16_t> r{0x6211, kWindow, static_cast<std::uint16_t>(text.size()), 0,
                               static_cast<std::uint16_t>(item)};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint16_t w = static_cast<std::uint8_t>(text[i]);
    if (i + 1 < text.size()) w |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i + 1]) << 8);
    r.push_back(w);
  }
  return r;
}

class DialogItemsDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
    // A pure dialog window.
    StreamBuilder w;
    w.Op(30).Byte(kWindow).Byte(0).Byte(1);
    w.U16(0x0004).Byte(0).Byte(0).Byte(0).Byte(0);
    w.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0);
    w.U16(100).U16(100);
    w.Byte(40).Byte(12).Byte(0).Byte(0);
    w.Text("Dialog Items").Byte(0);
    ASSERT_TRUE(player_.Send(w.bytes()));
    for (int i = 0; i < 50 && !(info_ = player_.Window(kWindow)).pane; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_NE(info_.pane, 0u);
    ASSERT_GT(info_.cellWidth, 0);
    ASSERT_TRUE(player_.Send(Dialog()));
    // Wait until the controls are up: the field is a child at the origin.
    for (int i = 0; i < 50 && Children() < 7; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(Children(), 7);
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    X11Test::TearDown();
  }

  // Items (right, bottom, left, top in half and quarter cells): a field over
  // 20 cells, then a column of a check box, a radio button, an option menu
  // and a button, a default button, and a list at the right.
  static Bytes Dialog() {
    StreamBuilder b;
    b.Op(49).Byte(kWindow);
    b.Byte(6).Bytes({39, 3, 0, 0}).Text("");
    b.Byte(1).Bytes({19, 7, 0, 4}).Text("Tick");
    b.Byte(2).Bytes({19, 11, 0, 8}).Text("Radio");
    b.Byte(9).Bytes({19, 15, 0, 12}).Text("first,second,third,fourth");
    b.Byte(3).Bytes({19, 19, 0, 16}).Text("Go,not shown");
    b.Byte(13).Bytes({19, 27, 0, 24}).Text("Ok");
    b.Byte(17).Bytes({59, 35, 44, 4}).Text("x,y,z");
    b.Byte(23).Bytes({39, 39, 0, 36}).Text("");
    b.Byte(20).Bytes({39, 43, 0, 40}).Text("");
    b.Byte(18).Bytes({79, 35, 64, 4}).Text("a,b,c,d");
    b.Byte(0);
    b.Op(13);
    return b.bytes();
  }

  int Children() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XSync(display_.get(), False);
    if (!XQueryTree(display_.get(), info_.pane, &root, &parent, &children, &n)) return 0;
    int viewable = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      viewable += XGetWindowAttributes(display_.get(), children[i], &a) && a.map_state == IsViewable;
    }
    if (children) XFree(children);
    return viewable;
  }

  // The pixel rectangle of an item on the root window.
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Rect Place(int right, int bottom, int left, int top) {
    const X11DialogRect r = X11_DialogRect(right, bottom, left, top, info_.cellWidth, info_.cellHeight);
    Rect out;
    Window child = 0;
    XTranslateCoordinates(display_.get(), info_.pane, DefaultRootWindow(display_.get()), r.left, r.top, &out.x, &out.y,
                          &child);
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    return out;
  }

  // The pixels of a rectangle of the dialog (root coordinates).
  std::vector<unsigned long> Pixels(const Rect& r) {
    std::vector<unsigned long> out;
    XSync(display_.get(), False);
    XImage* image = XGetImage(display_.get(), DefaultRootWindow(display_.get()), r.x, r.y,
                              static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }
  // Waits (about 5 s) until the pixels of the rectangle satisfy the test.
  template <typename Test>
  bool PixelsBecome(const Rect& r, Test test) {
    for (int i = 0; i < 50; ++i) {
      if (test(Pixels(r))) return true;
      std::this_thread::sleep_for(100ms);
    }
    return test(Pixels(r));
  }
  int Ink(const Rect& r) {
    const std::vector<unsigned long> p = Pixels(r);
    int n = 0;
    for (unsigned long v : p) n += !p.empty() && v != p.front();
    return n;
  }
  // The ink of a rectangle once it has more than `least` pixels, waiting up
  // to five seconds for the toolkit to draw (a loaded machine is slow).
  int InkOnceDrawn(const Rect& r, int least) {
    int n = Ink(r);
    for (int i = 0; i < 50 && n <= least; ++i) {
      std::this_thread::sleep_for(100ms);
      n = Ink(r);
    }
    return n;
  }

  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }
  void Click(int x, int y) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  }
  // A click with the button held down for a tenth of a second.
  void SlowClick(int x, int y) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "sleep", "0.1",
                         "mouseup", "1"}));
  }
  void ClickAt(const Rect& r, int dx = -1) { Click(r.x + (dx < 0 ? r.width / 2 : dx), r.y + r.height / 2); }

  // The number of viewable override-redirect windows (pop-up menus and
  // lists) at the top of the screen.
  int PopupsShown() {
    Display* d = display_.get();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    int shown = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect) ++shown;
    }
    if (children) XFree(children);
    return shown;
  }
  // Waits (about 5 s) until more pop-ups are shown than before.
  bool WaitForPopup(int before) {
    for (int i = 0; i < 100; ++i) {
      if (PopupsShown() > before) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // No record of the control text kind arrived for the item.
  bool NoFieldValue(int item) {
    const std::vector<std::uint16_t>& w = player_.Words();
    for (std::size_t i = 0; i + 4 < w.size(); ++i)
      if (w[i] == 0x6211 && w[i + 1] == kWindow && w[i + 4] == item) return false;
    return true;
  }

  Xvfb server_;
  DisplayPtr display_;
  Player player_;
  Player::WindowInfo info_;
};

TEST_F(DialogItemsDisplayTest, ControlsShowAtTheirPlacesAndReportToTheCore) {
  // The field spans 20 cells from the origin, one cell high.
  const Rect field = Place(39, 3, 0, 0);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  ASSERT_TRUE(XQueryTree(display_.get(), info_.pane, &root, &parent, &children, &n));
  bool found = false;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_.get(), children[i], &a) && a.x == 0 && a.y == 0 &&
        a.width == 20 * info_.cellWidth && a.height == info_.cellHeight)
      found = true;
  }
  if (children) XFree(children);
  EXPECT_TRUE(found) << "no text field of 20 by 1 cells at the origin";
  // The labels are drawn: ink in the check box, the button and the list.
  EXPECT_GT(InkOnceDrawn(Place(19, 7, 0, 4), 20), 20);
  EXPECT_GT(InkOnceDrawn(Place(19, 19, 0, 16), 20), 20);
  EXPECT_GT(InkOnceDrawn(Place(59, 35, 44, 4), 20), 20);

  // Typed text stays pending until another control reports: then the text
  // goes first, and the button's press after it.
  ClickAt(field);
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "abcde"}));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(NoFieldValue(kField));
  ClickAt(Place(19, 19, 0, 16));
  EXPECT_TRUE(player_.WaitForRecord(FieldValue(kField, "abcde")));
  EXPECT_TRUE(player_.WaitForRecord({0x620A, kWindow, kButton}));

  // The core setting the same text changes nothing and sends nothing.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(50).Byte(kWindow).Byte(6).U16(kField).Byte(0).Text("abcde").Byte(0)
                               .Op(13).bytes()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(NoFieldValue(kField));

  // A check box keeps the state the click gave it.
  const Rect check = Place(19, 7, 0, 4);
  const std::vector<unsigned long> unticked = Pixels(check);
  ClickAt(check, 8);
  EXPECT_TRUE(player_.WaitForRecord({0x620A, kWindow, kCheck}));
  EXPECT_TRUE(PixelsBecome(check, [&](const std::vector<unsigned long>& p) { return p != unticked; }))
      << "the check box is not ticked";

  // A radio button flips back at once; the core's change sets it.
  const Rect radio = Place(19, 11, 0, 8);
  const std::vector<unsigned long> off = Pixels(radio);
  ClickAt(radio, 8);
  EXPECT_TRUE(player_.WaitForRecord({0x620A, kWindow, kRadio}));
  player_.Main();  // a round trip: the drawing of the click has reached the server
  EXPECT_EQ(Pixels(radio), off);
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(50).Byte(kWindow).Byte(2).U16(kRadio).Byte(1).Byte(0).Op(13).bytes()));
  bool set = false;
  for (int i = 0; i < 50 && !(set = Pixels(radio) != off); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(set);

  // Return in the field presses the default button.
  ClickAt(field);
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(player_.WaitForRecord({0x620A, kWindow, kDefault}));

  // Choosing the third item of the option menu reports its label: the menu
  // opens with the current item over the button, items B - T - 2 high.
  const Rect option = Place(19, 15, 0, 12);
  const int menus = PopupsShown();
  ClickAt(option);
  ASSERT_TRUE(WaitForPopup(menus)) << "the option menu did not open";
  // Past the multi-click interval: a press right behind the click that
  // posted the menu would count as its second click.
  std::this_thread::sleep_for(300ms);
  Click(option.x + option.width / 2, option.y + option.height / 2 + 2 * (option.height - 2));
  EXPECT_TRUE(player_.WaitForRecord(FieldValue(kOption, "third")));

  // Selecting a list item reports it; an emptied list shows one blank item
  // whose selection sends nothing.
  const Rect list = Place(59, 35, 44, 4);
  Click(list.x + 10, list.y + 6);
  EXPECT_TRUE(player_.WaitForRecord(FieldValue(kList, "x")));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(50).Byte(kWindow).Byte(17).U16(kList).Byte(255).Text("").Byte(0)
                               .Op(13).bytes()));
  std::this_thread::sleep_for(300ms);
  Click(list.x + 10, list.y + 6);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(NoFieldValue(kList));
}

// The arrow of a reporting combo box (kind 23) first sends the text 0x01;
// a plain one (kind 20) sends nothing.  The list the core gave opens below
// the box; an item is chosen by dragging to it with the button held, or
// after a click on the arrow (the list stays open) by a click on the item.
TEST_F(DialogItemsDisplayTest, ComboArrowsAndItems) {
  const Rect reporting = Place(39, 39, 0, 36), plain = Place(39, 43, 0, 40);
  const int arrow = 3 * reporting.height / 4;
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(50).Byte(kWindow).Byte(20).U16(kCombo).Byte(255).Text("one\x01\x08two")
                               .Byte(0).Op(13).bytes()));
  std::this_thread::sleep_for(300ms);
  const int arrowX = plain.x + plain.width - arrow / 2, arrowY = plain.y + plain.height / 2;
  const int oneX = plain.x + 20, oneY = plain.y + plain.height + plain.height / 2 + 2;

  // Pressed on the arrow, dragged to "one" and let go there.
  int popups = PopupsShown();
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(arrowX), std::to_string(arrowY), "mousedown", "1"}));
  EXPECT_TRUE(WaitForPopup(popups));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(oneX), std::to_string(oneY - 4), "sleep", "0.05", "mousemove",
                       std::to_string(oneX), std::to_string(oneY), "sleep", "0.05", "mouseup", "1"}));
  EXPECT_TRUE(player_.WaitForRecord(FieldValue(kCombo, "one")));

  // A click as a hand makes it (the button held a tenth of a second) and a
  // click as quick as a program makes it both leave the list open.
  for (const bool slow : {true, false}) {
    std::this_thread::sleep_for(300ms);
    popups = PopupsShown();
    if (slow) SlowClick(arrowX, arrowY);
    else Click(arrowX, arrowY);
    ASSERT_TRUE(WaitForPopup(popups)) << slow;
    std::this_thread::sleep_for(400ms);
    EXPECT_GT(PopupsShown(), popups) << "the list closed when the button was let go; slow " << slow;
    EXPECT_TRUE(NoFieldValue(kCombo));
    SlowClick(oneX, oneY);
    EXPECT_TRUE(player_.WaitForRecord(FieldValue(kCombo, "one"))) << slow;
  }

  Click(reporting.x + reporting.width - arrow / 2, reporting.y + reporting.height / 2);
  EXPECT_TRUE(player_.WaitForRecord(FieldValue(kReportingCombo, "\x01")));
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
}

// A list that takes drops: its first item dragged (button 2) below the last
// one reports the items in their new order, the dragged one at the end.
TEST_F(DialogItemsDisplayTest, ListItemDraggedBelowTheItemsReportsTheNewOrder) {
  const Rect list = Place(79, 35, 64, 4);
  const int x = list.x + 12, y0 = list.y + 8, y1 = list.y + list.height - 12;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y0), "mousedown", "2"}));
  for (int y = y0 + 4; y <= y1; y += 6) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x + 2), std::to_string(y)}));
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(Xdotool({"mouseup", "2"}));
  EXPECT_TRUE(player_.WaitForRecord(FieldValue(kDropList, "b,c,d,a")));
}

TEST_F(DialogItemsDisplayTest, AnUnknownChangeKindEndsTheRequest) {
  // Kind 40 has no known length: the title after it is not read.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(50).Byte(kWindow).Byte(40).U16(0).Byte(0).Text("?").Byte(0)
                               .Op(56).Text("Not Read").Op(13).bytes()));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(254).Text("after").bytes()));
  bool line = false;
  for (int i = 0; i < 50 && !line; ++i) {
    for (const std::string& l : player_.ConsoleLines()) line = line || l.find("unknown kind 40") != std::string::npos;
    if (!line) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(line);
  char* name = nullptr;
  if (XFetchName(display_.get(), player_.Main().shell, &name) && name) {
    EXPECT_STRNE(name, "Not Read");
    XFree(name);
  }
}

}  // namespace
