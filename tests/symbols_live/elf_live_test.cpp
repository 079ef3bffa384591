// The ELF loader against the NIOS II cross tools and QEMU: the fixture
// program is built afresh with nios2-elf-gcc; its symbols, sizes, segments
// and the functions of its code addresses as loaded agree with nios2-elf-nm,
// -readelf and -addr2line, a wildcard pattern collects what nm and grep
// find, and its result at the final break is the r2 that nios2-elf-gdb reads
// from QEMU at the same place.  A test whose tools are missing is skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"
#include "tests/support/peers.h"


namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command in dir and returns its standard output.
std::string Capture(const std::string& dir, const std::string& command) {
  std::string out;
  FILE* p = popen(("cd '" + dir + "' && timeout 60 " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

class ElfLive : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    for (const char* tool : {"nios2-elf-gcc", "nios2-elf-nm", "nios2-elf-readelf", "nios2-elf-addr2line"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not on the path";
    SYM_Init();
    Up();
    const std::string source = Fixture("elf/");
    Capture(Path(""), "nios2-elf-gcc -gdwarf-3 -O0 -ffreestanding -nostdlib -Wl,-N -Wl,-Ttext=0x10000000 -Wl,-e,_start "
                      "-o t.elf " + source + "start.s " + source + "t.c");
    ASSERT_FALSE(Read("t.elf").empty());
    ASSERT_EQ(Cmd("Data.LOAD.Elf @t.elf"), "") << Message();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(ElfLive, SymbolsSegmentsAndFunctionsAgreeWithTheTools) {
  // nm -S: every symbol with its start and size.
  std::istringstream nm(Capture(Path(""), "nios2-elf-nm -S -n t.elf"));
  int symbols = 0;
  for (std::string line; std::getline(nm, line);) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    const SymbolRecord* r = SYM_ResolveSymbolPath(w.back().c_str());
    ASSERT_NE(r, nullptr) << line;
    EXPECT_EQ(r->start, std::stoul(w[0], nullptr, 16)) << line;
    if (w.size() == 4) {
      EXPECT_EQ(r->end - r->start + 1, std::stoul(w[1], nullptr, 16)) << line;
    }
    ++symbols;
  }
  EXPECT_GT(symbols, 0);
  // readelf -l: the bytes of the loadable segments.
  std::istringstream segments(Capture(Path(""), "nios2-elf-readelf -l -W t.elf"));
  std::uint64_t total = 0;
  for (std::string line; std::getline(segments, line);) {
    std::istringstream f(line);
    std::string type, offset, virt, phys, size;
    if (f >> type >> offset >> virt >> phys >> size && type == "LOAD") total += std::stoul(size, nullptr, 16);
  }
  EXPECT_EQ(SYM_LoadedBytes(), total);
  // addr2line -f: the function of every code address.
  const RangeRecord* text = SYM_ResolveSectionPath(".text");
  ASSERT_NE(text, nullptr);
  std::string addresses;
  for (std::uint32_t a = text->start; a <= text->end; a += 4) addresses += " " + std::to_string(a);
  std::istringstream functions(Capture(Path(""), "sh -c 'for a in" + addresses +
                                                     "; do printf \"0x%x\\n\" $a; done | nios2-elf-addr2line -f -e t.elf'"));
  std::uint32_t a = text->start;
  for (std::string function, place; std::getline(functions, function) && std::getline(functions, place); a += 4) {
    const SymbolRecord* r = SYM_FindNearestSymbol(AddressValue{a, 0x11100000u});
    ASSERT_NE(r, nullptr) << std::hex << a;
    EXPECT_EQ(std::string(r->name, r->nameLength), function) << std::hex << a;
  }
  EXPECT_GT(a, text->end);
}

TEST_F(ElfLive, WildcardPatternsCollectWhatNmAndGrepFind) {
  // The symbol table alone: the DWARF entries add parameters and locals
  // that nm does not list.
  ASSERT_EQ(Cmd("Data.LOAD.Elf @t.elf /STABS"), "") << Message();
  struct Case {
    const char* pattern;
    const char* grep;
  };
  for (const Case& c : {Case{"*a*", "a"}, Case{"_*", "^_"}, Case{"?a*", "^.a"}, Case{"*t", "t$"}}) {
    std::set<std::string> expected;
    std::istringstream nm(Capture(Path(""), "sh -c \"nios2-elf-nm t.elf | awk '{ print \\$NF }' | grep -i '" +
                                                std::string(c.grep) + "'\""));
    for (std::string name; nm >> name;) expected.insert(name);
    ASSERT_FALSE(expected.empty()) << c.pattern;
    std::string parts[kSymPathComponents];
    const int n = SYM_SplitSymbolPath(c.pattern, parts);
    ASSERT_GT(n, 0);
    const SymbolRecord* out[256];
    const std::size_t count = SYM_FindMatchingSymbols(parts, n, out, nullptr, kSymMatchLabels, 256);
    std::set<std::string> got;
    for (std::size_t i = 0; i < count; ++i) got.insert(std::string(out[i]->name, out[i]->nameLength));
    EXPECT_EQ(got, expected) << c.pattern;
  }
}

TEST_F(ElfLive, TheResultAtTheBreakIsWhatGdbReadsFromQemu) {
  if (!Have("qemu-system-nios2") || !Have("nios2-elf-gdb")) GTEST_SKIP() << "QEMU or nios2-elf-gdb missing";
  // Our run on the simulator to the break after main.
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  EMU_ReadRegisters();
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  const std::uint32_t r2 = EMU_RegisterContext(kRegCurrent)[2];
  // gdb's run on QEMU to the same place.
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", Path("t.elf"), "-display", "none",
                       "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      Path("qemu.txt"), 60);
  ASSERT_TRUE(qemu.started());
  char breakAt[32];
  std::snprintf(breakAt, sizeof breakAt, "*0x%x", pc);
  std::string gdb;
  for (int attempt = 0; attempt < 20 && gdb.find("$1 =") == std::string::npos; ++attempt) {
    gdb = Capture(Path(""), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                                "' -ex 'break " + breakAt + "' -ex continue -ex 'p/x $r2' -ex kill t.elf");
    if (gdb.find("$1 =") == std::string::npos) usleep(200000);
  }
  const std::size_t at = gdb.find("$1 = ");
  ASSERT_NE(at, std::string::npos) << gdb;
  EXPECT_EQ(std::stoul(gdb.substr(at + 5), nullptr, 16), r2) << gdb;
}

}  // namespace
