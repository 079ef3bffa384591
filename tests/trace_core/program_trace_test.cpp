// The program counters of a NIOS II program executed in QEMU (fixtures/flow.pcs,
// made by fixtures/regen.sh) written as trace files with raw blocks, with
// 12-byte packed blocks and gzip-packed whole; each loads into a FILE object
// whose read callback gives every address in QEMU's order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/tracefile.h"

namespace {

using tracewriter::Bytes;

std::vector<std::uint32_t> ProgramCounters() {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow.pcs");
  std::vector<std::uint32_t> pcs;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

class ProgramTraceTest : public CoreTest {};

TEST_F(ProgramTraceTest, QemuProgramCountersReadBackFromEveryFileForm) {
  const std::vector<std::uint32_t> pcs = ProgramCounters();
  ASSERT_GT(pcs.size(), 10000u);
  // Records of format 0: the time of each instruction (one cycle of 10 ns,
  // 128 units, two more after each taken branch) and its address.
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.recordFormat = 0;
  spec.header.last = -1;
  spec.records.resize(pcs.size() * 12);
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    t += (i > 0 && pcs[i] != pcs[i - 1] + 4) ? 3 * 128 : 128;
    StoreU64LE(&spec.records[i * 12], t);
    StoreU32LE(&spec.records[i * 12 + 8], pcs[i]);
  }
  const Bytes raw = tracewriter::Build(spec);
  spec.packing = 2;
  const Bytes packed = tracewriter::Build(spec);
  EXPECT_LT(packed.size(), raw.size() / 3);
  struct Form {
    const char* name;
    Bytes content;
  };
  const Form forms[] = {{"raw blocks", raw}, {"12-byte packed blocks", packed}, {"gzip", tracewriter::Gzip(packed)}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::string path = dir_ / "flow.ad";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.content.data()), static_cast<std::streamsize>(f.content.size()));
    TraceSource source;
    ANA_InitObject(&source);
    TraceObject file;
    ANA_InitFromDescriptor(&file, &source, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(file.stateFn(&file, nullptr), 1);
    ASSERT_EQ(file.Last() - file.First() + 1, static_cast<std::int32_t>(pcs.size()));
    TraceRecord r;
    std::int64_t previous = -1;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      ASSERT_EQ(file.readFn(&file, file.First() + static_cast<std::int32_t>(i), &r, kTraceReadSequential | 0xff), 0);
      ASSERT_EQ(r.address, pcs[i]) << i;
      ASSERT_GT(r.timestamp, previous) << i;
      previous = r.timestamp;
    }
    ANA_FreeObjectBuffers(&file);
  }
}

}  // namespace
