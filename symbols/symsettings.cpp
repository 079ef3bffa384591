// The sYmbol settings commands and SETUP.sYmbol.
#include "symbols/symsettings.h"
#include "symbols/symwin.h"

#include <cstring>
#include <limits>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emucmd.h"
#include "emu/emuvalue.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symmaint.h"
#include "symbols/symovl.h"
#include "symbols/symreloc.h"
#include "symbols/symaddcmd.h"
#include "symbols/symautoload.h"
#include "symbols/ldlisting.h"
#include "symbols/sympath.h"
#include "symbols/ldjava.h"
#include "symbols/spathcmd.h"
#include "symbols/symsrcline.h"
#include "symbols/symtype.h"

namespace {

SymFrameSettings g_frame;
SymFrameReloadHook g_frameReload = nullptr;

void FrameReset() { g_frame = SymFrameSettings{}; }
KvnResetRegistration g_frameReset(FrameReset);

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// ---- Argument helpers -----------------------------------------------------------------------------

// One optional ON or OFF that ends the command: 1 ON, 0 OFF, -1 none.
int LastOnOffWord() {
  std::uint8_t flag = 0;
  const int given = CBF_OnOffKeywordArg(&flag);
  CBF_EndOfArgs();
  if (!given) return -1;
  return given == 1 ? 1 : 0;
}

// An optional number: false when none is given.
bool OptionalNumber(const char* label, std::int64_t* value) {
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) return false;
  *value = static_cast<std::int64_t>(CBF_ArgResult().value);
  return true;
}

// One keyword of a table whose value word is the setting: the row, or null
// when no keyword follows.  The command's arguments are complete after it.
const CommandEntry* LastKeyword(CommandEntry* table) {
  const int given = CBF_TryKeyword(table);
  const CommandEntry* row = given ? CBF_FoundEntry() : nullptr;
  CBF_EndOfArgs();
  return row;
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

void ShowState(const std::string& text) { WIN_StateMessage(text); }

// ---- State texts ----------------------------------------------------------------------------------

std::string StripState() {
  const std::uint32_t n = SYM_PathSettings().significantLength;
  return n ? "strip to " + std::to_string(n) + " characters" : std::string("full length");
}

std::string ColourCodeState() { return std::string("source color coding: ") + OnOff(SYM_SourceSettings().colourCode); }

std::string BeautifyState() {
  return SRC_Settings().beautifier ? "source beautifyer ON" : "source beautifyer: OFF";
}

std::string ConvertState() {
  switch (SRC_Settings().conversion) {
    case kSrcConvertEucJp: return "source convert: EUC-JP";
    case kSrcConvertUtf8: return "source convert: UTF-8";
    default: return "source convert: off";
  }
}

std::string MatchState() {
  switch (SYM_PathSettings().matchMode) {
    case 0: return "match mode: exact";
    case 2: return "match mode: choose";
    default: return "match mode: best";
  }
}

std::string AsmFrameState() {
  return g_frame.assemblerFrames ? "backtrace all frames" : "backtrace only HLL frames";
}

// ---- Keyword tables -------------------------------------------------------------------------------

CommandEntry g_convertWords[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", kSrcConvertNone, nullptr, nullptr},
    {kCmdKeyword, "EUC-JP", nullptr, " EUC-JP  ", kSrcConvertEucJp, nullptr, nullptr},
    {kCmdKeyword, "UTF-8", nullptr, "  UTF-8  ", kSrcConvertUtf8, nullptr, nullptr},
    kEnd,
};

CommandEntry g_matchWords[] = {
    {kCmdKeyword, "E", "EXACT", "  Exact  ", 0, nullptr, nullptr},
    {kCmdKeyword, "B", "BEST", "  Best   ", 1, nullptr, nullptr},
    {kCmdKeyword, "C", "CHOOSE", " Choose  ", 2, nullptr, nullptr},
    kEnd,
};

CommandEntry g_epilogWords[] = {
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
    {kCmdKeyword, "UNRESTRICTED", nullptr, "UNRESTRICTED", 2, nullptr, nullptr},
    kEnd,
};

// ---- Commands -------------------------------------------------------------------------------------

// The register names of the register view, registered with the commands;
// kept through resets.
int (*g_registerNumber)(const char* name) = nullptr;

// A register name argument: its number, -1 when none is given.
int RegisterArgument(const char* label) {
  char name[kCbfTokenMax + 1] = {};
  if (!CBF_WordArgToBuffer(label, name, sizeof name, static_cast<int>(kCbfTokenMax), nullptr)) return -1;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const int number = g_registerNumber ? g_registerNumber(name) : -1;
  if (number < 0) CBF_ErrorAtArg("##EMU_WRONGREG");
  return number;
}

int CmdPointer(std::uintptr_t) {
  const int frame = RegisterArgument(" <frame> ");
  const int base = RegisterArgument(" <static> ");
  CBF_EndOfArgs();
  SYM_FramePointerRegister() = frame;
  SYM_StaticBaseRegister() = base;
  SYM_InvalidateCaches();
  return 1;
}

// PREFIX (value 0) and POSTFIX (value 1): one character each argument.
int CmdNameCharacters(std::uintptr_t postfix) {
  ShowState(SYM_NameCharacterStateText());
  char first[2] = {};
  char second[2] = {};
  CBF_WordArgToBuffer(" <char> ", first, sizeof first, 1, nullptr);
  if (!postfix) CBF_WordArgToBuffer(" <char> ", second, sizeof second, 1, nullptr);
  CBF_EndOfArgs();
  SymNameSettings& s = SYM_NameSettings();
  if (postfix) {
    s.prefix = s.prefix2 = 0;
    s.postfix = first[0];
  } else {
    s.prefix = first[0];
    s.prefix2 = second[0];
    s.postfix = 0;
  }
  // The search list is ordered with the prefix characters skipped.
  SYMLOAD_BuildSearchList();
  SYM_InvalidateCaches();
  ShowState(SYM_NameCharacterStateText());
  return 1;
}

int CmdStrip(std::uintptr_t) {
  ShowState(StripState());
  std::int64_t length = 0;
  if (OptionalNumber(" <length> ", &length)) {
    if (length < 0) CBF_ErrValueTooSmall();
    if (length > std::numeric_limits<std::int32_t>::max()) CBF_ErrValueTooLarge();
  }
  CBF_EndOfArgs();
  SYM_PathSettings().significantLength = static_cast<std::uint32_t>(length);
  SYM_InvalidateCaches();
  ShowState(StripState());
  return 1;
}

int CmdCutLine(std::uintptr_t) {
  std::int64_t lines = 0;
  if (OptionalNumber(" <lines> ", &lines)) {
    if (lines < 1) CBF_ErrValueTooSmall();
    if (lines > 100) CBF_ErrValueTooLarge();
  }
  CBF_EndOfArgs();
  SYM_SourceSettings().lineLimit = static_cast<std::uint32_t>(lines);
  SYM_InvalidateCaches();
  return 1;
}

// The first entry of the language table with the name (upper case, compared
// as names are under the CASE setting), -1 when none has it.
int FindLanguage(const char* name) {
  std::string upper(name ? name : "");
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (int i = 0; i < SYM_LoadedFileCount(); ++i) {
    const LoadedFileEntry* e = SYM_LoadedFileAt(i);
    const auto length = static_cast<std::uint32_t>(strnlen(e->name, sizeof e->name));
    if (length && SYM_CompareCollated(upper.data(), static_cast<std::uint32_t>(upper.size()), e->name, length) == 0)
      return i;
  }
  return -1;
}

void SelectLanguage(int index) {
  const LoadedFileEntry* e = SYM_LoadedFileAt(index);
  if (!e) return;
  SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>(index));
  SYM_PathSettings().languageFlags = e->languageBits;
  SYM_SetTypeLanguage(e->languageBits);
}

int CmdLanguage(std::uintptr_t) {
  ShowState(SYM_LanguageStateText());
  char name[sizeof(LoadedFileEntry::name)] = {};
  const int given = CBF_WordArgToBuffer(" <language> ", name, sizeof name, static_cast<int>(sizeof name - 1), nullptr);
  const int entry = given ? FindLanguage(name) : -1;
  if (given && entry < 0) CBF_ErrorAtArg("##sym_nosuchlang");
  CBF_EndOfArgs();
  if (given) {
    SelectLanguage(entry);
    SYM_InvalidateCaches();
  }
  ShowState(SYM_LanguageStateText());
  return 1;
}

int CmdDemangle(std::uintptr_t) {
  ShowState(SYM_DemangleStateText());
  std::uint8_t flag = 0;
  const int demangling = CBF_OnOffKeywordArg(&flag);
  const int args = demangling ? CBF_OnOffKeywordArg(&flag) : 0;
  CBF_EndOfArgs();
  if (demangling == 1) SYM_EnableDemangling(true);
  if (demangling == 2) SYM_EnableDemangling(false);
  if (args) SYM_DemangleSettings().args = args == 1 ? 0 : -1;
  SYM_InvalidateCaches();
  ShowState(SYM_DemangleStateText());
  return 1;
}

int CmdCase(std::uintptr_t) {
  ShowState(SYM_CaseStateText());
  const int on = LastOnOffWord();
  if (on >= 0) {
    SYM_NameSettings().caseInsensitive = on == 0;
    // Entries equal but for their case are ordered by the case-sensitive
    // collation only while it is in use.
    SYMLOAD_BuildSearchList();
    SYM_InvalidateCaches();
  }
  ShowState(SYM_CaseStateText());
  return 1;
}

int CmdColourCode(std::uintptr_t) {
  ShowState(ColourCodeState());
  const int on = LastOnOffWord();
  if (on >= 0) SYM_SourceSettings().colourCode = on != 0;
  ShowState(ColourCodeState());
  return 1;
}

int CmdColourDef(std::uintptr_t) {
  char word[64] = {};
  CBF_WordArgToBuffer(" <keyword> ", word, sizeof word, static_cast<int>(sizeof word - 1) | kCbfWordRequired,
                      nullptr);
  std::int64_t colourClass = 0;
  OptionalNumber(" <class> ", &colourClass);
  CBF_EndOfArgs();
  if (!word[0]) CBF_Error("##cbf_morearg");
  SYM_DefineKeyword(word, static_cast<std::uintptr_t>(colourClass));
  return 1;
}

int CmdBeautify(std::uintptr_t) {
  ShowState(BeautifyState());
  const int on = LastOnOffWord();
  if (on >= 0) SRC_Settings().beautifier = on != 0;
  ShowState(BeautifyState());
  return 1;
}

int CmdConvert(std::uintptr_t) {
  ShowState(ConvertState());
  if (const CommandEntry* row = LastKeyword(g_convertWords)) SRC_Settings().conversion = static_cast<int>(row->value);
  ShowState(ConvertState());
  return 1;
}

int CmdMatch(std::uintptr_t) {
  ShowState(MatchState());
  if (const CommandEntry* row = LastKeyword(g_matchWords)) {
    SYM_PathSettings().matchMode = static_cast<int>(row->value);
    SYM_InvalidateCaches();
  }
  ShowState(MatchState());
  return 1;
}

int CmdAsmFrame(std::uintptr_t) {
  ShowState(AsmFrameState());
  const int on = LastOnOffWord();
  if (on >= 0) g_frame.assemblerFrames = on != 0;
  ShowState(AsmFrameState());
  return 1;
}

// FRAME.sYmbol and FRAME.PROLOG: the value word selects the flag.
int CmdFrameFlag(std::uintptr_t which) {
  const int on = LastOnOffWord();
  if (on >= 0) (which ? g_frame.prologue : g_frame.symbolFrame) = static_cast<std::uint8_t>(on);
  return 1;
}

int CmdFrameEpilog(std::uintptr_t) {
  if (const CommandEntry* row = LastKeyword(g_epilogWords)) g_frame.epilogue = static_cast<std::uint8_t>(row->value);
  return 1;
}

int CmdFrameReload(std::uintptr_t) {
  CBF_EndOfArgs();
  if (g_frameReload) g_frameReload();
  return 1;
}

// SETUP.sYmbol [symbol-width [type-width [ON|OFF]]]
int CmdSetupSymbol(std::uintptr_t) {
  SymDisplaySettings& d = SYM_DisplaySettings();
  std::int64_t symbolWidth = d.symbolWidth;
  std::int64_t typeWidth = d.typeWidth;
  if (OptionalNumber(" <pathlen> ", &symbolWidth)) {
    if (symbolWidth < 5) CBF_ErrValueTooSmall();
    if (symbolWidth > 250) CBF_ErrValueTooLarge();
  }
  if (OptionalNumber(" <namelen> ", &typeWidth)) {
    if (typeWidth < 5) CBF_ErrValueTooSmall();
    if (typeWidth > std::numeric_limits<std::int32_t>::max()) CBF_ErrValueTooLarge();
  }
  std::uint8_t fullPath = d.fullPath ? 1 : 0;
  const int given = CBF_OnOffKeywordArg(&fullPath);
  CBF_EndOfArgs();
  d.symbolWidth = static_cast<int>(symbolWidth);
  d.typeWidth = static_cast<int>(typeWidth);
  if (given) d.fullPath = given == 1;
  SYM_InvalidateCaches();
  return 1;
}

CommandEntry g_frameRows[] = {
    {kCmdSubCommand, "ASM", nullptr, "   ASM   ", 0, &CmdAsmFrame, "emu:y.frame.asm"},
    {kCmdSubCommand, "Y", "SYMBOL", " sYmbol  ", 0, &CmdFrameFlag, "emu:y.frame.symbol"},
    {kCmdSubCommand, "PROLOG", nullptr, " PROLOG  ", 1, &CmdFrameFlag, "emu:y.frame.prolog"},
    {kCmdSubCommand, "EPILOG", nullptr, " EPILOG  ", 0, &CmdFrameEpilog, "emu:y.frame.epilog"},
    {kCmdSubCommand, "RELOAD", nullptr, " RELOAD  ", 0, &CmdFrameReload, "emu:y.frame.reload"},
    kEnd,
};

// The default row's handler, registered by its owner.
int (*g_defaultHandler)(std::uintptr_t) = nullptr;
std::uintptr_t g_defaultValue = 0;
int CmdDefault(std::uintptr_t) {
  if (!g_defaultHandler) CBF_ErrInvalidCommand();
  return g_defaultHandler(g_defaultValue);
}

// The rows that later owners add to the group (SYM_RegisterCommandRows).
constexpr std::size_t kOwnerRows = 64;
CommandEntry g_ownerRows[kOwnerRows] = {};

CommandEntry g_rootRows[] = {
    {kCmdGroup, "Y", "SYMBOL", " sYmbol  ", CBF_TableValue(SYM_CommandTable), &CBF_SubCommand, "emu:y."},
    kEnd,
};

CommandEntry g_setupRows[] = {
    {kCmdCommand, "Y", "SYMBOL", " sYmbol  ", 0, &CmdSetupSymbol, "emu:setup.y"},
    kEnd,
};

}  // namespace

CommandEntry SYM_CommandTable[] = {
    {kCmdSubCommand, nullptr, "NAME", "  name   ", 0, &CmdDefault, "emu:y."},
    {kCmdSubCommand, "POINTER", nullptr, " POINTER ", 0, &CmdPointer, "emu:y.pointer"},
    {kCmdSubCommand, "PREFIX", nullptr, " PREFIX  ", 0, &CmdNameCharacters, "emu:y.prefix"},
    {kCmdSubCommand, "POSTFIX", nullptr, " POSTFIX ", 1, &CmdNameCharacters, "emu:y.postfix"},
    {kCmdSubCommand, "STRIP", nullptr, "  STRIP  ", 0, &CmdStrip, "emu:y.strip"},
    {kCmdSubCommand, "CUTLINE", nullptr, " CUTLINE ", 0, &CmdCutLine, "emu:y.cutline"},
    {kCmdSubCommand, "LANGUAGE", nullptr, "LANGUAGE ", 0, &CmdLanguage, "emu:y.language"},
    {kCmdSubCommand, "DEM", "DEMANGLE", "DEMangle ", 0, &CmdDemangle, "emu:y.demangle"},
    {kCmdSubCommand, "CASE", nullptr, "  CASE   ", 0, &CmdCase, "emu:y.case"},
    {kCmdSubCommand, "CC", "COLORCODE", "ColorCode", 0, &CmdColourCode, "emu:y.colorcode"},
    {kCmdSubCommand, "CD", "COLORDEF", "ColorDef ", 0, &CmdColourDef, "emu:y.colordef"},
    {kCmdSubCommand, "SB", "SOURCEBEAUTIFY", "SourceBeautify", 0, &CmdBeautify, "emu:y.sourcebeautify"},
    {kCmdSubCommand, "SCONV", "SOURCECONVERT", "SourceCONVert", 0, &CmdConvert, "emu:y.sourceconvert"},
    {kCmdSubCommand, "MATCH", nullptr, "  MATCH  ", 0, &CmdMatch, "emu:y.match"},
    {kCmdSubCommand, "ASMFRAME", nullptr, "ASMFRAME ", 0, &CmdAsmFrame, "emu:y.asmframe"},
    {kCmdGroup, "FRAME", nullptr, "  FRAME  ", CBF_TableValue(g_frameRows), &CBF_SubCommand, "emu:y.frame"},
    {kCmdNested, nullptr, nullptr, "  more   ", CBF_TableValue(g_ownerRows), nullptr, nullptr},
    kEnd,
};

SymFrameSettings& SYM_FrameSettings() { return g_frame; }
void SYM_SetFrameReloadHook(SymFrameReloadHook hook) { g_frameReload = hook; }

std::string SYM_DemangleStateText() {
  const SymDemangleSettings& d = SYM_DemangleSettings();
  std::string text = std::string("C++ demangler: ") + OnOff(d.enabled);
  if (d.enabled) text += std::string(", args: ") + OnOff(d.args >= 0) + SYM_DemangleStyleName(d.style);
  return text;
}

std::string SYM_NameCharacterStateText() {
  const SymNameSettings& s = SYM_NameSettings();
  std::string text;
  if (s.prefix) {
    text = std::string("prefix: ") + s.prefix;
    if (s.prefix2) text += std::string(", prefix2: ") + s.prefix2;
  } else {
    text = "postfix: ";
    if (s.postfix) text += s.postfix;
  }
  return text;
}

std::string SYM_CaseStateText() {
  return std::string("case sensitivity: ") + OnOff(!SYM_NameSettings().caseInsensitive);
}

std::string SYM_LanguageStateText() {
  const LoadedFileEntry* e = SYM_LoadedFileAt(static_cast<int>(SYMLOAD_LoadedFileIndex()));
  return std::string("selected language: ") + (e ? std::string(e->name, strnlen(e->name, sizeof e->name)) : "");
}

bool SYM_SelectLanguage(const char* name) {
  const int entry = FindLanguage(name);
  if (entry < 0) return false;
  SelectLanguage(entry);
  SYM_InvalidateCaches();
  return true;
}

void SYM_RegisterCommandRows(const CommandEntry* rows) { EMU_AppendOwnerRows(g_ownerRows, rows); }

void SYM_SetDefaultCommand(int (*handler)(std::uintptr_t), std::uintptr_t value) {
  g_defaultHandler = handler;
  g_defaultValue = value;
}

void SYM_SetRegisterNames(int (*number)(const char* name)) { g_registerNumber = number; }

void SYM_RegisterCommands() {
  SYM_RegisterCommandRows(SYM_OverlayCommandRows);
  SYM_RegisterCommandRows(SYM_MaintenanceCommandRows);
  SYM_RegisterCommandRows(SYM_RelocationCommandRows);
  SYM_RegisterCommandRows(SYM_AddInfoCommandRows);
  SYM_RegisterCommandRows(SYM_AutoLoadCommandRows);
  SYM_RegisterCommandRows(SYM_ListingCommandRows);
  SYM_RegisterCommandRows(SYM_SourcePathCommandRows);
  EMU_SetStoreWriter(EmuStoreItem::Spath, &SPATH_StoreSettings);
  SYM_AddResetHook(&SYM_ResetAutoLoadSettings);
  SYM_AddResetHook(&SYM_ResetRelocation);
  SYM_RegisterWindowCommands();
  JAVA_RegisterLoadCommands();
  EMU_RegisterRootRows(g_rootRows);
  EMU_RegisterSetupRows(g_setupRows);
}
