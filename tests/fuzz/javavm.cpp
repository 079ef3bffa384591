// The tables of a Java virtual machine as the target leaves them, on the
// simulator's memory: byte 0 chooses the machine kind (J2ME_CLDC, J2ME_CDC,
// KAFFE), byte 1 the number of buckets or ROM classes, the rest is target
// memory at the configured addresses.  The walk must end, and every name it
// reports must be a name the readers allow; Java.RELOAD of a J2ME_CLDC
// machine then reads each class structure found, its field and method
// tables and the names and types they refer to.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "simul/simul.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/javavm.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;
constexpr std::uint32_t kImage = 0x2000;

std::string D(std::uint32_t v) {
  char text[24];
  std::snprintf(text, sizeof text, " D:0x%X", v);
  return text;
}

void PutLong(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) image[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(w >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::StartDebugger();
  if (CBF_Execute("SYStem.Up") != 1) return 0;
  const int kind = data[0] % 3;
  const std::uint32_t count = data[1] % 16;
  std::vector<std::uint8_t> image(kImage, 0);
  std::copy_n(data + 2, std::min<std::size_t>(size - 2, kImage), image.begin());
  std::string config;
  switch (kind) {
    case 0:
      // The word at +0 points to the class table at +0x10, whose bucket
      // count is taken from byte 1; the names follow the same way.
      PutLong(image, 0, kBase + 0x10);
      PutLong(image, 0x10, count);
      PutLong(image, 4, kBase + 0x800);
      config = "Java.CONFIG J2ME_CLDC" + D(kBase + 4) + D(kBase);
      break;
    case 1:
      PutLong(image, 0x1FF0, count);
      config = "Java.CONFIG J2ME_CDC" + D(kBase + 0x100) + D(kBase + 0x200) + D(kBase + 0x300) + D(kBase) +
               D(kBase + 0x1FF0) + D(kBase + 0x1E00);
      break;
    default:
      config = "Java.CONFIG KAFFE" + D(kBase) + " " + std::to_string(count) + ".";
      break;
  }
  SIMUL_WriteBlock(image.data(), 0, kBase, kImage, 1);
  fuzz::Guarded([&] {
    if (CBF_Execute(config.c_str()) != 1) return;
    JAVA_WalkClasses(
        [](const JavaClassFound& f) {
          if (f.name.size() > 3 * 256) std::abort();
        },
        true);
    if (kind == 0) CBF_Execute("Java.RELOAD");
  });
  return 0;
}
