/*
 * Models three kinds of flash that depend on timing or control registers: pulse-programmed chips,
 * page-write chips and an on-chip module with lock and select bits. The two chip banks split bus
 * accesses into bytes, one chip per lane, and compare the supplied microsecond clock with the time
 * of earlier writes. Nothing runs in the background: a pulse is judged by the write that ends it,
 * and a page is stored by the next access after its window closes. The module instead decodes
 * absolute addresses into its array or its registers, and lets the register bits decide whether an
 * array write programs, erases or is refused.
 */
#include "simul/simflashpulse.h"

#include <algorithm>
#include <iterator>

// ---- 28F256 -------------------------------------------------------------------------------------

QuickPulseChipBank::QuickPulseChipBank(std::uint32_t chipSize, int count, std::function<std::uint64_t()> clockUs)
    : chips(static_cast<std::size_t>(count)), clock_(std::move(clockUs)) {
  for (Chip& c : chips) {
    c.array.assign(chipSize, 0xFF);
    c.pulses.assign(chipSize, 0);
  }
}

QuickPulseChipBank::~QuickPulseChipBank() {
  if (attached_) SIMUL_DetachDevice(this);
}

void QuickPulseChipBank::Attach(std::uint32_t start) {
  SIMUL_AttachDevice(start, start + static_cast<std::uint32_t>(chips.size() * chips[0].array.size()) - 1, this);
  attached_ = true;
}

int QuickPulseChipBank::Read(std::uint32_t offset, int width, std::uint32_t* value) {
  *value = 0;
  // With n chips, bus byte at belongs to chip at % n and to address at / n inside it: for 4 chips,
  // offset 6 is chip 2, address 1.
  const auto n = static_cast<std::uint32_t>(chips.size());
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    *value |= static_cast<std::uint32_t>(ReadByte(chips[at % n], at / n)) << (8 * i);
  }
  return 1;
}

int QuickPulseChipBank::Write(std::uint32_t offset, int width, std::uint32_t value) {
  const auto n = static_cast<std::uint32_t>(chips.size());
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    WriteByte(chips[at % n], at / n, static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return 1;
}

std::uint8_t QuickPulseChipBank::ReadByte(Chip& c, std::uint32_t address) const {
  const std::uint32_t a = address % static_cast<std::uint32_t>(c.array.size());
  switch (c.mode) {
    // The identifier has two bytes, at addresses 0 and 1; other addresses read 0 in this mode.
    case kId: return a == 0 ? 0x01 : a == 1 ? 0x2F : 0;
    case kProgramVerify:
    // Verify reads ignore the bus address and show the byte latched by the program data write or
    // by the 0xA0 command.
    case kEraseVerify: return c.array[c.latch];
    default: return c.array[a];
  }
}

void QuickPulseChipBank::WriteByte(Chip& c, std::uint32_t address, std::uint8_t value) {
  const std::uint32_t a = address % static_cast<std::uint32_t>(c.array.size());
  c.writes.push_back(value);
  SIMUL_KeepRecent(c.writes);
  // The clock is read once per byte written, so the pulse length is judged against a single
  // moment.
  const std::uint64_t now = clock_();
  // A counted erase pulse clears the chip only when the pulse total reaches a multiple of
  // pulsesPerErase, which must therefore not be 0. With 3, pulses 1 and 2 leave the array as it
  // was and pulse 3 sets it to 0xFF. The program pulse counts restart then, because erased bytes
  // need their pulses again.
  auto erase = [&] {
    if (std::any_of(c.array.begin(), c.array.end(), [](std::uint8_t b) { return b != 0; }))
      ++c.erasesNotPreprogrammed;
    if (++c.erasePulses % pulsesPerErase == 0) {
      std::fill(c.array.begin(), c.array.end(), 0xFF);
      std::fill(c.pulses.begin(), c.pulses.end(), 0);
      ++c.erases;
    }
  };
  // The byte takes its data once it has had pulsesPerByte pulses since the last erase, and the AND
  // means bits can only go to 0: 0x3C over 0xF0 leaves 0x30. A neverVerifies chip counts the pulse
  // but keeps its old byte.
  auto program = [&] {
    ++c.programPulses;
    if (c.neverVerifies) return;
    if (++c.pulses[c.latch] >= c.pulsesPerByte) c.array[c.latch] &= c.data;
  };
  // The embedded variant needs no pulse timing: the write after a setup command finishes the
  // operation at once, and this branch returns on every path, so the timed states below are not
  // reached.
  if (embedded) {
    switch (c.mode) {
      case kProgramSetup:
        c.latch = a;
        c.data = value;
        program();
        c.pulses[a] = 0;
        c.mode = kRead;
        return;
      case kEraseSetup:
        c.mode = kRead;
        if (value == 0x30) {
          std::fill(c.array.begin(), c.array.end(), 0xFF);
          ++c.erases;
        }
        return;
      default:
        c.mode = value == 0x10 || value == 0x40 ? kProgramSetup : value == 0x30 ? kEraseSetup
                 : value == 0x90                ? kId
                                                : kRead;
        return;
    }
  }
  switch (c.mode) {
    case kProgramSetup:
      c.latch = a;
      c.data = value;
      c.pulseStart = now;
      c.mode = kProgramPulse;
      return;
    // The write that ends a pulse is also a command. The pulse is settled first, then the break
    // leads to the second switch, which decodes the same value, for instance 0xC0 for the verify.
    // Returning here would lose that command.
    case kProgramPulse:
      if (now - c.pulseStart >= programPulseUs) program();
      break;
    case kEraseSetup:
      if (value == 0x20) {
        c.pulseStart = now;
        c.mode = kErasePulse;
        return;
      }
      // Anything but a second 0x20 cancels the erase setup and is itself swallowed, not decoded as
      // a command.
      c.mode = kRead;
      return;
    case kErasePulse:
      if (now - c.pulseStart >= erasePulseUs) erase();
      break;
    default: break;
  }
  switch (value) {
    case 0x40: c.mode = kProgramSetup; break;
    case 0x20: c.mode = kEraseSetup; break;
    case 0xC0: c.mode = kProgramVerify; break;
    // The address to verify comes with this command, unlike 0xC0, which keeps the latch of the
    // byte just programmed.
    case 0xA0:
      c.latch = a;
      c.mode = kEraseVerify;
      break;
    case 0x90: c.mode = kId; break;
    default: c.mode = kRead; break;
  }
}

std::uint64_t QuickPulseChipBank::MinimumProgramUs() const {
  std::uint64_t most = 0;
  // The chips are pulsed side by side, so the slowest one sets the time, not the sum: with 10 us
  // pulses and counts of 3 and 5 the result is 50. Widening before the multiplication keeps it in
  // 64 bits.
  for (const Chip& c : chips) most = std::max<std::uint64_t>(most, std::uint64_t{programPulseUs} * c.programPulses);
  return most;
}

std::uint64_t QuickPulseChipBank::MinimumEraseUs() const {
  std::uint64_t most = 0;
  for (const Chip& c : chips) most = std::max<std::uint64_t>(most, std::uint64_t{erasePulseUs} * c.erasePulses);
  return most;
}

// ---- AT29C --------------------------------------------------------------------------------------

PageWriteChipBank::PageWriteChipBank(std::uint32_t chipSize, int count, std::uint32_t pageSize,
                                     std::function<std::uint64_t()> clockUs)
    : chips(static_cast<std::size_t>(count)), pageSize_(pageSize), clock_(std::move(clockUs)) {
  for (Chip& c : chips) {
    c.array.assign(chipSize, 0xFF);
    // -1 marks a byte not loaded; the element type is 16 bits wide and signed so that it stays
    // distinct from 0xFF.
    c.loaded.assign(pageSize, -1);
  }
}

PageWriteChipBank::~PageWriteChipBank() {
  if (attached_) SIMUL_DetachDevice(this);
}

void PageWriteChipBank::Attach(std::uint32_t start) {
  SIMUL_AttachDevice(start, start + static_cast<std::uint32_t>(chips.size() * chips[0].array.size()) - 1, this);
  attached_ = true;
}

// Brings a chip up to date with the clock; Read and Write call it before they look at the chip's
// state. A gap of exactly windowUs still counts as inside the window.
void PageWriteChipBank::Settle(Chip& c, std::uint64_t now) {
  if (c.busy && now >= c.busyUntil) c.busy = false;
  if (!c.loading || now - c.lastWrite <= windowUs) return;
  // The window closed: the whole page is written, unloaded bytes erased.
  c.loading = false;
  int count = 0;
  for (std::uint32_t i = 0; i < pageSize_; ++i) {
    const std::int16_t v = c.loaded[i];
    c.array[c.page * pageSize_ + i] = v < 0 ? 0xFF : static_cast<std::uint8_t>(v);
    if (v >= 0) ++count;
    c.loaded[i] = -1;
  }
  c.pageLoads.push_back(count);
  SIMUL_KeepRecent(c.pageLoads);
  ++c.pageWrites;
  c.busy = true;
  // The end is reckoned from the last load, not from the moment the closed window is noticed. With
  // a last write at 1000, a 150 us window and a 10000 us page time, it is 11150: a read at 5000
  // finds the chip busy, while a first read at 20000 stores the page and clears busy in the same
  // call.
  c.busyUntil = c.lastWrite + windowUs + pageWriteUs;
  if (now >= c.busyUntil) c.busy = false;
}

int PageWriteChipBank::Read(std::uint32_t offset, int width, std::uint32_t* value) {
  *value = 0;
  const auto n = static_cast<std::uint32_t>(chips.size());
  const std::uint64_t now = clock_();
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    Chip& c = chips[at % n];
    Settle(c, now);
    const std::uint32_t a = (at / n) % static_cast<std::uint32_t>(c.array.size());
    std::uint8_t b = c.array[a];
    // Data polling: bit 7 is the inverse of the last byte loaded and the low bits come from the
    // array. It applies during the open window too, so a driver cannot take the page for finished
    // before it is written.
    if (c.busy || c.loading) b = static_cast<std::uint8_t>((~c.last & 0x80) | (c.array[a] & 0x7F));
    *value |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  return 1;
}

int PageWriteChipBank::Write(std::uint32_t offset, int width, std::uint32_t value) {
  const auto n = static_cast<std::uint32_t>(chips.size());
  // One clock reading serves all lanes of the access, so chips written together share the same
  // lastWrite.
  const std::uint64_t now = clock_();
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    Chip& c = chips[at % n];
    Settle(c, now);
    if (c.busy) {
      ++c.lostWrites;
      continue;
    }
    const std::uint32_t a = (at / n) % static_cast<std::uint32_t>(c.array.size());
    // The first write fixes the page. A later one to a different page is counted as foreign, yet
    // its byte still lands in the open page, at its offset modulo the page size.
    if (!c.loading) {
      c.loading = true;
      c.page = a / pageSize_;
    } else if (a / pageSize_ != c.page) {
      ++c.foreignWrites;
    }
    c.last = static_cast<std::uint8_t>(value >> (8 * i));
    c.loaded[a % pageSize_] = c.last;
    c.lastWrite = now;
  }
  return 1;
}

std::uint64_t PageWriteChipBank::MinimumUs() const {
  int most = 0;
  for (const Chip& c : chips) most = std::max(most, c.pageWrites);
  return std::uint64_t{pageWriteUs} * static_cast<std::uint64_t>(most);
}

// ---- CMF and C3F --------------------------------------------------------------------------------

namespace {

// Fields are offset, size, select bit, lock bit in register 4 and lock bit in register 0; in each
// entry one of the two lock fields is 0. The blocks are contiguous. Units 1 to 10 and 11 to 20
// cover 512 KB each and use the same ten select bits, so one bit stands for a block in either
// half, such as 0x20000 for units 1 and 17.
constexpr SimulC3fBlock kC3fBlocks[20] = {
    {0x0, 0x4000, 0x20000, 0x2000000, 0},      {0x4000, 0xC000, 0x8000, 0, 0x80},
    {0x10000, 0xC000, 0x4000, 0, 0x40},        {0x1C000, 0x4000, 0x10000, 0x1000000, 0},
    {0x20000, 0x10000, 0x2000, 0, 0x20},       {0x30000, 0x10000, 0x1000, 0, 0x10},
    {0x40000, 0x10000, 0x800, 0, 0x8},         {0x50000, 0x10000, 0x400, 0, 0x4},
    {0x60000, 0x10000, 0x200, 0, 0x2},         {0x70000, 0x10000, 0x100, 0, 0x1},
    {0x80000, 0x10000, 0x8000, 0, 0x80},       {0x90000, 0x10000, 0x4000, 0, 0x40},
    {0xA0000, 0x10000, 0x2000, 0, 0x20},       {0xB0000, 0x10000, 0x1000, 0, 0x10},
    {0xC0000, 0x10000, 0x800, 0, 0x8},         {0xD0000, 0x10000, 0x400, 0, 0x4},
    {0xE0000, 0x4000, 0x20000, 0x2000000, 0},  {0xE4000, 0xC000, 0x200, 0, 0x2},
    {0xF0000, 0xC000, 0x100, 0, 0x1},          {0xFC000, 0x4000, 0x10000, 0x1000000, 0},
};

// One address range of the module, forwarded with its start.
struct Piece : SimulBusDevice {
  // Points back to the model that owns this piece through pieces_, so it is not deleted here.
  FlashModuleModel* model;
  std::uint32_t start;
  Piece(FlashModuleModel* m, std::uint32_t s) : model(m), start(s) {}
  int Read(std::uint32_t offset, int width, std::uint32_t* value) override {
    return model->Read(start + offset, width, value);
  }
  int Write(std::uint32_t offset, int width, std::uint32_t value) override {
    return model->Write(start + offset, width, value);
  }
};

}  // namespace

const SimulC3fBlock* SIMUL_C3fBlock(std::uint32_t unit) {
  return unit >= 1 && unit <= 20 ? &kC3fBlocks[unit - 1] : nullptr;
}

FlashModuleModel::FlashModuleModel(Kind k, std::uint32_t map, std::uint32_t regs, std::uint32_t size)
    : kind(k), mapWord(map), registers(regs), array(size, 0xFF) {
  // The reset state has every lock bit set: 0xFF in register 0 and, for C3F, the two register 4
  // bits of the table, 0x1000000 and 0x2000000. Writes are refused until software clears them.
  if (kind == kCmf) reg[0] = 0xFF;  // every block locked
  else reg[0] = 0xFF, reg[1] = 0x3000000;
}

FlashModuleModel::~FlashModuleModel() {
  if (attached_)
    for (auto& p : pieces_) SIMUL_DetachDevice(p.get());
}

void FlashModuleModel::Attach() {
  // Each range gets its own Piece, which adds the range's start again, so Read and Write see
  // absolute addresses. The 8 bytes at 0x9F8 also take in the timer register at 0x9FC. mapWord,
  // registers and the array size must be final here, since the ranges are computed once.
  const std::uint32_t ranges[3][2] = {{0x8C0, 4}, {0x9F8, 8}, {registers, 12}};
  for (const auto& r : ranges) {
    pieces_.push_back(std::make_unique<Piece>(this, r[0]));
    SIMUL_AttachDevice(r[0], r[0] + r[1] - 1, pieces_.back().get());
  }
  pieces_.push_back(std::make_unique<Piece>(this, Base()));
  SIMUL_AttachDevice(Base(), Base() + static_cast<std::uint32_t>(array.size()) - 1, pieces_.back().get());
  attached_ = true;
}

bool FlashModuleModel::ArrayOffset(std::uint32_t address, std::uint32_t* offset) const {
  // The lower bound is tested first because the unsigned subtraction would wrap for addresses
  // below the base.
  if (address < Base() || address - Base() >= array.size()) return false;
  *offset = address - Base();
  return true;
}

std::uint32_t FlashModuleModel::Selected(std::uint32_t offset) const {
  if (kind == kCmf) {
    // Offset 0x10000 is unit 3: lock bit 0x20 and select bit 0x2000. The shifts hold for units 1
    // to 8, so a CMF array may have at most 256 KB.
    const std::uint32_t u = offset / 0x8000 + 1;
    const std::uint32_t lock = 1u << (8 - u), select = 0x100u << (8 - u);
    return (reg[0] & lock) == 0 && (reg[2] & select) ? select : 0;
  }
  for (const SimulC3fBlock& b : kC3fBlocks)
    if (offset >= b.offset && offset < b.offset + b.size) {
      const bool unlocked = (reg[0] & b.reg0) == 0 && (reg[1] & b.reg4) == 0;
      return unlocked && (reg[2] & b.select) ? b.select : 0;
    }
  return 0;
}

void FlashModuleModel::EraseSelected() {
  ++erases;
  if (kind == kCmf) {
    // Steps and fills whole 32 KB blocks, so a CMF array size must be a multiple of 0x8000.
    for (std::uint32_t at = 0; at < array.size(); at += 0x8000)
      if (Selected(at)) std::fill_n(array.begin() + at, 0x8000, 0xFF);
    return;
  }
  for (const SimulC3fBlock& b : kC3fBlocks)
    if (b.offset < array.size() && Selected(b.offset))
      std::fill_n(array.begin() + b.offset, std::min<std::size_t>(b.size, array.size() - b.offset), 0xFF);
}

int FlashModuleModel::Read(std::uint32_t address, int width, std::uint32_t* value) {
  *value = 0;
  std::uint32_t offset = 0;
  if (ArrayOffset(address, &offset)) {
    // A read that runs past the end of the array leaves the missing upper bytes 0.
    for (int i = 0; i < width && offset + static_cast<std::uint32_t>(i) < array.size(); ++i)
      *value |= static_cast<std::uint32_t>(array[offset + static_cast<std::uint32_t>(i)]) << (8 * i);
    return 1;
  }
  std::uint32_t word = 0;
  const std::uint32_t aligned = address & ~3u;
  if (aligned == 0x9F8) word = mapWord;
  else if (aligned == kTimerRegister) {
    // The timer register itself reads as 0; its effect is to move the test's clock on.
    if (advance && dummyRunMs) advance(dummyRunMs);
  } else if (aligned == 0x8C0) word = processor8c0;
  else if (aligned >= registers && aligned < registers + 12) word = reg[(aligned - registers) / 4];
  *value = (word >> (8 * (address & 3))) & (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
  return 1;
}

int FlashModuleModel::Write(std::uint32_t address, int width, std::uint32_t value) {
  std::uint32_t offset = 0;
  if (ArrayOffset(address, &offset)) {
    const std::uint32_t control = reg[2];
    const bool eraseMode = (control & 4) != 0;
    // A refused write still answers 1, as the bus access itself succeeded; refusedWrites is what
    // tells a test about it.
    if (!Selected(offset)) {
      ++refusedWrites;
      return 1;
    }
    if (eraseMode) {
      // The interlock write: the CMF routine's write erases at once; the
      // C3F waits for its start bit.
      if (kind == kCmf) EraseSelected();
      return 1;
    }
    for (int i = 0; i < width && offset + static_cast<std::uint32_t>(i) < array.size(); ++i) {
      array[offset + static_cast<std::uint32_t>(i)] &= static_cast<std::uint8_t>(value >> (8 * i));
      ++programs;
    }
    selectedDuringProgram = control & (kind == kCmf ? 0xFF00u : 0x3FF00u);
    return 1;
  }
  const std::uint32_t aligned = address & ~3u;
  std::uint32_t* target = nullptr;
  if (aligned == 0x9F8) target = &mapWord;
  else if (aligned == 0x8C0) target = &processor8c0;
  else if (aligned >= registers && aligned < registers + 12) target = &reg[(aligned - registers) / 4];
  if (!target) return 1;
  const std::uint32_t shift = 8 * (address & 3);
  // Covers the written bytes inside the register word: a 16-bit write at byte 2 gives 0xFFFF0000.
  // Width 4 is handled apart because shifting a 32-bit 1 by 32 is undefined.
  const std::uint32_t mask = (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
  const std::uint32_t before = *target;
  *target = (*target & ~mask) | ((value << shift) & mask);
  // Only a 0 to 1 change of bit 0 starts an erase. The bit stays set afterwards, so software must
  // clear it before the next start. The new register value is stored already, so EraseSelected
  // sees select bits that came with the start.
  if (kind == kC3f && target == &reg[2] && !(before & 1) && (*target & 1)) {
    // Start: the erase of the selected blocks (after the interlock write) ends at once and passes.
    EraseSelected();
    *target = (*target & ~0x80000000u) | 0x40000000u;
  }
  return 1;
}
