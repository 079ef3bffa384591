// The debugger of the benchmarks in one process: host, file, null screen
// and sound slots, the built-in simulator as the target, windows, devices
// and the load commands; the system is not brought up.
#pragma once

#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/file.h"
#include "core/state.h"
#include "cpu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "symbols/load.h"
#include "window/win.h"
#include "window/windef.h"

inline void BENCH_StartSimulatorDebugger(const std::string& tempDir) {
  KVN_ResetAll();
  EMU_RegisterDevice();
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
