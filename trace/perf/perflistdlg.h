// The dialogs of the PERF list window: Goto (an address brought into view)
// and List Config (the columns as two lists of item names).
#pragma once

#include <string>
#include <vector>

struct WindowRecord;

// Opens the dialog for the list window (an open one is closed first).
void PERF_OpenGotoDialog(WindowRecord& list);
void PERF_OpenListConfig(WindowRecord& list);
// Closes the dialogs that belong to the list window.
void PERF_CloseListDialogs(WindowRecord& list);
// PERF.LISTCONFIG: the columns of the List Config dialog's window.
void PERF_ApplyListConfig(const std::vector<int>& items);

// The item names of the two lists, comma-separated, for a window's columns.
std::string PERF_AvailableItems(const std::vector<int>& items);
std::string PERF_SelectedItems(const std::vector<int>& items);
// The PERF.LISTCONFIG line of a selection after adding (add) or removing
// the named item.
std::string PERF_ListConfigCommand(const std::vector<int>& items, const std::string& name, bool add);
