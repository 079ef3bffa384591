// The module-bus driver connected over Ethernet to a loopback box emulator
// for the time of one benchmark: the box is started, made ready by the
// caller's set-up (before the link connects) and the link started with the
// packet length; error() tells why it could not start.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace benchlink {

class EthernetSession {
 public:
  explicit EthernetSession(std::int64_t packetLength = 1024,
                           const std::function<void(LinkBoxEmulator&)>& prepare = {}) {
    if (!box_.Start()) {
      error_ = "no loopback box";
      return;
    }
    if (!mkdtemp(dir_)) {
      error_ = "no directory";
      return;
    }
    if (prepare) prepare(box_);
    if (!linktest::ConnectEthernet(dir_, box_.port(), {"PACKLEN=" + std::to_string(packetLength)}).empty()) {
      error_ = "link start failed";
      return;
    }
    started_ = true;
  }
  ~EthernetSession() {
    if (started_) linktest::TorvixStop();
    std::remove((std::string(dir_) + "/fcc.kvn").c_str());
    rmdir(dir_);
  }
  EthernetSession(const EthernetSession&) = delete;
  EthernetSession& operator=(const EthernetSession&) = delete;
  const char* error() const { return error_; }
  const char* dir() const { return dir_; }

 private:
  LinkBoxEmulator box_;
  char dir_[20] = "/tmp/kvnbenchXXXXXX";
  const char* error_ = nullptr;
  bool started_ = false;
};

}  // namespace benchlink
