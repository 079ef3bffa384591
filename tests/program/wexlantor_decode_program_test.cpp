// The real program, headless on the simulator, replays PipeSAVE files of
// system-trace streams in PIPE mode and writes the decoded messages to a
// file: a generated ITM packet stream in SWV mode, the same stream framed
// with ID 3 among other IDs in CSITM mode (both also against sigrok-cli's
// uart,arm_itm and uart,arm_tpiu,arm_itm when it is installed), and STP
// and XTI streams of every opcode and header range, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/itm_peer.h"
#include "tests/support/peers.h"
#include "tests/support/systrace_stream.h"
#include "tests/support/systrace_stream_cases.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A PipeSAVE file of trace words: the magic, a head of format 0, the words.
Bytes PipeSave(const std::vector<std::uint32_t>& words) {
  const char magic[] = "korvane wexlantor PipeSAVE    \x1a";
  Bytes file(magic, magic + 32);  // with its 0 byte
  file.resize(48, 0);
  const Bytes stream = systrace_test::StreamBytes(words);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

// The messages of a WRITE file: each after its length byte.
std::vector<Bytes> Messages(const std::string& content) {
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t n = static_cast<std::uint8_t>(content[at]);
    if (n == 0 || at + 1 + n > content.size()) {
      ADD_FAILURE() << "a message of " << n << " bytes at " << at << " of " << content.size();
      break;
    }
    out.emplace_back(content.begin() + static_cast<long>(at + 1), content.begin() + static_cast<long>(at + 1 + n));
    at += 1 + n;
  }
  return out;
}

std::size_t FileSize(const std::vector<Bytes>& messages) {
  std::size_t n = 0;
  for (const Bytes& m : messages) n += 1 + m.size();
  return n;
}

class WexlantorDecodeProgram : public progtest::ProgramDirTest {
 protected:
  void WriteBinary(const std::string& name, const Bytes& b) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // The script lines that replay one file in a decode mode into a WRITE
  // file and wait until it holds `size` bytes.
  static std::string Replay(const std::string& mode, const std::string& in, const std::string& out, std::size_t size) {
    return "WX.Mode FIFO\n"
           "WX.DECODEMODE " + mode + "\n"
           "WX.Mode PIPE\n"
           "WX.WRITE " + out + "\n"
           "WX.PipeRePlay " + in + "\n"
           "WAIT OS.FILE.SIZE(\"" + out + "\")>=" + std::to_string(size) + ". 30.s\n"
           "WX.CLOSE\n";
  }
  void RunScript(const std::string& lines) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("kvn.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.Up\n"
          "DIAG 0x1502\n" + lines +
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
};

TEST_F(WexlantorDecodeProgram, ItmStreamsReplayedInSwvAndCsitmMode) {
  const itm_peer::Stream s = itm_peer::Generate(0xC0FFEE, 1500);
  const Bytes framed = itm_peer::Framed(s.bytes, 0xC0FFEE);
  WriteBinary("itm.ps", PipeSave(systrace_test::TraceWords(systrace_test::SamplesLowFirst(s.bytes))));
  WriteBinary("framed.ps", PipeSave(systrace_test::TraceWords(systrace_test::SamplesLowFirst(framed))));
  // Every event is one message: its timestamp, size code, port byte and
  // payload, or the two bytes of an overflow.
  std::size_t size = 0;
  for (const itm_peer::Event& e : s.events) size += 1 + 8 + 2 + e.payload.size();
  RunScript(Replay("ITM", "itm.ps", "itm.out", size) + Replay("CSITM", "framed.ps", "framed.out", size));
  const std::vector<itm_peer::Event> swv = itm_peer::FromMessages(Messages(Read("itm.out")));
  const std::vector<itm_peer::Event> csitm = itm_peer::FromMessages(Messages(Read("framed.out")));
  EXPECT_TRUE(itm_peer::Same(swv, s.events));
  EXPECT_TRUE(itm_peer::Same(csitm, s.events));
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli not found: compared with the generated packets only";
  peers::TempDir dir;
  const auto sigrok = itm_peer::RunSigrok(dir, s.bytes, false);
  ASSERT_TRUE(sigrok.ran) << sigrok.output;
  EXPECT_TRUE(itm_peer::Same(swv, sigrok.events));
  const auto tpiu = itm_peer::RunSigrok(dir, framed, true);
  ASSERT_TRUE(tpiu.ran) << tpiu.output;
  EXPECT_TRUE(itm_peer::Same(csitm, tpiu.events));
}

TEST_F(WexlantorDecodeProgram, StpAndXtiStreamsByteForByte) {
  const systrace_test::CaseStream stp = systrace_test::StpCaseStream();
  const systrace_test::CaseStream xti = systrace_test::XtiCaseStream();
  WriteBinary("stp.ps", PipeSave(stp.words));
  WriteBinary("xti.ps", PipeSave(xti.words));
  RunScript(Replay("STP", "stp.ps", "stp.out", FileSize(stp.messages)) +
            Replay("XTI2", "xti.ps", "xti.out", FileSize(xti.messages)) +
            Replay("SDTI", "xti.ps", "sdti.out", FileSize(xti.messages)));
  for (const char* name : {"stp.out", "xti.out", "sdti.out"}) {
    SCOPED_TRACE(name);
    const std::vector<Bytes> got = Messages(Read(name));
    const std::vector<Bytes>& want = std::string(name) == "stp.out" ? stp.messages : xti.messages;
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(systrace_test::Hex(got[i]), systrace_test::Hex(want[i])) << "message " << i;
  }
}

}  // namespace
