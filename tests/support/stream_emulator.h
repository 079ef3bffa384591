// The streaming-analyzer module of the emulated debug box, written from the
// module's message tables alone.  Its messages come on the box's message
// channel by their codes:
//
// - 105 (memory blocks), 106 (control items) and 107 (status) belong to
//   the recording (tests/support/stream_emulator.cpp);
// - 108, the exchange of PIPE mode (tests/support/stream_emulator_pipe.cpp):
//   sub-code 0 takes the host's block (parameter word 0 its length, the
//   payload the bytes) and answers with the credit, the bytes still waiting
//   and as many stream bytes as parameter word 1 asks for; sub-code 0x80
//   sends up to parameter word 1 blocks of 8192 stream bytes as WARP
//   packets on the stream channel (block word: the block number, bit 30 on
//   the last block of the data), sub-code 0x40 the blocks of the last burst
//   that parameter word 1 names again.  Packets can be lost on request.
//
// The box emulator answers with it under its lock: set options and read the
// log while holding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct EmuMessage;

class StreamEmulator {
 public:
  // The module answers at all.
  bool present = true;

  // ---- The recording (tests/support/stream_emulator.cpp) ----
  // The memory of trace words, oldest first, and its size as the geometry
  // (107, sub-code 2) reports it with the port variant.
  std::vector<std::uint32_t> memory;
  std::uint32_t memoryWords = 0x10000;
  std::uint32_t portVariant = 0;
  // The status (107, sub-code 0): the module's state byte, the words
  // written, the wrap flag and the words waiting (PIPE).  Arm sets state 1,
  // stop 0, disable 4; initialise empties the memory.
  std::uint8_t state = 4;
  std::uint32_t written = 0;
  bool wrapped = false;
  std::uint32_t waiting = 0;
  // Replies put in place of the right ones: a status reply length, a memory
  // block reply length (0: the right one), the status of control items and
  // of the other recording messages (1 done).
  std::uint16_t statusReplyLength = 0;
  std::uint16_t blockReplyLength = 0;
  std::uint8_t controlStatus = 1;
  std::uint8_t recordingStatus = 1;
  // The clock the clock detection reports (item 38).
  std::uint32_t detectedClock = 0;
  // Every control item taken: its selector, parameter words and payload.
  struct Control {
    std::uint8_t selector = 0;
    std::uint32_t words[4] = {};
    std::vector<std::uint8_t> payload;
  };
  std::vector<Control> controls;
  // The selectors of the control items, in order.
  std::vector<std::uint8_t> Selectors() const;
  // The first word of every memory block asked for.
  std::vector<std::uint32_t> blockRequests;
  // The FPGA image the load items carried, joined by their offsets.
  std::vector<std::uint8_t> fpga;
  // Records a recording: the words oldest first, the count written.
  void Record(const std::vector<std::uint32_t>& oldestFirst);

  // ---- PIPE mode (tests/support/stream_emulator_pipe.cpp) ----
  // The stream bytes the module still holds, sent from the front; every
  // byte sent is appended to `sent` (in the order of the stream).
  std::deque<std::uint8_t> stream;
  std::vector<std::uint8_t> sent;
  // The credit each exchange reply grants: bytes the host may send in the
  // next exchange.
  std::uint32_t credit = 0x3000;
  // What the host sent: its blocks joined, their lengths, and the bytes of
  // blocks that came past the credit granted before them.
  std::vector<std::uint8_t> received;
  std::vector<std::uint32_t> blockLengths;
  std::uint32_t overCredit = 0;
  // Per exchange: the bytes asked (parameter word 1) and the wait field.
  std::vector<std::uint32_t> asked;
  std::vector<std::uint16_t> waits;
  // WARP: the block counts asked for, the masks of the repeats; the next
  // n packets are lost, and every k-th packet (0: none).
  std::vector<std::uint32_t> warpCounts;
  std::vector<std::uint32_t> repeatMasks;
  int dropWarpPackets = 0;
  int dropEveryWarpPacket = 0;
  // The next n bursts of more than one block send, right behind block 0, a
  // copy of it with its bytes inverted: a packet for a block that arrived
  // already.
  int strayBlocks = 0;
  int warpPackets = 0;  // made so far, lost ones included
  // The status of every exchange answer (1 done).
  std::uint8_t exchangeStatus = 1;

  // Answers a message of the box's message channel when it is the
  // module's; false for every other message.
  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);

  // The stream packets the last answers made, to be sent after their reply
  // (lost ones keep their place in the stream).
  struct StreamPacket {
    std::vector<std::uint8_t> data;
    bool lost = false;
  };
  std::vector<StreamPacket> TakeStreamPackets();

 private:
  bool AnswerRecording(EmuMessage& m, std::uint32_t sendLength);
  void ControlItem(EmuMessage& m, std::uint32_t sendLength);
  void Status(EmuMessage& m);
  void MemoryBlock(EmuMessage& m);
  bool AnswerPipe(EmuMessage& m, std::uint32_t sendLength);
  void Exchange(EmuMessage& m, std::uint32_t sendLength);
  void Warp(EmuMessage& m);
  void WarpRepeat(EmuMessage& m);
  void Queue(std::vector<std::uint8_t> packet);
  std::uint32_t granted_ = 0x3000;  // the credit of the last answer
  std::vector<std::vector<std::uint8_t>> lastBurst_;
  std::vector<StreamPacket> packets_;
};
