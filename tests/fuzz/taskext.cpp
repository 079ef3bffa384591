// RTOS extension files through the loader's reader: the header, the tagged
// fields and the segment layout.  A file that passes must give segments that
// fit the layout it declares.
#include <cstdlib>

#include "rtos/taskext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExtMemoryReader reader(data, size);
  ExtFileImage image;
  if (EXT_ParseFile(reader, image) != nullptr) return 0;
  const std::uint32_t dataLow = image.dataAddress - kExtStackSize;
  if (image.dataAddress < kExtStackSize || image.heapStart < image.dataAddress || dataLow < image.textLength ||
      image.text.size() != image.textLength || image.data.size() != image.heapStart - dataLow ||
      image.dataLength > image.heapStart - image.dataAddress)
    std::abort();
  return 0;
}
