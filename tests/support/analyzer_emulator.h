// The analyzer hardware of the emulated debug box, written from the message
// tables of the analyzer alone:
//
// - the Glandover trace module on the module bus, one or two units (module
//   ids 19 to 23), reached on link channel 17 through the module select
//   mask of its position in the module list: per unit a trace RAM of depth
//   samples of 16 bytes, the write counter with its overflow flag, the
//   control bits (message 9), write and stop pointers (15, 16, 20), the
//   trigger delay (21), the preprocessor id (17), the adapter command bytes
//   and status (18, 19), the adapter blocks (12), trace RAM access in
//   5-byte units (13, 14) and the block read (11);
// - the Ombrelquin trace unit (OQ2) or the QORN analyzer on the second
//   message channel (messages 80 to 87): configuration block, queries,
//   buffer pointers, the last records and QORN blocks run-length coded
//   column by column.
//
// A test gives a unit the samples it "records"; they are written into the
// trace RAM when the adapter is switched off (control bit 7 back to 0), or
// when the test asks, from the write position on and wrapping as a Fifo.
// Every message taken is logged, a Glandover unit's with its reply.  The
// box emulator answers with it under its lock: set options and read the log
// while holding it.
//
// The sample maker turns bus cycles into samples in this processor's
// layout: bytes 0-3 the address, 4-7 the data word, 8-9 the control
// half-word (bits 0-3 byte lanes, bit 4 program fetch, bit 5 write), 10-13
// and bits 0-2 of byte 14 the Gray-coded 35-bit sample counter.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct EmuMessage;

using AnalyzerSample = std::array<std::uint8_t, 16>;

// One bus cycle the analyzer records.
struct AnalyzerCycle {
  enum class Kind : std::uint8_t { Fetch, Read, Write };
  Kind kind = Kind::Fetch;
  std::uint32_t address = 0;
  std::uint32_t data = 0;    // the data word; the opcode word of a fetch
  std::uint8_t lanes = 0xF;  // bit i: data byte i used
  std::int64_t time = 0;     // units of 1/12.8 ns; a multiple of the sample period reads back exactly
};

// The sample period of a module of that depth, in units of 1/12.8 ns.
std::int64_t ANAEMU_SamplePeriod(std::uint32_t depth);
// The trace RAM depth of a Glandover module id (0 for other ids).
std::uint32_t ANAEMU_ModuleDepth(std::uint8_t moduleId);
// Writes the 35-bit counter Gray-coded into bytes 10-13 and bits 0-2 of
// byte 14 of the sample (the other bits of byte 14 are kept).
void ANAEMU_SetGrayCounter(AnalyzerSample& sample, std::uint64_t counter);
// The sample of a cycle: its counter is time / period.
AnalyzerSample ANAEMU_MakeSample(const AnalyzerCycle& cycle, std::int64_t period);
std::vector<AnalyzerSample> ANAEMU_MakeSamples(const std::vector<AnalyzerCycle>& cycles, std::int64_t period);
// The word of a little-endian ELF32 file at a loaded address (the PT_LOAD
// segments); false when no segment holds all four bytes.
bool ANAEMU_ElfWord(const std::vector<std::uint8_t>& elf, std::uint32_t address, std::uint32_t* word);
// The fetch cycles of a PC list (one hexadecimal address a line, as QEMU's
// exec log gives them) with the opcode words from the ELF file: cycle i at
// time start + i x spacing.  Empty when a file cannot be read or a PC lies
// outside the program.
std::vector<AnalyzerCycle> ANAEMU_FetchCycles(const std::string& elfPath, const std::string& pcsPath,
                                              std::int64_t start, std::int64_t spacing);

// Run-length codes the columns of a QORN block the way the host's QORN
// reader decodes them: for each record byte i, the 128 values of byte i of
// the records, one control-byte stream through all columns (the current
// value carries over from column to column and starts at 0).
std::vector<std::uint8_t> ANAEMU_EncodeQornColumns(const std::vector<std::vector<std::uint8_t>>& records,
                                                   int recordLength);

// ---- OQ2 samples ----
// A sample of 20 bytes: words A (0-3), B (4-7), C (8-11), byte 12 zero,
// word D (13-16), the low 24 bits of the time word T (17-19); bytes 12-19
// are the 64-bit time value v, whose low byte is 0.
using Oq2Sample = std::array<std::uint8_t, 20>;
// The sample of a bus cycle: A the address, B the data word, C the control
// half-word (bits 0-3 byte lanes, bit 4 program fetch, bit 5 write), v the
// time (units of 1/12.8 ns) shifted left by shift (0 at 20 ns resolution,
// 1 at 10 ns, 2 at 5 ns) and then by 8.
Oq2Sample ANAEMU_Oq2Sample(const AnalyzerCycle& cycle, int shift);
std::vector<Oq2Sample> ANAEMU_Oq2Samples(const std::vector<AnalyzerCycle>& cycles, int shift);
// Packs samples into one block the way the unit stores it: the control
// byte 0x0F with the T word first and again whenever T changes, table hits
// (h & 3 = 0, 1, 2 for one, two or four bytes of D, table index h >> 2),
// misses (h & 3 = 3, the byte masks of A in h's high nibble, of B and C in
// a second byte, the D form in h & 0xC: 0 one byte, 4 two, 8 four).
std::vector<std::uint8_t> ANAEMU_PackOq2Block(const Oq2Sample* samples, std::size_t count);

class AnalyzerEmulator {
 public:
  static constexpr int kTraceUnit = 2;  // the unit number of the second-channel trace unit in the log

  // ---- The Glandover units ----
  struct Unit {
    std::uint8_t moduleId = 21;
    std::uint16_t moduleAddress = 0xFFFF;  // the module select mask its messages carry
    std::uint8_t preprocessorId = 0x25;    // message 17
    // What the unit records next (written when recording stops, or by
    // Record), and whether each recording writes the same list again.
    std::vector<AnalyzerSample> samples;
    bool replay = false;
    // The samples are written as soon as a recording starts (a target that
    // runs all the time), not only when it stops.
    bool recordAtStart = false;

    // Faults: the trace RAM bank (1, 2, 3 or 6) whose reads come back
    // different; the adapter never reports status 2; the next n block reads
    // fail with blockReadStatus (-1: every one); per message code, the most
    // payload bytes a reply holds.
    int failBank = 0;
    bool neverReady = false;
    int failBlockReads = 0;
    std::uint8_t blockReadStatus = 6;
    std::map<std::uint8_t, std::uint16_t> cutReply;
    // Per message code: the status the unit's messages of that code end
    // with, unanswered, while the unit records.
    std::map<std::uint8_t, std::uint8_t> failRecording;

    // The hardware.
    std::vector<AnalyzerSample> ram;   // depth samples (allocated at the first use)
    std::uint32_t writePosition = 0;   // the sample written next
    std::uint32_t stopPosition = 0;    // where a recording outside Fifo mode ends
    std::uint32_t recordStart = 0;     // the write position when recording started
    std::uint32_t writtenSinceStart = 0;
    bool overflow = false;             // the write position passed the top of the RAM
    bool recording = false;
    bool triggered = false;
    std::uint32_t control = 0;         // control bits (message 9)
    std::uint32_t triggerDelay = 0;    // message 21, P0 as sent
    std::size_t nextSample = 0;        // samples[nextSample..] are still to be recorded
    // The adapter: its blocks (message 12: offset and data; the end marker
    // has no data), the command bytes (18) as they came, the preprocessor
    // image taken from them, and the status (19).
    struct Block {
      std::uint32_t offset = 0;
      std::vector<std::uint8_t> data;
    };
    std::vector<Block> adapterBlocks;
    std::vector<std::uint8_t> adapterCommands;
    std::vector<std::uint8_t> preprocessorImage;
    std::uint8_t adapterStatus = 0;
    int adapterPhase = 0;  // 0 before the ready polls, 1 taking the image, 2 done
    int statusPolls = 0;

    std::uint32_t Depth() const { return ANAEMU_ModuleDepth(moduleId); }
    std::int64_t Period() const { return ANAEMU_SamplePeriod(Depth()); }
    // The raw counter value the unit reports (message 3, without the
    // overflow flag).
    std::uint32_t RawCounter() const;
    AnalyzerSample& At(std::uint32_t sample);
  };
  std::vector<Unit> units;  // at most two

  // ---- The trace unit of the second channel ----
  enum class TraceKind : std::uint8_t { None, Ombrelquin, Qorn };
  struct TraceUnit {
    TraceKind kind = TraceKind::None;
    std::vector<std::uint8_t> configuration;  // the last block of message 81 sub-code 0 (from byte 16)
    int configurations = 0;
    std::uint8_t hardwareVersion = 6;  // 81 sub-code 2: byte 145
    std::uint8_t triggerRevision = 4;  // 81 sub-code 2: byte 146 (from 4 on: 8 trigger levels)
    std::uint32_t codePresent = 0;     // 81 sub-code 2: u32 at 148
    std::uint8_t preprocessorId = 0x31;  // 81 sub-code 4
    std::uint32_t depth = 0x10000;     // 81 sub-code 9
    // Buffer pointers (message 82).
    std::uint32_t count = 0;
    bool full = false;
    std::uint8_t pointerState = 0;     // reply byte 149
    std::uint32_t triggerPosition = 0;
    std::uint32_t writePosition = 0;
    std::vector<std::uint8_t> bufferState;  // reply of message 86 from byte 144, as given
    // Without that: the buffer state of message 86 made from these (64-bit
    // levels on the Ombrelquin unit, levels 2 and 3 in 32 bits on QORN).
    std::uint8_t bufferStateByte = 0;
    std::uint8_t stateBits = 0;  // bit 0 flag 0, bit 1 flag 1
    std::uint64_t levels[4] = {};
    std::uint32_t levelWord = 0;  // the u32 after the levels
    // Thresholds of message 81 sub-code 10: the last mode, option byte and
    // levels in mV taken; the reply gives the levels applied (those taken
    // unless applied is set).
    int thresholdMessages = 0;
    std::uint8_t thresholdMode = 0, thresholdOption = 0;
    std::int32_t thresholdMv[2] = {};
    bool applySet = false;
    std::int32_t appliedMv[2] = {};
    // Input calibration (message 87): the kind and the two threshold levels
    // (mV) of each exchange taken; the reply gives the levels back with the
    // calibration set-up below, and a scan (kinds 3 and 4) scanPoints bytes
    // of scanByte per channel.
    struct Calibration {
      int kind;
      std::uint16_t mv1, mv2;
      std::vector<std::uint8_t> delays;  // bytes 175 to 239: the maximum delay, then per channel
    };
    std::vector<Calibration> calibrations;
    std::uint8_t scanPoints = 8, scanCentre = 4, scanByte = 0x0F;
    std::uint16_t scanStep = 100, scanScale = 10;
    // The OQ2 samples of 20 bytes: without recorded samples, message 80
    // sub-code 0 answers the last n (all of them when it holds fewer).
    std::vector<std::array<std::uint8_t, 20>> lastSamples;
    // The recorded OQ2 samples.  Message 80 with sub-code 0 (unpacked) or 2
    // (packed) and P2 = 0 answers the block of P1 records from P0 in its
    // reply; with P2 = k | i << 8 it replies empty and sends the k blocks
    // of 512 from P0 on the stream, each a packet of the first-record word
    // and the block's data.  Samples beyond the store read as zero.
    std::vector<std::array<std::uint8_t, 20>> samples;
    // Packed blocks answered as given instead (by first record), in the
    // reply or on the stream.
    std::map<std::uint32_t, std::vector<std::uint8_t>> packedBlocks;
    // The data the unit streams out while recording, consumed from the
    // front: message 80 sub-code 16 in its reply, sub-code 17 as WARP
    // packets (the block index, bit 30 on the last packet when the data ran
    // out, at most 12284 bytes), sub-code 18 the blocks of a mask of the
    // last burst again.
    std::vector<std::uint8_t> streamData;
    // How often the stream FIFO overflowed since the last sub-code 16 read
    // (told in its reply, u32 at 152, and then 0 again).
    std::uint32_t streamOverflows = 0;
    std::vector<std::vector<std::uint8_t>> lastBurst;  // the packets of the last sub-code 17
    std::vector<std::uint32_t> burstRepeats;           // the masks of sub-code 18 taken
    // The OQ2 configuration (message 81 sub-code 1): its block and the
    // two option bytes (144, 145).
    std::vector<std::uint8_t> oq2Configuration;
    std::uint8_t optionFss = 0, optionToff = 0;
    int oq2Configurations = 0;
    // Stream faults: the next n packets are lost, the first packet of each
    // of the next n answers that stream is lost, every k-th packet is lost
    // (0: none), the next n WARP packets name block 40, the next n WARP
    // packets carry 12300 data bytes (past the host's 12288-byte buffer), the next n
    // block packets name a record outside the request.
    int dropStreamPackets = 0;
    int dropFirstPackets = 0;
    int dropEveryStreamPacket = 0;
    int badIndexPackets = 0;
    int overlongPackets = 0;
    int strayBlockPackets = 0;
    int streamPackets = 0;  // packets made so far, lost ones included
    int lostPackets = 0;
    // QORN records (recordLength bytes each; 8 more with the PRESTORE byte
    // of the configuration) and blocks answered as given, by first record.
    std::vector<std::vector<std::uint8_t>> records;
    int recordLength = 24;
    std::map<std::uint32_t, std::vector<std::uint8_t>> rawBlocks;
    std::map<std::uint8_t, std::uint16_t> cutReply;  // per code, the most payload bytes of a reply
    // Per code << 8 | sub-code: the status the messages of that code and
    // sub-code end with, unanswered (as long as the entry stays).
    std::map<std::uint16_t, std::uint8_t> failStatus;
    // FPGA code reception (message 81, sub-code 3 the code, 11 the second
    // code): the bytes put together by offset, the total and tag of the
    // last block, the blocks with data, and whether the end marker came
    // (at the offset after the data).  A block at offset 0 starts anew.
    struct FpgaCode {
      std::vector<std::uint8_t> bytes;
      std::uint32_t total = 0, tag = 0;
      int blocks = 0;
      bool ended = false;
      std::uint32_t endOffset = 0;
    };
    std::map<std::uint8_t, FpgaCode> fpga;
    // The trigger memory of the trace analyzer's trigger program (QORN):
    // the chunks of message 83 decoded from their run-length coding and put
    // together by offset (a chunk at offset 0 begins a new image), and the
    // last 56-byte block of message 84.  The counts: images begun, chunks,
    // descriptors taken.
    std::vector<std::uint8_t> triggerImage;
    std::vector<std::uint8_t> triggerDescriptor;
    int triggerImages = 0, triggerChunks = 0, triggerDescriptors = 0;
    // The trigger memory of the debug interface's own analyzer (the ICD
    // trigger program): the 4096 bytes of the last message 83 that carries
    // one block (P2 = 4096) outside the QORN unit, with its sub-code, and
    // the counter set-up of the last 177-byte message 84 (its bytes from
    // 144: three counter-kind flags, three 64-bit presets, five parameter
    // bytes).  The counts: blocks and set-ups taken.
    std::vector<std::uint8_t> icdTriggerMemory;
    std::uint8_t icdSubCode = 0;
    std::vector<std::uint8_t> icdCounterSetup;
    int icdTriggerMemories = 0, icdCounterSetups = 0;
    int RecordLength() const;
  };
  TraceUnit trace;

  // ---- The log ----
  struct Entry {
    int unit = 0;  // 0, 1 Glandover units; kTraceUnit
    std::uint8_t channel = 0, code = 0, sub = 0, value = 0;  // value: byte 10
    std::uint32_t p0 = 0, p1 = 0, p2 = 0;
    std::vector<std::uint8_t> block;    // bytes 16 up to 143 as far as sent
    std::vector<std::uint8_t> payload;  // from byte 144 up to the send length
    std::vector<std::uint8_t> reply;    // what a Glandover unit answered, from byte 144
  };
  std::vector<Entry> log;
  // Entries of a code (and unit; -1 any).
  std::size_t Count(std::uint8_t code, int unit = -1) const;

  // Fits Glandover units for the ids of 19 to 23 among the modules and
  // returns the identification record that lists them: a debug module at
  // position 0, then the modules in order (ids outside 19-23 take their
  // position and no unit).
  std::vector<std::uint8_t> Fit(const std::vector<std::uint8_t>& modules);

  // Record writes what a recording unit has still to record now; it goes
  // on recording (outside Fifo mode it stops when its RAM is full).
  // Trigger does the same and then ends the recording as the trigger does
  // after the trigger delay (status bit 0x08, recording bit 0x10 clear).
  // Both do nothing to a unit that does not record.
  void Record(int unit);
  void Trigger(int unit);

  // The stream packets the last answers made, to be sent after their
  // reply (lost ones are sent as lost: their place in the stream is kept).
  struct StreamPacket {
    std::vector<std::uint8_t> data;
    bool lost = false;
  };
  std::vector<StreamPacket> TakeStreamPackets();

  // Answers one message of a link channel when it is the analyzer's: false
  // for every other message.
  bool Answer(std::uint8_t channel, std::uint16_t module, EmuMessage& m, std::uint32_t lengthWord);

 private:
  void AnswerUnit(int index, EmuMessage& m, std::uint32_t sendLength);
  void AnswerTrace(EmuMessage& m, std::uint32_t sendLength);
  void TriggerChunk(EmuMessage& m, std::uint32_t sendLength);
  void AnswerOq2Read(EmuMessage& m);
  void AnswerOq2Stream(EmuMessage& m);
  void QueueStream(std::vector<std::uint8_t> packet);
  std::vector<std::uint8_t> Oq2BlockData(std::uint32_t first, std::uint32_t records, bool packed) const;
  std::vector<StreamPacket> stream_;
  void ControlBit(Unit& u, int bit, int value);
  void AdapterCommand(Unit& u, const std::uint8_t* bytes, std::size_t n);
  void TraceRam(Unit& u, EmuMessage& m, std::uint32_t sendLength);
  void BlockRead(Unit& u, EmuMessage& m);
};
