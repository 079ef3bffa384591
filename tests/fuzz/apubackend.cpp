// Replies of an auxiliary-processor back end: a back end whose every answer
// (results, state, program counter and state text, memory contents, decoded
// lengths, flags and texts, address maps, on-chip handles and the ranges it
// gives back, its spaces and breakpoint pattern) comes from the input,
// driven through the APU commands, its run control and its windows.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/apu.h"
#include "window/win.h"

namespace {

fuzz::Replies g_in;

// The state text as a back end might leave it: not always terminated.
char g_stateText[APU_TEXT_MAX + 44];

std::int32_t State(ApuServiceTable*, void* request, void*) {
  auto* r = static_cast<ApuStateRequest*>(request);
  r->pc = g_in.Word();
  r->state = static_cast<std::int32_t>(g_in.Word() % 7) - 2;
  if (g_in.Byte() & 1) {
    g_in.Fill(g_stateText, sizeof g_stateText);
    r->text = g_stateText;
  }
  return g_in.Result();
}

std::int32_t Memory(ApuServiceTable*, void* request, void*) {
  auto* r = static_cast<ApuMemoryRequest*>(request);
  if (r->code == APU_REQ_READ) g_in.Fill(r->buffer, r->length);
  return g_in.Result();
}

std::int32_t Plain(ApuServiceTable*, void*, void*) { return g_in.Result(); }

std::int32_t Disassemble(ApuServiceTable*, void* request, void*) {
  auto* r = static_cast<ApuDisassembleRequest*>(request);
  g_in.Fill(r->text, APU_TEXT_MAX);
  g_in.Fill(r->symbolic, g_in.Byte());
  r->length = g_in.Word();
  r->flags = g_in.Word();
  r->target = g_in.Word();
  return g_in.Result();
}

std::int32_t Map(ApuServiceTable*, void* request, void*) {
  auto* r = static_cast<ApuMapRequest*>(request);
  r->address = g_in.Word();
  r->space = g_in.Word();
  return g_in.Result();
}

std::int32_t Breakpoint(ApuServiceTable*, void* request, void*) {
  auto* r = static_cast<ApuBreakpointRequest*>(request);
  if (r->handle == 0) {
    r->handle = g_in.Word();
    if (g_in.Byte() & 1) {
      r->start = g_in.Word();
      r->end = g_in.Word();
    }
  }
  return g_in.Result();
}

void Bind() {
  ApuServiceTable& t = APU_ServiceTable();
  const std::uint8_t spaces = g_in.Byte() % 4;
  for (std::uint8_t i = 0; i <= spaces; ++i)
    t.RegisterSpace(&t, g_in.Byte() % 20, (g_in.Byte() & 1) ? "P" : "D", g_in.Byte() % 6, 0);
  std::uint8_t pattern[40];
  const std::uint8_t length = g_in.Byte() % sizeof pattern;
  g_in.Fill(pattern, length);
  t.SetBreakpointPattern(&t, length, pattern);
  const std::uint8_t missing = g_in.Byte();  // the callbacks this back end lacks
  if (!(missing & 0x01)) t.RegisterStateCallback(&t, &State, nullptr);
  if (!(missing & 0x02)) t.RegisterReadCallback(&t, &Memory, nullptr);
  if (!(missing & 0x04)) t.RegisterWriteCallback(&t, &Memory, nullptr);
  if (!(missing & 0x08)) {
    t.RegisterStepCallback(&t, &Plain, nullptr);
    t.RegisterGoCallback(&t, &Plain, nullptr);
    t.RegisterStopCallback(&t, &Plain, nullptr);
  }
  if (!(missing & 0x10)) t.RegisterDisassembler(&t, &Disassemble, nullptr, g_in.Byte() % 9, 0);
  if (!(missing & 0x20)) t.RegisterMapCallback(&t, &Map, nullptr);
  if (!(missing & 0x40)) t.RegisterBreakpointCallback(&t, &Breakpoint, nullptr, g_in.Byte() & 7);
  APU_State().loaded = true;
}

void DrawTop() {
  WindowRecord* w = WIN_At(0);
  if (!w || !w->draw) return;
  WIN_SetCurrent(w);
  for (int i = 0; i < 4 && w->draw(*w) == 3; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  g_in = fuzz::Replies{data, size, 0};
  fuzz::Guarded([] { APU_Reset(); });
  fuzz::Guarded(Bind);
  static const char* const kCommands[] = {
      "APU.Break.Set P:0x10",         "APU.Break.Set D:0x20--0x30 /RW", "APU.Go",
      "APU.Step",                     "APU.Go P:0x40",                  "APU.Data.Set D:0x0--0x20 %Byte 1 2 3",
      "APU.Data.Set P:0x8 %Long 0x12345678", "APU.Break",               "APU.Break.List",
      "APU.List P:0x0",               "APU.Data.dump D:0x0",            "APU.Break.Delete D:0x28",
      "APU.Break.Init",               "APU.Break.Delete",
  };
  for (const char* command : kCommands) {
    fuzz::Guarded([command] {
      CBF_Execute(command);
      DrawTop();
      APU_Poll();
      int kind = 0;
      volatile std::size_t sink = APU_StateField(&kind).size();
      (void)sink;
    });
  }
  fuzz::Guarded([] {
    std::uint32_t marks[64];
    APU_BreakpointMarks(AddressValue{0, kApuProgram}, 64, marks);
    APU_SelectAddress(AddressValue{0x20, kApuProgram});
    volatile std::size_t sink = APU_SymbolText(AddressValue{0x20, kApuProgram}, 60).size() +
                                APU_MenuCommand(ApuMenuAction::GoTill, AddressValue{0x20, kApuProgram}).size();
    (void)sink;
  });
  fuzz::Guarded([] { APU_Reset(); });
  return 0;
}
