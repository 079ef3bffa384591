// The real program on X with its link to the loopback debug box over
// Ethernet: after "SYStem.Up" a typed "Data.dump" shows the box's memory.
// The text is read from the window's pixels: the expected rows are drawn
// with the program's font and looked for in the window.  Screenshots are
// kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/x11/program_display.h"
#include "tools/count.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

// An image reduced to ink (dark text) and paper.
struct InkImage {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool At(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

InkImage InkOf(const ProgramDisplayTest::Image& image) {
  InkImage r{image.width, image.height, {}};
  r.ink.reserve(image.pixels.size());
  for (unsigned long p : image.pixels) r.ink.push_back(Luminance(p) < 128);
  return r;
}

// The image without its first columns.
InkImage WithoutLeftColumns(const InkImage& image, int columns) {
  InkImage r{image.width - columns, image.height, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = columns; x < image.width; ++x) r.ink.push_back(image.At(x, y));
  return r;
}

// The rows at the foot of the main window that hold the message and status lines.
constexpr int kFootHeight = 100;

class LinkDisplayTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    if (!box_.Start()) GTEST_FAIL() << "no loopback box";
    ProgramDisplayTest::SetUp();
  }
  void TearDown() override {
    ProgramDisplayTest::TearDown();
    box_.Stop();
  }
  std::vector<std::string> ProgramArguments() override {
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000})));
    const std::string config = dir_ + "/cfg.kvn";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(config.c_str(), "w"), &std::fclose);
    if (f)
      std::fprintf(f.get(), "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=%u\n",
                   static_cast<unsigned>(box_.port()));
    return {"-c", config};
  }
  EnvList ProgramEnvironment() override { return {{"KVNSYSFCC", dir_}}; }

  // The text as the font draws it, black on white, reduced to ink.
  InkImage Drawn(const std::string& fontName, const std::string& text) {
    Display* d = display();
    XFontStruct* font = XLoadQueryFont(d, fontName.c_str());
    if (!font) return {};
    const int width = XTextWidth(font, text.c_str(), static_cast<int>(text.size()));
    const int height = font->ascent + font->descent;
    const Window root = DefaultRootWindow(d);
    const Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
    XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
    XSetFont(d, gc, font->fid);
    XDrawString(d, pixmap, gc, 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
    InkImage r{width, height, {}};
    if (XImage* xi = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                               AllPlanes, ZPixmap)) {
      const unsigned long black = BlackPixel(d, DefaultScreen(d));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) r.ink.push_back(XGetPixel(xi, x, y) == black);
      XDestroyImage(xi);
    } else {
      r.width = 0;
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XFreeFont(d, font);
    return r;
  }

  // Where the pattern stands in the image at or below row y0 ({-1, -1}: nowhere).
  static std::pair<int, int> Find(const InkImage& image, const InkImage& pattern, int y0 = 0) {
    for (int y = y0; y + pattern.height <= image.height; ++y)
      for (int x = 0; x + pattern.width <= image.width; ++x) {
        bool same = true;
        for (int j = 0; j < pattern.height && same; ++j)
          for (int i = 0; i < pattern.width && same; ++i) same = image.At(x + i, y + j) == pattern.At(i, j);
        if (same) return {x, y};
      }
    return {-1, -1};
  }

  // The first two long words of the dump row at the address as the box's
  // memory holds them (little endian, as the dump shows them).
  std::string RowWords(std::uint32_t address, std::uint32_t flip = 0) {
    auto lock = box_.Lock();
    std::string text;
    for (std::uint32_t a : {address, address + 4}) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | box_.controller.TargetAt(a + static_cast<std::uint32_t>(i));
      char word[12];
      std::snprintf(word, sizeof word, "%08X", v ^ flip);
      if (!text.empty()) text += ' ';
      text += word;
    }
    return text;
  }

  // Looks at the foot of the main window (the message and status lines)
  // until the text shows in one of the system fonts, dark on light or light
  // on dark (10 s at most); where it stands ({-1, -1}: it did not show).
  std::pair<int, int> WaitForMainText(const std::string& text) {
    std::vector<InkImage> drawn;
    for (const char* name : {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"})
      if (InkImage d = Drawn(name, text); d.width > 0) drawn.push_back(std::move(d));
    for (int i = 0; i < 100; ++i) {
      const Geometry g = WindowGeometry(main_);
      const int top = std::max(0, g.height - kFootHeight);
      const Image foot = Capture(main_, 0, top);
      InkImage dark = InkOf(foot), light = dark;
      light.ink.flip();
      for (const InkImage* shown : {&dark, &light})
        for (const InkImage& d : drawn)
          if (const std::pair<int, int> at = FindFast(*shown, d); at.first >= 0) return {at.first, at.second + top};
      std::this_thread::sleep_for(100ms);
    }
    return {-1, -1};
  }
  // Where the text stands at the foot of the main window now, in any of the
  // system fonts ({-1, -1}: not there).
  std::pair<int, int> ShownNow(const std::string& text) {
    const Geometry g = WindowGeometry(main_);
    const int top = std::max(0, g.height - kFootHeight);
    const Image foot = Capture(main_, 0, top);
    InkImage dark = InkOf(foot), light = dark;
    light.ink.flip();
    for (const char* name : {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"})
      if (InkImage d = Drawn(name, text); d.width > 0)
        for (const InkImage* shown : {&dark, &light})
          if (const std::pair<int, int> at = FindFast(*shown, d); at.first >= 0) return {at.first, at.second + top};
    return {-1, -1};
  }
  // Find, testing the pattern's ink pixels first.
  static std::pair<int, int> FindFast(const InkImage& image, const InkImage& pattern) {
    std::vector<std::pair<int, int>> ink;
    for (int j = 0; j < pattern.height; ++j)
      for (int i = 0; i < pattern.width; ++i)
        if (pattern.At(i, j)) ink.emplace_back(i, j);
    for (int y = 0; y + pattern.height <= image.height; ++y)
      for (int x = 0; x + pattern.width <= image.width; ++x) {
        bool same = true;
        for (std::size_t k = 0; k < ink.size() && same; ++k) same = image.At(x + ink[k].first, y + ink[k].second);
        for (int j = 0; j < pattern.height && same; ++j)
          for (int i = 0; i < pattern.width && same; ++i) same = image.At(x + i, y + j) == pattern.At(i, j);
        if (same) return {x, y};
      }
    return {-1, -1};
  }

  LinkBoxEmulator box_;
};

TEST_F(LinkDisplayTest, TypedDataDumpShowsTheBoxMemory) {
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.dump 0x1000"}, "B::Data.dump 0x1000")) << program_.Stop();
  const unsigned long dump = WindowId("B::Data.dump 0x1000");
  ASSERT_NE(dump, 0u);
  // The program's dump font is the system font of one of the three sizes:
  // the one that draws the first row as the window shows it.
  std::string font;
  InkImage shown;
  std::pair<int, int> first{-1, -1};
  for (int i = 0; i < 50 && first.first < 0; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = InkOf(Capture(dump));
    for (const char* name : {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"}) {
      const InkImage row = Drawn(name, RowWords(0x1000));
      if (row.width == 0) continue;
      first = Find(shown, row);
      if (first.first >= 0) {
        font = name;
        break;
      }
    }
  }
  Screenshot("x11_link_dump.png");
  ASSERT_GE(first.first, 0) << "the row of 0x1000 (" << RowWords(0x1000) << ") is not shown\n" << program_.Stop();

  // The following rows stand below it, one under the other, in the same column.
  int previous = first.second, step = 0;
  for (std::uint32_t address = 0x1010; address < 0x1040; address += 16) {
    const std::pair<int, int> at = Find(shown, Drawn(font, RowWords(address)), previous + 1);
    ASSERT_GE(at.second, 0) << std::hex << address << ": " << RowWords(address) << " is not shown";
    EXPECT_EQ(at.first, first.first) << std::hex << address;
    if (step == 0) step = at.second - previous;
    EXPECT_EQ(at.second - previous, step) << std::hex << address;
    previous = at.second;
  }
  // The reading tells the bytes apart: one changed bit is not found.
  EXPECT_EQ(Find(shown, Drawn(font, RowWords(0x1010, 0x10))).first, -1);

  // The bytes came from the box's controller.
  auto lock = box_.Lock();
  EXPECT_NE(std::find(box_.controller.codes.begin(), box_.controller.codes.end(), 10), box_.controller.codes.end());
}

// The EPROM simulator as a user meets it: "ZOV::" makes the tool current,
// its prompt and its state line replace the debugger's; a Data.Set into
// memory that no ROM module holds warns that the data is lost, and nothing
// reaches the box.
TEST_F(LinkDisplayTest, ZovStateLineAndAWriteToUnmappedMemory) {
  std::pair<int, int> state{-1, -1};
  for (int attempt = 0; attempt < 3 && state.first < 0; ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    TypeLine("ZOV::");
    state = WaitForMainText("not configured");
  }
  Screenshot("x11_zov_state.png");
  ASSERT_GE(state.first, 0) << "no ZOV state line\n" << program_.Stop();
  // The command line's prompt is the tool's now, and the debugger's again
  // after "B::" (the typed text is gone: what shows is the prompt).
  const std::pair<int, int> zovPrompt = WaitForMainText("ZOV::");
  EXPECT_GE(zovPrompt.first, 0) << "the prompt is not the tool's";
  EXPECT_LT(ShownNow("B::").first, 0) << "the debugger's prompt still shows";
  TypeLine("B::");
  const std::pair<int, int> debuggerPrompt = WaitForMainText("B::");
  EXPECT_GE(debuggerPrompt.first, 0) << "the debugger's prompt did not come back";
  EXPECT_EQ(debuggerPrompt.second, zovPrompt.second);  // on the same line
  EXPECT_LT(ShownNow("ZOV::").first, 0) << "the tool's prompt still shows";
  TypeLine("ZOV::");
  ASSERT_GE(WaitForMainText("ZOV::").first, 0);
  // Standby turns into up once the modules report power (the poll after the
  // command; modules not yet configured count as powered).
  TypeLine("SYStem.Mode StandBy");
  const std::pair<int, int> running = WaitForMainText("running");
  ASSERT_GE(running.first, 0) << "the state line did not follow the mode";
  EXPECT_EQ(running, state);  // in the same place
  TypeLine("SYStem.Down");
  ASSERT_GE(WaitForMainText("system down").first, 0);

  // Memory writes that reached the box so far (the controller's or a module's).
  const auto writes = [this] {
    auto lock = box_.Lock();
    std::size_t n = static_cast<std::size_t>(std::count(box_.controller.codes.begin(), box_.controller.codes.end(), 11));
    for (const auto& [select, rom] : box_.romModules) n += rom.accesses.size();
    return n;
  };
  const std::size_t before = writes();
  TypeLine("Data.Set 0x1000++0x270F 0x11 0x22 0x33");
  const std::pair<int, int> warning = WaitForMainText("C:00001000");
  Screenshot("x11_zov_unmapped.png");
  EXPECT_GE(warning.first, 0) << "no warning names the unmapped address";
  EXPECT_GE(WaitForMainText("unmapped").first, 0);
  EXPECT_EQ(writes(), before);

  // A 256K ROM module in slot 1, found by RESet: a 3-byte pattern over 10000
  // bytes of its low half arrives in chunks of 4095, 4095, 1809 and 1 bytes
  // (the self test of the detection writes blocks of 16).
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 254, 255};
    box_.romModules[0xBFFF];
  }
  TypeLine("RESet");
  TypeLine("Data.Set E1L:0x100++0x270F 0x11 0x22 0x33");
  const auto moduleWrites = [this] {
    auto lock = box_.Lock();
    std::vector<std::uint32_t> counts;
    for (const auto& a : box_.romModules[0xBFFF].accesses)
      if (a.code == 11 && a.count != 16) counts.push_back(a.count);
    return counts;
  };
  std::vector<std::uint32_t> chunks;
  for (int i = 0; i < 100 && chunks.size() < 4; ++i) {
    chunks = moduleWrites();
    if (chunks.size() < 4) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(chunks, (std::vector<std::uint32_t>{4095, 4095, 1809, 1}));
}

}  // namespace

namespace {

// The EPROM simulator's own dump window: "ZOV::Data.dump C:0x0" on a map
// whose ROM range lies in the module found by RESet shows the bytes that a
// Data.Set wrote there, with the tool's address column.
TEST_F(LinkDisplayTest, ZovDataDumpShowsTheModuleBytes) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 254, 255};
    box_.romModules[0xBFFF];
  }
  std::pair<int, int> state{-1, -1};
  for (int attempt = 0; attempt < 3 && state.first < 0; ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    TypeLine("ZOV::");
    state = WaitForMainText("not configured");
  }
  ASSERT_GE(state.first, 0) << "no ZOV state line\n" << program_.Stop();
  TypeLine("RESet");
  TypeLine("MAP.ROM 0x0--0xFFF");
  TypeLine("Data.Set 0x0++0xF 0x4B 0x56 0x4E 0x21");
  const std::string title = "ZOV::Data.dump C:0x0 /WIDTH 8.";
  ASSERT_TRUE(OpenByTyping({"Data.dump C:0x0 /WIDTH 8."}, title)) << program_.Stop();
  const unsigned long dump = WindowId(title);
  ASSERT_NE(dump, 0u);
  // The cursor stands on the first byte (drawn inverted): the whole row is
  // that of C:00000008, the first one from its second byte on.
  const std::string row = "4B 56 4E 21 4B 56 4E 21 KVN!KVN!";
  const std::string rest = row.substr(2);
  std::string font;
  InkImage shown;
  std::pair<int, int> second{-1, -1};
  for (int i = 0; i < 50 && second.first < 0; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = InkOf(Capture(dump));
    for (const char* name : {"kvn-sys-13", "kvn-lsys-16", "kvn-xsys-20"}) {
      const InkImage drawn = Drawn(name, row);
      if (drawn.width == 0) continue;
      second = Find(shown, drawn);
      if (second.first >= 0) {
        font = name;
        break;
      }
    }
  }
  Screenshot("x11_zov_dump.png");
  ASSERT_GE(second.first, 0) << "the module's bytes are not shown\n" << program_.Stop();
  const std::pair<int, int> first = Find(shown, Drawn(font, rest));
  ASSERT_GE(first.first, 0) << "no first row";
  EXPECT_LT(first.second, second.second);
  EXPECT_GT(first.first, second.first);
  // Each row has its address left of it on the same line.
  for (const auto& [address, at] : {std::pair{"C:00000000", first}, std::pair{"C:00000008", second}}) {
    const std::pair<int, int> shownAt = Find(shown, Drawn(font, address), at.second);
    EXPECT_EQ(shownAt.second, at.second) << address;
    EXPECT_LT(shownAt.first, second.first) << address;
  }
}

}  // namespace
std::vector<std::string> DialogFonts() {
  std::vector<std::string> names;
  for (int pixels : {12, 11, 10, 13, 14, 17, 8, 18, 20})
    for (const char* dpi : {"75-75", "100-100"})
      names.push_back("-adobe-helvetica-medium-r-normal--" + std::to_string(pixels) + "-*-" + dpi + "-p-*-iso8859-1");
  return names;
}

// The event counter's state window as a user opens it in the EPROM
// simulator: a FREQUENCY measurement over the 10 ms gate that an endless
// gate becomes shows the factor "(*200)", and the box's count of 1234
// edges as 246.800 KHz; the window keeps measuring while it is open.
TEST_F(LinkDisplayTest, CounterStateWindowShowsTheFactorAndTheValue) {
  {
    auto lock = box_.Lock();
    box_.counter = LinkBoxEmulator::Counter{};
    box_.counter.on = true;
    box_.counter.count = 1234;
  }
  // The state window has no title line: it is the top-level window with
  // the empty title.
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  for (const char* line : {"ZOV::", "RESet", "COUNT.GATE 0.", "COUNT.MODE F", "COUNT.VIEW"}) TypeLine(line);
  const bool opened = WindowNamed(" ");
  if (!opened) Screenshot("x11_count_failed.png");
  ASSERT_TRUE(opened) << program_.Stop();
  const unsigned long window = WindowId(" ");
  ASSERT_NE(window, 0u);
  std::pair<int, int> factor{-1, -1}, value{-1, -1};
  std::string font;
  for (int i = 0; i < 100 && (factor.first < 0 || value.first < 0); ++i) {
    std::this_thread::sleep_for(100ms);
    // Dark text on the window's light background.
    const InkImage shown = InkOf(Capture(window));
    // The elements' labels are drawn in the dialog font: a Helvetica of
    // the size the display picked.
    for (const std::string& name : DialogFonts()) {
      if (!font.empty() && font != name) continue;
      const InkImage f = Drawn(name, "(*200)"), v = Drawn(name, "246.800");
      if (f.width == 0) continue;
      if (factor.first < 0) factor = FindFast(shown, f);
      if (value.first < 0) value = FindFast(shown, v);
      if (factor.first >= 0) font = name;
    }
  }
  Screenshot("x11_count_state.png");
  ASSERT_GE(factor.first, 0) << "no \"(*200)\" in the state window\n" << program_.Stop();
  EXPECT_GE(value.first, 0) << "no value 246.800";
  EXPECT_EQ(value.second, factor.second);  // both on the top line
  EXPECT_LT(value.first, factor.first);
  // A start and a read for each measurement, and the window goes on measuring.
  const auto starts = [this] {
    auto lock = box_.Lock();
    return std::count(box_.counter.codes.begin(), box_.counter.codes.end(), 5);
  };
  const auto before = starts();
  ASSERT_FALSE(font.empty());
  for (int i = 0; i < 50 && starts() < before + 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GE(starts(), before + 2);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.counter.mode, kCountFrequency);
  EXPECT_EQ(box_.counter.mantissa, 25000);
  EXPECT_EQ(box_.counter.prescale, 2);
}

// The state window's buttons as the user sees them: the radio button of
// the current mode is filled and the others are not, and the PROfile button
// is black in an edge count and greyed in FREQUENCY mode, where the counter
// does not run continuously.
TEST_F(LinkDisplayTest, CounterStateWindowMarksTheCurrentMode) {
  {
    auto lock = box_.Lock();
    box_.counter = LinkBoxEmulator::Counter{};
    box_.counter.on = true;
  }
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  for (const char* line : {"ZOV::", "RESet", "COUNT.MODE EH", "COUNT.VIEW"}) TypeLine(line);
  ASSERT_TRUE(WindowNamed(" ")) << program_.Stop();
  const unsigned long window = WindowId(" ");
  ASSERT_NE(window, 0u);
  // The labels in the dialog font that the display picked.
  const std::array<std::string, 3> labels = {"Frequency", "EventHigh", "PROfile"};
  std::array<std::pair<int, int>, 3> at{};
  std::array<InkImage, 3> drawn{};
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    if (i) std::this_thread::sleep_for(100ms);
    const InkImage shown = InkOf(Capture(window));
    for (const std::string& name : DialogFonts()) {
      found = true;
      for (std::size_t k = 0; k < labels.size() && found; ++k) {
        drawn[k] = Drawn(name, labels[k]);
        at[k] = drawn[k].width ? FindFast(shown, drawn[k]) : std::pair{-1, -1};
        found = at[k].first >= 0;
      }
      if (found) break;
    }
  }
  if (!found) Screenshot("x11_count_marks_failed.png");
  ASSERT_TRUE(found) << "the labels of the state window are not all shown in black\n" << program_.Stop();
  // Black pixels of the radio indicator left of a label, and of a label.
  const auto black = [](const Image& image, int x0, int y0, int width, int height) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + height); ++y)
      for (int x = std::max(0, x0); x < std::min(image.width, x0 + width); ++x) n += Luminance(image.At(x, y)) < 40;
    return n;
  };
  const auto indicator = [&](const Image& image, std::size_t k) {
    return black(image, at[k].first - 24, at[k].second, 22, drawn[k].height);
  };
  // Whether the label stands there in solid black as the font draws it (a
  // greyed label is stippled).
  const auto solid = [&](const Image& image, std::size_t k) {
    const InkImage ink = InkOf(image);
    for (int y = 0; y < drawn[k].height; ++y)
      for (int x = 0; x < drawn[k].width; ++x)
        if (ink.At(at[k].first + x, at[k].second + y) != drawn[k].At(x, y)) return false;
    return true;
  };
  Image image = Capture(window);
  EXPECT_GT(indicator(image, 1), indicator(image, 0) + 10) << "EventHigh is not the marked mode";
  EXPECT_TRUE(solid(image, 2)) << "PROfile is greyed in an edge count";
  PointAtCommandArea();
  TypeLine("COUNT.MODE F");
  bool frequency = false;
  for (int i = 0; i < 100 && !frequency; ++i) {
    if (i) std::this_thread::sleep_for(100ms);
    image = Capture(window);
    frequency = indicator(image, 0) > indicator(image, 1) + 10 && !solid(image, 2);
  }
  Screenshot("x11_count_marks.png");
  EXPECT_GT(indicator(image, 0), indicator(image, 1) + 10) << "Frequency is not the marked mode";
  EXPECT_FALSE(solid(image, 2)) << "PROfile is not greyed";
  EXPECT_GT(black(image, at[2].first, at[2].second, drawn[2].width, drawn[2].height), 0) << "PROfile is not shown";
}

// A gate that none of the Gate buttons offers: the factor is marked
// inexact, "(*666?)" for 3 ms, and the Gate box's field shows the gate time
// below the top line with the measured value.
TEST_F(LinkDisplayTest, CounterStateWindowShowsAVariableGate) {
  {
    auto lock = box_.Lock();
    box_.counter = LinkBoxEmulator::Counter{};
    box_.counter.on = true;
    box_.counter.count = 3;
  }
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  for (const char* line : {"ZOV::", "RESet", "COUNT.GATE 3ms", "COUNT.MODE F", "COUNT.VIEW"}) TypeLine(line);
  ASSERT_TRUE(WindowNamed(" ")) << program_.Stop();
  const unsigned long window = WindowId(" ");
  ASSERT_NE(window, 0u);
  const std::vector<std::string> texts = {"(*666?)", "1998.", "3.000ms"};
  std::vector<std::pair<int, int>> at(texts.size(), {-1, -1});
  std::string font;
  const auto missing = [&] { return std::any_of(at.begin(), at.end(), [](auto p) { return p.first < 0; }); };
  for (int i = 0; i < 100 && missing(); ++i) {
    if (i) std::this_thread::sleep_for(100ms);
    const InkImage shown = InkOf(Capture(window));
    for (std::size_t k = 0; k < texts.size(); ++k)
      for (const std::string& name : DialogFonts()) {
        if (at[k].first >= 0) break;
        if (!font.empty() && name != font) continue;
        if (const InkImage d = Drawn(name, texts[k]); d.width > 0) at[k] = FindFast(shown, d);
        if (at[k].first >= 0) font = name;
      }
  }
  Screenshot("x11_count_gate.png");
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_GE(at[k].first, 0) << "no \"" << texts[k] << "\"";
  ASSERT_FALSE(missing()) << program_.Stop();
  EXPECT_EQ(at[0].second, at[1].second);  // the factor and the value on the top line
  EXPECT_LT(at[1].first, at[0].first);
  EXPECT_GT(at[2].second, at[0].second);  // the field in the Gate box below
}

namespace {

// The state line of the stimuli generator: per group its pins from 7 to 0
// ('.' a low pin), then the connection and the level.
std::string JexStateLine(const std::array<std::uint8_t, 8>& groups, const char* tail) {
  std::string line;
  for (std::uint8_t byte : groups)
    for (int b = 7; b >= 0; --b) line += ((byte >> b) & 1) ? static_cast<char>('0' + b) : '.';
  return line + tail;
}

}  // namespace

// The stimuli generator as a user meets it on a box with the module: "JEX::"
// changes the prompt to "S::" and the status line shows the 72 characters
// of the module's pins, connection and level; a group set to drive shows
// its new levels.
TEST_F(LinkDisplayTest, StimuliGeneratorStateLineShowsThePins) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 17, 255};
    box_.stimuli.outside = 0x81;  // A7 and A0 high outside
    box_.stimuli.connection = 1;
    box_.stimuli.levelState = 1;
  }
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  TypeLine("JEX::");
  const std::pair<int, int> prompt = WaitForMainText("S::");
  if (prompt.first < 0) Screenshot("x11_jex_failed.png");
  ASSERT_GE(prompt.first, 0) << "no prompt \"S::\"\n" << program_.Stop();
  const std::string idle = JexStateLine({0x81, 0, 0, 0, 0, 0, 0, 0}, "CON HIGH");
  ASSERT_EQ(idle.size(), 72u);
  // The first 68 characters in one run; the connection and level after
  // them, which the connection marks in its own colour.
  const std::pair<int, int> pins = WaitForMainText(idle.substr(0, 68));
  if (pins.first < 0) Screenshot("x11_jex_failed.png");
  ASSERT_GE(pins.first, 0) << "no state line \"" << idle.substr(0, 68) << "\"\n" << program_.Stop();
  const std::pair<int, int> con = WaitForMainText("CON HIGH");
  ASSERT_GE(con.first, 0) << "no \"CON HIGH\"";
  EXPECT_GT(con.first, pins.first);
  EXPECT_LE(std::abs(con.second - pins.second), 2);
  // B drives 0x5A: the line shows its pins at once.
  TypeLine("MODE B OUT");
  TypeLine("SET B 0x5A");
  const std::string driven = JexStateLine({0x81, 0x5A, 0, 0, 0, 0, 0, 0}, "");
  const std::pair<int, int> after = WaitForMainText(driven.substr(0, 68));
  Screenshot("x11_jex_state.png");
  ASSERT_GE(after.first, 0) << "no state line \"" << driven.substr(0, 68) << "\"\n" << program_.Stop();
  EXPECT_EQ(after.first, pins.first);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.stimuli.levels & 0xFF00, 0x5A00u);
}

// The pulse generator's window as PULSE without arguments opens it: the
// pin, the width and the period that were set, and the labels of the rows.
TEST_F(LinkDisplayTest, StimuliPulseWindowShowsTheSettings) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 17, 255};
  }
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  TypeLine("JEX::");
  ASSERT_GE(WaitForMainText("S::").first, 0) << program_.Stop();
  for (const char* line : {"PULSE.SELect E1", "PULSE.Pulse 2us 1ms -"}) TypeLine(line);
  TypeLine("PULSE");
  // The window has no title line (it is the top-level window with the
  // empty title); the main window's message line shows the same values in
  // the system font.  The labels are
  // drawn in a smaller dialog font than the fields, and each field's
  // insertion cursor stands on the first column of its text: the first two
  // columns of every text are left out of the comparison.
  const bool opened = WindowNamed(" ");
  if (!opened) Screenshot("x11_jex_failed.png");
  ASSERT_TRUE(opened) << program_.Stop();
  const unsigned long window = WindowId(" ");
  ASSERT_NE(window, 0u);
  const std::vector<std::string> texts = {"E1", "2.000us", "1.000ms", "width", "period"};
  std::vector<std::vector<InkImage>> drawn(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k)
    for (const std::string& name : DialogFonts())
      if (const InkImage d = Drawn(name, texts[k]); d.width > 2) drawn[k].push_back(WithoutLeftColumns(d, 2));
  std::vector<std::pair<int, int>> at(texts.size(), {-1, -1});
  const auto missing = [&] { return std::any_of(at.begin(), at.end(), [](auto p) { return p.first < 0; }); };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (missing() && std::chrono::steady_clock::now() < deadline) {
    const InkImage shown = InkOf(Capture(window));
    for (std::size_t k = 0; k < texts.size(); ++k)
      for (const InkImage& d : drawn[k]) {
        if (at[k].first >= 0) break;
        at[k] = FindFast(shown, d);
      }
    if (missing()) std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_jex_pulse.png");
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_GE(at[k].first, 0) << "no \"" << texts[k] << "\"";
  ASSERT_FALSE(missing()) << program_.Stop();
  // The rows stand in their order: pin, width, period and the period's value.
  EXPECT_LT(at[0].second, at[1].second);
  EXPECT_LT(at[3].second, at[4].second);
  EXPECT_LT(at[4].second, at[2].second);
  EXPECT_GT(at[1].first, at[3].first);  // the width's field right of its label
}

// A pin argument of the stimuli generator as a user types it: the softkeys
// offer a folder per group and one of the words; a click on "words" opens
// that folder, a click on "ABCDEFGH" puts the pin on the command line, and
// the value typed after it drives all 64 pins.
TEST_F(LinkDisplayTest, StimuliPinSoftkeysOpenTheirFolders) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 17, 255};
  }
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  TypeLine("JEX::");
  ASSERT_GE(WaitForMainText("S::").first, 0) << program_.Stop();
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "SET "}));
  // Where a softkey's label stands at the foot of the main window, in one
  // of the dialog fonts (a long label takes a narrower one), once it is
  // drawn (10 s at most) or gone.
  std::vector<std::string> fonts = DialogFonts();
  for (const std::string& name : DialogFonts()) fonts.push_back(std::regex_replace(name, std::regex("helvetica"), "times"));
  const auto key = [&](const std::string& text, bool wanted) {
    std::pair<int, int> at{-1, -1};
    for (int i = 0; i < 100; ++i) {
      const Geometry g = WindowGeometry(main_);
      const int top = std::max(0, g.height - kFootHeight);
      const InkImage shown = InkOf(Capture(main_, 0, top));
      at = {-1, -1};
      for (const std::string& name : fonts) {
        if (const InkImage d = Drawn(name, text); d.width > 0) at = FindFast(shown, d);
        if (at.first >= 0) {
          at.second += top;
          break;
        }
      }
      if ((at.first >= 0) == wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return at;
  };
  // Clicks the middle of a text at the foot of the main window.
  const auto click = [this](const std::pair<int, int>& at, const std::string& text) {
    const Geometry g = WindowGeometry(main_);
    const int x = g.x + at.first + static_cast<int>(text.size()) * 3, y = g.y + at.second + 4;
    return Xdotool({"mousemove", std::to_string(x), std::to_string(y)}) && Xdotool({"click", "1"});
  };
  const std::pair<int, int> words = key("words", true);
  if (words.first < 0) Screenshot("x11_jex_keys_failed.png");
  ASSERT_GE(words.first, 0) << "no folder \"words\" on the softkeys\n" << program_.Stop();
  ASSERT_TRUE(click(words, "words"));
  const std::pair<int, int> all = key("ABCDEFGH", true);
  Screenshot("x11_jex_keys.png");
  ASSERT_GE(all.first, 0) << "the folder shows no \"ABCDEFGH\"\n" << program_.Stop();
  EXPECT_GE(key("EFGH", true).first, 0);
  EXPECT_LT(key("words", false).first, 0);
  ASSERT_TRUE(click(all, "ABCDEFGH"));
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", " 0x0102030405060708"}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  std::uint64_t levels = 0;
  for (int i = 0; i < 100 && levels != 0x0102030405060708ull; ++i) {
    std::this_thread::sleep_for(100ms);
    auto lock = box_.Lock();
    levels = box_.stimuli.levels;
  }
  EXPECT_EQ(levels, 0x0102030405060708ull);
}

// The stimuli generator's pattern generator as a user meets it on a box
// with the module's unit: "P" opens the state window, which shows the
// steps that the compiled program uses right of "used", and follows a
// program compiled while it is open.
TEST_F(LinkDisplayTest, PatternStateWindowShowsTheUsedSteps) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 28, 255};
  }
  const auto write = [](const std::string& path, const char* text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "w"), &std::fclose);
    ASSERT_TRUE(f);
    std::fputs(text, f.get());
  };
  const std::string first = dir_ + "/first.pat", second = dir_ + "/second.pat";
  write(first, "RPT 36.\nSET A 1\n");   // 36 steps and STOP
  write(second, "RPT 51.\nSET B 2\n");  // 51 steps and STOP
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  TypeLine("JEX::");
  ASSERT_GE(WaitForMainText("S::").first, 0) << program_.Stop();
  TypeLine("P.RP " + first);
  TypeLine("P");
  // The state window has no title line.
  const bool opened = WindowNamed(" ");
  if (!opened) Screenshot("x11_pattern_failed.png");
  ASSERT_TRUE(opened) << program_.Stop();
  const unsigned long window = WindowId(" ");
  ASSERT_NE(window, 0u);
  // Where each text shows in one of the dialog fonts ({-1, -1}: it does not).
  const auto wait = [&](const std::vector<std::string>& texts) {
    std::vector<std::pair<int, int>> at(texts.size(), {-1, -1});
    const auto missing = [&] { return std::any_of(at.begin(), at.end(), [](auto p) { return p.first < 0; }); };
    for (int i = 0; i < 100 && missing(); ++i) {
      std::this_thread::sleep_for(100ms);
      const InkImage shown = InkOf(Capture(window));
      for (std::size_t k = 0; k < texts.size(); ++k)
        for (const std::string& name : DialogFonts()) {
          if (at[k].first >= 0) break;
          if (const InkImage d = Drawn(name, texts[k]); d.width > 0) at[k] = FindFast(shown, d);
        }
    }
    return at;
  };
  const std::vector<std::pair<int, int>> at = wait({"pattern program file", "used", "37.", "ALways", "Low"});
  Screenshot("x11_pattern_state.png");
  ASSERT_GE(at[0].first, 0) << "no \"pattern program file\"\n" << program_.Stop();
  ASSERT_GE(at[1].first, 0) << "no \"used\"";
  ASSERT_GE(at[2].first, 0) << "no step count \"37.\"";
  EXPECT_LT(at[0].second, at[1].second);  // the file above the used steps
  EXPECT_GT(at[2].first, at[1].first);    // the count right of its label
  EXPECT_LE(std::abs(at[2].second - at[1].second), 4);
  // Only the current setting's radio is marked: the indicator left of
  // "ALways" (the clock enable) is filled, the one left of "Low" is not.
  ASSERT_GE(at[3].first, 0) << "no \"ALways\"";
  ASSERT_GE(at[4].first, 0) << "no \"Low\"";
  const InkImage shown = InkOf(Capture(window));
  const auto indicatorInk = [&](std::pair<int, int> label) {
    int n = 0;
    for (int y = std::max(0, label.second - 2); y < std::min(shown.height, label.second + 14); ++y)
      for (int x = std::max(0, label.first - 22); x < label.first - 2; ++x) n += shown.At(x, y) ? 1 : 0;
    return n;
  };
  EXPECT_GT(indicatorInk(at[3]), 2 * indicatorInk(at[4]));
  // A program compiled while the window is open: its count in the same place.
  TypeLine("P.RP " + second);
  const std::vector<std::pair<int, int>> after = wait({"52."});
  Screenshot("x11_pattern_state_after.png");
  ASSERT_GE(after[0].first, 0) << "no step count \"52.\"\n" << program_.Stop();
  EXPECT_EQ(after[0], at[2]);
  // The module received the program the window shows.
  auto lock = box_.Lock();
  const auto last = std::find_if(box_.stimuli.messages.rbegin(), box_.stimuli.messages.rend(),
                                 [](const std::vector<std::uint8_t>& m) { return m.size() > 27 && m[8] == 62; });
  ASSERT_NE(last, box_.stimuli.messages.rend()) << "no download";
  EXPECT_EQ((*last)[24], 52);
  EXPECT_EQ(last->size(), 144u + 9u + 52u * 9u);
}
