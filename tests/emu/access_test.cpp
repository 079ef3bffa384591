// Access classes, their prefixes and resolution, value decoding and the
// state script functions.
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emusys.h"
#include "tests/support/emu_fixture.h"
#include "emu/map.h"

namespace {

// Checks how access words are named, resolved for a data or a program access and applied to
// addresses, and what the state script functions and format keywords do. The tests pass literal
// words to the EMU_ functions and compare the result, or the state left in EMU_CoreState(),
// EMU_System() and EMU_TargetStatus(). The steps of a test share that state, so their order
// counts: an idle step or a marker set earlier changes what a later call reports.
class AccessTest : public EmuTest {};

TEST_F(AccessTest, PrefixesByExactWordElseByTopBits) {
  const std::pair<AccessWord, const char*> cases[] = {
      {0x11100000, "   P:"}, {0x91100000, "  EP:"}, {0x21000000, "  SD:"}, {0xA1010000, " EUD:"},
      {0x800C0000, "EDBG:"}, {0x000E0000, "  VM:"}, {0x000F0000, " USR:"}, {0x800B0000, "  EJ:"},
      {0xFF100000, "  EA:"}, {0x51100000, "   A:"}, {0x39100000, "   C:"}, {0x00000000, "   C:"},
      {0xBF100000, "   E:"}, {0x11000005, "   C:"},  // a space id takes the fallback
  };
  for (const auto& [word, prefix] : cases) {
    EXPECT_STREQ(EMU_AccessClassPrefix(word), prefix) << std::hex << word;
    char text[8];
    const int n = EMU_FormatClassPrefix(text, word);
    // The table form is padded on the left to five characters and the formatted one is not, so "
    // SD:" is cut to "SD:" before the comparison. The formatted text is taken by its returned
    // length, without relying on a terminator.
    std::string trimmed(prefix);
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), trimmed);
  }
}

TEST_F(AccessTest, GenericClassesTakeTheKindOfTheAccess) {
  struct Case {
    AccessWord in;
    AccessWord data;
    AccessWord program;
  };
  const Case cases[] = {
      {0x11100000, 0x11000000, 0x11000000},  // P: stays a program address
      {0x21100000, 0x21000000, 0x21000000},  // D: stays a data address
      {0x3F100000, 0x21000000, 0x11000000},  // C:
      {0x00000000, 0x21000000, 0x11000000},  // no class
      {0x31100000, 0x21010000, 0x11010000},  // U:
      {0x39100000, 0x21000000, 0x11000000},  // S:
      {0x51100000, 0x51000000, 0x51000000},  // AP: keeps the absolute bit
      {0xBF100000, 0xA1000000, 0x91000000},  // E: keeps the emulation bit
      {0x3F100012, 0x21000012, 0x11000012},  // the space id stays
      {0x00030000, 0x00030000, 0x00030000},  // IC: is fixed
      {0x21010000, 0x21010000, 0x21010000},  // UD: is fixed
  };
  for (const Case& c : cases) {
    AddressValue d{0x1000, c.in};
    const AccessWord r = EMU_ResolveDataAccess(&d);
    EXPECT_EQ(d.access, c.data) << std::hex << c.in;
    // A word is fixed when bit 20 is clear and some bit of 16 to 29 is set. 0x00030000 is fixed
    // and the data resolver returns 0 for it; 0x00000000 has no class bits, so it is resolved to
    // 0x21000000 like a generic word.
    const bool fixed = !(c.in & 0x100000) && (c.in & 0x3FFF0000);
    EXPECT_EQ(r, fixed ? 0u : c.data) << std::hex << c.in;
    AddressValue p{0x1000, c.in};
    EMU_ResolveProgramAccess(&p);
    EXPECT_EQ(p.access, c.program) << std::hex << c.in;
  }
  AddressValue fixed{0x40, 0x00030000};
  // The program resolver returns a fixed word itself, where the data resolver returns 0.
  EXPECT_EQ(EMU_ResolveProgramAccess(&fixed), 0x00030000u);
}

TEST_F(AccessTest, TargetValuesInEitherByteOrder) {
  const std::uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  // The last argument is the byte order: with 1 the first byte is the lowest, so 12 34 56 gives
  // 0x563412, and with 0 it gives 0x123456. Size 0 reads one byte; sizes 5 and 7 yield 0.
  EXPECT_EQ(EMU_DecodeTargetValue(b, 3, 1), 0x563412u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 3, 0), 0x123456u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 0, 0), 0x12u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 2, 0), 0x1234u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 4, 1), 0x78563412u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 6, 1), 0xBC9A78563412u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 6, 0), 0x123456789ABCu);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 8, 0), 0x123456789ABCDEF0u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 5, 1), 0u);
  EXPECT_EQ(EMU_DecodeTargetValue(b, 7, 0), 0u);
}

TEST_F(AccessTest, TranslationForTheAccessMarksEmulationMemory) {
  AddressValue a{0x2000, 0x20000000 | 0x3F100000};
  AddressValue p;
  AddressValue q;
  EMU_TranslateForAccess(&a, &p, &q);
  EXPECT_EQ(a.access, 0x21000000u);
  EXPECT_EQ(p.offset, 0x2000u);
  EXPECT_EQ(p.access, 0x01000000u);  // bit 29 cleared
  EXPECT_EQ(q.access, p.access);
  const AddressValue from{0x2000, 0};
  const AddressValue to{0x2FFF, 0};
  // Before the range is mapped both results agree; once 0x2000 lies in mapped memory, the second
  // result alone gains kAccessE.
  MAP_ApplyRange(0, &from, &to, kMapRam, kMapRam, 0, 0);
  EMU_TranslateForAccess(&a, &p, &q);
  EXPECT_EQ(q.access, p.access | kAccessE);
}

TEST_F(AccessTest, CoreStateOperations) {
  EmuCoreState& s = EMU_CoreState();
  EXPECT_EQ(s.updateFlags, 0xFFFFFFFFu);
  EMU_CoreIdleStep();
  EXPECT_EQ(EMU_UpdateFlags(), 1u);
  EMU_MarkStateChanged();
  EXPECT_EQ(EMU_UpdateFlags() & 0x7u, 0x7u);
  EMU_MarkRunning();
  EXPECT_EQ(s.softwareRunState, 1u);
  EXPECT_EQ(EMU_UpdateFlags() & 0xA00u, 0xA00u);

  const AddressValue a{0x100, 0x11000000};
  EMU_SetTrackProgramAddress(&a);
  EXPECT_EQ(s.trackProgram.valid, 1);
  // The tracked address is a passing mark: it is valid when set and gone after two idle steps.
  EMU_CoreIdleStep();
  EMU_CoreIdleStep();
  EXPECT_EQ(s.trackProgram.valid, 0);

  s.stopReason.breakpointStop = 2;
  s.stopReason.text = "x";
  EMU_ClearStopReason();
  EXPECT_EQ(s.stopReason.breakpointStop, 0);
  EXPECT_EQ(s.stopReason.text, nullptr);
}

TEST_F(AccessTest, StateFunctions) {
  // Starting from 7 shows that the function writes its 0 and does not just leave the variable
  // alone.
  std::uint64_t v = 7;
  EMU_FuncStateRun(&v, nullptr);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(EMU_System().pollDue);
  EMU_System().spotMarker = 2;  // a spot is in progress
  EMU_FuncStateRun(&v, nullptr);
  EXPECT_EQ(v, 1u);
  // The marker is cleared first so that the next 1 can come from runState alone.
  EMU_System().spotMarker = 0;
  EMU_System().runState = 1;
  EMU_FuncStateRun(&v, nullptr);
  EXPECT_EQ(v, 1u);

  EMU_FuncStateHalt(&v, nullptr);
  EXPECT_EQ(v, 0u);  // the halt flag starts at 1
  EMU_TargetStatus().resetWord = 1;
  EMU_FuncStateReset(&v, nullptr);
  EXPECT_EQ(v, 1u);
  EMU_TargetStatus().stateBits = 2;
  EMU_FuncStatePower(&v, nullptr);
  EXPECT_EQ(v, 1u);
}

TEST_F(AccessTest, FormatKeywordsSetTheFormatWordAndByteOrder) {
  // The lambda returns nothing because ASSERT_NE needs a void function; a missing keyword ends the
  // lambda, not the test. The handler gets the value of its own table row.
  const auto run = [](CommandEntry* table, const char* name) {
    CommandEntry* row = CBF_FindByName(table, name);
    ASSERT_NE(row, nullptr) << name;
    row->handler(row->value);
  };
  run(EMU_FormatTable, "LONG");
  EXPECT_EQ(EMU_CoreState().dataFormatWord, 0x4000u);
  run(EMU_FormatTable, "BE");
  EXPECT_EQ(EMU_CoreState().valueByteOrder, 0u);
  run(EMU_FormatTable, "DOWN");
  EXPECT_EQ(EMU_CoreState().valueByteOrder, 1u);
  run(EMU_FloatFormatTable, "IEEEDBL");
  EXPECT_EQ(EMU_CoreState().dataFormatWord, 0x8102u);
  run(EMU_FormatTable, "TB");
  EXPECT_EQ(EMU_CoreState().dataFormatWord, 0x3000u);
}

}  // namespace
