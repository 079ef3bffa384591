// The port analyzer's recording: states, run-control hooks, status, upload
// and the live trace object (see portrec.h).
#include "trace/port/portrec.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emubox.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/core/analyzer.h"
#include "trace/core/portlayer.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/port/portformat.h"
#include "trace/port/portmemory.h"
#include "trace/port/portrecint.h"
#include "trace/port/portsetup.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

constexpr std::uint8_t kPortModuleCode = 7;
// Stands in as the depth for the simulator's recorder, and PORT_Reset also falls back to it when
// no status reply has given a depth.
constexpr std::int32_t kSimulatorDepth = 65536;
// The deepest memory a module may report: its cache is allocated from it.
constexpr std::int32_t kMaxDepth = 1 << 22;
constexpr std::uint32_t kActivityStepMs = 500;
constexpr char kActivityMark = 5;
// Reply payload of the status message: the fields up to the depth, and the
// trigger position after them.
constexpr std::size_t kStatusPayload = 48;
constexpr std::size_t kStatusPayloadWithTrigger = 52;

PortRecording g_rec;

// Replacing the whole record also clears source.readFn, which makes PORT_Recording build the trace
// objects again, and resetDone, so PORT_State answers kPortAbsent until PORT_Reset has run.
void ResetState() {
  g_rec.fileObject.fileCache.reset();
  g_rec.loadObject.fileCache.reset();
  g_rec = PortRecording{};
}
KvnResetRegistration g_reset(&ResetState);

PortSetup& S() { return PORT_Setup(); }

// State comparisons go through this, because kPortLoaded may be added to any state: 0x11 is an
// armed analyzer with a loaded file shown, and gives kPortArm here.
std::uint8_t BaseState() { return static_cast<std::uint8_t>(S().state & ~kPortLoaded); }
// Power of two between memory records and trace records: with mhz100 set, each memory record
// counts as two trace records, so 1000 in memory are 2000 in the trace.
int Shift() { return S().mhz100 ? 1 : 0; }

void MarkWindows() { WIN_InvalidateAll(); }

const PortRecorderLayer& Layer() { return PORT_RecorderLayer(); }

// ---- Status --------------------------------------------------------------------------------------

// The reply of a status message into the kept status; false for a reply
// that does not hold the fields or reports counts beyond the memory.
bool TakeStatusReply(const EmuMessage& m, std::int32_t* count, std::int32_t* triggerPosition) {
  const std::size_t payload = m.ReplyLength();
  // The shortest accepted reply ends after the depth at offset 44; a longer one may not exceed the
  // message slot it is read from.
  if (payload < kStatusPayload || payload > kEmuSlotPayload) return false;
  const std::uint8_t* p = m.Payload();
  // All fields go into a copy, so a reply rejected below leaves the kept status and its sticky
  // bits untouched.
  PortStatus s = g_rec.status;
  s.written = static_cast<std::int32_t>(LoadU32LE(p + 0));
  s.wrapped = p[4] != 0;
  s.kind = p[5];
  s.depth = static_cast<std::int32_t>(LoadU32LE(p + 44));
  s.stopPosition = static_cast<std::int32_t>(LoadU32LE(p + 40));
  // Once the cache exists its depth is the limit, whatever depth the module reports now; before
  // that the reported depth has to do.
  const std::int32_t memory = g_rec.memory.Allocated() ? g_rec.memory.Depth() : s.depth;
  // After a wrap, written may exceed the memory, because the count is then taken from the set-up's
  // size. Without a wrap, a depth of 65536 and 70000 written records is refused.
  if (s.depth <= 0 || s.depth > kMaxDepth || s.written < 0 || (!s.wrapped && s.written > memory) ||
      s.stopPosition < 0 || s.stopPosition > memory)
    return false;
  // Sticky fields are OR-ed so that bits seen by one poll survive the next. The activity bits last
  // until PORT_StepActivity or PORT_ClearActivity, the change bits until PORT_ReadLiveSample takes
  // them.
  s.statusBits = static_cast<std::uint8_t>(s.statusBits | p[6]);
  s.activity = static_cast<std::uint8_t>(s.activity | p[7]);
  s.levels[0] = LoadU32LE(p + 8);
  s.levels[1] = LoadU32LE(p + 12);
  s.changes |= LoadU64LE(p + 16);
  s.triggerCount = static_cast<std::int32_t>(LoadU32LE(p + 24));
  s.delayPercent = static_cast<std::int32_t>(LoadU32LE(p + 28));
  s.delayTime = static_cast<std::int64_t>(LoadU64LE(p + 32));
  // The trigger position is optional: a reply of 48 to 51 bytes is still valid and gives -1 for
  // it.
  s.triggerPosition = payload >= kStatusPayloadWithTrigger ? static_cast<std::int32_t>(LoadU32LE(p + 48)) : -1;
  g_rec.status = s;
  const std::int32_t size = std::max<std::int32_t>(S().size, 1);
  if (count) *count = s.wrapped ? size : s.written;
  if (triggerPosition) *triggerPosition = s.triggerPosition;
  return true;
}

// Fills only the fields the simulator can supply; the others keep their values. The result is 1 or
// 2, never 0, so callers don't see a failed status on the simulator.
int ReadSimulatorStatus(std::int32_t* count) {
  std::int32_t n = 0;
  std::uint8_t byte0 = 0;
  std::uint8_t levels[32] = {};
  std::uint8_t more[32] = {};
  // Without a status hook the count and levels stay zero and the recorder is reported as off (kind
  // 1).
  const bool recording = Layer().status && Layer().status(&n, &byte0, levels, more);
  PortStatus& s = g_rec.status;
  s.written = n;
  s.depth = kSimulatorDepth;
  s.kind = recording ? 2 : 1;
  s.levels[0] = LoadU32LE(levels);
  s.levels[1] = LoadU32LE(levels + 4);
  if (count) *count = n;
  return s.kind;
}

// ---- Objects --------------------------------------------------------------------------------------

void ChooseCurrent() {
  PortRecording& r = g_rec;
  // The cells follow the state byte only when this runs, so code that needs the current object
  // after a state change must come through here, as PORT_CurrentObject does.
  r.current = (S().state & kPortLoaded) ? &r.loadObject : static_cast<TraceObject*>(&r.source);
  r.busCell = r.current;
  r.fileCell = &r.fileObject;
}

void SelectPort() {
  ChooseCurrent();
  // The slots receive the addresses of the cells, not the objects in them; a later ChooseCurrent
  // is therefore seen through the slots without selecting again.
  TRACE_BusSlot = &g_rec.busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = nullptr;
  TRACE_CtsSlot = &g_rec.fileCell;
  TRACE_CurrentSlot = &g_rec.current;
}

void MakeObjects() {
  PortRecording& r = g_rec;
  TraceSource& s = r.source;
  s = TraceSource{};
  s.kind = TraceKind::Port;
  s.name = "Port";
  s.hasTimestamps = 1;
  // The live range and positions are stored in the recording itself and the object only points to
  // them. PORT_UpdateRecords can so set first and last directly, and g_rec must stay at its
  // address.
  s.firstCell = &r.first;
  s.lastCell = &r.last;
  s.refCell = &r.ref;
  s.wantedCell = &r.wanted;
  s.seekCell = &r.seek;
  ANA_InitObject(&s);
  s.stateFn = &PORT_UpdateRecords;
  s.readFn = &PORT_ReadRecord;
  s.recordFlags = 0x8F;
  s.recordFormat = 1;
  ANA_ClearObject(&s);
  ANA_ResetTimeRefs(&s);
  for (TraceObject* f : {&r.fileObject, &r.loadObject}) {
    // A set firstCell marks an object that was initialised earlier; its buffers have to be freed
    // before the assignment below forgets them.
    if (f->firstCell) ANA_FreeObjectBuffers(f);
    *f = TraceObject{};
    ANA_InitFromDescriptor(f, &s, f == &r.loadObject ? 1 : 0);
    ANA_ClearObject(f);
    f->readFn = &PORT_ReadFileRecord;
    f->stateFn = &PORT_FileState;
  }
  r.fileContent.Clear();
  r.loadContent.Clear();
  ChooseCurrent();
}

// ---- Upload --------------------------------------------------------------------------------------

EmuMessage* SendBlockRequest(std::int32_t start) {
  // Only sends the request for one block starting at a memory index. Each returned message must
  // later go to FinishBlockRequest, which waits for it and completes it.
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kPortMsgUpload);
  m->SetSub(1);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(start));
  m->SetWord(kEmuParam1, kPortBlockRecords);
  EMU_SendMessageFlagged(m, EMU_LengthWord(24, 0), 0);
  return m;
}

// Takes the reply of a block request into the cache; a failed or oversized
// reply leaves the block unloaded.
void FinishBlockRequest(EmuMessage* m, std::int32_t start) {
  EMU_WaitMessage(m);
  const std::size_t payload = m->ReplyLength();
  const bool ok = m->Status() == 1 && payload <= kEmuSlotPayload;
  if (ok) {
    // Block may give no place for this index, in which case the reply is dropped.
    if (std::uint8_t* block = g_rec.memory.Block(start)) PORT_UnpackBlock({m->Payload(), payload}, block);
  }
  // Reached for bad replies as well, so that a failed upload does not leave its message open.
  EMU_CompleteMessage(m);
}

// Adapter to the fetcher signature of PortMemory; the argument can be ignored because
// PORT_FetchBlocks works on g_rec.memory, the cache this is registered with.
void Fetch(PortMemory&, std::int32_t index) { PORT_FetchBlocks(index); }

// ---- Activity ------------------------------------------------------------------------------------

bool HasSyncCondition() { return !S().sync.empty(); }

// ---- Live record ---------------------------------------------------------------------------------

PortReadMode ReadMode() {
  PortReadMode mode;
  mode.mhz100 = S().mhz100 != 0;
  mode.mux = S().effectiveRateMode == PortRateMode::Mux;
  mode.format = PORT_Config().formatByte;
  return mode;
}

void PollStep() {
  const std::uint32_t now = OS_GetTimeMs();
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
  // 0x00000100 it is 512, and a step is due. After a long pause one step is made, not one for each
  // missed interval.
  if (now - g_rec.lastActivityStep >= kActivityStepMs) {
    g_rec.lastActivityStep = now;
    PORT_StepActivity();
  }
}

}  // namespace

// ---- Access ----------------------------------------------------------------------------------------

// The objects are made on first use (and again after a system reset).
PortRecording& PORT_Recording() {
  if (!g_rec.source.readFn) MakeObjects();
  return g_rec;
}
PortMemory& PORT_Memory() { return g_rec.memory; }
TraceSource& PORT_Source() { return PORT_Recording().source; }
TraceObject& PORT_FileObject() { return PORT_Recording().fileObject; }
TraceObject& PORT_LoadObject() { return PORT_Recording().loadObject; }
TraceObject* PORT_CurrentObject() {
  PORT_Recording();
  ChooseCurrent();
  return g_rec.current;
}
void PORT_SelectObjects() {
  PORT_Recording();
  SelectPort();
}

bool PORT_OnSimulator() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

// The simulator counts as present without looking at modules. Otherwise up to eight entries are
// searched, and the first kModuleNone ends the list.
bool PORT_Exists() {
  if (PORT_OnSimulator()) return true;
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t code = EMU_ModuleTypeAt(i);
    if (code == kModuleNone) break;
    if (code == kPortModuleCode) return true;
  }
  return false;
}

std::uint8_t PORT_State() { return g_rec.resetDone ? S().state : kPortAbsent; }

// ---- Status ------------------------------------------------------------------------------------------

int PORT_ReadStatus(std::int32_t* count, std::int32_t* triggerPosition) {
  // Set before any request, so the simulator and every failure leave -1 here. The count, by
  // contrast, is not written on failure, and callers must initialise it.
  if (triggerPosition) *triggerPosition = -1;
  if (PORT_OnSimulator()) return ReadSimulatorStatus(count);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kPortMsgStatus);
  // Asks for the longer reply that includes the trigger position; TakeStatusReply also accepts the
  // shorter one.
  EMU_ExecuteMessage(m, EMU_LengthWord(16, kEmuHeaderSize + kStatusPayloadWithTrigger), 16);
  const bool ok = m->Status() == 1 && TakeStatusReply(*m, count, triggerPosition);
  return ok ? g_rec.status.kind : 0;
}

const PortStatus& PORT_LastStatus() { return g_rec.status; }

// ---- States ------------------------------------------------------------------------------------------

void PORT_Off() {
  // Must come before the state assignments below, which overwrite the whole byte and with it the
  // kPortLoaded flag tested here.
  if (S().state & kPortLoaded) PORT_CloseLoadedFile();
  if (BaseState() == kPortSlave) {
    // PORT_Init returns at once in SLAVE state and calls PORT_Off in any state but off. Setting
    // kPortOff first makes it do its work and keeps the two from calling each other endlessly.
    S().state = kPortOff;
    PORT_Init();
    PORT_UpdateConfig();
    if (!PORT_OnSimulator()) ANA_Init();
    PORT_ClearActivity();
  } else {
    S().state = kPortOff;
    PORT_SendControl(kPortOpOff);
  }
  MarkWindows();
}

void PORT_Init() {
  if (BaseState() == kPortSlave) return;
  if (BaseState() != kPortOff) PORT_Off();
  ANA_ClearObject(&g_rec.source);
  // Makes the next PORT_UpdateRecords read the status again, discard the cached blocks and compute
  // a new range.
  g_rec.recordsChanged = true;
  if (PORT_OnSimulator()) {
    if (Layer().clear) Layer().clear();
  } else {
    PORT_SendControl(kPortOpInit);
  }
  MarkWindows();
}

void PORT_Arm() {
  // Arming always starts from off, so a running recording is ended first and SLAVE is left by its
  // own path in PORT_Off.
  if (BaseState() != kPortOff) PORT_Off();
  NAME_RefreshChannelLists();
  ANA_ClearObject(&g_rec.source);
  S().state = kPortArm;
  g_rec.recordsChanged = true;
  // The module begins a new recording when it is armed; so does the
  // simulator's recorder.
  if (PORT_OnSimulator() && Layer().clear) Layer().clear();
  PORT_SendControl(kPortOpArm);
  MarkWindows();
}

void PORT_Trigger() {
  // No state is checked here: the trigger is sent from whatever state the analyzer is in, and the
  // range is marked for recomputing once recording ends.
  g_rec.recordsChanged = true;
  S().state = kPortTrigger;
  PORT_SendControl(kPortOpTrigger);
  MarkWindows();
}

void PORT_Break() {
  g_rec.recordsChanged = true;
  S().state = kPortBreak;
  PORT_SendControl(kPortOpBreak);
  MarkWindows();
}

void PORT_Slave() {
  // Ends a recording and closes a loaded file first. If the analyzer is already in SLAVE state,
  // this leaves it completely and the lines below enter it again.
  PORT_Off();
  S().state = kPortSlave;
  PORT_SendControl(kPortOpSlave);
  if (!PORT_OnSimulator()) ANA_Init();
  PORT_UpdateConfig();
  MarkWindows();
}

void PORT_SnapShot() {
  // Needed before PORT_Init, which would do nothing in SLAVE state. The sequence ends armed, with
  // the old records cleared.
  if (BaseState() != kPortOff) PORT_Off();
  PORT_Init();
  PORT_Arm();
}

namespace {
// The operation is a template argument, so each command handler is its own instance and the unused
// value is simply ignored. The end of the arguments is handled before the operation runs.
template <void (*Operation)()>
int Command(std::uintptr_t) {
  CBF_EndOfArgs();
  Operation();
  return 1;
}
}  // namespace

int PORT_CmdOff(std::uintptr_t v) { return Command<&PORT_Off>(v); }
int PORT_CmdArm(std::uintptr_t v) { return Command<&PORT_Arm>(v); }
int PORT_CmdTrigger(std::uintptr_t v) { return Command<&PORT_Trigger>(v); }
int PORT_CmdBreak(std::uintptr_t v) { return Command<&PORT_Break>(v); }
int PORT_CmdInit(std::uintptr_t v) { return Command<&PORT_Init>(v); }
int PORT_CmdSnapShot(std::uintptr_t v) { return Command<&PORT_SnapShot>(v); }
int PORT_CmdSlave(std::uintptr_t v) { return Command<&PORT_Slave>(v); }
int PORT_CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  PORT_Reset();
  if (!PORT_OnSimulator()) ANA_Init();
  return 1;
}

// ---- Reset ---------------------------------------------------------------------------------------------

void PORT_Reset() {
  PortRecording& r = g_rec;
  // 1. The objects.
  if (r.source.readFn) PORT_CloseLoadedFile();
  MakeObjects();
  // 2. Defaults of the recording.
  PortSetup& s = S();
  s.selfArm = 0;
  s.autoArm = 1;
  s.stack = 0;
  s.mhz100 = 0;
  s.latch = 0;
  s.samplePeriod = 256;
  // Stays at absent if the function returns early below, although resetDone is already set;
  // PORT_State then reports kPortAbsent from the set-up itself.
  s.state = kPortAbsent;
  r.recordsChanged = false;
  r.status = PortStatus{};
  r.resetDone = true;
  // The analyzer records no port inputs until the set-up says so.
  ANA_SetPortSetting(0);
  // 3. Nothing more without the port analyzer.
  PORT_SetCommandsPresent(PORT_Exists());
  if (!PORT_Exists()) return;
  std::int32_t count = 0;
  // The result is not needed: status was emptied above, so after a failed read its depth is still
  // 0 and the next line chooses the default.
  PORT_ReadStatus(&count, nullptr);
  s.depth = r.status.depth > 0 ? r.status.depth : kSimulatorDepth;
  // 4.-5. The channel tables, the cache and the maps.
  ItemConfig& items = ANA_ItemConfig();
  items.portAnalyzer = true;
  items.variantFlags |= 0x10;
  ANA_SetupListColumns();
  // The cache is allocated once and kept by later resets. The simulator needs none, as its records
  // come straight from the recorder layer.
  if (!PORT_OnSimulator() && !r.memory.Allocated()) {
    r.memory.Allocate(s.depth);
    r.memory.SetFetcher(&Fetch);
  }
  // 6.-7. The set-up's defaults, its configuration, then the recording.
  PORT_ResetSetup();
  s.state = kPortSlave;
  PORT_UpdateConfig();
  PORT_Init();
  // Besides blanking the rows, this drops activity bits collected by the status read further up,
  // so the display starts empty.
  PORT_ClearActivity();
}

// ---- Run control ------------------------------------------------------------------------------------

void PORT_OnGo() {
  if (!g_rec.resetDone || !S().autoArm) return;
  const std::uint8_t state = BaseState();
  // A triggered recording is left running and SLAVE is not disturbed; arming from break passes
  // through PORT_Off inside PORT_Arm.
  if (state == kPortOff || state == kPortBreak) PORT_Arm();
}

void PORT_OnStop() {
  if (!g_rec.resetDone || !S().autoArm) return;
  const std::uint8_t state = BaseState();
  // A recording already stopped by a break stays in that state instead of being turned into off.
  if (state == kPortArm || state == kPortTrigger) PORT_Off();
}

// Periodic work: steps the activity display, follows the module's state and re-arms if asked. In
// SLAVE or absent state, or before the first reset, it does nothing but return the state.
int PORT_Poll() {
  const std::uint8_t state = BaseState();
  if (!g_rec.resetDone || state == kPortSlave || state == kPortAbsent) return state;
  PollStep();
  // The displays' tracking waits while the cell is not negative.
  --g_rec.seek;
  // The module's own state changes while it records.
  if (state == kPortArm || state == kPortTrigger) {
    // A kind of 0 means the status could not be read; the state is then kept rather than guessed.
    const int kind = PORT_ReadStatus(nullptr, nullptr);
    if (kind != 0) PORT_OnHardwareState(kind);
  }
  // Self-arm: once no window reads the last recording any more.  A
  // recording that still runs after its trigger is left to end.
  const std::uint8_t now = BaseState();
  // The state is read afresh because PORT_OnHardwareState may just have changed it: a recording
  // that ended in this poll can be armed again in the same call. A shown loaded file holds
  // self-arm back, since its flag is tested too.
  if (S().selfArm && (now == kPortOff || now == kPortBreak) && !(S().state & kPortLoaded) &&
      TRACE_DisplaysReading() == 0)
    PORT_Arm();
  return S().state;
}

void PORT_OnHardwareState(int kind) {
  const std::uint8_t state = BaseState();
  // Only a running recording follows the module, so a late report cannot undo an off, break or
  // slave set by the host.
  if (state != kPortArm && state != kPortTrigger) return;
  // Kinds are numbered differently from the state bytes: kind 2 is kPortArm (1) and kind 4 is
  // kPortBreak (2). Any kind outside 1 to 4 gives kPortSlave.
  std::uint8_t next = kPortSlave;
  switch (kind) {
    case 1: next = kPortOff; break;
    case 2: next = kPortArm; break;
    case 3: next = kPortTrigger; break;
    case 4: next = kPortBreak; break;
    default: break;
  }
  if (next == state) return;
  // Keeps the loaded flag, so a file on display stays there while the recording behind it changes
  // state.
  S().state = static_cast<std::uint8_t>(next | (S().state & kPortLoaded));
  if (next != kPortArm) g_rec.recordsChanged = true;
  MarkWindows();
  // With self-arm on, recordings end and restart repeatedly, and each would bring up a message.
  if (!S().selfArm) WIN_Message(next == kPortTrigger ? "port analyzer triggered" : "port analyzer stopped");
}

// ---- Records -------------------------------------------------------------------------------------------

int PORT_UpdateRecords(TraceObject* object, const void*) {
  // Returns 1 when a new range was set, 0 when it is unchanged and -1 while there is no finished
  // recording to read.
  PortRecording& r = g_rec;
  const std::uint8_t state = BaseState();
  if (S().state & kPortLoaded) return 0;
  if (!r.resetDone || state == kPortSlave || state == kPortAbsent) {
    // Last below first is the empty range: every record number fails the check in PORT_ReadRecord.
    r.first = 0;
    r.last = -1;
    return -1;
  }
  const int shift = Shift();
  if (state == kPortArm || state == kPortTrigger) {
    std::int32_t count = 0;
    std::int32_t trigger = -1;
    if (PORT_ReadStatus(&count, &trigger) != 0) {
      // While recording, the range is provisional and ends at -1: 300 memory records with a shift
      // of 1 give -600 to -1. The widening to 64 bits keeps the shift from overflowing.
      r.first = -static_cast<std::int32_t>(std::int64_t{count} << shift);
      r.last = -1;
      const std::int32_t size = std::max<std::int32_t>(S().size, 1);
      // Reduced to a place within the size, as PORT_FillState scales it against that size:
      // position 2500 with size 1000 becomes 500.
      r.triggerPosition = trigger < 0 ? -1 : trigger % size;
    }
    return -1;
  }
  if (!r.recordsChanged) return 0;
  std::int32_t count = 0;
  if (PORT_ReadStatus(&count, nullptr) == 0) {
    // The recording is still in the module: its range stays as it was
    // until a status can be read.
    EMU_ShowLastError();
    return 0;
  }
  // Cleared only after a status was read, so a failed read is tried again on the next call.
  r.recordsChanged = false;
  // The cached blocks belong to the previous recording and would otherwise be shown under the new
  // range.
  r.memory.InvalidateAll();
  r.count = count;
  const std::int64_t records = std::int64_t{count} << shift;
  const std::int32_t stop = r.status.stopPosition;
  // A stop position inside the recording places record 0 there. With 1000 records, stop 400 and no
  // shift, last is 400 and first is -599, which is again 1000 records. With 0, or a stop not below
  // the count, the numbering falls to the branches below.
  if (stop != 0 && stop < count) {
    r.last = static_cast<std::int32_t>(std::int64_t{stop} << shift);
    r.first = static_cast<std::int32_t>(r.last - records + 1);
  } else if (S().stack) {
    // Numbers upward from 1, so 1000 records run from 1 to 1000; the branch below counts the same
    // records from -1000 to -1.
    r.first = 1;
    r.last = static_cast<std::int32_t>(records);
  } else {
    r.last = -1;
    r.first = static_cast<std::int32_t>(-records);
  }
  ANA_RecordsChanged(object ? object : &r.source);
  PORT_CopyChannelMap();
  return 1;
}

int PORT_ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  PortRecording& r = g_rec;
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  // Set before the range check, so a record outside the range, or a simulator without a read hook,
  // returns with these two bytes as its mark.
  bytes[0] = 255;
  bytes[1] = 0;
  if (n < r.first || n > r.last) return 0;
  // Records are addressed by their distance from the newest: last gives 0, first gives the largest
  // value. This makes the lookup independent of how the range is numbered.
  const std::int32_t d = r.last - n;
  if (PORT_OnSimulator()) {
    if (Layer().readRecord) Layer().readRecord(d, out);
    return 0;
  }
  // The range counts trace records, so it is shifted back to memory records, while d stays in
  // trace records. At mhz100, 2000 trace records are 1000 in memory.
  const std::int32_t memoryRecords = (r.last - r.first + 1) >> Shift();
  r.memory.Read(d, memoryRecords, ReadMode(), out);
  return 0;
}

void PORT_FetchBlocks(std::int32_t index) {
  PortMemory& memory = g_rec.memory;
  if (!memory.Allocated() || index < 0 || index >= memory.Depth()) return;
  // Integer division rounds down to the start of the group: with groups of 1024, index 2500 loads
  // 2048 to 3071, cut off at the depth when the memory ends earlier.
  const std::int32_t base = index / kPortGroupRecords * kPortGroupRecords;
  const std::int32_t end = std::min(base + kPortGroupRecords, memory.Depth());
  // Two requests in flight when the queue has the slots for them; with a
  // single slot each reply is taken before the next request.
  const bool pipelined = EMU_QueueSlotCount() >= 2;
  EmuMessage* pending = nullptr;
  std::int32_t pendingStart = 0;
  for (std::int32_t start = base; start < end; start += kPortBlockRecords) {
    EmuMessage* m = SendBlockRequest(start);
    if (!pipelined) {
      FinishBlockRequest(m, start);
      continue;
    }
    // The next request is already sent when the older reply is waited for. Start and message are
    // kept as a pair, because the reply is unpacked to the block of its own request.
    if (pending) FinishBlockRequest(pending, pendingStart);
    pending = m;
    pendingStart = start;
  }
  // Takes the last reply still outstanding; without pipelining nothing is pending here.
  if (pending) FinishBlockRequest(pending, pendingStart);
}

void PORT_CopyChannelMap() {
  if (PORT_OnSimulator()) return;
  PortRecording& r = g_rec;
  const PortChannelMap& configured = PORT_Config().map;
  // The map is copied, not referenced, so later edits of the configured map do not reach the
  // active one until this runs again.
  if (S().effectiveRateMode != PortRateMode::Mux) {
    r.activeMap = configured;
  } else {
    // In MUX mode only the direct channels keep their configured entries; each remaining channel i
    // gets the entry of sample bit i behind the direct ones.
    std::copy(configured.begin(), configured.begin() + kPortDirectChannels, r.activeMap.begin());
    for (int i = 0; i < kPortChannelCount - kPortDirectChannels; ++i)
      r.activeMap[static_cast<std::size_t>(kPortDirectChannels + i)] =
          PORT_MapEntryOfSampleBit(kPortDirectChannels, static_cast<std::uint16_t>(i));
  }
  r.activeMapValid = true;
  // Points into g_rec, so the object sees later changes of activeMap without being updated.
  r.source.channelMap = r.activeMap.data();
}

int PORT_ReadLiveSample(std::span<TraceRecordSlot, 2> slots) {
  // Refused before the slots are touched: in MUX mode the caller's records keep their old content,
  // whereas after a failed status they are cleared.
  if (S().effectiveRateMode == PortRateMode::Mux) return 0;
  TraceRecord* out = &slots[0].record;
  TraceRecord* changed = &slots[1].record;
  TRACE_ClearRecord(*out);
  TRACE_ClearRecord(*changed);
  if (PORT_ReadStatus(nullptr, nullptr) == 0) return 0;
  // The sample is read through the live object's map: before the first
  // recording that is the map of the configuration.
  if (!g_rec.activeMapValid) PORT_CopyChannelMap();
  PortStatus& s = g_rec.status;
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  const std::uint32_t words[1] = {s.levels[1]};
  PORT_PutChannelWords(out, s.levels[0], words);
  // The inputs that changed since the last sample, in the channel area of
  // the slot after it: format 65 reads them there as a change within the
  // sample.  They are taken with the sample.
  const std::uint32_t changedWords[1] = {static_cast<std::uint32_t>(s.changes >> 32)};
  // The 64 change bits are split like the levels, the low half for the direct channels and the
  // high half as the extra word.
  PORT_PutChannelWords(changed, static_cast<std::uint32_t>(s.changes), changedWords);
  s.changes = 0;
  bytes[0] = 1;
  bytes[1] = 111;
  out->objectFlags = 65;
  out->timestamp = kTraceTimeUnset;
  return 1;
}

// ---- Activity ------------------------------------------------------------------------------------------

const std::array<PortActivityRow, kPortActivityRows>& PORT_ActivityRows() { return g_rec.activityRows; }

void PORT_ClearActivity() {
  for (PortActivityRow& row : g_rec.activityRows) row.fill(' ');
  g_rec.status.activity = 0;
}

void PORT_StepActivity() {
  PortRecording& r = g_rec;
  for (int k = 0; k < kPortActivityRows; ++k) {
    PortActivityRow& row = r.activityRows[static_cast<std::size_t>(k)];
    // Moves every cell one place to the left; the oldest lands at the back, where it is
    // overwritten.
    std::rotate(row.begin(), row.begin() + 1, row.end());
    const bool active = (r.status.activity >> k) & 1;
    // Row 0 shows its activity only while a sync condition is set; the other rows show theirs
    // unconditionally.
    row.back() = active && (k != 0 || HasSyncCondition()) ? kActivityMark : ' ';
  }
  // Each cell thus stands for activity since the previous step, collected from all status reads in
  // between.
  r.status.activity = 0;
}

// ---- Fill state ----------------------------------------------------------------------------------------

bool PORT_FillState(int* bar, int* triggerMark, std::int32_t* records) {
  const std::uint8_t state = BaseState();
  if (!g_rec.resetDone || state == kPortSlave || state == kPortAbsent || (S().state & kPortLoaded)) return false;
  // Brings first and last up to date before they are used; during a recording this reads the
  // module's status.
  PORT_UpdateRecords(&g_rec.source, nullptr);
  const std::int64_t count = std::int64_t{g_rec.last} - g_rec.first + 1;
  const std::int64_t n = std::max<std::int64_t>(count, 0) >> Shift();
  const std::int64_t size = std::max<std::int32_t>(S().size, 1);
  std::int64_t fill = n * 200 / size;
  // Keeps a short recording visible: 3 of 1000 records would round down to 0 and are shown as 1.
  // The line below leaves 200 for a full memory.
  if (n > 0) fill = std::max<std::int64_t>(fill, 1);
  if (n < size) fill = std::min<std::int64_t>(fill, 199);
  *bar = static_cast<int>(std::min<std::int64_t>(fill, 200));
  *triggerMark = 0;
  // The mark appears only for a running recording that has filled the size. It is shifted by 1
  // because 0 means no mark: position 500 of 1000 gives 101, and the highest value is 200.
  if ((state == kPortArm || state == kPortTrigger) && n >= size && g_rec.triggerPosition >= 0)
    *triggerMark = static_cast<int>(std::min<std::int64_t>(g_rec.triggerPosition * 200 / size, 199) + 1);
  // Reports trace records, unlike the bar, which is scaled in memory records.
  if (records) *records = static_cast<std::int32_t>(std::max<std::int64_t>(count, 0));
  return true;
}
