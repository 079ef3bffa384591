// The program-flow frame decoder of the on-chip trace.
//
// The on-chip trace records frames, not instructions: 2-bit outcomes of
// direct branches (type 1), targets of direct and indirect branches (8, 9),
// exceptions (2), synchronisation addresses (10), trace gaps (3, 11) and
// data accesses (4-7, 12-15).  Starting from a known address the decoder
// walks the program code with the flow code-line cache, lets the frames
// decide every branch, and records in the cells which instructions ran
// between two flow frames: the run is kept in the cell of the frame at which
// it began (the run owner).
//
// A type-1 frame whose lowest code is 00 does not end the run: the run owner
// becomes the pending owner, and the run goes on into the next frame that is
// not of type 1, which adds its walk to the pending owner's run.
//
// Choices made here:
// - Decoding that starts synchronised at the FLOWSTART address has no frame
//   at which the first run began.  A type-0 frame in the first record owns
//   it.  Otherwise the first flow frame takes it: a type-1 or type-8 frame
//   keeps the run from the FLOWSTART address in its own cell and lets it go
//   on into the next flow frame (it is its own pending owner), so that from
//   the next flow frame on ownership is as usual; a frame of type 2, 9 or 10
//   keeps the run that ends at it, and the next flow frame takes the next
//   run in the same way.  Data frames before the frame that takes a run
//   cannot go to a run recorded after them: they keep width 4 and stay
//   unassigned.  The instructions come out as with a synchronisation frame
//   in front, except that a run still without a frame to take it at the end
//   of the recording (only frames of type 2, 9 and 10 since FLOWSTART) is
//   not recorded.
// - An exception frame whose payload is not above the current address closes
//   an empty run (length 0) with a flow error at the run owner.
// - A data address frame in the last record of the view has no value frame
//   to pair with: it is completed without one and the decoding moves past
//   it, so that a later call never counts it twice.
// - Every walk, the type-1 walk included, is bounded: it stops before its run
//   would reach 65536 bytes, which the 16-bit length cannot hold, so after
//   65532 bytes.  A type-1 walk that gets there loses synchronisation with a
//   flow error at the run owner; an exception walk marks the error at the run
//   owner; a synchronisation walk marks it at its own frame; a branch walk
//   (types 8, 9) ends without the valid mark and without an error.  A run longer than its 16-bit field (a pending run
//   added up over several frames) keeps the largest length and a flow error.
// - Past the limit the decoder only finishes the open run; it gives up after
//   65536 further records, so that a stream without flow frames costs a
//   bounded look-ahead per block.
#include <algorithm>
#include <cstdint>

#include "emu/emurun.h"
#include "emu/emusystem.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowview.h"

namespace {

constexpr std::uint32_t kDataAccess = 0x21100000u;     // "D:"
// A walk stops before its run would pass the 16-bit length field: the bound
// of 65536 bytes less the one instruction the field cannot hold.
constexpr std::uint32_t kWalkBytes = 0xfffc;
constexpr std::uint32_t kRunBytesMax = 0xfffc;
constexpr std::int32_t kOverrunRecords = 65536;
constexpr std::uint32_t kResultGap = 0x40000000u;
// Run owner: none yet; the next flow frame takes the run.
constexpr std::int32_t kFirstFlow = -2;

// Mode word bits 0-3 (0 not yet synchronised).
constexpr std::uint32_t kModeMask = 0xf;
constexpr std::uint32_t kSynced = 1;
constexpr std::uint32_t kLost = 2;

// Data flags (state word 15).
constexpr std::uint32_t kDataRead = 1;
constexpr std::uint32_t kDataWrite = 2;
constexpr std::uint32_t kDataKinds = kDataRead | kDataWrite;
constexpr std::uint32_t kTrapFlag = 4;

// Results of a walk step besides the class word.
constexpr int kDeferred = -1;    // the code cannot be read now
constexpr int kUnreadable = -2;  // the code cannot be read at all
constexpr int kBound = -3;       // the walk has reached its bound

bool IsDataAddress(std::uint32_t type) { return (type & 6) == 4; }
bool IsDataValue(std::uint32_t type) { return (type & 6) == 6; }
// An address frame and a value frame of one access: read with read, write
// with write, and a late value only after a late address.
bool Pairs(std::uint32_t address, std::uint32_t value) {
  return IsDataAddress(address) && IsDataValue(value) && (address & 1) == (value & 1) &&
         (!(value & 8) || (address & 8));
}

class FrameDecoder {
 public:
  FrameDecoder(TraceObject* view, FlowViewCache& cache, FlowDecoderState* state, std::int32_t limit)
      : view_(view), cache_(cache), state_(state), limit_(limit), records_(cache.recordCount) {}
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;
  ~FrameDecoder() { Unlock(); }

  std::int32_t Run();

 private:
  // ---- cells
  // The cell of record r, or null outside the view.  Valid until the next
  // lookup of another block (or a data assignment); the block being walked
  // is held locked, the others are looked up again at each use.
  FlowCell* Cell(std::int32_t r);
  // The cell of the record being decoded (r), moving the walk's block.
  FlowCell* Here(std::int32_t r) {
    if (base_ && r >= baseFirst_ && r < baseFirst_ + baseCount_) return base_ + (r - baseFirst_);
    return MoveTo(r);
  }
  // Here for a record outside the walk's block.
  FlowCell* MoveTo(std::int32_t r);
  // The entry of the walk's block is locked while the decoder holds it, so
  // that lookups of other blocks never take it away.
  void Unlock() {
    if (locked_ && locked_->locks) --locked_->locks;
    locked_ = nullptr;
  }
  void Mark(std::int32_t r, std::uint32_t bits) {
    if (FlowCell* c = Cell(r)) c->flags |= bits;
  }
  // An error is counted with the cell it marks.
  void MarkError(std::int32_t r) {
    if (FlowCell* c = Cell(r)) {
      c->flags |= kCellError;
      ++errors_;
    }
  }
  // The current run begins at the current address, unless the owner is its
  // own pending owner: then its run goes on.
  void StartRun() {
    if (pending_ < 0 || owner_ != pending_) SetRunStart(owner_);
  }
  void SetRunStart(std::int32_t r) {
    if (FlowCell* c = Cell(r)) {
      c->runAddress = current_;
      c->runAccess = access_;
    }
  }
  void SetRun(std::int32_t r, std::uint32_t bytes, std::uint32_t mask) {
    if (FlowCell* c = Cell(r)) {
      c->runBytes = static_cast<std::uint16_t>(std::min(bytes, kRunBytesMax));
      c->taken = mask;
    }
  }

  // ---- state
  void Load();
  void Store(FlowDecoderState& out);
  void Restore();
  // A value frame at the first record of the block that the last frame of
  // the block before took with it: its mark went into this block's cells
  // then, which may have been filled again since.
  void RemarkTakenValue();
  std::uint32_t Register(int number);
  bool Synced() const { return (mode_ & kModeMask) == kSynced; }
  void SetMode(std::uint32_t m) { mode_ = (mode_ & ~kModeMask) | m; }

  // ---- code
  int Lookup(std::uint32_t address, std::uint32_t* target);
  // One step of a walk at the current address after bytes walked: the
  // class word, or kBound, kDeferred, or kUnreadable after an error marked
  // at errorCell and the unreadable instruction walked.
  int Step(std::uint32_t& bytes, std::uint32_t* target, std::int32_t errorCell);
  // Walks over the words of the line at hand that Step would answer with
  // kCodeSequential alone, as far as the walk's bound lets Step go on.
  void SkipSequential(std::uint32_t& bytes) {
    const std::uint32_t offset = current_ - line_.base;
    if (!line_.cls || offset >= kCodeLineBytes || bytes >= kWalkBytes) return;
    const std::uint32_t words = std::min<std::uint32_t>(line_.sequential[offset >> 2], (kWalkBytes - bytes) / 4);
    bytes += 4 * words;
    current_ += 4 * words;
  }
  // Walks on until the address or a branch: a branch without the
  // conditional class is walked and taken, a conditional one is not walked;
  // an undecodable instruction is stepped over (overUndecodable) or ends the
  // walk.  0, kBound or kDeferred.
  int WalkTo(std::uint32_t address, bool overUndecodable, std::int32_t errorCell, std::uint32_t& bytes,
             bool& taken);

  // ---- runs and data
  std::int32_t CloseRun(std::uint32_t bytes, std::uint32_t mask, bool finalTaken, bool valid);
  void HandOver(std::int32_t owner, bool all);
  void EmptyGroup(std::int32_t late) {
    count_ = 0;
    late_ = late;
  }
  // The frame being decoded takes the run when it has no owner; true then.
  bool TakeFirstRun();
  // The data group cannot be assigned: its frames keep width 4.
  void GiveUpGroup();
  // The owner of the run that begins at the frame being decoded.
  void NextOwner(bool first) { owner_ = first ? kFirstFlow : rec_; }

  // ---- frames; each returns false when the call ends after it
  bool Codes(FlowCell& here);
  bool Exception(FlowCell& here);
  bool Branch(FlowCell& here, std::uint32_t type);
  bool Synchronisation(FlowCell& here);
  bool Data(FlowCell& here, std::uint32_t type);
  bool EndOfRecording();
  void Resynchronise(std::uint32_t address) {
    current_ = address;
    SetMode(kSynced);
    EmptyGroup(-1);
    flags_ &= ~(kDataKinds | kTrapFlag);
    owner_ = rec_;
    pending_ = -1;
  }

  TraceObject* view_;
  FlowViewCache& cache_;
  FlowDecoderState* state_;
  std::int32_t limit_;
  std::int32_t records_;

  // The block being walked.
  FlowCell* base_ = nullptr;
  std::int32_t baseFirst_ = 0;
  std::int32_t baseCount_ = 0;
  FlowCacheEntry* locked_ = nullptr;

  // State words.
  std::uint32_t mode_ = 0;      // 0
  std::uint32_t context_ = 0;   // 1
  std::int32_t rec_ = 0;        // 2
  std::int32_t owner_ = -1;     // 3
  std::uint32_t current_ = 0;   // 4
  std::uint32_t access_ = kCodeTargetAccess;  // 5
  std::uint32_t nextBit_ = 1;   // 8
  std::int32_t pending_ = -1;   // 11
  std::int32_t first_ = -1;     // 12
  std::int32_t count_ = 0;      // 13
  std::int32_t late_ = 0;       // 14
  std::uint32_t flags_ = 0;     // 15

  std::int32_t errors_ = 0;
  bool gap_ = false;
  bool deferred_ = false;   // a code read must wait: the call answers -1
  bool snapped_ = false;    // the snapshot at the limit is stored
  bool registersRead_ = false;
  CodeLineWords line_;  // the code line of the last lookup
  std::uint32_t pc_ = 0, exceptionAddress_ = 0;
};

FlowCell* FrameDecoder::Cell(std::int32_t r) {
  if (r < 0 || r >= records_) return nullptr;
  if (base_ && r >= baseFirst_ && r < baseFirst_ + baseCount_) return base_ + (r - baseFirst_);
  std::int32_t count = 0;
  FlowCell* cells = ANA_GetFlowBlock(view_, r, &count);
  const std::int32_t index = r & cache_.blockMask;
  if (!cells || index >= count) return nullptr;
  return cells + index;
}

FlowCell* FrameDecoder::MoveTo(std::int32_t r) {
  if (r < 0 || r >= records_) return nullptr;
  Unlock();
  base_ = nullptr;
  std::int32_t count = 0;
  FlowCell* cells = ANA_GetFlowBlock(view_, r, &count);
  const std::int32_t first = r & ~cache_.blockMask;
  if (!cells || (r - first) >= count) return nullptr;
  base_ = cells;
  baseFirst_ = first;
  baseCount_ = count;
  const auto block = static_cast<std::size_t>(first >> cache_.shift);
  if (block < cache_.blocks.size() && (locked_ = cache_.blocks[block].entry)) ++locked_->locks;
  return base_ + (r - baseFirst_);
}

void FrameDecoder::Load() {
  const auto& w = state_->word;
  mode_ = w[0];
  context_ = w[1];
  rec_ = static_cast<std::int32_t>(w[2]);
  owner_ = static_cast<std::int32_t>(w[3]);
  current_ = w[4];
  access_ = w[5] ? w[5] : kCodeTargetAccess;
  nextBit_ = w[8] ? w[8] : 1;
  pending_ = static_cast<std::int32_t>(w[11]);
  first_ = static_cast<std::int32_t>(w[12]);
  count_ = static_cast<std::int32_t>(w[13]);
  late_ = static_cast<std::int32_t>(w[14]);
  flags_ = w[15];
  if (rec_ < 0) rec_ = 0;
  if (count_ < 0) count_ = 0;
  if (owner_ < kFirstFlow) owner_ = -1;
  if (pending_ < -1) pending_ = -1;
}

void FrameDecoder::Store(FlowDecoderState& out) {
  auto& w = out.word;
  w[0] = mode_;
  w[1] = context_;
  w[2] = static_cast<std::uint32_t>(rec_);
  w[3] = static_cast<std::uint32_t>(owner_);
  w[4] = current_;
  w[5] = access_;
  w[6] = w[8] = w[9] = w[10] = 0;
  w[11] = static_cast<std::uint32_t>(pending_);
  if (pending_ >= 0) {
    if (const FlowCell* p = Cell(pending_)) w[6] = p->runAddress;
    w[8] = nextBit_;
    if (const FlowCell* o = Cell(owner_)) {
      w[9] = o->taken;
      w[10] = o->runBytes;
    }
  }
  w[12] = static_cast<std::uint32_t>(first_);
  w[13] = static_cast<std::uint32_t>(count_);
  w[14] = static_cast<std::uint32_t>(late_);
  w[15] = flags_ & kDataKinds;
}

// A block refilled from the source since the state was saved has lost the
// cells of the pending run: give them back from the state.
void FrameDecoder::Restore() {
  if (pending_ < 0) return;
  bool refilled = false;
  if (FlowCell* p = Cell(pending_); p && !(p->flags & kCellDecoded)) {
    p->runAccess = kCodeTargetAccess;
    p->runAddress = state_->word[6];
    p->flags |= kCellDecoded | (Synced() ? kCellRun : 0);
    refilled = true;
  }
  if (FlowCell* o = Cell(owner_); o && (refilled || !(o->flags & kCellDecoded))) {
    o->runBytes = static_cast<std::uint16_t>(std::min(state_->word[10], kRunBytesMax));
    o->taken = state_->word[9];
  }
}

void FrameDecoder::RemarkTakenValue() {
  const std::int32_t start = rec_ & ~cache_.blockMask;
  if (rec_ != start + 1 || start == 0) return;
  const FlowCell* before = Cell(start - 1);
  const std::uint32_t address = before ? before->flags & 0xf : 0;
  if (FlowCell* value = Cell(start); value && Pairs(address, value->flags & 0xf)) value->flags |= kCellDecoded;
}

// Register 64 (the program counter) and 66 (the exception address) of the
// current core; without a valid register set the exception address is the
// SYStem.Option EXCADDR setting.
std::uint32_t FrameDecoder::Register(int number) {
  if (!registersRead_) {
    const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    const bool valid = EMU_ContextValid(context);
    pc_ = valid ? context[kRegWordPc] : 0xffffffffu;
    exceptionAddress_ = valid ? context[66] : EMU_SystemConfig().excAddr;
    registersRead_ = true;
  }
  return number == kRegWordPc ? pc_ : exceptionAddress_;
}

int FrameDecoder::Lookup(std::uint32_t address, std::uint32_t* target) {
  if (ANA_LookupCodeLine(AddressValue{address, access_}, &line_)) {
    const std::uint32_t i = ((address - line_.base) >> 2) & (kCodeLineBytes / 4 - 1);
    *target = line_.target[i];
    return line_.cls[i];
  }
  line_ = CodeLineWords{};
  if (ANA_CodeReadDeferred()) {
    deferred_ = true;
    return kDeferred;
  }
  return kUnreadable;
}

int FrameDecoder::Step(std::uint32_t& bytes, std::uint32_t* target, std::int32_t errorCell) {
  if (bytes >= kWalkBytes) return kBound;
  int cls;
  // Within the line of the last lookup the words are read directly.
  // The target is only read for a change of flow, the one class that uses it.
  if (const std::uint32_t offset = current_ - line_.base; line_.cls && offset < kCodeLineBytes) {
    cls = line_.cls[offset >> 2];
    if (cls & kCodeChangeOfFlow) *target = line_.target[offset >> 2];
  } else {
    cls = Lookup(current_, target);
  }
  if (cls == kUnreadable) {
    MarkError(errorCell);
    bytes += 4;
    current_ += 4;
  }
  return cls;
}

int FrameDecoder::WalkTo(std::uint32_t address, bool overUndecodable, std::int32_t errorCell,
                         std::uint32_t& bytes, bool& taken) {
  while (current_ != address) {
    std::uint32_t target = 0;
    const int cls = Step(bytes, &target, errorCell);
    if (cls == kDeferred || cls == kBound) return cls;
    if (cls == kUnreadable) break;
    if (cls & kCodeUndecodable) {
      if (!overUndecodable) break;
    } else if (cls & kCodeChangeOfFlow) {
      if (!(cls & kCodeConditional)) {
        bytes += 4;
        taken = true;
      }
      break;
    }
    bytes += 4;
    current_ += 4;
  }
  return 0;
}

// Closes the current run with the walk's length and mask; the cell that
// holds the run (the pending owner takes it when there is one).
std::int32_t FrameDecoder::CloseRun(std::uint32_t bytes, std::uint32_t mask, bool finalTaken, bool valid) {
  if (pending_ < 0) {
    SetRun(owner_, bytes, mask);
    if (valid) Mark(owner_, kCellRun);
    return owner_;
  }
  std::uint32_t ownerBytes = 0, ownerMask = 0;
  if (FlowCell* o = Cell(owner_)) {
    ownerBytes = o->runBytes;
    ownerMask = o->taken;
    if (owner_ != pending_) o->flags &= ~kCellRun;
  }
  const std::int32_t holder = pending_;
  const std::uint32_t total = ownerBytes + bytes;
  if (total > kRunBytesMax) MarkError(holder);
  SetRun(holder, total, ownerMask | (finalTaken ? nextBit_ : 0));
  pending_ = -1;
  return holder;
}

bool FrameDecoder::TakeFirstRun() {
  if (owner_ != kFirstFlow) return false;
  GiveUpGroup();
  // The data after it belong to the run it takes, as after a synchronisation.
  late_ = -1;
  owner_ = rec_;
  return true;
}

void FrameDecoder::GiveUpGroup() {
  if (count_ > 0 && first_ >= 0)
    for (std::int32_t r = first_; r < rec_; ++r)
      if (FlowCell* c = Cell(r); c && (IsDataAddress(c->flags & 0xf) || IsDataValue(c->flags & 0xf))) c->width = 4;
  EmptyGroup(late_);
  flags_ &= ~kDataKinds;
}

// Hands the data frames of the group to the loads and stores of the run
// that the owner's cell holds; the late frames only when all is set.
void FrameDecoder::HandOver(std::int32_t owner, bool all) {
  if (count_ > 0 && owner >= 0 && owner < records_ && first_ >= 0) {
    const std::int32_t expected = all ? count_ : count_ - std::max(late_, 0);
    if (expected > 0) {
      const std::uint64_t reads = ANA_CodeCacheReads();
      ANA_AssignDataToRuns(view_, owner, rec_, first_, expected, flags_ & kDataKinds);
      // A line read since may have taken the place of the line at hand.
      if (ANA_CodeCacheReads() != reads) line_ = CodeLineWords{};
    }
  }
  flags_ &= ~kDataKinds;
}

// Type 1: the outcomes of the next direct branches.
bool FrameDecoder::Codes(FlowCell& here) {
  if (!Synced()) {
    context_ |= 0xf;
    return true;
  }
  const bool first = TakeFirstRun();
  // An owner that is its own pending owner adds this walk to its run.
  const bool goesOn = pending_ >= 0 && owner_ == pending_;
  std::uint32_t base = 0, baseMask = 0, bit = 1;
  if (goesOn) {
    if (const FlowCell* o = Cell(owner_)) {
      base = o->runBytes;
      baseMask = o->taken;
    }
    bit = nextBit_;
  } else {
    SetRunStart(owner_);
  }
  std::uint32_t codes = here.raw;
  pending_ = -1;
  if ((codes & 3) == 0) {
    if (owner_ >= 0) pending_ = owner_;
    while (codes && (codes & 3) == 0) codes >>= 2;
  }
  std::uint32_t bytes = 0, mask = 0;
  bool stop = false;
  while (codes && !stop) {
    const std::uint32_t code = codes & 3;
    codes >>= 2;
    for (;;) {
      SkipSequential(bytes);
      std::uint32_t target = 0;
      const int cls = Step(bytes, &target, owner_);
      if (cls == kDeferred) return false;
      if (cls == kUnreadable) {
        stop = true;
        break;
      }
      if (cls == kBound || (cls & kCodeUndecodable)) {
        SetMode(kLost);
        stop = true;
        break;
      }
      if (!(cls & kCodeChangeOfFlow)) {
        bytes += 4;
        current_ += 4;
        continue;
      }
      const bool conditional = cls & kCodeConditional;
      if ((cls & (kCodeIndirect | kCodeTrap)) || conditional != ((code & 2) != 0)) {
        SetMode(kLost);
        stop = true;
        break;
      }
      bytes += 4;
      if (code & 1) {
        current_ = target;
        mask |= bit;
      } else {
        current_ += 4;
      }
      bit <<= 1;
      break;
    }
  }
  bytes += base;
  if (bytes > kRunBytesMax) {
    MarkError(owner_);
    bytes = kRunBytesMax;
  }
  mask |= baseMask;
  SetRun(owner_, bytes, mask);
  nextBit_ = bit;
  if (first && Synced()) {
    // The run from the FLOWSTART address goes on into the next flow frame.
    Mark(owner_, kCellRun);
    pending_ = owner_;
    return true;
  }
  if (pending_ >= 0) {
    here.runBytes = static_cast<std::uint16_t>(bytes);
    here.taken = mask;
  }
  if (Synced()) {
    Mark(owner_, kCellRun);
    if (pending_ < 0) HandOver(owner_, false);
  } else {
    MarkError(owner_);
  }
  if (pending_ < 0) EmptyGroup(0);
  NextOwner(false);
  return !(snapped_ && pending_ < 0);
}

// Type 2: an exception ends the run before the payload address.
bool FrameDecoder::Exception(FlowCell& here) {
  if (!Synced()) {
    here.flags |= kCellException | kCellDecoded | ((flags_ & kTrapFlag) ? kCellTrap : 0);
    Resynchronise(Register(66));
    return true;
  }
  const bool first = TakeFirstRun();
  StartRun();
  const std::uint32_t end = here.raw;
  std::uint32_t bytes = 0;
  bool error = false, marked = false, trap = false, reached = true;
  while (current_ < end) {
    std::uint32_t target = 0;
    const int cls = Step(bytes, &target, owner_);
    if (cls == kDeferred) return false;
    if (cls < 0) {
      marked = cls == kUnreadable;
      error = true;
      reached = false;
      break;
    }
    const bool last = end - current_ <= 4;
    if ((cls & kCodeUndecodable) || ((cls & kCodeChangeOfFlow) && !last)) {
      error = true;
      reached = false;
      break;
    }
    if ((cls & kCodeTrap) && last) {
      bytes += 4;
      trap = true;
    }
    bytes += 4;
    current_ += 4;
  }
  std::uint32_t length = bytes;
  if (reached) {
    if (bytes == 0) {
      error = true;  // the payload is not above the current address: an empty run
    } else {
      length = bytes - 4;
    }
  }
  if (error && !marked) MarkError(owner_);
  if (trap) flags_ |= kTrapFlag;
  const std::int32_t holder = CloseRun(length, trap ? 1 : 0, trap, !error && length > 0);
  HandOver(holder, false);
  EmptyGroup(-1);
  current_ = Register(66);
  if (snapped_) {
    state_->word[15] |= flags_ & kTrapFlag;
    return false;
  }
  here.flags |= kCellException | ((flags_ & kTrapFlag) ? kCellTrap : 0);
  flags_ &= ~kTrapFlag;
  NextOwner(first);
  return true;
}

// Types 8 and 9: the run ends at the next branch, which goes to the payload.
bool FrameDecoder::Branch(FlowCell& here, std::uint32_t type) {
  if (!Synced()) {
    Resynchronise(here.raw);
    return true;
  }
  const bool first = TakeFirstRun();
  StartRun();
  std::uint32_t bytes = 0;
  bool matched = false, error = false;
  for (;;) {
    SkipSequential(bytes);
    std::uint32_t target = 0;
    const int cls = Step(bytes, &target, owner_);
    if (cls == kDeferred) return false;
    if (cls < 0) break;  // unreadable (an error marked) or the bound (none)
    if (cls & kCodeUndecodable) {
      error = true;
      break;
    }
    if (cls & kCodeChangeOfFlow) {
      bytes += 4;
      const bool indirect = (cls & kCodeIndirect) != 0;
      if (type == 8)
        matched = !indirect && target == here.raw;
      else
        matched = indirect && !(cls & kCodeTrap);
      error = !matched;
      break;
    }
    bytes += 4;
    current_ += 4;
  }
  if (error) MarkError(owner_);
  const std::int32_t holder = CloseRun(bytes, 1, true, matched);
  HandOver(holder, false);
  EmptyGroup(-1);
  current_ = here.raw;
  if (snapped_) return false;
  if (first && type == 8 && matched) {
    // The run from the FLOWSTART address goes on past the direct branch.
    pending_ = owner_;
    nextBit_ = 2;
    return true;
  }
  NextOwner(first);
  return true;
}

// Type 10: the address of the next instruction.
bool FrameDecoder::Synchronisation(FlowCell& here) {
  if (!Synced()) {
    here.flags |= kCellSync;
    Resynchronise(here.raw);
    return true;
  }
  const bool first = TakeFirstRun();
  StartRun();
  std::uint32_t bytes = 0;
  bool taken = false;
  const int walk = WalkTo(here.raw, true, rec_, bytes, taken);
  if (walk == kDeferred) return false;
  const bool bound = walk == kBound;
  if (bound) MarkError(rec_);
  const std::int32_t holder = CloseRun(bytes, taken ? 1 : 0, taken, bytes != 0 && !bound);
  HandOver(holder, false);
  EmptyGroup(-1);
  current_ = here.raw;
  if (snapped_) return false;
  here.flags |= kCellSync;
  NextOwner(first);
  return true;
}

// Types 4-7 and 12-15: the address or value of a data access.
bool FrameDecoder::Data(FlowCell& here, std::uint32_t type) {
  if (snapped_ && !Synced()) return false;
  if (IsDataValue(type) && rec_ > 0) {
    if (const FlowCell* before = Cell(rec_ - 1); before && Pairs(before->flags & 0xf, type)) return true;
  }
  const bool write = type & 1;
  flags_ |= write ? kDataWrite : kDataRead;
  if (IsDataAddress(type)) {
    here.dataAccess = kDataAccess;
    here.dataAddress = here.raw;
    here.flags |= kCellDataAddress;
  } else {
    here.dataValue = here.raw;
    here.flags |= kCellDataValue;
  }
  if (write) here.flags |= kCellWrite;
  if (count_ == 0) first_ = rec_;
  ++count_;
  if (late_ != 0 || (type & 8)) ++late_;
  if (!Synced() || late_ > 0) here.width = 4;
  if (IsDataAddress(type) && rec_ + 1 < records_) {
    // The pairing value may lie in the next block: the cell of this frame
    // is reached again through the walk's block afterwards.
    std::uint32_t value = 0;
    bool pairs = false;
    if (FlowCell* next = Cell(rec_ + 1); next && Pairs(type, next->flags & 0xf)) {
      value = next->raw;
      next->flags |= kCellDecoded;
      pairs = true;
    }
    if (pairs) {
      if (FlowCell* self = Here(rec_)) {
        self->dataValue = value;
        self->flags |= kCellDataValue;
      }
      ++rec_;
    }
  }
  return true;
}

// The run from the current address to where the target stopped.
bool FrameDecoder::EndOfRecording() {
  const std::uint32_t pc = Register(kRegWordPc);
  StartRun();
  std::uint32_t bytes = 0;
  bool taken = false;
  const int walk = WalkTo(pc, false, owner_, bytes, taken);
  if (walk == kDeferred) return false;
  if (walk == kBound) return true;
  const std::int32_t holder = CloseRun(bytes, taken ? 1 : 0, taken, bytes != 0);
  HandOver(holder, true);
  EmptyGroup(-1);
  return true;
}

std::int32_t FrameDecoder::Run() {
  Load();
  // Synchronised from the start (FLOWSTART) without a frame to own the run.
  if (Synced() && owner_ == -1) {
    const FlowCell* c = Cell(rec_);
    owner_ = c && (c->flags & 0xf) == 0 ? rec_ : kFirstFlow;
  }
  Restore();
  RemarkTakenValue();
  bool ended = false;
  while (rec_ < records_) {
    if (!snapped_ && rec_ >= limit_) {
      Store(*state_);
      snapped_ = true;
    }
    if (snapped_ && rec_ - limit_ >= kOverrunRecords) {
      ended = true;
      break;
    }
    FlowCell* here = Here(rec_);
    if (!here) break;
    const std::uint32_t type = here->flags & 0xf;
    bool goOn = true;
    switch (type) {
      case 0:
        goOn = !(snapped_ && !Synced());
        break;
      case 1:
        goOn = Codes(*here);
        break;
      case 2:
        goOn = Exception(*here);
        break;
      case 3:
      case 11:
        here->flags |= kCellError;
        ++errors_;
        gap_ = true;
        SetMode(kLost);
        goOn = !snapped_;
        break;
      case 8:
      case 9:
        goOn = Branch(*here, type);
        break;
      case 10:
        goOn = Synchronisation(*here);
        break;
      default:
        goOn = Data(*here, type);
        break;
    }
    if (deferred_) return -1;
    // The frame may have moved the walk's block (a data pair across blocks).
    // A data frame that ended the call is left to the next block's call.
    const bool dataLeft = !goOn && (IsDataAddress(type) || IsDataValue(type));
    if (FlowCell* again = Here(rec_); again && !dataLeft) again->flags |= kCellDecoded;
    ++rec_;
    if (!goOn) {
      ended = true;
      break;
    }
  }
  if (!ended && rec_ >= records_ && Synced()) {
    if (!EndOfRecording()) return -1;
  }
  if (!snapped_) Store(*state_);
  std::int32_t result = errors_;
  if (gap_) result |= static_cast<std::int32_t>(kResultGap);
  return result;
}

}  // namespace

std::int32_t ANA_DecodeFlowFrames(TraceObject* view, FlowDecoderState* state, std::int32_t limit) {
  FlowViewCache* cache = ANA_FlowCacheOf(view);
  if (!cache || !state) return 0;
  FrameDecoder decoder(view, *cache, state, limit);
  return decoder.Run();
}
