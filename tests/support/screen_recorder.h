// A recording screen driver for slot 4.
//
// It answers the capability query (operation 3) with a scripted record,
// keeps every other request it receives, and answers each with the next
// scripted batch of input words (none when no batch is queued).
//
//   ScreenRecorder::Install();                  // level 74, 160 x 60 cells
//   ScreenRecorder::QueueReply({0x6203, 5});    // the reply of the next request
//   ... code under test sends screen requests ...
//   ScreenDecoder d;
//   for (const auto& r : ScreenRecorder::Requests()) d.Apply(r.stream);
//
// The state is cleared by KVN_ResetAll (so by every KvnTest); Install must be
// called again after a reset.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/drvslot.h"

namespace ScreenRecorder {

struct Request {
  std::vector<std::uint8_t> stream;  // the bytes after the driver request's length
};

// A capability record as the display back end sends it (113 bytes), with the
// given level and screen size in cells; cells of 8 x 16 pixels, extended
// chart cells.
std::vector<std::uint8_t> Capabilities(int level = 74, int columns = 160, int lines = 60);

// Puts the recorder into slot 4 with the given capability record.
void Install(std::vector<std::uint8_t> capabilities = Capabilities());
void SetCapabilities(std::vector<std::uint8_t> capabilities);

// Queues the input words that answer the next request (one batch per request).
void QueueReply(std::vector<std::uint16_t> words);

// The requests received (capability queries are not kept).
const std::vector<Request>& Requests();
int CapabilityQueries();
void Clear();  // forgets the requests received

// The driver entry (for tests that place it themselves).
void Driver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

}  // namespace ScreenRecorder
