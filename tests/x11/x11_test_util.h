// Helpers of the display back end's tests without a display: screen
// requests sent straight to the screen driver, a captured console and an
// exit that throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11int.h"
#include "tests/support/kvn_test.h"

namespace x11test {

using Bytes = std::vector<std::uint8_t>;

// OS_Exit inside a test throws this.
struct ExitCalled {
  int code;
};

// Builds an operation stream piece by piece.
class StreamBuilder {
 public:
  StreamBuilder& Op(std::uint8_t code) { return Byte(code); }
  StreamBuilder& Byte(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  StreamBuilder& Bytes(std::initializer_list<std::uint8_t> list) {
    bytes_.insert(bytes_.end(), list.begin(), list.end());
    return *this;
  }
  StreamBuilder& U16(std::uint16_t v) { return Byte(static_cast<std::uint8_t>(v)).Byte(static_cast<std::uint8_t>(v >> 8)); }
  StreamBuilder& Text(std::string_view t) {
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    return Byte(0);
  }
  StreamBuilder& Raw(std::string_view t) {
    bytes_.insert(bytes_.end(), t.begin(), t.end());
    return *this;
  }
  const x11test::Bytes& bytes() const { return bytes_; }

 private:
  x11test::Bytes bytes_;
};

class X11Test : public KvnTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends the stream as one screen request; returns the reply record (length
  // field and data).  The reply starts as the given fill (to see whether the
  // driver wrote it).
  Bytes Request(const Bytes& stream, std::uint16_t replyFill = 0xEEEE);
  // The data bytes of a reply.
  static Bytes ReplyData(const Bytes& reply);
  // Applies one configuration line through operation 2; returns the reply.
  Bytes ConfigLine(std::string_view line);

  static std::vector<std::string>& Console();
  // A clean program state inside a test, with the console and exit hooks.
  void ResetProgram();
};

}  // namespace x11test
