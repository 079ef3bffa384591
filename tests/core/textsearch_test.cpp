// Text search, bit counting and the small string helpers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/textsearch.h"
#include "tests/support/kvn_test.h"

namespace {

namespace fs = std::filesystem;

// Both lengths go in explicitly, so neither text needs a terminator. The result is the zero-based
// offset of the first match, or -1.
long Find(const std::string& pattern, const std::string& text, int mode) {
  return STR_FindText(pattern.data(), static_cast<long>(pattern.size()), text.data(), static_cast<long>(text.size()),
                      256, mode);
}

TEST(TextSearch, Cases) {
  struct Case {
    const char* pattern;
    const char* text;
    int mode;
    long expected;
  };
  // The texts reach Find as C strings, so no entry may hold a zero byte. In "aaaaaab" the b stands
  // at offset 6, so "aab" can only match at 4. The bytes 0xC4 and 0xE4 differ just in the bit that
  // separates upper from lower case in ASCII; a fold that flipped it for every byte would answer 0
  // instead of 1.
  const Case cases[] = {
      {"abc", "xxabcxxabc", 1, 2},
      {"abc", "abc", 1, 0},
      {"c", "abc", 1, 2},
      {"abcd", "abc", 1, -1},       // longer than the text
      {"ABC", "xxabc", 1, -1},      // exact mode keeps the case
      {"break.set", "B::BREAK.SET main", 0, 3},  // a lower-case pattern in upper-case text
      {"BREAK.SET", "b::break.set main", 0, 3},
      {"a.B", "xA.bY", 2, 1},       // any mode other than 1 ignores case
      {"needle", "haystack with no match", 0, -1},
      {"aab", "aaaaaab", 1, 4},     // shifts over repeated prefixes
      {"", "text", 1, 0},
      {"x", "", 1, -1},
      {"\xff\x80", "a\x80\xff\x80", 1, 2},  // bytes above 127
      {"\xe4", "\xc4\xe4", 0, 1},   // only ASCII letters fold
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.pattern, c.text, c.mode), c.expected) << c.pattern << " in " << c.text;
  // The codes of 'a', 'b' and 'x' all lie above 16, so a table of only 16 entries indexed by them
  // would be overrun.
  EXPECT_EQ(STR_FindText("ab", 2, "xab", 3, 16, 1), 1) << "a small table size still covers every byte";
  EXPECT_EQ(STR_FindText(nullptr, 1, "x", 1, 256, 1), -1);
  EXPECT_EQ(STR_FindText("x", -1, "x", 1, 256, 1), -1);
}

// Binary mode keeps the offsets equal to the byte offsets of grep. A file that cannot be opened
// gives an empty string, which the size check of the caller skips.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The first offset that grep finds for each fixed string (grep reports byte
// offsets of matches; matches do not cross lines there, and the patterns hold
// no line end), -1 for none.  One shell runs grep for every pattern.
std::vector<long> GrepFirst(const std::vector<std::string>& patterns, const std::string& file, bool ignoreCase,
                            const std::string& scratch) {
  {
    // The inner block closes the stream, so the list is on disk before the shell reads it.
    std::ofstream list(scratch, std::ios::binary);
    for (const std::string& p : patterns) list << p << '\n';
  }
  // An empty IFS and read -r keep blanks and backslashes of a pattern. grep -m1 stops after the
  // first matching line but prints every match in it, so %%:* cuts from the first colon on:
  // "120:the" and a following "131:the" leave 120. An empty result becomes -1. Both paths stand in
  // single quotes and must not contain one.
  const std::string command = std::string("export LC_ALL=C; while IFS= read -r p; do o=$(grep -m1 -b -o -F ") +
                              (ignoreCase ? "-i " : "") + "-e \"$p\" '" + file +
                              "'); o=${o%%:*}; echo \"${o:--1}\"; done < '" + scratch + "'";
  std::vector<long> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, p)) out.push_back(std::stol(buffer));
    pclose(p);
  }
  return out;
}

TEST(TextSearch, AgreesWithGrepOnRealText) {
  if (std::system("command -v grep > /dev/null 2>&1") != 0) GTEST_SKIP() << "grep is not available";
  std::vector<std::string> files;
  if (fs::exists("/usr/share/common-licenses/GPL-3")) files.emplace_back("/usr/share/common-licenses/GPL-3");
  for (const char* f : {"/core/cbf.h", "/core/lzw.cpp"}) files.push_back(std::string(KVN_SOURCE_DIR) + f);
  // The fixed seed makes the random pieces the same on every run over the same files.
  std::mt19937 rng(17);
  int checked = 0;
  for (const std::string& file : files) {
    const std::string text = ReadFile(file);
    // This also guards the unsigned subtraction of 40 below. A piece has at most 3 + 29 = 32
    // characters, so it always ends inside the text.
    if (text.size() < 100) continue;
    std::vector<std::string> patterns = {"the", "Program", "LZW_", "kvn", "zzzzqq", "x"};
    // Pieces of the text itself, taken from one line, some of them late.
    while (patterns.size() < 14) {
      const std::size_t at = rng() % (text.size() - 40);
      std::string piece = text.substr(at, 3 + rng() % 30);
      if (piece.find_first_of("\n\r") != std::string::npos) continue;
      patterns.push_back(piece);
    }
    // The process number keeps test runs in parallel from overwriting each other's list.
    const std::string scratch = fs::temp_directory_path() / ("kvn_find_" + std::to_string(::getpid()));
    const std::vector<long> exact = GrepFirst(patterns, file, false, scratch);
    const std::vector<long> folded = GrepFirst(patterns, file, true, scratch);
    fs::remove(scratch);
    // The loop indexes both vectors by pattern, so a failed popen or a lost line has to stop the
    // test here.
    ASSERT_EQ(exact.size(), patterns.size());
    ASSERT_EQ(folded.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      EXPECT_EQ(Find(patterns[i], text, 1), exact[i]) << patterns[i] << " in " << file;
      EXPECT_EQ(Find(patterns[i], text, 0), folded[i]) << patterns[i] << " in " << file << " ignoring case";
      ++checked;
    }
  }
  // The two source files give 14 patterns each, 28 in all; the licence text, where installed, adds
  // 14 more.
  EXPECT_GE(checked, 28);
}

TEST(PopCount, Values) {
  // The values sit at the edges of bytes and half words. For 0x12345678 the digits contribute
  // 1+1+2+1+2+2+3+1 = 13.
  const std::pair<std::uint32_t, int> cases[] = {
      {0, 0}, {1, 1}, {0xFF, 8}, {0x100, 1}, {0xFFFF, 16}, {0x10000, 1}, {0x80000001, 2}, {0xFFFFFFFF, 32}, {0x12345678, 13}};
  for (auto [value, bits] : cases) EXPECT_EQ(MATH_PopCount(value), bits) << std::hex << value;
  std::mt19937 rng(1);
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t v = rng();
    EXPECT_EQ(MATH_PopCount(v), __builtin_popcount(v));
  }
}

TEST(StringHelpers, CaseAndCompare) {
  char upper[] = "Data.dump 0x1f /Byte";
  EXPECT_STREQ(STR_Upper(upper), "DATA.DUMP 0X1F /BYTE");
  // The hex escape ends before Z, which is no hex digit, so the text ends in the byte 0xC4 and a
  // Z. Only the Z changes.
  char lower[] = "Data.DUMP \xc4Z";
  EXPECT_STREQ(STR_ToLower(lower), "data.dump \xc4z");

  struct Case {
    const char* a;
    const char* b;
    int mode;
    std::size_t n;
    int expected;
  };
  // Mode 1 ignores case, mode 0 keeps it; 0 means equal and 1 different. "ab" against "abc"
  // differs for n = 3, but with n = 0 only two characters are compared and they are equal.
  const Case cases[] = {
      {"break", "BREAK", 1, 5, 0}, {"break", "BREAK", 0, 5, 1}, {"break", "brEAK", 0, 2, 0},
      {"abc", "abd", 0, 2, 0},     {"abc", "abd", 0, 3, 1},     {"ab", "abc", 0, 3, 1},  // shorter than n
      {"ab", "abc", 0, 0, 0},      {"xb", "abc", 0, 0, 1},      {"", "abc", 0, 0, 0},  // n = 0: the shorter length
  };
  for (const Case& c : cases) EXPECT_EQ(STR_CompareN(c.a, c.b, c.mode, c.n), c.expected) << c.a << " " << c.b << " " << c.n;
}

}  // namespace
