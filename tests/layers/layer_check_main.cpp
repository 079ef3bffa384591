// kvn_layercheck <layer table> <source root>: prints every upward include of
// the product sources and exits with 1 when there is one.
#include <cstdio>
#include <exception>

#include "tests/layers/layer_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <layer table> <source root>\n", argv[0]);
    return 2;
  }
  try {
    const auto result = layers::CheckTree(argv[2], layers::ReadLayerTable(argv[1]));
    for (const auto& problem : result.problems) std::printf("%s\n", problem.c_str());
    std::printf("%zu product sources, %zu problems\n", result.files, result.problems.size());
    return result.problems.empty() ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
