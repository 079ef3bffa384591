// Our disassembly of fresh random words against the reference disassembler,
// run live.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <random>

#include "core/state.h"
#include "cpu/dis.h"
#include "tests/cpu/nios_listing.h"
#include "tests/cpu_live/gdb_client.h"

namespace {

// Runs a program with stdout to a file; true when it exited with 0.
bool RunTo(const std::vector<std::string>& args, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

TEST(ReferenceDisassembler, RandomWordsAgreeLive) {
  if (!live::OnPath("nios2-elf-objdump") || !live::OnPath("timeout"))
    GTEST_SKIP() << "nios2-elf-objdump is not on the PATH";
  KVN_ResetAll();
  char dir[] = "/tmp/kvn-objdump-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bin = std::string(dir) + "/words.bin";
  const std::string raw = std::string(dir) + "/words.txt";

  std::mt19937 gen(987654321);
  std::vector<std::uint32_t> words(20000);
  for (auto& w : words) w = static_cast<std::uint32_t>(gen());
  {
    std::ofstream out(bin, std::ios::binary);
    for (std::uint32_t w : words)
      for (int i = 0; i < 4; ++i) out.put(static_cast<char>(w >> (8 * i)));
  }
  ASSERT_TRUE(RunTo({"timeout", "60", "nios2-elf-objdump", "-D", "-b", "binary", "-m", "nios2", "-EL",
                     "--adjust-vma=0x10000000", bin},
                    raw));

  // Keep the instruction lines in the form regen.sh stores.
  std::ifstream in(raw);
  std::ofstream lst(std::string(dir) + "/words.lst");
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
  const auto lines = nioslst::ReadListing(std::string(dir) + "/words.lst");
  ASSERT_EQ(lines.size(), words.size());

  int compared = 0;
  for (const auto& ref : lines) {
    if (ref.mnemonic.empty() || ref.mnemonic == "rdprs" || ref.mnemonic == "wrprs") continue;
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
  std::remove(bin.c_str());
  std::remove(raw.c_str());
  std::remove((std::string(dir) + "/words.lst").c_str());
  rmdir(dir);
  KVN_ResetAll();
}

}  // namespace
