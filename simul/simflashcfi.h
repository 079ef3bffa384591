// A flash device that answers the Common Flash Interface query on the
// simulator's bus, with the query table of a real part: the AMD command set
// (query entry at word address 0x55, autoselect after the unlock cycles) or
// the Intel one (query and identifier commands at any address), as an x8
// device, an x16 device or an x16/x8 device in byte mode, on a bus of its
// own width or on the low lane of a wider bus, optionally with its byte
// lanes swapped.  The array reads as erased; only the query, the
// identifiers and the commands that switch between them are modelled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simul/simul.h"

struct CfiPartTable {
  const char* name;
  bool amd;                        // AMD command set, else Intel
  std::uint8_t manufacturer, device;
  std::vector<std::uint8_t> query;  // the bytes from offset 0x10 on
};

// Published query tables of a few parts.
const CfiPartTable& SIMUL_CfiAm29LV256M();  // AMD x16/x8, 32 MB, 32-byte write buffer
const CfiPartTable& SIMUL_CfiAm29LV081B();  // AMD x8, 1 MB
const CfiPartTable& SIMUL_Cfi28F128J3();    // Intel x16/x8, 16 MB, 32-byte write buffer
const CfiPartTable& SIMUL_Cfi28F320C3B();   // Intel x16 boot block, 4 MB, bottom boot

class CfiChipModel : public SimulBusDevice {
 public:
  enum Wiring {
    kNative,    // the device's own width on a bus as wide
    kByteMode,  // an x16/x8 device in byte mode on a byte bus
    kLowLane,   // an x8 device on the low byte lane of a 16-bit bus
  };
  CfiChipModel(const CfiPartTable& part, std::uint32_t deviceWidth, Wiring wiring, bool swapLanes = false);
  ~CfiChipModel() override;
  void Attach(std::uint32_t start, std::uint32_t size);

  int Read(std::uint32_t offset, int width, std::uint32_t* value) override;
  int Write(std::uint32_t offset, int width, std::uint32_t value) override;

  // The board inverts byte address bit 1 (A1) on its way to the device.
  bool addressLineInverted = false;
  int mode = 0;  // 0 read array, 1 autoselect, 2 query
  int queryEntries = 0;
  std::vector<std::uint8_t> query;  // the table in use (a test may change bytes)

 private:
  // The device address and the byte of the device's data bus of a bus byte
  // (-1: a lane the device does not drive).
  void Locate(std::uint32_t busByte, std::uint32_t* address, int* lane) const;
  std::uint8_t QueryByte(std::uint32_t offset) const;
  void Command(std::uint32_t address, std::uint8_t value);
  CfiPartTable part_;
  std::uint32_t width_;
  Wiring wiring_;
  bool swap_;
  int unlock_ = 0;
  bool attached_ = false;
};
