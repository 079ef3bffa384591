// The integrator's trace source side: its callbacks handed to the live
// back-end, the rebuilds the NAME tables ask for, the analog source of
// the energy analysis and the script functions of the source's records.
#include "trace/integrator/hslasource.h"

#include <algorithm>
#include <iterator>

#include "core/zevfuncint.h"
#include "trace/analyzer/analogchannels.h"
#include "trace/display/names.h"
#include "trace/eta.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslafile.h"
#include "trace/integrator/hslarec.h"
#include "trace/integrator/hslaupload.h"
#include "trace/items/listitem.h"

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

// The pods A-F and J-O whose channels the item tables and NAME offer.
constexpr std::uint32_t kPods = 0x3F3F;

// Tells the item tables whether the integrator is present (its "I."
// channels for NAME and the lists) and which analog slots hold probes.
void TellItems() {
  ItemConfig& c = ANA_ItemConfig();
  const bool present = HSLA_Runtime().present;
  std::uint8_t types[kHslaAnalogSlots] = {};
  if (present)
    for (int i = 0; i < kHslaAnalogSlots; ++i) types[i] = HSLA_Settings().analogEnabled[static_cast<std::size_t>(i)];
  if (c.integrator == present && c.integratorPods == (present ? kPods : 0) &&
      std::equal(std::begin(types), std::end(types), std::begin(c.integratorProbeType)))
    return;
  c.integrator = present;
  c.integratorPods = present ? kPods : 0;
  c.integratorSecondPods = 0;
  std::copy(std::begin(types), std::end(types), std::begin(c.integratorProbeType));
  ANA_BuildIntegratorTable();
  ANA_SetupListColumns();
}

// Every reset closes the LOAD object's file: the presence is told then.
void CloseFile(TraceObject* object) {
  HSLA_CloseObjectFile(object);
  TellItems();
}

void AllocBuffers() {
  HSLA_AllocBuffers();
  TellItems();
}

}  // namespace

void HSLA_RegisterSource() {
  HslaUploadSide side;
  side.upload = &HSLA_Upload;
  side.readRecord = &HSLA_ReadRecord;
  side.readFileRecord = &HSLA_ReadFileRecord;
  side.fileState = &HSLA_FileState;
  side.allocBuffers = &AllocBuffers;
  side.resetUpload = &ResetUpload;
  side.closeFile = &CloseFile;
  side.diagnostics = &HSLA_Diagnostics;
  HSLA_SetUploadSide(side);
  HSLA_RegisterFiles();
  NameBackendHooks hooks = NAME_GetBackendHooks();
  hooks.hslaConfigChanged = &ConfigChanged;
  hooks.hslaBuildConfig = &BuildConfig;
  NAME_SetBackendHooks(hooks);
  // The analog trace of the energy analysis: the integrator's object with
  // the channels of its analog slots.
  ETA_SetAnalogSource(TraceKind::Integrator, {&HSLA_Source(), &HSLA_AnalogChannels});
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
