// File and directory dialogs for file arguments with wildcards.
#include "tools/filedialog.h"

#include <cstring>

#include "window/scr.h"

namespace {

constexpr int kDialogOpenFile = 1;
constexpr int kDialogDirectory = 8;

[[noreturn]] void OpenAndAbandon(const char* name, int kind) {
  SCR_OpenFileDialog(name, "", "", "", kind, nullptr);
  CBF_Abort();
}

}  // namespace

bool CBF_HasWildcard(const char* name) { return name && std::strpbrk(name, "*?") != nullptr; }

int CBF_BrowseFileArg(const char* name, std::size_t, int, int dialogFlags, CbfCompletionFn) {
  if (!CBF_HasWildcard(name)) return 0;
  OpenAndAbandon(name, kDialogOpenFile | ((dialogFlags & 3) << 4));
}

int CBF_BrowseDirArg(const char* name, std::size_t, CbfCompletionFn) {
  if (!CBF_HasWildcard(name)) return 0;
  OpenAndAbandon(name, kDialogDirectory);
}
