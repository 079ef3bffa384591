// The ONCHIP trace method: states, the on-chip ring and its reading, the
// onchip file converter and loader, the script functions and the method's
// hooks.  The command group is in onchipgroup.cpp.
#include "trace/methods/onchip.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emurunint.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "trace/core/tracemethod.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracesave.h"
#include "trace/flow/flowview.h"
#include "trace/methods/anahw.h"
#include "trace/methods/methodfile.h"
#include "trace/methods/onchipstate.h"
#include "tools/store.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

constexpr std::uint32_t kControlFeatures = 0x800020;  // on-chip trace control
constexpr std::uint32_t kTraceFeatures = 0x888160;    // on-chip trace
constexpr std::uint32_t kProcessorFlag = 0x10;
constexpr std::int32_t kBlock = 128;

OnchipMethod g_onchip;
void ResetState() {
  // Files are closed by the file layer's own reset.
  g_onchip.fileObject.fileCache.reset();
  g_onchip.loadObject.fileCache.reset();
  g_onchip = OnchipMethod{};
}
KvnResetRegistration g_reset(&ResetState);

OnchipMethod& O() { return g_onchip; }

std::uint32_t Features() { return EMU_ModeFlags(); }
bool Control() { return (Features() & kControlFeatures) != 0; }
bool SystemUp() { return EMU_System().systemState >= 5; }
bool Running() { return EMU_RunState() != 0; }

void FreeBuffer() {
  O().buffer = {};
  O().fetched = {};
}

void AllocBuffer() {
  const std::size_t slots = static_cast<std::size_t>(O().depth) + kBlock - 1;
  if (O().depth <= 0) return FreeBuffer();
  O().buffer.assign(slots * 8, 0);
  O().fetched.assign(slots / kBlock, 0);
}

void ClearFetched() { std::fill(O().fetched.begin(), O().fetched.end(), std::uint8_t{0}); }

// The flow view decodes the program-flow frames of the records into flow
// records, which the analyses expand into instructions (option bit 0x4);
// what it saves is written as instruction items.
int FlowViewState(TraceObject* view, const void* argument) {
  const int rc = ANA_FlowViewStateLarge(view, argument);
  view->options |= kOnchipFlowItems;
  return rc;
}

// The flow view over the loaded file while one is shown, else over the
// source; rebuilt (its decoded cells dropped) when the parent changes or
// when forced.
void BuildFlowView(bool force) {
  OnchipMethod& o = O();
  TraceObject* parent = o.loaded ? &o.loadObject : static_cast<TraceObject*>(&o.source);
  if (!parent->firstCell || (!force && o.flowView.parent == parent)) return;
  o.flowView = TraceObject{};
  ANA_InitView(&o.flowView, parent, &FlowViewState, &ANA_ReadFlowFramesView);
  o.flowView.options |= kOnchipFlowItems;
}

// A loaded file whose flow section holds the decoded flow already.
bool LoadedWithFlow() { return O().loaded && O().loadObject.hasFlow; }

// The current object: the loaded file when it brings its own flow, else the
// flow view over the frames (of the loaded file, or of the recording when
// the on-chip trace carries program flow), else the source.
void ChooseCurrent() {
  OnchipMethod& o = O();
  BuildFlowView(false);
  if (LoadedWithFlow()) o.current = &o.loadObject;
  else if (o.loaded || o.flow) o.current = &o.flowView;
  else o.current = &o.source;
}

// ONCHIP_SetState: 0, 1, 4 or 5 a new state; -1 the settings only; -2 and
// -3 the two init forms.
void SetState(int code) {
  OnchipMethod& o = O();
  ChooseCurrent();
  o.source.viewStale = 1;
  WIN_InvalidateAll();
  if (o.loaded) return;
  if (code == kOnchipArm && o.state != kOnchipArm) {
    o.flowRecording = o.flow;
    ANA_TakeStartSnapshot(&o.source, 1);
  } else if (code == kOnchipOff && (o.state == kOnchipOff || o.state == kOnchipArm)) {
    ANA_SetStopAddress(&o.source);
  }
  if (code < 0) o.flowRecording = false;
  else o.state = static_cast<std::uint8_t>(code);
  ONCHIP_UpdateModeRows(Control());
  if (Control()) {
    o.source.hasTimestamps = 0;
    if ((code == -2 || code == -3) && o.state != kOnchipArm) EMU_TraceControlInit();
  }
}

// The object records: the cells of the source, FILE and LOAD objects.
void MakeObjects() {
  OnchipMethod& o = O();
  TraceSource& s = o.source;
  s = TraceSource{};
  s.kind = TraceKind::Onchip;
  s.name = "Onchip";
  s.firstCell = &o.first;
  s.lastCell = &o.last;
  s.refCell = &o.ref;
  s.wantedCell = &o.wanted;
  s.seekCell = &o.seek;
  s.depthCell = &o.largestDepth;
  ANA_InitObject(&s);
  s.recordFormat = 9;
  s.recordSize = 8;
  s.timeFormatShort = "   0.000us";
  s.timeFormatLong = "        0.000000000s";
  s.stateFn = &ONCHIP_Refresh;
  s.readFn = &ONCHIP_ReadRecord;
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  for (TraceObject* f : {&o.fileObject, &o.loadObject}) {
    if (f->firstCell) ANA_FreeObjectBuffers(f);
    *f = TraceObject{};
    ANA_InitFromDescriptor(f, &s, f == &o.loadObject);
    ANA_ClearObject(f);
    f->recordFormat = 9;
    f->readFn = &ONCHIP_ReadFileRecord;
    f->stateFn = &ANA_FileState;
  }
  o.loaded = false;
  BuildFlowView(true);
  ChooseCurrent();
}

// The method selection learns whether ONCHIP can be chosen.
void MarkAvailable(bool on) {
  const int value = on ? 1 : 0;
  if (TRACE_Hardware().onchip == value) return;
  TRACE_Hardware().onchip = value;
  TRACE_UpdateMethodList();
}

// One status message: the ring state word, or false.
bool ReadRingState(std::uint32_t* word) {
  EmuMessage* m = EMU_NewRunMessage(65, 2);
  m->SetWord(kEmuParam0, 0);
  m->SetWord(kEmuParam1, 0);
  m->SetWord(kEmuParam2, 4);
  m->SetWord(kEmuParam3, 4);
  m->SetWord(36, 4);
  m->SetWord(kEmuPayload, 0);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize, kEmuHeaderSize + 4), 40);
  if (status != 1 || m->ReplyLength() < 4) return false;
  *word = m->Word(kEmuPayload);
  return true;
}

// Slot k of the host buffer (k = record - first), read from the ring when
// its block was not fetched yet; null outside the buffer.
const std::uint8_t* FetchRecord(std::int64_t k) {
  OnchipMethod& o = O();
  if (k < 0 || o.buffer.empty() || k >= o.depth) return nullptr;
  const auto slot = static_cast<std::size_t>(k);
  std::uint8_t* p = o.buffer.data() + slot * 8;
  if (o.fetched[slot / kBlock] || !Control()) return p;
  const std::int64_t d = k - k % kBlock;
  const std::int64_t e = std::min<std::int64_t>(std::int64_t{o.last} - o.first - d + 1, kBlock);
  if (e <= 0) return p;
  const auto depth = static_cast<std::uint32_t>(o.depth);
  const std::uint32_t f = (static_cast<std::uint32_t>(d) + o.writeBase) & (depth - 1);
  std::uint8_t block[kBlock * 8];
  const auto n = static_cast<std::uint32_t>(e);
  // A block that passes the end of the ring continues at its start.
  const std::uint32_t head = std::min(n, depth - f);
  AddressValue at{f * 8, kOnchipAccess};
  bool ok = EMU_ReadMemoryTo(&at, block, head * 8, 8) == 1;
  if (ok && head < n) {
    at.offset = 0;
    ok = EMU_ReadMemoryTo(&at, block + head * 8, (n - head) * 8, 8) == 1;
  }
  if (!ok) {
    // The slots stay unfetched: a later read asks again.
    EMU_ShowLastError();
    return p;
  }
  std::memcpy(o.buffer.data() + static_cast<std::size_t>(d) * 8, block, n * 8);
  o.fetched[slot / kBlock] = 1;
  return p;
}

bool CloseLoaded() {
  OnchipMethod& o = O();
  if (o.loadObject.firstCell) ANA_FreeObjectBuffers(&o.loadObject);
  if (!o.loaded) return false;
  o.loaded = false;
  SetState(-1);
  TRACE_SelectMethod(-1);
  return true;
}

bool AcceptOnchipMagic(const std::uint8_t* magic, MethodFileLayout* layout) {
  // Compared up to its zero byte.
  if (std::memcmp(magic, kOnchipFileMagic, sizeof kOnchipFileMagic) != 0) return false;
  layout->headerAt = 32;
  layout->dataOffset = 64;
  return true;
}

std::uint64_t Result64(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Loads a file into the FILE or LOAD object; takeOver runs once the file is
// read and checked, before the loaded trace is closed.
int LoadFile(const char* path, bool toFile, const std::function<void()>& takeOver);

}  // namespace

OnchipMethod& ONCHIP_Method() { return g_onchip; }

// ---- Operations ------------------------------------------------------------------------------

void ONCHIP_Setup(bool force) {
  OnchipMethod& o = O();
  const std::uint32_t features = Features();
  const int available = (features & kTraceFeatures) && (features & kControlFeatures) ? 1 : 0;
  if (!force && available == o.available) return;
  CloseLoaded();
  MakeObjects();
  o.tdelay = 0;
  o.autoArm = true;
  o.autoInit = false;
  o.selfArm = 0;
  o.mode = 0;
  o.state = kOnchipNone;
  o.depth = 0;
  o.flow = false;
  FreeBuffer();
  SetState(-1);
  ONCHIP_Init(false);
  if (((features & kTraceFeatures) || o.fileOnly) && (features & kControlFeatures)) {
    o.depth = 0;
    o.flow = true;
    SetState(kOnchipDisable);
    o.largestDepth = 0x4000;
  }
  if ((features & kProcessorFlag) && o.fileOnly) {
    o.depth = 0;
    o.state = kOnchipDisable;
  }
  if (o.state != kOnchipNone) {
    if (SystemUp()) ONCHIP_ReadDepth();
    if (o.state != kOnchipNone) {
      ONCHIP_Off(false);
      ONCHIP_Init(false);
      MarkAvailable(true);
    }
  } else {
    MarkAvailable(false);
  }
  o.available = available;
}

void ONCHIP_Reset() { ONCHIP_Setup(true); }

void ONCHIP_ReadDepth() {
  OnchipMethod& o = O();
  if (!Control()) return;
  o.source.recordSize = 8;
  ONCHIP_Init(false);
  const unsigned n = EMU_DeviceState().onchipTraceConfig & 31u;
  const std::int64_t depth = std::int64_t{1} << n;
  o.depth = depth == 1 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(depth, kOnchipMaxDepth));
  AllocBuffer();
  if (o.depth > 0) {
    MarkAvailable(true);
  } else {
    o.state = kOnchipNone;
    MarkAvailable(false);
  }
}

void ONCHIP_Off(bool quiet) {
  OnchipMethod& o = O();
  CloseLoaded();
  if (o.state == kOnchipNone) return;
  if (o.state == kOnchipDisable) {
    SetState(kOnchipOff);
    ONCHIP_Init(quiet);
    return;
  }
  if (!quiet) EMU_TraceControlOff();
  SetState(kOnchipOff);
}

void ONCHIP_Init(bool quiet) {
  OnchipMethod& o = O();
  CloseLoaded();
  if (o.state == kOnchipDisable || o.state == kOnchipNone) return;
  WIN_InvalidateAll();
  ONCHIP_Off(quiet);
  o.recordsChanged = true;
  ANA_ClearObject(&o.source);
  SetState(quiet ? -3 : -2);
}

void ONCHIP_Arm(bool quiet) {
  OnchipMethod& o = O();
  CloseLoaded();
  if (o.depth == 0) return;
  if (o.state != kOnchipOff) ONCHIP_Off(quiet);
  o.recordsChanged = true;
  SetState(kOnchipArm);
  if (!quiet) EMU_TraceControlOn();
}

void ONCHIP_Rearm(bool quiet) {
  if (O().state != kOnchipOff) ONCHIP_Off(quiet);
  ONCHIP_Init(quiet);
  ONCHIP_Arm(quiet);
}

int ONCHIP_ReadStatus(std::int64_t* count) {
  OnchipMethod& o = O();
  if (!Control()) return o.state;
  const int result = o.depth == 0 ? kOnchipNone : o.state;
  if (o.state == kOnchipOff) {
    if (!SystemUp() || Running()) return -1;
    std::uint32_t word = 0;
    if (!ReadRingState(&word)) return -1;
    const std::uint32_t position = (word >> 2) & 0x3FF;
    if (word & 2) {
      o.writeBase = o.depth > 0 ? position & static_cast<std::uint32_t>(o.depth - 1) : 0;
      *count = o.depth;
    } else {
      o.writeBase = 0;
      *count = std::min<std::int64_t>(position, o.depth);
    }
    return result;
  }
  *count = o.state == kOnchipArm && Running() ? o.depth : 0;
  return result;
}

int ONCHIP_Refresh(TraceObject*, const void*) {
  OnchipMethod& o = O();
  std::int64_t count = std::max<std::int64_t>(0, std::int64_t{o.last} - o.first + 1);
  if (o.state == kOnchipOff || o.loaded) {
    if (!o.recordsChanged) return 0;
    if (ONCHIP_ReadStatus(&count) == -1) return -1;
    ClearFetched();
    const auto n = static_cast<std::int32_t>(count);
    if (o.mode == 1) {
      o.first = 0;
      o.last = n - 1;
    } else {
      o.first = -n;
      o.last = -1;
    }
    o.recordsChanged = false;
    ANA_RecordsChanged(&o.source);
    return 1;
  }
  if (o.state == kOnchipArm) {
    ONCHIP_ReadStatus(&count);
    o.first = static_cast<std::int32_t>(-count);
    o.last = -1;
    return -1;
  }
  o.first = 0;
  o.last = -1;
  return -1;
}

int ONCHIP_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (!Control()) return 0;
  const std::uint8_t* slot = FetchRecord(std::int64_t{n} - O().first);
  TRACE_ClearRecord(*out);
  if (!slot) return 0;
  out->control[0] = 1;
  out->control[1] = 0x6F;
  out->objectFlags = 4;
  out->extraWord = static_cast<std::int64_t>(0xFFFFFFFF00000000ull);
  out->formatWord64 = LoadU32LE(slot);
  out->formatWord68 = slot[4];
  out->width = 0;
  out->laneMask = 0;
  out->flags = 0x40008;
  out->timestamp = kTraceTimeUnset;
  return 0;
}

std::size_t ONCHIP_ToFileRecord(const TraceObject*, const TraceRecord& r, std::uint8_t* out) {
  std::memset(out, 0, kOnchipFileRecordSize);
  StoreU32LE(out, r.addressValue.offset);
  StoreU32LE(out + 8, r.addressValue.access);
  out[12] = static_cast<std::uint8_t>(r.laneMask);
  out[13] = r.width;
  std::memcpy(out + 16, r.data, 8);
  StoreU64LE(out + 24, static_cast<std::uint64_t>(r.timestamp));
  StoreU32LE(out + 32, r.formatWord64);
  StoreU32LE(out + 36, r.formatWord68);
  StoreU32LE(out + 40, r.formatWord72);
  std::memcpy(out + 44, r.control, 4);
  return kOnchipFileRecordSize;
}

int ONCHIP_ReadFileRecord(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  std::size_t size = 0;
  const std::uint8_t* p = ANA_MethodStoredRecord(o, n, mask, &size);
  if (!p) return 0;
  TRACE_ClearRecord(*out);
  const StoredFields s{p, size};
  out->addressValue = AddressValue{s.U32(0), s.U32(8)};
  out->laneMask = s.B(12);
  out->width = s.B(13);
  for (std::size_t i = 0; i < 8; ++i) out->data[i] = s.B(16 + i);
  out->timestamp = static_cast<std::int64_t>(s.U64(24));
  out->formatWord64 = s.U32(32);
  out->formatWord68 = s.U32(36);
  out->formatWord72 = s.U32(40);
  for (std::size_t i = 0; i < 4; ++i) out->control[i] = s.B(44 + i);
  out->flags = 0x40008;
  out->objectFlags = 0x84;
  out->address = out->addressValue.offset;
  out->logicalAddress = out->addressValue;
  // A saved flow view carries its decoded flow in the file's flow section:
  // it goes over the frame record, whose payload and control byte stay.
  if (TraceFileCache* cache = o->fileCache.get()) ANA_UnpackFileFlow(*cache, n, mask, out);
  return 0;
}

void ONCHIP_DisableForFile() {
  O().fileOnly = true;
  ONCHIP_Reset();
}

int ONCHIP_LoadHandedOver(const char* path, int toFile) {
  // The method the file stands in for is taken on only when the file is read.
  return LoadFile(path, toFile != 0, [] {
    ONCHIP_DisableForFile();
    TRACE_ResetMethod();
    TRACE_SelectMethod(kTraceMethodOnchip);
  });
}

int ONCHIP_Load(const char* path, bool toFile) { return LoadFile(path, toFile, {}); }

namespace {
int LoadFile(const char* path, bool toFile, const std::function<void()>& takeOver) {
  OnchipMethod& o = O();
  TraceObject& target = toFile ? o.fileObject : o.loadObject;
  WIN_InvalidateAll();
  MethodFileSpec spec;
  spec.dropPrevious = [&] {
    if (takeOver) takeOver();
    if (!toFile) ONCHIP_CloseFile();
  };
  spec.acceptMagic = &AcceptOnchipMagic;
  const int result = ANA_LoadMethodFile(&target, path, spec);
  if (result != 1) return result < 0 ? -1 : 1;
  target.hasTimestamps = target.hasTimestamps ? 2 : 0;
  o.source.hasTimestamps = static_cast<std::uint8_t>(o.source.hasTimestamps | target.hasTimestamps);
  target.recordFormat = 9;
  target.readFn = &ONCHIP_ReadFileRecord;
  target.stateFn = &ANA_FileState;
  if (o.fileOnly) {
    // The file stands in for the on-chip trace the processor lacks.  A flow
    // section saved with it stays the file's own: it is read without the
    // code; a file without one is decoded by the flow view.
    o.largestDepth = target.depthCell ? *target.depthCell : target.recordCount;
    o.depth = o.largestDepth;
    o.first = *target.firstCell;
    o.last = *target.lastCell;
    ANA_InitDerivedObjects();
    ANA_ReinitTraceDepth();
  }
  if (!toFile) {
    o.loaded = true;
    BuildFlowView(true);
    SetState(-1);
    TRACE_SelectMethod(-1);
  }
  return 1;
}
}  // namespace

void ONCHIP_CloseFile() {
  WIN_InvalidateAll();
  CloseLoaded();
}

void ONCHIP_Poll() {
  OnchipMethod& o = O();
  if (o.state == kOnchipDisable || o.state == kOnchipNone) return;
  if (o.seek > 0) --o.seek;
  if (o.selfArm == 1 && TRACE_DisplaysReading() == 0 && o.state != kOnchipArm) ONCHIP_Rearm(true);
  else if (o.selfArm > 1) --o.selfArm;
  if (o.loaded || o.state != kOnchipArm) return;
  std::int64_t count = 0;
  const int result = ONCHIP_ReadStatus(&count);
  if (result == -1 || result == o.state) return;
  o.state = static_cast<std::uint8_t>(result);
  WIN_InvalidateAll();
  if (o.selfArm == 0 && o.state != kOnchipOff) WIN_Message("onchip stopped");
}

int ONCHIP_StoreSettings(std::uintptr_t) {
  const OnchipMethod& o = O();
  if (o.state == kOnchipNone) return 1;
  COM_StoreLine("ONCHIP.RESET");
  COM_StoreOnOff("ONCHIP.AUTOARM", o.autoArm ? 1 : 0);
  COM_StoreOnOff("ONCHIP.AUTOINIT", o.autoInit ? 1 : 0);
  COM_StoreOnOff("ONCHIP.SELFARM", o.selfArm ? 1 : 0);
  COM_StoreLine(o.mode == 1 ? "ONCHIP.MODE STACK" : "ONCHIP.MODE FIFO");
  COM_StoreNewline();
  return 1;
}

std::uint8_t ONCHIP_State() { return static_cast<std::uint8_t>(O().state | (O().loaded ? kOnchipLoaded : 0)); }
std::int32_t ONCHIP_Depth() { return O().depth; }
TraceSource& ONCHIP_Source() { return O().source; }
TraceObject& ONCHIP_FileObject() { return O().fileObject; }
TraceObject& ONCHIP_LoadObject() { return O().loadObject; }
TraceObject* ONCHIP_Current() {
  ChooseCurrent();
  return O().current;
}
TraceObject* ONCHIP_FlowObject() {
  ChooseCurrent();
  return LoadedWithFlow() ? &O().loadObject : &O().flowView;
}

void ONCHIP_SetStateCode(int code) { SetState(code); }

// ---- Script functions ----------------------------------------------------------------------------

void ONCHIP_FnRecords(void* result, const void* const*) {
  OnchipMethod& o = O();
  if (CBF_Executing()) ONCHIP_Refresh(&o.source, nullptr);
  ZevResult64(result, Result64(std::max<std::int64_t>(0, std::int64_t{o.last} - o.first + 1)));
}

void ONCHIP_FnRef(void* result, const void* const*) {
  OnchipMethod& o = O();
  if (CBF_Executing()) ONCHIP_Refresh(&o.source, nullptr);
  ZevResult64(result, Result64(o.ref));
}

void ONCHIP_FnState(void* result, const void* const*) {
  if (CBF_Executing()) ONCHIP_Refresh(&O().source, nullptr);
  ZevResult64(result, ONCHIP_State());
}

void ONCHIP_FnTrackRecord(void* result, const void* const*) { ZevResult64(result, Result64(O().wanted)); }
