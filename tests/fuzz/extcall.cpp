// The result blocks that an RTOS extension's routines hand back: the input
// is the extension's data segment at 0x20000.  Every registered routine
// answers the first word of that segment (one of them the second), so each
// host-side call reads lists, names, contexts, pairs and module records from
// wherever the input points.  Whatever the words, the host must neither
// crash nor read outside the two images, and every call must end.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "rtos/extcall.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/taskext.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/core/traceobj.h"

namespace {

std::uint64_t g_us = 0;
// Each reading of the clock moves it on by 1000 microseconds, so a routine that loops is stopped
// after a fixed number of readings, however fast the machine is.
std::uint64_t Ticking() { return g_us += 1000; }
std::uint64_t Wall() { return 0; }
void Sleep(std::uint64_t) {}
const OsClockHooks kClock{&Ticking, &Wall, &Sleep};

// Appends the word big-endian: 0x20000 becomes the bytes 00 02 00 00.
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (24 - 8 * i));
}

// Text: 0 the initialization (li r3,0; blr); 8 and 20 routines that answer
// the word at 0x20000 and at 0x20004.
constexpr std::uint32_t kText[] = {0x38600000, 0x4E800020, 0x3C600002, 0x80630000, 0x4E800020,
                                   0x3C600002, 0x80630004, 0x4E800020};
// Byte offsets into kText, not word indexes: the routines start at words 2 and 5, so at 2 * 4 = 8
// and 5 * 4 = 20.
constexpr std::uint32_t kFirst = 8, kSecond = 20;

// Builds the file in memory. The lengths of both segments go into the header before their bodies,
// and every string with zero bytes is built with an explicit length, since a plain literal would
// end at the first zero.
std::string ExtensionFile(const std::uint8_t* data, std::size_t size) {
  std::string f = std::string("KVNM", 4) + '\0' + "003" + std::string(46, '\0');
  f += std::string("fuzz").append(14, '\0');
  f += "tl";
  Put32(f, sizeof kText);
  f += "dl";
  Put32(f, static_cast<std::uint32_t>(size));
  f += std::string(2, '\0');
  // Must agree with the address that the routines in kText load into r3; otherwise they would not
  // read the input's first words.
  Put32(f, 0x20000);
  f += "ep";
  Put32(f, 0);
  f += "hs";
  Put32(f, 0x22000);
  f += std::string(2, '\0');
  f += "TEXT";
  for (std::uint32_t w : kText) Put32(f, w);
  f += "DATA";
  f.append(reinterpret_cast<const char*>(data), size);
  f += "KVNE";
  return f;
}

// The record is filled before n is checked, so a refused read also leaves defined contents.
// Records 0 to 63 succeed; record 3 has the address 0x100C.
int ReadRecord(std::int32_t n, TraceRecord* out) {
  TRACE_ClearRecord(*out);
  out->logicalAddress.offset = 0x1000 + 4 * static_cast<std::uint32_t>(n);
  out->width = 4;
  out->laneMask = 0xF;
  return n >= 0 && n < 64 ? 0 : -1;
}

// The service number comes in r2; the argument and the result share r3.
void Service(ExtSimContext& c) {
  auto& g = c.regs.gpr;
  switch (g[2]) {
    case 2049: g[3] = EXT_TraceQuery(g[3]); break;
    case 2050: EXT_TraceAdvance(); break;
    case 2819: EXT_TraceStateField(c); break;
    default: c.regs.pc = 0; break;
  }
}

void CallEverything() {
  ExtServiceEntries& e = EXT_Services();
  for (std::uint32_t* entry :
       {&e.taskList, &e.taskName, &e.taskId, &e.taskTraceId, &e.taskSpaceId, &e.hardwareThread, &e.taskTtb,
        &e.taskHasStack, &e.taskContext, &e.taskStack, &e.stackExList, &e.translationList, &e.magicInfo,
        &e.spaceIdInfo, &e.modules, &e.memModStatus, &e.memModRead, &e.memModWrite, &e.analyzerListInfo,
        &e.analyzerStatInfo, &e.taskStateInfo})
    *entry = kFirst;
  // Answers from the second word, so one input can give this call a different pointer from the
  // other routines.
  e.stackExInfo = kSecond;
  // The buffer lies over the same bytes from which the routines take their answers.
  e.memModBuffer = 0x20000;
  std::array<std::uint32_t, kTaskListMax> a{}, b{};
  TASK_ExtTaskList(a);
  std::string name;
  TASK_ExtTaskName(name, 0x1234);
  TASK_ExtTaskId(1);
  TASK_ExtGetSpaceId(1);
  std::vector<ExtContextEntry> context(kTaskContextMax);
  TASK_ExtTaskContext(1, context);
  TASK_ExtTaskStack(1);
  TASK_ExtStackExList(a, b);
  TASK_ExtGetTranslationList(a, b);
  AddressValue at;
  TASK_ExtMagicLocation(at);
  TASK_ExtSpaceIdLocation(at);
  // Loops over a copy, so the walk stays valid even if TASK_ExtModuleInfo changes the module list.
  for (const ExtModulePair& p : std::vector<ExtModulePair>(TASK_ExtGetModules(0))) TASK_ExtModuleInfo(p.first);
  TASK_ExtModulesChanged();
  std::array<std::uint8_t, 64> bytes{};
  std::uint32_t slots = 0, word = 0;
  TASK_ExtMemModStatus(slots, word);
  TASK_ExtMemModRead(bytes.data(), bytes.size());
  TASK_ExtMemModWrite(bytes.data(), bytes.size());

  // One record serves all the calls below: each Info call precedes the Record or Entry calls that
  // take it, and it is freed last.
  ExtMemoryRecord caller;
  std::uint32_t out = 0, task = 0, state = 0;
  TASK_ExtAnalyzerListInfo(caller);
  TASK_ExtAnalyzerListRecord(0, &ReadRecord, caller, out);
  TASK_ExtAnalyzerListEntry(0, &ReadRecord, caller, 1, 2);
  std::array<std::uint32_t, 4> words{};
  TASK_ExtAnalyzerStatInfo(caller, words);
  TASK_ExtAnalyzerStatRecord(0, &ReadRecord, caller, out);
  TASK_ExtTaskStateInfo(caller);
  TASK_ExtTaskStateRecord(0, &ReadRecord, caller, task, state);
  TASK_ExtStackExInfo(caller);
  TASK_ExtStackExEntry(1, 2, caller);
  TASK_ExtFreeCallData(caller);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes cover the two words that the routines read; 0x2000 bytes end at 0x22000, the
  // address written after "hs".
  if (size < 8 || size > 0x2000) return 0;
  fuzz::StartCore();
  const std::string file = ExtensionFile(data, size);
  const std::string path =
      fuzz::WriteTemp("fuzz.kvn", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  OS_SetClockHooks(&kClock);
  PPCSIM_SetTimeoutMs(200);
  PPCSIM_SetServiceHandler(&Service);
  fuzz::Guarded([&] {
    EXT_LoadFile(path.c_str(), {});
    if (EXT_IsLoaded()) CallEverything();
  });
  // A separate guard, so the reset is attempted even if the calls above were cut short, and while
  // the clock and service handler are still set.
  fuzz::Guarded([] { EXT_Reset(); });
  PPCSIM_SetServiceHandler(nullptr);
  OS_SetClockHooks(nullptr);
  return 0;
}
