// The packer and unpacker helpers and the fixture of the gzip tests: the
// tests on the host services alone and those through the file layer share
// them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/host/gzip.h"
#include "tests/support/kvn_test.h"

namespace gziptest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline int Shell(const std::string& command) {
  const int status = std::system(("timeout 300 sh -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Bytes Pack(const Bytes& data, int level, std::size_t chunk = 65536) {
  Bytes out;
  Bytes buffer(2 * chunk + 262144);
  auto append = [&](long n) {
    EXPECT_GE(n, 0);
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  };
  append(ZIP_DeflateBegin(buffer, level));
  for (std::size_t off = 0; off < data.size(); off += chunk) {
    const std::size_t n = std::min(chunk, data.size() - off);
    append(ZIP_DeflateChunk(data.data() + off, buffer, n));
  }
  append(ZIP_DeflateEnd(buffer));
  return out;
}

// Unpacks into a buffer with guard bytes behind the capacity; they must stay.
inline std::size_t Unpack(const Bytes& image, Bytes& out, std::size_t capacity) {
  out.assign(capacity + 64, 0xA5);
  const std::size_t n = ZIP_GunzipBuffer(image, std::span<std::uint8_t>(out.data(), capacity));
  for (std::size_t i = capacity; i < out.size(); ++i)
    if (out[i] != 0xA5) {
      ADD_FAILURE() << "written past the capacity at " << i;
      break;
    }
  return n;
}

inline Bytes Unpacked(const Bytes& image, std::size_t capacity) {
  Bytes out;
  const std::size_t n = Unpack(image, out, capacity);
  out.resize(n);
  return out;
}

class Gzip : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kvn_gzip_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    KvnTest::TearDown();
  }
  std::string Write(const std::string& name, const Bytes& data) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  Bytes Read(const std::string& name) {
    std::ifstream f(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  // Our packer at every level: a standard reader accepts the file and
  // unpacks the same bytes; so does our own unpacker.
  void CheckWithPeers(const Bytes& data, const std::string& tag) {
    const std::string original = Write(tag + ".bin", data);
    for (int level = 1; level <= 9; ++level) {
      const Bytes packed = Pack(data, level);
      const std::string gz = Write(tag + ".gz", packed);
      EXPECT_EQ(Shell("gzip -t " + gz), 0) << tag << " level " << level;
      EXPECT_EQ(Shell("zcat " + gz + " | cmp -s - " + original), 0) << tag << " level " << level;
      EXPECT_TRUE(Unpacked(packed, data.size()) == data) << tag << " level " << level;
    }
  }
  fs::path dir_;
};

}  // namespace gziptest
