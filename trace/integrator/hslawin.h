// The integrator's own windows: the state window of I.state and I.TVIEW
// (a simple form of the set-up of both pod groups, and an advanced form
// with the trigger sources, the TSYNC selection, the delays or the timing
// program's counters), the DSEL selection window of I.DIALOGDSEL_VIEW, and
// the commands a click in a chart or timing display issues.
#pragma once

#include <cstdint>
#include <string>

// I.state (tview 0) and I.TVIEW (tview 1): the advanced form with tview,
// or when a TSYNC list, the BUSA or the PROGRAM source is selected.
int HSLA_OpenStateWindow(int tview);
// I.DIALOGDSEL_VIEW.
int HSLA_OpenDselWindow();
// The window shows the advanced form.
bool& HSLA_StateAdvanced();

// The selection list of a dialog (TSYNC or DSEL) as one command: the
// chosen names (comma-separated, each its first word) get the condition
// (0 LOW .. 3 RISING; an entry of the list changes its own), or with -1
// leave the list.
std::string HSLA_SelectionCommand(bool dsel, const std::string& choice, int condition);
// A comma-separated line typed into a list: the new list as one command,
// each name with its condition word, "." and ":" qualified words skipped.
std::string HSLA_TypedSelectionCommand(bool dsel, const std::string& text);

// The activity history of the TSelect fields: every 500 ms one step to
// the left, the accumulated activity bits entering at positions 9, 19 and
// 29; all blanks after a reset.
void HSLA_ActivityStep();
void HSLA_ActivityReset();
// The 10 characters of activity field k (0 TSYNC, 1 Program, 2 BusA).
std::string HSLA_ActivityField(int k);

// A click in a chart or timing display: "I.TSYNC.SIMPLE" with the channel
// and its condition (0 LOW .. 3 RISING; only the command for another
// condition), and "I.CSELECT" with the channel; the Run forms execute it.
std::string HSLA_SelectFromChartCommand(std::int32_t bit, int condition);
std::string HSLA_CountFromChartCommand(std::int32_t bit);
int HSLA_SelectFromChart(std::int32_t bit, int condition);
int HSLA_CountFromChart(std::int32_t bit);
