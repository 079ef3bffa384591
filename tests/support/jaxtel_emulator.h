// The Jaxtel probe of the emulated debug box, written from the probe's
// message tables alone.  Its messages come on the box's message channel:
//
// - 101, the probe command: the sub-code is the command (0 stop, 1 arm from
//   a hook, 2 trigger, 3 break, 4 initialise, 5 arm, 32 configuration only;
//   0x80 added with auto-arm) and the payload the 68-byte configuration
//   block; sub-code 48 writes the analog front end;
// - 102, the status: sub-code 0 the 66-byte status, 1 the live sample (3
//   bytes), 48 the analog identification (1 byte);
// - 100, the upload: sub-code 1, the first record index at 16 and the count
//   (1024) at 24; the answer holds the block's nine byte lanes, lane 0
//   first, run-length coded.
//
// The box emulator answers with it under its lock: set options and read the
// log while holding it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

struct EmuMessage;

class JaxtelEmulator {
 public:
  static constexpr std::size_t kConfigSize = 68;
  static constexpr std::size_t kRecordBytes = 9;
  using Record = std::array<std::uint8_t, kRecordBytes>;

  // Off by default: the port analyzer's module answers the same codes.
  bool present = false;
  std::uint8_t status = 1;  // of every answer

  // The last configuration block and command taken.
  std::array<std::uint8_t, kConfigSize> configuration{};
  std::vector<std::uint8_t> commands;  // the sub-codes of message 101, in order

  // The status reply.
  std::uint32_t written = 0;
  bool largeMemory = false;
  bool triggered = false;
  std::uint8_t state = 0;
  std::uint8_t activity = 0;
  bool analogPresent = false;
  std::uint8_t analogId = 0xAA;
  std::uint32_t counted = 0;
  std::int32_t delayDone = 0;
  std::int32_t preDelayDone = 0;
  std::uint64_t triggerSample = 0;
  std::array<std::uint8_t, 3> live{};

  // The memory, record index 0 first: channels 0 to 15 in bytes 0 and 1,
  // channel 16 in byte 2, the 48-bit sample number in bytes 3 to 8.
  std::vector<Record> memory;
  // What an arm (commands 1 and 5) puts in the memory and reports: the
  // records and the delay done; empty: the memory stays.
  std::vector<Record> armRecording;
  std::int32_t armDelayDone = 0;
  // Coded lanes put in place of those of the memory, by a block's first index.
  std::map<std::uint32_t, std::vector<std::uint8_t>> codedBlocks;
  // The writes to the analog front end (sub-code 48 of message 101): the
  // address (word 16) and the bytes (count in word 24), in order.
  struct FrontEndWrite {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const FrontEndWrite&) const = default;
  };
  std::vector<FrontEndWrite> frontEnd;
  // The first index of every upload request, in order.
  std::vector<std::uint32_t> uploads;

  static Record MakeRecord(std::uint32_t channels, std::uint64_t sample);
  // The run-length code of nine lanes of 1024 records each.
  static std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& lanes);

  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);

 private:
  void Status(EmuMessage& m);
  void Upload(EmuMessage& m);
};
