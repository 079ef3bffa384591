// The probe module of the emulated debug box (module type 0x50 on the
// module bus), written from the module's message tables alone.  Its
// messages come on link channel 24 by their codes:
//
// - 1 memory size and 2 module type: the variant (65536, 131072 or 262144
//   records; the large-memory and SOC bits);
// - 10 read sample memory: from the start address, the records the lane
//   word asks for (the data bytes whose bit is clear, ascending, then the
//   three delta bytes and the flag byte), plain or packed column by column
//   (sub-code 1);
// - 11 write sample memory: byte k of the payload fills the eight sample
//   bytes of record offset + k (what the memory test reads back);
// - 12 PLD load, 20 set-up, 22 trigger counters, 40 trigger memory, 41
//   program data, 50 control, 56 and 57 module memory, 70 and 71 the pulse
//   generator: kept as they came (the blocks of 20 and 50 from byte 144);
// - 21 status: the state, the record counter and the rest of the reply
//   from the fields below.
//
// The sample memory is written in ascending addresses; the next record
// goes to the address of the record counter (modulo the memory), so the
// newest record lies at counter - 1.  The box emulator answers under its
// lock: set fields and read the log while holding it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct EmuMessage;

class ProbeEmulator {
 public:
  bool present = true;
  // The variant: 65536, 131072 or 262144 records; the large-memory bit
  // and the SOC bit.
  std::uint32_t records = 65536;
  bool largeBit = false;
  bool soc = false;
  // The status every answer carries (1 done) and, for the PLD load, a
  // status of its own.
  std::uint8_t status = 1;
  std::uint8_t pldStatus = 1;

  // One record of the sample memory.
  struct Record {
    std::array<std::uint8_t, 8> sample{};
    std::uint32_t delta = 0;  // ticks since the older record, less one (24 bits)
    std::uint8_t flags = 0;
  };
  std::vector<Record> memory;  // sized to records by Resize
  std::uint32_t counter = 0;   // records written since the start
  bool full = false;
  // Appends a record at the counter's address.
  void Write(const Record& record);
  void Resize();

  // The recording state the control messages leave and the status reports:
  // 0 stopped, 1 armed, 2 break, 3 triggered.
  std::uint8_t state = 0;
  std::array<std::uint8_t, 2> activityFlags{};
  std::uint64_t activity = 0;
  std::uint64_t levels = 0;
  std::uint32_t eventCounter = 0xFFFFFF;
  std::uint32_t delayCounter = 0x80000000u;
  std::uint32_t preDelayCounter = 0x80000000u;
  std::uint64_t timestamp = 0;  // units of 100 ns (48 bits)
  std::uint8_t pipeline = 0;
  std::uint8_t programLevel = 0;
  std::array<std::uint32_t, 6> counters{};
  // Records the module writes before each status reply while armed (a
  // running recording).
  std::uint32_t recordsPerStatus = 0;
  // The records the module writes, oldest first, as soon as it is armed
  // (the recording of a run; kept for every arming).
  std::vector<Record> armRecording;
  // The length of the status payload (72 is the whole reply).
  std::uint16_t statusLength = 72;

  // What came.
  struct Entry {
    std::uint8_t code = 0;
    std::uint8_t sub = 0;
    std::uint8_t mode = 0;
    std::array<std::uint32_t, 3> words{};  // 16, 20, 24
    std::vector<std::uint8_t> payload;     // from byte 144, as long as it was sent
  };
  std::vector<Entry> log;
  std::vector<std::uint8_t> Codes() const;
  // The payload of the last message of that code (empty when none came).
  std::vector<std::uint8_t> LastPayload(std::uint8_t code) const;
  const Entry* Last(std::uint8_t code) const;
  // The images of the PLD chunks put together.
  std::vector<std::uint8_t> pld;
  std::map<std::uint32_t, std::uint8_t> moduleMemory;
  // Bits that every sample byte read back has set (a faulty memory).
  std::uint8_t stuckBits = 0;
  // Runs before each read of the sample memory is answered (a read that
  // takes time: the test advances its clock).
  std::function<void()> onRead;

  // Packs rows of rowBytes bytes column by column as the packed upload
  // does.
  static std::vector<std::uint8_t> PackColumns(const std::vector<std::uint8_t>& rows, int rowBytes);

  // Answers a message of channel 24 when it is the module's; false for
  // every other message.
  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);
  // A code of the module (the pattern generator's codes are not).
  static bool Handles(std::uint8_t code);

 private:
  void Read(EmuMessage& m);
  void Status(EmuMessage& m);
};
