// PLD configuration files of the stimuli generator: Intel HEX records of
// upper-case digits, read into an image of half the file's length and sent
// to the module with command 12.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "emu/emucpu.h"
#include "tools/jex.h"

namespace {

constexpr const char* kIllegal = "!!illegal file";
constexpr std::uint64_t kPldFileMax = 64u << 20;  // larger files are no PLD images

}  // namespace

JexPldImage JEX_ReadPld(const std::uint8_t* text, std::size_t size, std::size_t capacity) {
  JexPldImage image;
  std::vector<std::uint8_t> buffer(capacity, 0);
  std::size_t highest = 0;
  std::uint64_t base = 0;
  IntelHexSource source;
  source.cursor = text;
  source.end = text + size;
  IntelHexRecord record;
  for (;;) {
    const IntelHexResult r = EMU_ReadIntelHexRecord(source, record, false, 255);
    if (r == IntelHexResult::End) break;
    if (r != IntelHexResult::Record) {
      image.error = kIllegal;
      return image;
    }
    // A damaged record is noted; the caller decides what becomes of it.
    if (record.sum != 0) image.badChecksum = true;
    if (record.type == 0 && record.count > 0) {
      const std::uint64_t address = base + record.address;
      const std::uint64_t end = address + record.count;
      if (end > capacity) {
        image.error = kIllegal;
        return image;
      }
      std::memcpy(buffer.data() + address, record.data, record.count);
      highest = std::max<std::size_t>(highest, static_cast<std::size_t>(end));
    } else if (record.type == 4 && record.count >= 2) {
      base = (static_cast<std::uint64_t>(record.data[0]) * 256 + record.data[1]) * 65536;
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
