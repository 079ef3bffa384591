// Address groups of the trace display.
#include "trace/group.h"

namespace {

GroupQueries g_queries;

}  // namespace

// No GROUP command defines groups in this build: with no group defined no
// address has a group colour, and nothing is written.
void GROUP_SetColorOfAddress(const AddressValue&) {}

std::string GROUP_NameOfAddress(const AddressValue& address) {
  return g_queries.nameOfAddress ? g_queries.nameOfAddress(address) : std::string("none");
}

int GROUP_IndexOfAddress(const AddressValue& address) {
  return g_queries.indexOfAddress ? g_queries.indexOfAddress(address) : -2;
}

int GROUP_IsShown(const AddressValue& address) { return g_queries.isShown ? g_queries.isShown(address) : 1; }

int GROUP_AnyHidden() { return g_queries.anyHidden ? g_queries.anyHidden() : 0; }

void GROUP_RegisterQueries(const GroupQueries& queries) { g_queries = queries; }
