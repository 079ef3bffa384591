// Itanium C++ ABI names of a large real library, demangled here and by
// c++filt (with and without parameter lists, and with a leading "_" for
// c++filt -_): the texts must be the same, and a name that c++filt leaves
// as it is must give no result.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hll/demangle.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "tests/support/peers.h"

namespace {

constexpr char kLibrary[] = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";

struct PipeCloser {
  void operator()(std::FILE* f) const { pclose(f); }
};

// The lines that a shell command prints.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) return lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class ItaniumLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kLibrary, R_OK) != 0 || !peers::OnPath("nm") || !peers::OnPath("c++filt"))
      GTEST_SKIP() << "needs " << kLibrary << ", nm and c++filt";
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_DemangleSettings().style = kDemangleItanium;
    SYM_NameSettings().prefix = 0;
    // The "_Z" names of the library's dynamic symbols, without versions.
    for (const std::string& line : Lines(std::string("nm -D --defined-only ") + kLibrary)) {
      const std::size_t at = line.rfind(' ');
      if (at == std::string::npos) continue;
      std::string name = line.substr(at + 1);
      name = name.substr(0, name.find('@'));
      if (name.compare(0, 2, "_Z") == 0) names_.push_back(name);
    }
    ASSERT_GT(names_.size(), 10000u);
    std::ofstream list(dir_ / "names.txt");
    std::ofstream prefixed(dir_ / "prefixed.txt");
    for (const std::string& n : names_) {
      list << n << '\n';
      prefixed << '_' << n << '\n';
    }
  }
  void TearDown() override { SYM_DemangleSettings() = SymDemangleSettings{}; }

  // Compares each name's result with c++filt's line for it.
  void Compare(const std::string& options, const std::string& file, const std::string& lead, int args) {
    const std::vector<std::string> filtered = Lines("c++filt " + options + " < " + (dir_ / file));
    ASSERT_EQ(filtered.size(), names_.size()) << options;
    int differences = 0;
    int tooLong = 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string name = lead + names_[i];
      const char* text = HLL_DemangleSymbol(name.c_str(), args);
      // A text that would not fit the output area gives no result.
      if (!text && filtered[i].size() >= kDemangleOutputSize) {
        ++tooLong;
        continue;
      }
      const std::string ours = text ? std::string(text) : name;  // no result: the raw name
      if (ours != filtered[i] && ++differences <= 10) {
        ADD_FAILURE() << name << "\n ours: " << ours << "\n c++filt: " << filtered[i];
      }
      if (text) {
        EXPECT_EQ(static_cast<std::size_t>(DemangledLength), ours.size());
      }
    }
    EXPECT_EQ(differences, 0) << "of " << names_.size() << " names, c++filt " << options;
    std::printf("%zu names, %d longer than the output area\n", names_.size(), tooLong);
  }

  peers::TempDir dir_;
  std::vector<std::string> names_;
};

TEST_F(ItaniumLiveTest, WithParameterListsAsCxxfilt) { Compare("", "names.txt", "", 0); }

TEST_F(ItaniumLiveTest, WithoutParameterListsAsCxxfiltP) { Compare("-p", "names.txt", "", -1); }

TEST_F(ItaniumLiveTest, LeadingUnderscoreAsCxxfiltUnderscore) { Compare("-_", "prefixed.txt", "_", 0); }

}  // namespace
