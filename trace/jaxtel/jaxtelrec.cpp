// The Jaxtel probe's recording: set-up and configuration block, status,
// states and hooks, upload and the trace source (see jaxtel.h).
#include "trace/jaxtel/jaxtel.h"

#include <algorithm>
#include <cstring>

#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/storewrite.h"
#include "core/winstatus.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracesave.h"
#include "trace/display/names.h"
#include "trace/eta.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/pod/pod.h"
#include "tools/store.h"
#include "trace/tracecore.h"
#include "window/scr.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kActivityStepMs = 500;
constexpr char kActivityMark = 5;

// The whole state of the probe on the host. The source keeps pointers to first, last, ref, wanted
// and seek of this very object, so code must go on working on g_jx in place and not on a copy.
struct JaxtelRecording {
  JaxtelSetup setup;
  JaxtelStatus status;
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  TraceObject* current = nullptr;
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
  std::int32_t first = 0;
  // First 0 with last -1 is the empty range; last - first + 1 then gives 0.
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET;
  std::int32_t seek = 0;
  std::int32_t track = TRACE_UNSET;
  std::int64_t triggerTime = kTraceTimeUnset;
  bool dataChanged = false;
  bool lastAnalogPresent = false;
  std::int32_t remainingCount = 0;
  JaxtelDelay remainingDelay, remainingPreDelay;
  // The host image of the probe's memory: nine bytes per record and a
  // loaded byte per block.
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> loaded;
  std::array<JaxtelActivityLane, 3> lanes{};
  std::uint32_t lastStep = 0;
};
JaxtelRecording g_jx;

// Also clears the source's readFn, by which ANAPROBE_Source sees at the next access that the
// objects have to be built again.
void ResetState() { g_jx = JaxtelRecording{}; }
KvnResetRegistration g_reset(&ResetState);

JaxtelSetup& S() { return g_jx.setup; }
// The state byte carries the loaded flag beside the state proper. Comparisons with kJxOff, kJxArm
// and the like have to go through here, or they fail while a loaded file is shown.
std::uint8_t Base() { return static_cast<std::uint8_t>(S().state & ~kJxLoaded); }
bool FileView() { return (S().state & kJxLoaded) != 0; }
void MarkWindows() { WIN_InvalidateAll(); }

void LeaveFileView() { S().state = static_cast<std::uint8_t>(S().state & ~kJxLoaded); }

// Has to run again after the loaded flag changes, otherwise current still leads to the old object.
// ANAPROBE_ApplySetup does so on each call.
void ChooseCurrent() {
  JaxtelRecording& r = g_jx;
  r.current = FileView() ? &r.loadObject : static_cast<TraceObject*>(&r.source);
  r.busCell = r.current;
  r.fileCell = &r.fileObject;
}

// Builds the source first, because the two file objects are then initialised from it as their
// descriptor. Called on first access and on each reset.
void MakeObjects() {
  JaxtelRecording& r = g_jx;
  TraceSource& s = r.source;
  s = TraceSource{};
  s.kind = TraceKind::Jaxtel;
  s.name = "JX";
  s.hasTimestamps = 1;
  s.firstCell = &r.first;
  s.lastCell = &r.last;
  s.refCell = &r.ref;
  s.wantedCell = &r.wanted;
  s.seekCell = &r.seek;
  ANA_InitObject(&s);
  s.stateFn = &ANAPROBE_GetState;
  s.readFn = &ANAPROBE_ReadRecord;
  s.timeFormatShort = "  <0.005us";
  s.timeFormatLong = "       <0.000000005s";
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  for (TraceObject* f : {&r.fileObject, &r.loadObject}) {
    // A loaded file stays (the settings block of a file that is being
    // loaded resets the probe first).
    if (f->firstCell && f->fileCache && f->fileCache->file) continue;
    // A set firstCell shows that the object was initialised before; its buffers are released
    // before the fresh object overwrites it.
    if (f->firstCell) ANA_FreeObjectBuffers(f);
    *f = TraceObject{};
    ANA_InitFromDescriptor(f, &s, f == &r.loadObject ? 1 : 0);
    ANA_ClearObject(f);
  }
  ChooseCurrent();
}

// The image is reallocated when the memory size differs, but the loaded flags are cleared on each
// call. Old bytes may stay in the image; a cleared flag makes ANAPROBE_ReadRecord fetch the block
// before using them.
void AllocateImage() {
  JaxtelRecording& r = g_jx;
  const auto records = static_cast<std::size_t>(S().maxRecords);
  if (r.image.size() != records * kJxLanes) {
    r.image.assign(records * kJxLanes, 0);
    r.loaded.assign(records / kJxBlockRecords, 0);
  }
  std::fill(r.loaded.begin(), r.loaded.end(), 0);
}

// What is left of a delay after done records. For a time the elapsed records are converted with
// the sample period. Otherwise mode itself holds a percentage of the size: 50 with a size of 1000
// and 200 records done leaves 50 - 20 = 30. The lower bound of 1 avoids a division by zero.
JaxtelDelay Remaining(const JaxtelDelay& d, std::int32_t done) {
  const JaxtelSetup& s = S();
  JaxtelDelay out = d;
  if (d.mode == kJxDelayDefault) out.time = 0;
  else if (d.mode == kJxDelayTime) out.time = d.time - std::int64_t{done} * s.samplePeriod;
  else out.mode = static_cast<std::int32_t>(d.mode - std::int64_t{done} * 100 / std::max(s.size, 1));
  return out;
}

void FetchBlock(std::int32_t index) {
  JaxtelRecording& r = g_jx;
  // A block has 1024 records: index 2500 lies in block 2, and the request starts at record 2048.
  // The shift by 10 and kJxBlockRecords have to agree.
  const std::int32_t block = index >> 10;
  // Marked before the request, so a failed upload is not tried again for each record of the block.
  // Such a block reads as zeros until AllocateImage clears the flags.
  r.loaded[static_cast<std::size_t>(block)] = 1;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kJxMsgUpload);
  m->SetSub(1);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(index & ~(kJxBlockRecords - 1)));
  m->SetWord(kEmuParam2, kJxBlockRecords);
  EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize, static_cast<std::uint32_t>(kEmuMessageSize)), 16);
  // The reply length comes from the other side, so it is cut to what the message buffer can hold
  // before it is used as the size of the coded data.
  const std::size_t payload = std::min<std::size_t>(m->ReplyLength(), kEmuMessageSize - kEmuHeaderSize);
  std::span<std::uint8_t> records(r.image.data() + static_cast<std::size_t>(block) * kJxBlockRecords * kJxLanes,
                                  kJxBlockRecords * kJxLanes);
  if (m->Status() != 1 || !ANAPROBE_UnpackBlock({m->Payload(), payload}, records))
    std::fill(records.begin(), records.end(), 0);
  // Comes last because the unpacking still reads the payload inside the message.
  EMU_CompleteMessage(m);
}

// The list columns and names of the probe's channels follow its presence,
// the analog ones the analog part.
void UpdateItemConfig() {
  const JaxtelSetup& s = g_jx.setup;
  ItemConfig& c = ANA_ItemConfig();
  // ANAPROBE_ReadStatus and the file loader call this too, so an unchanged configuration returns
  // here and the list columns are not set up again.
  if (c.jaxtel == s.present && c.jaxtelConfigured == s.present && c.jaxtelDigital == s.present &&
      c.jaxtelProbeType == s.analogId)
    return;
  c.jaxtel = c.jaxtelConfigured = c.jaxtelDigital = s.present;
  c.jaxtelProbeType = s.analogId;
  ANA_SetupListColumns();
}

// Must follow TRACE_ClearRecord. ANAPROBE_ReadRecord fills these in before its range check, so a
// record outside the recording carries them as well.
void FixedFields(TraceRecord* out) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  bytes[0] = 1;
  bytes[1] = 111;
  out->objectFlags = 11;
  out->flags = 0;
}

}  // namespace

// ---- Pure parts ------------------------------------------------------------------------------------

std::uint32_t ANAPROBE_DelayRecords(const JaxtelDelay& d, const JaxtelSetup& s) {
  if (d.mode == kJxDelayDefault) return 0;
  // A time is turned into whole sample periods, rounding down; the lower bound of 1 guards against
  // a period that has not been set yet.
  if (d.mode == kJxDelayTime) return static_cast<std::uint32_t>(d.time / std::max<std::int64_t>(s.samplePeriod, 1));
  if (d.mode <= 0) return 0;
  // Here mode is a percentage of the recording size: 25 with a size of 1000 gives 250 records. The
  // product is formed in 64 bits so that a large size does not overflow.
  return static_cast<std::uint32_t>(std::int64_t{d.mode} * s.size / 100);
}

// Computes the fields that follow from others. It has to run before ANAPROBE_ConfigBlock, which
// copies the masks and levels as they stand; ANAPROBE_ApplySetup keeps that order.
void ANAPROBE_Derive(JaxtelSetup& s) {
  s.enableMask = 0;
  for (int i = 0; i < kJxChannels; ++i)
    if (NAME_GetBitFlags(i) != 3) s.enableMask |= 1u << i;  // the name tables number them by bit
  s.tsyncMask = 0;
  s.tsyncLevels = 0;
  // The field's codes: LOW 0, FALLING 1, RISING 2, HIGH 3.
  static constexpr std::uint64_t kFieldCode[] = {0, 3, 1, 2};
  for (const JaxtelSync& e : s.tsync) {
    const int bit = e.channel - kJxChannelBase;
    // A code outside the probe's channels is left out, as it would make the shifts below invalid.
    if (bit < 0 || bit >= kJxChannels) continue;
    s.tsyncMask |= 1u << bit;
    // Two bits per channel. RISING (level 3) on bit 3 becomes field code 2, shifted left by 6. A
    // channel at LOW adds nothing here and is told from an unused one by its bit in tsyncMask.
    s.tsyncLevels |= kFieldCode[e.level & 3] << (2 * bit);
  }
  int n = 0;
  int h = 0;
  for (int j = 0; j < 7; ++j)
    if (s.analogEnabled & (1u << j)) {
      ++n;
      // Each rate is a four-bit exponent, and h becomes the largest among the enabled channels.
      h = std::max(h, static_cast<int>((s.analogRates >> (4 * j)) & 0xF));
    }
  std::uint64_t sum = 0;
  for (int j = 0; j < 7; ++j)
    if (s.analogEnabled & (1u << j)) sum += (std::uint64_t{1} << h) >> ((s.analogRates >> (4 * j)) & 0xF);
  // An enabled channel weighs 2^(h - rate) in the sum. With rates 0 and 1, n is 2, h is 1 and the
  // sum is 2 + 1 = 3; a size of 3000 then gives 3000 * 1280 * 16 * 2 * 2 / 3 = 81920000. With no
  // channel enabled the sum is 0 and the division is skipped.
  s.analogInterval = sum == 0 ? 0
                              : static_cast<std::uint64_t>(s.size) * 1280 * 16 * static_cast<std::uint64_t>(n) *
                                    (std::uint64_t{1} << h) / sum;
}

std::array<std::uint8_t, kJxConfigSize> ANAPROBE_ConfigBlock(const JaxtelSetup& s) {
  // The block starts zeroed, so the bytes between the fields go out as 0. The offsets are the
  // layout the probe receives and must not move.
  std::array<std::uint8_t, kJxConfigSize> b{};
  std::uint8_t* p = b.data();
  p[0] = s.mode;
  // Bit 0 tells that the pre-delay was given as a time, bit 1 the same for the delay. Both are
  // still sent as record counts below.
  p[1] = static_cast<std::uint8_t>((s.preDelay.mode == kJxDelayTime ? 1 : 0) | (s.delay.mode == kJxDelayTime ? 2 : 0));
  p[2] = s.analogOn ? 1 : 0;
  StoreU32LE(p + 4, static_cast<std::uint32_t>(s.size));
  StoreU32LE(p + 8, s.enableMask);
  p[12] = s.tselectBusA;
  p[13] = s.toutBusA;
  p[14] = s.tselectTsync;
  const int channel = s.triggerChannel < 0 ? -1 : s.triggerChannel - kJxChannelBase;
  // The channel is sent counted from 1, with 255 for none: bit 0 goes out as 1, bit 4 as 5.
  p[15] = channel < 0 ? 255 : static_cast<std::uint8_t>(channel + 1);
  StoreU32LE(p + 16, static_cast<std::uint32_t>(s.count));
  StoreU32LE(p + 20, ANAPROBE_DelayRecords(s.delay, s));
  StoreU32LE(p + 24, ANAPROBE_DelayRecords(s.preDelay, s));
  StoreU32LE(p + 28, static_cast<std::uint32_t>(s.width / std::max<std::int64_t>(s.samplePeriod, 1)));
  StoreU32LE(p + 32, s.tsyncMask);
  StoreU64LE(p + 36, s.tsyncLevels);
  // The edge setting survives in the set-up when the trigger channel is dropped, so it is masked
  // out here while there is no channel.
  p[48] = channel >= 0 && s.triggerEdge ? 1 : 0;
  StoreU32LE(p + 52, s.podLevel);
  StoreU32LE(p + 56, s.analogRates);
  StoreU32LE(p + 60, s.analogModes);
  StoreU16LE(p + 64, s.autoArm);
  return b;
}

// Expands run-length coded data. The bytes come lane by lane, first the records' byte 0, then
// their byte 1 and so on, and are stored record by record. Returns false for too small a target or
// for data that ends early or overruns the block; part of records may then be overwritten already,
// and FetchBlock zeroes it.
bool ANAPROBE_UnpackBlock(std::span<const std::uint8_t> coded, std::span<std::uint8_t> records) {
  constexpr std::size_t kLaneBytes = kJxBlockRecords;
  if (records.size() < kLaneBytes * kJxLanes) return false;
  std::uint8_t last = 0;
  std::size_t in = 0;
  std::size_t out = 0;  // bytes of the lanes written, lane 0 first
  const std::size_t total = kLaneBytes * kJxLanes;
  auto put = [&](std::uint8_t v) {
    // With 1024 records to a lane, output byte 1024 is lane 1 of record 0 and lands at records[1],
    // right behind lane 0 of the same record.
    const std::size_t lane = out / kLaneBytes;
    const std::size_t record = out % kLaneBytes;
    records[record * kJxLanes + lane] = v;
    last = v;
    ++out;
  };
  while (out < total) {
    if (in >= coded.size()) return false;
    const std::uint8_t d = coded[in++];
    std::size_t literals = 0;
    std::size_t repeats = 0;
    // The control byte has three forms. 0x02 announces three literal bytes. 0x85 repeats the last
    // byte six times. 0xC9 takes two literals from its low two bits and then three repeats from
    // the four bits above them.
    if (d < 0x80) {
      literals = std::size_t{d} + 1;
    } else if ((d & 0xC0) == 0xC0) {
      literals = std::size_t{d & 3u} + 1;
      repeats = std::size_t{(d >> 2) & 0xFu} + 1;
    } else {
      repeats = std::size_t{d & 0x3Fu} + 1;
    }
    // Checked before anything is written, so a wrong control byte can neither read behind the
    // coded data nor write behind the last lane. in is at most coded.size(), so the subtraction
    // cannot wrap.
    if (literals > coded.size() - in || out + literals + repeats > total) return false;
    for (std::size_t k = 0; k < literals; ++k) put(coded[in++]);
    // Repeats the byte written last, which in the mixed form is the last literal. A run may cross
    // from one lane into the next, and one at the very start repeats 0.
    for (std::size_t k = 0; k < repeats; ++k) put(last);
  }
  return true;
}

// Numbers count records in one of three ways. With t strictly between 0 and count, t becomes the
// last number: count 100 and t 30 give -69 to 30. Otherwise a non-zero mode gives 1 to 100 and
// mode 0 gives -100 to -1. For a count of 0 the last number is one below the first, so the range
// is empty.
void ANAPROBE_RecordRange(std::int32_t count, std::int32_t t, int mode, std::int32_t* first, std::int32_t* last) {
  if (t > 0 && t < count) {
    *last = t;
    *first = t - count + 1;
  } else if (mode != 0) {
    *first = 1;
    *last = count;
  } else {
    *first = -count;
    *last = -1;
  }
}

// ---- Access --------------------------------------------------------------------------------------------

JaxtelSetup& ANAPROBE_Setup() { return g_jx.setup; }
const JaxtelStatus& ANAPROBE_LastStatus() { return g_jx.status; }
TraceSource& ANAPROBE_Source() {
  // The objects are built on first use; readFn is the mark that this has happened. Code that needs
  // the source should come through here rather than take g_jx.source directly.
  if (!g_jx.source.readFn) MakeObjects();
  return g_jx.source;
}
TraceObject& ANAPROBE_FileObject() {
  // Called for its side effect: it makes sure that the file object has been built before a
  // reference to it is handed out.
  ANAPROBE_Source();
  return g_jx.fileObject;
}
TraceObject& ANAPROBE_LoadObject() {
  ANAPROBE_Source();
  return g_jx.loadObject;
}
std::int32_t ANAPROBE_FirstRecord() { return g_jx.first; }
std::int32_t ANAPROBE_LastRecord() { return g_jx.last; }
std::int32_t ANAPROBE_RefRecord() { return g_jx.ref; }
std::int32_t ANAPROBE_TrackRecord() { return g_jx.track; }
std::int32_t ANAPROBE_RemainingCount() { return g_jx.remainingCount; }
JaxtelDelay ANAPROBE_RemainingDelay() { return g_jx.remainingDelay; }
JaxtelDelay ANAPROBE_RemainingPreDelay() { return g_jx.remainingPreDelay; }

// ---- Messages -------------------------------------------------------------------------------------------

void ANAPROBE_SendCommand(int code) {
  const JaxtelSetup& s = S();
  if (!s.present || s.offline) return;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kJxMsgControl);
  // The top bit repeats autoArm beside the command code. The whole set-up block goes out with each
  // command, so a set-up change that was held back reaches the probe with the next one.
  m->SetSub(static_cast<std::uint8_t>(code | (s.autoArm ? 0x80 : 0)));
  const auto block = ANAPROBE_ConfigBlock(s);
  std::memcpy(m->Payload(), block.data(), block.size());
  EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize + kJxConfigSize, kEmuHeaderSize), 16);
  if (m->Status() != 1) EMU_ShowLastError();
  EMU_CompleteMessage(m);
}

// Returns the probe's state, or -1 when the exchange failed; both outputs are then 0 and false.
// Offline nothing is sent and the host's own state is returned. Beyond reading, it updates
// maxRecords, the remaining delays and the analog identification.
int ANAPROBE_ReadStatus(std::int32_t* count, bool* triggered) {
  JaxtelRecording& r = g_jx;
  JaxtelSetup& s = S();
  if (count) *count = 0;
  if (triggered) *triggered = false;
  if (s.offline) return Base();
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kJxMsgStatus);
  m->SetSub(0);
  EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize, kEmuHeaderSize + kJxStatusSize), 16);
  const bool ok = m->Status() == 1 && m->ReplyLength() >= kJxStatusSize;
  std::array<std::uint8_t, kJxStatusSize> p{};
  if (ok) std::memcpy(p.data(), m->Payload(), kJxStatusSize);
  EMU_CompleteMessage(m);
  if (!ok) return -1;
  const std::uint32_t written = LoadU32LE(&p[0]);
  // The top bit of the count word tells the memory size and the lower 31 bits the number of
  // records. The count is limited to the memory, as it later becomes the record range.
  s.maxRecords = (written & 0x80000000u) ? kJxLargeMemory : kJxSmallMemory;
  // While no size is set, just the memory size is taken over. ANAPROBE_Reset then derives the size
  // from it and sends the set-up again.
  if (s.size == 0) return p[5];
  JaxtelStatus& st = r.status;
  st.count = static_cast<std::int32_t>(std::min<std::uint32_t>(written & 0x7FFFFFFFu,
                                                               static_cast<std::uint32_t>(s.maxRecords)));
  st.triggered = p[4] != 0;
  st.state = p[5];
  // Collected with OR, so activity seen between two display steps is not lost;
  // ANAPROBE_StepActivity clears the bits once it has used them.
  st.activity = static_cast<std::uint8_t>(st.activity | p[6]);
  st.analogPresent = p[7] != 0;
  st.counted = static_cast<std::int32_t>(LoadU32LE(&p[8]));
  st.delayDone = static_cast<std::int32_t>(LoadU32LE(&p[12]));
  st.preDelayDone = static_cast<std::int32_t>(LoadU32LE(&p[16]));
  st.triggerSample = LoadU64LE(&p[24]);
  r.remainingCount = s.count - st.counted;
  r.remainingDelay = Remaining(s.delay, st.delayDone);
  r.remainingPreDelay = Remaining(s.preDelay, st.preDelayDone);
  r.triggerTime = st.triggerSample == 0 ? kTraceTimeUnset
                                         : static_cast<std::int64_t>(st.triggerSample) * s.samplePeriod;
  // Runs just when the analog part comes or goes. The part is then asked for its identification,
  // and the pod, the list columns and the probe's configuration are brought into line with it.
  if (st.analogPresent != r.lastAnalogPresent) {
    r.lastAnalogPresent = st.analogPresent;
    s.analogId = 0;
    if (st.analogPresent) {
      EmuMessage* a = EMU_NewMessage();
      a->SetCode(kJxMsgStatus);
      a->SetSub(48);
      EMU_ExecuteMessage(a, EMU_LengthWord(kEmuHeaderSize, kEmuHeaderSize + 4), 16);
      if (a->Status() == 1 && a->ReplyLength() >= 1) s.analogId = a->Payload()[0];
      EMU_CompleteMessage(a);
    }
    s.analogOn = s.analogId == kJxAnalogId;
    POD_FillJaxtel(s);
    UpdateItemConfig();
    ANAPROBE_ApplySetup();
  }
  if (count) *count = st.count;
  if (triggered) *triggered = st.triggered;
  return st.state;
}

int ANAPROBE_ReadLiveSample(TraceRecord* out) {
  if (Base() == kJxDisable || !S().present) return 0;
  TRACE_ClearRecord(*out);
  std::uint8_t v[3] = {};
  // Offline the sample succeeds with its three bytes at 0, so functions and displays that read
  // live values still work.
  if (!S().offline) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(kJxMsgStatus);
    m->SetSub(1);
    EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize, kEmuHeaderSize + 3), 16);
    const bool ok = m->Status() == 1 && m->ReplyLength() >= 3;
    if (ok) std::memcpy(v, m->Payload(), 3);
    EMU_CompleteMessage(m);
    if (!ok) return 0;
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  bytes[0] = 1;
  bytes[1] = 111;
  // The first byte is the lowest: 0x34, 0x12, 0x01 give 0x011234. ANAPROBE_ReadRecord joins the
  // bytes the same way, so live and recorded samples share one layout.
  out->formatWord64 = std::uint32_t{v[0]} | std::uint32_t{v[1]} << 8 | std::uint32_t{v[2]} << 16;
  out->timestamp = kTraceTimeUnset;
  out->objectFlags = 75;
  return 1;
}

// ---- Set-up ----------------------------------------------------------------------------------------------

namespace {
// The module-bus key of the trigger channel: 0 (another component took the
// key) drops the trigger channel, 2 selects the edge, other values the
// level.
bool g_claimingKey = false;
void TriggerKey(std::uintptr_t value) {
  if (g_claimingKey) return;
  if (value == 0) S().triggerChannel = -1;
  else S().triggerEdge = value == 2;
  ANAPROBE_ApplySetup();
}

void ClaimTriggerKey() {
  // Static, so the text outlives this call. It is emptied first, so that a channel without a name
  // does not show the previous one.
  static char label[64];
  label[0] = '\0';
  NAME_FindByBit(S().triggerChannel - kJxChannelBase, label);
  g_claimingKey = true;
  DEV_SetTorvixHook(&TriggerKey, S().triggerEdge ? 16 : 1, label);
  g_claimingKey = false;
}
}  // namespace

// The one place through which set-up changes take effect. The current object is chosen before the
// energy analysis is given it, and the period and derived fields are set before the block is
// built. While a loaded file is shown the host side is updated but nothing is sent.
void ANAPROBE_ApplySetup() {
  JaxtelSetup& s = S();
  ChooseCurrent();
  // The energy analysis reads the analog channels of the shown recording.
  ETA_SetAnalogSource(TraceKind::Jaxtel, s.present ? EtaAnalogSource{g_jx.current, &ANAPROBE_EnergyChannels}
                                                   : EtaAnalogSource{});
  s.samplePeriod = kJxSamplePeriod;
  ANAPROBE_Derive(s);
  if (s.triggerChannel >= 0) ClaimTriggerKey();
  if (!FileView() && s.present && !s.offline) ANAPROBE_SendCommand(kJxCmdConfig);
  MarkWindows();
}

// ---- States ------------------------------------------------------------------------------------------------

namespace {
// Shared by Off and Disable, which differ in the state left behind. The file view is left even
// without a probe. The status is read before the stop command goes out, and the new state is set
// before that command as well.
void Stop(std::uint8_t state) {
  LeaveFileView();
  if (!S().present) return;
  ANAPROBE_ReadStatus(nullptr, nullptr);
  S().state = state;
  ANAPROBE_SendCommand(kJxCmdStop);
  MarkWindows();
}
}  // namespace

void ANAPROBE_Off() { Stop(kJxOff); }
void ANAPROBE_Disable() { Stop(kJxDisable); }

void ANAPROBE_Init() {
  LeaveFileView();
  if (!S().present) return;
  ANAPROBE_ReadStatus(nullptr, nullptr);
  // Off is skipped when the probe is already stopped, so an Init on a stopped probe sends one
  // command instead of two.
  if (Base() != kJxOff) ANAPROBE_Off();
  ANA_ClearObject(&ANAPROBE_Source());
  // Makes the next ANAPROBE_GetState read the count again and forget the blocks already uploaded.
  g_jx.dataChanged = true;
  ANAPROBE_SendCommand(kJxCmdInit);
  MarkWindows();
}

void ANAPROBE_Arm(int fromHook) {
  LeaveFileView();
  if (!S().present) return;
  if (Base() != kJxOff) ANAPROBE_Off();
  NAME_RefreshChannelLists();
  if (S().autoInit) ANAPROBE_Init();
  g_jx.dataChanged = true;
  ANAPROBE_SendCommand(fromHook ? kJxCmdArmFromHook : kJxCmdArm);
  // Set after the autoInit step: ANAPROBE_Init stops a probe whose state is not Off, so an earlier
  // kJxArm would be undone there.
  S().state = kJxArm;
  g_jx.triggerTime = kTraceTimeUnset;
  g_jx.track = TRACE_UNSET;
  MarkWindows();
}

void ANAPROBE_Break() {
  if (!S().present) return;
  S().state = kJxBreak;
  ANAPROBE_SendCommand(kJxCmdBreak);
  g_jx.dataChanged = true;
  MarkWindows();
}

void ANAPROBE_Trigger() {
  if (!S().present) return;
  S().state = kJxTrigger;
  ANAPROBE_SendCommand(kJxCmdTrigger);
  // Has no effect on the range yet: ANAPROBE_GetState returns early in the triggered state and
  // keeps the flag pending until the recording has ended.
  g_jx.dataChanged = true;
  MarkWindows();
}

void ANAPROBE_SnapShot() {
  S().selfArm = 0;
  if (Base() != kJxOff) ANAPROBE_Off();
  ANAPROBE_Init();
  ANAPROBE_Arm(0);
  // Waits up to a second for the trigger, serving the windows meanwhile, and stops the probe
  // whether or not it came. The unsigned difference stays right when the millisecond counter
  // wraps. Offline the wait is skipped.
  const std::uint32_t start = OS_GetTimeMs();
  while (S().present && !S().offline && OS_GetTimeMs() - start < 1000) {
    bool triggered = false;
    if (ANAPROBE_ReadStatus(nullptr, &triggered) < 0 || triggered) break;
    WIN_Service();
  }
  ANAPROBE_Off();
}

void ANAPROBE_AutoArmAtGo() {
  const std::uint8_t b = Base();
  // Starts from Off, from Break or out of a loaded file. Outside the file view a probe that is
  // already armed keeps its recording, and a disabled one stays disabled.
  if (S().autoArm && S().present && (b == kJxOff || b == kJxBreak || FileView())) ANAPROBE_Arm(1);
}

void ANAPROBE_AutoStopAtBreak() {
  const std::uint8_t b = Base();
  if (S().autoArm && S().present && !FileView() && (b == kJxArm || b == kJxTrigger)) ANAPROBE_Off();
}

void ANAPROBE_AutoInitAtInit() {
  const std::uint8_t b = Base();
  if (S().autoInit && S().present && (b == kJxOff || b == kJxBreak || FileView())) ANAPROBE_Init();
}

void ANAPROBE_SelfArmPoll() {
  const std::uint8_t b = Base();
  if (FileView() || b == kJxDisable || b == kJxAbsent || !S().present) return;
  ANAPROBE_UpdateActivity();
  if (b == kJxArm || b == kJxTrigger) {
    // Asked while a recording runs, since that is when the probe changes state on its own. A
    // failed read gives -1 and must not reach ANAPROBE_UpdateState.
    const int state = ANAPROBE_ReadStatus(nullptr, nullptr);
    if (state >= 0) ANAPROBE_UpdateState(state);
  }
  // The state is read again because the update above may have changed it. Arming waits until no
  // display is reading, so the records are not replaced underneath one.
  if (S().selfArm == 1 && TRACE_DisplaysReading() == 0 && Base() != kJxArm) {
    if (S().autoInit) ANAPROBE_Init();
    ANAPROBE_Arm(0);
  }
}

// selfArm is 0 for off, 1 for active and 2 for held. A display that starts reading stops the probe
// and moves 1 to 2, which the poll does not act on; ANAPROBE_SelfArmRelease moves it back to 1. A
// 0 stays 0 through both.
void ANAPROBE_SelfArmHold() {
  JaxtelSetup& s = S();
  if (s.selfArm == 1 && Base() != kJxDisable) {
    ANAPROBE_Off();
    s.selfArm = 2;
  } else if (s.selfArm >= 2) {
    s.selfArm = 2;
  }
}

void ANAPROBE_SelfArmRelease() {
  if (S().selfArm) S().selfArm = 1;
}

void ANAPROBE_UpdateState(int status) {
  const std::uint8_t b = Base();
  if (b != kJxArm && b != kJxTrigger) return;
  static constexpr std::uint8_t kStates[] = {kJxOff, kJxArm, kJxTrigger, kJxBreak};
  // The low two bits select Off, Arm, Trigger or Break. An error of -1 would become 3 and look
  // like Break, so callers have to sort out negative values first.
  const std::uint8_t next = kStates[status & 3];
  if (next == b) return;
  S().state = static_cast<std::uint8_t>(next | (S().state & kJxLoaded));
  if (next != kJxArm) g_jx.dataChanged = true;
  MarkWindows();
  // Self-arming repeats the cycle without end, so the messages are left out there.
  if (S().selfArm) return;
  if (next == kJxBreak) WIN_Message("jaxtel stopped");
  if (next == kJxTrigger) WIN_Message("jaxtel triggered");
}

// Returns 1 when a new recording was taken over, 0 when nothing changed and -1 while there are no
// settled records. In the file view the range is left untouched. A running recording is numbered
// from -count to -1, so its newest record stays at -1.
int ANAPROBE_GetState(TraceObject* object, const void*) {
  JaxtelRecording& r = g_jx;
  const std::uint8_t b = Base();
  if (FileView()) return 0;
  if (b == kJxDisable || b == kJxAbsent || !S().present) {
    r.first = 0;
    r.last = -1;
    return -1;
  }
  if (b == kJxArm || b == kJxTrigger) {
    std::int32_t count = 0;
    ANAPROBE_ReadStatus(&count, nullptr);
    r.first = -count;
    r.last = -1;
    return -1;
  }
  if (!r.dataChanged) return 0;
  // Cleared here so that the range is rebuilt once per change; later calls return 0 until a
  // command or a state change sets the flag again.
  r.dataChanged = false;
  AllocateImage();
  std::int32_t count = 0;
  ANAPROBE_ReadStatus(&count, nullptr);
  ANAPROBE_RecordRange(count, -r.status.delayDone, S().mode, &r.first, &r.last);
  TraceObject* o = object ? object : &r.source;
  ANA_RecordsChanged(o);
  ANA_UpdateTimeRefs(o, 0);
  return 1;
}

int ANAPROBE_ReadRecord(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
  JaxtelRecording& r = g_jx;
  TRACE_ClearRecord(*out);
  FixedFields(out);
  // Turns the record number into a position from the oldest record: with first at -100, record -98
  // is position 2, whose nine bytes start at 18 in the image. A position outside the memory gives
  // a record with just the fixed fields.
  const std::int64_t i = std::int64_t{record} - r.first;
  if (i < 0 || i >= S().maxRecords || r.image.empty()) return 0;
  const auto index = static_cast<std::int32_t>(i);
  // Blocks are uploaded when one of their records is first read, so showing one page of a long
  // recording transfers a small part of it.
  if (!r.loaded[static_cast<std::size_t>(index >> 10)]) FetchBlock(index);
  const std::uint8_t* p = r.image.data() + static_cast<std::size_t>(index) * kJxLanes;
  out->formatWord64 = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  std::uint64_t sample = 0;
  // Bytes 3 to 8 hold a 48-bit sample number, lowest byte first, so the loop starts at the top
  // byte. Multiplied by the sample period it becomes the time.
  for (int k = 5; k >= 0; --k) sample = sample << 8 | p[3 + k];
  out->timestamp = static_cast<std::int64_t>(sample) * S().samplePeriod;
  return 0;
}

// ---- Activity ----------------------------------------------------------------------------------------------

const std::array<JaxtelActivityLane, 3>& ANAPROBE_ActivityLanes() { return g_jx.lanes; }

void ANAPROBE_UpdateActivity() {
  const std::uint32_t now = OS_GetTimeMs();
  // The periodic hook may come more often than the display should move; the unsigned difference
  // also holds when the counter wraps.
  if (now - g_jx.lastStep < kActivityStepMs) return;
  g_jx.lastStep = now;
  ANAPROBE_StepActivity();
}

void ANAPROBE_ClearActivity() {
  for (JaxtelActivityLane& lane : g_jx.lanes) lane.fill(' ');
  // Without this the bits already collected under the old trigger settings would still appear as a
  // mark in the next step.
  g_jx.status.activity = 0;
}

void ANAPROBE_StepActivity() {
  JaxtelRecording& r = g_jx;
  const std::uint8_t a = r.status.activity;
  // One mark per lane. With activity 0x05 and a trigger channel set, lanes 0 and 1 are marked and
  // lane 2 stays blank. Lane 0 needs the channel, as its bits mean nothing without one.
  const bool marks[3] = {(a & 3) != 0 && S().triggerChannel >= 0, (a & 4) != 0, (a & 0x18) != 0};
  for (std::size_t k = 0; k < 3; ++k) {
    // The history moves one place to the left; the oldest entry wraps round to the end and is
    // overwritten there.
    std::rotate(r.lanes[k].begin(), r.lanes[k].begin() + 1, r.lanes[k].end());
    r.lanes[k].back() = marks[k] ? kActivityMark : ' ';
  }
  r.status.activity = 0;
}

// ---- Reset -------------------------------------------------------------------------------------------------

void ANAPROBE_Reset(int) {
  JaxtelRecording& r = g_jx;
  JaxtelSetup& s = r.setup;
  // Saved because the assignment of the defaults below would lose them; the rest of the set-up is
  // meant to go.
  const bool offline = s.offline;
  const std::int32_t maxRecords = s.maxRecords;
  MakeObjects();
  // The defaults; presence and the memory come from the hardware.
  s = JaxtelSetup{};
  s.offline = offline;
  // The analyzer-hardware detection finds the probe in the module list.
  s.present = offline || ANA_Hardware().jaxtel;
  s.maxRecords = maxRecords;
  s.state = s.present ? kJxDisable : kJxAbsent;
  s.size = s.maxRecords;
  r.status = JaxtelStatus{};
  r.lastAnalogPresent = false;
  r.dataChanged = false;
  r.first = 0;
  r.last = -1;
  ANAPROBE_ApplySetup();
  ANAPROBE_Init();
  ANAPROBE_ClearActivity();
  ANAPROBE_SetCommandsPresent(s.present);
  UpdateItemConfig();
  if (!s.present) return;
  ANAPROBE_ReadStatus(nullptr, nullptr);
  // Set a second time, as the status just read may have found another memory size than the one
  // kept from before. The following ApplySetup sends it, and Disable then leaves the probe in its
  // state after a reset.
  s.size = s.maxRecords;
  ANAPROBE_ApplySetup();
  ANAPROBE_Disable();
}

void ANAPROBE_ResetOffline() {
  // Must be set before the reset, which keeps this flag over its defaults and derives the presence
  // from it.
  S().offline = true;
  S().present = true;
  ANAPROBE_Reset(0);
  S().maxRecords = kJxLargeMemory;
  NAME_Changed();
}

// ---- Trace files -----------------------------------------------------------------------------------

namespace {
// Eight bytes of time and three bytes of channel data, as ANAPROBE_PackRecord writes them and
// ANAPROBE_ReadStoredRecord takes them apart.
constexpr std::size_t kStoredRecordSize = 11;
// The analog flag of the header extension: the magic, the time block, the
// header and the extension's first word before it.
constexpr std::int64_t kAnalogFlagOffset = kTraceMagicSize + 16 + 24 + 2;

// The header extension of the trace core's SAVE: the probe's set-up words.
void HeaderExtension(const TraceObject*, std::uint8_t* out) {
  StoreU16LE(out, 1);
  StoreU16LE(out + 2, S().analogId == kJxAnalogId ? 1 : 0);
}

constexpr std::uint32_t kTempMode = kFileRead | kFileWrite | kFileCreate | kFileStartEmpty | kFileTemporary;

// The output callback has no argument for a target of its own, so the block being filled is passed
// here. It is set for the length of one embedded STOre.
std::vector<std::uint8_t>* g_block = nullptr;
long AppendBlock(BufferedFile*, const void* data, long length) {
  if (g_block && length > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    g_block->insert(g_block->end(), p, p + length);
  }
  return length;
}

// A recording gets the probe's STOre lines and the channel names; a loaded
// file object the block of its own file.
void StoreBlock(TraceFileWriter& writer, TraceObject* object) {
  if (!object) return;
  std::vector<std::uint8_t> block;
  std::string temp;
  if (object == &g_jx.source) {
    // The lines go to the block (the STOre output needs a file to stand for).
    if (BufferedFile* sink = FILE_CreateTempFile(&temp, kTempMode)) {
      g_block = &block;
      COM_BeginEmbeddedStore(sink, &AppendBlock);
      ANAPROBE_StoreSetup();
      ANAPROBE_StorePodSetup();
      NAME_StoreSetup(0);
      COM_EndEmbeddedStore();
      g_block = nullptr;
      FILE_Close(sink);
    }
  } else if (TraceFileCache* cache = object->fileCache.get(); cache && cache->file) {
    if (BufferedFile* copy = FILE_CreateTempFile(&temp, kTempMode)) {
      // Copying the settings moves the position in the loaded file, which its record reader
      // shares; the position is put back afterwards.
      const std::int64_t at = FILE_Tell64(cache->file);
      if (COM_CopyEmbeddedStore(copy, cache->file) == 0) {
        const std::int64_t length = FILE_Tell64(copy);
        FILE_Seek64(copy, 0);
        block.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
        // A short read empties the block, so that no half-copied settings get into the new file.
        if (FILE_Read(copy, block.data(), static_cast<long>(block.size())) != static_cast<long>(block.size()))
          block.clear();
      }
      FILE_Close(copy);
      FILE_Seek64(cache->file, at);
    }
  }
  if (!block.empty()) ANA_WriteFileBlock(writer, block.data(), block.size());
}
}  // namespace

std::size_t ANAPROBE_PackRecord(const TraceObject*, const TraceRecord& record, std::uint8_t* out) {
  // A record without a time is stored with 0, so after loading it reads as time 0 and no longer as
  // unset.
  const std::int64_t time = TRACE_TimeIsUnset(record.timestamp) ? 0 : record.timestamp;
  StoreU64LE(out, static_cast<std::uint64_t>(time));
  StoreU16LE(out + 8, static_cast<std::uint16_t>(record.formatWord64));
  out[10] = static_cast<std::uint8_t>(record.formatWord64 >> 16);
  return kStoredRecordSize;
}

int ANAPROBE_ReadStoredRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  // 255 stays in this byte when the record cannot be read, and 1 replaces it once the stored bytes
  // are found. The return value is 0 in both cases.
  bytes[0] = 255;
  TraceFileCache* cache = object ? object->fileCache.get() : nullptr;
  // The record size is checked because the code below reads eleven bytes from the stored record.
  if (!cache || !cache->file || cache->recordSize < kStoredRecordSize || record < cache->first ||
      record > cache->last)
    return 0;
  const std::uint8_t* p = ANA_FileStoredRecord(*cache, record, mask);
  if (!p) return 0;
  bytes[0] = 1;
  bytes[1] = 111;
  out->objectFlags = 139;
  out->flags = 0;
  out->timestamp = static_cast<std::int64_t>(LoadU64LE(p));
  out->formatWord64 = std::uint32_t{LoadU16LE(p + 8)} | std::uint32_t{p[10]} << 16;
  return 0;
}

int ANAPROBE_LoadFile(TraceObject* object, const char* path, bool runSetup) {
  const bool load = object == &ANAPROBE_LoadObject();
  // The old file view is left before the load, so if the load fails, the probe's own recording is
  // what remains on display.
  if (load && FileView()) {
    LeaveFileView();
    ChooseCurrent();
  }
  WIN_InvalidateAll();
  const int result = ANA_LoadTraceFileInto(object, path, ANA_SaveMagicOf(TraceKind::Jaxtel));
  if (result != 1 || !path || !path[0]) return result;
  TraceFileCache* cache = object->fileCache.get();
  if (!cache || cache->recordSize < kStoredRecordSize) {
    // A file whose records are too short for this probe is released before the error is raised, so
    // it does not stay behind in the object.
    ANA_FreeObjectBuffers(object);
    WIN_Error("#ana_invmagic");
  }
  object->readFn = &ANAPROBE_ReadStoredRecord;
  // On the simulator the file tells whether the recording had the analog
  // part (the flag of its header extension).
  if ((EMU_ModeFlags() & kEmuModeSimulator) && cache->file && cache->length >= kAnalogFlagOffset + 2) {
    std::uint8_t flag[2] = {};
    const std::int64_t at = FILE_Tell64(cache->file);
    if (FILE_Seek64(cache->file, kAnalogFlagOffset) == kAnalogFlagOffset && FILE_Read(cache->file, flag, 2) == 2)
      S().analogId = (LoadU16LE(flag) & 1) ? kJxAnalogId : 0;
    FILE_Seek64(cache->file, at);
    UpdateItemConfig();
  }
  // Runs before the loaded flag is set. The stored settings begin with JAXTEL.RESET, which
  // replaces the whole set-up and would wipe the flag again; MakeObjects spares the file that is
  // open by now.
  if (runSetup && cache->file) FILE_RunTrailerScript(cache->file);
  if (load) {
    S().state = static_cast<std::uint8_t>(S().state | kJxLoaded);
    // With the flag set this sends nothing to the probe; it makes the loaded file the current
    // object, also for the energy analysis.
    ANAPROBE_ApplySetup();
  }
  return 1;
}

namespace {
// The trace core's reader hands Jaxtel files on: without the probe the
// back-end is made present offline first.
int HandOver(const char* name, int loadFlag) {
  if (!S().present) ANAPROBE_ResetOffline();
  return ANAPROBE_LoadFile(loadFlag ? &ANAPROBE_FileObject() : &ANAPROBE_LoadObject(), name, false);
}
}  // namespace

void ANAPROBE_RegisterFiles() {
  ANA_RegisterRecordPacker(TraceKind::Jaxtel, &ANAPROBE_PackRecord);
  ANA_RegisterFileSettings(TraceKind::Jaxtel, {&HeaderExtension, &StoreBlock});
  // Static, so the registered pointer stays valid after this function returns.
  static char magic[kTraceMagicSize];
  std::memcpy(magic, ANA_SaveMagicOf(TraceKind::Jaxtel), kTraceMagicSize);
  ANA_RegisterFileHandOver(magic, &HandOver);
}

// ---- Analog channels -------------------------------------------------------------------------------

namespace {
// The analog channels by their code: V0 to V3, I0 to I2, P0 to P2.
constexpr const char* kAnalogNames[12] = {"jx.V0", "jx.V1", "jx.V2", "jx.V3", "jx.I0", "jx.I1",
                                          "jx.I2", nullptr, "jx.P0", "jx.P1", "jx.P2", nullptr};

// Fills destination with the enabled channels from code from to code to and ends it with a null
// pointer, which is not counted in the result. The array needs room for that extra entry: up to 11
// pointers for codes 0 to 11 and up to 4 for 8 to 11. Without the analog part the list is empty
// but still ended.
int AnalogList(const ListItem** destination, int from, int to) {
  int n = 0;
  const PodSetup& pod = POD_Setup(kPodJaxtel);
  if (S().analogId == kJxAnalogId)
    for (int j = from; j <= to; ++j)
      if (kAnalogNames[j] && pod.adcEnable[static_cast<std::size_t>(j)])
        if (const ListItem* item = ANA_FindMasterItem(kAnalogNames[j])) destination[n++] = item;
  destination[n] = nullptr;
  return n;
}
}  // namespace

int ANAPROBE_AnalogChannels(const ListItem** destination) { return AnalogList(destination, 0, 11); }
int ANAPROBE_EnergyChannels(const ListItem** destination) { return AnalogList(destination, 8, 11); }

std::int64_t ANAPROBE_AnalogValue(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  // The scales of the probe's pod convert the readings.
  return POD_AnalogValue(kPodJaxtel, static_cast<int>(item.channel), record, object);
}

void ANAPROBE_ShowAnalog(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                         std::int64_t) {
  if (!record) return;
  const std::int64_t v = ANAPROBE_AnalogValue(*record, item, object);
  // A negative reading is shown as an empty field.
  if (v < 0) return;
  // The value is in millionths of the channel's unit.
  const SoftFloat value = MATH_FloatDiv(MATH_Int64ToFloat(1000000), MATH_Int64ToFloat(v));
  char text[kFloatTextMax + 1] = {};
  const int n = MATH_FormatFloat(text, value, 6, 6);
  WIN_PutText(text, n);
}

int ANAPROBE_AnalogSend(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (!S().present || S().offline) return 0;
  // A message carries at most kEmuSlotPayload bytes; longer data is cut, and the length word tells
  // the probe what was really sent.
  const std::size_t length = std::min(data.size(), kEmuSlotPayload);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kJxMsgControl);
  m->SetSub(48);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(length));
  std::memcpy(m->Payload(), data.data(), length);
  EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + length), kEmuHeaderSize), 16);
  const int status = m->Status();
  if (status != 1) EMU_ShowLastError();
  EMU_CompleteMessage(m);
  return status;
}

int ANAPROBE_SelectAnalog(std::uint8_t channels) {
  // The pod code works out what to write and calls back for each transfer; the lambda passes its
  // direction on as the address of ANAPROBE_AnalogSend.
  return POD_ConfigureFrontEnd(kPodJaxtel,
                               [](int direction, std::span<const std::uint8_t> bytes) {
                                 return ANAPROBE_AnalogSend(static_cast<std::uint32_t>(direction), bytes);
                               },
                               channels);
}

int ANAPROBE_ReadAnalogLevels(int group, std::array<std::int32_t, 8>& values) {
  // -1 marks a channel that was not measured, so an inactive one can be told from one that reads
  // 0.
  values.fill(-1);
  // Refused unless the probe is stopped, since the measurement switches the analog front end from
  // channel to channel, which would disturb a recording.
  if ((Base() != kJxOff && Base() != kJxBreak) || group < 0 || group > 2) return 0;
  TraceRecord probe;
  // A trial read: when no live sample is to be had, the function returns before the front end has
  // been switched.
  if (!ANAPROBE_ReadLiveSample(&probe)) return 0;
  const PodSetup& pod = POD_Setup(kPodJaxtel);
  for (int i = 0; i < 8; ++i) {
    if (!pod.adcActive[static_cast<std::size_t>(i)]) continue;
    ANAPROBE_SelectAnalog(static_cast<std::uint8_t>(1u << i));
    std::int32_t largest = 0;
    for (int n = 0; n < 10; ++n) {
      TraceRecord r;
      if (!ANAPROBE_ReadLiveSample(&r)) {
        // The selection is undone on this path too, or the front end would stay on a single
        // channel after a failure.
        ANAPROBE_SelectAnalog(0);
        return 0;
      }
      // The live sample's three bytes: a group's 16-bit word carries the
      // channel's tag in bits 12 to 14.
      std::uint8_t area[8] = {};
      std::memcpy(area, &r.formatWord64, std::min(sizeof area, sizeof r.formatWord64));
      const std::uint16_t word = LoadU16LE(area + 2 * group);
      // A word with another channel's tag is ignored. 0x3ABC carries tag 3 and the reading 0xABC,
      // or 2748, and counts for channel 3 alone. The largest of ten samples is kept; if none has
      // the right tag, the result is 0.
      if (((word >> 12) & 7) == i) largest = std::max<std::int32_t>(largest, word & 0xFFF);
    }
    values[static_cast<std::size_t>(i)] = largest;
  }
  ANAPROBE_SelectAnalog(0);
  return 1;
}

void ANAPROBE_RegisterAnalog() {
  // Starts from the operations already entered for the column, so those not replaced here keep
  // working.
  ItemOperations ops = ANA_ColumnOperations(ItemColumn::kJaxtelAnalog);
  ops.display = &ANAPROBE_ShowAnalog;
  ops.value = &ANAPROBE_AnalogValue;
  ANA_SetColumnOperations(ItemColumn::kJaxtelAnalog, ops);
}
