// Instruction statistic files: the bytes a LOAD reads, parsed into a new
// table.  The first byte chooses a target with address spaces (bit 0) and
// whether the rest follows the file's magic and header (bit 1 clear) or is
// the whole file (bit 1 set).  A file that loads saves again into bytes
// that load to the same table.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "trace/stat/istatfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool spaces = (data[0] & 1) != 0;
  std::vector<std::uint8_t> file;
  if (!(data[0] & 2)) {
    file.assign(ISTAT_FileMagic(), ISTAT_FileMagic() + kIstatFileMagicBytes);
    file.resize(kIstatFileHeadBytes, 0);
    file[32] = spaces ? 1 : 0;
  }
  file.insert(file.end(), data + 1, data + size);
  IstatTable table(spaces);
  if (ISTAT_ParseFile(file, table) != IstatFileStatus::Ok) return 0;
  const std::vector<std::uint8_t> saved = ISTAT_FileBytes(table);
  IstatTable again(spaces);
  if (ISTAT_ParseFile(saved, again) != IstatFileStatus::Ok || ISTAT_FileBytes(again) != saved) std::abort();
  return 0;
}
