// The protocol-analysis state and the registration services of its service
// table.
#include <algorithm>
#include <type_traits>

#include "core/host/state.h"
#include "simul/dllbind.h"
#include "trace/items/proto.h"

// The slots keep their positions for libraries built elsewhere.
static_assert(std::is_standard_layout_v<ProtoServiceTable>);
// The size check leaves no room for padding, and the offset checks count in pointer widths:
// setDefaultLevel is slot 3, sample slot 6, setLevelDecoder slot 10 and setExportFunction slot 15.
// A slot added, removed or moved ahead of one of these stops the build.
static_assert(sizeof(ProtoServiceTable) == kProtoServiceSlots * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, setDefaultLevel) == 3 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, sample) == 6 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, setLevelDecoder) == 10 * sizeof(void*));
static_assert(offsetof(ProtoServiceTable, setExportFunction) == 15 * sizeof(void*));
// The state begins with the table: a decoder reaches everything through it.
static_assert(std::is_standard_layout_v<ProtoAnalysisState>);
// At offset 0 the address of the state is also the address of its table.
static_assert(offsetof(ProtoAnalysisState, services) == 0);

// The library held so far is closed before the new handle is taken, and the result of that close
// is dropped. Without the self test, Close would clear the handle that is about to be copied.
ProtoLibrary& ProtoLibrary::operator=(ProtoLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

// The member is cleared before the library is closed, so a second call finds null and returns 0
// instead of closing the same handle twice.
int ProtoLibrary::Close() {
  void* handle = handle_;
  handle_ = nullptr;
  return handle ? DLL_Close(handle) : 0;
}

namespace {

ProtoAnalysisState g_state{};
void ProtoReset() { g_state = ProtoAnalysisState{}; }
KvnResetRegistration g_protoReset(ProtoReset);

// The entry of the per-level tables: the low 4 bits of the level, 1 when
// they are 0.
std::size_t LevelIndex(std::int32_t level) {
  // Masking the unsigned value keeps negative levels in range: 0x12 gives 2, -1 gives 15, and 0x10
  // gives 0, which becomes 1. Registrations therefore never write entry 0.
  const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(level) & 0x0F);
  return index == 0 ? 1 : index;
}

}  // namespace

ProtoAnalysisState& PROTO_State() { return g_state; }

// Must run before the first registration, since it discards the whole state. Table slots not
// assigned here keep the value of a fresh state.
void PROTO_InitState(ProtoAnalysisState& state) {
  state = ProtoAnalysisState{};
  state.displayedLevel = 1;
  ProtoServiceTable& s = state.services;
  s.setDefaultLevel = &PROTO_SetDefaultLevel;
  s.setLevelDecoder = &PROTO_SetLevelDecoder;
  s.setLevelFormatter = &PROTO_SetLevelFormatter;
  s.setNameFunction = &PROTO_SetNameFunction;
  s.setValueFunction = &PROTO_SetValueFunction;
  s.setMatchFunction = &PROTO_SetMatchFunction;
  s.setExportFunction = &PROTO_SetExportFunction;
}

// Decoder, context and record size share one index and are replaced together. A null function
// takes the level out of the search in PROTO_MoreLess.
void PROTO_SetLevelDecoder(ProtoAnalysisState* state, ProtoDecoderFn fn, void* context, std::uint32_t recordSize,
                           std::int32_t level) {
  if (!state) return;
  const std::size_t i = LevelIndex(level);
  state->decoder[i] = fn;
  state->decoderContext[i] = context;
  state->recordSize[i] = recordSize;
}

void PROTO_SetLevelFormatter(ProtoAnalysisState* state, ProtoFormatterFn fn, void* context, std::int32_t level) {
  if (!state) return;
  const std::size_t i = LevelIndex(level);
  state->formatter[i] = fn;
  state->formatterContext[i] = context;
}

// There is one name function for the whole state, and its level is stored unmasked, unlike in the
// per-level tables.
void PROTO_SetNameFunction(ProtoAnalysisState* state, ProtoNameFn fn, void* context, std::int32_t level) {
  if (state) state->name = {fn, context, level};
}

void PROTO_SetValueFunction(ProtoAnalysisState* state, ProtoValueFn fn, void* context, std::int32_t level,
                            std::int32_t count, std::int32_t isSigned, std::uint32_t maximum) {
  if (!state) return;
  ProtoValueRegistration& v = state->value;
  v.fn = fn;
  v.context = context;
  v.level = level;
  v.count = count;
  v.isSigned = isSigned;
  v.maximum = maximum;
}

void PROTO_SetMatchFunction(ProtoAnalysisState* state, ProtoMatchFn fn, void* context, std::int32_t level) {
  if (state) state->match = {fn, context, level};
}

void PROTO_SetExportFunction(ProtoAnalysisState* state, ProtoExportFn fn, void* context, std::int32_t level) {
  if (state) state->exporter = {fn, context, level};
}

// Level 0 is accepted; a negative level leaves the display as it is.
void PROTO_SetDefaultLevel(ProtoAnalysisState* state, std::int32_t level) {
  if (state && level >= 0) state->displayedLevel = level;
}

void PROTO_GetValueRange(const ProtoAnalysisState* state, std::int32_t* count, std::int32_t* isSigned,
                         std::uint32_t* maximum) {
  if (!state) return;
  if (count) *count = state->value.count;
  if (isSigned) *isSigned = state->value.isSigned;
  if (maximum) *maximum = state->value.maximum;
}

void PROTO_MoreLess(ProtoAnalysisState* state, bool less) {
  if (!state) return;
  std::int32_t highest = 0;
  // The loop runs to the end so that gaps do not matter: decoders at levels 1 and 3 give 3.
  for (std::int32_t level = 1; level < kProtoLevels; ++level)
    if (state->decoder[static_cast<std::size_t>(level)]) highest = level;
  std::int32_t& shown = state->displayedLevel;
  if (less) {
    // A level above the highest decoder drops straight onto it: shown 9 with highest 3 gives
    // min(9, 4) - 1 = 3.
    if (shown > 0) shown = std::min(shown, highest + 1) - 1;
  } else if (shown < highest) {
    shown = std::max(shown, 0) + 1;
  }
}

int PROTO_KeywordNoAction(std::uintptr_t) { return 1; }
