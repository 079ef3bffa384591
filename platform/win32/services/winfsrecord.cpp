// The records of the file-system driver's requests.
#include "platform/win32/services/winfsrecord.h"

#include "core/host/bytes.h"

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// The arguments: what follows the operation byte within the counted length.
struct Reader {
  ByteSpan args;

  bool Has(std::size_t at, std::size_t n) const { return at <= args.size() && n <= args.size() - at; }
  std::uint16_t U16(std::size_t at) const { return LoadU16LE(args.data() + at); }
  std::uint32_t U32(std::size_t at) const { return LoadU32LE(args.data() + at); }
  std::uint64_t U64(std::size_t at) const {
    return LoadU32LE(args.data() + at) | static_cast<std::uint64_t>(LoadU32LE(args.data() + at + 4)) << 32;
  }
  // The zero-terminated text at `at` and where the byte after its zero is.
  std::optional<std::string_view> Text(std::size_t at, std::size_t* next = nullptr) const {
    if (at > args.size()) return std::nullopt;
    for (std::size_t i = at; i < args.size(); ++i) {
      if (args[i] == 0) {
        if (next) *next = i + 1;
        return std::string_view(reinterpret_cast<const char*>(args.data() + at), i - at);
      }
    }
    return std::nullopt;
  }
};

// A configuration line runs to its zero, a newline or the end of the record.
std::string_view Line(const Reader& r) {
  std::size_t n = 0;
  while (n < r.args.size() && r.args[n] != 0 && r.args[n] != '\n') ++n;
  return std::string_view(reinterpret_cast<const char*>(r.args.data()), n);
}

// A 32-bit position of -1 means: no seek.
std::uint64_t Position32(std::uint32_t value) {
  return value == 0xFFFFFFFFu ? kFsNoSeek : static_cast<std::uint64_t>(value);
}

}  // namespace

std::optional<Win32FsRequest> WIN32_DecodeFsRequest(ByteSpan record) {
  if (record.size() < 3) return std::nullopt;
  const std::size_t length = LoadU16LE(record.data());
  if (length < 1 || length > record.size() - 2) return std::nullopt;
  Win32FsRequest q;
  q.op = record[2];
  const Reader r{record.subspan(3, length - 1)};
  switch (q.op) {
    case 2: q.path = Line(r); return q;
    case 16:
    case 24:
    case 80: {
      if (!r.Has(0, 2)) return std::nullopt;
      q.mode = r.U16(0);
      const auto path = r.Text(2);
      if (!path) return std::nullopt;
      q.path = *path;
      return q;
    }
    case 17:
    case 25:
    case 23:
      if (!r.Has(0, 6)) return std::nullopt;
      q.mode = r.args[0];
      q.handle = r.U32(2);
      return q;
    case 18:
    case 19:
    case 83:
    case 82: {
      if (!r.Has(0, 10)) return std::nullopt;
      q.handle = r.U32(0);
      q.position = Position32(r.U32(4));
      q.count = r.U16(8);
      if (q.op == 19 || q.op == 83) {
        if (!r.Has(10, q.count)) return std::nullopt;
        q.data = r.args.subspan(10, q.count);
      }
      if (q.op == 82 || q.op == 83) q.position = kFsNoSeek;
      return q;
    }
    case 22:
      // The total is 32 bits at 8; its upper half is the block's first two
      // bytes, and the block runs to the end of the request.
      if (!r.Has(0, 12)) return std::nullopt;
      q.handle = r.U32(0);
      q.position = Position32(r.U32(4));
      q.count = r.U32(8);
      q.data = r.args.subspan(10);
      return q;
    case 26:
    case 27:
      if (!r.Has(0, 14)) return std::nullopt;
      q.handle = r.U32(0);
      q.position = r.U64(4);
      q.count = r.U16(12);
      if (q.op == 27) {
        q.dataInRecord = r.Has(14, q.count);
        if (q.dataInRecord) q.data = r.args.subspan(14, q.count);
      }
      return q;
    case 20:
    case 54:
    case 55:
    case 56:
    case 64:
    case 65:
    case 66: {
      const auto path = r.Text(0);
      if (!path) return std::nullopt;
      q.path = *path;
      return q;
    }
    case 21:
    case 51: {
      std::size_t next = 0;
      const auto first = r.Text(0, &next);
      if (!first) return std::nullopt;
      const auto second = r.Text(next);
      if (!second) return std::nullopt;
      q.path = *first;
      q.second = *second;
      return q;
    }
    case 53:
      if (!r.Has(0, 2)) return std::nullopt;
      q.count = r.U16(0);
      return q;
    case 81:
      if (!r.Has(0, 6)) return std::nullopt;
      q.handle = r.U32(2);
      return q;
    default: return q;
  }
}
