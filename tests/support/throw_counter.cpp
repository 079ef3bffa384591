#include "tests/support/throw_counter.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVN_THROW_COUNTER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KVN_THROW_COUNTER_ASAN 1
#endif
#ifdef KVN_THROW_COUNTER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

std::atomic<long> g_count{0};
std::mutex g_recentMutex;
std::array<std::string, 16> g_recent;
long g_recentNext = 0;

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFn RuntimeThrow() {
  static const ThrowFn real = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

void Note(const std::type_info* type) {
  ++g_count;
  int status = 0;
  char* demangled = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
  std::lock_guard<std::mutex> lock(g_recentMutex);
  g_recent[static_cast<std::size_t>(g_recentNext++ % 16)] =
      demangled ? demangled : (type ? type->name() : "?");
  std::free(demangled);
}

}  // namespace

// Every throw of the program reaches the C++ runtime here first; the
// exception then goes on as usual.  The function is named by its symbol
// only: the compilers declare the runtime's entry point themselves, each
// with its own parameter types.
extern "C" [[noreturn]] void CountingThrow(void* object, std::type_info* type, void (*destroy)(void*)) __asm__(
    "__cxa_throw");
extern "C" void CountingThrow(void* object, std::type_info* type, void (*destroy)(void*)) {
  Note(type);
#ifdef KVN_THROW_COUNTER_ASAN
  // This definition stands in for the address sanitizer's own wrapper,
  // which clears the stack marks of the frames the unwinding leaves.
  __asan_handle_no_return();
#endif
  ThrowFn real = RuntimeThrow();
  if (!real) std::abort();
  real(object, type, destroy);
  std::abort();  // the runtime's throw does not come back
}

namespace throwcount {

long Count() { return g_count.load(); }

std::vector<std::string> RecentTypes() {
  std::lock_guard<std::mutex> lock(g_recentMutex);
  std::vector<std::string> types;
  const long n = std::min<long>(g_recentNext, 16);
  for (long i = g_recentNext - n; i < g_recentNext; ++i) types.push_back(g_recent[static_cast<std::size_t>(i % 16)]);
  return types;
}

}  // namespace throwcount
