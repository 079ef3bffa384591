// Reading a TLB entry of a GDB peer by running a routine on the core,
// against a scripted server: the routine placed at the program counter,
// the registers it runs with, the words it leaves in r4-r6, and that the
// code and all registers are put back also when a step fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvgdb.h"
#include "drivers/drvgdbint.h"
#include "emu/emusystem.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/drivers/gdb_peer.h"
#include "tests/drivers/gdb_request.h"

namespace {

using gdbtest::Ack;
using gdbtest::Request;
using gdbtest::ScriptedPeer;

constexpr std::uint32_t kPc = 0xC8000200u;

std::string Hex(const std::uint8_t* data, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(GDBRSP_HexDigit(data[i] >> 4));
    s.push_back(GDBRSP_HexDigit(data[i] & 15));
  }
  return s;
}

// A "g" reply of 49 registers.
std::string Image(const std::vector<std::uint32_t>& regs) {
  std::string g;
  for (std::uint32_t r : regs) {
    std::uint8_t w[4];
    StoreU32LE(w, r);
    g += Hex(w, 4);
  }
  return g;
}

std::vector<std::uint32_t> Stopped(std::uint32_t pc) {
  std::vector<std::uint32_t> regs(49, 0);
  regs[32] = pc;
  regs[33] = 0x00800003u;  // status: user mode, interrupts on
  regs[41] = 0x00401008u;  // pteaddr (table base bits set)
  regs[42] = 0x01F08300u;  // tlbacc
  regs[43] = 0x00080000u;  // tlbmisc with the read bit
  regs[4] = 0x44444444u;
  return regs;
}

std::vector<std::string> Packets(const std::string& sent) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = sent.find('$', at)) != std::string::npos) {
    const std::size_t end = sent.find('#', at);
    if (end == std::string::npos) break;
    out.push_back(sent.substr(at + 1, end - at - 1));
    at = end + 3;
  }
  return out;
}

std::uint32_t Word(const std::string& hex, int index) {
  std::uint8_t b[4] = {};
  GDBRSP_DecodeHex(hex.c_str() + 8 * index, b, 4);
  return LoadU32LE(b);
}

class GdbTlbTest : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    GDBRSP_SetRemoteTimeout(20);
    GDB_State().currentProcess = 1;
    GDB_State().binaryDownload = 2;
    savedMmu_ = EMU_SystemConfig().simMmu;
    EMU_SystemConfig().simMmu = 0x80000848u;  // 256 entries, 16 ways
  }
  void TearDown() override {
    EMU_SystemConfig().simMmu = savedMmu_;
    DrvTest::TearDown();
  }
  static Request TlbRead(std::uint32_t entry) {
    Request r(10, 0, 0x10000000u + entry, 12);
    StoreU32LE(&r.r[kGdbRecAccess], 0x000C0000u);
    return r;
  }
  std::uint32_t savedMmu_ = 0;
};

TEST_F(GdbTlbTest, TheRoutineReadsTheEntryAndPutsEverythingBack) {
  struct Case {
    const char* name;
    std::uint32_t pc;
    int goodSteps;       // steps answered with a stop report before an error
    std::uint32_t endPc;  // the program counter after the steps
    std::uint8_t status;
  };
  const std::vector<Case> cases = {
      {"all steps", kPc, 7, kPc + 28, kGdbStatusDone},
      {"a step fails", kPc, 3, kPc + 12, kGdbStatusFailed},
      {"stopped elsewhere", kPc, 7, kPc + 8, kGdbStatusFailed},
  };
  const std::string code(56, 'a');  // the program's 28 bytes at the PC
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    const std::string saved = Image(Stopped(c.pc));
    std::vector<std::uint32_t> done = Stopped(c.endPc);
    done[4] = 0x00001008u;
    done[5] = 0x01F08300u;
    done[6] = 0x00080000u;
    std::string replies = Ack(saved) + Ack(code) + Ack("OK") + Ack("OK");
    for (int i = 0; i < 7 && i <= c.goodSteps; ++i) replies += Ack(i < c.goodSteps ? "T05thread:01;" : "E01");
    if (c.goodSteps == 7) replies += Ack(Image(done));
    replies += Ack("OK") + Ack("OK");
    peer.Send(replies);
    Request read = TlbRead(16 * 2 + 5);  // line 2, way 5
    read.Run();
    EXPECT_EQ(read.status(), c.status);
    if (c.status == kGdbStatusDone) {
      EXPECT_EQ(LoadU32LE(read.payload()), 0x00001008u);
      EXPECT_EQ(LoadU32LE(read.payload() + 4), 0x01F08300u);
      EXPECT_EQ(LoadU32LE(read.payload() + 8), 0x00080000u);
    }
    const std::vector<std::string> p = Packets(peer.Received());
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[0], "g");
    EXPECT_EQ(p[1], "mc8000200,1c");
    // wrctl pteaddr,r2; wrctl tlbmisc,r3; rdctl r4-r6 from pteaddr, tlbacc,
    // tlbmisc; wrctl pteaddr,r7; wrctl tlbmisc,r8 (as nios2-elf-as
    // assembles them).
    EXPECT_EQ(p[2], "Mc8000200,1c:3a720110ba7201183a3209007a320b00ba320d003a720138ba720140");
    ASSERT_EQ(p[3][0], 'G');
    const std::string run = p[3].substr(1);
    EXPECT_EQ(Word(run, 2), 0x00400008u);  // the table base kept, line 2
    EXPECT_EQ(Word(run, 3), 0x00580000u);  // read bit, way 5
    EXPECT_EQ(Word(run, 7), 0x00401008u);
    EXPECT_EQ(Word(run, 8), 0x00000000u);  // the saved tlbmisc without the read bit
    EXPECT_EQ(Word(run, 33), 0x00800000u);  // supervisor, interrupts off
    EXPECT_EQ(Word(run, 4), 0x44444444u);
    // Whatever happened, the last two packets put back the code and the
    // registers.
    EXPECT_EQ(p[p.size() - 2], "Mc8000200,1c:" + code);
    EXPECT_EQ(p.back(), "G" + saved);
  }
}

TEST_F(GdbTlbTest, WhatIsNotATlbReadGoesToMemory) {
  struct Case {
    const char* name;
    std::uint32_t config;
    std::uint32_t access;
    std::uint16_t length;
  };
  const std::vector<Case> cases = {
      {"no MMU", 0, 0x000C0000u, 12},
      {"another space", 0x80000848u, 0x21100000u, 12},
      {"another length", 0x80000848u, 0x000C0000u, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMU_SystemConfig().simMmu = c.config;
    ScriptedPeer peer;
    peer.Send(Ack(std::string(2 * c.length, '0')));
    Request read(10, 0, 0x10000010u, c.length);
    StoreU32LE(&read.r[kGdbRecAccess], c.access);
    read.Run();
    EXPECT_EQ(read.status(), kGdbStatusDone);
    const std::vector<std::string> p = Packets(peer.Received());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0][0], 'm');
  }
}

TEST_F(GdbTlbTest, AnUnalignedProgramCounterWritesNothing) {
  ScriptedPeer peer;
  peer.Send(Ack(Image(Stopped(kPc + 2))));
  Request read = TlbRead(0);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusFailed);
  EXPECT_EQ(Packets(peer.Received()), std::vector<std::string>{"g"});
}

}  // namespace
