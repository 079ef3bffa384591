// The include check of the layer order: every `#include "folder/..."` of the
// product sources goes to the same layer or one below.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layers {

struct LayerTable {
  std::vector<std::string> layers;                             // bottom first
  std::vector<std::pair<std::string, std::size_t>> folders;    // folder, index into layers
  std::vector<std::string> outside;                            // top folders without product code
  // For each layer, the layers below it that it may use; empty: all of them.
  std::vector<std::vector<std::size_t>> uses;
};

// Whether code of layer `from` may include code of layer `to`: its own
// layer, and one below that its "uses" line (if any) names.
bool MayUse(const LayerTable& table, std::size_t from, std::size_t to);

// Reads the table that the build writes from cmake/layers.cmake: lines
// "layer <name> <folder>..." from the bottom up, "uses <layer> <lower
// layer>..." for a layer that may use only some of those below it, and
// "outside <folder>...".
// Throws std::runtime_error when the file cannot be read or is malformed.
LayerTable ReadLayerTable(const std::filesystem::path& file);

// The layer of a folder (a path from the tree's root, '/'-separated) by its
// longest prefix in the table, or -1 when no entry covers it.
int LayerOf(const LayerTable& table, const std::string& folder);

struct CheckResult {
  std::size_t files = 0;              // product sources read
  std::vector<std::string> problems;  // one line each, sorted by file and line
};

// Reads every product source below `root` and reports upward includes
// ("file:line: ..."), includes of platform/ from outside platform/ and folders
// with sources that the table does not cover.
CheckResult CheckTree(const std::filesystem::path& root, const LayerTable& table);

}  // namespace layers
