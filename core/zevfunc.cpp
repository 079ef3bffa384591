// The common script-function table, searched after the current device's
// table, with the handlers of the interpreter's and the host's own values:
// FOUND, WARNINGS, HELP.MESSAGE, RADIX, TRACK.*, EVAL*, the device and
// product queries of a host without debugger, LANGUAGE, __LINE__, __FILE__,
// VERSION.*, IFCONFIG.*, EOF.  The handlers of files, strings and numbers
// are in core/zevfuncos.cpp, core/zevfuncstr.cpp and core/zevfuncmath.cpp.
//
// Rows whose handlers belong to parts of the system that are not there yet
// are pending rows: they keep their place and types, and a call is refused
// ("##PAR_264") until their owner fills in the handler.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/diag.h"
#include "core/host/drvslot.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/zev.h"
#include "core/zevfuncint.h"
#include "core/zevinfo.h"
#include "window/dlg.h"
#include "window/dlg.h"
#include "window/linkprof.h"
#include "window/scrproto.h"
#include "window/win.h"

namespace {

// The base build number: 0 while none is set.
constexpr std::uint32_t kKvnBaseBuildNumber = 0;

struct ZevFuncState {
  std::uint64_t evalValue = 0;
  std::uint32_t evalType = 0;
  std::string evalText;
  std::int32_t found = 0;
  std::int64_t trackTime = 0;
  std::int64_t trackReference = 0;
  std::int32_t trackLine = 0;
  std::int32_t trackColumn = 0;
};
ZevFuncState g_zevFunc;

void ZevFuncReset() { g_zevFunc = ZevFuncState{}; }
KvnResetRegistration g_zevFuncReset(ZevFuncReset);

// ---- Interpreter and message line ---------------------------------------------------------

void Found(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(g_zevFunc.found)));
}

void Warnings(void* result, const void* const*) {
  ZevResultBool(result, (WIN_MessageKind() & (kMsgParseError | kMsgError)) != 0);
}

void HelpMessage(void* result, const void* const*) {
  char text[kMessageCells + 1];
  WIN_CopyMessageText(text, sizeof text);
  ZevResultText(result, text);
}

void Radix(void* result, const void* const*) { ZevResult64(result, CBF_RadixMode()); }

void TrackTime(void* result, const void* const*) {
  // Wrapping subtraction: time values are 64-bit counts either way.
  ZevResult64(result, static_cast<std::uint64_t>(g_zevFunc.trackTime) -
                          static_cast<std::uint64_t>(g_zevFunc.trackReference));
}

void TrackLine(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(g_zevFunc.trackLine)));
}

void TrackColumn(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(g_zevFunc.trackColumn)));
}

void Eval(void* result, const void* const*) { ZevResult64(result, g_zevFunc.evalValue); }
void EvalType(void* result, const void* const*) { ZevResult64(result, g_zevFunc.evalType); }
void EvalString(void* result, const void* const*) { ZevResultText(result, g_zevFunc.evalText); }

// The line of the statement that runs next: one after the calling one.
void Line(void* result, const void* const*) {
  const int line = ZEV_CurrentLineNumber();
  ZevResult64(result, line > 0 ? static_cast<std::uint64_t>(line) + 1 : 0);
}

void File(void* result, const void* const*) { ZevResultText(result, ZEV_ScriptFileName()); }

void Eof(void* result, const void* const*) { ZevResultBool(result, ZEV_LastReadAtEof()); }

// Exists to provoke the crash handling; here it only reports that nothing
// is done.
void InternalCrash(void*, const void* const*) { PAR_FunctionError("#notimp"); }

// ---- Device, product and version queries ---------------------------------------------------

void False(void* result, const void* const*) { ZevResultBool(result, false); }
void True(void* result, const void* const*) { ZevResultBool(result, true); }
void Zero(void* result, const void* const*) { ZevResult64(result, 0); }
void EmptyText(void* result, const void* const*) { ZevResultText(result, ""); }

void Xev(void* result, const void* const*) { ZevResultBool(result, DRV_Direct().torvixControllerKind && DRV_Direct().torvixControllerKind() >= 2); }

void Jex(void* result, const void* const*) {
  const SystemDevice* jex = DEV_Jex();
  ZevResultBool(result, jex && jex->select);
}

void Language(void* result, const void* const*) { ZevResultText(result, SCR_Display().language); }

void BuildNumber(void* result, const void* const*) { ZevResult64(result, kKvnBuildNumber); }

void BaseBuildNumber(void* result, const void* const*) {
  ZevResult64(result, kKvnBaseBuildNumber ? kKvnBaseBuildNumber : kKvnBuildNumber);
}

// ---- Windows and the link counters ----------------------------------------------------------

void WindowExists(void* result, const void* const* args) {
  std::uint64_t found = 0;
  const std::string name = ZevRawName(ZevArgText(args, 0));
  WIN_FindByName(&found, name.c_str());
  ZevResult64(result, found);
}

void IfconfigCounter(void* result, int (*counter)(std::uint64_t*)) {
  std::uint64_t value = 0;
  counter(&value);
  ZevResult64(result, value);
}
void IfconfigCollisions(void* result, const void* const*) { IfconfigCounter(result, &COM_IfconfigCollisions); }
void IfconfigErrors(void* result, const void* const*) { IfconfigCounter(result, &COM_IfconfigErrors); }
void IfconfigResyncs(void* result, const void* const*) { IfconfigCounter(result, &COM_IfconfigResyncs); }
void IfconfigRetries(void* result, const void* const*) { IfconfigCounter(result, &COM_IfconfigRetries); }

// ---- The diagnostic values -------------------------------------------------------------------

void DiagValue(void* result, const void* const* args) {
  ZevResult64(result, DIAG_GetValue(ZevArg64(args, 0) == 2 ? 2 : 1));
}
void DiagTiming(void* result, const void* const*) { ZevResult64(result, DIAG_LastTiming()); }
void DiagMemoryUsage(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(std::max(0, OS_GetMemoryLoad())));
}

// ---- The table ---------------------------------------------------------------------------------

constexpr std::uint32_t kB = kParTBoolean;
constexpr std::uint32_t kH = kParTHex;
constexpr std::uint32_t kI = kParTInteger;
constexpr std::uint32_t kF = kParTFloat;
constexpr std::uint32_t kA = kParTAscii;
constexpr std::uint32_t kS = kParTString;
constexpr std::uint32_t kT = kParTTime;
constexpr std::uint32_t kM = kParTBitmask;
constexpr std::uint32_t kRaw1 = 1;  // the first argument is raw text

constexpr ScriptFunctionEntry Fn(const char* name, ScriptFunctionHandler handler, std::uint32_t result,
                                 std::initializer_list<std::uint32_t> args = {}, std::uint32_t raw = 0) {
  return ZEV_FunctionRow(name, handler, result, args, raw);
}
constexpr ScriptFunctionEntry Pending(const char* name, std::uint32_t result,
                                      std::initializer_list<std::uint32_t> args = {}, std::uint32_t raw = 0) {
  return ZEV_PendingRow(name, result, args, raw);
}

constinit ScriptFunctionEntry kCommonFunctions[] = {
    Fn("FOUND", &Found, kB),
    Fn("WARNINGS", &Warnings, kB),
    Fn("HELP.MESSAGE", &HelpMessage, kS),
    Pending("OS.RETURN", kH),
    Fn("OS.DIR", &ZEV_FnOsDir, kB, {kS}, kRaw1),
    Fn("OS.FILE", &ZEV_FnOsFile, kB, {kS}, kRaw1),
    Fn("OS.FILE.TIME", &ZEV_FnOsFileTime, kS, {kS}, kRaw1),
    Fn("OS.FILE.DATE", &ZEV_FnOsFileDate, kS, {kS}, kRaw1),
    Fn("OS.FILE.DATE2", &ZEV_FnOsFileDate2, kS, {kS}, kRaw1),
    Fn("OS.FILE.SIZE", &ZEV_FnOsFileSize, kI, {kS}, kRaw1),
    Fn("OS.FILE.PATH", &ZEV_FnOsFilePath, kS, {kS}, kRaw1),
    Fn("OS.FILE.NAME", &ZEV_FnOsFileName, kS, {kS}, kRaw1),
    Fn("OS.FILE.EXTENSION", &ZEV_FnOsFileExtension, kS, {kS}, kRaw1),
    Fn("OS.FILE.LINK", &ZEV_FnOsFileLink, kS, {kS}, kRaw1),
    Fn("OS.FIRSTFILE", &ZEV_FnOsFirstFile, kS, {kS}, kRaw1),
    Fn("OS.NEXTFILE", &ZEV_FnOsNextFile, kS),
    Fn("OS.TMPFILE", &ZEV_FnOsTmpFile, kS),
    Fn("OS.PHELPD", &ZEV_FnOsHelpDir, kS),
    Fn("OS.PWD", &ZEV_FnOsPwd, kS),
    Fn("OS.PSD", &ZEV_FnOsSystemDir, kS),
    Fn("OS.PHD", &ZEV_FnOsHelpDir, kS),
    Fn("OS.PTD", &ZEV_FnOsTempDir, kS),
    Fn("OS.PPD", &ZEV_FnOsScriptDir, kS),
    Fn("OS.PEF", &ZEV_FnOsProgramFile, kS),
    Fn("OS.PPF", &ZEV_FnOsScriptFile, kS),
    Fn("OS.PCF", &ZEV_FnOsConfigFile, kS),
    Fn("OS.ID", &ZEV_FnOsId, kS),
    Fn("OS.ENV", &ZEV_FnOsEnv, kS, {kS}, kRaw1),
    Fn("OS.VERSION", &ZEV_FnOsVersion, kH, {kH}),
    Pending("OS.TIMER", kI),
    Fn("PID", &ZEV_FnPid, kI),
    Fn("RANDOM", &ZEV_FnRandom, kH),
    Fn("RADIX", &Radix, kH),
    Pending("CLOCK.SECONDS", kI),
    Pending("CLOCK.UNIX", kI),
    Pending("CLOCK.TIME", kS),
    Pending("CLOCK.DATE", kS),
    Pending("CLOCK.DAY", kI),
    Pending("CLOCK.MONTH", kI),
    Pending("CLOCK.YEAR", kI),
    Fn("TRACK.TIME", &TrackTime, kT),
    Fn("TRACK.LINE", &TrackLine, kI),
    Fn("TRACK.COLUMN", &TrackColumn, kI),
    Fn("STRING.CHAR", &ZEV_FnStringChar, kH, {kS, kH}),
    Fn("STRING.CUT", &ZEV_FnStringCut, kS, {kS, kH}),
    Fn("STRING.FIND", &ZEV_FnStringFind, kB, {kS, kS}),
    Fn("STRING.LEN", &ZEV_FnStringLen, kI, {kS}),
    Fn("STRING.LWR", &ZEV_FnStringLwr, kS, {kS}),
    Fn("STRING.MID", &ZEV_FnStringMid, kS, {kS, kH, kH}),
    Fn("STRING.SCAN", &ZEV_FnStringScan, kH, {kS, kS, kH}),
    Fn("STRING.UPR", &ZEV_FnStringUpr, kS, {kS}),
    Fn("CONV.TIMESTOINT", &ZEV_FnConvTimeSeconds, kI, {kT}),
    Fn("CONV.TIMEMSTOINT", &ZEV_FnConvTimeMilliseconds, kI, {kT}),
    Fn("CONV.TIMEUSTOINT", &ZEV_FnConvTimeMicroseconds, kI, {kT}),
    Fn("CONV.SIGNEDBYTE", &ZEV_FnConvSignedByte, kH, {kH}),
    Fn("CONV.SB", &ZEV_FnConvSignedByte, kH, {kH}),
    Fn("CONV.SIGNEDWORD", &ZEV_FnConvSignedWord, kH, {kH}),
    Fn("CONV.SW", &ZEV_FnConvSignedWord, kH, {kH}),
    Fn("CONV.SIGNEDLONG", &ZEV_FnConvSignedLong, kH, {kH}),
    Fn("CONV.SL", &ZEV_FnConvSignedLong, kH, {kH}),
    Fn("CONV.CHAR", &ZEV_FnConvChar, kA, {kH}),
    Fn("CONV.MASKMTOINT", &ZEV_FnConvMaskBits, kH, {kM}),
    Fn("CONV.MASKTOINT", &ZEV_FnConvValueBits, kH, {kM}),
    Fn("CONV.INTTOMASK", &ZEV_FnConvIntToMask, kM, {kH, kH}),
    Fn("CONV.TOUPPER", &ZEV_FnConvToUpper, kS, {kS}),
    Fn("CONV.FLOATTOINT", &ZEV_FnConvFloatToInt, kI, {kF}),
    Fn("FSQRT", &ZEV_FnSqrt, kF, {kF}),
    Fn("FLOG", &ZEV_FnLn, kF, {kF}),
    Fn("FLOG10", &ZEV_FnLog10, kF, {kF}),
    Fn("FEXP", &ZEV_FnExp, kF, {kF}),
    Fn("FEXP10", &ZEV_FnExp10, kF, {kF}),
    Fn("FSIN", &ZEV_FnSin, kF, {kF}),
    Fn("FCOS", &ZEV_FnCos, kF, {kF}),
    Fn("FORMAT.HEX", &ZEV_FnFormatHex, kS, {kH, kH}),
    Fn("FORMAT.DECIMAL", &ZEV_FnFormatDecimal, kS, {kH, kH}),
    Fn("FORMAT.UDECIMAL", &ZEV_FnFormatUDecimal, kS, {kH, kH}),
    Fn("FORMAT.BINARY", &ZEV_FnFormatBinary, kS, {kH, kH}),
    Fn("FORMAT.FLOAT", &ZEV_FnFormatFloat, kS, {kH, kH, kF}),
    Pending("SELECTION.STRING", kS),
    Fn("EVAL", &Eval, kH),
    Fn("EVAL.STRING", &EvalString, kS),
    Fn("EVAL.TYPE", &EvalType, kH),
    Fn("DIALOG.STRING", &DLG_FnString, kS, {kS}, kRaw1),
    Fn("DIALOG.BOOLEAN", &DLG_FnBoolean, kB, {kS}, kRaw1),
    Fn("WINDOW.NAME", &WindowExists, kB, {kS}, kRaw1),
    Fn("WIN.EXIST", &WindowExists, kB, {kS}, kRaw1),
    Pending("WINPAGE.EXIST", kB, {kS}, kRaw1),
    Fn("ICE", &False, kB),
    Fn("BDM", &False, kB),
    Fn("ICD", &False, kB),
    Fn("QORN", &False, kB),
    Fn("MONITOR", &False, kB),
    Fn("SIMULATOR", &False, kB),
    Fn("XEV", &Xev, kB),
    Fn("CPU", &EmptyText, kS),
    Fn("CPUFAMILY", &EmptyText, kS),
    Fn("ANALYZER", &False, kB),
    Fn("FLAG", &False, kB),
    Fn("ETM", &False, kB),
    Fn("ZOV", &False, kB),
    Fn("KX64", &False, kB),
    Fn("VENDRIMAST", &False, kB),
    Pending("ZARNHOLLOW", kB),
    Fn("OMBRELQUIN", &False, kB),
    Fn("OMBRELQUIN2", &Zero, kH),
    Fn("DAS", &False, kB),
    Fn("GDI", &False, kB),
    Fn("JEX", &Jex, kB),
    Pending("HALVERMOORSTEAD", kB),
    Pending("INTEGRATOR", kB),
    Fn("JAXTEL", &False, kB),
    Fn("JAXTEL.ANALOG", &False, kB),
    Fn("INTERFACE.DAS", &False, kB),
    Fn("INTERFACE.GDB", &False, kB),
    Fn("INTERFACE.GDI", &False, kB),
    Fn("INTERFACE.HOST", &False, kB),
    Fn("HEADID", &Zero, kH),
    Fn("SHARNVALE", &False, kB),
    Pending("INTERCOM.PING", kB, {kS}, kRaw1),
    Pending("INTERCOM.PORT", kI),
    Fn("NODENAME", &ZEV_FnNodeName, kS),
    Fn("LANGUAGE", &Language, kS),
    Fn("__LINE__", &Line, kI),
    Fn("__FILE__", &File, kS),
    Fn("VERSION.RELEASE", &True, kB),
    Fn("VERSION.BUILD", &BuildNumber, kI),
    Fn("VERSION.BUILD.BASE", &BaseBuildNumber, kI),
    Fn("SOFTWARE.BUILD", &BuildNumber, kI),
    Fn("SOFTWARE.BUILD.BASE", &BaseBuildNumber, kI),
    Fn("SOFTWARE.XEVBASED", &False, kB),
    Pending("JAM_EXPORT_VALUE", kH, {kH}),
    Pending("JAM_EXPORT_STRING", kS, {kH}),
    Pending("JAM_EXIT_CODE", kH),
    Pending("BUS_DATA", kH, {kH, kH}),
    Pending("BUS_FIREAD", kH, {kH}),
    Pending("BUS_FMREAD", kH, {kH}),
    Pending("BUS_FCREAD", kH, {kH}),
    Pending("BUS_EEREAD", kH, {kH}),
    Pending("BUS_PBREAD", kH, {kH}),
    Pending("BUS_PAREAD", kH, {kH}),
    Pending("BUS_FDREAD", kH, {kH}),
    Pending("BUS_FRREAD", kH, {kH}),
    Pending("BUS_FTREAD", kH, {kH}),
    Pending("BUS_FBREAD", kH, {kH}),
    Pending("BUS_FDDWORD", kH, {kH}),
    Pending("BUS_FRDWORD", kH, {kH}),
    Pending("BUS_FBDWORD", kH, {kH}),
    Pending("BUS_FTDWORD", kH, {kH}),
    Pending("BUS_FDWORD", kH, {kH}),
    Pending("BUS_FRWORD", kH, {kH}),
    Pending("BUS_FBWORD", kH, {kH}),
    Pending("BUS_FTWORD", kH, {kH}),
    Fn("DIAG.TDIAG", &DiagTiming, kI),
    Fn("DIAG.VALUE", &DiagValue, kH, {kH}),
    Fn("DIAG.MEMUSAGE", &DiagMemoryUsage, kI),
    Pending("IFTEST.DOWNLOAD", kI),
    Pending("IFTEST.UPLOAD", kI),
    Fn("IFCONFIG.COLLISIONS", &IfconfigCollisions, kI),
    Fn("IFCONFIG.ERRORS", &IfconfigErrors, kI),
    Fn("IFCONFIG.RESYNCS", &IfconfigResyncs, kI),
    Fn("IFCONFIG.RETRIES", &IfconfigRetries, kI),
    Fn("EOF", &Eof, kB),
    Fn("_INTERNAL_CRASH_FCT", &InternalCrash, kH),
    ScriptFunctionEntry{},
};

// The text of service row `index` of the current device's table.
int DeviceText(std::size_t index, const char* name, char* buffer, std::size_t capacity) {
  if (buffer && capacity) buffer[0] = '\0';
  const SystemDevice* device = DEV_Current();
  const ScriptFunctionEntry* table = device ? device->serviceTable : nullptr;
  if (!table) return -1;
  for (std::size_t i = 0; i < index; ++i)
    if (table[i].name[0] == '\0') return 0;
  const ScriptFunctionEntry& row = table[index];
  if (std::strncmp(row.name, name, sizeof row.name) != 0 || row.flags != 0 || !row.handler) return 0;
  alignas(8) char text[kParValueSize] = {};
  row.handler(text, nullptr);
  text[kParStringMax] = '\0';
  if (buffer && capacity) std::snprintf(buffer, capacity, "%s", text);
  return 0;
}

}  // namespace

// Handlers of the debugger's rows of the same name (core/devfunc.cpp).
void ZEV_FnEval(void* result, const void* const* args) { Eval(result, args); }
void ZEV_FnEvalString(void* result, const void* const* args) { EvalString(result, args); }
void ZEV_FnEvalType(void* result, const void* const* args) { EvalType(result, args); }
void ZEV_FnBuildNumber(void* result, const void* const* args) { BuildNumber(result, args); }

const ScriptFunctionEntry* ZEV_CommonFunctionTable() { return kCommonFunctions; }

bool ZEV_ProvideCommonFunction(const char* name, ScriptFunctionHandler handler) {
  for (ScriptFunctionEntry& row : kCommonFunctions) {
    if (row.flags != kScriptFunctionPending || std::strcmp(row.name, name) != 0) continue;
    row.handler = handler;
    row.flags = 0;
    return true;
  }
  return false;
}

// ---- Errors of handlers ---------------------------------------------------------------------------

void PAR_FunctionError(const char* key) { CBF_Error(key); }
void PAR_FunctionValueError(const char* key) { CBF_Error(key); }

void PAR_FunctionSyntaxErrorWithArgN(const char* key, const char* text, int n) {
  PAR_SetMessageArgument(n, text ? text : "");
  CBF_Error(key);
}

// ---- Services ------------------------------------------------------------------------------------

int ZEV_DeviceCpuHelp(char* buffer, std::size_t capacity) { return DeviceText(3, "CPUHELP", buffer, capacity); }

int ZEV_DeviceCpuDerivative(char* buffer, std::size_t capacity) {
  return DeviceText(4, "CPUDERIVATE", buffer, capacity);
}

void ZEV_SetEvalResult(std::uint32_t valueLow, std::uint32_t valueHigh, std::uint32_t type) {
  g_zevFunc.evalValue = std::uint64_t{valueHigh} << 32 | valueLow;
  g_zevFunc.evalType = type;
  g_zevFunc.evalText.clear();
}

void ZEV_SetEvalText(const char* text, std::uint32_t type) {
  g_zevFunc.evalText.assign(text ? text : "", text ? strnlen(text, kParStringMax) : 0);
  g_zevFunc.evalType = type;
  g_zevFunc.evalValue = 0;
}

void ZEV_GetEvalValue(std::uint64_t* out) {
  if (out) *out = g_zevFunc.evalValue;
}

std::uint32_t ZEV_EvalType() { return g_zevFunc.evalType; }
const std::string& ZEV_EvalText() { return g_zevFunc.evalText; }

std::int32_t& ZEV_FoundFlag() { return g_zevFunc.found; }

void ZEV_SetTrackTime(std::int64_t time, std::int64_t referenceTime) {
  g_zevFunc.trackTime = time;
  g_zevFunc.trackReference = referenceTime;
}

void ZEV_SetTrackLine(std::int32_t line, std::int32_t column) {
  g_zevFunc.trackLine = line;
  g_zevFunc.trackColumn = column;
}
