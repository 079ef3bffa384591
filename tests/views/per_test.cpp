// The peripheral description language: statements, their keys and layout.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/views/views_fixture.h"
#include "views/per.h"

namespace {

class PerTest : public ViewsTest {
 protected:
  // Compiles a text: "" when it compiled, else the key and the line.
  static std::string Compile(const std::string& text) {
    struct Job { std::string text; int ok = 0; } job{text};
    const std::string saved = CBF_ParseText();
    CBF_SetParseText(job.text.c_str());
    const int ok = CBF_TryCall([](void* p) { static_cast<Job*>(p)->ok = PER_Compile(); }, &job);
    CBF_SetParseText(saved.c_str());
    if (ok && job.ok) return "";
    return std::string(WIN_MessageHelpKey()) + "@" + std::to_string(PER_LastLine());
  }
};

TEST_F(PerTest, Probe) {
  EXPECT_EQ(Compile("BASE D:0x1000\nGROUP.LONG 0x0--0xF \"UART\"\nLINE.LONG 0x0 \"CTRL,control\"\n"), "");
  PerDefinition* d = PER_LastCompiled();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Header().groupCount, 3u);
}

}  // namespace
