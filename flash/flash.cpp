// Flash programming modes: the write and read hooks of the memory layer, the
// shadow images of AUTO and ReProgram sectors, the update that programs
// them, and FLASH.Program, ReProgram, AUTO, Erase, LOCK, UNLOCK.
#include "flash/flash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/map.h"
#include "flash/flashchip.h"
#include "symbols/load.h"

namespace {

// Routes memory traffic by the sector it touches. In AUTO and ReProgram sectors a write lands in a
// host image and marks the sector pending, in Program sectors it goes straight to the chip row,
// and elsewhere it goes on to target memory. Reads take pending bytes from the image, so the
// debugger sees its own writes before the flash holds them. FLASH_Update later drops the marks of
// images that match the flash, then erases and programs the rest. The mode in g switches the hooks
// on, while each sector's state picks the path. The commands end or begin these states, and
// FLASH_Update must run before a state begins again if its image is to be kept.
struct ProgramState {
  std::uint8_t mode = 0;
  bool updateRunning = false;
  bool special = false;
  int accessWidth = 1;
  // The address right after a declared flash at which the last write of a
  // running load ended (none: it ended elsewhere).
  std::optional<std::uint32_t> loadFlashEnd;
};
ProgramState g;
FlashWorkArea g_workArea;

void StateReset() {
  g = ProgramState{};
  g_workArea = FlashWorkArea{};
}
KvnResetRegistration g_stateReset(StateReset);

// Piece size for reading a sector into its image, and for programming when the target settings
// give no buffer size.
constexpr std::uint32_t kChunk = 4096;
// The status of a failed write that carries its own text in the payload.
constexpr std::uint8_t kStatusOwnText = 120;

// AUTO keeps two images because it compares old and new bytes; ReProgram judges the flash by
// checksum and needs only the new one. The size test keeps the image offsets used by the read and
// write hooks inside the vectors.
bool HasImages(const FlashSector& s) {
  if (s.state == kFlashStateReProgram) return s.newImage.size() == s.size;
  if (s.state == kFlashStateAuto) return s.newImage.size() == s.size && s.oldImage.size() == s.size;
  return false;
}
bool Shadowed(const FlashSector& s) {
  return (s.state == kFlashStateAuto || s.state == kFlashStateReProgram) && HasImages(s);
}
std::uint32_t ChunkSize() {
  const std::uint32_t b = FLASH_TargetSettings().bufferSize;
  return b ? b : kChunk;
}
const FlashChipType& Row(const FlashSector& s) { return FLASH_ChipType(s.chipType); }

// Builds a reply locally as if the transfer had been carried out. FLASH_ReadTarget uses it as well
// and then puts the data into the payload.
EmuMessage* CompletedWrite(const AddressValue& a, std::uint32_t count, int width) {
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetCode(0);
  m->SetWord(kEmuParam0, a.offset);
  m->SetWord(kEmuParam1, a.access);
  m->SetWord(kEmuParam2, count);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  m->SetWord(kEmuParam4, 0);
  m->SetStatus(1);
  return m;
}

// A load (Data.LOAD and the loaders of its framework) is running.
bool LoadRunning() { return LOAD_CurrentJob().file != nullptr && !LOAD_State().saving; }

// The bytes of a load that run on from the end of a declared flash into
// memory that is neither flash nor RAM of the memory map are not written:
// the write fails with a text that says from where (as a failed write, the
// load writes nothing after it and the command fails).
EmuMessage* PastFlashEnd(const AddressValue& a) {
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetWord(kEmuParam0, a.offset);
  m->SetWord(kEmuParam1, a.access);
  m->SetCode(0);
  char* text = reinterpret_cast<char*>(m->Payload());
  // The offset is the first byte behind the flash, so one less is its last byte. A sector ending
  // at 0xFFF gives "flash ends at FFF: not written from 1000 ...". The caller never passes offset
  // 0, since it records no end for a sector that reaches 0xFFFFFFFF.
  std::snprintf(text, kEmuSlotPayload, "flash ends at %X: not written from %X to the end of the load",
                static_cast<unsigned>(a.offset - 1), static_cast<unsigned>(a.offset));
  m->SetStatus(kStatusOwnText);
  return m;
}

bool DeclaredRam(const AddressValue& a) {
  std::uint32_t count = 0;
  return (MAP_GetAttributes(&a, &count, nullptr) & kMapRam) != 0;
}

// Fills the shadow of a sector on its first write; a failed message or null.
EmuMessage* InitShadow(FlashSector& s) {
  // A second fill would overwrite the bytes that earlier writes have collected.
  if (s.shadowInitialised) return nullptr;
  if (s.state == kFlashStateReProgram) {
    const FlashChipType& row = Row(s);
    if (row.checksum) {
      if (row.checksum(s) != 0) WIN_Error("#emu_errchksum");
    } else {
      // Without a checksum operation nothing is known of the flash content. A state other than 180
      // makes FLASH_Update erase the sector before programming it.
      s.targetContentState = 141;
      s.erasedByte = 255;
      std::memset(s.targetChecksum, 0xFF, sizeof s.targetChecksum);
    }
    // The image starts out erased, so bytes of a ReProgram sector that nobody writes end up erased
    // after the update instead of keeping their old value. State 180 stands for an image that is
    // erased throughout.
    std::fill(s.newImage.begin(), s.newImage.end(), static_cast<std::uint8_t>(s.erasedByte));
    s.imageContentState = 180;
  } else {
    // AUTO keeps unwritten bytes, so the whole sector is read first. A sector of 10000 bytes is
    // read in pieces of 4096, 4096 and 1808. If a read fails, the sector stays uninitialised and
    // the next write starts the fill again from the beginning.
    for (std::uint32_t done = 0; done < s.size;) {
      const std::uint32_t n = std::min(kChunk, s.size - done);
      const AddressValue a{s.start + done, s.startAccess};
      if (EmuMessage* m = EMU_ReadMemoryAt(&a, n, 1, s.oldImage.data() + done)) return m;
      done += n;
      WIN_Service();
    }
    s.newImage = s.oldImage;
  }
  s.shadowInitialised = 1;
  return nullptr;
}

// Programs the whole sector from the new image, not just the changed bytes, because the erase
// before it clears them all. The piece size follows the routine's buffer: with a 1024-byte buffer,
// a 4096-byte sector takes four calls.
void ProgramChunks(FlashSector& s) {
  const FlashChipType& row = Row(s);
  for (std::uint32_t done = 0; done < s.size;) {
    const std::uint32_t n = std::min(ChunkSize(), s.size - done);
    const AddressValue a{s.start + done, s.startAccess};
    EmuMessage* m = row.program(s, a, s.newImage.data() + done, n, s.widthInUse, s.extraWord, row.flags);
    if (m) EMU_CheckMessageResult(m);
    // Code 33 asks for the same piece again without special mode. The flag stays cleared, so the
    // pieces after it start in plain mode.
    if (FLASH_TakeFallbackCode() == 33) {
      g.special = false;
      m = row.program(s, a, s.newImage.data() + done, n, s.widthInUse, s.extraWord, row.flags);
      if (m) EMU_CheckMessageResult(m);
    }
    done += n;
  }
}

}  // namespace

FlashWorkArea& FLASH_WorkArea() { return g_workArea; }
std::uint8_t FLASH_ProgrammingState() { return g.mode; }
void FLASH_SetProgrammingMode(std::uint8_t mode) { g.mode = mode; }
bool FLASH_SpecialMode() { return g.special; }

// Switches the states off directly, without the end operation of the chip rows. EndAllStates runs
// those first.
void FLASH_ClearProgramState() {
  g.mode = 0;
  g.updateRunning = false;
  for (FlashSector* s : FLASH_Sectors()) s->state = kFlashStateOff;
  FLASH_TargetSettings().registersSaved = false;
  FLASH_NoteChange();
}

void FLASH_BeginSectorState(FlashSector& s, int selection, std::uint32_t kind) {
  const FlashChipType& row = Row(s);
  if (row.begin) row.begin(s, selection, row.flags, kind == kFlashStateAuto);
  // Modes 0, 1 and 4 give way to the new kind, but a running AUTO mode (2) is kept. Kind 0 leaves
  // the mode alone.
  if (kind != 0 && (g.mode == 0 || g.mode == 1 || g.mode == 4)) g.mode = static_cast<std::uint8_t>(kind);
  s.reserved = 0;
  s.widthInUse = s.busWidth;
  s.state = kind;
  if (kind == kFlashStateAuto || kind == kFlashStateReProgram) {
    // Clearing both flags drops whatever the image held. FLASH_CmdProgram therefore calls
    // FLASH_Update before it begins a state.
    s.shadowInitialised = 0;
    s.pending = 0;
    if (kind == kFlashStateAuto && s.oldImage.size() != s.size) s.oldImage.assign(s.size, 0);
    if (s.newImage.size() != s.size) s.newImage.assign(s.size, 0);
  }
  FLASH_NoteChange();
}

void FLASH_EndSectorState(FlashSector& s) {
  s.state = kFlashStateOff;
  const FlashChipType& row = Row(s);
  if (row.end) row.end(s, -1, row.flags);
  FLASH_NoteChange();
}

// Cuts the write at region borders and handles each run by its own sector. Outside a load, 0x20
// bytes at 0x1FF0 with an AUTO sector ending at 0x1FFF put 0x10 bytes into the image and 0x10 into
// memory. The first failing run returns its message at once; the runs before it have already taken
// effect.
EmuMessage* FLASH_WriteTarget(const AddressValue* address, std::uint32_t count, int width,
                              const std::uint8_t* source) {
  if (g.mode != 1 && g.mode != 2 && g.mode != 4) return nullptr;
  g.accessWidth = width;
  AddressValue a = *address;
  std::uint32_t left = count;
  const std::uint8_t* src = source;
  // A load's bytes that go on where a declared flash ends; what the write
  // reaches is kept for the next one (the writes a program operation makes
  // on the way come and go inside this one).
  const bool load = LoadRunning();
  std::optional<std::uint32_t> flashEnd = load ? g.loadFlashEnd : std::nullopt;
  g.loadFlashEnd.reset();
  while (left > 0) {
    std::uint32_t run = 0;
    FlashSector* s = FLASH_FindSector(a, &run);
    run = std::min(run, left);
    if (load) {
      // An empty flashEnd equals no address, so only bytes that directly follow a flash are
      // refused. After a sector ending at 0xFFF, a run at 0x1000 outside flash and declared RAM
      // fails, while one at 0x1200 is written.
      if (!s && flashEnd == a.offset && !DeclaredRam(a)) return PastFlashEnd(a);
      flashEnd.reset();
      // Remembers the end only when the run reaches the sector's last byte. A sector that ends at
      // 0xFFFFFFFF is left out because adding one would wrap to 0.
      if (s && a.offset + run - 1 == s->end && s->end != 0xFFFFFFFFu) flashEnd = s->end + 1;
    }
    if (!s) {
      if (EmuMessage* m = EMU_WriteMemoryAt(&a, run, width, src)) return m;
    } else if (Shadowed(*s)) {
      // Must come before the copy, since filling the shadow overwrites the whole image.
      if (EmuMessage* m = InitShadow(*s)) return m;
      std::memcpy(s->newImage.data() + (a.offset - s->start), src, run);
      s->imageContentState = 181;
      // Set even when the bytes equal the old ones; FLASH_IsSectorPending sorts that out later.
      s->pending = 1;
      FLASH_NoteChange();
    } else if (s->state != kFlashStateOff) {
      // Direct programming needs both the address and the run to be multiples of the width in use,
      // with 0 counting as 1. At width 4, a run of 6 bytes at 0x100 fails with status 18 because 6
      // % 4 is 2.
      const std::uint32_t w = s->widthInUse ? s->widthInUse : 1;
      if (a.offset % w != 0 || run % w != 0) return FLASH_StatusMessage(a, 18);
      const FlashChipType& row = Row(*s);
      // The target-resident routine takes no more than its buffer holds in one call; other chip
      // types get the run in one piece.
      const std::uint32_t piece = s->chipType == kFlashChipTarget ? ChunkSize() : run;
      for (std::uint32_t done = 0; done < run;) {
        const std::uint32_t n = std::min(piece, run - done);
        const AddressValue at{a.offset + done, a.access};
        if (EmuMessage* m = row.program(*s, at, src + done, n, s->widthInUse, s->extraWord, row.flags)) return m;
        done += n;
      }
    }
    a.offset += run;
    src += run;
    left -= run;
  }
  // Reached only when every run succeeded. An early return leaves the stored end empty.
  if (load) g.loadFlashEnd = flashEnd;
  return CompletedWrite(*address, count, width);
}

EmuMessage* FLASH_ReadTarget(const AddressValue* address, std::uint32_t count, int width) {
  if (g.mode != 2 && g.mode != 4) return nullptr;
  std::vector<std::uint8_t> bytes(count);
  AddressValue a = *address;
  std::uint32_t left = count;
  bool first = true;
  while (left > 0) {
    std::uint32_t run = 0;
    FlashSector* s = FLASH_FindSector(a, &run);
    run = std::min(run, left);
    const bool shadowed = s && Shadowed(*s);
    // A read that lies wholly in one region without an image needs nothing from here, so null
    // leaves it to the normal read. Only reads that touch an image or cross a border are put
    // together below.
    if (first && run == count && !shadowed) return nullptr;
    first = false;
    std::uint8_t* out = bytes.data() + (count - left);
    // Without pending writes the image has nothing newer than the flash, so the bytes come from
    // the target.
    if (shadowed && s->shadowInitialised && s->pending) {
      std::memcpy(out, s->newImage.data() + (a.offset - s->start), run);
    } else if (EmuMessage* m = EMU_ReadMemoryAt(&a, run, width, out)) {
      return m;
    }
    a.offset += run;
    left -= run;
  }
  EmuMessage* m = CompletedWrite(*address, count, width);
  std::memcpy(m->Payload(), bytes.data(), std::min<std::size_t>(count, kEmuSlotPayload));
  return m;
}

// Not a plain query: it clears the pending mark when the image turns out to match the flash, and
// for ReProgram it refreshes the image state. FLASH_Update relies on both results.
bool FLASH_IsSectorPending(const FlashSector& cs) {
  auto& s = const_cast<FlashSector&>(cs);
  if (!s.pending) return false;
  if (s.state == kFlashStateReProgram && s.newImage.size() == s.size) {
    const bool little = EMU_IsLittleEndian();
    std::uint8_t sum[16];
    FLASH_Checksum(s.newImage.data(), s.size, little, sum);
    const std::uint8_t erased = s.erasedByte ? 0xFF : 0x00;
    const bool allErased = std::all_of(s.newImage.begin(), s.newImage.begin() + (s.size & ~3u),
                                       [erased](std::uint8_t b) { return b == erased; });
    s.imageContentState = allErased ? 180 : 181;
    // With no old image to compare, a ReProgram sector counts as up to date when image and flash
    // are both erased or when their checksums agree.
    if ((allErased && s.targetContentState == 180) || std::memcmp(sum, s.targetChecksum, 16) == 0) s.pending = 0;
  } else if (s.oldImage == s.newImage) {
    s.pending = 0;
  }
  return s.pending != 0;
}

// Leaves the pending marks as they are. An AUTO sector counts only if bytes inside the asked range
// differ; a pending ReProgram sector counts as a whole, as there is no old image to compare part
// of it with.
bool FLASH_IsRangePending(const AddressValue& address, std::uint32_t length) {
  AddressValue a = address;
  std::uint32_t left = length;
  while (left > 0) {
    std::uint32_t run = 0;
    const FlashSector* s = FLASH_FindSector(a, &run);
    run = std::min(run, left);
    if (s && s->pending && s->shadowInitialised && HasImages(*s)) {
      if (s->state == kFlashStateReProgram) return true;
      const std::size_t at = a.offset - s->start;
      if (s->state == kFlashStateAuto &&
          std::memcmp(s->oldImage.data() + at, s->newImage.data() + at, run) != 0)
        return true;
    }
    a.offset += run;
    left -= run;
  }
  return false;
}

void FLASH_EraseRange(FlashSector& s, const AddressValue& start, const AddressValue& end, bool bulk) {
  const FlashChipType& row = Row(s);
  // The row's capability bits are removed and the bulk bit is set only on request, so the erase
  // operation sees what is wanted from this call and not what the chip could do. Both ends are
  // inclusive: 0x1000 to 0x1FFF is a length of 0x1000.
  std::uint32_t flags = row.flags & ~(kFlashAlwaysBulk | kFlashBulkErase | 1u);
  if (bulk) flags |= kFlashBulkErase;
  row.erase(s, start, end.offset - start.offset + 1, s.busWidth, s.extraWord, flags);
}

namespace {

// True when the sector is the first and the last of its unit, so a bulk erase of the unit touches
// no other declared sector.
bool SpansUnit(const FlashSector& s) {
  std::uint32_t start = 0, end = 0;
  return FLASH_UnitStart(s.unit, &start) && FLASH_UnitEnd(s.unit, &end) && start == s.start && end == s.end;
}
bool CanBulk(const FlashSector& s) {
  const std::uint32_t f = Row(s).flags;
  return (f & kFlashBulkErase) || ((f & kFlashUnitBulkFirst) && s.unit == 1);
}

// Tries the fastest erase first and steps down by fallback code: 5 asks for a sector erase, 37 for
// the bulk erase without special mode, and 34 for the sector erase without it. The sequence 37, 5,
// 34 gives bulk, plain bulk, sector, and plain sector erase. Bulk is tried only if the sector is
// alone in its unit, since it would take its neighbours with it.
void EraseForUpdate(FlashSector& s) {
  const AddressValue start{s.start, s.startAccess};
  const AddressValue end{s.end, s.endAccess};
  std::uint32_t fallback = 0;
  if (CanBulk(s) && SpansUnit(s)) {
    FLASH_EraseRange(s, start, end, true);
    fallback = FLASH_TakeFallbackCode();
    if (fallback == 5) {
      FLASH_EraseRange(s, start, end, false);
      fallback = FLASH_TakeFallbackCode();
    } else if (fallback == 37) {
      g.special = false;
      FLASH_EraseRange(s, start, end, true);
      fallback = FLASH_TakeFallbackCode();
      if (fallback == 5) {
        // Special mode was dropped only for the bulk retry, so the sector erase starts with it
        // again; code 34 below can still clear it.
        g.special = true;
        FLASH_EraseRange(s, start, end, false);
        fallback = FLASH_TakeFallbackCode();
      }
    }
  } else {
    FLASH_EraseRange(s, start, end, false);
    fallback = FLASH_TakeFallbackCode();
  }
  if (fallback == 34) {
    g.special = false;
    FLASH_EraseRange(s, start, end, false);
    FLASH_TakeFallbackCode();
  }
}

}  // namespace

void FLASH_Update() {
  if (g.mode != 2 && g.mode != 4) return;
  bool any = false;
  // Runs through all sectors without stopping at the first hit, because the check also settles the
  // pending mark and image state that the programming loop reads.
  for (FlashSector* s : FLASH_Sectors())
    if ((s->state == kFlashStateAuto || s->state == kFlashStateReProgram) && FLASH_IsSectorPending(*s)) any = true;
  if (!any) return;
  WIN_StatusText(0, "Updating FLASH ...");
  FlashTargetSession session;
  g.updateRunning = true;
  struct Running {
    ~Running() { g.updateRunning = false; }
  } running;
  for (FlashSector* s : FLASH_Sectors()) {
    if (s->state != kFlashStateAuto && s->state != kFlashStateReProgram) continue;
    if (!s->pending) continue;
    const std::uint32_t state = s->state;
    // A ReProgram sector known to be erased needs no erase, and one whose image is erased needs no
    // programming afterwards. Old data replaced by an erased image thus costs one erase and
    // nothing more. AUTO does both steps.
    if (state == kFlashStateAuto || s->targetContentState != 180) EraseForUpdate(*s);
    g.mode = static_cast<std::uint8_t>(state);
    if (state == kFlashStateAuto || s->imageContentState != 180) ProgramChunks(*s);
    // The programmed image becomes the base that later writes are compared with.
    if (state == kFlashStateAuto) s->oldImage = s->newImage;
    if (state == kFlashStateReProgram) {
      // The flash now holds the image.
      FLASH_Checksum(s->newImage.data(), s->size, EMU_IsLittleEndian(), s->targetChecksum);
      s->targetContentState = s->imageContentState;
    }
    // Cleared only after erase and programming are through. If an error leaves the loop by an
    // exception, this sector and those after it stay pending for the next update.
    s->pending = 0;
    FLASH_NoteChange();
  }
  for (FlashSector* s : FLASH_Sectors()) {
    if (s->state == kFlashStateOff) continue;
    const FlashChipType& row = Row(*s);
    if (row.end) row.end(*s, -1, row.flags);
    // The end operation may have reset the mode while the sectors keep their states. Putting it
    // back keeps the read and write hooks working after the update.
    g.mode = static_cast<std::uint8_t>(s->state);
  }
  session.Close();
}

// Looks at the 16 bytes from the program counter, so 0x1000 checks 0x1000 to 0x100F. Pending bytes
// there are stepped from a copy if a work area is declared and the step succeeds; otherwise the
// flash is updated and 0 leaves the step to the caller.
int FLASH_UpdateBeforeStep() {
  if (g.mode != 2 && g.mode != 4) return 0;
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  if (!FLASH_IsRangePending(AddressValue{pc, EMU_CoreState().programAccessDefault}, 16)) return 0;
  if (g_workArea.address >= 0 && EMU_StepFromFlashCopy() == 1) return 1;
  FLASH_Update();
  return 0;
}

// ---- Commands -----------------------------------------------------------------------------------

namespace {

// The processor support would allow the censorship variant of AUTO; no
// processor of this system does.
constexpr bool kCensorshipAllowed = false;
bool g_censorship = false;
int OptCensorship(std::uintptr_t) {
  g_censorship = true;
  return 1;
}
CommandEntry g_autoOptions[] = {
    {kCmdOption, "CENSORSHIP", nullptr, "CENSORSHIP", 0, &OptCensorship, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_noOptions[] = {
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Does not program pending images. FLASH_CmdProgram updates the flash first, whereas the erase and
// lock commands let unprogrammed writes go.
void EndAllStates() {
  for (FlashSector* s : FLASH_Sectors())
    if (s->state != kFlashStateOff) FLASH_EndSectorState(*s);
  FLASH_ClearProgramState();
}

// Copies the list. With a count of 0 the result has no meaning, so callers test the count before
// they use it.
std::vector<FlashSector*> Selected(const FlashSelection& sel) {
  return sel.count == -1 ? FLASH_Sectors() : FLASH_Selection();
}

}  // namespace

int FLASH_CmdProgram(std::uintptr_t value) {
  const auto kind = static_cast<std::uint32_t>(value);
  const FlashSelection sel = FLASH_SelectSectors();
  // The option handler can only set the flag, so it is cleared before each parse.
  g_censorship = false;
  // No processor of this system enables the censorship variant.
  CBF_Options(kind == kFlashStateAuto && kCensorshipAllowed ? g_autoOptions : g_noOptions);
  CBF_EndOfArgs();
  const std::vector<FlashSector*> chosen = Selected(sel);
  if (sel.count != 0) g.special = g_censorship;
  // Comes before any state changes, because ending or restarting a state gives up its image.
  FLASH_Update();
  // OFF or a different kind ends all sectors; the same kind adds to them. AUTO on one sector and
  // then on another leaves both in AUTO, while a following Program ends both.
  if (sel.count == 0 || kind != g.mode) {
    g.mode = 0;
    g.updateRunning = false;
    EndAllStates();
  }
  EMU_ReplanAll();
  if (sel.count != 0) {
    // Has to stand before the loop, which sets the mode. A mode other than 0 here means the same
    // command already ran and loaded the routine. AUTO does not load it here; the session in
    // FLASH_Update does.
    if ((kind == kFlashStateProgram || kind == kFlashStateReProgram) && g.mode == 0) FLASH_TargetLoad();
    for (FlashSector* s : chosen) FLASH_BeginSectorState(*s, static_cast<int>(sel.selection), kind);
    WIN_StateMessage(kind == kFlashStateProgram ? "FLASH programming ready ..." : "FLASH programming enabled ...");
  } else {
    FLASH_TargetRestore();
    WIN_StateMessage("FLASH programming finished.");
  }
  return 1;
}

int FLASH_CmdErase(std::uintptr_t) {
  const FlashSelection sel = FLASH_SelectSectors();
  const bool rangeGiven = sel.selection == -2;
  const std::vector<FlashSector*> chosen = Selected(sel);
  const AddressValue rangeStart = FLASH_SelectionRange(0);
  const AddressValue rangeEnd = FLASH_SelectionRange(1);
  CBF_EndOfArgs();
  EndAllStates();
  FLASH_TargetRestore();
  if (sel.count == 0) return 1;
  FlashTargetSession session;
  WIN_StatusText(0, "Erasing Flash...");
  // Erases a joined range; a bulk erase that leaves a fallback code goes
  // sector by sector.
  auto erase = [](const std::vector<FlashSector*>& joined, AddressValue start, AddressValue end, bool bulk) {
    FlashSector& first = *joined.front();
    if (bulk || (Row(first).flags & kFlashAlwaysBulk)) {
      FLASH_EraseRange(first, start, end, true);
      if (FLASH_TakeFallbackCode() == 0) return;
      for (FlashSector* s : joined)
        FLASH_EraseRange(*s, AddressValue{s->start, s->startAccess}, AddressValue{s->end, s->endAccess}, false);
      FLASH_TakeFallbackCode();
      return;
    }
    FLASH_EraseRange(first, start, end, false);
    FLASH_TakeFallbackCode();
  };
  std::size_t i = 0;
  const FlashSector* previous = nullptr;
  while (i < chosen.size()) {
    FlashSector& s = *chosen[i];
    // A row that always erases in bulk is ended once for a stretch of sectors of its chip type:
    // here when the type changes, and after the loop for the last stretch.
    if (previous && previous->chipType != s.chipType && (Row(*previous).flags & kFlashAlwaysBulk) && Row(*previous).end)
      Row(*previous).end(const_cast<FlashSector&>(*previous), -1, Row(*previous).flags);
    const std::uint32_t f = Row(s).flags;
    std::vector<FlashSector*> joined{&s};
    std::size_t next = i + 1;
    AddressValue start{s.start, s.startAccess};
    AddressValue end{s.end, s.endAccess};
    bool bulk = false;
    // Extends the current erase over following sectors of the same unit, moving end and next
    // along. With sectors 0-0xFFF, 0x1000-0x1FFF and 0x3000-0x3FFF, contiguousOnly joins the first
    // two and leaves next on the third; insideRange stops at a sector that ends behind the given
    // range.
    auto joinUnit = [&](bool contiguousOnly, bool insideRange) {
      while (next < chosen.size() && chosen[next]->unit == s.unit &&
             (!contiguousOnly || chosen[next]->start == end.offset + 1) &&
             (!insideRange || chosen[next]->end <= rangeEnd.offset)) {
        end = AddressValue{chosen[next]->end, chosen[next]->endAccess};
        joined.push_back(chosen[next++]);
      }
    };
    if (sel.count == -1) {
      // Wider than CanBulk: the kFlashUnitBulk bit counts only when all sectors are erased.
      const bool canBulk = (f & kFlashBulkErase) || (f & kFlashUnitBulk) || ((f & kFlashUnitBulkFirst) && s.unit == 1);
      if (canBulk && s.start != 0xFFFFFFFFu) {
        joinUnit(false, false);
        bulk = true;
      } else if ((f & kFlashContiguousErase) && s.start != 0xFFFFFFFFu) {
        joinUnit(true, false);
      } else if (!canBulk && !(f & kFlashUnitRangeErase) && SpansUnit(s)) {
        WIN_Error("#flash_errnobulk");
      }
    } else if (!rangeGiven) {
      // A unit: every selected sector is erased whole.
    } else {
      std::uint32_t unitStart = 0, unitEnd = 0;
      FLASH_UnitStart(s.unit, &unitStart);
      FLASH_UnitEnd(s.unit, &unitEnd);
      const bool inside = s.start >= rangeStart.offset && s.end <= rangeEnd.offset;
      if (f & kFlashContiguousErase) {
        if (s.start >= rangeStart.offset) joinUnit(true, true);
        // Bulk is allowed only if the joined sectors cover the unit exactly, as it would otherwise
        // erase outside the range.
        bulk = CanBulk(s) && start.offset == unitStart && end.offset == unitEnd;
      } else if (CanBulk(s) && inside && (i == 0 || chosen[i - 1]->unit != s.unit) && s.start == unitStart) {
        joinUnit(true, true);
        if (end.offset == unitEnd) {
          bulk = true;
        } else {
          // The range stops short of the unit's end, so the join is undone and the sectors go one
          // at a time. For a unit 0-0x3FFF of four equal sectors, the range 0-0x1FFF ends here,
          // while 0-0x3FFF becomes one bulk erase.
          joined.resize(1);
          next = i + 1;
          end = AddressValue{s.end, s.endAccess};
        }
      } else {
        // Cuts the erase to the part of the sector inside the range: 0x800-0x17FF over two
        // 0x1000-byte sectors from 0 gives 0x800-0xFFF and then 0x1000-0x17FF.
        start.offset = std::max(s.start, rangeStart.offset);
        end.offset = std::min(s.end, rangeEnd.offset);
        if (!CanBulk(s) && !(f & kFlashUnitRangeErase) && start.offset == unitStart && end.offset == unitEnd)
          WIN_Error("#flash_errnobulk");
      }
    }
    erase(joined, start, end, bulk);
    previous = &s;
    i = next;
  }
  if (previous && (Row(*previous).flags & kFlashAlwaysBulk) && Row(*previous).end)
    Row(*previous).end(const_cast<FlashSector&>(*previous), -1, Row(*previous).flags);
  session.Close();
  WIN_StatusText(0, nullptr);
  WIN_Message("FLASH erase done.");
  return 1;
}

int FLASH_CmdLock(std::uintptr_t value) {
  const bool lock = value != 0;
  const FlashSelection sel = FLASH_SelectSectors();
  const std::vector<FlashSector*> chosen = Selected(sel);
  CBF_EndOfArgs();
  EndAllStates();
  FLASH_TargetRestore();
  if (sel.count == 0) return 1;
  FlashTargetSession session;
  WIN_StatusText(0, lock ? "Locking Flash..." : "Unlocking Flash...");
  for (FlashSector* s : chosen) {
    const FlashChipType& row = Row(*s);
    // Chip types without a lock operation are passed over without an error.
    if (!row.lock) continue;
    AddressValue start{s->start, s->startAccess};
    EMU_ResolveDataAccess(&start);
    row.lock(*s, start, 0, s->busWidth, s->extraWord, row.flags, lock ? 1 : 0);
  }
  session.Close();
  WIN_StatusText(0, nullptr);
  WIN_Message(lock ? "FLASH lock done." : "FLASH unlock done.");
  return 1;
}

int FLASH_CmdMultiProgram(std::uintptr_t) {
  CBF_GetAddressArgument(kParAddressRange | kAdrEmpty | kAdrData | kAdrSimple);
  CBF_EndOfArgs();
  CBF_Error("##notimp");
}
