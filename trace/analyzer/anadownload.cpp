// Downloads to the analyzer hardware (see trace/analyzer/anadownload.h).
#include "trace/analyzer/anadownload.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/fcc.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/methods/anahw.h"

namespace {

constexpr std::size_t kAdapterBlock = 4096;
constexpr std::size_t kPackedAdapterRoom = 256 * 1024;
constexpr int kFileArgKind = 1;  // no default extension
constexpr int kMsgDownload = 83;
constexpr int kMsgParameters = 84;
constexpr std::size_t kQornChunk = 8192;
// ANA_DownloadQorn hands over at most 8192 bytes, or 2048 words, at a time, so a run count stays
// below this bit and cannot be mistaken for the flag.
constexpr std::uint32_t kQornRunFlag = 0x8000;

// Shared by the setter, the loader by number and the two queries. The file name is read at each
// load, so a new name takes effect with the next ANA_LoadFpgaCode and does not touch code already
// sent.
struct DownloadState {
  std::string processorFile = "fccnios.kvn";
  int loadedCode = 0;
};
DownloadState g_download;

// Closes a buffered file when the scope ends.
struct FileCloser {
  // May be null when the open failed. Code that closes the file itself has to clear this pointer,
  // or the destructor closes the file a second time.
  BufferedFile* file;
  ~FileCloser() {
    if (file) FILE_Close(file);
  }
};

// The block size of a code download: the link's message size less 256.
std::size_t CodeBlockSize() {
  const std::uint32_t limit = EMU_PayloadLimit();
  // Comparing before subtracting keeps the unsigned difference from wrapping at small limits. The
  // fallback also keeps the result above zero, which SendCodeFromFile needs: with an empty block
  // its offset would not advance. A limit of 4400 gives blocks of 4144 bytes.
  return limit > 256 + kEmuHeaderSize ? limit - 256 : kEmuHeaderSize;
}

bool ReadExactly(BufferedFile* file, std::uint8_t* buffer, std::size_t n) {
  // A short read counts as a failure, so callers never go on with a partly filled buffer.
  return FILE_Read(file, buffer, static_cast<long>(n)) == static_cast<long>(n);
}

// Sends length bytes read from the file's current position in code blocks
// with the end marker.  False after a file error (shown) or a refused block.
bool SendCodeFromFile(BufferedFile* file, std::uint32_t length, std::uint32_t tag, int which) {
  std::vector<std::uint8_t> block(CodeBlockSize());
  std::uint32_t offset = 0;
  // With blocks of 4144 bytes, a length of 10000 goes out as 4144 at offset 0, 4144 at 4144 and
  // 1712 at 8288; the end marker then carries offset 10000.
  while (offset < length) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block.size(), length - offset));
    if (!ReadExactly(file, block.data(), n)) {
      WIN_Warning(FILE_LastErrorKey());
      return false;
    }
    // A refusal needs no text here, as ANA_SendFpgaBlock has already shown the hardware error
    // through ExecuteShowing. The transfer stops without an end marker.
    if (ANA_SendFpgaBlock(offset, length, n, block.data(), tag, which) != 1) return false;
    offset += n;
  }
  // A length of 0 skips the loop and sends this marker alone, at offset 0.
  return ANA_SendFpgaBlock(offset, length, 0, block.data(), tag, which) == 1;
}

// One adapter block (length 0: the end marker at that offset) to a unit.
int SendBlock(int unit, std::size_t offset, const std::uint8_t* data, std::size_t length) {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(kAnaMsgAdapterBlock);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(length));
  // For the end marker the data pointer is not read; ANA_DownloadAdapter passes one just past the
  // end of the image there.
  if (length) std::memcpy(m->Payload(), data, length);
  return ANA_ExecuteUnit(unit, m, static_cast<std::uint32_t>(kEmuHeaderSize + length), kEmuHeaderSize);
}

// Runs a message of the trace unit; a failure shows the hardware error.
int ExecuteShowing(EmuMessage* m, std::size_t length) {
  const int status =
      EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(length), kEmuHeaderSize), 16);
  if (status != 1) {
    // EMU_ShowLastError takes no status, so the failure has to be recorded first.
    EMU_RecordStatus(status, m);
    EMU_ShowLastError();
  }
  return status;
}

}  // namespace

// ---- FPGA code ---------------------------------------------------------------------------------

void ANA_SetProcessorFpgaFile(const std::string& name) { g_download.processorFile = name; }
const std::string& ANA_ProcessorFpgaFile() { return g_download.processorFile; }
int ANA_LoadedFpgaCode() { return g_download.loadedCode; }

int ANA_SendFpgaBlock(std::uint32_t offset, std::uint32_t total, std::uint32_t length, const std::uint8_t* data,
                      std::uint32_t tag, int which) {
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(which == 1 ? 3 : 11);
  m->SetWord(kEmuParam0, offset);
  m->SetWord(kEmuParam1, total);
  m->SetWord(kEmuParam2, length);
  m->SetWord(kEmuParam3, tag);
  // The length is copied as given, so the caller has to size its blocks to the message. Total
  // stays the same in every block of a transfer, including the end marker.
  if (length) std::memcpy(m->Payload(), data, length);
  return ExecuteShowing(m, kEmuHeaderSize + length);
}

int ANA_LoadFpgaCode(int code) {
  // Code 0 or a negative number counts as success, sends nothing and leaves the loaded code number
  // as it was.
  if (code <= 0) return 1;
  std::string name;
  std::uint32_t entry = 0;
  // The three ranges pick the file and the entry counted from 1 within it: code 7 is entry 7 of
  // the processor's file, 107 is entry 7 of the generic file and 207 is entry 7 of the last one.
  if (code <= 100) {
    name = g_download.processorFile;
    entry = static_cast<std::uint32_t>(code);
  } else if (code <= 200) {
    name = "fccgeneric.kvn";
    entry = static_cast<std::uint32_t>(code - 100);
  } else {
    name = "fcc.kvn";
    entry = static_cast<std::uint32_t>(code - 200);
  }
  FileCloser f{FILE_OpenSystemFile(name.c_str(), kFileRead)};
  if (!f.file) {
    WIN_Warning(FILE_LastErrorKey());
    return 0;
  }
  FccHeader header;
  // The header parser pulls its bytes through the callback and gets the file length along with
  // them. An unreadable header and a missing entry end in the same warning below.
  const bool read = header.Read([&](std::uint8_t* buffer, std::size_t n) { return ReadExactly(f.file, buffer, n); },
                                FILE_GetLength64(f.file));
  const std::optional<FccEntry> e = read ? header.Entry(entry) : std::nullopt;
  if (!e) {
    WIN_Warning(kFpgaCodeError);
    return 0;
  }
  // Reading the header has moved the file position, and SendCodeFromFile starts wherever the file
  // stands, so the seek to the entry's code must come first.
  if (FILE_Seek64(f.file, e->offset) != static_cast<std::int64_t>(e->offset)) {
    WIN_Warning(FILE_LastErrorKey());
    return 0;
  }
  // The tag is the full code number, not the entry number: 107 is sent as 107, though it names
  // entry 7.
  if (!SendCodeFromFile(f.file, e->length, static_cast<std::uint32_t>(code), 1)) return 0;
  // Set only after the end marker was accepted. A failed load keeps the number of the earlier
  // code, even if some blocks of the new one were already taken.
  g_download.loadedCode = code;
  return 1;
}

void ANA_LoadFpgaFile(int which) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileArgKind | kCbfFileRequired);
  CBF_EndOfArgs();
  FileCloser f{FILE_Open(path, kFileRead)};
  if (!f.file) {
    WIN_Warning(FILE_LastErrorKey());
    return;
  }
  const std::uint64_t length = FILE_GetLength64(f.file);
  // Offsets and the total travel as 32-bit words, so the length is capped at what they can hold. A
  // load by file name leaves ANA_LoadedFpgaCode unchanged.
  SendCodeFromFile(f.file, static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu)), kFpgaFileTag,
                   which);
}

int ANA_CmdLoadFpga(std::uintptr_t which) {
  ANA_LoadFpgaFile(static_cast<int>(which));
  // The result carries no load status; a failure has been shown as a warning by then.
  return 1;
}

void ANA_LoadPreprocessorFile() {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kFileArgKind | kCbfFileRequired);
  CBF_EndOfArgs();
  FileCloser f{FILE_Open(path, kFileRead | kFileErrorMask)};
  const AnalyzerHardware& h = ANA_Hardware();
  // Without a hardware analyzer nothing is taken from the file, but the file is still opened and
  // closed and ANA_Init still runs.
  if (h.hardwareAnalyzer) {
    if (h.qorn) {
      std::vector<std::uint8_t> data(FILE_GetLength64(f.file));
      // An empty file is not read, and ANA_DownloadQorn sends nothing for length 0.
      if (!data.empty() && !ReadExactly(f.file, data.data(), data.size())) WIN_Error(FILE_LastErrorKey());
      ANA_DownloadQorn(1, data.data(), data.size());
    } else {
      // All five bytes must be present, although only bytes 1 and 2 are used; a shorter file is an
      // error.
      std::uint8_t head[5];
      if (!ReadExactly(f.file, head, sizeof head)) WIN_Error(FILE_LastErrorKey());
      ANA_SetControlBit(4, head[1]);
      ANA_SetControlBit(5, head[2]);
      ANA_Control().adapterDirty = true;
    }
  }
  FILE_Close(f.file);
  // The file is closed by hand so that it is not held open during ANA_Init. Clearing the pointer
  // stops FileCloser from closing it again.
  f.file = nullptr;
  ANA_Init();
}

int ANA_CmdPload(std::uintptr_t) {
  ANA_LoadPreprocessorFile();
  return 1;
}

// ---- QORN, trigger programs and trace unit data --------------------------------------------------

void ANA_EncodeQornChunk(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t* outLength) {
  // Only whole words are coded; one to three bytes left over at the end are not. The output needs
  // room for one word more than the input: 2048 words without a run give one control word and 2048
  // literals.
  const std::size_t words = length / 4;
  auto word = [&](std::size_t i) { return LoadU32LE(data + 4 * i); };
  std::size_t at = 0;     // words written
  // Index of the control word reserved ahead of the current literals. It is filled in later, when
  // their count is known.
  std::size_t slot = 0;   // the open control slot
  std::uint32_t literals = 0;
  bool slotOpen = true;
  auto put = [&](std::uint32_t w) { StoreU32LE(out + 4 * at++, w); };
  // Control words are written by index because a slot is filled after the literals behind it.
  // Unlike put, which keeps the source byte order, this stores the high byte first.
  auto putBig = [&](std::size_t index, std::uint32_t w) {
    std::uint8_t* p = out + 4 * index;
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
  };
  at = 1;  // the first control slot
  std::size_t i = 0;
  // The words 1 2 5 5 5 5 9 become: count 2, 1, 2, then 0x8004, 5, then count 1, 9.
  while (i < words) {
    std::size_t run = 1;
    while (i + run < words && word(i + run) == word(i)) ++run;
    // A run costs two words, a control word and the value, so two equal words gain nothing and
    // stay literals.
    if (run >= 3) {
      // With literals pending, their slot gets the count and the run follows. With none, the write
      // position steps back onto the unused slot: A A A gives just 0x8003, A.
      if (literals) putBig(slot, literals);
      else at = slot;  // the empty slot takes the run's control word
      literals = 0;
      putBig(at++, static_cast<std::uint32_t>(run) | kQornRunFlag);
      put(word(i));
      i += run;
      // A new slot is reserved only when words remain, so a chunk that ends in a run has no empty
      // control word behind it.
      if (i < words) {
        slot = at++;
        slotOpen = true;
      } else {
        slotOpen = false;
      }
    } else {
      for (std::size_t k = 0; k < run; ++k) put(word(i + k));
      literals += static_cast<std::uint32_t>(run);
      i += run;
    }
  }
  if (slotOpen) {
    // After at least one whole word, an open slot has literals behind it here. Only a chunk
    // without a whole word takes the other branch, which gives an output length of 0.
    if (literals) putBig(slot, literals);
    else at = slot;  // nothing follows the slot
  }
  *outLength = 4 * at;
}

int ANA_DownloadQorn(int mode, const std::uint8_t* data, std::size_t length) {
  if (mode == 0) {
    if (length != kQornParameterBytes || !data) return 0;
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(kMsgParameters);
    m->SetWord(kEmuParam0, 0);
    m->SetWord(kEmuParam1, 0);
    m->SetWord(kEmuParam2, kQornParameterBytes);
    std::memcpy(m->Payload(), data, kQornParameterBytes);
    return EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize + kQornParameterBytes, kEmuHeaderSize), 16);
  }
  if (mode != 1 || !data) return 0;
  // Two messages in flight: before a message is built the one sent two
  // chunks earlier is completed.  The status: the first failure, else 1.
  int status = 1;
  // Clears the caller's pointer so that a message is completed once. A failure does not stop the
  // loop: later chunks are still sent, and the first bad status is the one returned.
  auto complete = [&status](EmuMessage*& m) {
    if (!m) return;
    const int s = EMU_CompleteMessage(m);
    if (status == 1 && s != 1) status = s;
    m = nullptr;
  };
  EmuMessage* older = nullptr;
  EmuMessage* newer = nullptr;
  for (std::size_t offset = 0; offset < length; offset += kQornChunk) {
    const std::size_t n = std::min(kQornChunk, length - offset);
    // For 20000 bytes the chunks start at 0, 8192 and 16384, the last with 3616 bytes; the first
    // is completed here just before the third is built.
    complete(older);
    older = newer;
    newer = nullptr;
    // Without the queue every message uses the one slot: it is done with.
    if (!EMU_QueueMode()) complete(older);
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(kMsgDownload);
    // Offset and length count source bytes before coding. The coded size appears only in the
    // length word given to the send call.
    m->SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
    m->SetWord(kEmuParam1, 0);
    m->SetWord(kEmuParam2, static_cast<std::uint32_t>(n));
    std::size_t coded = 0;
    ANA_EncodeQornChunk(data + offset, n, m->Payload(), &coded);
    EMU_SendMessageFlagged(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + coded), 28), 16);
    newer = m;
  }
  // Oldest first, so the status kept is that of the earliest failed chunk.
  complete(older);
  complete(newer);
  return length ? status : 0;
}

int ANA_WriteTriggerMemory(int kind, const std::uint8_t* data, std::size_t length) {
  if (!ANA_Hardware().hardwareAnalyzer || !data) return 0;
  if (kind == kTriggerMemoryDescriptor && length != kTriggerDescriptorBytes) return 0;
  // The coder takes whole words, hence the multiple of 4.
  if (kind != kTriggerMemoryDescriptor && (kind != kTriggerMemoryImage || length == 0 || length % 4)) return 0;
  // The kind is passed on as the mode, so the two kind constants must keep the values 0 and 1, and
  // the descriptor size must equal kQornParameterBytes. Otherwise the call returns 0 and is
  // reported as an error.
  const int status = ANA_DownloadQorn(kind, data, length);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
  }
  return status;
}

int ANA_SendCounterPresets(const CounterPresets& presets) {
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(kMsgParameters);
  std::uint8_t* p = m->bytes;
  // Clears the area so that byte 147, which no field below fills, goes out as zero. Offsets here
  // count from the start of the message, header included.
  std::memset(p + kEmuHeaderSize, 0, 177 - kEmuHeaderSize);
  for (int i = 0; i < 3; ++i) p[144 + i] = presets.eventKind[i];
  for (int i = 0; i < 3; ++i) {
    // Each preset takes eight bytes, low word first: the three lie at 148, 156 and 164, and the
    // parameters follow at 172 to 176. This gives the length of 177.
    StoreU32LE(p + 148 + 8 * i, static_cast<std::uint32_t>(presets.preset[i]));
    StoreU32LE(p + 152 + 8 * i, static_cast<std::uint32_t>(presets.preset[i] >> 32));
  }
  std::memcpy(p + 172, presets.parameter, sizeof presets.parameter);
  return ExecuteShowing(m, 177);
}

int ANA_SendTriggerRam(const std::uint8_t* block, int sub) {
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(kMsgDownload);
  m->SetSub(static_cast<std::uint8_t>(sub));
  m->SetWord(kEmuParam0, 0);
  m->SetWord(kEmuParam1, 0);
  m->SetWord(kEmuParam2, kTriggerRamBlock);
  // The block goes out uncoded, unlike the chunks of ANA_DownloadQorn under the same message code.
  // The caller must supply all 4096 bytes.
  std::memcpy(m->Payload(), block, kTriggerRamBlock);
  return ExecuteShowing(m, kEmuHeaderSize + kTriggerRamBlock);
}

int ANA_SendUnitData(std::uint8_t* message, std::size_t length, bool last) {
  EmuMessage* m = EMU_NewAuxMessage();
  // At most one slot's payload is sent per call. The header bytes in the caller's buffer are
  // skipped, and a new header is built below.
  const std::size_t n = std::min(length, kEmuSlotPayload);
  std::memcpy(m->Payload(), message + kEmuHeaderSize, n);
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(last ? 7 : 6);
  return ExecuteShowing(m, kEmuHeaderSize + n);
}

int ANA_ReconfigureUnit() {
  EmuMessage* m = EMU_NewAuxMessage();
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(5);
  return ExecuteShowing(m, 16);
}

// ---- Adapter images ------------------------------------------------------------------------------

// SYStem.ALOAD sends the loaded image as the adapter image.
void ANA_LoadImage(const std::uint8_t* data, std::size_t length) { ANA_DownloadAdapter(data, length); }

void ANA_DownloadAdapter(const std::uint8_t* data, std::size_t length) {
  if (!ANA_Present() || length <= 1 || !data) return;
  const int units = ANA_UnitCount();
  for (int unit = 0; unit < units; ++unit) {
    std::size_t offset = 0;
    // The loop ends after sending the empty block, not before it. An image of 5000 bytes gives
    // 4096 at 0, 904 at 4096 and 0 at 5000; one of exactly 8192 bytes gets its empty block as
    // well.
    for (;;) {
      const std::size_t n = std::min(kAdapterBlock, length - offset);
      if (SendBlock(unit, offset, data + offset, n) != 1) WIN_Warning("#met_hwerr");
      if (n == 0) break;
      offset += n;
    }
  }
}

void ANA_DownloadPackedAdapter(const std::uint8_t* packed, std::size_t length) {
  if (!packed) return;
  std::vector<std::uint8_t> image(kPackedAdapterRoom);
  // Only the unpacked bytes are passed on, not the whole buffer. If unpacking yields no more than
  // one byte, ANA_DownloadAdapter sends nothing.
  const std::size_t n = ZIP_GunzipBuffer({packed, length}, image);
  ANA_DownloadAdapter(image.data(), n);
}
