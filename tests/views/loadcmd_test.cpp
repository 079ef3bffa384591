// Data.LOAD and Data.SAVE through the command line on the simulator: the
// format tables, the automatic choice, the final messages, the options,
// offset and range, the entry registers and the stages of the loader trap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "core/host/os.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "symbols/emusym.h"
#include "symbols/symbuild.h"
#include "emu/emusystem.h"
#include "symbols/load.h"
#include "tests/support/load_fixture.h"
#include "window/wininput.h"

namespace {

std::uint32_t Pc() {
  EMU_ReadRegisters();
  return EMU_RegisterContext(kRegCurrent)[kRegWordPc];
}

TEST_F(LoadTest, BinaryRoundTrip) {
  Up();
  Write("a.bin", std::string("\x01\x02\x03\x04\x05", 5));
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000100"), "") << Message();
  EXPECT_EQ(Memory(0x10000100, 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Message(), "file '" + Path("a.bin") + "' (Binary) loaded.");
  ASSERT_EQ(Cmd("Data.SAVE.Binary @b.bin 0x10000100--0x10000104"), "") << Message();
  EXPECT_EQ(Read("b.bin"), std::string("\x01\x02\x03\x04\x05", 5));
  EXPECT_EQ(Message(), "file '" + Path("b.bin") + "' (Binary) saved.");
}

// A disk that holds only so many more bytes: the host file system driver,
// whose writes answer "no space" once the budget is spent.
struct FullDisk {
  static inline std::int64_t room = -1;  // bytes still free; -1: no limit
  static void Driver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
    const int length = DrvRequestLength(request);
    if (room >= 0 && length >= 1) {
      std::size_t count = 0;
      const std::uint8_t op = request[2];
      if (op == 27 && length >= 15) count = LoadU16LE(request.data() + 3 + 12);
      if (op == 19 && length >= 11) count = LoadU16LE(request.data() + 3 + 8);
      if (op == 22 && length >= 13) count = LoadU32LE(request.data() + 3 + 8);
      if (op == 19 || op == 22 || op == 27) {
        if (static_cast<std::int64_t>(count) > room) {
          room = 0;
          if (DrvReplySet(reply, 2)) StoreU16LE(DrvReplyData(reply), kFileNoSpace);
          return;
        }
        room -= static_cast<std::int64_t>(count);
      }
    }
    DRV_FileSystemDriver(request, reply, state);
  }
};

// Data.SAVE writes beside the named file and gives it the name only once
// the whole file is written: a disk that fills up leaves an old file as it
// was and no other file behind, and the command fails with the file
// layer's disk-full error.
TEST_F(LoadTest, ASaveOnAFullDiskKeepsTheOldFile) {
  Up();
  std::vector<std::uint8_t> image(0x20000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  Fill(0x10000000, image);
  const std::string newBytes(image.begin(), image.end());
  const std::string old(8192, 'o');
  const DriverEntry before = DRV_SlotEntry(kSlotFile);
  DRV_SetSlotEntry(kSlotFile, &FullDisk::Driver);
  struct Case {
    bool exists;        // an old file of that name is there
    std::int64_t room;  // bytes the disk takes; -1: enough
  };
  for (const Case& c : {Case{true, 0}, Case{true, 12000}, Case{true, 0x1FFFF}, Case{false, 0}, Case{false, 5000},
                        Case{true, -1}, Case{false, -1}}) {
    const std::string what = std::string(c.exists ? "over a file" : "new file") + ", room " + std::to_string(c.room);
    std::filesystem::remove(Path("out.bin"));
    if (c.exists) Write("out.bin", old);
    FullDisk::room = c.room;
    const std::string key = Cmd("Data.SAVE.Binary @out.bin 0x10000000--0x1001FFFF");
    FullDisk::room = -1;
    std::vector<std::string> names;  // the files of the directory
    for (const auto& entry : std::filesystem::directory_iterator(Path("")))
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    if (c.room < 0) {
      EXPECT_EQ(key, "") << what << ": " << Message();
      EXPECT_TRUE(Read("out.bin") == newBytes) << what;
      EXPECT_EQ(names, std::vector<std::string>{"out.bin"}) << what;
      continue;
    }
    EXPECT_EQ(key, "#FILE_ERRNOSPACE") << what << ": " << Message();
    EXPECT_EQ(LOAD_DataJob().file, nullptr) << what;
    if (c.exists) {
      EXPECT_TRUE(Read("out.bin") == old) << what;
      EXPECT_EQ(names, std::vector<std::string>{"out.bin"}) << what;
    } else {
      EXPECT_TRUE(names.empty()) << what << ": " << ::testing::PrintToString(names);
    }
  }
  DRV_SetSlotEntry(kSlotFile, before);
}

// A user break during a save leaves the old file as it was and removes
// what was written of the new one.
TEST_F(LoadTest, ABreakDuringASaveKeepsTheOldFile) {
  Up();
  Write("out.bin", "old");
  WIN_SetBreakFlag(true);
  Cmd("Data.SAVE.Binary @out.bin 0x10000000--0x1001FFFF");
  WIN_SetBreakFlag(false);
  EXPECT_EQ(Message(), "interrupted");
  EXPECT_EQ(Read("out.bin"), "old");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("")))
    if (!entry.is_directory()) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.bin"});
}

// Saving to something other than a regular file (here a FIFO) writes into
// it in place: the bytes come out of it and it stays what it was.
TEST_F(LoadTest, ASaveToAFifoWritesInPlace) {
  Up();
  Fill(0x10000000, {1, 2, 3, 4});
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Cmd("Data.SAVE.Binary @fifo 0x10000000--0x10000003"), "") << Message();
  char bytes[8] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string("\x01\x02\x03\x04", 4));
  close(reader);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("")))
    if (!entry.is_directory()) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"fifo"});
}

// A file the user may not write is refused, not replaced by a new one.
TEST_F(LoadTest, ASaveOverAFileThatMayNotBeWrittenIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "every file may be written as root";
  Up();
  Write("ro.bin", "old");
  ASSERT_EQ(chmod(Path("ro.bin").c_str(), 0444), 0);
  EXPECT_EQ(Cmd("Data.SAVE.Binary @ro.bin 0x10000000--0x10000003"), "#FILE_ERRACCESS") << Message();
  EXPECT_EQ(Read("ro.bin"), "old");
  chmod(Path("ro.bin").c_str(), 0644);
}

// The first bytes of a file choose the format of Data.LOAD without one.
TEST_F(LoadTest, TheFirstBytesChooseTheFormat) {
  struct Case {
    std::string bytes;
    const char* name;
  };
  const std::string octal = std::string("\x02$A0000,") + "123 456 ";
  for (const Case& c : {
           Case{":00000001FF\r\n", "IH"},
           Case{"S00600004844521B\nS3050000000000\n", "S3"},
           Case{"S1030000FC\n", "S1"},
           Case{"$$ first line S3 here\nS2040000000B\n", "S2"},
           Case{"\x7F" "ELF", "ELF"},
           Case{std::string("\x01\x00", 2), "COFF"},
           Case{std::string("\x02$A1000,12 34 56 ", 17), "ASCIIHEX"},
           Case{octal, "ASCIIOCT"},
           Case{std::string("\x12$A0000,123'456'", 16), "ASCIIOCTS"},
           Case{std::string("\x02$A0000,123'456'", 16), "ASCIIOCTA"},
           Case{std::string("\x02$A00.", 6), "ASCIIHEXC"},
           Case{std::string(1000, '\0'), "B"},
           Case{"", "B"},
           Case{"Sx no record\n", "B"},
       }) {
    Write("f", c.bytes);
    BufferedFile* f = FILE_Open(Path("f").c_str(), kFileRead);
    ASSERT_TRUE(f);
    EXPECT_STREQ(LOAD_ChooseFormatName(f, OS_GetTimeMs() + 1280), c.name) << c.bytes;
    FILE_Close(f);
  }
}

// What the automatic choice takes as lines of text (refused rather than
// written as binary when no format's first bytes place it).
TEST_F(LoadTest, LinesOfTextAreToldFromMemoryImages) {
  struct Case {
    std::string bytes;
    bool text;
  };
  std::string longText;
  while (longText.size() < kLoadTextCheckBytes) longText += "@10000000\r\n0E 07 40 01\t3A 88\f\n";
  for (const Case& c : {
           Case{"@10000000\n0E 07 40 01 3A 88 4B 21\n", true},
           Case{"%4E6888100000000E0740013A884B\r\n", true},
           Case{"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n", true},     // UTF-8
           Case{std::string("text\n\x1A\x00\x01", 8), true},              // 0x1A ends the text
           Case{longText + std::string(1, '\0'), true},                       // past the bytes looked at
           Case{"no line end", false},
           Case{std::string("line\n\x00", 6), false},
           Case{"line\n\x80\x81\n", false},                                  // not UTF-8
           Case{"line\n\xC3(\n", false},
           Case{"", false},
       }) {
    Write("f", c.bytes);
    BufferedFile* f = FILE_Open(Path("f").c_str(), kFileRead);
    ASSERT_TRUE(f);
    EXPECT_EQ(LOAD_IsTextLines(f), c.text) << c.bytes.substr(0, 40);
    FILE_Close(f);
  }
}

// A huge file without a recognisable start is taken as binary once the time
// limit has passed, long before its end.
TEST_F(LoadTest, TheChoiceGivesUpAtItsTimeLimit) {
  Write("zeros", std::string(8u << 20, '\0'));
  BufferedFile* f = FILE_Open(Path("zeros").c_str(), kFileRead);
  ASSERT_TRUE(f);
  EXPECT_STREQ(LOAD_ChooseFormatName(f, OS_GetTimeMs() + 1280), "B");
  EXPECT_LT(FILE_Tell(f), FILE_GetLength(f));
  FILE_Close(f);
}

TEST_F(LoadTest, AutomaticLoadShowsTheChosenFormat) {
  Up();
  Write("a.hex", ":040000001122334452\r\n:00000001FF\r\n");
  ASSERT_EQ(Cmd("Data.LOAD @a.hex 0x10000000"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 4), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Message(), "file '" + Path("a.hex") + "' (IntelHex) loaded.");
  // A COFF file is chosen as "COFF" and a cut ELF file as "ELF": each is
  // refused by its loader.
  Write("a.coff", "\x01\x02\x03");
  EXPECT_EQ(Cmd("Data.LOAD @a.coff"), "#load_wrongitem");
  EXPECT_EQ(LOAD_DataJob().file, nullptr);
  Write("a.elf", "\x7F" "ELF\x01\x01\x01");
  EXPECT_EQ(Cmd("Data.LOAD @a.elf"), "#load_wrongitem");
  EXPECT_EQ(LOAD_DataJob().file, nullptr);
}

TEST_F(LoadTest, SaveWithoutFormatTakesTheLastOne) {
  Up();
  EXPECT_EQ(Cmd("Data.SAVE @x.bin 0x10000000--0x1000000F"), "#load_noform");
  Write("a.hex", ":040000001122334452\r\n:00000001FF\r\n");
  ASSERT_EQ(Cmd("Data.LOAD @a.hex 0x10000000"), "");
  ASSERT_EQ(Cmd("Data.SAVE @x.hex 0x10000000--0x10000003"), "") << Message();
  EXPECT_EQ(Read("x.hex"), ":020000041000EA\r\n:040000001122334452\r\n:00000001FF\r\n\x1A");
  EXPECT_EQ(Message(), "file '" + Path("x.hex") + "' (IntelHex) saved.");
  // After a load-only format the save is not implemented.
  Write("a.tek", "%0781010\n");
  ASSERT_EQ(Cmd("Data.LOAD.TekHex @a.tek"), "") << Message();
  EXPECT_EQ(Cmd("Data.SAVE @y.bin 0x10000000--0x1000000F"), "#notimp");
}

TEST_F(LoadTest, FormatsWithoutDescriptorAreLocked) {
  Up();
  Write("a.bin", "x");
  EXPECT_EQ(Cmd("Data.LOAD.DBX @a.bin"), "##cbf_lockcomm");
  EXPECT_EQ(Cmd("Data.SAVE.ELF @b.elf 0x10000000--0x1000000F"), "##cbf_lockcomm");
  EXPECT_EQ(Cmd("Data.SAVE.TekHex @b.tek 0x10000000--0x1000000F"), "##cbf_lockcomm");
  EXPECT_EQ(Cmd("Data.LOAD.UBROF @a.bin"), "##cbf_lockcomm");
  // The same short names in both tables, the rows of the loaders of this system open.
  EXPECT_EQ(LOAD_FindFormatByName("S3RECORD"), &LOAD_S3Format);
  EXPECT_EQ(LOAD_FindFormatByName("TH"), &LOAD_TekHexFormat);
  EXPECT_EQ(LOAD_FindFormatByName("ELF"), &ELF_Format);
  EXPECT_EQ(LOAD_FindFormatByName("E"), &ELF_Format);
  EXPECT_EQ(LOAD_FindFormatByName("COFF"), &COFF_Format);
  EXPECT_EQ(LOAD_FindFormatByName("UBROF"), nullptr);
  EXPECT_EQ(LOAD_FindFormatByName("XYZ"), nullptr);
}

TEST_F(LoadTest, LoadWithoutFileNameCreatesNoProgram) {
  Up();
  ASSERT_EQ(Cmd("Data.LOAD.Binary"), "") << Message();
  EXPECT_EQ(SYM_ProgramCount(), 0);
}

TEST_F(LoadTest, BlockSizesOfTheJob) {
  LOAD_InitJob(true);
  EXPECT_EQ(LOAD_DataJob().blockSize, 4096u);
  LOAD_InitJob(false);
  EXPECT_EQ(LOAD_DataJob().blockSize, EMU_PayloadLimit());
  // A save reads no block that one message cannot carry.
  EMU_SetPayloadLimit(4076);
  LOAD_InitJob(true);
  EXPECT_EQ(LOAD_DataJob().blockSize, 4076u);
  EXPECT_EQ(LOAD_Settings().offset.access, 0x3F100000u);
  EXPECT_EQ(LOAD_Settings().rangeEnd.offset, 0xFFFFFFFFu);
  EXPECT_FALSE(LOAD_RangeGiven());
  EMU_SystemConfig().slowJtag = true;
  LOAD_InitJob(false);
  EXPECT_EQ(LOAD_DataJob().blockSize, 256u);
}

// A wrong character names the file and the offset of the byte read last;
// the position stays for the file viewers.
TEST_F(LoadTest, ErrorsNameFileAndPosition) {
  Up();
  Write("bad.hex", ":040000001122334452\r\n:020000040000FA\r\n:04X0");
  EXPECT_EQ(Cmd("Data.LOAD.IntelHex @bad.hex 0x10000000"), "#load_wrongchar");
  EXPECT_EQ(LOAD_State().errorFile, Path("bad.hex"));
  EXPECT_EQ(LOAD_State().errorPosition, 41u);
  EXPECT_EQ(WIN_MessageArg(0), Path("bad.hex"));
  EXPECT_EQ(WIN_MessageArg(1), "41");
  EXPECT_EQ(WIN_MessageArg(2), "58");
  // Blocks written before the error stay in memory; the file is closed.
  EXPECT_EQ(Memory(0x10000000, 4), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(LOAD_DataJob().file, nullptr);
  // The eleventh byte (the Z) read last: offset 10.
  Write("bad2.hex", ":00000001FZ");
  EXPECT_EQ(Cmd("Data.LOAD.IntelHex @bad2.hex"), "#load_wrongchar");
  EXPECT_EQ(LOAD_State().errorPosition, 10u);
}

TEST_F(LoadTest, WarningsShowInTheFinalMessage) {
  Up();
  Write("w.hex", ":0400000011223344EF\r\n:00000001FF\r\n");
  ASSERT_EQ(Cmd("Data.LOAD.IntelHex @w.hex 0x10000000"), "");
  EXPECT_EQ(Memory(0x10000000, 4), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Message(), "file '" + Path("w.hex") + "' (IntelHex) loaded with warnings.");
}

TEST_F(LoadTest, ReadFileToBufferRoundsUpItsBlock) {
  Write("r.bin", std::string(17, 'r'));
  std::string buffer = "old";
  EXPECT_EQ(LOAD_ReadFileToBuffer(Path("r.bin").c_str(), buffer), 17u);
  EXPECT_EQ(buffer.size(), 64u);
  EXPECT_EQ(buffer.substr(0, 17), std::string(17, 'r'));
  EXPECT_EQ(LOAD_ReadFileToBuffer("", buffer), 0u);
  EXPECT_TRUE(buffer.empty());
  // An unreadable file raises the file layer's error.
  EXPECT_THROW(LOAD_ReadFileToBuffer(Path("missing.bin").c_str(), buffer), TrapJump);
}

// ---- Options, offset and range ---------------------------------------------------------------------

TEST_F(LoadTest, ArgumentErrorsStopBeforeAnythingIsOpened) {
  Up();
  Write("a.bin", "abcd");
  struct Case {
    const char* command;
    const char* key;
  };
  for (const Case& c : {Case{"Data.LOAD.Binary @a.bin /BSPLIT 4 4", "##cbf_valtoolarge"},
                        Case{"Data.LOAD.Binary @a.bin /BSPLIT 1", "##cbf_valtoosmall"},
                        Case{"Data.LOAD.Binary @a.bin /BSPLIT 4 0 5", "##cbf_valtoolarge"},
                        Case{"Data.LOAD.Binary @a.bin /ALIGN 1025.", "##cbf_valtoolarge"},
                        Case{"Data.LOAD.S3Record @a.bin /RECORDLEN 0", "##cbf_valtoosmall"},
                        Case{"Data.SAVE.S3Record @o.s3 0x10000000--0x1000000F /RECORDLEN 257.", "##cbf_valtoolarge"}}) {
    EXPECT_EQ(Cmd(c.command), c.key) << c.command;
    EXPECT_EQ(LOAD_DataJob().file, nullptr) << c.command;
  }
  EXPECT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000000 /BSPLIT 4 0 4"), "") << Message();
}

TEST_F(LoadTest, ClipToRange) {
  struct Case {
    std::uint32_t offset, start, end;  // end 0: no range
    std::uint32_t address, length;
    int result;
    std::uint32_t clippedAddress, clippedLength, skipped;
  };
  const std::uint8_t data[0x200] = {};
  for (const Case& c : {
           Case{0x1000, 0, 0, 0, 0x100, 1, 0x1000, 0x100, 0},
           Case{0x1000, 0x1000, 0x10FF, 0, 0x200, 1, 0x1000, 0x100, 0},
           Case{0, 0x1000, 0x10FF, 0x0F80, 0x100, 1, 0x1000, 0x80, 0x80},
           Case{0, 0x1000, 0x10FF, 0x0E00, 0x100, 0, 0x0E00, 0x100, 0},
           Case{0, 0x1000, 0x10FF, 0x1100, 0x10, 0, 0x1100, 0x10, 0},
           Case{0, 0x1000, 0x10FF, 0x10F0, 0x20, 1, 0x10F0, 0x10, 0},
           Case{0x10, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFF0, 0x20, 0, 0, 0, 0},
           Case{0, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFF0, 0x20, 1, 0xFFFFFFF0, 0x10, 0},
       }) {
    LoadSettings& s = LOAD_Settings();
    s.offset = AddressValue{c.offset, 0x3F100000u};
    s.rangeStart = AddressValue{c.start, 0x3F100000u};
    s.rangeEnd = AddressValue{c.end ? c.end : 0xFFFFFFFFu, c.end ? 0x3F100000u : 0u};
    std::uint32_t address = c.address, length = c.length;
    const std::uint8_t* p = data;
    EXPECT_EQ(LOAD_ClipToRange(&address, &length, &p), c.result) << std::hex << c.address;
    if (c.result) {
      EXPECT_EQ(address, c.clippedAddress) << std::hex << c.address;
      EXPECT_EQ(length, c.clippedLength) << std::hex << c.address;
      EXPECT_EQ(p - data, static_cast<std::ptrdiff_t>(c.skipped)) << std::hex << c.address;
    }
  }
}

TEST_F(LoadTest, OffsetAndRangeLoadOnlyTheRange) {
  Up();
  std::string image(0x400, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 1);
  Write("r.bin", image);
  ASSERT_EQ(Cmd("Data.LOAD.Binary @r.bin 0x10001000 0x10001000--0x100010FF"), "") << Message();
  const std::vector<std::uint8_t> m = Memory(0x10001000, 0x200);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 0x100), image.substr(0, 0x100));
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 0x100, m.end()), std::vector<std::uint8_t>(0x100, 0));
  // An offset larger than the file loads nothing and ends normally.
  ASSERT_EQ(Cmd("Data.LOAD.Binary @r.bin 0x10002000 /OFFSET 0x1000"), "") << Message();
  EXPECT_EQ(Memory(0x10002000, 4), std::vector<std::uint8_t>(4, 0));
  // A range alone: its start is the offset; the block that crosses its end
  // is written up to the end, and the load stops there.
  std::string big(0x9000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i / 0x100 + 1);
  Write("big.bin", big);
  ASSERT_EQ(Cmd("Data.LOAD.Binary @big.bin 0x10014000--0x10017FFF"), "") << Message();
  const std::vector<std::uint8_t> r = Memory(0x10013FF0, 0x4020);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[0x10], 1);
  EXPECT_EQ(r[0x10 + 0x3FFF], 0x40);
  EXPECT_EQ(r[0x10 + 0x4000], 0);
}

TEST_F(LoadTest, SplitFillsOddAddresses) {
  Up();
  Write("s.bin", "\x11\x22\x33");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @s.bin 0x8000000 /BSPLIT 2 1 1"), "") << Message();
  EXPECT_EQ(Memory(0x10000000, 6), (std::vector<std::uint8_t>{0, 0x11, 0, 0x22, 0, 0x33}));
  // SWAP exchanges the bytes of each pair.
  Write("w.bin", "\x01\x02\x03\x04\x05");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @w.bin 0x10000100 /SWAP"), "") << Message();
  EXPECT_EQ(Memory(0x10000100, 5), (std::vector<std::uint8_t>{2, 1, 4, 3, 5}));
  // Data.SAVE clears the split of the load; its own BSPLIT reads the same way.
  ASSERT_EQ(Cmd("Data.SAVE.Binary @o.bin 0x8000000--0x8000002 /BSPLIT 2 1 1"), "") << Message();
  EXPECT_EQ(Read("o.bin"), "\x11\x22\x33");
  ASSERT_EQ(Cmd("Data.SAVE.Binary @p.bin 0x10000100--0x10000104"), "") << Message();
  EXPECT_EQ(Read("p.bin"), std::string("\x02\x01\x04\x03\x05", 5));
}

TEST_F(LoadTest, CompareFailsOnChangedMemoryAndDiffRecordsTheFirstDifference) {
  Up();
  Write("c.bin", "\x01\x02\x03\x04\x05\x06\x07\x08");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @c.bin 0x10000000"), "");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @c.bin 0x10000000 /COMPARE"), "") << Message();
  EXPECT_EQ(Message(), "file '" + Path("c.bin") + "' (Binary) loaded.");
  Fill(0x10000005, {0xEE});
  const std::string key = Cmd("Data.LOAD.Binary @c.bin 0x10000000 /COMPARE");
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(Message().find("loaded"), std::string::npos) << Message();
  // Nothing was written.
  EXPECT_EQ(Memory(0x10000005, 1), std::vector<std::uint8_t>{0xEE});
  EXPECT_EQ(Cmd("Data.LOAD.Binary @c.bin 0x10000000 /DIFF"), "") << Message();
  EXPECT_EQ(Message(), "file '" + Path("c.bin") + "' (Binary) loaded.");
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x10000005u);
  EXPECT_EQ(Memory(0x10000005, 1), std::vector<std::uint8_t>{0xEE});
  // VERIFY writes and reads back.
  ASSERT_EQ(Cmd("Data.LOAD.Binary @c.bin 0x10000000 /VERIFY"), "") << Message();
  EXPECT_EQ(Memory(0x10000005, 1), std::vector<std::uint8_t>{0x06});
}

TEST_F(LoadTest, EntryRegistersAndRegisterReload) {
  Up();
  Write("e.s3", "S30910000100AABBCCDDC9\nS70510000100E9\n");
  ASSERT_EQ(Cmd("Register.Set PC 0x10000004"), "");
  ASSERT_EQ(Cmd("Data.LOAD.S3Record @e.s3 /NOREG"), "") << Message();
  EXPECT_EQ(Pc(), 0x10000004u);
  EXPECT_EQ(LOAD_EntryPointCount(), 0u);
  ASSERT_EQ(Cmd("Register.RELOAD"), "");
  EXPECT_EQ(Pc(), 0x10000004u);
  ASSERT_EQ(Cmd("Data.LOAD.S3Record @e.s3"), "") << Message();
  EXPECT_EQ(Pc(), 0x10000100u);
  ASSERT_EQ(Cmd("Register.Set PC 0x10000008"), "");
  ASSERT_EQ(Cmd("Register.RELOAD"), "");
  EXPECT_EQ(Pc(), 0x10000100u);
  // With VM only, no entry is recorded.
  ASSERT_EQ(Cmd("Register.Set PC 0x10000008"), "");
  ASSERT_EQ(Cmd("Data.LOAD.S3Record @e.s3 /VM"), "") << Message();
  EXPECT_EQ(Pc(), 0x10000008u);
}

TEST_F(LoadTest, EntryTableHoldsSixtyFourAndWarnsBeyond) {
  Up();
  LOAD_ResetLoadOptions();
  LOAD_ClearEntryPoints();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(LOAD_AddEntryPoint(i, static_cast<std::uint32_t>(i)), 1);
  EXPECT_EQ(LOAD_EntryPointCount(), 64u);
  WIN_ClearMessageLine();
  EXPECT_EQ(LOAD_AddEntryPoint(0x50, 0x1234), 1);
  EXPECT_EQ(LOAD_EntryPointCount(), 64u);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#load_entryov");
  LOAD_ClearEntryPoints();
  LOAD_State().failed = true;
  EXPECT_EQ(LOAD_AddEntryPoint(0x50, 0x1234), -1);
  LOAD_State().failed = false;
}

TEST_F(LoadTest, VmModesWriteTheImage) {
  Up();
  Write("v.bin", "\xA1\xA2\xA3\xA4");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @v.bin 0x10000200 /VM"), "") << Message();
  EXPECT_EQ(Memory(0x10000200, 4), std::vector<std::uint8_t>(4, 0));
  std::vector<std::uint8_t> vm(4);
  const AddressValue at{0x10000200, kAccessVM};
  ASSERT_EQ(EMU_ReadMemory(&at, vm.data(), 4), 1);
  EXPECT_EQ(vm, (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
  Write("w.bin", "\xB1\xB2");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @w.bin 0x10000204 /PLUSVM"), "") << Message();
  EXPECT_EQ(Memory(0x10000204, 2), (std::vector<std::uint8_t>{0xB1, 0xB2}));
  const AddressValue at2{0x10000204, kAccessVM};
  ASSERT_EQ(EMU_ReadMemory(&at2, vm.data(), 2), 1);
  EXPECT_EQ(vm[0], 0xB1);
  // NOCODE with VM loads the image only.
  ASSERT_EQ(Cmd("Data.LOAD.Binary @w.bin 0x10000208 /PLUSVM /NOCODE"), "") << Message();
  EXPECT_EQ(Memory(0x10000208, 2), std::vector<std::uint8_t>(2, 0));
}

TEST_F(LoadTest, ProgramRecordAndSymbolOptions) {
  Up();
  Write("app.rel.bin", "abcd");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @app.rel.bin 0x10000000 /TASK 5"), "") << Message();
  ASSERT_EQ(SYM_ProgramCount(), 1);
  const ProgramRecord* p = SYM_ProgramAt(0);
  EXPECT_STREQ(p->name, "app");
  ASSERT_TRUE(p->task);
  EXPECT_STREQ(p->task, "5");
  EXPECT_STREQ(p->formatTag, "Binary");
  ASSERT_EQ(p->loadedRanges.count, 1u);
  EXPECT_EQ(p->loadedRanges.head->start, 0x10000000u);
  EXPECT_EQ(p->loadedRanges.head->end, 0x10000003u);
  EXPECT_EQ(SYM_LoadedBytes(), 4u);
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);  // merged
  ASSERT_EQ(Cmd("Data.LOAD.Binary @app.rel.bin 0x10000000 /NoClear /NAME second"), "") << Message();
  ASSERT_EQ(SYM_ProgramCount(), 2);
  EXPECT_STREQ(SYM_ProgramAt(1)->name, "second");
  ASSERT_EQ(Cmd("Data.LOAD.Binary @app.rel.bin 0x10000000 /NOMAP"), "") << Message();
  ASSERT_EQ(SYM_ProgramCount(), 1);
  EXPECT_EQ(SYM_ProgramAt(0)->loadedRanges.count, 0u);
  // NOSYMBOL keeps what is loaded and discards the program of the load.
  ASSERT_EQ(Cmd("Data.LOAD.Binary @app.rel.bin 0x10000000 /NOSYMBOL"), "") << Message();
  EXPECT_EQ(SYM_ProgramCount(), 1);
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
}

}  // namespace
