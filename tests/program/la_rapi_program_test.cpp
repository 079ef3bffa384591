// Trace files of the 14.103 layout loaded through the LA method of the real
// program on the built-in simulator, and read by a remote-API client over
// UDP.  The records carry the program counters that QEMU executed for a
// NIOS II program (tests/trace_core/fixtures/flow.pcs), written by the
// test's own writer with raw blocks, with 12-byte packed blocks and as a
// gzip-packed whole file:
//   - as LA files, "Trace.LOAD" makes them the current trace; commands 128
//     (state) and 129 (record) read every record;
//   - as analyzer files, "Trace.FILE" takes them into the FILE object;
//     commands 130 (source state) and 131 (record list) of source 2 read
//     every record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/drivers/udp_client.h"
#include "tests/support/peers.h"
#include "tests/trace_core/trace_writer.h"

namespace {

using udptest::Bytes;

std::vector<std::uint32_t> QemuProgramCounters() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow.pcs");
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

constexpr char kLaMagic[] = "korvane LA data               \x1a";

// The program counters as a trace file of 12-byte records, -n .. -1.  An
// analyzer file holds its records of format 0 (time, address); an LA file
// the first 12 bytes of LA records (flags: a program fetch, the lanes, the
// address) and carries the 8-byte header extension.
Bytes TraceFile(const std::vector<std::uint32_t>& pcs, unsigned packing, bool la) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  spec.packing = packing;
  if (la) spec.magic = kLaMagic;
  spec.records.resize(pcs.size() * 12);
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    if (la) {
      StoreU32LE(&spec.records[i * 12], 2);
      spec.records[i * 12 + 4] = 0xF;
    } else {
      StoreU64LE(&spec.records[i * 12], 128 * (i + 1));
    }
    StoreU32LE(&spec.records[i * 12 + 8], pcs[i]);
  }
  Bytes content = tracewriter::Build(spec);
  if (la) content.insert(content.begin() + 56, 8, 0);
  return content;
}

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct TraceState {
  std::uint8_t state = 0xFF;
  std::int32_t first = 0, last = -1;
};

TraceState StateOf(const Bytes& r) {
  TraceState s;
  if (r.size() != 18) return s;
  s.state = r[2];
  s.first = static_cast<std::int32_t>(LoadU32LE(&r[10]));
  s.last = static_cast<std::int32_t>(LoadU32LE(&r[14]));
  return s;
}

class LaRapiProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(program_.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
    pcs_ = QemuProgramCounters();
    ASSERT_GT(pcs_.size(), 10000u);
    setenv("KVNSYS", KVN_BINARY_DIR "/sys", 1);
    setenv("KVNTMP", dir_.path().c_str(), 1);
  }
  struct Session {
    std::unique_ptr<peers::Process> program;
    std::unique_ptr<udptest::RapiClient> client;
  };
  // kvnview with a remote-control channel and a start-up script; the client
  // is connected and selects the debugger.
  Session Start(const std::string& name, const std::string& script) {
    Session s;
    const int port = peers::FreePort(SOCK_DGRAM);
    const std::string config = dir_ / (name + ".kvn");
    std::ofstream(config) << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nRCL=NETASSIST\nPORT="
                          << port << "\n";
    const std::string cmm = dir_ / (name + ".cmm");
    std::ofstream(cmm) << script;
    s.program = std::make_unique<peers::Process>(std::vector<std::string>{program_, "-c", config + "," + cmm},
                                                 dir_ / (name + ".out"), 120);
    EXPECT_TRUE(s.program->WaitForOutput("Starting up link...")) << s.program->Output();
    s.client = std::make_unique<udptest::RapiClient>(static_cast<std::uint16_t>(port));
    EXPECT_TRUE(s.client->Connect()) << s.program->Output();
    s.client->Ask({static_cast<std::uint16_t>(('q' << 8) | 2), 0x2001});
    return s;
  }
  std::vector<std::pair<std::string, Bytes>> Files(bool la) const {
    const Bytes raw = TraceFile(pcs_, 0, la);
    const Bytes packed = TraceFile(pcs_, 2, la);
    return {{"raw", raw}, {"packed12", packed}, {"gzip", tracewriter::Gzip(packed)}};
  }
  const std::string program_ = KVN_BINARY_DIR "/kvnview";
  peers::TempDir dir_;
  std::vector<std::uint32_t> pcs_;
};

TEST_F(LaRapiProgram, LaFilesLoadedByTraceLoadReadBackAsQemusProgramCounters) {
  for (const auto& [name, bytes] : Files(true)) {
    SCOPED_TRACE(name);
    Save(dir_ / ("la_" + name + ".ad"), bytes);
    Session s = Start("la_" + name, "SYStem.Up\nTrace.METHOD LA\nTrace.LOAD " + dir_ / ("la_" + name) + "\n");
    const auto n = static_cast<std::int32_t>(pcs_.size());
    TraceState t;
    for (int round = 0; round < 200 && t.first != -n; ++round) t = StateOf(s.client->Message(128, 0x40, {}));
    ASSERT_EQ(t.first, -n) << s.program->Output();
    EXPECT_EQ(t.last, -1);
    EXPECT_EQ(t.state & 0x10, 0x10);  // a loaded file
    std::vector<std::uint32_t> addresses;
    for (std::int32_t k = -n; k <= -1; ++k) {
      const auto u = static_cast<std::uint32_t>(k);
      const Bytes r = s.client->Message(129, 0x41, {static_cast<std::uint16_t>(u), static_cast<std::uint16_t>(u >> 16), 32});
      ASSERT_EQ(r.size(), 2u + 32u) << k;
      ASSERT_EQ(r[2], 0) << k;
      addresses.push_back(LoadU32LE(&r[3 + 16]));
    }
    EXPECT_EQ(addresses, pcs_);
  }
}

TEST_F(LaRapiProgram, AnalyzerFilesTakenByTraceFileReadBackAsQemusProgramCounters) {
  for (const auto& [name, bytes] : Files(false)) {
    SCOPED_TRACE(name);
    Save(dir_ / ("an_" + name + ".ad"), bytes);
    Session s = Start("an_" + name, "SYStem.Up\nTrace.METHOD LA\nTrace.FILE " + dir_ / ("an_" + name) + "\n");
    const auto n = static_cast<std::int32_t>(pcs_.size());
    TraceState t;
    for (int round = 0; round < 200 && t.first != -n; ++round) t = StateOf(s.client->Message(130, 0x40, {2}));
    ASSERT_EQ(t.first, -n) << s.program->Output();
    EXPECT_EQ(t.last, -1);
    // 131: source 2, from the first record, the status word and the address
    // word (bits 0 and 4) of each record.
    std::vector<std::uint32_t> addresses;
    for (std::int32_t k = -n; k <= -1;) {
      const auto u = static_cast<std::uint32_t>(k);
      const Bytes r = s.client->Message(131, 0x42, {2, static_cast<std::uint16_t>(u), static_cast<std::uint16_t>(u >> 16),
                                                    0x11, 0, 64});
      ASSERT_GE(r.size(), 2u + 8u) << k;
      const std::size_t got = (r.size() - 2) / 8;
      for (std::size_t i = 0; i < got && k <= -1; ++i, ++k) {
        ASSERT_EQ(r[2 + 8 * i], 0) << k;
        addresses.push_back(LoadU32LE(&r[2 + 8 * i + 4]));
      }
    }
    EXPECT_EQ(addresses, pcs_);
  }
}

}  // namespace
