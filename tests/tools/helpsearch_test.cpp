// The help window's data: filter names, index, content tree, full-text
// search with its scoring, bookmarks and their STOre script, and the HELP
// commands that drive them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "tools/helpdb/helpwriter.h"
#include "tools/helpsearch.h"
#include "tools/helpwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

using helpwriter::Entry;

// One line of a document's search text: place (10 columns), type letter,
// blank, text.
std::string SearchLine(const std::string& place, char type, const std::string& text) {
  std::string line = place;
  line.resize(10, ' ');
  line += type;
  line += ' ';
  return line + text + "\n";
}

std::string FileLine(const std::string& file, const std::string& title, const std::string& filter) {
  return "\"" + file + "\",\"" + title + "\",\"\",\"" + filter + "\",\"3\",\"100\",\"20240101\",\"12\"\n";
}

class HelpSearchTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    DEV_InitAll();
  }

  void Install(const std::string& index, const std::string& content, const std::vector<std::string>& documents) {
    std::string files;
    for (std::size_t i = 0; i < documents.size(); ++i)
      files += FileLine("doc" + std::to_string(i) + ".pdf", "Title " + std::to_string(i),
                        i == 1 ? "PPC" : "ARM;PPC");
    std::vector<Entry> entries = {
        helpwriter::ErrorEntry({{"#hlp_filenotfound", "x", {0, 1}, "file <a> not found in <b>"}}),
        Entry{"_dir.txt", content, 0, true},
        Entry{"_index.txt", index, 0, true},
        Entry{"_filelist.txt", files, static_cast<std::uint32_t>(documents.size()), true},
        Entry{"_links.txt", "\".HELP\",\"0\",\"help\",\"the help system\"\n", 1, true},
        Entry{"end.sys", "", 0, true},
    };
    for (std::size_t i = 0; i < documents.size(); ++i)
      entries.push_back(Entry{"doc" + std::to_string(i) + ".txt", documents[i], 0, false});
    WriteFile(systemDir_ + "/help.kvn", helpwriter::BuildContainer(entries));
    HLP_Init();
    ASSERT_EQ(HLP_State(), kHelpContainer);
    ASSERT_EQ(HLP_LoadFileList(), 1);
  }

  static std::vector<int> Scores() {
    std::vector<int> out;
    for (const HelpSearchHit& h : HLP_SearchHits()) out.push_back(h.score);
    return out;
  }

  static bool Run(const std::string& line) { return CBF_Execute(line.c_str()); }

  // Works an item of the help window's element band as the display reports
  // it: by the index the item has on the current page, with the text of a
  // field.
  static void Use(int item, const std::string& text = "") {
    WindowRecord* w = HLP_Window();
    ASSERT_NE(w, nullptr);
    const int index = HLP_DialogItemIndex(item);
    ASSERT_GE(index, 0) << "item " << item << " is not on page " << HLP_WindowPage();
    WIN_SetElementEvent(index, text);
    EXPECT_EQ(w->elementCommand(*w, kElementUsed), 1);
  }

  static std::vector<std::string> RowTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < HLP_PageRowCount(); ++i) out.push_back(HLP_PageRowText(i));
    return out;
  }
};

TEST_F(HelpSearchTest, FilterNamesCoverEachOtherAndListsMatchByWord) {
  HLP_AddFilterName("ARM");
  HLP_AddFilterName("ARM7");  // covered by ARM
  EXPECT_EQ(HLP_FilterNames(), (std::vector<std::string>{"ARM"}));
  HLP_AddFilterName("AR");  // shorter: replaces it
  EXPECT_EQ(HLP_FilterNames(), (std::vector<std::string>{"AR"}));
  ASSERT_TRUE(HLP_DeleteFilterName(0));
  HLP_AddFilterName("ARM7*");
  HLP_AddFilterName("ARM9");
  EXPECT_EQ(HLP_FilterNames(), (std::vector<std::string>{"ARM7*", "ARM9"}));
  EXPECT_EQ(HLP_FilterText(), "ARM7*;ARM9;");
  ASSERT_TRUE(HLP_DeleteFilterName(0));
  ASSERT_TRUE(HLP_DeleteFilterName(0));
  EXPECT_FALSE(HLP_DeleteFilterName(0));

  struct Case {
    const char* name;
    const char* list;
    bool passes;
  } cases[] = {
      {"PPC", "ARM;PPC", true},   {"PPC", "MIPS", false},     {"ARM7", "ARM", true},  // list ends while matching
      {"ARM", "ARM7TDMI", true},  {"ARM*", "ARX", false},     {"ARM", "AR*", true},
      {"ppc", "PPC", true},       {"PPC", "", true},  // no list: for every processor
  };
  for (const Case& c : cases) {
    HLP_AddFilterName(c.name);
    EXPECT_EQ(HLP_FilterMatch(c.list), c.passes) << c.name << " against " << c.list;
    HLP_DeleteFilterName(0);
  }
  EXPECT_TRUE(HLP_FilterMatch("anything"));  // no names: everything passes
}

TEST_F(HelpSearchTest, FilterCommandsCheckTheirArguments) {
  Install("", "", {});
  for (int i = 0; i < kHelpFilterMax; ++i) ASSERT_TRUE(Run("HELP.FILTER.ADD N" + std::to_string(i) + "X"));
  EXPECT_FALSE(Run("HELP.FILTER.ADD ZZ"));
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_manmax");
  EXPECT_FALSE(Run("HELP.FILTER.ADD A;B"));
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_manmult");
  EXPECT_FALSE(Run("HELP.FILTER.DELETE 20"));
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_mansize");
  EXPECT_TRUE(Run("HELP.FILTER.DELETE 0"));
  EXPECT_EQ(HLP_FilterNames().size(), static_cast<std::size_t>(kHelpFilterMax - 1));
  EXPECT_EQ(HLP_FilterNames()[0], "N19X");  // the last took its place
  EXPECT_FALSE(Run("HELP.FILTER.ADD"));
  EXPECT_EQ(WIN_MessageHelpKey(), "##hlp_manparse");
}

TEST_F(HelpSearchTest, IndexKindsAndTheirDisplay) {
  Install("\"Break.Set\",\"\",\"command !\",\"bset\",\"\",\"0\"\n"
          "\"Data.dump\",\"\",\"command\",\"ddump\",\"\",\"0\"\n"
          "\"ADDRESS.OFFSET()\",\"\",\"function\",\"aoff\",\"\",\"0\"\n"
          "\"glossary\",\"term\",\"other\",\" \",\"MIPS\",\"0\"\n",
          "", {SearchLine("p1", 'T', "text")});
  HelpSettings& s = HLP_Settings();
  struct Case {
    int kind;
    std::vector<std::string> words;
  } cases[] = {
      {kHelpIndexCommands, {"Break.Set", "Data.dump"}},
      {kHelpIndexBasic, {"Break.Set"}},
      {kHelpIndexFunctions, {"ADDRESS.OFFSET()"}},
      {kHelpIndexAll, {"Break.Set", "Data.dump", "ADDRESS.OFFSET()", "glossary"}},
  };
  for (const Case& c : cases) {
    s.indexKind = c.kind;
    ASSERT_EQ(HLP_LoadIndex(), 1);
    std::vector<std::string> words;
    for (const HelpIndexRow& r : HLP_IndexRows()) words.push_back(r.word);
    EXPECT_EQ(words, c.words) << "kind " << c.kind;
  }
  const HelpIndexRow& basic = HLP_IndexRows()[0];
  EXPECT_EQ(basic.kind, "command");
  EXPECT_EQ(basic.attribute, 0x6400u);
  EXPECT_EQ(HLP_IndexRows()[1].attribute, 0x6200u);
  EXPECT_EQ(HLP_IndexRows()[2].attribute, 0x6600u);
  EXPECT_EQ(HLP_FindIndexRow("data", 0), 1);
  EXPECT_EQ(HLP_FindIndexRow("nothing", 0), -1);
  // A filter that the glossary entry does not pass hides it.
  HLP_AddFilterName("PPC");
  EXPECT_EQ(HLP_IndexRows().size(), 3u);
  // A damaged line leaves the index unloaded.
  Install("\"a\",\"b\" \"c\"\n", "", {});
  EXPECT_EQ(HLP_LoadIndex(), 0);
  EXPECT_FALSE(HLP_IndexLoaded());
}

TEST_F(HelpSearchTest, ContentTreeLinksLevelsAndFilters) {
  Install("",
          "\"0\",\"0\",\"intro\",\"Introduction\",\"\",\"\",\"1\"\n"
          "\"1\",\"0\",\"start\",\"Getting started\",\"\",\"\",\"2\"\n"
          "\"2\",\"0\",\"first\",\"First steps\",\"\",\"\",\"3\"\n"
          "\"1\",\"0\",\"mips\",\"MIPS notes\",\"\",\"MIPS\",\"4\"\n"
          "\"0\",\"1\",\"ref\",\"Reference\",\"\",\"\",\"5\"\n",
          {SearchLine("p1", 'T', "a"), SearchLine("p1", 'T', "b")});
  ASSERT_EQ(HLP_LoadContentTree(), 1);
  auto& nodes = HLP_ContentNodes();
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[1].parent, 0);
  EXPECT_EQ(nodes[2].parent, 1);
  EXPECT_EQ(nodes[3].parent, 0);
  EXPECT_EQ(nodes[4].parent, -1);
  EXPECT_EQ(nodes[0].children, 2);
  std::vector<bool> shown;
  for (const auto& n : nodes) shown.push_back(n.shown);
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false, false, true}));
  HLP_OpenContentNode(0);
  EXPECT_TRUE(nodes[1].shown);
  EXPECT_FALSE(nodes[2].shown);
  EXPECT_TRUE(nodes[3].shown);
  HLP_OpenContentNode(1);  // one child: opened, and it has none
  EXPECT_TRUE(nodes[2].shown);
  HLP_CloseContentNode(0);
  EXPECT_FALSE(nodes[1].shown || nodes[2].shown || nodes[3].shown);
  HLP_SetContentLevel(10);
  EXPECT_TRUE(nodes[2].shown);

  // The filter on: the MIPS node disappears; off: it stays, dimmed.
  HLP_AddFilterName("ARM");
  ASSERT_TRUE(HLP_ContentLoaded());
  EXPECT_EQ(HLP_ContentNodes().size(), 4u);
  HLP_Settings().useFilter = false;
  HLP_ApplyFilters();
  ASSERT_EQ(HLP_ContentNodes().size(), 5u);
  EXPECT_FALSE(HLP_ContentNodes()[3].filterMatch);
  EXPECT_TRUE(HLP_ContentNodes()[0].filterMatch);
}

TEST_F(HelpSearchTest, SearchTextParsesExclusionsPhrasesAndWords) {
  HelpSearchTerms t = HLP_ParseSearchText("-obsolete setup");
  EXPECT_EQ(t.excluded, (std::vector<std::string>{"obsolete"}));
  EXPECT_EQ(t.words, (std::vector<std::string>{"setup"}));
  t = HLP_ParseSearchText("\"break point\" go 'x y '");
  EXPECT_EQ(t.phrases, (std::vector<std::string>{"break point", "x y"}));
  EXPECT_EQ(t.words, (std::vector<std::string>{"go"}));
  t = HLP_ParseSearchText("\"  \" a b c d e f g h i j k l");
  EXPECT_TRUE(t.phrases.empty());
  EXPECT_EQ(t.words.size(), 10u);
}

TEST_F(HelpSearchTest, TermSearchWholeAndPartialWords) {
  const std::string text = SearchLine("p1", 'T', "going breakpoint") + SearchLine("p2", 'C', "go now") +
                           SearchLine("short", 'T', "") + SearchLine("p3", 'H', "break here, break there");
  std::vector<HelpSearchHit> hits;
  HLP_SearchTerm(7, text, "go", 1024, false, hits);
  ASSERT_EQ(hits.size(), 1u);  // never in "going"
  EXPECT_EQ(hits[0].place, "p2");
  EXPECT_EQ(hits[0].score, 1024 + 256);  // a C line adds a quarter
  EXPECT_EQ(hits[0].attribute, 0x6200u);
  EXPECT_EQ(hits[0].excerpt, "go now");
  hits.clear();
  HLP_SearchTerm(7, text, "BREAK", 1024, false, hits);
  ASSERT_EQ(hits.size(), 2u);  // one hit per line
  EXPECT_EQ(hits[0].score, 512);  // inside "breakpoint"
  EXPECT_EQ(hits[0].word, "break");
  EXPECT_EQ(hits[1].score, 1024 + 256);
  hits.clear();
  HLP_SearchTerm(7, text, "BREAK", 1024, true, hits);
  EXPECT_TRUE(hits.empty());
  // A match far into a long line shows the text from 127 bytes before it.
  const std::string longLine = SearchLine("p9", 'T', std::string(300, 'x') + " needle end");
  hits.clear();
  HLP_SearchTerm(1, longLine, "needle", 100, false, hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].excerpt, std::string(126, 'x') + " needle end");
  EXPECT_EQ(hits[0].place, "p9");
}

TEST_F(HelpSearchTest, NeighbouringHitsRaiseEachOther) {
  std::vector<HelpSearchHit> hits(2);
  hits[0].word = "alpha";
  hits[0].score = 1024;
  hits[0].position = 100;
  hits[1].word = "beta";
  hits[1].score = 512;
  hits[1].position = 300;
  HLP_ScoreDocumentHits(hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].score, 1433);
  EXPECT_EQ(hits[1].score, 1658);
  // The same term does not raise, far hits do not, and a hit inside a longer
  // one at the same place is dropped.
  std::vector<HelpSearchHit> more(4);
  more[0] = {0, "break point", "", "", "", 1024, 10, 0};
  more[1] = {0, "break", "", "", "", 512, 10, 0};
  more[2] = {0, "point", "", "", "", 512, 16, 0};
  more[3] = {0, "break point", "", "", "", 1024, 5000, 0};
  HLP_ScoreDocumentHits(more);
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].score, 1024);
  EXPECT_EQ(more[1].score, 1024);
}

TEST_F(HelpSearchTest, SearchOverDocumentsInScoreOrder) {
  Install("", "",
          {SearchLine("a1", 'T', "setup of the obsolete probe"),
           SearchLine("b1", 'T', "the setup dialog") + SearchLine("b2", 'T', "more setups"),
           SearchLine("c1", 'H', "setup here") + SearchLine("c2", 'T', "break point and go")});
  HLP_SetSearchText("-obsolete setup");
  ASSERT_EQ(HLP_Search(), 1);
  // The first document is skipped; "setups" is a partial match of a long
  // term; the H line gains a quarter.
  EXPECT_EQ(Scores(), (std::vector<int>{2048 + 512, 2048, 1024}));
  EXPECT_EQ(HLP_SearchHits()[0].place, "c1");
  EXPECT_EQ(HLP_SearchStatus(), " ");

  HLP_SetSearchText("\"break point\" go");
  ASSERT_EQ(HLP_Search(), 1);
  // The phrase (1024) and its words (512 each) fall inside it and are
  // dropped; "go" (1024) lies 16 bytes behind the phrase: each raises the
  // other.
  ASSERT_EQ(HLP_SearchHits().size(), 2u);
  const int phrase = 1024 + 1024 * (1000 - 16) / 1000;
  EXPECT_EQ(Scores(), (std::vector<int>{1024 + phrase * (1000 - 16) / 1000, phrase}));

  HLP_SetSearchText("nothing");
  HLP_Search();
  EXPECT_TRUE(HLP_SearchHits().empty());
  EXPECT_EQ(HLP_SearchStatus(), "No search result for \"nothing\" ");
  EXPECT_EQ(HLP_SearchHistory(),
            (std::vector<std::string>{"nothing", "\"break point\" go", "-obsolete setup"}));
  HLP_SetSearchText("-obsolete setup");
  EXPECT_EQ(HLP_SearchHistory()[0], "-obsolete setup");
  EXPECT_EQ(HLP_SearchHistory().size(), 3u);
}

TEST_F(HelpSearchTest, DrawnHitsMarkTheSearchWords) {
  HLP_SetSearchText("setup");
  HelpSearchHit hit;
  hit.excerpt = "  Setup of the probe";
  HelpHitText shown = HLP_DrawSearchHit(hit);
  EXPECT_EQ(shown.text, "Setup of the probe");
  ASSERT_EQ(shown.marked.size(), shown.text.size());
  EXPECT_TRUE(shown.marked[0] && shown.marked[4]);
  EXPECT_FALSE(shown.marked[5]);
  hit.excerpt = std::string(10, 'a') + ". " + std::string(40, 'b') + " setup";
  shown = HLP_DrawSearchHit(hit);
  // The shown part starts after the blank or full stop before the point 39
  // characters ahead of the first mark, at a letter.
  EXPECT_EQ(shown.text, std::string(40, 'b') + " setup");
  hit.excerpt = std::string(60, 'a') + " setup";
  EXPECT_EQ(HLP_DrawSearchHit(hit).text, hit.excerpt);  // no blank before: from the start
}

TEST_F(HelpSearchTest, BookmarksAreKeyedAndStoredNewestFirst) {
  Install("", "", {});
  ASSERT_TRUE(Run("HELP.Bookmark.ADD.Index a.pdf intro \"The intro\" \"Manual A\""));
  ASSERT_TRUE(Run("HELP.Bookmark.ADD.Index A.PDF intro"));  // same key
  EXPECT_EQ(HLP_Bookmarks().size(), 1u);
  EXPECT_EQ(HLP_Bookmarks()[0].description, "The intro");
  ASSERT_TRUE(Run("HELP.Bookmark.ADD.Find b.pdf setup \"Setup\" \"Manual B\" /Page 7"));
  ASSERT_TRUE(Run("HELP.Bookmark.ADD c.pdf \"C\" \"Manual C\""));
  ASSERT_EQ(HLP_Bookmarks().size(), 3u);
  EXPECT_EQ(HLP_Bookmarks()[1].page, 7);
  EXPECT_NE(HLP_FindBookmark(HLP_BookmarkKey("A.pdf", "intro", "")), nullptr);

  const std::vector<std::string> lines = HLP_StoreLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "help.b.add c.pdf \"C\" \"Manual C\" /p 0");
  EXPECT_EQ(lines[1], "help.b.add.f b.pdf \"setup\" \"Setup\" \"Manual B\" /p 7");
  EXPECT_EQ(lines[2], "help.b.add.i a.pdf \"intro\" \"The intro\" \"Manual A\" ");
  EXPECT_EQ(lines[3], "HELP.CHECKUPDATE OFF");

  ASSERT_TRUE(Run("HELP.Bookmark.DELete"));  // the newest
  EXPECT_EQ(HLP_Bookmarks()[0].file, "b.pdf");
  ASSERT_TRUE(Run("HELP.Bookmark.DELete 5"));  // beyond the count: nothing
  EXPECT_EQ(HLP_Bookmarks().size(), 2u);
  ASSERT_TRUE(Run("HELP.Bookmark.DELete 1"));
  ASSERT_TRUE(Run("HELP.Bookmark.DELete"));
  EXPECT_TRUE(HLP_Bookmarks().empty());

  // Replaying the stored lines gives the bookmarks in reversed order.
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(Run(lines[i])) << lines[i];
  ASSERT_EQ(HLP_Bookmarks().size(), 3u);
  EXPECT_EQ(HLP_Bookmarks()[0].file, "a.pdf");
  EXPECT_EQ(HLP_Bookmarks()[2].file, "c.pdf");
}

TEST_F(HelpSearchTest, HelpCommandsOpenTheWindowOnTheirPages) {
  Install("\"Data.dump\",\"\",\"command\",\"ddump\",\"\",\"0\"\n",
          "\"0\",\"0\",\"intro\",\"Introduction\",\"\",\"\",\"1\"\n",
          {SearchLine("p1", 'T', "setup of the probe")});
  ASSERT_TRUE(Run("HELP"));
  ASSERT_NE(HLP_Window(), nullptr);
  EXPECT_EQ(HLP_WindowPage(), kHelpPageContent);
  ASSERT_EQ(HLP_PageRowCount(), 1);
  EXPECT_NE(HLP_PageRowText(0).find("Introduction"), std::string::npos);
  ASSERT_TRUE(Run("HELP.Find setup"));
  EXPECT_EQ(HLP_WindowPage(), kHelpPageFind);
  ASSERT_EQ(HLP_PageRowCount(), 1);
  EXPECT_NE(HLP_PageRowText(0).find("setup of the probe"), std::string::npos);
  EXPECT_NE(HLP_PageRowText(0).find("Title 0"), std::string::npos);
  ASSERT_TRUE(Run("HELP.Index /ALL"));
  EXPECT_EQ(HLP_WindowPage(), kHelpPageIndex);
  EXPECT_EQ(HLP_Settings().indexKind, kHelpIndexAll);
  EXPECT_EQ(HLP_PageRowCount(), 1);
  ASSERT_TRUE(Run("HELP.TREE HELP /OPEN"));
  EXPECT_EQ(HLP_WindowPage(), kHelpPageTree);
  EXPECT_GT(HLP_PageRowCount(), 0);
  // A document that is not in the help directory is reported, and the
  // command goes on.
  HLP_SelectPage(kHelpPageContent, nullptr);
  HLP_ShowRow(0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_filenotfound");
  EXPECT_EQ(WIN_MessageArg(0), "doc0.pdf");
  // Closing the window drops the content tree and the index.
  WIN_Close(*HLP_Window());
  EXPECT_FALSE(HLP_ContentLoaded());
  EXPECT_FALSE(HLP_IndexLoaded());
}

TEST_F(HelpSearchTest, EachPageShowsItsOwnItemsOfTheElementBand) {
  Install("\"Data.dump\",\"\",\"command\",\"ddump\",\"\",\"0\"\n",
          "\"0\",\"0\",\"intro\",\"Introduction\",\"\",\"\",\"1\"\n", {SearchLine("p1", 'T', "setup")});
  ASSERT_TRUE(Run("HELP"));
  WindowRecord* w = HLP_Window();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w->defineFlags & kDefElements, 0u);
  ASSERT_NE(w->openElements, nullptr);
  // The three lines of the band stand above the list on every page.
  EXPECT_EQ(WIN_ElementBandHeight(*w), 3);
  struct Case {
    int page;
    std::uint32_t mask;
    std::vector<int> shown;
    std::vector<int> hidden;
  } cases[] = {
      {kHelpPageContent, 23, {kHelpContentClose, kHelpContentOpen}, {kHelpIndexField, kHelpSearchField}},
      {kHelpPageIndex, 15, {kHelpIndexField, kHelpIndexAllChoice, kHelpIndexShort},
       {kHelpSearchField, kHelpFindButton, kHelpCaseSensitive, kHelpContentClose}},
      {kHelpPageFind, 39, {kHelpFindButton, kHelpSearchField, kHelpCaseSensitive},
       {kHelpIndexField, kHelpIndexShort, kHelpTreeField}},
      {kHelpPageTree, 67, {kHelpTreeField, kHelpTreeText, kHelpTreeOpen}, {kHelpSearchField, kHelpContentOpen}},
      {kHelpPageBookmarks, 131, {kHelpBookmarkShow, kHelpBookmarkDelete, kHelpStoreField}, {kHelpPrintSelected}},
      {kHelpPagePrint, 263, {kHelpPrintSelected, kHelpNoPrintDialog, kHelpSelectAll}, {kHelpStoreField}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    w->redraw = 0;
    Use(kHelpTabContent + c.page);
    EXPECT_EQ(HLP_WindowPage(), c.page);
    EXPECT_EQ(HLP_PageMask(c.page), c.mask);
    EXPECT_EQ(w->openElementMask, c.mask);
    EXPECT_EQ(w->geometry.elementMask, c.mask);
    // The display is given the page's items anew.
    if (c.page != kHelpPageContent) {
      EXPECT_NE(w->redraw & kRedrawElements, 0u);
    }
    EXPECT_EQ(WIN_ElementBandHeight(*w), 3);
    // The tabs on every page, at the same places; the filter controls where
    // the page's list is filtered.
    EXPECT_EQ(HLP_DialogItemIndex(kHelpTabContent), 0);
    EXPECT_EQ(HLP_DialogItemIndex(kHelpTabPrint), 5);
    if (c.mask & 0x4) {
      EXPECT_GE(HLP_DialogItemIndex(kHelpUseFilter), 6);
    } else {
      EXPECT_EQ(HLP_DialogItemIndex(kHelpUseFilter), -1);
    }
    for (int item : c.shown) EXPECT_GE(HLP_DialogItemIndex(item), 0) << "item " << item;
    for (int item : c.hidden) EXPECT_EQ(HLP_DialogItemIndex(item), -1) << "item " << item;
    // The index the display reports names the page's own item.
    const ElementEntry* e = WIN_FindElementInWindow(*w, HLP_DialogItemIndex(c.shown[0]));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, c.shown[0]);
  }
  // The filter controls: the check box shows the flag and turns it over.
  Use(kHelpTabContent);
  const ElementEntry* filter = WIN_FindElementInWindow(*w, HLP_DialogItemIndex(kHelpUseFilter));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(WIN_ElementState(*filter) & 1, 1);
  Use(kHelpUseFilter);
  EXPECT_FALSE(HLP_Settings().useFilter);
  EXPECT_EQ(WIN_ElementState(*filter) & 1, 0);
}

TEST_F(HelpSearchTest, ItemsOfTheFindAndIndexPagesRunTheirActions) {
  Install("\"Break.Set\",\"\",\"command !\",\"bset\",\"\",\"0\"\n"
          "\"Data.dump\",\"\",\"command\",\"ddump\",\"\",\"0\"\n"
          "\"Data.List\",\"\",\"command\",\"dlist\",\"\",\"0\"\n"
          "\"ADDRESS.OFFSET()\",\"\",\"function\",\"aoff\",\"\",\"0\"\n",
          "",
          {SearchLine("a1", 'T', "setup of the obsolete probe"),
           SearchLine("b1", 'T', "the setup dialog") + SearchLine("b2", 'T', "more setups"),
           SearchLine("c1", 'H', "setup here") + SearchLine("c2", 'T', "Setup again")});
  ASSERT_TRUE(Run("HELP"));
  Use(kHelpTabFind);
  ASSERT_EQ(HLP_WindowPage(), kHelpPageFind);
  WindowRecord* w = HLP_Window();
  // Return in the search field: the text is the search text, goes into the
  // history (the field's choice list) and the hits are listed best first.
  w->redraw = 0;
  Use(kHelpSearchField, "-obsolete setup");
  EXPECT_EQ(HLP_SearchText(), "-obsolete setup");
  EXPECT_EQ(Scores(), (std::vector<int>{2048 + 512, 2048, 2048, 1024}));
  std::vector<std::string> rows = RowTexts();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[0].find("setup here"), std::string::npos) << rows[0];
  EXPECT_NE(rows[3].find("more setups"), std::string::npos) << rows[3];
  EXPECT_EQ(rows[0].find("obsolete"), std::string::npos);
  EXPECT_NE(w->redraw & kRedrawElements, 0u) << "the choice list is not given anew";
  const ElementEntry* field = WIN_FindElementInWindow(*w, HLP_DialogItemIndex(kHelpSearchField));
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->text, "-obsolete setup");
  int state = 0;
  EXPECT_EQ(WIN_ElementValueText(*field, 256, &state, false), "-obsolete setup");

  // Case-sensitive search runs again at once: "Setup" is no longer a whole
  // word of "setup".
  Use(kHelpCaseSensitive);
  EXPECT_TRUE(HLP_Settings().caseSensitive);
  EXPECT_EQ(HLP_SearchHits().size(), 3u);
  Use(kHelpCaseSensitive);
  EXPECT_EQ(HLP_SearchHits().size(), 4u);

  // A second search, then a choice from the history brings the first back.
  Use(kHelpSearchField, "dialog");
  ASSERT_EQ(HLP_PageRowCount(), 1);
  EXPECT_STREQ(field->text, "dialog\x01-obsolete setup");
  Use(kHelpSearchField, "-obsolete setup");
  EXPECT_EQ(HLP_PageRowCount(), 4);
  EXPECT_EQ(HLP_SearchHistory().size(), 2u);
  // The Find button runs the search of the text that is set; an empty field
  // changes nothing.
  Use(kHelpSearchField, "");
  EXPECT_EQ(HLP_SearchText(), "-obsolete setup");
  Use(kHelpFindButton);
  EXPECT_EQ(HLP_PageRowCount(), 4);

  // Index page: the field selects the first row whose word begins with the
  // text; the choices set the index kind and reload it.
  Use(kHelpTabIndex);
  ASSERT_EQ(HLP_WindowPage(), kHelpPageIndex);
  EXPECT_EQ(HLP_DialogItemIndex(kHelpSearchField), -1);
  ASSERT_EQ(HLP_PageRowCount(), 3);  // commands
  Use(kHelpIndexField, "data.l");
  EXPECT_EQ(HLP_WindowFindText(), "data.l");
  EXPECT_EQ(HLP_SelectedRow(), 2);
  Use(kHelpIndexField, "nothing");
  EXPECT_EQ(HLP_SelectedRow(), 2);
  Use(kHelpIndexField, std::string(5000, 'x'));  // a text from the display is cut
  EXPECT_EQ(HLP_WindowFindText(), std::string(255, 'x'));
  EXPECT_EQ(HLP_SelectedRow(), 2);
  Use(kHelpIndexField, "nothing");
  Use(kHelpIndexFunctionsChoice);
  EXPECT_EQ(HLP_Settings().indexKind, kHelpIndexFunctions);
  ASSERT_EQ(HLP_PageRowCount(), 1);
  EXPECT_NE(HLP_PageRowText(0).find("ADDRESS.OFFSET()"), std::string::npos);
  Use(kHelpIndexBasicChoice);
  EXPECT_EQ(HLP_PageRowCount(), 1);
  Use(kHelpIndexAllChoice);
  EXPECT_EQ(HLP_PageRowCount(), 4);
  Use(kHelpIndexCommandsChoice);
  Use(kHelpIndexShort);
  EXPECT_TRUE(HLP_Settings().shortIndex);
  EXPECT_EQ(HLP_Settings().indexKind, kHelpIndexAll);
  // The tab keeps the "Find Index:" text.
  Use(kHelpTabFind);
  Use(kHelpTabIndex);
  EXPECT_EQ(HLP_WindowFindText(), "nothing");
}

TEST_F(HelpSearchTest, ItemsOfTheTreeBookmarkAndPrintPages) {
  Install("", "\"0\",\"0\",\"intro\",\"Introduction\",\"\",\"\",\"1\"\n",
          {SearchLine("p1", 'T', "setup"), SearchLine("p1", 'T', "probe")});
  ASSERT_TRUE(Run("HELP"));
  // Command tree: the field opens the path to the first command that
  // begins with the text and selects it.
  Use(kHelpTabTree);
  ASSERT_EQ(HLP_WindowPage(), kHelpPageTree);
  Use(kHelpTreeClose);
  const int closed = HLP_PageRowCount();
  Use(kHelpTreeField, "HELP");
  EXPECT_EQ(HLP_WindowCommandText(), "HELP");
  const int row = HLP_SelectedRow();
  ASSERT_GE(row, 0);
  EXPECT_EQ(HLP_TreeRows()[static_cast<std::size_t>(row)].name.rfind("HELP", 0), 0u);
  EXPECT_TRUE(HLP_TreeRows()[static_cast<std::size_t>(row)].shown);
  Use(kHelpTreeOpen);
  EXPECT_GT(HLP_PageRowCount(), closed);
  Use(kHelpTreeClose);
  EXPECT_EQ(HLP_PageRowCount(), closed);

  // Bookmarks: "show" and "delete" act on the selected bookmark; the store
  // field runs STOre of the HELP component into the file it names.
  ASSERT_TRUE(Run("HELP.Bookmark.ADD.Index a.pdf intro \"The intro\" \"Manual A\""));
  ASSERT_TRUE(Run("HELP.Bookmark.ADD b.pdf \"B\" \"Manual B\""));
  Use(kHelpTabBookmarks);
  ASSERT_EQ(HLP_PageRowCount(), 2);
  Use(kHelpBookmarkDelete);  // nothing selected: nothing deleted
  EXPECT_EQ(HLP_Bookmarks().size(), 2u);
  const std::string file = tempDir_ + "/marks.cmm";
  Use(kHelpStoreField, file);
  std::ifstream in(file);
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_NE(stored.str().find("help.b.add.i a.pdf \"intro\""), std::string::npos) << stored.str();
  const ElementEntry* store = WIN_FindElementInWindow(*HLP_Window(), HLP_DialogItemIndex(kHelpStoreField));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(WIN_ElementValueText(*store, 255, nullptr, false), file);
  Use(kHelpStoreField, "");  // an empty entry runs nothing and keeps the name
  EXPECT_EQ(WIN_ElementValueText(*store, 255, nullptr, false), file);
  // A click on the second row selects it; "delete" removes that bookmark.
  WIN_Pointer().contentLine = kHelpHeaderLines + 1;
  WIN_Pointer().contentColumn = 5;
  HLP_Window()->elementCommand(*HLP_Window(), 2);
  EXPECT_EQ(HLP_SelectedRow(), 1);
  Use(kHelpBookmarkDelete);
  ASSERT_EQ(HLP_Bookmarks().size(), 1u);
  EXPECT_EQ(HLP_Bookmarks()[0].file, "b.pdf");
  EXPECT_EQ(HLP_SelectedRow(), -1);

  // Print: select all, unselect all and the print dialog choices.
  Use(kHelpTabPrint);
  ASSERT_EQ(HLP_WindowPage(), kHelpPagePrint);
  ASSERT_EQ(HLP_PrintRows().size(), 2u);
  Use(kHelpSelectAll);
  EXPECT_TRUE(HLP_PrintRows()[0].selected && HLP_PrintRows()[1].selected);
  Use(kHelpUnselectAll);
  EXPECT_FALSE(HLP_PrintRows()[0].selected || HLP_PrintRows()[1].selected);
  Use(kHelpNoPrintDialog);
  EXPECT_EQ(HLP_Settings().printDialog, 0);
  Use(kHelpShowPrintDialog);
  EXPECT_EQ(HLP_Settings().printDialog, 1);
  // Content page: close all and open all.
  Use(kHelpTabContent);
  Use(kHelpContentOpen);
  Use(kHelpContentClose);
  EXPECT_EQ(HLP_PageRowCount(), 1);
}

TEST_F(HelpSearchTest, UpdateCheckListsOutdatedDocuments) {
  const std::string helpDir = tempDir_ + "/helpdocs";
  std::filesystem::create_directories(helpDir);
  setenv("KVNHELP", helpDir.c_str(), 1);
  // The file list states 100 bytes and the date 20240101 for each document.
  WriteFile(helpDir + "/doc0.pdf", std::string(200, ' ') + "/CreationDate 20231231 trailer");  // older
  WriteFile(helpDir + "/doc1.pdf", std::string(200, ' ') + "/CreationDate  20240102 trailer");  // newer
  WriteFile(helpDir + "/doc2.pdf", std::string(200, ' ') + "/CreationDate 2024");              // too near the end
  WriteFile(helpDir + "/doc3.pdf", std::string(100, ' '));                                       // same length
  HLP_Settings().checkUpdates = true;
  Install("", "", {"a", "b", "c", "d", "e"});  // doc4.pdf is missing
  unsetenv("KVNHELP");
  EXPECT_EQ(WIN_MessageHelpKey(), "#hlp_update");
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  const std::vector<std::string> expected = {"These help files are not up to date:", "    help.kvn", "    doc0.pdf",
                                             "    doc2.pdf", "    doc4.pdf"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);
}

TEST_F(HelpSearchTest, CommandsWithoutAHelpDatabase) {
  std::remove((systemDir_ + "/help.kvn").c_str());
  HLP_Init();
  ASSERT_EQ(HLP_State(), kHelpNone);
  Run("HELP.Find setup");
  EXPECT_EQ(HLP_Window(), nullptr);
}

}  // namespace
