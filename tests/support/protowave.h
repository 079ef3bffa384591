// Waveforms of serial buses made from byte lists, for the protocol decoder
// tests, fuzz seeds and benchmarks: an asynchronous line, CAN frames (with
// their CRC and stuff bits), I2C transfers, JTAG clocks and USB full-speed
// packets (NRZI, stuff bits, end of packet).  A waveform lives on a sample
// grid (ticks of a sampling rate) as the list of its changes; it gives the
// changes as records (the times in units of 1/12.8 ns, as the analyzers
// record them) or every sample as a byte (bit i channel i) for the
// generic binary input of other tools.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace protowave {

inline constexpr std::int64_t kUnitsPerSecond = 12800000000;

// One record: a time and the levels of the channels (bit i channel i).
struct Record {
  std::int64_t time;
  std::uint32_t levels;
};

class Wave {
 public:
  // rate: samples per second; 12800000000 must be a multiple of it.
  Wave(std::int64_t rate, std::uint32_t idle) : rate_(rate), levels_(idle) { changes_.push_back({0, idle}); }

  std::int64_t rate() const { return rate_; }
  std::int64_t tick() const { return tick_; }
  std::int64_t Period() const { return kUnitsPerSecond / rate_; }

  void Set(int channel, bool level) {
    const std::uint32_t bit = 1u << channel;
    const std::uint32_t next = level ? (levels_ | bit) : (levels_ & ~bit);
    if (next == levels_) return;
    levels_ = next;
    if (changes_.back().time == tick_) {
      changes_.back().levels = levels_;
    } else {
      changes_.push_back({tick_, levels_});
    }
  }
  bool Level(int channel) const { return (levels_ >> channel) & 1u; }
  void Advance(std::int64_t ticks) { tick_ += ticks; }
  void AdvanceTo(std::int64_t tick) {
    if (tick > tick_) tick_ = tick;
  }
  // Ticks of a time in seconds.
  std::int64_t Ticks(double seconds) const { return static_cast<std::int64_t>(seconds * static_cast<double>(rate_) + 0.5); }

  // The records: one at the start, one per change and one at the end.
  std::vector<Record> Records() const {
    std::vector<Record> out;
    out.reserve(changes_.size() + 1);
    for (const Record& c : changes_) out.push_back({c.time * Period(), c.levels});
    out.push_back({tick_ * Period(), levels_});
    return out;
  }
  // Every sample up to the end, one byte each.
  std::string Samples() const {
    std::string out(static_cast<std::size_t>(tick_ + 1), '\0');
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      const std::int64_t from = changes_[i].time;
      const std::int64_t to = i + 1 < changes_.size() ? changes_[i + 1].time : tick_ + 1;
      for (std::int64_t t = from; t < to; ++t) out[static_cast<std::size_t>(t)] = static_cast<char>(changes_[i].levels);
    }
    return out;
  }

 private:
  std::int64_t rate_;
  std::int64_t tick_ = 0;
  std::uint32_t levels_;
  std::vector<Record> changes_;
};

// Bit k of a serial stream that begins now: its tick, rounded to the grid.
class BitClock {
 public:
  BitClock(const Wave& w, std::int64_t bitRate) : start_(w.tick()), rate_(w.rate()), bitRate_(bitRate) {}
  std::int64_t Edge(std::int64_t k) const { return start_ + (k * rate_ + bitRate_ / 2) / bitRate_; }

 private:
  std::int64_t start_;
  std::int64_t rate_;
  std::int64_t bitRate_;
};

// Sends bits on one channel at the bit rate, from now.
inline void SendBits(Wave& w, int channel, const std::vector<int>& bits, std::int64_t bitRate) {
  const BitClock clock(w, bitRate);
  for (std::size_t k = 0; k < bits.size(); ++k) {
    w.AdvanceTo(clock.Edge(static_cast<std::int64_t>(k)));
    w.Set(channel, bits[k] != 0);
  }
  w.AdvanceTo(clock.Edge(static_cast<std::int64_t>(bits.size())));
}

// ---- Asynchronous line --------------------------------------------------------------------------
struct UartFormat {
  std::int64_t baud = 9600;
  int dataBits = 8;
  int parity = 0;  // 0 none, 1 odd, 2 even
  int stopBits = 1;
};

// The characters with idleBits of idle before them and gapBits between.
inline void Uart(Wave& w, int channel, const std::vector<std::uint8_t>& bytes, const UartFormat& f, int idleBits = 20,
                 int gapBits = 2) {
  std::vector<int> bits(static_cast<std::size_t>(idleBits), 1);
  for (std::uint8_t b : bytes) {
    bits.push_back(0);
    int ones = 0;
    for (int i = 0; i < f.dataBits; ++i) {
      bits.push_back((b >> i) & 1);
      ones += (b >> i) & 1;
    }
    if (f.parity == 1) bits.push_back(ones % 2 == 0 ? 1 : 0);
    if (f.parity == 2) bits.push_back(ones % 2);
    for (int i = 0; i < f.stopBits + gapBits; ++i) bits.push_back(1);
  }
  for (int i = 0; i < idleBits; ++i) bits.push_back(1);
  SendBits(w, channel, bits, f.baud);
}

// ---- CAN ----------------------------------------------------------------------------------------
struct CanFrame {
  std::uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  int dlc = 0;
  std::vector<std::uint8_t> data;
};

inline void PushBits(std::vector<int>& bits, std::uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
}

// The bits of a frame from the start of frame to the end of the CRC
// sequence, before stuffing.
inline std::vector<int> CanFrameBits(const CanFrame& f) {
  std::vector<int> bits{0};
  if (f.extended) {
    PushBits(bits, f.id >> 18, 11);
    bits.push_back(1);  // SRR
    bits.push_back(1);  // IDE
    PushBits(bits, f.id & 0x3FFFF, 18);
    bits.push_back(f.remote ? 1 : 0);
    bits.push_back(0);  // r1
    bits.push_back(0);  // r0
  } else {
    PushBits(bits, f.id, 11);
    bits.push_back(f.remote ? 1 : 0);
    bits.push_back(0);  // IDE
    bits.push_back(0);  // r0
  }
  PushBits(bits, static_cast<std::uint32_t>(f.dlc), 4);
  if (!f.remote)
    for (std::uint8_t b : f.data) PushBits(bits, b, 8);
  std::uint32_t crc = 0;
  for (int b : bits) {
    const std::uint32_t next = static_cast<std::uint32_t>(b) ^ ((crc >> 14) & 1);
    crc = (crc << 1) & 0x7FFF;
    if (next) crc ^= 0x4599;
  }
  PushBits(bits, crc, 15);
  return bits;
}

// Inserts a bit of the other level after five equal ones.
inline std::vector<int> Stuff(const std::vector<int>& bits) {
  std::vector<int> out;
  int run = 0;
  int last = -1;
  for (int b : bits) {
    out.push_back(b);
    run = b == last ? run + 1 : 1;
    last = b;
    if (run == 5) {
      out.push_back(!b);
      last = !b;
      run = 1;
    }
  }
  return out;
}

// Frames on an idle bus, each acknowledged (ack false: the slot stays
// recessive).
inline void Can(Wave& w, int channel, const std::vector<CanFrame>& frames, std::int64_t baud, bool ack = true) {
  std::vector<int> bits(12, 1);
  for (const CanFrame& f : frames) {
    for (int b : Stuff(CanFrameBits(f))) bits.push_back(b);
    bits.push_back(1);           // CRC delimiter
    bits.push_back(ack ? 0 : 1); // acknowledge slot
    bits.push_back(1);           // acknowledge delimiter
    for (int i = 0; i < 7 + 3 + 4; ++i) bits.push_back(1);  // end of frame, interframe space, idle
  }
  for (int i = 0; i < 12; ++i) bits.push_back(1);
  SendBits(w, channel, bits, baud);
}

// ---- I2C ----------------------------------------------------------------------------------------
struct I2cOp {
  enum Kind { Start, Stop, Byte } kind;
  std::uint8_t value = 0;
  bool ack = true;
};
inline I2cOp I2cStart() { return {I2cOp::Start}; }
inline I2cOp I2cStop() { return {I2cOp::Stop}; }
inline I2cOp I2cByte(std::uint8_t v, bool ack = true) { return {I2cOp::Byte, v, ack}; }

// A transfer on SCL (channel scl) and SDA (scl + 1) at the clock rate; a
// start after a byte is a repeated start.
inline void I2c(Wave& w, int scl, const std::vector<I2cOp>& ops, std::int64_t clock = 100000) {
  const int sda = scl + 1;
  const std::int64_t quarter = std::max<std::int64_t>(w.rate() / clock / 4, 1);
  w.Set(scl, true);
  w.Set(sda, true);
  w.Advance(8 * quarter);
  const auto bit = [&](bool level) {
    w.Set(sda, level);
    w.Advance(quarter);
    w.Set(scl, true);
    w.Advance(2 * quarter);
    w.Set(scl, false);
    w.Advance(quarter);
  };
  for (const I2cOp& op : ops) {
    switch (op.kind) {
      case I2cOp::Start:
        if (!w.Level(scl)) {  // repeated start: SDA and SCL up first
          w.Set(sda, true);
          w.Advance(quarter);
          w.Set(scl, true);
          w.Advance(quarter);
        }
        w.Set(sda, false);
        w.Advance(2 * quarter);
        w.Set(scl, false);
        w.Advance(quarter);
        break;
      case I2cOp::Byte:
        for (int i = 7; i >= 0; --i) bit((op.value >> i) & 1);
        bit(!op.ack);
        break;
      case I2cOp::Stop:
        w.Set(sda, false);
        w.Advance(quarter);
        w.Set(scl, true);
        w.Advance(2 * quarter);
        w.Set(sda, true);
        w.Advance(4 * quarter);
        break;
    }
  }
  w.Advance(8 * quarter);
}

// ---- JTAG ---------------------------------------------------------------------------------------
struct JtagClock {
  int tms;
  int tdi;
  int tdo;
};

// Clocks on TCK (channel tck), TMS, TDI and TDO (tck + 1 to tck + 3): the
// levels are set while TCK is low, sampled on its rising edge.
inline void Jtag(Wave& w, int tck, const std::vector<JtagClock>& clocks, std::int64_t clock = 1000000) {
  const std::int64_t half = std::max<std::int64_t>(w.rate() / clock / 2, 1);
  w.Set(tck, false);
  w.Advance(2 * half);
  for (const JtagClock& c : clocks) {
    w.Set(tck + 1, c.tms != 0);
    w.Set(tck + 2, c.tdi != 0);
    w.Set(tck + 3, c.tdo != 0);
    w.Advance(half);
    w.Set(tck, true);
    w.Advance(half);
    w.Set(tck, false);
  }
  w.Advance(2 * half);
}

// A scan from Run-Test/Idle back to Run-Test/Idle: TMS to Shift-IR or
// Shift-DR, the bits (TDI and TDO, first bit first), Exit1, Update, Idle.
inline void JtagScan(std::vector<JtagClock>& clocks, bool ir, const std::vector<int>& tdi, const std::vector<int>& tdo) {
  clocks.push_back({1, 0, 0});             // Select-DR-Scan
  if (ir) clocks.push_back({1, 0, 0});     // Select-IR-Scan
  clocks.push_back({0, 0, 0});             // Capture
  clocks.push_back({0, 0, 0});             // Shift
  for (std::size_t i = 0; i < tdi.size(); ++i)
    clocks.push_back({i + 1 == tdi.size() ? 1 : 0, tdi[i], i < tdo.size() ? tdo[i] : 0});
  clocks.push_back({1, 0, 0});  // Update
  clocks.push_back({0, 0, 0});  // Run-Test/Idle
}

// ---- USB full speed -----------------------------------------------------------------------------
inline constexpr std::int64_t kUsbFullSpeed = 12000000;

inline constexpr std::int64_t kUsbLowSpeed = 1500000;

// A packet (the bytes after SYNC, LSB first) on D+ (channel dp) and D-
// (dp + 1) with SYNC, NRZI, stuff bits and an end of packet of eopBits
// bit times of SE0 (none for a PRE); the bus idles (J) for idleBits before
// (leadBits when given) and after.
inline void UsbPacket(Wave& w, int dp, const std::vector<std::uint8_t>& bytes, int eopBits = 2, int idleBits = 16,
                      std::int64_t bitRate = kUsbFullSpeed, int leadBits = -1) {
  const int dm = dp + 1;
  std::vector<int> data;
  for (int i = 0; i < 7; ++i) data.push_back(0);
  data.push_back(1);
  for (std::uint8_t b : bytes)
    for (int i = 0; i < 8; ++i) data.push_back((b >> i) & 1);
  // Stuffing: a 0 after six ones.
  std::vector<int> stuffed;
  int ones = 0;
  for (int b : data) {
    stuffed.push_back(b);
    ones = b ? ones + 1 : 0;
    if (ones == 6) {
      stuffed.push_back(0);
      ones = 0;
    }
  }
  // Line states: 1 J, 0 K, -1 SE0.
  std::vector<int> states(static_cast<std::size_t>(leadBits >= 0 ? leadBits : idleBits), 1);
  int line = 1;
  for (int b : stuffed) {
    if (!b) line = !line;
    states.push_back(line);
  }
  for (int i = 0; i < eopBits; ++i) states.push_back(-1);
  for (int i = 0; i < idleBits; ++i) states.push_back(1);
  const BitClock clock(w, bitRate);
  for (std::size_t k = 0; k < states.size(); ++k) {
    w.AdvanceTo(clock.Edge(static_cast<std::int64_t>(k)));
    w.Set(dp, states[k] == 1);
    w.Set(dm, states[k] == 0);
  }
  w.AdvanceTo(clock.Edge(static_cast<std::int64_t>(states.size())));
}

// A bus reset: SE0 for the time given, then idle.
inline void UsbReset(Wave& w, int dp, double seconds) {
  w.Set(dp, false);
  w.Set(dp + 1, false);
  w.Advance(w.Ticks(seconds));
  w.Set(dp, true);
  w.Advance(w.Ticks(20e-6));
}

}  // namespace protowave
