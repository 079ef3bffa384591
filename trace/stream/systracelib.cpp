// PIPE mode: the decoder libraries of PipePROTO (sys/include/pipeapi.h)
// with the host services of their records, and the stream channels that
// remote clients open, read and close.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/sys.h"
#include "drivers/rapi.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "simul/dllbind.h"
#include "sys/include/pipeapi.h"
#include "trace/stream/systracepipe.h"
#include "window/winhost.h"

static_assert(sizeof(void*) != 4 || sizeof(PipeLibraryRecord) == 64, "the 32-bit record is 64 bytes");
static_assert(sizeof(void*) != 8 || sizeof(PipeLibraryRecord) == 120, "the 64-bit record is 120 bytes");

namespace {

constexpr std::size_t kExecuteLineMax = 1000;
constexpr std::uint8_t kControlCode = 106;
constexpr std::uint8_t kControlSend = 40;

// ---- Library services ---------------------------------------------------------------------

std::int32_t RegisterCallback(PipeLibraryRecord* record, std::int32_t kind, void* function, intptr_t user,
                              intptr_t extra);

std::int32_t Print(PipeLibraryRecord*, const char* text) {
  DIAG_PrintAreaLine(text ? text : "");
  return 0;
}

std::int32_t Execute(PipeLibraryRecord*, const char* line) {
  if (!line) return 1;
  if (std::strlen(line) >= kExecuteLineMax) return PIPE_EXECUTE_TOO_LONG;
  return CBF_Execute(line) ? PIPE_EXECUTE_OK : PIPE_EXECUTE_FAILED;
}

std::int32_t SendService(PipeLibraryRecord*, const void* data, std::int32_t length) {
  if (length <= 0 || !data) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(length), PIPE_SEND_MAX);
  // Without a module (the built-in simulator) nothing is sent.
  if (EMU_ModeFlags() & kEmuModeSimulator) return static_cast<std::int32_t>(n);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kControlCode);
  m->SetSub(kControlSend);
  m->SetWord(kEmuParam2, n);
  std::memcpy(m->Payload(), data, n);
  if (EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + n), kEmuHeaderSize), 16) != 1)
    EMU_ShowLastError();
  return static_cast<std::int32_t>(n);
}

struct Libraries {
  std::array<PipeLibraryRecord, PIPE_SLOTS> records{};
  std::uint32_t loaded = 0;
  Libraries() {
    for (int i = 0; i < PIPE_SLOTS; ++i) {
      PipeLibraryRecord& r = records[static_cast<std::size_t>(i)];
      r.slot = i;
      r.registerCallback = &RegisterCallback;
      r.print = &Print;
      r.execute = &Execute;
      r.send = &SendService;
    }
  }
};
Libraries g_libraries;

bool Loaded(int slot) { return slot >= 0 && slot < PIPE_SLOTS && (g_libraries.loaded & (1u << slot)) != 0; }

void ClearCallbacks(PipeLibraryRecord& r) {
  r.dataCallback = r.closeCallback = r.idleCallback = nullptr;
  r.dataUser = r.dataExtra = r.closeUser = r.closeExtra = r.idleUser = r.idleExtra = 0;
}

std::int32_t RegisterCallback(PipeLibraryRecord* record, std::int32_t kind, void* function, intptr_t user,
                              intptr_t extra) {
  if (!record || !Loaded(record->slot)) return PIPE_REGISTER_NOT_LOADED;
  PipeLibraryRecord& r = g_libraries.records[static_cast<std::size_t>(record->slot)];
  switch (kind) {
    case PIPE_CALLBACK_DATA:
      r.dataCallback = function;
      r.dataUser = user;
      r.dataExtra = extra;
      return PIPE_REGISTER_OK;
    case PIPE_CALLBACK_CLOSE:
      r.closeCallback = function;
      r.closeUser = user;
      r.closeExtra = extra;
      return PIPE_REGISTER_OK;
    case PIPE_CALLBACK_IDLE:
      r.idleCallback = function;
      r.idleUser = user;
      r.idleExtra = extra;
      if (SYS_FindIdle(&SYSTRACE_LibraryIdle) < 0) SYS_AddIdle(&SYSTRACE_LibraryIdle);
      return PIPE_REGISTER_OK;
    default:
      return PIPE_REGISTER_BAD_KIND;
  }
}

void Unload(int slot) {
  if (!Loaded(slot)) return;
  PipeLibraryRecord& r = g_libraries.records[static_cast<std::size_t>(slot)];
  if (r.closeCallback) reinterpret_cast<PipeCloseFn>(r.closeCallback)(&r, r.closeUser);
  if (r.library) DLL_Close(r.library);
  r.library = nullptr;
  ClearCallbacks(r);
  g_libraries.loaded &= ~(1u << slot);
}

[[noreturn]] void LoadFailed(int slot) {
  g_libraries.loaded &= ~(1u << slot);
  ClearCallbacks(g_libraries.records[static_cast<std::size_t>(slot)]);
  WIN_FatalError("Could NOT successfully load DLL.");
  WIN_Throw();
}

// The words after the file name: a word ends at a blank, a quoted word may
// hold blanks (the quotes go), a control character other than a tab or a
// "/" ends the list; trailing blanks and tabs are cut.  The parse cursor is
// left where the list ended.
void SplitWords(std::vector<std::string>* words) {
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  const auto ends = [&](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return ch == 0 || ch == '/' || (u < 0x20 && ch != '\t');
  };
  for (;;) {
    while (text[at] == ' ' || text[at] == '\t') ++at;
    if (ends(text[at])) break;
    std::string word;
    if (text[at] == '"') {
      ++at;
      while (text[at] && text[at] != '"' && !(static_cast<unsigned char>(text[at]) < 0x20 && text[at] != '\t'))
        word.push_back(text[at++]);
      if (text[at] == '"') ++at;
    } else {
      while (!ends(text[at]) && text[at] != ' ' && text[at] != '\t') word.push_back(text[at++]);
    }
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
    if (words->size() >= PIPE_MAX_WORDS) {
      CBF_SetParseCursor(at);
      CBF_ErrTooLong();
    }
    words->push_back(std::move(word));
  }
  CBF_SetParseCursor(at);
}

// Whether the argument text begins with one of the options ("/SLOT 3")
// rather than a file name (which may begin with "/" too).
bool OptionsFirst() {
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  while (text[at] == ' ' || text[at] == '\t') ++at;
  if (text[at] != '/') return false;
  std::string word;
  for (++at; text[at] && text[at] != ' ' && text[at] != '\t' && text[at] != '/'; ++at)
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[at]))));
  for (const CommandEntry* row = SYSTRACE_FilterOptions(); row->flags; ++row)
    if ((row->shortName && word == row->shortName) || (row->longName && word == row->longName)) return true;
  return false;
}

// ---- Remote channels ------------------------------------------------------------------------

StreamContext* Receive() { return SYSTRACE_PipeContexts().receive.get(); }

int FindChannel(StreamContext& c, std::uint32_t handle) {
  const int n = c.ChannelsInUse();
  for (int i = 0; i < n; ++i)
    if (c.slots[static_cast<std::size_t>(i)].channel == (handle & 0xF)) return i;
  return -1;
}

std::uint32_t HandleOf(int channel) { return kChannelHandleBase + static_cast<std::uint32_t>(channel); }

// A framed reply: the block's 16-bit length word and at most max bytes of
// it (the rest of a longer block goes); the bytes written.
std::uint32_t TakeFramed(BlockRing& ring, std::uint8_t* out, std::uint32_t max) {
  const int n = SYSTRACE_RingRead(ring, out + 2, max);
  StoreU16LE(out, static_cast<std::uint16_t>(n));
  return static_cast<std::uint32_t>(n) + 2;
}

const RapiStreamChannels kStreamChannelServices{
    &COMEMU_Wexlantor_OpenAPI,
    [](std::uint32_t handle, std::uint8_t* buffer, std::uint32_t flags, std::uint32_t length, bool noWait,
       std::int32_t client, std::int32_t tag) {
      return COMEMU_Wexlantor_ReceiveAPI(handle, buffer, flags, length, noWait, client, tag);
    },
    [](const std::uint8_t* data, std::uint32_t length, bool noWait) {
      return SYSTRACE_RemoteWrite(data, length, noWait);
    },
    &COMEMU_Wexlantor_CloseAPI,
};

}  // namespace

// ---- PipePROTO ---------------------------------------------------------------------------------

int SYSTRACE_PipeProto(std::uintptr_t) {
  // 1.
  SYSTRACE_ResetFilterOptions();
  CBF_DisableKeyword(SYSTRACE_FilterOptions(), "S", 0);
  char path[kPathBuffer] = {};
  const int named = OptionsFirst() ? 0 : CBF_FileArg(path, kCbfFileOptional);
  // 2.
  std::vector<std::string> words;
  words.emplace_back(path);
  if (named && path[0]) SplitWords(&words);
  // 3.
  if (CBF_ParseText()[CBF_ParseCursor()] == '/') CBF_Options(SYSTRACE_FilterOptions());
  CBF_EndOfArgs();
  const int slotOption = SYSTRACE_OptionSlot();
  // 7.
  if (!named || !path[0]) {
    if (slotOption >= 0) {
      Unload(slotOption);
    } else {
      for (int i = 0; i < PIPE_SLOTS; ++i) Unload(i);
    }
    return 1;
  }
  // 4.
  int slot = -1;
  if (slotOption >= 0) {
    if (slotOption >= PIPE_SLOTS) {
      WIN_FatalError("Too many DLLs loaded!");
      WIN_Throw();
    }
    if (Loaded(slotOption)) {
      WIN_FatalError("DLL slot is already used!");
      WIN_Throw();
    }
    slot = slotOption;
  } else {
    for (int i = 0; i < PIPE_SLOTS && slot < 0; ++i)
      if (!Loaded(i)) slot = i;
    if (slot < 0) {
      WIN_FatalError("Too many DLLs loaded!");
      WIN_Throw();
    }
  }
  PipeLibraryRecord& r = g_libraries.records[static_cast<std::size_t>(slot)];
  g_libraries.loaded |= 1u << slot;
  ClearCallbacks(r);
  r.library = nullptr;
  r.version = PIPE_INTERFACE_VERSION;
  // 5.
  std::vector<char*> list;
  list.reserve(words.size() + 1);
  for (std::string& w : words) list.push_back(w.data());
  list.push_back(nullptr);
  void* library = DLL_LoadPipePlugin(&r, path, static_cast<std::int32_t>(words.size()), list.data());
  if (!library) LoadFailed(slot);
  if (r.version > PIPE_INTERFACE_VERSION) {
    DIAG_Printf("DLL has unsupported interface version %d", static_cast<int>(r.version));
    DLL_Close(library);
    LoadFailed(slot);
  }
  r.library = library;
  return 1;
}

void SYSTRACE_LibraryData(const std::uint8_t* message, std::size_t length) {
  if (!g_libraries.loaded) return;
  for (int i = 0; i < PIPE_SLOTS; ++i) {
    if (!Loaded(i)) continue;
    PipeLibraryRecord& r = g_libraries.records[static_cast<std::size_t>(i)];
    if (r.dataCallback)
      reinterpret_cast<PipeDataFn>(r.dataCallback)(&r, r.dataUser, message, static_cast<std::int32_t>(length));
  }
}

std::uint32_t SYSTRACE_LoadedLibraries() { return g_libraries.loaded; }

void SYSTRACE_UnloadLibraries() {
  for (int i = 0; i < PIPE_SLOTS; ++i) Unload(i);
}

int SYSTRACE_LibraryIdle(int) {
  bool any = false;
  for (int i = 0; i < PIPE_SLOTS; ++i) {
    if (!Loaded(i)) continue;
    PipeLibraryRecord& r = g_libraries.records[static_cast<std::size_t>(i)];
    if (!r.idleCallback) continue;
    any = true;
    reinterpret_cast<PipeIdleFn>(r.idleCallback)(&r, r.idleUser);
  }
  if (!any) {
    const int slot = SYS_FindIdle(&SYSTRACE_LibraryIdle);
    if (slot >= 0) SYS_RemoveIdle(slot);
  }
  return 0;
}

// ---- Stream channels ------------------------------------------------------------------------------

void SYSTRACE_ServeParkedRequests(StreamContext& context) {
  const int n = context.ChannelsInUse();
  std::vector<std::uint8_t> reply(kUnframedBlockMax + 2);
  for (int i = 0; i < n; ++i) {
    ChannelSlot& s = context.slots[static_cast<std::size_t>(i)];
    if (s.request < 0 || s.ring.Empty()) continue;
    std::uint32_t length = 0;
    if (s.framedReply) {
      length = TakeFramed(s.ring, reply.data(), kFramedBlockMax);
    } else {
      length = static_cast<std::uint32_t>(SYSTRACE_RingRead(s.ring, reply.data(), kUnframedBlockMax));
    }
    const std::int32_t request = s.request;
    const std::int32_t tag = s.tag;
    s.request = s.tag = -1;
    HOST_SendRemoteReply(request, static_cast<std::uint16_t>(tag), reply.data(), length);
  }
}

int COMEMU_Wexlantor_OpenAPI() {
  StreamContext* c = Receive();
  if (!c) return 1;
  const int index = c->ChannelsInUse();
  if (index >= kStreamChannels) {
    DIAG_Printf("COMEMU_Wexlantor_OpenAPI: Found no free channel!");
    return -1;
  }
  int number = 0;
  while (FindChannel(*c, static_cast<std::uint32_t>(number)) >= 0) ++number;
  ChannelSlot& s = c->slots[static_cast<std::size_t>(index)];
  s.inUse = true;
  s.channel = static_cast<std::uint16_t>(number);
  s.framedReply = false;
  s.request = s.tag = -1;
  s.ring.write = s.ring.read = 0;
  DIAG_Printf("COMEMU_Wexlantor_OpenAPI: Opened fdxChannels[%d], channel 0x%08x", index,
              static_cast<unsigned>(HandleOf(number)));
  return static_cast<int>(HandleOf(number));
}

int COMEMU_Wexlantor_CloseAPI(std::uint32_t handle) {
  StreamContext* c = Receive();
  if (!c) return 1;
  const int index = FindChannel(*c, handle);
  if (index < 0) return 1;
  ChannelSlot& s = c->slots[static_cast<std::size_t>(index)];
  DIAG_Printf("COMEMU_Wexlantor_CloseAPI: fdxChannels[%d], channel 0x%08x", index,
              static_cast<unsigned>(HandleOf(s.channel)));
  // A request still parked on the channel gets its empty answer now.
  if (s.request >= 0) HOST_SendRemoteReply(s.request, static_cast<std::uint16_t>(s.tag | 1), nullptr, 0);
  s.request = s.tag = -1;
  s.inUse = false;
  // The open channels after it move down one slot, each with its ring.
  auto first = c->slots.begin() + index;
  auto last = first + 1;
  while (last != c->slots.end() && last->inUse) ++last;
  std::rotate(first, first + 1, last);
  return 0;
}

int COMEMU_Wexlantor_ReceiveAPI(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t flags, std::uint32_t length,
                                bool noWait, std::int32_t request, std::int32_t tag) {
  StreamContext* c = Receive();
  const int index = c ? FindChannel(*c, handle) : -1;
  // 1.
  if (index < 0) {
    DIAG_Printf("COMEMU_Wexlantor_ReceiveAPI: Called with channel 0x%08x did not find channel structure!",
                static_cast<unsigned>(HandleOf(static_cast<int>(handle & 0xF))));
    return -1;
  }
  // 2.
  // The exchange routes what the module has to every channel; it opens
  // and closes none, so the channel keeps its slot.
  if (c->slots[static_cast<std::size_t>(index)].ring.Empty()) SYSTRACE_Exchange(c, 0);
  ChannelSlot& s = c->slots[static_cast<std::size_t>(index)];
  const bool framed = (flags & kReceiveFramed) != 0;
  int delivered = 0;
  if (framed) {
    // 3. A length word does not fit: nothing can be delivered.
    if (length < 2 || !buffer) return 0;
    const int next = s.ring.Empty() ? -1 : SYSTRACE_RingRead(s.ring, nullptr, 0);
    if (next >= 0 && static_cast<std::int64_t>(next) + 4 >= static_cast<std::int64_t>(length)) {
      // The block fills the buffer: as much of it as fits after its length word.
      delivered = static_cast<int>(TakeFramed(s.ring, buffer, length - 2));
    } else {
      std::uint32_t at = 0;
      while (!s.ring.Empty()) {
        const std::uint32_t n = static_cast<std::uint32_t>(SYSTRACE_RingRead(s.ring, nullptr, 0));
        if (n + 2 > length - 2 - at) break;
        at += TakeFramed(s.ring, buffer + at, n);
      }
      delivered = static_cast<int>(at);
    }
  } else if (buffer && length > 0) {
    // 4.
    delivered = s.ring.Empty() ? 0 : SYSTRACE_RingRead(s.ring, buffer, length);
  }
  if (delivered > 0) return delivered;
  // 5.
  if (noWait || s.request >= 0) return 0;
  s.request = request;
  s.tag = tag;
  s.framedReply = framed;
  return -2;
}

void SYSTRACE_RegisterRemoteChannels() { RAPI_SetStreamChannels(&kStreamChannelServices); }
