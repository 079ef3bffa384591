#include "views/datacmd.h"

#include <cstddef>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "emu/litecache.h"
#include "views/alloclist.h"
#include "views/databench.h"
#include "views/datadraw.h"
#include "views/dataimage.h"
#include "views/datalog.h"
#include "views/datamem.h"
#include "views/dataseq.h"
#include "views/dataset.h"
#include "views/datasum.h"
#include "views/datatab.h"
#include "views/datatag.h"
#include "views/dataview.h"
#include "views/disassemble.h"
#include "views/dislist.h"
#include "views/dump.h"
#include "views/per.h"
#include "tools/profwin.h"

namespace {
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

CommandEntry g_perSet[] = {
    kOk,
    // PER.Set without a sub-command writes a value to a peripheral register.
    {kCmdSubCommand, "SIMPLE", nullptr, " simple  ", 0, &DATA_SetCommand, "emu:per.s."},
    {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &DATA_OutCommand, "emu:per.s.o"},
    {kCmdSubCommand, "F", "FIELD", "  Field  ", 0, &PER_SetFieldCommand, "emu:per.set.field"},
    {kCmdSubCommand, "I", "INDEX", "  Index  ", 0, &PER_SetIndexCommand, "emu:per.set.index"},
    {kCmdSubCommand, "SI", "SAVEINDEX", "SaveIndex", 1, &PER_SetIndexCommand, "emu:per.set.saveindex"},
    {kCmdSubCommand, "SHADOW", nullptr, " SHADOW  ", 0, &PER_SetShadowCommand, "emu:per.set.shadow"},
    kEnd,
};

// The rows that owners above this folder register (DATA_RegisterRows).
constexpr std::size_t kOwnerRows = 5;
CommandEntry g_ownerRows[kOwnerRows] = {};
}  // namespace

void DATA_RegisterRows(const CommandEntry* rows) {
  std::size_t n = 0;
  for (; rows && rows[n].flags != 0 && n + 1 < kOwnerRows; ++n) g_ownerRows[n] = rows[n];
  for (std::size_t i = n; i < kOwnerRows; ++i) g_ownerRows[i] = CommandEntry{};
  CBF_NoteTableChange();
}

CommandEntry DATA_CommandTable[] = {
    kOk,
    {kCmdSubCommand, "DUMP", nullptr, "  dump   ", 0, &DATA_Dump, "emu:d."},
    {kCmdSubCommand, "S", "SET", "   Set   ", 0, &DATA_SetCommand, "emu:d.s"},
    {kCmdSubCommand, "V", "VIEW", "  View   ", 0, &DATA_ViewCommand, "emu:d.v"},
    {kCmdSubCommand, "TAB", "TABLE", "  TABle  ", 0, &DATA_TableCommand, "emu:d.tab"},
    {kCmdSubCommand, "BDTAB", nullptr, "  BDTAB  ", 1, &DATA_TableCommand, "emu:d.bdtab"},
    {kCmdSubCommand, "CHAIN", nullptr, "  CHAIN  ", 0, &DATA_ChainCommand, "emu:d.chain"},
    {kCmdSubCommand, "REF", nullptr, "   REF   ", 0, &DATA_RefCommand, "emu:d.ref"},
    {kCmdSubCommand, "P", "PRINT", "  Print  ", 0, &DATA_PrintCommand, "emu:d.p"},
    {kCmdSubCommand, "UPDATE", nullptr, " UPDATE  ", 0, &LITECACHE_CmdUpdate, "emu:d.update"},
    {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &DATA_OutCommand, "emu:d.out"},
    {kCmdSubCommand, "IN", nullptr, "   In    ", 0, &DATA_InCommand, "emu:d.in"},
    {kCmdSubCommand, "STRING", nullptr, " STRING  ", 0, &DATA_StringCommand, "emu:d.string"},
    {kCmdSubCommand, "PATTERN", nullptr, " PATTERN ", 0, &DATA_PatternCommand, "emu:d.pattern"},
    {kCmdSubCommand, "TL", "TESTLIST", "TestList ", 0, &DATA_TestListCommand, "emu:d.testlist"},
    {kCmdSubCommand, "LOG", nullptr, "   LOG   ", 0, &DATA_LogCommand, "emu:d.log"},
    {kCmdSubCommand, "AL", "ALLOCLIST", "AllocList", 0, &ALLOC_CmdAllocList, "emu:d.al"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0x10101, &DIS_CmdList, "emu:d.l"},
    {kCmdSubCommand, "LA", "LISTASM", " ListAsm ", 1, &DIS_CmdList, "emu:d.la"},
    {kCmdSubCommand, "LM", "LISTMIX", " ListMix ", 2, &DIS_CmdList, "emu:d.lm"},
    {kCmdSubCommand, "LH", "LISTHLL", " ListHll ", 3, &DIS_CmdList, "emu:d.lh"},
    {kCmdSubCommand, "GREP", nullptr, "  GREP   ", 4, &DIS_CmdList, "emu:d.grep"},
    {kCmdSubCommand, "A", "ASSEMBLE", "Assemble ", 0, &DIS_CmdAssemble, "emu:d.a"},
    {kCmdSubCommand, "A", "ASS", nullptr, 0, &DIS_CmdAssemble, "emu:d.a"},
    {kCmdSubCommand, "PROGRAM", nullptr, " PROGRAM ", 0, &DIS_CmdProgram, "emu:d.program"},
    {kCmdSubCommand, "AW", "ASSWIN", nullptr, 0, &DIS_CmdProgram, "emu:d.program"},
    {kCmdSubCommand, "RP", "REPROGRAM", "ReProgram", 0, &DIS_CmdReProgram, "emu:d.rp"},
    {kCmdSubCommand, "CP", "COMPARE", " ComPare ", 0, &DATA_CompareCommand, "emu:d.cp"},
    {kCmdSubCommand, "F", "FIND", "  Find   ", 0, &DATA_FindCommand, "emu:d.f"},
    {kCmdSubCommand, "SUM", nullptr, "   SUM   ", 0, &DATA_SumCommand, "emu:d.sum"},
    {kCmdSubCommand, "CHAINF", "CHAINFIND", "CHAINFind", 0, &DATA_ChainFindCommand, "emu:d.chainf"},
    {kCmdSubCommand, "DRAW", nullptr, "  DRAW   ", 0, &DATA_DrawCommand, "emu:d.draw"},
    {kCmdSubCommand, "PRO", "PROFILE", " PROfile ", 3, &PROF_CmdData, "emu:d.pro"},
    {kCmdSubCommand, "DRAWXY", nullptr, " DRAWXY  ", 1, &DATA_DrawCommand, "emu:d.drawxy"},
    {kCmdSubCommand, "DRAWFFT", nullptr, " DRAWFFT ", 0, &DATA_DrawFftCommand, "emu:d.drawfft"},
    {kCmdSubCommand, "TAG", nullptr, "   TAG   ", 0, &DATA_TagCommand, "emu:d.tag"},
    {kCmdSubCommand, "TAGF", "TAGFUNC", " TAGFunc ", 0, &DATA_TagFuncCommand, "emu:d.tagf"},
    {kCmdSubCommand, "UNTAGF", "UNTAGFUNC", "UNTAGFunc", 0, &DATA_UntagFuncCommand, "emu:d.untagf"},
    {kCmdSubCommand, "RR", "REROUTE", " ReRoute ", 0, &DATA_ReRouteCommand, "emu:d.rr"},
    {kCmdSubCommand, "IMAGE", nullptr, "  IMAGE  ", 0, &DATA_ImageCommand, "emu:d.image"},
    {kCmdSubCommand, "GOTO", nullptr, "  GOTO   ", 0, &DATA_GotoCommand, "emu:d.goto"},
    {kCmdSubCommand, "COPY", nullptr, "  COPY   ", 0, &DATA_CopyCommand, "emu:d.copy"},
    {kCmdSubCommand, "T", "TEST", "  Test   ", 0, &DATA_TestCommand, "emu:d.t"},
    {kCmdSubCommand, "USRACCESS", nullptr, "USRACCESS", 0, &DATA_SetupUserAccess, "emu:d.usraccess"},
    {kCmdSubCommand, "BENCHMARK", nullptr, "BENCHMARK", 0, &DATA_BenchmarkCommand, "emu:d.benchmark"},
    {kCmdGroup, "TIMER", nullptr, "  TIMER  ", CBF_TableValue(DATA_TimerTable), &CBF_SubCommand, "emu:d.timer"},
    {kCmdGroup, "PROLOG", nullptr, " PROLOG  ", CBF_TableValue(DATA_PrologTable), &CBF_SubCommand, "emu:d.prolog"},
    {kCmdGroup, "EPILOG", nullptr, " EPILOG  ", CBF_TableValue(DATA_EpilogTable), &CBF_SubCommand, "emu:d.epilog"},
    {kCmdGroup, "SOFTPROLOG", nullptr, "SOFTPROLOG", CBF_TableValue(DATA_SoftPrologTable), &CBF_SubCommand,
     "emu:d.softprolog"},
    {kCmdGroup, "SOFTEPILOG", nullptr, "SOFTEPILOG", CBF_TableValue(DATA_SoftEpilogTable), &CBF_SubCommand,
     "emu:d.softepilog"},
    {kCmdGroup, "STARTUP", nullptr, " STARTUP ", CBF_TableValue(DATA_StartupTable), &CBF_SubCommand,
     "emu:d.startup"},
    // The flash device's formatting library (filled by its owner at start-up).
    {kCmdSubCommand | kCmdDisabled | kCmdHidden, "MSYS", nullptr, nullptr,
     reinterpret_cast<std::uintptr_t>(EMU_UnfilledRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "  load   ", CBF_TableValue(g_ownerRows), nullptr, nullptr},
    kEnd,
};

CommandEntry PER_CommandTable[] = {
    kOk,
    {kCmdSubCommand, "VIEW", nullptr, "  view   ", 1, &PER_CmdView, "emu:per."},
    {kCmdSubCommand, "DECRYPT", "VIEWDECRYPT", "viewDECRYPT", 0x101, &PER_CmdView, "emu:per.decrypt"},
    {kCmdGroup, "S", "SET", "   Set   ", CBF_TableValue(g_perSet), &CBF_SubCommand, "emu:per.set"},
    {kCmdSubCommand, "I", "IN", "   In    ", 0, &DATA_InCommand, "emu:per.in"},
    {kCmdSubCommand, "P", "PROGRAM", " Program ", 0, &PER_CmdProgram, "emu:per.p"},
    {kCmdSubCommand, "RP", "REPROGRAM", "ReProgram", 0, &PER_CmdReProgram, "emu:per.rp"},
    {kCmdSubCommand, "RPDECRYPT", "REPROGRAMDECRYPT", "ReProgramDECRYPT", 1, &PER_CmdReProgram,
     "emu:per.rpdecrypt"},
    {kCmdSubCommand, "TP", "TESTPROGRAM", "TestProgram", 0, &PER_CmdTestProgram, "emu:per.tp"},
    kEnd,
};
