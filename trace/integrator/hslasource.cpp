// The integrator's trace source side: its callbacks handed to the live
// back-end, the rebuilds the NAME tables ask for and the script functions
// of the source's records.
#include "trace/integrator/hslasource.h"

#include <algorithm>

#include "core/zevfuncint.h"
#include "trace/display/names.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslafile.h"
#include "trace/integrator/hslarec.h"
#include "trace/integrator/hslaupload.h"

namespace {

bool g_configChanged = false;

void ConfigChanged() { g_configChanged = true; }

// The channel names changed: the configuration's name lists are built
// again (only while a module or a loaded file makes the integrator
// present).
void BuildConfig() {
  if (!g_configChanged) return;
  g_configChanged = false;
  if (HSLA_Runtime().present) HSLA_ApplyConfig();
}

void ResetUpload() {
  HSLA_ResetUpload();
  HSLA_ResetPages();
}

}  // namespace

void HSLA_RegisterSource() {
  HslaUploadSide side;
  side.upload = &HSLA_Upload;
  side.readRecord = &HSLA_ReadRecord;
  side.readFileRecord = &HSLA_ReadFileRecord;
  side.fileState = &HSLA_FileState;
  side.allocBuffers = &HSLA_AllocBuffers;
  side.resetUpload = &ResetUpload;
  side.closeFile = &HSLA_CloseObjectFile;
  side.diagnostics = &HSLA_Diagnostics;
  HSLA_SetUploadSide(side);
  HSLA_RegisterFiles();
  NameBackendHooks hooks = NAME_GetBackendHooks();
  hooks.hslaConfigChanged = &ConfigChanged;
  hooks.hslaBuildConfig = &BuildConfig;
  NAME_SetBackendHooks(hooks);
  // The records carry no analog values (the pods' ADC channels are not
  // read out): the integrator gives the energy analysis no analog trace.
}

void HSLA_FnTrackRecord(void* result, const void* const*) {
  const TraceSource& s = HSLA_Source();
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.wantedCell ? *s.wantedCell : 0)));
}

void HSLA_FnRecords(void* result, const void* const*) {
  if (!HSLA_Runtime().present) return ZevResult64(result, 0);
  // A recording not yet uploaded is uploaded first (blocking).
  TraceObject* o = HSLA_CurrentObject();
  if (o && o->stateFn) o->stateFn(o, nullptr);
  const std::int64_t n = o && o->firstCell ? std::int64_t{o->Last()} - o->First() + 1 : 0;
  ZevResult64(result, static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
}

int HSLA_IsCountChannel(std::int32_t bit) {
  const std::int32_t count = HSLA_Settings().cselChannel;
  return count != -1 && count < kHslaWordBit && count == bit ? 1 : 0;
}

int HSLA_ChartCondition(const ListItem& item) {
  constexpr int kNone = 5;
  if (item.byteIndex != kItemByChannel || item.byteCount != 0) return kNone;
  const HslaSettings& s = HSLA_Settings();
  for (std::size_t i = 0; i < kHslaChannels && s.tsyncList[i] != -1; ++i)
    if (s.tsyncList[i] == item.channel) {
      const std::int32_t c = s.tsyncCond[i];
      return c >= 0 && c <= 3 ? c : kNone;
    }
  return kNone;
}
