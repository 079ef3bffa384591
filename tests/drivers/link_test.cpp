// The link to the debug box: the packing of repeated words, the link keys
// of the module-bus driver, the connection description, and the whole
// start, boot and message traffic over Ethernet against the loopback box
// emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/cfg.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "drivers/linkint.h"
#include "drivers/linkstats.h"
#include "core/host/file.h"
#include "emu/emubox.h"
#include "emu/emucoredump.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emusysfunc.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "emu/verlist.h"

namespace {

using drvtest::Console;
using drvtest::DrvTest;
using drvtest::TempDir;
using linktest::TorvixSetting;
using linktest::TorvixStart;
using Words = std::vector<std::uint32_t>;

// The packer works on little-endian bytes, so the words are stored and loaded one by one, whatever
// the byte order of the host. LINK_PackWords() takes and returns counts of words, not of bytes.
Words Pack(const Words& words) {
  std::vector<std::uint8_t> in(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(&in[4 * i], words[i]);
  // Room for the input and two words more. Words without a usable run grow by their group header:
  // the four words A, B, B, C pack to five.
  std::vector<std::uint8_t> out((words.size() + 1) * 4 + 4);
  const std::size_t n = LINK_PackWords(in.data(), words.size(), out.data());
  Words packed(n);
  for (std::size_t i = 0; i < n; ++i) packed[i] = LoadU32LE(&out[4 * i]);
  return packed;
}

std::vector<std::uint8_t> WordBytes(const Words& words) {
  std::vector<std::uint8_t> b(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(&b[4 * i], words[i]);
  return b;
}

constexpr std::uint32_t A = 0x11111111, B = 0x22222222, C = 0x33333333;

TEST(LinkPackTest, RunsOfRepeatedWordsBecomeRunGroups) {
  struct Case {
    const char* name;
    Words words;
    Words packed;
  };
  // A group is a header word and its literals. The low half of the header is the number of
  // literals less one. Bit 31 marks a run group, whose last literal is repeated, and the bits from
  // 16 up then hold the number of repeats less one. So 0x80010002, A, B, A stands for three
  // literals and two more A, five words in all, and 0x80000000, C for two C.
  const Case cases[] = {
      {"three equal, then another", {A, A, A, B}, {0x80010000, A, 0x00000000, B}},
      {"all equal: one run group", {A, A, A, A, A}, {0x80030000, A}},
      {"one repeat in the middle stays literal", {A, B, B, C}, {0x00000003, A, B, B, C}},
      {"one repeat at the end is a run group", {A, B, B}, {0x80000001, A, B}},
      {"a run closes the literals before it", {A, B, A, A, A, C, C}, {0x80010002, A, B, A, 0x80000000, C}},
      {"a single word", {A}, {0x00000000, A}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pack(c.words), c.packed) << c.name;
    // The box's unpacking gives the words back.
    const std::vector<std::uint8_t> packed = WordBytes(c.packed);
    // The room is 16 bytes larger than the record, so the returned length has to come from the
    // stream and not from the size of the buffer.
    std::vector<std::uint8_t> out(c.words.size() * 4 + 16, 0xEE);
    EXPECT_EQ(LINK_UnpackWords(packed.data(), packed.size(), out.data(), out.size()),
              static_cast<long>(c.words.size() * 4))
        << c.name;
    out.resize(c.words.size() * 4);
    EXPECT_EQ(out, WordBytes(c.words)) << c.name;
  }
}

TEST(LinkPackTest, UnpackingRefusesDamagedStreamsAndNeverWritesPastTheRecord) {
  struct Case {
    const char* name;
    Words packed;
    std::size_t room;
  };
  // The first header asks for four literals and two follow; the second asks for two and one
  // follows. 0x80FF0000 stands for one word and 256 repeats, 1028 bytes against a room of 64. In
  // the last case the stream is whole, but its four literals need 16 bytes and the room has 12.
  const Case cases[] = {
      {"literal group runs past the end", {0x00000003, A, B}, 64},
      {"run group runs past the end", {0x80050001, A}, 64},
      {"repeats beyond the room", {0x80FF0000, A}, 64},
      {"literals beyond the room", {0x00000003, A, B, C, A}, 12},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> packed = WordBytes(c.packed);
    // Eight guard bytes lie behind the room that the unpacker is told of. They must still be 0xEE
    // afterwards, even though the call has failed; what it leaves inside the room is not checked.
    std::vector<std::uint8_t> out(c.room + 8, 0xEE);
    EXPECT_EQ(LINK_UnpackWords(packed.data(), packed.size(), out.data(), c.room), -1) << c.name;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(c.room), out.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << c.name;
  }
  // Six bytes are not a whole number of words: the zero header asks for one literal, and only half
  // of it is there.
  const std::vector<std::uint8_t> odd = {0, 0, 0, 0, 1, 2};
  std::vector<std::uint8_t> out(64);
  EXPECT_EQ(LINK_UnpackWords(odd.data(), odd.size(), out.data(), out.size()), -1);
}

class LinkKeyTest : public DrvTest {};

TEST_F(LinkKeyTest, KeysTakeTheirValuesAndRefuseBadOnesWithoutChange) {
  LinkState& l = LINK_State();
  struct Case {
    const char* line;
    bool taken;
  };
  // The lines act on one state in this order, and the checks below read what is left at the end.
  // An accepted line answers an empty string. A refused value next to an accepted one of the same
  // key shows that it left no trace: PACKLEN stays 512 although 511 is tried before and after it.
  const Case cases[] = {
      {"PACKLEN=511", false}, {"PACKLEN=512", true}, {"USE=012", false},  {"USE=0101", true},
      {"PORT=20a0", false},   {"PORT=70000", false}, {"CORE=0", false},   {"CORE=40", false},
      {"DELAY=x", false},     {"NOSUCHKEY", false},  {"ETHERADDRESS=00-11-22-33-44", false},
      {"ETHERADDRESS=00:1a:2B:33:44:ff", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TorvixSetting(c.line).empty(), c.taken) << c.line;
  EXPECT_EQ(TorvixSetting("PACKLEN=511"), "syntax error");
  EXPECT_EQ(l.packetLength, 512u);
  // The digit at position i, counted from the left, sets bit i: "0101" gives 2 + 8 = 0xA.
  EXPECT_EQ(l.useMask, 0xAu);  // devices 1 and 3
  EXPECT_EQ(l.boxPort, 20000);
  EXPECT_EQ(l.coreNumber, 0u);
  EXPECT_EQ(std::vector<std::uint8_t>(l.etherAddress, l.etherAddress + 6),
            (std::vector<std::uint8_t>{0x00, 0x1A, 0x2B, 0x33, 0x44, 0xFF}));

  // An unknown connection mode is refused and leaves the mode NORMAL.
  EXPECT_EQ(TorvixSetting("CONNECTIONMODE=AUTORETRY"), "");
  // The mode is moved away from Normal first. If a refused mode kept the old value, as refused
  // values of the other keys do, the last check would still find AutoRetry.
  EXPECT_EQ(l.mode, LinkConnectionMode::AutoRetry);
  EXPECT_EQ(TorvixSetting("CONNECTIONMODE=SOMETIMES"), "syntax error");
  EXPECT_EQ(l.mode, LinkConnectionMode::Normal);
}

TEST_F(LinkKeyTest, NodeSelectsEthernetUnlessUsbCameFirst) {
  LinkState& l = LINK_State();
  EXPECT_EQ(TorvixSetting("USB"), "");
  EXPECT_EQ(TorvixSetting("NODE=box7"), "");
  EXPECT_EQ(l.transport, LinkTransportKind::Usb);
  EXPECT_EQ(l.node, "box7");

  // The fresh state forgets the USB key, so the same NODE line now chooses the transport as well
  // as the name. The reference l stays valid, because the state is assigned in place.
  l = LinkState{};
  EXPECT_EQ(TorvixSetting("NODE=box7"), "");
  EXPECT_EQ(l.transport, LinkTransportKind::Ethernet);
  EXPECT_TRUE(l.networkSelected);
  EXPECT_EQ(l.packing, 0);
  EXPECT_EQ(l.connectionKind, kLinkKindNetwork);
}

TEST_F(LinkKeyTest, ConnectionDescriptionNamesTheBoxByItsProductCode) {
  LinkState& l = LINK_State();
  struct Case {
    LinkTransportKind transport;
    int ethernetKind, usbKind;
    std::uint16_t code;
    const char* first;
  };
  // The product code decides the name only for ethernetKind 1: code 37 is "Vendrimast Ethernet"
  // there, but kinds 2 and 3 have names of their own for the same code. On USB the kind chooses
  // the ending, such as "via USB 1.x" for 1 and "via USB 2.0" for 2.
  const Case cases[] = {
      {LinkTransportKind::Ethernet, 1, 0, 37, "Vendrimast Ethernet"},
      {LinkTransportKind::Ethernet, 1, 0, 35, "Vendrimast USB via Ethernet"},
      {LinkTransportKind::Ethernet, 1, 0, 293, "Ombrelquin via Ethernet"},
      {LinkTransportKind::Ethernet, 2, 0, 37, "TORVIX Ethernet Controller"},
      {LinkTransportKind::Ethernet, 3, 0, 37, "XEVPPC"},
      {LinkTransportKind::Usb, 0, 2, 38, "Vendrimast USB 2.0"},
      {LinkTransportKind::Usb, 0, 2, 39, "Vendrimast-II via USB 2.0"},
      {LinkTransportKind::Usb, 0, 1, 35, "Vendrimast USB"},
      {LinkTransportKind::Usb, 0, 1, 304, "QORN via USB 1.x"},
      {LinkTransportKind::Citrix, 0, 0, 12, "Vendrimast via USB/CITRIX"},
  };
  for (const Case& c : cases) {
    l = LinkState{};
    l.connectionKind = kLinkKindNetwork;
    l.transport = c.transport;
    l.ethernetKind = c.ethernetKind;
    l.usbKind = c.usbKind;
    l.interfaceInfo.productCode = c.code;
    l.interfaceInfo.firmwareVersion = "3.14";
    // An empty serial leaves out its line, so code 37 gives three lines and the other codes two.
    l.interfaceInfo.serial = c.code == 37 ? "C1234" : "";
    COM_ClearListLines();
    LINK_DescribeConnection();
    std::vector<std::string> expected = {c.first};
    if (c.code == 37) expected.push_back("   Serial: C1234");
    expected.push_back("   Flash V3.14");
    EXPECT_EQ(COM_ListLines(), expected) << c.first;
  }
  // A parallel adapter: its name, mode and address.
  l = LinkState{};
  // Nothing but the kind is set here; the EPP mode and the address 0x350 appear without any key
  // having been given.
  l.connectionKind = 2;
  COM_ClearListLines();
  LINK_DescribeConnection();
  EXPECT_EQ(COM_ListLines(), (std::vector<std::string>{"TORVIX Parallel Interface", "   EPP mode", "   ADDRESS=0x00000350"}));
}

// The hardware list names the adapter only when the link was started: a
// session on the simulator has none, whatever the link's settings are.
TEST_F(LinkKeyTest, HardwareListNamesOnlyAStartedLink) {
  LinkState& l = LINK_State();
  for (const bool started : {false, true}) {
    l = LinkState{};
    l.connectionKind = 2;
    l.started = started;
    COM_ClearListLines();
    LINK_ListHardware();
    const std::vector<std::string> expected =
        started ? std::vector<std::string>{"TORVIX Parallel Interface", "   EPP mode", "   ADDRESS=0x00000350"}
                : std::vector<std::string>{};
    EXPECT_EQ(COM_ListLines(), expected) << started;
  }
  // The last pass set the flag by hand, with no adapter behind it, so it must not outlast the
  // test.
  l = LinkState{};
}

TEST_F(LinkKeyTest, StartWithoutATransportEndsTheProgram) {
  struct Case {
    std::vector<std::string> lines;
    const char* text;
  };
  // LPT1 and TORVIXCARD are accepted as settings, so it is only the start that finds no usable
  // interface. With no key at all the text is a different one.
  const Case cases[] = {
      {{}, "TORVIX INTERFACE type not configured."},
      {{"LPT1"}, "No TORVIX interface configured.\nCheck configuration file."},
      {{"TORVIXCARD=0x300"}, "No TORVIX interface configured.\nCheck configuration file."},
  };
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    Console().clear();
    for (const std::string& line : c.lines) ASSERT_EQ(TorvixSetting(line), "") << line;
    // The start does not return here: it ends the program, and ExitCodeOf() turns that into the
    // exit code. Its text is therefore looked up on the console and not in a return value, unlike
    // the Citrix refusal below.
    EXPECT_EQ(ExitCodeOf([] { TorvixStart(); }), 2) << c.text;
    ASSERT_FALSE(Console().empty());
    EXPECT_EQ(Console()[0], c.text);
  }
  // The Citrix channel is refused with its text.
  LINK_State() = LinkState{};
  ASSERT_EQ(TorvixSetting("CITRIX"), "");
  EXPECT_EQ(TorvixStart(), "Citrix Virtual Channel functions not supported on this platform!");
}

// ---- Over Ethernet against the loopback box --------------------------------------------------

class LinkEthernetTest : public DrvTest {
 protected:
  // A start needs both things prepared here: a running box, whose port Configure() passes on, and
  // a firmware directory that holds fcc.kvn. A test that wants other firmware calls
  // WriteFirmware() again before its start.
  void SetUp() override {
    DrvTest::SetUp();
    ASSERT_TRUE(box_.Start());
    ASSERT_TRUE(CFG_SetDirectory(CfgDir::Firmware, dir_.path()));
    WriteFirmware(linktest::FirmwareBlocks(kLinkFirmwareVersion, {3000, 10000, 200}));
  }
  // The link is stopped while the box still runs, so that the stop has a partner to talk to. Tests
  // whose start was refused have no link, hence the question first.
  void TearDown() override {
    if (LINK_Started()) linktest::TorvixStop();
    box_.Stop();
    DrvTest::TearDown();
  }
  // The blocks are kept as well as written, so that a test can compare what the box received with
  // what the file held. A second call replaces both.
  void WriteFirmware(const std::vector<linktest::FirmwareBlock>& blocks) {
    blocks_ = blocks;
    linktest::WriteBytes(dir_.path() + "/fcc.kvn", linktest::FirmwareFile(blocks));
  }
  // ASSERT_EQ leaves only this function, not the test that called it, and it compiles only in a
  // function that returns void. After a refused key the test therefore runs on into its start with
  // the settings made so far.
  void Configure(std::vector<std::string> extra = {}) {
    for (std::string line : {std::string("NET"), std::string("NODE=127.0.0.1"), "PORT=" + std::to_string(box_.port())})
      ASSERT_EQ(TorvixSetting(line), "") << line;
    for (const std::string& line : extra) ASSERT_EQ(TorvixSetting(line), "") << line;
  }
  // Reads target memory through the message channel of the debug
  // controller.
  std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t n) {
    EmuMessage m{};
    m.SetCode(10);
    m.SetWord(kEmuParam0, address);
    m.SetWord(kEmuParam2, n);
    // The length word joins the bytes sent and the bytes expected back. A read sends the bare
    // header and gets the header and n bytes; a memory write has the two the other way round.
    LINK_SendChannel2(m, EMU_LengthWord(kEmuHeaderSize, static_cast<std::uint32_t>(kEmuHeaderSize) + n), -1);
    EXPECT_EQ(m.Status(), 1);
    // A short reply gives a short vector, so a comparison with Expected() fails by size instead of
    // taking bytes that the box did not send.
    return std::vector<std::uint8_t>(m.Payload(), m.Payload() + std::min<std::uint32_t>(n, m.ReplyLength()));
  }
  // Takes the bytes straight from the emulator's memory under its lock, without a message over the
  // link, so it is an independent answer to compare Read() with.
  std::vector<std::uint8_t> Expected(std::uint32_t address, std::uint32_t n) {
    auto lock = box_.Lock();
    std::vector<std::uint8_t> e(n);
    for (std::uint32_t i = 0; i < n; ++i) e[i] = box_.controller.TargetAt(address + i);
    return e;
  }
  LinkBoxEmulator box_;
  TempDir dir_;
  std::vector<linktest::FirmwareBlock> blocks_;
};

TEST_F(LinkEthernetTest, StartBootsTheFirmwareInOrderAndMessagesReachTheController) {
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  EXPECT_TRUE(LINK_Started());
  {
    // The scope gives the box back before the link talks to it again further down. The emulator's
    // records are shared with the side that serves the link, so the tests read and change them
    // under this lock.
    auto lock = box_.Lock();
    ASSERT_EQ(box_.firmware.size(), blocks_.size());
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      EXPECT_EQ(box_.firmware[i].address, blocks_[i].address) << i;
      EXPECT_EQ(box_.firmware[i].data, blocks_[i].data) << i;
      EXPECT_TRUE(box_.firmware[i].checksumOk) << i;
    }
    EXPECT_FALSE(box_.echoLengths.empty());  // the packet test ran
  }
  // The box's version texts and the interface record.
  const auto info = DRV_TorvixInfoBlock();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data())), "Box Version 1.0");
  EXPECT_EQ(LINK_InterfaceInfo().productCode, 37);
  COM_ClearListLines();
  LINK_DescribeConnection();
  ASSERT_FALSE(COM_ListLines().empty());
  EXPECT_EQ(COM_ListLines()[0], "Vendrimast Ethernet");

  // The module inventory and the interface facts of the hardware list.
  EMU_ReadModuleInventory();
  EXPECT_EQ(EMU_ModuleTypeAt(0), 1);
  EXPECT_EQ(EMU_ModuleTypeAt(1), kModuleNone);
  EXPECT_EQ(EMU_HardwareFacts().interfaceModel, 4);  // the Ethernet box
  EXPECT_EQ(Read(0x1000, 4096), Expected(0x1000, 4096));
  // The statistics of the box, the host's resynchronisations added.
  LINK_Counters().fill(0);
  EXPECT_EQ(LINK_ReadInterfaceStats(), 1);
  EXPECT_EQ(LINK_Counters()[0], 1u);
  // The box reports 2, and the host adds its own count. Adding it here too keeps the check right
  // if a slow machine had to resynchronise: with one such event the sum is 3.
  EXPECT_EQ(LINK_Counters()[1], 2u + LINK_State().resyncCount);
}

TEST_F(LinkEthernetTest, TheIdentificationRecordChoosesTheProtocolGeneration) {
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  struct Case {
    std::vector<std::uint8_t> record;
    bool second;
    std::int32_t channel0;
    std::vector<std::uint8_t> modules;
  };
  // A first byte of 'U' or '<' marks the second generation and is not a module itself; 255 ends
  // the list. So {'U', 12, 255} holds the one module 12. In {1, 12, 255} there is no mark, the
  // first byte is already a module type, and the result is 1 and 12 under the first generation.
  const Case cases[] = {{{'U', 12, 255}, true, static_cast<std::int32_t>(0xFFFF7FFFu), {12}},
                        {{'<', 255}, true, static_cast<std::int32_t>(0xFFFF7FFFu), {}},
                        {{1, 12, 255}, false, -1, {1, 12}}};
  for (const Case& c : cases) {
    {
      auto lock = box_.Lock();
      box_.boxInfo = c.record;
    }
    std::uint8_t info[kLinkBoxInfoSize] = {};
    EXPECT_EQ(LINK_GetBoxInfo(info), c.second) << int(c.record[0]);
    EXPECT_EQ(LINK_State().generation, c.second ? 2 : 1);
    EXPECT_EQ(LINK_State().channel0Address, c.channel0);
    EXPECT_EQ(LINK_ModuleTypes(info), c.modules) << int(c.record[0]);
  }
}

TEST_F(LinkEthernetTest, TheModuleInventoryGivesTheRolesOfTheBoxModules) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 32, 48, 255};
  }
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  EMU_ReadModuleInventory();
  const EmuModuleInventory& v = EMU_ModuleInventory();
  // A role holds the selector made from the module's place in the list, not its type: types 1, 32
  // and 48 stand at places 0, 1 and 2. Only rememberedType keeps the type number itself.
  EXPECT_EQ(v.debugModule, EMU_ModuleSelector(0));
  EXPECT_EQ(v.analyzer, EMU_ModuleSelector(1));
  EXPECT_EQ(v.interfaceKind, 0);
  EXPECT_EQ(v.secondController, EMU_ModuleSelector(2));
  EXPECT_EQ(v.rememberedType, 48);
  // The message ring has the six slots of the second controller; a box
  // without one reuses a single slot.
  EXPECT_EQ(EMU_QueueSlotCount(), 6);
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 32, 255};
  }
  // The inventory is asked from the box again, without a new start. With 48 gone from the record
  // the second controller must go too, and a value kept from the first reading would show here.
  EMU_ReadModuleInventory();
  EXPECT_EQ(EMU_ModuleInventory().secondController, kNoModuleSelector);
  EXPECT_EQ(EMU_QueueSlotCount(), 1);
}

TEST_F(LinkEthernetTest, ACoreDumpOfAControllerThatNeverShowsCoreHoldsTheFirstPart) {
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  {
    auto lock = box_.Lock();
    // Every 4 KiB page gets its own number as a mark, 0 to 31, so a page that lands at the wrong
    // place in the dump is noticed: address 0x1F000 holds 0x1F.
    for (std::uint32_t a = 0; a < 0x20000; a += 0x1000) box_.controller.memory[a] = static_cast<std::uint8_t>(a >> 12);
  }
  // The dump goes to the current directory under a fixed name, so that directory has to be the
  // temporary one, where the path below looks for it.
  FILE_SetCurrentDir(dir_.path());
  EMU_AllocateQueue(true);
  EMU_SelectMessageEntry(0x20);
  EMU_SaveCoreDump(16);
  const std::string path = dir_.path() + "/" + kCoreDumpFile;
  std::vector<std::uint8_t> dump;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) dump.insert(dump.end(), buffer, buffer + n);
    std::fclose(f);
  }
  ASSERT_EQ(dump.size(), kCoreDumpHeaderSize + kCoreDumpLowEnd + 6 * kEmuSlotSize);
  EXPECT_EQ(dump[15], 16);
  for (std::uint32_t a = 0; a < 0x20000; a += 0x1000)
    ASSERT_EQ(dump[kCoreDumpHeaderSize + a], static_cast<std::uint8_t>(a >> 12)) << a;
  // A second core dump does nothing, and the memory image answers now.
  std::remove(path.c_str());
  // The count is taken in a lambda so that the lock is gone again before the calls below. If it is
  // unchanged at the end, neither the second dump nor the message executed after it went to the
  // box.
  const int messages = [&] {
    auto lock = box_.Lock();
    return box_.messages;
  }();
  EMU_SaveCoreDump(16);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(2);
  EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 28), 1);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.messages, messages);
}

TEST_F(LinkEthernetTest, PackedRequestsReachTheBoxWholeAndLongOnesGoUnpacked) {
  Configure({"COMPRESS"});
  ASSERT_EQ(TorvixStart(), "");
  ASSERT_EQ(LINK_State().packing, 1);
  struct Case {
    std::size_t length;
    std::uint8_t mode;  // as the box received it
  };
  // The short record holds 0xA5 in 900 of every 1000 positions, which gives long runs of equal
  // words. In the long one a byte differs from the one four places on by about 28, so neighbouring
  // words are not equal; the i / 256 term breaks the period of 256 that i * 7 alone would have.
  for (const Case& c : {Case{kEmuHeaderSize + 4000, 2}, Case{18000, 0}}) {
    // A memory write.
    std::vector<std::uint8_t> record(20000, 0);
    record[kLinkCommandByte] = 11;
    StoreU32LE(&record[kEmuParam0], 0x4000);
    StoreU32LE(&record[kEmuParam2], static_cast<std::uint32_t>(c.length - kEmuHeaderSize));
    // A short one repeats; the long one hardly does.
    for (std::size_t i = kEmuHeaderSize; i < c.length; ++i)
      record[i] = c.mode == 2 && i % 1000 < 900 ? 0xA5 : static_cast<std::uint8_t>(i * 7 + i / 256);
    // The copy has to be made before the exchange, because the reply is written into the same
    // record: its status byte is read from there afterwards.
    const std::vector<std::uint8_t> sent(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(c.length));
    LINK_Exchange(2, record, LINK_LengthWord(static_cast<std::uint32_t>(c.length), kEmuHeaderSize), -1);
    EXPECT_EQ(record[kLinkStatusByte], 1) << c.length;
    auto lock = box_.Lock();
    ASSERT_FALSE(box_.lastModes.empty());
    EXPECT_EQ(box_.lastModes.back(), c.mode) << c.length;
    // The box may hold more than was sent, so the size is only a lower limit and the comparison
    // covers just the first c.length bytes.
    ASSERT_GE(box_.lastPlain.size(), c.length) << c.length;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), box_.lastPlain.begin())) << c.length;
  }
}

TEST_F(LinkEthernetTest, ChunkedBlocksCarryTheirOffsetWords) {
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  struct Case {
    std::size_t length;
    std::vector<std::uint32_t> offsets;
  };
  // The offset word is the position of the chunk in the block, with bit 31 set on the last one. A
  // chunk holds up to 16384 bytes: one byte more makes a second chunk at 0x4000, sent as
  // 0x80004000. An empty block sends no chunk and still succeeds.
  const Case cases[] = {{16384, {0x80000000u}}, {16385, {0x00000000u, 0x80004000u}}, {0, {}}};
  for (const Case& c : cases) {
    {
      auto lock = box_.Lock();
      box_.chunks.clear();
    }
    std::vector<std::uint8_t> block(c.length, 0x5A);
    EXPECT_EQ(LINK_SendChunked(block.data(), block.size()), 0) << c.length;
    auto lock = box_.Lock();
    std::vector<std::uint32_t> offsets;
    for (const auto& chunk : box_.chunks) offsets.push_back(chunk.offsetWord);
    EXPECT_EQ(offsets, c.offsets) << c.length;
  }
}

TEST_F(LinkEthernetTest, SmallBlocksSplitFirmwareBlocksIntoPiecesWithTheirOwnHeaders) {
  WriteFirmware({{0x200000, std::vector<std::uint8_t>(10000, 7)}});
  {
    // The version word at the start of the first block.
    std::vector<std::uint8_t> data(10000, 7);
    StoreU16LE(data.data(), kLinkFirmwareVersion);
    WriteFirmware({{0x200000, data}});
  }
  Configure({"SMALLBLOCKS"});
  ASSERT_EQ(TorvixStart(), "");
  auto lock = box_.Lock();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
  for (const auto& p : box_.firmware) {
    pieces.emplace_back(p.address, p.length);
    EXPECT_TRUE(p.checksumOk);
  }
  // The 10000 bytes go out as 4084 + 4084 + 1832. A piece's address is the block's address plus
  // the bytes sent before it, so the third starts 8168 bytes in.
  EXPECT_EQ(pieces, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {0x200000, 4084}, {0x200000 + 4084, 4084}, {0x200000 + 8168, 1832}}));
}

TEST_F(LinkEthernetTest, LostReorderedAndStaleRepliesAreRepairedByResynchronisation) {
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  const std::uint32_t resyncsBefore = LINK_State().resyncCount;
  DRV_LinkTimeouts().datagramMs = 50;  // a lost datagram is noticed sooner
  {
    auto lock = box_.Lock();
    // The disturbances begin only after the start, so that the boot itself runs undisturbed and
    // resyncsBefore is a fair base. Three different periods make them fall on different messages
    // and sometimes together.
    box_.dropEvery = 5;
    box_.reorderEvery = 3;
    box_.staleEvery = 4;
  }
  std::vector<std::uint8_t> got;
  // Sixty-four small reads instead of a few large ones give the disturbances many messages to
  // strike. Joined in order, they must equal the memory exactly, so a stale or misplaced reply
  // that was accepted would show.
  for (std::uint32_t at = 0; at < 65536; at += 1024) {
    const std::vector<std::uint8_t> piece = Read(0x10000 + at, 1024);
    got.insert(got.end(), piece.begin(), piece.end());
  }
  {
    auto lock = box_.Lock();
    // Switched off again so that stopping the link in TearDown() meets a box that answers
    // normally.
    box_.dropEvery = box_.reorderEvery = box_.staleEvery = 0;
  }
  EXPECT_EQ(got, Expected(0x10000, 65536));
  EXPECT_GT(LINK_State().resyncCount, resyncsBefore);
  auto lock = box_.Lock();
  EXPECT_GT(box_.repetitions, 0);  // repeated messages carry bit 3
}

TEST_F(LinkEthernetTest, StartFailuresAnswerTheirTexts) {
  {
    auto lock = box_.Lock();
    box_.connectAnswer = 0x23;
    box_.inUseBy = 0x7F000002;  // 127.0.0.2
  }
  Configure();
  const std::string text = TorvixStart();
  // rfind() with position 0 tests only the start of the text. What stands between this prefix and
  // the address is left open, so the address is searched for separately.
  EXPECT_EQ(text.rfind("KORVANE device already in use by ", 0), 0u) << text;
  EXPECT_NE(text.find("(127.0.0.2)"), std::string::npos) << text;
  EXPECT_FALSE(LINK_Started());
}

TEST_F(LinkEthernetTest, AFirmwareOfAnotherVersionEndsTheProgram) {
  WriteFirmware(linktest::FirmwareBlocks(290, {3000}));
  Configure();
  // A wrong version ends the program with code 2 and its text goes to the console, whereas the
  // refused connection above comes back as the return value of the start.
  EXPECT_EQ(ExitCodeOf([] { TorvixStart(); }), 2);
  ASSERT_FALSE(Console().empty());
  EXPECT_EQ(Console()[0],
            "Version of fcc.kvn file does not match program version.\nMake sure that new fcc.kvn file is in KORVANE "
            "system directory.");
}

TEST_F(LinkEthernetTest, ADamagedFirmwareFileEndsTheProgram) {
  const std::vector<std::uint8_t> good = linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {3000, 500}));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // The file begins with 84 bytes of header, then comes a block header of 12 bytes and the data.
  // This cut keeps 1000 of the first block's 3000 bytes.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 84 + 12 + 1000);
  std::vector<std::uint8_t> beyond = good;
  // The word at 80 is the place of the first block in the file; here it points far behind the end.
  StoreU32LE(&beyond[80], 0x7FFFFFF0);
  std::vector<std::uint8_t> huge = good;
  // The second word of the block header is the length. A value this close to 2^32 catches a check
  // that adds before it compares: 0xFFFFFFF0 plus the 96 bytes before the data is 0x50 in 32 bits,
  // which would seem to fit.
  StoreU32LE(&huge[84 + 4], 0xFFFFFFF0);
  // The last 12 bytes are the end block. Without them the data blocks are whole, but nothing tells
  // the reader where they stop.
  std::vector<std::uint8_t> noEnd(good.begin(), good.end() - 12);
  const Case cases[] = {{"truncated", truncated}, {"first block beyond the file", beyond},
                        {"block longer than the file", huge}, {"no end block", noEnd},
                        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 50)}};
  for (const Case& c : cases) {
    linktest::WriteBytes(dir_.path() + "/fcc.kvn", c.file);
    LINK_State() = LinkState{};
    Console().clear();
    Configure();
    EXPECT_EQ(ExitCodeOf([] { TorvixStart(); }), 2) << c.name;
    EXPECT_NE(std::find(Console().begin(), Console().end(), "fatal error reading fcc.kvn"), Console().end())
        << c.name;
    auto lock = box_.Lock();
    box_.firmware.clear();
  }
}

// A box that answers "in use" (by another host, 127.0.0.2, unless said
// otherwise): the connection mode decides whether the start fails, asks,
// ends the program or connects again.
TEST_F(LinkEthernetTest, ADeviceInUseIsRefusedAskedAboutEndedOrRetriedByTheConnectionMode) {
  DRV_LinkTimeouts().datagramMs = 50;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::uint32_t user;
    int exitCode;  // -1: the start returns
    bool asked;
    bool retried;  // two "in use" answers, then the box is free
  };
  // The keys choose the outcome except in the last case: AUTORETRY connects again while another
  // host holds the box, but a holder reported as 0x01010104, the USB interface, ends the program
  // with code 2 all the same.
  const Case cases[] = {
      {"NORMAL", {}, 0x7F000002, -1, false, false},
      {"QUERYCONNECT", {"CONNECTIONMODE=QUERYCONNECT"}, 0x7F000002, 2, true, false},
      {"DEBUG", {"DEBUG"}, 0x7F000002, 2, true, false},
      {"AUTOABORT", {"AUTOABORT"}, 0x7F000002, 2, false, false},
      {"AUTORETRY", {"AUTORETRY"}, 0x7F000002, -1, false, true},
      {"AUTOCONNECT", {"CONNECTIONMODE=AUTOCONNECT"}, 0x7F000002, -1, false, true},
      {"USB Interface", {"AUTORETRY"}, 0x01010104, 2, false, false},
  };
  const std::string question = "(127.0.0.2)\n\nReset device and connect anyway?";
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    Console().clear();
    {
      auto lock = box_.Lock();
      box_.inUseBy = c.user;
      box_.connects = 0;
      // Answers in the queue are used up first, and connectAnswer serves once it is empty. The
      // retried cases thus get 0x23 twice and then 0x53, which makes three connects; the others
      // get 0x23 however often they ask.
      box_.connectAnswers = c.retried ? std::deque<std::uint8_t>{0x23, 0x23} : std::deque<std::uint8_t>{};
      box_.connectAnswer = c.retried ? 0x53 : 0x23;
    }
    Configure(c.keys);
    // This text stays when the start ends the program, because the assignment in the lambda is
    // then not reached.
    std::string text = "(not returned)";
    const int exitCode = ExitCodeOf([&] { text = TorvixStart(); });
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
    int asked = 0, reconnecting = 0;
    for (const std::string& line : Console()) {
      // The question is compared with the end of the line, since the words before the address are
      // not fixed here. The size test comes first and keeps the subtraction from wrapping on a
      // shorter line.
      asked += line.size() > question.size() && line.compare(line.size() - question.size(), question.size(), question) == 0;
      reconnecting += line.rfind("LINK ERROR: KORVANE device already in use by ", 0) == 0 &&
                      line.find("(127.0.0.2) -> reconnecting...") != std::string::npos;
    }
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.name;
    EXPECT_EQ(reconnecting, c.retried ? 2 : 0) << c.name;
    if (c.retried) {
      EXPECT_EQ(text, "") << c.name;
      EXPECT_TRUE(LINK_Started()) << c.name;
      auto lock = box_.Lock();
      EXPECT_EQ(box_.connects, 3) << c.name;
    } else if (c.exitCode < 0) {
      EXPECT_EQ(text.rfind("KORVANE device already in use by ", 0), 0u) << c.name << ": " << text;
    }
    if (c.user == 0x01010104) {
      EXPECT_NE(std::find(Console().begin(), Console().end(), "KORVANE device already in use by USB Interface"),
                Console().end());
    }
    // A successful start has to be stopped before the next pass puts a fresh LinkState in its
    // place, which would otherwise wipe the state of a running link.
    if (LINK_Started()) linktest::TorvixStop();
  }
}

// A box that does not answer the connect: ten attempts, then the mode
// decides; AUTORETRY shows the text and starts the connect loop again.
TEST_F(LinkEthernetTest, AnUnansweredConnectFailsEndsTheProgramOrStartsAgainByTheConnectionMode) {
  DRV_LinkTimeouts().datagramMs = 20;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int lost;      // connect packets the box does not answer
    int exitCode;  // -1: the start returns
    std::string text;
    int connects;
  };
  // A round is ten connects. With AUTORETRY the twelve losses use up the first round, which shows
  // the text once, and two connects of the second; the thirteenth is answered and the start
  // succeeds with an empty text.
  const Case cases[] = {
      {"NORMAL", {}, 100, -1, "KORVANE (127.0.0.1) not responding", 10},
      {"AUTOABORT", {"AUTOABORT"}, 100, 2, "(not returned)", 10},
      {"AUTORETRY", {"AUTORETRY"}, 12, -1, "", 13},
  };
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    Console().clear();
    {
      auto lock = box_.Lock();
      box_.connects = 0;
      // A zero in the queue stands for a connect that the box leaves unanswered.
      box_.connectAnswers = std::deque<std::uint8_t>(static_cast<std::size_t>(c.lost), 0);
    }
    Configure(c.keys);
    std::string text = "(not returned)";
    EXPECT_EQ(ExitCodeOf([&] { text = TorvixStart(); }), c.exitCode) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(std::count(Console().begin(), Console().end(), "LINK ERROR: KORVANE (127.0.0.1) not responding"),
              c.text.empty() ? 1 : 0)
        << c.name;
    auto lock = box_.Lock();
    EXPECT_EQ(box_.connects, c.connects) << c.name;
    box_.connectAnswers.clear();
    // The lock is released by hand before the stop, because the link may need the box to answer
    // while it shuts down.
    lock.unlock();
    if (LINK_Started()) linktest::TorvixStop();
  }
}

// The box stops answering in the middle of a read: the first 20 failed
// resynchronisations are silent, the next 11 are shown, then the mode
// decides: the question (answered no) or AUTORETRY lets the read go on and
// complete; AUTOABORT ends the program.
TEST_F(LinkEthernetTest, FailingResynchronisationsAreShownAndTheConnectionModeDecides) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int exitCode;  // -1: the read completes
    int questions;
  };
  const Case cases[] = {{"NORMAL", {}, -1, 1}, {"AUTORETRY", {"AUTORETRY"}, -1, 0}, {"AUTOABORT", {"AUTOABORT"}, 2, 0}};
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    Console().clear();
    Configure(c.keys);
    ASSERT_EQ(TorvixStart(), "") << c.name;
    // Short enough for 32 losses, long enough that an answered request of a
    // loaded machine is not taken for one more.
    DRV_LinkTimeouts().datagramMs = 40;
    // Taken after the start, so that resynchronisations during the boot do not count in the sum
    // below.
    const std::uint32_t resyncs = LINK_State().resyncCount;
    {
      auto lock = box_.Lock();
      box_.loseDatagrams = 1 + 31;  // the request and 31 sync requests
    }
    std::vector<std::uint8_t> got;
    EXPECT_EQ(ExitCodeOf([&] { got = Read(0x3000, 256); }), c.exitCode) << c.name;
    EXPECT_EQ(std::count(Console().begin(), Console().end(),
                         "LINK ERROR: Communication with KORVANE failed, retrying..."),
              11)
        << c.name;
    EXPECT_EQ(std::count(Console().begin(), Console().end(), "Communication with KORVANE failed.\n\nAbort Driver anyway ? "),
              c.questions)
        << c.name;
    if (c.exitCode < 0) {
      EXPECT_EQ(got, Expected(0x3000, 256)) << c.name;
      // The 31 lost sync requests, 20 silent and 11 shown, and the one that at last gets through
      // make 32. The answer to the question does not change this number.
      EXPECT_EQ(LINK_State().resyncCount, resyncs + 32) << c.name;
    }
    {
      auto lock = box_.Lock();
      box_.loseDatagrams = 0;
    }
    // The short wait was only for the losses. The next pass starts and boots the box again, and on
    // a slow machine 40 ms could count late answers as lost.
    DRV_LinkTimeouts().datagramMs = 500;
    if (LINK_Started()) linktest::TorvixStop();
  }
}

// Streamed blocks end with the sequence number of their first datagram; a
// block whose check word differs ends the stream: the callback gets no
// data and the stream is over.
std::vector<std::vector<std::uint8_t>> g_streamed;
int g_streamEnds = 0;
// The callback gets no context argument, so the blocks and the ends are gathered in globals, which
// the test clears before its stream begins. Null data is the sign for the end and is counted;
// otherwise the bytes are copied.
void TakeStreamed(const std::uint8_t* data, std::size_t length) {
  if (data) g_streamed.emplace_back(data, data + length);
  else ++g_streamEnds;
}

TEST_F(LinkEthernetTest, AStreamBlockWithAWrongCheckWordEndsTheStream) {
  Configure();
  ASSERT_EQ(TorvixStart(), "");
  DRV_LinkTimeouts().datagramMs = 50;
  g_streamed.clear();
  g_streamEnds = 0;
  std::vector<std::uint8_t> first(3000), second(700);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 3);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i ^ 0x55);
  LINK_StartStream(&TakeStreamed);
  box_.SendStream(first);
  EXPECT_EQ(LINK_PollStream(), 1);
  box_.SendStream(second);
  EXPECT_EQ(LINK_PollStream(), 1);
  ASSERT_EQ(g_streamed.size(), 2u);
  EXPECT_EQ(g_streamed[0], first);  // without the check word
  EXPECT_EQ(g_streamed[1], second);
  EXPECT_EQ(g_streamEnds, 0);

  const std::uint32_t resyncs = LINK_State().resyncCount;
  // The same block was accepted above, so the wrong check word alone makes the difference. The
  // poll answers -1, the callback is told of the end once, the damaged data does not reach it, and
  // the link resynchronises once.
  box_.SendStream(second, true);
  EXPECT_EQ(LINK_PollStream(), -1);
  EXPECT_EQ(g_streamEnds, 1);
  EXPECT_EQ(g_streamed.size(), 2u);
  EXPECT_EQ(LINK_State().resyncCount, resyncs + 1);
  // The stream is over: no callback any more, and messages go on.
  EXPECT_EQ(LINK_PollStream(), -1);
  EXPECT_EQ(g_streamEnds, 1);
  EXPECT_EQ(Read(0x2000, 512), Expected(0x2000, 512));
}

// "BROADCAST" finds the box by its node name, "ETHERADDRESS=" by its
// Ethernet address: a query to the broadcast address, answered with the
// box's address, which must be the address the answer came from.
TEST_F(LinkEthernetTest, ABroadcastQueryFindsTheBoxByNameOrEthernetAddress) {
  BroadcastResponder responder;
  ASSERT_TRUE(responder.Start(box_.port()));
  // Some machines do not deliver a broadcast to their own sockets. The queries could not arrive
  // there, so the test is skipped instead of failing for a reason outside the link.
  if (!responder.BroadcastsArrive()) GTEST_SKIP() << "broadcasts do not reach this machine's own sockets";
  DRV_LinkTimeouts().datagramMs = 200;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::uint32_t announce;
    std::string text;
    std::vector<std::uint8_t> query;  // after the host port and the name field
  };
  const std::vector<std::uint8_t> name = {'k', 'v', 'n', 'b', 'o', 'x', 0};
  // The Ethernet address stands behind four zero bytes in the query. The key below writes the same
  // six bytes with mixed separators and mixed case, which must make no difference.
  const std::vector<std::uint8_t> ether = {0, 0, 0, 0, 0x00, 0x0A, 0xBC, 0x12, 0x34, 0xFF};
  const Case cases[] = {
      {"by name", {"NODE=kvnbox", "BROADCAST"}, 0x7F000001, "", name},
      {"by Ethernet address", {"ETHERADDRESS=00-0a-BC:12:34:ff"}, 0x7F000001, "", ether},
      // An answer that names another address than its sender's is not taken.
      {"by name, foreign answer", {"NODE=kvnbox", "BROADCAST"}, 0x7F000002, "no response to broadcast name (kvnbox)", name},
      {"by Ethernet address, foreign answer", {"ETHERADDRESS=00-0a-BC:12:34:ff"}, 0x7F000002,
       "no response to broadcast etheraddress", ether},
  };
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    {
      auto lock = responder.Lock();
      responder.announce = c.announce;
      responder.queries.clear();
    }
    ASSERT_EQ(TorvixSetting("NET"), "");
    ASSERT_EQ(TorvixSetting("PORT=" + std::to_string(box_.port())), "");
    for (const std::string& line : c.keys) ASSERT_EQ(TorvixSetting(line), "") << line;
    EXPECT_EQ(TorvixStart(), c.text) << c.name;
    EXPECT_EQ(LINK_Started(), c.text.empty()) << c.name;
    auto lock = responder.Lock();
    // One query and no more, even when the answer was not taken: a foreign address fails the start
    // and is not asked about again.
    ASSERT_EQ(responder.queries.size(), 1u) << c.name;
    const std::vector<std::uint8_t>& q = responder.queries[0];
    // Sixteen bytes come before the part that varies: eight with the mark 0xAA at 0 and the kind
    // of search at 4, then the name field. Comparing eight bytes of "KORVANE" includes its closing
    // zero. A search by name thus has 16 + 7 bytes, one by Ethernet address 16 + 10.
    ASSERT_EQ(q.size(), 16 + c.query.size()) << c.name;
    EXPECT_EQ(q[0], 0xAA);
    EXPECT_EQ(q[4], c.query == ether ? 1 : 0) << c.name;
    EXPECT_EQ(std::memcmp(&q[8], "KORVANE", 8), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(q.begin() + 16, q.end()), c.query) << c.name;
    lock.unlock();
    if (LINK_Started()) linktest::TorvixStop();
  }
}

// What the box answers after the connect: the claim finds the selected
// devices in use, the packet test gets a damaged echo or is not offered,
// the box runs its firmware already.
TEST_F(LinkEthernetTest, TheBoxsClaimAndPacketTestAnswersDecideTheStart) {
  struct Case {
    const char* name;
    bool running, inUse, packetTest, corrupt;
    std::uint32_t user;
    std::string text;  // a prefix of the start's text; "" when it succeeds
    bool booted;       // the firmware was loaded
    bool tested;       // the packet test sent more than its first byte
  };
  // The box keeps the firmware it was given: only the first start loads it.
  const Case cases[] = {
      {"damaged echo", false, false, true, true, 0, "packet transfer failed", true, true},
      {"no packet test", false, false, false, false, 0, "", false, false},
      {"in use by another host", true, true, true, false, 0x7F000002, "selected devices already in use by ", false, false},
      {"in use by USB", true, true, true, false, 0x01010104, "selected devices already in use by USB Interface", false,
       false},
      {"firmware running", true, false, true, false, 0, "", false, true},
  };
  // The cases also show the order of a start. A claim that finds the devices in use stops it
  // before the boot and the packet test, so neither has happened. The damaged echo is met only
  // after the boot, so the firmware is in the box although the start fails.
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    {
      auto lock = box_.Lock();
      box_.firmwareRunning = c.running;
      box_.claimInUse = c.inUse;
      box_.packetTest = c.packetTest;
      box_.corruptEcho = c.corrupt;
      box_.inUseBy = c.user;
      box_.firmware.clear();
      box_.echoLengths.clear();
    }
    Configure();
    const std::string text = TorvixStart();
    if (c.text.empty()) {
      EXPECT_EQ(text, "") << c.name;
    } else {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
    }
    if (c.user == 0x7F000002) {
      EXPECT_NE(text.find("(127.0.0.2)"), std::string::npos) << text;
    }
    EXPECT_EQ(LINK_Started(), c.text.empty()) << c.name;
    auto lock = box_.Lock();
    EXPECT_EQ(!box_.firmware.empty(), c.booted) << c.name;
    // A single recorded echo does not count as the test having run, so a box that does not offer
    // it may still show one entry.
    EXPECT_EQ(box_.echoLengths.size() > 1, c.tested) << c.name;
    lock.unlock();
    if (LINK_Started()) linktest::TorvixStop();
  }
}

}  // namespace
