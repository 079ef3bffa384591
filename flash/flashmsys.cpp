// FLASHFILE.MSYSDLL and Data.MSYS: the flash device's formatting library,
// bound through the library binding and given 16-bit target accesses
// through a write-combining buffer, a printf function and a progress
// callback.
#include "flash/flashmsys.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flashfiledev.h"
#include "simul/dllbind.h"
#include "window/scr.h"

// The buffer gets its full kCapacity here and is not resized later, so Append can index it
// directly.
MsysWriteCombiner::MsysWriteCombiner(bool littleEndian, Sink sink)
    : little_(littleEndian), sink_(std::move(sink)), bytes_(kCapacity) {}

// The byte order is the target's: 0x1234 is stored as 34 12 for little-endian and as 12 34
// otherwise. Room is not checked here, so the callers flush first. end_ moves along with count_,
// which lets Flush work out the start address.
void MsysWriteCombiner::Append(std::uint16_t value) {
  bytes_[count_] = static_cast<std::uint8_t>(little_ ? value : value >> 8);
  bytes_[count_ + 1] = static_cast<std::uint8_t>(little_ ? value >> 8 : value);
  count_ += 2;
  end_ += 2;
}

// A word joins the buffer only if it follows directly on the last one and still fits. A gap, a
// step back or a repeated address sends the collected bytes first, so the target sees the writes
// in the order they were made.
void MsysWriteCombiner::WriteWord(std::uint32_t address, std::uint16_t value) {
  if (address != end_ || count_ + 2 > kCapacity) Flush();
  if (count_ == 0) end_ = address;
  Append(value);
}

void MsysWriteCombiner::WriteWords(std::uint32_t address, const std::uint16_t* words, std::size_t count) {
  while (count > 0) {
    // No piece is larger than an empty buffer, so a flush makes enough room for it. Starting
    // empty, 5000 words go as 2048, 2048 and 904.
    const std::size_t piece = std::min(count, kCapacity / 2);
    if (address != end_ || count_ + 2 * piece > kCapacity) Flush();
    if (count_ == 0) end_ = address;
    for (std::size_t i = 0; i < piece; ++i) Append(words[i]);
    words += piece;
    count -= piece;
    address += static_cast<std::uint32_t>(2 * piece);
  }
}

void MsysWriteCombiner::Flush() {
  if (count_ == 0) return;
  const std::size_t n = count_;
  // Cleared before the sink runs, so that bytes whose write raises an error are not sent again by
  // a later flush. The start comes from the end: end_ 0x1006 with 6 bytes gives 0x1000.
  count_ = 0;
  sink_(end_ - static_cast<std::uint32_t>(n), bytes_.data(), n);
}

int MSYS_ProgressValue(std::uint32_t total, std::uint32_t done) {
  if (total == 0) return 0;
  // The product is formed in 64 bits because done * 200 can exceed 32. 3 of 4 gives 150, and a
  // done beyond the total stays at 200.
  return static_cast<int>(std::min<std::uint64_t>(std::uint64_t{done} * 200 / total, 200));
}

namespace {

constexpr AccessWord kMsysAccess = 0x61000000u;
constexpr const char* kWorking = "Working...";

// The combiner of the running command (one library runs at a time).
std::unique_ptr<MsysWriteCombiner> g_combiner;
char g_progressText[256] = {};

void WriteToTarget(std::uint32_t address, const std::uint8_t* bytes, std::size_t count) {
  const AddressValue a{address, kMsysAccess};
  // A failed write leaves its error pending for the next command to report.
  EMU_WriteMemory(&a, static_cast<std::uint32_t>(count), 2, bytes, 0);
}

// Outside a running command there is no combiner and the word is dropped. Only the low 16 bits of
// value are written.
void HostWriteWord(std::uint32_t address, std::uint32_t value) {
  if (g_combiner) g_combiner->WriteWord(address, static_cast<std::uint16_t>(value));
}

// A word comes back as 0 to 65535, so -1 can stand for a failed read without clashing with data.
int HostReadWord(std::uint32_t address) {
  if (g_combiner) g_combiner->Flush();
  const AddressValue a{address, kMsysAccess};
  std::uint16_t value = 0;
  if (EMU_ReadWord(&a, &value) != 1) return -1;
  return value;
}

void HostWriteWords(std::uint32_t address, const std::uint16_t* words, std::uint32_t count) {
  if (g_combiner && words) g_combiner->WriteWords(address, words, count);
}

void HostReadWords(std::uint32_t address, std::uint16_t* words, std::uint32_t count) {
  if (!words || count == 0) return;
  if (g_combiner) g_combiner->Flush();
  const bool little = EMU_IsLittleEndian() != 0;
  // In pieces of the buffer's size, whatever count the library asks for.
  std::vector<std::uint8_t> bytes(MsysWriteCombiner::kCapacity);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min<std::uint32_t>(count - done, MsysWriteCombiner::kCapacity / 2);
    // Cleared for each piece, so that a failed read cannot pass off the previous piece's words as
    // its own.
    std::fill(bytes.begin(), bytes.end(), 0);
    const AddressValue a{address + 2 * done, kMsysAccess};
    // A failed read leaves its error pending; the words are what the buffer holds.
    EMU_ReadMemory(&a, bytes.data(), 2 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t b0 = bytes[2 * i], b1 = bytes[2 * i + 1];
      words[done + i] = static_cast<std::uint16_t>(little ? (b0 | (b1 << 8)) : ((b0 << 8) | b1));
    }
    done += n;
  }
}

int HostProgress(int total, int done) {
  WIN_SetProgress(MSYS_ProgressValue(static_cast<std::uint16_t>(total), static_cast<std::uint16_t>(done)),
                  kWorking);
  return WIN_CheckBreak() ? -1 : 0;
}

// Takes the text unchanged up to the line end, trailing blanks included, and moves the cursor
// behind it so that the end-of-arguments check finds it consumed.
std::string RestOfLine() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (text[n] != '\0' && text[n] != '\n') ++n;
  CBF_SetParseCursor(CBF_ParseCursor() + n);
  return std::string(text, n);
}

}  // namespace

int FLASHFILE_CmdMsys(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  const std::string arguments = RestOfLine();
  CBF_EndOfArgs();
  ZEV_FoundFlag() = 1;
  const std::string line = "DFORMAT " + arguments;
  g_combiner = std::make_unique<MsysWriteCombiner>(EMU_IsLittleEndian() != 0, &WriteToTarget);
  g_progressText[0] = '\0';
  WIN_StatusText(-2, kWorking);
  DllConverterHost host;
  host.writeWord = &HostWriteWord;
  host.readWord = &HostReadWord;
  host.writeWords = &HostWriteWords;
  host.readWords = &HostReadWords;
  host.progress = &HostProgress;
  // Drops the combiner on every way out, also when an error is raised during the run. Bytes still
  // pending then are discarded, as destroying the combiner does not flush it.
  struct Release {
    ~Release() { g_combiner.reset(); }
  } release;
  const int result = DLL_RunConverter(path, line.c_str(), g_progressText, sizeof g_progressText, host);
  // What the library wrote last reaches the target before the command ends.
  g_combiner->Flush();
  // Until this point the flag holds 1, which is also what an error raised during the run leaves
  // behind.
  ZEV_FoundFlag() = result;
  return 1;
}
