// Requests that the file-system drivers of kvnview and kvnview-win answer
// alike, and the replies they give: one scenario that each program's tests
// run against their own driver in slot 3, in an empty current directory
// (the names are relative, so the same request bytes serve both).  Only what
// the drivers of both systems are to answer the same way is here: the
// replies that differ by system (capability names, time stamps, the
// information of a directory, listings of a missing directory) are each
// driver's own tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fssame {

using Bytes = std::vector<std::uint8_t>;
// Sends a request record (16-bit length, operation, arguments) to the
// driver; the reply record (16-bit length, then the data).
using Send = std::function<Bytes(const Bytes& record)>;

// A request record built field by field.
struct Request {
  Bytes bytes{0, 0, 0};
  explicit Request(std::uint8_t op) { bytes[2] = op; }
  Request& U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Request& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
  Request& U64(std::uint64_t v) { return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32)); }
  Request& Text(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
    return *this;
  }
  Request& Data(const std::string& t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    return *this;
  }
  Bytes Record() const {
    Bytes r = bytes;
    const std::size_t n = r.size() - 2;
    r[0] = static_cast<std::uint8_t>(n);
    r[1] = static_cast<std::uint8_t>(n >> 8);
    return r;
  }
};

struct Reply {
  Bytes bytes;
  std::size_t Length() const { return bytes.size() < 2 ? 0 : bytes[0] | bytes[1] << 8; }
  std::uint16_t Status() const { return Length() < 2 ? 0xEEEE : static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8); }
  std::uint32_t U32(std::size_t at) const {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  }
  std::uint64_t U64(std::size_t at) const { return U32(at) | static_cast<std::uint64_t>(U32(at + 4)) << 32; }
  // The data after the status word, as long as the length says.
  std::string Data() const {
    const std::size_t n = Length();
    return n < 2 ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data() + 4), n - 2);
  }
};

constexpr std::uint16_t kRead = 0x0100, kWrite = 0x0200, kCreate = 0x0400, kTruncate = 0x1000, kNoInfo = 0x0010;
constexpr std::uint64_t kHere = ~std::uint64_t{0};  // no seek

inline void RunScenario(const Send& send) {
  const auto ask = [&send](const Request& r) { return Reply{send(r.Record())}; };

  // Operations that neither driver knows.
  for (int op : {4, 15, 28, 47, 67, 79, 84, 200}) {
    const Reply r = ask(Request(static_cast<std::uint8_t>(op)));
    EXPECT_EQ(r.Length(), 2u) << op;
    EXPECT_EQ(r.Status(), 0xFFFF) << op;
  }
  // The first bytes of the capability record, which the driver manager keeps.
  const Reply caps = ask(Request(3));
  ASSERT_EQ(caps.Length(), 81u);
  EXPECT_EQ(caps.bytes[2], 3);
  EXPECT_EQ(caps.bytes[3], 0x17);
  EXPECT_EQ(caps.bytes[4], 0x30);
  EXPECT_EQ(caps.bytes[2 + 66], 0x80);

  // Opens: no access bits, a missing file.
  struct Refused {
    std::uint8_t op;
    std::uint16_t mode;
    std::uint16_t status;
  };
  for (const Refused& c : {Refused{16, kCreate, 4096}, Refused{24, kCreate | kTruncate, 4096}, Refused{16, kRead, 32},
                           Refused{24, kRead | kWrite, 32}}) {
    const Reply r = ask(Request(c.op).U16(c.mode).Text("same_absent.txt"));
    EXPECT_EQ(r.Length(), 2u) << int(c.op) << " " << c.mode;
    EXPECT_EQ(r.Status(), c.status) << int(c.op) << " " << c.mode;
  }

  // The 64-bit forms: write at the current place, read back from 0, the end
  // of the file, and the size that the close reports.
  Reply opened = ask(Request(24).U16(kRead | kWrite | kCreate | kTruncate).Text("same_a.txt"));
  ASSERT_EQ(opened.Status(), 0);
  EXPECT_EQ(opened.Length(), 22u);
  EXPECT_EQ(opened.U64(8), 0u) << "a new file is empty";
  const std::uint32_t a = opened.U32(4);
  EXPECT_EQ(ask(Request(27).U32(a).U64(kHere).U16(11).Data("hello world")).Length(), 2u);
  EXPECT_EQ(ask(Request(27).U32(a).U64(6).U16(5).Data("WORLD")).Status(), 0);
  Reply r = ask(Request(26).U32(a).U64(0).U16(100));
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(r.Data(), "hello WORLD");
  r = ask(Request(26).U32(a).U64(kHere).U16(100));
  EXPECT_EQ(r.Length(), 2u);
  EXPECT_EQ(r.Status(), 1) << "at the end of the file";
  r = ask(Request(26).U32(a).U64(3).U16(4));
  EXPECT_EQ(r.Data(), "lo W");
  EXPECT_EQ(ask(Request(23).U16(0).U32(a)).Status(), 0);
  r = ask(Request(25).U16(0).U32(a));
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(r.Length(), 22u);
  EXPECT_EQ(r.U32(4), 0xFFFFFFFFu);
  EXPECT_EQ(r.U64(8), 11u);

  // The 32-bit forms on the same file.
  opened = ask(Request(16).U16(kRead | kWrite).Text("same_a.txt"));
  ASSERT_EQ(opened.Status(), 0);
  EXPECT_EQ(opened.Length(), 14u);
  EXPECT_EQ(opened.U32(8), 11u);
  const std::uint32_t b = opened.U32(4);
  r = ask(Request(18).U32(b).U32(6).U16(50));
  EXPECT_EQ(r.Data(), "WORLD");
  EXPECT_EQ(ask(Request(19).U32(b).U32(0xFFFFFFFFu).U16(2).Data("!?")).Status(), 0);
  r = ask(Request(18).U32(b).U32(0xFFFFFFFFu).U16(50));
  EXPECT_EQ(r.Status(), 1) << "after the write, at the end";
  r = ask(Request(17).U16(0).U32(b));
  EXPECT_EQ(r.Length(), 14u);
  EXPECT_EQ(r.U32(4), 0xFFFFFFFFu);
  EXPECT_EQ(r.U32(8), 13u);

  // Handle only, then a close without information.
  opened = ask(Request(24).U16(kRead | kNoInfo).Text("same_a.txt"));
  EXPECT_EQ(opened.Status(), 0);
  EXPECT_EQ(opened.Length(), 6u);
  r = ask(Request(26).U32(opened.U32(4)).U64(9).U16(4));
  EXPECT_EQ(r.Data(), "LD!?");
  r = ask(Request(25).U16(kNoInfo).U32(opened.U32(4)));
  EXPECT_EQ(r.Length(), 2u);
  EXPECT_EQ(r.Status(), 0);

  // Directories: create, list with a pattern, change into and out of.
  EXPECT_EQ(ask(Request(55).Text("same_dir")).Status(), 0);
  EXPECT_EQ(ask(Request(51).Text(".").Text("same_a*")).Status(), 0);
  r = ask(Request(53).U16(10));
  EXPECT_EQ(r.Status(), 0);
  ASSERT_EQ(r.Length(), 4u + 3u + 10u);
  EXPECT_EQ(r.bytes[4] | r.bytes[5] << 8, 1) << "one entry";
  EXPECT_EQ(r.bytes[6], 13) << "the entry's length";
  EXPECT_EQ(r.bytes[7], 0) << "a plain file";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data() + 8)), "same_a.txt");
  EXPECT_EQ(ask(Request(52)).Status(), 0);
  EXPECT_EQ(ask(Request(54).Text("same_dir")).Status(), 0);
  const std::string inside = Reply{ask(Request(48)).bytes}.Data();
  ASSERT_GE(inside.size(), 9u);
  EXPECT_EQ(inside.substr(inside.size() - 9), std::string("same_dir\0", 9)) << inside;
  EXPECT_EQ(ask(Request(54).Text("..")).Status(), 0);

  // Rename, delete, remove; each failing one with "not found".
  struct PathStep {
    Request request;
    std::uint16_t status;
  };
  const PathStep steps[] = {
      {Request(21).Text("same_a.txt").Text("same_b.txt"), 0},
      {Request(21).Text("same_a.txt").Text("same_c.txt"), 32},
      {Request(20).Text("same_b.txt"), 0},
      {Request(20).Text("same_b.txt"), 32},
      {Request(56).Text("same_dir"), 0},
      {Request(56).Text("same_dir"), 32},
  };
  for (const PathStep& s : steps) {
    r = ask(s.request);
    EXPECT_EQ(r.Length(), 2u) << int(s.request.bytes[2]);
    EXPECT_EQ(r.Status(), s.status) << int(s.request.bytes[2]);
  }
}

}  // namespace fssame
