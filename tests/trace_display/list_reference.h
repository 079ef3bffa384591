// The reference of the trace list tests: the -O2 trace program
// tests/trace_core/fixtures/flow2.elf as QEMU executed it (flow2.pcs), what
// the reference tools say of each of its instructions (fixtures/flow2_ref.txt,
// made by fixtures/make_listref.sh: objdump's disassembly, addr2line's source
// line and nm's label), and the program as a bus trace file: one 4-byte
// fetch per executed instruction with its opcode bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/cpu/nios_listing.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/support/text_lines.h"

namespace listref {

inline std::string ProgramFixtures() { return std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/"; }
inline std::string ListFixtures() { return std::string(KVN_SOURCE_DIR) + "/tests/trace_display/fixtures/"; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testtext::Lines;

// The program counters QEMU executed, in order, from _start to the final
// break at "done".
inline std::vector<std::uint32_t> Pcs() {
  std::vector<std::uint32_t> pcs;
  for (const std::string& line : Lines(ReadFile(ProgramFixtures() + "flow2.pcs")))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

// What the reference tools say of one instruction.
struct Instruction {
  nioslst::RefLine dis;  // objdump's mnemonic and operands
  std::string file;      // base name of addr2line's file, "?" when none
  int line = 0;          // addr2line's line, 0 when none
  std::string label;     // nm's name at the address, or empty
  std::vector<int> rows; // lines of the line-table rows that start at the address
};

inline std::map<std::uint32_t, Instruction> Reference() {
  std::map<std::uint32_t, Instruction> out;
  for (const std::string& row : Lines(ReadFile(ListFixtures() + "flow2_ref.txt"))) {
    const std::vector<std::string> f = nioslst::TabFields(row);
    if (f.size() < 6) continue;
    Instruction i;
    i.dis.address = static_cast<std::uint32_t>(std::strtoul(f[0].c_str(), nullptr, 16));
    i.dis.word = static_cast<std::uint32_t>(std::strtoul(f[1].c_str(), nullptr, 16));
    i.dis.mnemonic = f[2];
    i.dis.operands = f[3];
    const std::size_t colon = f[4].rfind(':');
    i.file = f[4].substr(0, colon);
    i.line = std::atoi(f[4].c_str() + colon + 1);
    i.label = f[5];
    if (f.size() > 6)
      for (std::size_t at = 0; at < f[6].size();) {
        i.rows.push_back(std::atoi(f[6].c_str() + at));
        const std::size_t comma = f[6].find(',', at);
        at = comma == std::string::npos ? f[6].size() : comma + 1;
      }
    out[i.dis.address] = i;
  }
  return out;
}

// The code of the program as loaded at 0x10000000 (flow2.bin).
inline std::vector<std::uint8_t> Code() {
  const std::string text = ReadFile(ProgramFixtures() + "flow2.bin");
  return {text.begin(), text.end()};
}

// Stored records of the analyzer's own format (format 0, 20 bytes): time,
// address, data word, control bytes 0 to 3 (bit 1 of bytes 0 and 2: a
// program fetch, as the simulator records it; byte 3: the disabled lanes).  One fetch of the opcode per executed
// instruction, `count` of them, the program counters repeated from the
// start when more are asked for than QEMU executed; 10 ns per fetch.
inline tracewriter::Spec FetchTrace(const std::vector<std::uint32_t>& pcs, const std::vector<std::uint8_t>& code,
                                    std::size_t count, unsigned packing = 1) {
  tracewriter::Spec spec;
  spec.recordSize = 20;
  spec.packing = packing;
  spec.header.timestamps = 1;
  spec.header.recordFormat = 0;
  spec.header.last = -1;
  spec.records.resize(count * 20);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* r = &spec.records[i * 20];
    const std::uint32_t pc = pcs[i % pcs.size()];
    const std::size_t at = pc - 0x10000000u;
    StoreU64LE(r, 128 * (i + 1));
    StoreU32LE(r + 8, pc);
    for (int k = 0; k < 4; ++k) r[12 + k] = at + k < code.size() ? code[at + k] : 0;
    r[16] = 2;
    r[18] = 2;
  }
  return spec;
}

inline void WriteFile(const std::string& path, const tracewriter::Bytes& content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

}  // namespace listref
