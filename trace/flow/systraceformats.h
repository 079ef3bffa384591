// The published message formats of the system-trace port, one table per
// format: the XTIv2/SDTI message headers and control codes, and the STP
// packets with their fields, size bytes and cell marks.  The decoders of
// the system-trace views, the sample-stream encoders of the tests and the
// packet recognisers of the streaming analyzer all read these tables, so a
// format is described in exactly one place.
#pragma once

#include <array>
#include <cstdint>

namespace systrace {

// Records without data carry a port sample of this value or more.
inline constexpr std::uint32_t kNoDataSample = 16;
// A nibble that is not complete within this many records breaks the
// message (at width 4: no more records without data before its record).
inline constexpr int kNibbleRecordBound = 21;

// ---- XTIv2 and SDTI ----------------------------------------------------------------------
//
// A message begins with a header byte B: the high nibble H selects the form,
// the low nibble L holds its options.  For the payload forms, bits 3-4 of B
// give the payload size (1, 2 or 4 bytes; 3 is invalid).

enum class XtiForm : std::uint8_t {
  Invalid,      // broken message
  ChannelTime,  // nibble T, timestamp += (L & 3) * 16 + T; L bit 2: channel byte; payload
  Channel,      // L bit 2: channel byte; payload
  IoRead,       // nibble X; X bit 2 clear: nibble T, timestamp += (X & 3) * 16 + T;
                // (L >> 1) & 3 bytes of I/O address; payload
  IoWrite,      // as IoRead
  Control,      // by L (XtiControl)
};

struct XtiHeaderForm {
  XtiForm form;
  const char* mnemonic;  // record-kind mnemonic of cycle code H + 16
};

inline constexpr std::array<XtiHeaderForm, 16> kXtiHeaders{{
    {XtiForm::Invalid, "lg-osmo"},     {XtiForm::Invalid, "lg-osmo"},
    {XtiForm::ChannelTime, "c1-osmt"}, {XtiForm::ChannelTime, "c1-osmt"},
    {XtiForm::Channel, "c1-osmo"},     {XtiForm::Channel, "c1-osmo"},
    {XtiForm::ChannelTime, "c2-osmt"}, {XtiForm::ChannelTime, "c2-osmt"},
    {XtiForm::IoRead, "rd-io  "},      {XtiForm::IoRead, "rd-io  "},
    {XtiForm::IoWrite, "wr-io  "},     {XtiForm::IoWrite, "wr-io  "},
    {XtiForm::Channel, "c2-osmo"},     {XtiForm::Channel, "c2-osmo"},
    {XtiForm::Invalid, "       "},     {XtiForm::Control, "       "},
}};

// Payload bytes of a payload header byte; 0 for the invalid size code 3.
constexpr int XtiPayloadBytes(std::uint8_t header) {
  const int code = (header >> 3) & 3;
  return code == 3 ? 0 : 1 << code;
}
// The size code (0-2) of a payload of 1, 2 or 4 bytes as header bits 3-4.
constexpr std::uint8_t XtiSizeBits(int bytes) {
  return static_cast<std::uint8_t>((bytes == 1 ? 0 : bytes == 2 ? 1 : 2) << 3);
}
// Header options.
inline constexpr std::uint8_t kXtiChannelGiven = 0x4;   // channel forms: a channel byte follows
inline constexpr std::uint8_t kXtiNoTimestamp = 0x4;    // I/O forms, nibble X: no T nibble

// The control form (H = 15), by L: the bytes of its timestamp increment, 0
// for a message of the header alone, -1 for an invalid code.
inline constexpr std::array<std::int8_t, 16> kXtiControl{{
    -1, -1, -1, -1, -1, -1, -1, -1,  // 0-7 invalid
    0, 0, 0, 0,                      // 8-11 the header alone
    -1,                              // 12 invalid
    1, 2, 4,                         // 13-15 timestamp increment of 1, 2 or 4 bytes
}};

// Cell output of a message with payload.
inline constexpr std::uint32_t kXtiAccessWord = 0x3F100000;  // access class "C:"
inline constexpr std::uint32_t kXtiMarkPayload = 0x01000000;
inline constexpr std::uint32_t kXtiMarkAddress = 0x02000000;
// Decoder mode word.
inline constexpr std::uint32_t kXtiSynchronised = 0x1;
inline constexpr std::uint32_t kXtiChannelSet = 0x10;
inline constexpr std::uint32_t kXtiIoSet = 0x100;
inline constexpr std::uint32_t kXtiBroken = 0x222;
// Unresolved-context nibbles.
inline constexpr std::uint32_t kXtiNeedChannel = 0xF0;
inline constexpr std::uint32_t kXtiNeedIo = 0xF00;

// How the stream decoder of PIPE mode reads a message, by H.  The message
// type names the trace master in its low 4 bits (4 DSP, 5 MCU, 6 CPU; the
// I/O forms 1 read, 2 write) and has 16 added when a timestamp nibble was
// sent.  The payload forms H = 0 and 1 carry 16-bit data; the others take
// the size code from header bits 3-4.
enum class XtiStreamForm : std::uint8_t {
  Payload,  // `skipped` nibbles, then (L bit 2) a channel byte, then the payload
  Io,       // nibble X (bit 2 clear: one nibble more, type + 16), I/O address, payload
  Single,   // the single byte kXtiSingle, without timestamp
  Control,  // by L (kXtiControl)
};

struct XtiStreamHeader {
  XtiStreamForm form;
  std::uint8_t type;
  std::uint8_t skipped;  // payload forms: nibbles after the header that are skipped
  std::int8_t sizeCode;  // payload size code, -1 from header bits 3-4
};

inline constexpr std::array<XtiStreamHeader, 16> kXtiStreamHeaders{{
    {XtiStreamForm::Payload, 20, 1, 1},   {XtiStreamForm::Payload, 4, 0, 1},
    {XtiStreamForm::Payload, 22, 1, -1},  {XtiStreamForm::Payload, 22, 1, -1},
    {XtiStreamForm::Payload, 6, 0, -1},   {XtiStreamForm::Payload, 6, 0, -1},
    {XtiStreamForm::Payload, 21, 1, -1},  {XtiStreamForm::Payload, 21, 1, -1},
    {XtiStreamForm::Io, 1, 0, -1},        {XtiStreamForm::Io, 1, 0, -1},
    {XtiStreamForm::Io, 2, 0, -1},        {XtiStreamForm::Io, 2, 0, -1},
    {XtiStreamForm::Payload, 5, 0, -1},   {XtiStreamForm::Payload, 5, 0, -1},
    {XtiStreamForm::Single, 0, 0, 0},     {XtiStreamForm::Control, 0, 0, 0},
}};
// Added to the type of a message that carried a timestamp nibble.
inline constexpr std::uint8_t kXtiStreamTimed = 16;
// The message of an invalid header or size code.
inline constexpr std::uint8_t kXtiSingle = 255;
// The type of the control codes 8-11 (with L & 3 as their value).
inline constexpr std::uint8_t kXtiStreamControl = 3;
// Bytes of an I/O address by its size code (header bits 1-2).
inline constexpr std::array<std::uint8_t, 4> kXtiStreamAddressBytes{{0, 1, 2, 4}};

// ---- STP ---------------------------------------------------------------------------------
//
// A packet is a 4-bit opcode followed by its fields; multi-nibble fields are
// sent first nibble most significant.

enum class StpField : std::uint8_t { None, Master, Overflow, Channel, Data, DataHigh, Count };

struct StpPacket {
  bool valid;
  const char* mnemonic;               // record-kind mnemonic of cycle code opcode + 32
  std::array<std::uint8_t, 3> nibbles;  // nibbles of each field, in order (0 ends)
  std::array<StpField, 3> fields;
  std::uint8_t sizeByte;              // opcode * 16 + payload bytes
  std::uint32_t marksMaster;          // cell marks with the master set
  std::uint32_t marksNoMaster;        // without
};

using F = StpField;
inline constexpr std::array<StpPacket, 16> kStpPackets{{
    {true, "null   ", {0, 0, 0}, {F::None, F::None, F::None}, 0x00, 0x81, 0x81},
    {true, "master ", {2, 0, 0}, {F::Master, F::None, F::None}, 0x11, 0x283, 0x283},
    {true, "ovrf   ", {2, 0, 0}, {F::Overflow, F::None, F::None}, 0x21, 0x40000483, 0x40000083},
    {true, "c8     ", {2, 0, 0}, {F::Channel, F::None, F::None}, 0x31, 0x483, 0x83},
    {true, "d8     ", {2, 0, 0}, {F::Data, F::None, F::None}, 0x41, 0x02000483, 0x02000083},
    {true, "d16    ", {4, 0, 0}, {F::Data, F::None, F::None}, 0x52, 0x02000485, 0x02000085},
    {true, "d32    ", {8, 0, 0}, {F::Data, F::None, F::None}, 0x64, 0x02000489, 0x02000089},
    {true, "d64    ", {8, 8, 0}, {F::DataHigh, F::Data, F::None}, 0x78, 0x02000491, 0x02000091},
    {true, "d8ts   ", {2, 2, 0}, {F::Data, F::Count, F::None}, 0x81, 0x02000585, 0x02000185},
    {true, "d16ts  ", {4, 2, 0}, {F::Data, F::Count, F::None}, 0x92, 0x02000587, 0x02000187},
    {true, "d32ts  ", {8, 2, 0}, {F::Data, F::Count, F::None}, 0xA4, 0x0200058B, 0x0200018B},
    {true, "d64ts  ", {8, 8, 2}, {F::DataHigh, F::Data, F::Count}, 0xB8, 0x02000593, 0x02000193},
    {false, "       ", {0, 0, 0}, {F::None, F::None, F::None}, 0, 0, 0},
    {false, "       ", {0, 0, 0}, {F::None, F::None, F::None}, 0, 0, 0},
    {false, "       ", {0, 0, 0}, {F::None, F::None, F::None}, 0, 0, 0},
    {false, "       ", {0, 0, 0}, {F::None, F::None, F::None}, 0, 0, 0},
}};

inline constexpr std::uint8_t kStpNull = 0;
inline constexpr std::uint8_t kStpMaster = 1;
inline constexpr std::uint8_t kStpOverflow = 2;
inline constexpr std::uint8_t kStpChannel = 3;

// Packet length in nibbles, the opcode included (also bits 0-6 of the marks).
constexpr int StpPacketNibbles(const StpPacket& p) { return 1 + p.nibbles[0] + p.nibbles[1] + p.nibbles[2]; }

// Cell marks.
inline constexpr std::uint32_t kStpMarkLength = 0x7F;
inline constexpr std::uint32_t kStpMarkBegin = 0x80;
inline constexpr std::uint32_t kStpMarkTimestamped = 0x100;
inline constexpr std::uint32_t kStpMarkMasterPacket = 0x200;
inline constexpr std::uint32_t kStpMarkMasterSet = 0x400;
inline constexpr std::uint32_t kStpMarkData = 0x02000000;
inline constexpr std::uint32_t kStpMarkOverflow = 0x40000000;
// Decoder mode word.
inline constexpr std::uint32_t kStpSynchronised = 0x10000000;
inline constexpr std::uint32_t kStpMasterBits = 0xF;
inline constexpr std::uint32_t kStpAccessWord = 0x7F100000;  // access class "A:"
inline constexpr std::uint32_t kStpNeedMaster = 0xF;

// ---- ITM ---------------------------------------------------------------------------------
//
// Instrumentation packets are byte-oriented: a header byte h, then its
// payload.  Bits 0-1 of h give the size code: 0 a protocol packet, else a
// source packet of 1, 2 or 4 payload bytes, least significant byte first,
// whose bits 3-7 are the port (software source) or the discriminator
// (hardware source, bit 2 set).  A protocol packet with bit 7 set is
// followed by bytes up to one with bit 7 clear.

enum class ItmForm : std::uint8_t { Protocol, Source };

struct ItmHeaderForm {
  ItmForm form;
  std::uint8_t payloadBytes;
};

inline constexpr std::array<ItmHeaderForm, 4> kItmHeaders{{
    {ItmForm::Protocol, 0},
    {ItmForm::Source, 1},
    {ItmForm::Source, 2},
    {ItmForm::Source, 4},
}};

inline constexpr std::uint8_t kItmSizeMask = 0x3;
inline constexpr std::uint8_t kItmHardwareSource = 0x4;
inline constexpr int kItmPortShift = 3;
inline constexpr std::uint8_t kItmPortMask = 0x1F;
inline constexpr std::uint8_t kItmContinue = 0x80;
// Protocol packets.
inline constexpr std::uint8_t kItmSync = 0x00;          // five or more, then kItmSyncEnd
inline constexpr std::uint8_t kItmSyncEnd = 0x80;
inline constexpr std::uint8_t kItmOverflow = 0x70;
inline constexpr std::uint8_t kItmLocalTime = 0xC0;     // | relation << 4, continued time bytes
inline constexpr std::uint8_t kItmGlobalTimeLow = 0x94; // continued time bytes
inline constexpr std::uint8_t kItmGlobalTimeHigh = 0xB4;
inline constexpr std::uint8_t kItmExtension = 0x08;     // | info << 4 | source, continued bytes

// The header of a source packet.
constexpr std::uint8_t ItmSourceHeader(int port, int bytes, bool hardware) {
  const std::uint8_t code = static_cast<std::uint8_t>(bytes == 1 ? 1 : bytes == 2 ? 2 : 3);
  return static_cast<std::uint8_t>(((port & kItmPortMask) << kItmPortShift) | (hardware ? kItmHardwareSource : 0) |
                                   code);
}
// A header whose low 7 bits are clear stands alone (a sync byte).
constexpr bool ItmLoneByte(std::uint8_t header) { return (header & 0x7F) == 0; }

}  // namespace systrace
