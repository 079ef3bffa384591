/*
 * Talks to the module-bus driver in raw request and reply buffers and builds the firmware files it
 * is started with. A request is a 16-bit little-endian length, an opcode and its data; a reply
 * whose length is 0 means success. ConnectEthernet joins the parts: it writes the files, sends the
 * settings one by one and then starts the driver. File contents come from fixed formulas, so a
 * test can work out the bytes it expects.
 */
#include "tests/support/link_session.h"

#include <cstring>
#include <fstream>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"

namespace linktest {

namespace {

std::string ReplyText(const std::vector<std::uint8_t>& reply, std::size_t skip) {
  // The stated length is cut to what the buffer holds, and strnlen stops at that end, so text
  // without a terminator is not read past it. With length 6 and skip 2, at most 4 characters from
  // offset 4 are returned. The reply must have at least 2 bytes.
  const std::size_t n = std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2);
  if (n <= skip) return {};
  const char* p = reinterpret_cast<const char*>(reply.data() + 2 + skip);
  return std::string(p, strnlen(p, n - skip));
}

}  // namespace

std::string TorvixSetting(const std::string& line) {
  std::vector<std::uint8_t> request(line.size() + 4, 0);
  // The length counts the opcode, the text and its NUL but not itself: "NET" gives 5 in a buffer
  // of 7 bytes.
  StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
  request[2] = kDrvOpConfig;
  std::memcpy(request.data() + 3, line.c_str(), line.size() + 1);
  std::vector<std::uint8_t> reply(256, 0);
  std::uint32_t state = 0;
  DRV_TorvixDriver(request, reply, state);
  if (LoadU16LE(reply.data()) == 0) return "";
  const std::string text = ReplyText(reply, 2);
  // A refusal without text must not look like success, which is the empty string.
  return text.empty() ? "refused" : text;
}

std::string TorvixStart() {
  std::vector<std::uint8_t> request{1, 0, kDrvOpStart, 0};
  std::vector<std::uint8_t> reply(1024, 0);
  std::uint32_t state = 0;
  DRV_TorvixDriver(request, reply, state);
  if (LoadU16LE(reply.data()) == 0) return "";
  // The text of a failed start follows the length directly; that of a refused setting begins two
  // bytes later.
  return ReplyText(reply, 0);
}

void TorvixStop(std::uint8_t reason) {
  std::vector<std::uint8_t> request{1, 0, kDrvOpStop, reason};
  std::vector<std::uint8_t> reply(256, 0);
  std::uint32_t state = 0;
  DRV_TorvixDriver(request, reply, state);
}

std::string ConnectEthernet(const std::string& dir, std::uint16_t port, const std::vector<std::string>& extra) {
  // dir must already exist, since WriteBytes neither creates directories nor reports a failure.
  if (!CFG_SetDirectory(CfgDir::Firmware, dir)) return "no firmware directory";
  WriteBytes(dir + "/fcc.kvn", FirmwareFile(FirmwareBlocks(kLinkFirmwareVersion, {1000}), FpgaCodes()));
  // Where the file layer looks for the processor's firmware.
  if (!FILE_CpuFirmwareDir().empty())
    WriteBytes(FILE_CpuFirmwareDir() + "/" + kControllerFirmwareName, ControllerFirmwareFile());
  std::vector<std::string> lines = {"NET", "NODE=127.0.0.1", "PORT=" + std::to_string(port)};
  // The extra lines come after the three defaults. The first refusal ends the attempt before the
  // driver is started.
  lines.insert(lines.end(), extra.begin(), extra.end());
  for (const std::string& line : lines)
    if (std::string refused = TorvixSetting(line); !refused.empty()) return line + ": " + refused;
  return TorvixStart();
}

Bytes FirmwareFile(const std::vector<FirmwareBlock>& blocks) { return FirmwareFile(blocks, {}); }

std::vector<Bytes> FpgaCodes() {
  std::vector<Bytes> codes(9);
  // Pairs of entry number and length, hence the loop's step of 2.
  const std::size_t sizes[] = {7, 40000, 8, 30208};
  for (std::size_t i = 0; i < 4; i += 2) {
    Bytes& c = codes[sizes[i]];
    c.resize(sizes[i + 1]);
    for (std::size_t k = 0; k < c.size(); ++k) c[k] = static_cast<std::uint8_t>(k * 7 + sizes[i]);
  }
  return codes;
}

Bytes FirmwareFile(const std::vector<FirmwareBlock>& blocks, const std::vector<Bytes>& codes) {
  // With the nine entries of FpgaCodes the header is 96 + 144 = 240 bytes. The same number is
  // stored at offset 80 as the position of the first block.
  const std::size_t header = codes.empty() ? 84 : 96 + 16 * codes.size();
  Bytes file(header, 0);
  std::memcpy(file.data(), "fcc firmware", 12);
  StoreU32LE(&file[80], static_cast<std::uint32_t>(header));
  for (const FirmwareBlock& b : blocks) {
    std::uint8_t head[12];
    std::uint32_t sum = 0;
    for (std::uint8_t x : b.data) sum += x;
    StoreU32LE(head, b.address);
    StoreU32LE(head + 4, static_cast<std::uint32_t>(b.data.size()));
    StoreU32LE(head + 8, sum);
    file.insert(file.end(), head, head + 12);
    file.insert(file.end(), b.data.begin(), b.data.end());
  }
  // The end block is a block head with address, length and sum all zero.
  file.insert(file.end(), 12, 0);
  for (std::size_t n = 0; n < codes.size(); ++n) {
    if (codes[n].empty()) continue;
    // An entry can be filled in only now, when the code's position is known. Entry 7 lies at 96 +
    // 112 = 208; skipped entries keep their zeros.
    StoreU32LE(&file[96 + 16 * n], static_cast<std::uint32_t>(file.size()));
    StoreU32LE(&file[100 + 16 * n], static_cast<std::uint32_t>(codes[n].size()));
    file.insert(file.end(), codes[n].begin(), codes[n].end());
  }
  return file;
}

std::vector<FirmwareBlock> FirmwareBlocks(std::uint16_t version, const std::vector<std::size_t>& sizes) {
  std::vector<FirmwareBlock> blocks;
  std::uint32_t address = 0x100000;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    FirmwareBlock b;
    b.address = address;
    b.data.resize(sizes[i]);
    for (std::size_t k = 0; k < sizes[i]; ++k) b.data[k] = static_cast<std::uint8_t>(k * 31 + i * 7 + 1);
    // Overwrites the first two pattern bytes, if the block has room. FirmwareFile sums the data
    // later, so the checksum covers the version.
    if (i == 0 && sizes[i] >= 2) StoreU16LE(b.data.data(), version);
    // Blocks follow each other without a gap: after one of 1000 bytes the next starts at 0x1003E8.
    address += static_cast<std::uint32_t>(sizes[i]);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

Bytes ControllerFirmwareFile() {
  Bytes file(256, 0);
  std::memcpy(file.data(), "korvane", 7);
  std::memcpy(&file[32], kControllerFirmwareName, std::strlen(kControllerFirmwareName));
  StoreU32LE(&file[48], 1);
  file[57] = 6;
  std::memcpy(&file[64], "26?12?17", 8);
  std::memcpy(&file[104], "EmuVOJ", 7);  // it serves the newer debug interface too
  auto list = [&](std::uint32_t address, std::size_t length, std::uint8_t fill) {
    std::uint8_t head[12];
    StoreU32LE(head, address);
    StoreU32LE(head + 4, static_cast<std::uint32_t>(length));
    // All bytes are equal, so their sum is a product: 64 bytes of 0x5A give 5760.
    StoreU32LE(head + 8, static_cast<std::uint32_t>(length * fill));
    file.insert(file.end(), head, head + 12);
    file.insert(file.end(), length, fill);
    file.insert(file.end(), 12, 0);
  };
  // Each position is stored just before its list is appended. The first list starts at 256 and
  // takes 12 + 64 + 12 = 88 bytes, so the second starts at 344.
  StoreU32LE(&file[80], static_cast<std::uint32_t>(file.size()));
  list(0x5000, 64, 0x5A);
  StoreU32LE(&file[96], static_cast<std::uint32_t>(file.size()));
  // Head and data of the second list, without its closing 12 zero bytes.
  StoreU32LE(&file[100], 256 + 12);
  list(0x100000, 256, 0xA5);
  return file;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete on return;
  // an old file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace linktest
