// A small protocol-analysis plug-in for the binding tests.  It reaches the
// program only through the service table it is given: it registers a
// level-1 and a level-3 decoder, a formatter, name, value, match and export
// functions and a default level, then accepts the word 0x51 and refuses every
// other with the word itself.  It counts its calls in a static counter, so a
// test sees whether the library was closed and opened anew.
//
// Built once more with PROTO_PLUGIN_NO_ENTRY: a library without the entry.
#include <cstdint>

#include "trace/items/proto.h"

namespace {
std::int32_t g_calls = 0;
}  // namespace

#ifndef PROTO_PLUGIN_NO_ENTRY
namespace {

std::int32_t Decode(ProtoAnalysisState*, void*, std::int32_t, const void*, std::int32_t, void*) { return 0; }
void Format(ProtoAnalysisState* state, const void*, void*) { state->services.print(state, "record"); }
const char* Name(ProtoAnalysisState*, const void*, void*) { return "plug"; }
std::uint32_t Values(ProtoAnalysisState*, const void*, void*, std::uint32_t values[3]) {
  values[0] = 7;
  return 1;
}
std::int32_t Match(ProtoAnalysisState*, const void*, void*) { return 1; }
void Export(ProtoAnalysisState*, const void*, void*) {}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t PROTO_Interface(ProtoAnalysisState* state,
                                                                               std::int32_t word) {
  ++g_calls;
  ProtoServiceTable& s = state->services;
  void* config = s.allocate ? s.allocate(state, 16) : nullptr;
  s.setLevelDecoder(state, &Decode, config, 24, 1);
  s.setLevelDecoder(state, &Decode, nullptr, 8, 0x13);
  s.setLevelFormatter(state, &Format, config, 1);
  s.setNameFunction(state, &Name, config, 1);
  s.setValueFunction(state, &Values, config, 1, 1, 1, 1000);
  s.setMatchFunction(state, &Match, nullptr, 3);
  s.setExportFunction(state, &Export, nullptr, 1);
  s.setDefaultLevel(state, g_calls);
  return word == 0x51 ? 1 : word;
}
#else
extern "C" __attribute__((visibility("default"))) std::int32_t PROTO_Other(ProtoAnalysisState*, std::int32_t) {
  return ++g_calls;
}
#endif
