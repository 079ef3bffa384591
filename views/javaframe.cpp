/*
 * Recovers the state of a Java virtual machine running in target memory and keeps it as extra
 * words beside the native registers of a frame. JAVA_ReadVmState fills these words from the native
 * registers and the address map; JAVA_UnwindVmFrame then replaces them with those of the calling
 * frame, by a method that depends on the machine. The vm word links the two: it is nonzero while
 * the frame is a Java frame, and unwinding refuses a frame where it is 0. The state window and the
 * commands show the words of the current register context and switch awareness on and off.
 */
#include "views/javaframe.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "cpu/dis.h"
#include "cpu/javavm.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "emu/litecache.h"
#include "hll/hllsym.h"
#include "symbols/symdisplay.h"
#include "views/javamap.h"
#include "views/register.h"
#include "views/varunwind.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// The VM access and VM data words are not in this list, so they survive a clear and hold whatever
// was stored last.
constexpr int kVmWords[] = {kFrameWordVmLp, kFrameWordVmFp, kFrameWordVmSp, kFrameWordVmPc,
                            kFrameWordVmCp, kFrameWordVmMb, kFrameWordVmCb, kFrameWordVm};

void ClearVmWords(std::uint32_t* w) {
  for (int i : kVmWords) w[i] = 0;
}

// The word at the address, read as VM data of the frame; 1 or the status.
int ReadData(const std::uint32_t* w, std::uint32_t address, std::uint32_t* value) {
  // The access comes from the VM data word, so that word must be set before the first call;
  // JAVA_ReadVmState does this ahead of its own reads.
  const AddressValue at{address, w[kFrameWordVmData]};
  *value = 0;
  return LITECACHE_ReadLong(&at, value);
}

// The word of a register of the frame: numbers from 0x4000 up are kept at
// number - 0x3FA1.
bool RegisterWord(const std::uint32_t* w, std::int32_t reg, std::uint32_t* value) {
  if (!w[kRegWordValid]) return false;
  // For example 0x4000 gives word 95 (0x5F) and 0x4001 gives word 96; smaller numbers are the word
  // index itself.
  std::int32_t index = reg >= 0x4000 ? reg - 0x3FA1 : reg;
  // The number comes from a map location, so a negative one or one past the snapshot is refused
  // here instead of indexing outside the words.
  if (index < 0 || index >= kSnapshotWords) return false;
  *value = w[index];
  return true;
}

// The enum value is the index, so the order of JavaRegister and of the locations must agree.
const JavaLocation& Location(const JavaMapRange& range, JavaRegister r) {
  return range.locations[static_cast<int>(r)];
}

// LP, FP, SP and CP from the range's locations (a location that cannot be
// evaluated leaves its word 0).
void ReadFrameLocations(std::uint32_t* w, const JavaMapRange& range) {
  const std::pair<JavaRegister, int> slots[] = {{JavaRegister::Lp, kFrameWordVmLp},
                                                {JavaRegister::Fp, kFrameWordVmFp},
                                                {JavaRegister::Sp, kFrameWordVmSp},
                                                {JavaRegister::Cp, kFrameWordVmCp}};
  for (const auto& [reg, word] : slots) {
    std::uint32_t value = 0;
    w[word] = JAVA_EvalLocation(w, Location(range, reg), &value) ? value : 0;
  }
}

// IP moved past the byte code at it.
void StepPastInstruction(std::uint32_t* w) {
  // The decoder works on this copy and advances its offset; IP takes the new offset on success and
  // otherwise stays where it was.
  AddressValue ip{w[kFrameWordVmPc], w[kFrameWordVmAccess]};
  std::array<std::uint8_t, kDisByteCodeMaxBytes> opcode{};
  if (DIS_DisassembleAt(ip, opcode, 0, nullptr) == 1) w[kFrameWordVmPc] = ip.offset;
}

// The Java stack ends at this frame.
int EndOfJavaStack(std::uint32_t* w) {
  // Reported as a success: the cleared vm word is what marks the end, and the next
  // JAVA_UnwindVmFrame on these words returns -1.
  ClearVmWords(w);
  return 1;
}

// Follows the frame chain: the current frame holds the caller's FP at +4, SP at +8 and IP at +12,
// while the method and LP come from the caller's own frame. Returns 1, -1 without a frame, or the
// status of the failed read.
int UnwindCldc(std::uint32_t* w) {
  const std::uint32_t fp = w[kFrameWordVmFp];
  if (fp == 0) return -1;
  std::uint32_t callerFp = 0;
  if (int st = ReadData(w, fp + 4, &callerFp); st != 1) return st;
  if (callerFp == 0) return EndOfJavaStack(w);
  // A frame that names itself as caller would give the same frame at every step, so a stack walk
  // would make no progress.
  if (callerFp == fp) {
    DIAG_Printf("Java frame at %08x is its own caller: the Java stack ends", fp);
    return EndOfJavaStack(w);
  }
  // The values are gathered in locals first, so a failed read returns with the words of the
  // current frame unchanged.
  std::uint32_t sp = 0, ip = 0, mb = 0, lp = 0;
  if (int st = ReadData(w, fp + 8, &sp); st != 1) return st;
  if (int st = ReadData(w, fp + 12, &ip); st != 1) return st;
  if (int st = ReadData(w, callerFp, &mb); st != 1) return st;
  if (int st = ReadData(w, callerFp + 8, &lp); st != 1) return st;
  w[kFrameWordVmFp] = callerFp;
  w[kFrameWordVmSp] = sp;
  w[kFrameWordVmPc] = ip;
  w[kFrameWordVmMb] = mb;
  w[kFrameWordVmLp] = lp + 4;
  w[kFrameWordVmCb] = 0;
  w[kFrameWordVmCp] = 0;
  // Class and constant words are extras: CB is read from the method at +24 and CP from the class
  // at +28, and a failure in this chain does not fail the unwinding.
  if (mb != 0 && ReadData(w, mb + 24, &w[kFrameWordVmCb]) == 1 && w[kFrameWordVmCb] != 0)
    ReadData(w, w[kFrameWordVmCb] + 28, &w[kFrameWordVmCp]);
  return 1;
}

// Here the caller's FP is the first word of the frame, and the remaining state is read from the
// caller's frame in one block.
int UnwindCdc(std::uint32_t* w) {
  const std::uint32_t fp = w[kFrameWordVmFp];
  if (fp == 0) return -1;
  std::uint32_t callerFp = 0;
  if (int st = ReadData(w, fp, &callerFp); st != 1) return st;
  if (callerFp == 0) return EndOfJavaStack(w);
  if (callerFp == fp) {
    DIAG_Printf("Java frame at %08x is its own caller: the Java stack ends", fp);
    return EndOfJavaStack(w);
  }
  // Word i lies at callerFp + 4 * i, so f[3], the method, is at +12, the same offset
  // JAVA_ReadVmState uses. All seven are read before any VM word changes.
  std::array<std::uint32_t, 7> f{};
  for (std::size_t i = 0; i < f.size(); ++i)
    if (int st = ReadData(w, callerFp + 4 * static_cast<std::uint32_t>(i), &f[i]); st != 1) return st;
  // A caller without a method is not a Java frame, so the Java stack ends here too.
  if (f[3] == 0) return EndOfJavaStack(w);
  w[kFrameWordVmFp] = callerFp;
  w[kFrameWordVmSp] = f[2];
  w[kFrameWordVmMb] = f[3];
  w[kFrameWordVmPc] = f[4];
  w[kFrameWordVmCp] = f[5];
  w[kFrameWordVmLp] = f[6];
  // Needs the new MB, and so follows its assignment.
  JAVA_CdcClassOfMethod(w);
  StepPastInstruction(w);
  return 1;
}

// There is no Java frame chain to follow here: native frames are unwound one at a time and the VM
// words are derived anew from each, until one yields a Java state or its PC lies outside the VM.
// Frames inside the VM whose IP cannot be evaluated are passed over.
int UnwindKaffe(RegisterSnapshot* snapshot, std::uint32_t* saveAddresses) {
  std::uint32_t* w = snapshot->words;
  // Taken before the loop because unwinding overwrites the snapshot; the message below names the
  // starting frame.
  const AddressValue start = VAR_FramePc(*snapshot);
  bool found = false;
  // The bound ends the walk on a native stack that keeps staying inside the VM.
  for (int i = 0; i < kJavaNativeFramesMax; ++i) {
    const AddressValue pc{w[kRegWordPp], w[kRegWordProgAccess]};
    const SymbolRecord* function = VAR_FindFunctionAt(pc);
    if (!function) return -1;
    if (int st = VAR_UnwindOneFrame(function, snapshot, saveAddresses); st != 1) return st;
    JAVA_ReadVmState(w);
    if (w[kFrameWordVm] || !JAVA_IsVmAddress(AddressValue{w[kRegWordPp], w[kRegWordProgAccess]})) {
      found = true;
      break;
    }
  }
  if (!found)
    DIAG_Printf("no Java frame within %d native frames above the Java frame at %08x", kJavaNativeFramesMax,
                start.offset);
  StepPastInstruction(w);
  return 1;
}

void OpenStateWindow();

// Handler of both ON and OFF; the value is 1 or 0 from the command table.
int CmdAwareness(std::uintptr_t value) {
  CBF_EndOfArgs();
  // Pending register changes are flushed first, since the context is then marked invalid and read
  // again. The new setting has to be in place before that read for the VM words to follow it.
  REG_FlushIfDirty();
  JAVA_SetAwareness(static_cast<int>(value));
  EMU_RegisterContext(kRegCurrent)[kRegWordValid] = 0;
  EMU_ReadRegisters();
  REG_RefreshWindows();
  return 1;
}

// Goes through the OFF handler, which also checks the end of the arguments and reads the registers
// again, and clears the map afterwards.
int CmdReset(std::uintptr_t) {
  CmdAwareness(0);
  JAVA_MapReset();
  return 1;
}

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  OpenStateWindow();
  return 1;
}

const char* KindText(JavaVmKind kind) {
  switch (kind) {
    case JavaVmKind::J2ME_CLDC: return "    J2ME_CLDC";
    case JavaVmKind::PEARL90: return "    PEARL90";
    case JavaVmKind::J2ME_CDC: return "    J2ME_CDC";
    case JavaVmKind::KAFFE: return "    KAFFE";
  }
  return "";
}

// The lines of the body: which of them shows the symbol of its address.
struct StateLine {
  // Index of the shown word in the register context.
  int word;
  // True takes the access of byte code addresses (VM access word), false that of VM data.
  bool ipAccess;
  bool symbol;
};
// The order must match the labels in DrawState after the first one, "vm", which has no entry here:
// entry 0 belongs to label 1, "ip".
constexpr StateLine kStateLines[] = {
    {kFrameWordVmPc, true, true},   {kFrameWordVmFp, false, false}, {kFrameWordVmLp, false, false},
    {kFrameWordVmCp, false, false}, {kFrameWordVmMb, false, true},  {kFrameWordVmCb, false, true},
    {kFrameWordVmSp, false, false},
};
constexpr int kStateSymbolWidth = 32;

AddressValue LineAddress(const std::uint32_t* w, const StateLine& l) {
  return AddressValue{w[l.word], l.ipAccess ? w[kFrameWordVmAccess] : w[kFrameWordVmData]};
}

std::string AddressText(const AddressValue& a) {
  char b[64] = {};
  const int n = EMU_FormatAddressField(b, a);
  // A negative length from the formatter becomes 0 and gives an empty text.
  return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
}

// Without a register context a block of zeros stands in, so callers need no null check and the
// word lines come out blank.
const std::uint32_t* CurrentRegisters() {
  static const std::uint32_t kNone[kRegContextWords] = {};
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  return regs ? regs : kNone;
}

int DrawState(WindowRecord& window) {
  static constexpr const char* kLabels[] = {"       vm", "       ip", "       fp", "       lp",
                                            "       cp", "       mb", "       cb", "       sp"};
  WIN_SelectArea(kAreaLeftHeader);
  for (int i = 0; i < 8; ++i) {
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrHeader);
    WIN_PutString(kLabels[i]);
    WIN_PutChar(kGlyphSeparator);
    WIN_ClearToEol(kAttrHeader | ' ');
  }
  WIN_SelectArea(kAreaBody);
  // Holds exactly eight lines, the machine kind and one per entry of kStateLines, which is what
  // the loop bound below relies on.
  const std::vector<std::string> lines = JAVA_StateLines();
  const std::uint32_t* w = CurrentRegisters();
  for (int i = 0; i < 8; ++i) {
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(lines[static_cast<std::size_t>(i)].c_str());
    if (i > 0) {
      const StateLine& l = kStateLines[i - 1];
      if (l.symbol && w[l.word] != 0) SYM_PrintAddressSymbolPadded(LineAddress(w, l), kStateSymbolWidth);
    }
    WIN_ClearToEol(kAttrBody | ' ');
  }
  // 16 columns for the address, 2 for the gap and 32 for the symbol make 50.
  window.contentWidth = 16 + 2 + kStateSymbolWidth;
  window.contentHeight = 8;
  return 1;
}

// The VM registers change with the native ones.
void UpdateState(WindowRecord& window) {
  if (EMU_UpdateFlags() & (kUpdRegisters | kUpdRan)) window.redraw |= kRedrawFull;
}

void OpenStateWindow() {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 10, 1, 10, 0, 0);
  if (!w) return;
  w->draw = &DrawState;
  w->update = &UpdateState;
  // The content width plus the left header: nine characters of label and one separator, 60 columns
  // in all.
  w->requestedWidth = 10 + 16 + 2 + kStateSymbolWidth;
  w->requestedHeight = 8;
  WIN_Open();
}

}  // namespace

// Returns 1 with the value or 0 with no usable value; read statuses are not passed on. Register
// and Frame locations need valid registers, a Static one does not. Variable locations are not
// evaluated here and give 0.
int JAVA_EvalLocation(const std::uint32_t* w, const JavaLocation& location, std::uint32_t* value) {
  *value = 0;
  switch (location.kind) {
    case JavaLocationKind::Register: return RegisterWord(w, location.reg, value) ? 1 : 0;
    case JavaLocationKind::Frame: {
      std::uint32_t base = 0;
      if (!RegisterWord(w, location.reg, &base)) return 0;
      // Uses the native data access of the frame, as this also runs before the VM data word is
      // set.
      const AddressValue at{base + location.value, w[kRegWordDataAccess]};
      return LITECACHE_ReadLong(&at, value) == 1 ? 1 : 0;
    }
    case JavaLocationKind::Static: {
      const AddressValue at{location.value, location.access};
      return LITECACHE_ReadLong(&at, value) == 1 ? 1 : 0;
    }
    case JavaLocationKind::None:
    case JavaLocationKind::Variable: break;
  }
  return 0;
}

// Clears the VM words first, so each early return leaves the frame marked as not Java.
void JAVA_ReadVmState(std::uint32_t* w) {
  ClearVmWords(w);
  const AddressValue pc{w[kRegWordPp], w[kRegWordProgAccess]};
  if (!JAVA_IsVmAddress(pc)) return;
  const JavaMapRange* range = JAVA_CurrentMapRange();
  if (!range) return;
  std::uint32_t ip = 0;
  // The vm word becomes 1 exactly when the IP location could be evaluated.
  w[kFrameWordVm] = static_cast<std::uint32_t>(JAVA_EvalLocation(w, Location(*range, JavaRegister::Ip), &ip));
  w[kFrameWordVmPc] = ip;
  // Keeps the low 16 bits of the native access under 0xB0000: an access of 0x12 becomes 0xB0012.
  w[kFrameWordVmAccess] = 0xB0000u | (pc.access & 0xFFFFu);
  w[kFrameWordVmData] = w[kRegWordDataAccess];
  if (!w[kFrameWordVm]) return;
  switch (JAVA_MachineKind()) {
    case JavaVmKind::J2ME_CLDC:
      ReadFrameLocations(w, *range);
      if (w[kFrameWordVmFp] != 0 && ReadData(w, w[kFrameWordVmFp], &w[kFrameWordVmMb]) == 1 &&
          w[kFrameWordVmMb] != 0)
        ReadData(w, w[kFrameWordVmMb] + 24, &w[kFrameWordVmCb]);
      break;
    case JavaVmKind::J2ME_CDC:
      ReadFrameLocations(w, *range);
      if (w[kFrameWordVmFp] != 0 && ReadData(w, w[kFrameWordVmFp] + 12, &w[kFrameWordVmMb]) == 1 &&
          w[kFrameWordVmMb] != 0)
        JAVA_CdcClassOfMethod(w);
      break;
    case JavaVmKind::KAFFE: {
      std::uint32_t base = 0;
      // IP is relative to a base on this machine: base 0x8000 and IP 0x12 give 0x8012. If the base
      // cannot be evaluated, IP stays as read.
      if (JAVA_EvalLocation(w, Location(*range, JavaRegister::IpBase), &base)) w[kFrameWordVmPc] += base;
      ReadFrameLocations(w, *range);
      std::uint32_t mb = 0;
      // The method has a map location of its own here instead of being read through FP.
      w[kFrameWordVmMb] = JAVA_EvalLocation(w, Location(*range, JavaRegister::Mb), &mb) ? mb : 0;
      if (w[kFrameWordVmMb] != 0) ReadData(w, w[kFrameWordVmMb] + 32, &w[kFrameWordVmCb]);
      break;
    }
    case JavaVmKind::PEARL90: break;
  }
}

void JAVA_ReadVmState(RegisterSnapshot* snapshot) { JAVA_ReadVmState(snapshot->words); }

// Finds the class word in front of the method: the byte at mb + 9 is a count n, and the word lies
// 16 * n + 4 bytes below mb. With n = 2 that is mb - 36. CB stays 0 without a method or when the
// count cannot be read.
void JAVA_CdcClassOfMethod(std::uint32_t* w) {
  w[kFrameWordVmCb] = 0;
  const std::uint32_t mb = w[kFrameWordVmMb];
  if (mb == 0) return;
  const AddressValue countAt{mb + 9, w[kFrameWordVmData]};
  std::uint32_t n = 0;
  if (LITECACHE_ReadByte(&countAt, &n) != 1) return;
  ReadData(w, mb - (16 * n + 4), &w[kFrameWordVmCb]);
}

// Returns 1 when the words were replaced, including at the end of the Java stack, where vm is 0
// afterwards; -1 when the frame is not Java or the machine has no unwinder; otherwise the status
// of the failed step.
int JAVA_UnwindVmFrame(RegisterSnapshot* snapshot, std::uint32_t* saveAddresses) {
  std::uint32_t* w = snapshot->words;
  if (!w[kFrameWordVm]) return -1;
  switch (JAVA_MachineKind()) {
    case JavaVmKind::J2ME_CLDC: return UnwindCldc(w);
    case JavaVmKind::J2ME_CDC: return UnwindCdc(w);
    case JavaVmKind::KAFFE: return UnwindKaffe(snapshot, saveAddresses);
    case JavaVmKind::PEARL90: break;
  }
  return -1;
}

// The offset is 0 when no class is known for the current frame.
AddressValue JAVA_CurrentClassRegister() {
  const std::uint32_t* w = CurrentRegisters();
  return AddressValue{w[kFrameWordVmCb], w[kFrameWordVmData]};
}

std::vector<std::string> JAVA_StateLines() {
  const std::uint32_t* w = CurrentRegisters();
  std::vector<std::string> lines;
  lines.emplace_back(JAVA_AwarenessOn() ? KindText(JAVA_MachineKind()) : "");
  for (const StateLine& l : kStateLines) {
    // A zero word means unknown and keeps an empty line, so the later lines stay beside their
    // labels.
    if (w[l.word] == 0) {
      lines.emplace_back();
      continue;
    }
    std::string text = AddressText(LineAddress(w, l));
    if (l.symbol) text += "  ";
    lines.push_back(std::move(text));
  }
  return lines;
}

// The number before the handler is the argument it receives, which is how ON and OFF share one.
// The all-null row ends the table.
CommandEntry JAVA_FrameCommandTable[] = {
    {kCmdCommand, "ON", nullptr, "   ON    ", 1, &CmdAwareness, "emu:j.on"},
    {kCmdCommand, "OFF", nullptr, "   OFF   ", 0, &CmdAwareness, "emu:j.off"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:j.map.res"},
    {kCmdCommand, nullptr, "STATE", "   state  ", 0, &CmdState, "emu:j."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
