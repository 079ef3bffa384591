// A stopped NIOS II target at the start of RAM on a loopback port, as
// QEMU's stub answers (no "P": a register write goes as "g" and "G"); with
// garbage set it answers every request with junk.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/drivers/gdb_server.h"

namespace gdbtest {

inline constexpr std::uint32_t kNiosRam = 0x10000000;

inline std::string Hex32(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return text;
}

class NiosServer {
 public:
  NiosServer()
      : server_([this](const std::string& r) { return Answer(r); }) {}
  int port() const { return server_.port(); }
  void AnswerGarbage() { garbage_ = true; }
  void HangUp() { server_.HangUp(); }
  std::vector<std::string> Requests() { return server_.Requests(); }

 private:
  std::string Answer(const std::string& r) {
    if (garbage_) return "\x02garbage\r\n";
    if (r == "?") return "T05thread:01;";
    if (r == "qSupported") return "PacketSize=1000;vContSupported+";
    if (r == "vCont?") return "vCont;c;C;s;S";
    if (r == "qfThreadInfo") return "m01";
    if (r == "g") {
      std::string g;
      for (int i = 0; i < 49; ++i) g += Hex32(i == 32 ? kNiosRam : 0);
      return g;
    }
    if (r[0] == 'm') {
      const std::size_t comma = r.find(',');
      return std::string(2 * std::stoul(r.substr(comma + 1), nullptr, 16), '0');
    }
    if (r.rfind("Z0", 0) == 0 || r.rfind("z0", 0) == 0 || r[0] == 'M' || r[0] == 'G') return "OK";
    if (r.rfind("QPassSignals", 0) == 0) return "OK";
    if (r == "c") return "T05thread:01;";  // the continue of a step ends at once
    if (r.rfind("vCont;c", 0) == 0 || r == "k") return "\x01";
    if (r == "\x03") return "T02thread:01;";
    return "";
  }

  std::atomic<bool> garbage_{false};
  GdbServer server_;
};

}  // namespace gdbtest
