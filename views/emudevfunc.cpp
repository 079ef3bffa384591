// The debugger's script-function table, which the views give to the
// debugger device at start-up (VIEWS_RegisterDevice).  The rows of functions whose owners are not
// there yet are pending rows (refused when called, "##PAR_264").
#include "core/dev.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "drivers/fdx.h"
#include "drivers/term.h"
#include "emu/emualtsys.h"
#include "emu/emucore.h"
#include "emu/emucpu.h"
#include "emu/emucores.h"
#include "emu/emudev.h"
#include "emu/emuinv.h"
#include "emu/emujtag.h"
#include "emu/emuquery.h"
#include "emu/emusysfunc.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "emu/emuvalue.h"
#include "symbols/symaddcmd.h"
#include "symbols/symbrowse.h"
#include "symbols/symfunc.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracemethod.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/cts/ctscmd.h"
#include "trace/group.h"
#include "trace/logger.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/onchip.h"
#include "trace/methods/snoop.h"
#include "trace/port/portrec.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslacmd.h"
#include "trace/integrator/hslasource.h"
#include "trace/probe/probecmd.h"
#include "trace/trigger/fanacmd.h"
#include "trace/stream/systrace.h"
#include "trace/trigger/zhta.h"
#include "emu/map.h"
#include "flash/flashcfi.h"
#include "views/alloclist.h"
#include "views/bmc.h"
#include "views/cacheview.h"
#include "views/datafunc.h"
#include "views/datasum.h"
#include "views/datawin.h"
#include "views/mmucmd.h"
#include "views/per.h"
#include "tools/pattern.h"
#include "views/register.h"
#include "views/varout.h"
#include "views/varpath.h"
#include "views/varvfunc.h"
#include "views/viewsdevice.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "tools/count.h"

namespace {

constexpr ScriptFunctionEntry Fn(const char* name, ScriptFunctionHandler handler, std::uint32_t resultType,
                                 std::initializer_list<std::uint32_t> argumentTypes = {},
                                 std::uint32_t rawArguments = 0) {
  return ZEV_FunctionRow(name, handler, resultType, argumentTypes, rawArguments);
}

constexpr ScriptFunctionEntry Pending(const char* name) { return ZEV_PendingRow(name); }

constexpr ScriptFunctionEntry kEnd{};

}  // namespace

// The "_SYMBOL" and "_SEGMENT" rows are the symbol database's path resolvers.
// EVAL, EVAL.STRING, EVAL.TYPE, SOFTWARE.BUILD and VERSION.BUILD answer as
// the common rows of the same name.
ScriptFunctionEntry EMU_DebuggerFunctions[] = {
    Fn("_SYMBOL", &SYM_FnSymbol, 0),
    ZEV_AccessRow(&PAR_Type32Descriptor),
    Fn("_SEGMENT", &SYM_FnSegment, 0),
    Fn("CPUHELP", &EMU_FnCpuHelp, kParTString),
    Fn("CPUDERIVATE", &EMU_FnEmptyText, kParTString),
    Fn("TASK.F1", &TASK_FnUser0, 0), Fn("TASK.F2", &TASK_FnUser1, 0), Fn("TASK.F3", &TASK_FnUser2, 0), Fn("TASK.F4", &TASK_FnUser3, 0), Fn("PER.ARG", &PER_FnArg, kParTHex),
    Fn("PER.EVAL", &PER_FnEval, kParTAddress, {kParTHex}), Fn("PER.FILENAME", &PER_FnFileName, kParTString), Fn("R", &REG_FnRegister, kParTHex, {kParTString}, 1), Fn("REGISTER", &REG_FnRegister, kParTHex, {kParTString}, 1), Fn("FPU", &EMU_FnFpu, kParTFloat, {kParTString}, 1),
    Fn("FPUCR", &EMU_FnFpuCr, kParTHex, {kParTString}, 1), Fn("MMU", &MMU_FnMmu, kParTHex, {kParTString}, 1), ZEV_FunctionRow("D.B", &DATA_FnByte, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.W", &DATA_FnWord, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.L", &DATA_FnLong, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.SL", &DATA_FnSLong, kParTHex, {kParTAddress}),
    ZEV_FunctionRow("D.Q", &DATA_FnQuad, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.TB", &DATA_FnTByte, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.S", &DATA_FnString, kParTString, {kParTAddress}), ZEV_FunctionRow("D.F", &DATA_FloatFunction, kParTFloat, {kParTString, kParTAddress}, 1), ZEV_FunctionRow("DATA.BYTE", &DATA_FnByte, kParTHex, {kParTAddress}),
    ZEV_FunctionRow("DATA.WORD", &DATA_FnWord, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.LONG", &DATA_FnLong, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.SLONG", &DATA_FnSLong, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.QUAD", &DATA_FnQuad, kParTHex, {kParTAddress}),
    ZEV_FunctionRow("DATA.TBYTE", &DATA_FnTByte, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.STRING", &DATA_FnString, kParTString, {kParTAddress}), ZEV_FunctionRow("DATA.WSTRING", &DATA_FnWString, kParTString, {kParTAddress}), ZEV_FunctionRow("DATA.FLOAT", &DATA_FloatFunction, kParTFloat, {kParTString, kParTAddress}, 1),
    ZEV_FunctionRow("D.W.LE", &DATA_FnWordLE, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.L.LE", &DATA_FnLongLE, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.Q.LE", &DATA_FnQuadLE, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.W.BE", &DATA_FnWordBE, kParTHex, {kParTAddress}), ZEV_FunctionRow("D.L.BE", &DATA_FnLongBE, kParTHex, {kParTAddress}),
    ZEV_FunctionRow("D.Q.BE", &DATA_FnQuadBE, kParTHex, {kParTAddress}), Fn("D.SUM", &DATA_FnSum, kParTHex), ZEV_FunctionRow("DATA.WORD.LITTLEENDIAN", &DATA_FnWordLE, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.LONG.LITTLEENDIAN", &DATA_FnLongLE, kParTHex, {kParTAddress}),
    ZEV_FunctionRow("DATA.QUAD.LITTLEENDIAN", &DATA_FnQuadLE, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.WORD.BIGENDIAN", &DATA_FnWordBE, kParTHex, {kParTAddress}), ZEV_FunctionRow("DATA.LONG.BIGENDIAN", &DATA_FnLongBE, kParTHex, {kParTAddress}),
    ZEV_FunctionRow("DATA.QUAD.BIGENDIAN", &DATA_FnQuadBE, kParTHex, {kParTAddress}), Fn("DATA.SUM", &DATA_FnSum, kParTHex), ZEV_FunctionRow("D.JUMPTARGET", &DATA_FnJumpTarget, kParTHex, {kParTAddress}), Fn("D.AL.ERRORS", &ALLOC_FnErrors, kParTInteger),
    Fn("EVAL", &ZEV_FnEval, kParTHex),
    Fn("EVAL.STRING", &ZEV_FnEvalString, kParTString),
    Fn("EVAL.TYPE", &ZEV_FnEvalType, kParTHex),
    Fn("CACHE.IC.VALID", &CACHE_FnIcValid, kParTBoolean, {kParTInteger, kParTInteger}), Fn("CACHE.IC.VALIDMASK", &CACHE_FnIcValidMask, kParTHex, {kParTInteger, kParTInteger}), Fn("CACHE.IC.DIRTY", &CACHE_FnIcDirty, kParTBoolean, {kParTInteger, kParTInteger}),
    Fn("CACHE.IC.DIRTYMASK", &CACHE_FnIcDirtyMask, kParTHex, {kParTInteger, kParTInteger}), Fn("CACHE.IC.TAG", &CACHE_FnIcTag, kParTHex, {kParTInteger, kParTInteger}), Fn("CACHE.DC.VALID", &CACHE_FnDcValid, kParTBoolean, {kParTInteger, kParTInteger}),
    Fn("CACHE.DC.VALIDMASK", &CACHE_FnDcValidMask, kParTHex, {kParTInteger, kParTInteger}), Fn("CACHE.DC.DIRTY", &CACHE_FnDcDirty, kParTBoolean, {kParTInteger, kParTInteger}), Fn("CACHE.DC.DIRTYMASK", &CACHE_FnDcDirtyMask, kParTHex, {kParTInteger, kParTInteger}),
    Fn("CACHE.DC.TAG", &CACHE_FnDcTag, kParTHex, {kParTInteger, kParTInteger}), Fn("CACHE.L2.VALID", &CACHE_FnL2Valid, kParTBoolean, {kParTInteger, kParTInteger}), Fn("CACHE.L2.VALIDMASK", &CACHE_FnL2ValidMask, kParTHex, {kParTInteger, kParTInteger}),
    Fn("CACHE.L2.DIRTY", &CACHE_FnL2Dirty, kParTBoolean, {kParTInteger, kParTInteger}), Fn("CACHE.L2.DIRTYMASK", &CACHE_FnL2DirtyMask, kParTHex, {kParTInteger, kParTInteger}), Fn("CACHE.L2.TAG", &CACHE_FnL2Tag, kParTHex, {kParTInteger, kParTInteger}), Fn("TASK.BACK", &REG_FnTaskBack, kParTHex),
    Fn("TASK.FORE", &REG_FnTaskFore, kParTHex), Fn("TASK.SPACEID", &TASK_FnSpaceId, kParTHex, {kParTString}), Fn("TASK.ID", &TASK_FnId, kParTInteger, {kParTString}), Fn("TASK.MAGIC", &TASK_FnMagic, kParTHex, {kParTString}),
    Fn("TASK.NAME", &TASK_FnName, kParTString, {kParTHex}), Fn("TASK", &TASK_FnTask, kParTString), Fn("TRACK.ADDRESS", &EMU_FnTrackAddressData, kParTAddress), Fn("TRACK.ADDRESS.DATA", &EMU_FnTrackAddressData, kParTAddress),
    Fn("TRACK.ADDRESS.PROG", &EMU_FnTrackAddressProg, kParTAddress), Fn("TRACK.STRING", &EMU_FnTrackString, kParTString), Fn("TRACK.RECORD", &EMU_FnTrackRecord, kParTInteger), Fn("ERROR.ADDRESS", &EMU_FnErrorAddress, kParTAddress),
    Fn("ADDRESS.ACCESS", &EMU_FnAddressSpace, kParTHex, {kParTAddress}), Fn("ADDRESS.DATA", &EMU_FnAddressData, kParTBoolean, {kParTAddress}), Fn("ADDRESS.OFFSET", &EMU_FnAddressOffset, kParTHex, {kParTAddress}), Fn("ADDRESS.ONCHIP", &EMU_FnFalse, kParTBoolean, {kParTAddress}),
    Fn("ADDRESS.PROGRAM", &EMU_FnAddressProgram, kParTBoolean, {kParTAddress}), Fn("ADDRESS.SPACE", &EMU_FnAddressSpace, kParTHex, {kParTAddress}), Fn("ADDRESS.TRACK", &EMU_FnTrackAddressData, kParTAddress),
    Fn("ADDRESS.TRACK.DATA", &EMU_FnTrackAddressData, kParTAddress), Fn("ADDRESS.TRACK.PROG", &EMU_FnTrackAddressProg, kParTAddress), Fn("SELECTION.ADDRESS", &EMU_FnSelectionAddress, kParTAddress),
    Fn("MMU.LOGICAL", &EMU_FnMmuLogical, kParTAddress, {kParTAddress}), Fn("MMU.PHYSICAL", &EMU_FnMmuPhysical, kParTAddress, {kParTAddress}), Fn("SYSTEM.ACCESS.DENIED", &EMU_FnSystemAccessDenied, kParTBoolean), Fn("SYSTEM.MODE", &EMU_FnSystemMode, kParTHex),
    Fn("SYSTEM.UP", &EMU_FnSystemUp, kParTBoolean), Fn("SYSTEM.TRACEEXT", &EMU_FnSystemTraceExt, kParTBoolean), Fn("SYSTEM.TRACEINT", &EMU_FnSystemTraceInt, kParTBoolean), Fn("SYSTEM.IMASKASM", &EMU_FnImaskAsm, kParTBoolean),
    Fn("SYSTEM.IMASKHLL", &EMU_FnImaskHll, kParTBoolean), Fn("SYSTEM.BIGENDIAN", &EMU_FnBigEndian, kParTBoolean), Fn("SYSTEM.LITTLEENDIAN", &EMU_FnLittleEndian, kParTBoolean),
    Fn("SYSTEM.USEMASK", &EMU_FnSystemUseMask, kParTHex), Fn("SYSTEM.USECORE", &EMU_FnSystemUseCore, kParTInteger), Fn("SYSTEM.MMU", &EMU_FnSystemMmu, kParTBoolean), Fn("IDCODENUMBER", &EMU_FnIdCodeNumber, kParTInteger),
    Fn("IDCODE", &EMU_FnIdCode, kParTHex, {kParTHex}), Fn("JTAG.PIN", &EMU_FnJtagPin, kParTHex, {kParTString}, 1), Fn("JTAG.SHIFT", &EMU_FnJtagShift, kParTHex), Fn("BDM", &EMU_FnDebugInterface, kParTBoolean), Fn("CPU", &EMU_FnCpu, kParTString),
    Fn("CPUBONDOUT", &EMU_FnEmptyText, kParTString), Fn("CPUFAMILY", &EMU_FnCpuFamily, kParTString), Fn("CPUIS", &EMU_FnCpuIs, kParTBoolean, {kParTString}, 1), Fn("DEBUG", &EMU_FnDebugInterface, kParTBoolean), Fn("ZOV", &EMU_FnZov, kParTBoolean),
    Fn("QORN", &EMU_FnQorn, kParTBoolean), Fn("ICE", &EMU_FnIce, kParTBoolean), Fn("ICEFAMILY", &EMU_FnCpuFamily, kParTString), Fn("ICD", &EMU_FnDebugInterface, kParTBoolean), Fn("MONITOR", &EMU_FnMonitor, kParTBoolean),
    Fn("VENDRIMAST", &EMU_FnVendrimast, kParTBoolean), Fn("DRISVELLON", &EMU_FnFalse, kParTBoolean), Fn("OMBRELQUIN", &EMU_FnOmbrelquin, kParTBoolean), Fn("OMBRELQUIN2", &ANA_FnOmbrelquin2, kParTBoolean),
    Fn("DAS", &EMU_FnDas, kParTBoolean), Fn("GDI", &EMU_FnGdi, kParTBoolean),
    Fn("RUN", &EMU_FuncStateRun, kParTBoolean),
    Fn("SIMULATOR", &EMU_FnSimulator, kParTBoolean),
    Fn("STATE.RUN", &EMU_FuncStateRun, kParTBoolean),
    Fn("STATE.RESET", &EMU_FuncStateReset, kParTBoolean),
    Fn("STATE.POWER", &EMU_FuncStatePower, kParTBoolean),
    Fn("STATE.HALT", &EMU_FuncStateHalt, kParTBoolean),
    Fn("STATE.PROCESSOR", &EMU_FnCpu, kParTString),
    Fn("CORE", &EMU_FnCore, kParTInteger), Fn("CORENUMBER", &EMU_FnCoreNumber, kParTInteger), Fn("DEBUGMODE", &EMU_FnDebugMode, kParTString), Fn("INTERFACE.DAS", &EMU_FnDas, kParTBoolean),
    Fn("INTERFACE.GDB", &EMU_FnGdb, kParTBoolean), Fn("INTERFACE.GDI", &EMU_FnGdi, kParTBoolean), Fn("INTERFACE.HOST", &EMU_FnHost, kParTBoolean), Fn("INTERFACE.QNX", &EMU_FnQnx, kParTBoolean),
    Fn("INTERFACE.SIM", &EMU_FnSimulator, kParTBoolean), Fn("FLASH.CFI.SIZE", &FLASH_FnCfiSize, kParTHex, {kParTHex, kParTString}), Fn("HEADID", &EMU_FnHeadId, kParTHex), Fn("SHARNVALE", &EMU_FnSharnvale, kParTBoolean),
    ZEV_FunctionRow("FLAG", &DATA_FnFlag, kParTBoolean), ZEV_FunctionRow("FLAG.READ", &DATA_FnFlagRead, kParTInteger, {kParTAddressRange}), ZEV_FunctionRow("FLAG.WRITE", &DATA_FnFlagWrite, kParTInteger, {kParTAddressRange}), Fn("V.ADDRESS", &VAR_FuncAddress, kParTAddress, {kParTString}, 1), Fn("V.END", &VAR_FuncEnd, kParTAddress, {kParTString}, 1),
    Fn("V.FVALUE", &VAR_FuncFValue, kParTFloat, {kParTString}, 1), Fn("V.RANGE", &VAR_FuncRange, kParTAddressRange, {kParTString}, 1), Fn("V.SIZEOF", &VAR_FuncSizeof, kParTHex, {kParTString}, 1), Fn("V.ISBIT", &VAR_FuncIsBit, kParTBoolean, {kParTString}, 1), Fn("V.BITPOS", &VAR_FuncBitPos, kParTHex, {kParTString}, 1),
    Fn("V.BITSIZE", &VAR_FuncBitSize, kParTHex, {kParTString}, 1), Fn("V.SIZEOF", &VAR_FuncSizeof, kParTHex, {kParTString}, 1), Fn("V.STRING", &VAR_FuncString, kParTString, {kParTString}, 1), Fn("V.VALUE", &VAR_FuncValue, kParTHex, {kParTString}, 1), Fn("Y.END", &SYM_FnEnd, kParTAddress, {kParTString}, 1),
    Fn("Y.EXIT", &SYM_ExitAddressFunction, kParTAddress, {kParTString}, 1), Fn("Y.COUNT", &SYM_FnCount, kParTInteger, {kParTString}, 1), Fn("Y.EXIST", &SYM_FnExist, kParTBoolean, {kParTString}, 1), Fn("Y.FUNCTION", &SYM_FnFunction, kParTString, {kParTAddress}), Fn("Y.MATCHES", &SYM_FnMatches, kParTInteger),
    Fn("Y.NAME", &SYM_FnName, kParTString, {kParTAddress}), Fn("Y.PRANGE", &SYM_FnPRange, kParTAddressRange, {kParTString}, 1), Fn("Y.RANGE", &SYM_FnRange, kParTAddressRange, {kParTString}, 1), Fn("Y.SEARCHFILE", &SYM_FnSearchFile, kParTString, {kParTString}, 1),
    Fn("Y.SECADDRESS", &SYM_FnSecAddress, kParTAddress, {kParTString}, 1), Fn("Y.SECEND", &SYM_FnSecEnd, kParTAddress, {kParTString}, 1), Fn("Y.SECPRANGE", &SYM_FnSecPRange, kParTAddressRange, {kParTString}, 1), Fn("Y.SECRANGE", &SYM_FnSecRange, kParTAddressRange, {kParTString}, 1),
    Fn("Y.SIZEOF", &SYM_FnSizeOf, kParTHex, {kParTString}, 1), Fn("Y.ATTRIBUTE", &SYM_FnAttribute, kParTHex, {kParTAddress}), Fn("Y.SOURCEFILE", &SYM_FnSourceFile, kParTString, {kParTAddress}), Fn("Y.SOURCELINE", &SYM_FnSourceLine, kParTInteger, {kParTAddress}),
    Fn("Y.TYPE", &SYM_FnType, kParTHex, {kParTString}, 1), Fn("Y.VARNAME", &VAR_FuncVarName, kParTString, {kParTAddress}), Fn("Y.IMPORT", &SYM_FnImport, kParTString), Pending("Y.SOURCEPATH"),
    Fn("Y.LOADEDBYTES", &SYM_FnLoadedBytes, kParTHex), Fn("GROUP.EXIST", &GROUP_FnExist, kParTBoolean, {kParTString}), Fn("VCO", &EMU_VcoFunction, kParTInteger), Fn("COUNT.LEVEL", &COUNT_FnLevel, kParTHex),
    Fn("COUNT.VALUE", &COUNT_FnValue, kParTHex), Fn("A.SIZE", &ANA_FnSize, kParTInteger), Fn("A.RECORDS", &ANA_FnRecords, kParTInteger), Fn("A.STATE", &ANA_FnState, kParTInteger), Fn("A.MODE", &ANA_FnMode, kParTInteger),
    Fn("A.MODE.FLOW", &ANA_FnModeFlow, kParTBoolean), Fn("A.COUNTER.EVENT", &ANA_FnCounterEvent, kParTInteger, {kParTString}), Fn("A.COUNTER.TIME", &ANA_FnCounterTime, kParTTime, {kParTString}),
    Fn("A.COUNTER.EXTERN", &ANA_FnCounterExtern, kParTInteger, {kParTString}), Fn("A.FLAG", &ANA_FnFlag, kParTBoolean, {kParTString}), Fn("A.CONFIG", &ANA_FnConfig, kParTBoolean), Fn("ANALYZER", &ANA_FnConfig, kParTBoolean),
    Fn("A.TRACK.RECORD", &EMU_FnTrackRecord, kParTInteger), Fn("A.RECORD.ADDRESS", &ANA_FnRecordAddress, kParTAddress, {kParTInteger}), Fn("A.RECORD.OFFSET", &ANA_FnRecordOffset, kParTHex, {kParTInteger}),
    Fn("A.RECORD.DATA", &ANA_FnRecordData, kParTHex, {kParTInteger}), Fn("A.CONFIG.VUK5", &ANA_FnConfigVuk5, kParTBoolean), Fn("A.CONFIG.QEV", &EMU_FnQorn, kParTBoolean), Fn("A.CONFIG.XIK", &ANA_FnConfigXik, kParTBoolean),
    Fn("A.CONFIG.ZQ480", &ANA_FnConfigZq480, kParTBoolean), Fn("A.CONFIG.JQ480", &ANA_FnConfigJq480, kParTBoolean), Fn("A.CONFIG.JOZ", &ANA_FnConfigJoz, kParTBoolean), Fn("A.CONFIG.WEZ", &ANA_FnConfigWez, kParTBoolean),
    Fn("A.CONFIG.OMBRELQUIN", &EMU_FnOmbrelquin, kParTBoolean), Fn("A.CONFIG.OMBRELQUIN2", &ANA_FnOmbrelquin2, kParTBoolean), Fn("A.CONFIG.GLANDOVER", &ANA_FnGlandover, kParTBoolean),
    Fn("A.DSEL", &FANA_DselList, kParTString), Fn("A.FLOW.ERRORS", &ANA_FnFlowErrors, kParTHex), Fn("A.FLOW.FIFOFULL", &ANA_FnFlowFifoFull, kParTHex), Fn("A.PC", &ANA_FnPc, kParTHex),
    Fn("A.REF", &ANA_FnRef, kParTInteger), Pending("ANALYZER.REF"), Fn("A.TRIGGER.A", &ANA_FnTriggerA, kParTHex), Fn("A.TRIGGER.B", &ANA_FnTriggerB, kParTHex),
    Fn("A.THRESHOLD", &ANA_FnThreshold, kParTFloat), Fn("A.RECORD.TIME", &ANA_FnRecordTime, kParTTime, {kParTInteger}), Fn("PORTANALYZER", &ANA_FnPortAnalyzer, kParTBoolean), Fn("P.TRACK.RECORD", &PORT_FnTrackRecord, kParTInteger),
    Fn("P.RECORDS", &PORT_FnRecords, kParTInteger), Fn("P.REF", &PORT_FnRef, kParTInteger), Fn("PORT.REF", &PORT_FnRef, kParTInteger),
    Fn("P.STATE", &PORT_FnState, kParTHex), Fn("P.GET", &PORT_FnGet, kParTHex, {kParTString}, 1),
    Fn("ZARNHOLLOW", &PROBE_FnPresent, kParTBoolean), Fn("PROBE", &PROBE_FnPresent, kParTBoolean),
    Fn("PROBE.TRACK.RECORD", &PROBE_FnTrackRecord, kParTInteger), Fn("PROBE.MAXSIZE", &PROBE_FnMaxSize, kParTInteger),
    Fn("PROBE.RECORDS", &PROBE_FnRecords, kParTInteger), Fn("PROBE.REF", &PROBE_FnRef, kParTInteger),
    Fn("PROBE.STATE", &PROBE_FnState, kParTHex), Fn("PROBE.GET", &PROBE_FnGet, kParTHex, {kParTString}, 1),
    Fn("PROBE.RECORD.DATA", &PROBE_FnRecordData, kParTHex, {kParTInteger, kParTString}, 2),
    Fn("PROBE.RECORD.TIME", &PROBE_FnRecordTime, kParTTime, {kParTInteger}), Fn("JAXTEL", &ANAPROBE_FnPresent, kParTBoolean),
    Fn("JAXTEL.TRACK.RECORD", &ANAPROBE_FnTrackRecord, kParTInteger), Fn("JAXTEL.RECORDS", &ANAPROBE_FnRecords, kParTInteger),
    Fn("JAXTEL.MAXSIZE", &ANAPROBE_FnMaxSize, kParTInteger), Fn("JAXTEL.REF", &ANAPROBE_FnRef, kParTInteger),
    Fn("JAXTEL.STATE", &ANAPROBE_FnState, kParTInteger), Fn("JAXTEL.GET", &ANAPROBE_FnGet, kParTHex, {kParTString}, 1), Fn("JAXTEL.ANALOG", &ANAPROBE_FnAnalog, kParTBoolean),
    Fn("KESTOWRAND", &SYSTRACE_FnPresent, kParTBoolean), Fn("WEXLANTOR", &SYSTRACE_FnPresent, kParTBoolean),
    Fn("WX.TRACK.RECORD", &SYSTRACE_FnTrackRecord, kParTInteger), Fn("PATTERN", &PAT_FnPattern, kParTBoolean),
    Fn("HALVERMOORSTEAD", &HSLA_FnPresent, kParTBoolean), Fn("INTEGRATOR", &HSLA_FnPresent, kParTBoolean), Fn("I.TRACK.RECORD", &HSLA_FnTrackRecord, kParTInteger), Fn("I.RECORDS", &HSLA_FnRecords, kParTInteger),
    Fn("I.REF", &HSLA_FnRef, kParTInteger), Fn("INTEGRATOR.REF", &HSLA_FnRef, kParTInteger), Fn("I.STATE", &HSLA_FnState, kParTHex), Fn("I.GET", &HSLA_FnGet, kParTHex, {kParTString}, 1), Fn("I.DSEL", &COMEMU_Function_HV_Dsel, kParTString),
    Fn("I.ADC.ENABLE", &HSLA_FnAdcEnable, kParTBoolean, {kParTString}, 1), Fn("I.ADC.SHUNT", &HSLA_FnAdcShunt, kParTFloat, {kParTString}, 1),
    Fn("I.ANALOG", &HSLA_FnAnalog, kParTHex), Fn("I.DIALOGDSEL", &HSLA_FnDialogDsel, kParTHex, {kParTString}, 1),
    Fn("I.DIALOGDSELGET", &HSLA_FnDialogDselGet, kParTString), Fn("I.PROGRAMFILENAME", &COMEMU_Function_HV_ProgramFileName, kParTString), Fn("I.FIND.HV_CHANNEL", &COMEMU_Function_Find_HV_Channel, kParTInteger, {kParTString}),
    Fn("I.FIND.HV_WORD", &COMEMU_Function_Find_HV_Word, kParTBoolean, {kParTString}), Fn("SNOOP.RECORDS", &SNOOP_FnRecords, kParTInteger), Fn("SNOOP.REF", &SNOOP_FnRef, kParTInteger), Fn("SNOOPER.REF", &SNOOP_FnRef, kParTInteger),
    Fn("SNOOP.STATE", &SNOOP_FnState, kParTHex), Fn("O.RECORDS", &ONCHIP_FnRecords, kParTInteger), Fn("O.REF", &ONCHIP_FnRef, kParTInteger),
    Fn("ONCHIP.REF", &ONCHIP_FnRef, kParTInteger), Fn("O.STATE", &ONCHIP_FnState, kParTHex),
    Fn("O.TRACK.RECORD", &ONCHIP_FnTrackRecord, kParTInteger), Fn("LOGGER.RECORDS", &LOGGER_FnRecords, kParTInteger), Fn("LOGGER.REF", &LOGGER_FnRef, kParTInteger), Fn("LOGGER.STATE", &LOGGER_FnState, kParTHex),
    Pending("LA.RECORDS"), Pending("LA.REF"), Pending("LA.STATE"), Fn("T.METHOD.ANALYZER", &TRACE_FnMethodAnalyzer, kParTBoolean),
    Fn("T.METHOD.WEXLANTOR", &TRACE_FnMethodWexlantor, kParTBoolean), Fn("T.METHOD.ONCHIP", &TRACE_FnMethodOnchip, kParTBoolean),
    Fn("T.METHOD.LOGGER", &TRACE_FnMethodLogger, kParTBoolean), Fn("T.METHOD.SNOOPER", &TRACE_FnMethodSnooper, kParTBoolean),
    Fn("T.METHOD.INTEGRATOR", &TRACE_FnMethodIntegrator, kParTBoolean), Fn("T.METHOD.PROBE", &TRACE_FnMethodProbe, kParTBoolean),
    Fn("T.METHOD.FDX", &TRACE_FnMethodFdx, kParTBoolean), Fn("T.METHOD.ART", &TRACE_FnMethodArt, kParTBoolean),
    Fn("T.METHOD.LA", &TRACE_FnMethodLa, kParTBoolean), Fn("TO.COUNTER", &BMC_FnCounter, kParTHex, {kParTHex}),
    Fn("BMC.COUNTER", &BMC_FnCounter, kParTHex, {kParTHex}), Fn("DIAG.QORNID", &EMU_FnQornId, kParTString), Fn("DIAG.QEV.VERSION", &EMU_FnQevVersion, kParTHex), Fn("TRIGGER.OFFSET", &EMU_TriggerOffsetFunction, kParTAddress),
    Fn("MAP.RAMSIZE", &EMU_FnRamSize, kParTHex), Fn("MAP.ROMSIZE", &MAP_FnRomSize, kParTHex), Fn("TERM.LINE", &TERM_FnLine, kParTString, {kParTAddress, kParTHex}), Fn("FDX.INSTRING", &FDX_FnInString, kParTString, {kParTAddress}),
    Fn("RUNTIME.ACCURACY", &RT_FnAccuracy, kParTTime), Fn("RUNTIME.ACTUAL", &RT_FnActual, kParTTime), Fn("RUNTIME.LAST", &RT_FnLast, kParTTime),
    Fn("RUNTIME.LASTRUN", &RT_FnLastRun, kParTTime), Fn("RUNTIME.REFA", &RT_FnRefA, kParTTime), Fn("RUNTIME.REFB", &RT_FnRefB, kParTTime), Fn("ETM", &EMU_FnFalse, kParTBoolean),
    Fn("ID.CABLE", &EMU_FnCableId, kParTHex), Fn("ID.PREPRO", &EMU_FnHeadId, kParTHex),
    Fn("SOFTWARE.BUILD", &ZEV_FnBuildNumber, kParTInteger),
    Fn("VERSION.BUILD", &ZEV_FnBuildNumber, kParTInteger),
    Fn("VERSION.CABLE", &EMU_FnCableVersion, kParTInteger),
    Fn("VERSION.SERIAL.PREPRO", &EMU_FnVersionSerialPrepro, kParTString),
    Fn("VERSION.SERIAL.DEBUG", &EMU_FnVersionSerialDebug, kParTString),
    Fn("VERSION.SERIAL.TRACE", &EMU_FnVersionSerialTrace, kParTString),
    // The settings of the context tracking.
    Fn("CTS.OPTION", &CTS_FnOption, kParTInteger, {kParTString}), Fn("CTS.MODE", &CTS_FnMode, kParTInteger),
    Fn("CTS.CACHE.SETS", &CTS_FnCacheSets, kParTInteger, {kParTString}),
    Fn("CTS.CACHE.WAYS", &CTS_FnCacheWays, kParTInteger, {kParTString}),
    Fn("CTS.CACHE.WIDTH", &CTS_FnCacheWidth, kParTInteger, {kParTString}),
    Fn("CTS.CACHE.ENTRIES", &CTS_FnCacheEntries, kParTInteger, {kParTString}),
    Fn("CTS.CACHE.MODE", &CTS_FnCacheMode, kParTInteger, {kParTString}),
    Fn("CTS.CACHE.BUSES", &CTS_FnCacheBuses, kParTInteger),
    Fn("CTS.CACHE.BUS", &CTS_FnCacheBus, kParTInteger, {kParTString, kParTString}),
    kEnd,
};
