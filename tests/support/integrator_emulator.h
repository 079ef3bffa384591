// The integrator module of the emulated debug box, written from the
// module's message tables alone, for both interface generations: the
// classic interface takes the requests on link channel 25 by their codes,
// the newer one as message 121 with the code in byte 9, the sub-code in
// byte 10 and the mode in byte 11.
//
// - 20 control and 50 setup: the 257-byte setup block kept as it came; the
//   setup modes move the recording state (0 off, 1/5 arm, 2 trigger, 3
//   break, 4 prepare; 16 added for triggering on go); setupReplies gives
//   the statuses of the next setup replies (then `status`);
// - 21 status: the reply from the fields below in the layout of the
//   generation; while armed, recordsPerStatus records are written before
//   each reply (the memory is full once depth records were written);
// - 22 levels: the level bytes and the two clocks (raw 0x7FFF / 250 per MHz,
//   a clock of 0 MHz answers as absent);
// - 24 PLL: the bit image of each side;
// - 12 PLD load (classic: sub-code 1 first, 2 middle, 4 last block; newer:
//   offset, total, block length and guard word, a request of length 0 ends
//   it): each block is checked for its order and length, a bad one is
//   refused with status 4 and counted in loadErrors;
// - 10 raw trace-RAM read (sub-code 0; newer interface: mode 0, records
//   of the first 20 bytes), 11 trace-RAM write (byte k of the
//   payload fills bytes 6-17 and 22-33 of record first + k), 56/57 module
//   memory, 1 FPGA start, 2 test start (newer: the depth), 23, 40-43 the
//   trigger program: kept as they came.
//
// The box emulator answers under its lock: set fields and read the log
// while holding it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

struct EmuMessage;

class IntegratorEmulator {
 public:
  bool present = false;
  bool newInterface = false;
  std::uint8_t status = 1;
  std::deque<std::uint8_t> setupReplies;  // statuses of the next setup (50) replies
  std::uint8_t pllStatus = 1;

  // Recording.
  std::uint8_t state = 0;       // 0 stopped, 1 armed, 2 break, 3 triggered
  std::uint32_t depth = 0x80000;
  std::uint32_t counter = 0;    // records written since arming
  bool full = false;
  std::uint32_t recordsPerStatus = 0;
  std::uint8_t activity = 0;
  std::uint64_t triggerTicks = 0;  // 40 bits, 4 ns
  std::uint16_t analogPresent = 0;
  std::uint32_t tcount = 0xFFFFFF;
  std::int32_t tpredelay = -1;
  std::int32_t tdelay = -1;
  std::uint64_t triggerTime = 0;   // classic: 48 bits, 100 ns; newer: record offset
  std::array<std::uint64_t, 3> timeCounters{};
  std::uint8_t counterState = 0;
  std::uint16_t statusLength = 80;

  // Levels and clocks of request 22.
  std::array<std::uint8_t, 52> levels{};
  std::array<std::int32_t, 2> clockMHz{};  // 0: no clock
  int levelReads = 0;
  // Called before each levels reply is built (a script may set `levels`).
  std::function<void(IntegratorEmulator&)> beforeLevels;

  // PLL images by side (payload bytes 1..), and the clock byte sent.
  std::array<std::vector<std::uint8_t>, 2> pll;
  std::array<std::uint8_t, 2> pllClock{};

  // Loads: the PLD images by target (classic), the streamed file (newer).
  std::array<std::vector<std::uint8_t>, 2> pld;
  std::array<bool, 2> pldComplete{};
  std::vector<std::uint8_t> streamed;
  bool streamComplete = false;
  int loadErrors = 0;
  std::uint32_t loadGuard = 0;  // the guard word of the first newer load request

  // The trace RAM of raw records (sparse) and bits that every record read
  // back has set (a faulty memory).
  std::map<std::uint32_t, std::array<std::uint8_t, 38>> ram;
  std::uint8_t stuckBits = 0;
  // Answers the reads of code 10 with other sub-codes or modes (the
  // streams of the upload); false leaves them unanswered (status 4).
  std::function<bool(EmuMessage& m, bool newer)> readStream;

  std::map<std::uint32_t, std::uint8_t> moduleMemory;

  // The count of the module's requests answered so far (read without the
  // lock, for a test clock that follows the exchange).
  std::atomic<std::uint32_t> answered{0};

  // What came, in order.
  struct Entry {
    std::uint8_t code = 0, sub = 0, mode = 0;
    std::array<std::uint32_t, 4> words{};  // 16, 20, 24, 28
    std::uint32_t length = 0;              // request length
    std::vector<std::uint8_t> payload;     // from byte 144, the request's length
  };
  std::vector<Entry> log;
  std::vector<std::uint8_t> Codes() const;
  const Entry* Last(std::uint8_t code) const;
  std::size_t Count(std::uint8_t code) const;
  // The setup blocks of code 50 with their modes, in order.
  std::vector<const Entry*> Setups() const;

  // Answers a message when it is the module's; false for every other one.
  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);

 private:
  void Status(EmuMessage& m, std::uint8_t* p);
  bool LoadBlock(const Entry& e, EmuMessage& m);
};
