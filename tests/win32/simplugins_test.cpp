// Simulator plug-ins in kvnview-win under wine: libraries built by the
// tests with mingw from the public plug-in header alone (the counter device
// and the shared-resource plug-in of tests/emu/plugins, next to this
// program) loaded with SIM.LOAD by start-up scripts on the built-in
// simulator.  A loaded counter answers a cross-compiled program's reads; a
// load whose entry refuses leaves no library behind; two running programs
// share one simulator block and wake each other through its events.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "simul/dllbind.h"
#include "simul/simslice.h"
#include "sys/include/simulapi.h"
#include "tests/win32/win_program.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ProgramDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p = path;
  return p.substr(0, p.find_last_of("\\/") + 1);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::string& path) { std::ofstream(path).put('\n'); }

// A directory of its own in the temporary directory, removed with its files.
struct RunDir {
  std::string path;
  explicit RunDir(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    path = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path.c_str(), nullptr);
  }
  ~RunDir() {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((path + "\\" + found.cFileName).c_str());
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
  }
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

// The configuration of a run on the built-in simulator.
void WriteConfig(const RunDir& dir) {
  std::ofstream(dir / "cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
}

// The file names of the libraries loaded in a process, in lower case.
std::vector<std::string> LoadedModules(DWORD process) {
  std::vector<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    std::string name = entry.szModule;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  CloseHandle(snapshot);
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

std::vector<std::uint32_t> Words(const std::string& bytes) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    words.push_back(w);
  }
  return words;
}

TEST(Win32SimPlugins, AnEntryThatRefusesUnloadsItsLibraryAndKeepsItsResult) {
  // Without its address argument the counter's entry answers 0.
  const std::string file = ProgramDir() + "counterzero.dll";
  ASSERT_TRUE(Exists(file));
  char model[256] = {};
  const char* texts[] = {file.c_str()};
  const std::uint32_t zeros[1] = {0};
  const std::uint64_t wide[1] = {0};
  SimulCallbackStruct record{};
  record.arguments.one = 1;
  record.arguments.modelName = model;
  record.arguments.text = "";
  record.arguments.count = 1;
  record.arguments.texts = texts;
  record.arguments.a = record.arguments.b = record.arguments.d = record.arguments.e = zeros;
  record.arguments.f = record.arguments.i = record.arguments.k = zeros;
  record.arguments.c = record.arguments.g = record.arguments.h = wide;
  record.arguments.j = record.arguments.l = wide;
  EXPECT_EQ(DLL_LoadSimulPlugin(nullptr, &record, file.c_str()), nullptr);
  EXPECT_EQ(DLL_SimulInterfaceResult(), 0);
  EXPECT_EQ(GetModuleHandleA(file.c_str()), nullptr) << "the refused library is unloaded";
}

TEST(Win32SimPlugins, ALoadedCounterAnswersTheProgramAndARefusedLoadLeavesNoLibrary) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  RunDir dir("kvn_simplugins");
  std::ofstream(dir / "counters.elf", std::ios::binary)
      << ReadFile(std::string(source) + "/tests/program/fixtures/counters.elf");
  WriteConfig(dir);
  const std::string plugins = ProgramDir();
  std::ofstream(dir / "kvn.cmm") << "ON ERROR GOTO failed\n"
                                    "SYStem.Up\n"
                                    "AREA.OPEN A000 sim.log\n"
                                    "ON ERROR GOTO refused\n"
                                    "SIM.LOAD " << plugins << "counterzero.dll\n"
                                    "QUIT 5\n"
                                    "refused:\n"
                                    "ON ERROR GOTO failed\n"
                                    "OPEN #1 refused.txt /Create\n"
                                    "CLOSE #1\n"
                                    "WAIT OS.FILE(go) 60.s\n"
                                    "Data.LOAD.Elf counters.elf\n"
                                    "SIM.LOAD " << plugins << "counterplugin.dll 0x20000000 0x100 3\n"
                                    "OPEN #1 loaded.txt /Create\n"
                                    "CLOSE #1\n"
                                    "WAIT OS.FILE(run) 60.s\n"
                                    "Register.Set PC 0x10000000\n"
                                    "Break.Set phase_done\n"
                                    "Go\n"
                                    "WAIT !STATE.RUN() 20.s\n"
                                    "Data.SAVE.Binary first.bin 0x10010000++0x5F\n"
                                    "SIM.UNLOAD\n"
                                    "AREA.CLOSE A000\n"
                                    "QUIT 0\n"
                                    "failed:\n"
                                    "QUIT 4\n";
  wintest::WinProgram run("-c cfg.kvn", dir.path);
  ASSERT_TRUE(run.Started());
  // The refused load: its entry ran (no loader message) and its library is
  // gone from the process.
  ASSERT_TRUE(run.WaitFor([&] { return Exists(dir / "refused.txt"); }, 60000)) << run.Output();
  EXPECT_FALSE(Has(LoadedModules(run.ProcessId()), "counterzero.dll"));
  Touch(dir / "go");
  ASSERT_TRUE(run.WaitFor([&] { return Exists(dir / "loaded.txt"); }, 60000)) << run.Output();
  const std::vector<std::string> loaded = LoadedModules(run.ProcessId());
  EXPECT_TRUE(Has(loaded, "counterplugin.dll"));
  EXPECT_FALSE(Has(loaded, "counterzero.dll"));
  Touch(dir / "run");
  EXPECT_EQ(run.Wait(), 0) << run.Output() << ReadFile(dir / "sim.log");
  EXPECT_TRUE(run.Boxes().empty()) << run.Boxes()[0].text;
  // Eight reads of each device in turn: the counter's sequence, then the
  // plain memory (never written) of the two words that no plug-in answers.
  std::vector<std::uint32_t> expected;
  for (std::uint32_t k = 0; k < 8; ++k) expected.push_back(0x100 + 3 * k);
  expected.insert(expected.end(), 16, 0);
  EXPECT_EQ(Words(ReadFile(dir / "first.bin")), expected);
  const std::string log = ReadFile(dir / "sim.log");
  EXPECT_NE(log.find("counter 20000000 unloaded after 8 reads"), std::string::npos) << log;
}

// The shared block as another instance sees it.
class SharedBlockView {
 public:
  SharedBlockView() {
    mapping_ = OpenFileMappingA(FILE_MAP_WRITE, FALSE, "korvane-sim-shared-memory");
    if (mapping_) view_ = static_cast<std::uint32_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
    lock_ = OpenMutexA(SYNCHRONIZE, FALSE, "korvane-sim-shared-mutex");
  }
  ~SharedBlockView() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (lock_) CloseHandle(lock_);
  }
  SharedBlockView(const SharedBlockView&) = delete;
  SharedBlockView& operator=(const SharedBlockView&) = delete;

  bool Open() const { return view_ && lock_; }
  std::uint32_t Word(std::uint32_t index) const { return view_[index]; }
  // Asks an instance to pulse its event, as a waiting instance does, and
  // waits for the pulse: true when it came.
  bool WakeFrom(int instance) {
    const std::string name = "korvane-sim-shared-event-" + std::to_string(instance);
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
    if (!event) return false;
    bool woken = false;
    // A pulse that comes before this wait begins wakes nobody: ask again.
    for (int attempt = 0; attempt < 30 && !woken; ++attempt) {
      if (WaitForSingleObject(lock_, 10000) != WAIT_OBJECT_0) break;
      view_[kSharedWordWake + static_cast<std::uint32_t>(instance)] = 1;
      ReleaseMutex(lock_);
      woken = WaitForSingleObject(event, 1000) == WAIT_OBJECT_0;
    }
    CloseHandle(event);
    return woken;
  }

 private:
  HANDLE mapping_ = nullptr;
  HANDLE lock_ = nullptr;
  std::uint32_t* view_ = nullptr;
};

TEST(Win32SimPlugins, TwoRunningProgramsShareOneBlockAndWakeEachOtherThroughItsEvents) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  // Both run a loop (addi r2, r2, 1; br loop) while their plug-ins touch
  // the shared data: the first writes 16 bytes, the second reads them.  An
  // instance that is ahead in simulated time waits for the other's event.
  struct Side {
    const char* name;
    const char* access;
  };
  const Side sides[] = {{"kvn_shared_a", "SIM write 0. 16. 0x5a"}, {"kvn_shared_b", "SIM read 0. 16."}};
  std::vector<std::unique_ptr<RunDir>> dirs;
  std::vector<std::unique_ptr<wintest::WinProgram>> runs;
  for (const Side& side : sides) {
    dirs.push_back(std::make_unique<RunDir>(side.name));
    const RunDir& dir = *dirs.back();
    WriteConfig(dir);
    std::ofstream(dir / "kvn.cmm") << "ON ERROR GOTO failed\n"
                                      "SYStem.Up\n"
                                      "AREA.OPEN A000 sim.log\n"
                                      "SIM.LOAD " << ProgramDir() << "shared.dll 64.\n"
                                      "Data.Set P:0x100 %Long 0x10800044 0x003FFE06\n"
                                      "Register.Set PC 0x100\n"
                                      "Go\n"
                                      "OPEN #1 running.txt /Create\n"
                                      "CLOSE #1\n"
                                      "WAIT OS.FILE(access) 60.s\n"
                                   << side.access << "\n"
                                      "OPEN #1 accessed.txt /Create\n"
                                      "CLOSE #1\n"
                                      "WAIT OS.FILE(end) 60.s\n"
                                      "Break\n"
                                      "SIM.UNLOAD\n"
                                      "AREA.CLOSE A000\n"
                                      "QUIT 0\n"
                                      "failed:\n"
                                      "QUIT 4\n";
    // One after the other, so that the first takes instance 0.
    runs.push_back(std::make_unique<wintest::WinProgram>("-c cfg.kvn", dir.path));
    ASSERT_TRUE(runs.back()->Started());
    ASSERT_TRUE(runs.back()->WaitFor([&] { return Exists(dir / "running.txt"); }, 60000)) << runs.back()->Output();
  }
  {
    SharedBlockView block;
    ASSERT_TRUE(block.Open()) << "the block and its lock are named kernel objects of the session";
    EXPECT_EQ(block.Word(kSharedWordCount), 2u);
    EXPECT_GE(block.Word(kSharedWordSize), kSimulSharedReserve + 64);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(block.Word(kSharedWordRunning + static_cast<std::uint32_t>(i)), 1u) << i;
      EXPECT_TRUE(block.WakeFrom(i)) << "instance " << i << " pulses its event when asked";
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Touch(*dirs[i] / "access");
    EXPECT_TRUE(runs[i]->WaitFor([&] { return Exists(*dirs[i] / "accessed.txt"); }, 60000)) << runs[i]->Output();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) Touch(*dirs[i] / "end");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i]->Wait(), 0) << i << runs[i]->Output();
    EXPECT_TRUE(runs[i]->Boxes().empty()) << runs[i]->Boxes()[0].text;
  }
  const std::string first = ReadFile(*dirs[0] / "sim.log");
  const std::string second = ReadFile(*dirs[1] / "sim.log");
  EXPECT_NE(first.find("create 0"), std::string::npos) << first;
  EXPECT_NE(first.find("write 16"), std::string::npos) << first;
  EXPECT_NE(second.find("create 1"), std::string::npos) << second;
  std::string written;
  for (int i = 0; i < 16; ++i) written += "5a";
  EXPECT_NE(second.find("read 16 " + written), std::string::npos) << second;
}

}  // namespace
