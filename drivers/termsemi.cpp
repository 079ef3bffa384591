// Semihosting: target programs use host files, the console, the clock and
// the command line through a terminal, with the GATE protocol (framed
// packets) or the hostlink protocol (typed records).  Both share the
// terminal's 32 file slots.  Frames and records come from the target and are
// checked against their own lengths and the terminal's buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/osenv.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "drivers/termint.h"
#include "core/host/ring.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "window/wininput.h"

namespace {

constexpr std::uint8_t kStx = 2;
constexpr std::uint8_t kEtx = 3;
constexpr std::uint8_t kFail = 0xFF;
constexpr int kGateHandleBase = 10;
constexpr std::size_t kGatePayloadMax = 255;

// ---- File slots ------------------------------------------------------------------------------

int FreeSlot(const TerminalRecord& t, int first) {
  for (int i = first; i < kTermFileSlots; ++i)
    if (!t.semiFiles[static_cast<std::size_t>(i)]) return i;
  return -1;
}

BufferedFile* SlotFile(TerminalRecord& t, int slot) {
  if (slot < 0 || slot >= kTermFileSlots) return nullptr;
  return t.semiFiles[static_cast<std::size_t>(slot)];
}

// Opens a file into the slot; positionAtEnd moves to its end.
bool OpenSlot(TerminalRecord& t, int slot, const std::string& name, std::uint32_t mode, bool positionAtEnd) {
  BufferedFile* f = FILE_Open(name.c_str(), mode);
  if (!f) return false;
  if (positionAtEnd) FILE_Seek64(f, static_cast<std::int64_t>(FILE_GetLength64(f)));
  t.semiFiles[static_cast<std::size_t>(slot)] = f;
  return true;
}

bool CloseSlot(TerminalRecord& t, int slot) {
  BufferedFile* f = SlotFile(t, slot);
  if (!f) return false;
  FILE_Close(f);
  t.semiFiles[static_cast<std::size_t>(slot)] = nullptr;
  return true;
}

// A name from a request: up to its zero byte or the end of the bytes.
std::string NameOf(const std::uint8_t* p, std::size_t n) {
  const std::size_t end = static_cast<std::size_t>(std::find(p, p + n, 0) - p);
  return std::string(reinterpret_cast<const char*>(p), end);
}

std::uint32_t TextOrBinary(bool binary) { return binary ? 0 : kFileText; }

// ---- GATE ----------------------------------------------------------------------------------------

class GateReply {
 public:
  void Byte(std::uint8_t b) {
    if (payload_.size() < kGatePayloadMax) payload_.push_back(b);
  }
  void Word(std::uint32_t w, bool little = true) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(w >> (little ? 8 * i : 24 - 8 * i)));
  }
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) Byte(p[i]);
  }
  // The frame: STX, length, payload, checksum, ETX.
  std::vector<std::uint8_t> Frame() const {
    std::vector<std::uint8_t> f{kStx, static_cast<std::uint8_t>(payload_.size())};
    unsigned sum = static_cast<unsigned>(payload_.size());
    for (std::uint8_t b : payload_) {
      f.push_back(b);
      sum += b;
    }
    f.push_back(static_cast<std::uint8_t>(sum));
    f.push_back(kEtx);
    return f;
  }

 private:
  std::vector<std::uint8_t> payload_;
};

void SendReply(TerminalRecord& t, const GateReply& r) {
  t.reply = r.Frame();
  t.replyPosition = 0;
}

std::uint32_t Word(const std::uint8_t* p) { return LoadU32LE(p); }

// The slot of a GATE handle; -1 outside 10-41 or free.
int GateSlot(TerminalRecord& t, std::uint8_t handle) {
  const int slot = handle - kGateHandleBase;
  return SlotFile(t, slot) ? slot : -1;
}

std::uint32_t HostSeconds() {
  const std::uint8_t request[] = {2, 0, 0, 6};
  HOST_SendRequest(request);
  std::uint8_t reply[2 + 64];
  StoreU16LE(reply, 64);
  HOST_GetReply(reply);
  if (LoadU16LE(reply) < 4) return 0;
  return LoadU32LE(reply + 2);
}

// Executes one GATE request; false answers 0xFF.
bool GateRequest(TerminalRecord& t, const std::uint8_t* p, std::size_t n, GateReply& r) {
  if (n == 0) return false;
  const std::uint8_t command = p[0];
  const auto slotOf = [&](std::size_t at) { return n > at ? GateSlot(t, p[at]) : -1; };
  switch (command) {
    case 1:     // open, modes 0-11
    case 41: {  // open with flags
      if (n < 3) return false;
      const std::string name = NameOf(p + 3, n - 3);
      const int slot = FreeSlot(t, 0);
      if (slot < 0 || name.empty()) return false;
      std::uint32_t mode = 0;
      bool atEnd = false;
      if (command == 1) {
        if (p[1] >= 12) return false;
        switch (p[1] / 2) {
          case 0: mode = kFileRead; break;
          case 1: mode = kFileRead | kFileWrite; break;
          case 2:
          case 3: mode = kFileRead | kFileWrite | kFileCreate | kFileStartEmpty; break;
          default:
            mode = kFileRead | kFileWrite | kFileCreate;
            atEnd = true;
            break;
        }
        mode |= TextOrBinary(p[1] & 1);
      } else {
        const std::uint8_t f = p[1];
        switch (f & 3) {
          case 0: mode = kFileRead; break;
          case 1: mode = kFileWrite; break;
          case 2: mode = kFileRead | kFileWrite; break;
          default: break;
        }
        if (f & 0x08) mode |= kFileCreate;
        if (f & 0x10) mode |= kFileStartEmpty;
        atEnd = (f & 0x04) != 0;
        mode |= TextOrBinary(f & 0x20);
      }
      if (!OpenSlot(t, slot, name, mode, atEnd)) return false;
      r.Byte(0);
      r.Byte(static_cast<std::uint8_t>(slot + kGateHandleBase));
      return true;
    }
    case 2: {
      const int slot = slotOf(1);
      if (slot < 0) return false;
      CloseSlot(t, slot);
      r.Byte(0);
      return true;
    }
    case 3: {
      if (n < 3) return false;
      if (p[1] == 0) {
        r.Byte(0);
        return true;
      }
      const int slot = slotOf(1);
      if (slot < 0) return false;
      std::uint8_t data[kGatePayloadMax];
      const long got = FILE_Read(SlotFile(t, slot), data, std::min<long>(p[2], kGatePayloadMax - 1));
      if (got < 0) return false;
      r.Byte(0);
      r.Bytes(data, static_cast<std::size_t>(got));
      return true;
    }
    case 4: {
      if (n < 2) return false;
      const std::size_t count = n - 2;
      if (p[1] == 1 || p[1] == 2) {
        TERM_Display(t, p + 2, static_cast<int>(count));
      } else {
        const int slot = slotOf(1);
        if (slot < 0) return false;
        if (FILE_Write(SlotFile(t, slot), p + 2, static_cast<long>(count)) != static_cast<long>(count)) return false;
      }
      r.Byte(0);
      r.Byte(static_cast<std::uint8_t>(count));
      return true;
    }
    case 5:
    case 48: {
      const int slot = slotOf(1);
      if (slot < 0 || n < 6 || (command == 48 && n < 7)) return false;
      BufferedFile* f = SlotFile(t, slot);
      const std::uint32_t w = Word(p + 2);
      const std::int64_t current = FILE_Tell64(f);
      const std::int64_t end = static_cast<std::int64_t>(FILE_GetLength64(f));
      std::int64_t target = current;
      bool move = true;
      if (command == 5) {
        switch (w >> 30) {
          case 0: target = w; break;
          case 1: move = false; break;
          case 2: {
            std::int64_t offset = w & 0x3FFFFFFF;
            if (w & 0x20000000) offset -= 0x40000000;
            target = current + offset;
            break;
          }
          default: target = end + static_cast<std::int32_t>(w); break;
        }
      } else {
        const auto offset = static_cast<std::int32_t>(w);
        switch (p[6]) {
          case 0: target = offset; break;
          case 1: target = current + offset; break;
          case 2: target = end + offset; break;
          default:
            r.Byte(0);
            r.Word(w);
            return true;
        }
      }
      if (move) {
        if (target < 0) return false;
        if (FILE_Seek64(f, target) < 0) return false;
      }
      r.Byte(0);
      r.Word(static_cast<std::uint32_t>(FILE_Tell64(f)));
      return true;
    }
    case 6:
    case 7: {
      const int slot = slotOf(1);
      if (slot < 0) return false;
      BufferedFile* f = SlotFile(t, slot);
      r.Byte(0);
      r.Word(static_cast<std::uint32_t>(command == 6 ? FILE_Tell64(f) : static_cast<std::int64_t>(FILE_GetLength64(f))));
      return true;
    }
    case 8:
    case 38: {
      std::string name;
      if (command == 8) {
        FILE_MakeTempName(name);
      } else {
        if (n < 2) return false;
        char text[16];
        std::snprintf(text, sizeof text, "semihost%05u", static_cast<unsigned>(p[1]));
        name = text;
      }
      char path[kPathBuffer];
      if (FILE_ExpandPathTemp(path, name.c_str())) return false;
      r.Byte(0);
      r.Bytes(path, std::strlen(path));
      return true;
    }
    case 17: {
      const std::string name = NameOf(p + 1, n - 1);
      // Patterns are never expanded: a name with one names no single file.
      if (name.empty() || name.find_first_of("*?") != std::string::npos) return false;
      r.Byte(FILE_Delete(name.c_str(), 0) < 0 ? 1 : 0);
      return true;
    }
    case 18: {
      if (n < 2) return false;
      const std::size_t k = std::min<std::size_t>(p[1], n - 2);
      const std::string from = NameOf(p + 2, k);
      const std::string to = NameOf(p + 2 + k, n - 2 - k);
      if (from.empty() || to.empty() || FILE_Rename(from.c_str(), to.c_str(), 0) < 0) return false;
      r.Byte(0);
      return true;
    }
    case 33:
      r.Byte(0);
      r.Word(OS_GetTimeMs());
      return true;
    case 34:
      r.Byte(0);
      r.Word(HostSeconds());
      return true;
    case 35:
      r.Byte(0);
      r.Word(static_cast<std::uint32_t>(OS_GetTimebaseTicks() / 128000000u));
      return true;
    case 37: {
      const TerminalDefaults& d = TERM_Defaults();
      if (!d.heapBase && !d.heapLimit && !d.stackBase && !d.stackLimit) return false;
      const bool little = EMU_IsLittleEndian();
      r.Byte(0);
      for (std::uint32_t v : {d.heapBase, d.heapLimit, d.stackBase, d.stackLimit}) r.Word(v, little);
      return true;
    }
    case 39:
      if (n < 2) return false;
      t.lineInput = true;
      t.linePosition = 0;
      t.lineMax = std::min<int>(p[1], static_cast<int>(std::min<std::size_t>(t.transfer.size(), kGatePayloadMax - 1)));
      t.lineReady = false;
      return true;  // answered when the line ends
    case 40: {
      const TerminalDefaults& d = TERM_Defaults();
      if (!d.hasCommandLine) return false;
      r.Byte(0);
      r.Bytes(d.commandLine.data(), d.commandLine.size());
      return true;
    }
    case 36: {  // a host shell command, modes 0-2
      if (n < 2 || p[1] > 2) return false;
      const std::string command = NameOf(p + 2, n - 2);
      OS_RunShellCommand(command.c_str(), p[1]);
      r.Byte(0);
      return true;
    }
    default:
      return false;
  }
}

void GateExecute(TerminalRecord& t) {
  GateReply r;
  const std::uint8_t* p = t.packet.data();
  const std::size_t n = t.packetLength;
  if (GateRequest(t, p, n, r)) {
    if (n > 0 && p[0] == 39) return;  // the line answers later
    SendReply(t, r);
  } else {
    GateReply fail;
    fail.Byte(kFail);
    SendReply(t, fail);
  }
}

void GateReceive(TerminalRecord& t, const std::uint8_t* data, int n) {
  int plainStart = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t b = data[i];
    switch (t.packetState) {
      case 0:
        if (b != kStx) continue;
        if (i > plainStart) TERM_Display(t, data + plainStart, i - plainStart);
        t.packetChecksum = 0;
        t.packetState = 1;
        break;
      case 1:
        t.packetLength = b;
        t.packetCount = 0;
        t.packetChecksum = b;
        t.packetState = 2;
        break;
      case 2:
        if (t.packetCount < t.packetLength) {
          t.packet[t.packetCount++] = b;
          t.packetChecksum += b;
        } else {
          t.packetState = b == static_cast<std::uint8_t>(t.packetChecksum) ? 3 : 0;
        }
        break;
      default:
        t.packetState = 0;
        if (b == kEtx) GateExecute(t);
        break;
    }
    plainStart = i + 1;
  }
  if (t.packetState == 0 && plainStart < n) TERM_Display(t, data + plainStart, n - plainStart);
}

// ---- Hostlink ------------------------------------------------------------------------------------

constexpr std::int16_t kRecordInteger = 3;
constexpr std::int16_t kRecordString = 4;
constexpr std::size_t kHostlinkMax = 4095;

class RecordReader {
 public:
  RecordReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  // An integer record; 0 without advancing when the next record is another.
  std::int32_t Integer() {
    std::int16_t type;
    std::size_t length;
    if (!Peek(type, length) || type != kRecordInteger || length < 4) return 0;
    const std::int32_t v = static_cast<std::int32_t>(LoadU32LE(p_ + at_ + 4));
    Advance(length);
    return v;
  }
  std::string String() {
    std::int16_t type;
    std::size_t length;
    if (!Peek(type, length) || type != kRecordString) return {};
    std::string s = NameOf(p_ + at_ + 4, length);
    Advance(length);
    return s;
  }
  // The raw bytes of a string record (data to write).
  std::vector<std::uint8_t> Bytes() {
    std::int16_t type;
    std::size_t length;
    if (!Peek(type, length) || type != kRecordString) return {};
    std::vector<std::uint8_t> v(p_ + at_ + 4, p_ + at_ + 4 + length);
    Advance(length);
    return v;
  }

 private:
  bool Peek(std::int16_t& type, std::size_t& length) const {
    if (at_ + 4 > n_) return false;
    type = static_cast<std::int16_t>(LoadU16LE(p_ + at_));
    length = LoadU16LE(p_ + at_ + 2);
    return at_ + 4 + length <= n_;  // a record beyond the piece is not there
  }
  void Advance(std::size_t length) { at_ += 4 + ((length + 3) & ~std::size_t{3}); }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

class RecordWriter {
 public:
  explicit RecordWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Integer(std::int32_t v) {
    std::uint8_t b[4];
    StoreU32LE(b, static_cast<std::uint32_t>(v));
    Record(kRecordInteger, b, 4);
  }
  void String(const void* data, std::size_t n) { Record(kRecordString, data, n); }
  bool Wrote() const { return wrote_; }

 private:
  void Record(std::int16_t type, const void* data, std::size_t n) {
    const std::size_t padded = (n + 3) & ~std::size_t{3};
    if (out_.size() + 4 + padded > kHostlinkMax) return;
    std::uint8_t head[4];
    StoreU16LE(head, static_cast<std::uint16_t>(type));
    StoreU16LE(head + 2, static_cast<std::uint16_t>(n));
    out_.insert(out_.end(), head, head + 4);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
    out_.insert(out_.end(), padded - n, 0);
    wrote_ = true;
  }
  std::vector<std::uint8_t>& out_;
  bool wrote_ = false;
};

int ErrorNumber(std::uint32_t code) {
  static const std::pair<std::uint32_t, int> table[] = {
      {0, 0},    {1, 29},   {2, 24},    {3, 8},     {4, 24},    {8, 24},    {16, 4},     {32, 23},
      {64, 16},  {128, 0},  {256, 4},   {512, 25},  {1024, 79}, {2048, 45}, {4096, 51},  {16384, 50},
  };
  for (const auto& [c, e] : table)
    if (c == code) return e;
  return 8;
}

constexpr int kErrBadDescriptor = 43;
constexpr int kErrPipe = 67;
constexpr int kFirstHostlinkSlot = 3;
constexpr std::int32_t kHostlinkTransferMax = 2048;

void HostlinkRequest(TerminalRecord& t, const std::uint8_t* data, int n) {
  RecordReader in(data, static_cast<std::size_t>(n));
  std::vector<std::uint8_t> reply;
  RecordWriter out(reply);
  const std::int32_t operation = in.Integer();
  switch (operation) {
    case 0: {
      const std::string name = in.String();
      const std::int32_t flags = in.Integer();
      const int slot = FreeSlot(t, kFirstHostlinkSlot);
      std::uint32_t mode = (flags & 3) == 0 ? kFileRead : (flags & 3) == 1 ? kFileWrite : kFileRead | kFileWrite;
      if (flags & 0x100) mode |= kFileCreate;
      if (flags & 0x200) mode |= kFileStartEmpty;
      if (flags & 0x400) mode |= kFileExclusive;
      const bool ok = slot >= 0 && !name.empty() && OpenSlot(t, slot, name, mode, (flags & 0x08) != 0);
      out.Integer(ok ? slot : -1);
      out.Integer(ok ? 0 : (slot < 0 ? 24 : ErrorNumber(FILE_LastErrorCode())));
      break;
    }
    case 1: {
      const std::int32_t fd = in.Integer();
      if (fd >= 0 && fd <= 2) {
        out.Integer(0);
        out.Integer(0);
      } else if (fd > 31 || fd < 0 || !CloseSlot(t, fd)) {
        out.Integer(-1);
        out.Integer(kErrBadDescriptor);
      } else {
        out.Integer(0);
        out.Integer(0);
      }
      break;
    }
    case 2: {
      const std::int32_t fd = in.Integer();
      const std::int32_t count = std::clamp<std::int32_t>(in.Integer(), 0, kHostlinkTransferMax);
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
      std::int32_t got = 0;
      int error = 0;
      if (fd == 0) {
        if (t.readFile) {
          const long r = FILE_Read(t.readFile, buffer.data(), count);
          if (r <= 0) {
            FILE_Close(t.readFile);
            t.readFile = nullptr;
          } else {
            got = static_cast<std::int32_t>(r);
            if (t.localEcho && t.stdinFlag) TERM_Display(t, buffer.data(), got);
          }
        } else {
          if (t.inPipe >= 0) {
            const long r = FILE_HostRead(t.inPipe, buffer.data(), count);
            if (r < 0) {
              FILE_HostClose(t.inPipe);
              t.inPipe = -1;
              error = kErrPipe;
            } else {
              got = static_cast<std::int32_t>(r);
              if (t.localEcho) TERM_Display(t, buffer.data(), got);
            }
          }
          if (t.hostlinkInput && got < count)
            got += RING_Read(t.hostlinkInput.get(), buffer.data() + got, count - got);
        }
      } else if (BufferedFile* f = fd >= kFirstHostlinkSlot ? SlotFile(t, fd) : nullptr) {
        const long r = FILE_Read(f, buffer.data(), count);
        if (r < 0) error = ErrorNumber(FILE_LastErrorCode());
        got = static_cast<std::int32_t>(std::max(0L, r));
      } else {
        error = kErrBadDescriptor;
      }
      out.Integer(got);
      out.String(buffer.data(), static_cast<std::size_t>(got));
      out.Integer(error);
      break;
    }
    case 3: {
      const std::int32_t fd = in.Integer();
      const std::vector<std::uint8_t> bytes = in.Bytes();
      const std::int32_t count = std::clamp<std::int32_t>(in.Integer(), 0, static_cast<std::int32_t>(bytes.size()));
      if (fd == 1 || fd == 2) {
        TERM_Display(t, bytes.data(), count);
        out.Integer(count);
        out.Integer(0);
      } else if (BufferedFile* f = fd >= kFirstHostlinkSlot ? SlotFile(t, fd) : nullptr) {
        const long w = FILE_Write(f, bytes.data(), count);
        out.Integer(w < 0 ? 0 : static_cast<std::int32_t>(w));
        out.Integer(w < 0 ? ErrorNumber(FILE_LastErrorCode()) : 0);
      } else {
        out.Integer(0);
        out.Integer(kErrBadDescriptor);
      }
      break;
    }
    case 6: {
      const std::int32_t fd = in.Integer();
      out.Integer(fd == 0 ? (t.readFile == nullptr) : (fd == 1 || fd == 2));
      break;
    }
    case 8: {
      const std::string value = OS_GetEnv(in.String().c_str());
      out.String(value.c_str(), value.size() + 1);
      break;
    }
    case 12: out.Integer(0); break;
    case 13: out.String("", 1); break;
    case 14: {
      const std::int32_t code = in.Integer();
      char text[96];
      const int k = std::snprintf(text, sizeof text, "\r\nTarget application exited. Return code: %i\r\n", code);
      TERM_Display(t, reinterpret_cast<const std::uint8_t*>(text), k);
      return;
    }
    default: break;
  }
  if (!out.Wrote()) reply.push_back(0);
  t.reply = std::move(reply);
  t.replyPosition = 0;
}

}  // namespace

void TERM_HandleReceived(TerminalRecord& t, const std::uint8_t* data, int n) {
  if (n <= 0) return;
  if (EMU_ModeFlags() & 0x6) {
    // Monitors: a piece ends at its first zero byte, which on a system that
    // is fully up also ends the monitor's data until the next system start.
    const std::uint8_t* end = std::find(data, data + n, 0);
    if (end != data + n && EMU_System().systemState >= 5) EMU_SuppressChannels(true);
    n = static_cast<int>(end - data);
  }
  switch (t.protocol) {
    case 1: GateReceive(t, data, n); return;
    case 3: HostlinkRequest(t, data, n); return;
    default: TERM_Display(t, data, n); return;
  }
}

void TERM_DeliverLine(TerminalRecord& t) {
  t.lineReady = true;
  t.lineLength = t.linePosition;
  if (t.protocol == 1) {
    GateReply r;
    r.Byte(0);
    r.Bytes(t.transfer.data(), static_cast<std::size_t>(t.lineLength));
    SendReply(t, r);
    t.lineReady = false;
  }
}

void TERM_CloseSemihostFiles(TerminalRecord& t) {
  for (int i = 0; i < kTermFileSlots; ++i) CloseSlot(t, i);
}

// ---- Simulator-link callbacks ----------------------------------------------------------------------

namespace {

constexpr int kSimHandleBase = 4;
constexpr int kSimConsoleLine = 256;
constexpr std::uint32_t kSimWaitMs = 100;

// The first open terminal on a simulator port.
TerminalRecord* SimTerminal() {
  for (int i = 0; i < kTermSlots; ++i)
    if (TerminalRecord* t = TERM_Slot(i); t && t->simport) return t;
  return nullptr;
}

}  // namespace

int TERM_SimOpenFile(const char* name, const char* mode) {
  TerminalRecord* t = SimTerminal();
  if (!t || !name || !*name) return -1;
  const int slot = FreeSlot(*t, 0);
  if (slot < 0) return -1;
  std::uint32_t m = kFileRead | kFileText;
  if (mode && std::strchr(mode, 'w')) m |= kFileWrite;
  if (!OpenSlot(*t, slot, name, m, false)) return -1;
  return slot + kSimHandleBase;
}

int TERM_SimCloseFile(int handle) {
  TerminalRecord* t = SimTerminal();
  if (!t || handle < 0 || handle > kTermFileSlots + kSimHandleBase - 1) return -1;
  if (handle < kSimHandleBase) return handle;
  return CloseSlot(*t, handle - kSimHandleBase) ? handle : -1;
}

int TERM_SimRead(int handle, std::uint8_t* buffer, int n) {
  TerminalRecord* t = SimTerminal();
  if (!t || !buffer || n < 0) return -1;
  if (handle == 0) {
    if (!t->lineReady) {
      if (t->lineInput) return -1;  // a read is waiting for this line already
      t->lineInput = true;
      t->linePosition = 0;
      t->lineMax = std::min<int>(kSimConsoleLine, static_cast<int>(t->transfer.size()) - 1);
      // The user types the line into the terminal window: the display and
      // the input stay served while the call waits; a break gives up.
      while (!t->lineReady) {
        if (WIN_BreakFlag() || TERM_Slot(t->slot) != t) {
          t->lineInput = false;
          return -1;
        }
        std::int32_t waiting = 1;
        SYS_WaitWhileSet(&waiting, kSimWaitMs, 1);
      }
    }
    t->lineReady = false;
    const int length = std::min(t->lineLength, std::max(0, n - 2));
    std::memcpy(buffer, t->transfer.data(), static_cast<std::size_t>(length));
    buffer[length] = '\n';
    if (length + 1 < n) buffer[length + 1] = 0;
    return length + 1;
  }
  BufferedFile* f = handle >= kSimHandleBase ? SlotFile(*t, handle - kSimHandleBase) : nullptr;
  if (!f) return -1;
  const long got = FILE_Read(f, buffer, n);
  return got < 0 ? -1 : static_cast<int>(got);
}

int TERM_SimWrite(int handle, const std::uint8_t* bytes, int n) {
  TerminalRecord* t = SimTerminal();
  if (!t || !bytes || n < 0) return -1;
  if (handle == 1) {
    if (t->pendingOutput > 0) return -1;  // earlier output still pending
    const int k = std::min<int>(n, static_cast<int>(t->linkOutput.size()));
    std::memcpy(t->linkOutput.data(), bytes, static_cast<std::size_t>(k));
    t->pendingOutput = k;
    TERM_Poll(*t, 0);
    return k;
  }
  BufferedFile* f = handle >= kSimHandleBase ? SlotFile(*t, handle - kSimHandleBase) : nullptr;
  if (!f) return -1;
  const long w = FILE_Write(f, bytes, n);
  return w < 0 ? -1 : static_cast<int>(w);
}
