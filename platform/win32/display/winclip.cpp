// The clipboard writer, the paste request and the OLE objects of drag and
// drop.
#include "platform/win32/display/winclip.h"

#include <windows.h>

#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstatus.h"

namespace {

constexpr std::size_t kDroppedMax = 4096;
constexpr std::size_t kDroppedFileMax = 4200;
constexpr std::size_t kPasteLimit = 255;
constexpr UINT_PTR kFrameDragTimer = 261;

std::string g_accumulated;
std::string g_dragText;
bool g_dragging = false;

void PutOnClipboard(std::string_view text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
  if (!block) return;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, text.data(), text.size());
    GlobalUnlock(block);
  }
  if (!OpenClipboard(WIN32_Display().frame)) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
}

std::string ClipTextAt(std::span<const std::uint8_t> s, std::size_t at) {
  std::string t;
  for (std::size_t i = at; i < s.size() && s[i] != 0; ++i) t.push_back(static_cast<char>(s[i]));
  return t;
}

HGLOBAL BlockOf(const void* data, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, data, size);
  GlobalUnlock(block);
  return block;
}

// The data object of a drag: the drag text as CF_TEXT and CF_UNICODETEXT.
class DragData final : public IDataObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    g_dragging = false;
    return 1;
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    HGLOBAL block = nullptr;
    if (format->cfFormat == CF_TEXT) {
      block = BlockOf(g_dragText.c_str(), g_dragText.size() + 1);
    } else if (format->cfFormat == CF_UNICODETEXT) {
      const std::wstring wide = WIN32_DragUnicode(g_dragText);
      block = BlockOf(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    } else {
      return DV_E_FORMATETC;
    }
    if (!block) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format && format->cfFormat == CF_TEXT && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (!out) return E_INVALIDARG;
    out->ptd = nullptr;
    if (!in) return E_INVALIDARG;
    const HRESULT usable = QueryGetData(in);
    if (usable != S_OK) return usable;
    *out = *in;
    if (!in->ptd) return DATA_S_SAMEFORMATETC;
    out->ptd = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    if (out) *out = nullptr;
    return OLE_S_USEREG;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* connection) override {
    if (connection) *connection = 0;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }
};

class DragSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDropSource) {
      *out = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

DragData g_data;
DragSource g_source;

// A block of a format from a dropped data object, owned by the caller.
HGLOBAL DroppedData(IDataObject* data, CLIPFORMAT format) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&f, &medium)) || !medium.hGlobal) return nullptr;
  HGLOBAL block = medium.hGlobal;
  if (medium.pUnkForRelease) {
    // Another's storage: a copy of its own.
    const SIZE_T size = GlobalSize(block);
    const void* p = GlobalLock(block);
    HGLOBAL copy = p ? BlockOf(p, size) : nullptr;
    if (p) GlobalUnlock(block);
    ReleaseStgMedium(&medium);
    return copy;
  }
  return block;
}

// The text of a dropped CF_TEXT or CF_UNICODETEXT block.
std::string DroppedTextOf(HGLOBAL block, bool wide) {
  std::string text;
  const SIZE_T size = GlobalSize(block);
  const auto* p = static_cast<const unsigned char*>(GlobalLock(block));
  if (!p) return text;
  if (wide) {
    for (SIZE_T i = 0; i + 1 < size && text.size() < kDroppedMax; i += 2) {
      const wchar_t c = static_cast<wchar_t>(p[i] | p[i + 1] << 8);
      if (c == 0 || c == L'\n') break;
      text.push_back(static_cast<char>(c & 0xFF));
    }
  } else {
    text = WIN32_DroppedLine(std::string_view(reinterpret_cast<const char*>(p), size));
  }
  GlobalUnlock(block);
  return text;
}

class DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(int number) : number_(number) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDataObject) return g_data.QueryInterface(id, out);
    if (id == IID_IDropSource) return g_source.QueryInterface(id, out);
    if (id == IID_IDropTarget) {
      *out = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD*) override {
    if (!data) return S_OK;
    std::string text;
    bool file = false;
    if (HGLOBAL block = DroppedData(data, CF_TEXT)) {
      text = DroppedTextOf(block, false);
      GlobalFree(block);
    } else if (HGLOBAL wide = DroppedData(data, CF_UNICODETEXT)) {
      text = DroppedTextOf(wide, true);
      GlobalFree(wide);
    } else if (number_ < 0) {
      HGLOBAL drop = DroppedData(data, CF_HDROP);
      if (!drop) return S_OK;
      std::vector<char> name(kDroppedFileMax + 1, '\0');
      const UINT n = DragQueryFileA(static_cast<HDROP>(drop), 0, name.data(), static_cast<UINT>(kDroppedFileMax));
      GlobalFree(drop);
      if (n == 0) return S_OK;
      text.assign(name.data(), n);
      file = true;
    } else {
      return S_OK;
    }
    if (number_ >= 0) {
      const std::uint16_t words[] = {0x6218, static_cast<std::uint16_t>(number_), static_cast<std::uint16_t>(at.x),
                                     static_cast<std::uint16_t>(at.y), static_cast<std::uint16_t>(text.size())};
      WIN32_PostRecord(words, text);
    } else {
      const std::uint16_t words[] = {0x6202, static_cast<std::uint16_t>(text.size()), 0,
                                     static_cast<std::uint16_t>(file ? 5 : 6)};
      WIN32_PostRecord(words, text);
    }
    return S_OK;
  }

 private:
  int number_;
};

// The targets live as long as the program: OLE keeps pointers to them.
// The main window's, then one per window number.
std::array<std::unique_ptr<DropTarget>, kWin32WindowRecords + 1> g_targets;

}  // namespace

std::wstring WIN32_DragUnicode(std::string_view text) {
  std::wstring wide;
  if (text.empty()) return wide;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return wide;
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string WIN32_DroppedLine(std::string_view data) {
  const std::size_t end = std::min({data.find('\0'), data.find('\n'), kDroppedMax});
  return std::string(data.substr(0, std::min(end, data.size())));
}

void WIN32_ClipboardPutText(std::string_view text) {
  PutOnClipboard(text.substr(0, std::min(text.size(), kWin32ClipboardBuffer - 1)));
}

void WIN32_ClipboardPiece(int kind, std::string_view text) {
  if (kind == 0) g_accumulated.clear();
  g_accumulated.append(text);
  if (kind == 2) WIN32_ClipboardFlush();
}

void WIN32_ClipboardFlush() {
  PutOnClipboard(g_accumulated);
  g_accumulated.clear();
  g_accumulated.shrink_to_fit();
}

void WIN32_PasteRequest() {
  std::string text;
  bool taken = false;
  if (OpenClipboard(WIN32_Display().frame)) {
    if (IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_OEMTEXT)) {
      if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(data))) {
          const std::size_t n = strnlen(p, kPasteLimit);
          if (n < kPasteLimit) {
            text.assign(p, n);
            taken = true;
          }
          GlobalUnlock(data);
        }
      }
    }
    CloseClipboard();
  }
  if (!taken) return;
  const std::uint16_t words[] = {0x6213, 0, 7, static_cast<std::uint16_t>(text.size())};
  WIN32_PostRecord(words, text);
}

void WIN32_StartDrag(std::span<const std::uint8_t> s, std::size_t at) {
  std::string text = ClipTextAt(s, at + 1);
  g_dragText = text.substr(0, std::min(text.size(), kWin32DragBuffer - 1));
  // The frame's drag timer keeps the core running while the loop runs.
  Win32DisplayState& d = WIN32_Display();
  if (d.frame) SetTimer(d.frame, kFrameDragTimer, d.idleInterval, nullptr);
  WIN32_DestroyToolTip();
  g_dragging = true;
  DWORD effect = 0;
  DoDragDrop(&g_data, &g_source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  g_dragging = false;
}

bool WIN32_Dragging() { return g_dragging; }

void WIN32_RegisterDropTarget(HWND window, int number) {
  if (number < -1 || number >= kWin32WindowRecords) return;
  std::unique_ptr<DropTarget>& target = g_targets[static_cast<std::size_t>(number + 1)];
  if (!target) target = std::make_unique<DropTarget>(number);
  RegisterDragDrop(window, target.get());
}

void WIN32_RevokeDropTarget(HWND window) { RevokeDragDrop(window); }
