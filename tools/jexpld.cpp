// PLD configuration files of the stimuli generator: Intel HEX records of
// upper-case digits, read into an image of half the file's length and sent
// to the module with command 12.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tools/jex.h"

namespace {

constexpr const char* kIllegal = "!!illegal file";
constexpr std::uint64_t kPldFileMax = 64u << 20;  // larger files are no PLD images

struct Reader {
  const std::uint8_t* text;
  std::size_t size;
  std::size_t at = 0;
  unsigned sum = 0;

  // Two digits 0-9 or A-F; false at anything else.
  bool Byte(unsigned& out) {
    unsigned v = 0;
    for (int i = 0; i < 2; ++i) {
      if (at >= size) return false;
      const std::uint8_t c = text[at++];
      if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
      else if (c >= 'A' && c <= 'F') v = v * 16 + (c - 'A' + 10);
      else return false;
    }
    sum += v;
    out = v;
    return true;
  }
};

}  // namespace

JexPldImage JEX_ReadPld(const std::uint8_t* text, std::size_t size, std::size_t capacity) {
  JexPldImage image;
  std::vector<std::uint8_t> buffer(capacity, 0);
  std::size_t highest = 0;
  std::uint64_t base = 0;
  Reader r{text, size};
  while (r.at < size) {
    const std::uint8_t c = text[r.at];
    if (c == '\r' || c == '\n') {
      ++r.at;
      continue;
    }
    if (c == 0x1A) break;
    if (c == ' ' || c == '$') {
      while (r.at < size && text[r.at] != '\n') ++r.at;
      continue;
    }
    if (c != ':') {
      image.error = kIllegal;
      return image;
    }
    ++r.at;
    r.sum = 0;
    unsigned count = 0, high = 0, low = 0, type = 0;
    if (!r.Byte(count) || !r.Byte(high) || !r.Byte(low) || !r.Byte(type)) {
      image.error = kIllegal;
      return image;
    }
    std::uint8_t data[256];
    for (unsigned i = 0; i < count; ++i) {
      unsigned b = 0;
      if (!r.Byte(b)) {
        image.error = kIllegal;
        return image;
      }
      data[i] = static_cast<std::uint8_t>(b);
    }
    unsigned checksum = 0;
    if (!r.Byte(checksum)) {
      image.error = kIllegal;
      return image;
    }
    if ((r.sum & 0xFF) != 0) image.badChecksum = true;
    const std::uint64_t address = base + (high << 8 | low);
    if (type == 0 && count > 0) {
      const std::uint64_t end = address + count;
      if (end > capacity) {
        image.error = kIllegal;
        return image;
      }
      std::memcpy(buffer.data() + address, data, count);
      highest = std::max<std::size_t>(highest, static_cast<std::size_t>(end));
    } else if (type == 4 && count >= 2) {
      base = (static_cast<std::uint64_t>(data[0]) * 256 + data[1]) * 65536;
    }
  }
  buffer.resize(highest);
  image.data = std::move(buffer);
  return image;
}

int JEX_PldLoad(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 1 | kCbfFileRequired);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  BufferedFile* file = FILE_Open(path, kFileRead | kFileErrorMask);
  if (!file) WIN_Error(FILE_LastErrorKey());
  const std::uint64_t length = FILE_GetLength64(file);
  if (length > kPldFileMax) {
    FILE_Close(file);
    WIN_Error(kIllegal);
  }
  std::vector<std::uint8_t> text(static_cast<std::size_t>(length));
  const long n = text.empty() ? 0 : FILE_Read(file, text.data(), static_cast<long>(text.size()));
  FILE_Close(file);
  text.resize(static_cast<std::size_t>(std::max<long>(n, 0)));
  const JexPldImage image = JEX_ReadPld(text.data(), text.size(), static_cast<std::size_t>(length / 2));
  if (!image.error.empty()) WIN_Error(image.error.c_str());
  // A damaged record goes to no device: the warning names it, nothing is
  // sent.
  if (image.badChecksum) {
    WIN_Warning("!!wrong checksum");
    return 1;
  }
  JEX_State().builtinImage = false;
  if (JEX_State().present == 1 && !image.data.empty()) JEX_SendPld(image.data.data(), image.data.size());
  return 1;
}
