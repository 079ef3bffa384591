/*
 * Checks the layer functions in two steps: first the table from the build, then whole fixture
 * trees judged with that table. The table tests pin which folder belongs to which layer, the order
 * of the layers and who may use whom, so a change of the layer configuration has to be matched
 * here. Malformed tables are written to a temporary file and must throw. The tree test compares
 * the complete list of problems, including its order and wording.
 */
#include "tests/layers/layer_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The table the build writes from cmake/layers.cmake, and the fixture trees
// beside this file.
layers::LayerTable BuildTable() { return layers::ReadLayerTable(KVN_LAYER_TABLE); }
const fs::path kFixtures = fs::path(KVN_SOURCE_DIR) / "tests/layers/fixtures";

// The near misses matter most: "core/hostile" falls back to "core" and "drivers/mainly" to
// "drivers", because a prefix has to end at a slash. "platform" alone has no layer although its
// two subfolders do.
TEST(LayerTableTest, FolderBelongsToItsLongestPrefix) {
  const auto table = BuildTable();
  struct Case {
    const char* folder;
    const char* layer;  // nullptr: not covered
  };
  const Case cases[] = {
      {"core/host", "host"},        {"core/hostile", "language"}, {"core", "language"},
      {"window", "language"},       {"cpu", "isa"},               {"drivers", "target"},
      {"emu", "target"},            {"symbols", "knowledge"},     {"hll", "knowledge"},
      {"views", "features"},        {"trace", "features"},        {"trace/core", "features"},
      {"trace/methods", "features"}, {"tools/helpdb", "features"}, {"rtos", "features"},
      {"jtag", "features"},         {"drivers/main", "top"},      {"drivers/mainly", "target"},
      {"platform/x11", "top"},      {"platform/win32", "top"},    {"platform", nullptr},
      {"newpart", nullptr},         {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const int layer = layers::LayerOf(table, c.folder);
    if (c.layer == nullptr) {
      EXPECT_EQ(layer, -1);
    } else {
      // Has to stop the test here: -1 cast to an unsigned index would read far outside the vector.
      ASSERT_GE(layer, 0);
      EXPECT_EQ(table.layers[static_cast<std::size_t>(layer)], c.layer);
    }
  }
}

TEST(LayerTableTest, LayersAreInTheirOrderFromTheBottom) {
  // The position is the rank that MayUse compares, so the same names in another order would change
  // the verdicts.
  const std::vector<std::string> order = {"host", "language", "isa", "target", "knowledge", "features", "top"};
  EXPECT_EQ(BuildTable().layers, order);
}

TEST(LayerTableTest, LayerUsesItsOwnAndTheLayersBelowItMayUse) {
  const auto table = BuildTable();
  const auto index = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(table.layers.begin(), table.layers.end(), name) - table.layers.begin());
  };
  struct Case {
    const char* from;
    const char* to;
    bool may;
  };
  // "isa" may not use "language" although that lies below it, which shows a "uses" restriction at
  // work. "target" may use both, so the restriction of a lower layer is not passed upward.
  const Case cases[] = {
      {"host", "host", true},           {"host", "language", false},     {"language", "host", true},
      {"isa", "host", true},            {"isa", "language", false},      {"isa", "target", false},
      {"target", "isa", true},          {"target", "language", true},    {"target", "knowledge", false},
      {"knowledge", "target", true},    {"features", "knowledge", true}, {"features", "top", false},
      {"top", "features", true},        {"top", "host", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(layers::MayUse(table, index(c.from), index(c.to)), c.may);
  }
}

TEST(LayerTableTest, MalformedTableIsRefused) {
  const fs::path file = fs::path(testing::TempDir()) / "layer_table_malformed.txt";
  // In turn: no layer at all, a layer without a name, an unknown keyword, only an outside line, a
  // "uses" line of an undeclared layer, and one where layer 0 wants to use layer 1 above it.
  for (const char* text : {"", "layer\n", "layers core\n", "outside tests\n", "layer a x\nuses b a\n",
                           "layer a x\nlayer b y\nuses a b\n"}) {
    SCOPED_TRACE(text);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the table is read; opening it again replaces the previous text.
    std::ofstream(file) << text;
    EXPECT_THROW(layers::ReadLayerTable(file), std::runtime_error);
  }
  EXPECT_THROW(layers::ReadLayerTable(kFixtures / "no-such-table.txt"), std::runtime_error);
  fs::remove(file);
}

TEST(LayerCheckTest, ReportsEveryFaultOfAFixtureTree) {
  struct Case {
    const char* tree;
    std::size_t files;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      // Sideways and downward includes only; comments, system headers, build
      // trees, hidden folders and the folders outside the layers are not read.
      {"clean", 16, {}},
      {"upward",
       10,
       {"core/host/mem.cpp:3: includes core/cbf.h: layer host (core/host) must not use layer language (core)",
        "cpu/disnios.cpp:2: includes window/fmt.h: layer isa (cpu) must not use layer language (window)",
        "cpu/vmmode.cpp:3: includes views/dislist.h: layer isa (cpu) must not use layer features (views)",
        "drivers/drv.cpp:1: includes drivers/main/start.h: layer target (drivers) must not use layer top "
        "(drivers/main)",
        "symbols/sym.h:2: includes trace/items/item.h: layer knowledge (symbols) must not use layer features "
        "(trace/items)"}},
      {"platform",
       4,
       {"drivers/main/main.cpp:1: includes platform/x11/x11.h: only platform/ may include platform/",
        "views/dump.cpp:2: includes platform/x11/x11.h: only platform/ may include platform/",
        "views/dump.cpp:2: includes platform/x11/x11.h: layer features (views) must not use layer top "
        "(platform/x11)"}},
      {"unknown",
       1,
       {"newpart/: folder with sources is not in the layer table (cmake/layers.cmake)",
        "platform/: folder with sources is not in the layer table (cmake/layers.cmake)"}},
  };
  const auto table = BuildTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    const auto result = layers::CheckTree(kFixtures / c.tree, table);
    // The count shows that the sources were really read; an empty problem list alone would also
    // come from a tree where nothing was found.
    EXPECT_EQ(result.files, c.files);
    EXPECT_EQ(result.problems, c.problems);
  }
}

}  // namespace
