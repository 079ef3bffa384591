// Help databases: the first byte chooses whether the rest is the container
// "help.kvn" or (beside a container that fails) the old manual "man.kvn",
// gzip-packed or not; the database is opened and messages are shown through
// it.
#include <filesystem>
#include <string>

#include "core/host/file.h"
#include "core/message.h"
#include "tests/fuzz/fuzz_env.h"
#include "tools/help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const bool old = data[0] & 1;
  const std::string container = fuzz::SystemDir() + "help.kvn";
  const std::string manual = fuzz::SystemDir() + "man.kvn";
  std::error_code ec;
  std::filesystem::remove(manual, ec);
  if (old) {
    fuzz::WriteTemp("broken", reinterpret_cast<const std::uint8_t*>("x"), 1);
    std::filesystem::copy_file(fuzz::TempDir() + "broken", container,
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  const std::string written = fuzz::WriteTemp("help", data + 1, size - 1);
  std::filesystem::copy_file(written, old ? manual : container, std::filesystem::copy_options::overwrite_existing, ec);
  fuzz::Guarded([] {
    HLP_Init();
    for (const char* key : {"#emu_nomonitor", "##cbf_invcomm", "#x_one", "#hlp_context"}) {
      WIN_ShowError(key);
      WIN_ShowWarningKey(key);
    }
    HLP_LoadFileList();
    HLP_LoadLinks();
    HLP_LoadErrorList();
  });
  return 0;
}
