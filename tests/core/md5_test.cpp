#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/md5.h"

namespace {

std::string Hex(const std::uint8_t* digest) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kDigits[digest[i] >> 4];
    s += kDigits[digest[i] & 15];
  }
  return s;
}

std::string Digest(const std::string& data) {
  std::uint8_t d[16];
  MD5_Digest(d, data.data(), static_cast<std::uint32_t>(data.size()));
  return Hex(d);
}

TEST(Md5, Rfc1321Suite) {
  EXPECT_EQ(Digest(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Digest("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(Digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Digest("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Digest("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(Digest("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(Digest("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, Matches) {
  const std::string data = "abc";
  std::uint8_t d[16];
  MD5_Digest(d, data.data(), 3);
  EXPECT_EQ(MD5_Matches(d, data.data(), 3), 1);
  d[15] ^= 1;
  EXPECT_EQ(MD5_Matches(d, data.data(), 3), 0);
}

// Padding boundaries and a large input against md5sum.
TEST(Md5, AgreesWithMd5sum) {
  if (std::system("md5sum --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "md5sum not available";
  const auto dir = std::filesystem::temp_directory_path() / ("kvn_md5_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937 rng(5);
  for (std::size_t length : {0u, 55u, 56u, 63u, 64u, 65u, 1u << 20}) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const auto path = dir / "data.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    const std::string command = "md5sum " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    std::uint8_t d[16];
    MD5_Digest(d, data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(Hex(d), std::string(line, 32)) << "length " << length;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
