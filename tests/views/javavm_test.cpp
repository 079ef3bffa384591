// The Java virtual machine's tables in the memory of the built-in simulator
// target: Java.CONFIG, the class walks of each machine kind with their
// diagnostic lines, walks over cyclic target structures, and the Java
// address map with its commands, list window and byte-code answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "cpu/cputarget.h"
#include "emu/litecache.h"
#include "simul/simul.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/ldjava.h"
#include "symbols/symclass.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "views/javamap.h"
#include "views/javavm.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/sym_program.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;

class JavaVmTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    Write(kBase, std::vector<std::uint8_t>(0x4000, 0));
    JAVA_MapReset();
    JAVA_SetAwareness(0);
    diagFrom_ = DIAG_OutputLines().size();
  }
  void TearDown() override {
    symtest::Clear();
    SimDebuggerTest::TearDown();
  }
  // Writes the simulator's memory behind the debugger's back: the host's
  // copy of target memory is dropped as when the target has run.
  static void Write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(SIMUL_WriteBlock(bytes.data(), 0, address, static_cast<std::uint32_t>(bytes.size()), 1), 1);
    LITECACHE_Flush();
  }
  static void Long(std::uint32_t address, std::uint32_t w) {
    Write(address, {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                    static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)});
  }
  static void Half(std::uint32_t address, std::uint32_t h) {
    Write(address, {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)});
  }
  // A counted name: the 16-bit length at +lengthAt, the characters 4 bytes on.
  static void Counted(std::uint32_t address, std::uint32_t lengthAt, const std::string& text,
                      std::uint32_t length = 0xFFFFFFFFu) {
    Half(address + lengthAt, length == 0xFFFFFFFFu ? static_cast<std::uint32_t>(text.size()) : length);
    Write(address + lengthAt + 4, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  static void CString(std::uint32_t address, const std::string& text) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    Write(address, b);
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
  }
  static std::string D(std::uint32_t v) { return " D:" + Hex(v); }
  struct Walk {
    JavaWalkResult result;
    std::vector<std::string> names;
  };
  static Walk WalkAll(bool diag = false) {
    Walk w;
    w.result = JAVA_WalkClasses([&](const JavaClassFound& f) { w.names.push_back(f.name); }, diag);
    return w;
  }
  // The diagnostic lines printed since the last call.
  std::vector<std::string> Diag() {
    const auto& all = DIAG_OutputLines();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(diagFrom_, all.size())), all.end());
    diagFrom_ = all.size();
    return out;
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }


 public:
  // J2ME_CLDC: the class table with two buckets; the first chain holds a
  // class with a package and one without, the second a class whose name
  // is longer than a name may be.
  void CldcTables() {
    Long(kBase, kBase + 0x100);                 // the word that points to the class table
    Long(kBase + 0x100, 2);                     // buckets
    Long(kBase + 0x104, 3);                     // classes
    Long(kBase + 0x108, kBase + 0x200);
    Long(kBase + 0x10C, kBase + 0x300);
    Long(kBase + 0x200 + 8, kBase + 0x400);     // package
    Long(kBase + 0x200 + 12, kBase + 0x440);    // class name
    Long(kBase + 0x200 + 16, kBase + 0x280);    // next in the bucket
    Long(kBase + 0x280 + 12, kBase + 0x480);
    Long(kBase + 0x300 + 12, kBase + 0x4C0);
    Counted(kBase + 0x400, 4, "java/lang");
    Counted(kBase + 0x440, 4, "Object");
    Counted(kBase + 0x480, 4, "Main");
    Counted(kBase + 0x4C0, 4, "x", 300);
  }
  // J2ME_CDC: two ROM classes (the second without a name) and a root stack
  // of one chunk and one frame whose previous-frame word is special.
  void CdcTables() {
    Long(kBase + 0x1000 + 8, kBase + 0x1100);   // ROM class table, entry 0
    Long(kBase + 0x1010 + 8, kBase + 0x1200);   // entry 1
    Long(kBase + 0x1800, 2);                    // ROM class count
    Long(kBase + 0x1100 + 52, kBase + 0x1900);
    CString(kBase + 0x1900, "java/util/Vector");
    Long(kBase + 0x1400 + 236, kBase + 0x1600); // roots: current chunk
    Long(kBase + 0x1400 + 252, kBase + 0x1680); // current frame
    Long(kBase + 0x1600 + 8, kBase + 0x1700);   // chunk top
    Long(kBase + 0x1680, 3);                    // previous frame: both flag bits
    Long(kBase + 0x1680 + 8, kBase + 0x16A0);   // frame top
    Long(kBase + 0x169C, kBase + 0x1300);       // a slot with a class block
    Long(kBase + 0x1698, 0x12345);              // bit 0 set: no class
    Long(kBase + 0x1300 + 52, kBase + 0x1940);
    CString(kBase + 0x1940, "app/Dyn");
  }
  std::string CdcConfig() {
    return "Java.CONFIG J2ME_CDC" + D(kBase + 0x2000) + D(kBase + 0x2100) + D(kBase + 0x2200) + D(kBase + 0x1000) +
           D(kBase + 0x1800) + D(kBase + 0x1400);
  }
  // KAFFE: one chain of two class entries, the second still loading
  // (state 3).
  void KaffeTables() {
    Long(kBase + 0x2000, kBase + 0x2100);
    Long(kBase + 0x2100, kBase + 0x2200);       // next entry
    Long(kBase + 0x2100 + 80, 4);
    Long(kBase + 0x2100 + 88, kBase + 0x2300);
    Long(kBase + 0x2200 + 80, 3);
    Long(kBase + 0x2200 + 88, kBase + 0x2400);
    Long(kBase + 0x2300 + 36, kBase + 0x2500);
    Counted(kBase + 0x2500, 8, "kaffe/Thing");
    Long(kBase + 0x2400 + 36, kBase + 0x2540);
    Counted(kBase + 0x2540, 8, "kaffe/Loading");
  }


 private:
  std::size_t diagFrom_ = 0;
};

TEST_F(JavaVmTest, EachMachineKindFindsItsClasses) {
  CldcTables();
  CdcTables();
  KaffeTables();
  struct Case {
    std::string config;
    std::vector<std::string> classes;
    std::vector<std::string> diagnostics;
  };
  const Case cases[] = {
      {"Java.CONFIG J2ME_CLDC" + D(kBase + 0x3000) + D(kBase),
       {"java.lang.Object", "Main", "too long name"},
       {"too long name"}},
      // The class block without a name is found too (its reader skips it);
      // the lines of each class are the reader's.
      {CdcConfig(),
       {"java.util.Vector", "", "app.Dyn"},
       {"loading rom classes", "loading dynamic classes", "cannot handle special frame"}},
      {"Java.CONFIG KAFFE" + D(kBase + 0x2000) + " 1.", {"kaffe.Thing"}, {}},
      {"Java.CONFIG PEARL90", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_EQ(Run(c.config), "");
    Diag();
    const Walk w = WalkAll(true);
    EXPECT_EQ(w.result, JavaWalkResult::Done);
    EXPECT_EQ(w.names, c.classes);
    EXPECT_EQ(Diag(), c.diagnostics);
  }
}

// The name readers: the CLDC name table by key, the CDC name segments by
// index, and zero-terminated names without their zero.
TEST_F(JavaVmTest, NamesByKeyAndByIndex) {
  // CLDC name table: 2 buckets; key 7 in bucket 1 behind key 5, bucket 0
  // empty.
  Long(kBase + 0x3000, kBase + 0x3100);
  Long(kBase + 0x3100, 2);
  Long(kBase + 0x3100 + 12, kBase + 0x3200);
  Long(kBase + 0x3200, kBase + 0x3240);
  Half(kBase + 0x3200 + 6, 5);
  Counted(kBase + 0x3200, 4, "five");
  Half(kBase + 0x3240 + 6, 7);
  Counted(kBase + 0x3240, 4, "seven");
  // CDC: a segment of indexes 10-11 whose next segment holds 20.
  Long(kBase + 0x3400, 10);
  Long(kBase + 0x3400 + 12, 2);
  Long(kBase + 0x3400 + 16, kBase + 0x3480);  // the word that holds the next segment
  Long(kBase + 0x3400 + 20 + 8 + 4, kBase + 0x3600);
  CString(kBase + 0x3600, "eleven");
  Long(kBase + 0x3480, kBase + 0x3500);
  Long(kBase + 0x3500, 20);
  Long(kBase + 0x3500 + 12, 1);
  Long(kBase + 0x3500 + 20 + 4, kBase + 0x3640);
  CString(kBase + 0x3640, "twenty");
  Write(kBase + 0x3700, std::vector<std::uint8_t>(300, 'a'));
  ASSERT_EQ(Run("Java.CONFIG J2ME_CLDC" + D(kBase + 0x3000) + D(kBase)), "");
  EXPECT_EQ(JAVA_CldcNameByKey(7), "seven");
  EXPECT_EQ(JAVA_CldcNameByKey(5), "five");
  EXPECT_EQ(JAVA_CldcNameByKey(9), "unknown name");
  EXPECT_EQ(JAVA_CldcNameByKey(4), "unknown name");
  // A chain that runs in a circle is given up.
  Long(kBase + 0x3240, kBase + 0x3200);
  EXPECT_EQ(JAVA_CldcNameByKey(9), "unknown name");
  EXPECT_EQ(JAVA_CldcNameByKey(7), "seven");
  ASSERT_EQ(Run("Java.CONFIG J2ME_CDC" + D(kBase + 0x3400)), "");
  Diag();
  struct Case {
    std::uint32_t index;
    std::string name;
    std::vector<std::string> diagnostics;
  };
  const Case cases[] = {
      {11, "eleven", {}},
      {20, "twenty", {}},
      {9, "unknown name", {"name 9 not found"}},
      {15, "unknown name", {"name 15 not found"}},
      {21, "unknown name", {"name 21 not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(JAVA_CdcNameByIndex(c.index), c.name);
    EXPECT_EQ(Diag(), c.diagnostics);
  }
  std::string name;
  ASSERT_TRUE(JAVA_ReadCString({kBase + 0x3700, 0}, name));
  EXPECT_EQ(name, "too long name");
  EXPECT_EQ(Diag(), std::vector<std::string>{"too long name"});
}

TEST_F(JavaVmTest, DiagnosticOptionLinesOnlyWithTheOption) {
  CdcTables();
  ASSERT_EQ(Run(CdcConfig()), "");
  Diag();
  EXPECT_EQ(WalkAll(false).names, (std::vector<std::string>{"java.util.Vector", "", "app.Dyn"}));
  EXPECT_EQ(Diag(), std::vector<std::string>{"cannot handle special frame"});
}

TEST_F(JavaVmTest, CyclicTargetStructuresEndWithALine) {
  struct Case {
    const char* what;
    std::string config;
    void (*build)(JavaVmTest&);
    std::string line;
  };
  const Case cases[] = {
      {"CLDC class chain", "Java.CONFIG J2ME_CLDC" + D(0) + D(kBase),
       [](JavaVmTest& t) {
         t.CldcTables();
         Long(kBase + 0x280 + 16, kBase + 0x200);  // Main's next is Object again
       },
       "class chain at 00010200 comes back to 00010200"},
      {"KAFFE entry chain", "Java.CONFIG KAFFE" + D(kBase + 0x2000) + " 1.",
       [](JavaVmTest& t) {
         t.KaffeTables();
         Long(kBase + 0x2200, kBase + 0x2100);
       },
       "class entry chain at 00012100 comes back to 00012100"},
      {"CDC frame chain", "",
       [](JavaVmTest& t) {
         t.CdcTables();
         Long(kBase + 0x1680, kBase + 0x1680);    // the frame is its own caller
       },
       "frame chain at 00011680 does not end after 65536 entries"},
      {"CDC slot area", "",
       [](JavaVmTest& t) {
         t.CdcTables();
         Long(kBase + 0x1600 + 8, 0xF0000000u);   // a chunk and a frame that
         Long(kBase + 0x1680 + 8, 0xF0000000u);   // reach to the top of memory
       },
       "root stack walk ends after 0 slots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.build(*this);
    ASSERT_EQ(Run(c.config.empty() ? CdcConfig() : c.config), "");
    Diag();
    const auto started = std::chrono::steady_clock::now();
    const Walk w = WalkAll();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(w.result, JavaWalkResult::Done);
    const std::vector<std::string> lines = Diag();
    EXPECT_TRUE(Contains(lines, c.line)) << testing::PrintToString(lines);
    EXPECT_FALSE(w.names.empty());
  }
}

TEST_F(JavaVmTest, AUserBreakEndsTheChainAndShowsInterrupted) {
  CldcTables();
  ASSERT_EQ(Run("Java.CONFIG J2ME_CLDC" + D(0) + D(kBase)), "");
  WIN_SetBreakFlag(true);
  const Walk w = WalkAll();
  WIN_SetBreakFlag(false);
  // The first class of each bucket is read; the rest of its chain is left.
  EXPECT_EQ(w.names, (std::vector<std::string>{"java.lang.Object", "too long name"}));
}

TEST_F(JavaVmTest, ConfigKeepsOffsetsOfAddressesNotGiven) {
  ASSERT_EQ(Run(CdcConfig()), "");
  const JavaVmConfig before = JAVA_Config();
  EXPECT_NE(before.roots.access, 0u);
  ASSERT_EQ(Run("Java.VMTYPE J2ME_CDC" + D(0x100) + D(0x200) + D(0x300)), "");
  const JavaVmConfig& c = JAVA_Config();
  EXPECT_EQ(JAVA_MachineKind(), JavaVmKind::J2ME_CDC);
  EXPECT_EQ(c.names.offset, 0x100u);
  EXPECT_EQ(c.fieldTypes.offset, 0x300u);
  EXPECT_EQ(c.names.access, before.names.access);
  for (const AddressValue* a : {&c.classes, &c.romClassCount, &c.roots}) EXPECT_EQ(a->access, 0u);
  EXPECT_EQ(c.classes.offset, before.classes.offset);
  EXPECT_EQ(c.roots.offset, before.roots.offset);
  ASSERT_EQ(Run("Java.CONFIG KAFFE" + D(0x400) + " 17."), "");
  EXPECT_EQ(JAVA_MachineKind(), JavaVmKind::KAFFE);
  EXPECT_EQ(JAVA_Config().bucketCount, 17u);
  ASSERT_EQ(Run("Java.CONFIG"), "");
  EXPECT_EQ(JAVA_MachineKind(), JavaVmKind::KAFFE);
}

// ---- The address map ----------------------------------------------------------------------------

struct Span {
  std::uint32_t start, end, flags;
  bool operator==(const Span&) const = default;
};
std::vector<Span> Spans() {
  std::vector<Span> out;
  for (const JavaMapRange* r : JAVA_MapRanges()) out.push_back({r->start.offset, r->end.offset, r->flags});
  return out;
}

TEST_F(JavaVmTest, MapCommandsSplitAndMergeRanges) {
  const std::uint32_t top = Spans().back().end;
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, top, 0}}));
  ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFF, 0}, {0x1000, 0x1FFF, kJavaVm}, {0x2000, top, 0}}));
  // A register attribute only where the range is VM code.
  ASSERT_EQ(Run("Java.MAP.IP REGISTER R5 P:0x800--0x17FF"), "");
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFF, 0},
                                        {0x1000, 0x17FF, kJavaVm | kJavaIp},
                                        {0x1800, 0x1FFF, kJavaVm},
                                        {0x2000, top, 0}}));
  ASSERT_EQ(Run("Java.MAP.NoVM P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.IP NONE P:0x1000--0x1FFF"), "");
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFF, 0}, {0x1000, 0x17FF, kJavaIp}, {0x1800, top, 0}}));
  ASSERT_EQ(Run("Java.MAP.RESet"), "");
  ASSERT_EQ(Run("Java.MAP.VMStop P:0x3000"), "");
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0x2FFF, 0}, {0x3000, 0x3000, kJavaVm | kJavaVmStop}, {0x3001, top, 0}}));
  ASSERT_EQ(Run("Java.MAP.NoVMStop P:0x3000"), "");
  ASSERT_EQ(Run("Java.MAP.NoVM"), "");
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, top, 0}}));
  EXPECT_NE(Run("Java.MAP.VMStop"), "");  // the address is required
  EXPECT_NE(Run("Java.MAP.IP"), "");      // so is the location
}

TEST_F(JavaVmTest, MapLocationsAndTheListWindow) {
  ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.ByteCode D:0x8000--0x8FFF"), "");
  ASSERT_EQ(Run("Java.MAP.IP REGISTER R4 P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.FP FRAME SP 0x10 P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.MB STATIC D:0x2000 P:0x1000--0x1FFF"), "");
  const JavaMapRange* vm = nullptr;
  for (const JavaMapRange* r : JAVA_MapRanges())
    if (r->flags & kJavaVm) vm = r;
  ASSERT_NE(vm, nullptr);
  const JavaLocation& fp = vm->locations[static_cast<int>(JavaRegister::Fp)];
  EXPECT_EQ(fp.kind, JavaLocationKind::Frame);
  EXPECT_EQ(fp.value, 0x10u);
  const JavaLocation& mb = vm->locations[static_cast<int>(JavaRegister::Mb)];
  EXPECT_EQ(mb.kind, JavaLocationKind::Static);
  EXPECT_EQ(mb.value, 0x2000u);
  ASSERT_EQ(Run("Java.MAP.List"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::string sep(1, static_cast<char>(kGlyphSeparator));
  const auto pad = [](std::string t) {
    t.resize(20, ' ');
    return t;
  };
  const std::string none = pad("");
  // The columns of the attributes in use only: vm, bytecode, ip, fp and mb.
  const std::vector<std::string> shown{
      "       address        vm" + sep + "bytecode" + sep + pad("ip") + sep + pad("fp") + sep + pad("mb") + sep,
      "  C:00000000--00000FFF  " + sep + "        " + sep + none + sep + none + sep + none + sep,
      "  C:00001000--00001FFFvm" + sep + "        " + sep + pad("REGISTER R4") + sep + pad("FRAME R27 0x10") + sep +
          pad("STATIC D:0x2000") + sep,
      "  C:00002000--00007FFF  " + sep + "        " + sep + none + sep + none + sep + none + sep,
      "  C:00008000--00008FFF  " + sep + "bytecode" + sep + none + sep + none + sep + none + sep,
      "  C:00009000--FFFFFFFF  " + sep + "        " + sep + none + sep + none + sep + none + sep,
  };
  EXPECT_EQ(JAVA_MapListLines(), shown);
  // The window shows the lines from its first column as far as it is wide:
  // up to the filler of the buffer space it does not show.
  std::size_t visible = 0;
  while (visible < static_cast<std::size_t>(w->bufferWidth - w->bufferLeft) && w->Body()[visible] != kCellFiller)
    ++visible;
  ASSERT_GT(visible, 60u);
  const auto row = [&](const std::uint32_t* cells) {
    std::string text;
    for (std::size_t i = 0; i < visible; ++i) text += static_cast<char>(cells[i] & 0xFF);
    return text;
  };
  EXPECT_EQ(row(w->Body() - w->bufferWidth), shown[0].substr(0, visible));
  const int bodyLines = w->bufferHeight - w->bufferTop;
  ASSERT_GT(bodyLines, static_cast<int>(shown.size() - 1));
  for (std::size_t line = 1; line < shown.size(); ++line)
    EXPECT_EQ(row(w->Body() + static_cast<std::ptrdiff_t>(line - 1) * w->bufferWidth), shown[line].substr(0, visible))
        << line;
  // Lines past the last range are blank.
  const std::string blank = row(w->Body() + static_cast<std::ptrdiff_t>(shown.size() - 1) * w->bufferWidth);
  EXPECT_EQ(blank.find_first_not_of(' '), std::string::npos);
}

// A VAR location is resolved when the range is known: a static variable
// gives a STATIC location at its address.
TEST_F(JavaVmTest, MapVariableLocationsAreResolved) {
  symtest::AddVariable({0x3000, 0x3003, "vmip"});
  ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.IP VAR vmip P:0x1000--0x1FFF"), "");
  const JavaMapRange* vm = nullptr;
  for (const JavaMapRange* r : JAVA_MapRanges())
    if (r->flags & kJavaVm) vm = r;
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->flags, kJavaVm | kJavaIp);
  const JavaLocation& ip = vm->locations[static_cast<int>(JavaRegister::Ip)];
  EXPECT_EQ(ip.kind, JavaLocationKind::Static);
  EXPECT_EQ(ip.value, 0x3000u);
  EXPECT_NE(Run("Java.MAP.IP VAR nosuchvariable P:0x1000--0x1FFF"), "");
}

TEST_F(JavaVmTest, BytecodeAddressesFollowTheMapWhileTheAwarenessIsOn) {
  ASSERT_EQ(Run("Java.MAP.ByteCode D:0x8000--0x8FFF"), "");
  struct Case {
    int awareness;
    AddressValue address;
    int expected;
  };
  const Case cases[] = {
      {0, {0x8100, 0x21100000u}, 0}, {1, {0x8100, 0x21100000u}, 1},   {1, {0x7FFF, 0x21100000u}, 0},
      {1, {0x9000, 0x21100000u}, 0}, {0, {0x100, 0x000B0000u}, 1},     {0, {0x100, 0xC00B0000u}, 1},
      {1, {0x8FFF, 0x11100000u}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.awareness << " " << std::hex << c.address.offset << " " << c.address.access);
    JAVA_SetAwareness(c.awareness);
    EXPECT_EQ(JAVA_IsBytecodeAddress(c.address), c.expected);
    // The disassembler gets the same answer.
    EXPECT_EQ(CPU_IsByteCode(c.address), c.expected);
  }
  JAVA_SetAwareness(1);
  ASSERT_EQ(Run("Java.MAP.NoByteCode"), "");
  EXPECT_EQ(JAVA_IsBytecodeAddress({0x8100, 0x21100000u}), 0);
}

TEST_F(JavaVmTest, LoadAttrKeepsOnlyByteCodeRanges) {
  ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
  symtest::Clear();
  SYMLOAD_NewProgram();
  SYMLOAD_AddAttribute(AttributeEntry{0x4000, 0x4A415641u, nullptr, 0});
  SYMLOAD_AddAttribute(AttributeEntry{0x5000, 5, nullptr, 0});
  SYMLOAD_MergeNewProgram();
  ASSERT_EQ(Run("Java.MAP.LOADATTR"), "");
  const std::uint32_t top = Spans().back().end;
  EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0x3FFF, 0}, {0x4000, 0x4FFF, kJavaBytecode}, {0x5000, top, 0}}));
}

// The reader of a J2ME_CLDC class: the class structure gives the class
// type (the header, an instance field of an array type whose key has depth
// 3, a static field of the class's own type) and the methods with byte code,
// named with their argument types (a basic type, the class by its key) up to
// 50 arguments; a native method has none.
TEST_F(JavaVmTest, LoadReadsTheCldcClassStructure) {
  SYM_Init();
  const std::uint32_t names = kBase + 0x800;
  const std::uint32_t cls = kBase + 0x100;
  Long(kBase + 0x10, 1);  // the class table: one bucket, one class
  Long(kBase + 0x14, 1);
  Long(kBase + 0x18, cls);
  Long(kBase, kBase + 0x10);  // the words that point to the tables
  Long(kBase + 4, names);
  Long(cls + 12, names + 0x40);
  Half(cls + 22, 256);
  Long(cls + 32, kBase + 0x200);
  Long(cls + 36, kBase + 0x300);
  Half(cls + 48, 2);
  Long(kBase + 0x200, 2);  // fields: int[] count at word 1, static Steps self
  Long(kBase + 0x204, 4u << 16 | 3u << 13 | 'I');
  Long(kBase + 0x210, 1);
  Long(kBase + 0x214, 5u << 16 | 256);
  Long(kBase + 0x218, 0x0008);
  Long(kBase + 0x220, kBase + 0x480);
  Long(kBase + 0x300, 4);  // twice(I)I, link(LSteps;)V, a native one, one of 51 arguments
  const struct {
    std::uint32_t key, code, length, flags;
  } methods[] = {{3u << 16 | 2, kBase + 0x400, 4, 8}, {6u << 16 | 7, kBase + 0x410, 1, 8},
                 {8u << 16 | 2, kBase + 0x420, 1, 0x0108}, {9u << 16 | 10, kBase + 0x430, 1, 8}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t e = kBase + 0x304 + 32 * i;
    Long(e, methods[i].key);
    Long(e + 4, methods[i].code);
    Half(e + 16, methods[i].length);
    Long(e + 20, methods[i].flags);
  }
  Long(names, 1);  // the name table: one bucket
  Long(names + 8, names + 0x40);
  const std::vector<std::pair<std::uint32_t, std::string>> texts = {
      {1, "Steps"}, {2, std::string("\x01II")}, {3, "twice"}, {4, "count"}, {5, "self"},
      {6, "link"},  {7, std::string("\x01L\x01\x00V", 5)}, {8, "hash"}, {9, "many"}, {10, "\x33"}};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::uint32_t e = names + 0x40 + 0x20 * static_cast<std::uint32_t>(i);
    Long(e, i + 1 < texts.size() ? e + 0x20 : 0);
    Half(e + 6, texts[i].first);
    Counted(e, 4, texts[i].second);
  }
  ASSERT_EQ(Run("Java.CONFIG J2ME_CLDC" + D(kBase + 4) + D(kBase)), "");
  JAVA_BeginLoad();
  JAVA_LoadClassCldc(AddressValue{cls, 0});
  JAVA_EndLoad();
  const auto functionAt = [](std::uint32_t at) {
    const SymbolRecord* f = SYM_FindSymbolAtAddress(AddressValue{at, kJavaAccess});
    return f ? std::string(f->name, f->nameLength) : std::string();
  };
  EXPECT_EQ(functionAt(kBase + 0x400), "Steps.twice(int)");
  EXPECT_EQ(functionAt(kBase + 0x410), "Steps.link(Steps)");
  EXPECT_EQ(functionAt(kBase + 0x420), "");
  EXPECT_EQ(functionAt(kBase + 0x430), "Steps.many");
  const TypeRecord* type = SYM_FindTypeByName("Steps");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->size, 16u);
  ASSERT_EQ(type->count, 4u);
  const auto* members = static_cast<const TypeMember*>(type->first);
  const auto nameOf = [](const TypeRecord* t) {
    if (t && t->nameLength == 0 && t->first) t = static_cast<const TypeRecord*>(t->first);
    return t ? std::string(t->name, t->nameLength) : std::string();
  };
  EXPECT_EQ(std::string(members[2].name, members[2].nameLength), "count");
  EXPECT_EQ(members[2].bitPosition, 96u);
  EXPECT_EQ(nameOf(members[2].type), "int []");
  EXPECT_EQ(std::string(members[3].name, members[3].nameLength), "self");
  EXPECT_EQ(nameOf(members[3].type), "Steps");
}

}  // namespace
