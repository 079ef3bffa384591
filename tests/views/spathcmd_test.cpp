// The source search path commands on a real program whose sources were
// moved away (tests/views/fixtures/make_spath.sh: cn.c built with -O2 in a
// directory that exists nowhere, and nios2-elf-gdb's lines and texts after
// "set substitute-path"): translations and recursive cached directories
// find the sources again, the recursion stays out of link loops and below
// its depth bound, and the STOre lines rebuild the same path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "symbols/spathcmd.h"
#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string ViewsFixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name;
}

// One reference line as gdb reports it: the address it was asked for, the line number it gave and
// the source text at that line.
struct GdbLine {
  std::string function;
  std::uint32_t address = 0;
  std::uint32_t line = 0;
  std::string text;
};

std::vector<GdbLine> GdbLines() {
  std::vector<GdbLine> out;
  std::ifstream in(ViewsFixture("spath.gdb.txt"));
  for (std::string l; std::getline(in, l);) {
    const auto a = l.find('|'), b = l.find('|', a + 1), c = l.find('|', b + 1);
    out.push_back({l.substr(0, a), static_cast<std::uint32_t>(std::stoul(l.substr(a + 1, b - a - 1), nullptr, 16)),
                   static_cast<std::uint32_t>(std::stoul(l.substr(b + 1, c - b - 1))), l.substr(c + 1)});
  }
  return out;
}

// The user entries as kind and name.
std::vector<std::pair<std::uint32_t, std::string>> UserEntries() {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  const auto& e = SPATH_Entries();
  // The user's entries are the last SPATH_UserCount() ones of the path. With 7 entries, 5 of them
  // the user's, the loop starts at index 2.
  for (std::size_t i = e.size() - SPATH_UserCount(); i < e.size(); ++i) out.emplace_back(e[i].kind, e[i].name);
  return out;
}

// Copies of both strings, in path order, so that a list taken before a RESet can still be compared
// after it.
std::vector<std::pair<std::string, std::string>> Translations() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const SourcePathTranslation& t : SPATH_Translations()) out.emplace_back(t.from, t.to);
  return out;
}

class SourcePathCommandTest : public LoadTest {
 protected:
  // The search path and the symbols are global and outlive a test, so both are cleared here and
  // again in TearDown. A leftover entry or translation could otherwise find a source that a test
  // expects to be missing.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    SPATH_ResetPath();
  }
  void TearDown() override {
    SPATH_ResetPath();
    SYM_Init();
    LoadTest::TearDown();
  }
  // Puts the source the program was built from into the directory, made with its parents when
  // missing. The texts read from the copy can therefore be compared with gdb's.
  void CopySource(const std::string& directory) const {
    fs::create_directories(directory);
    fs::copy_file(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.c", directory + "/cn.c",
                  fs::copy_options::overwrite_existing);
  }
  // Runs a script to its end; the key of its error ("" when none).
  static std::string Do(const std::string& path) {
    // DO only starts the script; its lines run in the steps below. An error of the start is
    // returned at once, one raised by a later line is read from the message line. The bound of
    // 1000 steps keeps a script that does not end from hanging the test.
    const std::string key = Run("DO " + path);
    if (!key.empty()) return key;
    for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
    return std::string(WIN_MessageHelpKey());
  }
  static const LineRecord* At(std::uint32_t address) {
    return SYM_FindLineRecord(AddressValue{address, SYMLOAD_DefaultProgramAccess()});
  }
  // The text of the record's line that gdb names; empty when the record
  // has no text.
  static std::string TextOf(const LineRecord* r, std::uint32_t line) {
    if (!r || r->textPosition == 0xFFFFFFFFu || line < r->firstLine || line > r->lastLine) return {};
    std::vector<std::string> lines;
    if (!SRC_ReadLines(r->textPosition, r->lastLine - r->firstLine + 1, lines)) return {};
    return lines[line - r->firstLine];
  }
  // The line numbers must agree with gdb's in both modes, since they come from the program's debug
  // information and not from the source. Only the texts depend on the search path: gdb's with
  // withText, empty without.
  void ExpectGdbLines(bool withText) const {
    const std::vector<GdbLine> reference = GdbLines();
    // Without this an unreadable reference file would let the loop pass with nothing compared.
    ASSERT_FALSE(reference.empty());
    for (const GdbLine& g : reference) {
      const LineRecord* r = At(g.address);
      ASSERT_NE(r, nullptr) << g.function;
      EXPECT_EQ(SYM_RecordSourceLine(r), g.line) << g.function;
      EXPECT_EQ(TextOf(r, g.line), withText ? g.text : std::string()) << g.function;
    }
  }
};

TEST_F(SourcePathCommandTest, MovedSourcesAreFoundThroughATranslationAsGdbFindsThem) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + ViewsFixture("spath.elf")), "") << Message();
  ExpectGdbLines(false);
  CopySource(Path("moved"));
  ASSERT_EQ(Run("sYmbol.SourcePATH.Translate \"/build/cn\" \"" + Path("moved") + "\""), "") << Message();
  // The program is not loaded again: the translation works on the records that had no text a
  // moment ago.
  ExpectGdbLines(true);
  // An empty target removes the translation again.
  ASSERT_EQ(Run("sYmbol.SPATH.T \"/build/cn\""), "") << Message();
  EXPECT_TRUE(SPATH_Translations().empty());
  // SourceRELOAD forgets every text read.
  ASSERT_EQ(Run("sYmbol.SourceRELOAD"), "") << Message();
  // The text is forgotten at two levels, the position in each line record and the search result of
  // each source file. Back at "not searched", a file can be looked for again.
  for (const LineRecord* r : SYM_Indexes().line.entries) EXPECT_EQ(r->textPosition, 0xFFFFFFFFu);
  for (const SourceFileRecord* s : SYM_Indexes().source) EXPECT_EQ(s->textWord, kSourceNotSearched);
}

TEST_F(SourcePathCommandTest, SourceLoadReadsAModuleFromTheFileGiven) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + ViewsFixture("spath.elf")), "") << Message();
  CopySource(Path("elsewhere"));
  // The command wants a module, and add_one is not accepted as one. The module's name is written
  // with a leading backslash, doubled in the literal.
  EXPECT_EQ(Run("sYmbol.SourceLOAD add_one"), "##sym_notmodul");
  EXPECT_EQ(Run("sYmbol.SourceLOAD \\cn \"" + Path("elsewhere/cn.c") + "\""), "") << Message();
  ExpectGdbLines(true);
  // A file that is not there shows its error as a warning; the lines stay
  // without text.
  Run("sYmbol.SourceLOAD \\cn \"" + Path("elsewhere/none.c") + "\"");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#FILE_ERRNFD") << Message();
  // The lines had their text from the load before, so a load that fails also takes away what an
  // earlier one had read.
  ExpectGdbLines(false);
}

TEST_F(SourcePathCommandTest, TaskSwitchesSpaceQualifiedAddressesOnlyWithoutSymbols) {
  ASSERT_EQ(Run("sYmbol.TASK ON"), "") << Message();
  EXPECT_EQ(SYM_SpaceMode(), 1);
  ASSERT_EQ(Run("sYmbol.TASK OFF"), "") << Message();
  EXPECT_EQ(SYM_SpaceMode(), 0);
  // The switch has no default: without ON or OFF the command gives an error.
  EXPECT_NE(Run("sYmbol.TASK"), "");
  ASSERT_EQ(Run("Data.LOAD.Elf " + ViewsFixture("spath.elf")), "") << Message();
  Run("sYmbol.TASK ON");
  EXPECT_EQ(SYM_SpaceMode(), 0);  // kept while symbols are loaded
  // GENLINES keeps the lines of a program without listing sources.
  ASSERT_EQ(Run("sYmbol.GENLINES"), "") << Message();
  ExpectGdbLines(false);
}

TEST_F(SourcePathCommandTest, ARecursiveDirectoryFindsTheSourceAndStaysOutOfALinkLoop) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + ViewsFixture("spath.elf")), "") << Message();
  // The copy lies two levels below the directory given to the command, so an entry that is not
  // recursive would miss it. The links have to be in place before the command too, because it
  // reads the tree at once.
  CopySource(Path("tree/a/b"));
  fs::create_directory_symlink(Path("tree"), Path("tree/a/back"));      // to an ancestor
  fs::create_directory_symlink(Path("tree/a/b"), Path("tree/b-again"));  // a second way in, no loop
  fs::create_directory_symlink(Path("nowhere"), Path("tree/a/dead"));    // cannot be read: skipped
  ASSERT_EQ(Run("sYmbol.SourcePATH.SetRecurseDir " + Path("tree")), "") << Message();
  ASSERT_EQ(SPATH_UserCount(), 1u);
  const SourcePathEntry& e = SPATH_Entries().back();
  EXPECT_EQ(e.kind, kSpathRecursiveCachedDir);
  ASSERT_NE(e.tree, nullptr);
  std::vector<std::string> top;
  for (const auto& d : e.tree->directories) top.push_back(d->name);
  std::sort(top.begin(), top.end());
  // Directories are read in no fixed order, hence the sort here and the choice of "a" by name
  // below.
  EXPECT_EQ(top, (std::vector<std::string>{"a", "b-again"}));
  const SourcePathTree* a = e.tree->directories[0]->name == "a" ? e.tree->directories[0].get()
                                                                : e.tree->directories[1].get();
  // Of the three names in tree/a only "b" is left: "back" would lead into the loop, and "dead" has
  // no target.
  ASSERT_EQ(a->directories.size(), 1u);  // "back" is not followed
  EXPECT_EQ(a->directories[0]->name, "b");
  EXPECT_EQ(e.state & kSpathHit, 0u);
  ExpectGdbLines(true);
  // The hit mark is clear after the command and set by the lookups of ExpectGdbLines, which shows
  // that the text came through this entry.
  EXPECT_NE(SPATH_Entries().back().state & kSpathHit, 0u);
}

TEST_F(SourcePathCommandTest, TheRecursionIsBoundInDepth) {
  std::string deep = Path("deep");
  std::string at10, at40;
  for (int i = 1; i <= 40; ++i) {
    // Each directory is nested in the one before: the second pass gives deep/d1/d2.
    deep += "/d" + std::to_string(i);
    if (i == 10) at10 = deep;
    if (i == 40) at40 = deep;
  }
  fs::create_directories(deep);
  std::ofstream(at10 + "/ten.c") << "x\n";
  std::ofstream(at40 + "/forty.c") << "x\n";
  ASSERT_EQ(Run("sYmbol.SPATH.SRD " + Path("deep")), "") << Message();
  const SourcePathTree* tree = SPATH_Entries().back().tree.get();
  ASSERT_NE(tree, nullptr);
  char found[kPathBuffer];
  ASSERT_TRUE(SPATH_FindInTree(found, Path("deep").c_str(), tree, "ten.c"));
  EXPECT_EQ(std::string(found), at10 + "/ten.c");
  // forty.c does exist on disk, so it is missing from the tree only because the reading stopped
  // above it. The test places the bound between the two files and does not fix its exact value.
  EXPECT_FALSE(SPATH_FindInTree(found, Path("deep").c_str(), tree, "forty.c"));
}

TEST_F(SourcePathCommandTest, SetCommandsAddReplaceRemoveAndClear) {
  for (const char* d : {"one", "two", "three"}) fs::create_directories(Path(d));
  ASSERT_EQ(Run("sYmbol.SPATH.Set " + Path("one") + " " + Path("two")), "") << Message();
  ASSERT_EQ(Run("sYmbol.SPATH.Set " + Path("one")), "");  // same kind: unchanged
  ASSERT_EQ(Run("sYmbol.SPATH.SetDir " + Path("one")), "");  // replaced in place
  ASSERT_EQ(Run("sYmbol.SPATH.SetDynamicDir " + Path("three")), "");
  using Entries = std::vector<std::pair<std::uint32_t, std::string>>;
  // Set makes entries of kind kSpathLoad and SetDir of kSpathPlain. The directory "one" changed
  // from the first to the second and kept its place at the front.
  EXPECT_EQ(UserEntries(), (Entries{{kSpathPlain, Path("one")}, {kSpathLoad, Path("two")},
                                    {kSpathDynamicDir, Path("three")}}));
  // From one, two, three the two moves must end at three, two, one. A single step each would give
  // three, one, two instead.
  ASSERT_EQ(Run("sYmbol.SPATH.UP " + Path("three")), "");
  ASSERT_EQ(Run("sYmbol.SPATH.DOWN " + Path("one")), "");
  EXPECT_EQ(UserEntries(), (Entries{{kSpathDynamicDir, Path("three")}, {kSpathLoad, Path("two")},
                                    {kSpathPlain, Path("one")}}));
  // A "-" before the name removes the entry, whatever its kind: "two" was added by Set, not by
  // SetBaseDir.
  ASSERT_EQ(Run("sYmbol.SPATH.SetBaseDir - " + Path("two")), "");
  ASSERT_EQ(Run("sYmbol.SPATH.Delete " + Path("three")), "");
  EXPECT_EQ(UserEntries(), (Entries{{kSpathPlain, Path("one")}}));
  // The cache of a SetCache entry is not read; the kind keeps no mark of it.
  ASSERT_EQ(Run("sYmbol.SPATH.SetCachedDirCache " + Path("two")), "");
  EXPECT_EQ(UserEntries().back(), (std::pair<std::uint32_t, std::string>{kSpathCachedDir, Path("two")}));
  EXPECT_EQ(SPATH_Entries().back().tree, nullptr);
  // The directory lies below the entry "two", so the names go into a branch "sub" of that entry's
  // tree. Neither two/sub nor y.c exists on disk; the lookup below is answered from the tree
  // alone.
  ASSERT_EQ(Run("sYmbol.SPATH.SetCache " + Path("two") + "/sub \"x.c\" \"y.c\""), "") << Message();
  char found[kPathBuffer];
  ASSERT_TRUE(SPATH_FindInTree(found, Path("two").c_str(), SPATH_Entries().back().tree.get(), "y.c"));
  EXPECT_EQ(std::string(found), Path("two/sub/y.c"));
  // "--" after directories clears everything, those included.
  ASSERT_EQ(Run("sYmbol.SPATH.Translate \"/a\" \"/b\""), "");
  ASSERT_EQ(Run("sYmbol.SPATH.Set " + Path("three") + " --"), "");
  EXPECT_TRUE(UserEntries().empty());
  EXPECT_TRUE(SPATH_Translations().empty());
}

TEST_F(SourcePathCommandTest, TheStoredLinesRebuildTheSamePath) {
  for (const char* d : {"m", "m/inc", "m/lib", "src", "cache"}) fs::create_directories(Path(d));
  std::ofstream(Path("cache/k.c")) << "x\n";
  ASSERT_EQ(Run("sYmbol.SPATH.SetMasterDir " + Path("m")), "") << Message();
  ASSERT_EQ(Run("sYmbol.SPATH.SetDir inc"), "") << Message();  // relative to the master directory
  ASSERT_EQ(Run("sYmbol.SPATH.SetBaseDir lib"), "");
  ASSERT_EQ(Run("sYmbol.SPATH.Set " + Path("src")), "");
  ASSERT_EQ(Run("sYmbol.SPATH.SetDynamicDir " + Path("cache")), "");
  // The same directory as in the line before, so the entry changes its kind and no second one is
  // added.
  ASSERT_EQ(Run("sYmbol.SPATH.SetCachedDir " + Path("cache")), "");
  ASSERT_EQ(Run("sYmbol.SPATH.SetRecurseDir " + Path("m")), "");
  ASSERT_EQ(Run("sYmbol.SPATH.Translate \"/build/cn\" \"" + Path("src") + "\""), "");
  ASSERT_EQ(Run("sYmbol.SPATH.Translate \"/old/proj\" \"/home/proj\""), "");
  const auto entries = UserEntries();
  const auto translations = Translations();
  // The five are inc, lib, src, cache and m. The master directory is kept apart and does not
  // count; m is here because of SetRecurseDir.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].second, Path("m/inc"));
  ASSERT_EQ(Run("STOre " + Path("spath.cmm") + " SPATH"), "") << Message();
  const std::string text = Read("spath.cmm");
  for (const std::string& line :
       {std::string("SYMBOL.SPATH.RESET"), "SYMBOL.SPATH.SETMASTERDIR \"" + Path("m") + "\"",
        "SYMBOL.SPATH.SETDIR \"" + Path("m/inc") + "\"", "SYMBOL.SPATH.SETBASEDIR \"" + Path("m/lib") + "\"",
        "SYMBOL.SPATH.SET \"" + Path("src") + "\"", "SYMBOL.SPATH.SETCACHEDDIR \"" + Path("cache") + "\"",
        "SYMBOL.SPATH.SETRECURSEDIR \"" + Path("m") + "\"",
        "SYMBOL.SPATH.TRANSLATE \"/build/cn\" \"" + Path("src") + "\""})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  // STOre ALL writes the path too.
  ASSERT_EQ(Run("STOre " + Path("all.cmm") + " ALL"), "") << Message();
  EXPECT_NE(Read("all.cmm").find("SYMBOL.SPATH.SETRECURSEDIR \"" + Path("m") + "\"\n"), std::string::npos);
  ASSERT_EQ(Run("sYmbol.SPATH.RESet"), "");
  // The master directory is cleared by its own command, so that the comparison after the script
  // shows that the script sets it again.
  ASSERT_EQ(Run("sYmbol.SPATH.SetMasterDir"), "");
  EXPECT_TRUE(UserEntries().empty());
  ASSERT_EQ(Do(Path("spath.cmm")), "") << Message();
  // The search for the lines above says nothing of their order; this comparison does, since the
  // entries are compared in sequence.
  EXPECT_EQ(UserEntries(), entries);
  EXPECT_EQ(Translations(), translations);
  EXPECT_EQ(SPATH_MasterDirectory(), Path("m"));
  // The cache output names the cached entries by their cache commands and
  // lists the files of their trees, relative to the master directory.
  ASSERT_EQ(Run("STOre " + Path("cache.cmm") + " SPATHCACHE"), "") << Message();
  const std::string cache = Read("cache.cmm");
  EXPECT_NE(cache.find("SYMBOL.SPATH.SETDIR \"inc\"\n"), std::string::npos) << cache;
  // The recursive entry is the master directory itself, so its relative name is ".". The directory
  // "cache" lies outside of it and keeps its full name below.
  EXPECT_NE(cache.find("SYMBOL.SPATH.SETRECURSEDIRCACHE \".\"\n"), std::string::npos) << cache;
  const auto block = cache.find("SYMBOL.SPATH.SETCACHE \"" + Path("cache") + "\"\n");
  ASSERT_NE(block, std::string::npos) << cache;
  // The search starts at the SETCACHE line, so that a list belonging to another directory before
  // it cannot match.
  EXPECT_NE(cache.find("(\n  \"k.c\"\n )\n", block), std::string::npos) << cache;
  // Run as a script, the cache lines give the same trees without reading
  // the directories.
  fs::remove(Path("cache/k.c"));
  ASSERT_EQ(Run("sYmbol.SPATH.RESet"), "");
  ASSERT_EQ(Do(Path("cache.cmm")), "") << Message();
  EXPECT_EQ(UserEntries(), entries);
  // The entry of "cache" is the last but one, followed by the recursive entry of m.
  const SourcePathTree* tree = SPATH_Entries()[SPATH_Entries().size() - 2].tree.get();
  char found[kPathBuffer];
  ASSERT_TRUE(SPATH_FindInTree(found, Path("cache").c_str(), tree, "k.c"));
}

TEST_F(SourcePathCommandTest, ThePathHoldsAThousandEntriesAndAHundredTranslations) {
  for (int i = 0; i < static_cast<int>(kSpathEntryMax); ++i)
    ASSERT_GE(SPATH_AddDirectory(Path("d" + std::to_string(i)).c_str(), kSpathPlain), 0);
  // Every slot is taken, so a new directory is refused and the path stays as it was. The
  // translations have a limit of their own and report the same error.
  EXPECT_EQ(Run("sYmbol.SPATH.SetDir " + Path("one-more")), "##sym_tmspath");
  EXPECT_EQ(SPATH_Entries().size(), kSpathEntryMax);
  // An entry already there only changes its kind.
  EXPECT_EQ(Run("sYmbol.SPATH.SetBaseDir " + Path("d5")), "");
  for (int i = 0; i < static_cast<int>(kSpathTranslationMax); ++i)
    ASSERT_EQ(Run("sYmbol.SPATH.T \"/f" + std::to_string(i) + "\" \"/t\""), "");
  EXPECT_EQ(Run("sYmbol.SPATH.T \"/f-more\" \"/t\""), "##sym_tmspath");
  EXPECT_EQ(Run("sYmbol.SPATH.T \"/f7\" \"/u\""), "");  // replacing is not adding
  EXPECT_EQ(SPATH_Translations().size(), kSpathTranslationMax);
}

}  // namespace
