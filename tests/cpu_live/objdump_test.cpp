// Our disassembler and assembler against the reference tools, run live: the
// disassembly of fresh random words, and the statements of the assembler
// table (tests/cpu/fixtures/genasm.py) with their words and listing.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "core/host/state.h"
#include "cpu/dis.h"
#include "tests/cpu/cpu_test.h"
#include "tests/cpu/nios_listing.h"
#include "tests/cpu_live/gdb_client.h"

namespace {

// Runs a program with stdout to a file and stderr dropped; true when it
// exited with 0.
bool RunTo(const std::vector<std::string>& args, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scratch directory removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    char dir[] = "/tmp/kvn-objdump-XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string operator/(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The reference disassembler's listing of a raw little-endian file loaded
// at 0x10000000, in the form regen.sh stores.
std::vector<nioslst::RefLine> Objdump(const ScratchDir& dir, const std::string& bin) {
  const std::string raw = dir / "objdump.txt";
  if (!RunTo({"timeout", "60", "nios2-elf-objdump", "-D", "-b", "binary", "-m", "nios2", "-EL",
              "--adjust-vma=0x10000000", bin},
             raw))
    return {};
  std::ifstream in(raw);
  const std::string lstPath = dir / "objdump.lst";
  std::ofstream lst(lstPath);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string address = line.substr(0, colon);
    address.erase(0, address.find_first_not_of(' '));
    std::string rest = line.substr(colon + 2);
    const std::size_t sep = rest.find(" \t");
    if (sep == std::string::npos) continue;
    lst << address << '\t' << rest.substr(0, sep) << '\t' << rest.substr(sep + 2) << '\n';
  }
  lst.close();
  return nioslst::ReadListing(lstPath);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Fixture(const char* name) { return std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + name; }

bool ToolsOnPath() {
  for (const char* tool : {"nios2-elf-as", "nios2-elf-ld", "nios2-elf-objcopy", "nios2-elf-objdump",
                           "nios2-elf-nm", "timeout"})
    if (!live::OnPath(tool)) return false;
  return true;
}

TEST(ReferenceDisassembler, RandomWordsAgreeLive) {
  if (!live::OnPath("nios2-elf-objdump") || !live::OnPath("timeout"))
    GTEST_SKIP() << "nios2-elf-objdump is not on the PATH";
  KVN_ResetAll();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string bin = dir / "words.bin";

  std::mt19937 gen(987654321);
  std::vector<std::uint32_t> words(20000);
  for (auto& w : words) w = static_cast<std::uint32_t>(gen());
  {
    std::ofstream out(bin, std::ios::binary);
    for (std::uint32_t w : words)
      for (int i = 0; i < 4; ++i) out.put(static_cast<char>(w >> (8 * i)));
  }
  const auto lines = Objdump(dir, bin);
  ASSERT_EQ(lines.size(), words.size());

  int compared = 0;
  for (const auto& ref : lines) {
    if (ref.mnemonic.empty()) continue;
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(ref.word >> (8 * i));
    char text[64];
    char sym[64];
    DecodedInstruction d;
    DIS_FormatInstruction(AddressValue{ref.address, 0}, bytes, 0, text, sym, 0, d);
    const std::string ours(text, d.textLength);
    EXPECT_EQ(nioslst::Compare(ref, ours), "") << std::hex << ref.word << ": " << ours;
    ++compared;
  }
  EXPECT_GT(compared, 10000);
  KVN_ResetAll();
}

// The statements of the committed assembler table, assembled now by the
// reference assembler: ours gives the same words, shows them as the
// reference disassembler does, and refuses what it refuses.
TEST(ReferenceAssembler, AssemblerTableAgreesLive) {
  if (!ToolsOnPath()) GTEST_SKIP() << "the NIOS II cross tools are not on the PATH";
  KVN_ResetAll();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());

  std::vector<std::string> statements;
  {
    std::ifstream in(Fixture("asm.lst"));
    std::string row;
    while (std::getline(in, row))
      if (const std::size_t tab = row.rfind('\t'); tab != std::string::npos) statements.push_back(row.substr(tab + 1));
  }
  ASSERT_GT(statements.size(), 500u);
  {
    std::ofstream src(dir / "table.s");
    src << ".set noat\n.set nobreak\n";
    for (std::size_t i = 0; i < statements.size(); ++i) src << "stmt_" << i << ": " << statements[i] << '\n';
  }
  const std::string none = dir / "out.txt";
  ASSERT_TRUE(RunTo({"timeout", "60", "nios2-elf-as", "-o", dir / "table.o", dir / "table.s"}, none));
  ASSERT_TRUE(RunTo({"timeout", "60", "nios2-elf-ld", "-Ttext=0x10000000", "-e", "0x10000000", "-o",
                     dir / "table.elf", dir / "table.o"},
                    none));
  ASSERT_TRUE(RunTo({"timeout", "60", "nios2-elf-objcopy", "-O", "binary", dir / "table.elf", dir / "table.bin"},
                    none));
  ASSERT_TRUE(RunTo({"timeout", "60", "nios2-elf-nm", dir / "table.elf"}, dir / "table.nm"));

  std::map<std::size_t, std::uint32_t> where;
  {
    std::ifstream nm(dir / "table.nm");
    std::string address, kind, name;
    while (nm >> address >> kind >> name)
      if (name.rfind("stmt_", 0) == 0)
        where[std::stoul(name.substr(5))] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  }
  ASSERT_EQ(where.size(), statements.size());
  const std::vector<std::uint8_t> image = ReadFile(dir / "table.bin");
  auto wordAt = [&](std::uint32_t address) {
    const std::size_t i = address - 0x10000000u;
    return static_cast<std::uint32_t>(image[i] | (image[i + 1] << 8) | (image[i + 2] << 16) |
                                      (static_cast<std::uint32_t>(image[i + 3]) << 24));
  };

  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::uint32_t start = where[i];
    const std::uint32_t end = i + 1 < statements.size() ? where[i + 1] : 0x10000000u + static_cast<std::uint32_t>(image.size());
    std::vector<std::uint32_t> reference;
    for (std::uint32_t a = start; a < end; a += 4) reference.push_back(wordAt(a));
    const Assembled ours = Assemble(statements[i], start);
    ASSERT_TRUE(ours.ok) << statements[i] << ": " << ours.error;
    EXPECT_EQ(ours.words, reference) << statements[i];
  }

  const auto listing = Objdump(dir, dir / "table.bin");
  ASSERT_EQ(listing.size(), image.size() / 4);
  for (const nioslst::RefLine& ref : listing) {
    const Listing ours = Format(ref.word, ref.address);
    EXPECT_EQ(nioslst::Compare(ref, ours.text), "") << std::hex << ref.word << " '" << ours.text << "'";
  }

  std::ifstream refused(Fixture("asm_refused.lst"));
  std::string statement;
  while (std::getline(refused, statement)) {
    if (statement.empty()) continue;
    std::ofstream(dir / "refused.s") << ".set noat\n.set nobreak\n" << statement << '\n';
    EXPECT_FALSE(RunTo({"timeout", "60", "nios2-elf-as", "-o", dir / "refused.o", dir / "refused.s"}, none))
        << statement;
    EXPECT_FALSE(Assemble(statement, 0x10000000).ok) << statement;
  }
  KVN_ResetAll();
}

}  // namespace
