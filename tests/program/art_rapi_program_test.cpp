// Trace files loaded by "Trace.LOAD" in the real program and read by a
// remote-API client over UDP with the trace commands 128 (state) and 129
// (record).  The start-up scripts choose the trace method ART; its LOAD
// takes ART files, so the program counters that QEMU executed for a NIOS II
// program (tests/trace_core/fixtures/flow.pcs) are written as ART files:
// plain, in the LZW container and gzip-packed.  Trace files of the analyzer
// (raw blocks, 12-byte packed blocks, gzip) carry another magic: ART refuses
// them and nothing is loaded.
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

// An ART file of assembler steps at the given addresses (records -n .. -1).
Bytes ArtFile(const std::vector<std::uint32_t>& pcs) {
  static const char kMagic[] = "korvane art data              \x1a";
  Bytes out(kMagic, kMagic + 32);
  out.resize(64 + pcs.size() * 396);
  out[34] = 1;
  out[38] = 6;
  StoreU32LE(&out[40], 396);
  StoreU32LE(&out[44], static_cast<std::uint32_t>(pcs.size()));
  StoreU32LE(&out[48], 0xFFFFFFFFu);
  StoreU32LE(&out[52], 0x80000000u);
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    std::uint8_t* p = &out[64 + i * 396];
    StoreU32LE(p, pcs[i]);
    StoreU32LE(p + 8, 0x11100000u);
    p[12] = 0xF;
    p[13] = 4;
    p[14] = 3;
    StoreU32LE(p + 16, 0x100082u);
    StoreU64LE(p + 32, 128 * (i + 1));
    StoreU32LE(p + 40 + 4 * 80, pcs[i]);
  }
  return out;
}

// The program counters as an analyzer trace file (12-byte records).
Bytes AnalyzerFile(const std::vector<std::uint32_t>& pcs, unsigned packing) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  spec.packing = packing;
  spec.records.resize(pcs.size() * 12);
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    StoreU64LE(&spec.records[i * 12], 128 * (i + 1));
    StoreU32LE(&spec.records[i * 12 + 8], pcs[i]);
  }
  return tracewriter::Build(spec);
}

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct TraceState {
  std::uint8_t state = 0xFF;
  std::int32_t first = 0, last = -1;
};

// 128: status, identifier, then 16 bytes: state byte, three zero bytes, the
// state value, first and last record.
TraceState ReadState(udptest::RapiClient& client) {
  const Bytes r = client.Message(128, 0x40, {});
  TraceState s;
  if (r.size() != 18) return s;
  s.state = r[2];
  s.first = static_cast<std::int32_t>(LoadU32LE(&r[10]));
  s.last = static_cast<std::int32_t>(LoadU32LE(&r[14]));
  return s;
}

class ArtRapiProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(program_.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
    pcs_ = QemuProgramCounters();
    ASSERT_GT(pcs_.size(), 10000u);
    setenv("KVNSYS", KVN_BINARY_DIR "/sys", 1);
    setenv("KVNTMP", dir_.path().c_str(), 1);
  }
  // Starts kvnview with a remote-control channel and a start-up script; the
  // client is connected and selects the debugger.
  struct Session {
    std::unique_ptr<peers::Process> program;
    std::unique_ptr<udptest::RapiClient> client;
  };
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
  const std::string program_ = KVN_BINARY_DIR "/kvnview";
  peers::TempDir dir_;
  std::vector<std::uint32_t> pcs_;
};

TEST_F(ArtRapiProgram, EveryRecordOfALoadedFileReadsBackAsQemusProgramCounters) {
  const Bytes plain = ArtFile(pcs_);
  const std::pair<const char*, Bytes> files[] = {
      {"plain", plain}, {"lzw", tracewriter::Lzw(plain)}, {"gzip", tracewriter::Gzip(plain)}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    Save(dir_ / (std::string(name) + ".ad"), bytes);
    Session s = Start(name, "SYStem.Up\nTrace.METHOD ART\nTrace.LOAD " + dir_ / name + "\n");
    // The script may still run: wait until the loaded file is the trace.
    const auto n = static_cast<std::int32_t>(pcs_.size());
    TraceState t;
    for (int round = 0; round < 200 && t.first != -n; ++round) t = ReadState(*s.client);
    ASSERT_EQ(t.first, -n) << s.program->Output();
    EXPECT_EQ(t.last, -1);
    EXPECT_EQ(t.state, 0x10);  // OFF with a loaded file
    // Every record: status 0, the record's address at byte 16 of the record.
    std::vector<std::uint32_t> addresses;
    for (std::int32_t k = -n; k <= -1; ++k) {
      const auto u = static_cast<std::uint32_t>(k);
      const Bytes r = s.client->Message(129, 0x41, {static_cast<std::uint16_t>(u), static_cast<std::uint16_t>(u >> 16), 32});
      ASSERT_EQ(r.size(), 2u + 32u) << k;
      ASSERT_EQ(r[2], 0) << k;
      addresses.push_back(LoadU32LE(&r[3 + 16]));
    }
    EXPECT_EQ(addresses, pcs_);
    // Outside the records: 254.
    const Bytes outside = s.client->Message(129, 0x42, {0, 0, 16});
    ASSERT_EQ(outside.size(), 18u);
    EXPECT_EQ(outside[2], 254);
  }
}

TEST_F(ArtRapiProgram, AnalyzerTraceFilesAreNoArtFilesAndStayUnloaded) {
  const Bytes raw = AnalyzerFile(pcs_, 0);
  const Bytes packed = AnalyzerFile(pcs_, 2);
  const std::pair<const char*, Bytes> files[] = {
      {"raw", raw}, {"packed12", packed}, {"gzip", tracewriter::Gzip(packed)}};
  std::string script = "SYStem.Up\nTrace.METHOD ART\nOPEN #1 " + dir_ / "refused.txt" + " /Create\n";
  for (const auto& [name, bytes] : files) {
    Save(dir_ / (std::string(name) + ".ad"), bytes);
    script += std::string("ON ERROR GOTO refused_") + name + "\nTrace.LOAD " + dir_ / name + "\nWRITE #1 \"loaded\"\n";
    script += std::string("refused_") + name + ":\nWRITE #1 \"refused\"\n";
  }
  script += "CLOSE #1\nOPEN #2 " + dir_ / "done.txt" + " /Create\nCLOSE #2\n";
  Session s = Start("analyzer", script);
  for (int round = 0; round < 500 && access((dir_ / "done.txt").c_str(), F_OK) != 0; ++round) ReadState(*s.client);
  std::ifstream in(dir_ / "refused.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"refused", "refused", "refused"})) << s.program->Output();
  // The trace is ART's empty recording: nothing was loaded.
  const TraceState t = ReadState(*s.client);
  EXPECT_EQ(t.state, 0);
  EXPECT_EQ(t.first, 0);
  EXPECT_EQ(t.last, -1);
}

}  // namespace
