// Bus traces of the fixture programs of tests/trace_core/fixtures/ for the
// flow engine and its clients: the program counters QEMU executed (flow.pcs,
// flow2.pcs) written as one 4-byte fetch record per instruction with the
// opcode bytes of flow.bin or flow2.bin and one data record after each load
// and store, in a trace object over an array of records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/dis.h"
#include "tests/trace_flow/flow_reference.h"
#include "trace/flow/flowtypes.h"

namespace flowref {

inline constexpr std::uint32_t kBase = 0x10000000;
inline constexpr AccessWord kCode = kAccessProgram;

// The executed program counters and the code bytes of a fixture program
// ("flow" or "flow2").
inline std::vector<std::uint32_t> ProgramCounters(const std::string& program = "flow") {
  std::ifstream in(Fixtures() + program + ".pcs");
  std::vector<std::uint32_t> pcs;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

inline std::vector<std::uint8_t> Code(const std::string& program = "flow") {
  std::ifstream in(Fixtures() + program + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A trace object over an array of records.
struct ArrayTrace {
  TraceObject object;
  std::vector<TraceRecord> records;
  int reads = 0;

  ArrayTrace() {
    object.readFn = &Read;
    object.firstCell = &object.own.first;
    object.lastCell = &object.own.last;
    object.backEndPointers[0] = this;
  }
  void Done() { object.own.last = static_cast<std::int32_t>(records.size()) - 1; }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto* self = static_cast<ArrayTrace*>(o->backEndPointers[0]);
    ++self->reads;
    if (n < 0 || n >= static_cast<std::int32_t>(self->records.size())) return 0x55;
    *out = self->records[static_cast<std::size_t>(n)];
    return 0;
  }
  TraceRecord& Add(std::uint32_t flags, std::uint32_t address, const std::uint8_t* bytes, int lanes) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.flags = flags;
    r.address = address;
    r.addressValue = AddressValue{address, kCode};
    r.logicalAddress = r.addressValue;
    r.width = static_cast<std::uint8_t>(lanes);
    r.laneMask = (1u << lanes) - 1;
    for (int k = 0; k < lanes; ++k) r.data[k] = bytes[k];
    r.timestamp = static_cast<std::int64_t>(records.size()) * 128;
    records.push_back(r);
    return records.back();
  }
};

// What a bus trace of the program holds per executed instruction.
struct Expected {
  std::uint32_t pc;
  std::uint32_t opcode;
  int access;  // 0 none, 1 read, 2 write
  int width;
  std::uint8_t tag;
};

// The program's bus trace: a 4-byte fetch per instruction, then a data
// record for a load or store whose bytes carry a tag of the instruction.
inline std::vector<Expected> BuildProgramTrace(ArrayTrace& t, std::size_t limit = SIZE_MAX,
                                       const std::string& program = "flow") {
  const std::vector<std::uint32_t> pcs = ProgramCounters(program);
  const std::vector<std::uint8_t> code = Code(program);
  EXPECT_GT(pcs.size(), 10000u);
  EXPECT_EQ(code.size() % 4, 0u);
  std::vector<Expected> out;
  for (std::size_t n = 0; n < pcs.size() && n < limit; ++n) {
    const std::uint32_t pc = pcs[n];
    const std::size_t at = pc - kBase;
    if (at + 4 > code.size()) {
      ADD_FAILURE() << std::hex << pc;
      break;
    }
    const std::uint8_t* op = &code[at];
    Expected e{pc, std::uint32_t{op[0]} | std::uint32_t{op[1]} << 8 | std::uint32_t{op[2]} << 16 | std::uint32_t{op[3]} << 24,
               0, 0, static_cast<std::uint8_t>(n * 7 + 1)};
    t.Add(0x2, pc, op, 4);
    DecodedInstruction d;
    DIS_DecodeOpcode(AddressValue{pc, kCode}, op, 2, d);
    if (d.accesses[0].kind == kDisAccessRead || d.accesses[0].kind == kDisAccessWrite) {
      e.access = d.accesses[0].kind;
      e.width = d.accesses[0].width;
      std::uint8_t bytes[8];
      for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(e.tag + k);
      t.Add(e.access == kDisAccessWrite ? 0x41 : 0x01, 0x100010d4, bytes, e.width);
    }
    out.push_back(e);
  }
  t.Done();
  return out;
}

// The flow trace of the reference run of a fixture program (one flow record
// per basic block, a timestamp on every third; the program must be loaded).
inline void ReferenceFlowTrace(ArrayTrace& t, const std::string& program = "flow") {
  const std::vector<tracewriter::FlowBlock> blocks = Blocks(ProgramCounters(program));
  t.object.viewFlags = kTraceViewFileFlow;
  for (std::size_t n = 0; n < blocks.size(); ++n) t.records.push_back(Record(blocks[n], Time(n)));
  t.Done();
}

}  // namespace flowref
