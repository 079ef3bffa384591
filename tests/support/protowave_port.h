#pragma once
// A test waveform as the port analyzer's trace file (PORT.LOAD reads it):
// channel i of the wave is p.i.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/protowave.h"
#include "trace/port/portformat.h"

namespace protowave {

inline std::string PortFile(const Wave& w) {
  const std::vector<Record> records = w.Records();
  PortFileHead head;
  head.count = static_cast<std::uint32_t>(records.size());
  head.last = -1;
  head.map.fill(0xFFFF);
  for (int c = 0; c < 32; ++c) head.map[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c);
  std::string out(kPortFileHeadSize + kPortFileRecordSize * records.size(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  PORT_EncodeFileHead(head, bytes);
  for (std::size_t i = 0; i < records.size(); ++i)
    PORT_EncodeFileRecord({records[i].time, records[i].levels, 0, 0}, bytes + kPortFileHeadSize + kPortFileRecordSize * i);
  return out;
}

}  // namespace protowave
