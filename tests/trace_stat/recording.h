// The reference recordings of the statistic tests (fixtures/, made by
// fixtures/make_fixtures.sh): the addresses a NIOS II program executed in
// QEMU, the program-record trace file the test-side writer makes of them,
// (and its flow trace), and the figures per function and per line that fixtures/expected.py
// computed from the same addresses.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/trace_core/trace_writer.h"
#include "tests/trace_flow/flow_reference.h"

namespace statrecording {

// The time units between two executed instructions (the log has no times).
constexpr std::int64_t kTick = 128;

// The path of a fixture file, e.g. Path("stat_O2.pcs").
inline std::string Path(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace_stat/fixtures/" + name;
}

// The executed addresses of a recording ("stat_O0", "stat_O2"), in order.
inline std::vector<std::uint32_t> Pcs(const std::string& recording) {
  std::ifstream in(Path(recording + ".pcs"));
  std::vector<std::uint32_t> pcs;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

// A trace file of program fetches, one record per executed instruction:
// record first + i is instruction i, at time i x kTick.
inline tracewriter::Spec ProgramRecords(const std::vector<std::uint32_t>& pcs, std::int32_t first = 0) {
  std::vector<tracewriter::Fetch> fetches(pcs.size());
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    fetches[i].time = static_cast<std::int64_t>(i) * kTick;
    fetches[i].address = pcs[i];
  }
  return tracewriter::FetchSpec(first, fetches);
}

// Writes the program-record trace file of a recording to path.
inline void WriteProgramRecords(const std::string& path, const std::string& recording, std::int32_t first = 0) {
  tracewriter::WriteFile(path, tracewriter::Build(ProgramRecords(Pcs(recording), first)));
}

// The instruction word at an address of the loaded segments of an ELF file
// (a 32-bit little-endian NIOS II executable, its bytes); 0 outside them.
inline std::uint32_t CodeAt(const std::string& elf, std::uint32_t address) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(elf.data());
  if (elf.size() < 52) return 0;
  const std::uint32_t phoff = LoadU32LE(b + 28);
  const std::uint16_t phentsize = LoadU16LE(b + 42), phnum = LoadU16LE(b + 44);
  for (std::uint32_t i = 0; i < phnum; ++i) {
    const std::size_t at = phoff + std::size_t{i} * phentsize;
    if (at + 32 > elf.size() || LoadU32LE(b + at) != 1) continue;  // PT_LOAD
    const std::uint32_t offset = LoadU32LE(b + at + 4), vaddr = LoadU32LE(b + at + 8), size = LoadU32LE(b + at + 16);
    if (address < vaddr || address - vaddr + 4 > size || offset + (address - vaddr) + 4 > elf.size()) continue;
    return LoadU32LE(b + offset + (address - vaddr));
  }
  return 0;
}

// Writes the program-record trace file of a recording whose fetches carry
// the instruction words of the program, as a bus trace records them: the
// flow reconstruction decodes the fetched words.
inline void WriteProgramRecordsWithCode(const std::string& path, const std::string& recording) {
  std::ifstream in(Path(recording + ".elf"), std::ios::binary);
  const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::uint32_t> pcs = Pcs(recording);
  tracewriter::Spec spec = ProgramRecords(pcs);
  const std::size_t size = spec.recordSize;
  for (std::size_t i = 0; i < pcs.size(); ++i) StoreU32LE(&spec.records[i * size + 12], CodeAt(elf, pcs[i]));
  tracewriter::WriteFile(path, tracewriter::Build(spec));
}

// The flow trace of a recording: one flow record per block of executed
// code, going on over up to three changes of flow with a known target, at
// the time of its first instruction (instruction i at i x kTick).  The
// blocks are cut by the code classes of the program in target memory, so
// the program must be loaded (Data.LOAD.Elf) with the flow code caches
// registered and empty.
inline std::vector<TraceRecord> FlowRecords(const std::vector<std::uint32_t>& pcs) {
  std::vector<TraceRecord> records;
  std::int64_t instruction = 0;
  for (const tracewriter::FlowBlock& b : flowref::Blocks(pcs)) {
    records.push_back(flowref::Record(b, instruction * kTick));
    instruction += b.bytes / 4;
  }
  return records;
}

// How often an item became current and the time it was current.
struct Figures {
  std::int64_t intervals = 0;
  std::int64_t total = 0;
};

struct Function {
  std::uint32_t low = 0;  // 0 and size 0 for "(other)"
  std::uint32_t size = 0;
  Figures figures;
};

// The expected figures of a recording: functions by name ("(other)" for
// addresses outside every function), lines by "file:line" (the file without
// its directory; "(other)" for addresses without a line).
struct Expected {
  std::int64_t records = -1;
  std::map<std::string, Function> functions;
  std::map<std::string, Figures> lines;
};

inline Expected ReadExpected(const std::string& recording) {
  Expected e;
  std::ifstream in(Path(recording + ".expected"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, name;
    words >> kind;
    if (kind == "records") {
      words >> e.records;
    } else if (kind == "function") {
      std::string low, size;
      Function f;
      words >> name >> low >> size >> f.figures.intervals >> f.figures.total;
      if (low != "-") f.low = static_cast<std::uint32_t>(std::stoul(low, nullptr, 16));
      if (size != "-") f.size = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
      e.functions[name] = f;
    } else if (kind == "line") {
      Figures f;
      words >> name >> f.intervals >> f.total;
      e.lines[name] = f;
    }
  }
  return e;
}

// The "file:line" of every executed address (fixtures/RECORDING.lines).
inline std::map<std::uint32_t, std::string> Lines(const std::string& recording) {
  std::map<std::uint32_t, std::string> lines;
  std::ifstream in(Path(recording + ".lines"));
  std::string address, where;
  while (in >> address >> where) lines[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = where;
  return lines;
}

// A variable of the bus-cycle recording's program (fixtures/array.vars):
// where it is, its size and element size, and how often the program writes
// it (values[i] = i for i = 0..99, one word after the other).
struct Variable {
  std::string name;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t elementSize = 0;
  std::int64_t writes = 0;
};

inline std::vector<Variable> Variables(const std::string& program) {
  std::vector<Variable> out;
  std::ifstream in(Path(program + ".vars"));
  Variable v;
  std::string address;
  while (in >> v.name >> address >> v.size >> v.elementSize >> v.writes) {
    v.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    out.push_back(v);
  }
  return out;
}

// The path of the bus-cycle recording's program.
inline std::string ArrayProgram() { return std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/array.elf"; }

}  // namespace statrecording
