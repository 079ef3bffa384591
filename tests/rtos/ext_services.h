// The services that the test extension of fixtures/extcmd calls: its
// registrations and field services go to the code under test; the few
// output services its routines use print through the output vector here,
// and what they print is kept with the kind of run it was printed in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "window/winout.h"

namespace exttest {

inline std::string ExtText(ExtSimContext& c, std::uint32_t at) {
  std::string s;
  for (; s.size() < 256; ++at) {
    const char ch = static_cast<char>(*PPCSIM_HostPointer(c, at));
    if (ch == '\0') break;
    s += ch;
  }
  return s;
}

// What the routines printed, with the kind of run they printed in.
inline std::vector<std::pair<int, std::string>> g_printed;

// The services the test extension calls.
inline void Services(ExtSimContext& c) {
  auto& r = c.regs.gpr;
  const std::uint32_t number = r[2];
  if (number == 257) return EXT_DefineCommand(c, r[3]);
  if (number == 258) return EXT_DefineFunction(c, r[3]);
  if (EXT_FieldService(number, c)) return;
  ExtOutputState& out = EXT_Output();
  switch (number) {
    case 1024:
    case 1025:
      g_printed.emplace_back(EXT_RunKind(), ExtText(c, r[3]));
      WIN_SetAttribute(out.attribute);
      WIN_PutString(ExtText(c, r[3]).c_str());
      if (number == 1024 && out.fieldOpen) {
        WIN_PutCell(static_cast<std::uint32_t>(']') | out.attribute);
        out.fieldOpen = false;
      }
      out.attribute = 0;
      break;
    case 1026:
      for (std::uint32_t i = 0; i < r[3]; ++i) {
        WIN_ClearToEol(' ');
        WIN_NewLine();
      }
      out.attribute = 0;
      break;
    case 1313:
      EXT_FunctionError() = ExtFunctionError{ExtText(c, r[3]), true};
      c.regs.pc = 0;
      break;
    default: ADD_FAILURE() << "service " << number;
  }
}

}  // namespace exttest
