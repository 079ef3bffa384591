/*
 * Plays the identification side of a flash chip from fixed query tables, without storing any array
 * contents. Locate turns each bus byte into a chip address and a byte lane according to the
 * wiring, for reads and writes alike. Write passes the bytes on lane 0 to Command, which sets the
 * mode, and Read answers from that mode: erased bytes, identifiers or the query table. The mode
 * and the unlock progress last from one access to the next, so a query or identifier command has
 * to come before the reads that rely on it.
 */
#include "simul/simflashcfi.h"

namespace {

// Bytes from 0x10: "QRY", command set, primary table, alternate set and
// table, voltages and times (0x1B..0x26), size (0x27), interface (0x28),
// buffer (0x2A), regions (0x2C) with their words, then zeros up to the
// primary vendor table and the table itself.
std::vector<std::uint8_t> Table(std::initializer_list<std::uint8_t> head, std::uint32_t priAt,
                                std::initializer_list<std::uint8_t> pri) {
  // Index 0 stands for query offset 0x10, so the primary table lands at index priAt - 0x10. A
  // 33-byte head with priAt 0x40 gets 15 zeros to reach 48 bytes. priAt must not lie inside the
  // head, or resize would cut it, and it must agree with the primary table address written in the
  // head.
  std::vector<std::uint8_t> t(head);
  t.resize(priAt - 0x10, 0);
  t.insert(t.end(), pri);
  return t;
}

}  // namespace

// Built on the first call and kept for the whole run, so the reference stays valid; the other part
// functions work alike.
const CfiPartTable& SIMUL_CfiAm29LV256M() {
  static const CfiPartTable part{
      "Am29LV256M", true, 0x01, 0x7E,
      Table({0x51, 0x52, 0x59, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x10
             0x27, 0x36, 0x00, 0x00, 0x07, 0x07, 0x0A, 0x00, 0x01, 0x05, 0x04, 0x00,  // 0x1B
             0x19, 0x02, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x01},  // 0x27
            0x40, {0x50, 0x52, 0x49, 0x31, 0x33, 0x10, 0x02, 0x01, 0x00, 0x08, 0x00, 0x00, 0x02, 0xB5, 0xC5, 0x00, 0x01})};
  return part;
}

const CfiPartTable& SIMUL_CfiAm29LV081B() {
  static const CfiPartTable part{
      "Am29LV081B", true, 0x01, 0x38,
      Table({0x51, 0x52, 0x59, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x27, 0x36, 0x00, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x04, 0x00,
             0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x00, 0x01},
            0x40, {0x50, 0x52, 0x49, 0x31, 0x31, 0x00, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00})};
  return part;
}

// The head's 33 bytes end right at 0x31, so no padding is added before the primary table.
const CfiPartTable& SIMUL_Cfi28F128J3() {
  static const CfiPartTable part{
      "28F128J3", false, 0x89, 0x18,
      Table({0x51, 0x52, 0x59, 0x01, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x27, 0x36, 0x00, 0x00, 0x08, 0x08, 0x0A, 0x00, 0x04, 0x04, 0x04, 0x00,
             0x18, 0x02, 0x00, 0x05, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x02},
            0x31, {0x50, 0x52, 0x49, 0x31, 0x31, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x33, 0x00, 0x01, 0x00, 0x03})};
  return part;
}

// A second erase region makes this head four bytes longer, 37 in all, which moves the primary
// table to 0x35.
const CfiPartTable& SIMUL_Cfi28F320C3B() {
  static const CfiPartTable part{
      "28F320C3B", false, 0x89, 0xC5,
      Table({0x51, 0x52, 0x59, 0x03, 0x00, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x27, 0x36, 0xB4, 0xC6, 0x05, 0x00, 0x0A, 0x00, 0x04, 0x00, 0x03, 0x00,
             0x16, 0x01, 0x00, 0x00, 0x00, 0x02, 0x07, 0x00, 0x20, 0x00, 0x3E, 0x00, 0x00, 0x01},
            0x35, {0x50, 0x52, 0x49, 0x31, 0x30, 0x66, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x33, 0xC0, 0x01, 0x80, 0x00, 0x03, 0x03})};
  return part;
}

// The device width and the lane swap take effect only with the kNative wiring, and the swap only
// at width 2.
CfiChipModel::CfiChipModel(const CfiPartTable& part, std::uint32_t deviceWidth, Wiring wiring, bool swapLanes)
    : query(part.query), part_(part), width_(deviceWidth), wiring_(wiring), swap_(swapLanes) {}

CfiChipModel::~CfiChipModel() {
  if (attached_) SIMUL_DetachDevice(this);
}

// The caller chooses the range, which must not be empty because the end passed to the bus is
// inclusive.
void CfiChipModel::Attach(std::uint32_t start, std::uint32_t size) {
  SIMUL_AttachDevice(start, start + size - 1, this);
  attached_ = true;
}

// Lane 0 carries commands and table bytes, and -1 marks a byte the chip doesn't drive. Bus byte
// 0xAB is address 0xAB on lane 0 in kByteMode, address 0x55 on lane -1 in kLowLane, and address
// 0x55 on lane 1 in kNative at width 2, or lane 0 when swapped.
void CfiChipModel::Locate(std::uint32_t busByte, std::uint32_t* address, int* lane) const {
  // Applied before the wiring, so it shifts commands and reads equally: bus byte 0xAA becomes
  // 0xA8.
  if (addressLineInverted) busByte ^= 2u;
  switch (wiring_) {
    case kByteMode:  // A-1 is the lowest address line; query reads ignore it
      *address = busByte;
      *lane = 0;
      return;
    case kLowLane:
      *address = busByte / 2;
      *lane = (busByte % 2) == 0 ? 0 : -1;
      return;
    case kNative:
      *address = busByte / width_;
      *lane = static_cast<int>(busByte % width_);
      if (swap_ && width_ == 2) *lane ^= 1;
      return;
  }
}

std::uint8_t CfiChipModel::QueryByte(std::uint32_t offset) const {
  // The lower bound is tested first, since the unsigned subtraction would wrap below 0x10.
  if (offset < 0x10 || offset - 0x10 >= query.size()) return 0;
  return query[offset - 0x10];
}

int CfiChipModel::Read(std::uint32_t offset, int width, std::uint32_t* value) {
  *value = 0;
  for (int i = 0; i < width; ++i) {
    std::uint32_t address = 0;
    int lane = 0;
    Locate(offset + static_cast<std::uint32_t>(i), &address, &lane);
    // What stays for array mode: every driven lane reads as erased flash.
    std::uint8_t b = 0xFF;
    if (lane < 0) {
      b = 0x00;  // an undriven lane
    } else if (mode == 2) {
      // In byte mode two neighbouring bytes show the same entry: addresses 0x20 and 0x21 both give
      // offset 0x10.
      const std::uint32_t o = wiring_ == kByteMode ? address / 2 : address;
      b = lane == 0 ? QueryByte(o & 0xFF) : 0x00;
    } else if (mode == 1) {
      const std::uint32_t o = (wiring_ == kByteMode ? address / 2 : address) & 0xFF;
      b = lane != 0 ? 0x00 : o == 0 ? part_.manufacturer : o == 1 ? part_.device : 0x00;
    }
    *value |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  return 1;
}

void CfiChipModel::Command(std::uint32_t address, std::uint8_t value) {
  // Either reset value works for both command sets and also abandons a half-done unlock.
  if (value == 0xF0 || value == 0xFF) {
    mode = 0;
    unlock_ = 0;
    return;
  }
  // These parts need no unlock and take the command at any address; other values leave the mode as
  // it is.
  if (!part_.amd) {
    if (value == 0x98) {
      mode = 2;
      ++queryEntries;
    } else if (value == 0x90) {
      mode = 1;
    }
    return;
  }
  // AMD: word addresses of the commands (byte mode doubles them).
  const std::uint32_t a = (wiring_ == kByteMode ? address / 2 : address) & 0x7FF;
  // Halving the address makes 0xAA and 0xAB both look like 0x55, so the query command also
  // requires the even one in byte mode.
  const bool exact = wiring_ != kByteMode || (address & 1) == 0 || value != 0x98;
  if (value == 0x98 && a == 0x55 && exact) {
    mode = 2;
    ++queryEntries;
    unlock_ = 0;
    return;
  }
  // Each step needs its own value and address in order, and anything else starts over. In byte
  // mode the sequence is 0xAA at 0xAAA, 0x55 at 0x554, 0x90 at 0xAAA.
  if (unlock_ == 0 && value == 0xAA && a == 0x555) unlock_ = 1;
  else if (unlock_ == 1 && value == 0x55 && a == 0x2AA) unlock_ = 2;
  else if (unlock_ == 2 && value == 0x90 && a == 0x555) {
    mode = 1;
    unlock_ = 0;
  } else {
    unlock_ = 0;
  }
}

// The bytes go in from the lowest up, each as a command of its own if it falls on lane 0. In byte
// mode a 16-bit write of 0x0098 at 0xAA enters the query with its first byte; the 0x00 at 0xAB
// then only clears the unlock progress.
int CfiChipModel::Write(std::uint32_t offset, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) {
    std::uint32_t address = 0;
    int lane = 0;
    Locate(offset + static_cast<std::uint32_t>(i), &address, &lane);
    if (lane == 0) Command(address, static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return 1;
}
