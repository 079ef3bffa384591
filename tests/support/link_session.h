// Helpers for tests of the link to the debug box: configuration lines and
// start of the module-bus driver, and synthetic firmware files: the box's
// "fcc.kvn" and the processor's "fccnios.kvn" that a box with a second
// controller boots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

// Sends one configuration line to the module-bus driver; the refusal text
// ("" when the line was taken).
std::string TorvixSetting(const std::string& line);
// Starts the module-bus driver; the text of a failed start ("" on success).
std::string TorvixStart();
// Stops it with the reason.
void TorvixStop(std::uint8_t reason = 0);
// Puts a firmware file of one block into dir, makes dir the firmware
// directory (the processor's firmware file goes where the file layer looks
// for it) and starts the module-bus driver over Ethernet to a box on
// 127.0.0.1:port, with the further settings lines; the text of the first
// refusal or of a failed start ("" on success).
std::string ConnectEthernet(const std::string& dir, std::uint16_t port, const std::vector<std::string>& extra = {});

struct FirmwareBlock {
  std::uint32_t address = 0;
  Bytes data;
};
// A firmware file: the 84-byte header pointing at the first block, the
// blocks with their checksums, the end block.
Bytes FirmwareFile(const std::vector<FirmwareBlock>& blocks);
// The same with FPGA code entries in the header: entry n names codes[n]
// (an empty code gives a missing entry: offset and length 0), the codes
// lie after the end block.  The header length is 96 + 16 x the entries.
Bytes FirmwareFile(const std::vector<FirmwareBlock>& blocks, const std::vector<Bytes>& codes);
// The FPGA codes of the firmware file that ConnectEthernet writes: entry 7
// of 40000 bytes and entry 8 of 30208 (two blocks of 15104 exactly), the
// other entries up to 8 missing; byte k of entry n is (k * 7 + n) & 0xFF.
std::vector<Bytes> FpgaCodes();
// Blocks of the given sizes at rising addresses from 0x100000; the first
// block begins with the version word.
std::vector<FirmwareBlock> FirmwareBlocks(std::uint16_t version, const std::vector<std::size_t>& sizes);
void WriteBytes(const std::string& path, const Bytes& bytes);

// The processor's firmware file "fccnios.kvn" as the second controller
// boots it: the 256-byte header (its name, version 1, the build date, the
// positions of the lists and the firmware's size, the marker of the newer
// debug interface), a first-stage list of
// one record and a firmware list of one record.
inline constexpr const char* kControllerFirmwareName = "fccnios.kvn";
Bytes ControllerFirmwareFile();

}  // namespace linktest
