/*
 * Reads the table that ranks the layers and checks a source tree's quoted includes against it. A
 * layer's rank is its index in the table, bottom first, and every comparison rests on that.
 * CheckTree first collects and sorts the source files, then maps each file's folder and each
 * included folder to a layer with LayerOf and asks MayUse about the pair. Malformed tables end in
 * an exception, while faults in the tree are gathered as text lines in the result.
 */
#include "tests/layers/layer_check.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace layers {

namespace fs = std::filesystem;

namespace {

// The comparison is case-sensitive and takes only the last extension of the name.
bool IsSource(const fs::path& file) {
  static const std::set<std::string> kExtensions = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc"};
  return kExtensions.count(file.extension().string()) != 0;
}

// The character after the prefix must be a slash, so "core/hostile" does not count as inside
// "core/host".
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Gives an empty string for a name without a slash, which callers take as "no folder".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Build trees inside the source tree carry a CMakeCache.txt; hidden folders
// (.git, .ci) and the declared outside folders hold no product code.
bool Skipped(const fs::path& dir, const std::string& relative, const LayerTable& table) {
  if (dir.filename().string().starts_with(".")) return true;
  if (fs::exists(dir / "CMakeCache.txt")) return true;
  // Only the first path component is compared: "tests/jtag" is looked up as "tests".
  const std::string top = relative.substr(0, relative.find('/'));
  return std::find(table.outside.begin(), table.outside.end(), top) != table.outside.end();
}

// Needs a valid index; callers have to rule out the -1 of LayerOf first.
std::string Describe(const LayerTable& table, int layer, const std::string& folder) {
  return "layer " + table.layers[static_cast<std::size_t>(layer)] + " (" + folder + ")";
}

}  // namespace

LayerTable ReadLayerTable(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read the layer table " + file.string());
  LayerTable table;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind == "layer") {
      std::string name;
      if (!(words >> name)) throw std::runtime_error("layer line without a name in " + file.string());
      table.layers.push_back(name);
      // The name was pushed just before, so the last index is this layer's.
      for (std::string folder; words >> folder;) table.folders.emplace_back(folder, table.layers.size() - 1);
    } else if (kind == "uses") {
      std::string name;
      words >> name;
      // Finds only layers declared further up, so a "uses" line has to follow the lines of all the
      // layers it names. A missing name is empty and fails here too.
      const auto index = [&](const std::string& layer) {
        const auto it = std::find(table.layers.begin(), table.layers.end(), layer);
        if (it == table.layers.end()) throw std::runtime_error("uses line of an unknown layer in " + file.string());
        return static_cast<std::size_t>(it - table.layers.begin());
      };
      const std::size_t from = index(name);
      // Growing keeps the entries already read. Layers declared after the last "uses" line get no
      // entry, so readers must check the size.
      table.uses.resize(table.layers.size());
      for (std::string lower; words >> lower;) {
        const std::size_t to = index(lower);
        // Equality is refused as well: a layer may use itself anyway and must not list itself.
        if (to >= from) throw std::runtime_error("layer " + name + " uses a layer not below it in " + file.string());
        table.uses[from].push_back(to);
      }
    } else if (kind == "outside") {
      for (std::string folder; words >> folder;) table.outside.push_back(folder);
    } else {
      throw std::runtime_error("unknown line \"" + line + "\" in " + file.string());
    }
  }
  if (table.layers.empty()) throw std::runtime_error("no layers in " + file.string());
  return table;
}

bool MayUse(const LayerTable& table, std::size_t from, std::size_t to) {
  if (to == from) return true;
  if (to > from) return false;
  // No entry or an empty one means no restriction among the layers below.
  if (from >= table.uses.size() || table.uses[from].empty()) return true;
  const auto& uses = table.uses[from];
  return std::find(uses.begin(), uses.end(), to) != uses.end();
}

int LayerOf(const LayerTable& table, const std::string& folder) {
  int best = -1;
  std::size_t bestLength = 0;
  for (const auto& [prefix, layer] : table.folders) {
    // With equally long prefixes the first entry of the table wins, since only a longer one
    // replaces it.
    if (StartsWithFolder(folder, prefix) && prefix.size() > bestLength) {
      best = static_cast<int>(layer);
      bestLength = prefix.size();
    }
  }
  return best;
}

CheckResult CheckTree(const fs::path& root, const LayerTable& table) {
  // The "re" delimiter is needed because the pattern contains a parenthesis followed by a quote,
  // which would end a plain raw string. Anchoring at the line start keeps includes behind "//"
  // out.
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  CheckResult result;
  std::set<std::string> unknown;
  std::vector<std::string> files;

  // The iterator is kept by name because leaving out a folder is a call on the iterator itself.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      if (Skipped(it->path(), relative, table)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSource(it->path())) files.push_back(relative);
  }
  // Directory order is unspecified; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());

  for (const auto& file : files) {
    const std::string folder = FolderOf(file);
    const int layer = LayerOf(table, folder);
    if (layer < 0) {
      // The set reports a folder once, however many sources it holds.
      unknown.insert(folder.empty() ? std::string(".") : folder);
      continue;
    }
    ++result.files;
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, kInclude)) continue;
      const std::string included = match[1].str();
      const std::string target = FolderOf(included);
      // An include without a folder names no layer to compare.
      if (target.empty()) continue;
      const std::string where = file + ":" + std::to_string(number) + ": ";
      // Checked apart from the layer order, so one include can give two problems.
      if (StartsWithFolder(target, "platform") && !StartsWithFolder(folder, "platform")) {
        result.problems.push_back(where + "includes " + included + ": only platform/ may include platform/");
      }
      const int used = LayerOf(table, target);
      // An included folder outside the table is no fault of this line.
      if (used >= 0 && !MayUse(table, static_cast<std::size_t>(layer), static_cast<std::size_t>(used))) {
        result.problems.push_back(where + "includes " + included + ": " + Describe(table, layer, folder) +
                                  " must not use " + Describe(table, used, target));
      }
    }
  }
  for (const auto& folder : unknown) {
    result.problems.push_back(folder + "/: folder with sources is not in the layer table (cmake/layers.cmake)");
  }
  return result;
}

}  // namespace layers
