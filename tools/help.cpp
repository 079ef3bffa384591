// Minimal for now: the help database comes with the help system; until then
// a key is shown as itself and a "!!" literal without its "!!".
#include "tools/help.h"

#include <string>

#include "core/message.h"

void HLP_Init() {}

void HLP_ShowErrorForKey(int form) {
  (void)form;
  std::string key(WIN_MessageHelpKey());
  std::string_view text = key;
  if (text.starts_with("!!")) text.remove_prefix(2);
  WIN_SetMessageText(text, kMsgAttrNormal);
}
