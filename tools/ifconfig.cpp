// IFCONFIG and IFTEST (see tools/ifconfig.h).
#include "tools/ifconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/diagcmd.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "drivers/link.h"
#include "drivers/linkint.h"
#include "drivers/linkstats.h"
#include "emu/emufirmware.h"
#include "emu/emumsg.h"
#include "window/linkprof.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::uint32_t kOwnerTag = 0x47464E49u;  // "INFG"
constexpr std::size_t kIpTextMax = 30;
constexpr std::size_t kDeviceNameMax = 16;
constexpr std::uint32_t kRefreshMs = 1000;

struct IfconfigState {
  IfconfigSettings settings;
  std::uint32_t nextRefresh = 0;
  IftestResults results;
  std::uint32_t iftestMs = 1000;
  std::uint32_t selection = 15;
};
IfconfigState g_if;
void IfconfigReset() { g_if = IfconfigState{}; }
KvnResetRegistration g_ifconfigReset(IfconfigReset);

// ---- The window -------------------------------------------------------------------------------

constexpr int kStatic = 0, kCheck = 1, kButton = 3, kField = 5, kText = 11;

enum Element : int {
  kElNone = 0, kElIp, kElEther, kElHostIp, kElHostEther, kElName, kElSwitch, kElCounter, kElLinkKind, kElSave,
  kElClose, kElCommand,
};

struct Counter {
  const char* label;
  const char* command;
  int kind;
};
constexpr Counter kCounters[] = {
    {"recv packets", "::PROFILE RECV", kLinkRecv}, {"send packets", "::PROFILE SEND", kLinkSend},
    {"kbytes", "::PROFILE KBYTE", kLinkKbyte},     {"collisions", "::PROFILE COL", kLinkCol},
    {"retries", "::PROFILE RETRY", kLinkRetry},    {"resyncs", "::PROFILE RESYNC", kLinkResync},
    {"errors", "::PROFILE ERROR", kLinkError},
};
constexpr const char* kSwitchLabels[] = {"RARP", "BOOTP", "DHCP (via device name)", "full duplex"};

int PutText(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = text.copy(args.buffer, args.capacity - 1);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

bool NameEditable() {
  const IfconfigSettings& s = g_if.settings;
  return s.switches[kSwitchDhcp] == kSwitchOn || s.version >= 800;
}

int ElementText(const ElementEntry& e, ElementValueArgs& args) {
  const IfconfigSettings& s = g_if.settings;
  switch (e.number) {
    case kElIp:
      if (!s.ethernet) args.state |= 2;
      return PutText(args, s.ipText);
    case kElEther: return PutText(args, COM_EtherText(s.ether));
    case kElHostIp: return PutText(args, COM_IpText(s.hostIp));
    case kElHostEther: return PutText(args, COM_EtherText(s.hostEther));
    case kElName:
      if (!NameEditable()) args.state |= 2;
      return PutText(args, s.name);
    case kElCounter: return PutText(args, std::to_string(COM_LinkCounter(static_cast<int>(e.reserved))) + ".");
    case kElLinkKind: return PutText(args, COM_LinkKindText());
    default: return PutText(args, WIN_ElementLabel(e));
  }
}

int ElementState(const ElementEntry& e) {
  const IfconfigSettings& s = g_if.settings;
  switch (e.number) {
    case kElSwitch: {
      const std::uint8_t v = s.switches[e.reserved & 3];
      return v == kSwitchAbsent ? 2 : (v == kSwitchOn ? 1 : 0);
    }
    case kElSave: return s.modified ? 0 : 2;
    default: return 0;
  }
}

// The edits change the settings here; only the buttons run commands.
int ElementCommand(const ElementEntry& e, ElementValueArgs& args) {
  const std::string text = args.text ? args.text : "";
  switch (e.number) {
    case kElIp: COM_IfconfigEditIp(text); return 0;
    case kElName: COM_IfconfigEditName(text); return 0;
    case kElSwitch: COM_IfconfigToggle(static_cast<IfconfigSwitch>(e.reserved & 3)); return 0;
    case kElSave: COM_IfconfigSave(); return 0;
    default: return 1;
  }
}

int ElementValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::Text: return ElementText(e, args);
    case ElementCall::State: return ElementState(e);
    case ElementCall::Command: return ElementCommand(e, args);
    default: return 0;
  }
}

// The element list with the label rows its entries point at.
struct WindowList {
  std::vector<CommandEntry> labels;
  std::vector<ElementEntry> elements;
};
WindowList& List() {
  static WindowList list;
  if (!list.elements.empty()) return list;
  list.labels.reserve(40);
  const auto add = [&](int kind, int number, const char* label, const char* command, int row, int column,
                       int width, std::uint32_t reserved = 0) {
    const CommandEntry* entry = nullptr;
    if (kind == kCheck || kind == kButton) {
      list.labels.push_back(CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, nullptr, nullptr});
      entry = &list.labels.back();
    }
    ElementEntry e = WIN_PlacedElement(kind, number, entry ? nullptr : label, row, column, width, entry,
                                       kind == kStatic ? nullptr : &ElementValue,
                                       kind == kField ? 32 : kind == kText ? static_cast<std::uint32_t>(width) : 0);
    e.reserved = reserved;
    e.command = command;
    list.elements.push_back(e);
  };
  add(kStatic, kElNone, "ip address", nullptr, 0, 0, 22);
  add(kField, kElIp, "ip address", nullptr, 0, 22, 20);
  add(kStatic, kElNone, "ethernet address", nullptr, 1, 0, 22);
  add(kText, kElEther, "ethernet address", nullptr, 1, 22, 20);
  add(kStatic, kElNone, "host ip address", nullptr, 2, 0, 22);
  add(kText, kElHostIp, "host ip address", nullptr, 2, 22, 20);
  add(kStatic, kElNone, "host ethernet address", nullptr, 3, 0, 22);
  add(kText, kElHostEther, "host ethernet address", nullptr, 3, 22, 20);
  add(kStatic, kElNone, "device name", nullptr, 4, 0, 22);
  add(kField, kElName, "device name", nullptr, 4, 22, 20);
  for (std::uint32_t i = 0; i < 4; ++i)
    add(kCheck, kElSwitch, kSwitchLabels[i], nullptr, 5 + static_cast<int>(i), 0, 26, i);
  add(kStatic, kElNone, "ethernet settings", nullptr, 10, 0, 22);
  for (std::size_t i = 0; i < std::size(kCounters); ++i)
    add(kButton, kElCommand, kCounters[i].label, kCounters[i].command, 12 + static_cast<int>(i), 0, 18);
  add(kStatic, kElNone, "configuration:", nullptr, 11, 22, 20);
  for (std::size_t i = 0; i < std::size(kCounters); ++i)
    add(kText, kElCounter, nullptr, nullptr, 12 + static_cast<int>(i), 22, 20,
        static_cast<std::uint32_t>(kCounters[i].kind));
  add(kText, kElLinkKind, nullptr, nullptr, 19, 22, 20);
  add(kButton, kElCommand, "test", "IFTEST", 19, 0, 18);
  add(kStatic, kElNone, "statistics", nullptr, 11, 0, 22);
  add(kButton, kElSave, "Save to device", nullptr, 21, 0, 18);
  add(kButton, kElClose, "Close", "WINCLEAR", 21, 22, 18);
  list.elements.push_back(ElementEntry{});
  return list;
}

// "Save to device" is disabled while nothing changed.
void UpdateSaveButton() {
  for (CommandEntry& label : List().labels)
    if (std::strcmp(label.label, "Save to device") == 0)
      label.flags = kCmdCommand | (g_if.settings.modified ? 0 : kCmdDisabled);
}

int DrawWindow(WindowRecord& w) {
  LINK_ReadInterfaceStats();
  UpdateSaveButton();
  return WIN_RefreshContent(w);
}

// The statistics change on their own: every pass asks, and once a second
// the window is drawn again.
void Tick(WindowRecord& w) {
  const std::uint32_t now = OS_GetTimeMs();
  if (static_cast<std::int32_t>(now - g_if.nextRefresh) < 0) return;
  g_if.nextRefresh = now + kRefreshMs;
  w.redraw |= kRedrawFull;
}

int CmdView(std::uintptr_t) {
  CBF_EndOfArgs();
  COM_ReadIfconfigSettings();
  if (WindowRecord* old = WIN_FindByOwner(kOwnerTag)) WIN_Close(*old);
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kOwnerTag);
  if (!w) return 1;
  w->ownerTag = kOwnerTag;
  w->title = "IFCONFIG";
  w->draw = &DrawWindow;
  w->update = &Tick;
  w->geometry.elements = List().elements.data();
  w->geometry.elementMask = 1;
  w->requestedWidth = 42;
  w->requestedHeight = 22;
  g_if.nextRefresh = OS_GetTimeMs() + kRefreshMs;
  WIN_Open();
  return 1;
}

int CmdIfconfigGroup(std::uintptr_t value) { return CBF_SubCommand(value); }

// ---- IFTEST ----------------------------------------------------------------------------------

int IftestOption(std::uintptr_t value) {
  g_if.selection = static_cast<std::uint32_t>(value);
  return 1;
}

CommandEntry g_iftestOptions[] = {
    {kCmdOption, "Download", "DOWNLOAD", "Download ", 1, &IftestOption, ":iftest"},
    {kCmdOption, "Upload", "UPLOAD", " Upload  ", 2, &IftestOption, ":iftest"},
    {kCmdOption, "Latency", "LATENCY", " Latency ", 4, &IftestOption, ":iftest"},
    {kCmdOption, "Warp", "WARP", "  Warp   ", 8, &IftestOption, ":iftest"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Runs the request as often as it goes within the duration; the count and
// the milliseconds taken (at least 1).  A request that fails stops it.
template <typename Request>
std::pair<std::uint64_t, std::uint32_t> Repeat(std::uint32_t durationMs, Request request, bool* failed = nullptr) {
  const std::uint32_t start = OS_GetTimeMs();
  std::uint64_t count = 0;
  std::uint32_t elapsed = 0;
  do {
    if (!request()) {
      if (failed) *failed = true;
      break;
    }
    ++count;
    elapsed = OS_GetTimeMs() - start;
  } while (elapsed < durationMs);
  return {count, std::max<std::uint32_t>(elapsed, 1)};
}

std::uint32_t Rate(std::uint64_t bytes, std::uint32_t ms) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / 1024 * 1000 / ms, 0xFFFFFFFFu));
}

int CmdIftest(std::uintptr_t) {
  g_if.selection = 15;
  CBF_Options(g_iftestOptions);
  CBF_EndOfArgs();
  const std::uint32_t duration = g_if.iftestMs;
  const std::uint32_t selection = g_if.selection;
  WIN_DrawPass();
  std::vector<std::uint8_t> record(kLinkRecordSize, 0);
  const std::uint32_t block =
      std::min<std::uint32_t>(EMU_PayloadLimit(), static_cast<std::uint32_t>(kLinkRecordSize - kLinkPayload));
  // The data of the requests: byte i is i modulo 256.
  const auto fill = [&] {
    for (std::size_t i = kLinkPayload; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i - kLinkPayload);
  };
  fill();
  for (std::uint32_t n = 40; n <= 65; ++n) LINK_TestEcho(record, n);
  for (std::uint32_t n = 480; n <= 520; ++n) LINK_TestEcho(record, n);

  std::string text;
  const auto part = [&](const char* name, std::uint32_t rate) {
    if (rate) text += std::string(name) + std::to_string(rate) + "KByte/sec, ";
  };
  std::string latency;
  if (selection & 4) {
    const auto [count, ms] = Repeat(duration, [&] { return LINK_TestEcho(record, 20) >= 0; });
    latency = "latency: " + std::to_string(static_cast<std::uint64_t>(ms) * 1000 / std::max<std::uint64_t>(count, 1)) +
              "usec";
  }
  if (selection & 1) {
    const auto [count, ms] = Repeat(duration, [&] {
      fill();
      return LINK_TestBlock(record, block) >= 0;
    });
    const std::uint32_t rate = Rate(count * block, ms);
    part("download: ", rate);
    if (rate) g_if.results.download = rate;
  }
  if (selection & 2) {
    const auto [count, ms] = Repeat(duration, [&] { return LINK_TestWord(record, block) >= 0; });
    const std::uint32_t rate = Rate(count * block, ms);
    part("upload: ", rate);
    if (rate) g_if.results.upload = rate;
  }
  if (selection & 8) {
    const int depth = LINK_PipelineDepth(16);
    if (depth > 0) {
      bool failed = false;
      const auto [count, ms] = Repeat(duration, [&] { return LINK_TestStream(record, depth) > 0; }, &failed);
      text += "warp " + std::to_string(depth) + ": ";
      if (failed) {
        text += "ERRORS ";
      } else {
        text += std::to_string(Rate(count * static_cast<std::uint64_t>(depth) * 3968, ms)) + "KByte/sec, ";
      }
    }
  }
  text += latency;
  WIN_Info(text);
  return 1;
}

void FnDownload(void* result, const void* const*) { ZevResult64(result, g_if.results.download); }
void FnUpload(void* result, const void* const*) { ZevResult64(result, g_if.results.upload); }

void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) { std::memcpy(to, from, n); }

}  // namespace

CommandEntry COM_IfconfigTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, nullptr, "VIEW", "  view   ", 0, &CmdView, ":ifconfig.view"},
    {kCmdSubCommand, nullptr, "PROGRAM", " PROGRAM ", 0, &EMU_CmdIfconfigProgram, ":ifconfig.program"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry COM_FirmwareCommands[] = {
    {kCmdGroup, "IFCONFIG", nullptr, "IFCONFIG ", CBF_TableValue(COM_IfconfigTable), &CmdIfconfigGroup, ":ifconfig"},
    {kCmdCommand, "IFTEST", nullptr, " IFTEST  ", 0, &CmdIftest, ":iftest"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {

const CommandEntry kDiagRows[] = {
    {kCmdCommand, "FLASHPROG", nullptr, nullptr, 0, &EMU_CmdFlashProg, ":flashprog"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void LockProgram(int on) { CBF_LockKeyword(COM_IfconfigTable, "PROGRAM", on); }

// What the programming interlock asks of the link: a box that answers its
// interface record (the boxes whose firmware can be programmed), over a
// started link, on USB or the first kind of Ethernet connection.
bool Programmable() { return LINK_InterfaceInfo().valid; }
bool Connected() { return LINK_Started(); }
bool UsbOrEthernet() {
  const LinkState& l = LINK_State();
  return l.transport == LinkTransportKind::Usb || (l.transport == LinkTransportKind::Ethernet && l.ethernetKind == 1);
}

}  // namespace

void COM_RegisterFirmwareServices() {
  ZEV_ProvideCommonFunction("IFTEST.DOWNLOAD", &FnDownload);
  ZEV_ProvideCommonFunction("IFTEST.UPLOAD", &FnUpload);
  DIAG_RegisterRows(kDiagRows);
  DIAG_SetProgrammingQuery({&Programmable, &Connected, &UsbOrEthernet});
  DIAG_AddProgrammingLock(&LockProgram);
  DIAG_LockProgramming();
}

// ---- Settings -------------------------------------------------------------------------------------

const IfconfigSettings& COM_IfconfigSettings() { return g_if.settings; }

void COM_ReadIfconfigSettings() {
  LinkInterfaceConfig c;
  LINK_ReadInterfaceConfig(c);
  IfconfigSettings s;
  std::array<std::uint8_t, 4> ip{};
  for (std::size_t i = 0; i < 4; ++i) {
    ip[i] = static_cast<std::uint8_t>(c.value0 >> (8 * i));
    s.hostIp[i] = static_cast<std::uint8_t>(c.value36 >> (8 * i));
  }
  s.ether = c.bytes4;
  s.hostEther = c.bytes40;
  s.reserved = c.bytes10;
  if (c.bytes20[0] != 0xFF)
    for (std::size_t i = 0; i < kDeviceNameMax && c.bytes20[i] != 0; ++i) s.name.push_back(static_cast<char>(c.bytes20[i]));
  s.linkKind = c.byte46;
  s.duplex = c.byte47;
  std::string version;
  for (std::uint8_t b : c.bytes48) {
    if (b == 0) break;
    version.push_back(static_cast<char>(b));
  }
  s.version = EMU_FirmwareVersionNumber(version);
  const bool allFF = std::all_of(s.ether.begin(), s.ether.end(), [](std::uint8_t b) { return b == 0xFF; });
  const bool allZero = std::all_of(s.ether.begin(), s.ether.end(), [](std::uint8_t b) { return b == 0; });
  s.ethernet = !allFF && !allZero;
  if (s.ethernet) {
    s.ipText = COM_IpText(ip);
    for (std::size_t i = 0; i < 4; ++i) s.switches[i] = c.settings[i] > 2 ? kSwitchOff : c.settings[i];
  } else {
    s.ether = {};
    s.switches.fill(kSwitchAbsent);
  }
  g_if.settings = s;
  UpdateSaveButton();
}

void COM_IfconfigEditIp(const std::string& text) {
  g_if.settings.ipText = text.substr(0, kIpTextMax);
  g_if.settings.modified = true;
  UpdateSaveButton();
}

void COM_IfconfigEditName(const std::string& text) {
  g_if.settings.name = text.substr(0, kDeviceNameMax);
  g_if.settings.modified = true;
  UpdateSaveButton();
}

void COM_IfconfigToggle(IfconfigSwitch which) {
  IfconfigSettings& s = g_if.settings;
  std::uint8_t& v = s.switches[which];
  if (v == kSwitchAbsent) return;
  v = v == kSwitchOn ? kSwitchOff : kSwitchOn;
  if (which == kSwitchDhcp && v == kSwitchOn)
    for (IfconfigSwitch other : {kSwitchRarp, kSwitchBootp})
      if (s.switches[other] != kSwitchAbsent) s.switches[other] = kSwitchOff;
  s.modified = true;
  UpdateSaveButton();
}

void COM_IfconfigSave() {
  IfconfigSettings& s = g_if.settings;
  if (!s.modified) return;
  const std::optional<std::uint32_t> ip = EMU_ParseIpText(s.ipText);
  if (!ip) WIN_Error("!!invalid IP address");
  s.ipText = *ip ? EMU_FormatIp(*ip) : std::string();
  WIN_DrawPass();
  s.modified = false;
  std::uint8_t record[32] = {};
  for (std::size_t i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(*ip >> (24 - 8 * i));
  CopyBytes(record + 4, s.reserved.data(), 4);
  const auto value = [&](IfconfigSwitch w) { return s.switches[w] == kSwitchAbsent ? 0 : s.switches[w]; };
  record[8] = value(kSwitchRarp);
  record[9] = value(kSwitchBootp);
  record[10] = value(kSwitchDuplex);
  record[11] = value(kSwitchDhcp);
  CopyBytes(record + 16, reinterpret_cast<const std::uint8_t*>(s.name.data()), std::min(s.name.size(), kDeviceNameMax));
  LINK_WriteAdapterSettings(record);
  COM_ReadIfconfigSettings();
}

std::string COM_IpText(const std::array<std::uint8_t, 4>& ip) {
  if (std::all_of(ip.begin(), ip.end(), [](std::uint8_t b) { return b == 0; })) return {};
  return EMU_FormatIp((std::uint32_t{ip[0]} << 24) | (std::uint32_t{ip[1]} << 16) | (std::uint32_t{ip[2]} << 8) | ip[3]);
}

std::string COM_EtherText(const std::array<std::uint8_t, 6>& ether) {
  if (std::all_of(ether.begin(), ether.end(), [](std::uint8_t b) { return b == 0; })) return {};
  char text[24];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", ether[0], ether[1], ether[2], ether[3], ether[4],
                ether[5]);
  return text;
}

std::string COM_LinkKindText() {
  const LinkState& l = LINK_State();
  if (l.transport == LinkTransportKind::Usb) return l.usbKind == 2 ? "USB2" : "USB";
  if (l.transport == LinkTransportKind::Citrix) return "CITRIX";
  static constexpr const char* kSpeeds[] = {"10BT", "100BT", "1000BT"};
  const int kind = g_if.settings.linkKind;
  std::string text = kind >= 0 && kind < 3 ? kSpeeds[kind] : "";
  if (!text.empty() && g_if.settings.duplex != 1) text += "/HDX";
  return text;
}

const IftestResults& COM_IftestResults() { return g_if.results; }
void COM_SetIftestDuration(std::uint32_t ms) { g_if.iftestMs = ms; }
