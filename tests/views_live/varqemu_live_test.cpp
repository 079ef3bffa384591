// Var.WRITE of locals on a live target: the real kvnview program, headless
// on the GDB back-end ("KEZ=GDB tcp:127.0.0.1:PORT"), debugs QEMU running
// tests/hll/fixtures/cn.elf with the program's symbols loaded /NOCODE.  It
// sets "Break.Set locals" (the function of cn.c with locals), runs to it
// with "Go", writes locals and expressions over them with Var.WRITE, then
// runs on to a line of the function's body where all of them are set and
// writes them again.  nios2-elf-gdb, on a second QEMU instance, stops at the
// same two addresses and prints the same expressions; every leaf must be
// equal after the number forms are normalised.  ("*ip", "total" and
// "p.x+c_array[2]*2" stand for the "*p", "k" and "p->x + tbl[2]*2" of a
// function add(p, k): cn.c has no such function.)
// Skipped when QEMU, nios2-elf-gdb or the built program is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/var_leaves.h"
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// At the function's first instruction the frame is not built yet: the
// locals are read where the call-frame address puts them (the stack there
// holds zeros), so "*ip" is left out.
const std::vector<std::string> kAtEntry = {"total", "a", "b", "c", "p", "arr", "p.x+c_array[2]*2"};
const std::vector<std::string> kInBody = {"*ip", "total", "p.x+c_array[2]*2", "a", "b", "c", "i",
                                          "p", "arr", "d", "u", "s", "ip"};

// gdb's "-ex" arguments that print each expression plain, /d and /x as
// "format|expression|answer" lines.
std::string GdbPrints(const std::vector<std::string>& expressions) {
  std::string args;
  for (const std::string& e : expressions)
    for (const std::string f : {"", "/d", "/x"})
      args += " -ex 'echo " + f + "|" + e + "|' -ex 'output" + f + " " + e + "' -ex 'echo \\n'";
  return args;
}

TEST(VarQemuLive, LocalsAtTheBreakAreGdbs) {
  const std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  if (!Have("qemu-system-nios2") || !Have("nios2-elf-gdb")) GTEST_SKIP() << "QEMU or nios2-elf-gdb missing";
  peers::TempDir dir;
  {
    std::ofstream out(dir / "t.elf", std::ios::binary);
    out << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf");
  }
  // The address of the body line where every local is set.
  const std::string info = Capture(dir.path(), "nios2-elf-gdb -nx -batch -ex 'info line cn.c:94' t.elf");
  const std::size_t at = info.find("starts at address 0x");
  ASSERT_NE(at, std::string::npos) << info;
  const std::string body = info.substr(at + 18, info.find_first_of(" <", at + 18) - (at + 18));

  // gdb on its own QEMU.
  std::string gdb;
  {
    const int port = peers::FreePort();
    peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir / "t.elf", "-display",
                         "none", "-serial", "none", "-monitor", "none", "-S", "-gdb",
                         "tcp:127.0.0.1:" + std::to_string(port)},
                        dir / "qemu-gdb.txt", 60);
    ASSERT_TRUE(qemu.started());
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
    gdb = Capture(dir.path(), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                                  "' -ex 'break *locals' -ex continue" + GdbPrints(kAtEntry) +
                                  " -ex 'echo ==body==\\n' -ex 'break *" + body + "' -ex continue" +
                                  GdbPrints(kInBody) + " -ex kill t.elf");
  }
  const std::size_t split = gdb.find("==body==");
  ASSERT_NE(split, std::string::npos) << gdb;

  // kvnview on another QEMU.
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir / "t.elf", "-display", "none",
                       "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir / "qemu-kvn.txt", 60);
  ASSERT_TRUE(qemu.started());
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  {
    std::ofstream cfg(dir / "cfg.kvn");
    cfg << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" << port << "\n";
    std::ofstream script(dir / "t.cmm");
    script << "SYStem.Up\n"
              "Data.LOAD.Elf t.elf /NOCODE\n"
              "OPEN #1 out.txt /Create\n"
              "Break.Set locals\n"
              "Go\n"
              "WAIT !STATE.RUN() 10.s\n";
    for (const std::string& e : kAtEntry) script << "Var.WRITE #1 " << e << "\n";
    script << "Break.Set " << body << "\n"
           << "Go\n"
              "WAIT !STATE.RUN() 10.s\n";
    for (const std::string& e : kInBody) script << "Var.WRITE #1 " << e << "\n";
    script << "CLOSE #1\n"
              "QUIT\n";
  }
  peers::Process kvn({"sh", "-c",
                      "cd '" + dir.path() + "' && exec env -u KVNCONFIG -u KVNID KVNSYS='" KVN_BINARY_DIR
                      "/sys' KVNTMP='" + dir.path() + "' '" + program + "' -c cfg.kvn,t.cmm"},
                     dir / "kvnview.txt", 60);
  ASSERT_TRUE(kvn.started());
  int status = 0;
  ASSERT_TRUE(kvn.WaitExit(60000, &status)) << kvn.Output();
  EXPECT_EQ(status, 0) << kvn.Output();

  const std::vector<std::string> ours = Lines(ReadFile(dir / "out.txt"));
  ASSERT_EQ(ours.size(), kAtEntry.size() + kInBody.size()) << ReadFile(dir / "out.txt") << kvn.Output();
  std::vector<std::string> failures;
  const varleaves::Leaves entry = varleaves::ParseGdbFixture(gdb.substr(0, split), &failures);
  const varleaves::Leaves inBody = varleaves::ParseGdbFixture(gdb.substr(split), &failures);
  EXPECT_TRUE(failures.empty()) << failures.front();
  std::size_t n = 0;
  for (const auto* stop : {&kAtEntry, &kInBody}) {
    const varleaves::Leaves& theirs = stop == &kAtEntry ? entry : inBody;
    for (const std::string& e : *stop) {
      const std::string& line = ours[n++];
      varleaves::Leaves leaves;
      EXPECT_TRUE(varleaves::ParseOurs(line, e, leaves)) << e << ": " << line;
      EXPECT_FALSE(leaves.empty()) << e;
      for (const std::string& problem : varleaves::Compare(leaves, theirs, e))
        ADD_FAILURE() << (stop == &kAtEntry ? "at entry " : "in the body ") << e << ": " << problem << "\n  " << line;
    }
  }
}

}  // namespace
