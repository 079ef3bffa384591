// The back end of the ICD trigger compiler (see trace/trigger/icdimage.h).
#include "trace/trigger/icdimage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "trace/trigger.h"
#include "trace/trigger/icd.h"

namespace {

using namespace icd;

constexpr std::uint32_t kDebugFilesBit = 0x10;
// A condition that would push a 51st truth value ends in an internal error rather than writing
// past the interpreter's stack.
constexpr std::size_t kStackDepth = 50;

struct BackEndState {
  std::vector<std::uint64_t> image;
  CounterPresets counterSetup;
  IcdDownload download;
};
BackEndState g_back;
// Assigning a fresh state empties the image and the counter set-up, and also puts both download
// pointers back to their default senders, so replacements made through ANAICD_Download do not
// outlive a reset.
void BackEndReset() { g_back = BackEndState{}; }
KvnResetRegistration g_backReset(BackEndReset);

// Callers depend on this not returning: the checks in the interpreter have no fallback behind
// them, and current() would otherwise index image[-1] for word 0.
[[noreturn]] void Intern(const char* key) { ANAICD_InternError(key); }

// The debug files of a compilation: closed when it ends.
struct DebugFiles {
  BufferedFile* image = nullptr;
  BufferedFile* tables = nullptr;
  ~DebugFiles() {
    if (image) FILE_Close(image);
    if (tables) FILE_Close(tables);
  }
};
// Set only while ANAICD_RAM_Prog runs and null at other times, so ANAICD_ProgRAM and
// ANAICD_SetGlobalData called on their own write no debug output.
DebugFiles* g_debug = nullptr;

BufferedFile* OpenDebugFile(const char* name) {
  BufferedFile* f = FILE_Open(name, kFileWrite | kFileCreate | kFileStartEmpty);
  if (!f) WIN_Error(FILE_LastErrorKey());
  return f;
}

// A field of n bytes holding a text, zero-padded.
void WriteField(BufferedFile* f, const char* text, std::size_t n) {
  std::string field(n, '\0');
  // Text of n bytes or more is cut and gets no terminating zero; a null text leaves n zero bytes.
  // "general" in a field of 16 gives 7 characters and 9 zeros.
  if (text) field.replace(0, std::min(n, std::strlen(text)), text, std::min(n, std::strlen(text)));
  FILE_Write(f, field.data(), static_cast<long>(n));
}

// The level of a word's next-level field.
int NextLevelOf(std::uint64_t word) { return static_cast<int>((word >> kBitNextLevel) & 3); }

// A program without labels has a level count of 0 but still needs code and image words for level
// 0.
int UsedLevels() { return std::max(ANAICD_Pass1().levelCount, 1); }

// The tested mask of the name a counter slot or flag slot holds.
std::uint16_t TestedLevels(int token) {
  if (token == 0) return 0;
  const TriggerNameEntry* e = TRIG_NameEntry(ANAICD_Compiler(), token);
  return e ? e->refLevels : 0;
}

}  // namespace

// ---- Level code --------------------------------------------------------------------------------------

void IcdLevelCode::Write(std::uint32_t opcode, bool hasOperand, std::uint64_t operand) {
  try {
    // Grows by 2048 words at a time, so the two or four pushes below need no reallocation. If
    // memory runs out, it does so here, before part of an instruction has been stored.
    if (words_.capacity() - words_.size() < 4) words_.reserve(words_.size() + 8192 / 4);
    words_.push_back(opcode);
    // This filler keeps an operand at offsets 2 and 3, where the interpreter's operand() reads it.
    // Jump distances count it too: an instruction is 2 words long, or 4 with an operand.
    words_.push_back(0);
    if (hasOperand) {
      words_.push_back(static_cast<std::uint32_t>(operand));
      words_.push_back(static_cast<std::uint32_t>(operand >> 32));
    }
  } catch (const std::bad_alloc&) {
    WIN_Error("#ANAICD_WriteCode.0");
  }
}

// The condition is in postfix order, so each element maps straight to stack code: a mask pushes
// one truth value, an operator works on the values already pushed, and one value is left for the
// conditional skip that ANAICD_MakeFormularMain emits next.
void ANAICD_RpnToCode(IcdLevelCode& code, const std::vector<std::int32_t>& rpn) {
  for (std::int32_t w : rpn) {
    switch (w) {
      case 0: return;
      case kRpnOr: code.Write(23); break;
      case kRpnXor: code.Write(26); break;
      case kRpnAnd: code.Write(4); break;
      case kRpnNot: code.Write(15); break;
      default:
        // 1 when the address has a bit of the mask, else 0.
        code.Write(22, true, static_cast<std::uint32_t>(w));
        // Opcode 5 ANDs the mask with the address. On zero, opcode 6 skips 21 and 11 and lands on
        // 20, which pushes false; otherwise 21 pushes true and 11 jumps over 20. Mask 0x08 with
        // address 0x0A leaves 0x08, so true is pushed. The order and lengths must stay as they
        // are, because the skips are fixed.
        for (std::uint32_t op : {5u, 14u, 6u, 21u, 11u, 20u}) code.Write(op);
        break;
    }
  }
}

std::vector<IcdLevelCode> ANAICD_MakeFormularMain() {
  const IcdPass1& p1 = ANAICD_Pass1();
  IcdPass2& p2 = ANAICD_Pass2();
  const int levels = UsedLevels();
  std::vector<IcdLevelCode> all(static_cast<std::size_t>(levels));
  for (int level = 0; level < levels; ++level) {
    IcdLevelCode& code = all[static_cast<std::size_t>(level)];
    // Sets the word pointer, the address counter and its limit. Level 2 gets 257, 256 and 384. As
    // a level starts at a multiple of 128, the counter's low seven bits are the level-input
    // address that the condition masks test.
    code.Write(19, true, static_cast<std::uint64_t>(level) * kIcdWordsPerLevel + 1);
    code.Write(18, true, static_cast<std::uint64_t>(level) * kIcdWordsPerLevel);
    code.Write(17, true, static_cast<std::uint64_t>(level) * kIcdWordsPerLevel + kIcdWordsPerLevel);
    // The loop returns to this offset, behind the three set-up instructions; jumping to the start
    // would reset the counter and the loop would not end.
    const std::size_t head = code.Size();
    code.Write(13);
    // While the counter is below the limit, opcode 9 skips the return (25) that follows it.
    code.Write(9);
    code.Write(25);
    const auto emit = [&code, &p1](IcdInstruction& i, bool own) {
      bool changes = i.target >= 0;
      if (own && i.target >= 0 && i.target == p1.levelCount) {
        // A CONTINUE in the last level: the analyzer stays.
        ANAICD_Warning("#ANAICD_MakeFormularMain.1");
        // With next level 0 in the word and no opcode 3 emitted, the OR leaves the level's own
        // number, which ANAICD_ProgRAM has preset in the image word.
        ANAICD_SetNextLevel(0, i.word);
        changes = false;
      }
      if (i.condition) {
        ANAICD_RpnToCode(code, i.rpn);
        code.Write(16);
        code.Write(12);
        // A false condition must skip exactly what follows: opcode 8 skips 6 words, the clear (2)
        // and the OR (4); opcode 7 skips only the 4 words of the OR. The choice must therefore
        // agree with the test on the next line.
        code.Write(changes ? 8 : 7);
      }
      // Clears the old next level and multiplexer selection before the OR. Without it, a stay in
      // level 1 combined with a jump to level 2 would read as level 3.
      if (changes) code.Write(3);
      code.Write(24, true, i.word);
    };
    // The list at index kMaxLevels goes into the code of each level, ahead of the level's own
    // list. When both change the level for the same address, the later instruction wins because
    // its opcode 3 clears the earlier choice.
    for (IcdInstruction& i : p2.lists[kMaxLevels]) emit(i, false);
    if (level < kMaxLevels)
      for (IcdInstruction& i : p2.lists[level]) emit(i, true);
    // Address counter and word pointer advance together, so the condition is tested for the same
    // word that is changed.
    code.Write(1);
    code.Write(2);
    code.Write(10, true, head);
  }
  return all;
}

// Runs until opcode 25. The image must already have its full size and the level's preset words,
// since the code only clears fields and ORs bits into what is there.
void ANAICD_CodeInterpreter(const IcdLevelCode& code, std::vector<std::uint64_t>& image) {
  const std::vector<std::uint32_t>& w = code.Words();
  std::uint64_t accumulator = 0, counter = 0, limit = 0;
  std::size_t word = 0;  // number + 1; 0 none
  bool stack[kStackDepth] = {};
  std::size_t top = 0;
  std::size_t pc = 0;
  const auto operand = [&w, &pc]() -> std::uint64_t {
    if (pc + 3 >= w.size()) Intern("#ANAICD_CodeInterpreter.i15");
    return std::uint64_t{w[pc + 2]} | std::uint64_t{w[pc + 3]} << 32;
  };
  const auto current = [&image, &word]() -> std::uint64_t& {
    if (word == 0 || word > image.size()) Intern("#ANAICD_CodeInterpreter.i0");
    return image[word - 1];
  };
  const auto push = [&](bool v, const char* key) {
    if (top >= kStackDepth) Intern(key);
    stack[top++] = v;
  };
  // Pops the right operand and replaces the left one with the result, so the stack shrinks by one.
  const auto binary = [&](const char* key, auto op) {
    if (top < 2) Intern(key);
    const bool b = stack[--top];
    stack[top - 1] = op(stack[top - 1], b);
  };
  for (;;) {
    // Code that lacks a return, or a jump beyond the end, is caught here before the opcode is
    // read.
    if (pc + 1 >= w.size()) Intern("#ANAICD_CodeInterpreter.i15");
    const std::uint32_t op = w[pc];
    std::size_t step = 2;
    switch (op) {
      case 1: ++counter; break;
      case 2: ++word; break;
      case 3: current() &= ~(kNextLevelMask | kMuxSelectionMask); break;
      case 4: binary("#ANAICD_CodeInterpreter.i2", [](bool a, bool b) { return a && b; }); break;
      case 5: accumulator &= counter; break;
      case 6:
        if (accumulator == 0) step += 4;
        break;
      case 7:
        if (top == 0) Intern("#ANAICD_CodeInterpreter.i12");
        if (!stack[--top]) step += 4;
        break;
      case 8:
        if (top == 0) Intern("#ANAICD_CodeInterpreter.i13");
        if (!stack[--top]) step += 6;
        break;
      case 9:
        if (counter < limit) step += 2;
        break;
      case 10:
        pc = static_cast<std::size_t>(operand());
        // The jump target is an absolute word offset, so the step at the end of the loop must not
        // be added to it.
        continue;
      case 11: step += 2; break;
      // These opcodes do nothing, but the generator emits them, so they must not fall into the
      // error case.
      case 12: case 13: case 14: case 16: break;
      case 15:
        if (top == 0) Intern("#ANAICD_CodeInterpreter.i3");
        stack[top - 1] = !stack[top - 1];
        break;
      case 17: limit = operand(); step = 4; break;
      case 18: counter = operand(); step = 4; break;
      case 19:
        word = static_cast<std::size_t>(operand());
        if (word == 0) Intern("#ANAICD_CodeInterpreter.i0");
        step = 4;
        break;
      case 20: push(false, "#ANAICD_CodeInterpreter.i9"); break;
      case 21: push(true, "#ANAICD_CodeInterpreter.i8"); break;
      case 22: accumulator = operand(); step = 4; break;
      case 23: binary("#ANAICD_CodeInterpreter.i6", [](bool a, bool b) { return a || b; }); break;
      case 24: current() |= operand(); step = 4; break;
      case 25: return;
      case 26: binary("#ANAICD_CodeInterpreter.i4", [](bool a, bool b) { return a != b; }); break;
      default: Intern("#ANAICD_CodeInterpreter.i14");
    }
    pc += step;
  }
}

// ---- Image, program information, counter set-up ----------------------------------------------------------

void ANAICD_ClearProgramInfo() { ANA_EditIcdTriggerProgramInfo().Clear(); }

// Needs the image already sized to 512 words, as ANAICD_RAM_Prog leaves it. It presets each used
// level, runs the level's code over it, applies the hold times, and then serializes the whole
// image.
void ANAICD_ProgRAM(const std::vector<IcdLevelCode>& code) {
  const IcdPass1& p1 = ANAICD_Pass1();
  const IcdPass2& p2 = ANAICD_Pass2();
  const IcdDeadTimes& dt = ANAICD_DeadTimes();
  if (p1.levelCount > kMaxLevels) Intern("#ANAICD_ProgRAM.i0");
  std::vector<std::uint64_t>& image = g_back.image;
  const int levels = UsedLevels();
  for (int level = 0; level < levels; ++level) {
    // Preset for all 128 words of the level: stay in this level with its multiplexer selection.
    // The level's code then changes only the addresses whose conditions hold.
    std::uint64_t first = 0;
    ANAICD_SetNextLevel(level, first);
    ANAICD_SetMuxSelection(level, first);
    // A declared counter that no instruction increments gets bit 4 * s in all words of the level;
    // for slot 2 that is bit 8.
    for (int s = 0; s < kCounterSlots; ++s)
      if (p1.counters[s].name != 0 && !p2.incremented[s]) ANAICD_SetBit(4 * s, first);
    if (!p2.sampleEnable) ANAICD_SetBit(kBitSampleEnable, first);
    const auto words = image.begin() + static_cast<std::ptrdiff_t>(level) * kIcdWordsPerLevel;
    std::fill(words, words + kIcdWordsPerLevel, first);
    ANAICD_CodeInterpreter(code[static_cast<std::size_t>(level)], image);
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << level);
    // Counter restarts that lead to a level that tests the counter.
    for (int s = 0; s < kCounterSlots; ++s) {
      // The hold passes must come after the interpreter, because they read the finished restart,
      // flag and next-level bits of each word. The restart bit of slot s is 4 * s + 3, so slot 1
      // uses bit 7.
      if (!(p2.restartLevels[s] & bit)) continue;
      const std::uint16_t tested = TestedLevels(p1.counters[s].name);
      for (auto w = words; w != words + kIcdWordsPerLevel; ++w)
        if ((*w >> (4 * s + 3) & 1) && (tested & (1u << NextLevelOf(*w)))) ANAICD_WtTM_Hold(dt.cr, *w);
    }
    // Flag changes that lead to a level that tests the flag.
    for (int f = 0; f < kFlagSlots; ++f) {
      if (!((p2.flagOn[f] | p2.flagOff[f] | p2.flagToggle[f]) & bit)) continue;
      const std::uint16_t tested = TestedLevels(p1.flags[f]);
      // Each flag owns two neighbouring bits, and either one set counts as a change of that flag.
      const std::uint64_t bits = std::uint64_t{3} << (kBitFlag0 + 2 * f);
      for (auto w = words; w != words + kIcdWordsPerLevel; ++w)
        if ((*w & bits) && (tested & (1u << NextLevelOf(*w)))) ANAICD_WtTM_Hold(dt.f, *w);
    }
  }
  // The bytes are stored low first whatever the host's byte order. The sender and the debug file
  // get the same 4096 bytes, including the zeros of unused levels.
  std::uint8_t raw[kIcdImageBytes];
  for (std::size_t i = 0; i < image.size(); ++i) {
    StoreU32LE(raw + 8 * i, static_cast<std::uint32_t>(image[i]));
    StoreU32LE(raw + 8 * i + 4, static_cast<std::uint32_t>(image[i] >> 32));
  }
  if (g_back.download.triggerRam) g_back.download.triggerRam(raw, ANAICD_DownloadSubCode());
  if (g_debug && g_debug->image) FILE_Write(g_debug->image, raw, static_cast<long>(sizeof raw));
}

// Publishes the names, levels and counters of the compiled program. It must run before
// ANAICD_WriteCounterSetup, which reads the result from the program information and not from pass
// 1.
void ANAICD_SetGlobalData() {
  EMU_SetPendingUpdateFlags(0x20 | 0x400);
  const IcdPass1& p1 = ANAICD_Pass1();
  const IcdPass2& p2 = ANAICD_Pass2();
  IcdTriggerProgramInfo& info = ANA_EditIcdTriggerProgramInfo();
  TriggerCompiler& c = ANAICD_Compiler();
  // An unknown token gives an empty name, which add() then turns into an internal error with the
  // caller's key.
  const auto nameOf = [&c](int token) -> std::string {
    if (token == kStart) return "START";
    const TriggerNameEntry* e = TRIG_NameEntry(c, token);
    return e ? e->name : std::string();
  };
  const auto add = [&info](const std::string& name, const char* key) {
    if (name.empty() || name.size() >= kTrigNameBuffer) Intern(key);
    const char* at = info.AddName(name);
    if (!at) Intern(key);
    return at;
  };
  info.known = true;
  info.levelCount = p1.levelCount;
  info.startLevel = p1.startLevel;
  for (int l = 0; l < kMaxLevels; ++l)
    info.levelNames[l] = l < p1.levelCount && p1.labels[l] ? add(nameOf(p1.labels[l]), "#ANAICD_SetGlobalData.i0") : nullptr;
  for (int f = 0; f < kFlagSlots; ++f)
    info.flagNames[f] = p1.flags[f] ? add(nameOf(p1.flags[f]), "#ANAICD_SetGlobalData.i1") : nullptr;
  for (int s = 0; s < kCounterSlots; ++s) {
    const IcdCounterSlot& slot = p1.counters[s];
    IcdCounterInfo& e = info.counters[s];
    e = IcdCounterInfo{};
    if (slot.name == 0) continue;
    e.name = add(nameOf(slot.name), "#ANAICD_SetGlobalData.i3");
    e.kind = slot.kind;
    e.mode = slot.mode;
    e.range = slot.range;
    e.partner = slot.partner;
    e.value = slot.value;
  }
  // Bit s marks counter slot s as switched on and 0x10 marks sampling as on; slots 0 and 2 with
  // sampling give 0x15.
  std::uint8_t flags = 0;
  for (int s = 0; s < kCounterSlots; ++s)
    if (p2.switchedOn[s]) flags = static_cast<std::uint8_t>(flags | (1u << s));
  if (p2.sampleOn) flags = static_cast<std::uint8_t>(flags | 0x10);
  info.flags = flags;
  if (!g_debug || !g_debug->tables) return;
  BufferedFile* f = g_debug->tables;
  FILE_Write(f, "ANAICD: ", 8);
  FILE_Write(f, "V1.25", 5);
  FILE_Write(f, "   ", 3);
  WriteField(f, "general", 16);
  WriteField(f, "++", 32);
  for (const char* name : info.levelNames) WriteField(f, name, 16);
  for (const char* name : info.flagNames) WriteField(f, name, 16);
  for (const IcdCounterInfo& e : info.counters) {
    WriteField(f, e.name, 16);
    // A counter record takes 28 bytes: 16 for the name, 8 for the value and 4 for the kind, both
    // numbers low byte first.
    std::uint8_t value[8], kind[4];
    StoreU32LE(value, static_cast<std::uint32_t>(e.value));
    StoreU32LE(value + 4, static_cast<std::uint32_t>(e.value >> 32));
    StoreU32LE(kind, static_cast<std::uint32_t>(e.kind));
    FILE_Write(f, value, 8);
    FILE_Write(f, kind, 4);
  }
  FILE_Write(f, &info.flags, 1);
  WriteField(f, nullptr, 5 + 16);
  WriteField(f, nullptr, 5 + 32);
  WriteField(f, nullptr, 11 + 32);
}

void ANAICD_WriteCounterSetup() {
  const IcdTriggerProgramInfo& info = ANA_IcdTriggerProgramInfo();
  CounterPresets& p = g_back.counterSetup;
  p = CounterPresets{};
  for (int s = 0; s < kCounterSlots; ++s) {
    const IcdCounterInfo& e = info.counters[s];
    const bool events = e.kind == kEventCounter;
    p.eventKind[s] = events ? 1 : 0;
    // Time counters count ticks of 256 time units.
    p.preset[s] = events ? e.value : e.value >> 8;
  }
  p.parameter[0] = info.flags;
  if (g_back.download.counterSetup) g_back.download.counterSetup(p);
}

// Runs the back end over the results of the two passes. The image must be sized before
// ANAICD_ProgRAM, and the global data set before the counter set-up.
void ANAICD_RAM_Prog() {
  DebugFiles debug;
  g_debug = &debug;
  // Declared after debug and so destroyed first: g_debug is null again before the files are
  // closed.
  struct Forget {
    ~Forget() { g_debug = nullptr; }
  } forget;
  if (DIAG_OptionWord() & kDebugFilesBit) {
    WIN_Info(kAnaIcdVersion);
    debug.image = OpenDebugFile("ANAICD");
    debug.tables = OpenDebugFile("ANAICD2");
  }
  try {
    // Clears words left from the previous compilation; levels that the program does not use stay
    // zero.
    g_back.image.assign(kIcdImageBytes / 8, 0);
  } catch (const std::bad_alloc&) {
    WIN_Error("#ANAICD_RAM_Prog.0");
  }
  const std::vector<IcdLevelCode> code = ANAICD_MakeFormularMain();
  ANAICD_SetGlobalData();
  ANAICD_ProgRAM(code);
  ANAICD_WriteCounterSetup();
}

const std::vector<std::uint64_t>& ANAICD_Image() { return g_back.image; }
const CounterPresets& ANAICD_CounterSetup() { return g_back.counterSetup; }
IcdDownload& ANAICD_Download() { return g_back.download; }
