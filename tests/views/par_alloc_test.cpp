// An evaluation takes no heap memory: every record, the value stack, the
// arena and the buffers are fixed areas.  This program's operator new counts
// the allocations made while the counter is armed.
#include <cstdlib>
#include <new>

#include "tests/core/par_fixture.h"

namespace {
bool g_counting = false;
int g_allocations = 0;
}  // namespace

// Every form of the plain operators is replaced, so that each allocation
// and release pairs malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* Allocate(std::size_t size) {
  if (g_counting) ++g_allocations;
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST_F(ParTest, EvaluationAllocatesNoMemory) {
  const char* texts[] = {"D:0x1000--0x1FFF", "(0x10+4)*2<<1", "0x100--0x1FF||0x300--0x3FF",
                         "\"abc\"+'d'",        "1.5E3/3",       "D:5:0x1000--0x1FFF&&D:5:0x1800"};
  int allocations = -1;
  ASSERT_TRUE(Run("", [&] {
    g_allocations = 0;
    g_counting = true;
    for (const char* t : texts) {
      PAR_CheckSyntax(t, 0);
      PAR_Evaluate(t, 0);
    }
    g_counting = false;
    allocations = g_allocations;
  }));
  EXPECT_EQ(allocations, 0);
}

}  // namespace
