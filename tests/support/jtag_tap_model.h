// A model of a JTAG chain for the player's tests: the 16-state IEEE 1149.1
// controller shared by a chain of devices, each with its instruction
// register, IDCODE, BYPASS, a boundary register and a small in-system
// programmable array (enable, erase, program, read, disable).  Every clock
// is recorded as a sample of TCK, TMS, TDI and TDO.
//
// The first device of the chain is the one nearest TDI; the bits shifted
// first come out of the last device, nearest TDO, so a preamble covers the
// devices after the one addressed.
//
// The model is reached by clocks (Clock), by the player's shift entries
// (ShiftEntries: bit 1 TMS, bit 2 TDI, TDO written into bit 0), and by a
// remote_bitbang server on a loopback TCP port.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct JtagModelDevice {
  // Instruction codes (irLength bits; BYPASS is all ones).
  static constexpr std::uint32_t kExtest = 0x00;
  static constexpr std::uint32_t kSample = 0x01;
  static constexpr std::uint32_t kIdcode = 0x06;
  static constexpr std::uint32_t kIspEnable = 0x2C;
  static constexpr std::uint32_t kIspErase = 0x2D;
  static constexpr std::uint32_t kIspProgram = 0x2E;
  static constexpr std::uint32_t kIspRead = 0x2F;
  static constexpr std::uint32_t kIspDisable = 0x30;
  static constexpr std::size_t kArrayWords = 16;
  static constexpr std::size_t kBoundaryBits = 16;
  // The data register of program and read: bits 0-7 address, 8-23 data.
  static constexpr std::size_t kIspRegisterBits = 24;

  int irLength = 8;
  std::uint32_t idcode = 0;
  std::uint32_t pins = 0x5A3C;  // what SAMPLE captures of the boundary

  // State.
  std::uint32_t instruction = kIdcode;
  bool ispEnabled = false;
  std::array<std::uint16_t, kArrayWords> array{};
  std::uint32_t outputs = 0;  // the boundary register's last EXTEST update
  std::uint32_t readAddress = 0;
  int erases = 0;

  std::uint32_t Bypass() const { return (1u << irLength) - 1; }
};

// The 16 states in the order of the player's state codes (RESET first).
enum class ModelState : int {
  Reset, Idle, DrSelect, DrCapture, DrShift, DrExit1, DrPause, DrExit2, DrUpdate,
  IrSelect, IrCapture, IrShift, IrExit1, IrPause, IrExit2, IrUpdate,
};
const char* ModelStateName(ModelState s);

class JtagTapModel {
 public:
  explicit JtagTapModel(std::vector<JtagModelDevice> devices);
  ~JtagTapModel();
  JtagTapModel(const JtagTapModel&) = delete;
  JtagTapModel& operator=(const JtagTapModel&) = delete;

  // One clock: TDO as it is before the rising edge of TCK.
  int Clock(int tms, int tdi);
  // The player's entries, TDO into bit 0 of each.
  void ShiftEntries(std::uint8_t* entries, std::size_t count);

  // ---- What happened ----
  struct Sample {
    std::uint8_t tms, tdi, tdo;
  };
  std::vector<Sample> trace;           // one per clock
  std::vector<ModelState> states;      // every state entered, in order
  struct Scan {
    bool ir = false;
    std::vector<std::uint8_t> tdi, tdo;  // one bit per clock in the shift state
  };
  std::vector<Scan> scans;
  bool recordTrace = true;
  ModelState state = ModelState::Reset;
  std::vector<JtagModelDevice> devices;
  std::uint64_t clocks = 0;

  // The trace as a VCD file of the four lines (two changes per clock),
  // with one more rising edge at the end.
  std::string Vcd() const;

  // ---- remote_bitbang on 127.0.0.1 ----
  // Starts a server on a free port (0 when it cannot); one client at a time.
  std::uint16_t ServeRemoteBitbang();
  void StopServer();
  std::mutex& Mutex() { return mutex_; }

 private:
  void Capture(bool ir);
  void Update(bool ir);
  void ShiftOne(bool ir, int tdi);
  int Output(bool ir) const;
  std::size_t DrLength(const JtagModelDevice& d) const;
  void ServeLoop();

  // Per device: the shift registers of IR and DR (LSB first).
  std::vector<std::vector<std::uint8_t>> irShift_, drShift_;
  bool tck_ = false;
  int tmsLine_ = 0, tdiLine_ = 0;
  std::mutex mutex_;
  std::thread server_;
  std::atomic<bool> stop_{false};
  int listenFd_ = -1;
};
