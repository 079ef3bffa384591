// The differential download: the host image, the page signatures, the
// encoders of the difference byte code and its host-side replay, the
// DIFFLOAD option and the second pass that patches the target through the
// agent.
#include "symbols/loaddiff.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "symbols/load.h"

// ---- Host image ---------------------------------------------------------------------------------

namespace {

std::unique_ptr<LoadImageTable> g_image;
std::unique_ptr<LoadImageTable> g_targetImage;
const DiffAgentRunner* g_runner = nullptr;
DiffLoadFigures g_figures;

}  // namespace

std::unique_ptr<LoadImageTable>& LOAD_Image() { return g_image; }
std::unique_ptr<LoadImageTable>& LOAD_TargetImage() { return g_targetImage; }
void LOAD_SetDiffAgentRunner(const DiffAgentRunner* runner) { g_runner = runner; }
const DiffAgentRunner* LOAD_DiffAgentRunner() { return g_runner; }
const DiffLoadFigures& LOAD_DiffFigures() { return g_figures; }

std::uint8_t* LOAD_ImagePage(LoadImageTable* table, std::uint32_t address, std::uint32_t length,
                             std::uint32_t* count, bool create) {
  const std::uint32_t index = address / kLoadImagePageSize;
  const std::uint32_t inPage = address % kLoadImagePageSize;
  *count = std::min(length, kLoadImagePageSize - inPage);
  if (!table) return nullptr;
  try {
    if (table->pages.size() <= index) {
      if (!create) return nullptr;
      table->pages.resize(kLoadImagePages);
    }
    auto& page = table->pages[index];
    if (!page) {
      if (!create) return nullptr;
      page = std::make_unique<LoadImagePage>();
    }
    return page->bytes + inPage;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool LOAD_ImageStore(LoadImageTable& table, std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
  while (length > 0) {
    std::uint32_t n = 0;
    std::uint8_t* at = LOAD_ImagePage(&table, address, length, &n, true);
    if (!at) return false;
    std::memcpy(at, data, n);
    LoadImagePage& page = *table.pages[address / kLoadImagePageSize];
    for (std::uint32_t i = address % kLoadImagePageSize, e = i + n; i < e; ++i)
      page.stored[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    data += n;
    length -= n;
    if (length > 0 && address + n == 0) break;  // the top of the address space
    address += n;
  }
  return true;
}

void LOAD_FreeImage(std::unique_ptr<LoadImageTable>& table) { table.reset(); }

// ---- Page signatures ---------------------------------------------------------------------------

namespace {

void Put32(std::uint8_t* out, std::uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (little ? 8 * i : 24 - 8 * i));
}
std::uint32_t Get32(const std::uint8_t* in, bool little) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (little ? 8 * i : 24 - 8 * i);
  return v;
}
std::uint32_t Rotl1(std::uint32_t v) { return (v << 1) | (v >> 31); }

}  // namespace

void LOAD_DiffSignature(const std::uint8_t* page, bool little, std::uint8_t out[kDiffSignatureSize]) {
  std::uint32_t s = 0, x = 0, h = 0, r = 0;
  if (page) {
    for (std::uint32_t i = 0; i < kLoadImagePageSize; i += 4) {
      const std::uint32_t w = Get32(page + i, little);
      r = w + ((h & 0x80000000u) ? Rotl1(r) : r);
      h = w ^ Rotl1(h);
      x ^= w;
      s += w;
    }
  }
  Put32(out, s, little);
  Put32(out + 4, x, little);
  Put32(out + 8, h, little);
  Put32(out + 12, r, little);
}

void LOAD_DiffSignatureCommand(std::uint32_t pages, std::uint32_t address, std::uint8_t out[16]) {
  std::memset(out, 0, 16);
  out[0] = kDiffCmdSignatures;
  out[1] = static_cast<std::uint8_t>(pages);
  out[2] = static_cast<std::uint8_t>(pages >> 8);
  out[3] = static_cast<std::uint8_t>(kLoadImagePageSize);
  out[4] = static_cast<std::uint8_t>(kLoadImagePageSize >> 8);
  Put32(out + 5, address, true);
}

// ---- Chunks and sections ------------------------------------------------------------------------

namespace {

// Room kept at a chunk's end: a chunk is closed once it comes this near.
constexpr std::uint32_t kChunkMargin = 16;

void Put(DiffProgram& p, std::uint32_t b) { p.bytes.push_back(static_cast<std::uint8_t>(b)); }
void PutWord(DiffProgram& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Put(p, v >> (8 * i));
}
void PutHalf(DiffProgram& p, std::uint32_t v) {
  Put(p, v);
  Put(p, v >> 8);
}
std::size_t ChunkLength(const DiffProgram& p) { return p.chunkOpen ? p.bytes.size() - p.chunks.back().start : 0; }

// Ends the open section; one that got nothing after its header goes.
void EndSection(DiffProgram& p) {
  if (p.sectionCode == 0) return;
  if (p.bytes.size() == p.sectionCode) p.bytes.resize(p.sectionHeader);
  p.sectionCode = 0;
}

void CloseChunk(DiffProgram& p) {
  EndSection(p);
  if (!p.chunkOpen) return;
  p.chunkOpen = false;
  DiffProgram::Chunk& c = p.chunks.back();
  if (p.bytes.size() == c.start) {
    p.chunks.pop_back();
    return;
  }
  Put(p, kDiffEnd);
  c.length = p.bytes.size() - c.start;
}

// Begins a section; registers below -1 are not loaded in its header (-1
// unset, sent as 0xFF).  False when a new chunk was needed and the list is
// full.
bool BeginSection(DiffProgram& p, int step, std::uint32_t destination, std::uint32_t source, int a, int b) {
  EndSection(p);
  const std::size_t header = 10 + (a >= -1 ? 4 : 0);
  if (p.chunkOpen && ChunkLength(p) + header + kChunkMargin >= p.chunkSize) CloseChunk(p);
  if (!p.chunkOpen) {
    if (p.chunks.size() >= p.maxChunks) return false;
    p.chunks.push_back(DiffProgram::Chunk{p.bytes.size(), 0});
    p.chunkOpen = true;
  }
  p.sectionHeader = p.bytes.size();
  Put(p, kDiffChunk);
  Put(p, step < 0 ? 1 : 0);
  PutWord(p, destination);
  PutWord(p, source);
  if (a >= -1) {
    Put(p, kDiffLoadA);
    Put(p, a < 0 ? 0xFF : a);
    Put(p, kDiffLoadB);
    Put(p, b < 0 ? 0xFF : b);
  }
  p.sectionCode = p.bytes.size();
  return true;
}

// The writer of one section and the chunks it continues in.
class SectionWriter {
 public:
  // sourceIsOffset: literal-only and full sections name the offset reached
  // as their source.
  SectionWriter(DiffProgram& p, int step, std::uint32_t destination, std::uint32_t source, bool sourceIsOffset,
                int a, int b)
      : p_(p), step_(step), destination_(destination), source_(source), offsetSource_(sourceIsOffset), a(a), b(b) {}

  bool Begin() { return BeginSection(p_, step_, destination_, offsetSource_ ? 0 : source_, -2, -2); }

  // After each code at position pos: a chunk near its end continues in a
  // new one with the positions and registers in force.
  bool Next(std::uint32_t pos) {
    if (ChunkLength(p_) + kChunkMargin < p_.chunkSize) return true;
    CloseChunk(p_);
    return Continue(pos);
  }

  // Literal blocks of count bytes (moving by the step), each as long as
  // fits before the chunk's end.
  bool Literal(const std::uint8_t* data, std::uint32_t count, std::uint32_t& pos) {
    for (std::uint32_t done = 0; done < count;) {
      const std::int64_t room =
          static_cast<std::int64_t>(p_.chunkSize) - kChunkMargin - static_cast<std::int64_t>(ChunkLength(p_)) - 5;
      if (room < 1) {
        CloseChunk(p_);
        if (!Continue(pos)) return false;
        continue;
      }
      const std::uint32_t k = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, room));
      if (k <= 4) {
        Put(p_, 0x80u | (k - 1) << 4);
      } else if (k <= 255) {
        Put(p_, 0xC0);
        Put(p_, k);
      } else {
        Put(p_, 0xC1);
        PutWord(p_, k);
      }
      for (std::uint32_t i = 0; i < k; ++i) Put(p_, data[static_cast<std::ptrdiff_t>(step_) * (done + i)]);
      done += k;
      pos += k;
      if (!Next(pos)) return false;
    }
    return true;
  }

 private:
  bool Continue(std::uint32_t pos) {
    const std::uint32_t moved = static_cast<std::uint32_t>(step_) * pos;
    return BeginSection(p_, step_, destination_ + moved, offsetSource_ ? pos : source_ + moved, a, b);
  }

  DiffProgram& p_;
  int step_;
  std::uint32_t destination_, source_;
  bool offsetSource_;

 public:
  int a, b;  // the delta registers, -1 unset
};

}  // namespace

DiffProgram LOAD_DiffNewProgram(std::uint32_t n, std::uint32_t chunkSize) {
  DiffProgram p;
  p.chunkSize = chunkSize;
  p.maxChunks = chunkSize ? n / 2 / chunkSize + 1 : 0;
  return p;
}

void LOAD_DiffCloseProgram(DiffProgram& program) { CloseChunk(program); }

// ---- Encoders ------------------------------------------------------------------------------------

int LOAD_DiffEncode(DiffProgram& p, std::uint32_t a, std::uint32_t b, const std::uint8_t* nw, const std::uint8_t* od,
                    std::uint32_t count, int step) {
  if (count == 0) return 0;
  SectionWriter w(p, step, a, b, false, -1, -1);
  if (!w.Begin()) return -1;
  const auto at = [step](std::uint32_t i) { return static_cast<std::ptrdiff_t>(step) * i; };
  const auto equal = [&](std::uint32_t i) { return nw[at(i)] == od[at(i)]; };
  std::uint32_t u = 0, pos = 0;
  int last = -1;
  std::uint32_t usesA = 0, usesB = 0;
  while (pos < count) {
    if (equal(pos)) {
      ++u;
      ++pos;
      continue;
    }
    const int d = static_cast<std::uint8_t>(nw[at(pos)] - od[at(pos)]);
    if (d == w.a || d == w.b) {
      const bool isA = d == w.a;
      const std::uint32_t base = isA ? 0x00 : 0x40;
      if (u <= 63) {
        Put(p, base + u);
      } else if (u <= 255) {
        Put(p, isA ? 0xC5 : 0xC6);
        Put(p, u);
      } else if (u <= 65535) {
        Put(p, 0xC3);
        PutHalf(p, u);
        Put(p, base);
      } else {
        Put(p, 0xC4);
        PutWord(p, u);
        Put(p, base);
      }
      ++(isA ? usesA : usesB);
      u = 0;
      ++pos;
    } else {
      // The stretch up to where two bytes in a row are equal again.
      std::uint32_t q = pos;
      while (q < count && !(equal(q) && q + 1 < count && equal(q + 1))) ++q;
      const std::uint32_t k = q - pos;
      if (k <= 4) {
        const std::uint32_t code = 0x80u | (k - 1) << 4;
        if (u <= 15) {
          Put(p, code | u);
        } else if (u <= 255) {
          Put(p, 0xC7u | (k - 1) << 4);
          Put(p, u);
        } else if (u <= 65535) {
          Put(p, 0xC3);
          PutHalf(p, u);
          Put(p, code);
        } else {
          Put(p, 0xC4);
          PutWord(p, u);
          Put(p, code);
        }
        for (std::uint32_t i = 0; i < k; ++i) Put(p, nw[at(pos + i)]);
        pos += k;
      } else {
        if (u > 0) {
          if (u <= 255) {
            Put(p, 0xC2);
            Put(p, u);
          } else if (u <= 65535) {
            Put(p, 0xC3);
            PutHalf(p, u);
          } else {
            Put(p, 0xC4);
            PutWord(p, u);
          }
          if (!w.Next(pos)) return -1;
        }
        if (!w.Literal(nw + at(pos), k, pos)) return -1;
      }
      u = 0;
      if (d == last && d != w.a && d != w.b) {
        if (usesA > usesB) {
          w.b = d;
          Put(p, kDiffLoadB);
        } else {
          w.a = d;
          Put(p, kDiffLoadA);
        }
        Put(p, d);
        usesA = usesB = 0;
      }
      last = d;
    }
    if (!w.Next(pos)) return -1;
  }
  if (a != b && u > 0) {
    if (u <= 255) {
      Put(p, 0xC2);
      Put(p, u);
    } else {
      Put(p, 0xC4);
      PutWord(p, u);
    }
  }
  EndSection(p);
  return 0;
}

int LOAD_DiffEncodeLiteral(DiffProgram& p, std::uint32_t a, const std::uint8_t* nw, std::uint32_t count, int step) {
  if (count == 0) return 0;
  SectionWriter w(p, step, a, 0, true, -1, -1);
  if (!w.Begin()) return -1;
  std::uint32_t pos = 0;
  if (!w.Literal(nw, count, pos)) return -1;
  EndSection(p);
  return 0;
}

int LOAD_DiffEncodeFull(DiffProgram& p, std::uint32_t start, const std::uint8_t* nw, std::uint32_t count) {
  if (count == 0) return 0;
  SectionWriter w(p, 1, start, 0, true, 0, 0);
  if (!w.Begin()) return -1;
  std::uint32_t pos = 0;
  while (pos < count) {
    // Bytes up to one that three further copies of itself follow.
    std::uint32_t q = pos;
    while (q < count && !(q + 3 < count && nw[q + 1] == nw[q] && nw[q + 2] == nw[q] && nw[q + 3] == nw[q])) ++q;
    std::uint32_t v = 0, c = 0;
    if (q == count) {
      v = count - pos;
    } else {
      v = q - pos + 1;
      std::uint32_t r = q + 1;
      while (r < count && nw[r] == nw[q]) ++r;
      c = r - q - 1;
    }
    std::uint32_t covered = 0;
    if (v <= 4) {
      covered = std::min<std::uint32_t>(c, 255);
      Put(p, 0xC8u | (v - 1) << 4);
      Put(p, covered);
      for (std::uint32_t i = 0; i < v; ++i) Put(p, nw[pos + i]);
      pos += v + covered;
      if (!w.Next(pos)) return -1;
    } else if (!w.Literal(nw + pos, v, pos)) {
      return -1;
    }
    for (std::uint32_t rest = c - covered; rest > 0;) {
      const std::uint32_t m = std::min<std::uint32_t>(rest, 256);
      Put(p, 0xC8);
      Put(p, m - 1);
      Put(p, nw[q]);
      pos += m;
      rest -= m;
      if (!w.Next(pos)) return -1;
    }
  }
  EndSection(p);
  return 0;
}

// ---- Segments -----------------------------------------------------------------------------------

namespace {

std::uint32_t HashSlot(std::uint32_t w) { return (w + (w >> 10)) & (kDiffHashSlots - 1); }
std::uint32_t HostWord(const std::uint8_t* at) {
  std::uint32_t w;
  std::memcpy(&w, at, 4);
  return w;
}

}  // namespace

void LOAD_DiffHashWords(std::vector<std::int32_t>& table, const std::uint8_t* bytes, std::uint32_t count) {
  table.assign(kDiffHashSlots, 0);
  if (count < 17) return;
  for (std::uint32_t i = 0; i <= count - 17; ++i) {
    std::int32_t& slot = table[HashSlot(HostWord(bytes + i))];
    slot = slot == 0 ? static_cast<std::int32_t>(i) : -1;
  }
}

bool LOAD_DiffSegments(const std::uint8_t* nw, const std::uint8_t* od, std::uint32_t n,
                       std::vector<DiffSegment>& segments) {
  std::vector<std::int32_t> tableNew, tableOld;
  LOAD_DiffHashWords(tableNew, nw, n);
  LOAD_DiffHashWords(tableOld, od, n);
  segments.assign(1, DiffSegment{0, 0, 0});
  std::uint32_t i = 0, j = 0;
  int last = -1;
  while (i < n) {
    if (j < n) {
      const int d = static_cast<std::uint8_t>(nw[i] - od[j]);
      if (d == 0 || d == last) {
        ++i;
        ++j;
        continue;
      }
      last = d;
    }
    if (i + 16 < n) {
      const std::uint32_t slot = HashSlot(HostWord(nw + i));
      const std::int32_t s = tableNew[slot], t = tableOld[slot];
      if (s > 0 && t > 0 && static_cast<std::uint32_t>(t) != j && std::memcmp(nw + s, nw + i, 16) == 0 &&
          std::memcmp(od + t, nw + i, 16) == 0) {
        j = static_cast<std::uint32_t>(t);
        if (segments.size() >= kDiffMaxSegments) return false;
        segments.push_back(DiffSegment{i, j, 0});
        continue;
      }
    }
    ++i;
    ++j;
  }
  segments.push_back(DiffSegment{n, std::min(j, n), 0});
  return true;
}

namespace {

std::uint32_t Distance(const DiffSegment& s) {
  return s.newPosition > s.oldPosition ? s.newPosition - s.oldPosition : s.oldPosition - s.newPosition;
}

}  // namespace

int LOAD_DiffEncodeForward(DiffProgram& p, std::uint32_t base, const std::uint8_t* nw, const std::uint8_t* od,
                           const std::vector<DiffSegment>& segments, std::uint32_t n, bool first) {
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    const DiffSegment& s = segments[k];
    if (s.direction != 1) continue;
    const std::uint32_t length = segments[k + 1].newPosition - s.newPosition;
    if (length == 0) continue;
    std::uint32_t covered = s.oldPosition < n ? std::min(length, n - s.oldPosition) : 0;
    // Second: only old bytes inside the segment's own new place are
    // still old; the top of the covered part goes as literals.
    if (!first) covered = covered > Distance(s) ? covered - Distance(s) : 0;
    if (LOAD_DiffEncode(p, base + s.newPosition, base + s.oldPosition, nw + s.newPosition, od + s.oldPosition,
                        covered, 1) < 0 ||
        LOAD_DiffEncodeLiteral(p, base + s.newPosition + covered, nw + s.newPosition + covered, length - covered,
                               1) < 0)
      return -1;
  }
  return 0;
}

int LOAD_DiffEncodeBackward(DiffProgram& p, std::uint32_t base, const std::uint8_t* nw, const std::uint8_t* od,
                            const std::vector<DiffSegment>& segments, std::uint32_t n, bool first) {
  for (std::size_t k = segments.size() - 1; k-- > 0;) {
    const DiffSegment& s = segments[k];
    if (s.direction != -1) continue;
    const std::uint32_t ns = s.newPosition, os = s.oldPosition;
    const std::uint32_t length = segments[k + 1].newPosition - ns;
    if (length == 0) continue;
    const std::uint32_t reach = os < n ? std::min(length, n - os) : 0;
    // Second: the bottom of the covered part goes as literals.
    const std::uint32_t covered = first ? reach : (reach > Distance(s) ? reach - Distance(s) : 0);
    const std::uint32_t below = reach - covered;
    if (LOAD_DiffEncodeLiteral(p, base + ns + length - 1, nw + ns + length - 1, length - reach, -1) < 0) return -1;
    if (covered > 0 && LOAD_DiffEncode(p, base + ns + reach - 1, base + os + reach - 1, nw + ns + reach - 1,
                                       od + os + reach - 1, covered, -1) < 0)
      return -1;
    if (below > 0 && LOAD_DiffEncodeLiteral(p, base + ns + below - 1, nw + ns + below - 1, below, -1) < 0) return -1;
  }
  return 0;
}

int LOAD_DiffBuildProgram(DiffProgram& p, std::uint32_t base, const std::uint8_t* nw, const std::uint8_t* od,
                          std::uint32_t n) {
  std::vector<DiffSegment> segments;
  if (!LOAD_DiffSegments(nw, od, n, segments)) return 0;
  std::uint64_t up = 0, down = 0;
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    DiffSegment& s = segments[k];
    const std::uint32_t length = segments[k + 1].newPosition - s.newPosition;
    s.direction = s.newPosition > s.oldPosition ? -1 : (s.newPosition < s.oldPosition ? 1 : 0);
    (s.direction < 0 ? down : up) += s.direction != 0 ? length : 0;
  }
  const int firstDirection = down > up ? -1 : 1;
  for (DiffSegment& s : segments)
    if (s.direction == 0) s.direction = firstDirection;
  const bool ascendingFirst = firstDirection == 1;
  int r = 0;
  if (ascendingFirst) {
    r = LOAD_DiffEncodeForward(p, base, nw, od, segments, n, true);
    if (r >= 0) r = LOAD_DiffEncodeBackward(p, base, nw, od, segments, n, false);
  } else {
    r = LOAD_DiffEncodeBackward(p, base, nw, od, segments, n, true);
    if (r >= 0) r = LOAD_DiffEncodeForward(p, base, nw, od, segments, n, false);
  }
  if (r < 0) return 0;
  LOAD_DiffCloseProgram(p);
  return 1;
}

// ---- Replay ----------------------------------------------------------------------------------------

bool LOAD_DiffReplay(const std::uint8_t* chunk, std::size_t length, std::uint32_t base,
                     std::vector<std::uint8_t>& memory) {
  std::size_t at = 0;
  bool inSection = false;
  int step = 1;
  std::int64_t destination = 0, source = 0;
  std::uint8_t a = 0, b = 0;
  const auto byte = [&](std::uint32_t& v) {
    if (at >= length) return false;
    v = chunk[at++];
    return true;
  };
  const auto number = [&](int size, std::uint32_t& v) {
    if (at > length || length - at < static_cast<std::size_t>(size)) return false;
    v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(chunk[at++]) << (8 * i);
    return true;
  };
  const auto inside = [&](std::int64_t address) {
    return address >= base && address < static_cast<std::int64_t>(base) + static_cast<std::int64_t>(memory.size());
  };
  const auto cell = [&](std::int64_t address) -> std::uint8_t& { return memory[address - base]; };
  const auto skip = [&](std::uint32_t count) {
    // Bytes left in place move no data: a skip of any length is one step
    // (a count near 2^32 would otherwise take minutes).
    if (destination == source) {
      destination += std::int64_t{step} * count;
      source += std::int64_t{step} * count;
      return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!inside(destination) || !inside(source)) return false;
      cell(destination) = cell(source);
      destination += step;
      source += step;
    }
    return true;
  };
  const auto delta = [&](std::uint8_t reg) {
    if (!inside(destination) || !inside(source)) return false;
    cell(destination) = static_cast<std::uint8_t>(cell(source) + reg);
    destination += step;
    source += step;
    return true;
  };
  const auto literal = [&](std::uint32_t count) {
    if (length - at < count) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!inside(destination)) return false;
      cell(destination) = chunk[at++];
      destination += step;
      source += step;
    }
    return true;
  };
  std::uint32_t code = 0, v = 0;
  while (byte(code)) {
    if (code == kDiffEnd) return true;
    if (code == kDiffChunk) {
      std::uint32_t direction = 0, d = 0, s = 0;
      if (!byte(direction) || direction > 1 || !number(4, d) || !number(4, s)) return false;
      step = direction ? -1 : 1;
      destination = d;
      source = s;
      inSection = true;
      continue;
    }
    if (!inSection) return false;
    if (code == kDiffLoadA || code == kDiffLoadB) {
      if (!byte(v)) return false;
      (code == kDiffLoadA ? a : b) = static_cast<std::uint8_t>(v);
      continue;
    }
    if (code <= 0x7F) {
      if (!skip(code & 0x3F) || !delta(code < 0x40 ? a : b)) return false;
      continue;
    }
    if (code <= 0xBF) {
      if (!skip(code & 0x0F) || !literal(((code >> 4) & 3) + 1)) return false;
      continue;
    }
    switch (code) {
      case 0xC0:
        if (!byte(v) || !literal(v)) return false;
        continue;
      case 0xC1:
        if (!number(4, v) || !literal(v)) return false;
        continue;
      case 0xC2:
      case 0xC3:
      case 0xC4:
        if (!number(code == 0xC2 ? 1 : (code == 0xC3 ? 2 : 4), v) || !skip(v)) return false;
        continue;
      case 0xC5:
      case 0xC6:
        if (!byte(v) || !skip(v) || !delta(code == 0xC5 ? a : b)) return false;
        continue;
      default: break;
    }
    if ((code & 0xCF) == 0xC7) {
      if (!byte(v) || !skip(v) || !literal(((code >> 4) & 3) + 1)) return false;
      continue;
    }
    if ((code & 0xCF) == 0xC8) {
      std::uint32_t c = 0;
      if (!byte(c) || !literal(((code >> 4) & 3) + 1)) return false;
      const std::uint8_t repeated = chunk[at - 1];
      for (std::uint32_t i = 0; i < c; ++i) {
        if (!inside(destination)) return false;
        cell(destination) = repeated;
        destination += step;
        source += step;
      }
      continue;
    }
    return false;
  }
  return false;  // no end code
}

// ---- The option -------------------------------------------------------------------------------------

namespace {

// A second range stands before the agent's file name: the next word is a
// range ("--" or "++" in it), not a quoted or plain file name.
bool AtRange() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  if (*text == '"') return false;
  std::size_t n = 0;
  while (text[n] != '\0' && text[n] != ' ' && text[n] != '\t' && text[n] != ',') ++n;
  const std::string word(text, n);
  return word.find("--") != std::string::npos || word.find("++") != std::string::npos;
}

}  // namespace

int LOAD_OptDiffload(std::uintptr_t) {
  LoadSettings& s = LOAD_Settings();
  s.diffMode = 1;
  s.diffAgentArea = AddressValue{};
  s.diffAgentSize = 4096;
  s.diffAgentPlaced = false;
  s.diffBufferArea = AddressValue{};
  s.diffBufferSize = 61440;
  s.diffBufferPlaced = false;
  s.diffAgentImage.clear();
  if (CBF_GetAddressArgument(0x10B200u) != static_cast<int>(kParAddressRange)) return 1;
  AddressValue start = EMU_ResultAddress(0);
  const AddressValue end = EMU_ResultAddress(1);
  if (end.offset < start.offset) CBF_ErrValueTooSmall();
  const std::uint64_t size = (static_cast<std::uint64_t>(end.offset) - start.offset + 1) & ~std::uint64_t{7};
  EMU_ResolveProgramAccess(&start);
  s.diffAgentArea = start;
  s.diffAgentPlaced = true;
  if (AtRange() && CBF_GetAddressArgument(0x20B200u) == static_cast<int>(kParAddressRange)) {
    AddressValue b = EMU_ResultAddress(0);
    const AddressValue e = EMU_ResultAddress(1);
    if (e.offset < b.offset) CBF_ErrValueTooSmall();
    EMU_ResolveDataAccess(&b);
    s.diffAgentSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFF8u));
    s.diffBufferArea = b;
    s.diffBufferSize = static_cast<std::uint32_t>((static_cast<std::uint64_t>(e.offset) - b.offset + 1) & ~7u);
  } else {
    // One range: the agent in its first 4096 bytes, the buffer behind it.
    if (size <= 4096 + kDiffReserved) CBF_ErrValueTooSmall();
    s.diffAgentSize = 4096;
    AddressValue b{start.offset + 4096, start.access};
    EMU_ResolveDataAccess(&b);
    s.diffBufferArea = b;
    s.diffBufferSize = static_cast<std::uint32_t>(size - 4096);
  }
  if (s.diffBufferSize <= kDiffReserved + 16) CBF_ErrValueTooSmall();
  s.diffBufferPlaced = true;
  char path[kPathBuffer] = {};
  if (CBF_FileArg(path, kCbfFileOptional) && path[0] != '\0')
    s.diffAgentImage.resize(LOAD_ReadFileToBuffer(path, s.diffAgentImage));
  return 1;
}

// ---- Signature replies -----------------------------------------------------------------------------

namespace {

bool Overlaps(std::uint32_t a, std::uint32_t n, std::uint32_t b, std::uint32_t m) {
  return static_cast<std::uint64_t>(a) < static_cast<std::uint64_t>(b) + m &&
         static_cast<std::uint64_t>(b) < static_cast<std::uint64_t>(a) + n;
}

}  // namespace

int LOAD_DiffMarkPages(const std::uint8_t* reply, std::size_t replyLength, const std::uint8_t* host,
                       std::uint32_t pages, std::uint32_t address, const DiffAreas& areas,
                       std::vector<DiffPageRun>* runs) {
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::uint32_t at = address + i * kLoadImagePageSize;
    const std::size_t offset = static_cast<std::size_t>(i) * kDiffSignatureSize;
    int mark = 0;
    if (Overlaps(at, kLoadImagePageSize, areas.agent.offset, areas.agentSize) ||
        Overlaps(at, kLoadImagePageSize, areas.buffer.offset, areas.bufferSize)) {
      mark = 2;
    } else if (replyLength < offset + kDiffSignatureSize ||
               std::memcmp(host + offset, reply + offset, kDiffSignatureSize) != 0) {
      mark = 1;
    }
    if (!runs) {
      if (mark == 1) return 1;
      continue;
    }
    if (!runs->empty() && runs->back().mark == mark &&
        static_cast<std::uint64_t>(runs->back().start) + runs->back().length == at) {
      runs->back().length += kLoadImagePageSize;
    } else {
      if (runs->size() >= kDiffMaxRuns) return -1;
      runs->push_back(DiffPageRun{at, kLoadImagePageSize, mark});
    }
  }
  return runs ? static_cast<int>(runs->size()) : 0;
}

// ---- The second pass ----------------------------------------------------------------------------------

namespace {

using PageRun = DiffPageRun;

LoadSettings& S() { return LOAD_Settings(); }

std::uint32_t ChunkSize() { return S().diffBufferSize - kDiffReserved; }

DiffAreas Areas() {
  return DiffAreas{S().diffAgentArea,  S().diffAgentSize, S().diffBufferArea, S().diffBufferSize,
                   ChunkSize(), S().diffAgentPlaced};
}

// The progress of the second pass, 0 to 200.
struct Progress {
  std::uint64_t total = 0, done = 0;
  void Show(const char* text, std::uint64_t at) const {
    if (total <= 200) return;
    const std::uint64_t value = at / (total / 200);
    LOAD_SetStatusText(static_cast<int>(std::min<std::uint64_t>(value, 200) / 2), text);
  }
};

// The agent's call: ended on every way out.
class AgentCall {
 public:
  void Place(const DiffAreas& areas, const std::string& agent) {
    placed_ = true;
    g_runner->place(areas, agent);
  }
  void End() {
    if (!placed_) return;
    placed_ = false;
    g_runner->end();
  }
  ~AgentCall() {
    if (!placed_) return;
    placed_ = false;
    try {
      g_runner->end();
    } catch (...) {
    }
  }

 private:
  bool placed_ = false;
};

// The signatures of the pages of a range against an image: the runs of
// equal marks into the list; without a list 1 as soon as a compared page
// differs.  -1 when more than kDiffMaxRuns runs arose.
int PageMarks(std::vector<PageRun>* list, const LoadImageTable* image, std::uint32_t start, std::uint32_t length) {
  const bool little = EMU_IsLittleEndian() != 0;
  const std::uint32_t group = std::max<std::uint32_t>(ChunkSize() / kDiffSignatureSize, 1);
  const std::uint32_t pages = length / kLoadImagePageSize;
  std::vector<std::uint8_t> target, host;
  for (std::uint32_t first = 0; first < pages;) {
    const std::uint32_t n = std::min(group, pages - first);
    const std::uint32_t address = start + first * kLoadImagePageSize;
    std::uint8_t command[16];
    LOAD_DiffSignatureCommand(n, address, command);
    g_runner->start(command, sizeof command);
    g_figures.agentBytes += sizeof command;
    host.assign(static_cast<std::size_t>(n) * kDiffSignatureSize, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      const LoadImagePage* page = image ? image->Page(address / kLoadImagePageSize + i) : nullptr;
      LOAD_DiffSignature(page ? page->bytes : nullptr, little, host.data() + i * kDiffSignatureSize);
    }
    g_runner->wait();
    target.assign(host.size(), 0);
    g_runner->read(target.data(), static_cast<std::uint32_t>(target.size()));
    const int r = LOAD_DiffMarkPages(target.data(), target.size(), host.data(), n, address, Areas(), list);
    if (r != 0 && (r < 0 || !list)) return r;
    first += n;
  }
  return list ? static_cast<int>(list->size()) : 0;
}

// The bytes of an image over a stretch (missing pages as zeros), with 16
// bytes to spare.
std::vector<std::uint8_t> ImageBytes(const LoadImageTable* image, std::uint32_t start, std::uint32_t length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) + 16, 0);
  for (std::uint32_t done = 0; done < length; done += kLoadImagePageSize) {
    const LoadImagePage* page = image ? image->Page((start + done) / kLoadImagePageSize) : nullptr;
    if (page) std::memcpy(bytes.data() + done, page->bytes, std::min(kLoadImagePageSize, length - done));
  }
  return bytes;
}

// Sends each chunk of a program through the agent; 1 when the user broke.
int SendProgram(const DiffProgram& program, const Progress& progress) {
  std::vector<std::uint8_t> piece;
  for (std::size_t k = 0; k < program.chunks.size(); ++k) {
    const DiffProgram::Chunk& c = program.chunks[k];
    piece.assign(program.bytes.begin() + static_cast<std::ptrdiff_t>(c.start),
                 program.bytes.begin() + static_cast<std::ptrdiff_t>(c.start + c.length));
    piece.resize((piece.size() + 7) & ~std::size_t{7}, 0);
    g_runner->start(piece.data(), static_cast<std::uint32_t>(piece.size()));
    g_figures.agentBytes += piece.size();
    g_runner->wait();
    progress.Show("loading differential...", progress.done + k * ChunkSize());
    if (WIN_CheckBreak()) return 1;
  }
  return 0;
}

// Writes a stretch of the image with ordinary memory writes; 1 when the
// user broke.
int WriteFull(std::uint32_t start, std::uint32_t length, Progress& progress) {
  LoadSettings& s = S();
  const int mode = s.diffMode, verify = s.verifyMode, unit = s.accessUnit;
  const bool ranges = s.recordRanges;
  s.diffMode = 0;
  s.verifyMode = 0;
  s.accessUnit = 0;
  s.recordRanges = false;
  struct Restore {
    LoadSettings& s;
    int mode, verify, unit;
    bool ranges;
    ~Restore() {
      s.diffMode = mode;
      s.verifyMode = verify;
      s.accessUnit = unit;
      s.recordRanges = ranges;
    }
  } restore{s, mode, verify, unit, ranges};
  const std::uint32_t block = std::max<std::uint32_t>(LOAD_CurrentJob().blockSize, 16);
  for (std::uint32_t done = 0; done < length && !LOAD_State().failed;) {
    std::uint32_t n = 0;
    const std::uint32_t at = start + done;
    const std::uint8_t* data = LOAD_ImagePage(LOAD_Image().get(), at, std::min(block, length - done), &n, false);
    if (data) {
      if (LOAD_WritesQueued()) LOAD_DrainWrites();
      LOAD_WriteBlock(AddressValue{at, s.offset.access}, n, data);
      g_figures.fullBytes += n;
    }
    done += n;
    progress.done += n;
    progress.Show("loading full...", progress.done);
    if (WIN_CheckBreak()) return 1;
  }
  return 0;
}

void SettleWrites() {
  LOAD_FlushWrites();
  while (EMU_MessagePending() && EMU_ProcessAsyncMessages() != 0) {
  }
}

// The bytes of the image's pages that the load did not store are read from
// the target, so that comparing or writing a page keeps them as they are.
void FillUnstored(LoadImageTable& image) {
  LoadSettings& s = S();
  const AddressValue rangeStart = s.rangeStart, rangeEnd = s.rangeEnd;
  struct Restore {
    LoadSettings& s;
    AddressValue a, b;
    std::uint64_t done;
    ~Restore() {
      s.rangeStart = a;
      s.rangeEnd = b;
      LOAD_State().bytesDone = done;
    }
  } restore{s, rangeStart, rangeEnd, LOAD_State().bytesDone};
  const int unit = s.accessUnit;
  const bool swap = s.swap;
  const std::uint32_t period = s.splitPeriod;
  s.accessUnit = 0;
  s.swap = false;
  s.splitPeriod = 0;
  struct RestoreForm {
    LoadSettings& s;
    int unit;
    bool swap;
    std::uint32_t period;
    ~RestoreForm() {
      s.accessUnit = unit;
      s.swap = swap;
      s.splitPeriod = period;
    }
  } restoreForm{s, unit, swap, period};
  for (std::uint32_t index = 0; index < image.pages.size(); ++index) {
    LoadImagePage* page = image.pages[index].get();
    if (!page) continue;
    const auto stored = [page](std::uint32_t i) { return (page->stored[i / 8] >> (i % 8)) & 1; };
    for (std::uint32_t i = 0; i < kLoadImagePageSize;) {
      if (stored(i)) {
        ++i;
        continue;
      }
      std::uint32_t e = i;
      while (e < kLoadImagePageSize && !stored(e)) ++e;
      const std::uint32_t address = index * kLoadImagePageSize + i;
      s.rangeStart = AddressValue{address, s.offset.access};
      s.rangeEnd = AddressValue{address + (e - i) - 1, s.offset.access};
      LOAD_RestartSaveRange();
      AddressValue out{};
      std::uint32_t n = e - i;
      LOAD_ReadBlock(0, &out, page->bytes + i, &n);
      for (std::uint32_t k = i; k < e; ++k) page->stored[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
      i = e;
    }
  }
}

// The second pass over the runs of the new image.  1 when the user broke.
int Patch(const std::vector<PageRun>& runs, Progress& progress) {
  AgentCall call;
  call.Place(Areas(), S().diffAgentImage);
  g_figures.agentBytes += S().diffAgentImage.size();
  std::vector<PageRun> full;  // written once the agent's call has ended
  bool fallback = false;
  for (const PageRun& run : runs) {
    progress.Show("checking differential...", progress.done);
    WIN_Service();
    std::vector<PageRun> marks;
    bool sent = false;
    try {
      if (PageMarks(&marks, LOAD_TargetImage().get(), run.start, run.length) < 0) {
        fallback = true;
        break;
      }
      for (PageRun& sub : marks) {
        if (sub.mark == 2) continue;
        const std::vector<std::uint8_t> nw = ImageBytes(LOAD_Image().get(), sub.start, sub.length);
        DiffProgram program = LOAD_DiffNewProgram(sub.length, ChunkSize());
        if (sub.mark == 0) {
          const std::vector<std::uint8_t> od = ImageBytes(LOAD_TargetImage().get(), sub.start, sub.length);
          if (!LOAD_DiffBuildProgram(program, sub.start, nw.data(), od.data(), sub.length)) {
            sub.mark = 2;
            continue;
          }
        } else {
          const int r = LOAD_DiffEncodeFull(program, sub.start, nw.data(), sub.length);
          LOAD_DiffCloseProgram(program);
          if (r < 0 || program.bytes.size() > sub.length / 2) {
            sub.mark = 2;
            continue;
          }
        }
        if (!program.chunks.empty()) sent = true;
        if (SendProgram(program, progress)) return 1;
        progress.done += sub.length;
      }
      // The check: every patched page now as the new image.
      for (const PageRun& sub : marks) {
        if (!sent || sub.mark == 2) continue;
        if (PageMarks(nullptr, LOAD_Image().get(), sub.start, sub.length) > 0) {
          WIN_Warning("#emu_diffldfail");
          LOAD_Throw();
        }
      }
    } catch (const std::bad_alloc&) {
      fallback = true;
      break;
    }
    for (const PageRun& sub : marks)
      if (sub.mark == 2) full.push_back(sub);
  }
  SettleWrites();
  call.End();
  if (fallback) {
    LOAD_SetStatusText(0, "loading full...");
    for (const PageRun& run : runs)
      if (WriteFull(run.start, run.length, progress)) return 1;
  } else {
    for (const PageRun& sub : full)
      if (WriteFull(sub.start, sub.length, progress)) return 1;
  }
  SettleWrites();
  return 0;
}

// The image of this load takes the place of the target's.
void KeepImage() {
  LOAD_FreeImage(LOAD_TargetImage());
  LOAD_TargetImage() = std::move(LOAD_Image());
}

}  // namespace

void LOAD_PrepareDiffload() {
  LOAD_FreeImage(LOAD_Image());
  if (S().diffMode == 1 && LOAD_TargetImage()) S().diffMode = 2;
}

int LOAD_FinishDiffload(bool abort) {
  if (abort) {
    LOAD_FreeWriteQueue();
  } else {
    SettleWrites();
  }
  const int mode = S().diffMode;
  if (mode == 0) return 0;
  if (abort) {
    // What an abandoned load kept stands for nothing on the target: a first
    // pass wrote only part of it, a second one wrote nothing or patched
    // pages that the next one finds changed.
    LOAD_FreeImage(LOAD_Image());
    if (mode == 1) LOAD_FreeImage(LOAD_TargetImage());
    return 0;
  }
  if (!LOAD_Image()) {
    KeepImage();
    return 0;
  }
  FillUnstored(*LOAD_Image());
  if (mode == 1) {
    KeepImage();
    return 0;
  }
  g_figures = DiffLoadFigures{};
  // The runs of consecutive pages of the new image.
  std::vector<PageRun> runs;
  const LoadImageTable& image = *LOAD_Image();
  for (std::uint32_t index = 0; index < image.pages.size(); ++index) {
    if (!image.pages[index]) continue;
    const std::uint32_t at = index * kLoadImagePageSize;
    if (!runs.empty() && static_cast<std::uint64_t>(runs.back().start) + runs.back().length == at) {
      runs.back().length += kLoadImagePageSize;
      continue;
    }
    if (runs.size() >= kDiffMaxRuns) LOAD_Error("#emu_difftoocplx");
    runs.push_back(PageRun{at, kLoadImagePageSize, 0});
  }
  if (runs.empty()) {
    KeepImage();
    return 0;
  }
  Progress progress;
  for (const PageRun& run : runs) progress.total += run.length;
  if (!S().diffAgentPlaced) {
    const std::uint32_t end = runs.back().start + runs.back().length;
    S().diffAgentArea = AddressValue{end, S().offset.access};
    S().diffBufferArea = AddressValue{end + S().diffAgentSize, S().offset.access};
  }
  const std::uint32_t agentBytes = static_cast<std::uint32_t>((S().diffAgentImage.size() + 7) & ~std::size_t{7});
  if (agentBytes == 0) {
    WIN_Warning("#emu_nodiffagent");
    LOAD_Throw();
  }
  if (agentBytes > S().diffAgentSize - 16) {
    WIN_Warning("#emu_tldiffagent");
    LOAD_Throw();
  }
  int broke = 0;
  if (g_runner) {
    broke = Patch(runs, progress);
  } else {
    LOAD_SetStatusText(0, "loading full...");
    for (const PageRun& run : runs)
      if ((broke = WriteFull(run.start, run.length, progress)) != 0) break;
    SettleWrites();
  }
  KeepImage();
  return broke;
}
