// Module-bus driver (slot 8, "TORVIX").
#include "drivers/drvtorvix.h"

#include <cstring>
#include <string_view>

#include "core/state.h"

namespace {

struct TorvixState {
  std::uint32_t useMask = 0xFFFFFFFFu;  // TorvixUseMask
  std::uint32_t coreCount = 0;          // TorvixCoreCount
  LinkTimeouts link;
};
TorvixState g_torvix;
void TorvixReset() { g_torvix = TorvixState{}; }
KvnResetRegistration g_torvixReset(TorvixReset);

bool StartsWithKey(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != key[i]) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  return v;
}

// "USE=": one binary digit per module position, position 0 first.
bool ParseUseMask(std::string_view digits, std::uint32_t& mask) {
  if (digits.empty() || digits.size() > 32) return false;
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '1')
      m |= 1u << i;
    else if (digits[i] != '0')
      return false;
  }
  mask = m;
  return true;
}

bool ParseCount(std::string_view digits, std::uint32_t& count) {
  if (digits.empty() || digits.size() > 3) return false;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  count = n;
  return true;
}

// A refused setting: the configuration reader shows the text after the
// two leading reply bytes.
void ReplyError(DrvRecord reply, const char* text) {
  const std::size_t n = std::strlen(text);
  if (!DrvReplySet(reply, n + 3)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::uint8_t* data = DrvReplyData(reply);
  data[0] = 0;
  data[1] = 0;
  std::memcpy(data + 2, text, n + 1);
}

void TakeSetting(std::string_view line, DrvRecord reply) {
  line = Trimmed(line);
  if (StartsWithKey(line, "USE=")) {
    if (!ParseUseMask(Trimmed(line.substr(4)), g_torvix.useMask)) return ReplyError(reply, "illegal use mask");
  } else if (StartsWithKey(line, "CORE=")) {
    if (!ParseCount(Trimmed(line.substr(5)), g_torvix.coreCount)) return ReplyError(reply, "illegal core count");
  }
  DrvReplyEmpty(reply);
}

}  // namespace

// Minimal for now: the link to the debug hardware does not exist; the
// driver takes its settings lines and starts without hardware.
void DRV_TorvixDriver(DrvRecord request, DrvRecord reply, std::uint32_t&) {
  if (DrvRequestLength(request) >= 1 && request[2] == kDrvOpConfig) {
    if (const char* line = DrvRequestText(request, 3)) return TakeSetting(line, reply);
  }
  DrvReplyEmpty(reply);
}

std::uint8_t DRV_TorvixControllerKind() { return 0; }
std::uint32_t DRV_TorvixCoreNumber() { return g_torvix.coreCount; }
std::uint32_t DRV_TorvixUseMask() { return g_torvix.useMask; }
std::span<const std::uint8_t> DRV_TorvixInfoBlock() { return {}; }
LinkTimeouts& DRV_LinkTimeouts() { return g_torvix.link; }
