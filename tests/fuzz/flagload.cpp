// FLAG.LOAD files: the saved flag memory records read back into the flag
// memory of the simulator target.  The first byte chooses /Accumulate (bit
// 0) and whether the rest follows the file's magic (bit 1 clear) or is the
// whole file.
#include <string>

#include "core/cbf.h"
#include "emu/emuflag.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  std::string file;
  if (!(data[0] & 2)) {
    file.assign(kFlagFileMagicSize, ' ');
    file.replace(0, sizeof kFlagFileMagic - 1, kFlagFileMagic);
    file[30] = 0x1A;
    file[31] = 0x00;
  }
  file.append(fuzz::Text(data + 1, size - 1));
  const std::string path =
      fuzz::WriteTemp("fuzz.fdt", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(("FLAG.LOAD " + path + ((data[0] & 1) ? " /Accumulate" : "")).c_str());
  });
  return 0;
}
