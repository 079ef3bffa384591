// The real program, headless on the simulator, writes over an old file with
// each of its file writers (Data.SAVE, STOre, Analyzer.SAVE and a print to
// a file) on a small tmpfs that is full, that has 40 KiB left (less than
// each writer needs) and that is mounted read-only.  Each write fails with a
// message that names the file and says why, and the old file is kept byte
// for byte.  The tmpfs is mounted by the test where that is allowed (as root
// in a sandbox); elsewhere the test is skipped with the reason.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_core/trace_writer.h"

namespace {

class DiskFullProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

struct Writer {
  const char* file;  // the old file on the small file system
  std::string lines;  // the commands that write it
};

// The bytes free on the file system of path.
std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs s{};
  if (statvfs(path.c_str(), &s) != 0) return 0;
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// Fills the file system of dir with one file until only `left` bytes are
// free.
void FillTo(const std::string& dir, std::uint64_t left) {
  std::filesystem::remove(dir + "/filler");
  const std::uint64_t free = FreeBytes(dir);
  std::ofstream filler(dir + "/filler", std::ios::binary);
  const std::string block(1024, 'x');
  for (std::uint64_t n = 0; n + left < free && filler; n += block.size())
    filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  filler.flush();
}

TEST_F(DiskFullProgram, EveryWriterNamesTheFileAndTheCauseAndKeepsTheOldFile) {
  const std::string small = dir_ + "/small";
  std::filesystem::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (the test needs the right to mount one)";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};

  // A trace of 50,000 records of 12 bytes (600 KB) for the analyzer to save.
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  spec.records.resize(50000 * 12);
  for (std::size_t i = 0; i < 50000; ++i) {
    StoreU64LE(&spec.records[i * 12], 128 * (i + 1));
    StoreU32LE(&spec.records[i * 12 + 8], static_cast<std::uint32_t>(0x10000000 + 4 * i));
  }
  const tracewriter::Bytes trace = tracewriter::Build(spec);
  std::ofstream(dir_ + "/flow.ad", std::ios::binary)
      .write(reinterpret_cast<const char*>(trace.data()), static_cast<std::streamsize>(trace.size()));
  // Settings that take about 60 KB to store.
  std::string globals;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "&g" + std::to_string(i);
    globals += "GLOBAL " + name + "\n" + name + "=\"" + std::string(120, static_cast<char>('a' + i % 26)) + "\"\n";
  }

  const std::vector<Writer> writers = {
      {"old.bin", "Data.SAVE.Binary small/old.bin 0x10000000--0x1001FFFF\n"},
      {"old.cmm", globals + "STOre small/old.cmm GLOBAL\n"},
      {"old.ad", "Analyzer.LOAD flow.ad\nAnalyzer.SAVE small/old.ad\n"},
      {"old.lst", "PRinTer.FILE small/old.lst\nWinPrint.Data.dump 0x10000000--0x1001FFFF\n"},
  };
  // Old files, each different from what the writers would write.
  std::vector<std::string> olds;
  for (std::size_t w = 0; w < writers.size(); ++w) {
    std::string old(3000 + 100 * w, '\0');
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 13 + w);
    Write(std::string("small/") + writers[w].file, old);
    olds.push_back(old);
  }

  struct State {
    const char* what;
    std::uint64_t left;  // bytes left free; ~0: the file system is read-only
    const char* cause;
  };
  const State states[] = {{"full", 0, "disk full"},
                          {"40 KiB free", 40 * 1024, "disk full"},
                          {"read-only", ~std::uint64_t{0}, "read-only file system"}};
  for (const State& state : states) {
    SCOPED_TRACE(state.what);
    if (state.left == ~std::uint64_t{0}) {
      std::filesystem::remove(small + "/filler");
      ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=128k"), 0);
    } else {
      FillTo(small, state.left);
      ASSERT_LE(FreeBytes(small), state.left + 4096);
    }
    for (std::size_t w = 0; w < writers.size(); ++w) {
      const Writer& writer = writers[w];
      SCOPED_TRACE(writer.file);
      Write("t.cmm", "SYStem.Up\n"
                     "Data.Set 0x10000000--0x1001FFFF %Long 0x5A5AA5A5\n"
                     "AREA.OPEN A000 log.txt\n"
                     "ON ERROR GOTO failed\n" +
                         writer.lines +
                         "AREA.CLOSE A000\n"
                         "QUIT 1\n"
                         "failed:\n"
                         "AREA.CLOSE A000\n"
                         "QUIT 4\n");
      const progtest::RunResult r = Run("t.cmm");
      const std::string shown = r.output + Read("log.txt");
      EXPECT_EQ(r.exitCode, 4) << shown;
      const std::string message = std::string(state.cause) + ": " + small + "/" + writer.file;
      EXPECT_NE(shown.find(message), std::string::npos) << message << "\n" << shown;
      EXPECT_TRUE(Read(std::string("small/") + writer.file) == olds[w]);
    }
  }
}

}  // namespace
