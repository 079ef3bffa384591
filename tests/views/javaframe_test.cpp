// The registers of the Java virtual machine and its frame walk on the
// built-in simulator: frame structures written into its memory, the Java
// address map telling where the interpreter keeps the VM registers, and the
// Java.state window that shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "cpu/javavm.h"
#include "emu/emurun.h"
#include "emu/litecache.h"
#include "hll/hllsym.h"
#include "simul/simul.h"
#include "views/javaframe.h"
#include "views/javamap.h"
#include "views/varunwind.h"
#include "window/win.h"
#include "window/windef.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/sym_program.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;
// The interpreter's code, where the VM keeps IP in r4, FP in r5 and SP in r6.
constexpr std::uint32_t kInterpreter = 0x1100;
// Two J2ME_CLDC frames: the current one and its caller, the last of the
// Java stack; their methods and classes.
constexpr std::uint32_t kFp1 = kBase + 0x100, kFp2 = kBase + 0x200;
constexpr std::uint32_t kMb1 = kBase + 0x400, kMb2 = kBase + 0x500;
constexpr std::uint32_t kCb1 = kBase + 0x600, kCb2 = kBase + 0x700;
constexpr std::uint32_t kStatic = kBase + 0x800, kStack = kBase + 0x900;

// The VM words of a frame.
struct Vm {
  std::uint32_t in, ip, fp, sp, lp, cp, mb, cb;
  bool operator==(const Vm&) const = default;
};

class JavaFrameTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    Write(kBase, std::vector<std::uint8_t>(0x1000, 0));
    JAVA_MapReset();
    JAVA_SetAwareness(0);
    JAVA_SetMachineKind(JavaVmKind::J2ME_CLDC);
    diagFrom_ = DIAG_OutputLines().size();
  }
  void TearDown() override {
    JAVA_SetAwareness(0);
    JAVA_MapReset();
    JAVA_SetMachineKind(JavaVmKind::J2ME_CLDC);
    symtest::Clear();
    SimDebuggerTest::TearDown();
  }
  static void Write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(SIMUL_WriteBlock(bytes.data(), 0, address, static_cast<std::uint32_t>(bytes.size()), 1), 1);
    LITECACHE_Flush();
  }
  static void Long(std::uint32_t address, std::uint32_t w) {
    Write(address, {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                    static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)});
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
  }
  // The VM range with IP, FP and SP in registers, LP in a static word and
  // CP in the interpreter's stack frame; the registers of a stop in it.
  static void MapInterpreter() {
    ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("Java.MAP.IP REGISTER R4 P:0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("Java.MAP.FP REGISTER R5 P:0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("Java.MAP.SP REGISTER R6 P:0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("Java.MAP.LP STATIC D:" + Hex(kStatic) + " P:0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("Java.MAP.CP FRAME SP 0x10 P:0x1000--0x1FFF"), "");
    Long(kStatic, 0x4444);
    Long(kStack + 0x10, 0x3333);
    ASSERT_EQ(Run("Register.Set PC " + Hex(kInterpreter)), "");
    ASSERT_EQ(Run("Register.Set R4 0x8010"), "");
    ASSERT_EQ(Run("Register.Set R5 " + Hex(kFp1)), "");
    ASSERT_EQ(Run("Register.Set R6 0x5000"), "");
    ASSERT_EQ(Run("Register.Set SP " + Hex(kStack)), "");
  }
  static void CldcFrames() {
    Long(kFp1 + 0, kMb1);
    Long(kFp1 + 4, kFp2);
    Long(kFp1 + 8, 0x5008);
    Long(kFp1 + 12, 0x8020);
    Long(kFp2 + 0, kMb2);
    Long(kFp2 + 4, 0);
    Long(kFp2 + 8, 0x6000);
    Long(kMb1 + 24, kCb1);
    Long(kMb2 + 24, kCb2);
    Long(kCb2 + 28, 0x7777);
  }
  static Vm Words(const std::uint32_t* w) {
    return {w[kFrameWordVm],    w[kFrameWordVmPc], w[kFrameWordVmFp], w[kFrameWordVmSp],
            w[kFrameWordVmLp], w[kFrameWordVmCp], w[kFrameWordVmMb], w[kFrameWordVmCb]};
  }
  static Vm Current() { return Words(EMU_RegisterContext(kRegCurrent)); }
  static RegisterSnapshot Snapshot() {
    RegisterSnapshot s;
    VAR_CurrentSnapshot(&s);
    return s;
  }
  std::vector<std::string> Diag() {
    const auto& all = DIAG_OutputLines();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(diagFrom_, all.size())), all.end());
    diagFrom_ = all.size();
    return out;
  }
  std::size_t diagFrom_ = 0;
};

void PrintTo(const Vm& v, std::ostream* os) {
  *os << std::hex << "{in " << v.in << " ip " << v.ip << " fp " << v.fp << " sp " << v.sp << " lp " << v.lp << " cp "
      << v.cp << " mb " << v.mb << " cb " << v.cb << "}";
}

constexpr Vm kNotInVm{0, 0, 0, 0, 0, 0, 0, 0};
constexpr Vm kFrame1{1, 0x8010, kFp1, 0x5000, 0x4444, 0x3333, kMb1, kCb1};

// The registers read after a stop: only with the awareness on, the program
// counter in a VM range, and the range saying where IP is.
TEST_F(JavaFrameTest, VmRegistersOfTheStop) {
  MapInterpreter();
  CldcFrames();
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    Vm expected;
  };
  const std::vector<Case> cases = {
      {"awareness off", {"Java.OFF"}, kNotInVm},
      {"awareness on", {"Java.ON"}, kFrame1},
      {"pc outside the VM", {"Register.Set PC 0x2100", "Java.ON"}, kNotInVm},
      {"IP location NONE", {"Register.Set PC " + Hex(kInterpreter), "Java.MAP.IP NONE P:0x1000--0x1FFF", "Java.ON"},
       kNotInVm},
      {"reset", {"Java.MAP.IP REGISTER R4 P:0x1000--0x1FFF", "Java.ON", "Java.RESet"}, kNotInVm},
  };
  for (const Case& c : cases) {
    for (const std::string& command : c.commands) ASSERT_EQ(Run(command), "") << c.name << ": " << command;
    EXPECT_EQ(Current(), c.expected) << c.name;
  }
  // Java.RESet also dropped the map.
  EXPECT_FALSE(JAVA_MapAttributeInUse(kJavaVm));
  EXPECT_EQ(JAVA_AwarenessOn(), 0);
}

// A J2ME_CLDC frame unwinds to its caller; a caller frame pointer of 0 ends
// the Java stack with every VM word cleared, the native registers kept.
TEST_F(JavaFrameTest, CldcFrameWalkEndsWithTheJavaStack) {
  MapInterpreter();
  CldcFrames();
  ASSERT_EQ(Run("Java.ON"), "");
  RegisterSnapshot s = Snapshot();
  ASSERT_EQ(Words(s.words), kFrame1);
  EXPECT_EQ(VAR_FramePc(s).offset, 0x8010u);
  ASSERT_EQ(JAVA_UnwindVmFrame(&s, nullptr), 1);
  EXPECT_EQ(Words(s.words), (Vm{1, 0x8020, kFp2, 0x5008, 0x6004, 0x7777, kMb2, kCb2}));
  ASSERT_EQ(JAVA_UnwindVmFrame(&s, nullptr), 1);
  EXPECT_EQ(Words(s.words), kNotInVm);
  EXPECT_EQ(s.words[kRegWordPp], kInterpreter);
  // A frame that is not in the VM has no Java caller.
  EXPECT_EQ(JAVA_UnwindVmFrame(&s, nullptr), -1);
}

// Register.Up walks the Java frames as the frame walker does: the caller's
// VM registers become the current ones, and past the last Java frame the
// interpreter's own native frame.
TEST_F(JavaFrameTest, RegisterUpWalksJavaFrames) {
  MapInterpreter();
  CldcFrames();
  ASSERT_EQ(Run("Java.ON"), "");
  ASSERT_EQ(Run("Register.Up"), "");
  EXPECT_EQ(Current(), (Vm{1, 0x8020, kFp2, 0x5008, 0x6004, 0x7777, kMb2, kCb2}));
  ASSERT_EQ(Run("Register.Up"), "");
  EXPECT_EQ(Current(), kNotInVm);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPp], kInterpreter);
}

// Frame structures in target memory are not trusted: a frame that names
// itself as its caller ends the walk with a diagnostic line.
TEST_F(JavaFrameTest, CorruptCldcFramesEndTheWalk) {
  MapInterpreter();
  CldcFrames();
  Long(kFp1 + 4, kFp1);
  ASSERT_EQ(Run("Java.ON"), "");
  RegisterSnapshot s = Snapshot();
  ASSERT_EQ(s.words[kFrameWordVm], 1u);
  ASSERT_EQ(JAVA_UnwindVmFrame(&s, nullptr), 1);
  EXPECT_EQ(Words(s.words), kNotInVm);
  const std::vector<std::string> diag = Diag();
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_NE(diag[0].find("its own caller"), std::string::npos) << diag[0];

}

// J2ME_CDC: MB in the frame at FP + 12, the class found from the method's
// count byte, the caller's IP moved past the byte code at it.
TEST_F(JavaFrameTest, CdcFramesAndTheClassOfAMethod) {
  JAVA_SetMachineKind(JavaVmKind::J2ME_CDC);
  MapInterpreter();
  const std::uint32_t fp2 = kBase + 0x300, mb2 = kBase + 0x580;
  Long(kFp1 + 0, fp2);
  Long(kFp1 + 12, kMb1);
  Write(kMb1 + 9, {2});
  Long(kMb1 - (16 * 2 + 4), kCb1);
  // The caller: SP, MB, IP, CP and LP at +8 .. +24.
  Long(fp2 + 8, 0x5010);
  Long(fp2 + 12, mb2);
  Long(fp2 + 16, 0x9000);
  Long(fp2 + 20, 0x7000);
  Long(fp2 + 24, 0x6100);
  Write(mb2 + 9, {0});
  Long(mb2 - 4, kCb2);
  ASSERT_EQ(Run("Java.ON"), "");
  EXPECT_EQ(Current(), (Vm{1, 0x8010, kFp1, 0x5000, 0x4444, 0x3333, kMb1, kCb1}));
  RegisterSnapshot s = Snapshot();
  ASSERT_EQ(JAVA_UnwindVmFrame(&s, nullptr), 1);
  const Vm caller = Words(s.words);
  EXPECT_EQ(caller.in, 1u);
  EXPECT_EQ(caller.fp, fp2);
  EXPECT_EQ(caller.sp, 0x5010u);
  EXPECT_EQ(caller.mb, mb2);
  EXPECT_EQ(caller.cb, kCb2);
  EXPECT_EQ(caller.cp, 0x7000u);
  EXPECT_EQ(caller.lp, 0x6100u);
  // The byte code at the caller's IP is a nop (0x00, one byte).
  EXPECT_EQ(caller.ip, 0x9001u);
}

// KAFFE: IP is the IP location plus IPBASE, MB comes from its location and
// CB from MB + 32; PEARL90 knows IP only.
TEST_F(JavaFrameTest, KaffeAndPearlRegisters) {
  MapInterpreter();
  ASSERT_EQ(Run("Java.MAP.IPBASE REGISTER R7 P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.MB REGISTER R8 P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Register.Set R7 0x100"), "");
  ASSERT_EQ(Run("Register.Set R8 " + Hex(kMb1)), "");
  Long(kMb1 + 32, kCb2);
  JAVA_SetMachineKind(JavaVmKind::KAFFE);
  ASSERT_EQ(Run("Java.ON"), "");
  EXPECT_EQ(Current(), (Vm{1, 0x8110, kFp1, 0x5000, 0x4444, 0x3333, kMb1, kCb2}));
  JAVA_SetMachineKind(JavaVmKind::PEARL90);
  ASSERT_EQ(Run("Java.ON"), "");
  EXPECT_EQ(Current(), (Vm{1, 0x8010, 0, 0, 0, 0, 0, 0}));
  RegisterSnapshot s = Snapshot();
  EXPECT_EQ(JAVA_UnwindVmFrame(&s, nullptr), -1);
}

// KAFFE: the calling Java frame lies behind native frames of the
// interpreter.  The walk ends at a frame in the VM again, at a frame whose
// program counter left the VM, or, with a diagnostic line, after ten native
// frames; the IP is moved past one byte code in every case.
TEST_F(JavaFrameTest, KaffeWalksNativeFramesOfTheInterpreter) {
  JAVA_SetMachineKind(JavaVmKind::KAFFE);
  // Two interpreter functions, each saving ra in an 8-byte frame:
  // addi sp, sp, -8; stw ra, 4(sp).  The first is where Java frames stop
  // (IP in r4), the second plain native code of the VM.
  constexpr std::uint32_t kJavaStop = 0x1000, kNative = 0x1100;
  for (std::uint32_t f : {kJavaStop, kNative}) {
    Long(f, 0xDEFFFE04u);
    Long(f + 4, 0xDFC00115u);
    Long(f + 8, 0);
    symtest::AddFunction(f, f + 0x3F, f == kJavaStop ? "vm_bytecode" : "vm_invoke");
  }
  ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.IP REGISTER R4 P:0x1000--0x10FF"), "");
  // One-byte byte codes (nop) at the IPs the walk steps past.
  Write(0x8010, {0, 0});
  Write(0, {0, 0});
  struct Case {
    const char* name;
    std::uint32_t returnAddress;  // of every native frame
    std::uint32_t pc, sp, in, ip;
    bool diag;
  };
  const Case cases[] = {
      {"Java frame again", kJavaStop + 8, kJavaStop + 8, kStack + 8, 1, 0x8011, false},
      {"left the VM", 0x3000, 0x3000, kStack + 8, 0, 1, false},
      {"ten native frames", kNative + 8, kNative + 8, kStack + 8 * kJavaNativeFramesMax, 0, 1, true},
  };
  for (const Case& c : cases) {
    for (std::uint32_t i = 0; i < 16; ++i) Long(kStack + 4 + 8 * i, c.returnAddress);
    ASSERT_EQ(Run("Register.Set PC " + Hex(kJavaStop + 8)), "");
    ASSERT_EQ(Run("Register.Set R4 0x8010"), "");
    ASSERT_EQ(Run("Register.Set SP " + Hex(kStack)), "");
    ASSERT_EQ(Run("Java.ON"), "");
    RegisterSnapshot s = Snapshot();
    ASSERT_EQ(s.words[kFrameWordVm], 1u) << c.name;
    Diag();
    ASSERT_EQ(JAVA_UnwindVmFrame(&s, nullptr), 1) << c.name;
    EXPECT_EQ(s.words[kRegWordPp], c.pc) << c.name;
    EXPECT_EQ(s.words[kRegIndexSp], c.sp) << c.name;
    EXPECT_EQ(s.words[kFrameWordVm], c.in) << c.name;
    EXPECT_EQ(s.words[kFrameWordVmPc], c.ip) << c.name;
    const std::vector<std::string> diag = Diag();
    EXPECT_EQ(diag.size(), c.diag ? 1u : 0u) << c.name;
    if (c.diag && !diag.empty()) {
      EXPECT_NE(diag[0].find("10 native frames"), std::string::npos) << diag[0];
    }
  }
}

// The Java.state window: a column of labels and the VM registers; with the
// awareness off no kind and empty lines.
TEST_F(JavaFrameTest, StateWindowShowsTheVmRegisters) {
  MapInterpreter();
  CldcFrames();
  ASSERT_EQ(Run("Java.ON"), "");
  ASSERT_EQ(Run("Java.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const auto text = [&](const std::uint32_t* cells, int from, int count) {
    std::string t;
    for (int i = from; i < from + count; ++i) t += static_cast<char>(cells[i] & 0xFF);
    return t;
  };
  const auto row = [&](int line) { return w->Body() + static_cast<std::ptrdiff_t>(line) * w->bufferWidth; };
  const std::string sep(1, static_cast<char>(kGlyphSeparator));
  const char* labels[] = {"       vm", "       ip", "       fp", "       lp",
                          "       cp", "       mb", "       cb", "       sp"};
  ASSERT_EQ(w->bufferLeft, 10);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(text(row(i) - w->bufferLeft, 0, 10), labels[i] + sep) << i;
    EXPECT_EQ(row(i)[-w->bufferLeft] & 0xFFFF00u, kAttrHeader) << i;
  }
  const std::vector<std::string> lines = JAVA_StateLines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "    J2ME_CLDC");
  EXPECT_NE(lines[1].find("8010"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(Hex(kFp1).substr(2)), std::string::npos) << lines[2];
  EXPECT_NE(lines[7].find("5000"), std::string::npos) << lines[7];
  for (int i = 0; i < 8; ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(text(row(i), 0, static_cast<int>(l.size())), l) << i;
    EXPECT_EQ(row(i)[0] & 0xFFFF00u, kAttrBody) << i;
  }
  ASSERT_EQ(Run("Java.OFF"), "");
  WIN_DrawAll(1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(JAVA_StateLines()[static_cast<std::size_t>(i)].empty()) << i;
    const std::string shown = text(row(i), 0, 20);
    EXPECT_EQ(shown.find_first_not_of(' '), std::string::npos) << i << ": " << shown;
  }
}

}  // namespace
