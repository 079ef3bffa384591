// The heap list against a real program on QEMU through the GDB back-end:
// tests/views_live/fixtures/heap.elf allocates five blocks with a small
// allocator that keeps the chain headed by KVN_FirstNode, logs each
// allocation in alloc_log, overruns one block's tail guard and stops in
// heap_ready; then it bends the chain into a loop and stops in heap_looped.
// nios2-elf-gdb, on a second QEMU, reads the program's log at heap_ready:
// the listed blocks, sizes and callers must be the logged ones.  Skipped
// when QEMU or nios2-elf-gdb is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_debugger.h"
#include "views/alloclist.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/views_live/fixtures/heap.elf";

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(("timeout 120 " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

struct Logged {
  std::uint32_t data;
  std::uint32_t size;
  std::uint32_t caller;
};

// The program's log as nios2-elf-gdb reads it at heap_ready.
std::vector<Logged> GdbLog(const std::string& dir) {
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kProgram, "-display", "none",
                       "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir + "/qemu-gdb.txt", 60);
  if (!qemu.started() || !peers::WaitForTcp(port)) return {};
  const std::string out =
      Capture("nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
              "' -ex 'break heap_ready' -ex continue -ex 'echo ==count \\n' -ex 'output alloc_count' "
              "-ex 'echo \\n==log\\n' -ex 'x/24wx &alloc_log' -ex kill '" + kProgram + "'");
  std::vector<std::uint32_t> words;
  unsigned count = 0;
  std::istringstream in(out);
  bool inLog = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("==count", 0) == 0) {
      std::string value;
      std::getline(in, value);
      count = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 0));
      continue;
    }
    if (line == "==log") {
      inLog = true;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (!inLog || colon == std::string::npos) continue;
    std::istringstream values(line.substr(colon + 1));
    for (std::string v; values >> v;) words.push_back(static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 16)));
  }
  std::vector<Logged> log;
  for (unsigned i = 0; i < count && 3 * i + 2 < words.size(); ++i)
    log.push_back({words[3 * i], words[3 * i + 1], words[3 * i + 2]});
  return log;
}

class AllocListLiveTest : public QemuDebuggerTest {
 protected:
  static bool WaitStopped() {
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  // Draws until the window's scan is done (complete or stopped).
  static HeapListInfo Scanned(WindowRecord& w) {
    HeapListInfo info;
    for (int pass = 0; pass < 100; ++pass) {
      WIN_DrawAll(1);
      if (ALLOC_WindowInfo(w, &info) && (info.complete || info.stopped)) break;
    }
    return info;
  }
  static std::string Line(WindowRecord& w, int line) {
    std::string s;
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    for (int i = 0; i < w.contentWidth && i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    return s;
  }
  static std::string Printed(const std::string& expression) {
    if (!Run("PRINT " + expression)) return "error " + Key();
    char text[256];
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(AllocListLiveTest, TheListedBlocksAreTheProgramsOwnAllocations) {
  if (!qemugdb::GdbAvailable()) GTEST_SKIP() << "nios2-elf-gdb is not on the path";
  StartOn(kProgram);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<Logged> log = GdbLog(dir_.path());
  ASSERT_EQ(log.size(), 5u) << "gdb's view of alloc_log";

  EMU_ReadRegisters();
  LOAD_RegisterCommands();
  ASSERT_TRUE(Run("Data.LOAD.Elf \"" + kProgram + "\" /NOCODE")) << Key();
  ASSERT_TRUE(Run("Break.Set heap_ready")) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(Run("Data.AllocList")) << Key();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  HeapListInfo info = Scanned(*w);
  ASSERT_TRUE(info.complete);
  ASSERT_EQ(info.rows, 5);
  std::uint64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    const HeapBlockEntry* e = ALLOC_Row(*w, i);
    ASSERT_NE(e, nullptr);
    const Logged& l = log[static_cast<std::size_t>(i)];
    EXPECT_EQ(e->dataStart, l.data) << i;
    EXPECT_EQ(e->size, l.size) << i;
    EXPECT_EQ(e->dataEnd, l.data + l.size - 1) << i;
    EXPECT_EQ(e->caller, l.caller) << i;
    total += l.size;
  }
  EXPECT_EQ(info.total, total);
  // The first three come from make_list, the others from make_buffer; the
  // fourth block's tail guard was overwritten.
  EXPECT_NE(Line(*w, 0).find("make_list"), std::string::npos) << Line(*w, 0);
  EXPECT_NE(Line(*w, 4).find("make_buffer"), std::string::npos) << Line(*w, 4);
  EXPECT_EQ(ALLOC_Row(*w, 3)->errors, kAllocTailError);
  EXPECT_NE(Line(*w, 3).find("ERROR TAIL "), std::string::npos) << Line(*w, 3);
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(ALLOC_Row(*w, i)->errors, 0u) << i;
  EXPECT_EQ(Printed("D.AL.ERRORS()"), "1");

  // The looped chain: the scan stops at the first block met again.
  ASSERT_TRUE(Run("Break.Set heap_looped")) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(WaitStopped());
  info = Scanned(*w);
  EXPECT_FALSE(info.complete);
  EXPECT_TRUE(info.stopped);
  EXPECT_EQ(info.stopAddress, log[0].data - 32);
  EXPECT_EQ(info.rows, 5);
}

}  // namespace
