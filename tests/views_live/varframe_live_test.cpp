// Stack frames on a live target: the real kvnview program, headless on the
// GDB back-end, debugs QEMU running tests/views/fixtures/frames.elf (main
// calls add(&g, 4)) and stops where nios2-elf-gdb's "break add" stops, on a
// second QEMU instance.  The Var.Frame /Locals /Caller window, printed with
// WINPRINT, shows add with p and k as gdb's "bt" does, then main with the
// source line of the call; after Register.Up the PC is that of gdb's frame
// 1; Go.Up stops where gdb's "finish" does.
// A second program, tests/views/fixtures/nested.c, stops in inner, a GNU C
// nested function, once called by its enclosing outer and once through
// via: outer's b, read in inner's frame, has gdb's value and address, and
// Var.Local shows inner and then outer with b.
// Skipped when QEMU, nios2-elf-gdb or the built program is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peers.h"

namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Capture(const std::string& dir, const std::string& command) {
  std::string out;
  FILE* p = popen(("cd '" + dir + "' && timeout 60 " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of "name=0x..." in gdb's output ("" when missing).
std::string After(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  std::size_t end = at + marker.size();
  while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(at + marker.size(), end - at - marker.size());
}

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

peers::Process StartQemu(const peers::TempDir& dir, int port, const std::string& log) {
  return peers::Process({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir / "t.elf", "-display",
                         "none", "-serial", "none", "-monitor", "none", "-S", "-gdb",
                         "tcp:127.0.0.1:" + std::to_string(port)},
                        dir / log, 60);
}

TEST(VarFrameLive, TheBacktraceRegisterUpAndGoUpAreGdbs) {
  const std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  if (!Have("qemu-system-nios2") || !Have("nios2-elf-gdb")) GTEST_SKIP() << "QEMU or nios2-elf-gdb missing";
  peers::TempDir dir;
  {
    std::ofstream out(dir / "t.elf", std::ios::binary);
    out << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/frames.elf");
    std::ofstream source(dir / "frames.c", std::ios::binary);
    source << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/frames.c");
  }
  // gdb: the stop of "break add", its backtrace, frame 1's PC and where
  // "finish" returns to.
  std::string gdb;
  {
    const int port = peers::FreePort();
    peers::Process qemu = StartQemu(dir, port, "qemu-gdb.txt");
    ASSERT_TRUE(qemu.started());
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
    gdb = Capture(dir.path(), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                                  "' -ex 'break add' -ex continue -ex 'printf \"stop=%x\\n\", $pc' -ex bt"
                                  " -ex 'frame 1' -ex 'printf \"frame1=%x\\n\", $pc' -ex 'frame 0' -ex finish"
                                  " -ex 'printf \"finish=%x\\n\", $pc' -ex kill t.elf");
  }
  const std::string stop = After(gdb, "stop="), frame1 = After(gdb, "frame1="), finish = After(gdb, "finish=");
  ASSERT_FALSE(stop.empty() || frame1.empty() || finish.empty()) << gdb;
  // "#0  add (p=0x10001134 <g>, k=4) at ..." and "#1  0x... in main () at ...".
  const std::regex frame0(R"(#0\s+add \(p=0x([0-9a-f]+)[^,]*, k=(-?\d+)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(gdb, m, frame0)) << gdb;
  const std::uint32_t p = Hex(m[1]);
  const std::string k = m[2];
  ASSERT_NE(gdb.find("#1  0x"), std::string::npos) << gdb;
  ASSERT_NE(gdb.find(" in main ()"), std::string::npos) << gdb;

  // kvnview on another QEMU, stopped at the same address.
  const int port = peers::FreePort();
  peers::Process qemu = StartQemu(dir, port, "qemu-kvn.txt");
  ASSERT_TRUE(qemu.started());
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  {
    std::ofstream cfg(dir / "cfg.kvn");
    cfg << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" << port << "\n";
    std::ofstream script(dir / "t.cmm");
    script << "ON ERROR GOTO failed\n"
              "SYStem.Up\n"
              "Data.LOAD.Elf t.elf /NOCODE /StripPATH /SOURCEPATH\n"
              "OPEN #1 out.txt /Create\n"
              "Break.Set P:0x"
           << stop
           << "\n"
              "Go\n"
              "WAIT !STATE.RUN() 10.s\n"
              "Break.Delete\n"
              "WINPOS , , 100. 30.\n"
              "WINPRINT.Var.Frame /Locals /Caller\n"
              "Register.Up\n"
              "WRITE #1 \"up=\" FORMAT.HEX(8.,Register(PC))\n"
              "Register.Down\n"
              "Go.Up\n"
              "WAIT !STATE.RUN() 10.s\n"
              "WRITE #1 \"goup=\" FORMAT.HEX(8.,Register(PC))\n"
              "CLOSE #1\n"
              "QUIT 0\n"
              "failed:\n"
              "QUIT 4\n";
  }
  peers::Process kvn({"sh", "-c",
                      "cd '" + dir.path() + "' && exec env -u KVNCONFIG -u KVNID KVNSYS='" KVN_BINARY_DIR
                      "/sys' KVNTMP='" + dir.path() + "' '" + program + "' -c cfg.kvn,t.cmm"},
                     dir / "kvnview.txt", 60);
  ASSERT_TRUE(kvn.started());
  int status = 0;
  ASSERT_TRUE(kvn.WaitExit(60000, &status)) << kvn.Output();
  EXPECT_EQ(status, 0) << kvn.Output();

  const std::string out = ReadFile(dir / "out.txt");
  EXPECT_EQ(Hex(After(out, "up=")), Hex(frame1)) << out << gdb;
  EXPECT_EQ(Hex(After(out, "goup=")), Hex(finish)) << out << gdb;

  // The window: add with p and k as gdb shows them (one per line, the
  // tree option of the locals), its local sum, then main and the call.
  const std::string window = ReadFile(dir / "kvn.lst");
  char pText[32];
  std::snprintf(pText, sizeof pText, "p = 0x%08X", p);
  const std::size_t add = window.find("add(");
  const std::size_t pAt = window.find(pText);
  const std::size_t kAt = window.find("k = " + k + ")");
  const std::size_t main = window.find("main()");
  const std::size_t call = window.find("r = add(&g, 4);");
  for (std::size_t at : {add, pAt, kAt, main, call}) EXPECT_NE(at, std::string::npos) << window << gdb;
  EXPECT_TRUE(add < pAt && pAt < kAt && kAt < main && main < call) << window;
}

// Runs kvnview on the GDB back-end against QEMU on port with the script
// body after the load of t.elf; false when it does not end with 0.
bool RunKvn(const peers::TempDir& dir, int port, const std::string& body, std::string* output) {
  const std::string program = KVN_BINARY_DIR "/kvnview";
  {
    std::ofstream cfg(dir / "cfg.kvn");
    cfg << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" << port << "\n";
    std::ofstream script(dir / "t.cmm");
    script << "ON ERROR GOTO failed\n"
              "SYStem.Up\n"
              "Data.LOAD.Elf t.elf /NOCODE /StripPATH /SOURCEPATH\n"
              "OPEN #1 out.txt /Create\n"
           << body
           << "CLOSE #1\n"
              "QUIT 0\n"
              "failed:\n"
              "QUIT 4\n";
  }
  peers::Process kvn({"sh", "-c",
                      "cd '" + dir.path() + "' && exec env -u KVNCONFIG -u KVNID KVNSYS='" KVN_BINARY_DIR
                      "/sys' KVNTMP='" + dir.path() + "' '" + program + "' -c cfg.kvn,t.cmm"},
                     dir / "kvnview.txt", 60);
  if (!kvn.started()) return false;
  int status = 0;
  const bool ended = kvn.WaitExit(60000, &status);
  *output = kvn.Output();
  return ended && status == 0;
}

TEST(VarFrameLive, ANestedFunctionSeesItsEnclosingFunctionsLocalAsGdb) {
  if (access(KVN_BINARY_DIR "/kvnview", X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  if (!Have("qemu-system-nios2") || !Have("nios2-elf-gdb")) GTEST_SKIP() << "QEMU or nios2-elf-gdb missing";
  peers::TempDir dir;
  {
    std::ofstream out(dir / "t.elf", std::ios::binary);
    out << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/nested.elf");
    std::ofstream source(dir / "nested.c", std::ios::binary);
    source << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/nested.c");
  }
  // gdb: both stops at the line in inner, with b and its address there.
  std::string gdb;
  {
    const int port = peers::FreePort();
    peers::Process qemu = StartQemu(dir, port, "qemu-gdb.txt");
    ASSERT_TRUE(qemu.started());
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
    const std::string stop = " -ex continue -ex 'printf \"stop=%x b=%x at=%x;\\n\", $pc, b, &b'";
    gdb = Capture(dir.path(), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                                  "' -ex 'break nested.c:11'" + stop + stop + " -ex kill t.elf");
  }
  const std::regex stopLine(R"(stop=([0-9a-f]+) b=([0-9a-f]+) at=([0-9a-f]+);)", std::regex::icase);
  std::vector<std::smatch> stops;
  for (auto it = std::sregex_iterator(gdb.begin(), gdb.end(), stopLine); it != std::sregex_iterator(); ++it)
    stops.push_back(*it);
  ASSERT_EQ(stops.size(), 2u) << gdb;

  const int port = peers::FreePort();
  peers::Process qemu = StartQemu(dir, port, "qemu-kvn.txt");
  ASSERT_TRUE(qemu.started());
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  const std::string b = "\\nested\\outer\\b";
  std::string atStop = "Go\n"
                       "WAIT !STATE.RUN() 10.s\n"
                       "WRITE #1 \"stop=\" FORMAT.HEX(8.,Register(PC)) \" b=\" FORMAT.HEX(8.,V.VALUE(" + b +
                       ")) \" at=\" FORMAT.HEX(8.,ADDRESS.OFFSET(V.ADDRESS(" + b + "))) \";\"\n";
  std::string output;
  ASSERT_TRUE(RunKvn(dir, port,
                     "Break.Set P:0x" + stops[0][1].str() + "\n" + atStop + atStop +
                         "WINPOS , , 100. 30.\n"
                         "WINPRINT.Var.Local\n",
                     &output))
      << output;
  const std::string out = ReadFile(dir / "out.txt");
  std::vector<std::smatch> kvnStops;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), stopLine); it != std::sregex_iterator(); ++it)
    kvnStops.push_back(*it);
  ASSERT_EQ(kvnStops.size(), 2u) << out;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    for (int field = 1; field <= 3; ++field)
      EXPECT_EQ(Hex(kvnStops[i][field].str()), Hex(stops[i][field].str())) << out << gdb;
  }
  // Stopped in inner called through via: outer's frame, via left out.
  const std::string window = ReadFile(dir / "kvn.lst");
  const std::size_t inner = window.find("inner("), outer = window.find("outer(");
  const std::size_t value = window.find("b = " + std::to_string(Hex(stops[1][2].str())));
  for (std::size_t at : {inner, outer, value}) EXPECT_NE(at, std::string::npos) << window;
  EXPECT_TRUE(inner < outer && outer < value) << window;
  EXPECT_EQ(window.find("via"), std::string::npos) << window;
}

}  // namespace
