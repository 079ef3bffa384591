// Coverage files: the bytes a LOAD reads, parsed into a new table.  The
// first byte chooses a target with address spaces (bit 0) and whether the
// rest follows the file's magic and header (bit 1 clear) or is the whole
// file (bit 1 set).  A file that loads saves again into bytes that load to
// the same table.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "trace/stat/covfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool spaces = (data[0] & 1) != 0;
  std::vector<std::uint8_t> file;
  if (!(data[0] & 2)) {
    file.assign(COV_FileMagic(), COV_FileMagic() + kCovFileMagicBytes);
    file.resize(kCovFileHeadBytes, 0);
    file[32] = spaces ? 1 : 0;
  }
  file.insert(file.end(), data + 1, data + size);
  CoverageTable table;
  if (COV_ParseFile(file, table, spaces) != CovFileStatus::Ok) return 0;
  const std::vector<std::uint8_t> saved = COV_FileBytes(table, spaces);
  CoverageTable again;
  if (COV_ParseFile(saved, again, spaces) != CovFileStatus::Ok || COV_FileBytes(again, spaces) != saved) std::abort();
  return 0;
}
