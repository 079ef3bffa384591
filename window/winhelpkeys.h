// The help keys that windows and screen areas carry of their own, beside the
// keys of the commands that open them (a window takes its command's key
// unless it sets one of these).  Context help looks them up in the help
// database's links; the help build is given the whole set (kWinOwnHelpKeys
// and kWinAreaHelpKeys) so that each of them gets a page.
#pragma once

// Windows that set their own key.
inline constexpr char kHelpKeyListWindow[] = "EMU:D.L?";        // Data.List and its variants
inline constexpr char kHelpKeyGrepWindow[] = "EMU:D.GREP";      // Data.GREP
inline constexpr char kHelpKeyTraceList[] = "EMU:T?.L";         // <trace>.List
inline constexpr char kHelpKeyTraceView[] = "EMU:T?.V";         // <trace>.View
inline constexpr char kHelpKeyTraceChart[] = "EMU:T?.C";        // <trace>.Chart
inline constexpr char kHelpKeyTraceStatistic[] = "EMU:T?.STAT";  // <trace>.STATistic
inline constexpr char kHelpKeyTraceIstat[] = "EMU:T?.ISTAT.L";  // <trace>.ISTATistic.List
inline constexpr char kHelpKeyPerfList[] = "EMU:PERF.L";
inline constexpr char kHelpKeyPerfView[] = "EMU:PERF.V";
inline constexpr char kHelpKeyPerfWindow[] = "EMU:PERF";
inline constexpr char kHelpKeyCoverageList[] = "emu:a.cov.l";
inline constexpr char kHelpKeyPeripheralWindow[] = "emu:per.-W";
inline constexpr char kHelpKeyDialogWindow[] = ":dialog.-W";
inline constexpr char kHelpKeyCtsState[] = "emu:cts.";
inline constexpr char kHelpKeyCtsCacheState[] = "emu:t.cts.cache.";
inline constexpr char kHelpKeyHelpWindow[] = ":HELP";
inline constexpr char kHelpKeyEditWindow[] = ":edit";
// The command line as the last place of input.
inline constexpr char kHelpKeyCommandLine[] = "_WIN_COMMANDLINE";
// The state lines of the system devices.
inline constexpr char kHelpKeyDebuggerState[] = "_emu_stateline";
inline constexpr char kHelpKeyEpromState[] = "_zov_stateline";
inline constexpr char kHelpKeyStimuliState[] = "_jex_stateline";
// Fatal messages of the message line.
inline constexpr char kHelpKeyFatalError[] = "_win_fatalerror";

// The screen areas of context help by area code.
struct WinAreaHelpKey {
  int code;
  const char* key;
};
inline constexpr WinAreaHelpKey kWinAreaHelpKeys[] = {
    {1, "_WIN_MDIAREA"},
    {2, "_WIN_TOOLBAR"},
    {3, "_WIN_MESSAGELINE"},  // while no error or warning is shown
    {4, "_WIN_CMDLINE"},
    {5, "_WIN_STATUSLINE"},  // for a device without a state-line key of its own
    {21, "_WIN_WIN_SPLIT"},
    {22, "_WIN_WIN_MANAGER"},
    {23, "_WIN_WIN_TABS"},
    {24, "_WIN_WIN_SCROLL"},
    {101, "_WIN_WINDOWS_CASCADE"},
    {102, "_WIN_WINDOWS_TILE"},
    {103, "_WIN_WINDOWS_ICONARRANGE"},
    {110, "_WIN_WINDOWS_EDITING"},
    {111, "_WIN_WINDOWS_FINDREPLACE"},
    {112, "_WIN_WINDOWS_FINDNEXT"},
    {113, "_WIN_WINDOWS_STORERECALL"},
    {121, "_WIN_SYSMENU_CMDLINE"},
    {122, "_WIN_SYSMENU_FREEZE"},
    {123, "_WIN_SYSMENU_PRINT"},
    {124, "_WIN_SYSMENU_FONT"},
    {125, "_WIN_SYSMENU_CLIPBOARD"},
    {126, "_WIN_SYSMENU_TRANSPARENT"},
    {128, "_WIN_WINDOWS_FINDER"},
    {129, "_WIN_SYSMENU_FREEZEPARAM"},
    {1001, "_WIN_PAGEMENU"},
};

// The key of an area code; null for a code without one.
inline const char* WIN_AreaHelpKey(int code) {
  for (const WinAreaHelpKey& a : kWinAreaHelpKeys)
    if (a.code == code) return a.key;
  return nullptr;
}

// The keys above other than the areas': the windows' own keys, the state
// lines and the fatal message.
inline constexpr const char* kWinOwnHelpKeys[] = {
    kHelpKeyListWindow,     kHelpKeyGrepWindow,      kHelpKeyTraceList,        kHelpKeyTraceView,
    kHelpKeyTraceChart,     kHelpKeyTraceStatistic,  kHelpKeyTraceIstat,       kHelpKeyPerfList,
    kHelpKeyPerfView,       kHelpKeyPerfWindow,      kHelpKeyCoverageList,     kHelpKeyPeripheralWindow,
    kHelpKeyDialogWindow,   kHelpKeyCtsState,        kHelpKeyCtsCacheState,    kHelpKeyHelpWindow,
    kHelpKeyEditWindow,     kHelpKeyCommandLine,     kHelpKeyDebuggerState,    kHelpKeyEpromState,
    kHelpKeyStimuliState,   kHelpKeyFatalError,
};
