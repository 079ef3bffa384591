// The ORTI reader: the item table of a description, and the keys of files it
// refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "rtos/orti.h"

namespace {

// The tests address items by fixed index, so a declaration, element or object added here shifts
// the numbers they expect. The text mixes the accepted forms on purpose: quoted and bare numbers,
// an element with a reference (`"idle" : idle`), a `//` inside a string, and blocks closed with
// and without a semicolon.
const char kSample[] = R"(VERSION {
  KOIL = "2.1";
  OSSEMANTICS = "ORTI", "2.1";
};
IMPLEMENTATION kvn_rr {
  OS {
    TOTRACE ENUM UINT8 [
      "NO_TASK" = "0",
      "idle" : idle = "0x10",
      "producer" = 0x20
    ] RUNNINGTASK, "Running Task";
    CTYPE "unsigned int" TICKS;
    STRING VENDOR;
  }, "the kernel";
  TASK {
    ENUM "int" [ "READY" = 0, "RUNNING" = 1 ] STATE, "state";
    UINT32 PRIORITY;
  };
  STACK { ADDRESS BASEADDRESS; UINT32 SIZE; };
}
OS os { RUNNINGTASK = "rr_current"; VENDOR = "korvane // not a comment"; TICKS = "rr_ticks"; }
/* a comment
   over two lines */ TASK idle { STATE = "idle_state"; PRIORITY = 3; };
TASK producer { PRIORITY = "2" ; }  // a comment at the end
)";

// Holds the warnings of the latest Parse only, since each call empties it first.
std::vector<std::string> g_warnings;

OrtiError Parse(const std::string& text) {
  g_warnings.clear();
  return ORTI_Parse(ORTI_TextSource(text), [](const std::string& w) { g_warnings.push_back(w); });
}

// A null item is recorded as a non-fatal failure and replaced by an empty item, so the caller can
// go on comparing fields without a crash. The fallback is static because a reference to it leaves
// the function.
const OrtiItem& At(std::int32_t index) {
  const OrtiItem* item = ORTI_Item(index);
  EXPECT_NE(item, nullptr) << index;
  static const OrtiItem empty;
  return item ? *item : empty;
}

// The item table is reached through free functions and outlives a test body, so it is reset after
// each test, even one that an ASSERT ended early.
class OrtiReaderTest : public ::testing::Test {
 protected:
  void TearDown() override { ORTI_Reset(); }
};

TEST_F(OrtiReaderTest, KeepsKindsDeclarationsElementsAndObjectsInFileOrder) {
  const OrtiError e = Parse(kSample);
  ASSERT_FALSE(e) << e.key << " " << e.argument;
  // The kind OS is the first item, behind the reserved ones.
  EXPECT_EQ(ORTI_Item(11), nullptr);
  const OrtiItem& os = At(12);
  EXPECT_EQ(os.kind, OrtiKind::ObjectKind);
  EXPECT_STREQ(os.name, "OS");
  // The enumeration: three elements and the empty end element, base UINT8.
  struct Element {
    const char* name;
    const char* text;
    const char* ref;
  };
  // A quoted value keeps its opening quote and loses the closing one, while a bare value is stored
  // as written: `"0x10"` becomes `"0x10` without the last quote, and 0x20 stays 0x20. The quote
  // thus tells the two forms apart.
  const Element elements[] = {{"NO_TASK", "\"0", ""}, {"idle", "\"0x10", "idle"}, {"producer", "0x20", ""}};
  for (int i = 0; i < 3; ++i) {
    const OrtiItem& el = At(13 + i);
    EXPECT_EQ(el.kind, OrtiKind::EnumElement) << i;
    EXPECT_STREQ(el.name, elements[i].name) << i;
    EXPECT_STREQ(el.text, elements[i].text) << i;
    EXPECT_STREQ(el.objectRef, elements[i].ref) << i;
    EXPECT_EQ(el.link, kOrtiUint8) << i;
  }
  EXPECT_EQ(At(16).kind, OrtiKind::EnumElement);
  EXPECT_STREQ(At(16).name, "");
  const OrtiItem& running = At(17);
  EXPECT_EQ(running.kind, OrtiKind::AttributeDecl);
  EXPECT_STREQ(running.name, "RUNNINGTASK");
  EXPECT_STREQ(running.text, "Running Task");
  // Elements are stored ahead of the declaration that owns them: 13 to 15 are the values, 16 the
  // end element, 17 the declaration linking back to 13.
  EXPECT_EQ(running.link, 13);  // the first element
  EXPECT_EQ(running.width, 12u);  // the description is longer than "producer"
  const OrtiItem& ticks = At(18);
  EXPECT_STREQ(ticks.name, "TICKS");
  // TICKS has no description in the sample, so its name stands in as the text.
  EXPECT_STREQ(ticks.text, "TICKS");
  EXPECT_EQ(ticks.link, kOrtiCType);
  EXPECT_EQ(ticks.width, 10u);
  // Item 19 follows TICKS directly, as a STRING declaration adds no elements. Its width comes from
  // a value read later, in the OS object: 24 characters, without the stored opening quote.
  const std::int32_t vendor = ORTI_FindDeclaration(12, "VENDOR");
  ASSERT_EQ(vendor, 19);
  // A STRING column grows to its longest value.
  EXPECT_EQ(At(vendor).width, std::strlen("korvane // not a comment"));

  const std::int32_t task = ORTI_FindKind("TASK");
  ASSERT_NE(task, 0);
  const std::int32_t state = ORTI_FindDeclaration(task, "STATE");
  ASSERT_NE(state, 0);
  // A string base is skipped: base code 0.
  EXPECT_EQ(At(At(state).link).link, kOrtiCType);
  EXPECT_EQ(At(ORTI_FindDeclaration(task, "PRIORITY")).width, 10u);
  // The search stays within one kind: RUNNINGTASK belongs to OS, so asking TASK for it gives 0,
  // the "not found" result.
  EXPECT_EQ(ORTI_FindDeclaration(task, "RUNNINGTASK"), 0);

  // Objects follow their kind; the values their declarations.
  std::int32_t osObject = 0;
  // The scan starts at 12 because At reports a failure for the reserved indexes below. The
  // comparison is case-sensitive, which keeps the object "os" apart from the kind "OS".
  for (std::int32_t i = 12; i < ORTI_ItemCount(); ++i)
    if (At(i).kind == OrtiKind::Object && std::strcmp(At(i).name, "os") == 0) osObject = i;
  ASSERT_NE(osObject, 0);
  EXPECT_EQ(At(osObject).link, 12);
  EXPECT_EQ(At(osObject + 1).kind, OrtiKind::AttributeValue);
  EXPECT_EQ(At(osObject + 1).link, 17);
  EXPECT_STREQ(At(osObject + 1).text, "\"rr_current");
  // Values keep the order of the object, not of the declarations: VENDOR comes before TICKS here
  // although TICKS was declared first.
  EXPECT_STREQ(At(osObject + 2).text, "\"korvane // not a comment");
  EXPECT_STREQ(At(osObject + 3).text, "\"rr_ticks");
  // The comment between the objects is gone; the bare number has no quote.
  EXPECT_STREQ(At(osObject + 4).name, "idle");
  EXPECT_STREQ(At(osObject + 6).text, "3");
  EXPECT_STREQ(At(osObject + 7).name, "producer");
  EXPECT_STREQ(At(osObject + 8).text, "\"2");
  // The count is one past the last index, reserved items included: the last value sits at osObject
  // + 8.
  EXPECT_EQ(ORTI_ItemCount(), osObject + 9);
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(OrtiReaderTest, AddsOneDisplayCommandPerKind) {
  ASSERT_FALSE(Parse(kSample));
  const CommandEntry* rows = ORTI_BuildCommands();
  std::string got;
  // The row list ends at an entry whose flags are 0. Each row's value is the item index of its
  // kind, hence 12 for OS.
  for (const CommandEntry* r = rows; r->flags != 0; ++r)
    got += std::string(r->shortName) + "/" + r->label + "=" + std::to_string(r->value) + ";";
  EXPECT_EQ(got, "DOS/DOS=12;DTASK/DTASK=" + std::to_string(ORTI_FindKind("TASK")) + ";DSTACK/DSTACK=" +
                     std::to_string(ORTI_FindKind("STACK")) + ";");
}

TEST_F(OrtiReaderTest, RefusedFilesGiveTheirKey) {
  const std::string impl = "IMPLEMENTATION x {\n  OS { UINT8 RUNNINGTASK; };\n}\n";
  struct Case {
    const char* what;
    std::string text;
    const char* key;
    const char* argument;
  } cases[] = {
      {"empty", "", "!!ORTI file contains no statements", ""},
      {"only comments", "/* nothing */\n// here\n", "!!ORTI file contains no statements", ""},
      {"OS first", "OS os { };\n", "!!First ORTI statement is not IMPLEMENTATION", ""},
      {"VERSION then TASK", "VERSION { KOIL = \"2\"; }\nTASK t { };\n",
       "!!First ORTI statement is not IMPLEMENTATION", ""},
      {"lower-case keyword", "implementation x { }\n", "!!First ORTI statement is not IMPLEMENTATION", ""},
      {"end inside IMPLEMENTATION", "IMPLEMENTATION x {\n OS {\n", "#emu_ortiend", ""},
      {"unterminated string", impl + "OS os { RUNNINGTASK = \"rr_current; }\n", "#emu_ortiend", ""},
      {"unterminated ENUM", "IMPLEMENTATION x { OS { ENUM [ \"a\" = 1,", "#emu_ortiend", ""},
      {"undeclared kind", impl + "\nTASK t { };\n", "#emu_ortisynt", "5"},
      {"undeclared attribute", impl + "OS os {\n  STATE = \"1\"; }\n", "#emu_ortisynt", "5"},
      {"keyword with another case", impl + "OS os { runningtask = \"1\"; }\n", "#emu_ortisynt", "4"},
      {"type as a string", "IMPLEMENTATION x {\n OS { \"UINT8\" RUNNINGTASK; };\n}\n", "#emu_ortisynt", "2"},
      {"declaration without ;", "IMPLEMENTATION x { OS { UINT8 A } }", "#emu_ortisynt", "1"},
      {"element without value", "IMPLEMENTATION x { OS { ENUM [ \"a\" ] A; }; }", "#emu_ortisynt", "1"},
      {"value that is a character", impl + "OS os { RUNNINGTASK = -1; }\n", "#emu_ortisynt", "4"},
  };
  // No reset happens between the cases, so from the second on each parse follows a refused one.
  for (const Case& c : cases) {
    const OrtiError e = Parse(c.text);
    EXPECT_EQ(e.cause, OrtiError::Cause::Key) << c.what;
    EXPECT_EQ(e.key, c.key) << c.what;
    EXPECT_EQ(e.argument, c.argument) << c.what;
  }
}

TEST_F(OrtiReaderTest, AcceptsPrefixedKeywordsAsPlainNamesAndStringBases) {
  // RUNNINGTASK with a prefix is an ordinary attribute; a string as the
  // base of an ENUM is skipped.
  const OrtiError e = Parse(
      "IMPLEMENTATION x { OS { UINT8 vRUNNINGTASK; ENUM \"unsigned\" [ \"A\" = 1 ] MODE; }; }\n"
      "OS os { vRUNNINGTASK = \"1\"; MODE = \"1\"; }\n");
  ASSERT_FALSE(e) << e.key;
  EXPECT_EQ(ORTI_FindDeclaration(12, "vRUNNINGTASK"), 13);
  // Item 14 is the element "A", right behind the declaration at 13.
  EXPECT_EQ(At(14).link, kOrtiCType);
}

TEST_F(OrtiReaderTest, LongLinesAndLongStringsWarnAndGoOn) {
  std::string text = "IMPLEMENTATION x { OS { UINT8 A; }; }\n";
  text += std::string(20000, ' ') + "\n";
  text += "OS os { A = \"" + std::string(20000, '1') + "\"; }\n";
  ASSERT_FALSE(Parse(text));
  ASSERT_EQ(g_warnings.size(), 2u);
  EXPECT_EQ(g_warnings[0], "!!Line 2 too long - ignored.");
  // A string on one overlong line goes with its line.
  EXPECT_EQ(g_warnings[1], "!!Line 3 too long - ignored.");

  // A string that spans lines is cut at the token's size.
  std::string spanning = "IMPLEMENTATION x { OS { UINT8 A; }; }\nOS os { A = \"";
  for (int i = 0; i < 4; ++i) spanning += std::string(5000, '2') + "\n";
  spanning += "\"; }\n";
  ASSERT_FALSE(Parse(spanning));
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "!!Expression in line 5 too long - truncated.");
  // 12 is the kind, 13 the declaration of A, 14 the object and 15 its value.
  const OrtiItem& value = At(15);
  EXPECT_EQ(value.kind, OrtiKind::AttributeValue);
  EXPECT_EQ(std::strlen(value.text), 16381u);
}

}  // namespace
