// The services of the debug box against the loopback box emulator over the
// Ethernet link: FLASHPROG programs firmware images (checked for their
// kind, digest, age and size) and network settings, IFCONFIG shows and
// saves the network settings, IFTEST measures the link, and VERSION.HARDWARE
// lists the information records and serial numbers of the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "drivers/link.h"
#include "emu/emuboot.h"
#include "emu/emufirmware.h"
#include "emu/emuinv.h"
#include "emu/emumsg.h"
#include "emu/verlist.h"
#include "tests/core/par_fixture.h"
#include "tests/support/box_emulator.h"
#include "tests/support/core_fixture.h"
#include "tests/support/link_session.h"
#include "tools/ifconfig.h"
#include "window/linkprof.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Cmd(const std::string& line) {
  WIN_ClearMessageLine();
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

// A signed image of n bytes with the version text; byte i of the rest is
// i * 7 modulo 256.
Bytes Image(std::size_t n, const char* version, bool secondGeneration = false) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  if (secondGeneration) std::memcpy(b.data(), "BTV2", 4);
  std::memcpy(b.data() + 21, "Quennholt ", 10);
  std::memcpy(b.data() + 48, version, std::strlen(version) + 1);
  return b;
}

// The digest of the file as md5sum computes it, appended to the file.
bool AppendMd5sum(const std::string& path) {
  const std::string command = "md5sum '" + path + "'";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> p(popen(command.c_str(), "r"), &pclose);
  if (!p) return false;
  char hex[33] = {};
  if (std::fscanf(p.get(), "%32s", hex) != 1 || std::strlen(hex) != 32) return false;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (int i = 0; i < 16; ++i) {
    unsigned byte = 0;
    std::sscanf(hex + 2 * i, "%2x", &byte);
    out.put(static_cast<char>(byte));
  }
  return static_cast<bool>(out);
}

class BoxServiceTest : public ParTest {
 protected:
  // Starts the box and connects once the test has set the box up.
  void Connect() {
    ASSERT_TRUE(box_.Start());
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "");
    StartDebugger();
  }
  void TearDown() override {
    if (LINK_Started()) linktest::TorvixStop();
    box_.Stop();
    ParTest::TearDown();
  }
  std::string File(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ / name;
    linktest::WriteBytes(path, bytes);
    return path;
  }
  Bytes Received() {
    auto lock = box_.Lock();
    return box_.image;
  }
  void SetRunningVersion(const std::string& version) {
    auto lock = box_.Lock();
    box_.flashVersion = version;
  }
  std::vector<std::uint8_t> LastNetworkWrite() {
    auto lock = box_.Lock();
    return box_.networkWrites.empty() ? Bytes{} : box_.networkWrites.back();
  }
  std::size_t NetworkWrites() {
    auto lock = box_.Lock();
    return box_.networkWrites.size();
  }
  // The host keeps one page of box memory: reading another one makes the
  // next read of an area go to the box.
  static void ForgetCachedPage() {
    std::uint8_t b = 0;
    EMU_ReadControllerMemoryCached(0xFF0000, &b, 1);
  }
  LinkBoxEmulator box_;
};

// ---- FLASHPROG: images -----------------------------------------------------------------------

TEST_F(BoxServiceTest, AnImageWithItsMd5sumDigestArrivesByteForByte) {
  Connect();
  const std::string path = File("fw.bin", Image(40000, "8.10"));
  ASSERT_TRUE(AppendMd5sum(path));
  std::ifstream in(path, std::ios::binary);
  const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 40016u);

  EXPECT_EQ(Cmd("FLASHPROG 2 0 " + path), "");
  EXPECT_EQ(Received(), image);
  EXPECT_EQ(DIAG_GetValue(1), 0u);
  ASSERT_FALSE(DIAG_OutputLines().empty());
  EXPECT_EQ(DIAG_OutputLines().back(), "Firmware update successfull.");
  {
    auto lock = box_.Lock();
    ASSERT_EQ(box_.chunks.size(), 3u);  // pieces of 16384 bytes, the last one marked
    EXPECT_EQ(box_.chunks[0].offsetWord, 0u);
    EXPECT_EQ(box_.chunks[2].offsetWord, 0x80000000u | 32768u);
    box_.image.clear();
  }

  // One flipped byte: nothing goes to the box.
  Bytes flipped = image;
  flipped[1000] ^= 0x01;
  EXPECT_EQ(Cmd("FLASHPROG " + File("bad.bin", flipped)), "!!File corrupted");
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(DIAG_GetValue(1), 1u);
}

TEST_F(BoxServiceTest, AnOlderImageIsSkippedUnlessModeOneForcesIt) {
  Connect();
  const Bytes image = Image(65536, "7.50");
  const std::string path = File("old.bin", image);
  struct Case {
    const char* running;
    const char* mode;
    bool programmed;
    const char* message;
  };
  const Case cases[] = {
      {"7.50", "", true, ""},
      {"7.4", "2", true, ""},
      {"7.51", "", false,
       "!!No programming performed since file is older than currently used Firmware. Set mode=1 to force "
       "programming."},
      {"7.51", "-1", false,
       "!!No programming performed since file is older than currently used Firmware. Set mode=1 to force "
       "programming."},
      {"7.51", "3", false, ""},
      {"7.51", "1", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " mode " + c.mode);
    SetRunningVersion(c.running);
    {
      auto lock = box_.Lock();
      box_.image.clear();
    }
    WIN_ClearMessageLine();
    EXPECT_EQ(Cmd(std::string("FLASHPROG ") + c.mode + (*c.mode ? " 0 " : " ") + path), "");
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), c.message);
    EXPECT_EQ(Received().size(), c.programmed ? image.size() : 0u);
    EXPECT_EQ(Value("DIAG.VALUE(1)"), c.programmed ? "0x0" : "0x2");
  }
}

TEST_F(BoxServiceTest, ImagesForOtherBoxesOrOfTheWrongShapeAreRefused) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {kBoxKindSecondGeneration, 255};
  }
  Connect();
  Bytes xev(100, 0);
  std::memcpy(xev.data(), "Korvane", 7);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  const Case cases[] = {
      {"five bytes", Bytes(5, 0x55), "!!No firmware image"},
      {"no signature", Bytes(65536, 0), "!!No firmware image"},
      {"xev", xev, "!!Wrong firmware image (This one is for a XEV.)"},
      {"first generation on this box", Image(65536, "5.00"), "!!Wrong firmware image"},
      {"second generation before 8.00", Image(65536, "5.00", true), "!!File too old"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmd("FLASHPROG " + File("x.bin", c.bytes)), c.error) << c.name;
    EXPECT_EQ(DIAG_GetValue(1), 1u) << c.name;
  }
  EXPECT_NE(Cmd("FLASHPROG " + (dir_ / "none.bin")), "") << "a missing file";
  EXPECT_TRUE(Received().empty());
}

TEST(FirmwareCheckTest, VersionsAgeAndSizeOfFirstGenerationImages) {
  struct Version {
    const char* text;
    int number;
  };
  for (const Version& v : {Version{"3.4", 340}, Version{"3.45", 345}, Version{"12", 1200}, Version{"3.456x", 345},
                           Version{"", 0}, Version{"99999999999999999999", 100000000}})
    EXPECT_EQ(EMU_FirmwareVersionNumber(v.text), v.number) << v.text;
  struct Case {
    Bytes image;
    FirmwareVerdict verdict;
  };
  const Case cases[] = {
      {Image(65536, "7.50"), FirmwareVerdict::Good},
      {Image(49152, "3.00"), FirmwareVerdict::Good},
      {Image(49152, "2.99"), FirmwareVerdict::TooOld},
      {Image(50000, "7.50"), FirmwareVerdict::WrongSize},
      {Image(64, "8.00"), FirmwareVerdict::Corrupted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EMU_CheckFirmwareImage(c.image, 1).verdict, c.verdict) << c.image.size();
}

// ---- FLASHPROG and IFCONFIG.PROGRAM: network settings -----------------------------------------

TEST_F(BoxServiceTest, NetworkSettingsGoToTheBoxWithTheirPresenceFlags) {
  Connect();
  EXPECT_EQ(Cmd("IFCONFIG.PROGRAM \"box1\" 0x0A000102 1 0 1 1"), "");
  Bytes r = LastNetworkWrite();
  ASSERT_EQ(r.size(), 71u);
  EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 17), (Bytes{0x0A, 0x00, 0x01, 0x02, 1}));
  EXPECT_EQ(Bytes(r.begin() + 17, r.begin() + 21), (Bytes{0x81, 0x80, 0x81, 0x81}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[21])), "box1");
  EXPECT_EQ(r[53], 1);
  EXPECT_EQ(r[6], 0) << "the Ethernet address stays";

  // Only what is given is set.
  EXPECT_EQ(Cmd("FLASHPROG 66."), "");
  r = LastNetworkWrite();
  EXPECT_EQ(r[16], 0);
  EXPECT_EQ(Bytes(r.begin() + 17, r.begin() + 21), Bytes(4, 0));
  EXPECT_EQ(r[53], 0);

  const std::size_t before = NetworkWrites();
  EXPECT_EQ(Cmd("IFCONFIG.PROGRAM \"" + std::string(33, 'n') + "\""), "##per_toolong");
  EXPECT_EQ(Cmd("IFCONFIG.PROGRAM \"n\" 0x100000000"), "##cbf_valtoolarge");
  EXPECT_EQ(NetworkWrites(), before);
}

TEST_F(BoxServiceTest, TheEthernetAddressModesNeedTheirInterlocks) {
  Connect();
  char line[160];
  std::snprintf(line, sizeof line, "FLASHPROG 64. 0x%llx 0x%llx 0x0A0B0C0D0E0F",
                static_cast<unsigned long long>(firmware_interlock::kAddressMisc),
                static_cast<unsigned long long>(firmware_interlock::kAddressMagic));
  EXPECT_EQ(Cmd(line), "");
  Bytes r = LastNetworkWrite();
  ASSERT_EQ(r.size(), 71u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 7), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 1}));
  EXPECT_EQ(r[16], 0);

  std::snprintf(line, sizeof line, "FLASHPROG 65. 0x%llx 0x%llx 0x0A0B0C0D0E10 \"b\" 0x7F000005",
                static_cast<unsigned long long>(firmware_interlock::kAllMisc),
                static_cast<unsigned long long>(firmware_interlock::kAllMagic));
  EXPECT_EQ(Cmd(line), "");
  r = LastNetworkWrite();
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 7), (Bytes{0x10, 1}));
  EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 17), (Bytes{0x7F, 0, 0, 5, 1}));
  EXPECT_EQ(r[53], 1);

  // Without the interlocks, or without EE writes for the list mode, nothing is sent.
  const std::size_t before = NetworkWrites();
  std::snprintf(line, sizeof line, "FLASHPROG 0. 0x%llx 1 2 3 4 5 6",
                static_cast<unsigned long long>(firmware_interlock::kListMisc));
  for (const std::string& l : {std::string("FLASHPROG 64. 1 2 0x0A0B0C0D0E0F"), std::string("FLASHPROG 65. 1 2"),
                               std::string("FLASHPROG 0. 0 1 2 3 4 5 6"), std::string(line)})
    EXPECT_EQ(Cmd(l), "") << l;
  EXPECT_EQ(NetworkWrites(), before);
  DIAG_SetEeWriteEnabled(true);
  EXPECT_EQ(Cmd(line), "");
  DIAG_SetEeWriteEnabled(false);
  EXPECT_EQ(NetworkWrites(), before + 1);
  r = LastNetworkWrite();
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 7), (Bytes{1, 2, 3, 4, 5, 6, 1}));
}

// ---- IFCONFIG ------------------------------------------------------------------------------------

TEST(IfconfigIpTextTest, FourGroupsOfAtMost255) {
  struct Case {
    const char* text;
    bool good;
    std::uint32_t address;
  };
  const Case cases[] = {
      {"10.1.2.3", true, 0x0A010203}, {"", true, 0},          {"255.255.255.255", true, 0xFFFFFFFF},
      {"1 .2 .3 .4 ", true, 0x01020304}, {"1.2.3.256", false, 0}, {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},        {"1.2.x.4", false, 0},  {" 1.2.3.4", false, 0},
      {"1..3.4", false, 0},           {"1. 2.3.4", false, 0},           {"1.2.3.4.", false, 0},
  };
  for (const Case& c : cases) {
    const std::optional<std::uint32_t> ip = EMU_ParseIpText(c.text);
    ASSERT_EQ(ip.has_value(), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(*ip, c.address) << c.text;
    }
  }
}

TEST_F(BoxServiceTest, IfconfigShowsTheBoxSettingsAndSavesTheEdits) {
  Connect();
  ASSERT_EQ(Cmd("IFCONFIG"), "");
  const IfconfigSettings& s = COM_IfconfigSettings();
  EXPECT_EQ(s.ipText, "127.0.0.1");
  EXPECT_EQ(COM_EtherText(s.ether), "00-0C-15-27-39-4B");
  EXPECT_EQ(COM_IpText(s.hostIp), "127.0.0.2");
  EXPECT_EQ(s.name, "loopbox");
  EXPECT_EQ(COM_LinkKindText(), "100BT");
  EXPECT_EQ(s.version, 810);
  EXPECT_FALSE(s.modified);
  {
    // The state records that go to the display carry the shown texts (a
    // text element without a slot would show nothing there).
    const WindowRecord* w = WIN_FindByOwner(0x47464E49u);
    ASSERT_NE(w, nullptr);
    std::vector<std::uint8_t> states(1 << 16);
    const std::size_t n = WIN_BuildControlStates(states, w->geometry.elements, w->geometry.elementMask);
    const std::string sent(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(n));
    for (const char* shown : {"127.0.0.1", "00-0C-15-27-39-4B", "127.0.0.2", "loopbox", "100BT"})
      EXPECT_NE(sent.find(shown), std::string::npos) << shown;
  }

  // Once a second the window reads the box's statistics again.
  for (int i = 0; i < 3; ++i) WIN_DrawPass();
  {
    auto lock = box_.Lock();
    box_.statistics[4] = 4711;
  }
  WIN_DrawPass();
  EXPECT_NE(COM_LinkCounter(kLinkRecv), 4711);
  FakeClock::AdvanceMs(1000);
  WIN_DrawPass();
  EXPECT_EQ(COM_LinkCounter(kLinkRecv), 4711);

  // "Save to device" is disabled until something changed.
  const ElementEntry* save = nullptr;
  for (const ElementEntry* e = WIN_FindByOwner(0x47464E49u)->geometry.elements; e->enable; ++e)
    if (e->entry && std::strcmp(WIN_ElementLabel(*e), "Save to device") == 0) save = e;
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(WIN_ElementState(*save) & 2, 2);
  COM_IfconfigSave();
  {
    auto lock = box_.Lock();
    EXPECT_TRUE(box_.settingsWrites.empty());
  }

  // DHCP on switches RARP and BOOTP off.
  COM_IfconfigToggle(kSwitchRarp);
  COM_IfconfigToggle(kSwitchBootp);
  COM_IfconfigToggle(kSwitchDhcp);  // on -> off
  COM_IfconfigToggle(kSwitchDhcp);  // off -> on
  EXPECT_EQ(s.switches, (std::array<std::uint8_t, 4>{0, 0, 1, 1}));
  EXPECT_TRUE(s.modified);
  EXPECT_EQ(WIN_ElementState(*save) & 2, 0);

  for (const char* bad : {"10.0.0.256", "10.0.0"}) {
    COM_IfconfigEditIp(bad);
    WIN_ClearMessageLine();
    EXPECT_EQ(CBF_TryCall([](void*) { COM_IfconfigSave(); }, nullptr), 0) << bad;
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "!!invalid IP address") << bad;
    EXPECT_TRUE(s.modified) << bad;
  }
  COM_IfconfigEditIp("10.0.0.7 ");
  COM_IfconfigEditName("newname");
  COM_IfconfigSave();
  EXPECT_FALSE(s.modified);
  EXPECT_EQ(s.ipText, "10.0.0.7");  // read back from the box
  EXPECT_EQ(s.name, "newname");
  {
    auto lock = box_.Lock();
    ASSERT_EQ(box_.settingsWrites.size(), 1u);
    const Bytes& r = box_.settingsWrites[0];
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{10, 0, 0, 7}));
    EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 12), (Bytes{0, 0, 1, 1}));  // RARP BOOTP duplex DHCP
  }
  COM_IfconfigEditIp("");
  COM_IfconfigSave();
  auto lock = box_.Lock();
  EXPECT_EQ(box_.network.ip, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(BoxServiceTest, IftestRunsTheSelectedTestsAndKeepsTheRates) {
  Connect();
  // The tests measure for a time: on the real clock, shortened.
  struct RealClock {
    RealClock() { FakeClock::Uninstall(); }
    ~RealClock() { FakeClock::Install(); }
  } realClock;
  COM_SetIftestDuration(30);
  ASSERT_EQ(Cmd("IFTEST /Upload /Latency"), "");
  char text[kMessageCells + 1];
  WIN_CopyMessageText(text, sizeof text);
  std::string shown = text;
  EXPECT_EQ(shown.rfind("latency: ", 0), 0u) << shown;
  EXPECT_EQ(shown.find("upload"), std::string::npos) << shown;
  EXPECT_EQ(COM_IftestResults().upload, 0u);

  ASSERT_EQ(Cmd("IFTEST /Latency /Download"), "");
  WIN_CopyMessageText(text, sizeof text);
  shown = text;
  EXPECT_EQ(shown.rfind("download: ", 0), 0u) << shown;
  const std::uint32_t rate = COM_IftestResults().download;
  EXPECT_GT(rate, 0u);
  EXPECT_NE(shown.find(std::to_string(rate) + "KByte/sec, "), std::string::npos) << shown;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", rate);
  EXPECT_EQ(Value("IFTEST.DOWNLOAD()"), hex);
  EXPECT_EQ(Value("IFTEST.UPLOAD()"), "0x0");
}

// ---- VERSION.HARDWARE and the serial numbers --------------------------------------------------

Bytes Record(std::uint8_t kind, const std::string& text) {
  Bytes r{kind, static_cast<std::uint8_t>(text.size())};
  r.insert(r.end(), text.begin(), text.end());
  return r;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(BoxServiceTest, InformationRecordsEndAtTheirMarkersAndTheAreaEnd) {
  Connect();
  // A revision of 8 bytes, then at offset 10 a record of 250 bytes, which
  // would run past offset 255.
  Bytes longRecord = Join({Record(1, "12345678"), {3, 250}});
  struct Case {
    const char* name;
    Bytes area;
    std::size_t records;
  };
  const Case cases[] = {
      {"first byte 255", {255, 4, 'a', 'b'}, 0},
      {"ended by 222", Join({Record(1, "A"), {222, 0}, Record(3, "x")}), 1},
      {"ended by 0", Join({Record(1, "A"), Record(3, "S1")}), 2},
      {"a record past the area ends the list", longRecord, 1},
  };
  for (const Case& c : cases) {
    box_.SetInfoArea(kInfoAreaController, c.area);
    ForgetCachedPage();
    EXPECT_EQ(EMU_ReadInfoRecords(kInfoAreaController).size(), c.records) << c.name;
  }
  // Records of 11 bytes fill the area: the one that would pass offset 255 ends the list.
  box_.SetInfoArea(kInfoAreaController, Bytes(256, 9));
  ForgetCachedPage();
  EXPECT_EQ(EMU_ReadInfoRecords(kInfoAreaController).size(), 23u);
}

TEST_F(BoxServiceTest, HardwareListShowsTheRecordsAndSerialNumbers) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {0x25, 1, 12, 255};
  }
  box_.SetInfoArea(kInfoAreaController,
                   Join({Record(1, "B2"), Record(3, "1234567"), Record(7, std::string("\x00\x01\x51\x80", 4)),
                         Record(128, "PCB-7"), Record(99, "hello")}));
  Connect();
  // The line builders, as the detailed list has them.
  COM_ClearListLines();
  INV_AddController();
  INV_AddItem("Operating Time", "");
  const std::vector<std::string> expected = {
      "   -------- CONTROLLER ---------------", "   Revision          : B2", "   SerialNo          : 1234567",
      "   PCB Version       : PCB-7",           "   Comment           : hello",
      "   Operating Time    : ",
  };
  EXPECT_EQ(COM_ListLines(), expected);
  COM_ClearListLines();
  InfoRecord time{7, {0x00, 0x01, 0x51, 0x80}};
  INV_AddStandardRecord(time);
  EXPECT_EQ(COM_ListLines(), std::vector<std::string>{"   Operating Time    : 1 days, 0:00:00"});

  // The serial number of a box of kind 0x25 has the letter E.
  COM_ClearListLines();
  INV_AddDebugSerial();
  EXPECT_EQ(COM_ListLines(), std::vector<std::string>{"   Serial: E1234567"});
  COM_ClearListLines();
  INV_AddModules(false);
  EXPECT_EQ(COM_ListLines(), (std::vector<std::string>{"   -------- MODULE 0x25 --------------",
                                                       "   -------- DEBUG MODULE -------------",
                                                       "   -------- TRIGGER MODULE -----------"}));
}

TEST_F(BoxServiceTest, SerialFunctionsNeedTheirHardware) {
  box_.SetInfoArea(kInfoAreaController, Record(3, "777"));
  box_.SetInfoArea(kInfoAreaTrace, Record(3, "888"));
  Connect();
  // Neither the debug interface nor the trace module is selected.
  EXPECT_EQ(EMU_DebugSerial(), "");
  EXPECT_EQ(EMU_TraceSerial(), "");
  EXPECT_TRUE(Eval("VERSION.SERIAL.DEBUG()"));
  EXPECT_EQ(std::string(R().S()), "");
  // The trace board's serial line, read once and kept.
  COM_ClearListLines();
  INV_AddTraceSerial();
  box_.SetInfoArea(kInfoAreaTrace, {255});
  ForgetCachedPage();
  INV_AddTraceSerial();
  EXPECT_EQ(COM_ListLines(), (std::vector<std::string>{"   Serial: C888", "   Serial: C888"}));
  // A box of another kind than 0x25 and 0x27 has no debug serial line.
  COM_ClearListLines();
  INV_AddDebugSerial();
  EXPECT_TRUE(COM_ListLines().empty());
}

// With the box's own controller driving the debugger, VERSION.SERIAL.DEBUG()
// is a serial number that VERSION.HARDWARE shows: the one of the link's
// interface record, else the controller's record with the box's letter.
TEST_F(BoxServiceTest, TheDebugSerialIsOneTheHardwareListShows) {
  struct Case {
    const char* interfaceSerial;
    const char* expected;
  };
  for (const Case c : {Case{"C20261220", "C20261220"}, Case{"", "E4711"}}) {
    SCOPED_TRACE(c.expected);
    {
      auto lock = box_.Lock();
      box_.boxInfo = {0x25, 1, 12, 255};
      box_.serial = c.interfaceSerial;
    }
    box_.SetInfoArea(kInfoAreaController, Record(3, "4711"));
    Connect();
    EMU_SelectMessageEntry(0x20);
    EXPECT_EQ(EMU_DebugSerial(), c.expected);
    ASSERT_TRUE(Eval("VERSION.SERIAL.DEBUG()"));
    EXPECT_EQ(std::string(R().S()), c.expected);
    ASSERT_EQ(Cmd("VERSION.HARDWARE"), "");
    const std::vector<std::string>& lines = COM_ListLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("   Serial: ") + c.expected), lines.end());
    linktest::TorvixStop();
    box_.Stop();
  }
}

TEST_F(BoxServiceTest, TraceMemorySizeComesFromTheSpdRecord) {
  Connect();
  Bytes spd(32, 0);
  spd[3] = 13;
  spd[4] = 10;
  spd[5] = 2;
  spd[17] = 4;
  spd[6] = 0x48;
  {
    auto lock = box_.Lock();
    for (std::size_t i = 0; i < spd.size(); ++i) box_.controller.memory[kTraceSpdAddress + i] = spd[i];
  }
  bool ecc = false;
  EXPECT_EQ(INV_TraceRamSize(kTraceSpdAddress, ecc), 512);
  EXPECT_TRUE(ecc);
  COM_ClearListLines();
  INV_AddTraceBoard();
  ASSERT_EQ(COM_ListLines().size(), 3u);
  EXPECT_EQ(COM_ListLines()[1], "   Trace-RAM Size    : 1 GiB");
  {
    auto lock = box_.Lock();
    box_.controller.memory[kTraceSpdAddress + 6] = 0x40;
    box_.controller.memory[kTraceSpdAddress + 3] = 60;  // no sensible size
  }
  ForgetCachedPage();
  EXPECT_EQ(INV_TraceRamSize(kTraceSpdAddress, ecc), -1);
  COM_ClearListLines();
  INV_AddTraceBoard();
  EXPECT_EQ(COM_ListLines()[1], "   Trace-RAM Size    : 256 MiB");
}

}  // namespace
