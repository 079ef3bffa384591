// ITM packet streams for the comparisons with sigrok-cli's arm_itm decoder:
// a generator of packet streams (software-source packets of 1, 2 and 4
// bytes on several ports, hardware-source packets, local timestamps,
// overflow and sync packets) with the source packets and overflows they
// hold, the stream as a UART waveform, sigrok-cli's decoding of it read
// back, and the same events read from the stream decoders' messages.
//
// The streams keep to what both sides read alike: no global timestamps and
// no continued extension packets (arm_itm takes their first byte alone),
// hardware discriminators that arm_itm does not interpret (it prints their
// bytes), no printable single-byte software payloads (arm_itm gathers those
// into strings) and no zero payload bytes (no false sync runs).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/systrace_stream.h"

namespace itm_peer {

using Bytes = std::vector<std::uint8_t>;

// A source packet or an overflow, as both decoders report it.
struct Event {
  bool overflow = false;
  int port = 0;
  bool hardware = false;
  Bytes payload;
  bool operator==(const Event&) const = default;
};

inline std::string Show(const Event& e) {
  if (e.overflow) return "overflow";
  std::ostringstream s;
  s << (e.hardware ? "hw " : "sw ") << e.port << ":";
  for (std::uint8_t b : e.payload) s << ' ' << std::hex << static_cast<int>(b);
  return s.str();
}

// Whether two event lists are the same; else where they part, with the
// events around that place.
inline ::testing::AssertionResult Same(const std::vector<Event>& got, const std::vector<Event>& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  result << got.size() << " events, expected " << want.size() << "; they part at event " << i << ":";
  for (std::size_t k = i >= 2 ? i - 2 : 0; k < i + 3; ++k)
    result << "\n  " << k << ": " << (k < got.size() ? Show(got[k]) : "-") << " | " << (k < want.size() ? Show(want[k]) : "-");
  return result;
}

struct Stream {
  Bytes bytes;
  std::vector<Event> events;
};

// count packets from the seed, after a sync and ending with one.
inline Stream Generate(std::uint32_t seed, int count) {
  using systrace_test::ItmPacketSpec;
  using Kind = ItmPacketSpec::Kind;
  std::mt19937 rng(seed);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Payload bytes that are neither 0 nor printable.
  const auto payloadByte = [&]() -> std::uint8_t {
    const int k = pick(8 + 18 + 128);
    return static_cast<std::uint8_t>(k < 8 ? 1 + k : k < 26 ? 0x0E + (k - 8) : 0x80 + (k - 26));
  };
  static constexpr int kSoftwarePorts[] = {0, 1, 2, 5, 9, 17, 30, 31};
  static constexpr int kHardwareIds[] = {3, 4, 5, 6, 7, 24, 27, 31};
  static constexpr int kSizes[] = {1, 2, 4};
  Stream s;
  systrace_test::EncodeItm(s.bytes, {Kind::Sync});
  for (int i = 0; i < count; ++i) {
    ItmPacketSpec p;
    const int kind = pick(20);
    if (kind < 11) {
      p.kind = Kind::Source;
      p.port = kSoftwarePorts[pick(8)];
    } else if (kind < 15) {
      p.kind = Kind::Source;
      p.hardware = true;
      p.port = kHardwareIds[pick(8)];
    } else if (kind < 18) {
      p.kind = Kind::LocalTime;
      p.value = pick(2) ? static_cast<std::uint32_t>(1 + pick(6)) : static_cast<std::uint32_t>(rng() % 5000000);
    } else if (kind < 19) {
      p.kind = Kind::Overflow;
    } else {
      p.kind = Kind::Sync;
    }
    if (p.kind == Kind::Source) {
      p.bytes = kSizes[pick(3)];
      Event e{false, p.port, p.hardware, {}};
      for (int b = 0; b < p.bytes; ++b) {
        const std::uint8_t v = payloadByte();
        p.value |= static_cast<std::uint32_t>(v) << (8 * b);
        e.payload.push_back(v);
      }
      s.events.push_back(e);
    } else if (p.kind == Kind::Overflow) {
      s.events.push_back({true, 0, false, {}});
    }
    systrace_test::EncodeItm(s.bytes, p);
  }
  systrace_test::EncodeItm(s.bytes, {Kind::Sync});
  return s;
}

// The events of the decoders' messages (timestamp, then size code and
// port byte and payload, or 255 255 for an overflow).
inline std::vector<Event> FromMessages(const std::vector<Bytes>& messages) {
  std::vector<Event> events;
  for (const Bytes& m : messages) {
    if (m.size() < 10) continue;
    if (m[8] == 255) {
      events.push_back({true, 0, false, {}});
      continue;
    }
    events.push_back({false, m[9] & 0x1F, (m[9] & 0x20) != 0, Bytes(m.begin() + 10, m.end())});
  }
  return events;
}

// One sample byte per quarter bit of 8N1 frames, idle high.
inline Bytes UartWaveform(const Bytes& bytes, int samplesPerBit = 4) {
  Bytes out(static_cast<std::size_t>(20 * samplesPerBit), 1);
  for (std::uint8_t b : bytes) {
    std::uint32_t frame = 0x200u | static_cast<std::uint32_t>(b) << 1;  // start 0, data, stop 1
    for (int bit = 0; bit < 10; ++bit, frame >>= 1) out.insert(out.end(), static_cast<std::size_t>(samplesPerBit), frame & 1);
  }
  out.insert(out.end(), static_cast<std::size_t>(20 * samplesPerBit), 1);
  return out;
}

struct SigrokResult {
  bool ran = false;
  std::string output;
  std::vector<Event> events;
};

// sigrok-cli over the stream's waveform: the decoders uart and arm_itm, with
// arm_tpiu (stream 3) between them when `formatted`.
inline SigrokResult RunSigrok(const peers::TempDir& dir, const Bytes& stream, bool formatted) {
  const std::string wave = dir / (formatted ? "tpiu.bin" : "itm.bin");
  const Bytes w = UartWaveform(stream);
  std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
  const std::string decoders =
      std::string("uart:rx=0:baudrate=1000000,") + (formatted ? "arm_tpiu:stream=3," : "") + "arm_itm";
  peers::Process p({"sigrok-cli", "-I", "binary:numchannels=1:samplerate=4000000", "-i", wave, "-P", decoders, "-A",
                    "arm_itm"},
                   dir / (formatted ? "tpiu.txt" : "itm.txt"), 120);
  SigrokResult r;
  int status = -1;
  r.ran = p.started() && p.WaitExit(120000, &status) && status == 0;
  r.output = p.Output();
  static const std::regex software(R"(^arm_itm-1: (\d+): 0x([0-9a-f]+)$)");
  static const std::regex hardware(R"(^arm_itm-1: Unhandled hardware: ([0-9a-f ]+)$)");
  std::istringstream lines(r.output);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, software)) {
      Event e{false, std::stoi(m[1]), false, {}};
      const std::string hex = m[2];
      // Printed most significant byte first.
      for (std::size_t i = hex.size(); i >= 2; i -= 2)
        e.payload.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i - 2, 2), nullptr, 16)));
      r.events.push_back(e);
    } else if (std::regex_match(line, m, hardware)) {
      std::istringstream bytes(m[1]);
      unsigned v = 0;
      Bytes all;
      while (bytes >> std::hex >> v) all.push_back(static_cast<std::uint8_t>(v));
      if (all.empty()) continue;
      r.events.push_back({false, all[0] >> 3, true, Bytes(all.begin() + 1, all.end())});
    } else if (line == "arm_itm-1: Overflow") {
      r.events.push_back({true, 0, false, {}});
    }
  }
  return r;
}

// The stream framed as the trace port's formatter sends it: the ITM stream
// as ID 3, short runs of other IDs' bytes between its pieces.  (arm_itm
// starts a packet afresh after a pause of 16 byte times, so the bytes of
// other IDs, the ID changes and syncs inside a packet stay fewer.)
inline Bytes Framed(const Bytes& itm, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<systrace_test::SourceRun> runs;
  for (std::size_t at = 0; at < itm.size();) {
    const std::size_t n = std::min<std::size_t>(itm.size() - at, 1 + rng() % 40);
    runs.push_back({3, Bytes(itm.begin() + static_cast<long>(at), itm.begin() + static_cast<long>(at + n))});
    at += n;
    Bytes other(1 + rng() % 3);
    for (std::uint8_t& b : other) b = static_cast<std::uint8_t>(rng());
    runs.push_back({rng() % 2 ? 5 : 0x11, other});
  }
  return systrace_test::FormatFrames(runs, 8);
}

}  // namespace itm_peer
