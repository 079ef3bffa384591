// Signal lists: the rows each list kind offers, words, groups and module
// groups expanded in order, the special signals, and the caller's array
// bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/kvn_test.h"
#include "tests/trace/column_fixture.h"
#include "trace/items/channels.h"
#include "trace/items/itemtable.h"
#include "trace/items/signallist.h"

namespace {

// The modules a case is read with.
enum class Setup { kNone, kPort, kPortExt, kProbe, kIntegrator, kJaxtel };

void Configure(Setup setup) {
  ItemConfig& c = ANA_ItemConfig();
  // The configuration starts from defaults each time, so nothing of an earlier setup remains. The
  // columns are built from it at the end, and the Integrator table needs the pod mask first; a
  // flag set after those calls would not be seen by them.
  c = ItemConfig{};
  switch (setup) {
    case Setup::kNone:
      break;
    case Setup::kPort:  // the port analyzer's own channels "p.0" to "p.511"
      c.variantFlags = 0x10;
      c.portAnalyzer = true;
      break;
    case Setup::kPortExt:  // the port analyzer's inputs "x.00" to "x.63" with their bit groups
      c.variantFlags = 0x40;
      c.portAnalyzer = true;
      break;
    case Setup::kProbe:
      c.probe = true;
      break;
    case Setup::kIntegrator:
      c.integrator = true;
      c.integratorPods = 0x3F3F;
      ANA_BuildIntegratorTable();
      break;
    case Setup::kJaxtel:
      c.jaxtel = true;
      break;
  }
  ANA_SetupListColumns();
}

struct ParseResult {
  std::string error;  // the message key, empty when the list was read
  // It stays -1 if the parser gives up with an error. That differs from 0, which means that the
  // text was read and named no signal.
  int count = -1;
  std::vector<std::int32_t> channels;
};

// CBF_TryCall takes a plain function and one untyped argument. The lambda can therefore capture
// nothing, and its inputs and result travel through this struct.
struct ParseRun {
  int kind;
  std::vector<std::int32_t>* array;
  int count;
};

// One call of the parser over the text, into an array of that capacity.
ParseResult ParseOnce(int kind, const char* text, std::size_t capacity = 64) {
  // No list in these tests contains -7, so a slot that still holds it was not written.
  std::vector<std::int32_t> array(capacity, -7);
  ParseRun run{kind, &array, -1};
  // The execution mode is shared state. It is saved here and put back after the call, also when
  // the parser stopped with an error, because CBF_TryCall returns in both cases.
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  CBF_ResetParseStack();
  CBF_SetParseText(text);
  const int ok = CBF_TryCall(
      [](void* argument) {
        auto* r = static_cast<ParseRun*>(argument);
        r->count = ANA_ParseSignalList(r->kind, *r->array);
      },
      &run);
  CBF_SetExecutionMode(mode);
  ParseResult result;
  if (!ok) result.error = std::string(WIN_MessageHelpKey());
  result.count = run.count;
  // The sign is tested before the cast, since -1 as an unsigned size would run far past the array.
  // After an error nothing is copied, and the check below then covers the whole array.
  for (std::size_t k = 0; run.count > 0 && k < static_cast<std::size_t>(run.count); ++k)
    result.channels.push_back(array[k]);
  // Nothing is written behind what the call reports.
  for (std::size_t k = run.count > 0 ? static_cast<std::size_t>(run.count) : 0; k < array.size(); ++k)
    EXPECT_EQ(array[k], -7) << text << " wrote slot " << k;
  return result;
}

// Both ends are included, so Range(0, 63) has 64 entries.
std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> out;
  for (std::int32_t n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// The numbers are deliberately unsorted, so a parser that sorted them or walked a bit mask would
// fail. The lists have no end marker here, because they are also compared with results;
// DefineNames appends the -1.
const std::vector<std::int32_t> kTwelve = {11, 3, 7, 0, 1, 2, 30, 29, 28, 9, 8, 63};
const std::vector<std::int32_t> kFour = {5, 4, 6, 100};

class SignalListTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    ANA_ItemConfig() = ItemConfig{};
    // User words and groups are kept outside the fixture, like the item configuration. They are
    // cleared on both sides of a test so that names from another test cannot satisfy a lookup
    // here.
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
  }
  void TearDown() override {
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
    ANA_ItemConfig() = ItemConfig{};
    KvnTest::TearDown();
  }
  // The user names every case can use: a word of 12 channels, one of 4,
  // and a group of the 4-channel word and two channels.
  void DefineNames() {
    // A word's list ends with -1 and a group's with a null pointer. The group refers to the item
    // of the word w4, so that word must be defined and looked up first. It is defined as "w4" and
    // found as "W.W4".
    std::vector<std::int32_t> list = kTwelve;
    list.push_back(-1);
    ASSERT_TRUE(NAME_DefineWord("w12", list.data()));
    list = kFour;
    list.push_back(-1);
    ASSERT_TRUE(NAME_DefineWord("w4", list.data()));
    const ListItem* word = NAME_Lookup("W.W4");
    ASSERT_NE(word, nullptr);
    const ListItem* items[] = {word, &channelA_, &channelB_, nullptr};
    ASSERT_TRUE(NAME_DefineGroup("mix", items));
  }
  // The group keeps the addresses of these items and not copies, as a later test compares them.
  // They are members so that they outlive the group, which TearDown deletes.
  ListItem channelA_ = MakeChannel("x.40", 40);
  ListItem channelB_ = MakeChannel("x.2", 2);
};

struct SignalCase {
  const char* what;
  Setup setup;
  // The kind selects which rows the parser offers. The cases use 0 to 4 for the port analyzer, 17
  // and 18 for the Integrator, 32 to 34 for the Probe, and 65 and 66 for Jaxtel.
  int kind;
  const char* text;
  // A number has a meaning only together with its kind: 0x10003 is channel A3 of the Integrator
  // under kind 17 and CLOCK under kind 34. Integrator pods take 16 numbers each, so group B is
  // 0x10010 to 0x1001F. SOC channels start at 32, which makes S.12 channel 44.
  std::vector<std::int32_t> channels;
  // The two keys tell different things: "##cbf_invcomm" means that the name is not offered at all,
  // "##cbf_lockcomm" that the row exists but cannot be used with this kind or setup. An empty
  // string expects success.
  const char* error = "";
};

class SignalCaseTest : public SignalListTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalCaseTest, ChannelsOrError) {
  const SignalCase& c = GetParam();
  // The names are defined after the tables have been set up for the case. Channels and count are
  // compared only where no error is expected, so the empty lists in the error rows say nothing.
  Configure(c.setup);
  DefineNames();
  const ParseResult r = ParseOnce(c.kind, c.text);
  EXPECT_EQ(r.error, c.error) << c.what;
  if (*c.error == '\0') {
    EXPECT_EQ(r.channels, c.channels) << c.what;
    EXPECT_EQ(r.count, static_cast<int>(c.channels.size())) << c.what;
  }
}

// The first list is taken by value, so appending to it leaves constants such as kFour unchanged.
std::vector<std::int32_t> Concat(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The rows come in pairs around a boundary. X.32 is read with kind 0 but X.31 is not, while kind 1
// starts at X.00. The bit group X.8--15 expands to eight channels with kind 1 and is locked with
// kind 2, which still takes the single input X.15. The same applies to missing modules: P.5 is
// channel 5 with a port analyzer and locked without one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalCaseTest,
    ::testing::Values(
        SignalCase{"an empty line appends nothing", Setup::kPort, 0, "", {}},
        SignalCase{"blanks only", Setup::kPort, 0, "   ", {}},
        SignalCase{"a word of 12 channels in list order", Setup::kPort, 0, "W.W12", kTwelve},
        SignalCase{"the word by its long keyword", Setup::kPort, 1, "WORD.W12", kTwelve},
        SignalCase{"a group: the word's channels, then the two channels", Setup::kProbe, 32, "G.MIX",
                   Concat(kFour, {40, 2})},
        SignalCase{"a prefix without name appends nothing", Setup::kPort, 0, "W.", {}},
        SignalCase{"an unknown word", Setup::kPort, 0, "W.W13", {}, "##cbf_invcomm"},
        SignalCase{"an unknown group", Setup::kPort, 0, "G.NOPE", {}, "##cbf_invcomm"},
        SignalCase{"an unknown prefix", Setup::kPort, 0, "Q.1", {}, "##cbf_invcomm"},
        // Port analyzer.
        SignalCase{"a port channel", Setup::kPort, 0, "P.5", {5}},
        SignalCase{"kind 3: a single port channel is accepted", Setup::kPort, 3, "P.511", {511}},
        SignalCase{"kind 3 hides the user words", Setup::kPort, 3, "W.W12", {}, "##cbf_invcomm"},
        SignalCase{"kind 3 hides eXt", Setup::kPortExt, 3, "X.40", {}, "##cbf_invcomm"},
        SignalCase{"kind 2 locks the user words", Setup::kPort, 2, "G.MIX", {}, "##cbf_lockcomm"},
        SignalCase{"kind 2 offers TRIGGER", Setup::kPort, 2, "TRIGGER", {0x10000}},
        SignalCase{"kind 0 has no TRIGGER", Setup::kPort, 0, "TRIGGER", {}, "##cbf_invcomm"},
        SignalCase{"kind 0: eXt inputs from x.32 on", Setup::kPortExt, 0, "X.32", {32}},
        SignalCase{"kind 0: eXt inputs below x.32 are no names", Setup::kPortExt, 0, "X.31", {}, "##cbf_invcomm"},
        SignalCase{"kind 1: every eXt input", Setup::kPortExt, 1, "X.00", {0}},
        SignalCase{"kind 1: an eXt bit group gives its bits", Setup::kPortExt, 1, "X.8--15", Range(8, 15)},
        SignalCase{"kind 2 locks the eXt bit groups", Setup::kPortExt, 2, "X.8--15", {}, "##cbf_lockcomm"},
        SignalCase{"kind 2: a single eXt input", Setup::kPortExt, 2, "X.15", {15}},
        SignalCase{"kind 4 shows eXt locked", Setup::kPortExt, 4, "X.40", {}, "##cbf_lockcomm"},
        SignalCase{"kind 4: the user words", Setup::kPort, 4, "W.W4", kFour},
        SignalCase{"without a port analyzer PORT is locked", Setup::kNone, 0, "P.5", {}, "##cbf_lockcomm"},
        SignalCase{"without port analyzer or Probe eXt is locked", Setup::kNone, 1, "X.5", {}, "##cbf_lockcomm"},
        SignalCase{"the port kinds have no SOC", Setup::kProbe, 1, "S.3", {}, "##cbf_invcomm"},
        // Integrator.
        SignalCase{"an Integrator channel", Setup::kIntegrator, 17, "I.A3", {0x10003}},
        SignalCase{"an Integrator pod group gives its 16 channels", Setup::kIntegrator, 17, "I.B",
                   Range(0x10010, 0x1001F)},
        SignalCase{"an Integrator pod clock", Setup::kIntegrator, 18, "I.CLKJ", {0x10108}},
        SignalCase{"kind 18: BUSA of the Integrator", Setup::kIntegrator, 18, "BUSA", {0x20000}},
        SignalCase{"kind 18 locks the user words", Setup::kIntegrator, 18, "W.W4", {}, "##cbf_lockcomm"},
        SignalCase{"kind 17 hides PORT", Setup::kIntegrator, 17, "P.5", {}, "##cbf_invcomm"},
        SignalCase{"kind 17 has no BUSA", Setup::kIntegrator, 17, "BUSA", {}, "##cbf_invcomm"},
        SignalCase{"without an Integrator INTEGRATOR is locked", Setup::kProbe, 17, "I.A3", {}, "##cbf_lockcomm"},
        // Probe.
        SignalCase{"a SoC channel", Setup::kProbe, 32, "S.12", {44}},
        SignalCase{"kind 32 hides eXt", Setup::kProbe, 32, "X.5", {}, "##cbf_invcomm"},
        SignalCase{"kind 33: a Probe input", Setup::kProbe, 33, "X.5", {5}},
        SignalCase{"kind 34: TRIGGER", Setup::kProbe, 34, "TRIGGER", {0x10000}},
        SignalCase{"kind 34: ASYNC", Setup::kProbe, 34, "ASYNC", {0x10001}},
        SignalCase{"kind 34: BUSA of the Probe", Setup::kProbe, 34, "BUSA", {0x10002}},
        SignalCase{"kind 34: CLOCK", Setup::kProbe, 34, "CLOCK", {0x10003}},
        SignalCase{"kind 34 locks the user groups", Setup::kProbe, 34, "G.MIX", {}, "##cbf_lockcomm"},
        SignalCase{"without a Probe SOC is locked", Setup::kPort, 32, "S.12", {}, "##cbf_lockcomm"},
        // Jaxtel.
        SignalCase{"a Jaxtel channel", Setup::kJaxtel, 65, "JX.05", {5}},
        SignalCase{"the Jaxtel clock", Setup::kJaxtel, 66, "JAXTEL.CLK", {16}},
        SignalCase{"an analog Jaxtel channel is no signal", Setup::kJaxtel, 65, "JX.V0", {}, "##cbf_invcomm"},
        SignalCase{"kind 66 locks the user words", Setup::kJaxtel, 66, "W.W4", {}, "##cbf_lockcomm"},
        SignalCase{"without a Jaxtel JAXTEL is locked", Setup::kNone, 65, "JX.05", {}, "##cbf_lockcomm"}));

TEST_F(SignalListTest, CallersReadOneSpecificationPerCall) {
  Configure(Setup::kPort);
  DefineNames();
  std::vector<std::int32_t> array(16);
  std::vector<int> counts;
  std::vector<std::int32_t> all;
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  CBF_ResetParseStack();
  // The two blanks between P.7 and P.9 must not end the list early.
  CBF_SetParseText("W.W4 P.7  P.9");
  struct Run {
    std::vector<std::int32_t>* array;
    std::vector<int>* counts;
    std::vector<std::int32_t>* all;
  } run{&array, &counts, &all};
  ASSERT_EQ(CBF_TryCall(
                [](void* argument) {
                  auto* r = static_cast<Run*>(argument);
                  // Each call reads one specification, writes from slot 0 again and leaves the
                  // parse position behind it. The channels therefore have to be copied out before
                  // the next call. The calls return 4, 1, 1 and then 0 at the end of the text,
                  // which stops the loop.
                  for (int n; (n = ANA_ParseSignalList(1, *r->array)) > 0;) {
                    r->counts->push_back(n);
                    r->all->insert(r->all->end(), r->array->begin(), r->array->begin() + n);
                  }
                },
                &run),
            1);
  CBF_SetExecutionMode(mode);
  EXPECT_EQ(counts, (std::vector<int>{4, 1, 1}));
  EXPECT_EQ(all, Concat(kFour, {7, 9}));
}

// Kinds 2 and 3 take single signals: the group rows of the Port and eXt
// tables are locked for them, and unlocked again for the other kinds.
TEST_F(SignalListTest, SingleSignalKindsLockTheModuleGroups) {
  Configure(Setup::kPortExt);
  auto lockedRows = [] {
    std::vector<int> rows;
    const CommandEntry* table = ANA_ChannelKeywordTable(kTopExt);
    // The table ends with a row whose flags are 0, so every real row needs at least one flag.
    for (int k = 0; table[k].flags != 0; ++k)
      if (table[k].flags & kCmdLocked) rows.push_back(k);
    return rows;
  };
  // The locks are set by the call itself, even for an empty text. They stay in the shared table
  // until a call with another kind changes them, which is why the order of these calls matters:
  // kind 3 locks the rows, kind 1 frees them, kind 2 locks them again.
  EXPECT_EQ(ParseOnce(3, "").count, 0);
  EXPECT_EQ(lockedRows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // the seven bit groups
  EXPECT_EQ(ParseOnce(1, "").count, 0);
  EXPECT_EQ(lockedRows(), std::vector<int>{});
  EXPECT_EQ(ParseOnce(2, "X.0--31").error, "##cbf_lockcomm");
  EXPECT_EQ(ParseOnce(1, "X.0--31").channels, Range(0, 31));
}

// The array's size bounds every specification: one that does not fit is
// refused whole, and nothing is written beyond the array (the array is a
// heap block of exactly that size, so the sanitizer build sees any overrun).
TEST_F(SignalListTest, SpecificationLargerThanTheArrayIsRefused) {
  Configure(Setup::kProbe);
  std::vector<std::int32_t> wide = Range(0, 63);
  wide.push_back(-1);
  ASSERT_TRUE(NAME_DefineWord("w64", wide.data()));
  const ListItem* word = NAME_Lookup("W.W64");
  ASSERT_NE(word, nullptr);
  // The group holds the 64-channel word three times and one channel more, 3 * 64 + 1 = 193 in all.
  // Repeated items are expanded each time and not merged.
  const ListItem* items[] = {word, word, word, &channelA_, nullptr};
  ASSERT_TRUE(NAME_DefineGroup("big", items));

  struct Bound {
    const char* text;
    std::size_t capacity;
    int count;
    const char* error;
  };
  // Each limit is tried at the exact size and one below. With 192 slots the three words would fit
  // and only the last channel does not, yet the slots must all be untouched, so the size has to be
  // known before the first write. An empty text needs no slot and succeeds even with an array of
  // size 0.
  for (const Bound& b : {Bound{"G.BIG", 193, 193, ""}, Bound{"G.BIG", 192, -1, "##cbf_nomorearg"},
                         Bound{"G.BIG", 8, -1, "##cbf_nomorearg"}, Bound{"W.W64", 64, 64, ""},
                         Bound{"W.W64", 63, -1, "##cbf_nomorearg"}, Bound{"S.0", 1, 1, ""},
                         Bound{"S.0", 0, -1, "##cbf_nomorearg"}, Bound{"", 0, 0, ""}}) {
    const ParseResult r = ParseOnce(32, b.text, b.capacity);
    EXPECT_EQ(r.error, b.error) << b.text << " into " << b.capacity;
    EXPECT_EQ(r.count, b.count) << b.text << " into " << b.capacity;
  }
}

// The readers of the timing-analyser compiler.
TEST_F(SignalListTest, IntegratorChannelByNameQuietOrNot) {
  Configure(Setup::kIntegrator);
  struct Find {
    const char* text;
    int mode;
    std::int32_t channel;
    const char* error;
    std::size_t cursor;  // where the parse stands afterwards
  };
  // "A3 rest" leaves the cursor at 3, behind the name and its blank. "A" alone is consumed but
  // gives -1, as a pod without a number is no channel. An unknown name gives -1 in quiet mode with
  // the cursor still at 0, so another reader can try the same text; otherwise it is an error. O15
  // is 0x100DF, that is 13 * 16 + 15.
  for (const Find& f : {Find{"A3 rest", 0, 0x10003, "", 3}, Find{"O15", kFindChannelQuiet, 0x100DF, "", 3},
                        Find{"A", 0, -1, "", 1}, Find{"ZZ", kFindChannelQuiet, -1, "", 0},
                        Find{"", kFindChannelQuiet, -1, "", 0}, Find{"ZZ", 0, 0, "##cbf_invcomm", 0},
                        Find{"", 0, 0, "##cbf_invcomm", 0}}) {
    struct Run {
      int mode;
      std::int32_t channel;
    } run{f.mode, 0};
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    CBF_ResetParseStack();
    CBF_SetParseText(f.text);
    const int ok = CBF_TryCall(
        [](void* argument) {
          auto* r = static_cast<Run*>(argument);
          r->channel = ANA_FindIntegratorChannel(r->mode);
        },
        &run);
    CBF_SetExecutionMode(mode);
    // The message key is read only after a failed call. For such rows the comparison ends here, so
    // their channel and cursor values are not used.
    EXPECT_EQ(ok ? std::string() : std::string(WIN_MessageHelpKey()), f.error) << f.text;
    if (!ok) continue;
    EXPECT_EQ(run.channel, f.channel) << f.text;
    EXPECT_EQ(CBF_ParseCursor(), f.cursor) << f.text;
  }
  // A null entry means that the module does not have this reader: the Integrator has no readExt
  // and the Probe no findChannel. Code using the table has to allow for that.
  const SignalNameServices& integrator = ANA_IntegratorNameServices();
  EXPECT_EQ(integrator.findChannel, &ANA_FindIntegratorChannel);
  EXPECT_EQ(integrator.asGroups, &NAME_IntegratorAsGroups);
  EXPECT_EQ(integrator.readExt, nullptr);
  const SignalNameServices& probe = ANA_ProbeNameServices();
  EXPECT_EQ(probe.readSoc, &ANA_ReadSocSignal);
  EXPECT_EQ(probe.asItems, &NAME_TablesAsItems);
  EXPECT_EQ(probe.findChannel, nullptr);
}

// With the tables read as group keywords (the compiler's mode) the
// readers still find their names.
TEST_F(SignalListTest, ProbeReadersInGroupMode) {
  Configure(Setup::kProbe);
  DefineNames();
  // This switches the shared name tables for everybody. They are switched back right after the
  // call and before the first ASSERT, which could leave the test and keep them in group mode.
  NAME_TablesAsGroups();
  struct Run {
    std::int32_t soc = 0, ext = 0;
    const std::int32_t* word = nullptr;
    const ListItem* const* group = nullptr;
  } run;
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  CBF_ResetParseStack();
  // The names stand without prefixes such as "S." or "W.", because each reader looks only in its
  // own table. The readers must be called in the order of the text: 12 is SOC channel 32 + 12 =
  // 44, while 63 is read as the eXt input of that number.
  CBF_SetParseText("12 63 W12 MIX");
  const int ok = CBF_TryCall(
      [](void* argument) {
        auto* r = static_cast<Run*>(argument);
        r->soc = ANA_ReadSocSignal();
        r->ext = ANA_ReadExtSignal();
        r->word = ANA_ReadWordSignal();
        r->group = ANA_ReadGroupSignal();
      },
      &run);
  CBF_SetExecutionMode(mode);
  NAME_TablesAsItems();
  ASSERT_EQ(ok, 1) << WIN_MessageHelpKey();
  EXPECT_EQ(run.soc, 44);
  EXPECT_EQ(run.ext, 63);
  ASSERT_NE(run.word, nullptr);
  EXPECT_EQ(run.word[0], 11);
  // The readers return the stored lists with their end markers: -1 behind the twelve channels of
  // the word, and a null pointer behind the three items of the group.
  EXPECT_EQ(run.word[12], -1);
  ASSERT_NE(run.group, nullptr);
  EXPECT_EQ(run.group[1], &channelA_);
  EXPECT_EQ(run.group[3], nullptr);
}

}  // namespace
