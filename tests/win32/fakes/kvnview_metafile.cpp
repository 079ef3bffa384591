// kvnview-win with a metafile for a printer, for the printing tests: its
// print dialog is accepted at once, as by a user, and returns an
// enhanced-metafile context as the printer's; the "WINDOWS" printer draws
// the document on that context (a metafile takes no document or page
// calls, so those only count), and when the document ends the picture is
// written to "printed.emf" in the current directory.  "printlog.txt" there
// gets a line for each dialog and each page.
#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "drivers/main/registrations.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/services/winprint.h"
#include "platform/win32/win32.h"

namespace {

void Log(const std::string& line) {
  if (std::FILE* f = std::fopen("printlog.txt", "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The user accepts the dialog; the printer is a metafile of the screen's
// size, whose frame is the whole page so that it plays back pixel for pixel.
BOOL WINAPI AcceptWithMetafile(PRINTDLGA* dialog) {
  HDC screen = GetDC(nullptr);
  const RECT frame{0, 0, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, VERTSIZE) * 100};
  dialog->hDC = CreateEnhMetaFileA(screen, nullptr, &frame, nullptr);
  ReleaseDC(nullptr, screen);
  const bool returnsContext = (dialog->Flags & PD_RETURNDC) != 0;
  Log(std::string("dialog") + (returnsContext ? " context" : ""));
  return dialog->hDC != nullptr;
}

// The printer context is the one the dialog made.
HDC DialogContext() { return WIN32_Deferred().printerContext; }
int StartDocument(HDC, const DOCINFOA& info) {
  Log(std::string("document ") + (info.lpszDocName ? info.lpszDocName : ""));
  return 1;
}
int PageStart(HDC) {
  Log("page");
  return 1;
}
int Done(HDC) { return 1; }

// The picture goes under its name only once it is whole.
void Finish(HDC dc) {
  if (WIN32_Deferred().printerContext == dc) WIN32_Deferred().printerContext = nullptr;
  HENHMETAFILE picture = CloseEnhMetaFile(dc);
  if (!picture) return;
  std::vector<BYTE> bits(GetEnhMetaFileBits(picture, 0, nullptr));
  GetEnhMetaFileBits(picture, static_cast<UINT>(bits.size()), bits.data());
  DeleteEnhMetaFile(picture);
  if (std::FILE* f = std::fopen("printed.emf.part", "wb")) {
    std::fwrite(bits.data(), 1, bits.size(), f);
    std::fclose(f);
    MoveFileExA("printed.emf.part", "printed.emf", MOVEFILE_REPLACE_EXISTING);
  }
}

const Win32PrinterContext kMetafilePrinter{&DialogContext, &StartDocument, &PageStart, &Done, &Done, &Finish};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  KVN_RegisterComponents();
  OS_SetExitHook(&WIN32_Quit);
  WIN32_SetPrintDialogCall(&AcceptWithMetafile);
  WIN32_SetPrinterContext(&kMetafilePrinter);
  return WIN32_Main(instance, previous, commandLine, showCommand);
}
