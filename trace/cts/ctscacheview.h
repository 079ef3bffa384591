// Context tracking: the summary windows of the cache model.
// CTS.CACHE.View (caches and TLBs), ViewBPU (branch prediction), ViewStalls
// (clocks and stalls) and ViewBus (buses) show the statistics at the
// current CTS position against the reference (trace/cts/ctscachestat.h).
// Without results of the cache model the windows stay empty.
#pragma once

#include <cstdint>

struct WindowRecord;

int CTS_CmdCacheView(std::uintptr_t value);
int CTS_CmdCacheViewBpu(std::uintptr_t value);
int CTS_CmdCacheViewStalls(std::uintptr_t value);
int CTS_CmdCacheViewBus(std::uintptr_t value);

// The draw routines: -1 with the content marked invalid when there are no
// cache-model results, else 1.
int CTS_DrawCacheView(WindowRecord& window);
int CTS_DrawCacheViewBpu(WindowRecord& window);
int CTS_DrawCacheViewStalls(WindowRecord& window);
int CTS_DrawCacheViewBus(WindowRecord& window);
int CTS_CacheViewEvent(WindowRecord& window, int code);
int CTS_BusViewEvent(WindowRecord& window, int code);

// The status line's position part: "POS: " and the CTS position, with a
// reference "REF: " and it 24 columns on and "C-R: " with the record and
// time distances 48 columns on.
void CTS_PrintPositionLine();

// The line selected in the CTS.CACHE windows (-1: none).
int& CTS_CacheViewSelection();
// Whether the last draw of a window found no results (its content invalid).
bool CTS_CacheViewInvalid(const WindowRecord& window);

// The Process button of the four windows: "CTS.MODE CACHE", "CTS.PROCESS".
int CTS_ProcessButton(std::uintptr_t value);
int CTS_CacheMenuCommand(std::uintptr_t value);
int CTS_BusProfileCommand(std::uintptr_t value);
