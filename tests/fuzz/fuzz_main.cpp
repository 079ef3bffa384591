// The entry of kvn_fuzz, the program that holds every fuzz target: the
// target is the one named by KVN_FUZZ_TARGET, else by the name the program
// was started under ("fuzz_<target>", the links the build makes).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_main.h"

namespace {

const fuzz::Target* selected = nullptr;

std::string TargetName(const char* program) {
  if (const char* named = std::getenv("KVN_FUZZ_TARGET"); named && *named) return named;
  std::string base = program ? program : "";
  if (const auto slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
  if (base.rfind("fuzz_", 0) == 0) base.erase(0, 5);
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string name = TargetName(*argc > 0 ? (*argv)[0] : nullptr);
  for (const fuzz::Target& target : fuzz::Targets()) {
    if (name == target.name) {
      selected = &target;
      return 0;
    }
  }
  std::fprintf(stderr, "kvn_fuzz: no fuzz target \"%s\"; start it as fuzz_<target> or set KVN_FUZZ_TARGET to one of:\n",
               name.c_str());
  for (const fuzz::Target& target : fuzz::Targets()) std::fprintf(stderr, "  %s\n", target.name);
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return selected->run(data, size);
}
