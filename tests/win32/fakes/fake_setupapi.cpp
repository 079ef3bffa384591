// A stand-in for SetupAPI that the USB tests put beside a copy of
// kvnview-win.exe (as "setupapi.dll"): it lists one present device of the
// box's current interface class, whose device path is the first line of
// the file "usbbox.txt" beside it (a named pipe of the test), and none of
// any other class.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr GUID kBoxClass = {0x2F5E7ADF, 0xB990, 0x4381, {0xAB, 0x72, 0xF4, 0x72, 0xCA, 0xB2, 0xF4, 0xD9}};

struct InterfaceData {  // SP_DEVICE_INTERFACE_DATA
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
struct DetailData {  // SP_DEVICE_INTERFACE_DETAIL_DATA_A
  DWORD cbSize;
  CHAR DevicePath[1];
};

char g_path[512];
bool g_listed = false;  // the list of the last search holds the box

bool ReadPath() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ReadPath), &self);
  char file[MAX_PATH] = {};
  GetModuleFileNameA(self, file, MAX_PATH);
  std::string name(file);
  name.resize(name.find_last_of('\\') + 1);
  std::ifstream in(name + "usbbox.txt");
  std::string line;
  if (!std::getline(in, line) || line.empty() || line.size() >= sizeof g_path) return false;
  std::memcpy(g_path, line.c_str(), line.size() + 1);
  return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) HANDLE WINAPI SetupDiGetClassDevsA(const GUID* interfaceClass, PCSTR, HWND, DWORD) {
  g_listed = interfaceClass && std::memcmp(interfaceClass, &kBoxClass, sizeof(GUID)) == 0 && ReadPath();
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x5E7));
}

__declspec(dllexport) BOOL WINAPI SetupDiEnumDeviceInterfaces(HANDLE, void*, const GUID* interfaceClass, DWORD index,
                                                              InterfaceData* data) {
  if (!g_listed || index != 0) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = *interfaceClass;
  data->Flags = 1;  // SPINT_ACTIVE
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HANDLE, InterfaceData*, DetailData* detail,
                                                                   DWORD size, DWORD* required, void*) {
  const DWORD needed = static_cast<DWORD>(offsetof(DetailData, DevicePath) + std::strlen(g_path) + 1);
  if (required) *required = needed;
  if (!detail || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, g_path, std::strlen(g_path) + 1);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiDestroyDeviceInfoList(HANDLE) { return TRUE; }

}  // extern "C"
