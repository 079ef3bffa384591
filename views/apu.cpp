#include "views/apu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "drivers/rapi.h"
#include "emu/emuaddr.h"
#include "emu/emuapuhooks.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "simul/dllbind.h"
#include "window/winout.h"

namespace {

ApuState g_apu;

// What a start changes for the windows: memory, registers and the rest.
constexpr std::uint32_t kStartFlags = 0xa05;

void Report(int status) {
  EMU_ReportError(status);
  EMU_RaiseLastError();
}

// ---- Host services ---------------------------------------------------------------------

std::string Format(const char* format, va_list args) {
  if (!format) return {};
  char text[4096];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return {};
  return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

std::int32_t SvcPrintf(ApuServiceTable*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  AREA_PrintString(0, text.c_str());
  return 1;
}

std::int32_t SvcWarning(ApuServiceTable*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = "!!" + Format(format, args);
  va_end(args);
  WIN_Warning(text.c_str());
  return 1;
}

std::int32_t SvcExecute(ApuServiceTable*, const char* command) {
  if (!command) return -1;
  return CBF_Execute(command) ? 1 : -1;
}

std::int32_t SvcTargetState(ApuServiceTable*, std::int32_t* state) {
  EMU_PollStatus(0);
  std::int32_t s = -1;
  if (EMU_System().systemState >= 5) s = EMU_RunState() != 0 ? 1 : 0;
  if (state) *state = s;
  return 1;
}

std::int32_t SvcSetDumpFlag(ApuServiceTable*, std::int32_t flag) { return APU_SetDumpFlag(flag); }

std::int32_t SvcRegisterSpace(ApuServiceTable*, std::uint32_t index, const char* name, std::uint32_t unit,
                              std::uint32_t word) {
  if (index >= APU_MAX_SPACES) return 0;
  ApuSpace& s = g_apu.spaces[index];
  s.name = name ? std::string(name, strnlen(name, 64)) : std::string();
  s.access = s.name == "P" ? kApuProgram : kApuData;
  // A unit of 0 would divide by zero when addresses are shown.
  s.unit = unit == 0 ? 1 : unit;
  s.word = word;
  return 1;
}

std::int32_t SvcSetPattern(ApuServiceTable*, std::uint32_t length, const std::uint8_t* bytes) {
  if (length > APU_MAX_PATTERN || (length > 0 && !bytes)) return 0;
  g_apu.pattern.assign(bytes, bytes + length);
  return 1;
}

int TargetAccess(std::uint32_t address, std::uint32_t kind, std::uint8_t* buffer, const std::uint8_t* source,
                 std::uint32_t length, std::uint32_t width) {
  if ((!buffer && !source) || length == 0) return length == 0 ? 1 : 0;
  AddressValue a{address, RAPI_AccessWord(kind & 0x7F)};
  EMU_ResolveDataAccess(&a);
  if (buffer) return EMU_ReadMemoryTo(&a, buffer, length, static_cast<int>(width));
  return EMU_WriteMemory(&a, length, static_cast<int>(width), source, (kind & 0x80) ? 1 : 0);
}

std::int32_t SvcRead(ApuServiceTable*, std::uint32_t address, std::uint32_t kind, std::uint8_t* buffer,
                     std::uint32_t length, std::uint32_t width) {
  return TargetAccess(address, kind, buffer, nullptr, length, width);
}
std::int32_t SvcReadEx(ApuServiceTable*, std::uint32_t address, std::uint32_t, std::uint32_t kind,
                       std::uint8_t* buffer, std::uint32_t length, std::uint32_t width) {
  return TargetAccess(address, kind, buffer, nullptr, length, width);
}
std::int32_t SvcWrite(ApuServiceTable*, std::uint32_t address, std::uint32_t kind, const std::uint8_t* buffer,
                      std::uint32_t length, std::uint32_t width) {
  return TargetAccess(address, kind, nullptr, buffer, length, width);
}
std::int32_t SvcWriteEx(ApuServiceTable*, std::uint32_t address, std::uint32_t, std::uint32_t kind,
                        const std::uint8_t* buffer, std::uint32_t length, std::uint32_t width) {
  return TargetAccess(address, kind, nullptr, buffer, length, width);
}

ApuCallbackSlot* Fill(ApuSlot slot, ApuCallback fn, void* user) {
  ApuCallbackSlot& s = g_apu.slots[static_cast<int>(slot)];
  s.fn = fn;
  s.user = user;
  return &s;
}

template <ApuSlot slot>
ApuCallbackSlot* SvcRegister(ApuServiceTable*, ApuCallback fn, void* user) {
  return Fill(slot, fn, user);
}

ApuCallbackSlot* SvcRegisterDisassembler(ApuServiceTable* table, ApuCallback fn, void* user,
                                         std::uint32_t defaultLength, std::uint32_t word) {
  if (table) {
    table->disassemblerWord = word;
    // A length of 0 would never advance over undecodable code.
    table->defaultInstructionLength = defaultLength == 0 ? 1 : std::min<std::uint32_t>(defaultLength, 64);
  }
  return Fill(ApuSlot::Disassemble, fn, user);
}

ApuCallbackSlot* SvcRegisterBreakpoint(ApuServiceTable*, ApuCallback fn, void* user, std::uint32_t config) {
  g_apu.breakpointConfig = config;
  ApuCallbackSlot* s = Fill(ApuSlot::Breakpoint, fn, user);
  // The data options are offered only when the back end has data breakpoints.
  const int locked = (config & APU_BPCONFIG_DATA) ? 0 : 1;
  for (const char* name : {"RW", "R", "W"}) CBF_LockKeyword(APU_BreakOptions, name, locked);
  return s;
}

ApuServiceTable MakeTable() {
  ApuServiceTable t{};
  t.version = APU_INTERFACE_VERSION;
  t.Printf = &SvcPrintf;
  t.Warning = &SvcWarning;
  t.ExecuteCommand = &SvcExecute;
  t.GetTargetState = &SvcTargetState;
  t.SetDumpFlag = &SvcSetDumpFlag;
  t.RegisterSpace = &SvcRegisterSpace;
  t.SetBreakpointPattern = &SvcSetPattern;
  t.ReadTargetMemory = &SvcRead;
  t.ReadTargetMemoryEx = &SvcReadEx;
  t.WriteTargetMemory = &SvcWrite;
  t.WriteTargetMemoryEx = &SvcWriteEx;
  t.RegisterStateCallback = &SvcRegister<ApuSlot::State>;
  t.RegisterUnloadCallback = &SvcRegister<ApuSlot::Unload>;
  t.RegisterCommandCallback = &SvcRegister<ApuSlot::Command>;
  t.RegisterChangeCallback = &SvcRegister<ApuSlot::Change>;
  t.RegisterStepCallback = &SvcRegister<ApuSlot::Step>;
  t.RegisterGoCallback = &SvcRegister<ApuSlot::Go>;
  t.RegisterStopCallback = &SvcRegister<ApuSlot::Stop>;
  t.RegisterReadCallback = &SvcRegister<ApuSlot::Read>;
  t.RegisterWriteCallback = &SvcRegister<ApuSlot::Write>;
  t.RegisterDisassembler = &SvcRegisterDisassembler;
  t.RegisterMapCallback = &SvcRegister<ApuSlot::Map>;
  t.RegisterBreakpointCallback = &SvcRegisterBreakpoint;
  t.disassemblerWord = 1;
  t.defaultInstructionLength = 1;
  return t;
}

ApuServiceTable g_table = MakeTable();

void ClearBinding() {
  for (ApuCallbackSlot& s : g_apu.slots) s = ApuCallbackSlot{};
  for (ApuSpace& s : g_apu.spaces) s = ApuSpace{};
  g_apu.pattern.clear();
  g_apu.breakpointConfig = 0;
  g_table.disassemblerWord = 1;
  g_table.defaultInstructionLength = 1;
  for (const char* name : {"RW", "R", "W"}) CBF_LockKeyword(APU_BreakOptions, name, 1);
}

// ---- The argument vector of APU.LOAD and APU.COMMAND --------------------------------------

struct ArgumentVector {
  ApuArgumentRequest request{};
  std::string text;
  std::string file;
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  std::vector<std::uint32_t> values;
  std::vector<std::uint64_t> values64;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint64_t> ends64;

  void Add(std::uint64_t value, std::uint64_t end) {
    values.push_back(static_cast<std::uint32_t>(value));
    values64.push_back(value);
    ends.push_back(static_cast<std::uint32_t>(end));
    ends64.push_back(end);
  }
  void Read(bool command) {
    CBF_SkipBlanks();
    const char* line = CBF_ParseText();
    const std::size_t start = CBF_ParseCursor();
    std::vector<std::size_t> starts{start};
    if (command) {
      std::size_t at = start;
      while (line[at] != '\0' && line[at] != '\n' && line[at] != ' ' && line[at] != '\t') ++at;
      CBF_SetParseCursor(at);
    } else {
      char path[kPathBuffer] = {};
      CBF_FileArg(path, kCbfFileRequired | 1);
      file = path;
    }
    Add(0, 0);
    for (int n = 1; n <= APU_MAX_ARGUMENTS; ++n) {
      CBF_SkipBlanks();
      const std::size_t at = CBF_ParseCursor();
      const int kind = CBF_GetAddressArgument(0x8000 | 0x100 | 0x200 | 0x80 | 0x8 | 0x4 | 0x40);
      if (kind == static_cast<int>(kParEmpty)) break;
      starts.push_back(at);
      const ParserResult& r = PAR_Result();
      switch (static_cast<std::uint32_t>(kind)) {
        case kParHex:
        case kParInteger: Add(r.I(), 0); break;
        case kParRange: Add(r.Elem(0), r.Elem(1)); break;
        case kParAddress: Add(EMU_ResultAddress(0).offset, 0); break;
        case kParAddressRange: Add(EMU_ResultAddress(0).offset, EMU_ResultAddress(1).offset); break;
        default: Add(0, 0); break;
      }
    }
    CBF_EndOfArgs();
    std::size_t end = start;
    while (line[end] != '\0' && line[end] != '\n') ++end;
    text.assign(line + start, end - start);
    starts.push_back(end);
    for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
      std::size_t stop = std::max(starts[n + 1], starts[n]);
      while (stop > starts[n] && (line[stop - 1] == ' ' || line[stop - 1] == '\t')) --stop;
      texts.emplace_back(line + starts[n], stop - starts[n]);
    }
  }
  ApuArgumentRequest* Finish(std::uint32_t code) {
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    ApuArgumentRequest& r = request;
    r.code = code;
    r.one = 1;
    r.file = code == APU_REQ_INIT ? file.c_str() : nullptr;
    r.text = text.c_str();
    r.count = static_cast<std::uint32_t>(texts.size());
    r.texts = pointers.data();
    const bool cmd = code == APU_REQ_COMMAND;
    r.values = values.data();
    r.values2 = cmd ? values.data() : nullptr;
    r.values3 = values.data();
    r.values64 = values64.data();
    r.values4 = cmd ? values.data() : nullptr;
    r.values5 = values.data();
    r.values64b = values64.data();
    r.ends = cmd ? ends.data() : nullptr;
    r.ends2 = ends.data();
    r.ends64 = ends64.data();
    r.ends3 = cmd ? ends.data() : nullptr;
    r.ends4 = ends.data();
    r.ends64b = ends64.data();
    return &r;
  }
};

}  // namespace

// ---- Commands ---------------------------------------------------------------------------------

int APU_CmdLoad(std::uintptr_t) {
  ArgumentVector args;
  args.Read(false);
  if (!CBF_Executing()) return 1;
  APU_Unload();
  ApuArgumentRequest* request = args.Finish(APU_REQ_INIT);
  void* library = DLL_LoadApuPlugin(&g_table, request, args.file.c_str());
  if (!library) {
    // The callbacks that the refused library registered point into it.
    ClearBinding();
    WIN_Error(nullptr);
  }
  g_apu.library = library;
  g_apu.loaded = true;
  g_apu.state = 0;
  return 1;
}

int APU_CmdCommand(std::uintptr_t) {
  ArgumentVector args;
  args.Read(true);
  if (!CBF_Executing()) return 1;
  const int status = APU_Call(ApuSlot::Command, args.Finish(APU_REQ_COMMAND));
  if (status != 1) Report(status);
  return 1;
}

// ---- State -------------------------------------------------------------------------------------

ApuState& APU_State() { return g_apu; }
ApuServiceTable& APU_ServiceTable() { return g_table; }

const ApuCallbackSlot* APU_Callback(ApuSlot slot) {
  const ApuCallbackSlot& s = g_apu.slots[static_cast<int>(slot)];
  return s.fn ? &s : nullptr;
}

int APU_Call(ApuSlot slot, void* request) {
  const ApuCallbackSlot* s = APU_Callback(slot);
  if (!s) return kApuNoCallback;
  return s->fn(&g_table, request, s->user);
}

void APU_Unload() {
  if (APU_Callback(ApuSlot::Unload)) {
    ApuPlainRequest r{APU_REQ_UNLOAD};
    APU_Call(ApuSlot::Unload, &r);
  }
  ClearBinding();
  if (g_apu.library) DLL_Close(g_apu.library);
  g_apu.library = nullptr;
  g_apu.loaded = false;
}

// ---- Spaces and addresses -------------------------------------------------------------------

namespace {
int MatchSpace(AccessWord access) {
  const AccessWord cls = access & kApuSpaceClassMask;
  for (int i = 0; i < APU_MAX_SPACES; ++i) {
    const ApuSpace& s = g_apu.spaces[i];
    if (s.access == 0) break;
    if ((s.access & kApuSpaceClassMask) == cls) return i;
  }
  return -1;
}
}  // namespace

std::uint32_t APU_FindSpace(AccessWord access) {
  const int i = MatchSpace(access);
  return i < 0 ? 1 : g_apu.spaces[i].unit;
}

int APU_SpaceIndex(AccessWord access) { return std::max(MatchSpace(access), 0); }

std::uint32_t APU_AccessWidth(AccessWord access) {
  const int i = MatchSpace(access);
  return i < 0 ? 0 : g_apu.spaces[i].word;
}

int APU_DefaultByteOrder() { return EMU_IsLittleEndian() ? 1 : 0; }

AddressValue APU_ScaleAddress(const AddressValue& address) {
  return AddressValue{address.offset * APU_FindSpace(address.access), address.access};
}

AddressValue APU_ScaleRangeEnd(const AddressValue& end) {
  const std::uint32_t unit = APU_FindSpace(end.access);
  return AddressValue{(end.offset + 1) * unit - 1, end.access};
}

namespace {
std::string Hex(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}
const char* ClassPrefix(AccessWord access) { return (access & kAccessProgram) ? "P:" : "D:"; }
}  // namespace

std::string APU_FormatAddress(const AddressValue& address) {
  return std::string(ClassPrefix(address.access)) + Hex(address.offset / APU_FindSpace(address.access));
}

std::string APU_FormatRange(const AddressValue& start, const AddressValue& end) {
  return APU_FormatAddress(start) + "--" + Hex(end.offset / APU_FindSpace(end.access));
}

void APU_PrintAddress(const AddressValue& address) {
  // The field as wide as the main target's, right-aligned like its prefix.
  char field[48];
  const int width = EMU_FormatAddressField(field, AddressValue{0, 0});
  char text[16] = "  ";
  std::memcpy(text + 2, ClassPrefix(address.access), 2);
  const int n = 4 + FMT_Hex32(text + 4, address.offset / APU_FindSpace(address.access));
  const int blanks = std::max(width - n, 0);
  std::memset(field, ' ', static_cast<std::size_t>(blanks));
  std::memcpy(field + blanks, text, static_cast<std::size_t>(n));
  WIN_PutText(field, blanks + n);
}

std::uint32_t APU_DefaultInstructionLength() { return std::max<std::uint32_t>(g_table.defaultInstructionLength, 1); }

// ---- Memory ---------------------------------------------------------------------------------------

namespace {
int MemoryRequest(ApuSlot slot, std::uint32_t code, const AddressValue& address, std::uint32_t length, int width,
                  std::uint8_t* buffer) {
  if (APU_CheckAccessible() != 1) return kApuNotAccessible;
  if (!APU_Callback(slot)) return kApuNoMemoryService;
  ApuMemoryRequest r{code, address.offset, static_cast<std::uint32_t>(APU_SpaceIndex(address.access)), length,
                     static_cast<std::uint32_t>(std::max(width, 0)), buffer};
  return APU_Call(slot, &r) == 1 ? 1 : kApuBackEndError;
}
}  // namespace

int APU_CallbackRequest(const AddressValue& address, std::uint32_t length, int width, std::uint8_t* buffer) {
  return MemoryRequest(ApuSlot::Read, APU_REQ_READ, address, length, width, buffer);
}

int APU_WriteMemory(const AddressValue& address, std::uint32_t length, int width, const std::uint8_t* buffer) {
  // The back end gets a buffer it may not change: a copy.
  std::vector<std::uint8_t> copy(buffer, buffer + length);
  const int status = MemoryRequest(ApuSlot::Write, APU_REQ_WRITE, address, length, width, copy.data());
  if (status == kApuNoMemoryService || status == kApuBackEndError) EMU_ReportError(status);
  if (status == 1) EMU_SetPendingUpdateFlags(kUpdMemory);
  return status;
}

int APU_CheckAccessible() {
  if (g_apu.state == 0 || g_apu.state == 2) return 1;
  const int status = APU_RefreshState();
  if (status != 1) return status;
  return (g_apu.state == 0 || g_apu.state == 2) ? 1 : kApuNotAccessible;
}

int APU_CheckStopped() {
  if (g_apu.state == 0) return 1;
  const int status = APU_RefreshState();
  if (status != 1) return status;
  return g_apu.state == 0 ? 1 : kApuNotAccessible;
}

// ---- State ---------------------------------------------------------------------------------------

int APU_RefreshState() {
  ApuStateRequest r{APU_REQ_STATE, 0, g_apu.state, nullptr};
  const int oldState = g_apu.state;
  const std::uint32_t oldPc = g_apu.pc.offset;
  int result = 1;
  if (!APU_Callback(ApuSlot::State)) {
    g_apu.pc.offset = 0;
  } else {
    const int status = APU_Call(ApuSlot::State, &r);
    if (status != 1) {
      g_apu.state = -1;
      result = status;
    } else {
      g_apu.state = std::clamp<int>(r.state, -1, 2);
      g_apu.pc.offset = r.pc;
    }
  }
  g_apu.pc.access = kApuProgram;
  if (g_apu.state != oldState || g_apu.pc.offset != oldPc) EMU_SetPendingUpdateFlags(kUpdRegisters);
  g_apu.hasStateText = result == 1 && r.text != nullptr;
  g_apu.stateText.clear();
  if (g_apu.hasStateText) {
    // Only what the status line can show is taken: printable characters, 15 at most.
    const std::size_t n = strnlen(r.text, APU_TEXT_MAX);
    for (std::size_t i = 0; i < n && g_apu.stateText.size() < 15; ++i) {
      const auto ch = static_cast<unsigned char>(r.text[i]);
      if (ch >= 0x20 && ch < 0x7F) g_apu.stateText.push_back(static_cast<char>(ch));
    }
  }
  if (result == 1 && (g_apu.state == 0 || g_apu.state == 2)) APU_ReplantAll();
  return result;
}

namespace {
void Start(bool step) {
  EMU_SetPendingUpdateFlags(kStartFlags);
  APU_CheckNotRunning();
  g_apu.pc.offset = 0;
  g_apu.runMode = step ? 2 : 1;
  g_apu.state = 1;
  ApuPlainRequest r{step ? static_cast<std::uint32_t>(APU_REQ_STEP) : static_cast<std::uint32_t>(APU_REQ_GO)};
  const int status = APU_Call(step ? ApuSlot::Step : ApuSlot::Go, &r);
  if (status != 1) {
    // Nothing started: the APU is where it was.
    g_apu.state = 0;
    g_apu.runMode = 0;
    Report(status);
  }
  APU_RefreshState();
}
}  // namespace

void APU_StartRun(bool step) { Start(step); }

void APU_CheckNotRunning() {
  if (g_apu.state == 1) WIN_Error("#emu_apuisrun");
  if (g_apu.state != 0) WIN_Error("#emu_apuisidle");
}

std::string APU_StateField(int* kind) {
  std::string name;
  int k = 0;
  switch (g_apu.state) {
    case 0: name = "stopped"; break;
    case 1: name = "running"; k = 2; break;
    case 2: name = "idle"; break;
    default: name = "noaccess"; k = 3; break;
  }
  if (g_apu.hasStateText) name = g_apu.stateText;
  name.resize(15, ' ');
  if (kind) *kind = k;
  return name;
}

void APU_Poll() {
  if (!g_apu.loaded) return;
  APU_RefreshState();
  if (g_apu.runMode != 0 && g_apu.state == 0) {
    g_apu.runMode = 0;
    APU_RemoveTemporary();
  }
}

void APU_NotifyChange() {
  if (!APU_Callback(ApuSlot::Change)) return;
  ApuPlainRequest r{APU_REQ_CHANGED};
  APU_Call(ApuSlot::Change, &r);
}

void APU_Reset() {
  APU_Unload();
  EMU_LockRootRow("APU", 0);
  APU_ClearBreakpoints();
  g_apu.state = 0;
  g_apu.runMode = 0;
  g_apu.pc = AddressValue{0, kApuProgram};
  g_apu.hasStateText = false;
  g_apu.stateText.clear();
}

std::int32_t APU_SetDumpFlag(std::int32_t flag) {
  g_apu.dumpFlag = flag == 0 ? 1 : 0;
  return g_apu.dumpFlag;
}

std::int32_t APU_GetDumpFlag() { return g_apu.dumpFlag; }

// ---- Disassembly and mapping -------------------------------------------------------------------

void APU_Disassemble(const AddressValue& address, const std::uint8_t* bytes, std::uint32_t available, std::string& text,
                     std::string& symbolic, DecodedInstruction& out) {
  out = DecodedInstruction{};
  out.targetAccess = address.access;
  char plain[APU_TEXT_MAX] = {};
  char sym[APU_TEXT_MAX] = {};
  // The back end may read a whole instruction whatever is left of the
  // caller's buffer.
  std::uint8_t code[APU_MAX_INSTRUCTION] = {};
  if (bytes) std::memcpy(code, bytes, std::min<std::uint32_t>(available, APU_MAX_INSTRUCTION));
  ApuDisassembleRequest r{APU_REQ_DISASSEMBLE, address.offset,
                          static_cast<std::uint32_t>(APU_SpaceIndex(address.access)), code, plain, sym, 0, 0, 0};
  const int status = APU_Call(ApuSlot::Disassemble, &r);
  if (status != 1 || r.length == 0) {
    text = "undef";
    symbolic.clear();
    out.length = APU_DefaultInstructionLength();
    out.flags = 128;
  } else {
    plain[APU_TEXT_MAX - 1] = 0;
    sym[APU_TEXT_MAX - 1] = 0;
    text = plain;
    symbolic = sym;
    out.length = std::min<std::uint32_t>(r.length, APU_MAX_INSTRUCTION);
    out.flags = r.flags;
    out.target = r.target;
  }
  out.textLength = static_cast<std::uint32_t>(text.size());
  out.symTextLength = static_cast<std::uint32_t>(symbolic.size());
}

bool APU_MapToHost(const AddressValue& apu, AddressValue* host) {
  ApuMapRequest r{APU_REQ_MAP, apu.offset, static_cast<std::uint32_t>(APU_SpaceIndex(apu.access)), 0};
  if (APU_Call(ApuSlot::Map, &r) != 1) return false;
  if (host) *host = AddressValue{r.address, RAPI_AccessWord(r.space)};
  return true;
}

bool APU_MapFromHost(const AddressValue& host, AddressValue* apu) {
  ApuMapRequest r{APU_REQ_MAP, host.offset, 0, 1};
  if (APU_Call(ApuSlot::Map, &r) != 1) return false;
  if (apu) {
    const std::uint32_t index = r.space < APU_MAX_SPACES ? r.space : 0;
    const AccessWord access = g_apu.spaces[index].access ? g_apu.spaces[index].access : kApuProgram;
    *apu = AddressValue{r.address, access};
  }
  return true;
}
