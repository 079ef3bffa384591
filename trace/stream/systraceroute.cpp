// PIPE mode: the word decoder of the receive context, the routing of its
// messages to channels, libraries, WRITE files and PipeWRITE pipes with
// their filters, and the host-side inputs and outputs (READ, WRITE,
// PipeREAD, PipeWRITE, PipeSAVE, CLOSE).
#include <algorithm>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "trace/stream/systracedecoders.h"
#include "trace/stream/systracepipe.h"
#include "trace/stream/systracepipeint.h"

using namespace systrace_pipe;

namespace {

// Turns the words of a trace stream into messages and hands each one to the channel rings, the
// libraries and the open files and pipes. SYSTRACE_FeedWords is the entry: by decode mode it
// passes the block on, builds raw messages or fills a nibble ring for a protocol decoder, and the
// messages end in SYSTRACE_RouteMessage. SYSTRACE_PipeFile parses a command and stores the opened
// input or output in the send or receive context, with the filters and flags collected in
// g_options. Pipe data is gathered in memory, so its last bytes go out only with SYSTRACE_Flush or
// a close.
constexpr const char* kDecodeFail = "!!SystemTrace decode fail";

// ---- Filters ------------------------------------------------------------------------------

bool Passes(const OutputFilter& f, std::uint32_t b) {
  // Both bounds belong to the range; a single value is stored as a range with equal bounds.
  if (f.kind == kFilterRange) return f.low <= b && b <= f.high;
  // In a mask filter low holds the bits to compare and high their wanted values, so high must have
  // no bit outside low or nothing passes.
  if (f.kind == kFilterMask) return (b & f.low) == f.high;
  return true;
}

// XTIv2 and SDTI: the type is the low 4 bits of byte 8; the channel byte
// (10) exists only for the types of the trace masters.
bool XtiType(const std::uint8_t* m, std::size_t n, std::uint32_t* type) {
  // A message without byte 8 has no type; *type then stays untouched, and callers must look at the
  // result first.
  if (n <= 8) return false;
  *type = m[8] & 0xF;
  return true;
}
// Messages of types other than 4 to 6 fail a channel filter outright, as do those that end before
// byte 10.
bool XtiChannel(const OutputFilter& f, const std::uint8_t* m, std::size_t n) {
  std::uint32_t type = 0;
  if (!XtiType(m, n, &type) || type < 4 || type > 6 || n <= 10) return false;
  return Passes(f, m[10]);
}
// Compares with low alone, which is enough because OptXtiMasterValue sets low and high to the same
// type number.
bool XtiMaster(const OutputFilter& f, const std::uint8_t* m, std::size_t n) {
  std::uint32_t type = 0;
  return XtiType(m, n, &type) && type == f.low;
}
// A message too short to hold the tested byte is rejected, not let through; ByteTen does the same.
bool ByteNine(const OutputFilter& f, const std::uint8_t* m, std::size_t n) { return n > 9 && Passes(f, m[9]); }
bool ByteTen(const OutputFilter& f, const std::uint8_t* m, std::size_t n) { return n > 10 && Passes(f, m[10]); }

bool XtiModes(int mode) { return mode == 2 || mode == 3; }

// ---- The filter options -----------------------------------------------------------------------

struct OptionState {
  OutputFilter channel;
  OutputFilter master;
  std::uint32_t flags = 0;
  int slot = -1;
};
// Shared by the option handlers while one command is parsed. SYSTRACE_ResetFilterOptions must run
// before the parsing, or options of the previous command would carry over; the values are copied
// into the output when it is opened.
OptionState g_options;

// Reads one argument and stores it as a range or a mask filter; an empty argument is a syntax
// error. The kind leaves its unset state only here and in OptXtiMasterValue, and that is how
// SYSTRACE_OptionFilters knows that an option was given.
void FilterFrom(OutputFilter* f) {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParHex | kParInteger | kParRange | kParBitmask));
  const CbfArgResult& r = CBF_ArgResult();
  if (type == kParRange) {
    f->kind = kFilterRange;
    f->low = static_cast<std::uint32_t>(r.from);
    f->high = static_cast<std::uint32_t>(r.to);
  } else if (type == kParBitmask) {
    f->kind = kFilterMask;
    // The parsed mask marks the bits that do not matter, so it is inverted. Value 0x50 with mask
    // 0x0F gives low 0xFFFFFFF0 and high 0x50, and byte 0x5A passes because 0x5A & low is 0x50.
    f->low = ~static_cast<std::uint32_t>(r.mask);
    f->high = static_cast<std::uint32_t>(r.value) & f->low;
  } else if (type != kParEmpty) {
    f->kind = kFilterRange;
    f->low = f->high = static_cast<std::uint32_t>(r.value);
  } else {
    CBF_ErrSyntaxHere();
  }
}

int OptChannel(std::uintptr_t) {
  FilterFrom(&g_options.channel);
  return 1;
}
int OptMaster(std::uintptr_t) {
  FilterFrom(&g_options.master);
  return 1;
}
// Called through the keyword table with the type number of the chosen row, for example 4 for DSP.
// It fills the same master filter as OptMaster, so the later of the two wins.
int OptXtiMasterValue(std::uintptr_t value) {
  g_options.master.kind = kFilterRange;
  g_options.master.low = g_options.master.high = static_cast<std::uint32_t>(value);
  return 1;
}
CommandEntry g_xtiMasters[] = {
    {kCmdKeyword, "DSP", nullptr, "  DSP    ", 4, &OptXtiMasterValue, nullptr},
    {kCmdKeyword, "CPU", nullptr, "  CPU    ", 6, &OptXtiMasterValue, nullptr},
    {kCmdKeyword, "CPU1", nullptr, "  CPU1   ", 6, &OptXtiMasterValue, nullptr},
    {kCmdKeyword, "MCU", nullptr, "  MCU    ", 5, &OptXtiMasterValue, nullptr},
    {kCmdKeyword, "CPU2", nullptr, "  CPU2   ", 5, &OptXtiMasterValue, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int OptXtiMaster(std::uintptr_t) {
  CBF_KeywordCall(g_xtiMasters);
  return 1;
}
// Declared ahead because g_filterOptions names this handler, while its body needs the table to
// enable BE.
int OptPayload(std::uintptr_t);
int OptBigEndian(std::uintptr_t) {
  g_options.flags |= kOutputBigEndian;
  return 1;
}
int OptSlot(std::uintptr_t) {
  const int type = CBF_ValueArg("<slot>");
  if (type == static_cast<int>(kParEmpty)) CBF_ErrSyntaxHere();
  const std::uint64_t v = CBF_ArgResult().value;
  // Clamped before the cast, so that a large number cannot turn negative and look like the -1 of a
  // slot not given: 0x80000000 becomes 0x7FFFFFFF.
  g_options.slot = v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
  return 1;
}
int OptAddress(std::uintptr_t) {
  CBF_RangeArg(kParHex | kParInteger | kParRange);
  return 1;
}

CommandEntry g_filterOptions[] = {
    {kCmdOption | kCmdLocked, "A", "ADDRESS", " Address ", 0, &OptAddress, nullptr},
    {kCmdOption, "CID", "CHANNELID", " ChannelID ", 0, &OptChannel, nullptr},
    {kCmdOption, "MID", "MASTERID", " MasterID ", 0, &OptMaster, nullptr},
    {kCmdOption, "XM", "XTIMASTER", "XtiMaster", 0, &OptXtiMaster, nullptr},
    {kCmdOption, "P", "PAYLOAD", " Payload ", 0, &OptPayload, nullptr},
    {kCmdOption, "S", "SLOT", "  Slot  ", 0, &OptSlot, nullptr},
    {kCmdOption, "BE", "BIGENDIAN", " BigEndian ", 0, &OptBigEndian, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Enables BE, which SYSTRACE_ResetFilterOptions disabled; BIGENDIAN is therefore accepted only
// after PAYLOAD on the command line.
int OptPayload(std::uintptr_t) {
  g_options.flags |= kOutputPayload;
  CBF_DisableKeyword(g_filterOptions, "BE", 0);
  return 1;
}

// ---- Output -------------------------------------------------------------------------------------

void WritePipe(PipeOutput& p) {
  if (p.buffer.empty()) return;
  if (p.handle >= 0) FILE_HostWrite(p.handle, p.buffer.data(), static_cast<long>(p.buffer.size()));
  p.buffer.clear();
}

// Takes the pointer by reference and nulls it, which makes a second close harmless.
void CloseFile(BufferedFile*& file) {
  if (file) FILE_Close(file);
  file = nullptr;
}

// Zero is a valid handle; -1 marks a closed one.
void ClosePipeHandle(int& handle) {
  if (handle >= 0) FILE_HostClose(handle);
  handle = -1;
}

void CloseFiles(StreamContext& c) {
  for (FileOutput& f : c.files) CloseFile(f.file);
  c.files.clear();
}

void ClosePipes(StreamContext& c) {
  for (PipeOutput& p : c.pipes) {
    // The gathered bytes must be written while the handle is still open; clearing the list first
    // would lose them.
    WritePipe(p);
    ClosePipeHandle(p.handle);
  }
  c.pipes.clear();
}

// The filters an output opened now receives: the channel filter when one
// was given, then the master filter, with the tests of the decode mode.
std::array<OutputFilter, kOutputFilters> FiltersNow() { return SYSTRACE_OptionFilters(); }

// The PipeSAVE head's program counter: where the target last stopped, or
// all ones while the analyzer records.
std::uint32_t StopPc() {
  if (Recording()) return 0xFFFFFFFFu;
  return EMU_RegisterImage().regs[kRegWordPc];
}

}  // namespace

// ---- Rings and contexts -------------------------------------------------------------------------

int SYSTRACE_RingWrite(BlockRing& ring, const std::uint8_t* data, std::uint32_t length) {
  if (ring.size == 0 || length > 0xFFFF) return 1;
  const std::uint64_t n = length, w = ring.write, r = ring.read, size = ring.size;
  // Keeps write from reaching read, since equal indexes mean an empty ring. In an empty ring of 16
  // bytes with both indexes at 0, a length of 12 fits (16 < 16 is false) and 13 is refused (16 <
  // 17).
  if (w < r ? n + w + 2 >= r : r + size < n + w + 4) return 1;
  if (!data) return 0;
  std::uint8_t* b = ring.bytes.data();
  StoreU16LE(b + ring.write, static_cast<std::uint16_t>(length));
  std::uint32_t at = ring.write + 2;
  if (at >= ring.size) at -= ring.size;
  const std::uint32_t first = std::min(length, ring.size - at);
  std::memcpy(b + at, data, first);
  // The part that did not fit before the end goes to the start; this copies 0 bytes when nothing
  // wraps.
  std::memcpy(b, data + first, length - first);
  at += length;
  if (at >= ring.size) at -= ring.size;
  // A single byte left at the end cannot hold the next length field, so it is skipped.
  // SYSTRACE_RingRead must skip by the same rule or the two indexes would disagree.
  if (ring.size - at < 2) at = 0;
  ring.write = at;
  return 0;
}

// Takes the oldest message and returns the number of bytes copied, 0 for an empty ring. With a
// null buffer it returns the length of that message and leaves it in place.
int SYSTRACE_RingRead(BlockRing& ring, std::uint8_t* buffer, std::uint32_t length) {
  if (ring.read == ring.write || ring.size == 0) return 0;
  const std::uint8_t* b = ring.bytes.data();
  const std::uint32_t n = LoadU16LE(b + ring.read);
  if (!buffer) return static_cast<int>(n);
  std::uint32_t at = ring.read + 2;
  if (at >= ring.size) at -= ring.size;
  const std::uint32_t delivered = std::min(n, length);
  const std::uint32_t first = std::min(delivered, ring.size - at);
  std::memcpy(buffer, b + at, first);
  std::memcpy(buffer + first, b, delivered - first);
  // Advances by the stored length, not the delivered one: a 10-byte message read into 4 bytes
  // yields 4, and the other 6 are dropped.
  at += n;
  while (at >= ring.size) at -= ring.size;
  if (ring.size - at < 2) at = 0;
  ring.read = at;
  return static_cast<int>(delivered);
}

// Counts up to the first free slot only. With slots 0, 1 and 3 in use the result is 2, so slots in
// use must be kept without gaps to receive messages.
int StreamContext::ChannelsInUse() const {
  int n = 0;
  while (n < kStreamChannels && slots[static_cast<std::size_t>(n)].inUse) ++n;
  return n;
}

// Empties everything between input and readers: channel rings, waiting raw words, both nibble
// rings with their write indexes, and the state of the deframer. Open files and pipes stay,
// including bytes gathered in pipe buffers.
void SYSTRACE_ClearChannels(StreamContext& context) {
  for (ChannelSlot& s : context.slots) s.ring.write = s.ring.read = 0;
  context.rawWords.clear();
  NIBBLE_Clear(context.decoderRing);
  NIBBLE_Clear(context.deframerRing);
  context.decoderWrite = context.deframerWrite = 0;
  context.deframer = CoreSightFormatter{};
}

std::array<std::uint8_t, PipeSaveFile::kHeadSize> SYSTRACE_PipeSaveHead(std::uint32_t stopPc) {
  // Zero-initialized, so head bytes that no field covers are written as zeros.
  std::array<std::uint8_t, PipeSaveFile::kHeadSize> head{};
  std::memcpy(head.data(), PipeSaveFile::kMagic, PipeSaveFile::kMagicSize);
  StoreU16LE(head.data() + PipeSaveFile::kFormat, PipeSaveFile::kTraceWords);
  StoreU32LE(head.data() + PipeSaveFile::kStopPc, stopPc);
  return head;
}

// Checks the length before comparing, so short or null input simply gives false. Only the magic
// counts; the format field is not looked at.
bool SYSTRACE_IsPipeSaveHead(const std::uint8_t* head, std::size_t length) {
  return head && length >= PipeSaveFile::kHeadSize &&
         std::memcmp(head, PipeSaveFile::kMagic, PipeSaveFile::kMagicSize) == 0;
}

// ---- Filters ----------------------------------------------------------------------------------------

CommandEntry* SYSTRACE_FilterOptions() { return g_filterOptions; }

// Must run before the options are parsed. It locks the filter options, disables the rest, then
// unlocks those that fit the decode mode: CID for 2 to 6, MID for 4 alone, XM for 2 and 3.
void SYSTRACE_ResetFilterOptions() {
  g_options = OptionState{};
  for (const char* name : {"A", "CID", "MID", "XM"}) CBF_LockKeyword(g_filterOptions, name, 1);
  for (const char* name : {"P", "S", "BE"}) CBF_DisableKeyword(g_filterOptions, name, 1);
  const int mode = DecodeMode();
  if (mode == 4) {
    CBF_LockKeyword(g_filterOptions, "CID", 0);
    CBF_LockKeyword(g_filterOptions, "MID", 0);
  } else if (XtiModes(mode)) {
    CBF_LockKeyword(g_filterOptions, "CID", 0);
    CBF_LockKeyword(g_filterOptions, "XM", 0);
  } else if (mode == 5 || mode == 6) {
    CBF_LockKeyword(g_filterOptions, "CID", 0);
  }
}

// Fills the array from the front and leaves the remaining entries unset. The test function is
// chosen by the decode mode at the time of the call and stays with the output afterwards.
std::array<OutputFilter, kOutputFilters> SYSTRACE_OptionFilters() {
  std::array<OutputFilter, kOutputFilters> filters{};
  std::size_t n = 0;
  const bool xti = XtiModes(DecodeMode());
  if (g_options.channel.kind != kFilterUnset) {
    filters[n] = g_options.channel;
    filters[n++].test = xti ? &XtiChannel : &ByteNine;
  }
  if (g_options.master.kind != kFilterUnset) {
    filters[n] = g_options.master;
    filters[n++].test = xti ? &XtiMaster : &ByteTen;
  }
  return filters;
}

std::uint32_t SYSTRACE_OptionFlags() {
  // BIGENDIAN counts only with PAYLOAD.
  return (g_options.flags & kOutputPayload) ? g_options.flags : 0;
}

int SYSTRACE_OptionSlot() { return g_options.slot; }

// All set filters must agree; with none set, every message passes.
bool SYSTRACE_FiltersPass(const std::array<OutputFilter, kOutputFilters>& filters, const std::uint8_t* message,
                          std::size_t length) {
  for (const OutputFilter& f : filters) {
    if (f.kind == kFilterUnset || !f.test) continue;
    if (!f.test(f, message, length)) return false;
  }
  return true;
}

// ---- Word decoder -----------------------------------------------------------------------------------

namespace {

// Builds a 12-byte message from each waiting word: 8 bytes of time, then 4 bytes with one nibble
// each, 255 where the word has none. Word 0x00060021 gives time base + 0x100, a count of 3 and the
// bytes 1, 2, 0, 255.
void RouteRaw(StreamContext& c, std::uint64_t base) {
  for (const std::uint32_t w : c.rawWords) {
    std::uint8_t m[12];
    StoreU64LE(m, base + ((w >> 10) & 0xFFF00));
    const int count = static_cast<int>((w >> 16) & 3) + 1;
    for (int k = 0; k < 4; ++k) m[8 + k] = k < count ? static_cast<std::uint8_t>((w >> (4 * k)) & 0xF) : 255;
    SYSTRACE_RouteMessage(c, m, sizeof m, m + 8, 4);
  }
  c.rawWords.clear();
}

// Adapter for the decoder callbacks: user is the context that RunDecoder passed along.
void RouteFromDecoder(void* user, const std::uint8_t* message, std::size_t length, const std::uint8_t* raw,
                      std::size_t rawLength) {
  SYSTRACE_RouteMessage(*static_cast<StreamContext*>(user), message, length, raw, rawLength);
}

void RunDecoder(StreamContext& c) {
  switch (c.decoder) {
    case StreamDecoder::Xti:
      SYSTRACE_DecodeXti(c.decoderRing, &RouteFromDecoder, &c);
      break;
    case StreamDecoder::Stp:
      SYSTRACE_DecodeStp(c.decoderRing, &RouteFromDecoder, &c);
      break;
    case StreamDecoder::Itm:
      SYSTRACE_DecodeItm(c.decoderRing, &RouteFromDecoder, &c);
      break;
    case StreamDecoder::CoreSightItm:
      // The deframer has to run first, because it fills the decoder ring that the ITM decoder
      // reads next.
      SYSTRACE_DeframeCoreSight(c.deframer, c.deframerRing, c.decoderRing, &c.decoderWrite);
      SYSTRACE_DecodeItm(c.decoderRing, &RouteFromDecoder, &c);
      break;
    case StreamDecoder::None:
      break;
  }
}

}  // namespace

StreamDecoder SYSTRACE_DecoderOf(int decodeMode) {
  switch (decodeMode) {
    case 2:
    case 3: return StreamDecoder::Xti;
    case 4: return StreamDecoder::Stp;
    case 5: return StreamDecoder::Itm;
    case 6: return StreamDecoder::CoreSightItm;
    default: return StreamDecoder::None;
  }
}

// A data word carries only the low 20 bits of its time. The upper bits come in a later word with
// bit 31 set, which applies to the data words waiting before it, so these are held across calls
// until it arrives.
void SYSTRACE_FeedWords(StreamContext& context, const std::uint8_t* data, std::size_t length) {
  StreamContext& c = context;
  // 1.
  if (c.saveFile && length) FILE_Write(c.saveFile, data, static_cast<long>(length));
  // 2.
  if (c.decodeMode == 0) {
    // The block is passed on whole as one message, without raw bytes; outputs opened with PAYLOAD
    // therefore get nothing in this mode.
    if (length) SYSTRACE_RouteMessage(c, data, length, nullptr, 0);
    return;
  }
  // Bytes after the last full word are ignored, so callers should pass multiples of 4.
  const std::size_t words = length / 4;
  // 3.
  if (c.decodeMode == 1) {
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint32_t w = LoadU32LE(data + 4 * i);
      if (w & 0x80000000u) {
        // Shifting by 20 leaves room for the time in the data words, whose largest value is
        // 0xFFF00: word 0x80000001 gives base 0x100000.
        RouteRaw(c, static_cast<std::uint64_t>(w & 0x3FFFFFFF) << 20);
        continue;
      }
      // No time word came within the limit: the waiting words are dropped with a warning, and
      // collecting starts again with this one.
      if (c.rawWords.size() >= c.rawWordLimit) {
        WIN_Warning(kDecodeFail);
        c.rawWords.clear();
      }
      c.rawWords.push_back(w);
    }
    return;
  }
  // 4. CSETM and above: nothing is decoded.
  if (c.decoder == StreamDecoder::None) return;
  NibbleRing& ring = c.InputRing();
  // A reference, so the advanced index stays in the context for the next call.
  std::uint32_t& write = c.InputWrite();
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint32_t w = LoadU32LE(data + 4 * i);
    if (w & 0x80000000u) {
      const std::uint64_t base = static_cast<std::uint64_t>(w & 0x3FFFFFFF) << 20;
      // Gives the items since the last commit their full time and counts their nibbles as ready
      // for the decoder; the index wraps at the end of the ring.
      for (std::uint32_t k = ring.commit; k != write; k = (k + 1) % kNibbleRingItems) {
        NibbleItem& item = ring.items[k];
        item.time += base;
        ring.committed += static_cast<std::uint32_t>(item.count);
      }
      ring.commit = write;
      continue;
    }
    NibbleItem& item = ring.items[write];
    item.time = (w >> 10) & 0xFFF00;
    item.count = static_cast<std::int32_t>((w >> 16) & 3) + 1;
    item.data = w & 0xFFFF;
    write = (write + 1) % kNibbleRingItems;
    if (write == ring.commit) WIN_Warning(kDecodeFail);
  }
  // 5.
  ring.items[write].count = kNibbleGuardCount;
  // Without committed nibbles there is nothing with a complete time to decode.
  if (ring.committed > 0) RunDecoder(c);
}

// Channels and libraries get the bare message; files and pipes get it with a length prefix when
// the decode mode is above 1, or the raw bytes if they asked for the payload.
void SYSTRACE_RouteMessage(StreamContext& context, const std::uint8_t* message, std::size_t length,
                           const std::uint8_t* raw, std::size_t rawLength) {
  StreamContext& c = context;
  // 1.
  const int channels = c.ChannelsInUse();
  for (int i = 0; i < channels; ++i)
    SYSTRACE_RingWrite(c.slots[static_cast<std::size_t>(i)].ring, message, static_cast<std::uint32_t>(length));
  // 2.
  SYSTRACE_LibraryData(message, length);
  // Skips the copying below when no output would use it.
  if (c.files.empty() && c.pipes.empty()) return;
  // 3. The length prefix: groups of 7 bits, the most significant first.
  // Messages of the decoders are short: they are built on the stack.
  constexpr std::size_t kShort = 128;
  std::array<std::uint8_t, kShort + 10> shortBuffer;
  std::vector<std::uint8_t> longBuffer;
  const std::uint8_t* data = message;
  std::size_t n = length;
  if (c.decodeMode > 1) {
    std::uint8_t groups[10];
    std::size_t count = 0;
    std::size_t v = length;
    // Runs at least once, so length 0 still gets a prefix byte. Length 200 is split into 0x48 and
    // 0x01 and written in reverse as 0x01, 0x48.
    do {
      groups[count++] = static_cast<std::uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v && count < sizeof groups);
    std::uint8_t* to = shortBuffer.data();
    // The extra 10 bytes of the stack buffer hold the longest prefix, so only the message length
    // decides here.
    if (length > kShort) {
      longBuffer.resize(count + length);
      to = longBuffer.data();
    }
    n = 0;
    while (count) to[n++] = groups[--count];
    std::memcpy(to + n, message, length);
    n += length;
    data = to;
  }
  std::array<std::uint8_t, kShort + 10> shortReversed;
  std::vector<std::uint8_t> longReversed;
  // Chooses the bytes for one output and returns false when it gets none. The result may point
  // into buffers shared by all outputs, so it must be used before the next call.
  const auto pick = [&](const std::array<OutputFilter, kOutputFilters>& filters, std::uint32_t flags,
                        const std::uint8_t** out, std::size_t* outLength) {
    *out = (flags & kOutputPayload) ? raw : data;
    *outLength = (flags & kOutputPayload) ? rawLength : n;
    if (!*out || *outLength == 0) return false;
    // Filters test the message without its prefix, which would shift bytes 8 to 10.
    if (!SYSTRACE_FiltersPass(filters, message, length)) return false;
    if (flags & kOutputBigEndian) {
      std::uint8_t* to = shortReversed.data();
      if (*outLength > shortReversed.size()) {
        longReversed.resize(*outLength);
        to = longReversed.data();
      }
      // Reversed into a separate buffer, so that the next outputs still find the original order:
      // 11 22 33 44 becomes 44 33 22 11.
      std::reverse_copy(*out, *out + *outLength, to);
      *out = to;
    }
    return true;
  };
  // 4.
  for (FileOutput& f : c.files) {
    const std::uint8_t* out = nullptr;
    std::size_t outLength = 0;
    if (pick(f.filters, f.flags, &out, &outLength) && f.file) FILE_Write(f.file, out, static_cast<long>(outLength));
  }
  // 5.
  for (PipeOutput& p : c.pipes) {
    const std::uint8_t* out = nullptr;
    std::size_t outLength = 0;
    if (!pick(p.filters, p.flags, &out, &outLength)) continue;
    // Copied, because the source may be a stack buffer that ends with this call.
    p.buffer.insert(p.buffer.end(), out, out + outLength);
    if (p.buffer.size() > kPipeFlushAbove) WritePipe(p);
  }
}

void SYSTRACE_Flush(StreamContext& context) {
  for (PipeOutput& p : context.pipes) WritePipe(p);
  for (FileOutput& f : context.files)
    if (f.file) FILE_FlushWindow(f.file);
  SYSTRACE_LibraryData(nullptr, 0);
}

// ---- Host-side inputs and outputs --------------------------------------------------------------------

int SYSTRACE_PipeFile(std::uintptr_t kind) {
  const bool output = kind == 0 || kind == 2;
  // 1.
  if (output) SYSTRACE_ResetFilterOptions();
  // Comes after the reset, which disables P again.
  if (output) CBF_DisableKeyword(g_filterOptions, "P", 0);
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kCbfFileOptional);
  if (output) CBF_Options(g_filterOptions);
  CBF_EndOfArgs();
  // 2.
  PipeContexts& contexts = SYSTRACE_PipeContexts();
  // READ and PipeREAD feed the send context; the other kinds work on the receive context.
  StreamContext* c = (kind == 1 || kind == 3) ? contexts.send.get() : contexts.receive.get();
  if (!c) return 1;
  // 3.
  if (kind == 1) CloseFile(c->readFile);
  if (kind == 3) ClosePipeHandle(c->pipeRead);
  if (kind == 4) CloseFile(c->saveFile);
  // 5.
  if (!named || !path[0]) {
    if (kind == 0) CloseFiles(*c);
    if (kind == 2) ClosePipes(*c);
    return 1;
  }
  // 4.
  switch (kind) {
    case 0: {
      if (c->files.size() >= static_cast<std::size_t>(kMaxOutputs)) {
        WIN_FatalError("Too many files already opened!");
        WIN_Throw();
      }
      BufferedFile* f = FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty);
      if (!f) WIN_Error(FILE_LastErrorKey());
      FileOutput out;
      out.file = f;
      out.flags = SYSTRACE_OptionFlags();
      out.filters = FiltersNow();
      c->files.push_back(out);
      break;
    }
    case 1: {
      BufferedFile* f = FILE_Open(path, kFileRead);
      if (!f) WIN_Error(FILE_LastErrorKey());
      c->readFile = f;
      break;
    }
    case 2: {
      if (c->pipes.size() >= static_cast<std::size_t>(kMaxOutputs)) {
        WIN_FatalError("Too many pipes already opened!");
        WIN_Throw();
      }
      const int h = FILE_HostOpen(path, kFileWrite);
      if (h < 0) WIN_Error(FILE_LastErrorKey());
      PipeOutput out;
      out.handle = h;
      out.flags = SYSTRACE_OptionFlags();
      out.filters = FiltersNow();
      out.buffer.reserve(kPipeBufferSize);
      c->pipes.push_back(std::move(out));
      break;
    }
    case 3: {
      const int h = FILE_HostOpen(path, kFileRead);
      if (h < 0) WIN_Error(FILE_LastErrorKey());
      c->pipeRead = h;
      break;
    }
    case 4: {
      BufferedFile* f = FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty);
      if (!f) WIN_Error(FILE_LastErrorKey());
      const auto head = SYSTRACE_PipeSaveHead(StopPc());
      FILE_Write(f, head.data(), static_cast<long>(head.size()));
      // Set only after the head is written, so the words added by SYSTRACE_FeedWords follow it.
      c->saveFile = f;
      break;
    }
    default:
      break;
  }
  return 1;
}

// The argument is ignored. Either context may be absent, and a repeated call finds nothing left to
// close.
void SYSTRACE_ClosePipeFiles(TraceObject*) {
  PipeContexts& contexts = SYSTRACE_PipeContexts();
  if (StreamContext* s = contexts.send.get()) {
    CloseFile(s->readFile);
    ClosePipeHandle(s->pipeRead);
  }
  if (StreamContext* r = contexts.receive.get()) {
    CloseFile(r->readFile);
    ClosePipeHandle(r->pipeRead);
    CloseFile(r->saveFile);
    ClosePipes(*r);
    CloseFiles(*r);
  }
}

int SYSTRACE_CmdClose(std::uintptr_t) {
  CBF_EndOfArgs();
  SYSTRACE_ClosePipeFiles(nullptr);
  return 1;
}
