#include "emu/emucoredump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "emu/emuboot.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr char kMagic[] = "fcc coredump";
constexpr char kBuildText[] = "Apr 23 2009   Debugger ";
constexpr char kTitle[] = "Critical Error, Saving Coredump";
constexpr std::uint32_t kSpaceRead = 51;
constexpr std::uint32_t kSpaceWrite = 35;
constexpr std::uint32_t kHandshakeMs = 100;

// One core dump per program run: only a clean start of the whole program
// clears the flag, RESet and SELFTEST do not.
struct CoreDumpState {
  bool done = false;
  std::uint32_t saved = 0;
  std::uint32_t total = 0;
};
CoreDumpState g_dump;
void CoreDumpReset() { g_dump = CoreDumpState{}; }
KvnResetRegistration g_coreDumpReset(CoreDumpReset);

bool IsMarker(const std::uint8_t* p, const char* text) { return std::memcmp(p, text, 4) == 0; }

// The controller is reached with the static local message: the dump must not
// take a queue slot, whose state is what it saves.
EmuMessage* LocalMessage(std::uint8_t code, std::uint32_t address, std::uint32_t space, std::uint32_t count) {
  EmuMessage* m = EMU_GetDummyMessage();
  std::memset(m->bytes + kEmuCode, 0, kEmuHeaderSize - kEmuCode);
  m->SetCode(code);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam1, space);
  m->SetWord(kEmuParam2, count);
  return m;
}

int ControllerRead(std::uint32_t address, std::uint8_t* destination, std::uint32_t count) {
  EmuMessage* m = LocalMessage(210, address, kSpaceRead, count);
  const int status = EMU_ChannelSend(m, EMU_LengthWord(144, 144 + count), 0);
  // A reply shorter than asked for is a failed read, never padded.
  if (status != 1 || m->ReplyLength() < count) return status == 1 ? 0 : status;
  std::memcpy(destination, m->Payload(), count);
  return 1;
}

int ControllerWrite(std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
  EmuMessage* m = LocalMessage(211, address, kSpaceWrite, count);
  std::memcpy(m->Payload(), data, count);
  return EMU_ChannelSend(m, EMU_LengthWord(144 + count, 144), 0);
}

void ControllerCommand(std::uint8_t code, std::uint8_t sub) {
  EmuMessage* m = LocalMessage(code, 0, 0, 0);
  m->SetSub(sub);
  EMU_ChannelSend(m, EMU_LengthWord(16, 144), 0);
}

bool ShowsCore() {
  std::uint8_t marker[4] = {};
  return ControllerRead(kCoreDumpMarker, marker, sizeof marker) == 1 && IsMarker(marker, "CORE");
}

void PutText(std::uint8_t* header, std::size_t at, std::size_t room, const char* text) {
  const std::size_t n = std::min(std::strlen(text), room - 1);
  std::memcpy(header + at, text, n);
}

void BuildHeader(std::uint8_t* header, int reason) {
  std::memset(header, 0, kCoreDumpHeaderSize);
  std::memcpy(header, kMagic, 12);
  header[15] = static_cast<std::uint8_t>(reason);
  char id[16] = {};
  SYS_CopyInstanceId(id, sizeof id);
  PutText(header, 16, 16, id[0] ? id : "kvn");
  char date[32] = {};
  OS_GetDateText(date, sizeof date);
  PutText(header, 32, 32, date);
  PutText(header, 64, 16, EMU_BootedFirmwareName().c_str());
  PutText(header, 80, 32, kBuildText);
  const EmuSystemSettings& s = EMU_System();
  const std::uint32_t flags = EMU_ModeFlags();
  header[112] = static_cast<std::uint8_t>(EMU_QueueIndex());
  header[113] = s.boxFlag ? 1 : 0;
  header[114] = s.clearHeader ? 1 : 0;
  header[115] = (flags & 0x40) ? 1 : 0;
  header[116] = ((flags & 0x800020u) && !(flags & kEmuModeMapper)) ? 1 : 0;
}

// The progress window: the title and the bytes of the 16 MB part saved.
int DrawProgress(WindowRecord&) {
  WIN_SelectArea(kAreaBody);
  char line[64];
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrBody);
  WIN_PutString(kTitle);
  WIN_ClearToEol(kAttrBody | ' ');
  std::snprintf(line, sizeof line, "%u of %u KB", g_dump.saved >> 10, g_dump.total >> 10);
  WIN_GoTo(0, 2);
  WIN_PutString(line);
  WIN_ClearToEol(kAttrBody | ' ');
  WIN_GoTo(0, 3);
  WIN_ClearToEnd();
  return 1;
}

WindowRecord* OpenProgress() {
  WindowRecord* w = nullptr;
  try {
    w = WIN_Define(kDefReusable | kDefTextPane, 0, 0, 0, 0, 0);
  } catch (...) {
    return nullptr;  // no room for a window: the dump goes on without it
  }
  if (!w) return nullptr;
  w->draw = &DrawProgress;
  w->title = kTitle;
  w->contentWidth = 40;
  w->contentHeight = 5;
  w->requestedWidth = 40;
  w->requestedHeight = 5;
  WIN_Open();
  return w;
}

void Redraw(WindowRecord* w) {
  if (!w) return;
  WIN_InvalidateContents(*w);
  WIN_Service();
}

bool Write(BufferedFile* file, const void* data, std::size_t n) {
  return FILE_Write(file, data, static_cast<long>(n)) == static_cast<long>(n);
}

// Controller memory 0 to 0x1FFFF, then the slot block; false at the first
// failure.
bool WriteFirstPart(BufferedFile* file, int reason) {
  std::uint8_t header[kCoreDumpHeaderSize];
  BuildHeader(header, reason);
  if (!Write(file, header, sizeof header)) return false;
  std::uint8_t block[kCoreDumpBlock];
  for (std::uint32_t at = 0; at < kCoreDumpLowEnd; at += kCoreDumpBlock) {
    if (ControllerRead(at, block, kCoreDumpBlock) != 1) return false;
    if (!Write(file, block, sizeof block)) return false;
  }
  for (int i = 0; i < EMU_QueueSlotCount(); ++i)
    if (!Write(file, &EMU_QueueSlot(i), sizeof(EmuQueueSlot))) return false;
  return true;
}

// Tells the controller to go on and waits (at most 100 ms) until it cleared
// the marker.
bool ControllerGoesOn() {
  const std::uint8_t go[4] = {'c', 'o', 'r', 'e'};
  if (ControllerWrite(kCoreDumpMarker, go, sizeof go) != 1) return false;
  const std::uint32_t start = OS_GetTimeMs();
  for (;;) {
    std::uint8_t marker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (ControllerRead(kCoreDumpMarker, marker, sizeof marker) == 1 && IsMarker(marker, "\0\0\0\0")) return true;
    if (OS_GetTimeMs() - start >= kHandshakeMs) return false;
    OS_SleepMs(1);
  }
}

// The 16 MB part, read by the controller's own firmware through the queue.
void WriteSecondPart(BufferedFile* file, WindowRecord* progress) {
  EMU_ClearQueueSlots(0);
  EMU_System().controllerBooted = false;
  for (std::uint32_t at = 0; at < kCoreDumpHighSize; at += kCoreDumpBlock) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(3);
    m->SetWord(kEmuParam0, kCoreDumpHighStart + at);
    m->SetWord(kEmuParam2, kCoreDumpBlock);
    if (EMU_RunQueuedMessage(m, EMU_LengthWord(144, 144 + kCoreDumpBlock), 28) != 1) return;
    if (m->ReplyLength() < kCoreDumpBlock) return;
    if (!Write(file, m->Payload(), kCoreDumpBlock)) return;
    g_dump.saved += kCoreDumpBlock;
    Redraw(progress);
  }
}

void Finish(BufferedFile* file, WindowRecord* progress) {
  EMU_UseMemoryImage();
  EMU_ClearQueueSlots(255);
  if (file) FILE_Close(file);
  if (progress) WIN_Close(*progress);
}

}  // namespace

void EMU_SaveCoreDump(int reason) {
  EMU_System().lastCoreDumpReason = reason;
  if (g_dump.done) return;
  g_dump.done = true;
  g_dump.saved = 0;
  g_dump.total = kCoreDumpHighSize;
  WindowRecord* progress = OpenProgress();

  // The dump runs on a failing link: an error raised on the way (a wait
  // that times out) ends it quietly, and what was written stays.
  BufferedFile* file = nullptr;
  try {
    bool agreed = ShowsCore();
    if (!agreed) {
      const std::uint8_t sub = static_cast<std::uint8_t>(EMU_ModeFlags() & 0x40);
      ControllerCommand(215, sub);
      if (EMU_System().boxFlag) ControllerCommand(219, sub);
      agreed = ShowsCore();
    }
    file = FILE_Open(kCoreDumpFile, kFileWrite | kFileCreate | kFileStartEmpty | kFileUnbuffered);
    if (file && WriteFirstPart(file, reason) && agreed && ControllerGoesOn()) WriteSecondPart(file, progress);
  } catch (const TrapJump&) {
  }
  Finish(file, progress);
}

std::uint32_t EMU_CoreDumpBytesSaved() { return g_dump.saved; }
bool EMU_CoreDumpDone() { return g_dump.done; }

void EMU_CoredumpHint(char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  std::snprintf(buffer, capacity, "please send the zipped file %s to support@korvane.example", kCoreDumpFile);
}
