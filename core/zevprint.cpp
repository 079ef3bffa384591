// The script commands that format values and move text: macro assignment,
// PRINT and its relatives (STOP, WRITE, APPEND, TITLE), and the file channels
// (OPEN, CLOSE, READ, ENTRY's splitting).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/sys.h"
#include "core/zevint.h"
#include "core/host/fmt.h"
#include "window/scr.h"

namespace {

// Parses the arguments of the script output and file commands, turns each value into text, and
// sends that text to a message area, the window title, a file or the printer output. The output
// commands share one path: ReadItems collects the items with their options, JoinItems formats
// them, and the command then picks the destination. Input runs the other way: ReadEntrySpecs
// collects macro names, and AssignEntries cuts a line into values for them. Option handlers can
// only report through g_parse, so it is reset before options are read and copied out afterwards.
// Channels, the last end-of-file state and the INKEY wait live in g_zev and outlast a command.
constexpr std::uint32_t kMacroTypes = kParBoolean | kParBinary | kParHex | kParInteger | kParFloat | kParAscii |
                                      kParString | kParTime | kParBitmask | kParEmpty;
// Ranges can be printed but not assigned to a macro. FormatItem needs a case for each type listed
// here, since its default prints an empty text.
constexpr std::uint32_t kPrintTypes = kParBoolean | kParBinary | kParHex | kParInteger | kParFloat | kParAscii |
                                      kParString | kParRange | kParTime | kParTimeRange | kParBitmask;
constexpr long kReadMax = 4094;  // characters of a READ line before its line end

// Print options.
constexpr int kOptHome = 1;
// The option bits must fit in the low byte, because SetOption masks its value with 0xFF before it
// sets them.
constexpr int kOptContinue = 4;
constexpr int kOptError = 8;

// Zero means that no radix option was given, so that each type falls back to its own default in
// IntegerIn.
enum Radix { kRadixNone = 0, kRadixDecimal = 1, kRadixHex = 2, kRadixAscii = 3, kRadixBinary = 4 };

int SetOption(std::uintptr_t);

// The value of each row tells SetOption what to change: 0x100 string mode, 0x200 a radix in the
// low byte, 0x400 a flag bit in the low byte, 0x800 an attribute that follows. HEX is 0x202, for
// example, which sets radix 2, and CONTinue is 0x404, which adds flag 4.
CommandEntry g_printOptions[] = {
    {kCmdKeyword, "S", "STRING", " String  ", 0x100, &SetOption, nullptr},
    {kCmdKeyword, "D", "DECIMAL", " Decimal ", 0x200 | kRadixDecimal, &SetOption, nullptr},
    {kCmdKeyword, "H", "HEX", "   Hex   ", 0x200 | kRadixHex, &SetOption, nullptr},
    {kCmdKeyword, "BIN", "BINARY", " BINary  ", 0x200 | kRadixBinary, &SetOption, nullptr},
    {kCmdKeyword, "A", "ASCII", "  Ascii  ", 0x200 | kRadixAscii, &SetOption, nullptr},
    {kCmdKeyword, "HOME", nullptr, "  HOME   ", 0x400 | kOptHome, &SetOption, nullptr},
    {kCmdKeyword, "CONT", "CONTINUE", "CONTinue ", 0x400 | kOptContinue, &SetOption, nullptr},
    {kCmdKeyword, "ERROR", nullptr, "  ERROR  ", 0x400 | kOptError, &SetOption, nullptr},
    {kCmdKeyword, "ATTR", nullptr, "  ATTR   ", 0x800, &SetOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ReadItems accepts the "%" row by its index 1, so the order of the rows matters.
CommandEntry g_itemTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOptionsItem, "%", nullptr, " format  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <item>  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int SetOpenMode(std::uintptr_t);
// WRITE and APPEND keep what the file holds, and ZevCmdOpen then moves to its end; they differ in
// kFileCreate. CREATE adds kFileStartEmpty, which makes ZevCmdOpen skip that move.
CommandEntry g_openOptions[] = {
    {kCmdKeyword, "R", "READ", "  Read   ", kFileRead, &SetOpenMode, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", kFileWrite, &SetOpenMode, nullptr},
    {kCmdKeyword, "C", "CREATE", " Create  ", kFileWrite | kFileCreate | kFileStartEmpty, &SetOpenMode, nullptr},
    {kCmdKeyword, "A", "APPEND", " Append  ", kFileWrite | kFileCreate, &SetOpenMode, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_channelTable[] = {
    {kCmdValueItem, nullptr, nullptr, " <chan>  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// What the option fetchers left (they run as handlers of keyword rows).
struct PrintParse {
  int radix = kRadixNone;
  int flags = 0;
  bool string = false;
  bool attrFollows = false;
  std::uint32_t openMode = 0;
};
// Shared by the PRINT options and the OPEN options. Reset it before each use, or options of an
// earlier item or command carry over.
PrintParse g_parse;

// Flags add up over several options, while a later radix replaces an earlier one. The attribute's
// value is not read here; attrFollows makes ReadItems fetch it once the keyword is done.
int SetOption(std::uintptr_t value) {
  if (value & 0x100) g_parse.string = true;
  if (value & 0x200) g_parse.radix = static_cast<int>(value & 0xFF);
  if (value & 0x400) g_parse.flags |= static_cast<int>(value & 0xFF);
  if (value & 0x800) g_parse.attrFollows = true;
  return 1;
}

int SetOpenMode(std::uintptr_t value) {
  g_parse.openMode |= static_cast<std::uint32_t>(value);
  return 1;
}

struct PrintItem {
  std::uint32_t type = 0;
  std::vector<unsigned char> value;  // the result's value bytes
  std::int32_t length = 0;
  bool string = false;
  int radix = kRadixNone;
  int flags = 0;
  std::uint32_t attribute = 0;

  // Yields 0 when fewer than 8 bytes are left at the offset. FormatItem relies on this, as it
  // loads the first word even for a kParEmpty item, which has no bytes.
  std::uint64_t Load64(std::size_t at) const {
    std::uint64_t v = 0;
    if (at + 8 <= value.size()) std::memcpy(&v, value.data() + at, 8);
    return v;
  }
};

std::string Hex(std::uint64_t v) {
  char b[32];
  const int n = FMT_Hex64Short(b, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
  return std::string(b, static_cast<std::size_t>(n));
}

std::string Binary(std::uint64_t v) {
  char b[80];
  const int n = FMT_BinWide(b, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
  return std::string(b, static_cast<std::size_t>(n));
}

// Reads the 64 bits as two's complement, so a value with all bits set prints as -1.
std::string Signed(std::uint64_t v) { return std::to_string(static_cast<std::int64_t>(v)); }

std::string TimeText(std::uint64_t v) {
  char b[32];
  const int n = FMT_TimeFullTrim(b, static_cast<std::int64_t>(v));
  return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
}

std::string MaskText(std::uint64_t value, std::uint64_t mask) {
  char b[80];
  const int n = FMT_HexMasked64(b, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32),
                                static_cast<std::uint32_t>(mask), static_cast<std::uint32_t>(mask >> 32));
  return std::string(b, static_cast<std::size_t>(n));
}

// An explicit radix wins over the type's fallback. The ASCII form keeps the lowest byte only:
// 0x141 gives the character 0x41, "A".
std::string IntegerIn(std::uint64_t v, int radix, int fallback) {
  switch (radix == kRadixNone ? fallback : radix) {
    case kRadixDecimal:
      return Signed(v);
    case kRadixHex:
      return Hex(v);
    case kRadixAscii:
      return std::string(1, static_cast<char>(v & 0xFF));
    case kRadixBinary:
      return Binary(v);
    default:
      return Signed(v);
  }
}

std::string FormatItem(const PrintItem& item) {
  const std::uint64_t v = item.Load64(0);
  switch (item.type) {
    case kParBoolean:
      // The blank after TRUE gives both words five characters, so that columns stay aligned.
      return v ? "TRUE " : "FALSE";
    case kParBinary:
      return item.radix == kRadixBinary || item.radix == kRadixNone ? Binary(v) : IntegerIn(v, item.radix, kRadixBinary);
    case kParHex:
      return IntegerIn(v, item.radix, kRadixHex);
    case kParInteger:
      return IntegerIn(v, item.radix, kRadixDecimal);
    case kParAscii:
      return IntegerIn(v, item.radix, kRadixAscii);
    case kParFloat: {
      SoftFloat f;
      std::memcpy(&f, item.value.data(), sizeof f);
      char b[kFloatTextMax + 1];
      const int n = MATH_FormatFloatValue(b, f);
      return std::string(b, static_cast<std::size_t>(std::max(n, 0)));
    }
    case kParString: {
      // The text ends at the first zero byte, at the end of the copied bytes or at kParStringMax,
      // whichever comes first.
      const std::size_t n = std::min<std::size_t>(strnlen(reinterpret_cast<const char*>(item.value.data()), item.value.size()),
                                                  kParStringMax);
      return std::string(reinterpret_cast<const char*>(item.value.data()), n);
    }
    // The value holds a 32-bit count, then 64-bit words from offset 8. Words are taken in pairs as
    // from--to, and an odd last word stands alone. With the decimal radix, count 3 and the words
    // 1, 2, 3 give "1--2||3": the loop takes k = 0 and stops at k = 2, and the remainder takes
    // word 2.
    case kParRange: {
      std::int32_t count = 0;
      std::memcpy(&count, item.value.data(), sizeof count);
      // Keeps a negative or oversized count from driving the loop.
      count = std::clamp(count, 0, kParRangeMax);
      std::string out;
      for (int k = 0; k + 1 < count; k += 2) {
        if (!out.empty()) out += "||";
        out += IntegerIn(item.Load64(8 + 8 * static_cast<std::size_t>(k)), item.radix, kRadixHex);
        out += "--";
        out += IntegerIn(item.Load64(8 + 8 * static_cast<std::size_t>(k + 1)), item.radix, kRadixHex);
      }
      if (count % 2) {
        if (!out.empty()) out += "||";
        out += IntegerIn(item.Load64(8 + 8 * static_cast<std::size_t>(count - 1)), item.radix, kRadixHex);
      }
      return out;
    }
    case kParTime:
      return TimeText(v);
    case kParTimeRange:
      return TimeText(v) + "--" + TimeText(item.Load64(8));
    case kParBitmask:
      return MaskText(v, item.Load64(8));
    default:
      return {};
  }
}

// Reads the print items up to the end of the command.
std::vector<PrintItem> ReadItems() {
  std::vector<PrintItem> items;
  items.reserve(10);
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    // Options belong to the one item that follows them, so each item starts from none.
    g_parse = PrintParse{};
    PrintItem item;
    std::uint32_t attribute = 0;
    // Options before the item.
    while (CBF_ParseText()[CBF_ParseCursor()] == '%') {
      CBF_Push(g_itemTable);
      CBF_Accept(&g_itemTable[1]);
      CBF_SetParseCursor(CBF_ParseCursor() + 1);
      CBF_Keyword(g_printOptions);
      // The flag is cleared before the value is read, so that a further "%" option of the same
      // item does not ask for another attribute.
      if (g_parse.attrFollows) {
        g_parse.attrFollows = false;
        CBF_TypedArg(kParBinary | kParHex | kParInteger, " <attr>  ");
        attribute = static_cast<std::uint32_t>(CBF_ArgResult().value);
      }
      CBF_SkipBlanks();
    }
    // The options are taken out of g_parse before the item itself is parsed.
    item.string = g_parse.string;
    item.radix = g_parse.radix;
    item.flags = g_parse.flags;
    item.attribute = attribute;
    if (CBF_AtEnd()) {
      // Options without an item still count for what follows them (HOME,
      // CONTinue).
      item.type = kParEmpty;
      // Its value stays empty and FormatItem returns no text for it, so only the flags have an
      // effect, and only when this is the first item.
      items.push_back(std::move(item));
      break;
    }
    const int type = CBF_TypedArg(kPrintTypes, " <item>  ");
    const ParserResult& r = PAR_Result();
    item.type = static_cast<std::uint32_t>(type);
    // A string keeps its terminating zero; other types keep at least 16 bytes, enough for the two
    // 64-bit words of a time range or bitmask. A string of length 3 needs 4 bytes, and the next
    // line raises that to 16.
    const std::size_t bytes = type == kParString ? std::min<std::size_t>(static_cast<std::size_t>(std::max(r.length, 0)) + 1, kParValueSize)
                                                 : std::min<std::size_t>(std::max<std::size_t>(static_cast<std::size_t>(std::max(r.length, 0)), 16), kParValueSize);
    // The bytes are copied because r refers to the parser's own result, while the items are
    // formatted only after all of them have been read.
    item.value.assign(r.value, r.value + std::max<std::size_t>(bytes, 16));
    item.length = r.length;
    items.push_back(std::move(item));
  }
  return items;
}

// Only the flags of the first item are handed on, so HOME, CONTinue and ERROR have no effect in
// front of a later one. The texts are joined without a separator.
std::string JoinItems(const std::vector<PrintItem>& items, int* firstOptions) {
  std::string text;
  if (firstOptions) *firstOptions = items.empty() ? 0 : items.front().flags;
  for (const PrintItem& item : items) text += FormatItem(item);
  return text;
}

// The channel argument "#n".
int ChannelArg() {
  CBF_SkipBlanks();
  CBF_Push(g_channelTable);
  CBF_Accept(&g_channelTable[0]);
  const char* t = CBF_ParseText();
  std::size_t c = CBF_ParseCursor();
  if (t[c] != '#') CBF_ErrorAtArg("##cbf_serror");
  ++c;
  int channel = 0;
  int digits = 0;
  // At most two digits are taken: "#12" becomes 1 * 10 + 2 = 12, while "#123" stops in front of
  // the 3 and fails the check for a blank below.
  while (t[c] >= '0' && t[c] <= '9' && digits < 2) {
    channel = channel * 10 + (t[c] - '0');
    ++c;
    ++digits;
  }
  // A decimal point may follow the number, as in "#1.".
  if (t[c] == '.') ++c;
  if (digits == 0 || !(t[c] == '\0' || t[c] == '\n' || ZevIsBlank(t[c]))) CBF_ErrorAtArg("##cbf_serror");
  if (channel >= kZevChannels) CBF_ErrorAtArg("##cbf_serror");
  CBF_SetParseCursor(c);
  CBF_SkipBlanks();
  return channel;
}

// Callers use the result without a check, so this relies on WIN_Error not returning. The channel
// number must already be in range, as ChannelArg ensures.
BufferedFile* OpenChannel(int channel) {
  BufferedFile* f = g_zev.channels[static_cast<std::size_t>(channel)].file;
  if (!f) {
    WIN_SetSearchItem("#" + std::to_string(channel));
    WIN_Error("#zev_filenopen");
  }
  return f;
}

// The record is emptied before the file is closed, so a close that raises an error does not leave
// the channel pointing at that file. A channel that is not open is left empty without an error.
void CloseChannel(int channel) {
  ZevChannel& c = g_zev.channels[static_cast<std::size_t>(channel)];
  BufferedFile* f = c.file;
  c = ZevChannel{};
  if (f) FILE_Close(f);
}

using EntrySpec = ZevEntrySpec;

// At least one macro is required: at the end of the line with no spec yet, the loop still goes on
// to the required word. Nineteen are accepted, and a twentieth raises the error. Nothing is
// assigned here, so a syntax error leaves all macros as they were.
std::vector<EntrySpec> ReadEntrySpecs() {
  std::vector<EntrySpec> specs;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() && !specs.empty()) break;
    if (specs.size() >= 19) CBF_Error("##cbf_nomorearg");
    EntrySpec spec;
    const char* t = CBF_ParseText() + CBF_ParseCursor();
    if (t[0] == '%') {
      const char* word = ZEV_MatchKeyword(t + 1, "LINE");
      if (!word || word != t + 1) CBF_Error("##cbf_serror");
      spec.line = true;
      // Steps over "%" and the four letters of LINE.
      CBF_SetParseCursor(CBF_ParseCursor() + 5);
      CBF_SkipBlanks();
    }
    // Has room for one character more than a valid name plus the zero, so that an overlong name
    // can be told from one that just fits.
    char name[kZevMacroNameMax + 2];
    CBF_WordArgToBuffer(" <macro> ", name, sizeof name, static_cast<int>(kZevMacroNameMax + 1) | kCbfWordRequired,
                        nullptr);
    if (name[0] != '&') CBF_ErrorAtArg("##zev_notmacro");
    if (!ZEV_IsMacroName(name)) CBF_ErrorAtArg("##zev_invmacro");
    spec.name = name;
    specs.push_back(std::move(spec));
    if (CBF_AtEnd()) break;
  }
  return specs;
}

// Macros left over when the text runs out are set to an empty value instead of keeping their old
// one. For the text 10. "a b" x y and the macros &a, &b and %LINE &c, &a gets 10., &b gets "a b"
// with its quotes, and &c gets the rest with its leading blank. A macro after %LINE gets nothing.
void AssignEntries(const std::string& text, const std::vector<EntrySpec>& specs) {
  std::size_t i = 0;
  for (const EntrySpec& spec : specs) {
    std::string value;
    if (spec.line) {
      value = text.substr(std::min(i, text.size()));
      i = text.size();
    } else {
      while (i < text.size() && ZevIsBlank(text[i])) ++i;
      const std::size_t start = i;
      if (i < text.size() && (text[i] == '"' || text[i] == '`')) {
        // A quoted value ends right after its closing quote, even without a blank behind it, and
        // an unclosed one runs to the end of the text.
        const char quote = text[i++];
        while (i < text.size()) {
          if (text[i] == quote) {
            // A doubled quote stands for one inside the text.
            if (quote == '"' && i + 1 < text.size() && text[i + 1] == '"') {
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          ++i;
        }
      } else {
        while (i < text.size() && !ZevIsBlank(text[i])) ++i;
      }
      // The slice is taken as it stands: the outer quotes and any doubled quotes inside remain in
      // the value.
      value = text.substr(start, i - start);
    }
    ZEV_AssignMacro(spec.name.c_str(), value.c_str());
  }
}

bool InScript() { return CBF_ExecutionMode() == kCbfScript && g_zev.top > 0; }

// PRINT's output into a message area.
void PrintToArea(const std::string& text, int options, bool asLines) {
  const int area = AREA_Selected();
  if (area == 0) {
    if (options & kOptError) {
      WIN_FatalError(text);
    } else {
      WIN_Message(text);
    }
    return;
  }
  // An area with a log takes whole strings, and the HOME, CONTinue and ERROR options do not apply
  // to it.
  if (AREA_HasLog(area)) {
    if (!asLines) {
      AREA_PrintString(area, text.c_str());
      return;
    }
    std::size_t from = 0;
    // Each line is printed on its own, empty ones included: "a\n" prints "a" and then an empty
    // line.
    for (;;) {
      const std::size_t nl = text.find('\n', from);
      AREA_PrintString(area, text.substr(from, nl == std::string::npos ? std::string::npos : nl - from).c_str());
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    return;
  }
  if (options & kOptHome) AREA_Home(area);
  // Output starts on a new line unless HOME has just moved the position or CONTinue asks to go on
  // behind the earlier text.
  if (!(options & (kOptHome | kOptContinue))) AREA_NewLine(area);
  const std::uint32_t attribute = (options & kOptError) ? 0x85 : 0x80;
  for (char c : text) {
    if (c == '\n' && asLines) {
      AREA_NewLine(area);
      continue;
    }
    AREA_PutChar(area, c, attribute);
  }
}

}  // namespace

// ---- Values of macros -----------------------------------------------------------------------

bool ZevFormatMacroValue(std::string& out, std::uint32_t type) {
  const ParserResult& r = PAR_Result();
  char b[128];
  const std::uint64_t v = r.I();
  const auto low = static_cast<std::uint32_t>(v);
  const auto high = static_cast<std::uint32_t>(v >> 32);
  switch (type) {
    case kParHex:
      out.assign(b, static_cast<std::size_t>(FMT_Hex64Prefixed(b, low, high)));
      return true;
    case kParInteger: {
      const int n = FMT_SignedDecWideDot(b, static_cast<std::int64_t>(v));
      out.assign(b, static_cast<std::size_t>(n));
      return true;
    }
    case kParFloat:
      out.assign(b, static_cast<std::size_t>(std::max(MATH_FormatFloatValue(b, r.F()), 0)));
      return true;
    case kParBinary:
      // With the binary prefix, so that the value reads back as the number
      // it was.
      out.assign(b, static_cast<std::size_t>(FMT_BinWidePrefixed(b, low, high)));
      return true;
    case kParString:
      // Cut to the length that a macro can store, the same limit that StoreValue applies.
      out.assign(r.S(), std::min<std::size_t>(strnlen(r.S(), kParValueSize), kZevMacroValueMax));
      return true;
    case kParBoolean:
      // Stored as a comparison that holds or fails, so that the macro can stand where an
      // expression is expected.
      out = v ? "(0==0)" : "(0==1)";
      return true;
    case kParTime:
      out = TimeText(v);
      return true;
    case kParBitmask:
      out = MaskText(v, r.Word2(1));
      return true;
    case kParAscii:
      // The single quotes mark the value as a character: 0x41 is stored as 'A'.
      out = std::string("'") + static_cast<char>(v & 0xFF) + "'";
      return true;
    default:
      return false;
  }
}

void ZEV_AssignMacroLine(std::string_view name, const char* expression) {
  // The name as a text (up to a zero byte); one longer than a macro's name
  // is no macro's.
  name = name.substr(0, name.find('\0'));
  // An assignment that begins with "&&" sets the macro with one "&": "&&x" sets "&x".
  if (name.starts_with("&&")) name.remove_prefix(1);
  // Zero-filled, since copy() adds no terminator. A name that is too long leaves it empty and is
  // refused below.
  char macro[kZevMacroNameMax + 2] = {};
  if (name.size() <= kZevMacroNameMax) name.copy(macro, name.size());
  const std::size_t textLength = std::strlen(CBF_ParseText());
  const std::size_t exprLength = std::strlen(expression ? expression : "");
  // ZEV_IsMacroName of the name, which holds no zero byte.
  const bool valid = name.size() >= 2 && name.size() <= kZevMacroNameMax && name[0] == '&' &&
                     std::all_of(name.begin() + 1, name.end(), ZevIsNameChar);
  if (!valid) {
    CBF_SetParseCursor(0);
    CBF_Error("##zev_invmacro");
  }
  // The expression is taken to be the tail of the parse text, so the cursor follows from the
  // lengths. For "&a=1+2" these are 6 and 3, and parsing starts at 3, on the "1".
  CBF_SetParseCursor(textLength >= exprLength ? textLength - exprLength : textLength);
  const int type = CBF_TypedArg(kMacroTypes, " <value> ");
  CBF_EndOfArgs();
  std::string value;
  // An empty result assigns nothing: the macro keeps its value, and a new one is not created.
  if (type != static_cast<int>(kParEmpty) && ZevFormatMacroValue(value, static_cast<std::uint32_t>(type)))
    ZEV_AssignMacro(macro, value.c_str());
}

// ---- PRINT and its relatives ------------------------------------------------------------------

void ZEV_PrintItems(std::string& text, int* firstOptions) {
  const std::vector<PrintItem> items = ReadItems();
  text = JoinItems(items, firstOptions);
}

namespace {

// One %String item is enough to make PrintToArea break the whole joined text at its line ends.
bool StringItems(const std::vector<PrintItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const PrintItem& i) { return i.string; });
}

}  // namespace

int ZevCmdPrint(std::uintptr_t) {
  const std::vector<PrintItem> items = ReadItems();
  // All arguments are checked before anything is shown, so a faulty line prints nothing. The other
  // output commands keep the same order.
  CBF_EndOfArgs();
  int options = 0;
  const std::string text = JoinItems(items, &options);
  PrintToArea(text, options, StringItems(items));
  if (g_zev.screenMode != 0) SYS_UpdateWindows(1);
  return 1;
}

int ZevCmdStop(std::uintptr_t) {
  CBF_SetCommandKind(1);
  const std::vector<PrintItem> items = ReadItems();
  CBF_EndOfArgs();
  g_zev.controlStatement = true;
  if (!items.empty()) {
    int options = 0;
    const std::string text = JoinItems(items, &options);
    PrintToArea(text, options, StringItems(items));
  }
  // Halts last, after the text is out; without items nothing is printed, not even an empty line.
  ZEV_Halt();
  return 1;
}

int ZevCmdTitle(std::uintptr_t) {
  const std::vector<PrintItem> items = ReadItems();
  CBF_EndOfArgs();
  SCR_SetMainTitle(JoinItems(items, nullptr));
  return 1;
}

int ZevCmdWrite(std::uintptr_t) {
  const int channel = ChannelArg();
  const std::vector<PrintItem> items = ReadItems();
  CBF_EndOfArgs();
  int options = 0;
  const std::string text = JoinItems(items, &options);
  // CONTinue of the first item is the only option that matters here; it leaves out the line end.
  ZEV_WriteChannel(channel, text, (options & kOptContinue) != 0);
  return 1;
}

int ZevCmdAppend(std::uintptr_t) {
  char path[kPathBuffer];
  CBF_FileArg(path, 2);
  const std::vector<PrintItem> items = ReadItems();
  CBF_EndOfArgs();
  const std::string text = JoinItems(items, nullptr);
  BufferedFile* f = FILE_Open(path, kFileText | kFileWrite | kFileCreate | kFileDeferredClose | kFileErrorMask);
  if (!f) WIN_Error(FILE_LastErrorKey());
  // Moves behind the existing contents, so that the new line does not overwrite the start of the
  // file.
  FILE_Seek64(f, static_cast<std::int64_t>(FILE_GetLength64(f)));
  FILE_WriteTextLine(f, text.data(), static_cast<long>(text.size()));
  FILE_Close(f);
  return 1;
}

// ---- Channels ------------------------------------------------------------------------------------

int ZevCmdOpen(std::uintptr_t) {
  const int channel = ChannelArg();
  char path[kPathBuffer];
  CBF_FileArg(path, 0);
  g_parse = PrintParse{};
  CBF_Options(g_openOptions);
  const std::uint32_t options = g_parse.openMode;
  CBF_EndOfArgs();
  // The old file is closed only once the whole line has parsed. If the open then fails, the
  // channel stays closed.
  CloseChannel(channel);
  // Reading is included in every mode; the look at the last byte below needs it for files opened
  // for writing.
  const std::uint32_t mode = kFileText | kFileRead | options | kFileErrorMask;
  BufferedFile* f = FILE_Open(path, mode);
  if (!f) WIN_Error(FILE_LastErrorKey());
  if ((options & kFileWrite) && !(options & kFileStartEmpty)) {
    const std::int64_t length = static_cast<std::int64_t>(FILE_GetLength64(f));
    std::int64_t end = length;
    if (length > 0) {
      FILE_Seek64(f, length - 1);
      // A final 0x1A byte is overwritten by the next output instead of being left in the middle of
      // the text. In a file of 100 bytes that ends with it, writing starts at offset 99.
      if (FILE_GetChar(f) == 0x1A) end = length - 1;
    }
    FILE_Seek64(f, end);
  }
  g_zev.channels[static_cast<std::size_t>(channel)] = ZevChannel{f, false};
  return 1;
}

int ZevCmdClose(std::uintptr_t) {
  const int channel = ChannelArg();
  CBF_EndOfArgs();
  CloseChannel(channel);
  return 1;
}

int ZevCmdRead(std::uintptr_t) {
  const int channel = ChannelArg();
  const std::vector<EntrySpec> specs = ReadEntrySpecs();
  CBF_EndOfArgs();
  BufferedFile* f = OpenChannel(channel);
  std::vector<char> buffer(static_cast<std::size_t>(kReadMax) + 4);
  const long n = FILE_ReadLine(f, buffer.data(), kReadMax + 2);
  if (n < 0) WIN_Error(FILE_LastErrorKey());
  std::string line;
  ZevChannel& c = g_zev.channels[static_cast<std::size_t>(channel)];
  // Nothing was read: the channel is at its end and line stays empty, so the macros become empty
  // too. The flag therefore rises only with the READ after the last line.
  if (n == 0) {
    c.atEof = true;
  } else {
    // A zero as the last byte marks a line that was read to its end and is not part of the text:
    // 10 characters give n = 11 and length 10. A full buffer, n = 4096, does not count as ended,
    // and its length exceeds 4095, so it is refused as too long.
    const bool ended = buffer[static_cast<std::size_t>(n) - 1] == '\0' && n <= kReadMax + 1;
    const std::size_t length = ended ? static_cast<std::size_t>(n) - 1 : static_cast<std::size_t>(n);
    if (length > static_cast<std::size_t>(kReadMax) + (ended ? 0 : 1)) WIN_Error("#cbf_linetoolong");
    line.assign(buffer.data(), length);
    // Removes the carriage return of a CR LF line end, which would otherwise become part of the
    // last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    c.atEof = false;
  }
  // Kept apart from the channel, so the result of the last READ survives when that channel is
  // closed.
  g_zev.lastReadEof = c.atEof;
  ZEV_SetReturnText(line.c_str());
  AssignEntries(line, specs);
  return 1;
}

int ZevCmdEntry(std::uintptr_t) {
  const std::vector<EntrySpec> specs = ReadEntrySpecs();
  CBF_EndOfArgs();
  const ScriptFrame& f = ZevTop();
  // The argument text is only read, so a second ENTRY in the same frame starts at the first
  // argument again. Outside a script the macros are set to empty.
  const std::string text = g_zev.top > 0 && f.argumentBuffer ? f.argumentBuffer : "";
  AssignEntries(text, specs);
  return 1;
}

int ZevCmdEnter(std::uintptr_t) {
  const std::vector<EntrySpec> specs = ReadEntrySpecs();
  CBF_EndOfArgs();
  // The line is typed into the selected area's AREA window, which must be
  // the current window.
  WindowRecord* window = AREA_InputWindow(AREA_Selected());
  if (!window) WIN_Error("#zev_noinparea");
  // Outside a running script only the arguments and the window are checked; no macro changes.
  if (!InScript() || !g_zev.running) return 1;
  std::string line;
  // Succeeds on the repeated run, once a line has been typed. On the first run there is none, and
  // the code below starts the input and halts.
  if (AREA_TakeEnteredLine(line)) {
    AssignEntries(line, specs);
    return 1;
  }
  if (!AREA_BeginInput(*window)) {
    // Nobody can type the line: it is empty.
    AssignEntries("", specs);
    return 1;
  }
  // The interpreter waits; the entered line continues it and ENTER runs
  // again.
  ZevRepeatStatement();
  ZEV_Halt();
  return 1;
}

// Works in steps, as the statement is repeated until a key is there: the first run starts the
// wait, further runs find inkeyKey still 0 and repeat, and the last one stores the code as at
// least four hex digits, such as 0041 for 0x41. The macro may be left out, which just waits for a
// key. An event action clears inkeyWaiting, so an INKEY that runs after it starts a new wait.
int ZevCmdInkey(std::uintptr_t) {
  CBF_SkipBlanks();
  std::string name;
  if (!CBF_AtEnd()) {
    char buffer[kZevMacroNameMax + 2];
    CBF_WordArgToBuffer(" <macro> ", buffer, sizeof buffer, static_cast<int>(kZevMacroNameMax + 1), nullptr);
    if (buffer[0] != '&') CBF_ErrorAtArg("##zev_notmacro");
    if (!ZEV_IsMacroName(buffer)) CBF_ErrorAtArg("##zev_invmacro");
    name = buffer;
  }
  CBF_EndOfArgs();
  if (!InScript() || !g_zev.running) {
    if (!name.empty()) ZEV_AssignMacro(name.c_str(), "");
    return 1;
  }
  if (!g_zev.inkeyWaiting) {
    // Pending input is handled before the wait is switched on, so keys delivered up to here are
    // dropped by ZEV_DeliverKey and do not answer this INKEY.
    SCR_PollUntilIdle();
    SYS_UpdateWindows(1);
    SCR_FocusCommandLine();
    g_zev.inkeyWaiting = true;
    g_zev.inkeyKey = 0;
    ZevRepeatStatement();
    return 1;
  }
  if (g_zev.inkeyKey == 0) {
    ZevRepeatStatement();
    return 1;
  }
  char code[8];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(g_zev.inkeyKey));
  g_zev.inkeyWaiting = false;
  g_zev.inkeyKey = 0;
  if (!name.empty()) ZEV_AssignMacro(name.c_str(), code);
  return 1;
}

// Code 0 is stored as 0xFFFF, because 0 in inkeyKey means that no key has come yet. Without a
// waiting INKEY the key is ignored, and a second key before the next run replaces the first.
void ZEV_DeliverKey(std::uint16_t code) {
  if (g_zev.inkeyWaiting) g_zev.inkeyKey = code ? code : 0xFFFF;
}

void ZevCloseChannels() {
  for (int i = 0; i < kZevChannels; ++i) {
    ZevChannel& c = g_zev.channels[static_cast<std::size_t>(i)];
    BufferedFile* f = c.file;
    c = ZevChannel{};
    // A close error of one channel does not keep the others open.
    if (!f) continue;
    // With the error bits cleared, the close does not raise an error that would end the loop
    // early.
    f->mode &= ~kFileErrorMask;
    FILE_Close(f);
  }
}

int ZEV_ChannelArg() { return ChannelArg(); }

namespace {
ZevPrinterOutputFn g_printerOutput = nullptr;
}  // namespace

// Replaces the earlier receiver; with a null pointer, output to channel 0 is dropped silently.
void ZEV_SetPrinterOutput(ZevPrinterOutputFn output) { g_printerOutput = output; }

// Channel 0 is decided first and needs no open file. For others the number must be below
// kZevChannels, as OpenChannel indexes the array with it directly.
void ZEV_WriteChannel(int channel, std::string_view text, bool continued) {
  if (channel == 0) {  // the printer output
    if (g_printerOutput) g_printerOutput(text, continued);
    return;
  }
  BufferedFile* f = OpenChannel(channel);
  if (continued) {
    if (FILE_Write(f, text.data(), static_cast<long>(text.size())) < 0) WIN_Error(FILE_LastErrorKey());
  } else if (FILE_WriteTextLine(f, text.data(), static_cast<long>(text.size())) < 0) {
    WIN_Error(FILE_LastErrorKey());
  }
}

// Returns -1 for a bad number or a closed channel. Otherwise it reports what the last READ of the
// channel found and does not test the file, so it is still 0 right after the last line was read.
int ZEV_ChannelAtEof(int channel) {
  if (channel < 0 || channel >= kZevChannels) return -1;
  const ZevChannel& c = g_zev.channels[static_cast<std::size_t>(channel)];
  if (!c.file) return -1;
  return c.atEof ? 1 : 0;
}

// The text belongs to the open file; copy it if it is needed after the channel is closed or opened
// again.
const char* ZEV_ChannelPath(int channel) {
  if (channel < 0 || channel >= kZevChannels) return nullptr;
  const BufferedFile* f = g_zev.channels[static_cast<std::size_t>(channel)].file;
  return f ? f->path.c_str() : nullptr;
}

std::vector<ZevEntrySpec> ZEV_ReadEntrySpecs() { return ReadEntrySpecs(); }
void ZEV_AssignEntries(const std::string& text, const std::vector<ZevEntrySpec>& specs) {
  AssignEntries(text, specs);
}
