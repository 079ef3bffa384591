// The text of the message line, as tests read it back.
#pragma once

#include <string>

#include "core/message.h"

namespace msgline {

// The message line's characters, trailing blanks cut.
inline std::string Text() {
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  std::string s(text);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace msgline
