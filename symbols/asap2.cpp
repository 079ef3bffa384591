// The ASAP2 reader: a tokenizer over whole lines, the block navigation of
// "/begin" and "/end", and one reader for each block kind that is kept.
// Everything else is read over.
#include "symbols/asap2.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "window/scr.h"

namespace {

constexpr const char* kProgressText = "Loading ASAP file...";
constexpr long kLineMax = static_cast<long>(kAsap2BufferSize);
// The longest line and token taken.
constexpr std::size_t kLengthMax = kAsap2BufferSize - 2;

SoftFloat One() { return MATH_IntToFloat(1); }

// A recursive-descent reader over four layers: NextChar delivers characters from whole lines,
// NextToken builds tokens, NextItem sorts out the block tags, and the Read methods fill the model.
// An object is stored only once its block has ended properly; a faulty one is dropped with a
// warning and reading goes on behind its block. A syntax error instead sets aborted_, after which
// the lower layers deliver nothing more and the callers unwind.
class Parser {
 public:
  Parser(Asap2Model& model, BufferedFile* file) : model_(model), file_(file) {
    line_.resize(kAsap2BufferSize);
    token_.reserve(256);
    const std::uint64_t length = FILE_GetLength64(file);
    // A file of 20000 bytes gives a step of 100, so position 5000 is shown as 50. Below 200 bytes
    // the step is 0, which ReadLine tests before it divides.
    progressStep_ = length / 200;
  }

  Asap2ParseResult Run() {
    ReadFile();
    // A file cut short, or one that lost its "/end" lines, ends with blocks
    // still open: what was read is not the whole description.
    if (!stack_.empty()) SyntaxError(("file ends inside the block " + Shown(stack_.back())).c_str());
    return Asap2ParseResult{aborted_, warnings_, damaged_};
  }

  // The top level up to the first PROJECT block, without a message.
  bool Probe() {
    quiet_ = true;
    NextItem();  // ASAP2_VERSION or anything else is read over
    while (!AtEnd()) {
      if (!NextSubBlock()) {
        if (endPending_) Leave();
        continue;
      }
      if (Current() == "PROJECT") return true;
      SkipBlock();
    }
    return false;
  }

 private:
  // ---- Messages --------------------------------------------------------------------------
  void SyntaxError(const char* reason) {
    if (aborted_) return;
    aborted_ = true;
    damaged_ = true;
    if (quiet_) return;
    WIN_Errorf("syntax error in line %d:%s.", lineNumber_, reason);
  }
  // The format positions are 2 and 3 because the object itself counts as argument 1.
  [[gnu::format(printf, 2, 3)]] void Warning(const char* format, ...) {
    if (quiet_) return;
    // Shown limits a name to 103 characters. The longest message, the one for COEFFS_LINEAR, then
    // comes to 159 characters and just fits with its terminator; check this sum when adding a
    // longer text.
    char reason[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    const std::string text = "!!warning in line " + std::to_string(lineNumber_) + ":" + reason + ".";
    WIN_Warning(text.c_str());
    ++warnings_;
  }
  // A name in a warning: long names are cut.
  static std::string Shown(const std::string& s) { return s.size() > 100 ? s.substr(0, 100) + "..." : s; }

  // ---- Characters ------------------------------------------------------------------------------
  // The next character: -1 at the end of the file or after an abort, '\r'
  // once at the end of every line.
  int NextChar() {
    if (aborted_ || eof_) return -1;
    if (position_ < lineLength_) return static_cast<unsigned char>(line_[position_++]);
    // The position steps one past the line length, so the line end is delivered once and the next
    // call reads a new line. Without haveLine_ the first call would deliver a line end before any
    // line was read, as both counters start at 0.
    if (position_ == lineLength_ && haveLine_) {
      ++position_;
      return '\r';
    }
    if (!ReadLine()) return -1;
    // Goes only one level deep: after a successful read there is at least the line end to deliver.
    return NextChar();
  }

  bool ReadLine() {
    const long n = FILE_ReadLine(file_, line_.data(), kLineMax);
    if (n < 0) {
      SyntaxError("file error");
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    ++lineNumber_;
    // A line ended by its line end carries its terminator in the count; a
    // full buffer holds no terminator.
    lineLength_ = static_cast<std::size_t>(n);
    // The terminator must not be counted, or it would be appended to the last token of the line.
    if (n < kLineMax && line_[lineLength_ - 1] == '\0') --lineLength_;
    if (n >= kLineMax || lineLength_ > kLengthMax) {
      SyntaxError("buffer overflow");
      return false;
    }
    position_ = 0;
    haveLine_ = true;
    if (lineNumber_ % 100 == 0) {
      if (progressStep_ && !quiet_)
        WIN_SetProgress(static_cast<int>(static_cast<std::uint64_t>(FILE_Tell64(file_)) / progressStep_),
                        kProgressText);
      // The break is polled only every 100 lines. It counts as an abort but not as damage to the
      // file.
      if (WIN_CheckBreak()) {
        aborted_ = true;
        if (!quiet_) WIN_ErrInterrupted();
        return false;
      }
    }
    return true;
  }

  // ---- Tokens ----------------------------------------------------------------------------------
  // The next token into token_: false when none is left.
  bool NextToken() {
    // A token ends at a blank, tab or line end outside quotes. The quotes themselves are dropped,
    // so "a b" gives the one token a b, and a quoted string may run over several lines. The flag
    // have, not the token's length, tells whether there is a token, because "" is a valid empty
    // one.
    token_.clear();
    bool have = false;
    bool inString = false;
    bool plainSlash = false;  // the last character appended is a "/" of its own
    bool haveBeforeSlash = false;
    for (;;) {
      int c = NextChar();
      if (c < 0) return have && !aborted_;
      // The backslash and the character after it are both kept, and that character loses its
      // special meaning: a\"b gives four characters and does not toggle the string. An escaped
      // slash cannot open a comment either.
      if (c == '\\') {
        const int next = NextChar();
        if (!Append('\\')) return false;
        if (next < 0) return !aborted_;
        if (!Append(static_cast<char>(next))) return false;
        have = true;
        plainSlash = false;
        continue;
      }
      if (c == '*' && plainSlash) {
        // The slash was already appended as ordinary text and is taken back. Restoring have
        // matters when the comment stands alone: otherwise an empty token would be returned for
        // it.
        token_.pop_back();
        have = haveBeforeSlash;
        if (!SkipComment()) return have && !aborted_;
        plainSlash = false;
        continue;
      }
      plainSlash = false;
      if (c == '"') {
        inString = !inString;
        have = true;
        continue;
      }
      if (!inString && (c == ' ' || c == '\t' || c == '\r')) {
        if (have) return true;
        continue;
      }
      plainSlash = c == '/';
      if (plainSlash) haveBeforeSlash = have;
      if (!Append(static_cast<char>(c))) return false;
      have = true;
    }
  }
  bool Append(char c) {
    // A single line cannot reach this limit, but a quoted string over many lines can, for example
    // when its closing quote is absent.
    if (token_.size() >= kLengthMax + 1) {
      SyntaxError("buffer overflow");
      return false;
    }
    token_.push_back(c);
    return true;
  }
  // After "/*": false when the file ended inside the comment.
  bool SkipComment() {
    int last = 0;
    for (;;) {
      const int c = NextChar();
      if (c < 0) return false;
      if (last == '*' && c == '/') return true;
      last = c;
    }
  }

  // ---- Items and blocks ---------------------------------------------------------------------
  // 1 with a plain token; 0 when a "/begin" or "/end" is pending, the file
  // has ended or the parse was aborted.
  bool NextItem() {
    // A pending tag stays until Enter or Leave takes it, and until then each call fails. This is
    // how a reader that wants more items than the block has stops at its "/end" without eating it,
    // and why SkipBlock can still resume from that tag.
    if (beginPending_ || endPending_ || aborted_ || eof_) return false;
    if (!NextToken()) return false;
    const bool begin = token_ == "/begin";
    if (!begin && token_ != "/end") return true;
    // A tag keyword needs a name after it; a file that stops here is cut short.
    if (!NextToken()) {
      SyntaxError("tag identifier name expected");
      return false;
    }
    tag_ = token_;
    (begin ? beginPending_ : endPending_) = true;
    return false;
  }
  // The end is noticed only when a read finds no further line, so this can still be false after
  // the last token.
  bool AtEnd() const { return aborted_ || eof_; }

  // A pending "/begin" opens its block: false when it nests too deep.
  bool Enter() {
    if (!beginPending_) return false;
    beginPending_ = false;
    if (stack_.size() >= kAsap2DepthMax) {
      SyntaxError("tag hierarchy error");
      return false;
    }
    stack_.push_back(tag_);
    return true;
  }
  void Leave() {
    if (!endPending_) return;
    endPending_ = false;
    // An "/end" must name the innermost open block. The test for an empty stack comes first
    // because back() needs an element.
    if (stack_.empty() || stack_.back() != tag_) {
      SyntaxError("tag hierarchy error");
      return;
    }
    stack_.pop_back();
  }
  const std::string& Current() const { return stack_.back(); }

  // Reads to the "/end" of the current block, nested blocks included, and
  // leaves it.
  void SkipBlock() {
    // Counts the blocks entered below the current one. For /begin A /begin B /end B /end A, called
    // inside A: B raises the depth to 1, its end lowers it to 0, and the end of A finds 0 and
    // returns.
    std::size_t depth = 0;
    for (;;) {
      while (NextItem()) {
      }
      if (aborted_) return;
      if (beginPending_) {
        if (!Enter()) return;
        ++depth;
      } else if (endPending_) {
        Leave();
        if (aborted_ || depth == 0) return;
        --depth;
      } else {
        // Reached when the file ends inside the block. Several callers test AtEnd first, which
        // leaves it to Run to name the unclosed block.
        SyntaxError("internal error");
        return;
      }
    }
  }

  // Reads the rest of the current block up to its "/end" and leaves it:
  // each plain item goes to item(), each nested block, entered, to
  // block(tag), which reads or skips it.  Either answers false to give the
  // block up (having dropped it as it must).  True when the block ended at
  // its "/end".
  template <typename ItemReader, typename BlockReader>
  bool ReadBlockRest(ItemReader&& item, BlockReader&& block) {
    for (;;) {
      if (NextItem()) {
        if (!item()) return false;
        continue;
      }
      if (aborted_) return false;
      if (beginPending_) {
        if (!Enter()) return false;
        // A copy, since the stack entry disappears when the block reader leaves the block.
        const std::string tag = Current();
        if (!block(tag)) return false;
        continue;
      }
      if (!endPending_) return false;  // the file ended inside the block
      Leave();
      return !aborted_;
    }
  }
  // A nested block nobody reads: "unknown tag", skipped.
  bool UnknownBlock(const std::string& tag) {
    Warning("unknown tag %s", Shown(tag).c_str());
    SkipBlock();
    return true;
  }
  // Reads to the next "/begin" (entered: true) or "/end" (left pending).
  bool NextSubBlock() {
    while (NextItem()) {
    }
    return beginPending_ && Enter();
  }
  // Ends the block after an object failed.
  void Drop(bool warn) {
    if (warn) Warning("syntax error");
    SkipBlock();
  }

  // ---- Numbers --------------------------------------------------------------------------------
  static std::uint32_t Hex(const std::string& t) {
    std::uint32_t v = 0;
    for (const char c : t) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d >= 0) v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
  }
  bool Decimal(const std::string& t, std::uint32_t* out) {
    const char* cursor = t.c_str();
    const std::uint32_t v = STR_ParseNumber(&cursor, 10);
    // The number function's 0 can mean a real zero or no number at all, so the text decides: 0 and
    // 00 pass, while an empty text or abc is refused. This gives a warning and leaves the output
    // untouched, but does not abort.
    if (v == 0 && (t.empty() || t.find_first_not_of("0-") != std::string::npos)) {
      Warning("syntax error in number");
      return false;
    }
    *out = v;
    return true;
  }
  static SoftFloat Float(const std::string& t) {
    SoftFloat f{};
    MATH_ParseFloat(t.c_str(), &f);
    return f;
  }
  // The next item as text, number or float: false when it is missing.
  bool Item(std::string* out) {
    if (!NextItem()) return false;
    *out = token_;
    return true;
  }
  bool Skip(int n) {
    for (int i = 0; i < n; ++i)
      if (!NextItem()) return false;
    return true;
  }
  bool ItemFloat(SoftFloat* out) {
    if (!NextItem()) return false;
    *out = Float(token_);
    return true;
  }
  bool ItemHex(std::uint32_t* out) {
    if (!NextItem()) return false;
    *out = Hex(token_);
    return true;
  }
  bool ItemDecimal(std::uint32_t* out) { return NextItem() && Decimal(token_, out); }
  // The result points into the model's own table, and identifiers and layout entries keep it. The
  // table's entries must therefore outlive them.
  const Asap2DataType* DataType(const std::string& name) const {
    const auto it = model_.dataTypes.find(name);
    return it == model_.dataTypes.end() ? nullptr : &it->second;
  }

  // ---- File, project, module ---------------------------------------------------------------------
  void ReadFile() {
    // A file that opens directly with a block fails here with the tag left pending, and
    // NextSubBlock below then enters it.
    if (NextItem() && token_ == "ASAP2_VERSION") {
      if (Item(&model_.versionMajor)) Item(&model_.versionMinor);
    }
    while (!AtEnd()) {
      if (!NextSubBlock()) {
        if (endPending_) Leave();  // an "/end" at the top is a hierarchy error
        if (AtEnd()) return;
        continue;
      }
      if (Current() == "PROJECT") ReadProject();
      else SkipBlock();
    }
  }
  void ReadProject() {
    if (!Item(&model_.projectName)) {
      Drop(true);
      return;
    }
    while (NextSubBlock()) {
      if (Current() == "MODULE") ReadModule();
      else SkipBlock();
    }
    // When the loop stopped at the end of the file instead of an "/end", nothing is pending and
    // this does nothing. The block stays on the stack, where Run finds it.
    Leave();
  }
  // With several MODULE blocks the last name stays, while their objects all go into the same
  // tables, where the first one of a name is kept.
  void ReadModule() {
    if (!Item(&model_.moduleName)) {
      Drop(true);
      return;
    }
    while (NextSubBlock()) {
      const std::string tag = Current();
      if (tag == "CHARACTERISTIC") ReadIdentifier(Asap2Kind::Characteristic);
      else if (tag == "MEASUREMENT") ReadIdentifier(Asap2Kind::Measurement);
      else if (tag == "AXIS_PTS") ReadIdentifier(Asap2Kind::AxisPts);
      else if (tag == "COMPU_METHOD") ReadCompuMethod();
      else if (tag == "COMPU_TAB") ReadCompuTab();
      else if (tag == "RECORD_LAYOUT") ReadRecordLayout();
      else SkipBlock();
    }
    Leave();
  }

  // ---- Identifiers ---------------------------------------------------------------------------
  // 1 read, 0 an item is missing, -1 dropped with its warning (its block
  // read over).
  int Positional(Asap2Identifier& id) {
    switch (id.kind) {
      case Asap2Kind::Characteristic:
        // The fixed items must be read in exactly this order, and the chain stops at the first one
        // that is missing. Skip passes over an item the model does not keep.
        return Item(&id.name) && Skip(1) && Item(&id.typeText) && ItemHex(&id.address) && Item(&id.deposit) &&
               ItemFloat(&id.maxDiff) && Item(&id.conversion) && ItemFloat(&id.lowerLimit) &&
               ItemFloat(&id.upperLimit);
      case Asap2Kind::Measurement: {
        std::string type;
        if (!Item(&id.name) || !Skip(1) || !Item(&type)) return 0;
        id.dataType = DataType(type);
        if (!id.dataType) {
          Warning("unknown data type");
          SkipBlock();
          // Differs from 0 because the block has already been left: ReadIdentifier must not drop
          // it again, or it would read over the rest of the MODULE.
          return -1;
        }
        return Item(&id.conversion) && ItemFloat(&id.resolution) && ItemFloat(&id.accuracy) &&
               ItemFloat(&id.lowerLimit) && ItemFloat(&id.upperLimit);
      }
      case Asap2Kind::AxisPts:
        return Item(&id.name) && Skip(1) && ItemHex(&id.address) && Skip(1) && Item(&id.deposit) &&
               ItemFloat(&id.maxDiff) && Item(&id.conversion) && ItemDecimal(&id.maxAxisPoints) &&
               ItemFloat(&id.lowerLimit) && ItemFloat(&id.upperLimit);
    }
    return 0;
  }

  void ReadIdentifier(Asap2Kind kind) {
    Asap2Identifier id;
    id.kind = kind;
    const int read = Positional(id);
    if (read <= 0) {
      if (read == 0 && !AtEnd()) Drop(true);
      return;
    }
    const bool ended = ReadBlockRest(
        [&] {
          if (IdentifierItem(id)) return true;
          Drop(true);
          return false;
        },
        [&](const std::string& tag) {
          // An AXIS_DESCR in another kind of object falls through to the unknown tag warning. One
          // that fails to read costs only that axis, not the characteristic.
          if (tag == "AXIS_DESCR" && kind == Asap2Kind::Characteristic) {
            ReadAxisDescr(id);
          } else if (tag == "IF_DATA") {
            if (!ReadIfData()) {
              // ReadIfData has left only its own block, so the rest of the identifier is still to
              // be read over.
              Drop(false);
              return false;
            }
          } else if (tag == "ANNOTATION") {
            SkipBlock();
          } else {
            return UnknownBlock(tag);
          }
          return true;
        });
    if (!ended) return;
    // A name that already exists keeps its first definition, without a message.
    model_.identifiers.try_emplace(id.name, std::move(id));
  }

  // One optional item of an identifier: false when the object fails.
  bool IdentifierItem(Asap2Identifier& id) {
    // A copy, because reading the keyword's values overwrites token_.
    const std::string key = token_;
    if (key == "ARRAY_SIZE" || key == "NUMBER") {
      std::uint32_t n = 0;
      if (!NextItem()) return false;
      if (!Decimal(token_, &n)) return false;
      id.arraySize = n;
    } else if (key == "ECU_ADDRESS" && id.kind == Asap2Kind::Measurement) {
      return ItemHex(&id.address);
    } else if (key == "DISPLAY_IDENTIFIER" || key == "FUNCTION_LIST" || key == "BIT_MASK" || key == "FORMAT") {
      return Skip(1);
    } else if (key == "READ_ONLY") {
      id.readOnly = true;
    } else if (key == "DEPOSIT") {
      return Deposit();
    } else {
      // The number of values of an unknown keyword is not known, so none are skipped. Each is then
      // looked up as a keyword itself and may give a warning of its own.
      Warning("unknown identifier %s", Shown(key).c_str());
    }
    return true;
  }
  bool Deposit() {
    if (!NextItem()) return false;
    // An unknown word is only reported; the object fails only when the parameter is missing.
    if (token_ != "ABSOLUTE" && token_ != "DIFFERENCE")
      Warning("unknown parameter of DEPOSIT: %s", Shown(token_).c_str());
    return true;
  }

  void ReadAxisDescr(Asap2Identifier& id) {
    Asap2AxisDescr a;
    if (!(Item(&a.attribute) && Skip(1) && Item(&a.conversion) && ItemDecimal(&a.maxAxisPoints) &&
          ItemFloat(&a.lowerLimit) && ItemFloat(&a.upperLimit))) {
      if (!AtEnd()) SkipBlock();
      return;
    }
    const bool ended = ReadBlockRest(
        [&] {
          const std::string key = token_;
          bool ok = true;
          if (key == "FIX_AXIS_PAR_DIST" || key == "FIX_AXIS_PAR") ok = Skip(3);
          else if (key == "AXIS_PTS_REF" || key == "FORMAT") ok = Skip(1);
          else if (key == "READ_ONLY") a.readOnly = true;
          else if (key == "DEPOSIT") ok = Deposit();
          else Warning("unknown identifier %s", Shown(key).c_str());
          // Leaves the AXIS_DESCR block before giving up, so the reader of the characteristic goes
          // on with its next item.
          if (!ok && !AtEnd()) SkipBlock();
          return ok;
        },
        [&](const std::string& tag) {
          if (tag != "FIX_AXIS_PAR_LIST" && tag != "READ_ONLY") return UnknownBlock(tag);
          SkipBlock();
          return true;
        });
    if (!ended) return;
    id.axes.push_back(std::move(a));
  }

  // false: the identifier is dropped (its warning given, IF_DATA left).
  bool ReadIfData() {
    if (!NextItem()) {
      SkipBlock();
      return !aborted_;
    }
    const std::string device = token_;
    struct Device {
      const char* name;
      const char* structureWarning;
      // The item counts are what must follow KP_BLOB and DP_BLOB for the device. Each warning text
      // is used as a format and needs exactly one %s.
      int kpItems, dpItems;  // -1: not allowed
    };
    static const Device kDevices[] = {
        {"ASAP1B_CCP", "unknown structure in ASAP1B_CPP IF_DATA: %s", 3, 3},
        {"ASAP1B_ADDRESS", "unknown structure in ASAP1B_ADDRESS IF_DATA: %s", 1, -1},
        {"ETK", "unknown structure in ETK IF_DATA: %s", 3, 2},
        {"ASAP1B_KWP2000", "unknown structure in ASAP1B_WP2000 IF_DATA: %s", 3, 2},
    };
    const Device* d = nullptr;
    for (const Device& k : kDevices)
      if (device == k.name) d = &k;
    // An unknown device or structure is reported and the identifier kept. Only a known structure
    // with too few items drops it: ETK with KP_BLOB and two values, for example, lacks the third.
    if (!d) {
      Warning("unknown IF_DATA device %s", Shown(device).c_str());
    } else if (NextItem()) {
      const int items = token_ == "KP_BLOB" ? d->kpItems : token_ == "DP_BLOB" ? d->dpItems : -1;
      if (items < 0) {
        Warning(d->structureWarning, Shown(token_).c_str());
      } else if (!Skip(items)) {
        Warning("syntax error");
        if (!AtEnd()) SkipBlock();
        return false;
      }
    }
    SkipBlock();
    return !aborted_;
  }

  // ---- Conversions ------------------------------------------------------------------------------
  void ReadCompuMethod() {
    Asap2CompuMethod m;
    std::string unit;
    // With all six at 1 the first coefficient is not zero, so a RAT_FUNC method that gives no
    // COEFFS gets no relation instead of a made-up one.
    m.coeffs.fill(One());
    if (!(Item(&m.name) && Skip(1) && Item(&m.conversionType) && Item(&m.format) && Item(&unit))) {
      if (!AtEnd()) Drop(true);
      return;
    }
    m.display = m.format + " " + unit;
    const bool ended = ReadBlockRest(
        [&] {
          const std::string key = token_;
          bool ok = true;
          if (key == "COMPU_TAB_REF") {
            ok = Item(&m.tabRef);
          } else if (key == "COEFFS") {
            for (SoftFloat& c : m.coeffs) ok = ok && ItemFloat(&c);
          } else if (key == "COEFFS_LINEAR") {
            // The two coefficients of a LINEAR method are read over: this
            // reader derives a relation from RAT_FUNC coefficients and
            // tables only.
            Warning("unknown identifier COEFFS_LINEAR: %s measurements unscaled",
                    Shown(m.name).c_str());
            ok = Skip(2);
          } else {
            Warning("unknown identifier %s", Shown(key).c_str());
          }
          if (!ok) Drop(true);
          return ok;
        },
        [&](const std::string& tag) { return UnknownBlock(tag); });
    if (!ended) return;
    // Worked out after the block has ended, because COEFFS may stand anywhere among the optional
    // items. A method without a valid relation is still stored, with the warning.
    if (m.conversionType == "RAT_FUNC") {
      m.relation = ASAP2_RatFuncRelation(m.coeffs);
      if (!m.relation.valid) Warning("COMPU_METHOD %s: no linear relation", Shown(m.name).c_str());
    } else if (m.conversionType == "TAB_VERB") {
      Warning("COMPU_METHOD %s: TAB_VERB not supported", Shown(m.name).c_str());
    }
    model_.methods.try_emplace(m.name, std::move(m));
  }

  void ReadCompuTab() {
    Asap2CompuTab t;
    std::uint32_t pairs = 0;
    if (!(Item(&t.name) && Skip(1) && Item(&t.conversionType) && ItemDecimal(&pairs))) {
      if (!AtEnd()) Drop(true);
      return;
    }
    // The values are taken as they come: a count beyond what the file holds
    // ends at the "/end".
    for (std::uint64_t i = 0; i < 2ull * pairs; ++i) {
      SoftFloat v{};
      // Fewer values than announced drop the table. Surplus ones are left to the item reader
      // below, which reports each as an unknown identifier.
      if (!ItemFloat(&v)) {
        if (!AtEnd()) Drop(true);
        return;
      }
      t.values.push_back(v);
    }
    const bool ended = ReadBlockRest(
        [&] {
          Warning("unknown identifier %s", Shown(token_).c_str());
          return true;
        },
        [&](const std::string& tag) { return UnknownBlock(tag); });
    if (!ended) return;
    if (t.conversionType == "TAB_INTP") {
      t.relation = ASAP2_TabIntpRelation(t.values);
      if (!t.relation.valid) Warning("COMPU_TAB %s: no linear relation", Shown(t.name).c_str());
    }
    model_.tabs.try_emplace(t.name, std::move(t));
  }

  // ---- Record layouts ----------------------------------------------------------------------------
  void ReadRecordLayout() {
    Asap2RecordLayout layout;
    if (!Item(&layout.name)) {
      if (!AtEnd()) Drop(true);
      return;
    }
    struct Keyword {
      const char* name;
      Asap2LayoutKeyword keyword;
      bool addressed;  // index mode and address type follow
    };
    static const Keyword kKeywords[] = {
        {"FNC_VALUES", Asap2LayoutKeyword::FncValues, true},
        {"AXIS_PTS_X", Asap2LayoutKeyword::AxisPtsX, true},
        {"AXIS_PTS_Y", Asap2LayoutKeyword::AxisPtsY, true},
        {"AXIS_PTS_Z", Asap2LayoutKeyword::AxisPtsZ, true},
        {"NO_AXIS_PTS_X", Asap2LayoutKeyword::NoAxisPtsX, false},
        {"NO_AXIS_PTS_Y", Asap2LayoutKeyword::NoAxisPtsY, false},
        {"NO_AXIS_PTS_Z", Asap2LayoutKeyword::NoAxisPtsZ, false},
        {"RESERVED", Asap2LayoutKeyword::Reserved, false},
    };
    const bool ended = ReadBlockRest(
        [&] {
          const Keyword* k = nullptr;
          for (const Keyword& w : kKeywords)
            if (token_ == w.name) k = &w;
          if (!k) {
            // An unknown keyword leaves the layout in use, whereas a known one with bad values
            // drops the whole layout.
            Warning("unknown identifier '%s'", Shown(token_).c_str());
            return true;
          }
          if (LayoutEntry(layout, *k)) return true;
          if (!AtEnd()) SkipBlock();
          return false;
        },
        [&](const std::string& tag) { return UnknownBlock(tag); });
    if (!ended) return;
    model_.layouts.try_emplace(layout.name, std::move(layout));
  }
  // A template because the keyword struct is local to ReadRecordLayout and cannot be named here.
  template <typename Keyword>
  bool LayoutEntry(Asap2RecordLayout& layout, const Keyword& k) {
    Asap2LayoutEntry e;
    e.keyword = k.keyword;
    std::string type;
    if (!ItemDecimal(&e.position) || !Item(&type)) {
      // With no tag pending, either Decimal has already given its warning or the input has ended,
      // so no second message is added. A pending tag means the block ran out of items.
      if (!beginPending_ && !endPending_) return false;
      Warning("syntax error");
      return false;
    }
    if (e.position < 1) {
      Warning("syntax error in number");
      return false;
    }
    e.type = DataType(type);
    if (!e.type) {
      Warning("unknown data type %s", Shown(type).c_str());
      return false;
    }
    if (k.addressed) {
      std::string addressType;
      if (!Skip(1) || !Item(&addressType)) {
        Warning("syntax error");
        return false;
      }
      if (addressType != "DIRECT") {
        Warning("unknown adress type %s", Shown(addressType).c_str());
        return false;
      }
    }
    // Two entries cannot share a position, and a repeated one fails the layout instead of
    // replacing the first.
    if (!layout.entries.try_emplace(e.position, e).second) {
      Warning("item position already exists.");
      return false;
    }
    return true;
  }

  Asap2Model& model_;
  BufferedFile* file_;
  std::string line_;
  std::size_t lineLength_ = 0;
  // Runs from 0 to one past lineLength_; that last value means the line end has been delivered.
  std::size_t position_ = 0;
  bool haveLine_ = false;
  std::string token_;
  // The name that belongs to the pending "/begin" or "/end"; at most one of the two is pending at
  // a time.
  std::string tag_;
  int lineNumber_ = 0;
  bool beginPending_ = false, endPending_ = false, aborted_ = false, eof_ = false, damaged_ = false;
  bool quiet_ = false;  // a probe: no messages
  std::vector<std::string> stack_;
  int warnings_ = 0;
  std::uint64_t progressStep_ = 0;
};

}  // namespace

Asap2Model::Asap2Model() {
  // Sizes in bytes. A type name absent from this table makes a measurement or a record layout that
  // uses it be dropped.
  static const std::pair<const char*, std::uint32_t> kTypes[] = {
      {"UBYTE", 1}, {"SBYTE", 1}, {"UWORD", 2}, {"SWORD", 2},
      {"ULONG", 4}, {"SLONG", 4}, {"FLOAT32_IEEE", 4}, {"FLOAT64_IEEE", 8},
  };
  for (const auto& [name, size] : kTypes) dataTypes.try_emplace(name, Asap2DataType{name, size});
}

Asap2ParseResult ASAP2_Parse(Asap2Model& model, BufferedFile* file) { return Parser(model, file).Run(); }

// The throwaway model only satisfies the parser. The file is left wherever the probe stopped, so a
// parse that is to follow must start from the beginning again.
bool ASAP2_HasProject(BufferedFile* file) {
  Asap2Model model;
  return Parser(model, file).Probe();
}

Asap2Relation ASAP2_RatFuncRelation(const std::array<SoftFloat, 6>& c) {
  Asap2Relation r;
  const auto& [a, b, cc, d, e, f] = c;
  // The raw value is (a*x*x + b*x + c) / (d*x*x + e*x + f). It is linear in x when a, d and e are
  // zero; b and f must not be zero, as b is the divisor below and f the one in the formula.
  if (!MATH_FloatIsZero(a) || !MATH_FloatIsZero(d) || !MATH_FloatIsZero(e) || MATH_FloatIsZero(b) ||
      MATH_FloatIsZero(f))
    return r;
  // MATH_FloatDiv takes the divisor first. Solving raw = (b*x + c) / f for x gives this factor and
  // offset: b = 2, c = 10 and f = 1 give 0.5 and -5, so raw 20 becomes 5.
  r.factor = MATH_FloatDiv(b, f);                     // f / b
  r.offset = MATH_FloatNegate(MATH_FloatDiv(b, cc));  // -c / b
  r.valid = true;
  return r;
}

Asap2Relation ASAP2_TabIntpRelation(const std::vector<SoftFloat>& v) {
  Asap2Relation r;
  // Only a table of exactly two pairs is taken as a line. Equal x values are refused because their
  // difference is the divisor.
  if (v.size() != 4 || MATH_FloatEqual(v[0], v[2])) return r;
  const SoftFloat &x0 = v[0], &y0 = v[1], &x1 = v[2], &y1 = v[3];
  // MATH_FloatSub takes the subtrahend first, and the same order holds in the calls below. The
  // pairs (0, 10) and (100, 60) give dx = -100, factor (10 - 60) / -100 = 0.5 and offset (0 * 60 -
  // 100 * 10) / -100 = 10.
  const SoftFloat dx = MATH_FloatSub(x1, x0);  // x0 - x1
  r.factor = MATH_FloatDiv(dx, MATH_FloatSub(y1, y0));
  r.offset = MATH_FloatDiv(dx, MATH_FloatSub(MATH_FloatMul(x1, y0), MATH_FloatMul(x0, y1)));
  r.valid = true;
  return r;
}
