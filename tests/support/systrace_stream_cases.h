// Hand-derived messages of the stream decoders of PIPE mode, one table per
// protocol: every STP opcode and every XTI header range with the message it
// routes.  The decoder tests run each case alone; the program tests replay
// all of them as one stream (CaseStream) and compare byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/systrace_stream.h"

namespace systrace_test {

using Bytes = std::vector<std::uint8_t>;

// A message of the decoders: the timestamp (low byte first), then the rest.
inline Bytes At(std::uint64_t time, const Bytes& rest) {
  Bytes m;
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
  m.insert(m.end(), rest.begin(), rest.end());
  return m;
}

inline std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (std::uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02x ", v);
    s += buf;
  }
  return s;
}

// Samples from hex digits ("44 07"), blanks ignored.
inline Bytes Nibbles(const std::string& digits) {
  Bytes n;
  for (char c : digits)
    if (c != ' ') n.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
  return n;
}

// ---- STP ---------------------------------------------------------------------------------

// A packet sent under master 0x12 and channel 0x34, and what follows its
// timestamp in its message (empty: none).
struct StpCase {
  StpPacketSpec packet;
  Bytes message;
  Bytes raw;
};

inline const std::vector<StpCase>& StpCases() {
  static const std::vector<StpCase> cases = {
      {{0, 0, 0}, {}, {}},
      {{1, 0x56, 0}, {}, {}},
      {{2, 0x9A, 0}, {2, 0x34, 0x12, 0x9A}, {0x9A}},
      {{3, 0x77, 0}, {}, {}},
      {{4, 0xAB, 0}, {4, 0x34, 0x12, 0xAB}, {0xAB}},
      {{5, 0xBEEF, 0}, {5, 0x34, 0x12, 0xEF, 0xBE}, {0xEF, 0xBE}},
      // The data samples 1 to 8.
      {{6, 0x12345678, 0}, {6, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
      {{7, 0x0102030405060708, 0}, {7, 0x34, 0x12, 8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
      // The timestamped forms: their last two samples are skipped.
      {{8, 0xC1, 0x5A}, {20, 0x34, 0x12, 0xC1}, {0xC1}},
      {{9, 0xC1C2, 0x5A}, {21, 0x34, 0x12, 0xC2, 0xC1}, {0xC2, 0xC1}},
      {{10, 0xC1C2C3C4, 0x5A}, {22, 0x34, 0x12, 0xC4, 0xC3, 0xC2, 0xC1}, {0xC4, 0xC3, 0xC2, 0xC1}},
      {{11, 0x1122334455667788, 0x5A},
       {23, 0x34, 0x12, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11},
       {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {{12, 0, 0}, {255, 0x34, 0x12}, {}},
      {{13, 0, 0}, {255, 0x34, 0x12}, {}},
      {{14, 0, 0}, {255, 0x34, 0x12}, {}},
      {{15, 0, 0}, {255, 0x34, 0x12}, {}},
  };
  return cases;
}

// ---- XTI ---------------------------------------------------------------------------------

// The samples of a message sent while the channel is 0x42, and what follows
// its timestamp in its message ({255}: that single byte without timestamp;
// empty: none).
struct XtiCase {
  const char* samples;
  Bytes message;
  Bytes raw;
};

inline const std::vector<XtiCase>& XtiCases() {
  static const std::vector<XtiCase> cases = {
      // 0x00-0x0F: type 20, one nibble skipped, 16-bit data.
      {"00 5 1234", {20, 1, 0x42, 0x34, 0x12}, {0x34, 0x12}},
      {"04 5 77 1234", {20, 1, 0x77, 0x34, 0x12}, {0x34, 0x12}},
      // 0x10-0x1F: type 4, 16-bit data.
      {"10 ABCD", {4, 1, 0x42, 0xCD, 0xAB}, {0xCD, 0xAB}},
      // 0x20-0x3F: type 22, one nibble skipped, the size from bits 3-4.
      {"20 5 AB", {22, 0, 0x42, 0xAB}, {0xAB}},
      {"28 5 1234", {22, 1, 0x42, 0x34, 0x12}, {0x34, 0x12}},
      {"34 5 09 12345678", {22, 2, 0x09, 0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
      // 0x40-0x5F: type 6; size code 3 is invalid.
      {"44 07 EE", {6, 0, 0x07, 0xEE}, {0xEE}},
      {"50 12345678", {6, 2, 0x42, 0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
      {"5C", {255}, {}},
      {"58", {255}, {}},
      // 0x60-0x7F: type 21, one nibble skipped.
      {"68 3 1234", {21, 1, 0x42, 0x34, 0x12}, {0x34, 0x12}},
      {"7C 3", {255}, {}},
      // 0xC0-0xDF: type 5.
      {"C0 99", {5, 0, 0x42, 0x99}, {0x99}},
      {"CC 01 2345", {5, 1, 0x01, 0x45, 0x23}, {0x45, 0x23}},
      // 0x80-0x9F: I/O read; X bit 2 set: type 1 without a time nibble.
      {"80 4 AB", {1, 0, 0x00, 0xAB}, {0xAB}},
      // A 1-byte address, X bit 3 and header bit 0 set: the extra byte 3.
      {"83 C 12 AB", {1, 3, 0x10, 0x12, 0xAB}, {0xAB}},
      // X bit 2 clear: type 17 and one more nibble; 16-bit address and data.
      {"8C 0 7 1234 5678", {17, 0, 0x21, 0x34, 0x12, 0x78, 0x56}, {0x78, 0x56}},
      // A 32-bit address (code 3) and 32-bit data.
      {"96 4 12345678 ABCDEF01", {1, 0, 0x32, 0x78, 0x56, 0x34, 0x12, 0x01, 0xEF, 0xCD, 0xAB}, {0x01, 0xEF, 0xCD, 0xAB}},
      // 0xA0-0xBF: I/O write, types 2 and 18.
      {"A0 4 CD", {2, 0, 0x00, 0xCD}, {0xCD}},
      {"A9 0 5 CDEF", {18, 2, 0x01, 0xEF, 0xCD}, {0xEF, 0xCD}},
      {"B8 4", {255}, {}},
      // 0xE0-0xFF.
      {"F8", {3, 0}, {}},
      {"FB", {3, 3}, {}},
      {"E0", {255}, {}},
      {"EF", {255}, {}},
      {"F0", {255}, {}},
      {"F7", {255}, {}},
      {"FC", {255}, {}},
      // Timestamp increments of 1, 2 and 4 bytes: read and dropped.
      {"FD 11", {}, {}},
      {"FE 1122", {}, {}},
      {"FF 11223344", {}, {}},
  };
  return cases;
}

// ---- All cases as one stream -------------------------------------------------------------

// Trace words of one sample each (the time of sample i is that of data word
// i, TraceWords' groups of 1024) and the messages they give, in order.
struct CaseStream {
  std::vector<std::uint32_t> words;
  std::vector<Bytes> messages;
};

inline std::uint64_t SampleTime(std::size_t i) { return (static_cast<std::uint64_t>(i / 1024) << 20) + (i % 1024) * 256; }

// The STP edge case (M8 0x25, C8 7, D8 0xAB), then every case after M8 0x12
// and C8 0x34, then NULLs.
inline CaseStream StpCaseStream() {
  CaseStream c;
  SampleStream s;
  s.Raw(Nibbles("125 307 4AB"));
  c.messages.push_back(At(SampleTime(6), {4, 0x07, 0x25, 0xAB}));
  for (const StpCase& k : StpCases()) {
    EncodeStp(s, {1, 0x12, 0});
    EncodeStp(s, {3, 0x34, 0});
    const std::int32_t at = EncodeStp(s, k.packet);
    if (!k.message.empty()) c.messages.push_back(At(SampleTime(static_cast<std::size_t>(at)), k.message));
  }
  for (int i = 0; i < 3; ++i) EncodeStp(s, {0, 0, 0});
  c.words = TraceWords(s.samples, 1);
  return c;
}

// Every case after a message that sets the channel 0x42, then a message of
// the header alone.
inline CaseStream XtiCaseStream() {
  CaseStream c;
  Bytes samples;
  for (const XtiCase& k : XtiCases()) {
    c.messages.push_back(At(SampleTime(samples.size()), {6, 0, 0x42, 0x00}));
    const Bytes prefix = Nibbles("44 42 00");
    samples.insert(samples.end(), prefix.begin(), prefix.end());
    if (k.message == Bytes{255}) {
      c.messages.push_back(k.message);
    } else if (!k.message.empty()) {
      c.messages.push_back(At(SampleTime(samples.size()), k.message));
    }
    const Bytes own = Nibbles(k.samples);
    samples.insert(samples.end(), own.begin(), own.end());
  }
  c.messages.push_back(At(SampleTime(samples.size()), {3, 1}));
  const Bytes end = Nibbles("F9 00");
  samples.insert(samples.end(), end.begin(), end.end());
  c.words = TraceWords(samples, 1);
  return c;
}

}  // namespace systrace_test
