// The PDF viewer start on Windows.
#include "platform/win32/services/winpdf.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/display/winbox.h"
#include "tools/pdfview.h"

namespace {

constexpr const char* kViewerKeys[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Acrobat.exe",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\AcroRd32.exe",
};

struct PdfState {
  std::string pluginDirectory;
  bool pluginPending = true;
  DWORD viewerProcess = 0;
};

PdfState g_pdf;

// The zero-terminated text from `at`, within the record.
std::string TextAt(std::span<const std::uint8_t> record, std::size_t at, std::size_t end) {
  std::string text;
  while (at < end && record[at] != 0) text += static_cast<char>(record[at++]);
  return text;
}

void InstallPlugin(const std::string& viewer) {
  if (!g_pdf.pluginPending || g_pdf.pluginDirectory.empty()) return;
  const std::size_t slash = viewer.find_last_of('\\');
  if (slash == std::string::npos) return;
  std::string source = g_pdf.pluginDirectory;
  if (source.back() != '\\') source += '\\';
  source += "korvane.api";
  const std::string target = viewer.substr(0, slash + 1) + "plug_ins\\korvane.api";
  // Never over a file that is there already; a failed copy is not reported.
  CopyFileA(source.c_str(), target.c_str(), TRUE);
  g_pdf.pluginPending = false;
}

// A record of the request's length byte and its text from `from` on.
std::vector<std::uint8_t> RecordFrom(std::span<const std::uint8_t> data, std::size_t from) {
  std::vector<std::uint8_t> record;
  if (data.empty()) return record;
  record.push_back(data[0]);
  for (std::size_t i = from; i < data.size(); ++i) record.push_back(data[i]);
  return record;
}

void Send(int kind, std::span<const std::uint8_t> record) {
  const std::size_t n = record.empty() ? 0 : std::min<std::size_t>(record[0], record.size());
  PDF_SendCommand(kind, record.data(), n);
}

}  // namespace

std::optional<std::string> WIN32_PdfViewerPath() {
  for (const char* key : kViewerKeys) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) continue;
    char value[256] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LONG r = RegQueryValueExA(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    return r == ERROR_SUCCESS ? std::string(value, strnlen(value, sizeof value)) : std::string();
  }
  return std::nullopt;
}

BOOL CALLBACK WIN32_MinimiseViewerWindow(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char title[101] = {};
  GetWindowTextA(window, title, sizeof title);
  if (std::strstr(title, "Acrobat") && process == g_pdf.viewerProcess)
    PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  return TRUE;
}

int WIN32_StartPdfViewer(std::span<const std::uint8_t> record, bool minimise) {
  std::string document;
  if (!record.empty()) {
    const std::size_t end = std::min<std::size_t>(record[0], record.size());
    document = TextAt(record, 1, end);
    const std::size_t second = 1 + document.size() + 1;
    if (end > second) g_pdf.pluginDirectory = TextAt(record, second, end);
  }
  const std::optional<std::string> found = WIN32_PdfViewerPath();
  if (!found) {
    WIN32_PostMessageText("Please install Acrobat Reader to see pdf help files!");
    return 0;
  }
  const std::string& viewer = *found;
  InstallPlugin(viewer);
  std::string line = record.empty() ? viewer : viewer + " " + document;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  if (!started) {
    WIN32_PostMessageText("Error occured while trying to start Acrobat Reader!");
    return 0;
  }
  g_pdf.viewerProcess = process.dwProcessId;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!minimise) return 1;
  Sleep(1000);
  return EnumWindows(&WIN32_MinimiseViewerWindow, 0);
}

void WIN32_PdfHelpRequest(std::uint8_t code, std::span<const std::uint8_t> data) {
  switch (code) {
    case 70:
      WIN32_StartPdfViewer(data, false);
      Send(12, data);
      break;
    case 71: {
      const std::vector<std::uint8_t> record = RecordFrom(data, 3);
      WIN32_StartPdfViewer(record, false);
      Send(13, record);
      break;
    }
    case 73: WIN32_StartPdfViewer(data, true); break;
    case 74:
      WIN32_StartPdfViewer({}, false);
      PDF_SendCommand(10, nullptr, 0);
      break;
    case 75: {
      const std::vector<std::uint8_t> record = RecordFrom(data, 1);
      WIN32_StartPdfViewer(record, false);
      Send(11, record);
      break;
    }
    default: break;
  }
}

void WIN32_ResetPdfViewer() { g_pdf = PdfState{}; }
