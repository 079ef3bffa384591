// The port analyzer's trace files: SAVE, LOAD and FILE, the read callback of
// the loaded objects and the channel maps the trace core's files use.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/lzw.h"
#include "core/host/unpackbound.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/port/portformat.h"
#include "trace/port/portrecint.h"
#include "trace/port/portsetup.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

// Saves the port recording to a file and reads such files back into one of two trace objects, the
// LOAD object and the FILE object. Saving goes from the command through PORT_SaveFile to
// WriteSave, which encodes a head and fixed-size records and hands them to ContentWriter, packed
// or plain. Loading unpacks the file if needed, checks its length against its head, and then fills
// the object's fields and channel map from that head. Content and map of both objects live in the
// shared PortRecording, and ContentOf and MapOf choose between them by the object's address. LOAD
// also sets the kPortLoaded flag in the setup state, which closing the file clears again.
constexpr int kTraceFileKind = 6;  // ".ad"
// Four signature bytes, then the unpacked length as a 32-bit little-endian number.
constexpr std::size_t kContainerHead = 8;

PortSetup& S() { return PORT_Setup(); }
PortRecording& R() { return PORT_Recording(); }

// Every object other than the LOAD object gets the FILE content, so pass no object but these two.
PortFileContent& ContentOf(const TraceObject* object) {
  return object == &R().loadObject ? R().loadContent : R().fileContent;
}
PortMap& MapOf(const TraceObject* object) { return object == &R().loadObject ? R().loadMap : R().fileMap; }

// ---- Reading a file --------------------------------------------------------------------------------

bool DeclaredBound(std::span<const std::uint8_t> head, std::uint64_t* least, std::uint64_t* most) {
  // The head states the length exactly, so the lower and the upper bound are the same.
  std::uint64_t length = 0;
  if (!PORT_DeclaredContentLength(head, &length)) return false;
  *least = length;
  *most = length;
  return true;
}
constexpr UnpackBound kPortBound{kPortFileMapOffset, &DeclaredBound};

// Closes whichever file it holds when ReadContent is left. The pointer may be exchanged on the way
// or be null.
struct FileCloser {
  BufferedFile* file = nullptr;
  ~FileCloser() {
    if (file) FILE_Close(file);
  }
};

// The content of a port file (unpacked from its container), up to the
// length its head declares; refused ("#ana_invmagic") when the file does
// not hold what its head declares.  False when unpacking failed (the error
// was shown).
bool ReadContent(const char* path, std::vector<std::uint8_t>* out) {
  FileCloser f{FILE_Open(path, kFileRead)};
  if (!f.file) WIN_Error(FILE_LastErrorKey());
  std::uint8_t start[4] = {};
  // A file shorter than four bytes also skips the unpacking and is then refused when its head
  // cannot be read.
  if (FILE_Read(f.file, start, sizeof start) == 4 && start[0] == 'K' && start[1] == 'V' && start[2] == 'N' &&
      start[3] == 0) {
    BufferedFile* temp = ANA_UnpackToTemp(f.file, &kPortBound, nullptr);
    FILE_Close(f.file);
    // The closer now owns the unpacked copy; if unpacking failed it holds null and closes nothing.
    f.file = temp;
    if (!temp) return false;
  }
  // The signature test has moved the position, so a plain file has to be read from the start
  // again.
  FILE_SetPosition(f.file, 0);
  std::vector<std::uint8_t> head(kPortFileHeadSize);
  std::uint64_t length = 0;
  // The order matters: the length is taken from a complete head, and it is compared with the file
  // size before the buffer grows to it. A damaged length therefore cannot ask for more memory than
  // the file has bytes.
  if (FILE_Read(f.file, head.data(), static_cast<long>(head.size())) != static_cast<long>(head.size()) ||
      !PORT_DeclaredContentLength(head, &length) || length > FILE_GetLength64(f.file))
    WIN_Error("#ana_invmagic");
  head.resize(static_cast<std::size_t>(length));
  // The declared length includes the head, which has already been read.
  const std::size_t rest = head.size() - kPortFileHeadSize;
  if (rest > 0 && FILE_Read(f.file, head.data() + kPortFileHeadSize, static_cast<long>(rest)) !=
                      static_cast<long>(rest))
    WIN_Error("#ana_invmagic");
  *out = std::move(head);
  return true;
}

// ---- Saving ------------------------------------------------------------------------------------------

struct SaveJob {
  // The default range of 0 to -1 is empty and gives a count of 0.
  std::int32_t first = 0;
  std::int32_t last = -1;
  bool pack = false;
};

// Writes the content through the packer when packing.
class ContentWriter {
 public:
  ContentWriter(BufferedFile* file, bool pack) : file_(file), pack_(pack) {}
  // Reached with running_ still set when saving was interrupted or failed. The packer is then
  // ended and its last bytes are dropped, so it is not left open for the next user.
  ~ContentWriter() {
    if (running_) {
      std::uint8_t tail[kLzwPackEndBound];
      LZW_PackEnd(tail);
    }
  }
  // The length is not known yet, so the head goes out with 0 in its place and Finish writes it
  // again. The caller must pass the same byte here that the first Write starts with.
  void Begin(std::uint8_t first) {
    if (!pack_) return;
    if (!LZW_PackBegin(first)) WIN_Error("!!memory overflow");
    // Set before the head is written, so that a write error still ends the packer.
    running_ = true;
    skipFirst_ = true;
    const std::uint8_t head[kContainerHead] = {'K', 'V', 'N', 0};
    Raw(head, sizeof head);
  }
  void Write(const std::uint8_t* p, std::size_t n) {
    // Counts unpacked bytes, including the first one that is skipped below. Writes of 100 and 50
    // bytes give a length of 150, although 149 bytes pass through LZW_Pack.
    length_ += n;
    if (!pack_) {
      Raw(p, n);
      return;
    }
    if (skipFirst_ && n > 0) {
      // The packer was seeded with the first byte.
      skipFirst_ = false;
      ++p;
      --n;
    }
    out_.resize(LZW_PackBound(n));
    const long m = LZW_Pack({p, n}, out_);
    if (m < 0) WIN_Error("!!memory overflow");
    Raw(out_.data(), static_cast<std::size_t>(m));
  }
  // Does nothing for a plain file. It leaves the position behind the head, so no Write may follow.
  void Finish() {
    if (!running_) return;
    // Cleared before the packer is ended, so the destructor does not end it a second time.
    running_ = false;
    std::uint8_t tail[kLzwPackEndBound];
    const long m = LZW_PackEnd(tail);
    if (m > 0) Raw(tail, static_cast<std::size_t>(m));
    std::uint8_t head[kContainerHead] = {'K', 'V', 'N', 0};
    // A length of 0x12345 is stored as the bytes 45 23 01 00.
    StoreU32LE(head + 4, static_cast<std::uint32_t>(length_));
    if (FILE_Seek64(file_, 0) != 0) WIN_Error(FILE_LastErrorKey());
    Raw(head, sizeof head);
  }

 private:
  void Raw(const std::uint8_t* p, std::size_t n) {
    if (n > 0 && FILE_Write(file_, p, static_cast<long>(n)) != static_cast<long>(n)) WIN_Error(FILE_LastErrorKey());
  }
  BufferedFile* file_;
  bool pack_;
  bool running_ = false;
  bool skipFirst_ = false;
  std::uint64_t length_ = 0;
  std::vector<std::uint8_t> out_;
};

// The rate mode is FIX while records are read for saving (no multiplexer
// words are assembled), and back as it was at the end.
struct RateModeHold {
  PortRateMode saved;
  // The destructor restores the mode on any way out, including an interrupted save.
  RateModeHold() : saved(S().effectiveRateMode) { S().effectiveRateMode = PortRateMode::Fix; }
  ~RateModeHold() { S().effectiveRateMode = saved; }
};

bool WriteSave(void* context, BufferedFile* file) {
  const SaveJob& job = *static_cast<const SaveJob*>(context);
  const bool mhz100 = S().mhz100 != 0;
  // Computed in 64 bits, so a range over the whole 32-bit span does not overflow; a reversed range
  // counts as 0.
  const std::int64_t count = std::max<std::int64_t>(std::int64_t{job.last} - job.first + 1, 0);
  PortFileHead h;
  h.timeReference = *R().source.zeroTime;
  h.samplePeriod = S().samplePeriod;
  // Must be read before RateModeHold is created below, or the file would state FIX for every
  // recording.
  h.rateMode = static_cast<std::uint8_t>(S().effectiveRateMode);
  h.mhz100 = mhz100;
  h.latch = S().latch != 0;
  h.count = static_cast<std::uint32_t>(count);
  h.last = job.last;
  const std::int32_t ref = R().ref;
  // A reference point outside the saved records would point to nothing in the file, so it is
  // stored as unset.
  h.ref = ref != TRACE_UNSET && ref >= job.first && ref <= job.last ? ref : TRACE_UNSET;
  std::uint16_t map[kPortChannelCount];
  PORT_GetChannelMap(map);
  std::copy(std::begin(map), std::end(map), h.map.begin());
  std::vector<std::uint8_t> head(kPortFileHeadSize);
  PORT_EncodeFileHead(h, head.data());

  ContentWriter w(file, job.pack);
  w.Begin(head[0]);
  w.Write(head.data(), head.size());
  RateModeHold hold;
  const char* kText = "Saving Port Analyzer Data...";
  WIN_SetProgress(0, kText);
  TraceRecord record;
  std::vector<std::uint8_t> block;
  block.reserve(512 * kPortFileRecordSize);
  const std::int32_t step = mhz100 ? 2 : 1;
  // In 100MHZ mode two samples share one file record, and the loop visits the later one of each
  // pair. A range from -8 to -1 reads -7, -5, -3 and -1.
  const std::int64_t from = mhz100 ? std::int64_t{job.first} + 1 : job.first;
  // The 64-bit counter can step past a last record at the top of the 32-bit range without
  // wrapping.
  for (std::int64_t d = from; d <= job.last; d += step) {
    PORT_ReadRecord(&R().source, static_cast<std::int32_t>(d), &record, kTraceReadAll);
    PortFileRecord f;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    f.time = record.timestamp;
    f.direct = LoadU32LE(bytes + 64);
    f.mux = LoadU32LE(bytes + 68);
    f.cycle = bytes[kPortCycleByte];
    // In 100MHZ mode this is the later sample: its word is the whole memory
    // record's, with the earlier sample in bytes 2 and 3.
    const std::size_t at = block.size();
    block.resize(at + kPortFileRecordSize);
    PORT_EncodeFileRecord(f, block.data() + at);
    // Written when the reserved block is full, and once more for the remainder on the last pass.
    if (block.size() == block.capacity() || d + step > job.last) {
      w.Write(block.data(), block.size());
      block.clear();
      // Gives per cent: record 500 of 1000 yields 500 * 200 / 1000 / 2 = 50.
      WIN_SetProgress(static_cast<int>((d - job.first) * 200 / std::max<std::int64_t>(count, 1) / 2), kText);
      // An interrupted file is not left behind.
      if (WIN_CheckBreak()) return false;
    }
  }
  w.Finish();
  return true;
}

// ---- Generic trace files ---------------------------------------------------------------------------

bool SaveChannelMap(const TraceObject* object, std::uint8_t* out) {
  // Refuses objects of other analyzers. The map written is the recorder's active one, and out
  // needs room for two bytes per channel.
  if (!object || object->kind != TraceKind::Port) return false;
  std::uint16_t map[kPortChannelCount];
  PORT_GetChannelMap(map);
  for (int c = 0; c < kPortChannelCount; ++c) StoreU16LE(out + 2 * c, map[c]);
  return true;
}

}  // namespace

// ---- Commands ----------------------------------------------------------------------------------------

namespace {
bool g_pack = false;
int OptPack(std::uintptr_t) {
  g_pack = true;
  return 1;
}
CommandEntry g_saveOptions[] = {
    {kCmdOption, "PACK", nullptr, "  PACK   ", 0, &OptPack, "emu:p.save"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
}  // namespace

int PORT_CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileRequired);
  std::int32_t first = TRACE_UNSET, last = TRACE_UNSET;
  ANA_GetSaveRangeArgs(&R().source, &first, &last);
  // Cleared before the options are parsed, so PACK from an earlier command does not carry over.
  g_pack = false;
  CBF_Options(g_saveOptions);
  CBF_EndOfArgs();
  const std::uint8_t state = S().state;
  if (state != kPortOff && state != kPortBreak) WIN_Error("#ana_isarmed");
  WIN_Service();
  // The record limits are brought up to date first, because the default range and the clipping
  // depend on them.
  PORT_UpdateRecords(&R().source, nullptr);
  ANA_DefaultRange(&R().source, &first, &last);
  ANA_ClipRange(&R().source, &first, &last);
  // Gives 1 after an interruption and 2 after success, so the handler does not return 0.
  return PORT_SaveFile(path, first, last, g_pack) + 1;
}

int PORT_SaveFile(const char* path, std::int32_t first, std::int32_t last, bool pack) {
  // Any reversed range becomes an empty one: 10 to 3 turns into 10 to 9, and a file with a head
  // and no records is written.
  SaveJob job{first, last < first ? first - 1 : last, pack};
  if (!COM_WriteThroughTemp(path, &WriteSave, &job)) {
    WIN_ErrInterrupted();
    return 0;
  }
  return 1;
}

namespace {
int LoadCommand(TraceObject* object) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kTraceFileKind | kCbfFileOptional);
  CBF_EndOfArgs();
  return PORT_LoadFile(object, path);
}
}  // namespace

int PORT_CmdLoad(std::uintptr_t) { return LoadCommand(&R().loadObject); }
int PORT_CmdFile(std::uintptr_t) { return LoadCommand(&R().fileObject); }

// The old content is dropped before the new file is opened, so the object stays empty if loading
// fails. An empty path unloads and counts as success.
int PORT_LoadFile(TraceObject* object, const char* path) {
  WIN_InvalidateAll();
  const bool load = object == &R().loadObject;
  if (load) PORT_CloseLoadedFile();
  ANA_FreeObjectBuffers(object);
  PortFileContent& content = ContentOf(object);
  content.Clear();
  if (!path || !path[0]) return 1;
  std::vector<std::uint8_t> bytes;
  if (!ReadContent(path, &bytes)) return 0;
  if (!content.Take(std::move(bytes))) WIN_Error("#ana_invmagic");
  const PortFileHead& h = content.Head();
  *object->zeroTime = h.timeReference;
  object->recordFormat = PORT_FileFormatByte(h);
  object->recordFlags = 0x8F;
  object->recordSize = static_cast<std::int32_t>(h.recordSize);
  object->dataOffset = static_cast<std::uint32_t>(kPortFileMapOffset);
  object->backEndBytes[0] = h.rateMode;
  object->backEndBytes[1] = h.mhz100 ? 1 : 0;
  *object->firstCell = content.First();
  *object->lastCell = content.Last();
  *object->refCell = h.ref;
  object->recordCount = static_cast<std::int32_t>(h.FileRecords());
  if (object->depthCell) *object->depthCell = static_cast<std::int32_t>(h.mhz100 ? 2 * h.count : h.count);
  // The object keeps a pointer to this map in the shared recording, so the map has to outlive the
  // object's use of it.
  PortMap& map = MapOf(object);
  for (int c = 0; c < kPortChannelCount; ++c)
    map[static_cast<std::size_t>(c)] = PORT_MapEntryOfSampleBit(c, h.map[static_cast<std::size_t>(c)]);
  object->channelMap = map.data();
  ANA_ResetTimeRefs(object);
  // Comes after all fields are filled, since whoever is notified may read the object at once.
  ANA_NotifyRecordsChanged(object);
  // FILE leaves the setup state alone; LOAD marks it and updates the configuration.
  if (load) {
    S().state = static_cast<std::uint8_t>(S().state | kPortLoaded);
    PORT_UpdateConfig();
  }
  return 1;
}

int PORT_FileState(TraceObject* object, const void*) { return ContentOf(object).Loaded() ? 1 : -1; }

// With nothing loaded the output record is left untouched. The result is 0 either way, so it does
// not tell the caller whether a record was read.
int PORT_ReadFileRecord(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t) {
  const PortFileContent& content = ContentOf(object);
  if (!content.Loaded()) return 0;
  content.Read(n, out);
  return 0;
}

void PORT_CloseLoadedFile() {
  PortRecording& r = R();
  // An object without a first cell has not been set up yet, so its buffers are not freed.
  if (r.loadObject.firstCell) ANA_FreeObjectBuffers(&r.loadObject);
  r.loadContent.Clear();
  if (S().state & kPortLoaded) S().state = static_cast<std::uint8_t>(S().state & ~kPortLoaded);
  PORT_UpdateConfig();
}

int PORT_GetChannelMap(std::uint16_t* out) {
  const PortRecording& r = R();
  const bool simulator = PORT_OnSimulator();
  for (int c = 0; c < kPortChannelCount; ++c) {
    const std::int32_t e = r.activeMap[static_cast<std::size_t>(c)];
    if (simulator) {
      // The simulator's records carry the channels in place: the direct
      // word holds channels 0 to 31, the multiplexer word 32 to 63.
      out[c] = c < 2 * kPortDirectChannels ? static_cast<std::uint16_t>(c % kPortDirectChannels) : 0xFFFF;
    } else {
      // Without a valid map each entry is 0; with one, 0xFFFF marks a channel that is not mapped.
      out[c] = !r.activeMapValid ? 0 : e == kPortUnmapped ? 0xFFFF : static_cast<std::uint16_t>(PORT_EntryBit(e));
    }
  }
  // The size of the map in bytes, at two bytes per channel.
  return 2 * kPortChannelCount;
}

void PORT_SetChannelMap(TraceObject* object, const std::uint16_t* map) {
  // Multiplexed channels take the byte of the port analyzer's own files
  // (4 + w / 8), so that both kinds of file read the same channels.
  PortMap& m = MapOf(object);
  // Uses the same conversion as PORT_LoadFile. An object other than the LOAD one writes into the
  // map of the FILE object.
  for (int c = 0; c < kPortChannelCount; ++c) m[static_cast<std::size_t>(c)] = PORT_MapEntryOfSampleBit(c, map[c]);
  object->channelMap = m.data();
}

namespace {
bool SaveServicesChannelMap(const TraceObject* object, std::uint8_t* out) { return SaveChannelMap(object, out); }
}  // namespace

void PORT_RegisterFileServices() {
  // Starts from the services in force and replaces three of them, so those set by others are kept.
  TraceSaveServices services = ANA_SaveServices();
  services.channelMap = &SaveServicesChannelMap;
  // The loaded flag is masked out, so the mode code describes the recorder state alone.
  services.portModeCode = [] { return static_cast<int>(S().state & ~kPortLoaded); };
  services.portSecondMapFlag = [] { return S().latch != 0 || S().mhz100 != 0; };
  ANA_RegisterSaveServices(services);
}
