// The local menu and the channel menus of chart windows.
#include "core/cbf.h"
#include "trace/display/chartwin.h"

CommandEntry* CHART_ChartMenu() { return nullptr; }
CommandEntry* CHART_ChannelMenu(int) { return nullptr; }
int CHART_PrepareChartMenu(WindowRecord&) { return 0; }
int CHART_PrepareChannelMenu(WindowRecord&) { return 0; }
int CHART_MenuCloneWindow(std::uintptr_t) { return 0; }
int CHART_MenuMeasureWindow(std::uintptr_t) { return 0; }
int CHART_MenuCycles(std::uintptr_t) { return 0; }
int CHART_MenuSetMark(std::uintptr_t) { return 0; }
int CHART_MenuSetCts(std::uintptr_t) { return 0; }
int CHART_MenuOpenView(std::uintptr_t) { return 0; }
int CHART_MenuStatMark(std::uintptr_t) { return 0; }
int CHART_MenuChangeName(std::uintptr_t) { return 0; }
int CHART_MenuRemoveChannel(std::uintptr_t) { return 0; }
int CHART_MenuSelect(std::uintptr_t) { return 0; }
int CHART_MenuCount(std::uintptr_t) { return 0; }
int CHART_MenuTrigger(std::uintptr_t) { return 0; }
int CHART_MenuMeasureItem(std::uintptr_t) { return 0; }
int CHART_RemoveRow(WindowRecord&) { return 0; }
void CHART_ChangeName(WindowRecord&) {}
int CHART_ConfigWindow(std::uintptr_t) { return 0; }
