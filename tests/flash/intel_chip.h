// A model of x8 Intel command-set flash chips with a status register on the
// simulator's bus (several side by side on a wider bus): word and buffered
// program, block and chip erase with their time on the clock it is given,
// block lock and unlock, the identifier mode with the lock state.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "simul/simul.h"

class IntelChipBank : public SimulBusDevice {
 public:
  IntelChipBank(std::uint32_t chipSize, int chips, std::uint32_t blockSize, std::function<std::uint32_t()> clockMs);
  ~IntelChipBank() override;
  void Attach(std::uint32_t start);

  int Read(std::uint32_t offset, int width, std::uint32_t* value) override;
  int Write(std::uint32_t offset, int width, std::uint32_t value) override;

  enum Mode {
    kReadArray, kReadStatus, kProgramSetup, kEraseSetup, kLockSetup, kIdentifier, kBufferCount, kBufferData,
    kBufferConfirm, kChipEraseSetup
  };
  struct Chip {
    std::vector<std::uint8_t> array;
    std::vector<bool> locked;  // per block
    Mode mode = kReadArray;
    std::uint8_t status = 0x80;
    bool busy = false;
    std::uint32_t busyUntil = 0;
    std::int64_t eraseBlock = -1;
    int erases = 0;
    int programs = 0;
    std::vector<std::uint8_t> commands;  // every command byte received
    int bufferLeft = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> buffer;
    std::vector<int> bufferBlocks;  // bytes per confirmed buffer block
    int chipErases = 0;
  };
  std::vector<Chip> chips;
  std::uint32_t eraseMs = 20;
  // Where the identifier mode shows the block's lock state (bytes above the
  // block start).
  std::uint32_t lockStateOffset = 2;

 private:
  void WriteByte(Chip& c, std::uint32_t address, std::uint8_t value);
  std::uint8_t ReadByte(Chip& c, std::uint32_t address);
  std::uint32_t blockSize_;
  std::function<std::uint32_t()> clock_;
  bool attached_ = false;
};
