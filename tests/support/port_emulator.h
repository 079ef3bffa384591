// The port-analyzer module of the emulated debug box, written from the
// module's message tables alone.  Its messages come on the box's message
// channel by their codes:
//
// - 101, the control message: operation 255 (byte 16) carries the whole
//   set-up (216 bytes from the start of the message), the others (0 SLAVE,
//   1 OFF, 2 ARM, 3 TRIGGER, 4 BREAK, 5 INIT) 17 bytes; the module keeps the
//   last set-up, follows the operations with its state and answers the
//   set-up with the values in effect (those it was sent, or those a test
//   puts in their place);
// - 100 (upload) and 102 (status) belong to the recording
//   (tests/support/port_emulator_upload.cpp): the status reports the
//   recording's count, state and levels; an upload request (sub-code 1,
//   first memory index at 16, count at 20) is answered with the records
//   run-length coded column by column.
//
// Every message taken is logged.  The box emulator answers with it under
// its lock: set options and read the log while holding it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

struct EmuMessage;

class PortEmulator {
 public:
  static constexpr std::size_t kConfigLength = 216;

  // The module answers at all (a box without it leaves its codes to the
  // controller).
  bool present = true;
  // The status of every answer to the control message (1 done).
  std::uint8_t controlStatus = 1;
  // Bytes of the set-up answer put in place of those sent (by offset from
  // the start of the message): the values the module puts into effect.
  std::map<std::size_t, std::uint8_t> inEffect;

  // The hardware state kind the operations leave: 1 off, 2 armed,
  // 3 triggered, 4 stopped; 0 in SLAVE state.
  std::uint8_t state = 1;
  // The last set-up taken (216 bytes from the start of the message) and
  // how many came.
  std::array<std::uint8_t, kConfigLength> configuration{};
  int configurations = 0;

  struct Entry {
    std::uint8_t code = 0;
    std::uint8_t operation = 0;       // byte 16
    std::vector<std::uint8_t> bytes;  // from the start of the message, as long as it was sent
  };
  std::vector<Entry> log;
  // The operations of the control messages, in order.
  std::vector<std::uint8_t> Operations() const;

  // Answers a message of the box's message channel when it is the
  // module's; false for every other message.
  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);

  // ---- The recording (tests/support/port_emulator_upload.cpp) ----
  // The memory of 16-byte records, memory index 0 the newest; depth is
  // what the status reports.
  using Sample = std::array<std::uint8_t, 16>;
  std::vector<Sample> memory;
  std::uint32_t depth = 65536;
  // The status reply: records written, wrapped flag, stop and trigger
  // position (-1: a reply without the trigger position, 48 bytes), the
  // sticky bits it reports once, the current levels, the trigger count
  // reached and the delay in effect.
  std::uint32_t written = 0;
  bool wrapped = false;
  std::uint32_t stopPosition = 0;
  std::int32_t triggerPosition = -1;
  std::uint8_t statusBits = 0;
  std::uint8_t activity = 0;
  std::array<std::uint32_t, 2> levels{};
  std::uint64_t changes = 0;
  std::uint32_t triggerCount = 0;
  std::uint32_t delayPercent = 0;
  std::uint64_t delayTime = 0;
  // The status of the answers to status and upload messages (1 done), and
  // a status reply length put in place of the right one (0: the right one).
  std::uint8_t recordingStatus = 1;
  std::uint16_t statusReplyLength = 0;
  // The packed payload bytes the upload answers carried.
  std::uint64_t uploadedBytes = 0;
  // The memory of a recording, given oldest first (as the samples were
  // taken): the newest goes to memory index 0; written becomes the count.
  void Record(const std::vector<Sample>& oldestFirst);
  // The first memory index of every upload request, in order.
  std::vector<std::uint32_t> Uploads() const;

 private:
  void Control(EmuMessage& m, std::uint32_t sendLength);
  void Status(EmuMessage& m);
  void Upload(EmuMessage& m);
  // The coded blocks of the memory by their first index (Record clears it).
  std::map<std::uint32_t, std::vector<std::uint8_t>> codedBlocks_;
};
