/*
 * Turns a log of executed addresses into trace frames, which can then be damaged, repeated or
 * stored as a file. Encode looks up each address in the program map and checks most steps to the
 * next address against the instruction's kind. Branch codes gather in a Writer until another frame
 * has to be written, which keeps the frames in execution order. Encoded holds two parallel
 * vectors, so an edit that adds or removes a frame must do so in both.
 */
#include "tests/support/flow_frame_encoder.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/host/bytes.h"
#include "trace/core/tracefile.h"
#include "trace/methods/onchip.h"

namespace flowenc {

namespace {

constexpr std::size_t kOnchipFileData = 64;  // magic, header and its extension

// A mnemonic missing from the table counts as sequential, so Encode throws at an unlisted branch
// once the log shows it going anywhere but pc + 4.
Kind KindOf(const std::string& m) {
  static const std::map<std::string, Kind> kinds = {
      {"beq", Kind::Conditional}, {"bne", Kind::Conditional},  {"blt", Kind::Conditional},
      {"bge", Kind::Conditional}, {"bltu", Kind::Conditional}, {"bgeu", Kind::Conditional},
      {"bgt", Kind::Conditional}, {"ble", Kind::Conditional},  {"bgtu", Kind::Conditional},
      {"bleu", Kind::Conditional}, {"br", Kind::Direct},       {"jmpi", Kind::Direct},
      {"call", Kind::Call},       {"ret", Kind::Indirect},     {"callr", Kind::Indirect},
      {"jmp", Kind::Indirect},    {"eret", Kind::Indirect},    {"bret", Kind::Indirect},
      {"trap", Kind::Trap}};
  const auto k = kinds.find(m);
  return k == kinds.end() ? Kind::Sequential : k->second;
}

std::string Where(std::size_t i, std::uint32_t pc) {
  std::ostringstream s;
  s << "executed address " << i << " (0x" << std::hex << pc << ")";
  return s.str();
}

class Writer {
 public:
  explicit Writer(Encoded& e) : e_(e) {}
  void Code(std::uint32_t code, std::size_t next) {
    // The first code takes the lowest bits: code 3 and then code 1 give 3 | (1 << 2) = 7.
    codes_ |= code << (2 * count_);
    if (++count_ == 16) Flush(next);
  }
  void Flush(std::size_t next) {
    // With no code pending nothing is written, so Encode can flush without checking. In a partly
    // filled frame the unused pairs stay 0, which is no branch code.
    if (count_ == 0) return;
    Put(1, codes_, next);
    codes_ = 0;
    count_ = 0;
  }
  void Put(std::uint8_t type, std::uint32_t payload, std::size_t next) {
    e_.frames.push_back(Frame{type, payload});
    e_.next.push_back(next);
  }

 private:
  Encoded& e_;
  std::uint32_t codes_ = 0;
  int count_ = 0;
};

}  // namespace

Program ReadDisassembly(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  Program program;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string address, word, mnemonic, operands;
    // A line with fewer than three tab-separated fields, such as a heading or a label, is skipped.
    if (!std::getline(fields, address, '\t') || !std::getline(fields, word, '\t') ||
        !std::getline(fields, mnemonic, '\t'))
      continue;
    std::getline(fields, operands);
    Instruction i;
    i.mnemonic = mnemonic;
    i.kind = KindOf(mnemonic);
    if (i.kind == Kind::Conditional || i.kind == Kind::Direct || i.kind == Kind::Call) {
      const std::size_t at = operands.rfind("0x");
      if (at == std::string::npos) throw std::runtime_error("no target in " + line);
      i.target = static_cast<std::uint32_t>(std::stoul(operands.substr(at), nullptr, 16));
    }
    // std::stoul stops at the first character that is no hex digit, so a colon behind the address
    // is ignored.
    program[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = i;
  }
  return program;
}

std::vector<std::uint32_t> ReadPcs(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

std::vector<DataAccess> ReadDataAccesses(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<DataAccess> data;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    DataAccess d;
    std::string kind;
    unsigned width = 0;
    // std::hex comes after width, so index and width are read as decimal, address and value as
    // hexadecimal.
    fields >> d.index >> kind >> width >> std::hex >> d.address >> d.value;
    if (!fields) continue;
    d.write = kind == "w";
    d.width = static_cast<std::uint8_t>(width);
    data.push_back(d);
  }
  return data;
}

Encoded Encode(const Program& program, const std::vector<std::uint32_t>& pcs, const std::vector<DataAccess>& data,
               const Options& options, std::size_t end) {
  Encoded e;
  Writer w(e);
  if (end > pcs.size()) end = pcs.size();
  if (end == 0) return e;
  if (options.synchronise) w.Put(10, pcs[0], 0);
  std::size_t d = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const std::uint32_t pc = pcs[i];
    const auto found = program.find(pc);
    if (found == program.end()) throw std::runtime_error(Where(i, pc) + " is outside the program");
    const Instruction& ins = found->second;
    // The accesses must be in ascending index order, since d only moves forward: one whose
    // instruction has already passed is dropped.
    for (; d < data.size() && data[d].index <= i; ++d) {
      if (data[d].index != i) continue;
      // The data frames follow the frame that closed the run before.
      w.Flush(i);
      const std::uint8_t write = data[d].write ? 1 : 0;
      w.Put(static_cast<std::uint8_t>(4 | write), data[d].address, i);
      w.Put(static_cast<std::uint8_t>(6 | write), data[d].value, i);
    }
    // The last address has no successor to show where it went, so its branch gets no frame; its
    // data accesses are already written above.
    if (i + 1 >= end) break;
    const std::uint32_t next = pcs[i + 1];
    switch (ins.kind) {
      case Kind::Sequential:
        if (next != pc + 4) throw std::runtime_error(Where(i, pc) + " does not continue at the next one");
        break;
      case Kind::Conditional:
        if (next != ins.target && next != pc + 4) throw std::runtime_error(Where(i, pc) + " leaves its branch");
        // When the target is pc + 4 both outcomes lead to the same address, and the branch is
        // coded as not taken.
        w.Code(next == ins.target && ins.target != pc + 4 ? 3u : 2u, i + 1);
        break;
      case Kind::Direct:
      case Kind::Call:
        if (next != ins.target) throw std::runtime_error(Where(i, pc) + " does not reach its target");
        if (ins.kind == Kind::Call && options.callFrames) {
          // The pending codes cover the branches before this call, so their frame leads up to i,
          // while the call's own frame leads on to i + 1.
          w.Flush(i);
          w.Put(8, next, i + 1);
        } else {
          w.Code(1, i + 1);
        }
        break;
      case Kind::Indirect:
        w.Flush(i);
        w.Put(9, next, i + 1);
        break;
      case Kind::Trap:
        w.Flush(i);
        // The payload comes from pc and not from next, so the address of the handler is neither
        // checked nor recorded here.
        w.Put(2, pc + 4, i + 1);
        break;
    }
  }
  w.Flush(end);
  return e;
}

bool Resynchronises(std::uint8_t type) {
  const unsigned t = type & 15u;
  return t == 2 || t == 8 || t == 9 || t == 10;
}

bool IsFlowFrame(std::uint8_t type) { return Resynchronises(type) || (type & 15u) == 1; }

FaultSpan SpanOf(const Encoded& e, std::size_t k) {
  FaultSpan span;
  span.owner = k;
  // The decrement comes before the test, so frame k is its own owner only when k is 0. For types
  // 10, 1, 4, 6, 9 and k = 3 the owner is 1 and resync is 4.
  while (span.owner > 0 && !IsFlowFrame(e.frames[--span.owner].type)) {
  }
  span.resync = k + 1;
  while (span.resync < e.frames.size() && !Resynchronises(e.frames[span.resync].type)) ++span.resync;
  return span;
}

std::size_t ContradictCode(Encoded& e, std::size_t from) {
  for (std::size_t k = from; k < e.frames.size(); ++k) {
    Frame& f = e.frames[k];
    if ((f.type & 15) != 1) continue;
    for (int c = 0; c < 16; ++c) {
      const std::uint32_t code = (f.payload >> (2 * c)) & 3u;
      // 0 is an unused pair and 1 an unconditional branch, so both are passed over. Payload 0xD
      // holds codes 1 and 3 and becomes 0x5.
      if (code < 2) continue;
      f.payload = (f.payload & ~(3u << (2 * c))) | (1u << (2 * c));
      return k;
    }
  }
  return SIZE_MAX;
}

std::size_t InsertGap(Encoded& e, std::size_t at) {
  if (at > e.frames.size()) return SIZE_MAX;
  // The gap takes the next value of the frame it pushes back, or of the last frame when it is
  // appended.
  const std::size_t next = at < e.next.size() ? e.next[at] : (e.next.empty() ? 0 : e.next.back());
  e.frames.insert(e.frames.begin() + static_cast<std::ptrdiff_t>(at), Frame{3, 0});
  e.next.insert(e.next.begin() + static_cast<std::ptrdiff_t>(at), next);
  return at;
}

std::size_t DropDataAddress(Encoded& e, std::size_t from) {
  for (std::size_t k = from; k + 1 < e.frames.size(); ++k) {
    const unsigned t = e.frames[k].type & 15u;
    // Setting bit 1 turns 4 into 6 and 5 into 7, so the value frame must follow directly and have
    // the same direction.
    if ((t == 4 || t == 5) && (e.frames[k + 1].type & 15u) == (t | 2u)) {
      e.frames.erase(e.frames.begin() + static_cast<std::ptrdiff_t>(k));
      e.next.erase(e.next.begin() + static_cast<std::ptrdiff_t>(k));
      return k;
    }
  }
  return SIZE_MAX;
}

Loop LoopOf(const std::vector<std::uint32_t>& pcs, const std::vector<DataAccess>& data, std::uint32_t head) {
  Loop loop;
  std::size_t first = pcs.size(), last = pcs.size();
  for (std::size_t i = 0; i < pcs.size(); ++i)
    if (pcs[i] == head) {
      if (first == pcs.size()) first = i;
      last = i;
    }
  if (first == pcs.size() || last == first) return loop;
  loop.pcs.assign(pcs.begin() + static_cast<std::ptrdiff_t>(first), pcs.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  // Accesses at the last arrival belong to a pass that is cut off, so they are left out. With head
  // at 3, 7 and 11 the indices 3 to 10 become 0 to 7.
  for (DataAccess d : data)
    if (d.index >= first && d.index < last) {
      d.index -= first;
      loop.data.push_back(d);
    }
  return loop;
}

std::vector<Frame> RepeatFrames(const Encoded& pass, std::size_t count) {
  std::vector<Frame> frames;
  // Without a frame behind the synchronisation frame the loop below would add nothing and never
  // end.
  if (pass.frames.size() < 2) return frames;
  // Whole passes are added, so the result can exceed count: a pass of 1 + 4 frames and a count of
  // 10 give 13.
  frames.reserve(count + pass.frames.size());
  frames.push_back(pass.frames.front());
  while (frames.size() < count) frames.insert(frames.end(), pass.frames.begin() + 1, pass.frames.end());
  return frames;
}

std::vector<std::uint8_t> OnchipFile(const std::vector<Frame>& frames) {
  TraceFileHeader h;
  h.recordFormat = 9;
  h.sizeWord = kOnchipFileRecordSize;
  h.count = static_cast<std::uint32_t>(frames.size());
  h.last = -1;
  std::vector<std::uint8_t> out(kOnchipFileData + frames.size() * kOnchipFileRecordSize, 0);
  std::memcpy(out.data(), kOnchipFileMagic, kTraceMagicSize);
  h.Encode(out.data() + kTraceMagicSize);
  std::uint8_t* r = out.data() + kOnchipFileData;
  for (const Frame& f : frames) {
    StoreU64LE(r + 24, 0x8000000000000000ull);  // no time
    StoreU32LE(r + 32, f.payload);
    StoreU32LE(r + 36, f.type);
    r[44] = 1;
    r[45] = 0x6F;
    r += kOnchipFileRecordSize;
  }
  return out;
}

bool WriteOnchipFile(const std::string& path, const std::vector<Frame>& frames) {
  const std::vector<std::uint8_t> content = OnchipFile(frames);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

}  // namespace flowenc
