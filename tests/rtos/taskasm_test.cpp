// The definition language of kvn_mktask: constants and sums stand for the
// numbers they name, a constant must be defined before its use, and errors
// name the line.
#include <gtest/gtest.h>

#include <string>

#include "tools/taskdef/taskasm.h"

namespace {

TEST(TaskAsm, ConstantsAndSumsAssembleAsTheirNumbers) {
  const std::string named =
      ".equ BASE, 48\n.equ ITEM, 4\n.equ LINK, BASE+ITEM-2\n"
      "arith 1,0,LINK\nread ITEM,BASE+ITEM\nbinside LINK,LINK,done\ndone: ret\n";
  const std::string plain = "arith 1,0,50\nread 4,52\nbinside 50,50,done\ndone: ret\n";
  EXPECT_EQ(taskasm::AssembleProgram(named), taskasm::AssembleProgram(plain));
}

TEST(TaskAsm, ErrorsNameTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  for (const Case& c : {Case{"li 1\nli LATER\n.equ LATER, 2\n", "line 2: unknown constant LATER"},
                        Case{".equ A, 1\n.equ A, 2\n", "line 2: constant A twice"},
                        Case{"li 1+\n", "line 1: bad number 1+"}, Case{"b nowhere\n", "line 1: unknown label nowhere"}}) {
    SCOPED_TRACE(c.source);
    try {
      taskasm::AssembleProgram(c.source);
      ADD_FAILURE() << "assembled";
    } catch (const taskasm::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
