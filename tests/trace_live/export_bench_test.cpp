// The VHDL and Verilog test benches of EXPORT against the real simulators:
// a trace file with a few channels is exported, ghdl and iverilog compile
// the benches, and their VCD dumps give back the channel values and change
// times of the recorded records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/core_fixture.h"
#include "tests/support/peers.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/traceexport.h"
#include "trace/core/tracefile.h"

namespace {

// Each function takes one channel out of a record. data[0] is byte 12 of the record that SetUp
// writes, and Half joins its two bytes low byte first, as StoreU16LE stored them.
std::int64_t Bit0(const TraceRecord& r, const ListItem&, TraceObject*) { return r.data[0] & 1; }
std::int64_t Bit1(const TraceRecord& r, const ListItem&, TraceObject*) { return (r.data[0] >> 1) & 1; }
std::int64_t Zero(const TraceRecord&, const ListItem&, TraceObject*) { return 0; }
std::int64_t Byte1(const TraceRecord& r, const ListItem&, TraceObject*) { return r.data[1]; }
std::int64_t Half(const TraceRecord& r, const ListItem&, TraceObject*) { return r.data[2] | (r.data[3] << 8); }

// The byte count selects the kind of channel: 0 is a single bit, 1 and 2 are vectors of that many
// bytes, and a negative count marks an item without a value, which Expected leaves out.
ListItem Item(const char* name, int bytes, ItemValueFn value) {
  ListItem it;
  std::snprintf(it.name, sizeof it.name, "%-15s", name);
  it.byteCount = bytes;
  it.value = value;
  return it;
}

// One value change, in nanoseconds from the first exported record. The defaulted comparison lets
// whole Changes maps be compared with EXPECT_EQ.
struct Change {
  std::uint64_t ns;
  std::uint64_t value;
  bool operator==(const Change&) const = default;
};
void PrintTo(const Change& c, std::ostream* os) { *os << "@" << c.ns << "=" << c.value; }
using Changes = std::map<std::string, std::vector<Change>>;

// Value changes of a VCD file by signal (lower-case names without the bit
// range), the last value of each time step.
Changes ReadVcd(const std::string& path) {
  std::ifstream in(path);
  // Value lines carry only the short VCD identifier, so the $var lines must fill this map before
  // the first flush.
  std::map<std::string, std::string> names;
  std::map<std::string, std::uint64_t> pending;
  Changes out;
  std::uint64_t scale = 1;  // fs per unit / 1e6 -> ns
  std::uint64_t unitFs = 1;
  std::uint64_t now = 0;
  std::string word;
  // Moves the values of the finished time step into the lists. A value equal to the last one
  // listed is dropped, so a repeated assignment is no change. With a unit of 1 fs, time 30000000
  // becomes 30 ns.
  auto flush = [&]() {
    for (const auto& [id, value] : pending) {
      auto& list = out[names[id]];
      if (list.empty() || list.back().value != value) list.push_back({now * unitFs / 1000000, value});
    }
    pending.clear();
  };
  std::string line;
  bool timescale = false;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    ls >> word;
    if (word == "$timescale") {
      timescale = true;
      continue;
    }
    // The unit is expected on the line after the keyword. "1 fs" gives 1 fs and "1ps" gives 1000
    // fs; a text with neither fs nor ps counts as nanoseconds.
    if (timescale) {
      timescale = false;
      const std::string unit = line.substr(line.find_first_not_of(' '));
      scale = std::stoull(unit);
      unitFs = scale * (unit.find("fs") != std::string::npos ? 1 : unit.find("ps") != std::string::npos ? 1000 : 1000000);
      continue;
    }
    if (word == "$var") {
      std::string type, width, id, name;
      ls >> type >> width >> id >> name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A range joined to the name is cut off, so "cnt[15:0]" becomes "cnt"; a range after a blank
      // was never read into name.
      names[id] = name.substr(0, name.find('['));
      continue;
    }
    if (word.empty() || word[0] == '$') continue;
    if (word[0] == '#') {
      // The pending values belong to the old time, so they must be flushed before now moves on.
      flush();
      now = std::stoull(word.substr(1));
      continue;
    }
    if (word[0] == 'b') {
      std::string id;
      ls >> id;
      // An undefined vector is skipped, as are scalars other than 0 and 1 below, so a signal's
      // list starts with its first defined value.
      if (word.find_first_of("xXuUzZ") != std::string::npos) continue;
      pending[id] = std::stoull(word.substr(1), nullptr, 2);
    } else if (word[0] == '0' || word[0] == '1') {
      // A scalar has its identifier joined to the value, as in "1!", while a vector has a blank
      // between them.
      pending[word.substr(1)] = static_cast<std::uint64_t>(word[0] - '0');
    }
  }
  flush();
  return out;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// SetUp loads a small trace file into file_. Expected then derives the changes straight from its
// records, and Simulate gets them by way of the exported bench and a simulator, so the two results
// can be compared.
class ExportBenchTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A skip leaves SetUp here, but TearDown still runs and passes on file_ as it was constructed.
    for (const char* tool : {"ghdl", "iverilog", "vvp"})
      if (!peers::OnPath(tool)) GTEST_SKIP() << tool << " not found";
    // Format 0 records: data byte 0 carries two bit channels, byte 1 a
    // state, bytes 2-3 a counter; times in steps of 10 ns.
    tracewriter::Spec spec;
    spec.recordSize = 20;
    spec.header.timestamps = 1;
    spec.header.last = kRecords - 1;
    spec.records.resize(kRecords * 20);
    std::uint64_t t = 5000 * 128;
    for (int i = 0; i < kRecords; ++i) {
      // 128 time units are 10 ns. The steps cycle through 10, 30, 50, 20 and 40 ns; none is zero,
      // since ReadVcd would merge two records at the same time.
      t += 128 * static_cast<std::uint64_t>(1 + (i * 7) % 5);
      std::uint8_t* r = &spec.records[static_cast<std::size_t>(i) * 20];
      StoreU64LE(r, t);
      // Bit 0 changes every three records; bit 1 is set for one record in seven, starting with
      // record 0.
      r[12] = static_cast<std::uint8_t>((i / 3) & 1 ? 1 : 0) | static_cast<std::uint8_t>((i % 7 == 0) ? 2 : 0);
      r[13] = static_cast<std::uint8_t>(i / 5);       // changes every fifth record
      // The counter holds 0x1234 up to record 19, jumps to 0x8005 at record 20 and then rises by
      // one every four records, so the top bit is used as well.
      StoreU16LE(r + 14, static_cast<std::uint16_t>(i < 20 ? 0x1234 : 0x8000 + i / 4));
    }
    const tracewriter::Bytes content = tracewriter::Build(spec);
    const std::string path = dir_ / "ch.ad";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    ANA_InitObject(&source_);
    ANA_InitFromDescriptor(&file_, &source_, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&file_, path.c_str(), kTraceAnalyzerMagic), 1);
    items_ = {Item("fifo.empty", 0, &Bit0), Item("fifo.full", 0, &Bit1), Item("none", -1, &Bit0),
              Item("idle", 0, &Zero),       Item("state", 1, &Byte1),  Item("cnt", 2, &Half)};
  }
  void TearDown() override {
    ANA_FreeObjectBuffers(&file_);
    CoreTest::TearDown();
  }
  // The changes the bench must replay for records first..last.
  Changes Expected(int first, int last) {
    Changes out;
    std::int64_t start = -1;
    TraceRecord r;
    for (int n = first; n <= last; ++n) {
      file_.readFn(&file_, n, &r, kTraceReadAll);
      // Record 0 has the stamp 5001 * 128, which gives 50010 ns, and record 1 gives 50040 ns;
      // relative to the start these are 0 and 30.
      const std::int64_t ns = r.timestamp * 100 / 1280;
      if (start < 0) start = ns;
      for (const ListItem& it : items_) {
        if (it.byteCount < 0) continue;
        char name[32];
        // The name comes from the exporter's own function, which turns "fifo.empty" into
        // "fifo_empty", and is put in lower case to match ReadVcd.
        ANA_ExportSignalName(it, name);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto& list = out[lower];
        const auto value = static_cast<std::uint64_t>(it.value(r, it, &file_));
        if (list.empty() || list.back().value != value) list.push_back({static_cast<std::uint64_t>(ns - start), value});
      }
    }
    return out;
  }
  std::string Simulate(ExportBench language, int first, int last) {
    const std::string dir = dir_.path();
    const std::string bench = dir + (language == ExportBench::Vhdl ? "/tb.vhd" : "/tb.v");
    EXPECT_EQ(ANA_ExportBench(&file_, bench.c_str(), first, last, items_.data(), static_cast<int>(items_.size()),
                              language),
              1);
    const std::string vcd = dir + "/out.vcd";
    // The cases of a test share one directory, so a dump left by an earlier run could otherwise
    // pass for the result of a failed one.
    std::remove(vcd.c_str());
    if (language == ExportBench::Vhdl) {
      EXPECT_TRUE(Shell("cd " + dir + " && timeout 60 ghdl -a tb.vhd && timeout 60 ghdl -e testbench && "
                        "timeout 60 ghdl -r testbench --vcd=out.vcd >/dev/null"));
    } else {
      // The dump commands sit in a second top module, which leaves the exported bench as it was
      // written.
      std::ofstream(dir + "/dump.v") << "module dump;\ninitial begin\n$dumpfile(\"" << vcd
                                     << "\");\n$dumpvars(0, testbench);\nend\nendmodule\n";
      EXPECT_TRUE(Shell("cd " + dir + " && timeout 60 iverilog -o tb.vvp -s testbench -s dump tb.v dump.v && "
                        "timeout 60 vvp -n tb.vvp >/dev/null"));
    }
    return vcd;
  }

  static constexpr int kRecords = 60;
  TraceSource source_;
  TraceObject file_;
  std::vector<ListItem> items_;
};

TEST_F(ExportBenchTest, BenchesReplayTheRecordedChannels) {
  struct Case {
    ExportBench language;
    int first, last;
  };
  // The range 13 to 41 starts in the middle of the recording, so time zero must move to record 13
  // and the first values are not those of record 0.
  const Case cases[] = {{ExportBench::Vhdl, 0, kRecords - 1}, {ExportBench::Verilog, 0, kRecords - 1},
                        {ExportBench::Vhdl, 13, 41},           {ExportBench::Verilog, 13, 41}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.language == ExportBench::Vhdl ? "VHDL " : "Verilog ") + std::to_string(k.first));
    const Changes got = ReadVcd(Simulate(k.language, k.first, k.last));
    const Changes expected = Expected(k.first, k.last);
    EXPECT_EQ(got, expected);
    // Six items less "none", which has no value.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_GT(expected.at("state").size(), 4u);
    EXPECT_GT(expected.at("fifo_empty").size(), 4u);
    EXPECT_GT(expected.at("fifo_full").back().ns, 100u);
    EXPECT_EQ(got.count("none"), 0u);
    ASSERT_EQ(got.count("idle"), 1u);
    EXPECT_EQ(got.at("idle").size(), 1u);  // written once, in the first record
  }
}

// An empty range: the head and the tail only, which still compile and run.
TEST_F(ExportBenchTest, EmptyRangeGivesHeadAndTail) {
  for (ExportBench language : {ExportBench::Vhdl, ExportBench::Verilog}) {
    // A last record below the first makes the range empty; the export must still return 1.
    const std::string vcd = Simulate(language, 10, 9);
    const std::string bench = dir_ / (language == ExportBench::Vhdl ? "tb.vhd" : "tb.v");
    std::ifstream in(bench);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Both languages write their signal assignments with "<=", so its absence shows that no record
    // was exported.
    EXPECT_EQ(text.find("<="), std::string::npos);
    EXPECT_NE(text.find(language == ExportBench::Vhdl ? "end test;" : "endmodule"), std::string::npos);
    EXPECT_TRUE(ReadVcd(vcd).empty() || ReadVcd(vcd).begin()->second.empty());
  }
}

}  // namespace
