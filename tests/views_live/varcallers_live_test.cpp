// Caller frames of an optimised program on a live target: the real kvnview
// program, headless on the GDB back-end, debugs QEMU running
// tests/views/fixtures/callers.elf (callers.c at -O2, make_callers.sh),
// stopped where nios2-elf-gdb's "break callers.c:15" stops on a second QEMU
// instance: walk at the depth its variable limit gives.  At depth 3 the
// backtrace window (printed with WINPRINT) and Var.View after each
// Register.Up (written with Var.EXPORT) show the arguments and locals that
// gdb's "bt full" shows with a value, with that value, and no value where
// gdb says <optimized out>; the same for the program built without
// -gstrict-dwarf, where gdb shows values at the functions' entry.  At
// depth 10, WINPRT /ALL of the frame window holds every frame of gdb's
// backtrace.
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

constexpr const char* kOptimizedOut = "<optimized out>";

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
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct GdbVariable {
  std::string name;
  std::string value;
  bool available() const { return value != kOptimizedOut; }
};
struct GdbFrame {
  std::string function;
  std::vector<GdbVariable> args;
  std::vector<GdbVariable> locals;
};

// The frames of gdb's "bt full": "#N  [0x... in ]f (a=1, b=<optimized out>)
// at ..." and the locals below, "        name = value".
std::vector<GdbFrame> ParseBacktrace(const std::string& text) {
  const std::regex frame(R"(^#\d+\s+(?:0x[0-9a-f]+ in )?(\w+) \((.*)\)( at .*)?$)");
  const std::regex local(R"(^        (\w+) = (.*)$)");
  std::vector<GdbFrame> frames;
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, frame)) {
      GdbFrame f;
      f.function = m[1];
      std::string args = m[2];
      for (std::size_t at = 0; at < args.size();) {
        std::size_t end = args.find(", ", at);
        if (end == std::string::npos) end = args.size();
        const std::string arg = args.substr(at, end - at);
        const std::size_t eq = arg.find('=');
        // "seed=seed@entry=23": the value at the function's entry.
        const std::size_t entry = arg.find("@entry=");
        if (entry != std::string::npos)
          f.args.push_back({arg.substr(0, eq), arg.substr(entry + 7)});
        else if (eq != std::string::npos)
          f.args.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
        at = end + 2;
      }
      frames.push_back(f);
    } else if (!frames.empty() && std::regex_match(line, m, local)) {
      frames.back().locals.push_back({m[1], m[2]});
    }
  }
  return frames;
}

// The left column of a frame's first line: its level and two blanks.
std::string Mark(std::size_t level) {
  char mark[16];
  std::snprintf(mark, sizeof mark, "-%02u  ", static_cast<unsigned>(level));
  return mark;
}

peers::Process StartQemu(const peers::TempDir& dir, int port, const std::string& log) {
  return peers::Process({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir / "t.elf", "-display",
                         "none", "-serial", "none", "-monitor", "none", "-S", "-gdb",
                         "tcp:127.0.0.1:" + std::to_string(port)},
                        dir / log, 60);
}

// gdb's "bt full" at the stop in walk with its depth limit, and the stop's
// address.
std::string GdbBacktrace(const peers::TempDir& dir, int limit, std::string* stop) {
  const int port = peers::FreePort();
  peers::Process qemu = StartQemu(dir, port, "qemu-gdb.txt");
  if (!qemu.started() || !peers::WaitForTcp(port)) return {};
  const std::string gdb = Capture(dir.path(), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" +
                                                  std::to_string(port) + "' -ex 'set var limit=" +
                                                  std::to_string(limit) +
                                                  "' -ex 'break callers.c:15' -ex continue"
                                                  " -ex 'printf \"stop=%x\\n\", $pc' -ex 'bt full' -ex kill t.elf");
  const std::size_t at = gdb.find("stop=");
  if (at != std::string::npos) *stop = gdb.substr(at + 5, gdb.find('\n', at) - at - 5);
  return gdb;
}

// Runs kvnview on the GDB back-end against a fresh QEMU: the program
// stopped as gdb stopped it, then the script body; false when it does not
// end with 0.
bool RunKvn(const peers::TempDir& dir, int limit, const std::string& stop, const std::string& body,
            std::string* output) {
  const int port = peers::FreePort();
  peers::Process qemu = StartQemu(dir, port, "qemu-kvn.txt");
  if (!qemu.started() || !peers::WaitForTcp(port)) return false;
  const std::string program = KVN_BINARY_DIR "/kvnview";
  {
    std::ofstream cfg(dir / "cfg.kvn");
    cfg << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" << port << "\n";
    std::ofstream script(dir / "t.cmm");
    script << "ON ERROR GOTO failed\n"
              "SYStem.Up\n"
              "Data.LOAD.Elf t.elf /NOCODE /StripPATH /SOURCEPATH\n"
              "Var.Assign limit="
           << limit
           << ".\n"
              "Break.Set P:0x"
           << stop
           << "\n"
              "Go\n"
              "WAIT !STATE.RUN() 10.s\n"
              "Break.Delete\n"
           << body
           << "QUIT 0\n"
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

class VarCallersLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(KVN_BINARY_DIR "/kvnview", X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
    if (!Have("qemu-system-nios2") || !Have("nios2-elf-gdb")) GTEST_SKIP() << "QEMU or nios2-elf-gdb missing";
    Use("callers.elf");
    std::ofstream source(dir_ / "callers.c", std::ios::binary);
    source << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/callers.c");
  }
  // The program that QEMU runs and kvnview loads.
  void Use(const std::string& elf) {
    std::ofstream out(dir_ / "t.elf", std::ios::binary | std::ios::trunc);
    out << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + elf);
  }
  void CheckFramesAndRegisterUp();
  peers::TempDir dir_;
};

void VarCallersLive::CheckFramesAndRegisterUp() {
  std::string stop;
  const std::string gdb = GdbBacktrace(dir_, 3, &stop);
  const std::vector<GdbFrame> frames = ParseBacktrace(gdb);
  ASSERT_EQ(frames.size(), 5u) << gdb;
  ASSERT_FALSE(stop.empty()) << gdb;
  // The frame window, then Var.View of each walk frame's variables and an
  // expression of them, one file per level.
  std::string body = "WINPOS , , 100. 50.\nWINPRINT.Var.Frame /Args\n";
  for (int level = 0; level < 4; ++level) {
    if (level > 0) body += "Register.Up\n";
    body += "Var.EXPORT up" + std::to_string(level) + ".csv depth seed mixed got depth*100.+mixed\n";
  }
  std::string output;
  ASSERT_TRUE(RunKvn(dir_, 3, stop, body, &output)) << output;

  // Var.Frame /Args: one line per frame, "walk(depth = 2, ?)" where gdb
  // shows no value.
  const std::vector<std::string> window = Lines(ReadFile(dir_ / "kvn.lst"));
  ASSERT_GE(window.size(), frames.size()) << ReadFile(dir_ / "kvn.lst");
  for (std::size_t level = 0; level < frames.size(); ++level) {
    SCOPED_TRACE(level);
    const GdbFrame& f = frames[level];
    std::string expected = f.function + "(";
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      if (i) expected += ", ";
      expected += f.args[i].available() ? f.args[i].name + " = " + f.args[i].value : "?";
    }
    expected += ")";
    EXPECT_EQ(window[level], Mark(level) + expected) << ReadFile(dir_ / "kvn.lst") << gdb;
  }
  // Var.View in each walk frame: gdb's values, "?" for no value, and the
  // expression of the frame's depth and mixed.
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const GdbFrame& f = frames[static_cast<std::size_t>(level)];
    ASSERT_EQ(f.args.size(), 2u) << gdb;
    ASSERT_EQ(f.locals.size(), 2u) << gdb;
    const std::string csv = ReadFile(dir_ / ("up" + std::to_string(level) + ".csv"));
    const std::vector<std::string> rows = Lines(csv);
    ASSERT_EQ(rows.size(), 5u) << csv;
    const GdbVariable all[] = {f.args[0], f.args[1], f.locals[0], f.locals[1]};
    for (std::size_t i = 0; i < 4; ++i) {
      const GdbVariable& v = all[i];
      const std::string value = v.available() ? v.value : "\"?\"";
      EXPECT_NE(rows[i].find("\"" + v.name + "\""), std::string::npos) << csv;
      EXPECT_EQ(rows[i].substr(rows[i].rfind(',') + 1), value) << csv << gdb;
    }
    const int expression = std::stoi(f.args[0].value) * 100 + std::stoi(f.locals[0].value);
    EXPECT_EQ(rows[4].substr(rows[4].rfind(',') + 1), std::to_string(expression)) << csv;
  }
}

TEST_F(VarCallersLive, EachCallerShowsGdbsValuesInTheFrameWindowAndAfterRegisterUp) { CheckFramesAndRegisterUp(); }

// The same program without -gstrict-dwarf (callers_plain.elf): a caller's
// seed has only its value at the function's entry, which gdb and kvnview
// find through the call site of the caller's own caller.
TEST_F(VarCallersLive, EachCallerShowsGdbsEntryValues) {
  Use("callers_plain.elf");
  CheckFramesAndRegisterUp();
}

TEST_F(VarCallersLive, WinPrtAllHoldsEveryFrameOfATenDeepChain) {
  std::string stop;
  const std::string gdb = GdbBacktrace(dir_, 10, &stop);
  const std::vector<GdbFrame> frames = ParseBacktrace(gdb);
  // walk at depths 10 down to 0, then main.
  ASSERT_EQ(frames.size(), 12u) << gdb;
  std::string output;
  ASSERT_TRUE(RunKvn(dir_, 10, stop,
                     "WINPOS , , , , , , frames\n"
                     "Var.Frame /Locals /Caller\n"
                     "WINPRT frames /ALL\n",
                     &output))
      << output;
  const std::string text = ReadFile(dir_ / "kvn.lst");
  std::size_t at = 0;
  for (std::size_t level = 0; level < frames.size(); ++level) {
    SCOPED_TRACE(level);
    const std::size_t line = text.find(Mark(level) + frames[level].function + "(", at);
    ASSERT_NE(line, std::string::npos) << Mark(level) << "\n" << text;
    if (frames[level].function == "walk") {
      // The depth of this frame, before the next one begins.
      const std::size_t depth = text.find("depth = " + frames[level].args[0].value + ",", line);
      EXPECT_LT(depth, text.find(Mark(level + 1), line)) << text << gdb;
    }
    at = line + 1;
  }
  EXPECT_NE(text.find("end of frame", at), std::string::npos) << text;
}

}  // namespace
