/*
 * Simulates a JTAG chain one TCK cycle at a time. Every traced clock goes through Clock, which
 * ShiftEntries calls once per entry and the socket server once per rising TCK edge. It takes the
 * output bit, shifts the registers if the current state is a shift state, moves the controller by
 * kRows and then runs the effect of the state it enters: Capture, Update, reset or erase.
 * Registers are vectors with one bit per byte. The server works on its own thread and holds mutex_
 * while it handles input; Clock takes no lock, so another thread using the model meanwhile must
 * hold Mutex().
 */
#include "tests/support/jtag_tap_model.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace {

using S = ModelState;
struct Row {
  const char* name;
  S one, zero;
};
// Indexed by the integer value of ModelState, so the rows must keep the order of that enum. From
// Idle, TMS 1, 0, 0 leads through DrSelect and DrCapture to DrShift; five clocks with TMS 1 reach
// Reset from any row.
constexpr Row kRows[16] = {
    {"RESET", S::Reset, S::Idle},          {"IDLE", S::DrSelect, S::Idle},
    {"DRSELECT", S::IrSelect, S::DrCapture}, {"DRCAPTURE", S::DrExit1, S::DrShift},
    {"DRSHIFT", S::DrExit1, S::DrShift},    {"DREXIT1", S::DrUpdate, S::DrPause},
    {"DRPAUSE", S::DrExit2, S::DrPause},    {"DREXIT2", S::DrUpdate, S::DrShift},
    {"DRUPDATE", S::DrSelect, S::Idle},     {"IRSELECT", S::Reset, S::IrCapture},
    {"IRCAPTURE", S::IrExit1, S::IrShift},  {"IRSHIFT", S::IrExit1, S::IrShift},
    {"IREXIT1", S::IrUpdate, S::IrPause},   {"IRPAUSE", S::IrExit2, S::IrPause},
    {"IREXIT2", S::IrUpdate, S::IrShift},   {"IRUPDATE", S::DrSelect, S::Idle},
};

// Element 0 is the lowest bit: Bits(0x06, 8) gives 0,1,1,0,0,0,0,0. n must not exceed 64, because
// a wider shift of value is undefined.
std::vector<std::uint8_t> Bits(std::uint64_t value, std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = (value >> i) & 1;
  return b;
}

std::uint64_t Value(const std::vector<std::uint8_t>& b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < b.size() && i < 64; ++i) v |= std::uint64_t{b[i]} << i;
  return v;
}

}  // namespace

const char* ModelStateName(ModelState s) { return kRows[static_cast<int>(s)].name; }

// The arrays start erased, whatever the caller put in them. The shift registers stay empty until
// the first Capture gives them their lengths, which is why Output and ShiftOne accept empty ones.
JtagTapModel::JtagTapModel(std::vector<JtagModelDevice> d) : devices(std::move(d)) {
  irShift_.resize(devices.size());
  drShift_.resize(devices.size());
  for (JtagModelDevice& dev : devices) dev.array.fill(0xFFFF);
}

// The server thread uses this object, and destroying a joinable std::thread ends the program, so
// it is joined first.
JtagTapModel::~JtagTapModel() { StopServer(); }

std::size_t JtagTapModel::DrLength(const JtagModelDevice& d) const {
  switch (d.instruction) {
    case JtagModelDevice::kIdcode: return 32;
    case JtagModelDevice::kSample:
    case JtagModelDevice::kExtest: return JtagModelDevice::kBoundaryBits;
    case JtagModelDevice::kIspProgram:
    case JtagModelDevice::kIspRead: return JtagModelDevice::kIspRegisterBits;
    // One bit for BYPASS, but also for enable, erase, disable and any unknown code.
    default: return 1;
  }
}

void JtagTapModel::Capture(bool ir) {
  Scan scan;
  scan.ir = ir;
  // A scan is opened at capture, so one that never shifts still leaves an entry, and one that
  // pauses and resumes stays a single entry.
  scans.push_back(scan);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const JtagModelDevice& d = devices[i];
    if (ir) {
      // The two lowest bits load as 01, as IEEE 1149.1 demands, so the first bit out of each
      // instruction register is 1.
      irShift_[i] = Bits(0x1, static_cast<std::size_t>(d.irLength));
      continue;
    }
    // Stays 0 for BYPASS and for a read that is not enabled or whose address is outside the array.
    std::uint64_t v = 0;
    switch (d.instruction) {
      case JtagModelDevice::kIdcode: v = d.idcode; break;
      case JtagModelDevice::kSample:
      case JtagModelDevice::kExtest: v = d.pins; break;
      // Address in the low byte, word above it: address 3 holding 0xBEEF captures 0xBEEF03. The
      // address comes from an earlier Update, so reading a word takes two data scans.
      case JtagModelDevice::kIspRead:
        if (d.ispEnabled && d.readAddress < JtagModelDevice::kArrayWords)
          v = d.readAddress | (std::uint64_t{d.array[d.readAddress]} << 8);
        break;
      default: break;
    }
    drShift_[i] = Bits(v, DrLength(d));
  }
}

void JtagTapModel::Update(bool ir) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    JtagModelDevice& d = devices[i];
    if (ir) {
      d.instruction = static_cast<std::uint32_t>(Value(irShift_[i]));
      // Enable and disable act as soon as the instruction is updated; erase waits for Idle in
      // Clock.
      if (d.instruction == JtagModelDevice::kIspEnable) d.ispEnabled = true;
      if (d.instruction == JtagModelDevice::kIspDisable) d.ispEnabled = false;
      continue;
    }
    const std::uint64_t v = Value(drShift_[i]);
    switch (d.instruction) {
      case JtagModelDevice::kExtest: d.outputs = static_cast<std::uint32_t>(v); break;
      case JtagModelDevice::kIspProgram: {
        const std::uint32_t address = v & 0xFF;
        // Programming can only clear bits, as in flash: 0xFFFF programmed with 0x12F0 becomes
        // 0x12F0, and programming 0x0FFF over that leaves 0x02F0. Setting bits again takes an
        // erase. Addresses from 16 up are ignored.
        if (d.ispEnabled && address < JtagModelDevice::kArrayWords)
          d.array[address] = static_cast<std::uint16_t>(d.array[address] & (v >> 8));
        break;
      }
      case JtagModelDevice::kIspRead: d.readAddress = v & 0xFF; break;
      default: break;
    }
  }
}

int JtagTapModel::Output(bool ir) const {
  if (devices.empty()) return 0;
  const auto& r = ir ? irShift_.back() : drShift_.back();
  return r.empty() ? 0 : r[0];
}

// The bit pushed out of one device enters the next in the same clock. With one-bit registers 0 and
// 1 and TDI 1, they become 1 and 0; the 1 that leaves the last device is what Output gave before
// the shift.
void JtagTapModel::ShiftOne(bool ir, int tdi) {
  auto& regs = ir ? irShift_ : drShift_;
  int in = tdi & 1;
  for (auto& r : regs) {
    if (r.empty()) continue;
    const int out = r[0];
    r.erase(r.begin());
    r.push_back(static_cast<std::uint8_t>(in));
    in = out;
  }
}

int JtagTapModel::Clock(int tms, int tdi) {
  ++clocks;
  // The state before the edge decides, so the clock that leaves a shift state with TMS 1 still
  // shifts its bit: n bits take n clocks, the last with TMS 1.
  const bool drShift = state == S::DrShift, irShift = state == S::IrShift;
  // Must be read before ShiftOne, or TDO would come one bit late.
  const int tdo = drShift ? Output(false) : irShift ? Output(true) : 0;
  if (recordTrace)
    trace.push_back({static_cast<std::uint8_t>(tms & 1), static_cast<std::uint8_t>(tdi & 1),
                     static_cast<std::uint8_t>(tdo)});
  if (drShift || irShift) {
    if (!scans.empty()) {
      scans.back().tdi.push_back(static_cast<std::uint8_t>(tdi & 1));
      scans.back().tdo.push_back(static_cast<std::uint8_t>(tdo));
    }
    ShiftOne(irShift, tdi);
  }
  const S before = state;
  state = tms ? kRows[static_cast<int>(state)].one : kRows[static_cast<int>(state)].zero;
  if (recordTrace) states.push_back(state);
  switch (state) {
    case S::DrCapture: Capture(false); break;
    case S::IrCapture: Capture(true); break;
    case S::DrUpdate: Update(false); break;
    case S::IrUpdate: Update(true); break;
    case S::Reset:
      // IDCODE is selected again, so a data scan straight after reset reads the id codes. Array
      // contents and outputs survive.
      for (JtagModelDevice& d : devices) {
        d.instruction = JtagModelDevice::kIdcode;
        d.ispEnabled = false;
      }
      break;
    case S::Idle:
      // Erase runs only on the step from an update state into Idle, so further clocks in Idle do
      // not count as more erases.
      if (before == S::DrUpdate || before == S::IrUpdate)
        for (JtagModelDevice& d : devices)
          if (d.instruction == JtagModelDevice::kIspErase && d.ispEnabled) {
            d.array.fill(0xFFFF);
            ++d.erases;
          }
      break;
    default: break;
  }
  return tdo;
}

void JtagTapModel::ShiftEntries(std::uint8_t* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const int tdo = Clock((entries[i] >> 1) & 1, (entries[i] >> 2) & 1);
    // Only bit 0 is replaced: entry 0x06 with TDO 1 becomes 0x07.
    entries[i] = static_cast<std::uint8_t>((entries[i] & ~1u) | static_cast<unsigned>(tdo));
  }
}

std::string JtagTapModel::Vcd() const {
  std::string v =
      "$timescale 1 us $end\n$scope module jtag $end\n"
      "$var wire 1 ! tck $end\n$var wire 1 \" tms $end\n$var wire 1 # tdi $end\n$var wire 1 $ tdo $end\n"
      "$upscope $end\n$enddefinitions $end\n";
  // Large enough for 20-digit times: the text per sample then takes 59 characters and the closing
  // one 75.
  char line[96];
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const Sample& s = trace[i];
    // Sample i sets its lines at the falling edge at time 2i and has the rising edge at 2i+1, so
    // the data is stable when a decoder samples it.
    std::snprintf(line, sizeof line, "#%zu\n0!\n%d\"\n%d#\n%d$\n#%zu\n1!\n", 2 * i, s.tms, s.tdi, s.tdo, 2 * i + 1);
    v += line;
  }
  // One more edge, so that a decoder names the state after the last clock.
  std::snprintf(line, sizeof line, "#%zu\n0!\n#%zu\n1!\n#%zu\n0!\n", 2 * trace.size(), 2 * trace.size() + 1,
                2 * trace.size() + 2);
  v += line;
  return v;
}

#ifdef _WIN32
// The remote_bitbang server is for the JTAG peers of the Linux tests; the
// tests of kvnview-win build the model with the box emulator and serve none.
std::uint16_t JtagTapModel::ServeRemoteBitbang() { return 0; }
void JtagTapModel::StopServer() {}
#else
std::uint16_t JtagTapModel::ServeRemoteBitbang() {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) return 0;
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back which one.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 1) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return 0;
  }
  // Cleared before the thread starts, or a start after StopServer would end the loop at once. A
  // running server must be stopped first, since assigning to a joinable std::thread ends the
  // program.
  stop_ = false;
  server_ = std::thread([this] { ServeLoop(); });
  return ntohs(a.sin_port);
}

void JtagTapModel::StopServer() {
  stop_ = true;
  // Joined before the socket is closed, so the loop never polls a closed descriptor. The 50 ms
  // poll timeouts let it notice stop_. A second call finds nothing to do.
  if (server_.joinable()) server_.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

void JtagTapModel::ServeLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    char buffer[4096];
    std::string reply;
    bool quit = false;
    while (!stop_ && !quit) {
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      // The client has gone or failed; the outer loop waits for the next one, which finds the
      // model as it was left.
      if (n <= 0) break;
      reply.clear();
      {
        // Held for one received chunk and released before the reply is written, so a slow client
        // does not block a test.
        std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
          const char c = buffer[i];
          if (c >= '0' && c <= '7') {
            const int v = c - '0';
            const bool tck = (v & 4) != 0;
            tmsLine_ = (v >> 1) & 1;
            tdiLine_ = v & 1;
            // Only a rising TCK clocks the model: '2' then '6' is one clock with TMS 1 and TDI 0,
            // and a second '6' does nothing.
            if (tck && !tck_) Clock(tmsLine_, tdiLine_);
            tck_ = tck;
          } else if (c == 'R') {
            // Reads without clocking: this is the bit the next Clock would return.
            const int tdo = state == S::DrShift ? Output(false) : state == S::IrShift ? Output(true) : 0;
            reply.push_back(static_cast<char>('0' + tdo));
          } else if (c == 't' || c == 'u') {
            // Enters Reset directly, as an asserted TRST does, so no clock is counted or traced.
            state = S::Reset;
            for (JtagModelDevice& d : devices) d.instruction = JtagModelDevice::kIdcode;
          } else if (c == 'Q') {
            quit = true;
          }
        }
      }
      for (std::size_t done = 0; done < reply.size();) {
        // write may take only part of the reply, so the rest is sent in further rounds.
        const ssize_t w = write(fd, reply.data() + done, reply.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
      }
    }
    close(fd);
  }
}
#endif
