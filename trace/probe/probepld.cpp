// The probe module's PLD image: the one that the detection loads from the
// system file "fcc.kvn", and the Intel HEX files of P.LOADPLD.
#include <algorithm>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/message.h"
#include "emu/emucpu.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"

namespace {

// Both loaders read a file into memory, turn it into a raw PLD image and hand that to
// PROBE_LoadPld, whose result 1 counts as success. The system file is a container: its 256-byte
// head gives the place and length of a gzip-packed image. The Intel HEX path then goes on to
// detect the module again, update its configuration and clear the recording.
constexpr std::size_t kImageHead = 256;
constexpr std::size_t kImagePiece = 16384;
constexpr std::size_t kUnpackedImage = 1u << 20;

// The whole of an open file, read in pieces; false on a read error.
bool ReadRest(BufferedFile* file, std::vector<std::uint8_t>& out, std::size_t limit) {
  std::uint8_t piece[kImagePiece];
  // The limit caps the vector, not the file: a shorter file ends the loop early and still gives
  // true, so a caller that needs an exact length has to compare the size itself.
  while (out.size() < limit) {
    const long n = FILE_Read(file, piece, static_cast<long>(std::min(sizeof piece, limit - out.size())));
    if (n < 0) return false;
    if (n == 0) break;
    out.insert(out.end(), piece, piece + n);
  }
  return true;
}

void WarnFileError() { WIN_Warning(FILE_LastErrorKey()); }

}  // namespace

bool PROBE_LoadImageFile() {
  ProbeRecording& r = PROBE_Recording();
  BufferedFile* file = FILE_OpenSystemFile("fcc.kvn", kFileRead);
  if (!file) {
    WarnFileError();
    return false;
  }
  std::uint8_t head[kImageHead];
  const bool headRead = FILE_Read(file, head, kImageHead) == static_cast<long>(kImageHead);
  std::vector<std::uint8_t> packed;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  bool good = headRead;
  if (good) {
    r.imageVersion.assign(reinterpret_cast<const char*>(head + 64), 16);
    // Two little-endian offset and length pairs stand in the head, at 112 and at 128; the memory
    // bit of the configuration picks one.
    const std::size_t at = PROBE_Config().largeMemoryBit ? 128 : 112;
    offset = LoadU32LE(head + at);
    length = LoadU32LE(head + at + 4);
    good = offset != 0 && length != 0 && FILE_Seek64(file, offset) == offset && ReadRest(file, packed, length) &&
           packed.size() == length;
  }
  FILE_Close(file);
  if (!good) {
    WarnFileError();
    return false;
  }
  std::vector<std::uint8_t> image(kUnpackedImage);
  const std::size_t n = ZIP_GunzipBuffer(packed, image);
  if (n == 0) {
    WarnFileError();
    return false;
  }
  return PROBE_LoadPld(image.data(), n) == 1;
}

int PROBE_LoadPldFile(const char* path) {
  BufferedFile* file = FILE_Open(path, kFileRead | kFileErrorMask);
  if (!file) return 0;
  std::vector<std::uint8_t> text;
  const bool read = ReadRest(file, text, 64u << 20);
  FILE_Close(file);
  if (!read) WIN_Error(FILE_LastErrorKey());
  IntelHexImageOptions options;
  // Records with a wrong checksum are counted rather than refused, so such a file still loads
  // after a warning.
  options.keepBadSums = true;
  std::vector<std::uint8_t> image;
  const std::string refusal = EMU_ParseIntelHex(text.data(), text.size(), text.size() / 2, image, &options);
  if (!refusal.empty()) WIN_Error(refusal.c_str());
  if (options.badSums > 0) WIN_Warning("!!wrong checksum");
  ProbeRecording& r = PROBE_Recording();
  r.loadPldAtDetect = false;
  if (PROBE_LoadPld(image.data(), image.size()) != 1) {
    // With a negative slot PROBE_GetState reports an empty trace.
    PROBE_Config().slot = -1;
    return 0;
  }
  PROBE_Detect(0);
  PROBE_UpdateConfig();
  PROBE_InitRecording();
  return 1;
}
