// The screen that window benchmarks draw on: a fresh program state with the
// host driver in its slot and an empty screen driver behind it, whose
// display takes up to 255 x 120 cells.
#pragma once

#include "core/host/platform.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "tools/hostreg.h"
#include "window/scrproto.h"

// A fresh program state with the host in its slot and a display that
// answers nothing.
inline void BENCH_StartHost() {
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
}

inline void BENCH_SetUpScreen() {
  BENCH_StartHost();
  ScrCapabilities caps;
  caps.present = true;
  caps.level = 74;
  caps.maxColumns = 255;
  caps.maxLines = 120;
  SCR_SetDisplay(caps);
}
