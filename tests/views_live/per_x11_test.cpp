// PER.view without a file name on a real X server, as a new user would try
// it: a child process runs the display back end on an Xvfb of its own,
// connects to QEMU's NIOS II emulator (the 10m50-ghrd board, with an MMU)
// through the GDB back-end and opens "PER.view" with the shipped
// sys/pernios.per as the system directory's file.  The program's first
// load is misaligned, so the processor stops (at a breakpoint) in its
// exception handler with the cause and the bad address set.  The status,
// exception and badaddr rows of the window must show the registers of
// QEMU's "info registers".  After
// the status register is written from the debugger, QEMU's monitor shows
// the new value, and the pixels that change are those of the row's value
// and of its PIE field.  The screenshot is kept as per_window.xwd in the
// build directory.  Skips when QEMU, Xvfb or the X fonts are missing.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/drvslot.h"
#include "core/host/file.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/message.h"
#include "drivers/drv.h"
#include "drivers/drvgdb.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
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

// The window's row that starts with the text, and its line number.
std::string RowOf(WindowRecord& w, const std::string& start, int* line) {
  for (int l = 0; l < w.contentHeight && l < 200; ++l) {
    std::string s;
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(l) * w.bufferWidth;
    for (int i = 0; i < w.contentWidth && i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.compare(0, start.size(), start) == 0) {
      if (line) *line = l;
      return s;
    }
  }
  return "";
}

void HostSetting(const std::string& line) {
  std::vector<std::uint8_t> request(line.size() + 4);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
  request[2] = kDrvOpConfig;
  std::memcpy(request.data() + 3, line.c_str(), line.size() + 1);
  std::array<std::uint8_t, 256> reply{};
  DRV_CallSlot(kSlotHost, request, reply);
}

[[noreturn]] void Child(int commands, int answers, const std::string& display, int port, const std::string& sys) {
  setenv("DISPLAY", display.c_str(), 1);
  KVN_ResetAll();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  HostSetting("SYS=" + sys + "/");
  FILE_Init();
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
  // Into the exception handler of the misaligned load.
  if (!Run("Break.Set 0xC8000120") || !Run("Go")) {
    Say(answers, "error go " + std::string(WIN_MessageHelpKey()));
    _exit(1);
  }
  for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  if (EMU_RunState() != 0) {
    Say(answers, "error the target did not stop");
    _exit(1);
  }
  if (!Run("PER.view") || !WIN_At(0)) {
    Say(answers, "error per " + std::string(WIN_MessageHelpKey()));
    _exit(1);
  }
  WindowRecord* w = WIN_At(0);
  const int number = w->number;
  Draw();
  XWindowRecord* rec = X11_LiveWindow(number);
  if (!rec) {
    Say(answers, "error window");
    _exit(1);
  }
  int line = -1;
  const std::string row = RowOf(*w, "status", &line);
  const std::string exception = RowOf(*w, "exception", nullptr);
  const std::string badaddr = RowOf(*w, "badaddr", nullptr);
  char ready[400];
  const auto windowOf = [](Widget x) -> unsigned long { return x && XtIsRealized(x) ? XtWindow(x) : 0; };
  std::snprintf(ready, sizeof ready, "ready %lu %lu %u %u %d|%s", windowOf(rec->pane), windowOf(rec->shell),
                rec->cellWidth, rec->cellHeight, line, row.c_str());
  Say(answers, ready + ("|" + exception + "|" + badaddr));
  while (char c = Wait(commands)) {
    if (c == 'c') {
      Run("Register.Set STATUS 0x00800001");
      Draw();
      Say(answers, "changed|" + RowOf(*WIN_At(0), "status", nullptr));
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

// The window's picture once the drawing has settled: two grabs in a row
// alike (and, given one, unlike the picture before); after ten seconds the
// last grab.
Image Settled(const std::string& display, unsigned long window, const Image* unlike = nullptr) {
  Image last = Grab(display, window);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Image next = Grab(display, window);
    const bool same = next.pixels == last.pixels && next.width == last.width;
    last = std::move(next);
    if (same && (!unlike || last.pixels != unlike->pixels)) break;
  }
  return last;
}

class PerX11Test : public ::testing::Test {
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

// The value of a control register that QEMU's monitor prints in "info
// registers" ("exception=00000018"), upper case.
std::string MonitorRegister(const std::string& path, const std::string& name) {
  peers::Monitor monitor(path);
  if (!monitor.ok()) return "";
  const std::string out = monitor.Command("info registers");
  const std::size_t at = out.find(" " + name + "=");
  if (at == std::string::npos || at + name.size() + 10 > out.size()) return "";
  std::string value = out.substr(at + name.size() + 2, 8);
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return value;
}

// The status value that QEMU's monitor prints in "info registers".
std::string MonitorStatus(const std::string& path) {
  peers::Monitor monitor(path);
  if (!monitor.ok()) return "";
  const std::string out = monitor.Command("info registers");
  const std::size_t at = out.find("status=");
  if (at == std::string::npos || (at > 0 && std::isalpha(static_cast<unsigned char>(out[at - 1])))) {
    // "estatus=" and "bstatus=" also end in "status=": take the one that
    // stands alone.
    for (std::size_t p = out.find("status="); p != std::string::npos; p = out.find("status=", p + 1))
      if (p == 0 || out[p - 1] == ' ') return out.substr(p + 7, 8);
    return "";
  }
  return out.substr(at + 7, 8);
}

TEST_F(PerX11Test, TheDefaultFileShowsQemusControlRegisters) {
  ASSERT_TRUE(StartXvfb());
  // The system directory holds the shipped file under the processor's name.
  const std::string sys = dir_ / "sys";
  ASSERT_EQ(mkdir(sys.c_str(), 0755), 0);
  {
    std::FILE* in = std::fopen(KVN_SOURCE_DIR "/sys/pernios.per", "rb");
    ASSERT_NE(in, nullptr);
    std::FILE* out = std::fopen((sys + "/pernios.per").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    std::fclose(out);
  }
  const std::string bin = dir_ / "prog.bin";
  std::FILE* f = std::fopen(bin.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // ldw r3, 2(zero): a misaligned load; the exception handler at 0x120 is
  // "br ." (a loop on itself).
  std::string code(0x124, '\0');
  code.replace(0, 4, "\x97\x00\xc0\x00", 4);
  code.replace(0x120, 4, "\x06\xff\x3f\x00", 4);
  std::fwrite(code.data(), 1, code.size(), f);
  std::fclose(f);
  const int port = peers::FreePort();
  const std::string monitorPath = dir_ / "mon.sock";
  qemu_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"qemu-system-nios2", "-M", "10m50-ghrd", "-device",
                               "loader,file=" + bin + ",addr=0x08000000,force-raw=on", "-device",
                               "loader,addr=0xc8000000,cpu-num=0", "-S", "-display", "none", "-serial", "none",
                               "-monitor", "unix:" + monitorPath + ",server,nowait", "-gdb",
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
    Child(down[0], up[1], display_, port, sys);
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
  int line = -1;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready %lu %lu %u %u %d", &pane, &shell, &cellWidth, &cellHeight, &line), 5)
      << ready;
  std::vector<std::string> shown;
  for (std::size_t at = ready.find('|'); at != std::string::npos;) {
    const std::size_t next = ready.find('|', at + 1);
    shown.push_back(ready.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  ASSERT_EQ(shown.size(), 3u) << ready;
  const std::string row = shown[0];
  ASSERT_NE(pane, 0u) << ready;
  ASSERT_GE(line, 0) << ready;

  // The row shows the status register that QEMU reports.
  const std::string status = MonitorStatus(monitorPath);
  ASSERT_EQ(status.size(), 8u);
  std::string upper = status;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(row.substr(0, 18), "status    " + upper) << row;
  EXPECT_NE(row.find(" PIE off"), std::string::npos) << row;
  // The cause and the bad address of the misaligned load, as QEMU shows them.
  const std::string exception = MonitorRegister(monitorPath, "exception");
  const std::string badaddr = MonitorRegister(monitorPath, "badaddr");
  ASSERT_EQ(exception, "00000018");
  ASSERT_EQ(badaddr, "00000002");
  EXPECT_EQ(shown[1].substr(0, 18), "exception " + exception) << shown[1];
  EXPECT_NE(shown[1].find(" CAUSE 06"), std::string::npos) << shown[1];
  EXPECT_EQ(shown[2].substr(0, 18), "badaddr   " + badaddr) << shown[2];

  peers::Process xwd({"xwd", "-display", display_, "-id", std::to_string(shell), "-out",
                      KVN_BINARY_DIR "/per_window.xwd"},
                     dir_ / "xwd.out", 30);
  if (xwd.started()) xwd.WaitExit(20000);

  const Image before = Settled(display_, pane);
  ASSERT_GT(before.width, 0);
  ASSERT_EQ(write(commands_, "c", 1), 1);
  const std::string changed = ReadLine();
  ASSERT_EQ(changed.substr(0, 8), "changed|") << changed;
  EXPECT_EQ(changed.substr(8, 18), "status    00800001") << changed;
  EXPECT_EQ(MonitorStatus(monitorPath), "00800001");
  const Image after = Settled(display_, pane, &before);
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);
  // Only the status row changes: its last hex digit and the PIE text.
  std::set<int> rows;
  std::set<int> columns;
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x)
      if (before.At(x, y) != after.At(x, y)) {
        rows.insert(y / static_cast<int>(cellHeight));
        columns.insert(x / static_cast<int>(cellWidth));
      }
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_FALSE(columns.empty());
  // The value's last digit stands at column 17 (the name width 10, eight
  // digits); the PIE text right of it.
  EXPECT_EQ(*columns.begin(), 17);
  EXPECT_GT(*columns.rbegin(), 17);
}

}  // namespace
