// Printer drivers: the line printer (RAW), the 24-pin dot-matrix printer
// (NEC), the laser printer (LJ) and the PostScript printer (PS).  RAW, NEC
// and LJ render the print stream of the print code; PS copies finished
// PostScript.  All of them write to the device or file of their "DEV="
// line and start the "SPOOL=" command after each job.
#include "tools/prtdrivers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host/state.h"
#include "drivers/prtspool.h"

namespace {

// Picks the attribute table, the character codes and the escape sequences in Printer, and which
// options Configure accepts. The PostScript driver has no value of its own here: it passes Raw to
// Configure, so that neither NOR nor IBM is taken as an option there.
enum class Model { Raw, Nec, Lj };

// ---- Capability records ---------------------------------------------------------------------------

struct ModeRow {
  // Mode code, flags, columns and lines come first: 0x01, 0x01, 0x50, 0x42 is mode 1 with 80
  // columns and 66 lines. For NEC the rendering also reads byte 6 (dot columns sent per graphic
  // cell) and byte 8 (dots taken from the cell).
  std::array<std::uint8_t, 11> bytes;
  const char* shortName;
  const char* longName;
};

// The mode codes count from 1 in row order. Mode 2 differs in rendering too: SetAttribute gives it
// the IBM character codes, mode 1 the ASCII forms.
const ModeRow kRawModes[] = {
    {{0x01, 0x01, 0x50, 0x42, 0x01, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00}, "RAW", "RAW LINEPRINTER"},
    {{0x02, 0x01, 0x50, 0x42, 0x01, 0x01, 0x00, 0x00, 0x01, 0x01, 0x03}, "IBM", "IBM LINEPRINTER"},
};
// NecMode indexes this table with the mode less one, so a row must stay at the place its code
// names. Odd modes are draft and even ones letter quality, which Open relies on when it tests the
// mode for evenness.
const ModeRow kNecModes[] = {
    {{0x01, 0x01, 0x60, 0x42, 0x0f, 0x1e, 0x0f, 0x01, 0x0f, 0x1e, 0xff}, "P5D", "NEC-P5 12-CPI DRAFT"},
    {{0x02, 0x00, 0x60, 0x42, 0x1e, 0x1e, 0x1e, 0x01, 0x1e, 0x1e, 0xff}, "P5LQ", "NEC-P5 12-CPI LQ"},
    {{0x03, 0x00, 0x84, 0x42, 0x15, 0x1e, 0x15, 0x01, 0x0e, 0x1e, 0xff}, "P5DC", "NEC-P5 17-CPI DRAFT"},
    {{0x04, 0x00, 0x84, 0x42, 0x15, 0x1e, 0x15, 0x01, 0x15, 0x1e, 0xff}, "P5LQC", "NEC-P5 17-CPI LQ"},
    {{0x05, 0x00, 0x96, 0x42, 0x0f, 0x1e, 0x0f, 0x01, 0x0f, 0x1e, 0xff}, "P9D", "NEC-P9 12-CPI DRAFT"},
    {{0x06, 0x00, 0x96, 0x42, 0x1e, 0x1e, 0x1e, 0x01, 0x1e, 0x1e, 0xff}, "P9LQ", "NEC-P9 12-CPI LQ"},
    {{0x07, 0x00, 0xc8, 0x42, 0x15, 0x1e, 0x0e, 0x01, 0x15, 0x1e, 0xff}, "P9DC", "NEC-P9 17-CPI DRAFT"},
    {{0x08, 0x00, 0xc8, 0x42, 0x15, 0x1e, 0x15, 0x01, 0x15, 0x1e, 0xff}, "P9LQC", "NEC-P9 17-CPI LQ"},
};
// Three pitches in portrait, then the same three in landscape. LjPitchIndex takes the mode modulo
// 3 and Open treats modes from 4 on as landscape, so the order of the rows carries meaning.
const ModeRow kLjModes[] = {
    {{0x01, 0x01, 0x5c, 0x40, 0x08, 0x10, 0x08, 0x01, 0x08, 0x10, 0xff}, "LJP", "HP-LJ+ PORTRAIT 12CPI"},
    {{0x02, 0x00, 0x83, 0x55, 0x08, 0x10, 0x08, 0x01, 0x08, 0x10, 0xff}, "LJPC", "HP-LJ+ PORTRAIT 17CPI"},
    {{0x03, 0x00, 0xb8, 0x66, 0x08, 0x10, 0x08, 0x01, 0x08, 0x10, 0xff}, "LJPX", "HP-LJ+ PORTRAIT 24CPI"},
    {{0x04, 0x00, 0x80, 0x2d, 0x08, 0x10, 0x08, 0x01, 0x08, 0x10, 0xff}, "LJL", "HP-LJ+ LANDSCAPE 12CPI"},
    {{0x05, 0x00, 0xb6, 0x3c, 0x08, 0x10, 0x08, 0x01, 0x08, 0x10, 0xff}, "LJLC", "HP-LJ+ LANDSCAPE 17CPI"},
    {{0x06, 0x00, 0xff, 0x46, 0x08, 0x10, 0x08, 0x01, 0x08, 0x10, 0xff}, "LJLX", "HP-LJ+ LANDSCAPE 24CPI"},
};

// Head (3 bytes and the name in 64), 64 bytes per mode, one zero byte.
std::string Capability(std::array<std::uint8_t, 3> head, const char* name, const ModeRow* modes, std::size_t count) {
  // Two modes give 64 + 128 + 1 = 193 bytes. The buffer starts zeroed, so the copied names end in
  // a zero as long as they are shorter than their fields: 61 bytes for the printer, 16 for a short
  // and 32 for a long mode name. With a count of 0 the modes pointer is not touched, which lets PS
  // pass a null one.
  std::string record(64 + 64 * count + 1, '\0');
  for (std::size_t i = 0; i < 3; ++i) record[i] = static_cast<char>(head[i]);
  std::memcpy(record.data() + 3, name, std::strlen(name));
  for (std::size_t m = 0; m < count; ++m) {
    char* mode = record.data() + 64 + 64 * m;
    for (std::size_t i = 0; i < modes[m].bytes.size(); ++i) mode[i] = static_cast<char>(modes[m].bytes[i]);
    std::memcpy(mode + 16, modes[m].shortName, std::strlen(modes[m].shortName));
    std::memcpy(mode + 32, modes[m].longName, std::strlen(modes[m].longName));
  }
  return record;
}

// ---- Print attributes -----------------------------------------------------------------------------

constexpr std::uint16_t kUnderline = 0x01, kItalic = 0x02, kBold = 0x04, kDouble = 0x08, kSmall = 0x10,
                        kLineGraphic = 0x40, kBitmap = 0x80;

using AttributeTable = std::array<std::uint16_t, 256>;

// Maps a cell attribute to a print attribute word: the low byte holds the flags above, the high
// byte the number of the character table for CharTable. Attribute 18, for instance, gives 0x0004,
// bold with table 0, and attribute 12 gives 0x0d00, no flags with the dump table. Entries no row
// sets stay 0, plain text.
AttributeTable RawAttributes() {
  AttributeTable t{};
  auto row = [&](int at, std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t w : words) t[static_cast<std::size_t>(at++)] = w;
  };
  row(0, {0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0d00,
          0x0d01, 0x0000, 0x0001});
  row(16, {0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0002,
           0x0003, 0x0006, 0x0007});
  for (int k = 0; k < 4; ++k) row(32 + 4 * k, {0x0002, 0x0003, 0x0006, 0x0007});
  for (int k = 0; k < 4; ++k) row(48 + 4 * k, {0x0003, 0x0003, 0x0007, 0x0007});
  row(64, {0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0004, 0x0005, 0x0100, 0x0101, 0x0104, 0x0105, 0x0100,
           0x0101, 0x0104, 0x0105});
  row(80, {0x0000, 0x0001, 0x0004, 0x0005, 0x0000, 0x0001, 0x0d00, 0x0d01, 0, 0, 0, 0, 0, 0, 0, 0});
  row(96, {0x0b00, 0x0b01, 0x0b00, 0x0b01, 0x0508, 0x0509, 0x0508, 0x0509, 0x0001, 0x0001, 0x0001, 0x0001, 0x0005,
           0x0005, 0x0720, 0x0002});
  row(112, {0x0100, 0x0101, 0x0104, 0x0105, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0001,
            0x0005, 0x0000, 0x0001});
  row(128, {0x0001, 0x0001, 0x0001, 0x0501, 0x0001, 0x0005, 0x0001, 0x0005, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101,
            0x0005, 0x0101, 0x0105});
  row(144, {0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0004, 0x0000, 0x0004, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100,
            0x0004, 0x0100, 0x0104});
  row(160, {0x0001, 0x0000, 0x0720, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0000, 0x0001, 0x0001,
            0x0001, 0x0001, 0x0001});
  for (int i = 176; i < 188; ++i) t[static_cast<std::size_t>(i)] = 0x0001;
  row(188, {0x0003, 0x0003, 0x0003, 0x0003});
  row(192, {0x0c00, 0x0c00, 0x0c04, 0x0c04, 0x0000, 0x0001, 0x0000, 0x0001, 0x0001, 0x0005, 0x0000, 0x0004, 0x0001,
            0x0005, 0x0000, 0x0005});
  row(208, {0x0001, 0x0001, 0x0001, 0x0001});
  row(224, {0x0001, 0x0001, 0x0005, 0x0005});
  for (int i = 228; i < 236; ++i) t[static_cast<std::size_t>(i)] = 0x0001;
  row(236, {0x0003, 0x0003, 0x0007, 0x0007});
  // The last sixteen attributes mark graphic cells: eight for line graphics, eight for bitmaps.
  // RAW has no dots to print, so it shows the character class of such a cell by way of
  // GraphicChar.
  for (int i = 240; i < 248; ++i) t[static_cast<std::size_t>(i)] = 0x0940;
  for (int i = 248; i < 256; ++i) t[static_cast<std::size_t>(i)] = 0x0a80;
  return t;
}

// Starts from the RAW table and replaces single entries, so a change in RawAttributes reaches NEC
// and, through it, LJ unless the entry is overridden here.
AttributeTable NecAttributes() {
  AttributeTable t = RawAttributes();
  t[2] = 0x0004;
  t[3] = 0x0005;
  t[12] = 0x0000;
  t[13] = 0x0001;
  t[86] = 0x0000;
  t[87] = 0x0000;
  t[96] = 0x0700;
  t[97] = 0x0701;
  t[98] = 0x0700;
  t[99] = 0x0701;
  t[110] = 0x0711;
  t[162] = 0x0711;
  t[141] = 0x0105;
  t[157] = 0x0104;
  t[192] = 0x0900;
  t[193] = 0x0900;
  t[194] = 0x0904;
  t[195] = 0x0904;
  // The graphic flags stay but the high byte becomes 0: these cells come with a dot record and go
  // through GraphicCell instead of a character table.
  for (int i = 240; i < 248; ++i) t[static_cast<std::size_t>(i)] = 0x0040;
  for (int i = 248; i < 256; ++i) t[static_cast<std::size_t>(i)] = 0x0080;
  return t;
}

AttributeTable LjAttributes() {
  AttributeTable t = NecAttributes();
  t[98] = 0x0900;
  t[99] = 0x0901;
  t[122] = 0x0001;
  return t;
}

// ---- Character tables -----------------------------------------------------------------------------
// The window's line-drawing characters (codes 0-31, again at 192-223) in
// their ASCII forms and as IBM PC box-drawing codes.
constexpr std::string_view kLineAscii = "+-+|++++++++=|<>^v*#+-+|++++=|-.";
// Runs parallel to the ASCII string above, index by index: entry 0 is the upper left corner, '+'
// there and 0xDA here. Both need 32 entries, since TextTable indexes them with 0-31.
constexpr std::uint8_t kLineIbm[32] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5,
                                       0xC9, 0xCD, 0xBA, 0x11, 0x10, 0x1E, 0x1F, 0xB0, 0xDB, 0xD5, 0xC4,
                                       0xB8, 0xB3, 0xD4, 0xBE, 0xC6, 0xB5, 0xCD, 0xBA, 0xC4, 0xFA};
// Base letters of the accented letters from 128 on (IBM PC order).
constexpr std::string_view kAccentBase = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao";

// Graphic cells arriving as characters (0x80 and their class).
char GraphicChar(std::uint8_t code) {
  // Codes below 0x80 pass unchanged. Above that the bits are tested in order of precedence: 0x80
  // is a blank, 0x91 gives '_' because bit 0x10 wins over bit 0x01, 0xA0 gives '#', 0x81 '-' and
  // 0x82 '|'.
  if (code < 0x80) return static_cast<char>(code);
  const std::uint8_t cls = code - 0x80;
  if (cls == 0) return ' ';
  if (cls & 0x10) return '_';
  if (cls & 0x60) return '#';
  return cls & 0x01 ? '-' : '|';
}

using ByteTable = std::array<std::uint8_t, 256>;

ByteTable TextTable(bool ibm) {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) {
    // The fallback for codes without a printable form: 168-191 and 224-255 end up as '*'.
    std::uint8_t out = '*';
    if (c >= 32 && c <= 126) {
      out = static_cast<std::uint8_t>(c);
    } else if (c < 32 || (c >= 192 && c <= 223)) {
      // Both ranges fold onto the same 32 line characters: code 195 becomes index 3, the vertical
      // bar, just as code 3 does.
      const int k = c < 32 ? c : c - 192;
      out = ibm ? kLineIbm[k] : static_cast<std::uint8_t>(kLineAscii[static_cast<std::size_t>(k)]);
    } else if (c == 127) {
      out = '.';
    } else if (c >= 128 && c < 128 + static_cast<int>(kAccentBase.size())) {
      // Accented letters already have IBM PC codes, so an IBM printer gets them unchanged;
      // otherwise the base letter stands in, for example 'u' for 129.
      out = ibm ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>(kAccentBase[static_cast<std::size_t>(c - 128)]);
    }
    t[static_cast<std::size_t>(c)] = out;
  }
  return t;
}

// The table of the attribute word's high byte.
ByteTable CharTable(std::uint8_t table, bool ibm) {
  // Each table starts as the text table, and a number not handled below leaves it at that. The
  // dump tables keep only 32-126, so that a line character or accented letter in a memory dump
  // prints as '.'.
  ByteTable t = TextTable(ibm);
  if (table == 0x0d || table == 0x01) {  // dump text
    for (int c = 0; c < 256; ++c)
      if (c < 32 || c > 126) t[static_cast<std::size_t>(c)] = '.';
  } else if (table == 0x09 || table == 0x0a) {  // graphic cells as characters
    for (int c = 0x80; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(GraphicChar(static_cast<std::uint8_t>(c)));
  }
  return t;
}

// ---- Rendering state ----------------------------------------------------------------------------

struct Render {
  // What has to outlast a single request, since a Printer object exists for one operation only.
  // Open resets the fields that belong to a job but leaves the mode and the character table, so a
  // mode may be chosen before the job is opened.
  int mode = 1;
  std::uint16_t attribute = 0;  // the print attribute word in force
  std::uint16_t sent = 0;       // the flags the printer has been told
  int column = 0;
  int line = 0;
  // 0xFF means that no table has been built for the current mode. No attribute word uses that
  // number, so the next SetAttribute is certain to build one.
  std::uint8_t table = 0xFF;
  ByteTable chars{};
  // NEC: characters printed raised over graphic cells, and the lowest
  // dot rows of graphic cells, both printed after the text line.
  std::vector<std::pair<int, std::uint8_t>> raised;
  struct Strip {
    int column = 0;
    std::vector<std::uint8_t> bytes;  // one per dot column
  };
  std::vector<Strip> strips;
};

// A graphic cell's dots as the print code sent them: per printer row one
// dot word (bit d-1 the leftmost dot), and the character over the cell.
struct GraphicDots {
  // NEC prints rows 0-29; LJ takes the low 8 bits of rows 0-15. A line cell leaves the rows zero
  // and may still carry a character.
  std::array<std::uint32_t, 32> rows{};
  std::uint8_t ch = 0;
};

struct DriverState {
  std::map<std::uint32_t, Render> render;  // by printer record handle
};
DriverState g_drv;
void DriverReset() { g_drv = DriverState{}; }
KvnResetRegistration g_driverReset(DriverReset);

// Thrown on a failed write, a failed open or close and a malformed request. The driver entry
// points catch it and turn it into the failure reply, so it does not leave this file.
class OutputError {};

// The output primitives: each fails when no file is open or a write fails.
void Write(PrinterRecord& p, std::string_view bytes) {
  // The length is explicit, so zero bytes inside printer codes are written too. stdio buffers the
  // output, so a full disk may show up only when the spool is closed; that is why the result of
  // the close is checked as well.
  if (!p.spool || std::fwrite(bytes.data(), 1, bytes.size(), p.spool.get()) != bytes.size()) throw OutputError{};
}
void Put(PrinterRecord& p, std::uint8_t byte) { Write(p, std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

// Two 0xFF bytes are the failure reply. An empty reply, which the drivers set up first, stands for
// success.
void Fail(DrvRecord reply) {
  if (DrvReplySet(reply, 2)) {
    DrvReplyData(reply)[0] = 0xFF;
    DrvReplyData(reply)[1] = 0xFF;
  }
}

void SetText(DrvRecord reply, std::string_view text) {
  // Two zero bytes, the text and a closing zero: "syntax error" takes 2 + 12 + 1 = 15 bytes. The
  // leading zeros keep a message apart from the 0xFF 0xFF of a failure.
  if (!DrvReplySet(reply, 2 + text.size() + 1)) {
    DrvReplyEmpty(reply);
    return;
  }
  std::memset(DrvReplyData(reply), 0, 2 + text.size() + 1);
  std::memcpy(DrvReplyData(reply) + 2, text.data(), text.size());
}

// One configuration line; the NEC and LJ options first.
void Configure(Model model, const char* line, DrvRecord reply, std::uint32_t& state) {
  DrvReplyEmpty(reply);
  if (!line) return;
  const std::string_view text(line);
  // Handle 0 means that the printer has no record yet. A configuration line may come before the
  // capability request, so either of them creates the record and hands the handle back through
  // state.
  if (state == 0) state = PRT_NewRecord("", "");
  PrinterRecord* p = PRT_Record(state);
  if (!p) {
    SetText(reply, "cannot allocate memory");
    return;
  }
  // Only the first three characters count here, while the EOL lines below must match exactly. For
  // another model the same word falls through to "syntax error".
  if (model == Model::Nec && text.substr(0, 3) == "NOR") {
    p->noReverseFeed = true;
  } else if (model == Model::Lj && text.substr(0, 3) == "IBM") {
    p->ibmSymbols = true;
  } else if (text.substr(0, 6) == "SPOOL=") {
    // The prefix has just matched, so the text has at least 6 characters and substr cannot throw.
    // At most 255 characters of the command are kept.
    p->spoolCommand = std::string(text.substr(6, 255));
  } else if (text.substr(0, 4) == "DEV=") {
    p->spoolPath = std::string(text.substr(4, 255));
  } else if (text == "EOL=CR") {
    // Only RAW's Newline uses this line end; NEC and LJ write their own.
    p->lineEnd = "\r";
  } else if (text == "EOL=LF") {
    p->lineEnd = "\n";
  } else if (text == "EOL=CRLF") {
    p->lineEnd = "\r\n";
  } else {
    SetText(reply, "syntax error");
  }
}

// ---- The three print-stream printers -----------------------------------------------------------

class Printer {
 public:
  Printer(Model model, PrinterRecord& p, Render& r) : model_(model), p_(p), r_(r) {}

  // Resets the state of the job, opens the spool and sends the set-up codes. SetHandle must have
  // been called before, as the spool is addressed by handle, and the mode must already be chosen,
  // as the codes depend on it.
  void Open() {
    r_.attribute = r_.sent = 0;
    r_.column = r_.line = 0;
    r_.raised.clear();
    r_.strips.clear();
    if (PRT_OpenSpool(handle_) != 0) throw OutputError{};
    switch (model_) {
      case Model::Raw: Put(p_, '\r'); break;
      case Model::Nec: {
        // Modes 3, 4, 7 and 8 are the 17 CPI rows. Mode 4 thus sends ESC ! 4 for condensed and ESC
        // x 1 for letter quality, after ESC @ has reset the printer; mode 1 sends ESC ! 1 for 12
        // CPI and ESC x 0 for draft.
        const bool compressed = r_.mode == 3 || r_.mode == 4 || r_.mode == 7 || r_.mode == 8;
        const std::uint8_t seq[] = {'\r', 27, 0x40, 27, '!', static_cast<std::uint8_t>(compressed ? 4 : 1),
                                    27, 'x', static_cast<std::uint8_t>(r_.mode % 2 == 0 ? 1 : 0)};
        Write(p_, std::string_view(reinterpret_cast<const char*>(seq), sizeof seq));
        break;
      }
      case Model::Lj: {
        const bool landscape = r_.mode >= 4;
        // The literal is split before the E because E is a hexadecimal digit and would otherwise
        // be read into the \x1b escape. The line spacing is in 1/48 inch: 8, 6 and 5 for 12, 17
        // and 24 CPI, which must agree with the decipoints in LjGlyph.
        std::string s = "\x1b" "E\x1b&l" + std::to_string(landscape ? 1 : 0) + "O\x1b&l" +
                        std::to_string(LjPitchIndex() == 0 ? 8 : LjPitchIndex() == 1 ? 6 : 5) + "C" + LjPitch() +
                        "\r\x1b&a0R\x1b&a0C";
        // Selects the PC-8 symbol set. SetAttribute tests the same option to choose IBM codes, so
        // the two have to go together.
        if (p_.ibmSymbols) s += "\x1b(10U";
        s += LjMotion();
        Write(p_, s);
        break;
      }
    }
  }

  // The printer is reset before the spool is closed, since a write needs the open file. Otherwise
  // the next user of the printer would inherit pitch and orientation.
  void Close() {
    switch (model_) {
      case Model::Raw: Put(p_, '\r'); break;
      case Model::Nec: Write(p_, "\x1b@\r"); break;
      case Model::Lj: Write(p_, "\x1b" "E"); break;
    }
    if (PRT_CloseSpool(handle_) != 0) throw OutputError{};
  }

  void SetHandle(std::uint32_t handle) { handle_ = handle; }

  void FormFeed() {
    Write(p_, "\f\r");
    r_.column = 0;
    r_.line = 0;
  }

  void PageStart() {
    // Only LJ places its glyphs by line number, so only there does the count matter. Nothing is
    // sent.
    if (model_ == Model::Lj) r_.line = 0;
  }

  void Picture(const std::uint8_t* args) {
    // Takes five bytes, whose presence the caller has checked: byte 0 is the column, and a zero in
    // byte 4 means nothing to print. The picture itself is represented by one square character at
    // that column.
    const int column = args[0];
    if (args[4] == 0) return;
    if (model_ == Model::Nec) {
      Write(p_, p_.noReverseFeed ? "\r" : "\r\n\x1bj\x1e");
    } else {
      Put(p_, '\r');
    }
    Write(p_, std::string(static_cast<std::size_t>(column), ' '));
    SetAttribute(0);
    Flags(0);
    // Both codes are a filled square: 254 in the IBM PC set, 252 in the LaserJet's own Roman-8
    // set.
    Put(p_, model_ == Model::Lj && !p_.ibmSymbols ? 252 : 254);
    r_.column = column + 1;
  }

  void SetAttribute(std::uint8_t cellAttribute) {
    // Only records the attribute. The flags are sent by Character when something is printed under
    // it, so attribute changes with no character between them cost no output.
    r_.attribute = Attributes()[cellAttribute];
    const std::uint8_t table = static_cast<std::uint8_t>(r_.attribute >> 8);
    // Rebuilding 256 entries is worth avoiding, so it happens only when the table number changes.
    // The number does not tell which character set the table was built for, which is why choosing
    // a mode sets it back to 0xFF.
    if (table != r_.table) {
      r_.table = table;
      const bool ibm = model_ == Model::Nec || (model_ == Model::Raw && r_.mode == 2) ||
                       (model_ == Model::Lj && p_.ibmSymbols);
      r_.chars = CharTable(table, ibm);
    }
  }

  // One character; next: the byte after it in the block (-1 at its end).
  void Character(std::uint8_t code, int next) {
    if (r_.table == 0xFF) SetAttribute(0);  // no attribute given yet: the plain one
    const std::uint8_t flags = static_cast<std::uint8_t>(r_.attribute & 0xFF);
    // Graphic cells arrive as their character class.
    const std::uint8_t out = flags & (kLineGraphic | kBitmap) ? static_cast<std::uint8_t>(GraphicChar(code))
                                                               : r_.chars[code];
    // Bytes 0-4 are stream codes and not cells. A double-width character needs an ordinary cell
    // after it to spread into; without one it prints as a blank of single width.
    const bool nextIsCode = next >= 0 && next <= 4;
    if (model_ == Model::Raw) {
      const char filler = flags & kUnderline ? '_' : ' ';
      // RAW imitates double width with a filler in the second place: 'A' followed by another
      // character prints "A ", or "A_" when underlined, and the following cell is dropped through
      // skip_. Before a newline code the same 'A' prints one blank.
      if (flags & kDouble) {
        if (out != 0 && !nextIsCode) {
          Put(p_, out == ' ' && (flags & kUnderline) ? '_' : out);
          Put(p_, static_cast<std::uint8_t>(filler));
          skip_ = true;
        } else if (out != 0) {
          Put(p_, ' ');
        } else {
          Put(p_, static_cast<std::uint8_t>(filler));
        }
      } else if (out != 0) {
        Put(p_, out == ' ' && (flags & kUnderline) ? '_' : out);
      }
      ++r_.column;
      return;
    }
    // NEC and LJ: the flags go to the printer as they change; line-drawing
    // characters print without underline and small print.
    std::uint16_t want = flags & (kUnderline | kItalic | kBold | kDouble | kSmall);
    const bool lineDrawing = code < 32 || (code >= 192 && code <= 223);
    if (lineDrawing) want &= static_cast<std::uint16_t>(~(kUnderline | kSmall));
    if (flags & kDouble) {
      if (out != 0 && !nextIsCode) {
        Flags(want);
        Put(p_, out);
        // NEC doubles the width itself after ESC W. LJ has no such code here: Flags prints the
        // character bold, and this blank fills the second cell.
        if (model_ == Model::Lj) Put(p_, ' ');
        skip_ = true;
        r_.column += 2;
        return;
      }
      // The character could not be doubled, so double width is switched off first; otherwise the
      // blank would take two cells and shift the rest of the line.
      Flags(want & static_cast<std::uint16_t>(~kDouble));
      if (out != 0) Put(p_, ' ');
      ++r_.column;
      return;
    }
    Flags(want);
    if (out != 0) Put(p_, out);
    ++r_.column;
  }

  // Blanks under this attribute may be left out before a newline.
  bool PlainBlanks() const { return (r_.attribute & (kUnderline | 0xF0)) == 0; }

  // Whether the cell after a double-width character is to be skipped.
  bool TakeSkip() { return std::exchange(skip_, false); }

  void Newline() {
    // The flags go off before the line ends, so underline or double width does not run into the
    // next line, and NecNewline can rely on a plain printer for its extra passes. The stream has
    // to give the attribute again on the new line.
    Flags(0);
    r_.attribute = 0;
    switch (model_) {
      case Model::Raw: Write(p_, p_.lineEnd); break;
      case Model::Nec: NecNewline(); break;
      case Model::Lj: Write(p_, "\r\n"); ++r_.line; break;
    }
    r_.column = 0;
  }

  // Graphic cells come as records after their character code (NEC, LJ).
  bool GraphicRecords() const {
    // Tells TextBlock whether a dot record follows the character code. RAW streams carry none, so
    // a wrong answer here would make record bytes read as text, or text as a record.
    return model_ != Model::Raw && r_.table != 0xFF && (r_.attribute & (kLineGraphic | kBitmap));
  }

  // A graphic cell: its dots at the print column.
  void GraphicCell(const GraphicDots& dots) {
    if (model_ == Model::Nec) {
      const ModeRow& m = NecMode();
      // Mode 1 sends 15 columns from 15 dots. Mode 3 sends 21 from 14, so the last 7 are empty;
      // mode 7 sends 14 from 21, so the 7 rightmost dots are left out. The clamp keeps the shift
      // below within 32 bits.
      const int count = m.bytes[6], width = std::clamp<int>(m.bytes[8], 1, 32);
      Flags(0);
      std::string s = GraphicsCommand(count);
      Render::Strip strip{r_.column, {}};
      for (int x = 0; x < count; ++x) {
        const std::uint32_t bit = x < width ? std::uint32_t{1} << (width - 1 - x) : 0;
        std::uint32_t pins = 0;
        // The 24 pins take rows 0-23, row 0 at the top bit of the first of three bytes. Rows 24-29
        // do not fit and go into the strip byte, row 24 as 0x80 down to row 29 as 0x04, for a
        // second pass at the end of the line.
        for (int row = 0; row < 24; ++row)
          if (dots.rows[static_cast<std::size_t>(row)] & bit) pins |= std::uint32_t{1} << (23 - row);
        std::uint8_t low = 0;
        for (int row = 24; row < 30; ++row)
          if (dots.rows[static_cast<std::size_t>(row)] & bit) low |= static_cast<std::uint8_t>(0x80 >> (row - 24));
        s += static_cast<char>(pins >> 16);
        s += static_cast<char>(pins >> 8);
        s += static_cast<char>(pins);
        strip.bytes.push_back(low);
      }
      Write(p_, s);
      if (std::any_of(strip.bytes.begin(), strip.bytes.end(), [](std::uint8_t b) { return b != 0; }))
        r_.strips.push_back(std::move(strip));
      // The character cannot be printed over the dots at once, because the head has already moved
      // past the cell; NecNewline prints it after a carriage return.
      if (dots.ch) r_.raised.emplace_back(r_.column, dots.ch);
      ++r_.column;
      return;
    }
    // LJ: an 8-dot by 16-row raster glyph, then the character (or a blank)
    // at the same place.
    std::array<std::uint8_t, 16> glyph{};
    // The low 8 bits of the row word are kept, 0x80 being the leftmost dot. LjGlyph puts the
    // cursor back on the cell, so the character, or the blank, lands on the glyph and moves the
    // cursor on by one cell.
    for (std::size_t row = 0; row < glyph.size(); ++row) glyph[row] = static_cast<std::uint8_t>(dots.rows[row]);
    LjGlyph(glyph);
    Flags(0);
    Put(p_, dots.ch ? dots.ch : ' ');
    ++r_.column;
  }

 private:
  const AttributeTable& Attributes() const {
    static const AttributeTable raw = RawAttributes(), nec = NecAttributes(), lj = LjAttributes();
    return model_ == Model::Raw ? raw : model_ == Model::Nec ? nec : lj;
  }
  // Modes 1 and 4 give 0, 2 and 5 give 1, 3 and 6 give 2. Adding 3 keeps the index from going
  // negative for a mode below 1.
  int LjPitchIndex() const { return ((r_.mode - 1) % 3 + 3) % 3; }  // 12, 17, 24 CPI
  std::string LjPitch() const {
    static const char* const kPitch[] = {"\x1b(s12H", "\x1b(s16H", "\x1b(s24H"};
    return kPitch[LjPitchIndex()];
  }
  // Fixes the cell width in 1/120 inch: 10, 7 and 5. Selecting another font resets this width to
  // that of the font, so Flags sends it again after each change of style, weight or pitch;
  // otherwise the columns would drift.
  std::string LjMotion() const {
    static const char* const kMotion[] = {"\x1b&k10H", "\x1b&k07H", "\x1b&k05H"};
    return kMotion[LjPitchIndex()];
  }

  const ModeRow& NecMode() const { return kNecModes[static_cast<std::size_t>(std::clamp(r_.mode, 1, 8) - 1)]; }
  std::string GraphicsCommand(int count) const {
    // Density 39 is 180 dots per inch and 40 is 360, so a 12 CPI cell is 15 or 30 columns wide.
    // The count goes out low byte first, and the printer then expects three bytes per column.
    const std::uint8_t m = r_.mode == 1 || r_.mode == 5 ? 39 : 40;
    return std::string{27, '*', static_cast<char>(m), static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
  }

  // NEC: the line ends; raised characters and the lowest dot rows of the
  // graphic cells follow in passes over the same line.
  void NecNewline() {
    Put(p_, '\r');
    // First extra pass: the characters over graphic cells, printed in superscript. The explicit
    // string lengths are needed because the codes contain a zero byte.
    if (!r_.raised.empty()) {
      if (!p_.noReverseFeed) Write(p_, std::string("\x1bj\x00", 3));
      Write(p_, std::string("\x1bS\x00", 3));
      // Counts the print positions already passed. Characters at columns 3 and 5 give 3 blanks,
      // the first character, 1 blank and the second one.
      int at = 0;
      for (const auto& [column, ch] : r_.raised) {
        if (column > at) Write(p_, std::string(static_cast<std::size_t>(column - at), ' '));
        Put(p_, ch);
        at = std::max(at, column) + 1;
      }
      Write(p_, "\x1bT\r");
    }
    if (!r_.strips.empty()) {
      if (!p_.noReverseFeed) Write(p_, std::string("\x1bj\x00\r", 4));
      // Second extra pass: the paper moves on by 6 units and the strips are printed at their
      // columns.
      Write(p_, "\x1bJ\x06");
      int at = 0;
      for (const Render::Strip& strip : r_.strips) {
        if (strip.column > at) Write(p_, std::string(static_cast<std::size_t>(strip.column - at), ' '));
        std::string s = GraphicsCommand(static_cast<int>(strip.bytes.size()));
        // The two upper bytes stay empty; the leftover rows print with the lowest eight pins.
        for (std::uint8_t b : strip.bytes) s += std::string{0, 0, static_cast<char>(b)};
        Write(p_, s);
        at = std::max(at, strip.column) + 1;
      }
      // With reverse feed the 6 units are taken back before the ordinary line feed. Without it the
      // remaining 24 units are fed, so the line has advanced by 6 + 24 = 30 units in total.
      Write(p_, p_.noReverseFeed ? "\r\x1bJ\x18\r" : "\x1bj\x06\r\n");
    } else {
      Put(p_, '\n');
    }
    r_.raised.clear();
    r_.strips.clear();
  }

  // LJ: a raster glyph of 8 dots by 16 rows at the print position, widened
  // to the cell at 300 dpi, rows repeated to fill the line.
  void LjGlyph(const std::array<std::uint8_t, 16>& glyph) {
    // Raster rows must fill whole bytes. At 12 CPI the 16 rows go out once at 100 dpi, two bytes
    // each; at 17 and 24 CPI they go out twice at 300 dpi, with three and two bytes.
    const int pitch = LjPitchIndex();
    const bool low = pitch == 0;  // 12 CPI at 100 dpi
    const int bytes = pitch == 1 ? 3 : 2, repeat = low ? 1 : 2;
    static const int kDecipoints[] = {120, 90, 75};
    std::string s = "\x1b*t" + std::to_string(low ? 100 : 300) + "R\x1b&a" +
                    std::to_string(r_.line * kDecipoints[pitch]) + "V";
    if (r_.mode >= 4) s += "\x1b&a" + std::to_string(r_.column + 1) + "C";
    s += "\x1b*r1A";
    for (std::uint8_t row : glyph) {
      // At 17 CPI each dot is doubled (16 of the cell's 18 dots).
      std::uint32_t wide = row;
      if (pitch == 1) {
        wide = 0;
        for (int i = 0; i < 8; ++i)
          if (row & (0x80 >> i)) wide |= 0xC000u >> (2 * i);
      }
      std::string data;
      if (pitch == 1) data = {static_cast<char>(wide >> 8), static_cast<char>(wide), 0};
      else data = {static_cast<char>(wide), 0};
      for (int k = 0; k < repeat; ++k) s += "\x1b*b" + std::to_string(bytes) + "W" + data;
    }
    // Ends the raster and returns to the line and column of the cell, since the raster has moved
    // the cursor; GraphicCell prints its character from there.
    s += "\x1b*rB\x1b&a" + std::to_string(r_.line) + "R\x1b&a" + std::to_string(r_.column) + "C";
    Write(p_, s);
  }

  // Tells the printer each changed flag by itself.
  void Flags(std::uint16_t want) {
    // RAW has no codes for flags; Character imitates underline and double width with extra
    // characters instead.
    if (model_ == Model::Raw) return;
    // Only the bits that differ from what the printer was last told produce output. Going from
    // bold to bold underlined sends the underline code alone.
    const std::uint16_t changed = want ^ r_.sent;
    if (!changed) return;
    auto on = [&](std::uint16_t f) { return (want & f) != 0; };
    if (model_ == Model::Nec) {
      if (changed & kUnderline) Write(p_, on(kUnderline) ? std::string("\x1b-\x01", 3) : std::string("\x1b-\x00", 3));
      if (changed & kItalic) Write(p_, on(kItalic) ? "\x1b" "4" : "\x1b" "5");
      if (changed & kBold) Write(p_, on(kBold) ? "\x1bG" : "\x1bH");
      if (changed & kDouble) Write(p_, on(kDouble) ? std::string("\x1bW\x01", 3) : std::string("\x1bW\x00", 3));
      if (changed & kSmall) Write(p_, on(kSmall) ? std::string("\x1bS\x01", 3) : std::string("\x1bT"));
    } else {
      if (changed & kUnderline) Write(p_, on(kUnderline) ? "\x1b&dD" : "\x1b&d@");
      if (changed & kItalic) Write(p_, (on(kItalic) ? "\x1b(s1S" : "\x1b(s0S") + LjMotion());
      // Bold and double width share one weight on LJ, so their combined state is compared: a
      // change from bold to double width sends nothing here.
      const bool boldBefore = r_.sent & (kBold | kDouble), boldNow = want & (kBold | kDouble);
      if (boldBefore != boldNow) Write(p_, (boldNow ? "\x1b(s3B" : "\x1b(s0B") + LjMotion());
      // Small print chooses a 20 CPI font, but LjMotion keeps the cell width of the mode, so the
      // columns stay aligned.
      if (changed & kSmall) Write(p_, (on(kSmall) ? std::string("\x1b(s20H") : LjPitch()) + LjMotion());
    }
    // Set only after the codes have been written; if a write throws, the old state stands.
    r_.sent = want;
  }

  Model model_;
  PrinterRecord& p_;
  Render& r_;
  // 0 until SetHandle; Open and Close pass it to the spool functions.
  std::uint32_t handle_ = 0;
  // Says that the next cell is covered by a double-width character. It lasts as long as this
  // object, so it cannot reach from one text block into the next.
  bool skip_ = false;
};

// The record of a graphic cell from pos on (after its character code):
// bitmap cells give their planes' dot words ORed, line cells are read over
// (their planes are drawn by no window here) and give their character.
std::size_t GraphicRecord(const std::uint8_t* b, std::size_t n, std::size_t pos, GraphicDots& dots) {
  // Each byte of the record passes this bounds check, so a record cut off by the end of the
  // request ends in the failure reply. The reads must consume exactly the record, because the next
  // stream code starts right behind it.
  auto byte = [&]() -> std::uint8_t {
    if (pos >= n) throw OutputError{};
    return b[pos++];
  };
  auto word = [&]() {
    std::uint32_t w = 0;
    // Lowest byte first: 01 02 00 00 is 0x201.
    for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(byte()) << (8 * k);
    return w;
  };
  const std::uint8_t flag = byte();
  if (flag & 0x40) {
    // Bits 0-5 name the planes present. Each is a list of runs, and the planes are ORed into the
    // same rows.
    for (int plane = 0; plane < 6; ++plane) {
      if (!(flag & (1 << plane))) continue;
      int row = 0;
      std::uint32_t last = 0;
      for (;;) {
        // A run is a count and a first row, followed by that many words. A first row of 255
        // repeats the last word count times instead, and with count 0 ends the plane. So 02 05 w1
        // w2, 03 FF, 00 FF sets rows 5 and 6 to w1 and w2, rows 7-9 to w2.
        const int count = byte(), first = byte();
        if (first == 255) {
          if (count == 0) break;
          for (int k = 0; k < count; ++k, ++row)
            if (row >= 0 && row < 32) dots.rows[static_cast<std::size_t>(row)] |= last;
          continue;
        }
        row = first;
        for (int k = 0; k < count; ++k, ++row) {
          last = word();
          // Words for rows beyond 31 are still read, to keep the position right, but not stored.
          if (row < 32) dots.rows[static_cast<std::size_t>(row)] |= last;
        }
      }
    }
    if (flag & 0x80) dots.ch = byte();
    return pos;
  }
  // Line cells: the flag bits say how many words follow. They are counted and skipped, and the dot
  // rows stay zero.
  int words = (flag & 1) + (flag >> 1 & 1) + (flag >> 2 & 1);
  // The short form, in which bit 0x80 announces a character. Flag 0x89 means one word and then the
  // character, five bytes after the flag.
  if (flag & 0x08) {
    words += (flag >> 4 & 1) + (flag >> 5 & 1) + (flag >> 6 & 1);
    for (int k = 0; k < words; ++k) word();
    if (flag & 0x80) dots.ch = byte();
    return pos;
  }
  words += (flag >> 5 & 1) + (flag >> 6 & 1) + (flag >> 7 & 1);
  for (int k = 0; k < words; ++k) word();
  // In the longer form bit 0x80 of the first flag stands for another word; the character is
  // announced by the second flag byte, after the words that byte adds.
  if (flag & 0x10) {
    const std::uint8_t second = byte();
    if (second & 0x04) word();
    for (int k = 4; k <= 6; ++k)
      if (second & (1 << k)) word();
    if (second & 0x80) dots.ch = byte();
  }
  return pos;
}

// A text block from pos on; returns the position after its end code.
std::size_t TextBlock(Printer& printer, const std::uint8_t* b, std::size_t n, std::size_t pos) {
  // Gives -1 at the end of the request, which Character does not take for a stream code.
  auto peek = [&](std::size_t at) { return at < n ? static_cast<int>(b[at]) : -1; };
  while (pos < n) {
    const std::uint8_t code = b[pos++];
    if (code == 4) return pos;
    if (code > 4 || code == 0) {
      std::uint8_t ch = code;
      // Code 0 is a prefix for characters that would collide with the codes: 00 03 prints
      // character 3.
      if (code == 0) {
        if (pos >= n) break;
        ch = b[pos++];
      }
      if (printer.TakeSkip()) continue;  // the second half of a double-width character
      if (printer.GraphicRecords()) {
        GraphicDots dots;
        pos = GraphicRecord(b, n, pos, dots);
        printer.GraphicCell(dots);
        continue;
      }
      printer.Character(ch, peek(pos));
    } else if (code == 1) {
      if (pos >= n) break;
      printer.SetAttribute(b[pos++]);
    } else if (code == 2) {
      // A pending skip must not swallow the first cell of the next line.
      printer.TakeSkip();
      printer.Newline();
    } else {  // 3: count, character
      if (pos + 1 >= n) break;
      // A run is stored as count and character. Its blanks can be dropped before a newline only if
      // they leave no mark on the paper, so underlined ones are printed.
      const int count = b[pos];
      const std::uint8_t ch = b[pos + 1];
      pos += 2;
      // Blanks just before a newline under a plain attribute print nothing.
      if (ch == ' ' && peek(pos) == 2 && printer.PlainBlanks()) continue;
      for (int i = 0; i < count; ++i) {
        if (printer.TakeSkip()) continue;
        // Inside a run the next cell is the same character. Four double-width 'A' cells print two
        // wide letters: the first covers the second cell, the third covers the fourth.
        printer.Character(ch, i + 1 < count ? ch : peek(pos));
      }
    }
  }
  throw OutputError{};  // the block runs past the request
}

// Runs a request that may hold several operations in a row. Each one reads its arguments and moves
// pos on; the first failure ends the request with the reply 0xFF 0xFF, while output already
// written stays. What is needed across requests lives in the printer record and in g_drv, both
// found through the handle in state.
void StreamDriver(Model model, DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  DrvReplyEmpty(reply);
  const int length = DrvRequestLength(request);
  if (length < 1) return;
  // The bytes of the operations start behind a 2-byte head, and length does not count that head.
  const std::uint8_t* b = request.data() + 2;
  const std::size_t n = static_cast<std::size_t>(length);
  std::size_t pos = 0;
  try {
    while (pos < n) {
      const std::uint8_t op = b[pos++];
      switch (op) {
        case 0:
        case 13:
        case 14: return;
        case 1:
          // The rendering state goes together with the record, so that nothing stays behind under
          // this handle.
          g_drv.render.erase(state);
          PRT_FreeSpool(state);
          return;
        // The configuration text takes up the rest of the request, so nothing can follow it. The
        // offset counts from the start of the record, hence the 2 for the head.
        case 2: Configure(model, DrvRequestText(request, 2 + pos), reply, state); return;
        case 3: {
          const std::string cap =
              model == Model::Raw ? Capability({0x30, 0x10, 0x14}, "RAW PRINTER", kRawModes, std::size(kRawModes))
              : model == Model::Nec ? Capability({0x30, 0x11, 0x16}, "NEC PRINTER", kNecModes, std::size(kNecModes))
                                    : Capability({0x30, 0x11, 0x17}, "HP LASERJET+", kLjModes, std::size(kLjModes));
          if (state == 0) state = PRT_NewRecord("", "");
          PRT_SetReply(reply, cap.data(), cap.size(), state);
          return;
        }
        case 11:
          // The one case that answers and goes on with the loop; a later failure in the same
          // request replaces this reply.
          if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 0;
          continue;
        default: break;
      }
      // The operations from here on need a record made by an earlier configuration or capability
      // request; without one the request fails.
      PrinterRecord* p = PRT_Record(state);
      if (!p || (op == 12 || op > 15)) throw OutputError{};
      // The first use of a handle creates its state, with mode 1 and no character table.
      Render& r = g_drv.render[state];
      Printer printer(model, *p, r);
      printer.SetHandle(state);
      switch (op) {
        case 4:
          // Picture reads its five argument bytes unchecked, so they are checked here.
          if (pos + 5 > n) throw OutputError{};
          printer.Picture(b + pos);
          pos += 5;
          break;
        case 5:
        case 15: pos = TextBlock(printer, b, n, pos); break;
        case 6: printer.PageStart(); break;
        case 7: printer.FormFeed(); break;
        case 8: printer.Open(); break;
        case 9: printer.Close(); break;
        case 10:
          if (pos >= n) throw OutputError{};
          // Modes count from 1; anything else is the first.
          r.mode = b[pos] >= 1 && b[pos] <= 8 ? b[pos] : 1;
          ++pos;
          // The same table number can mean other characters in the new mode, as with RAW modes 1
          // and 2, so the table has to be built again.
          r.table = 0xFF;
          break;
        default: throw OutputError{};
      }
    }
  } catch (const OutputError&) {
    Fail(reply);
  }
}

}  // namespace

void DRV_PrinterRaw(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  StreamDriver(Model::Raw, request, reply, state);
}
void DRV_PrinterNec(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  StreamDriver(Model::Nec, request, reply, state);
}
void DRV_PrinterLj(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  StreamDriver(Model::Lj, request, reply, state);
}

// Handles one operation per request and has no rendering state. An operation it does not know is
// ignored with an empty reply, where StreamDriver would report a failure.
void DRV_PrinterPs(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  DrvReplyEmpty(reply);
  const int length = DrvRequestLength(request);
  if (length < 1) return;
  const std::uint8_t op = request[2];
  switch (op) {
    case 1: PRT_FreeSpool(state); return;
    case 2: Configure(Model::Raw, DrvRequestText(request, 3), reply, state); return;
    case 3: {
      // Announces no modes: the record is the 64-byte head and the closing zero.
      const std::string cap = Capability({0x30, 0x12, 0x10}, "POSTSCRIPT", nullptr, 0);
      if (state == 0) state = PRT_NewRecord("", "");
      PRT_SetReply(reply, cap.data(), cap.size(), state);
      return;
    }
    case 8:
      if (PRT_OpenSpool(state) != 0) Fail(reply);
      return;
    case 9:
      if (PRT_CloseSpool(state) != 0) Fail(reply);
      return;
    case 11:
      if (DrvReplySet(reply, 1)) DrvReplyData(reply)[0] = 0;
      return;
    case 16: {
      PrinterRecord* p = PRT_Record(state);
      try {
        if (!p) throw OutputError{};
        // The bytes after the operation code are copied as they stand, so their number is the
        // length less one. The write fails unless operation 8 has opened the spool.
        Write(*p, std::string_view(reinterpret_cast<const char*>(request.data() + 3),
                                   static_cast<std::size_t>(length - 1)));
      } catch (const OutputError&) {
        Fail(reply);
      }
      return;
    }
    default: return;
  }
}
