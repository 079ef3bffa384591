// A 64 MB file read through the file-system driver of slot 3 as the
// buffered file layer reads it: one 16 KB window after the other by the
// 64-bit read (operation 26), each into the layer's transfer area.  The
// same code measures kvnview's driver (bench_fileread) and kvnview-win's
// under wine (bench_fileread_win).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvfile.h"

namespace fileread {

constexpr std::size_t kFileBytes = std::size_t{64} << 20;
constexpr std::size_t kWindow = 16384;

// Writes the file of kFileBytes (a counting pattern); false when it cannot.
inline bool MakeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  bool ok = true;
  for (std::size_t done = 0; ok && done < kFileBytes; done += block.size())
    ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
  return std::fclose(f) == 0 && ok;
}

class Reader {
 public:
  // Opens the file for reading through the driver; false when it cannot.
  bool Open(const std::string& path) {
    std::vector<std::uint8_t> request = {0, 0, 24, 0x10, 0x01};  // read, the handle only
    request.insert(request.end(), path.begin(), path.end());
    request.push_back(0);
    StoreU16LE(request.data(), static_cast<std::uint16_t>(request.size() - 2));
    if (!Send(request) || Status() != kFileOk) return false;
    handle_ = LoadU32LE(reply_.data() + 4);
    return true;
  }
  // Reads the whole file window by window; the bytes read (a checksum of
  // what came in *sum), or 0 when a read failed.
  std::uint64_t ReadAll(std::uint32_t* sum) {
    std::uint64_t total = 0;
    std::uint32_t check = 0;
    // length, operation, handle (3), position (7), count (15)
    std::vector<std::uint8_t> request(17);
    StoreU16LE(request.data(), 15);
    request[2] = 26;
    StoreU32LE(request.data() + 3, handle_);
    StoreU16LE(request.data() + 15, static_cast<std::uint16_t>(kWindow));
    for (std::uint64_t at = 0; at < kFileBytes; at += kWindow) {
      StoreU32LE(request.data() + 7, static_cast<std::uint32_t>(at));
      StoreU32LE(request.data() + 11, static_cast<std::uint32_t>(at >> 32));
      DRV_FileSetDirectData(area_);
      if (!Send(request) || Status() != kFileOk) return 0;
      check += area_[0] + area_[kWindow - 1];
      total += kWindow;
    }
    *sum = check;
    return total;
  }
  void Close() {
    std::vector<std::uint8_t> request = {7, 0, 25, 0x10, 0};
    request.resize(9);
    StoreU32LE(request.data() + 5, handle_);
    Send(request);
  }

 private:
  bool Send(std::vector<std::uint8_t>& request) {
    std::uint32_t state = 0;
    DRV_FileSystemDriver(request, reply_, state);
    return LoadU16LE(reply_.data()) >= 2;
  }
  std::uint16_t Status() const { return LoadU16LE(reply_.data() + 2); }

  std::vector<std::uint8_t> reply_ = std::vector<std::uint8_t>(kWindow + 64);
  std::vector<std::uint8_t> area_ = std::vector<std::uint8_t>(kWindow);
  std::uint32_t handle_ = 0;
};

}  // namespace fileread
