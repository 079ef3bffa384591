// Flash chip models on the simulator's bus: x8 chips of the AMD and of the
// Intel command set, several side by side on a wider bus (one byte lane
// each), and the flash devices that the simulator's section of the
// configuration file places on the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simul/simul.h"

// The records of a chip model that grow with its use keep at most this many
// of the latest entries.
inline constexpr std::size_t kSimulFlashHistory = 4096;
template <typename T>
void SIMUL_KeepRecent(std::vector<T>& records) {
  if (records.size() >= kSimulFlashHistory)
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kSimulFlashHistory / 2));
}

// A model of x8 AMD command-set flash chips on the simulator's bus, several
// side by side on a wider bus (one byte lane each): unlock cycles, sector and
// chip erase, word program, unlock bypass and the write buffer, with DQ7 data polling and
// erase and program times on the clock it is given; autoselect (identifiers
// and sector protection state), the CFI query and sector protection in the
// two ways of the query's protection scheme (5: the 0x60 sequence, 8: the
// unlocked 0xE0 command set).
class AmdChipBank : public SimulBusDevice {
 public:
  // chips side by side, each of chipSize bytes in sectors of sectorSize.
  AmdChipBank(std::uint32_t chipSize, int chips, std::uint32_t sectorSize, std::function<std::uint32_t()> clockMs);
  ~AmdChipBank() override;
  void Attach(std::uint32_t start);

  int Read(std::uint32_t offset, int width, std::uint32_t* value) override;
  int Write(std::uint32_t offset, int width, std::uint32_t value) override;

  struct Chip {
    std::vector<std::uint8_t> array;
    int state = 0;
    bool bypass = false;
    bool busy = false;
    std::uint32_t busyUntil = 0;
    std::uint8_t busyData = 0;       // the value DQ7 goes to
    std::int64_t eraseSector = -1;   // -2 the whole chip
    int chipErases = 0;
    int sectorErases = 0;
    int programs = 0;
    // Write buffer: the words still to come and those received.
    int bufferLeft = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> buffer;
    int bufferPrograms = 0;
    std::vector<int> bufferBlocks;  // bytes per confirmed block (the latest kSimulFlashHistory)
    int mode = 0;                   // reads: 0 the array, 1 autoselect, 2 the CFI query
    std::uint32_t protectAt = 0;    // the sector address of a protection sequence
    std::vector<bool> protectedSectors;
    int protectionCommands = 0;     // completed protection sequences
  };
  std::vector<Chip> chips;
  std::uint32_t eraseMs = 20;
  // The chip addresses of the unlock cycles (0xAAA and 0x554 for a chip
  // with short unlock addresses on a byte bus).
  std::uint32_t unlock1 = 0x5555;
  std::uint32_t unlock2 = 0x2AAA;
  bool neverFinish = false;  // an erase that never completes (and never sets DQ5)
  std::uint8_t manufacturer = 0x01;
  std::uint8_t device = 0x7E;
  bool answersQuery = true;
  std::uint8_t protectionScheme = 5;  // in the primary vendor table

 private:
  void WriteByte(Chip& c, std::uint32_t address, std::uint8_t value);
  std::uint8_t ReadByte(Chip& c, std::uint32_t address);
  std::uint8_t QueryByte(std::uint32_t offset) const;
  // Chip addresses per CFI or autoselect offset: 2 for chips on byte
  // addresses with the doubled unlock addresses.
  std::uint32_t Step() const { return unlock1 == 0xAAA ? 2 : 1; }
  // A command address matches on the chip's word address.
  bool Is(std::uint32_t address, std::uint32_t want) const { return address / Step() == want / Step(); }
  std::size_t SectorOf(const Chip& c, std::uint32_t address) const {
    return (address % c.array.size()) / sectorSize_;
  }
  std::uint32_t sectorSize_;
  std::function<std::uint32_t()> clock_;
  bool attached_ = false;
};

// A model of x8 Intel command-set flash chips with a status register on the
// simulator's bus (several side by side on a wider bus): word and buffered
// program, block and chip erase with their time on the clock it is given,
// block lock and unlock, the identifier mode with the lock state.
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
    std::vector<std::uint8_t> commands;  // the command bytes received (the latest kSimulFlashHistory)
    int bufferLeft = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> buffer;
    std::vector<int> bufferBlocks;  // bytes per confirmed buffer block (the latest kSimulFlashHistory)
    int bufferPrograms = 0;         // confirmed buffer blocks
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

// ---- Configured devices -------------------------------------------------------------
// A line of the simulator's section ("KEZ=SIM") of the configuration file
// that places a flash device on the bus:
//   FLASH=<AMD|INTEL> <base> <chip size> <sector size> [<chips>]
// numbers in hexadecimal (0x...) or decimal; <chips> x8 chips (1, 2 or 4)
// side by side on a bus as wide, each of <chip size> bytes (a power of two)
// in sectors of <sector size> bytes.  The device answers at base ..
// base + chips * chip size - 1 from then on; its contents start erased and
// outlast SYStem.Down and Up.
bool SIMUL_IsFlashLine(std::string_view line);
// Places the device of the line; empty when done, else what is wrong with it
// (nothing is placed then).
std::string SIMUL_ConfigureFlash(std::string_view line);

struct SimulFlashDevice {
  std::uint32_t base = 0;
  std::uint32_t size = 0;  // bytes on the bus
  std::unique_ptr<AmdChipBank> amd;      // one of the two
  std::unique_ptr<IntelChipBank> intel;
};
// The configured devices in the order of their lines.
const std::vector<SimulFlashDevice>& SIMUL_FlashDevices();
