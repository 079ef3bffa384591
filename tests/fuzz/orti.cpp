// ORTI files: parsed into the item table (comments, strings over several
// lines, long lines and tokens, the declarations and objects), then the
// kind commands and the column widths built from the table.
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "rtos/orti.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const OrtiError e = ORTI_Parse(ORTI_TextSource(text), [](const std::string&) {});
  if (!e) {
    for (const CommandEntry* row = ORTI_BuildCommands(); row->flags != 0; ++row) static_cast<void>(row->label);
    for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i)
      if (ORTI_Item(i)->kind == OrtiKind::AttributeDecl) static_cast<void>(ORTI_TypeWidth(ORTI_Item(i)->link));
  }
  ORTI_Reset();
  return 0;
}
