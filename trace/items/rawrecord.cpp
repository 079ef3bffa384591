// The raw record column.
#include "trace/items/rawrecord.h"

#include <array>
#include <cstring>

#include "core/host/fmt.h"
#include "window/winout.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// One record for the printers below.
class Raw {
 public:
  // Only a reference is kept, so the record must outlive this object.
  explicit Raw(const TraceRecord& record) : record_(record) {}

  std::uint8_t Byte(unsigned offset) const { return ANA_RecordByte(record_, offset); }
  // Bytes first..last as two digits each, with a blank after each when asked.
  void Bytes(unsigned first, unsigned last, bool blanks = false) const {
    for (unsigned n = first; n <= last; ++n) {
      WIN_PrintHex8(Byte(n));
      if (blanks) WIN_PutChar(' ');
    }
  }
  void Labelled(const char* label, unsigned first, unsigned last) const {
    WIN_PutString(label);
    Bytes(first, last);
  }
  void Timestamp() const {
    WIN_PutString(" WEZ:");
    WIN_PrintHex64(static_cast<std::uint64_t>(record_.timestamp));
  }
  const TraceRecord& record() const { return record_; }

 private:
  const TraceRecord& record_;
};

void Digit(unsigned value) { WIN_PutChar(static_cast<std::uint8_t>(kHexDigits[value & 0xF])); }

// The control line of the analyzer's bus records: a fixed text whose XX
// places are overwritten in order.
void ControlLine(const Raw& raw) {
  static constexpr char kLine[] =
      "CNTL:XX XX CYCLE:XX BANK:XX XT:XX TST:XX LVL:XX FLAG:XX DATA:XXXX ADDR:XXXXXXXX EXT:XXXX "
      "WEZ:XXXXXXXXXXXXXXXX TX:";
  static_assert(sizeof kLine - 1 == 113);
  // The 24 bytes fill the XX places exactly, in text order: ten from offsets 0 to 9, six from the
  // offsets listed below, eight from the timestamp. A change to the text needs the same change
  // here.
  std::array<std::uint8_t, 24> bytes{};
  std::size_t k = 0;
  for (unsigned n = 0; n <= 9; ++n) bytes[k++] = raw.Byte(n);
  // The address bytes are taken from the highest offset down, so they print as one number, and the
  // two EXT bytes likewise.
  for (unsigned n : {19u, 18u, 17u, 16u, 121u, 120u}) bytes[k++] = raw.Byte(n);
  const auto time = static_cast<std::uint64_t>(raw.record().timestamp);
  for (int shift = 56; shift >= 0; shift -= 8) bytes[k++] = static_cast<std::uint8_t>(time >> shift);
  char line[sizeof kLine];
  std::memcpy(line, kLine, sizeof kLine);
  k = 0;
  for (std::size_t at = 0; at + 1 < sizeof kLine - 1 && k < bytes.size(); ++at) {
    // Two X in a row are required because labels such as XT, EXT and TX contain a single one that
    // must stay. XXXX counts as two places and takes two bytes.
    if (line[at] != 'X' || line[at + 1] != 'X') continue;
    std::memcpy(line + at, FMT_HexPair(bytes[k++]), 2);
    ++at;
  }
  WIN_PutText(line, static_cast<int>(sizeof kLine - 1));
}

// The analyzer's records by their stored format.
void ByRecordFormat(const Raw& raw, unsigned format) {
  // Format 5 is format 4 with a second set of fields. A format without a case of its own, such as
  // 6, falls to the plain dump.
  switch (format) {
    case 0:
    case 2:
    case 3:
      ControlLine(raw);
      raw.Labelled("PORT:", 64, 71);
      break;
    case 1:
      raw.Labelled("DATA:", 164, 171);
      raw.Labelled("ADDR:", 16, 19);
      raw.Labelled("ST:", 2, 2);
      raw.Labelled("XT:", 4, 4);
      raw.Labelled("AC:", 5, 5);
      raw.Labelled("BE:", 3, 3);
      raw.Labelled("ET:", 6, 6);
      if (ANA_ItemConfig().portAnalyzer) raw.Labelled("PO:", 64, 87);
      break;
    case 4:
    case 5:
      raw.Labelled("A:", 64, 68);
      raw.Labelled(" B:", 69, 73);
      raw.Labelled(" C:", 74, 74);
      raw.Labelled(" D:", 75, 75);
      if (format == 5) {
        raw.Labelled("      A2:", 80, 84);
        raw.Labelled(" B2:", 85, 89);
        raw.Labelled(" C2:", 90, 90);
        raw.Labelled(" D2:", 91, 91);
      }
      break;
    case 7:
      raw.Labelled("RAW:", 64, 75);
      break;
    default:
      raw.Labelled("RAW:", 64, 68);
      raw.Labelled(" ", 69, 73);
      raw.Labelled(" ", 74, 78);
      raw.Labelled(" ", 79, 83);
      break;
  }
}

// The streaming analyzer delivers one sample in four records; the first of
// each four carries it.
void Wexlantor(const Raw& raw) {
  const std::uint8_t b = raw.Byte(71);
  WIN_PutString("RAW: ");
  // Printed from offset 71 down to 68, so the four bytes read as one number with the deciding byte
  // in front.
  raw.Bytes(71, 71);
  raw.Bytes(70, 70);
  raw.Bytes(69, 69);
  raw.Bytes(68, 68, true);
  // With the top bit set the sample carries no channel data: 0x80 to 0xBF is labelled as a time
  // stamp, 0xC0 and above with question marks.
  if (b & 0x80) {
    WIN_PutString(b < 0xC0 ? " TimeStamp Data  " : "    ?????????    ");
    return;
  }
  const std::uint8_t low = raw.Byte(68);
  const std::uint8_t mid = raw.Byte(69);
  const std::uint8_t sel = raw.Byte(70);
  WIN_PutString("Chan ");
  // The top bit is clear here, so the channel digit is 0 or 1: 0x45 / 64 gives 1.
  Digit(b / 64);
  WIN_PutString(" : ");
  Digit(low & 0xF);
  WIN_PutChar(' ');
  // Writes two characters whether or not the digit is shown, which keeps the columns aligned.
  auto place = [](bool shown, unsigned digit) {
    if (shown)
      Digit(digit);
    else
      WIN_PutChar(' ');
    WIN_PutChar(' ');
  };
  // The low two bits of the selector plus one give the number of digits, lowest first. With
  // selector 2, low 0x5A and mid 0x3C the line shows A, 5 and C and leaves the last place blank.
  place((sel & 3) != 0, low >> 4);
  place((sel & 2) != 0, mid & 0xF);
  place((sel & 3) == 3, mid >> 4);
}

}  // namespace

void ANA_ShowRawRecord(const TraceRecord* record, const ListItem&, TraceObject* object, std::int32_t recordNumber,
                       std::int64_t) {
  if (!record || !object) return;
  const Raw raw(*record);
  switch (object->kind) {
    case TraceKind::Integrator:
      WIN_PutString("RAW:");
      raw.Bytes(64, 95, true);
      raw.Labelled(" CLK:", 96, 97);
      raw.Labelled(" CTL:", 32, 35);
      break;
    case TraceKind::Probe:
      raw.Labelled("DATA:", 64, 71);
      raw.Labelled(" TS:", 72, 75);
      break;
    case TraceKind::Jaxtel:
      raw.Labelled("DATA:", 64, 66);
      break;
    case TraceKind::Wexlantor: {
      // Groups of four are counted from the object's first record, not from number 0: if that is
      // -10, records -10, -6 and -2 are shown. Without a first cell the count starts at 0.
      const std::int64_t first = object->firstCell ? object->First() : 0;
      // The other three records of a group print nothing at all, not even the timestamp that
      // follows the switch.
      if ((static_cast<std::int64_t>(recordNumber) - first) % 4 != 0) return;
      Wexlantor(raw);
      break;
    }
    default:
      ByRecordFormat(raw, object->recordFormat);
      break;
  }
  raw.Timestamp();
}
