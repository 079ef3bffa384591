#include "tests/fuzz/fuzz_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "emu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "core/host/os.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emukez.h"
#include "core/host/platform.h"
#include "symbols/symtarget.h"
#include "tests/support/slot_recorder.h"
#include "tools/hostreg.h"
#include "trace/rapitrace.h"
#include "views/emurange.h"
#include "window/win.h"
#include "window/windef.h"

namespace fuzz {

namespace {

struct Directories {
  std::string root;
  std::string system;
  std::string temp;
  Directories() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnfuzzXXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    system = root + "/sys/";
    temp = root + "/tmp/";
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(temp);
    // Without the help database the start-up shows a fatal message.
    std::error_code ec;
    std::filesystem::copy_file(KVN_BINARY_DIR "/sys/help.kvn", system + "help.kvn", ec);
  }
  ~Directories() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Directories& Dirs() {
  static Directories dirs;
  return dirs;
}

void QuietConsole(std::string_view) {}
[[noreturn]] void ThrowingExit(int code) { throw Exit{code}; }

// A clock that moves on by 1 ms each time it is read: the simulator's run
// slices end without waiting.
std::uint64_t g_clockUs = 1'000'000'000;
std::uint64_t TickingMonotonic() { return g_clockUs += 1000; }
std::uint64_t TickingWall() { return g_clockUs; }
void TickingSleep(std::uint64_t us) { g_clockUs += us; }
const OsClockHooks kTickingClock{&TickingMonotonic, &TickingWall, &TickingSleep};

}  // namespace

void StartCore() {
  Directories& dirs = Dirs();
  // The temporary files of the input before (a source's prepared text) are
  // closed and deleted as at the program's exit: the reset below forgets
  // them, and a long run would run out of file handles.
  FILE_DeleteTemporaries();
  KVN_ResetAll();
  OS_RegisterDisplay();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  SYM_RegisterTargetHooks();
  TRACE_RegisterRemoteApi();
  EMU_RegisterRangeWindows();
  OS_SetConsoleHook(&QuietConsole);
  OS_SetExitHook(&ThrowingExit);
  OS_SetClockHooks(&kTickingClock);
  // The targets parse and preview; nothing they run starts a host command.
  SlotRecorder::Install(kSlotHost, &DRV_HostDriver);
  SlotRecorder::Install(kSlotFile, &DRV_FileSystemDriver);
  SlotRecorder::Install(kSlotScreen);
  SlotRecorder::Install(kSlotSound);
  CFG_SetDirectory(CfgDir::System, dirs.system);
  CFG_SetDirectory(CfgDir::Temp, dirs.temp);
  // The file layer takes the directories (else temporary files go to the
  // current directory's root).
  FILE_Init();
}

void StartDebugger() {
  StartCore();
  EMU_ParseKezMode("SIM");
  SIMCORE_RegisterBackEnd();
  FILE_Init();
  WIN_Init();
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  DEV_SetCommandLineDevice(DEV_Debugger());
  WIN_ClearMessageLine();
}

const std::string& SystemDir() { return Dirs().system; }
const std::string& TempDir() { return Dirs().temp; }

std::string WriteTemp(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = Dirs().temp + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

void Guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const TrapJump&) {
  } catch (const Exit&) {
  }
}

}  // namespace fuzz
