// A fake debug controller: it keeps a controller memory and a target memory
// and answers the messages of the message queue as the hardware would: the
// loader's commands of the controller boot (read, write, control steps,
// start record, self test), the firmware's load and verify messages, the
// memory-mapper image, the package-tree exchange, and the target's memory
// reads and writes, status and system messages.  It can be told to corrupt
// what it stores.  Tests register it as a back-end of the message queue;
// the loopback box emulator answers the module messages it receives with it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/box_emulator_jtag.h"

struct EmuMessage;

class FakeController {
 public:
  std::map<std::uint32_t, std::uint8_t> memory;  // controller memory (codes 210, 211)
  std::vector<std::uint8_t> codes;
  std::vector<std::vector<std::uint8_t>> pollingSettings;  // message 58 sub-code 0, its 37 bytes
  int corruptReads = 0;  // read-backs of written records that come back damaged
  bool selfTestFails = false;
  std::uint8_t startResult = 0;  // byte 0 of the start record once started
  std::uint32_t loaded = 0;      // firmware bytes taken by command 2
  std::uint32_t largestPiece = 0;
  std::uint32_t wrongSums = 0;
  bool started = false;
  int firstRecordReads = 0;  // read-backs of the first record of the first-stage list
  // The memory-mapper image blocks (message 12): offset, length, data.
  struct Block {
    std::uint32_t offset, length;
    std::vector<std::uint8_t> data;
  };
  std::vector<Block> mapperBlocks;
  std::uint8_t mapperStatus = 1;
  // The package-tree exchange (message 69): what was asked and the answer.
  std::vector<std::uint8_t> packageRequest;
  std::vector<std::uint8_t> packageAnswer;
  std::uint8_t packageStatus = 1;
  // On-chip trace: the ring state word answered to the status message (65,
  // sub-code 2), the trace-control words received (66, sub-code 2), and the
  // on-chip trace memory, read as target memory of its access class.
  std::uint32_t onchipStatus = 0;
  std::vector<std::uint32_t> traceControlWords;
  std::vector<std::uint8_t> onchipMemory;
  std::vector<std::uint32_t> onchipReads;  // the offsets read
  std::uint8_t onchipReadStatus = 1;
  // The JTAG lines and pulse outputs (messages 9, 66/0x20, 110, 112).
  LoopbackTap tap;

  // The core dump (tests/support/box_emulator_core.cpp): command 215 makes
  // the controller show "CORE" at 0x4014 when showsCore is set; "core"
  // written there is answered by clearing it when clearsCore is set; the
  // first coreBlocks reads of the high memory (command 3) answer, later ones
  // fail.  A read of controller memory at shortReadAt answers half the bytes.
  bool showsCore = false;
  bool clearsCore = true;
  std::uint32_t coreBlocks = 0;
  std::uint32_t coreBlocksRead = 0;
  std::uint32_t shortReadAt = 0xFFFFFFFFu;
  // The answers of tests/support/box_emulator_core.cpp; false: not one of them.
  bool AnswerBoxServices(EmuMessage& m, std::uint32_t lengthWord);

  // The emulator back-end of the alternate SYStem set: the mode messages
  // (code 1) as they came, and the emulation-memory reply (code 25): its
  // 16-byte records, memory kind (header byte 9) and access time (byte 8).
  struct ModeMessage {
    std::uint8_t sub = 0, byte10 = 0;
    std::vector<std::uint8_t> record;  // the 40-byte settings record
  };
  std::vector<ModeMessage> modeMessages;
  std::vector<std::uint8_t> emulationRam;
  std::uint8_t emulationRamKind = 0;
  std::uint8_t emulationRamNs = 0;

  // The analyzer controller on the second channel: the answer to its status
  // poll (code 2 without data, from reply byte 144 on) and the polls asked
  // for before the answer comes.
  std::vector<std::uint8_t> auxStatusReply;
  int auxPollsBeforeAnswer = 0;
  int auxPolls = 0;
  // The byte sums of the code blocks loaded (code 2), by address: a verify
  // message (code 6) that comes without the data is checked against them.
  std::map<std::uint32_t, std::uint32_t> loadedSums;
  // The box's non-volatile memory (code 57).
  std::map<std::uint32_t, std::uint8_t> boxFlash;

  // The target's memory from targetBase (codes 10 and 11); outside it a
  // read gives TargetPattern of the address.
  std::vector<std::uint8_t> target = std::vector<std::uint8_t>(1u << 21);
  std::uint32_t targetBase = 0;
  // A target that runs and stops: once set (0 stopped, 1 running), a go
  // (codes 34 and 44) makes it run, a break (45) and a step (41) leave it
  // stopped, and the status poll (code 2 without data) answers its state
  // byte.  -1: the poll answers nothing and the run state stays the host's.
  int running = -1;
  int starts = 0, breaks = 0;
  FakeController();
  static std::uint8_t TargetPattern(std::uint32_t address);
  std::uint8_t TargetAt(std::uint32_t address) const;

  // The back-end entry of the message queue (answers through current).
  static FakeController* current;
  static int Execute(EmuMessage& m, std::uint32_t lengthWord, std::int32_t headerParameter);

  // Answers one message in place: status byte, reply length and payload.
  void Answer(EmuMessage& m, std::uint32_t lengthWord);

  // ---- The box's internal buses (tests/support/box_emulator_bus.cpp) ----
  // The debug module's FPGA buses (messages 14 and 15, family 'F') and the
  // controller spaces FI and FM (codes 210 and 211 with spaces 49/50 and
  // 33/34, family 'A'; FC is the controller memory above), by sub-bus.
  std::map<std::uint64_t, std::uint8_t> busBytes;
  static std::uint64_t BusKey(char family, std::uint32_t kind, std::uint32_t address);
  std::uint8_t BusAt(char family, std::uint32_t kind, std::uint32_t address) const;
  void SetBus(char family, std::uint32_t kind, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  bool busReadsZero = false;    // every bus read answers 0 (a bus that holds nothing)
  std::uint32_t busShortBy = 0;  // read replies hold this many bytes fewer than asked
  std::uint8_t busStatus = 1;   // the status of the bus messages
  // The event counter's input of emulator-class systems (message 22): the
  // index (sub-code) and prescale (byte 10) of each request, and the status
  // answered.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> counterInputs;
  std::uint8_t counterInputStatus = 1;
  struct BusAccess {
    std::uint8_t code = 0;
    std::uint32_t address = 0, kind = 0, length = 0, width = 0;
  };
  std::vector<BusAccess> busAccesses;  // messages 14 and 15, and 210/211 in the FI and FM spaces
  // The diagnostic request (message 3, sub-code 1): the four words asked,
  // the two result words answered.
  std::vector<std::vector<std::uint32_t>> diagRequests;
  std::uint32_t diagResult[2] = {};
  // The JTAG shifts of the debug module (message 66, sub-codes 16 and 17),
  // of the trace pod (119) and of modules on the second controller (212,
  // 213), and the trace pod's device records (119, sub-codes 1 and 4).  A
  // shift with read-back answers the complement of the bytes sent.
  struct JtagShift {
    std::uint8_t code = 0, sub = 0;
    std::uint32_t target = 0, value = 0, length = 0;
    std::vector<std::uint8_t> data;
  };
  std::vector<JtagShift> jtagShifts;
  // Answers the messages above; false for every other message.
  bool AnswerBus(EmuMessage& m, std::uint32_t lengthWord);

  // ---- The bus snooper (message 85, tests/support/box_emulator_snoop.cpp) ----
  // Answers only when present.  Ranges come in blocks (sub-codes 16, 2 or
  // 18, 1) and are kept by their index; the counters of a read (3, 19) are
  // packed with run-length groups, or the next queued raw payload answers.
  struct BusSnooper {
    bool present = false;
    bool loading = false;
    bool on = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // index i: range i + 1
    std::vector<std::uint32_t> counters;                          // index i: range i + 1
    struct Message {
      std::uint8_t sub = 0;
      std::uint32_t first = 0, count = 0, length = 0;
    };
    std::vector<Message> log;
    std::deque<std::vector<std::uint8_t>> rawReplies;
  };
  BusSnooper snooper;
  bool AnswerSnooper(EmuMessage& m, std::uint32_t lengthWord);

  // ---- The mapping hardware (message 21, tests/support/box_emulator_rom.cpp) ----
  // Every request as it came (its first 36 bytes) and decoded.  The
  // hardware maps RAM in blocks of ramBlock bytes (0: any range): a request
  // that does not begin or end on a block is answered with the block
  // bounds.  refuseSub refuses that sub-code (access word 0 and
  // mappingStatus).
  struct MappingRequest {
    std::uint32_t sub = 0, start = 0, end = 0, access = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<MappingRequest> mappingRequests;
  std::uint32_t ramBlock = 0;
  int refuseSub = -1;
  std::uint8_t mappingStatus = 1;
  bool AnswerMapping(EmuMessage& m);
};
