// Help requests: what the hypertext help viewer is told and how it is
// started, the PDF requests of the screen stream, and the tool-tip help
// pop-up, with viewer scripts that log their arguments.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/host/gzip.h"
#include "tests/x11/x11_test_util.h"
#include "tests/x11/xvfb_harness.h"
#include "tools/pdfview.h"

// X last: it defines macros such as None and Bool.
#include "platform/x11/x11priv.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

TEST(HelpOptionTest, OptionLinesAndArgumentsOfTheCommands) {
  struct Case {
    int command;
    const char* data;
    const char* line;  // null: not a command of the viewer
    Args args;
  };
  const Case cases[] = {
      {1, "42", "-c 42 m.hlp\n", {"-c", "42", "m.hlp"}},
      {3, "", "-i m.hlp\n", {"-i", "m.hlp"}},
      {11, "", "-f m.hlp\n", {"-f", "m.hlp"}},
      {257, "reset", "-k reset m.hlp\n", {"-k", "reset", "m.hlp"}},
      {258, "JumpId(X)", "-m JumpId(X)\n", {"-m", "JumpId(X)"}},
      {258, "", "-i m.hlp\n", {"-i", "m.hlp"}},  // a macro command without a macro shows the index
      {261, "res", "-p res m.hlp\n", {"-p", "res", "m.hlp"}},
      {513, "B break", "-w B break m.hlp\n", {"-w", "B", "break", "m.hlp"}},
      {0x8000 | 257, "reset", "-k reset m.hlp\n", {"-k", "reset", "m.hlp"}},
      {5, "", nullptr, {}},
      {513, "", nullptr, {}},
  };
  for (const Case& c : cases) {
    const std::optional<X11HelpOption> o = X11_HelpOption(c.command, "m.hlp", c.data);
    ASSERT_EQ(o.has_value(), c.line != nullptr) << c.command;
    if (!o) continue;
    EXPECT_EQ(o->line, c.line) << c.command;
    EXPECT_EQ(o->args, c.args) << c.command;
  }
}

TEST(HelpOptionTest, ArgumentsOfANewViewer) {
  const X11HelpOption o = *X11_HelpOption(257, "-m.hlp", "reset");
  EXPECT_EQ(X11_HelpViewerArguments(257, "-m.hlp", o, 4711, 0, 0, ":5"),
            (Args{"hyperhelp", "./-m.hlp", "-k", "reset", "./-m.hlp", "-s", "0", "-d", "4711", "-display", ":5",
                  "-winhelp"}));
  EXPECT_EQ(X11_HelpViewerArguments(0x8000 | 257, "m.hlp", *X11_HelpOption(257, "m.hlp", "reset"), 4711, 99, 0, ":5"),
            (Args{"hyperhelp", "m.hlp", "-tcard", "4711", "99", "-k", "reset", "m.hlp", "-s", "0", "-d", "4711",
                  "-display", ":5", "-winhelp"}));
}

// A directory of viewer scripts that log their arguments.
class ViewerScripts {
 public:
  ViewerScripts() {
    char pattern[] = "/tmp/kvn-help-XXXXXX";
    // Without its directory the scripts would go into /bin.
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    mkdir((dir_ + "/bin").c_str(), 0755);
    for (const char* name : {"hyperhelp", "acroread"}) {
      const std::string script = dir_ + "/bin/" + name;
      std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $*\" >> " << dir_ << "/" << name << ".log\n";
      chmod(script.c_str(), 0755);
    }
  }
  ~ViewerScripts() {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  const std::string& dir() const { return dir_; }
  std::string Log(const std::string& name, std::chrono::milliseconds wait = 5000ms) const {
    for (auto end = std::chrono::steady_clock::now() + wait;;) {
      std::ifstream in(dir_ + "/" + name + ".log");
      std::stringstream text;
      text << in.rdbuf();
      if (!text.str().empty() || std::chrono::steady_clock::now() > end) return text.str();
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  std::string dir_;
};

class WinHelpTest : public X11Test {
 protected:
  void TearDown() override {
    unsetenv("HHHOME");
    unsetenv("HHPATH");
    X11Test::TearDown();
  }
  ViewerScripts scripts_;
};

TEST_F(WinHelpTest, AKeywordStartsTheViewerWithItsArguments) {
  setenv("HHHOME", scripts_.dir().c_str(), 1);
  EXPECT_EQ(WinHelp(nullptr, "m.hlp", 257, "reset"), 1);
  const char* display = std::getenv("DISPLAY");
  EXPECT_EQ(scripts_.Log("hyperhelp"), "hyperhelp m.hlp -k reset m.hlp -s 0 -d " + std::to_string(getpid()) +
                                           " -display " + (display ? display : "") + " -winhelp\n");
}

TEST_F(WinHelpTest, TextsWithControlCharactersAndUnknownCommandsStartNothing) {
  setenv("HHHOME", scripts_.dir().c_str(), 1);
  struct Case {
    const char* file;
    int command;
    const char* data;
  };
  const Case cases[] = {
      {"m.hlp", 257, "reset\n-k other"},
      {"m\n.hlp", 3, ""},
      {"m.hlp", 258, "macro\t"},
      {"m.hlp", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WinHelp(nullptr, c.file, c.command, c.data), 0) << c.command;
  EXPECT_EQ(scripts_.Log("hyperhelp", 500ms), "");
}

TEST_F(WinHelpTest, WithoutAViewerTwoLinesOnStandardError) {
  if (access("/usr/bin/X11/hyperhelp", F_OK) == 0) GTEST_SKIP() << "a viewer is installed";
  ::testing::internal::CaptureStderr();
  const int result = WinHelp(nullptr, "m.hlp", 3, "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "HyperHelp Error:  Could not find HyperHelp executable.\n"
            "Check that \"HHHOME\" environment variable is set.\n");
  EXPECT_EQ(result, 0);
}

// The help requests of the screen stream on a real X server.
class HelpDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why) || !ToolExists("xdotool")) GTEST_SKIP() << why << " (or no xdotool)";
    setenv("HHHOME", scripts_.dir().c_str(), 1);
    setenv("ACROBAT_PATH", scripts_.dir().c_str(), 1);
    setenv("TEMP", scripts_.dir().c_str(), 1);
    ASSERT_TRUE(server_.Start(true));
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(56).Text("Help Test Main").Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }
  void TearDown() override {
    player_.Stop();
    display_.reset();
    server_.Stop();
    for (const char* name : {"HHHOME", "ACROBAT_PATH", "TEMP"}) unsetenv(name);
    X11Test::TearDown();
  }
  struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  ViewerScripts scripts_;
  Xvfb server_;
  std::unique_ptr<Display, DisplayCloser> display_;
  Player player_;
};

TEST_F(HelpDisplayTest, AKeywordRequestStartsTheViewerOnTheProgramsDisplay) {
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(55).U16(257).Text("m.hlp").Text("reset").bytes()));
  const std::string log = scripts_.Log("hyperhelp");
  EXPECT_EQ(log.rfind("hyperhelp m.hlp -k reset m.hlp -s 0 -d ", 0), 0u) << log;
  EXPECT_NE(log.find(" -display " + server_.display() + " -winhelp\n"), std::string::npos) << log;
  // A keyword with a newline starts nothing more.
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(55).U16(257).Text("m.hlp").Text("a\n-k b").bytes()));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(scripts_.Log("hyperhelp"), log);
}

TEST_F(HelpDisplayTest, APdfRequestStartsTheViewerAndSendsTheCommandToThePlugIn) {
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  const std::uint16_t port = ntohs(at.sin_port);
  std::ofstream(scripts_.dir() + "/IPC_UDP_Config.txt") << ((port >> 8) | (port & 0xFF) << 8);

  const std::string path = scripts_.dir() + "/manual.pdf";
  StreamBuilder b;
  b.Op(70).Byte(static_cast<std::uint8_t>(path.size() + 1 + 5)).Text(path).Text("intro");
  ASSERT_TRUE(player_.Send(b.bytes()));
  EXPECT_EQ(scripts_.Log("acroread"), "acroread " + path + "\n");
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  std::vector<std::uint8_t> got(300);
  got.resize(static_cast<std::size_t>(recv(listener, got.data(), got.size(), 0)));
  close(listener);
  const std::string data = path + std::string(1, '\0') + "intro";
  ASSERT_EQ(got.size(), data.size() + 17);
  EXPECT_EQ(got[8], 10);
  EXPECT_EQ(std::string(got.begin() + 13, got.end() - 4), data);
  const std::uint32_t crc = got[got.size() - 4] | got[got.size() - 3] << 8 | got[got.size() - 2] << 16 |
                            static_cast<std::uint32_t>(got[got.size() - 1]) << 24;
  const ToolResult python = RunTool(
      {"python3", "-c", "import sys,zlib; print(zlib.crc32(sys.argv[1].encode().replace(b'|', b'\\0')))",
       path + "|intro"},
      "");
  if (python.code == 0) {
    EXPECT_EQ(std::to_string(crc) + "\n", python.output);
  }
  EXPECT_EQ(crc, IPC_Crc32(data.data(), data.size()));
}

// A one-page PDF document whose page is white with a black square in its
// middle (200 x 200 points, the square 100 x 100 at 50,50).
std::string SquarePdf() {
  const std::string content = "0 0 0 rg 50 50 100 100 re f\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// With Debian's mupdf as the reader ($ACROBAT_PATH/bin/acroread leads to it),
// a PDF request opens the document in a window of its own on the program's
// display, and the page is drawn: the square's black pixels are in it.
TEST_F(HelpDisplayTest, MupdfAsTheReaderShowsTheDocument) {
  if (access("/usr/bin/mupdf", X_OK) != 0) GTEST_SKIP() << "mupdf is not installed";
  // The display back end was started with ACROBAT_PATH at the scripts'
  // directory: its reader becomes mupdf.
  const std::string reader = scripts_.dir() + "/bin/acroread";
  std::remove(reader.c_str());
  ASSERT_EQ(symlink("/usr/bin/mupdf", reader.c_str()), 0);
  // The plug-in's port: a listener of the test, so that the request is sent
  // and nothing waits for a configuration file.
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  const std::uint16_t port = ntohs(at.sin_port);
  std::ofstream(scripts_.dir() + "/IPC_UDP_Config.txt") << ((port >> 8) | (port & 0xFF) << 8);
  const std::string path = scripts_.dir() + "/square.pdf";
  std::ofstream(path, std::ios::binary) << SquarePdf();

  StreamBuilder b;
  b.Op(70).Byte(static_cast<std::uint8_t>(path.size() + 1 + 5)).Text(path).Text("intro");
  ASSERT_TRUE(player_.Send(b.bytes()));
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  close(listener);

  // mupdf names its window after the document.
  std::string window;
  for (auto end = std::chrono::steady_clock::now() + 10s; window.empty() && std::chrono::steady_clock::now() < end;) {
    const ToolResult found = RunTool({"xdotool", "search", "--onlyvisible", "--name", "square.pdf"}, server_.display());
    if (found.code == 0 && !found.output.empty()) window = found.output.substr(0, found.output.find('\n'));
    if (window.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window.empty()) << "no reader window";
  const Window w = std::stoul(window);
  const ToolResult pid = RunTool({"xdotool", "getwindowpid", window}, server_.display());
  // The page: white around the square, black in its middle.  The reader
  // draws after mapping its window; look until both are seen.
  bool white = false;
  bool black = false;
  for (auto end = std::chrono::steady_clock::now() + 10s; !(white && black) && std::chrono::steady_clock::now() < end;) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_.get(), w, &a) && a.width > 0 && a.height > 0) {
      XImage* image = XGetImage(display_.get(), w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
      if (image) {
        const unsigned long centre = XGetPixel(image, a.width / 2, a.height / 2) & 0xFFFFFF;
        black = centre == 0;
        for (int y = 0; y < a.height && !white; y += 4)
          for (int x = 0; x < a.width && !white; x += 4) white = (XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF;
        XDestroyImage(image);
      }
    }
    if (!(white && black)) std::this_thread::sleep_for(200ms);
  }
  if (ToolExists("import"))
    RunTool({"timeout", "20", "import", "-window", "root", std::string(KVN_BINARY_DIR) + "/x11_help_mupdf.png"},
            server_.display(), 30000ms);
  if (pid.code == 0 && !pid.output.empty()) kill(static_cast<pid_t>(std::stol(pid.output)), SIGTERM);
  EXPECT_TRUE(black) << "the square is not in the middle of the reader's window";
  EXPECT_TRUE(white) << "no page drawn";
}

TEST_F(HelpDisplayTest, TheToolTipHelpPopUpStaysOnTheScreenAndItsLinkAnswers) {
  // A pick near the right edge of the screen puts the pick position there:
  // a press in pick mode in a window's pane.
  StreamBuilder create;
  create.Op(30).Byte(5).Byte(0).Byte(1).U16(0x0008).Byte(0).Byte(0).Byte(3).Byte(3);
  create.Byte(8).Byte(16).Byte(0).Byte(0).Byte(0).Byte(0).U16(1100).U16(300).Byte(40).Byte(10).Byte(0).Byte(0);
  create.Text("Pick Window").Byte(0);
  ASSERT_TRUE(player_.Send(create.bytes()));
  // The press needs the pane on the screen.
  const unsigned long pane = player_.Window(5).pane;
  ASSERT_NE(pane, 0u);
  XWindowAttributes shown{};
  for (int i = 0; i < 50 && !(XGetWindowAttributes(display_.get(), pane, &shown) && shown.map_state == IsViewable); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(shown.map_state, IsViewable) << "the pick window is not shown";
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(57).bytes()));
  ASSERT_TRUE(RunTool({"timeout", "10", "xdotool", "mousemove", "1265", "330", "click", "1"}, server_.display()).code == 0);
  ASSERT_TRUE(player_.WaitForRecord({0x620B, 5}));
  ASSERT_TRUE(player_.Send(StreamBuilder().Op(72).Text("An explanation that is rather long for the right edge")
                               .Text("More...").bytes()));
  Window popup = 0;
  XWindowAttributes a{};
  for (int i = 0; i < 50 && popup == 0; ++i) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(display_.get(), DefaultRootWindow(display_.get()), &root, &parent, &children, &n);
    for (unsigned int k = 0; k < n; ++k) {
      XWindowAttributes w{};
      if (XGetWindowAttributes(display_.get(), children[k], &w) && w.map_state == IsViewable && w.override_redirect &&
          w.width > 50) {
        popup = children[k];
        a = w;
      }
    }
    if (children) XFree(children);
    if (!popup) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(popup, 0u) << "no help pop-up";
  EXPECT_GE(a.x, 0);
  EXPECT_EQ(a.x + a.width, 1280) << "shifted left to end at the screen's edge";
  EXPECT_EQ(a.y, 340) << "at the pick position";
  // A click on the link pops it down and answers the core.
  ASSERT_TRUE(RunTool({"timeout", "10", "xdotool", "mousemove", std::to_string(a.x + 10),
                       std::to_string(a.y + a.height - 8), "click", "1"},
                      server_.display())
                  .code == 0);
  EXPECT_TRUE(player_.WaitForRecord({0x621E}));
}

// PDF requests never stop the display back end: with no reader at all the
// message that none could be started comes at once; a reader without the
// plug-in (the distribution's, found on the PATH) only gets the document;
// and while an Acrobat Reader's plug-in has not yet written its
// configuration file, the next request is interpreted at once and the
// command reaches the plug-in once the file is there.
class PdfReaderDisplayTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    std::string why;
    if (!Xvfb::Available(why)) GTEST_SKIP() << why;
    for (const char* name : {"PATH", "TEMP", "ACROBAT_PATH", "ACRO_INSTALL_DIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    ASSERT_TRUE(server_.Start(true));
    empty_ = scripts_.dir() + "/empty";
    mkdir(empty_.c_str(), 0755);
    plain_ = scripts_.dir() + "/plain";
    mkdir(plain_.c_str(), 0755);
    std::ofstream(plain_ + "/mupdf") << "#!/bin/sh\necho \"mupdf $*\" >> " << scripts_.dir() << "/mupdf.log\n";
    chmod((plain_ + "/mupdf").c_str(), 0755);
    setenv("TEMP", (scripts_.dir() + "/tmp").c_str(), 1);
    mkdir((scripts_.dir() + "/tmp").c_str(), 0755);
  }
  void TearDown() override {
    player_.Stop();
    server_.Stop();
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    X11Test::TearDown();
  }
  // Starts the back end with the environment set now.
  void StartPlayer() {
    player_.Stop();
    ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
    ASSERT_TRUE(player_.Send(StreamBuilder().Op(56).Text("Pdf Test Main").Op(254).Text("Ready").bytes()));
    ASSERT_TRUE(player_.WaitForRecord({0x6217}));
  }
  // Sends the request to open the document at a place, then a status text:
  // true when the records came in this order within the time (the status
  // text's record last).
  bool OpenThenStatus(const std::string& path, std::chrono::milliseconds within,
                      const std::vector<std::uint16_t>& before = {}) {
    StreamBuilder b;
    b.Op(70).Byte(static_cast<std::uint8_t>(path.size() + 1 + 5)).Text(path).Text("intro");
    if (!player_.Send(b.bytes())) return false;
    const auto start = std::chrono::steady_clock::now();
    if (!player_.Send(StreamBuilder().Op(254).Text("Next").bytes())) return false;
    if (!before.empty() && !player_.WaitForRecord(before, within)) return false;
    return player_.WaitForRecord({0x6217}, within) && std::chrono::steady_clock::now() - start < within;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  ViewerScripts scripts_;
  Xvfb server_;
  Player player_;
  std::string empty_, plain_;
};

TEST_F(PdfReaderDisplayTest, NoReaderIsReportedAtOnce) {
  setenv("PATH", empty_.c_str(), 1);
  if (!PDF_ViewerProgram().empty()) GTEST_SKIP() << "an Acrobat Reader is installed";
  StartPlayer();
  // The posted message ("Acrobat Reader could not be started, ..."), then
  // the status text.
  EXPECT_TRUE(OpenThenStatus(scripts_.dir() + "/manual.pdf", 5000ms, {0x6222}));
}

TEST_F(PdfReaderDisplayTest, AReaderWithoutThePlugInGetsTheDocumentOnly) {
  setenv("PATH", plain_.c_str(), 1);
  if (PDF_ViewerProgram() != plain_ + "/mupdf") GTEST_SKIP() << "an Acrobat Reader is installed";
  StartPlayer();
  ASSERT_TRUE(OpenThenStatus(scripts_.dir() + "/manual.pdf", 5000ms));
  EXPECT_EQ(scripts_.Log("mupdf"), "mupdf " + scripts_.dir() + "/manual.pdf\n");
}

TEST_F(PdfReaderDisplayTest, ThePlugInsLateConfigurationStopsNothing) {
  setenv("ACROBAT_PATH", scripts_.dir().c_str(), 1);
  setenv("PATH", empty_.c_str(), 1);
  StartPlayer();
  // The next request is answered while the configuration file is missing
  // (it would take 20 seconds of tries to give up).
  ASSERT_TRUE(OpenThenStatus(scripts_.dir() + "/manual.pdf", 5000ms));
  EXPECT_EQ(scripts_.Log("acroread"), "acroread " + scripts_.dir() + "/manual.pdf\n");
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  const std::uint16_t port = ntohs(at.sin_port);
  {
    const std::string config = scripts_.dir() + "/tmp/IPC_UDP_Config.txt";
    std::ofstream(config + ".new") << ((port >> 8) | (port & 0xFF) << 8);
    chmod((config + ".new").c_str(), 0644);
    std::rename((config + ".new").c_str(), config.c_str());
  }
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the command did not reach the plug-in";
  std::vector<std::uint8_t> got(300);
  got.resize(static_cast<std::size_t>(recv(listener, got.data(), got.size(), 0)));
  close(listener);
  ASSERT_GT(got.size(), 13u);
  EXPECT_EQ(got[8], 10);
}

}  // namespace
