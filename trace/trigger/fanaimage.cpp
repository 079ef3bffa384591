// The trigger-RAM image, descriptor and download of the trace analyzer's
// trigger compiler (see trace/trigger/fanaimage.h).
#include "trace/trigger/fanaimage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "trace/analyzer/anadownload.h"
#include "trace/trigger.h"

namespace {

constexpr std::uint32_t kDebugFilesBit = 2;
constexpr int kLineBase = 512;

// The back end's memory between compilations. The image and descriptor are rebuilt by each
// FANA_RAM_Prog, while the level count and the text carry over to the next one.
struct BackEndState {
  std::vector<std::uint32_t> image;
  TriggerDescriptor descriptor{};
  int downloaded = 0;  // kept across compilations
  std::string text;
  FanaDownload download = &ANA_WriteTriggerMemory;
};
BackEndState g_back;
// Also puts the download function back, so one installed with FANA_SetDownload does not survive a
// reset.
void BackEndReset() {
  g_back.image.clear();
  g_back.descriptor = {};
  g_back.downloaded = 0;
  g_back.text.clear();
  g_back.download = &ANA_WriteTriggerMemory;
}
KvnResetRegistration g_backReset(BackEndReset);

const TriggerCodeSpec kSpec{};

[[noreturn]] void Intern(const char* key) { TRIG_CodeInternError(kSpec, key); }

// The download's status (1 taken; 0 when nothing was sent).
int Send(int kind, const std::uint8_t* data, std::size_t length) {
  // Without a download function the result is 0, which FANA_RAM_Prog treats as not taken, leaving
  // the level count as it was.
  return g_back.download ? g_back.download(kind, data, length) : 0;
}

// The debug files of a compilation: closed when it ends.
struct DebugFiles {
  BufferedFile* tm = nullptr;
  BufferedFile* tm2 = nullptr;
  ~DebugFiles() {
    if (tm) FILE_Close(tm);
    if (tm2) FILE_Close(tm2);
  }
};

// The result may be null; the writes in FANA_RAM_Prog and the closing destructor test for that.
BufferedFile* OpenDebugFile(const char* name) {
  BufferedFile* f = FILE_Open(name, kFileWrite | kFileCreate | kFileStartEmpty);
  if (!f) WIN_Error(FILE_LastErrorKey());
  return f;
}

// The lowest input-line index of multiplexers 0 to 8 and pre-multiplexers
// 0 to 4 (the selection is the index less it).
constexpr int kMuxBase[9] = {12, 14, 17, 19, 21, 23, 26, 28, 30};
constexpr int kMuxInputs[9] = {5, 5, 4, 4, 5, 5, 4, 4, 4};

}  // namespace

const TriggerCodeSpec& FANA_CodeSpec() { return kSpec; }
void FANA_SetDownload(FanaDownload download) { g_back.download = download; }
const std::vector<std::uint32_t>& FANA_Image() { return g_back.image; }
const TriggerDescriptor& FANA_Descriptor() { return g_back.descriptor; }
int FANA_DownloadedLevels() { return g_back.downloaded; }
// A count of 0 makes the next FANA_RAM_Prog send all allocated levels, not just the ones in use.
void FANA_ForgetDownloadedLevels() { g_back.downloaded = 0; }
const std::string& FANA_StoredText() { return g_back.text; }
void FANA_ClearStoredText() { g_back.text.clear(); }

// Replaces only the level field and keeps the other bits of the word. The level is taken modulo 8.
void FANA_SetNextLevel(int level, std::uint32_t* bits) {
  *bits = (*bits & ~kSpec.levelField) | (static_cast<std::uint32_t>(level & 7) << kSpec.levelShift);
}

int FANA_MuxSelection(int mux, int line) {
  if (mux == 9) {
    switch (line + kLineBase) {
      case 524: return 2;
      case 525: return 3;
      case 544: return 0;
      case 545: return 1;
      default: return -1;
    }
  }
  if (mux < 0 || mux > 8) return -1;
  const int sel = line - kMuxBase[mux];
  return sel >= 0 && sel < kMuxInputs[mux] ? sel : -1;
}

int FANA_PreMuxSelection(int premux, int line) {
  if (premux == 5) {
    switch (line) {
      case 0: return 2;
      case 1: return 3;
      case 10: return 0;
      case 11: return 1;
      default: return -1;
    }
  }
  if (premux < 0 || premux > 4) return -1;
  const int sel = line - (premux == 4 ? 8 : 2 * premux);
  return sel >= 0 && sel < 4 ? sel : -1;
}

// For each of the four byte lanes the map holds 1 when the lane is not compared, else 2 plus the
// number of the data byte expected there. Widths B and W repeat their bytes over all lanes. An
// unknown width returns false and leaves the map unwritten.
bool FANA_LaneMap(int width, int map[4]) {
  auto set = [&](int a, int b, int c, int d) {
    map[0] = a, map[1] = b, map[2] = c, map[3] = d;
    return true;
  };
  switch (width) {
    case kFanaWidthB: return set(2, 2, 2, 2);
    case kFanaWidthW: return set(2, 3, 2, 3);
    case kFanaWidthB0: return set(2, 1, 1, 1);
    case kFanaWidthB1: return set(1, 2, 1, 1);
    case kFanaWidthB2: return set(1, 1, 2, 1);
    case kFanaWidthB3: return set(1, 1, 1, 2);
    case kFanaWidthW0: return set(2, 3, 1, 1);
    case kFanaWidthW1: return set(1, 2, 3, 1);
    case kFanaWidthW2: return set(1, 1, 2, 3);
    case kFanaWidthT0: return set(2, 3, 4, 1);
    case kFanaWidthT1: return set(1, 2, 3, 4);
    case kFanaWidthL0: return set(2, 3, 4, 5);
    default: return false;
  }
}

std::vector<TriggerLevelCode> FANA_MkForMain(const FanaBackEndInput& in) {
  return TRIG_MakeLevelCode(kSpec, in.lists, in.usedLevels < 1 ? 1 : in.usedLevels);
}

void FANA_CodeInterpreter(const TriggerLevelCode& code) { TRIG_RunCode(kSpec, code, g_back.image); }

// Rebuilds the program description from the compiled input. The file name is moved out first
// because Clear() would drop it. An internal error while copying a name leaves before known is
// set.
void FANA_SetGlobD(const FanaBackEndInput& in) {
  TriggerProgramInfo& info = ANA_EditTriggerProgramInfo();
  std::string file = std::move(info.fileName);
  info.Clear();
  info.fileName = std::move(file);
  auto copy = [&](const std::string& name) {
    const char* at = info.AddName(name);
    if (!at) Intern("#FANA_SetGlobD.int");
    return at;
  };
  info.startLevel = in.startLevel;
  for (int s = 0; s < kFanaCounterSlots; ++s) {
    const FanaCounterInput& c = in.counters[static_cast<std::size_t>(s)];
    if (c.name.empty()) continue;
    TriggerCounterInfo& out = info.counters[s];
    out.name = copy(c.name);
    out.kind = c.kind;
    out.mode = c.mode;
    out.pair = c.pair;
    out.partner = c.partner;
    out.reload = c.reload;
  }
  const int used = std::max(in.usedLevels, 1);
  for (int n = 0; n < used && n < kFanaMaxLevels; ++n) {
    const std::string& name = in.levelNames[static_cast<std::size_t>(n)];
    if (!name.empty()) info.levelNames[n] = copy(name);
  }
  info.known = true;
}

// Expects the image to be sized for allocatedLevels already; the check on used keeps the fill
// below inside it. Levels above the used ones keep the preset word.
void FANA_ProgRAM(const FanaBackEndInput& in, const std::vector<TriggerLevelCode>& code) {
  const int used = std::max(in.usedLevels, 1);
  if (used > in.allocatedLevels) Intern("#FANA_ProgRAM.i0");
  for (int n = 0; n < used; ++n) {
    std::uint32_t first = kFanaPresetWord;
    // The default next level is the level itself, so a word the level's code leaves alone does not
    // change level.
    FANA_SetNextLevel(n, &first);
    for (int s = 0; s < kFanaCounterSlots; ++s)
      if (!in.counters[static_cast<std::size_t>(s)].name.empty() && !in.controlled[static_cast<std::size_t>(s)])
        first |= 1u << kFanaCountBit[s];
    if (in.markUsed && !in.sampleUsed) first |= 1u;
    const auto begin = g_back.image.begin() + static_cast<std::ptrdiff_t>(n) * kFanaWordsPerLevel;
    std::fill(begin, begin + kFanaWordsPerLevel, first);
    // The code runs after the fill, since the fill would overwrite whatever it had set.
    if (static_cast<std::size_t>(n) < code.size()) FANA_CodeInterpreter(code[static_cast<std::size_t>(n)]);
  }
}

// Writes six bytes per used comparator: a width class, the lane flags and four lane bytes. Each
// lane sets exactly one flag, 0x10 << lane when compared or 1 << lane when ignored. Width W1 with
// value 0x1234 and no mask maps to 1, 2, 3, 1, giving class 2, flags 0x69 and lane bytes 00 34 12
// 00.
void FANA_ProgData(const FanaBackEndInput& in, TriggerDescriptor& d) {
  static constexpr std::size_t kAt[2] = {18, 50};
  for (std::size_t c = 0; c < 2; ++c) {
    const FanaDataInput& data = in.data[c];
    if (!data.used) continue;
    int map[4];
    if (!FANA_LaneMap(data.width, map)) Intern("#FANA_ProgData.i0");
    std::uint8_t* p = d.data() + kAt[c];
    p[0] = data.width == kFanaWidthB ? 0 : data.width == kFanaWidthW ? 1 : 2;
    std::uint8_t flags = 0;
    for (int lane = 0; lane < 4; ++lane) {
      std::uint8_t byte = 0;
      bool compare = map[lane] >= 2;
      if (compare) {
        const int b = map[lane] - 2;
        // Only a mask byte of 0xFF takes its lanes out of the comparison. With width W and mask
        // 0xFF00, lanes 1 and 3 are ignored and the flags become 0x5A.
        if (data.bitmask && ((data.mask >> (8 * b)) & 0xFF) == 0xFF) compare = false;
        else byte = static_cast<std::uint8_t>(data.value >> (8 * b));
      }
      flags |= static_cast<std::uint8_t>(compare ? 0x10 << lane : 1 << lane);
      p[2 + lane] = byte;
    }
    p[1] = flags;
  }
}

// Counters 0 and 1 have 64-bit reload fields, counters 2 and 3 only 32-bit ones, so the reload
// values of the latter must fit 32 bits.
void FANA_ProgCounters(const FanaBackEndInput& in, TriggerDescriptor& d) {
  StoreU64LE(d.data() + 24, in.counters[0].reload);
  StoreU64LE(d.data() + 32, in.counters[1].reload);
  StoreU32LE(d.data() + 40, static_cast<std::uint32_t>(in.counters[2].reload));
  StoreU32LE(d.data() + 44, static_cast<std::uint32_t>(in.counters[3].reload));
}

// Must run last of the descriptor steps, because it sends the descriptor at its end. Bytes 0 to 5
// hold the pre-multiplexer selections and the main multiplexers follow from byte 6.
void FANA_ProgStart(const FanaBackEndInput& in, TriggerDescriptor& d) {
  static const char* const kPreChecks[6] = {"#FANA_ProgStart.i0", "#FANA_ProgStart.i1", "#FANA_ProgStart.i2",
                                            "#FANA_ProgStart.i3", "#FANA_ProgStart.i4", "#FANA_ProgStart.i5"};
  for (int n = 0; n < kFanaPreMuxCount; ++n) {
    const int line = in.preMuxLine[static_cast<std::size_t>(n)];
    // A negative line means the multiplexer is unused; its byte keeps the 0 from the initial fill.
    if (line < 0) continue;
    const int sel = FANA_PreMuxSelection(n, line);
    if (sel < 0) Intern(kPreChecks[n]);
    d[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(sel);
  }
  for (int m = 0; m < kFanaMuxCount; ++m) {
    const int line = in.muxLine[static_cast<std::size_t>(m)];
    if (line < 0) continue;
    const int sel = FANA_MuxSelection(m, line);
    if (sel < 0) Intern(m == 9 ? "#FANA_ProgStart.i8" : "#FANA_ProgStart.i7");
    d[6 + static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(sel);
  }
  ANA_EditTriggerProgramInfo().startLevel = in.startLevel;
  const bool sampling = in.sampleUsed || in.markUsed;
  const std::uint8_t noTrace = in.breakTraceUsed ? 0 : 0x10;
  // With sampling and break trace both in use the two bytes are 0x00 and 0xEB; with neither they
  // are 0x14 and 0xFF.
  d[16] = static_cast<std::uint8_t>((sampling ? 0 : 4) + noTrace);
  d[17] = static_cast<std::uint8_t>((sampling ? 0xEB : 0xEF) + noTrace);
  Send(kTriggerMemoryDescriptor, d.data(), d.size());
}

void FANA_RAM_Prog(const FanaBackEndInput& in, const char* sourceStart) {
  DebugFiles debug;
  if (DIAG_OptionWord() & kDebugFilesBit) {
    debug.tm = OpenDebugFile("TM");
    debug.tm2 = OpenDebugFile("TM2");
  }
  const std::size_t words = static_cast<std::size_t>(std::max(in.allocatedLevels, 1)) * kFanaWordsPerLevel;
  try {
    g_back.image.assign(words, kFanaPresetWord);
  } catch (const std::bad_alloc&) {
    WIN_Error("#FANA_RAM_Prog.0");
  }
  TriggerDescriptor& d = g_back.descriptor;
  // The steps below write only the fields in use, so without this, selections and comparators of
  // the previous program would remain.
  d.fill(0);
  const std::vector<TriggerLevelCode> code = FANA_MkForMain(in);
  FANA_SetGlobD(in);
  FANA_ProgRAM(in, code);
  // The download: every level sent before, or all of them the first time.
  const int used = std::max(in.usedLevels, 1);
  // After a program of 5 levels, one of 2 still sends 5, so that levels 2 to 4 are overwritten
  // with preset words. The count sent before must not exceed allocatedLevels, as the copy below
  // reads that far into the image.
  const int levels = g_back.downloaded == 0 ? in.allocatedLevels : std::max(g_back.downloaded, used);
  const std::size_t bytes = static_cast<std::size_t>(levels) * kFanaWordsPerLevel * 4;
  std::vector<std::uint8_t> raw(bytes);
  for (std::size_t i = 0; i < bytes / 4; ++i) StoreU32LE(raw.data() + 4 * i, g_back.image[i]);
  // Levels the analyzer did not take are all sent the next time.
  if (Send(kTriggerMemoryImage, raw.data(), raw.size()) == 1) g_back.downloaded = used;
  if (debug.tm2) FILE_Write(debug.tm2, raw.data(), static_cast<long>(raw.size()));
  WIN_Service();
  FANA_ProgData(in, d);
  FANA_ProgCounters(in, d);
  FANA_ProgStart(in, d);
  // Recompiling the stored program may pass the stored text itself, which clear() would empty
  // before it was copied. Storing comes after the program steps, so an internal error in them
  // leaves the earlier text in place.
  if (sourceStart && g_back.text.c_str() != sourceStart) {
    g_back.text.clear();
    try {
      g_back.text.assign(sourceStart);
    } catch (const std::bad_alloc&) {
      WIN_Error("#FANA_RAM_Prog.2");
    }
  }
  if (debug.tm) {
    // An unused multiplexer is written as 0xFF here, because its 0 in the descriptor looks the
    // same as a real selection 0.
    std::uint8_t selectors[16];
    for (int n = 0; n < kFanaPreMuxCount; ++n)
      selectors[n] = in.preMuxLine[static_cast<std::size_t>(n)] < 0 ? 0xFF : d[static_cast<std::size_t>(n)];
    for (int m = 0; m < kFanaMuxCount; ++m)
      selectors[6 + m] = in.muxLine[static_cast<std::size_t>(m)] < 0 ? 0xFF : d[6 + static_cast<std::size_t>(m)];
    FILE_Write(debug.tm, selectors, sizeof selectors);
    FILE_Write(debug.tm, d.data() + 16, 40);
  }
}
