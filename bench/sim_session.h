// The debugger of the benchmarks in one process: host, file, null screen
// and sound slots, the built-in simulator as the target, windows, devices
// and the load commands; the system is not brought up.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "emu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "tools/toolsdevice.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emukez.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"

inline void BENCH_StartSimulatorDebugger(const std::string& tempDir) {
  KVN_ResetAll();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  TRACE_RegisterListCommands();
  CHART_RegisterCommands();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  TASK_RegisterDevice();
  TASKDEF_Register();
  ORTI_Register();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  SYM_RegisterTargetHooks();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotFile, &DRV_FileSystemDriver, "FILE");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  DRV_SetSlot(kSlotSound, &DRV_NullDriver, "SOUND");
  CFG_SetDirectory(CfgDir::Temp, tempDir + "/");
  EMU_ParseKezMode("SIM");
  SIMCORE_RegisterBackEnd();
  FILE_Init();
  WIN_Init();
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  LOAD_RegisterCommands();
}

// A temporary directory of this benchmark program (by name and process),
// made at the first call and removed when the program ends.
inline const std::string& BENCH_TempDirectory(const std::string& name) {
  struct TempDir {
    std::string path;
    explicit TempDir(const std::string& n)
        : path((std::filesystem::temp_directory_path() / ("kvn_bench_" + n + "_" + std::to_string(::getpid())))
                   .string()) {
      std::filesystem::create_directories(path);
    }
    ~TempDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const TempDir dir(name);
  return dir.path;
}

// The debugger of one benchmark program with the system up: its own
// temporary directory (by name and process), the symbol database, and
// SYStem.Up. False when the system does not come up.
inline bool BENCH_StartSimulatorSession(const std::string& name) {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory(name));
  SYM_Init();
  return CBF_Execute("B::SYStem.Up") == 1;
}

// Loads a program of the source tree (a path below it) into the target.
inline bool BENCH_LoadProgram(const char* relativePath) {
  const std::string load = std::string("B::Data.LOAD.Elf ") + KVN_SOURCE_DIR + "/" + relativePath;
  return CBF_Execute(load.c_str()) == 1;
}
