// The FPGA code of the trace unit against the analyzer emulator of the
// loopback box: codes by number from the three code files (the same
// "fcc.kvn" that booted the box), blocks of the message size less 256 with
// the end marker, the checks of the code file's header, LOADFPGA and
// LOADFPGA2 of a named file, the QORN run-length coding, program and
// parameter block, PLOAD, and the counter presets, trigger RAM, unit data
// and reconfiguration messages of the trace unit, and the packed adapter
// image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/link_session.h"
#include "tests/support/message_line.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/methods/anahw.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Code = AnalyzerEmulator::TraceUnit::FpgaCode;

// Byte k is k * 13 + seed modulo 256, so seed 4 gives 4, 17, 30 and so on. As 13 is odd, the
// sequence repeats only after 256 bytes, and two seeds below 256 differ at every index.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(k * 13 + seed);
  return b;
}

// Each test sends through the host's functions and then looks at what the emulator logged and
// assembled. Every access to box_ takes its lock. The helpers lock for themselves and return
// copies, so a test calls them only while it holds no lock of its own.
class AnaFpgaTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // A fatal assertion in the base SetUp() only leaves that function, so this one has to stop by
    // itself before it uses a box that did not start.
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    }
    // The file layer takes the directories of the host settings: "fcc.kvn"
    // from the firmware directory (the file that booted the box), the other
    // code files from the processor's firmware directory.
    FILE_ReadHostInfo();
    // The index is the slot in the file: generic[4] is loaded as code 104, nios[5] as code 5 and
    // nios[4] as code 4. The other slots stay empty.
    std::vector<Bytes> generic(5), nios(6);
    // One byte more than a block at message size 15360 (15360 - 256 = 15104), so a one-byte rest
    // follows the full block.
    generic[4] = Pattern(15104 + 1, 4);
    nios[5] = Pattern(100, 5);
    // Exactly two blocks at message size 4096 (4096 - 256 = 3840): no rest, and the end marker
    // follows a full block.
    nios[4] = Pattern(3840 * 2, 6);
    linktest::WriteBytes(FILE_CpuFirmwareDir() + "/fccgeneric.kvn", linktest::FirmwareFile({}, generic));
    linktest::WriteBytes(FILE_CpuFirmwareDir() + "/fccnios.kvn", linktest::FirmwareFile({}, nios));
    codes_ = {{207, linktest::FpgaCodes()[7]}, {208, linktest::FpgaCodes()[8]}, {104, generic[4]},
              {5, nios[5]}, {4, nios[4]}};
    // Kept for TearDown(), because the block test leaves the limit at 4096.
    limit_ = EMU_PayloadLimit();
    Clear();
  }
  void TearDown() override {
    EMU_SetPayloadLimit(limit_);
    BoxEmulatorTest::TearDown();
  }
  // Empties the log and the assembled codes, so that later counts come from the next command
  // alone. The kind of the trace unit stays as set.
  void Clear() {
    auto lock = box_.Lock();
    box_.analyzer.log.clear();
    box_.analyzer.trace.fpga.clear();
  }
  std::size_t Count(std::uint8_t code) {
    auto lock = box_.Lock();
    return box_.analyzer.Count(code);
  }
  // The key is the sub-code the blocks came with: 3 or 11.
  std::map<std::uint8_t, Code> Received() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.fpga;
  }
  // The FPGA code blocks sent (message 81, sub-code 3 or 11).
  std::vector<AnalyzerEmulator::Entry> Blocks() {
    auto lock = box_.Lock();
    std::vector<AnalyzerEmulator::Entry> out;
    // The log is in order of arrival, so index i of the result is the i-th block. The sub-code has
    // to be tested too: the reconfiguration message has the same code with sub-code 5.
    for (const auto& e : box_.analyzer.log)
      if (e.code == kAnaMsgUnitConfig && (e.sub == 3 || e.sub == 11)) out.push_back(e);
    return out;
  }
  // Compares the received code with the expected bytes through files, as cmp sees them.
  bool SameFiles(const Bytes& expected, const Bytes& received) {
    const std::string a = dir_.path() + "/expected.bin", b = dir_.path() + "/received.bin";
    linktest::WriteBytes(a, expected);
    linktest::WriteBytes(b, received);
    // cmp exits with 0 only for identical files. A different length, a different byte or a cmp
    // that cannot run all count as not the same.
    return std::system(("cmp -s " + a + " " + b).c_str()) == 0;
  }
  // Returns what the command left on the message line. The line is cleared first, so an empty
  // result means that this command reported nothing. The return value of CBF_Execute is not looked
  // at.
  std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    CBF_Execute(line.c_str());
    return msgline::Text();
  }
  std::map<int, Bytes> codes_;
  std::uint32_t limit_ = 0;
};

TEST_F(AnaFpgaTest, CodesByNumberArriveInBlocksWithTheEndMarker) {
  for (const std::uint32_t limit : {15360u, 4096u}) {
    EMU_SetPayloadLimit(limit);
    const std::size_t block = limit - 256;
    for (const auto& [code, bytes] : codes_) {
      SCOPED_TRACE(testing::Message() << "code " << code << " message size " << limit);
      Clear();
      WIN_ClearMessageLine();
      ASSERT_EQ(ANA_LoadFpgaCode(code), 1) << msgline::Text();
      EXPECT_EQ(ANA_LoadedFpgaCode(), code);
      const auto received = Received();
      ASSERT_EQ(received.count(3), 1u);
      const Code& c = received.at(3);
      EXPECT_TRUE(SameFiles(bytes, c.bytes));
      EXPECT_TRUE(c.ended);
      EXPECT_EQ(c.endOffset, bytes.size());
      EXPECT_EQ(c.total, bytes.size());
      EXPECT_EQ(c.tag, static_cast<std::uint32_t>(code));
      // Full blocks, the rest, then the end marker alone (also after an
      // exact multiple of the block size).
      const auto sent = Blocks();
      // Code 4 has 7680 bytes: with blocks of 3840 that is full = 2 and rest = 0, hence three
      // messages of 3840, 3840 and 0 bytes. Code 104 with its 15105 bytes gives three full blocks,
      // a rest of 3585 and the marker, five messages in all.
      const std::size_t full = bytes.size() / block, rest = bytes.size() % block;
      ASSERT_EQ(sent.size(), full + (rest ? 1 : 0) + 1);
      for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::size_t expected = i < full ? block : (i == full && rest ? rest : 0);
        EXPECT_EQ(sent[i].p2, expected) << i;
        // The marker carries the code's length as its offset. After a rest, i * block would pass
        // it: for code 104 in blocks of 3840, message 4 would give 15360, and the minimum brings
        // it back to 15105.
        EXPECT_EQ(sent[i].p0, std::min(i * block, bytes.size())) << i;
        EXPECT_EQ(sent[i].payload.size(), expected) << i;
      }
    }
  }
  // Code 0 loads nothing and succeeds.
  Clear();
  EXPECT_EQ(ANA_LoadFpgaCode(0), 1);
  EXPECT_TRUE(Blocks().empty());
}

// The header length H stands at byte 80; entry n has its offset at 96 + 16 * n and its length 4
// bytes further on. An entry counts only if it ends within H: entry 1 ends at 128, entry 2 at 144.
// In the good cases 200 + 500 is exactly the file size of 700, the tightest fit that must still
// load.
TEST_F(AnaFpgaTest, DamagedCodeFilesSendNothing) {
  const Bytes code = Pattern(500, 9);
  // A file of the given header length whose entries 0 to 3 (as far as the
  // file holds them) name the same code.
  auto file = [&](std::uint32_t h, std::uint32_t offset, std::uint32_t length, std::size_t size) {
    // At least 84 bytes, so that the store of H at byte 80 stays inside the vector.
    Bytes f(std::max<std::size_t>(size, 84), 0);
    StoreU32LE(&f[80], h);
    for (std::uint32_t n = 0; n < 4 && 100 + 16 * n + 4 <= f.size(); ++n) {
      StoreU32LE(&f[96 + 16 * n], offset);
      StoreU32LE(&f[100 + 16 * n], length);
    }
    // The sum is taken in std::size_t. On a 64-bit host it does not wrap for offset 0xFFFFFF00, so
    // that case copies nothing, whereas offset plus length in 32 bits would wrap to 0x100 and seem
    // to fit.
    for (std::size_t k = 0; k < code.size() && offset + k < f.size(); ++k) f[offset + k] = code[k];
    return f;
  };
  struct Case {
    const char* what;
    Bytes file;
    int code;
    bool ok;
  };
  const Case cases[] = {
      {"entry 1 of H = 128", file(128, 200, 500, 700), 101, true},
      {"entry 2 lies beyond H = 128", file(128, 200, 500, 700), 102, false},
      {"entry 2 of H = 144", file(144, 200, 500, 700), 102, true},
      {"H below the first entry", file(100, 200, 500, 700), 101, false},
      {"H beyond the end of the file", file(800, 200, 500, 700), 101, false},
      {"code passes the end of the file", file(128, 300, 500, 700), 101, false},
      {"offset and length overflow", file(128, 0xFFFFFF00u, 0x200, 700), 101, false},
      {"truncated header", Bytes(60, 0), 101, false},
      {"missing entry (length 0)", file(128, 200, 0, 700), 101, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same file is replaced for each case, so the load has to read it anew on every call.
    linktest::WriteBytes(FILE_CpuFirmwareDir() + "/fccgeneric.kvn", c.file);
    Clear();
    WIN_ClearMessageLine();
    EXPECT_EQ(ANA_LoadFpgaCode(c.code), c.ok ? 1 : 0);
    if (c.ok) {
      // Received() gives a temporary copy; if no code arrived, [3] adds an empty entry and the
      // comparison fails instead of throwing.
      EXPECT_TRUE(SameFiles(code, Received()[3].bytes));
    } else {
      EXPECT_EQ(msgline::Text(), "Warning: Trace FPGA code error, contact technical support");
      EXPECT_TRUE(Blocks().empty());
    }
  }
  // A missing file shows the file error and sends nothing.
  std::filesystem::remove(FILE_CpuFirmwareDir() + "/fccgeneric.kvn");
  Clear();
  WIN_ClearMessageLine();
  EXPECT_EQ(ANA_LoadFpgaCode(101), 0);
  EXPECT_NE(msgline::Text(), "");
  EXPECT_TRUE(Blocks().empty());
}

TEST_F(AnaFpgaTest, LoadFpgaSendsANamedFile) {
  const Bytes data = Pattern(15104 * 2, 3);
  const std::string path = dir_.path() + "/user.bit";
  linktest::WriteBytes(path, data);
  // The two commands differ in the sub-code of their blocks, 3 against 11, and so in the entry of
  // the received map.
  for (const auto& [command, sub] : {std::pair{"Analyzer.LOADFPGA ", 3}, std::pair{"Analyzer.LOADFPGA2 ", 11}}) {
    SCOPED_TRACE(command);
    Clear();
    EXPECT_EQ(Run(command + path), "");
    const auto received = Received();
    ASSERT_EQ(received.count(static_cast<std::uint8_t>(sub)), 1u);
    const Code& c = received.at(static_cast<std::uint8_t>(sub));
    EXPECT_TRUE(SameFiles(data, c.bytes));
    // A named file has no code number, so its blocks carry this fixed tag instead.
    EXPECT_EQ(c.tag, kFpgaFileTag);
    EXPECT_TRUE(c.ended);
    // Two data blocks of 15104 bytes; the end marker shows in c.ended and is not counted here.
    EXPECT_EQ(c.blocks, 2);
  }
  Clear();
  EXPECT_NE(Run("Analyzer.LOADFPGA " + dir_.path() + "/missing.bit"), "");
  EXPECT_TRUE(Blocks().empty());
}

// The coded form is a series of groups, each led by a big-endian header word. With bit 15 set, the
// low bits are a repeat count and one data word follows; with it clear, they count the literal
// words that follow. Data words keep their little-endian bytes. Three equal words are the shortest
// run coded here, since a pair would save nothing.
TEST(QornDownload, RunLengthCodingOfAChunk) {
  auto words = [](std::vector<std::uint32_t> w) {
    Bytes b(4 * w.size());
    for (std::size_t i = 0; i < w.size(); ++i) StoreU32LE(&b[4 * i], w[i]);
    return b;
  };
  auto big = [](std::uint32_t w) {
    return Bytes{static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                 static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
  };
  auto join = [](std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes in, out;
  };
  const Case cases[] = {
      {"run then literal", words({5, 5, 5, 5, 7}), join({big(0x8004), words({5}), big(1), words({7})})},
      {"literals then a closing run", words({1, 2, 3, 3, 3}), join({big(2), words({1, 2}), big(0x8003), words({3})})},
      {"a short final run stays literal", words({1, 9, 9}), join({big(3), words({1, 9, 9})})},
      {"two runs", words({4, 4, 4, 6, 6, 6}), join({big(0x8003), words({4}), big(0x8003), words({6})})},
      {"pairs stay literal", words({1, 1, 2, 2}), join({big(4), words({1, 1, 2, 2})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 0xEE filling makes bytes that are counted in n but never written show up in the
    // comparison.
    Bytes out(2 * c.in.size() + 8, 0xEE);
    std::size_t n = 0;
    ANA_EncodeQornChunk(c.in.data(), c.in.size(), out.data(), &n);
    out.resize(n);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace

namespace {

TEST_F(AnaFpgaTest, QornProgramAndParameterBlock) {
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
  }
  // A parameter block of any other length than 56 sends nothing.
  const Bytes parameters = Pattern(57, 1);
  for (const std::size_t n : {0u, 55u, 57u}) {
    Clear();
    EXPECT_EQ(ANA_DownloadQorn(0, parameters.data(), n), 0) << n;
    EXPECT_EQ(Count(84), 0u) << n;
  }
  Clear();
  // The first argument selects the download: 0 sends the parameter block as message 84, 1 the
  // program as message 83.
  EXPECT_EQ(ANA_DownloadQorn(0, parameters.data(), 56), 1);
  {
    auto lock = box_.Lock();
    ASSERT_EQ(box_.analyzer.Count(84), 1u);
    const auto& e = box_.analyzer.log.back();
    EXPECT_EQ(e.p2, 56u);
    EXPECT_EQ(e.payload, Bytes(parameters.begin(), parameters.begin() + 56));
  }
  // The program: chunks of 8192 bytes at their offsets, each run-length
  // coded on its own (a run does not cross a chunk).
  Bytes program(8192 + 12, 0);
  // The first chunk is 2048 equal words; the last three words are 8192, 8196 and 8200, which
  // cannot form a run.
  for (std::size_t i = 0; i < program.size(); i += 4) StoreU32LE(&program[i], i < 8192 ? 0x11 : static_cast<std::uint32_t>(i));
  Clear();
  EXPECT_EQ(ANA_DownloadQorn(1, program.data(), program.size()), 1);
  auto lock = box_.Lock();
  std::vector<AnalyzerEmulator::Entry> sent;
  for (const auto& e : box_.analyzer.log)
    if (e.code == 83) sent.push_back(e);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].p0, 0u);
  EXPECT_EQ(sent[0].p2, 8192u);
  // 2048 is 0x800, and with the run bit the header is 0x8800, followed by the word 0x11. p2 still
  // gives the uncoded length, 8192 against 8 bytes of payload.
  EXPECT_EQ(sent[0].payload, (Bytes{0, 0, 0x88, 0x00, 0x11, 0, 0, 0}));
  EXPECT_EQ(sent[1].p0, 8192u);
  EXPECT_EQ(sent[1].p2, 12u);
  // One literal header of 4 bytes and the 12 bytes of the three words.
  EXPECT_EQ(sent[1].payload.size(), 16u);
}

TEST_F(AnaFpgaTest, TriggerProgramAndUnitDataMessages) {
  CounterPresets presets;
  presets.eventKind[1] = 1;
  presets.preset[0] = 0x1122334455667788u;
  presets.preset[2] = 0xABCDEFu;
  for (int i = 0; i < 5; ++i) presets.parameter[i] = static_cast<std::uint8_t>(0xA0 + i);
  Bytes ram = Pattern(kTriggerRamBlock, 2);
  EXPECT_EQ(ANA_SendCounterPresets(presets), 1);
  EXPECT_EQ(ANA_SendTriggerRam(ram.data(), 2), 1);
  // The data to send starts at byte 144, and the length passed counts from there. The zeros before
  // it would give away a payload taken from the wrong place.
  Bytes unit(144 + 10, 0);
  for (std::size_t i = 0; i < 10; ++i) unit[144 + i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(ANA_SendUnitData(unit.data(), 10, false), 1);
  EXPECT_EQ(ANA_SendUnitData(unit.data(), 4, true), 1);
  EXPECT_EQ(ANA_ReconfigureUnit(), 1);
  // The entries stand in the order of the five calls: presets, trigger RAM, unit data twice
  // (sub-code 6 for false, 7 for true), reconfiguration.
  auto lock = box_.Lock();
  const auto& log = box_.analyzer.log;
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2].sub, 6);
  EXPECT_EQ(log[2].payload, Bytes(unit.begin() + 144, unit.end()));
  EXPECT_EQ(log[3].sub, 7);
  EXPECT_EQ(log[3].payload, Bytes(unit.begin() + 144, unit.begin() + 148));
  EXPECT_EQ(log[4].code, kAnaMsgUnitConfig);
  EXPECT_EQ(log[4].sub, 5);
  EXPECT_TRUE(log[4].payload.empty());
  EXPECT_EQ(log[0].code, 84);
  // 33 bytes without padding: four bytes with eventKind[1] at index 1, three presets of 8 bytes in
  // little-endian order, and the five parameter bytes.
  Bytes expected = {0, 1, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0,
                    0xEF, 0xCD, 0xAB, 0, 0, 0, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
  EXPECT_EQ(log[0].payload, expected);
  EXPECT_EQ(log[1].code, 83);
  EXPECT_EQ(log[1].sub, 2);
  EXPECT_EQ(log[1].p2, kTriggerRamBlock);
  EXPECT_EQ(log[1].payload, ram);
}

}  // namespace

namespace {

TEST_F(AnaFpgaTest, PloadDownloadsTheFileToQorn) {
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
  }
  AnalyzerHardware& h = ANA_Hardware();
  // ANA_Hardware() gives a reference to state that outlives the test, so the copy is put back at
  // the end.
  const AnalyzerHardware before = h;
  h.hardwareAnalyzer = true;
  h.qorn = true;
  Bytes file(64);
  for (std::size_t i = 0; i < file.size(); i += 4) StoreU32LE(&file[i], static_cast<std::uint32_t>(i / 4));
  const std::string path = dir_.path() + "/pre.bin";
  linktest::WriteBytes(path, file);
  for (const char* command : {"Analyzer.PLOAD ", "Analyzer.PLOAD2 "}) {
    SCOPED_TRACE(command);
    Clear();
    EXPECT_EQ(Run(command + path), "");
    // This lock ends with the loop body, before the next Run() talks to the box.
    auto lock = box_.Lock();
    ASSERT_EQ(box_.analyzer.Count(83), 1u);
    for (const auto& e : box_.analyzer.log) {
      if (e.code != 83) continue;
      // The length field gives the 64 bytes of the file, while the payload has 68 with the literal
      // header.
      EXPECT_EQ(e.p2, file.size());
      Bytes expected = {0, 0, 0, 16};  // sixteen different words: one literal run
      expected.insert(expected.end(), file.begin(), file.end());
      EXPECT_EQ(e.payload, expected);
    }
  }
  // A missing file fails the command and sends nothing.
  Clear();
  EXPECT_NE(Run("Analyzer.PLOAD " + dir_.path() + "/missing.bin"), "");
  EXPECT_EQ(Count(83), 0u);
  h = before;
}

}  // namespace

namespace {

TEST_F(AnaFpgaTest, PackedAdapterImageUnpacksToEveryUnit) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21, 21});
  }
  // Comes after the box was refitted with two units of module 21, so that the host does not go on
  // with what it knew of the former fitting.
  EMU_ResetHardwareLayer();
  const Bytes image = Pattern(9000, 7);
  Bytes packed;
  Bytes buffer(image.size() * 2 + 65536);
  // Begin, chunk and end each write from the start of the same buffer and return their byte count,
  // so each part has to be appended to packed before the next call overwrites it.
  long n = ZIP_DeflateBegin(buffer, 6);
  packed.insert(packed.end(), buffer.begin(), buffer.begin() + n);
  n = ZIP_DeflateChunk(image.data(), buffer, image.size());
  packed.insert(packed.end(), buffer.begin(), buffer.begin() + n);
  n = ZIP_DeflateEnd(buffer);
  packed.insert(packed.end(), buffer.begin(), buffer.begin() + n);
  Clear();
  ANA_DownloadPackedAdapter(packed.data(), packed.size());
  auto lock = box_.Lock();
  for (int unit = 0; unit < 2; ++unit) {
    Bytes joined;
    std::size_t blocks = 0;
    for (const auto& e : box_.analyzer.log) {
      // Both units' blocks are in one log; sorting them by unit shows that each got the whole
      // image, in order.
      if (e.code != kAnaMsgAdapterBlock || e.unit != unit) continue;
      joined.insert(joined.end(), e.payload.begin(), e.payload.end());
      ++blocks;
    }
    EXPECT_EQ(joined, image) << unit;
    EXPECT_EQ(blocks, 4u) << unit;  // 4096, 4096, 808 and the end marker
  }
}

}  // namespace
