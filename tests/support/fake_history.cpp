/*
 * Swaps three history entries of the tool services for functions over one file-wide list of lines,
 * which both construction and destruction empty.
 */
#include "tests/support/fake_history.h"

namespace {

std::vector<std::string> g_lines;

std::size_t Count() { return g_lines.size(); }
std::string At(std::size_t age) { return age < g_lines.size() ? g_lines[g_lines.size() - 1 - age] : std::string(); }

}  // namespace

FakeHistory::FakeHistory() : saved_(TOOL_Services()) {
  g_lines.clear();
  // Starting from a copy of the saved table keeps its other entries as they were.
  ToolServices services = saved_;
  services.historyLogCommand = &FakeHistory::Log;
  services.historyCommandCount = &Count;
  services.historyCommandAt = &At;
  TOOL_RegisterServices(services);
}

FakeHistory::~FakeHistory() {
  TOOL_RegisterServices(saved_);
  g_lines.clear();
}

void FakeHistory::Log(const char* line) { g_lines.emplace_back(line ? line : ""); }

const std::vector<std::string>& FakeHistory::Lines() { return g_lines; }
