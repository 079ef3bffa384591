// The box emulator's side of the package-tree exchange (message 69): it
// decodes each tree it receives on its own, from the wire format alone (a
// list of entries, each with its type and its whole length as
// variable-length numbers, ended by a byte 0), keeps it with the channel it
// came on, and answers with the reply tree set for it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct EmuMessage;

struct PackageTreeEntry {
  std::uint32_t type = 0;
  std::uint32_t length = 0;           // the whole entry, its header included
  std::vector<std::uint8_t> payload;  // the bytes after the header
};

// Decodes one list from the start of the bytes: the entries up to the end
// marker, or nothing when an entry or the marker does not lie within the
// bytes.  used receives the bytes of the list, the marker included.
std::optional<std::vector<PackageTreeEntry>> DecodePackageList(const std::uint8_t* data, std::size_t size,
                                                               std::size_t* used = nullptr);

class PackageTreePeer {
 public:
  bool on = false;  // off: message 69 goes to the fake controller
  struct Request {
    std::uint8_t channel = 0;
    std::vector<std::uint8_t> tree;  // as it came
    std::optional<std::vector<PackageTreeEntry>> root;
  };
  std::vector<Request> requests;
  std::vector<std::uint8_t> reply;  // the reply tree
  std::uint8_t status = 1;

  // Answers message 69 on the channel; false for others, or when off.
  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);
};
