#include "symbols/symscoped.h"

#include <cstring>
#include <vector>

int SYM_FormatScopedName(char* destination, std::size_t size, const SymbolRecord* symbol) {
  if (!destination || size == 0) return 0;
  destination[0] = 0;
  if (!symbol) return 0;
  std::vector<const SymbolRecord*> chain;
  for (const SymbolRecord* r = symbol; r && chain.size() < 4096; r = r->parent) {
    if (r->kind == kSymKindProgram) break;
    if (r->kind == kSymKindBlock && r != symbol) continue;
    chain.push_back(r);
  }
  std::size_t length = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::size_t n = (*it)->nameLength;
    if (length + 1 + n >= size) break;
    destination[length++] = '\\';
    std::memcpy(destination + length, (*it)->name, n);
    length += n;
  }
  destination[length] = 0;
  return static_cast<int>(length);
}
