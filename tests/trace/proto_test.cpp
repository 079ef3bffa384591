// Protocol decoders: the registration services of the service table, the
// value range read back for the chart, the TAP controller against the states
// that sigrok-cli's jtag decoder followed (fixtures/jtag_tap_states.txt, made
// by fixtures/make_jtag_states.py), and the names, classes and match and
// value functions of the built-in JTAG, USB and I2C decoders.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kvn_test.h"
#include "trace/items/proto.h"

namespace {

// Exercises the analysis state and the decoders' record functions by direct calls, with no engine
// run and no waveform. Registration tests put small callbacks into a freshly initialised state_
// and read its fields back. Decoder tests fill raw record bytes at the offset constants and pass
// them to the name, match and value functions, with a small integer array as the context. The USB
// tests also enter their records as level 1 of the state, because naming a packet byte means
// looking back to an earlier record. Tests on the shared PROTO_State() initialise it themselves,
// since the fixture prepares only state_.
class ProtoTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    PROTO_InitState(state_);
  }
  ProtoAnalysisState state_{};
};

// The tests only compare the addresses of these callbacks and never call them. DecoderA and
// DecoderB return different values, so their bodies differ and a linker that folds identical
// functions has no reason to give them one address.
std::int32_t DecoderA(ProtoAnalysisState*, void*, std::int32_t, const void*, std::int32_t, void*) { return 0; }
std::int32_t DecoderB(ProtoAnalysisState*, void*, std::int32_t, const void*, std::int32_t, void*) { return 1; }
void Formatter(ProtoAnalysisState*, const void*, void*) {}
const char* Name(ProtoAnalysisState*, const void*, void*) { return "n"; }
std::uint32_t Value(ProtoAnalysisState*, const void*, void*, std::uint32_t*) { return 0; }
std::int32_t Match(ProtoAnalysisState*, const void*, void*) { return 1; }
void Export(ProtoAnalysisState*, const void*, void*) {}

// ---- Service table and registrations --------------------------------------------------------

TEST_F(ProtoTest, InitialisedStateHasTheRegistrationServicesInTheirSlots) {
  const ProtoServiceTable& s = state_.services;
  // The table is the first thing in the state, one pointer per slot.
  EXPECT_EQ(static_cast<const void*>(&state_), static_cast<const void*>(&s));
  // Viewing the table as an array of pointers works only while each member is one pointer wide and
  // there is no padding. Slot n then lies at n times the pointer size, so slot 10 is at byte 80
  // with 8-byte pointers.
  void* const* slots = reinterpret_cast<void* const*>(&s);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(s.setDefaultLevel, &PROTO_SetDefaultLevel);
  EXPECT_EQ(s.setLevelDecoder, &PROTO_SetLevelDecoder);
  EXPECT_EQ(s.setLevelFormatter, &PROTO_SetLevelFormatter);
  EXPECT_EQ(s.setNameFunction, &PROTO_SetNameFunction);
  EXPECT_EQ(s.setValueFunction, &PROTO_SetValueFunction);
  EXPECT_EQ(s.setMatchFunction, &PROTO_SetMatchFunction);
  EXPECT_EQ(s.setExportFunction, &PROTO_SetExportFunction);
  // The numbered checks tie named members to fixed positions, which a separately built plug-in
  // relies on. A member inserted before slot 3 moves the first of them, one between 3 and 10 the
  // second, and one between 10 and 15 the third.
  EXPECT_EQ(reinterpret_cast<const void*>(slots[3]), reinterpret_cast<const void*>(&PROTO_SetDefaultLevel));
  EXPECT_EQ(reinterpret_cast<const void*>(slots[10]), reinterpret_cast<const void*>(&PROTO_SetLevelDecoder));
  EXPECT_EQ(reinterpret_cast<const void*>(slots[15]), reinterpret_cast<const void*>(&PROTO_SetExportFunction));
  // The engine's slots are left to the engine.
  for (int slot : {1, 2, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(slots[slot], nullptr) << slot;
  // Initialising is more than zeroing: the displayed level becomes 1, while the decoder entries
  // and record sizes are empty.
  EXPECT_EQ(state_.displayedLevel, 1);
  for (int level = 0; level < kProtoLevels; ++level) {
    EXPECT_EQ(state_.decoder[level], nullptr);
    EXPECT_EQ(state_.recordSize[level], 0u);
  }
}

// Each registration leaves a value that differs from the initial one, so anything that survives
// the second PROTO_InitState shows up. The displayed level goes from 5 back to 1, not to 0.
TEST_F(ProtoTest, InitClearsEveryEarlierRegistration) {
  int context = 0;
  PROTO_SetLevelDecoder(&state_, &DecoderA, &context, 16, 4);
  PROTO_SetNameFunction(&state_, &Name, &context, 2);
  PROTO_SetValueFunction(&state_, &Value, &context, 1, 3, 1, 99);
  PROTO_SetDefaultLevel(&state_, 5);
  PROTO_InitState(state_);
  EXPECT_EQ(state_.decoder[4], nullptr);
  EXPECT_EQ(state_.recordSize[4], 0u);
  EXPECT_EQ(state_.name.fn, nullptr);
  EXPECT_EQ(state_.value.maximum, 0u);
  EXPECT_EQ(state_.displayedLevel, 1);
}

// The per-level services take the low 4 bits of the level, 1 for 0.
TEST_F(ProtoTest, LevelDecoderEntryByTheLowFourBits) {
  struct Case {
    std::int32_t level;
    std::size_t entry;
  };
  // 16 has zero in its low four bits and so lands in entry 1, just as 0 does; 17 gives 1 directly.
  // 0x23 keeps only the 3, and -1 has all bits set, which gives 15.
  for (const Case c : {Case{0, 1}, Case{16, 1}, Case{17, 1}, Case{1, 1}, Case{15, 15}, Case{7, 7}, Case{0x23, 3},
                       Case{-1, 15}}) {
    // Without a new start the entry filled by the previous case would still be set and fail the
    // checks for empty entries below.
    PROTO_InitState(state_);
    int context = 0;
    PROTO_SetLevelDecoder(&state_, &DecoderA, &context, 20, c.level);
    PROTO_SetLevelFormatter(&state_, &Formatter, &context, c.level);
    // All entries are checked, not just the expected one, so a write to a second place is noticed.
    // Entry 0 stays empty in each case, because level 0 is redirected to entry 1.
    for (std::size_t i = 0; i < kProtoLevels; ++i) {
      const bool here = i == c.entry;
      EXPECT_EQ(state_.decoder[i], here ? &DecoderA : nullptr) << c.level << " " << i;
      EXPECT_EQ(state_.decoderContext[i], here ? &context : nullptr) << c.level << " " << i;
      EXPECT_EQ(state_.recordSize[i], here ? 20u : 0u) << c.level << " " << i;
      EXPECT_EQ(state_.formatter[i], here ? &Formatter : nullptr) << c.level << " " << i;
      EXPECT_EQ(state_.formatterContext[i], here ? &context : nullptr) << c.level << " " << i;
    }
  }
}

TEST_F(ProtoTest, SecondRegistrationReplacesTheFirst) {
  int first = 0;
  int second = 0;
  PROTO_SetLevelDecoder(&state_, &DecoderA, &first, 16, 2);
  PROTO_SetLevelDecoder(&state_, &DecoderB, &second, 12, 2);
  EXPECT_EQ(state_.decoder[2], &DecoderB);
  EXPECT_EQ(state_.decoderContext[2], &second);
  EXPECT_EQ(state_.recordSize[2], 12u);
  PROTO_SetMatchFunction(&state_, &Match, &first, 1);
  // A null function is stored like any other and so removes the earlier match function. Its
  // context and level are still taken over, which means a user of the registration has to test fn
  // and not the context.
  PROTO_SetMatchFunction(&state_, nullptr, &second, 4);
  EXPECT_EQ(state_.match.fn, nullptr);
  EXPECT_EQ(state_.match.context, &second);
  EXPECT_EQ(state_.match.level, 4);
}

// The single registrations keep the level exactly as given.
TEST_F(ProtoTest, SingleRegistrationsKeepTheLevelAsGiven) {
  // The levels are chosen so that the four-bit rule of the per-level services would change them:
  // 17 would become 1, 0 would become 1, -3 would become 13 and 0x100 would become 1.
  int context = 0;
  PROTO_SetNameFunction(&state_, &Name, &context, 17);
  PROTO_SetValueFunction(&state_, &Value, &context, 0, 2, 1, 4095);
  PROTO_SetMatchFunction(&state_, &Match, &context, -3);
  PROTO_SetExportFunction(&state_, &Export, &context, 0x100);
  EXPECT_EQ(state_.name.fn, &Name);
  EXPECT_EQ(state_.name.context, &context);
  EXPECT_EQ(state_.name.level, 17);
  EXPECT_EQ(state_.value.fn, &Value);
  EXPECT_EQ(state_.value.context, &context);
  EXPECT_EQ(state_.value.level, 0);
  EXPECT_EQ(state_.value.count, 2);
  EXPECT_EQ(state_.value.isSigned, 1);
  EXPECT_EQ(state_.value.maximum, 4095u);
  EXPECT_EQ(state_.match.fn, &Match);
  EXPECT_EQ(state_.match.level, -3);
  EXPECT_EQ(state_.exporter.fn, &Export);
  EXPECT_EQ(state_.exporter.level, 0x100);
}

TEST_F(ProtoTest, DefaultLevelIgnoresNegativeLevels) {
  struct Case {
    std::int32_t level;
    std::int32_t shown;
  };
  // One after the other on the same state.
  for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{3, 3}, Case{-7, 3}, Case{15, 15}, Case{20, 20}}) {
    PROTO_SetDefaultLevel(&state_, c.level);
    EXPECT_EQ(state_.displayedLevel, c.shown) << c.level;
  }
}

TEST_F(ProtoTest, ValueRangeReadsBackTheValueRegistration) {
  // The variables start with values other than the expected zeros, so the first call has to write
  // all three. With no value function registered the range reads as 0, 0, 0.
  std::int32_t count = -1;
  std::int32_t isSigned = -1;
  std::uint32_t maximum = 1;
  PROTO_GetValueRange(&state_, &count, &isSigned, &maximum);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(isSigned, 0);
  EXPECT_EQ(maximum, 0u);

  PROTO_SetValueFunction(&state_, &Value, nullptr, 1, 3, 1, 255);
  PROTO_GetValueRange(&state_, &count, &isSigned, &maximum);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(isSigned, 1);
  EXPECT_EQ(maximum, 255u);

  // Null out-arguments are skipped, the others still filled.
  PROTO_SetValueFunction(&state_, &Value, nullptr, 1, 2, 0, 0xFFFFFFFF);
  PROTO_GetValueRange(&state_, nullptr, nullptr, nullptr);
  // Cleared first so that the full 32-bit maximum must come from the next call. The count still
  // holds 3 from the earlier read although the registration now says 2, since its pointer was
  // passed as null.
  maximum = 0;
  PROTO_GetValueRange(&state_, nullptr, nullptr, &maximum);
  EXPECT_EQ(maximum, 0xFFFFFFFFu);
  EXPECT_EQ(count, 3);
}

// A decoder reaches the services only through the table.
TEST_F(ProtoTest, ServicesWorkThroughTheTable) {
  ProtoAnalysisState* state = &state_;
  ProtoServiceTable& s = state->services;
  // The table holds plain function pointers with no object bound to them, so the caller passes the
  // state again as the first argument, even though the table lies inside that same state.
  s.setLevelDecoder(state, &DecoderB, nullptr, 12, 2);
  s.setValueFunction(state, &Value, nullptr, 1, 1, 0, 255);
  s.setDefaultLevel(state, 2);
  EXPECT_EQ(state_.decoder[2], &DecoderB);
  EXPECT_EQ(state_.recordSize[2], 12u);
  EXPECT_EQ(state_.value.maximum, 255u);
  EXPECT_EQ(state_.displayedLevel, 2);
}

TEST_F(ProtoTest, TheOneStateStartsCleared) {
  // The level tells a cleared state from an initialised one: 0 before PROTO_InitState, 1 after it.
  // This check therefore needs the shared state to be still uninitialised when the test begins.
  EXPECT_EQ(PROTO_State().displayedLevel, 0);
  PROTO_InitState(PROTO_State());
  EXPECT_EQ(PROTO_State().displayedLevel, 1);
  EXPECT_EQ(PROTO_State().services.setMatchFunction, &PROTO_SetMatchFunction);
}

TEST_F(ProtoTest, KeywordHandlerTakesNoAction) {
  PROTO_InitState(PROTO_State());
  // A copy of the whole table is compared byte by byte afterwards, so a changed service pointer
  // would be seen in whichever slot it sits. The handler returns 1 for both arguments tried.
  const ProtoServiceTable before = PROTO_State().services;
  EXPECT_EQ(PROTO_KeywordNoAction(0), 1);
  EXPECT_EQ(PROTO_KeywordNoAction(7), 1);
  EXPECT_EQ(std::memcmp(&before, &PROTO_State().services, sizeof before), 0);
  EXPECT_EQ(PROTO_State().displayedLevel, 1);
  EXPECT_EQ(PROTO_State().decoder[1], nullptr);
}

// ---- JTAG -----------------------------------------------------------------------------------

TEST(ProtoJtag, StateNamesByCode) {
  // The array index is the state code, which does not follow the order in which a scan walks
  // through the states. Shift-DR is 2, for example, while Capture-DR, which comes before it in a
  // scan, is 6.
  const char* const names[] = {"Exit2-DR",      "Exit1-DR",  "Shift-DR",   "Pause-DR",
                               "Select-IR-Scan", "Update-DR", "Capture-DR", "Select-DR-Scan",
                               "Exit2-IR",      "Exit1-IR",  "Shift-IR",   "Pause-IR",
                               "Run-Test/Idle", "Update-IR", "Capture-IR", "Test-Logic-Reset"};
  for (int code = 0; code < kTapStates; ++code) EXPECT_STREQ(PROTO_TapStateName(code), names[code]) << code;
  // The name function reads the low 4 bits of the record's state byte.
  std::uint8_t record[kJtagRecordSize] = {};
  record[kJtagStateOffset] = 0xF2;
  EXPECT_STREQ(PROTO_JtagStateName(nullptr, record, nullptr), "Shift-DR");
  record[kJtagStateOffset] = 12;
  EXPECT_STREQ(PROTO_JtagStateName(nullptr, record, nullptr), "Run-Test/Idle");
}

TEST(ProtoJtag, NextStateEdgeCases) {
  struct Case {
    int code;
    int tms;
    int next;
  };
  // Codes outside 0 to 15 come back unchanged, including negative ones. From 15 only a TMS of 0
  // leaves the state, to 12; 1, 2 and -1 all stay. The other rows follow real paths: 12, 7, 4 and
  // 15 on high levels, or 3 to 0 on high and then 0 to 2 on low.
  const Case cases[] = {
      {16, 0, 16},  {16, 1, 16},  {-1, 0, -1},  {-1, 1, -1},  {255, 1, 255}, {0x7FFFFFFF, 0, 0x7FFFFFFF},
      {15, 2, 15},  {15, -1, 15}, {15, 1, 15},  {15, 0, 12},  {2, 0, 2},     {2, 1, 1},
      {12, 0, 12},  {12, 1, 7},   {7, 1, 4},    {4, 1, 15},   {3, 0, 3},     {3, 1, 0},
      {0, 0, 2},    {11, 1, 8},   {8, 1, 13},   {13, 0, 12},  {5, 1, 7},     {14, 0, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(PROTO_JtagNextState(c.code, c.tms), c.next) << c.code << "/" << c.tms;
}

// Every state has exactly one way out on each TMS level, and five TMS-high
// edges reach Test-Logic-Reset from anywhere.
TEST(ProtoJtag, FiveHighEdgesResetFromEveryState) {
  for (int code = 0; code < kTapStates; ++code) {
    int s = code;
    // Five is the smallest count that is enough for every start. Shift-DR needs all of them: 2, 1,
    // 5, 7, 4, 15. States nearer to the reset arrive early and stay there, because 15 leads to
    // itself on a high level.
    for (int i = 0; i < 5; ++i) s = PROTO_JtagNextState(s, 1);
    EXPECT_EQ(s, static_cast<int>(TapStateCode::TestLogicReset)) << PROTO_TapStateName(code);
  }
}

std::string Upper(std::string text) {
  // std::toupper is undefined for negative values other than EOF, so a char that may be signed
  // goes through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The TAP states of sigrok-cli's jtag decoder on random TMS sequences.  The
// decoder starts in Run-Test/Idle; each sequence begins with five TMS-high
// edges, after which the controller follows the same states from any start.
TEST(ProtoJtag, FollowsTheStatesOfAReferenceDecoder) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/jtag_tap_states.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  int sequences = 0;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    // A data line holds a string of TMS digits followed by one upper-case state name per digit,
    // the state after that edge. Empty lines and lines starting with # are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string tms;
    words >> tms;
    std::vector<std::string> expected;
    for (std::string w; words >> w;) expected.push_back(w);
    // A fatal check, because expected[edge] is indexed by the position in the TMS string below and
    // would run past the end of a shorter list.
    ASSERT_EQ(expected.size(), tms.size()) << "sequence " << sequences;
    ASSERT_EQ(tms.substr(0, 5), "11111");
    for (int start = 0; start < kTapStates; ++start) {
      int state = start;
      for (std::size_t edge = 0; edge < tms.size(); ++edge) {
        state = PROTO_JtagNextState(state, tms[edge] - '0');
        // During the first five edges only the start in Run-Test/Idle can be compared with the
        // reference. From the other starts the path to Test-Logic-Reset differs, and the states
        // agree once the fifth edge has been taken.
        if (edge < 5 && start != static_cast<int>(TapStateCode::RunTestIdle)) continue;
        ASSERT_EQ(Upper(PROTO_TapStateName(state)), expected[edge])
            << "sequence " << sequences << " start " << start << " edge " << edge;
        seen.insert(expected[edge]);
      }
    }
    ++sequences;
  }
  // A fixture holding nothing but comments would skip the loop body entirely, so at least one
  // sequence is required.
  EXPECT_GE(sequences, 1);
  // The sequences pass through every state.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTapStates));
}

TEST(ProtoJtag, MatchStateComparesWithTheFindState) {
  // The second entry is the state compared with the record. The -1 in the first entry has no
  // influence on the results here. The functions take their context as void*, hence the
  // const_cast; the array is really const, so the callee must not write to it.
  const std::int32_t config[2] = {-1, 9};
  std::uint8_t record[kJtagRecordSize] = {};
  record[kJtagStateOffset] = 9;
  EXPECT_EQ(PROTO_JtagMatchState(nullptr, record, const_cast<std::int32_t*>(config)), 1);
  record[kJtagStateOffset] = 0x19;  // low 4 bits
  EXPECT_EQ(PROTO_JtagMatchState(nullptr, record, const_cast<std::int32_t*>(config)), 1);
  record[kJtagStateOffset] = 10;
  EXPECT_EQ(PROTO_JtagMatchState(nullptr, record, const_cast<std::int32_t*>(config)), 0);
  // Without a configuration block nothing matches.
  record[kJtagStateOffset] = 9;
  EXPECT_EQ(PROTO_JtagMatchState(nullptr, record, nullptr), 0);
}

// ---- USB ------------------------------------------------------------------------------------

struct UsbRecord {
  // The byte array is the only member, so a vector of these is a gapless run of records with the
  // size the decoder steps by, which the assertion below the struct pins. Bytes the constructor
  // does not set stay zero.
  std::uint8_t bytes[kUsbRecordSize] = {};
  UsbRecord(std::uint8_t index, std::uint8_t flags, std::uint8_t value) {
    bytes[kUsbIndexOffset] = index;
    bytes[kUsbFlagsOffset] = flags;
    bytes[kUsbValueOffset] = value;
  }
};
static_assert(sizeof(UsbRecord) == kUsbRecordSize);

// A level-1 buffer as the engine holds it, known to the state.
class UsbTest : public ProtoTest {
 protected:
  void Use(std::vector<UsbRecord> records) {
    // The state keeps only a raw pointer into records_ and does not own the data. The vector must
    // not be resized or replaced except through Use, which refreshes pointer and count together.
    // The count is what bounds the lookup of a PID.
    records_ = std::move(records);
    state_.levelRecords[1] = records_.data();
    state_.levelCount[1] = static_cast<std::int32_t>(records_.size());
  }
  const char* NameOf(std::size_t i) { return PROTO_UsbPacketName(&state_, &records_[i], nullptr); }
  std::int32_t MatchOf(std::size_t i, std::int32_t cls) {
    // The class wanted is the first entry. The other three are the byte positions read by the
    // value function and are left unused at -1.
    std::int32_t config[4] = {cls, -1, -1, -1};
    return PROTO_UsbMatchPacket(&state_, &records_[i], config);
  }
  // The one class that matches record i, -1 for none.
  int ClassOf(std::size_t i) {
    // The search goes on after a hit, so that overlapping classes are reported as a failure
    // instead of being hidden by the first match.
    int found = -1;
    for (int cls = 0; cls < kUsbPacketClasses; ++cls)
      if (MatchOf(i, cls)) {
        EXPECT_EQ(found, -1) << "two classes match record " << i;
        found = cls;
      }
    return found;
  }
  std::vector<UsbRecord> records_;
};

TEST_F(UsbTest, PidTableNamesAndClasses) {
  struct Case {
    std::uint8_t pid;
    const char* name;
    int cls;
    const char* keyword;
  };
  // The whole byte decides, not just its low half: 0x05 shares the low four bits of 0xA5, yet it
  // is #other and not sof. The class number is also the index into the keyword table.
  const Case cases[] = {
      {0xA5, "sof", 5, "SOF"},         {0x2D, "#setup", 6, "#SETUP"}, {0x3C, "#pre", 7, "#PRE"},
      {0x69, "#in", 8, "#IN"},         {0xE1, "#out", 9, "#OUT"},     {0xD2, "#ack", 10, "#ACK"},
      {0x5A, "#nak", 11, "#NAK"},      {0x1E, "#stall", 12, "#STALL"}, {0x4B, "#data1", 13, "#DATA1"},
      {0xC3, "#data0", 14, "#DATA0"},  {0x00, "#other", 15, "#OTHER"}, {0x96, "#other", 15, "#OTHER"},
      {0x05, "#other", 15, "#OTHER"},  {0xFF, "#other", 15, "#OTHER"},
  };
  for (const Case& c : cases) {
    // The PID is placed at byte index 1, behind a sync record at index 0. The name and class are
    // then checked twice, once from the bare PID and once from the record.
    Use({UsbRecord(0, 0, 0x80), UsbRecord(1, 0, c.pid)});
    EXPECT_STREQ(PROTO_UsbPidName(c.pid), c.name);
    EXPECT_EQ(static_cast<int>(PROTO_UsbPidClass(c.pid)), c.cls);
    EXPECT_STREQ(kUsbPacketClassKeywords[static_cast<std::size_t>(c.cls)], c.keyword);
    EXPECT_STREQ(NameOf(1), c.name) << int{c.pid};
    EXPECT_EQ(ClassOf(1), c.cls) << int{c.pid};
  }
}

TEST_F(UsbTest, LineEventsByFlagsInTheirOrder) {
  struct Case {
    std::uint8_t index;
    std::uint8_t flags;
    const char* name;
    int cls;
  };
  // Combined flags show which one wins: 0x22 is a bus reset despite 0x02, 0x0A is a gap despite
  // 0x08, and 0x0C is an end of packet despite 0x04. The value is 0x69 throughout, so a row at
  // index 1 also shows that flags come before the PID. Index 0 without flags is a sync whatever
  // the value.
  const Case cases[] = {
      {0, 0x20, "busreset", 0}, {3, 0x22, "busreset", 0}, {0, 0x02, "gap", 1}, {1, 0x0A, "gap", 1},
      {0, 0x00, "sync", 2},     {2, 0x08, "eop", 3},      {0, 0x0C, "eop", 3}, {1, 0x04, "errors", 4},
      {0, 0x01, "errors", 4},   {5, 0x80, "errors", 4},   {0, 0x10, "errors", 4},
  };
  for (const Case& c : cases) {
    Use({UsbRecord(c.index, c.flags, 0x69)});
    EXPECT_STREQ(NameOf(0), c.name) << int{c.flags};
    EXPECT_EQ(ClassOf(0), c.cls) << int{c.flags};
  }
  const std::array<const char*, 5> keywords = {"BUSRESET", "GAP", "SYNC", "EOP", "ERRORS"};
  for (std::size_t i = 0; i < keywords.size(); ++i) EXPECT_STREQ(kUsbPacketClassKeywords[i], keywords[i]);
}

// The bytes after the PID bear the packet's name but match no class.
TEST_F(UsbTest, PacketBytesAreNamedByTheirPid) {
  // The PID is found by stepping back index - 1 records: the byte 0x34 at index 3 goes back two,
  // to 0x69, and is named #in. In the second packet 0x69 and 0xA5 would be PIDs by value, but as
  // bytes 2 and 3 they take the name #data0 and no class.
  Use({UsbRecord(0, 0, 0x80), UsbRecord(1, 0, 0x69), UsbRecord(2, 0, 0x12), UsbRecord(3, 0, 0x34),
       UsbRecord(0, 0x08, 0), UsbRecord(0, 0, 0x80), UsbRecord(1, 0, 0xC3), UsbRecord(2, 0, 0x69),
       UsbRecord(3, 0, 0xA5), UsbRecord(0, 0x08, 0)});
  const char* const names[] = {"sync", "#in", "#in", "#in", "eop", "sync", "#data0", "#data0", "#data0", "eop"};
  const int classes[] = {2, 8, -1, -1, 3, 2, 14, -1, -1, 3};
  for (std::size_t i = 0; i < records_.size(); ++i) {
    EXPECT_STREQ(NameOf(i), names[i]) << i;
    EXPECT_EQ(ClassOf(i), classes[i]) << i;
  }
}

// A byte index that points before the first record of the buffer, or a
// record outside the buffer, finds no PID: "#other", never a read outside.
TEST_F(UsbTest, PidBeforeTheBufferIsNotRead) {
  // Index 4 at record 0 would put the PID at record -3, and index 255 at record 1 would put it at
  // -253. Index 2 at record 3 reaches record 2, which is inside the buffer and gives #ack.
  Use({UsbRecord(4, 0, 0x12), UsbRecord(255, 0, 0x34), UsbRecord(1, 0, 0xD2), UsbRecord(2, 0, 0x55)});
  EXPECT_STREQ(NameOf(0), "#other");
  EXPECT_STREQ(NameOf(1), "#other");
  EXPECT_STREQ(NameOf(2), "#ack");
  EXPECT_STREQ(NameOf(3), "#ack");
  // This record lies outside the vector, so its index says nothing about neighbouring memory and
  // must not be used to step back.
  const UsbRecord alone(2, 0, 0x55);
  EXPECT_STREQ(PROTO_UsbPacketName(&state_, alone.bytes, nullptr), "#other");
  EXPECT_STREQ(PROTO_UsbPacketName(nullptr, alone.bytes, nullptr), "#other");
  // A PID record names itself without any buffer.
  const UsbRecord pid(1, 0, 0x1E);
  EXPECT_STREQ(PROTO_UsbPacketName(nullptr, pid.bytes, nullptr), "#stall");
}

TEST_F(UsbTest, MatchWithoutConfigurationMatchesNothing) {
  Use({UsbRecord(1, 0, 0x69)});
  EXPECT_EQ(PROTO_UsbMatchPacket(&state_, &records_[0], nullptr), 0);
}

TEST(ProtoUsb, ByteValuesByPosition) {
  struct Case {
    std::int32_t positions[3];
    std::uint8_t index;
    std::uint8_t flags;
    std::uint32_t mask;
    int slot;  // the value slot filled, -1 none
  };
  // The mask has one bit per filled slot: with positions 1, 4 and 7, byte 4 gives 2 and byte 7
  // gives 4. When a position is repeated only its first slot is filled, so 5, 5, 5 gives 1. A
  // position of -1 selects nothing, while 0 is a real position. Records flagged 0x08 or 0x20 give
  // no value even if the index fits.
  const Case cases[] = {
      {{2, 2, -1}, 2, 0, 1, 0},    {{2, 2, -1}, 3, 0, 0, -1},  {{0, -1, -1}, 0, 0, 1, 0},
      {{-1, -1, -1}, 0, 0, 0, -1}, {{1, 4, 7}, 4, 0, 2, 1},    {{1, 4, 7}, 7, 0, 4, 2},
      {{1, 4, 7}, 4, 0x08, 0, -1}, {{1, 4, 7}, 1, 0x20, 0, -1}, {{5, 5, 5}, 5, 0, 1, 0},
  };
  for (const Case& c : cases) {
    const std::int32_t config[4] = {0, c.positions[0], c.positions[1], c.positions[2]};
    UsbRecord r(c.index, c.flags, 0xB7);
    // Three distinct start values reveal a write to the wrong slot. Slots that are not filled keep
    // their old contents, so a caller has to go by the returned mask.
    std::uint32_t values[3] = {0x1111, 0x2222, 0x3333};
    EXPECT_EQ(PROTO_UsbByteValues(nullptr, r.bytes, const_cast<std::int32_t*>(config), values), c.mask)
        << int{c.index};
    const std::uint32_t before[3] = {0x1111, 0x2222, 0x3333};
    for (int slot = 0; slot < 3; ++slot)
      EXPECT_EQ(values[slot], slot == c.slot ? 0xB7u : before[slot]) << int{c.index} << " slot " << slot;
  }
}

// ---- I2C ------------------------------------------------------------------------------------

TEST(ProtoI2c, MatchByteComparesTheLowEightBitsOfDataBytes) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t value;
    std::int32_t search;
    std::int32_t match;
  };
  // Both sides are cut to eight bits: 0x341 matches 0x41, 0x00 matches 0x100, and -1 finds 0xFF.
  // Kinds 13 and 15 can match; 2, 3 and 14 are refused even when the byte is equal.
  const Case cases[] = {
      {13, 0x41, 0x141, 1}, {15, 0x41, 0x141, 1}, {2, 0x41, 0x141, 0},   {3, 0x41, 0x141, 0},
      {13, 0x42, 0x141, 0}, {13, 0x341, 0x41, 1}, {15, 0x00, 0x100, 1}, {14, 0x41, 0x41, 0},
      {13, 0xFF, -1, 1},
  };
  for (const Case& c : cases) {
    std::uint8_t record[kI2cRecordSize] = {};
    record[kI2cKindOffset] = c.kind;
    // Copied with memcpy because the record is a plain byte array, where the value's offset need
    // not be aligned for a 32-bit access.
    std::memcpy(record + kI2cValueOffset, &c.value, sizeof c.value);
    const std::int32_t config[1] = {c.search};
    EXPECT_EQ(PROTO_I2cMatchByte(nullptr, record, const_cast<std::int32_t*>(config)), c.match)
        << int{c.kind} << " " << c.value << " " << c.search;
  }
  std::uint8_t record[kI2cRecordSize] = {};
  // The kind is one that can match, so the 0 comes from the absent configuration and not from the
  // record.
  record[kI2cKindOffset] = kI2cDataAck;
  EXPECT_EQ(PROTO_I2cMatchByte(nullptr, record, nullptr), 0);
}

}  // namespace
