// The dialog side of dump windows: "Set here ..." and "Modify here ...",
// the Data.dump dialog, the DIALOG header row, the selection status text and
// the address fields of dialogs.  None of them writes to the target: they
// build command lines and run them, or leave them for the user to edit.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "symbols/emusym.h"
#include "emu/emuvalue.h"
#include "views/datamem.h"
#include "views/apu.h"
#include "views/dataset.h"
#include "views/dump.h"
#include "views/varformat.h"
#include "tools/hist.h"
#include "trace/group.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::size_t kSetCommandMax = 4200;
constexpr int kValueColumnLimit = 4076;
constexpr std::uint32_t kDumpDialogId = 0x44554D01u;

struct DialogState {
  DumpDialogState dump;
  std::vector<ElementEntry> elements;  // the dialog's list; its entries point at dump
  std::vector<ElementEntry> modifyElements;  // the Modify Memory dialog's list
  // The proposal lists of the address fields, as their elements show them.
  std::string proposals;
  std::string modifyProposals;
};
DialogState g_dialog;
void DialogReset() { g_dialog = DialogState{}; }
KvnResetRegistration g_dialogReset(DialogReset);

std::string AddressText(const AddressValue& a) {
  char text[64];
  return std::string(text, static_cast<std::size_t>(EMU_FormatAddress(text, &a)));
}

const char* WidthKeyword(int width) {
  switch (width) {
    case 2: return " %WORD";
    case 3: return " %TBYTE";
    case 4: return " %LONG";
    case 6: return " %TWORD";
    case 8: return " %QUAD";
    default: return "";
  }
}

}  // namespace

std::string DATA_BuildSetCommand(const AddressValue& selected, const AddressValue* rangeEnd, int unitWidth,
                                 bool hexArea, int byteOrder, int numberFormat, int cellWidth, int byteCount,
                                 bool modify, int* cursor, bool apu) {
  std::string out;
  if (cursor) *cursor = -1;
  const auto read = [&](std::uint32_t count, int width, std::uint8_t* data) {
    return apu ? APU_CallbackRequest(selected, count, 0, data) : EMU_ReadMemoryWidth(&selected, count, width, data);
  };
  if (apu) {
    out = rangeEnd ? APU_FormatRange(selected, *rangeEnd) : APU_FormatAddress(selected);
  } else if (rangeEnd) {
    char text[96];
    out.assign(text, static_cast<std::size_t>(EMU_FormatAddressRange(text, &selected, rangeEnd)));
  } else {
    out = AddressText(selected);
  }
  const int width = std::clamp(unitWidth, 1, 8);
  const int little = byteOrder < 0 ? EMU_IsLittleEndian() : byteOrder;
  if (hexArea) {
    out += little ? " %LE" : " %BE";
    out += WidthKeyword(width);
    out += ' ';
    if (modify) {
      const int column = static_cast<int>(out.size()) + 4;  // behind "D.S "
      const int groups = std::min(std::max(byteCount / width, 1),
                                  std::max((kValueColumnLimit - column) / (4 * width), 0));
      const int bytes = std::min(groups * width, 16 * 8);
      std::uint8_t data[16 * 8] = {};
      if (groups > 0 && read(static_cast<std::uint32_t>(bytes), width, data) == 1) {
        for (int g = 0; g < groups && out.size() < kSetCommandMax - 32; ++g) {
          const std::uint64_t v = EMU_DecodeTargetValue(data + g * width, width, little);
          char text[32];
          if (numberFormat == 0) {
            out += "0x";
            for (int i = width - 1; i >= 0; --i) out.append(FMT_HexPair(static_cast<std::uint8_t>(v >> (8 * i))), 2);
            out += ' ';
          } else {
            std::int64_t value = static_cast<std::int64_t>(v);
            if (numberFormat == 2 && width < 8) {
              const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
              value = static_cast<std::int64_t>((v ^ sign) - sign);
            }
            const int n = numberFormat == 2
                              ? FMT_SignedDecWide(text, value)
                              : FMT_DecWide(text, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
            out.append(text, static_cast<std::size_t>(n));
            out += ". ";
          }
        }
      }
    }
    (void)cellWidth;
    return out;
  }
  out += ' ';
  if (!modify) {
    out += "\"\" ";
    return out;
  }
  out += '"';
  if (cursor) *cursor = static_cast<int>(out.size());
  const int column = static_cast<int>(out.size()) + 4;
  const int room = std::max(kValueColumnLimit - column, 0);
  const int count = std::min(std::max(byteCount, 1), std::min(room, 4096));
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (count > 0 && read(static_cast<std::uint32_t>(count), 1, reinterpret_cast<std::uint8_t*>(bytes.data())) == 1) {
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 32 || b > 126 || b == '"') break;
      out += c;
    }
  }
  out += "\" ";
  return out;
}

int DATA_SetHereMenu(std::uintptr_t value) {
  WindowRecord* w = WIN_LastEventWindow();
  if (!w || w->draw != &DATA_DrawDumpWindow) w = WIN_Current();
  if (!w || w->draw != &DATA_DrawDumpWindow) return 0;
  DumpWindowData& d = DATA_DumpData(*w);
  if (d.selState == 0) return 0;
  const AddressValue start{std::min(d.selAnchor, d.selAddress), d.start.access};
  const std::uint32_t unit = static_cast<std::uint32_t>(std::max(d.selUnit, 1));
  const std::uint32_t last = std::max(d.selAnchor, d.selAddress) + unit - 1;
  const AddressValue end{last, d.start.access};
  const bool range = d.selState >= 2;
  const int count = range ? static_cast<int>(std::min<std::uint32_t>(last - start.offset + 1, 4096)) : static_cast<int>(unit);
  int cursor = -1;
  const std::string argument = DATA_BuildSetCommand(start, range ? &end : nullptr, static_cast<int>(unit), d.selHex != 0,
                                                    d.byteOrder, d.numberFormat, d.cellWidth, count, value == 1,
                                                    &cursor, d.mode == 2);
  return CBF_ExecuteIn(d.mode == 2 ? "APU.D.S " : "D.S ", argument.c_str(), cursor);
}

CommandEntry DATA_DumpWindowMenu[] = {
    {kPopupItem, nullptr, nullptr, "Set here ...", 0, &DATA_SetHereMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "Modify here ...", 1, &DATA_SetHereMenu, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Selection status text --------------------------------------------------------------------

void DATA_DumpSelectionText(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  if (d.selState == 0) return;
  const AddressValue start{std::min(d.selAnchor, d.selAddress), d.start.access};
  if (d.mode == 2) {
    // APU addresses in APU units, the symbol through the APU's address map.
    const AddressValue end{std::max(d.selAnchor, d.selAddress) + static_cast<std::uint32_t>(std::max(d.selUnit, 1)) - 1,
                           d.start.access};
    WIN_PutString((d.selState >= 2 ? APU_FormatRange(start, end) : APU_FormatAddress(start)).c_str());
    const std::string symbol = APU_SymbolText(start, 200);
    if (!symbol.empty()) WIN_PutString(("  " + symbol).c_str());
    return;
  }
  if (d.selState >= 2) {
    const AddressValue end{std::max(d.selAnchor, d.selAddress) + static_cast<std::uint32_t>(std::max(d.selUnit, 1)) - 1,
                           d.start.access};
    EMU_PrintAddressRange(start, end);
  } else {
    EMU_PrintAddress(start);
  }
  char symbol[256];
  const int n = SYM_CopySymbolName(symbol, start, start.offset, -1, 200);
  if (n > 0) {
    WIN_PutString("  ");
    WIN_PutText(symbol, n);
  }
}

// ---- Address fields -------------------------------------------------------------------------------

int DATA_AddressHistoryList(const std::string& text, bool hll) {
  if (hll) return 0;
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '`') quoted = !quoted;
    if (quoted) continue;
    if ((text[i] == '-' && text[i + 1] == '-') || (text[i] == '+' && text[i + 1] == '+')) return 2;
  }
  return 1;
}

namespace {

// The proposal list, entries separated by the byte 1: the selection, the
// address histories and the groups' names; a single address takes the
// selected address and the addresses typed.
std::string Proposals(bool withRange) {
  std::string out;
  const SelectedAddress& s = EMU_Selection();
  const auto add = [&](const std::string& entry) {
    if (entry.empty()) return;
    if (!out.empty()) out += '\x01';
    out += entry;
  };
  if (withRange && s.state == kSelRange) {
    char text[96];
    add(std::string(text, static_cast<std::size_t>(EMU_FormatAddressRange(text, &s.rangeStart, &s.rangeEnd))));
  }
  if (s.state != kSelNone) add(AddressText(s.address));
  std::string list;
  HIST_GetListText(kHistListAddress, list);
  add(list);
  if (!withRange) return out;
  HIST_GetListText(kHistListRange, list);
  add(list);
  std::string groups = GROUP_NameList();
  if (!groups.empty() && groups.back() == '\x01') groups.pop_back();
  add(groups);
  return out;
}

std::string FieldRequest(std::string& field, const char* request, bool withRange) {
  if (!request || request[0] == '\0') return field;
  if (request[0] == '\x01') return Proposals(withRange);
  field = request;
  return field;
}

}  // namespace

std::string DATA_AddressFieldHandler(std::string& field, const char* request) {
  return FieldRequest(field, request, true);
}

std::string DATA_AddressFieldSingle(std::string& field, const char* request) {
  return FieldRequest(field, request, false);
}

namespace {

// An address field with its proposals (an edit field with a list).
constexpr std::uint32_t kProposalFieldKind = 42;

// Takes the proposals of an address field into the list its element shows.
void ShowProposals(ElementEntry& element, std::string& list, std::string& field) {
  list = DATA_AddressFieldHandler(field, "\x01");
  element.text = list.c_str();
}

}  // namespace

// ---- The Data.dump dialog ------------------------------------------------------------------------------

DumpDialogState& DATA_DumpDialog() { return g_dialog.dump; }

std::string DATA_BuildDumpDialogCommand(const DumpDialogState& s) {
  if (s.address.empty() && !s.track) return "";
  std::string c = s.mode == 2 ? "APU.Data." : (s.hll ? "Var." : "Data.");
  c += "dump ";
  if (s.accessE) c += s.hll ? "%e " : "e:";
  if (!s.address.empty()) c += "(" + s.address + ")";
  switch (s.width) {
    case 1: c += " /Byte"; break;
    case 2: c += " /Word"; break;
    case 4: c += " /Long"; break;
    default: break;
  }
  if (!s.orient) c += " /NoOrient";
  if (!s.ascii) c += " /NoAscii";
  if (s.spotLight != VAR_SpotLightDefault()) c += s.spotLight ? " /SpotLight" : " /NoSpotLight";
  if (s.track) c += " /Track";
  if (s.flagRead) c += " /FLAG Read";
  if (s.flagWrite) c += " /FLAG Write";
  c += " /DIALOG";
  return c;
}

int DATA_DumpDialogOk(std::uintptr_t) {
  const DumpDialogState& s = g_dialog.dump;
  const std::string command = DATA_BuildDumpDialogCommand(s);
  if (command.empty()) return 0;
  const int accepted = WIN_ExecWindowCommand(command.c_str());
  if (accepted) {
    if (WindowRecord* w = WIN_FindByOwner(kDumpDialogId)) WIN_Close(*w);
  }
  return accepted;
}

int DATA_DumpDialogCancel(std::uintptr_t) {
  if (WindowRecord* w = WIN_FindByOwner(kDumpDialogId)) WIN_Close(*w);
  return 1;
}

int DATA_DumpSymbolsButton(std::uintptr_t) {
  const DumpDialogState& s = g_dialog.dump;
  if (s.mode == 2) return 0;
  const bool pattern = s.address.find_first_of("*?") != std::string::npos;
  SYM_OpenBrowse(s.hll ? 4 : 2, pattern ? s.address.c_str() : nullptr);
  return 1;
}

namespace {

// Element value handlers of the dialog.
int CheckValue(const ElementEntry& e, ElementValueArgs& args) {
  int* field = static_cast<int*>(e.state);
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return (*field == static_cast<int>(e.valueWord)) ? 1 : 0;
    case ElementCall::Command:
      // Check boxes toggle between 0 and their value; radio buttons select it.
      if (e.kind == 1) {
        *field = *field ? 0 : static_cast<int>(e.valueWord);
      } else {
        *field = static_cast<int>(e.valueWord);
      }
      return 0;
    default: return 0;
  }
}

int AddressValueFn(const ElementEntry&, ElementValueArgs& args) {
  std::string& field = g_dialog.dump.address;
  switch (args.call) {
    case ElementCall::Text: {
      const std::size_t n = std::min(field.size(), args.capacity ? args.capacity - 1 : 0);
      std::memcpy(args.buffer, field.data(), n);
      if (args.capacity) args.buffer[n] = '\0';
      return static_cast<int>(n);
    }
    case ElementCall::Command:
      if (args.text && args.text[0] == '\x01') {
        ShowProposals(g_dialog.elements.front(), g_dialog.proposals, field);
        if (WindowRecord* w = WIN_FindByOwner(kDumpDialogId)) w->redraw |= kRedrawFull;
        return 0;
      }
      DATA_AddressFieldHandler(field, args.text ? args.text : "");
      return 0;
    default: return 0;
  }
}

int ButtonFn(const ElementEntry& e, ElementValueArgs& args) {
  if (args.call == ElementCall::Command) {
    switch (e.valueWord) {
      case 0: DATA_DumpDialogOk(0); break;
      case 1: DATA_DumpDialogCancel(0); break;
      default: DATA_DumpSymbolsButton(0); break;
    }
  }
  return 0;
}

CommandEntry kLabelAddress{kCmdCommand, nullptr, nullptr, "Address / Expression", 0, nullptr, nullptr};
CommandEntry kLabelSymbols{kCmdCommand, nullptr, nullptr, "[:symbols]", 0, nullptr, nullptr};
CommandEntry kLabelHll{kCmdCommand, nullptr, nullptr, "HLL", 0, nullptr, nullptr};
CommandEntry kLabelDefault{kCmdCommand, nullptr, nullptr, "default", 0, nullptr, nullptr};
CommandEntry kLabelByte{kCmdCommand, nullptr, nullptr, "Byte", 0, nullptr, nullptr};
CommandEntry kLabelWord{kCmdCommand, nullptr, nullptr, "Word", 0, nullptr, nullptr};
CommandEntry kLabelLong{kCmdCommand, nullptr, nullptr, "Long", 0, nullptr, nullptr};
CommandEntry kLabelAccessDefault{kCmdCommand, nullptr, nullptr, "default", 0, nullptr, nullptr};
CommandEntry kLabelE{kCmdCommand, nullptr, nullptr, "E", 0, nullptr, nullptr};
CommandEntry kLabelTrack{kCmdCommand, nullptr, nullptr, "Track", 0, nullptr, nullptr};
CommandEntry kLabelOrient{kCmdCommand, nullptr, nullptr, "Orient", 0, nullptr, nullptr};
CommandEntry kLabelAscii{kCmdCommand, nullptr, nullptr, "  Ascii  ", 0, nullptr, nullptr};
CommandEntry kLabelSpot{kCmdCommand, nullptr, nullptr, "SpotLight", 0, nullptr, nullptr};
CommandEntry kLabelRead{kCmdCommand, nullptr, nullptr, "Read", 0, nullptr, nullptr};
CommandEntry kLabelWrite{kCmdCommand, nullptr, nullptr, "Write", 0, nullptr, nullptr};
CommandEntry kLabelOk{kCmdCommand, nullptr, nullptr, "Ok", 0, nullptr, nullptr};
CommandEntry kLabelCancel{kCmdCommand, nullptr, nullptr, "Cancel", 0, nullptr, nullptr};

ElementEntry Check(const CommandEntry* label, int* field, std::uint32_t value, int row, int column, int kind = 1) {
  ElementEntry e;
  e.enable = 1;
  e.endColumn = static_cast<std::int16_t>(column + 12);  // exclusive end
  e.column = static_cast<std::int16_t>(column);
  e.row = static_cast<std::int16_t>(row);
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = &CheckValue;
  e.valueWord = value;
  e.entry = label;
  e.state = field;
  return e;
}

ElementEntry Button(const CommandEntry* label, std::uint32_t which, int row, int column) {
  ElementEntry e;
  e.enable = 1;
  e.endColumn = static_cast<std::int16_t>(column + 10);  // exclusive end
  e.column = static_cast<std::int16_t>(column);
  e.row = static_cast<std::int16_t>(row);
  e.kind = 3;
  e.value = &ButtonFn;
  e.valueWord = which;
  e.entry = label;
  return e;
}

std::vector<ElementEntry>& DialogElements() {
  std::vector<ElementEntry>& list = g_dialog.elements;
  if (!list.empty()) return list;
  DumpDialogState& s = g_dialog.dump;
  ElementEntry field;
  field.enable = 1;
  field.endColumn = 40;
  field.row = 0;
  field.kind = kProposalFieldKind;
  field.value = &AddressValueFn;
  field.valueWord = 256;
  field.entry = &kLabelAddress;
  list.push_back(field);
  list.push_back(Button(&kLabelSymbols, 2, 0, 41));
  list.push_back(Check(&kLabelHll, &s.hll, 1, 0, 52));
  list.push_back(Check(&kLabelDefault, &s.width, 0, 1, 0, 2));
  list.push_back(Check(&kLabelByte, &s.width, 1, 2, 0, 2));
  list.push_back(Check(&kLabelWord, &s.width, 2, 3, 0, 2));
  list.push_back(Check(&kLabelLong, &s.width, 4, 4, 0, 2));
  list.push_back(Check(&kLabelAccessDefault, &s.accessE, 0, 1, 14, 2));
  list.push_back(Check(&kLabelE, &s.accessE, 1, 2, 14, 2));
  list.push_back(Check(&kLabelTrack, &s.track, 1, 1, 28));
  list.push_back(Check(&kLabelOrient, &s.orient, 1, 2, 28));
  list.push_back(Check(&kLabelAscii, &s.ascii, 1, 3, 28));
  list.push_back(Check(&kLabelSpot, &s.spotLight, 1, 4, 28));
  list.push_back(Check(&kLabelRead, &s.flagRead, 1, 1, 42));
  list.push_back(Check(&kLabelWrite, &s.flagWrite, 1, 2, 42));
  list.push_back(Button(&kLabelOk, 0, 6, 0));
  list.push_back(Button(&kLabelCancel, 1, 6, 42));
  list.push_back(ElementEntry{});
  return list;
}

}  // namespace

void DATA_OpenDumpDialog(int mode) {
  DumpDialogState& s = g_dialog.dump;
  const std::string keep = s.address;
  s = DumpDialogState{};
  s.address = keep;
  s.mode = mode;
  s.hll = mode == 1 ? 1 : 0;
  s.ascii = DATA_DumpDefaults().ascii;
  s.spotLight = VAR_SpotLightDefault();
  std::vector<ElementEntry>& elements = DialogElements();
  ShowProposals(elements.front(), g_dialog.proposals, s.address);
  const bool flags = (EMU_ModeFlags() & (0x40 | 0x400)) != 0;
  kLabelRead.flags = flags ? kCmdCommand : (kCmdCommand | kCmdDisabled);
  kLabelWrite.flags = kLabelRead.flags;
  kLabelSymbols.flags = mode == 2 ? (kCmdCommand | kCmdDisabled) : kCmdCommand;
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kDumpDialogId);
  if (!w) return;
  w->ownerTag = kDumpDialogId;
  w->title = "Data.dump";
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = 64;  // the rows of its controls
  w->requestedHeight = 7;
  WIN_Open();
}

// ---- The DIALOG header -------------------------------------------------------------------------------

namespace {
void Relayout(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  DATA_LayoutDumpLine(w, d.fittedWidth > 0 ? d.fittedWidth : 64);
  w.redraw |= kRedrawFull;
}
}  // namespace

bool DATA_DumpAddressField(WindowRecord& w, const char* text) {
  DumpWindowData& d = DATA_DumpData(w);
  if (!text || std::strlen(text) > 255) return false;
  const int kind = CBF_EvaluateAddressText(text, 0x8100);
  if (kind != static_cast<int>(kParAddress)) return false;
  AddressValue a = EMU_ResultAddress();
  a.access = (a.access & ~kAccessE) | (d.start.access & kAccessE);
  d.start = a;
  d.scrollOrigin = a.offset;
  d.userScrolled = 1;
  Relayout(w);
  return true;
}

void DATA_DumpHeaderWidth(WindowRecord& w, int width) {
  DumpWindowData& d = DATA_DumpData(w);
  d.groupWidth = width;
  d.savedWidth = width;
  Relayout(w);
}

void DATA_DumpHeaderHex(WindowRecord& w, bool on) {
  DumpWindowData& d = DATA_DumpData(w);
  if (on) {
    d.groupWidth = d.savedWidth ? d.savedWidth : 4;
  } else {
    d.groupWidth = 0;
    d.ascii = 1;
  }
  Relayout(w);
}

void DATA_DumpHeaderAscii(WindowRecord& w, bool on) {
  DumpWindowData& d = DATA_DumpData(w);
  if (on) {
    d.ascii = 1;
  } else {
    d.ascii = 0;
    d.groupWidth = d.savedWidth ? d.savedWidth : 4;
  }
  Relayout(w);
}

void DATA_DumpHeaderE(WindowRecord& w) {
  DumpWindowData& d = DATA_DumpData(w);
  if (d.mode == 2) return;
  d.start.access ^= kAccessE;
  Relayout(w);
}

void DATA_DumpHeaderTrack(WindowRecord& w, bool on) {
  DumpWindowData& d = DATA_DumpData(w);
  if (d.mode == 2) return;
  d.tracking = on ? 3 : 0;
  Relayout(w);
}

// ---- The Modify Memory dialog ------------------------------------------------------------------------

namespace {

enum ModifyElement : int { kModAddress = 1, kModTarget, kModData, kModTargetHll, kModWidth, kModTargetSymbols };

// Copy and Compare take a target; only Fill takes data and a width.
bool ModifyEnabled(int number) {
  const ModifyDialogState& s = DATA_ModifyDialog();
  switch (number) {
    case kModTarget: case kModTargetHll: case kModTargetSymbols: return s.operation == 3 || s.operation == 4;
    case kModData: case kModWidth: return s.operation == 0;
    default: return true;
  }
}

int ModifyCheck(const ElementEntry& e, ElementValueArgs& args) {
  if (args.call == ElementCall::State) {
    return CheckValue(e, args) | (ModifyEnabled(e.number) ? 0 : 2);
  }
  if (args.call == ElementCall::Command && !ModifyEnabled(e.number)) return 0;
  return CheckValue(e, args);
}

// The address and target fields propose the same list.
void ShowModifyProposals() {
  ModifyDialogState& s = DATA_ModifyDialog();
  g_dialog.modifyProposals = DATA_AddressFieldHandler(s.address, "\x01");
  for (ElementEntry& e : g_dialog.modifyElements)
    if (e.number == kModAddress || e.number == kModTarget) e.text = g_dialog.modifyProposals.c_str();
}

int ModifyField(const ElementEntry& e, ElementValueArgs& args) {
  ModifyDialogState& s = DATA_ModifyDialog();
  std::string& field = e.number == kModAddress ? s.address : e.number == kModTarget ? s.target : s.data;
  switch (args.call) {
    case ElementCall::Text: {
      if (!ModifyEnabled(e.number)) args.state = 3;
      const std::size_t n = std::min(field.size(), args.capacity ? args.capacity - 1 : 0);
      std::memcpy(args.buffer, field.data(), n);
      if (args.capacity) args.buffer[n] = '\0';
      return static_cast<int>(n);
    }
    case ElementCall::Command:
      if (!ModifyEnabled(e.number)) return 0;
      if (e.number == kModData) {
        field = args.text ? args.text : "";
      } else if (args.text && args.text[0] == '\x01') {
        ShowModifyProposals();
        if (WindowRecord* w = WIN_FindByOwner(kModifyDialogId)) w->redraw |= kRedrawFull;
      } else {
        DATA_AddressFieldHandler(field, args.text ? args.text : "");
      }
      return 0;
    default: return 0;
  }
}

int ModifyButton(const ElementEntry& e, ElementValueArgs& args) {
  if (args.call == ElementCall::State) return ModifyEnabled(e.number) ? 0 : 2;
  if (args.call != ElementCall::Command) return 0;
  switch (e.valueWord) {
    case 0: DATA_ModifyDialogRun(true); break;
    case 1: DATA_ModifyDialogRun(false); break;
    case 2:
      if (WindowRecord* w = WIN_FindByOwner(kModifyDialogId)) WIN_Close(*w);
      break;
    default: {
      // The symbol browser for the address (3) or the target (4) field.
      const ModifyDialogState& s = DATA_ModifyDialog();
      const std::string& text = e.valueWord == 3 ? s.address : s.target;
      const bool hll = e.valueWord == 3 ? s.hllAddress != 0 : s.hllTarget != 0;
      const bool pattern = text.find_first_of("*?") != std::string::npos;
      SYM_OpenBrowse(hll ? 4 : 2, pattern ? text.c_str() : nullptr);
      break;
    }
  }
  return 0;
}

CommandEntry kLabelTarget{kCmdCommand, nullptr, nullptr, "Target", 0, nullptr, nullptr};
CommandEntry kLabelData{kCmdCommand, nullptr, nullptr, "Data", 0, nullptr, nullptr};
CommandEntry kLabelQuad{kCmdCommand, nullptr, nullptr, "Quad", 0, nullptr, nullptr};
CommandEntry kLabelTByte{kCmdCommand, nullptr, nullptr, "TByte", 0, nullptr, nullptr};
CommandEntry kLabelTWord{kCmdCommand, nullptr, nullptr, "TWord", 0, nullptr, nullptr};
CommandEntry kLabelFill{kCmdCommand, nullptr, nullptr, "Fill", 0, nullptr, nullptr};
CommandEntry kLabelPattern{kCmdCommand, nullptr, nullptr, "Pattern", 0, nullptr, nullptr};
CommandEntry kLabelTest{kCmdCommand, nullptr, nullptr, "Test", 0, nullptr, nullptr};
CommandEntry kLabelCopy{kCmdCommand, nullptr, nullptr, "Copy", 0, nullptr, nullptr};
CommandEntry kLabelCompare{kCmdCommand, nullptr, nullptr, "Compare", 0, nullptr, nullptr};
CommandEntry kLabelSum{kCmdCommand, nullptr, nullptr, "Sum", 0, nullptr, nullptr};
CommandEntry kLabelExecute{kCmdCommand, nullptr, nullptr, "Execute", 0, nullptr, nullptr};

ElementEntry ModifyEntry(const CommandEntry* label, int kind, ElementValueFn value, std::uint32_t word, int number,
                         void* state, int row, int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.endColumn = static_cast<std::int16_t>(column + width);  // exclusive end
  e.column = static_cast<std::int16_t>(column);
  e.row = static_cast<std::int16_t>(row);
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = value;
  e.valueWord = word;
  e.entry = label;
  e.number = number;
  e.state = state;
  return e;
}

std::vector<ElementEntry>& ModifyElements() {
  std::vector<ElementEntry>& list = g_dialog.modifyElements;
  if (!list.empty()) return list;
  ModifyDialogState& s = DATA_ModifyDialog();
  list.push_back(ModifyEntry(&kLabelAddress, kProposalFieldKind, &ModifyField, 256, kModAddress, nullptr, 0, 0, 40));
  list.push_back(ModifyEntry(&kLabelSymbols, 3, &ModifyButton, 3, 0, nullptr, 0, 41, 10));
  list.push_back(ModifyEntry(&kLabelHll, 1, &ModifyCheck, 1, 0, &s.hllAddress, 0, 52, 8));
  list.push_back(ModifyEntry(&kLabelTarget, kProposalFieldKind, &ModifyField, 256, kModTarget, nullptr, 1, 0, 40));
  list.push_back(ModifyEntry(&kLabelSymbols, 3, &ModifyButton, 4, kModTargetSymbols, nullptr, 1, 41, 10));
  list.push_back(ModifyEntry(&kLabelHll, 1, &ModifyCheck, 1, kModTargetHll, &s.hllTarget, 1, 52, 8));
  list.push_back(ModifyEntry(&kLabelData, 5, &ModifyField, 256, kModData, nullptr, 2, 0, 40));
  const CommandEntry* widths[6] = {&kLabelByte, &kLabelWord, &kLabelLong, &kLabelQuad, &kLabelTByte, &kLabelTWord};
  const std::uint32_t widthValues[6] = {1, 2, 4, 8, 3, 6};
  for (int i = 0; i < 6; ++i)
    list.push_back(ModifyEntry(widths[i], 2, &ModifyCheck, widthValues[i], kModWidth, &s.width, 3, 8 * i, 8));
  const CommandEntry* operations[6] = {&kLabelFill, &kLabelPattern, &kLabelTest,
                                       &kLabelCopy, &kLabelCompare, &kLabelSum};
  for (int i = 0; i < 6; ++i)
    list.push_back(ModifyEntry(operations[i], 2, &ModifyCheck, static_cast<std::uint32_t>(i), 0, &s.operation, 4,
                               10 * i, 10));
  list.push_back(ModifyEntry(&kLabelOk, 3, &ModifyButton, 0, 0, nullptr, 6, 0, 10));
  list.push_back(ModifyEntry(&kLabelExecute, 3, &ModifyButton, 1, 0, nullptr, 6, 21, 10));
  list.push_back(ModifyEntry(&kLabelCancel, 3, &ModifyButton, 2, 0, nullptr, 6, 42, 10));
  list.push_back(ElementEntry{});
  return list;
}

}  // namespace

void DATA_OpenModifyDialog(int width, int hll) {
  ModifyDialogState& s = DATA_ModifyDialog();
  s.width = width;
  s.hllAddress = hll;
  std::vector<ElementEntry>& elements = ModifyElements();
  ShowModifyProposals();
  // Re-created: an older Modify Memory dialog is closed.
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kModifyDialogId);
  if (!w) return;
  w->ownerTag = kModifyDialogId;
  w->title = "Modify Memory";
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = 60;  // the rows of its controls
  w->requestedHeight = 7;
  WIN_Open();
}

// ---- The DIALOG header row ------------------------------------------------------------------------------

namespace {

enum HeaderElement : std::uint32_t { kHdrAddress, kHdrFind, kHdrModify, kHdrWidth, kHdrE, kHdrTrack, kHdrHex, kHdrAscii };

// The lists of the dump windows that show the header, by window number.
struct HeaderState {
  std::map<int, std::vector<ElementEntry>> lists;
};
HeaderState g_header;
void HeaderReset() { g_header = HeaderState{}; }
KvnResetRegistration g_headerReset(HeaderReset);

// The dump window of a header element (the entry's number is the window's).
WindowRecord* HeaderWindow(const ElementEntry& e) {
  WindowRecord* w = WIN_ByNumber(e.number);
  return w && w->draw == &DATA_DrawDumpWindow ? w : nullptr;
}

int HeaderValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = HeaderWindow(e);
  if (!w) return 0;
  DumpWindowData& d = DATA_DumpData(*w);
  const auto what = static_cast<HeaderElement>(e.reserved);
  const bool apu = d.mode == 2;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (what) {
        case kHdrModify: return apu ? 2 : 0;
        case kHdrWidth: return d.groupWidth == static_cast<int>(e.valueWord) ? 1 : 0;
        case kHdrE: return ((d.start.access & kAccessE) ? 1 : 0) | (apu ? 2 : 0);
        case kHdrTrack: return (d.tracking ? 1 : 0) | (apu ? 2 : 0);
        case kHdrHex: return d.groupWidth != 0 ? 1 : 0;
        case kHdrAscii: return d.ascii ? 1 : 0;
        default: return 0;
      }
    case ElementCall::Text: {
      if (what != kHdrAddress || !args.buffer || args.capacity == 0) return 0;
      const std::string text = AddressText(AddressValue{d.scrollOrigin, d.start.access});
      const std::size_t n = std::min(text.size(), args.capacity - 1);
      std::memcpy(args.buffer, text.data(), n);
      args.buffer[n] = '\0';
      return static_cast<int>(n);
    }
    case ElementCall::Command:
      switch (what) {
        case kHdrAddress:
          if (!DATA_DumpAddressField(*w, args.text ? args.text : "")) WIN_ShowError("##cbf_serror");
          break;
        case kHdrFind: DATA_OpenFindDialog(nullptr, AddressValue{}); break;
        case kHdrModify:
          if (!apu) DATA_OpenModifyDialog(std::max(d.groupWidth, 0), d.mode == 1 ? 1 : 0);
          break;
        case kHdrWidth: DATA_DumpHeaderWidth(*w, static_cast<int>(e.valueWord)); break;
        case kHdrE: DATA_DumpHeaderE(*w); break;
        case kHdrTrack: DATA_DumpHeaderTrack(*w, d.tracking == 0); break;
        case kHdrHex: DATA_DumpHeaderHex(*w, d.groupWidth == 0); break;
        case kHdrAscii: DATA_DumpHeaderAscii(*w, d.ascii == 0); break;
        default: break;
      }
      return 0;
    default: return 0;
  }
}

CommandEntry kLabelFind{kCmdCommand, nullptr, nullptr, "[:FIND]Find...", 0, nullptr, nullptr};
CommandEntry kLabelModify{kCmdCommand, nullptr, nullptr, "Modify...", 0, nullptr, nullptr};
CommandEntry kLabelHex{kCmdCommand, nullptr, nullptr, "Hex", 0, nullptr, nullptr};
CommandEntry kLabelAsciiBox{kCmdCommand, nullptr, nullptr, "Ascii", 0, nullptr, nullptr};

ElementEntry HeaderEntry(int window, HeaderElement what, const CommandEntry* label, int kind, std::uint32_t word,
                         int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);  // exclusive end
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = &HeaderValue;
  e.valueWord = word;
  e.entry = label;
  e.number = window;
  e.reserved = what;  // which element (the display reads no bound state of these kinds)
  return e;
}

}  // namespace

void DATA_PutDialogHeader(WindowRecord& w) {
  std::vector<ElementEntry>& list = g_header.lists[w.number];
  list.clear();
  const int n = w.number;
  list.push_back(HeaderEntry(n, kHdrAddress, &kLabelAddress, 5, 256, 0, 24));
  list.push_back(HeaderEntry(n, kHdrFind, &kLabelFind, 3, 0, 25, 10));
  list.push_back(HeaderEntry(n, kHdrModify, &kLabelModify, 3, 0, 36, 10));
  const CommandEntry* widths[6] = {&kLabelByte, &kLabelWord, &kLabelLong, &kLabelQuad, &kLabelTByte, &kLabelTWord};
  const std::uint32_t widthValues[6] = {1, 2, 4, 8, 3, 6};
  for (int i = 0; i < 6; ++i) list.push_back(HeaderEntry(n, kHdrWidth, widths[i], 7, widthValues[i], 47 + 7 * i, 7));
  list.push_back(HeaderEntry(n, kHdrE, &kLabelE, 1, 1, 90, 4));
  list.push_back(HeaderEntry(n, kHdrTrack, &kLabelTrack, 1, 1, 95, 8));
  list.push_back(HeaderEntry(n, kHdrHex, &kLabelHex, 1, 1, 104, 6));
  list.push_back(HeaderEntry(n, kHdrAscii, &kLabelAsciiBox, 1, 1, 111, 8));
  list.push_back(ElementEntry{});
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

void DATA_DropDialogHeader(WindowRecord& w) { g_header.lists.erase(w.number); }
