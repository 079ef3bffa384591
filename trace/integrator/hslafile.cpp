// The integrator's trace files ("korvane halver moorstead data"): the
// loader of I.LOAD and I.FILE, the offline reset for files loaded without
// the module, and what the trace core's SAVE takes from the integrator
// (the packer, the header extension with the analog masks, the set-up
// script at the end of the file).
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/storewrite.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/display/names.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslafile.h"
#include "trace/integrator/hslarec.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "tools/store.h"

namespace {

constexpr std::uint32_t kTimeBaseAt = 32;
constexpr std::uint32_t kExtensionAt = 72;

int (*g_storeWriter)(std::uintptr_t) = nullptr;
int (*g_podStoreWriter)(std::uintptr_t) = nullptr;

bool NoHardware() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

// The analog masks a loaded file carries (header extension).
struct FileMasks {
  std::uint16_t present = 0xFFFF;
  std::uint16_t enabled = 0;
};
FileMasks g_fileMasks[2];

FileMasks& MasksOf(const TraceObject* object) { return g_fileMasks[object == &HSLA_LoadObject() ? 1 : 0]; }

bool ReadAt(BufferedFile* file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  return FILE_Seek64(file, static_cast<std::int64_t>(offset)) == static_cast<std::int64_t>(offset) &&
         FILE_Read(file, out, static_cast<long>(n)) == static_cast<long>(n);
}

// The channel map of a file's format, built like the live one.
void FileChannelMap(HslaChannelMap& map, std::uint8_t format) {
  for (int i = 0; i < kHslaChannels; ++i) {
    bool recorded = true;
    if (format == kHslaFile2G) recorded = i < 4;
    if (format == kHslaFile500) recorded = !((i >= 128 && i <= 255) || (i >= 264 && i <= 271));
    map[static_cast<std::size_t>(i)] = recorded ? HSLA_MapEntry(i) : kHslaUnmapped;
  }
}

// ---- Saving ---------------------------------------------------------------------------------

void HeaderExtension(const TraceObject* object, std::uint8_t* out) {
  std::uint16_t present = HSLA_Settings().analogPresent;
  std::uint16_t enabled = HSLA_Config().analogMask;
  if (object && object->role != kTraceRoleSource) {
    present = MasksOf(object).present;
    enabled = MasksOf(object).enabled;
  }
  StoreU16LE(out, present);
  StoreU16LE(out + 2, enabled);
}

std::vector<std::uint8_t>* g_storeBuffer = nullptr;
long AppendStore(BufferedFile*, const void* data, long length) {
  if (g_storeBuffer && length > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    g_storeBuffer->insert(g_storeBuffer->end(), p, p + length);
  }
  return length;
}

void StoreBlock(TraceFileWriter& writer, TraceObject* object) {
  std::vector<std::uint8_t> block;
  if (!object || object->role == kTraceRoleSource) {
    // The set-up of the integrator, of its pods and the channel names; the
    // lines are collected and go through the writer's packing.
    g_storeBuffer = &block;
    COM_BeginEmbeddedStore(writer.File(), &AppendStore);
    if (g_storeWriter) g_storeWriter(0);
    if (g_podStoreWriter) g_podStoreWriter(0);
    NAME_StoreSetup(0);
    COM_EndEmbeddedStore();
    g_storeBuffer = nullptr;
  } else if (BufferedFile* file = object->File()) {
    // A loaded file keeps the set-up it was recorded with: the block that
    // ends its content.
    const std::uint64_t length = FILE_GetLength64(file);
    const std::uint64_t at = FILE_GetTrailerOffset(file);
    if (at < length && length - at <= kTraceMaxPackedBlock) {
      block.resize(static_cast<std::size_t>(length - at));
      if (!ReadAt(file, at, block.data(), block.size())) block.clear();
    }
  }
  if (!block.empty()) writer.Write(block.data(), block.size());
}

// The trace core's reader hands integrator files on; without the module
// the back-end is made present offline first.
int HandOver(const char* name, int loadFlag) {
  if (!HSLA_Runtime().present || !HSLA_Source().firstCell) HSLA_FileReset();
  return HSLA_LoadFile(name, false, loadFlag == 0);
}

void CloseObjectFile(TraceObject* object) {
  if (object) ANA_FreeObjectBuffers(object);
}

}  // namespace

void HSLA_SetStoreWriters(int (*setup)(std::uintptr_t), int (*pods)(std::uintptr_t)) {
  g_storeWriter = setup;
  g_podStoreWriter = pods;
}

int HSLA_FileState(TraceObject* object, const void*) { return object && object->File() ? 1 : -1; }

void HSLA_CloseObjectFile(TraceObject* object) { CloseObjectFile(object); }

int HSLA_LoadFile(const char* name, bool runTrailer, bool loadObject) {
  TraceObject* object = loadObject ? &HSLA_LoadObject() : &HSLA_FileObject();
  EMU_SetPendingUpdateFlags(kUpdTrace);
  if (loadObject) HSLA_CloseFile();
  ANA_FreeObjectBuffers(object);
  if (!name || !name[0]) return 1;
  const int result = ANA_LoadTraceFileInto(object, name, ANA_SaveMagicOf(TraceKind::Integrator));
  if (result != 1) return result;
  TraceFileCache* cache = object->fileCache.get();
  const std::uint8_t format = cache ? cache->header.backEnd : 0xFF;
  std::uint8_t time[8] = {};
  std::uint8_t extension[4] = {};
  if (!cache || !cache->file || format > kHslaFile2G || cache->recordSize < kHslaPackedOldSize[format] ||
      !ReadAt(cache->file, kTimeBaseAt, time, sizeof time) ||
      !ReadAt(cache->file, kExtensionAt, extension, sizeof extension)) {
    ANA_FreeObjectBuffers(object);
    WIN_Error("#ana_invmagic");
  }
  object->backEndBytes[0] = format;
  object->recordFlags = format == kHslaFile250 ? kHslaFormatSingle : kHslaFormatMulti;
  ANA_ResetTimeRefs(object);
  if (object->zeroTime) *object->zeroTime = static_cast<std::int64_t>(LoadU64LE(time));
  FileMasks& masks = MasksOf(object);
  masks.present = LoadU16LE(extension);
  if (masks.present == 0) masks.present = 0xFFFF;
  masks.enabled = LoadU16LE(extension + 2);
  HslaChannelMap& map = HSLA_ChannelMaps()[loadObject ? 1 : 2];
  FileChannelMap(map, format);
  object->channelMap = &map;
  if (NoHardware()) {
    HslaSettings& s = HSLA_Settings();
    s.analogPresent = masks.present;
    for (int i = 0; i < kHslaAnalogSlots; ++i)
      s.analogEnabled[static_cast<std::size_t>(i)] = (masks.enabled >> i) & 1 ? 0xAA : 0;
  }
  if (runTrailer) FILE_RunTrailerScript(cache->file);
  DISCONFIG_InvalidateCycles();
  if (loadObject) {
    HSLA_StateByte() = static_cast<std::uint8_t>(HSLA_StateByte() | kHslaLoaded);
    HSLA_ApplyConfig();
    TRACE_SelectMethod(-1);
  }
  return 1;
}

void HSLA_FileReset() {
  AnalyzerHardware& hw = ANA_Hardware();
  if (hw.integrator == 0) hw.integrator = 1;
  HSLA_Reset(0);
  HSLA_Settings().analogPresent = 0xFFFF;
  ANA_SetupListColumns();
  NAME_Changed();
}

void HSLA_RegisterFiles() {
  ANA_RegisterRecordPacker(TraceKind::Integrator, &HSLA_PackRecord);
  ANA_RegisterFileSettings(TraceKind::Integrator, {&HeaderExtension, &StoreBlock});
  static char magic[kTraceMagicSize];
  std::memcpy(magic, ANA_SaveMagicOf(TraceKind::Integrator), kTraceMagicSize);
  ANA_RegisterFileHandOver(magic, &HandOver);
}
