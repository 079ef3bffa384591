// FDX channels: the channel commands of the FDX group, the creation and
// closing of channels, the channel window, the remote-API operations and
// the script function FDX.INSTRING.
#include "drivers/fdx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"
#include "drivers/term.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusymhooks.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "simul/simul.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kSysSimulator = 0x10;
constexpr std::uint32_t kSysOnChip = 0x800020;
constexpr std::uint32_t kSysDebugChannel = 0x808060;
constexpr std::uint32_t kSysChannelFamily = 0x400;
constexpr AccessWord kPseudoAccess = 0x21000000u;
constexpr std::uint32_t kBlockMax = 4096;
constexpr std::uint32_t kOutMs = 1000;
constexpr std::uint32_t kInStringMs = 100;
constexpr std::uint32_t kInStringMax = 256;
constexpr std::uint32_t kRemoteFlushBytes = 8192;
constexpr const char* kWexlantorPrefix = "@kestowrand:";

struct FdxWindowData {
  int slot;
};

struct FdxState {
  FdxSettings settings;
  std::array<std::unique_ptr<FdxChannel>, kFdxChannels> slots;
  std::unique_ptr<FdxChannel> traceChannel;
  int openCount = 0;
  int inputs = 0, outputs = 0;
  bool stopService = false;  // the channel created last uses a C-type protocol
};
FdxState g_fdx;

void ResetState() {
  for (auto& s : g_fdx.slots) s.reset();
  g_fdx.traceChannel.reset();
  g_fdx.openCount = g_fdx.inputs = g_fdx.outputs = 0;
  g_fdx.stopService = false;
  g_fdx.settings = FdxSettings{};
}
KvnResetRegistration g_reset(&ResetState);

std::string Dec(std::uint64_t v) { return std::to_string(v); }

std::string AddressText(const AddressValue& a) {
  char text[64];
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// ---- Arguments --------------------------------------------------------------------------------


// The structure argument of OUTCHANNEL and INCHANNEL: a range gives base and
// length, a symbol its start and size.
struct Structure {
  AddressValue address;
  std::uint32_t length = 0;
};
Structure StructureArg() {
  Structure s;
  if (g_fdx.settings.protocol & kFdxNoAddress) return s;
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange);
  const std::size_t textEnd = CBF_ParseCursor();
  if (kind == static_cast<int>(kParAddressRange)) {
    s.address = EMU_ResultAddress(0);
    const AddressValue end = EMU_ResultAddress(1);
    s.length = end.offset >= s.address.offset ? end.offset - s.address.offset + 1 : 0;
  } else if (kind == static_cast<int>(kParAddress)) {
    s.address = EMU_ResultAddress(0);
    std::string text(CBF_ParseText() + textStart, textEnd - textStart);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (const EmuPathTarget r = EMU_Symbols().resolvePath(text.c_str()); r.kind == EmuPathKind::Symbol && r.end >= r.start)
      s.length = r.end - r.start + 1;
  } else {
    CBF_ErrSyntax();
  }
  if (s.length < kFdxMinLength) {
    CBF_SetParseCursor(textStart);
    CBF_ErrValueTooSmall();
  }
  return s;
}

// The channel named by an optional address (all: null) or a required one.
FdxChannel* ChannelAt(std::uint32_t offset) { return FDX_FindChannel(offset); }

std::optional<std::uint32_t> OptionalChannelArg() {
  if (g_fdx.settings.protocol & kFdxNoAddress) return std::nullopt;
  if (auto a = TERM_AddressArg(false)) return a->offset;
  return std::nullopt;
}

// The channel of a command that names one: without addresses the pseudo
// address of the direction.
FdxChannel* ChannelArg(int direction) {
  if (g_fdx.settings.protocol & kFdxNoAddress) return ChannelAt(direction == 1 ? 1 : 0);
  return ChannelAt(TERM_AddressArg(true)->offset);
}

FdxChannel& Found(FdxChannel* c) {
  if (!c) WIN_Error("##emu_nosuchfdx");
  return *c;
}

// ---- Window --------------------------------------------------------------------------------------

enum Element : int {
  kElFileCheck = 1, kElFileName, kElFileBrowse, kElBlockSize, kElPipeCheck, kElPipeName, kElPipeBrowse, kElClose,
  kElDisable, kElEnable, kElClear, kElMethod, kElAddress, kElTargetActivity, kElTargetStall, kElTargetMeter,
  kElTargetUsed, kElTargetDone, kElHostActivity, kElHostOverflow, kElHostMeter, kElHostUsed, kElHostDone,
};

const CommandEntry kLabelFile{kCmdCommand, nullptr, nullptr, "File", 0, nullptr, nullptr};
const CommandEntry kLabelPipe{kCmdCommand, nullptr, nullptr, "Pipe", 0, nullptr, nullptr};
const CommandEntry kLabelBrowse{kCmdCommand, nullptr, nullptr, "browse...", 0, nullptr, nullptr};
const CommandEntry kLabelClose{kCmdCommand, nullptr, nullptr, "CLOSE", 0, nullptr, nullptr};
const CommandEntry kLabelDisable{kCmdCommand, nullptr, nullptr, "DISableChannel", 0, nullptr, nullptr};
const CommandEntry kLabelEnable{kCmdCommand, nullptr, nullptr, "ENableChannel", 0, nullptr, nullptr};
const CommandEntry kLabelClear{kCmdCommand, nullptr, nullptr, "[:init]CLEAR", 0, nullptr, nullptr};

int PutText(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The command of a channel: name, address (left out without addresses),
// then what follows.
std::string ChannelCommand(const FdxChannel& c, const char* name, const std::string& rest = {}) {
  std::string s = std::string("FDX.") + name;
  if (!(c.protocol & kFdxNoAddress)) s += " " + AddressText(c.address);
  if (!rest.empty()) s += " " + rest;
  return s;
}

std::string History(const std::array<char, kFdxHistory>& h) { return std::string(h.begin(), h.end()); }

// The fill meter of the target side: (bytes + packets) * 200 / size, at
// least 1 when not empty, 199 when not full but rounding to 200.
int Fill(std::uint64_t used, std::uint64_t size) {
  if (used == 0 || size == 0) return 0;
  std::uint64_t v = used * 200 / size;
  if (v == 0) v = 1;
  if (v >= 200 && used < size) v = 199;
  return static_cast<int>(std::min<std::uint64_t>(v, 200));
}

int ChannelValue(const ElementEntry& e, ElementValueArgs& args) {
  const FdxChannel* c = static_cast<const FdxChannel*>(e.state);
  if (!c) return 0;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (e.number) {
        case kElFileCheck: return c->file ? 1 : 0;
        case kElPipeCheck: return c->pipe >= 0 ? 1 : 0;
        case kElDisable: return c->enabled ? 0 : 1;
        case kElEnable: return c->enabled ? 1 : 0;
        default: return 0;
      }
    case ElementCall::Meter:
      if (e.number == kElTargetMeter) {
        args.first = Fill(static_cast<std::uint64_t>(c->targetBytes) + c->targetPackets, c->dataSize);
      } else {
        args.first = Fill(FDX_HeldBytes(*c) + 2ull * FDX_HeldPackets(*c), c->fifo.data.size());
      }
      args.second = args.first;
      return 1;
    case ElementCall::Text:
      switch (e.number) {
        case kElFileName: return PutText(args, c->fileName);
        case kElPipeName: return PutText(args, c->pipeName);
        case kElBlockSize: return PutText(args, Dec(c->blockSize) + ".");
        case kElMethod: return PutText(args, FDX_ProtocolName(c->protocol, false));
        case kElAddress: {
          if (c->protocol & kFdxNoAddress) return PutText(args, "");
          AddressValue end = c->address;
          end.offset += c->length ? c->length - 1 : 0;
          char range[80];
          const int n = EMU_FormatAddressRange(range, &c->address, &end);
          std::string text(range, static_cast<std::size_t>(std::max(n, 0)));
          if (const std::string name = EMU_Symbols().nearestName(c->address); !name.empty()) text += "  " + name;
          return PutText(args, text);
        }
        case kElTargetActivity: return PutText(args, History(c->history[2]));
        case kElTargetStall: return PutText(args, History(c->history[3]));
        case kElHostActivity: return PutText(args, History(c->history[0]));
        case kElHostOverflow: return PutText(args, History(c->history[1]));
        case kElTargetUsed:
          return PutText(args, Dec(c->targetBytes) + ". of " + Dec(c->dataSize) + ". (" + Dec(c->targetPackets) +
                                   ".packets)");
        case kElTargetDone:
          return PutText(args, Dec(c->targetBytesDone) + ". (" + Dec(c->targetPacketsDone) + ".packets)");
        case kElHostUsed:
          return PutText(args, Dec(FDX_HeldBytes(*c)) + ". of " + Dec(c->fifo.data.size()) + ". (" +
                                   Dec(FDX_HeldPackets(*c)) + ".packets)");
        case kElHostDone: return PutText(args, Dec(c->bytesDone) + ". (" + Dec(c->packetsDone) + ".packets)");
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      if (!args.command) return 0;
      const char* fileCmd = c->direction ? "READ" : "WRITE";
      const char* pipeCmd = c->direction ? "PIPEREAD" : "PIPEWRITE";
      const std::string block = Dec(c->blockSize) + ".";
      switch (e.number) {
        case kElFileName:
        case kElFileBrowse:
          *args.command = ChannelCommand(*c, fileCmd, Quoted(args.text ? args.text : "") + " " + block);
          return 1;
        case kElPipeName:
        case kElPipeBrowse:
          *args.command = ChannelCommand(*c, pipeCmd, Quoted(args.text ? args.text : "") + " " + block);
          return 1;
        case kElBlockSize:
          if (c->fileName.empty()) return 0;
          *args.command = ChannelCommand(*c, fileCmd, Quoted(c->fileName) + " " + (args.text ? args.text : ""));
          return 1;
        case kElClose: *args.command = ChannelCommand(*c, "CLOSE"); return 1;
        case kElDisable: *args.command = ChannelCommand(*c, "DISC"); return 1;
        case kElEnable: *args.command = ChannelCommand(*c, "ENC"); return 1;
        case kElClear: *args.command = ChannelCommand(*c, "CLEAR"); return 1;
        default: return 0;
      }
    }
  }
  return 0;
}

void AddElement(FdxChannel& c, int kind, int number, const CommandEntry* label, const char* text, int row, int column,
                int width, std::uint32_t valueWord = 0) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  // The ends are places in the window: the end column is exclusive, the
  // end row the element's last row.
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.endRow = static_cast<std::int16_t>(row);
  e.entry = label;
  e.text = text;
  e.value = number ? &ChannelValue : nullptr;
  e.valueWord = valueWord;
  e.state = &c;
  c.elements.push_back(e);
}

void BuildElements(FdxChannel& c) {
  constexpr int kCheck = 1, kRadio = 2, kButton = 3, kFrame = 4, kField = 5, kText = 11, kStatic = 0, kMeter = 18;
  c.elements.clear();
  AddElement(c, kFrame, 0, nullptr, "File / Pipe", 0, 0, 70);
  c.elements.back().endRow = 3;
  AddElement(c, kCheck, kElFileCheck, &kLabelFile, nullptr, 1, 1, 6);
  AddElement(c, kField, kElFileName, nullptr, nullptr, 1, 8, 40, kPathMax);
  AddElement(c, kButton, kElFileBrowse, &kLabelBrowse, nullptr, 1, 49, 10);
  AddElement(c, kField, kElBlockSize, nullptr, nullptr, 1, 60, 9, 16);
  AddElement(c, kCheck, kElPipeCheck, &kLabelPipe, nullptr, 2, 1, 6);
  AddElement(c, kField, kElPipeName, nullptr, nullptr, 2, 8, 40, kPipePathMax);
  AddElement(c, kButton, kElPipeBrowse, &kLabelBrowse, nullptr, 2, 49, 10);
  AddElement(c, kButton, kElClose, &kLabelClose, nullptr, 2, 60, 9);
  AddElement(c, kStatic, 0, nullptr, "   state", 4, 0, 10);
  AddElement(c, kRadio, kElDisable, &kLabelDisable, nullptr, 4, 10, 18);
  AddElement(c, kRadio, kElEnable, &kLabelEnable, nullptr, 4, 29, 18);
  AddElement(c, kStatic, 0, nullptr, " commands", 5, 0, 10);
  AddElement(c, kButton, kElClear, &kLabelClear, nullptr, 5, 10, 10);
  AddElement(c, kStatic, 0, nullptr, " method", 6, 0, 10);
  AddElement(c, kText, kElMethod, nullptr, nullptr, 6, 10, 20, 20);
  AddElement(c, kStatic, 0, nullptr, " address", 7, 0, 10);
  AddElement(c, kText, kElAddress, nullptr, nullptr, 7, 10, 60, 60);
  AddElement(c, kStatic, 0, nullptr, "\t  targetfifo       used                  done", 8, 0, 70);
  AddElement(c, kText, kElTargetActivity, nullptr, nullptr, 9, 0, 21, kFdxHistory);
  AddElement(c, kText, kElTargetStall, nullptr, nullptr, 10, 0, 21, kFdxHistory);
  AddElement(c, kMeter, kElTargetMeter, nullptr, nullptr, 9, 22, 10);
  AddElement(c, kText, kElTargetUsed, nullptr, nullptr, 9, 33, 38, 40);
  AddElement(c, kText, kElTargetDone, nullptr, nullptr, 10, 33, 38, 40);
  AddElement(c, kStatic, 0, nullptr, "\t  hostfifo         used                  done", 11, 0, 70);
  AddElement(c, kText, kElHostActivity, nullptr, nullptr, 12, 0, 21, kFdxHistory);
  AddElement(c, kText, kElHostOverflow, nullptr, nullptr, 13, 0, 21, kFdxHistory);
  AddElement(c, kMeter, kElHostMeter, nullptr, nullptr, 12, 22, 10);
  AddElement(c, kText, kElHostUsed, nullptr, nullptr, 12, 33, 38, 40);
  AddElement(c, kText, kElHostDone, nullptr, nullptr, 13, 33, 38, 40);
  c.elements.push_back(ElementEntry{});
}

int DrawChannel(WindowRecord& window) {
  FdxChannel* c = FDX_Slot(window.PrivateAs<FdxWindowData>().slot);
  if (c) c->redraw = false;
  return WIN_RefreshContent(window);
}

// The periodic handler: files and pipes move, the histories shift, and a
// changed channel is drawn again.
void ChannelTimer(WindowRecord& window) {
  FdxChannel* c = FDX_Slot(window.PrivateAs<FdxWindowData>().slot);
  if (!c) return;
  FDX_ServeFiles(*c);
  FDX_ShiftHistories(*c, OS_GetTimeMs());
  if (c->redraw) window.redraw |= kRedrawFull;
}

void CloseWindow(WindowRecord& window) {
  const int slot = window.PrivateAs<FdxWindowData>().slot;
  if (FdxChannel* c = FDX_Slot(slot)) {
    c->window = nullptr;
    FDX_CloseChannel(*c);
  }
}

void ShowState() { WIN_StateMessage("protocol: " + FDX_ProtocolName(g_fdx.settings.protocol, true)); }

// ---- Setting commands -------------------------------------------------------------------------

int SetProtocol(std::uintptr_t value) {
  FdxSettings& s = g_fdx.settings;
  std::optional<AddressValue> pc;
  if (value == kFdxBufferC) pc = TERM_AddressArg(false);
  CBF_EndOfArgs();
  s.protocol = static_cast<std::uint32_t>(value);
  s.hasPc = pc.has_value();
  s.pc = pc ? pc->offset : 0;
  return 1;
}

CommandEntry g_protocolTable[] = {
    {kCmdKeyword, "BE", "BUFFERE", " BufferE ", kFdxBufferE, &SetProtocol, "emu:fdx.method"},
    {kCmdKeyword, "BC", "BUFFERC", " BufferC ", kFdxBufferC, &SetProtocol, "emu:fdx.method"},
    {kCmdKeyword, "BS", "BUFFERS", " BufferS ", kFdxBufferS, &SetProtocol, "emu:fdx.method"},
    {kCmdKeyword | kCmdDisabled, "DCC", "DCC3", "  DCC3   ", kFdxDcc, &SetProtocol, "emu:fdx.method"},
    {kCmdKeyword | kCmdDisabled, "DCC3", nullptr, nullptr, kFdxDcc3, &SetProtocol, nullptr},
    {kCmdKeyword | kCmdDisabled, "DCC4D", nullptr, "  DCC4D  ", kFdxDcc4d, &SetProtocol, "emu:fdx.method"},
    {kCmdKeyword | kCmdDisabled, "DCC8", nullptr, "  DCC8   ", kFdxDcc8, &SetProtocol, nullptr},
    {kCmdKeyword | kCmdDisabled, "DCC7", nullptr, "  DCC7   ", kFdxDcc7, &SetProtocol, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

int CmdMethod(std::uintptr_t) {
  const bool onChip = (EMU_ModeFlags() & kSysOnChip) != 0;
  CBF_DisableKeyword(g_protocolTable, "DCC", !onChip);
  CBF_DisableKeyword(g_protocolTable, "DCC4D", !onChip);
  ShowState();
  const int r = KeywordOf(g_protocolTable);
  ShowState();
  return r;
}

int CmdRate(std::uintptr_t) {
  std::uint32_t rate = 0, buffer = 0;
  if (!TERM_RateArguments(kFdxFifoDefault, rate, buffer)) return 1;
  FdxSettings& s = g_fdx.settings;
  s.rate = rate;
  s.fifoSize = buffer;
  return 1;
}

// ---- Channel commands ----------------------------------------------------------------------------

int CmdOutChannel(std::uintptr_t) {
  const Structure s = StructureArg();
  CBF_EndOfArgs();
  FDX_OpenChannel(s.address, s.length, 0, true);
  return 1;
}

int CmdInChannel(std::uintptr_t) {
  const Structure s = StructureArg();
  CBF_EndOfArgs();
  FDX_OpenChannel(s.address, s.length, 1, true);
  return 1;
}

template <class Fn>
int ForChannels(Fn fn) {
  const std::optional<std::uint32_t> a = OptionalChannelArg();
  CBF_EndOfArgs();
  if (!a) {
    for (auto& s : g_fdx.slots)
      if (s) fn(*s);
    if (g_fdx.traceChannel) fn(*g_fdx.traceChannel);
    return 1;
  }
  fn(Found(ChannelAt(*a)));
  return 1;
}

int CmdDisable(std::uintptr_t) {
  return ForChannels([](FdxChannel& c) {
    c.enabled = false;
    c.redraw = true;
  });
}
int CmdEnable(std::uintptr_t) {
  return ForChannels([](FdxChannel& c) {
    c.enabled = true;
    c.redraw = true;
  });
}
int CmdClear(std::uintptr_t) { return ForChannels([](FdxChannel& c) { FDX_ClearChannel(c); }); }
int CmdClose(std::uintptr_t) { return ForChannels([](FdxChannel& c) { FDX_CloseFiles(c); }); }

// The channel of OUT: with addresses, the first value is its address.
int CmdOut(std::uintptr_t) {
  FdxChannel* c = ChannelArg(1);
  const int n = CBF_ParseDataValueList(0, c ? &c->address : nullptr);
  CBF_EndOfArgs();
  FdxChannel& ch = Found(c);
  if (ch.direction != 1 || ch.file || ch.pipe >= 0) WIN_Error("##emu_nosuchfdx");
  const DataValueList& list = CBF_DataValueList();
  const std::uint32_t length = static_cast<std::uint32_t>(std::clamp(n, 0, static_cast<int>(kDataValueMax)));
  if (!FDX_FifoPut(ch.fifo, list.data, length)) WIN_Error("#emu_fdxoverflow");
  ch.bytesDone += length;
  ++ch.packetsDone;
  ch.redraw = true;
  FDX_Exchange(&ch, kOutMs);
  return 1;
}

std::uint32_t BlockArg() {
  if (CBF_ValueArg(" <block> ") == static_cast<int>(kParEmpty)) return 1;
  const std::uint64_t v = CBF_ArgResult().value;
  if (v < 1) CBF_ErrValueTooSmall();
  if (v > kBlockMax) CBF_ErrValueTooLarge();
  return static_cast<std::uint32_t>(v);
}

// READ, WRITE, PIPEREAD, PIPEWRITE: value bit 0 pipe, bit 1 write.
int CmdAttach(std::uintptr_t value) {
  const bool pipe = (value & 1) != 0;
  const int direction = (value & 2) ? 0 : 1;
  FdxChannel* c = ChannelArg(direction);
  char path[kPathBuffer] = {};
  std::string name;
  if (pipe) {
    CBF_QuotedWordArg(" <pipe> ", kCbfWordRequired | static_cast<int>(kPipePathMax), nullptr);
    name = CBF_KeywordBuffer();
  } else {
    CBF_FileArg(path, 0);
    name = path;
  }
  const std::uint32_t block = BlockArg();
  CBF_EndOfArgs();
  FdxChannel& ch = Found(c);
  if (ch.direction != direction) WIN_Error("##emu_nosuchfdx");
  FDX_CloseFiles(ch);
  const std::uint32_t mode = direction ? kFileRead : (kFileWrite | kFileCreate | kFileStartEmpty);
  if (pipe) {
    const int h = FILE_HostOpen(name.c_str(), direction ? kFileRead : kFileWrite);
    if (h < 0) WIN_Error(FILE_LastErrorKey());
    ch.pipe = h;
    ch.pipeName = name;
  } else {
    BufferedFile* f = FILE_Open(name.c_str(), mode);
    if (!f) WIN_Error(FILE_LastErrorKey());
    ch.file = f;
    ch.fileName = name;
  }
  ch.blockSize = block;
  ch.redraw = true;
  return 1;
}

// The trace method's rows until it registers them.
CommandEntry g_noTraceRows[] = {
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
void (*g_decodeTrace)() = nullptr;

// Positions of the trace method's rows in the group table.
constexpr std::size_t kRowState = 0, kRowTraceMethod = 1;

}  // namespace

CommandEntry FDX_CommandTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, nullptr, "emu:fdx.state"},
    // The trace method switch: allowed only when the group is reached
    // through "Trace" (then it stands before the protocol METHOD).
    {kCmdSubCommand | kCmdDisabled, "METHOD", nullptr, " METHOD  ", 0, nullptr, "emu:t.method"},
    {kCmdSubCommand, "OC", "OUTCHANNEL", "OutChannel", 0, &CmdOutChannel, "emu:fdx.outchannel"},
    {kCmdSubCommand, "IC", "INCHANNEL", "InChannel", 0, &CmdInChannel, "emu:fdx.inchannel"},
    {kCmdSubCommand, "METHOD", nullptr, " METHOD  ", 0, &CmdMethod, "emu:fdx.method"},
    {kCmdSubCommand, "R", "RATE", "  Rate   ", 0, &CmdRate, "emu:fdx.rate"},
    {kCmdSubCommand, "DISC", "DISABLECHANNEL", "DISableChannel", 0, &CmdDisable, "emu:fdx.disablechannel"},
    {kCmdSubCommand, "ENC", "ENABLECHANNEL", "ENableChannel", 0, &CmdEnable, "emu:fdx.enablechannel"},
    {kCmdSubCommand, "CLEAR", nullptr, "  CLEAR  ", 0, &CmdClear, "emu:fdx.clear"},
    {kCmdSubCommand, "O", "OUT", "   Out   ", 0, &CmdOut, "emu:fdx.out"},
    {kCmdSubCommand, "READ", nullptr, "  READ   ", 0, &CmdAttach, "emu:fdx.read"},
    {kCmdSubCommand, "WRITE", nullptr, "  WRITE  ", 2, &CmdAttach, "emu:fdx.write"},
    {kCmdSubCommand, "PREAD", "PIPEREAD", "  PREAD  ", 1, &CmdAttach, "emu:fdx.piperead"},
    {kCmdSubCommand, "PWRITE", "PIPEWRITE", " PWRITE  ", 3, &CmdAttach, "emu:fdx.pipewrite"},
    {kCmdSubCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &CmdClose, "emu:fdx.close"},
    {kCmdNested, nullptr, nullptr, "  trace  ", CBF_TableValue(g_noTraceRows), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void FDX_RegisterTraceRows(const FdxTraceRows& rows) {
  FDX_CommandTable[kRowState].handler = rows.stateWindow;
  FDX_CommandTable[kRowTraceMethod].handler = rows.methodCommand;
  CommandEntry& nested = FDX_CommandTable[std::size(FDX_CommandTable) - 2];
  nested.value = CBF_TableValue(rows.rows ? rows.rows : g_noTraceRows);
  g_decodeTrace = rows.decode;
}

void FDX_DecodeNewTrace() {
  if (g_decodeTrace) g_decodeTrace();
}

int FDX_Command(std::uintptr_t table) { return CBF_SubCommand(table); }

// ---- Channels ------------------------------------------------------------------------------------

FdxSettings& FDX_Settings() { return g_fdx.settings; }

std::string FDX_ProtocolName(std::uint32_t protocol, bool withPc) {
  switch (protocol) {
    case kFdxBufferE: return "BUFFERE";
    case kFdxBufferC: {
      if (!withPc) return "BufferC";
      char pc[24];
      std::snprintf(pc, sizeof pc, "0x%X", static_cast<unsigned>(g_fdx.settings.pc));
      return std::string("BUFFERC(PC=") + pc + ")";
    }
    case kFdxBufferS: return withPc ? "BUFFERS" : "BufferS";
    case kFdxDcc:
    case kFdxDcc3: return "DCC3";
    case kFdxDcc4d: return "DCC4D";
    case kFdxDcc8: return "DCC8";
    case kFdxDcc7: return "DCC7";
    default: return "SPECIAL";
  }
}

FdxChannel* FDX_Slot(int slot) {
  if (slot < 0 || slot >= kFdxChannels) return nullptr;
  return g_fdx.slots[static_cast<std::size_t>(slot)].get();
}
FdxChannel* FDX_TraceChannel() { return g_fdx.traceChannel.get(); }
int FDX_OpenCount() { return g_fdx.openCount; }

FdxChannel* FDX_FindChannel(std::uint32_t offset) {
  for (auto& s : g_fdx.slots)
    if (s && s->address.offset == offset) return s.get();
  if (g_fdx.traceChannel && g_fdx.traceChannel->address.offset == offset) return g_fdx.traceChannel.get();
  return nullptr;
}

bool FDX_ServeStop();

FdxChannel& FDX_OpenChannel(const AddressValue& address, std::uint32_t length, int direction, bool withWindow,
                            const char* windowName) {
  const FdxSettings& s = g_fdx.settings;
  const std::uint32_t protocol = s.protocol;
  if (!withWindow) FDX_FreeTraceChannel();
  AddressValue a = address;
  if (protocol & kFdxNoAddress) {
    if ((direction ? g_fdx.inputs : g_fdx.outputs) > 0) WIN_Error("#emu_tmterms");
    a = {static_cast<std::uint32_t>(direction ? 1 : 0), kPseudoAccess};
    length = 0;
  }
  if (FDX_FindChannel(a.offset)) WIN_Error("#emu_termexist");
  int slot = -1;
  if (withWindow) {
    for (int i = 0; i < kFdxChannels && slot < 0; ++i)
      if (!g_fdx.slots[static_cast<std::size_t>(i)]) slot = i;
    if (slot < 0) WIN_Error("#emu_tmterms");
  }

  auto c = std::make_unique<FdxChannel>();
  c->direction = direction;
  c->slot = slot;
  c->rate = s.rate;
  c->protocol = protocol;
  c->pc = s.pc;
  c->hasPc = s.hasPc;
  c->address = a;
  if (!(protocol & kFdxNoAddress)) EMU_ResolveDataAccess(&c->address);
  c->length = length;
  c->dataSize = length ? length - 8 * c->width : 0;
  const std::uint32_t sys = EMU_ModeFlags();
  const bool hardwareBuffers = (sys & kSysDebugChannel) && !EMU_TerminalPolling();
  FdxTransport t = FdxTransport::Memory;
  if (protocol & kFdxChannelFamily) t = hardwareBuffers ? FdxTransport::Buffered : FdxTransport::Channel;
  if (hardwareBuffers && !EMU_SystemConfig().triState) t = FdxTransport::Buffered;
  if (protocol & (kFdxCType | kFdxSType)) t = FdxTransport::Memory;
  c->transport = t;
  c->mayWriteEnable = (protocol & (kFdxCType | kFdxSType)) ||
                      (!(protocol & kFdxChannelFamily) &&
                       (EMU_SystemConfig().memAccess != kMemAccessDenied || (sys & kSysChannelFamily)));
  c->fifo.data.assign(s.fifoSize, 0);
  c->boxSize = std::min(s.fifoSize, kFdxBoxFifoMax);
  c->boxFree = static_cast<std::int64_t>(c->boxSize) - 4100;
  c->mirror.assign(c->dataSize, 0);
  for (auto& h : c->history) h.fill(' ');
  if (t == FdxTransport::Buffered) {
    std::uint8_t handle = 0;
    const int st = EMU_FdxChannelMessage(&c->address, static_cast<std::uint8_t>(direction), protocol, c->dataSize,
                                         c->boxSize, 1, &handle);
    if (st != 1) {
      EMU_ReportError(st);
      EMU_RaiseLastError();
    }
    c->handle = handle;
  }
  FdxChannel* made = c.get();
  if (withWindow) {
    g_fdx.slots[static_cast<std::size_t>(slot)] = std::move(c);
    ++g_fdx.openCount;
  } else {
    g_fdx.traceChannel = std::move(c);
  }
  ++(direction ? g_fdx.inputs : g_fdx.outputs);
  g_fdx.stopService = (protocol & kFdxCType) != 0;
  FDX_ClearChannel(*made);
  if (withWindow) {
    BuildElements(*made);
    WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, sizeof(FdxWindowData));
    if (w) {
      w->PrivateAs<FdxWindowData>().slot = slot;
      w->draw = &DrawChannel;
      w->update = &ChannelTimer;
      w->close = &CloseWindow;
      w->geometry.elements = made->elements.data();
      w->geometry.elementMask = 1;
      if (windowName) w->name = windowName;
      WIN_LayoutHeight(*w);
      w->requestedWidth = w->contentWidth;
      w->requestedHeight = w->contentHeight;
      made->window = w;
      WIN_Open();
    }
  }
  if (SYS_FindIdle(&FDX_IdleHandler) < 0) SYS_AddIdle(&FDX_IdleHandler);
  EMU_RegisterStopService(&FDX_ServeStop, nullptr);
  FDX_IdleHandler(1);
  if (sys & kSysSimulator) {
    SIMUL_AddHostChannelSource(&FDX_WatchRanges);
    SIMUL_RebuildCallbackTables();
  }
  return *made;
}

void FDX_ClearChannel(FdxChannel& c) {
  c.nextShift = OS_GetTimeMs() + 500;
  for (auto& h : c.history) h.fill(' ');
  c.bytesDone = c.packetsDone = 0;
  c.targetBytes = c.targetPackets = 0;
  c.targetBytesDone = c.targetPacketsDone = 0;
  c.fifo.bytes = c.fifo.packets = 0;
  c.fifo.readOffset = c.fifo.writeOffset = 0;
  c.fifo.overflow = c.fifo.readActivity = false;
  c.stall = c.targetActivity = false;
  c.redraw = true;
  if (c.transport == FdxTransport::Buffered) {
    std::uint8_t handle = c.handle;
    EMU_FdxChannelMessage(&c.address, static_cast<std::uint8_t>(c.direction), c.protocol, 0, 0, 3, &handle);
  }
}

void FDX_CloseFiles(FdxChannel& c) {
  if (c.file) FILE_Close(c.file);
  c.file = nullptr;
  if (c.pipe >= 0) FILE_HostClose(c.pipe);
  c.pipe = -1;
  c.waiting.clear();
  c.redraw = true;
}

void FDX_CloseChannel(FdxChannel& c) {
  FDX_CloseFiles(c);
  if (c.transport == FdxTransport::Buffered) {
    std::uint8_t handle = c.handle;
    EMU_FdxChannelMessage(&c.address, static_cast<std::uint8_t>(c.direction), c.protocol, 0, 0, 2, &handle);
  }
  --(c.direction ? g_fdx.inputs : g_fdx.outputs);
  if (c.slot < 0) {
    if (g_fdx.traceChannel.get() == &c) g_fdx.traceChannel.reset();
  } else {
    g_fdx.slots[static_cast<std::size_t>(c.slot)].reset();
    --g_fdx.openCount;
  }
  if (EMU_ModeFlags() & kSysSimulator) SIMUL_RebuildCallbackTables();
}

void FDX_FreeTraceChannel() {
  if (g_fdx.traceChannel) FDX_CloseChannel(*g_fdx.traceChannel);
}

void FDX_CloseAll() {
  for (auto& s : g_fdx.slots) {
    if (!s) continue;
    if (s->window) {
      WIN_Close(*s->window);
    } else {
      FDX_CloseChannel(*s);
    }
  }
  FDX_FreeTraceChannel();
}

bool FDX_StopServiceFlag() { return g_fdx.stopService; }

bool FDX_ServeStop() {
  if (!g_fdx.stopService) return false;
  EMU_ReadRegisters();
  return FDX_ServiceAtStop();
}

// ---- Remote API -------------------------------------------------------------------------------------

namespace {

bool Pseudo() { return (g_fdx.settings.protocol & kFdxNoAddress) != 0; }

// The symbol of a remote name: a data object, else none.
std::optional<EmuPathTarget> DataSymbol(const char* name) {
  const EmuPathTarget r = EMU_Symbols().resolvePath(name);
  if (r.kind != EmuPathKind::Symbol || r.end < r.start || r.scope || r.function || r.inRegister) return std::nullopt;
  return r;
}

// Runs an operation that may raise; false when it did.
template <class Fn>
bool Guarded(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const TrapJump&) {
    return false;
  }
}

}  // namespace

void FDX_ReorderElements(std::uint8_t* bytes, std::uint32_t n, std::uint32_t element, bool littleEndianTarget) {
  const std::uint32_t width = element & 0xF;
  const bool bigElements = (element & 0x80) != 0;
  if (bigElements != !littleEndianTarget && (width == 2 || width == 3 || width == 4 || width == 8)) {
    for (std::uint32_t at = 0; at + width <= n; at += width) std::reverse(bytes + at, bytes + at + width);
  }
}

int FDX_RemoteOpen(const char* name, const char* mode) {
  std::string m = mode ? mode : "";
  std::transform(m.begin(), m.end(), m.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  const int direction = (m == "W" || m == "WRITE") ? 1 : 0;
  // The streaming analyzer's channels are not part of this build.
  if (std::strncmp(name, kWexlantorPrefix, std::strlen(kWexlantorPrefix)) == 0) return -1;
  if (Pseudo()) {
    const std::uint32_t offset = direction ? 1 : 0;
    if (!FDX_FindChannel(offset) &&
        !Guarded([&] { FDX_OpenChannel(AddressValue{}, 0, direction, true, "FDX Channel"); }))
      return -1;
    return static_cast<int>(offset);
  }
  const std::optional<EmuPathTarget> r = DataSymbol(name);
  if (!r) return -1;
  if (!FDX_FindChannel(r->start)) {
    const AddressValue a{r->start, r->access};
    Guarded([&] { FDX_OpenChannel(a, r->end - r->start + 1, direction, true, "FDX Channel"); });
  }
  FdxChannel* c = FDX_FindChannel(r->start);
  return c && c->direction == direction && c->slot >= 0 ? static_cast<int>(r->start) : -1;
}

int FDX_RemoteFind(const char* name) {
  if (Pseudo()) return FDX_FindChannel(1) ? 1 : -1;
  const std::optional<EmuPathTarget> r = DataSymbol(name);
  if (!r) return -1;
  FdxChannel* c = FDX_FindChannel(r->start);
  return c && c->slot >= 0 ? static_cast<int>(r->start) : -1;
}

int FDX_RemoteClose(std::uint32_t handle) {
  if (Pseudo()) handle = handle == 0 ? 0 : 1;
  FdxChannel* c = FDX_FindChannel(handle);
  if (!c || !c->window) return 1;
  WIN_Close(*c->window);
  return 0;
}

int FDX_RemoteSend(std::uint32_t handle, const std::uint8_t* bytes, std::uint32_t element, std::uint32_t n,
                   bool noWait) {
  if (Pseudo()) handle = 1;
  FdxChannel* c = FDX_FindChannel(handle);
  if (!c || c->direction != 1 || c->file || c->pipe >= 0 || n >= 0xFFFF) return -1;
  std::vector<std::uint8_t> data(bytes, bytes + n);
  FDX_ReorderElements(data.data(), n, element, EMU_IsLittleEndian() != 0);
  if (!FDX_FifoPut(c->fifo, data.data(), n)) {
    c->fifo.overflow = false;
    if (noWait) return 0;
    FDX_Exchange(c, c->waitMs);
    if (!FDX_FifoPut(c->fifo, data.data(), n)) return 0;
  }
  c->bytesDone += n;
  ++c->packetsDone;
  c->redraw = true;
  if (c->fifo.bytes > kRemoteFlushBytes) FDX_Exchange(c, 0);
  return static_cast<int>(n);
}

int FDX_RemoteReceive(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t element, std::uint32_t max,
                      bool noWait) {
  if (Pseudo()) handle = 0;
  FdxChannel* c = FDX_FindChannel(handle);
  if (!c || c->direction != 0 || c->file || c->pipe >= 0) return -1;
  if (FDX_FifoPeek(c->fifo) < 0) FDX_Exchange(c, noWait ? 0 : c->waitMs);
  if (FDX_FifoPeek(c->fifo) < 0) return 0;
  const int n = std::min<int>(FDX_FifoTake(c->fifo, buffer, max), static_cast<int>(max));
  c->fifo.readActivity = true;
  c->bytesDone += static_cast<std::uint32_t>(n);
  ++c->packetsDone;
  c->redraw = true;
  FDX_ReorderElements(buffer, static_cast<std::uint32_t>(n), element, EMU_IsLittleEndian() != 0);
  return n;
}

// ---- Script function ------------------------------------------------------------------------------------

void FDX_FnInString(void* result, const void* const* args) {
  ParAddress a;
  PAR_ReadAdr(args[0], a);
  FdxChannel* c = FDX_FindChannel(static_cast<std::uint32_t>(a.offset));
  if (!c || c->direction != 0 || c->file || c->pipe >= 0 || !CBF_Executing()) {
    ZevResultText(result, std::string());
    return;
  }
  if (FDX_FifoPeek(c->fifo) < 0) FDX_Exchange(c, kInStringMs);
  std::uint8_t bytes[kInStringMax];
  const int n = FDX_FifoTake(c->fifo, bytes, kInStringMax);
  if (n < 0) {
    ZevResultText(result, std::string());
    return;
  }
  c->fifo.readActivity = true;
  c->bytesDone += static_cast<std::uint32_t>(n);
  ++c->packetsDone;
  c->redraw = true;
  ZevResultText(result, std::string(reinterpret_cast<const char*>(bytes),
                                    static_cast<std::size_t>(std::min<int>(n, kInStringMax))));
}
