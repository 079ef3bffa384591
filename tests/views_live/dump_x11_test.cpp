// The dump window on a real X server: a child process runs the display back
// end on an Xvfb of its own, connects to QEMU's NIOS II emulator through the
// GDB back-end, fills memory and opens a Data.dump window.  The test takes a
// screenshot of the window (kept as dump_window.xwd in the build directory),
// then changes one long word in the target: the pixels that change must be
// exactly the cells of that group and of its characters.  Skips when QEMU,
// Xvfb or the X fonts are missing.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvgdb.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/peers.h"
#include "tools/hostreg.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
// The X headers last: their macros would clash with names of the headers above.
#include "platform/x11/x11.h"
#include "platform/x11/x11priv.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The X back end is the display of these tests, as the program entry
// registers it.
[[maybe_unused]] const bool g_displayRegistered = (OS_RegisterDisplay(), true);

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu

bool IsDirectory(const char* path) {
  struct stat s {};
  return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

// ---- The child: the program's display and window system -------------------------------------

void Say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) _exit(3);
}

char Wait(int fd) {
  for (;;) {
    X11_DrainEvents();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char c = 0;
      if (read(fd, &c, 1) != 1) return 'q';
      return c;
    }
  }
}

// Lets the display paint what the redraw pass sent.
void Pump() {
  for (int i = 0; i < 20; ++i) {
    X11_FlushPendingInput();
    X11_WaitEvent(-1, 20);
    X11_DrainEvents();
  }
}

// One update of the windows, as the main loop makes it: the draw pass,
// then the rows that changed go to the display.
void Draw() {
  WIN_DrawAll(1);
  WIN_RefreshStatus();
  Pump();
}

bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

[[noreturn]] void Child(int commands, int answers, const std::string& display, int port) {
  setenv("DISPLAY", display.c_str(), 1);
  KVN_ResetAll();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  DRV_SetScreenOff(false);
  X11_Init();
  WIN_Init();
  SCR_Start();
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  DEV_SelectServices();
  GDBRSP_RegisterBackEnd();
  EMU_SelectMessageEntry(kEmuModeGdb);
  EMU_System().systemState = kSysUp;
  EmuMessage* connect = EMU_NewMessage();
  connect->SetCode(1);
  connect->SetSub(4);
  const std::string text = "tcp:127.0.0.1:" + std::to_string(port);
  std::memcpy(connect->Payload(), text.c_str(), text.size() + 1);
  if (EMU_ExecuteMessage(connect, EMU_LengthWord(144 + static_cast<std::uint32_t>(text.size()) + 1, 200), 16) != 1) {
    Say(answers, "error connect");
    _exit(1);
  }
  char line[160];
  std::snprintf(line, sizeof line, "Data.Set D:0x%x--0x%x %%Long 0x11223344", kRam, kRam + 0xFFF);
  if (!Run(line)) {
    Say(answers, "error fill");
    _exit(1);
  }
  std::snprintf(line, sizeof line, "Data.dump D:0x%x /Long", kRam);
  if (!Run(line) || !WIN_At(0)) {
    Say(answers, "error dump");
    _exit(1);
  }
  const int number = WIN_At(0)->number;
  Draw();
  XWindowRecord* rec = X11_LiveWindow(number);
  if (!rec) {
    Say(answers, "error window");
    _exit(1);
  }
  char ready[160];
  const auto windowOf = [](Widget w) -> unsigned long { return w && XtIsRealized(w) ? XtWindow(w) : 0; };
  std::snprintf(ready, sizeof ready, "ready %lu %lu %u %u", windowOf(rec->pane), windowOf(rec->shell), rec->cellWidth,
                rec->cellHeight);
  Say(answers, ready);
  while (char c = Wait(commands)) {
    if (c == 'c') {
      // The fourth group of the first line.
      std::snprintf(line, sizeof line, "Data.Set D:0x%x %%Long 0x99AABBCC", kRam + 12);
      Run(line);
      Draw();
      Say(answers, "changed");
    } else {
      break;
    }
  }
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(0);
  EMU_ExecuteMessage(m, EMU_LengthWord(16, 144), 16);
  _exit(0);
}

// ---- The test ----------------------------------------------------------------------------------

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Image Grab(const std::string& display, unsigned long window) {
  Image image;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return image;
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, window, &a)) {
    XImage* x = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
    if (x) {
      image.width = a.width;
      image.height = a.height;
      image.pixels.resize(static_cast<std::size_t>(a.width) * a.height);
      for (int y = 0; y < a.height; ++y)
        for (int i = 0; i < a.width; ++i) image.pixels[static_cast<std::size_t>(y) * a.width + i] = XGetPixel(x, i, y);
      XDestroyImage(x);
    }
  }
  XCloseDisplay(d);
  return image;
}

class DumpX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    if (!peers::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!IsDirectory("/usr/share/fonts/X11/misc")) GTEST_SKIP() << "the X fonts are not installed";
  }
  void TearDown() override {
    if (child_ > 0) {
      if (commands_ >= 0 && write(commands_, "q", 1) < 0) {
      }
      for (int i = 0; i < 300 && waitpid(child_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(child_, nullptr, WNOHANG) == 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
      }
    }
    if (commands_ >= 0) close(commands_);
    if (answers_ >= 0) close(answers_);
  }

  // The process that holds an X server's lock file.
  static pid_t LockOwner(const std::string& lock) {
    std::ifstream in(lock);
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : -1;
  }
  bool StartXvfb() {
    std::string fonts = KVN_SOURCE_DIR "/sys/fonts";
    for (const char* d : {"/usr/share/fonts/X11/misc", "/usr/share/fonts/X11/75dpi", "/usr/share/fonts/X11/100dpi"})
      if (IsDirectory(d)) fonts += std::string(",") + d;
    fonts += ",built-ins";
    for (int n = 140; n < 200; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
      xvfb_ = std::make_unique<peers::Process>(
          std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                   "-fp", fonts, "-noreset"},
          dir_ / "xvfb.out", 300);
      // Another test may have started its server on the same number at the
      // same time: the display is ours only when the lock names our server.
      if (peers::WaitForFile(socket) && LockOwner(lock) == xvfb_->ProgramPid()) {
        display_ = ":" + std::to_string(n);
        return true;
      }
      xvfb_.reset();
    }
    return false;
  }

  std::string ReadLine() {
    std::string line;
    for (int waited = 0; waited < 30000;) {
      pollfd p{answers_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        waited += 100;
        continue;
      }
      char c = 0;
      if (read(answers_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  peers::TempDir dir_;
  std::unique_ptr<peers::Process> xvfb_;
  std::unique_ptr<peers::Process> qemu_;
  std::string display_;
  pid_t child_ = -1;
  int commands_ = -1;
  int answers_ = -1;
};

TEST_F(DumpX11Test, TheWindowShowsTheTargetsBytes) {
  ASSERT_TRUE(StartXvfb());
  const std::string bin = dir_ / "prog.bin";
  std::FILE* f = std::fopen(bin.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("\0\0\0\0", 1, 4, f);
  std::fclose(f);
  const int port = peers::FreePort();
  qemu_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", bin, "-S", "-display",
                               "none", "-serial", "none", "-monitor", "none", "-gdb",
                               "tcp:127.0.0.1:" + std::to_string(port)},
      dir_ / "qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu_->Output();

  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  std::fflush(nullptr);
  child_ = fork();
  ASSERT_GE(child_, 0);
  if (child_ == 0) {
    close(down[1]);
    close(up[0]);
    Child(down[0], up[1], display_, port);
  }
  close(down[0]);
  close(up[1]);
  commands_ = down[1];
  answers_ = up[0];

  std::string ready = ReadLine();
  if (ready.empty()) {
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      ready = "the child ended with status " + std::to_string(status);
    }
  }
  unsigned long pane = 0, shell = 0;
  unsigned cellWidth = 0, cellHeight = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready %lu %lu %u %u", &pane, &shell, &cellWidth, &cellHeight), 4) << ready;
  ASSERT_NE(pane, 0u) << ready;
  ASSERT_GT(cellWidth, 0u);
  ASSERT_GT(cellHeight, 0u);

  // The screenshot, kept for people to look at.
  peers::Process xwd({"xwd", "-display", display_, "-id", std::to_string(shell), "-out",
                      KVN_BINARY_DIR "/dump_window.xwd"},
                     dir_ / "xwd.out", 30);
  if (xwd.started()) xwd.WaitExit(20000);

  const Image before = Grab(display_, pane);
  ASSERT_GT(before.width, 0);
  // The window shows text: its pixels are not all of one colour.
  std::set<unsigned long> colours(before.pixels.begin(), before.pixels.end());
  EXPECT_GE(colours.size(), 2u);

  ASSERT_EQ(write(commands_, "c", 1), 1);
  ASSERT_EQ(ReadLine(), "changed");
  const Image after = Grab(display_, pane);
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);

  // The cells whose pixels changed: all in one text line, eight adjacent
  // cells (the hex digits of the group) and the cells of its characters.
  std::set<int> rows;
  std::set<int> columns;
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x)
      if (before.At(x, y) != after.At(x, y)) {
        rows.insert(y / static_cast<int>(cellHeight));
        columns.insert(x / static_cast<int>(cellWidth));
      }
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_GE(columns.size(), 9u);
  ASSERT_LE(columns.size(), 12u);
  std::vector<int> list(columns.begin(), columns.end());
  EXPECT_EQ(list[7] - list[0], 7) << "the hex digits of one group";
  // The characters stand right of the hex column.
  EXPECT_GT(list[8], list[7] + 1);
}

}  // namespace
