// The fixtures of the memory reference tests (tests/views/fixtures/
// make_refs.sh): the loads and stores of nios2-elf-objdump's listing of
// refs.elf and the stops of nios2-elf-gdb's run of it on qemu-system-nios2
// with the registers gdb printed there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace refsfixture {

inline std::string Path(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name;
}

// A load or store of the listing: its mnemonic and operands "rB,imm(rA)".
struct Access {
  std::string mnemonic;
  int b = -1, a = -1;
  std::int32_t displacement = 0;
  std::uint32_t width = 0;
};

inline int RegisterNumber(const std::string& name) {
  static const std::map<std::string, int> kNames = {{"zero", 0}, {"at", 1}, {"et", 24}, {"bt", 25}, {"gp", 26},
                                                    {"sp", 27}, {"fp", 28}, {"ea", 29}, {"sstatus", 30},
                                                    {"ba", 30}, {"ra", 31}};
  if (const auto it = kNames.find(name); it != kNames.end()) return it->second;
  if (name.size() >= 2 && name[0] == 'r') return std::stoi(name.substr(1));
  ADD_FAILURE() << "no register " << name;
  return -1;
}

// The loads and stores of nios2-elf-objdump's listing by address.
inline std::map<std::uint32_t, Access> ReadListing() {
  std::map<std::uint32_t, Access> out;
  std::ifstream in(Path("refs.objdump.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string address, word, mnemonic, operands;
    if (!(words >> address >> word >> mnemonic >> operands) || address.back() != ':') continue;
    const bool load = mnemonic.compare(0, 2, "ld") == 0, store = mnemonic.compare(0, 2, "st") == 0;
    const std::size_t open = operands.find('('), comma = operands.find(',');
    if ((!load && !store) || open == std::string::npos || comma == std::string::npos) continue;
    Access a;
    a.mnemonic = mnemonic;
    a.b = RegisterNumber(operands.substr(0, comma));
    a.displacement = std::stoi(operands.substr(comma + 1, open - comma - 1));
    a.a = RegisterNumber(operands.substr(open + 1, operands.find(')') - open - 1));
    const char size = mnemonic[2];
    a.width = size == 'b' ? 1 : size == 'h' ? 2 : 4;
    out[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = a;
  }
  return out;
}

// A stop of gdb's run: the PC and r0-r31.
struct Stop {
  std::uint32_t pc = 0;
  std::uint32_t regs[32] = {};
};

inline std::vector<Stop> ReadStops() {
  std::vector<Stop> out;
  std::ifstream in(Path("refs.stops.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "stop") {
      std::string pc;
      words >> pc;
      out.push_back(Stop{static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16)), {}});
    } else if (kind == "reg" && !out.empty()) {
      int n = 0;
      std::string value;
      words >> n >> value;
      if (n >= 0 && n < 32) out.back().regs[n] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    }
  }
  return out;
}

}  // namespace refsfixture
