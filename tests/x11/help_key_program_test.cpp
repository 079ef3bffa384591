// The help key (F1) in the real program on X, started as "make run" starts
// it (the example stopped at main, its source, frame and register windows
// open): with a command typed, over a window and over the command line the
// help pop-up shows the first sentence of the page that the built database
// gives for the command, the window or the area, and a click on its "See
// also" line opens the help document at that page, whose title line is then
// shown as the cursor line.  The expected texts are read from the built
// database, not written here.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

// The fields of a line of the help database's lists: texts in double quotes
// separated by commas.
std::vector<std::string> QuotedFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while ((at = line.find('"', at)) != std::string::npos) {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    fields.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return fields;
}

// The lines of the system entry of the built "help.kvn" whose name begins
// with the prefix ("_links.", "_error.", "_filelist.").
std::vector<std::string> EntryLines(const std::string& prefix) {
  std::ifstream in(KVN_BINARY_DIR "/sys/help.kvn", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t at = text.find('\n');
  if (at == std::string::npos) return out;
  std::istringstream first(text.substr(0, at));
  std::string word, number;
  std::size_t length = 0, rows = 0;
  first >> word >> number >> length >> rows;
  ++at;
  for (std::size_t i = 0; i < rows && at < text.size(); ++i) {
    const std::size_t end = text.find('\n', at);
    std::istringstream row(text.substr(at, end - at));
    std::string name;
    std::size_t offset = 0, size = 0, count = 0;
    row >> name >> offset >> size >> count;
    at = end + 1;
    if (!name.starts_with(prefix)) continue;
    std::size_t p = offset;
    for (std::size_t n = 0; n < count && p < text.size(); ++n) {
      const std::size_t e = text.find('\n', p);
      out.push_back(text.substr(p, e - p));
      p = e + 1;
    }
  }
  return out;
}

// What the built "help.kvn" links a key to.
struct Link {
  std::string value;     // the pop-up's text
  std::string document;  // the document's file name
  int topic = 0;         // the line of the document where the page begins
};

// The links of the built database by key, with the documents of its file list.
std::map<std::string, Link> BuiltLinks() {
  std::vector<std::string> files;
  for (const std::string& line : EntryLines("_filelist.")) {
    const std::vector<std::string> f = QuotedFields(line);
    files.push_back(f.empty() ? std::string() : f[0]);
  }
  std::map<std::string, Link> links;
  // The links list: key, document, topic, value; the error list: lookup
  // key, document, topic, text.
  for (const char* list : {"_links.", "_error."}) {
    for (const std::string& line : EntryLines(list)) {
      const std::vector<std::string> f = QuotedFields(line);
      if (f.size() < 4) continue;
      const std::size_t document = std::stoul(f[1]);
      links[f[0]] = Link{f[3], document < files.size() ? files[document] : std::string(), std::atoi(f[2].c_str())};
    }
  }
  return links;
}

// A line of a document of the build's help directory (counted from 1).
std::string DocumentLine(const std::string& document, int number) {
  std::ifstream in(KVN_BINARY_DIR "/sys/pdf/" + document);
  std::string line;
  for (int i = 1; std::getline(in, line); ++i)
    if (i == number) return line;
  return {};
}

class HelpKeyProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return {"-c", KVN_SOURCE_DIR "/sys/config.kvn," KVN_SOURCE_DIR "/sys/example/start.cmm"};
  }

  // The help pop-up once it is drawn (0 after the timeout).
  unsigned long WaitForPopup(std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      for (unsigned long p : Popups(display())) {
        const Geometry g = WindowGeometry(p);
        if (g.height > 20) return p;
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  // Whether the picture shows the text as the pop-up draws it: its glyphs,
  // in one of the sizes of the pop-up's font, somewhere in its upper half.
  bool ShowsText(const Image& image, const std::string& text) {
    if (image.pixels.empty() || text.empty()) return false;
    // Ink: what differs from the colour most of the picture has.
    std::map<unsigned long, int> counts;
    for (unsigned long p : image.pixels) ++counts[p];
    const unsigned long background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // The beginning of the text is enough to tell it, and quick to look for.
    const std::string shown = text.substr(0, std::min<std::size_t>(text.size(), 32));
    Display* d = display();
    for (int size = 8; size <= 20; ++size) {
      const std::string name = "-*-helvetica-medium-r-normal-*-" + std::to_string(size) + "-*-*-*-*-*-*-*";
      XFontStruct* font = XLoadQueryFont(d, name.c_str());
      if (!font) continue;
      const int width = XTextWidth(font, shown.c_str(), static_cast<int>(shown.size()));
      const int height = font->ascent + font->descent;
      const Window root = DefaultRootWindow(d);
      const Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                          static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
      GC gc = XCreateGC(d, pixmap, 0, nullptr);
      XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
      XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
      XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
      XSetFont(d, gc, font->fid);
      XDrawString(d, pixmap, gc, 0, font->ascent, shown.c_str(), static_cast<int>(shown.size()));
      XImage* xi = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                             ZPixmap);
      std::vector<bool> glyphs(static_cast<std::size_t>(width) * height);
      int ink = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool on = xi && XGetPixel(xi, x, y) != BlackPixel(d, DefaultScreen(d));
          glyphs[static_cast<std::size_t>(y) * width + x] = on;
          ink += on;
        }
      if (xi) XDestroyImage(xi);
      XFreeGC(d, gc);
      XFreePixmap(d, pixmap);
      XFreeFont(d, font);
      if (width > image.width || height > image.height || ink == 0) continue;
      for (int oy = 0; oy + height <= image.height && oy < image.height / 2 + 4; ++oy)
        for (int ox = 0; ox + width <= image.width && ox < 48; ++ox) {
          int wrong = 0;
          for (int y = 0; y < height && wrong <= ink / 20; ++y)
            for (int x = 0; x < width; ++x) {
              const bool on = image.At(ox + x, oy + y) != background;
              wrong += on != glyphs[static_cast<std::size_t>(y) * width + x];
            }
          if (wrong <= ink / 20) return true;
        }
    }
    return false;
  }

  // The pointer on the middle of the cells of a window.
  void PointInto(const std::string& title) {
    const unsigned long window = WindowId(title);
    ASSERT_NE(window, 0u) << "no window " << title;
    const Geometry g = WindowGeometry(CellArea(window));
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)}));
  }
};

TEST_F(HelpKeyProgramTest, TheKeyShowsThePageOfTheCommandTypedOrOfWhatIsUnderThePointer) {
  const std::map<std::string, Link> links = BuiltLinks();
  ASSERT_FALSE(links.empty()) << "no links in the built help database";
  struct Case {
    const char* typed;   // in the command line ("" none)
    const char* window;  // the pointer over this window ("" the command line)
    const char* key;     // the link the help key leads to
  };
  const Case cases[] = {
      {"Break.S", "", "EMU.B.S"},
      {"Data.dump", "", "EMU.D."},
      {"", "B::Data.ListHll", "EMU.D.L?"},
      {"", "B::Var.Frame /Locals /Caller", "EMU.V.F"},
      {"", "B::Register.view", "EMU.R"},
      {"", "", "_WIN_CMDLINE"},
  };
  for (const std::string title : {"B::Data.ListHll", "B::Var.Frame /Locals /Caller", "B::Register.view"})
    ASSERT_TRUE(WindowNamed(title, 30s)) << "the example did not open " << title;
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " typed '" + c.typed + "' over '" + c.window + "'");
    const auto link = links.find(c.key);
    ASSERT_NE(link, links.end()) << "the database has no page for " << c.key;
    // Typed keys are dropped until the core waits for input the first
    // time: the line is typed again until the key answers.
    unsigned long popup = 0;
    for (int attempt = 0; attempt < 4 && !popup; ++attempt) {
      PointAtCommandArea();
      ASSERT_TRUE(Xdotool({"key", "Escape"}));
      if (*c.typed) {
        ASSERT_TRUE(Xdotool({"type", "--delay", "30", c.typed}));
      }
      if (*c.window) PointInto(c.window);
      ASSERT_TRUE(Xdotool({"key", "F1"}));
      popup = WaitForPopup(5s);
    }
    ASSERT_NE(popup, 0u) << "no help pop-up";
    Screenshot("x11_f1_popup_" + std::to_string(shot) + ".png");
    const Geometry g = WindowGeometry(popup);
    bool shown = false;
    for (auto end = std::chrono::steady_clock::now() + 5s; !shown && std::chrono::steady_clock::now() < end;) {
      shown = ShowsText(Capture(popup), link->second.value);
      if (!shown) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(shown) << "the pop-up does not show: " << link->second.value;
    EXPECT_FALSE(ShowsText(Capture(popup), "Nothing of the kind is shown here")) << "the look-up finds anything";

    // The "See also" line below the text opens the page.
    const std::vector<unsigned long> before = TopLevels(display());
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + 30), std::to_string(g.y + g.height * 3 / 4), "click", "1"}));
    unsigned long viewer = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; !viewer && std::chrono::steady_clock::now() < end;) {
      for (unsigned long w : TopLevels(display())) {
        if (std::find(before.begin(), before.end(), w) == before.end()) viewer = w;
      }
      if (!viewer) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(viewer, 0u) << "See also opened no window";
    const std::string title = DocumentLine(link->second.document, link->second.topic);
    ASSERT_FALSE(title.empty()) << link->second.document << " has no line " << link->second.topic;
    const unsigned long area = WaitForWholeCellArea(viewer, glyphs);
    ASSERT_NE(area, 0u);
    const std::vector<std::string> text = WaitForCellText(area, glyphs, [&](const std::vector<std::string>& lines) {
      return std::find(lines.begin(), lines.end(), title) != lines.end();
    });
    EXPECT_NE(std::find(text.begin(), text.end(), title), text.end())
        << "the page's title line " << title << " is not shown:\n" << Joined(text);
    Screenshot("x11_f1_page_" + std::to_string(shot++) + ".png");
    // The next case starts with the page's window closed, as a window
    // manager asks it to close.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = viewer;
    event.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display(), viewer, False, NoEventMask, &event);
    XFlush(display());
    bool gone = false;
    for (auto end = std::chrono::steady_clock::now() + 10s; !gone && std::chrono::steady_clock::now() < end;) {
      const std::vector<unsigned long> now = TopLevels(display());
      gone = std::find(now.begin(), now.end(), viewer) == now.end();
      if (!gone) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(gone) << "the page's window stays open";
  }
}

TEST_F(HelpKeyProgramTest, OverTheMessageLineTheKeyOpensThePageOfTheMessage) {
  const std::map<std::string, Link> links = BuiltLinks();
  const auto page = links.find("..CBF_INVCOMM");
  ASSERT_NE(page, links.end()) << "the database has no page for ##cbf_invcomm";
  const std::string title = DocumentLine(page->second.document, page->second.topic);
  ASSERT_FALSE(title.empty());
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  bool open = false;
  for (int attempt = 0; attempt < 4 && !open; ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    // A command that is none: the line keeps it, the message line says so.
    TypeLine("Data.dumpp");
    std::this_thread::sleep_for(500ms);
    // The message line lies right below the command line: below the
    // deepest window under the pointer, which is on the command line.
    Window root = 0, child = DefaultRootWindow(display()), under = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    while (child && XQueryPointer(display(), child, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
      if (child) under = child;
    }
    ASSERT_NE(under, 0u);
    const Geometry g = WindowGeometry(under);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(rx), std::to_string(g.y + g.height + 10)}));
    ASSERT_TRUE(Xdotool({"key", "F1"}));
    open = WindowNamed("B::HELP ##cbf_invcomm", 5s);
  }
  ASSERT_TRUE(open) << "F1 over the message line opened no page";
  const unsigned long area = WaitForWholeCellArea(WindowId("B::HELP ##cbf_invcomm"), glyphs);
  ASSERT_NE(area, 0u);
  const std::vector<std::string> text = WaitForCellText(area, glyphs, [&](const std::vector<std::string>& lines) {
    return std::find(lines.begin(), lines.end(), title) != lines.end();
  });
  Screenshot("x11_f1_message.png");
  EXPECT_NE(std::find(text.begin(), text.end(), title), text.end())
      << "the message's page " << title << " is not shown:\n" << Joined(text);
}

}  // namespace
