// Speed of the C++ name services: the Itanium names of a large library
// (the dynamic symbols of libLLVM, read at run time; skipped without it)
// through libiberty, the decoders of the older styles on short names (goal:
// at least 1,000,000 names per second), and the lookup names of typed names
// (goal: under 5 microseconds each).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hll/demangle.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

constexpr char kLibrary[] = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";

struct PipeCloser {
  void operator()(std::FILE* f) const { pclose(f); }
};

const std::vector<std::string>& LibraryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    if (access(kLibrary, R_OK) != 0) return list;
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen((std::string("nm -D --defined-only ") + kLibrary).c_str(), "r"));
    if (!pipe) return list;
    char line[16384];
    while (std::fgets(line, sizeof line, pipe.get())) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const std::size_t at = text.rfind(' ');
      std::string name = text.substr(at == std::string::npos ? 0 : at + 1);
      name = name.substr(0, name.find('@'));
      if (name.compare(0, 2, "_Z") == 0) list.push_back(name);
    }
    return list;
  }();
  return names;
}

void SetStyle(std::uint32_t style) {
  SYM_DemangleSettings() = SymDemangleSettings{};
  SYM_DemangleSettings().style = style;
  SYM_NameSettings().prefix = 0;
  HLL_EnableDemangling();
}

void BM_ItaniumLibrary(benchmark::State& state) {
  const std::vector<std::string>& names = LibraryNames();
  if (names.empty()) {
    state.SkipWithError("the library is missing");
    return;
  }
  SetStyle(kDemangleItanium);
  const int args = static_cast<int>(state.range(0));
  std::size_t results = 0;
  for (auto _ : state) {
    for (const std::string& n : names) results += HLL_DemangleSymbol(n.c_str(), args) != nullptr;
  }
  benchmark::DoNotOptimize(results);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_ItaniumLibrary)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

struct LegacyName {
  std::uint32_t style;
  const char* name;
};
const LegacyName kLegacy[] = {
    {0x0001, "foo__Fi"},          {0x0001, "bar__3FooFPc"},        {0x0001, "__ct__3FooFv"},
    {0x0001, "__pl__3FooFRC3Foo"}, {0x0001, "f__Q2_1A1BFi"},       {0x0003, "get__12Foo__pt__2_iFv"},
    {0x0010, "bar__3Fooi"},       {0x0010, "op$assign_plus__3Fooi"}, {0x0010, "foo__H1Zi_i"},
    {0x0030, "_$_3Foo"},          {0x0070, "_3Foo.count"},         {0x2001, "get__ti_3BarFv"},
};

void BM_LegacyShortNames(benchmark::State& state) {
  SetStyle(0x0001);
  std::size_t results = 0;
  for (auto _ : state) {
    for (const LegacyName& n : kLegacy) {
      SYM_DemangleSettings().style = n.style;
      results += HLL_DemangleSymbol(n.name, 0) != nullptr;
    }
  }
  benchmark::DoNotOptimize(results);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kLegacy)));
}
BENCHMARK(BM_LegacyShortNames);

struct Typed {
  std::uint32_t style;
  const char* text;
};
const Typed kTyped[] = {
    {0x4000, "main"},
    {0x4000, "ns::Foo::bar(int)"},
    {0x4000, "std::vector<int, std::allocator<int> >::size() const"},
    {0x4000, "Foo::operator+=(int)"},
    {0x0001, "A::B::f"},
    {0x0001, "foo<int>(int)"},
    {0x0070, "Foo::count"},
    {0x0030, "Foo::~Foo"},
};

void BM_MangleLookupName(benchmark::State& state) {
  SetStyle(0x4000);
  int first = 0;
  for (auto _ : state) {
    for (const Typed& t : kTyped) {
      SYM_DemangleSettings().style = t.style;
      first += HLL_MangleLookupName(t.text);
    }
  }
  benchmark::DoNotOptimize(first);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kTyped)));
}
BENCHMARK(BM_MangleLookupName);

}  // namespace
