// The X back end repainting a 160 x 60 window of mixed attributes from a
// recorded row stream (bench/paint_stream.h) on an Xvfb of its own, the
// measure that kvnview-win's painter (bench/paint_win.cpp, under wine) is
// held to: within twice this time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/paint_stream.h"
#include "bench/setup_failure.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "platform/x11/x11.h"
#include "platform/x11/x11priv.h"
#include "tools/hostreg.h"

namespace {

// An Xvfb for the benchmark, with the fixed fonts and their kvn aliases.
class Server {
 public:
  Server() {
    int fds[2];
    if (pipe(fds) != 0) BENCH_SetUpFailed("no pipe for Xvfb");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      const std::string fonts = std::string(KVN_SOURCE_DIR) +
                                "/sys/fonts,/usr/share/fonts/X11/misc,/usr/share/fonts/X11/75dpi,"
                                "/usr/share/fonts/X11/100dpi,built-ins";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-fp",
             fonts.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) BENCH_SetUpFailed("Xvfb did not start (xvfb and the X fonts are needed)");
    display_ = ":" + number;
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void BM_RepaintWindow(benchmark::State& state) {
  static Server server;
  setenv("DISPLAY", server.Display().c_str(), 1);
  KVN_ResetAll();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  DRV_SetScreenOff(false);
  X11_Init();
  X11Session& s = X11_Session();
  if (!s.display) BENCH_SetUpFailed("the display back end did not open " + server.Display());
  const X11Metrics& m = X11_Metrics();
  const Window window = XCreateSimpleWindow(s.display, s.root, 0, 0, static_cast<unsigned>(paintbench::kColumns * m.cellWidth),
                                            static_cast<unsigned>(paintbench::kLines * m.cellHeight), 0, 0, 0);
  XMapWindow(s.display, window);
  XSync(s.display, False);
  const std::vector<std::uint8_t> stream = paintbench::Stream();
  for (auto _ : state) {
    X11_BeginPaint(window, -1, m.cellWidth, m.cellHeight);
    const std::size_t end = X11_PaintRows(stream, 0);
    // The picture is on the server once the server answered.
    XSync(s.display, False);
    if (end != stream.size()) BENCH_SetUpFailed("the stream was not read to its end");
  }
  XDestroyWindow(s.display, window);
  XSync(s.display, False);
}
BENCHMARK(BM_RepaintWindow)->Unit(benchmark::kMillisecond);

}  // namespace
