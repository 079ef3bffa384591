// Chip models on the simulator's bus for the flash families without an
// embedded command set: 12-volt flash with quick-pulse programming and
// pulsed erase (28F256), page-write flash with its load window (AT29C), and
// the control registers of the on-chip flash modules (CMF, C3F).  Times run
// on the clock each model is given (microseconds), so that a test can give
// it a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "simul/simflash.h"
#include "simul/simul.h"

// x8 28F256-style chips side by side on the bus (one byte lane each).  The
// quick-pulse chip: 0x40 program setup, the data write starts a program
// pulse that the next write (0xC0 program verify) ends; 0x20 twice starts an
// erase pulse that the next write (0xA0 erase verify) ends; 0x00 read mode,
// 0xFF reset.  A pulse shorter than its time (10 us, 10 ms) does nothing.
// With `embedded` set the chip is the "A" part of the same family: 0x10 and
// the data program, 0x30 twice erases, 0x90 the identifier, both done at once.
class QuickPulseChipBank : public SimulBusDevice {
 public:
  QuickPulseChipBank(std::uint32_t chipSize, int chips, std::function<std::uint64_t()> clockUs);
  ~QuickPulseChipBank() override;
  void Attach(std::uint32_t start);

  int Read(std::uint32_t offset, int width, std::uint32_t* value) override;
  int Write(std::uint32_t offset, int width, std::uint32_t value) override;

  enum Mode { kRead, kProgramSetup, kProgramPulse, kProgramVerify, kEraseSetup, kErasePulse, kEraseVerify, kId };
  struct Chip {
    std::vector<std::uint8_t> array;
    std::vector<std::uint8_t> pulses;  // program pulses each byte has had since the last erase
    Mode mode = kRead;
    std::uint32_t latch = 0;
    std::uint8_t data = 0;
    std::uint64_t pulseStart = 0;
    int programPulses = 0;  // counted pulses (long enough)
    int erasePulses = 0;
    int erases = 0;                   // completed erases
    int erasesNotPreprogrammed = 0;   // erase pulses given while a byte was not 0x00
    bool neverVerifies = false;       // a chip whose bytes never take their data
    int pulsesPerByte = 1;            // program pulses a byte of this chip needs
    std::vector<std::uint8_t> writes;  // every byte written (the latest kSimulFlashHistory)
  };
  std::vector<Chip> chips;
  bool embedded = false;
  int pulsesPerErase = 1;    // erase pulses the chip needs
  std::uint32_t programPulseUs = 10;
  std::uint32_t erasePulseUs = 10000;
  // The least time the chips needed: the longest sum of counted pulse times of one chip.
  std::uint64_t MinimumProgramUs() const;
  std::uint64_t MinimumEraseUs() const;

 private:
  void WriteByte(Chip& c, std::uint32_t address, std::uint8_t value);
  std::uint8_t ReadByte(Chip& c, std::uint32_t address) const;
  std::function<std::uint64_t()> clock_;
  bool attached_ = false;
};

// x8 AT29C-style page-write chips side by side on the bus.  A write opens
// the load window of its page; every further write within 150 us loads
// another byte of it; when the window closes the page is written (bytes not
// loaded become 0xFF) and for pageWriteUs reads show the complement of bit 7
// of the last byte loaded (data polling).  Writes while the page is written
// are lost.
class PageWriteChipBank : public SimulBusDevice {
 public:
  PageWriteChipBank(std::uint32_t chipSize, int chips, std::uint32_t pageSize, std::function<std::uint64_t()> clockUs);
  ~PageWriteChipBank() override;
  void Attach(std::uint32_t start);

  int Read(std::uint32_t offset, int width, std::uint32_t* value) override;
  int Write(std::uint32_t offset, int width, std::uint32_t value) override;

  struct Chip {
    std::vector<std::uint8_t> array;
    bool loading = false;
    std::uint32_t page = 0;
    std::vector<std::int16_t> loaded;  // per byte of the page: -1 not loaded
    std::uint8_t last = 0;
    std::uint64_t lastWrite = 0;
    std::uint64_t busyUntil = 0;
    bool busy = false;
    int pageWrites = 0;
    int lostWrites = 0;     // written while busy
    int foreignWrites = 0;  // a write to another page inside the load window
    std::vector<int> pageLoads;  // bytes loaded per page write (the latest kSimulFlashHistory)
  };
  std::vector<Chip> chips;
  std::uint32_t windowUs = 150;
  std::uint32_t pageWriteUs = 10000;
  // The least time the chips needed: page writes of the busiest chip times the page time.
  std::uint64_t MinimumUs() const;

 private:
  void Settle(Chip& c, std::uint64_t now);
  std::uint32_t pageSize_;
  std::function<std::uint64_t()> clock_;
  bool attached_ = false;
};

// An on-chip flash module and the processor registers around it.  The
// internal memory map word at 0x9F8 gives the internal base (bits 1..3) and
// the part number (upper 16 bits); the word at 0x8C0 is a plain register.
// CMF: blocks of 32 KB at the internal base, the configuration register at
// `registers` (block lock bits 0xFF, unit u at 1 << (8 - u)) and the control
// register at `registers` + 8 (bit 2 erase mode, block select 0xFF00, unit u
// at 0x100 << (8 - u)).  C3F: the blocks of the C3F block table, register 0
// (lock bits), 4 and 8 (bit 2 erase, bit 1 select, bit 0 start with the
// erase-select bits 0x3FF00; bit 31 busy, bit 30 erase passed).
// Array writes program (bits go to 0) only in a selected, unlocked block
// outside erase mode; in erase mode a write to a selected block is the
// interlock write of the erase, which the routine (CMF) or the start bit
// (C3F) completes.  A read of the word at `timerRegister` (the routine's
// dummy run reads it) moves the clock that the model is given on by
// `dummyRunMs` through `advance`.
class FlashModuleModel : public SimulBusDevice {
 public:
  enum Kind { kCmf, kC3f };
  FlashModuleModel(Kind kind, std::uint32_t mapWord, std::uint32_t registers, std::uint32_t arraySize);
  ~FlashModuleModel() override;
  void Attach();

  int Read(std::uint32_t offset, int width, std::uint32_t* value) override;
  int Write(std::uint32_t offset, int width, std::uint32_t value) override;

  std::uint32_t Base() const { return ((mapWord >> 1) & 7u) << 21; }
  Kind kind;
  std::uint32_t mapWord;
  std::uint32_t registers;
  std::vector<std::uint8_t> array;
  std::uint32_t reg[4] = {};  // offsets 0, 4, 8 (CMF: configuration 0, control 8)
  std::uint32_t processor8c0 = 0;
  std::uint32_t erases = 0;
  std::uint32_t programs = 0;      // bytes programmed
  std::uint32_t refusedWrites = 0;  // array writes outside a selected, unlocked block
  std::uint32_t selectedDuringProgram = 0;  // control select bits at the last array program
  std::uint32_t dummyRunMs = 0;
  std::function<void(std::uint32_t)> advance;
  static constexpr std::uint32_t kTimerRegister = 0x9FC;

 private:
  bool ArrayOffset(std::uint32_t address, std::uint32_t* offset) const;
  std::uint32_t Selected(std::uint32_t offset) const;  // the select bit of the block at offset
  void EraseSelected();
  std::vector<std::unique_ptr<SimulBusDevice>> pieces_;
  bool attached_ = false;
};

// The C3F block table: offset from the internal base and size of unit 1..20.
struct SimulC3fBlock {
  std::uint32_t offset, size, select, reg4, reg0;
};
const SimulC3fBlock* SIMUL_C3fBlock(std::uint32_t unit);
