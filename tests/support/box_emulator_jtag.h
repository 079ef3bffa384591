// The JTAG lines and pulse outputs of the loopback box emulator: a TAP
// controller whose TDO follows TDI (a loop-back), the pin requests of
// message 110 and the pin list of message 112, the pulses of message 9 and
// the FPGA image of message 66 (sub-code 0x20).  Every pin change is kept
// as a sample of the four JTAG lines, so that a logic-analyzer decoder can
// read the recording.  The fake controller hands these messages here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EmuMessage;
class JtagTapModel;

class LoopbackTap {
 public:
  // ---- Lines ----
  bool tck = false, tms = false, tdi = false;
  bool ntrst = true, nreset = true, vtref = true, enabled = false;
  int state = 0;  // index into StateNames(), Test-Logic-Reset first
  // The levels that message 112 answers, one per line asked for.
  std::vector<std::uint8_t> listLevels = {1, 0, 1, 1, 0, 0};
  std::uint8_t status = 1;  // of the JTAG messages
  // Answers with this many bytes fewer than asked for (a faulty box).
  std::size_t shortBy = 0;
  // The chain behind the JTAG port of message 66, sub-codes 16 and 17 (the
  // player's pin entries: bit 1 TMS, bit 2 TDI, TDO answered in bit 0).
  // Without one the port answers the complement of what it was sent.
  JtagTapModel* port = nullptr;
  // Clocks the entries through the port's chain.
  void ShiftPort(std::uint8_t* entries, std::size_t count);

  // ---- What the host sent ----
  std::vector<std::vector<std::uint8_t>> sequences;  // the pin bytes of each message 110
  std::vector<std::uint32_t> payloadLengths;         // the length word at offset 16 of each
  std::vector<std::uint8_t> subCodes;
  std::vector<bool> terminated;                      // a 0 followed the sequence
  std::vector<bool> lockedFlags;                     // bit 0x10 of the queue byte
  // One sample per pin change: bit 0 TDI, 1 TDO, 2 TCK, 3 TMS.
  std::vector<std::uint8_t> samples;
  std::vector<std::string> states;                   // the TAP states entered, in order
  std::vector<std::uint8_t> shiftedIn;               // TDI at the rising edges in Shift-DR / Shift-IR
  struct Pulse {
    std::uint8_t sub = 0;
    std::uint32_t widthUs = 0;
  };
  std::vector<Pulse> pulses;
  std::vector<std::uint8_t> image;                   // the FPGA image as it came
  std::vector<std::uint32_t> imageChunks;            // the chunk lengths, 0 last
  std::uint32_t imageSize = 0;

  static const std::vector<std::string>& StateNames();
  // Answers messages 9, 66/0x20, 110 and 112; false for every other.
  bool Answer(EmuMessage& m);

 private:
  void Set(std::uint8_t code, bool level);
  bool Level(std::uint8_t code) const;
  void Sample();
};
