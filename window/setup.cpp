#include "window/setup.h"

#include <charconv>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "window/scr.h"

#include <vector>

namespace {

constexpr std::array<SetupColour, kSetupPaletteEntries> DefaultPalette() {
  std::array<SetupColour, kSetupPaletteEntries> p{};
  for (SetupColour& c : p) c = {-1, -1, -1};
  return p;
}

struct SetupState {
  bool warnStop = false;
  bool icons = true;
  bool externalEditor = false;
  std::string externalEditorCommand;
  std::string quitScript;
  std::string restartScript;
  int textMode = 0;
  std::array<std::string, kSetupExtensionKinds + 1> extensions;
  SetupModes modes;
  std::array<SetupColour, kSetupPaletteEntries> palette = DefaultPalette();
};
SetupState g_setup;

void SetupReset() { g_setup = SetupState{}; }
KvnResetRegistration g_setupReset(SetupReset);

}  // namespace

bool SETUP_WarnStop() { return g_setup.warnStop; }
void SETUP_SetWarnStop(bool on) { g_setup.warnStop = on; }
bool SETUP_Icons() { return g_setup.icons; }
void SETUP_SetIcons(bool on) { g_setup.icons = on; }
bool SETUP_ExternalEditorOn() { return g_setup.externalEditor; }
const std::string& SETUP_ExternalEditorCommand() { return g_setup.externalEditorCommand; }
void SETUP_SetExternalEditor(bool on, std::string_view command) {
  g_setup.externalEditor = on;
  g_setup.externalEditorCommand.assign(command);
}

const std::string& SETUP_QuitScript() { return g_setup.quitScript; }
void SETUP_SetQuitScript(std::string_view name) { g_setup.quitScript.assign(name); }

const SetupColour& SETUP_PaletteEntry(int index) {
  static const SetupColour kDefault{-1, -1, -1};
  if (index < 0 || index >= kSetupPaletteEntries) return kDefault;
  return g_setup.palette[static_cast<std::size_t>(index)];
}

void SETUP_ColourAnswer(const std::uint8_t* answer, std::size_t length) {
  constexpr std::size_t kAnswerBytes = 13;
  if (!answer || length < kAnswerBytes || answer[0] >= kSetupPaletteEntries) return;
  SetupColour colour{};
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const std::uint32_t v = LoadU32LE(answer + 1 + 4 * i);
    if (v > 0xFFFF) return;
    colour[i] = static_cast<std::int32_t>(v);
  }
  g_setup.palette[answer[0]] = colour;
  WIN_InvalidateAll();
}

void SETUP_SetPaletteEntry(int index, const SetupColour& colour) {
  if (index < 0 || index >= kSetupPaletteEntries) return;
  g_setup.palette[static_cast<std::size_t>(index)] = colour;
}

namespace {

// The lines of a text, each without its line end.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "PALETTE n = r g b" (an optional blank after "="): the entry and its colour.
bool ParsePaletteLine(std::string_view line, int& index, SetupColour& colour) {
  constexpr std::string_view kKey = "PALETTE ";
  if (line.substr(0, kKey.size()) != kKey) return false;
  const char* p = line.data() + kKey.size();
  const char* end = line.data() + line.size();
  auto skip = [&] {
    while (p < end && IsBlank(*p)) ++p;
  };
  auto number = [&](int& out) {
    skip();
    const auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc{} || r.ptr == p) return false;
    p = r.ptr;
    return true;
  };
  if (!number(index)) return false;
  skip();
  if (p >= end || *p != '=') return false;
  ++p;
  for (std::int32_t& c : colour) {
    int v = 0;
    if (!number(v) || v < 0 || v > 0xFFFF) return false;
    c = v;
  }
  return index >= 0 && index < kSetupPaletteEntries;
}

bool IsScreenSection(std::string_view line) { return line.substr(0, 7) == "SCREEN="; }

}  // namespace

void SETUP_ReadPalette(std::string_view configuration) {
  g_setup.palette = DefaultPalette();
  const std::vector<std::string_view> lines = Lines(configuration);
  std::size_t i = 0;
  while (i < lines.size() && !IsScreenSection(lines[i])) ++i;
  for (++i; i < lines.size() && !lines[i].empty(); ++i) {
    int index = 0;
    SetupColour colour{};
    if (ParsePaletteLine(lines[i], index, colour)) g_setup.palette[static_cast<std::size_t>(index)] = colour;
  }
}

std::string SETUP_RewritePalette(std::string_view configuration) {
  std::string paletteLines;
  for (int n = 0; n < kSetupPaletteEntries; ++n) {
    const SetupColour& c = g_setup.palette[static_cast<std::size_t>(n)];
    if (c[0] < 0) continue;
    paletteLines += "PALETTE " + std::to_string(n) + " = " + std::to_string(c[0]) + " " + std::to_string(c[1]) +
                    " " + std::to_string(c[2]) + "\n";
  }
  // The section: from the line after "SCREEN=" up to its first empty line.
  std::size_t at = 0;
  std::size_t sectionStart = std::string_view::npos;
  while (at < configuration.size()) {
    const std::size_t end = configuration.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? configuration.size() : end + 1;
    if (IsScreenSection(configuration.substr(at, next - at))) {
      sectionStart = next;
      break;
    }
    at = next;
  }
  std::string out;
  if (sectionStart == std::string_view::npos) {
    out.assign(configuration);
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "\nSCREEN=\n";
    return out + paletteLines;
  }
  out.assign(configuration.substr(0, sectionStart));
  if (out.back() != '\n') out += '\n';
  at = sectionStart;
  while (at < configuration.size()) {
    const std::size_t end = configuration.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? configuration.size() : end + 1;
    std::string_view line = configuration.substr(at, next - at);
    std::string_view bare = line.substr(0, line.find_first_of("\r\n"));
    if (bare.empty()) break;
    if (bare.substr(0, 8) != "PALETTE ") {
      out += line;
      if (out.back() != '\n') out += '\n';
    }
    at = next;
  }
  out += paletteLines;
  out.append(configuration.substr(at));
  return out;
}

const std::string& SETUP_RestartScript() { return g_setup.restartScript; }
void SETUP_SetRestartScript(std::string_view name) { g_setup.restartScript.assign(name); }
int SETUP_TextMode() { return g_setup.textMode; }
void SETUP_SetTextMode(int mode) { g_setup.textMode = mode; }

const std::string& SETUP_Extension(int kind) {
  static const std::string kNone;
  if (kind < 1 || kind > kSetupExtensionKinds) return kNone;
  return g_setup.extensions[static_cast<std::size_t>(kind)];
}
void SETUP_SetExtension(int kind, std::string_view extension) {
  if (kind < 1 || kind > kSetupExtensionKinds) return;
  g_setup.extensions[static_cast<std::size_t>(kind)].assign(extension.substr(0, kSetupExtensionMax));
}

SetupModes& SETUP_Modes() { return g_setup.modes; }
