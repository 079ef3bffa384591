// The source search: the loading and search steps over the source files of
// the loaded programs, and the Data.GREP window that runs them in slices,
// shows the hits with their addresses and lists the code of a hit.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "symbols/symsource.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/element_layout.h"
#include "tests/views/views_fixture.h"
#include "views/dislist.h"
#include "core/cbf.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

struct SourceFile {
  std::string name;
  std::string text;
  // Source lines (from 1) that get a line record of 8 bytes, in order.
  std::vector<std::uint32_t> lines;
  bool onDisk = true;
};

class GrepTest : public ViewsTest {
 protected:
  // One program with the files; line records from 0x1000 on, 8 bytes each.
  void Load(const std::vector<SourceFile>& files) {
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::strcpy(p->programName, "grep");
    p->nameLength = 4;
    ModuleRecord* module = SYMLOAD_AddGlobalModule();
    const AccessWord access = SYMLOAD_DefaultProgramAccess();
    std::uint32_t at = 0x1000;
    for (const SourceFile& f : files) {
      const std::string path = tempDir_ + "/" + f.name;
      if (f.onDisk) std::ofstream(path, std::ios::binary) << f.text;
      SourceFileRecord t;
      t.kind = kSymKindRange;
      t.flags = kSymFlagsDefault;
      t.start = 0xFFFFFFFFu;
      t.parent = module;
      std::strncpy(t.translatedPath, path.c_str(), sizeof t.translatedPath - 1);
      SourceFileRecord* s = SYMLOAD_AddSourceFile(t, path.c_str(), static_cast<std::uint32_t>(path.size()));
      for (std::uint32_t line : f.lines) {
        LineRecordColumns r;
        r.start = at;
        r.end = at + 7;
        r.access = access;
        r.firstLine = r.lastLine = line;
        r.source = s;
        SYMLOAD_AddLine(r);
        at += 8;
      }
    }
    // As a load does: the sources' texts are loaded when first needed.
    SYMLOAD_BuildLineIndex(0);
    SYMLOAD_MergeNewProgram();
  }
  // Runs the loading and the search steps to the end as the window does.
  struct Found {
    std::vector<std::string> entries;  // "file" or "file:line"
    std::uint32_t hits = 0;
  };
  static Found Search(const std::string& text, std::uint32_t flags, const std::string& pattern = "",
                      std::uint32_t capacity = kGrepCapacity) {
    for (std::int32_t p = 0; (p = SYM_LoadNextSourceFile(p, pattern)) >= 0;) ++p;
    std::vector<SourceHit> table(capacity);
    std::uint32_t stored = 0;
    Found f;
    for (std::int32_t p = 0; p >= 0;)
      p = SYM_SearchSourceFile(p, pattern, text, flags, table.data(), &stored, capacity, &f.hits);
    for (std::uint32_t i = 0; i < stored; ++i) {
      std::string name = STR_Base(SYM_SourceHitFileName(table[i].file));
      if (table[i].line >= 0) name += ":" + std::to_string(table[i].line + 1);
      f.entries.push_back(name);
    }
    return f;
  }
  static std::string STR_Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::string RawLine(WindowRecord& w, int line) {
    const std::uint32_t* row = w.BufferStart() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth; ++i) s += static_cast<char>(row[i] & 0xFF);
    return s;
  }
};

const std::vector<SourceFile> kFiles = {
    {"main.c", "int count;\nint main(void) {\n  count = Count + 1;\n  return counter;\n}\n", {2, 3, 4}},
    {"util.C", "void step(void) {\r\n  count++;\r\n}", {1, 2}},
    // A file is searched through its line records: this one has one.
    {"notes.txt", "count of nothing\n", {1}},
};

TEST_F(GrepTest, SearchStepsFindWordsCaseAndFilePatterns) {
  Load(kFiles);
  struct Case {
    const char* text;
    std::uint32_t flags;
    const char* pattern;
    std::vector<std::string> entries;
    std::uint32_t hits;
  };
  const Case cases[] = {
      // Any case by default, one entry per line, a header per file.
      {"count", 0, "", {"main.c", "main.c:1", "main.c:3", "main.c:4", "notes.txt", "notes.txt:1", "util.C", "util.C:2"}, 5},
      // Word: not inside "counter"; Case: not "Count".
      {"count", kSourceSearchWord, "", {"main.c", "main.c:1", "main.c:3", "notes.txt", "notes.txt:1", "util.C", "util.C:2"}, 4},
      {"Count", kSourceSearchCase, "", {"main.c", "main.c:3"}, 1},
      {"count", kSourceSearchWord | kSourceSearchCase, "", {"main.c", "main.c:1", "main.c:3", "notes.txt", "notes.txt:1", "util.C", "util.C:2"}, 4},
      // "*" alone is all files; an extension pattern in any case.
      {"count", 0, "*.c", {"main.c", "main.c:1", "main.c:3", "main.c:4", "util.C", "util.C:2"}, 4},
      {"count", 0, "*", {"main.c", "main.c:1", "main.c:3", "main.c:4", "notes.txt", "notes.txt:1", "util.C", "util.C:2"}, 5},
      {"count", 0, "n?tes.*", {"notes.txt", "notes.txt:1"}, 1},
      {"nowhere", 0, "", {}, 0},
      // Identifier characters at both ends of the line.
      {"}", kSourceSearchWord, "", {"main.c", "main.c:5", "util.C", "util.C:3"}, 2},
  };
  for (const Case& c : cases) {
    const Found f = Search(c.text, c.flags, c.pattern);
    EXPECT_EQ(f.entries, c.entries) << c.text << " " << c.flags << " " << c.pattern;
    EXPECT_EQ(f.hits, c.hits) << c.text << " " << c.flags << " " << c.pattern;
  }
}

TEST_F(GrepTest, AFullTableEndsTheSearchAndAnUnreadableFileIsSkipped) {
  std::vector<SourceFile> files;
  for (int i = 0; i < 5; ++i) files.push_back({"f" + std::to_string(i) + ".c", "x\nx\nx\n", {1}});
  files.insert(files.begin() + 2, SourceFile{"gone.c", "", {1}, false});
  Load(files);
  // Five files of three hits need 20 entries: 9 hold two files and a header.
  const Found f = Search("x", 0, "", 9);
  EXPECT_EQ(f.entries, (std::vector<std::string>{"f0.c", "f0.c:1", "f0.c:2", "f0.c:3", "f1.c", "f1.c:1", "f1.c:2",
                                                  "f1.c:3"}));
  EXPECT_EQ(f.hits, 6u);
  // The missing file was reported and did not end the search.
  const Found all = Search("x", 0);
  EXPECT_EQ(all.hits, 15u);
  char text[400];
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_NE(std::string(text).find("gone.c"), std::string::npos) << text;
}

TEST_F(GrepTest, TheWindowShowsHitsWithTheirAddressesAndListsTheCode) {
  Load(kFiles);
  WIN_PendingDefinition().width = 100;
  WIN_PendingDefinition().height = 20;
  ASSERT_TRUE(Run("Data.GREP count *.c /Word")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const DisGrepState& g = DIS_GrepState(*w);
  EXPECT_EQ(g.state, kGrepDone);
  EXPECT_EQ(g.hitCount, 3u);
  // Header lines name the file; hit lines show the text, and the left
  // columns the address of the line's code.
  EXPECT_NE(BodyLine(*w, 0).find("main.c"), std::string::npos) << BodyLine(*w, 0);
  EXPECT_EQ(CleanRow(BodyLine(*w, 1)), "int count;");
  EXPECT_EQ(LeftLine(*w, 1).find("P:"), std::string::npos);  // line 1 has no code
  EXPECT_EQ(CleanRow(BodyLine(*w, 2)), "  count = Count + 1;");
  EXPECT_NE(LeftLine(*w, 2).find("00001008"), std::string::npos) << LeftLine(*w, 2);
  EXPECT_NE(BodyLine(*w, 3).find("util.C"), std::string::npos);
  EXPECT_EQ(CleanRow(BodyLine(*w, 4)), "  count++;");
  EXPECT_NE(LeftLine(*w, 4).find("00001020"), std::string::npos) << LeftLine(*w, 4);
  EXPECT_EQ(CleanRow(BodyLine(*w, 5)), "");
  EXPECT_NE(RawLine(*w, 1).find("hits:    3"), std::string::npos) << RawLine(*w, 1);
  EXPECT_EQ(HeaderLine(*w).rfind("source ", 0), 0u);

  // The tool row: text field, Search, Word, Case, "File:" and the pattern.
  ExpectControlsApart(w->geometry.elements, 0xFFFFFFFFu, 68, "source search");
  // The Case box and Search: "Count" only in its own case.
  for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) {
    ElementValueArgs args;
    args.call = ElementCall::Command;
    if (e->entry && std::strcmp(e->entry->label, "Case") == 0) e->value(*e, args);
    if (e->kind == 5 && e->column == 0) {
      args.text = "Count";
      e->value(*e, args);
    }
    if (e->entry && std::strcmp(e->entry->label, "Search") == 0) e->value(*e, args);
  }
  DrawAll();
  EXPECT_EQ(g.hitCount, 1u);
  EXPECT_EQ(CleanRow(BodyLine(*w, 1)), "  count = Count + 1;");

  // A double click on a hit lists its code.
  WIN_Pointer().contentLine = w->geometry.scrollLine + 1;
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  WindowRecord* list = Top();
  ASSERT_NE(list, w);
  EXPECT_NE(DIS_ListState(*list).kind, kDisKindGrep);
  EXPECT_EQ(DIS_ListState(*list).topAddress, 0x1008u);
}

TEST_F(GrepTest, OptionsOfOtherListsAreRefusedAndTheSearchStartsAgainForNewSources) {
  Load(kFiles);
  EXPECT_FALSE(Run("Data.GREP count /Track"));
  EXPECT_FALSE(Run("Data.ListAsm 0x1000 /Word"));
  WIN_PendingDefinition().width = 100;
  WIN_PendingDefinition().height = 20;
  ASSERT_TRUE(Run("Data.GREP step")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(DIS_GrepState(*w).hitCount, 1u);
  // A second program with another file: the window searches again.
  Load({{"more.c", "step();\nstep();\n", {1}}});
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(DIS_GrepState(*w).hitCount, 3u);
}

}  // namespace
