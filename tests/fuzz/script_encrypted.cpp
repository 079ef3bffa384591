// Encrypted scripts as DODECRYPT loads them.  The first byte chooses the
// form: with bit 0 clear the rest is a plain text that is enciphered under
// the test key behind a header whose length field the next four bytes give,
// so that the loader's checks and the compiler see deciphered text; with
// bit 0 set the rest is the whole file behind the magic, header fields and
// blocks as they come.
#include <cstdio>
#include <string>

#include "core/host/bytes.h"
#include "core/host/crypt.h"
#include "core/zev.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  fuzz::StartDebugger();
  char key[16];
  std::snprintf(key, sizeof key, "%s", "FuzzKey1");
  CRYPT_XorText(key, 1);
  std::string file;
  if (data[0] & 1) {
    const std::uint8_t* magic = CRYPT_Magic(CryptKind::Script);
    file.assign(reinterpret_cast<const char*>(magic), kCryptMagicSize);
    file.append(fuzz::Text(data + 1, size - 1));
  } else {
    const auto header = CRYPT_MakeHeader(CryptKind::Script, LoadU32LE(data + 1));
    file.assign(header.begin(), header.end());
    std::string body(fuzz::Text(data + 5, size - 5));
    body.resize((body.size() + 7) / 8 * 8, '\0');
    const auto des = CRYPT_DesCreate(key);
    for (std::size_t i = 0; i < body.size(); i += 8) CRYPT_DesBlock(*des, reinterpret_cast<std::uint8_t*>(&body[i]), 0);
    file += body;
  }
  const std::string path =
      fuzz::WriteTemp("fuzz.cmm", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  fuzz::Guarded([&] { ZEV_LoadScript(path.c_str(), "", 1, key); });
  return 0;
}
