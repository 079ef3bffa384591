// Context tracking: the state windows CTS.state and CTS.CACHE.state, the
// CTS text of the status line and the progress figures of the windows that
// show CTS results.
//
// The windows are element forms: every radio button, check box, button and
// field runs its CTS command as typed input (a field its command prefix and
// the value typed), so that each change is checked and recorded like one;
// the elements show the settings as they are after the command, so a
// refused value gives way to the setting at the next refresh.
#pragma once

#include <cstdint>
#include <string>

struct CtsAnalysis;
struct ElementEntry;
struct ElementValueArgs;
struct WindowRecord;

// CTS.state and CTS.CACHE.state.
int CTS_CmdState(std::uintptr_t value);
int CTS_CmdCacheState(std::uintptr_t value);
// The draw routines: CTS_RefreshState takes the flag that CTS results are
// valid into the ON/OFF display byte first.
int CTS_RefreshState(WindowRecord& window);
int CTS_RefreshCacheState(WindowRecord& window);

// The progress bar: from the background analysis when there is one, else
// the current analysis; the value limited to 1 .. 200 (200 done), disabled
// and 0 without a progress value or an analysis.
int CTS_ProgressField(const ElementEntry& entry, ElementValueArgs& args);
// CTS_GetProgress (trace/cts.h) is defined with these.
// "shown: " and the share of the trace that the window of the analysis
// covers ("shown: 1.500%" below 2 %, else "shown: 50%"); empty without a
// background analysis.
std::string CTS_ShownText();
std::string CTS_ShownText(const CtsAnalysis& analysis);
int CTS_ShownField(const ElementEntry& entry, ElementValueArgs& args);
int CTS_WarningsField(const ElementEntry& entry, ElementValueArgs& args);
int CTS_FifoFullsField(const ElementEntry& entry, ElementValueArgs& args);
// The UseCACHE box: enabled only when the target's cache contents can be
// read.
int CTS_UseCacheState(const ElementEntry& entry, ElementValueArgs& args);
// The PROCESS button of CTS.CACHE.state: "CTS.MODE CACHE", then
// "CTS.PROCESS".
int CTS_ProcessField(const ElementEntry& entry, ElementValueArgs& args);

// The CTS text of the status line: "CTS (", the record of the CTS position,
// "." and the instruction index when it is not 0, ".)", " busy" while the
// analysis covers only a window of the trace, then 11 blanks.
std::string CTS_FormatStatus();
// The state field of the status line while CTS results are valid (else
// empty).
std::string CTS_StatusText();
