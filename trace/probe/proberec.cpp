// The probe's recording: the initialisation, the state transitions and the
// hooks of run control, the status poll, the read-out that time-stamps the
// records, the upload of 1024-record blocks on demand and the read
// callback of the trace source "Probe".
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "trace/pod/pod.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/items/listitem.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

// Run control and the user move the probe between its states, and each change sends the matching
// control message. Once a recording has ended, the first PROBE_GetState call walks the entries
// from the newest to the oldest, fetching blocks as needed, dating each entry and finding the
// trigger; only then are the record numbers final. PROBE_ReadRecord later builds single records
// from these entries and times. The recording g_rec is shared by all of this: newData asks for a
// fresh walk, and cursor tells how far it has come, with -1 when none is under way.
ProbeRecording g_rec;
void (*g_presenceHook)(bool present, bool large) = nullptr;

void ResetRecording() {
  g_rec.entries.clear();
  g_rec = ProbeRecording{};
}
KvnResetRegistration g_reset(&ResetRecording);

ProbeSetup& S() { return PROBE_Setup(); }
ProbeConfig& C() { return PROBE_Config(); }
std::uint8_t& State() { return PROBE_StateByte(); }
// The low four bits hold the state proper; kProbeLoaded is a separate flag beside them, so
// comparisons with a state go through Base.
std::uint8_t Base() { return State() & 0x0F; }

// A state change keeps the loaded flag; code that has to drop it writes State directly or leaves
// the file mode.
void SetState(std::uint8_t state) { State() = static_cast<std::uint8_t>(state | (State() & kProbeLoaded)); }

void MakeObjects() {
  ProbeRecording& r = g_rec;
  TraceSource& s = r.source;
  // The buffers are released before the object is overwritten, since the assignment would lose
  // their pointers. A set firstCell marks an object that was initialised before.
  if (s.firstCell) ANA_FreeObjectBuffers(&s);
  s = TraceSource{};
  s.kind = TraceKind::Probe;
  s.name = "Probe";
  s.hasTimestamps = 1;
  // The source points at the range in g_rec, so a change of first or last there is seen by the
  // trace windows without a copy.
  s.firstCell = &r.first;
  s.lastCell = &r.last;
  s.refCell = &r.ref;
  ANA_InitObject(&s);
  s.timeFormatShort = "  <0.020us";
  s.timeFormatLong = "       <0.000000020s";
  s.stateFn = &PROBE_GetState;
  s.readFn = &PROBE_ReadRecord;
  s.recordFormat = 6;
  s.channelMap = &C().objectMap;
  for (TraceObject* f : {&r.fileObject, &r.loadObject}) {
    if (f->firstCell) ANA_FreeObjectBuffers(f);
    *f = TraceObject{};
    // The file objects take the source as their model, so they come after it is complete; their
    // own callbacks and maps are put over it afterwards.
    ANA_InitFromDescriptor(f, &s, f == &r.loadObject ? 1 : 0);
    f->readFn = &PROBE_ReadFileRecord;
    f->stateFn = &PROBE_FileState;
    f->channelMap = f == &r.loadObject ? &r.loadMap : &r.fileMap;
  }
  ANA_ClearObject(&s);
  r.current = &r.source;
}

std::int32_t UsableMemory() {
  // The two large memories give up a part: 262144 records leave 261120 and 131072 leave 130560.
  // Other sizes are used in full.
  const std::int32_t max = C().maxRecords;
  return max == 262144 ? 261120 : max == 131072 ? 130560 : max;
}

void TellItems() {
  ItemConfig& items = ANA_ItemConfig();
  const bool present = State() != kProbeAbsent;
  items.probe = present;
  items.patternGenerator = present;
  items.probeTraceObject = present;
  items.probeSocMode = present && C().soc;
  items.probeHalfChannels = present && C().pack200;
  items.probeQuarterChannels = present && C().pack400;
  TRACE_Hardware().probe = present;
  // The probe's pattern generator comes with the module.
  EMU_LockRootRow("PATTERN", present ? 0 : 1);
}

std::uint64_t Now() { return OS_GetTimeMs(); }

}  // namespace

ProbeRecording& PROBE_Recording() { return g_rec; }
TraceSource& PROBE_Source() { return g_rec.source; }
TraceObject& PROBE_FileObject() { return g_rec.fileObject; }
TraceObject& PROBE_LoadObject() { return g_rec.loadObject; }
TraceObject* PROBE_CurrentObject() {
  // While a loaded file is shown, the loaded flag alone decides which object is current.
  return (State() & kProbeLoaded) ? &g_rec.loadObject : static_cast<TraceObject*>(&g_rec.source);
}

void PROBE_SetPresenceHook(void (*hook)(bool present, bool large)) { g_presenceHook = hook; }

void PROBE_MarkSetupChanged() { WIN_InvalidateAll(); }

std::uint8_t PROBE_PodLevelBits() { return POD_ProbeLevelBits(); }

// ---- Initialisation --------------------------------------------------------------------------------

void PROBE_Init(int level) {
  ProbeRecording& r = g_rec;
  ProbeConfig& c = C();
  MakeObjects();
  const bool offline = c.offline;
  const ProbeChannelMap keptObjectMap = c.objectMap;
  S() = ProbeSetup{};
  State() = kProbeAbsent;
  c.pack200 = c.pack400 = c.base50 = false;
  c.objectMap = keptObjectMap;
  S().selected.clear();
  S().sync.clear();
  PROBE_SetSampleRate(100000000);
  c.clockSelectMode = 1;
  // Detection runs with the state at disable, and a failure turns it into absent. Offline mode
  // skips detection and so stays at disable, which counts as present below, but its negative slot
  // keeps PROBE_GetState from reading anything.
  State() = kProbeDisable;
  if (!offline && !PROBE_Detect(level)) State() = kProbeAbsent;
  if (offline) c.slot = -1;
  const bool present = State() != kProbeAbsent;
  if (present && c.soc)
    for (std::int32_t channel = 32; channel < 64; ++channel) S().selected.push_back(channel);
  // The items have to know the detected module before the list columns are set up from them.
  TellItems();
  ANA_SetupListColumns();
  PROBE_SetSize(c.maxRecords - 1);
  PROBE_UpdateConfig();
  PROBE_LeaveFileMode();
  PROBE_Disable();
  PROBE_ClearActivity();
  if (present) {
    const auto max = static_cast<std::size_t>(c.maxRecords);
    // Entries, load flags and times are sized together from maxRecords; PROBE_UploadBlock,
    // EnsureLoaded and the walk index them without further checks of their sizes.
    r.entries.assign(max, ProbeUploadEntry{});
    r.loaded.assign(max / kProbeLoadedUnit + 1, 0);
    r.times.assign(max + 1, 0);
    PROBE_Disable();
  }
  // The hook may be null; it runs once the state, configuration and buffers are settled.
  if (g_presenceHook) g_presenceHook(present, present && c.large);
  if (present && !offline) PROBE_ReadStatus(nullptr, nullptr, kProbeStatusFull);
}

void PROBE_InitOffline() {
  ProbeConfig& c = C();
  // The flag is set before PROBE_Init, which would otherwise search for a module.
  c.offline = true;
  PROBE_Init(0);
  c.maxRecords = 262144;
  c.soc = false;
  State() = kProbeDisable;
  // PROBE_Init told the items before the memory size and mode above were fixed, so they are told
  // again.
  TellItems();
  ANA_SetupListColumns();
  NAME_Changed();
}

// ---- States ----------------------------------------------------------------------------------------

void PROBE_Stop() {
  PROBE_LeaveFileMode();
  // Without a module no control message is sent; only the file mode has been left by then.
  if (Base() == kProbeAbsent) return;
  SetState(kProbeOff);
  PROBE_SendControl(kProbeControlStop);
  PROBE_MarkSetupChanged();
}

namespace {

// With control false the recording is cleared without the init message: PROBE_Arm uses this, as
// its arm message follows at once.
void InitRecording(bool control) {
  if (Base() == kProbeAbsent) return;
  if (Base() != kProbeOff) PROBE_Stop();
  PROBE_MarkSetupChanged();
  ProbeRecording& r = g_rec;
  ANA_ClearObject(&r.source);
  r.cursor = -1;
  // In stack mode recording starts so far up that only the chosen size is left: 261120 usable
  // records and a size of 200000 give a start of 61120. A size above the usable memory starts at
  // 0.
  r.stackStart = S().stack ? std::max(0, UsableMemory() - S().size) : 0;
  r.activityMask = 0;
  // Set here, the flag waits through the armed phase, because PROBE_GetState looks at it only
  // after the recording has ended.
  r.newData = true;
  if (control) PROBE_SendControl(kProbeControlInit);
}

}  // namespace

void PROBE_InitRecording() { InitRecording(true); }

void PROBE_Arm() {
  if (Base() == kProbeAbsent) return;
  if (Base() != kProbeOff) PROBE_Stop();
  NAME_RefreshChannelLists();
  COUNT_ReadHardware();
  ProbeRecording& r = g_rec;
  // The self test is due once and runs before the recording is cleared and armed, so it cannot
  // disturb the new data.
  if (r.selfTestDue) {
    r.selfTestDue = false;
    PROBE_SelfTest(0);
  }
  InitRecording(false);
  SetState(kProbeArm);
  PROBE_SendControl(kProbeControlArm);
  PROBE_MarkSetupChanged();
  // Cached times and the tracked position belong to the records just dropped.
  r.cachedTimes[0] = r.cachedTimes[1] = kTraceTimeUnset;
  r.tracking = TRACE_UNSET;
}

void PROBE_Disable() {
  if (Base() == kProbeAbsent) return;
  SetState(kProbeDisable);
  PROBE_SendControl(kProbeControlStop);
}

void PROBE_Break() {
  if (Base() == kProbeAbsent) return;
  SetState(kProbeBreak);
  // The read-out has to start again, as the recording was cut off at a new end.
  g_rec.newData = true;
  PROBE_SendControl(kProbeControlBreak);
}

void PROBE_Trigger() {
  if (Base() == kProbeAbsent) return;
  SetState(kProbeTrigger);
  g_rec.newData = true;
  PROBE_SendControl(kProbeControlTrigger);
}

void PROBE_SnapShot() {
  if (Base() == kProbeAbsent) return;
  // Self-arming is switched off, or the poll would start a new recording over the snapshot.
  S().selfArm = 0;
  if (Base() != kProbeOff) PROBE_Stop();
  PROBE_InitRecording();
  PROBE_Arm();
  const std::uint64_t start = Now();
  // The wait ends when the probe leaves the armed state, when the chosen size is filled, on a
  // break or after one second. In the last two cases the probe stays armed.
  while (Now() - start < 1000) {
    std::int32_t count = 0;
    const auto state = static_cast<std::uint8_t>(PROBE_ReadStatus(&count, nullptr, kProbeStatusState) & 0xFF);
    if (state != kProbeArm) {
      SetState(state);
      PROBE_MarkSetupChanged();
      return;
    }
    if (count >= S().size) {
      PROBE_Stop();
      return;
    }
    if (WIN_CheckBreak()) return;
    OS_SleepMs(1);
  }
}

// ---- Hooks of run control ------------------------------------------------------------------------------

int PROBE_AutoArmAtGo(int previous) {
  if (Base() == kProbeAbsent || !S().autoArm) return previous;
  // A disabled or already armed probe is left alone, unless a loaded file is shown: then arming
  // also brings back the live recording.
  if ((Base() != kProbeArm && Base() != kProbeDisable) || (State() & kProbeLoaded)) PROBE_Arm();
  return previous;
}

int PROBE_StopAtBreak(int previous) {
  if (Base() == kProbeArm && S().autoArm) PROBE_Stop();
  return previous;
}

void PROBE_AutoInitHook() {}

void PROBE_SelfArmPoll() {
  if (Base() == kProbeDisable || Base() == kProbeAbsent) return;
  PROBE_ActivityTick();
  // A new recording begins only when no display is still reading, since arming clears the records
  // it would read.
  if (S().selfArm == 1 && Base() != kProbeArm && TRACE_DisplaysReading() == 0) PROBE_Arm();
}

void PROBE_SelfArmPause() {
  if (S().selfArm == 1 && Base() != kProbeDisable && Base() != kProbeAbsent) {
    TRACE_NoteSelfArmStopped();
    PROBE_Stop();
    // The value 2 means paused: PROBE_SelfArmPoll reacts to 1 only, and PROBE_SelfArmResume turns
    // any value but 0 back into 1, so self-arming that was off stays off.
    S().selfArm = 2;
  }
}

void PROBE_SelfArmResume() {
  if (S().selfArm != 0) S().selfArm = 1;
}

void PROBE_StatusPoll() {
  if (Base() != kProbeArm && Base() != kProbeTrigger) return;
  ProbeRecording& r = g_rec;
  const std::uint64_t now = Now();
  if (now < r.nextPoll) return;
  r.nextPoll = now;
  const auto state = static_cast<std::uint8_t>(PROBE_ReadStatus(nullptr, nullptr, kProbeStatusState) & 0xFF);
  // An unchanged state ends the poll before the windows are marked, so an idle armed probe causes
  // no redraws.
  if (state == Base()) return;
  PROBE_MarkSetupChanged();
  SetState(state);
  // Self-arming would repeat this message for each recording, so it is left out there.
  if (!S().selfArm) WIN_Message(state == kProbeTrigger ? "timing analyzer triggered" : "timing analyzer stopped");
}

// ---- Activity ----------------------------------------------------------------------------------------

void PROBE_ClearActivity() {
  for (auto& row : g_rec.activityRows) row.fill(' ');
  g_rec.activityFlags = 0;
}

void PROBE_ActivityTick() {
  ProbeRecording& r = g_rec;
  if (Base() == kProbeAbsent) return;
  const std::uint64_t now = Now();
  // One column covers at least half a second; a last tick of 0 lets the first call through.
  if (r.lastActivityTick != 0 && now - r.lastActivityTick < 500) return;
  r.lastActivityTick = now;
  for (int k = 0; k < 8; ++k) {
    auto& row = r.activityRows[static_cast<std::size_t>(k)];
    // The ten columns move left by one and the newest goes into column 9. The first row shows
    // activity only while sync channels are chosen.
    std::move(row.begin() + 1, row.end(), row.begin());
    const bool seen = ((r.activityFlags >> k) & 1) && (k != 0 || !S().sync.empty());
    row[9] = seen ? 5 : ' ';
  }
  // Clearing the flags makes the next column show only what happens from now on.
  r.activityFlags = 0;
}

const std::array<std::array<char, 10>, 8>& PROBE_ActivityRows() { return g_rec.activityRows; }

void PROBE_FillLevel(int* level, int* triggerMark, int* state) {
  ProbeRecording& r = g_rec;
  *level = 0;
  *triggerMark = 0;
  *state = Base();
  if (Base() == kProbeDisable || Base() == kProbeAbsent) {
    *state = 3;
    return;
  }
  // At least 1, because the size divides below.
  const std::int32_t size = std::max(1, S().size);
  const std::int32_t records = r.last - r.first + 1;
  if (records > 0) {
    *level = static_cast<int>(std::int64_t{records >> C().shift} * 200 / size);
    *level = std::max(1, *level);
    // The scale ends at 200. Half of the size gives 100, the few first records still show 1, and
    // 200 is held back until the size is really reached.
    if ((records >> C().shift) < size) *level = std::min(*level, 199);
  }
  // Once the memory is full it is overwritten in a circle, and the remainder of the raw count
  // gives the place in it, on a scale from 1 to 200.
  if ((Base() == kProbeArm || Base() == kProbeTrigger) && r.status.full)
    *triggerMark = std::min(200, static_cast<int>(std::int64_t{r.rawCount % size} * 200 / size + 1));
}

// ---- Read-out --------------------------------------------------------------------------------------------

void PROBE_UploadBlock(std::int32_t index) {
  ProbeRecording& r = g_rec;
  const std::int32_t max = C().maxRecords;
  if (index < 0 || index >= max || r.entries.empty()) return;
  // Indexes count back from the newest entry, which is 0. The request is widened to the whole
  // block: index 1500 loads entries 1024 to 2047.
  const std::int32_t start = index / kProbeUploadBlock * kProbeUploadBlock;
  // The block is marked before the transfer and stays marked if it fails, so a failing probe is
  // not asked again for every record; the entries are then made from zeroed rows.
  for (int k = 0; k < kProbeUploadBlock / kProbeLoadedUnit; ++k)
    r.loaded[static_cast<std::size_t>(start / kProbeLoadedUnit + k)] = 1;
  // A row holds the sent sample lanes, three bytes of time difference and one byte of flags.
  const int rowBytes = static_cast<int>((r.laneWord >> 8) & 0xFF);
  const bool packed = PROBE_PackedUploads();
  auto m = std::make_unique<EmuMessage>();
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(kProbeMsgReadMemory);
  m->SetSub(packed ? 1 : 0);
  // The block ends start entries before the write pointer, and both steps wrap at the memory size.
  // With 262144 records and the pointer at 500, block 0 begins at 500 - 1024 + 262144 = 261620.
  const std::int64_t address = ((std::int64_t{max} + r.writePointer - start) % max - kProbeUploadBlock + max) % max;
  m->SetWord(16, static_cast<std::uint32_t>(address));
  m->SetWord(20, r.laneWord);
  m->SetWord(24, kProbeUploadBlock);
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes) * kProbeUploadBlock);
  bool good = PROBE_Send(*m, 28) == 1;
  if (good) {
    const std::size_t length = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
    if (packed) {
      good = PROBE_UnpackColumns(m->Payload(), length, rowBytes, kProbeUploadBlock, rows.data());
    } else {
      // A short reply is refused as a whole, since rows cut off in the middle could not be split
      // into lanes.
      good = length >= rows.size();
      if (good) std::memcpy(rows.data(), m->Payload(), rows.size());
    }
  }
  if (!good) std::fill(rows.begin(), rows.end(), 0);
  std::uint8_t sample[8];
  // Lanes that are not sent keep the levels of the start of the read-out in every row; a set bit
  // in the low byte of laneWord marks such a lane.
  StoreU64LE(sample, r.initialLevels);
  for (int row = 0; row < kProbeUploadBlock; ++row) {
    const std::uint8_t* in = rows.data() + static_cast<std::size_t>(row) * rowBytes;
    for (int b = 0; b < 8; ++b)
      if (!((r.laneWord >> b) & 1)) sample[b] = *in++;
    // The memory runs from old to new while the entries run from new to old, so row 0 goes to the
    // end of the block.
    ProbeUploadEntry& e = r.entries[static_cast<std::size_t>(start + kProbeUploadBlock - 1 - row)];
    std::memcpy(e.sample, sample, 8);
    std::memcpy(e.delta, in, 3);
    e.flags = in[3];
  }
}

namespace {

void EnsureLoaded(std::int32_t index) {
  if (g_rec.loaded.empty()) return;
  // One flag covers kProbeLoadedUnit entries, but the upload brings a whole block and sets all of
  // its flags.
  if (!g_rec.loaded[static_cast<std::size_t>(index / kProbeLoadedUnit)]) PROBE_UploadBlock(index);
}

void StartReadOut() {
  ProbeRecording& r = g_rec;
  const ProbeConfig& c = C();
  std::int32_t count = 0;
  // The full status comes first: the count, time stamp, pipeline and levels used below are taken
  // from it.
  PROBE_ReadStatus(&count, nullptr, kProbeStatusFull);
  // This is the time of the newest entry: the scaled time stamp, moved back by the pipeline count
  // and 27 further ticks. The walk subtracts from it.
  r.runningTime = r.status.timestamp * 1280 - (std::int64_t{r.status.pipeline} + 27) * c.tick;
  r.cursor = 0;
  r.triggerIndex = -1;
  r.triggerSeen = false;
  // Blocks of the previous recording must not be taken for this one.
  std::fill(r.loaded.begin(), r.loaded.end(), 0);
  r.count = count;
  r.first = -static_cast<std::int32_t>(std::int64_t{count} << c.shift);
  r.last = -1;
  std::uint32_t sent = 0;
  int number = 0;
  int lowest = 8;
  for (int i = 0; i < 8; ++i) {
    // Only lanes with activity, with sync channels or, in SoC mode, the upper four are sent; the
    // others did not change and are filled from the initial levels.
    const bool send = ((r.activityMask >> (8 * i)) & 0xFF) != 0 || ((c.syncKind >> (8 * i)) & 0xFF) != 0 ||
                      (c.soc && i > 3);
    if (!send) continue;
    sent |= 1u << i;
    ++number;
    lowest = std::min(lowest, i);
  }
  // The word holds the lanes left out, the bytes of a row and the lowest lane sent. With lanes 0
  // and 2 only, it is 0xFA with 4 + 2 = 6 above it, so 0x06FA.
  r.laneWord = (~sent & 0xFF) | static_cast<std::uint32_t>(4 + number) << 8 | static_cast<std::uint32_t>(lowest) << 16;
  r.initialLevels = r.status.levels;
}

void HandMapToObject() {
  ProbeConfig& c = C();
  if (c.clockMode != ProbeClockMode::Mux) {
    c.objectMap = c.map;
    return;
  }
  // Groups that no lane carries stay unmapped. Channels below 32 keep their place, as they are
  // sampled outside the groups.
  c.objectMap.fill(kProbeUnmapped);
  std::copy(c.map.begin(), c.map.begin() + 32, c.objectMap.begin());
  for (int j = 0; j < kProbeLanes; ++j) {
    const std::int32_t g = c.groupList[static_cast<std::size_t>(j)];
    if (g < 0) continue;
    for (int n = 0; n < 32; ++n) {
      const int channel = 32 + 32 * g + n;
      // The lane decides the place in the record, the group the channel. Lane 1 with group 3 puts
      // its bit 5, channel 133, at bit 69: byte 8, mask 0x20. PROBE_ReadRecord lays the lanes out
      // in the same order.
      const int bit = 32 + 32 * j + n;
      if (channel < kProbeChannelCount) c.objectMap[static_cast<std::size_t>(channel)] = PROBE_MapEntry(32 * g + n, bit / 8, 1 << (bit % 8));
    }
  }
}

}  // namespace

int PROBE_GetState(TraceObject* object, const void* progress) {
  ProbeRecording& r = g_rec;
  const ProbeConfig& c = C();
  if (Base() == kProbeDisable || Base() == kProbeAbsent || c.slot < 0) {
    r.first = 0;
    r.last = -1;
    r.cursor = -1;
    return -1;
  }
  // A loaded file has its own range, and the probe's records are left untouched.
  if (State() & kProbeLoaded) return 0;
  if (Base() == kProbeArm || Base() == kProbeTrigger) {
    std::int32_t count = 0;
    std::int32_t raw = 0;
    PROBE_ReadStatus(&count, &raw, kProbeStatusState | kProbeStatusCounters);
    r.cursor = -1;
    r.count = count;
    r.last = -1;
    // While recording goes on the trigger is not settled, so the records are numbered as if they
    // all lay before it.
    r.first = -static_cast<std::int32_t>(std::int64_t{count} << c.shift);
    return -1;
  }
  if (r.newData) {
    r.newData = false;
    StartReadOut();
  }
  if (r.cursor < 0) return 0;
  const std::uint64_t began = Now();
  for (std::int32_t i = r.cursor; i < r.count; ++i) {
    // The clock is read every 256 entries only. The test against the cursor makes each call
    // advance before it may stop, so a resumed walk cannot stand still.
    if (i % 256 == 0 && i != r.cursor && Now() - began > 100) {
      const int done = static_cast<int>(std::int64_t{i} * 200 / r.count);
      if (progress) {
        // The rest at the next state query.
        r.cursor = i;
        // The caller passes an address for the progress, or the value 1, which asks for slices but
        // is not a place to write to.
        if (reinterpret_cast<std::uintptr_t>(progress) > 1) *static_cast<int*>(const_cast<void*>(progress)) = done;
        TRACE_NoteMoreWork();
        return -1;
      }
      WIN_SetProgress(done, "Loading Probe Data...");
    }
    EnsureLoaded(i);
    const ProbeUploadEntry& e = r.entries[static_cast<std::size_t>(i)];
    r.times[static_cast<std::size_t>(i)] = r.runningTime;
    // Going back in time, the first entry without bit 0x80 lies just before the trigger, so the
    // trigger is the entry before it in the walk. If already entry 0 lacks the bit, the index is
    // -1 and there is no trigger.
    if (!r.triggerSeen && !(e.flags & 0x80)) {
      r.triggerSeen = true;
      r.triggerIndex = i - 1;
    }
    const std::int64_t delta = e.delta[0] | e.delta[1] << 8 | e.delta[2] << 16;
    // The stored difference is one less than the ticks since the older entry. The sum stays in
    // g_rec, so a walk cut into slices goes on with the right time.
    r.runningTime -= (delta + 1) * c.tick;
  }
  r.cursor = -1;
  const std::int32_t t = r.triggerIndex;
  const std::int64_t records = std::int64_t{r.count} << c.shift;
  // The trigger becomes record 0. With 1000 entries, the trigger at index 300 and a shift of 0,
  // last is 300 and first is -699. A trigger at either edge of the data is not used.
  if (t >= 1 && t <= r.count - 1) {
    r.last = t << c.shift;
    r.first = static_cast<std::int32_t>(r.last - records + 1);
  } else if (S().stack) {
    r.first = 1;
    r.last = static_cast<std::int32_t>(records);
  } else {
    r.last = -1;
    r.first = static_cast<std::int32_t>(-records);
  }
  TraceObject* target = object ? object : &r.source;
  ANA_RecordsChanged(target);
  ANA_UpdateTimeRefs(target, 0);
  // The map is brought up to date with the new records before cycles decoded from the old ones are
  // dropped.
  HandMapToObject();
  DISCONFIG_InvalidateCycles();
  return 1;
}

void PROBE_MergeSubSample(TraceRecord* out, int k, bool pack200, bool pack400, bool soc, std::uint32_t mergeMask) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  const int lastK = pack400 ? 3 : 1;
  if (k == 0) {
    // Bit 0x20 belongs to the oldest sub-sample of an entry, so it is cleared on the newer ones.
    if (pack200 || pack400) bytes[4] &= static_cast<std::uint8_t>(~0x20);
    return;
  }
  const std::uint64_t sample = std::uint64_t{out->formatWord64} | std::uint64_t{out->formatWord68} << 32;
  // The entry holds two or four samples side by side, half as wide in SoC mode. With pack400
  // outside SoC mode, sub-sample 2 is bits 32 to 47.
  const int width = pack400 ? (soc ? 8 : 16) : (soc ? 16 : 32);
  const std::uint64_t lane = (sample >> (k * width)) & ((1ull << width) - 1);
  // Bits in mergeMask keep their common value; the others come from the sub-sample.
  out->formatWord64 = (out->formatWord64 & mergeMask) | (static_cast<std::uint32_t>(lane) & ~mergeMask);
  // Sub-samples lie back in time by 64 or 32 units each, which is 5 ns or 2.5 ns.
  out->timestamp -= k * (pack400 ? 32 : 64);
  if (k != lastK) bytes[4] &= static_cast<std::uint8_t>(~0x20);
}

int PROBE_ReadRecord(TraceObject* object, std::int32_t a, TraceRecord* out, std::uint32_t mask) {
  ProbeRecording& r = g_rec;
  const ProbeConfig& c = C();
  TRACE_ClearRecord(*out);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  // The distance from the newest record gives the entry and, in its low bits, the sub-sample. With
  // last 1200, record 1190 and a shift of 2, the distance 10 means entry 2, sub-sample 2.
  const std::int64_t b = std::int64_t{r.last} - a;
  std::int64_t index = b >> c.shift;
  const auto fill = [&](std::int64_t i) {
    EnsureLoaded(static_cast<std::int32_t>(i));
    const ProbeUploadEntry& e = r.entries[static_cast<std::size_t>(i)];
    bytes[0] = (e.flags & 2) ? 1 : 11;
    bytes[4] = e.flags;
    out->formatWord64 = LoadU32LE(e.sample);
    out->formatWord68 = LoadU32LE(e.sample + 4);
    out->formatWord72 = LoadU32LE(e.delta);
    out->timestamp = r.times[static_cast<std::size_t>(i)];
  };
  const auto inData = [&](std::int64_t i) { return i >= 0 && i < c.maxRecords && i < r.count && !r.entries.empty(); };
  if (inData(index)) {
    fill(index);
    if (c.pack200 || c.pack400) {
      const int k = static_cast<int>(b & (c.pack400 ? 3 : 1));
      PROBE_MergeSubSample(out, k, c.pack200, c.pack400, c.soc, c.mergeMask);
    }
    if (c.clockMode == ProbeClockMode::Mux) {
      // Entries with flag 1 continue a group begun by an older one, so the search goes back to its
      // start. Each entry is loaded before its flag is tested.
      while (inData(index) && (r.entries[static_cast<std::size_t>(index)].flags & 1)) {
        ++index;
        if (inData(index)) EnsureLoaded(static_cast<std::int32_t>(index));
      }
      if (!inData(index)) {
        // The start of the group has already left the memory, and a partial group is shown as an
        // empty record.
        TRACE_ClearRecord(*out);
      } else {
        fill(index);
        auto* words = reinterpret_cast<std::uint32_t*>(out);
        // Word 17 is the place of formatWord68, and the upper words of the newer entries of the
        // group follow it. At most eight are collected, ending at word 24.
        words[17] = out->formatWord68;
        int n = 1;
        for (std::int64_t j = index - 1; j >= 0 && n < 8; --j, ++n) {
          EnsureLoaded(static_cast<std::int32_t>(j));
          const ProbeUploadEntry& e = r.entries[static_cast<std::size_t>(j)];
          if (!(e.flags & 1)) break;
          words[17 + n] = LoadU32LE(e.sample + 4);
        }
      }
    }
  }
  bytes[1] = 111;
  out->flags = 0;
  out->objectFlags = c.formatByte;
  if (mask & kTraceReadAddress)
    return DISCONFIG_DecodeRecord(object, a, out, &PROBE_ReadRecord, mask & ~kTraceReadAddress);
  return 0;
}

int PROBE_ReadInputs(TraceRecordSlot* slots) {
  ProbeRecording& r = g_rec;
  // A read-out under way must not be disturbed by another status request, and in Mux mode the
  // levels of a moment do not show all groups.
  if (r.cursor >= 0 || C().clockMode == ProbeClockMode::Mux) return 1;
  PROBE_ReadStatus(nullptr, nullptr, kProbeStatusState | kProbeStatusMasks);
  TraceRecord& out = slots[0].record;
  TRACE_ClearRecord(out);
  TRACE_ClearRecord(slots[1].record);
  // The first slot gets the levels and the second the activity, each split into low and high 32
  // bits in the same places as in a trace record, so the same channel maps apply.
  out.formatWord64 = static_cast<std::uint32_t>(r.status.levels);
  out.formatWord68 = static_cast<std::uint32_t>(r.status.levels >> 32);
  slots[1].record.formatWord64 = static_cast<std::uint32_t>(r.status.activity);
  slots[1].record.formatWord68 = static_cast<std::uint32_t>(r.status.activity >> 32);
  out.timestamp = kTraceTimeUnset;
  out.objectFlags = 70;
  // Activity is handed out once; the next call starts with an empty mask.
  r.activityMask = 0;
  return 0;
}
