// Text and files from other hosts: the first byte chooses the form.  0: the
// rest is text for the Shift-JIS conversions; 1: the rest follows the magic
// of an ENCRYPT file and is deciphered by DECRYPT; 2: the rest follows the
// magic of an enciphered description file and is read through the file
// argument with a key.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/crypt.h"
#include "tests/fuzz/fuzz_env.h"
#include "core/filearg.h"
#include "window/charconv.h"

namespace {

int Accept(const char*) { return 1; }
const FileKind g_kind = {"TEXT", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::string Enciphered(CryptKind kind, const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(CRYPT_Magic(kind)), kCryptMagicSize);
  file.append(fuzz::Text(data, size));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t form = data[0];
  ++data;
  --size;
  if (form == 0) {
    std::vector<std::uint8_t> out(2 * size + 1);
    const std::size_t n = STR_Utf8ToShiftJis(out.data(), data, size);
    if (n > 2 * size) __builtin_trap();
    for (std::size_t i = 0; i < size; ++i) {
      const int length = STR_Utf8SequenceLength(data + i, size - i);
      if (length < 1 || static_cast<std::size_t>(length) > size - i) __builtin_trap();
    }
    std::vector<std::uint8_t> euc(data, data + size);
    STR_EucJpToShiftJis(euc.data(), euc.size());
    return 0;
  }
  fuzz::StartCore();
  if (form == 1) {
    const std::string file = Enciphered(CryptKind::Any, data, size);
    const std::string in =
        fuzz::WriteTemp("in.bin", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const std::string command = "DECRYPT \"fuzz-key-1\" " + in + " " + fuzz::TempDir() + "out.bin";
    fuzz::Guarded([&] { CBF_Execute(command.c_str()); });
  } else if (form == 2) {
    const std::string file = Enciphered(CryptKind::Peripheral, data, size);
    fuzz::WriteTemp("in.per", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const std::string in = fuzz::TempDir() + "in.per";
    char key[16] = "fuzz-key-2";
    CRYPT_XorText(key, 2);
    // The default name is tried in the system directory: give the full path.
    fuzz::Guarded([&] { FILE_GetFileArgument(2, in.c_str(), g_kind, &Accept, false, key); });
  }
  return 0;
}
