// Helpers for tests of the link to the debug box: configuration lines and
// start of the module-bus driver, and synthetic firmware files "fcc.kvn".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LinkBoxEmulator;

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

// Sends one configuration line to the module-bus driver; the refusal text
// ("" when the line was taken).
std::string TorvixSetting(const std::string& line);
// Starts the module-bus driver; the text of a failed start ("" on success).
std::string TorvixStart();
// Stops it with the reason.
void TorvixStop(std::uint8_t reason = 0);

struct FirmwareBlock {
  std::uint32_t address = 0;
  Bytes data;
};
// A firmware file: the 84-byte header pointing at the first block, the
// blocks with their checksums, the end block.
Bytes FirmwareFile(const std::vector<FirmwareBlock>& blocks);
// Blocks of the given sizes at rising addresses from 0x100000; the first
// block begins with the version word.
std::vector<FirmwareBlock> FirmwareBlocks(std::uint16_t version, const std::vector<std::size_t>& sizes);
void WriteBytes(const std::string& path, const Bytes& bytes);

// Starts the box emulator and the module-bus driver on it over Ethernet,
// with a firmware file "fcc.kvn" of one block in firmwareDir (made the
// firmware directory); the text of what failed ("" on success).
std::string StartOnBox(LinkBoxEmulator& box, const std::string& firmwareDir);

}  // namespace linktest
