// The pattern program compiler: statements, step groups, the repeat stack
// and the delay encodings of the two generators.
#include "tools/patcompile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "core/cbf.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "trace/display/names.h"

namespace {

// ---- Statement keywords -------------------------------------------------------------------------

enum class Stmt { Set, Delay, Wait, Restart, Stop, Trigger, BusA, Standby, Default, Repeat, None };

struct Keyword {
  const char* shortName;  // the shortest spelling accepted
  const char* longName;
  Stmt stmt;
  bool probe;
  bool stimuli;
};

constexpr Keyword kStatements[] = {
    {"S", "SET", Stmt::Set, true, true},
    {"D", "DELAY", Stmt::Delay, true, true},
    {"W", "WAIT", Stmt::Wait, true, true},
    {"R", "RESTART", Stmt::Restart, true, true},
    {"STOP", "STOP", Stmt::Stop, true, true},
    {"T", "TRIGGER", Stmt::Trigger, true, false},
    {"BUSA", "BUSA", Stmt::BusA, false, true},
    {"STANDBY", "STANDBY", Stmt::Standby, false, true},
    {"DEFAULT", "DEFAULT", Stmt::Default, true, true},
    {"RPT", "RPT", Stmt::Repeat, true, true},
    {"REPEAT", "REPEAT", Stmt::Repeat, true, true},
};

constexpr Keyword kDefaultStatements[] = {
    {"D", "DELAY", Stmt::Delay, true, true},
    {"W", "WAIT", Stmt::Wait, true, true},
    {"BUSA", "BUSA", Stmt::BusA, false, true},
    {"NONE", "NONE", Stmt::None, true, true},
};

// An upper-case word names a row when it is the row's short name or a longer
// beginning of its long name.
bool Names(const Keyword& k, std::string_view word) {
  const std::string_view s = k.shortName, l = k.longName;
  if (word == s) return true;
  return word.size() >= s.size() && word.size() <= l.size() && l.substr(0, word.size()) == word &&
         word.substr(0, std::min(word.size(), s.size())) == s.substr(0, std::min(word.size(), s.size()));
}

template <std::size_t N>
const Keyword* Find(const Keyword (&table)[N], std::string_view word, PatBuild build) {
  // An exact spelling wins over an abbreviation ("S" is SET, "STOP" is STOP).
  for (const Keyword& k : table) {
    if (!(build == PatBuild::Probe ? k.probe : k.stimuli)) continue;
    if (word == k.shortName || word == k.longName) return &k;
  }
  for (const Keyword& k : table) {
    if (!(build == PatBuild::Probe ? k.probe : k.stimuli)) continue;
    if (Names(k, word)) return &k;
  }
  return nullptr;
}

// ---- The nested parse of a value ------------------------------------------------------------------

class NestedText {
 public:
  explicit NestedText(const std::string& text)
      : saved_(CBF_ParseText() ? CBF_ParseText() : ""), cursor_(CBF_ParseCursor()), mode_(CBF_ExecutionMode()) {
    CBF_BeginNestedParse();
    CBF_SetExecutionMode(kCbfExecute);
    CBF_SetParseText(text.c_str());
  }
  ~NestedText() {
    CBF_EndNestedParse();
    CBF_SetExecutionMode(mode_);
    CBF_SetParseText(saved_.c_str());
    CBF_SetParseCursor(cursor_);
  }
  NestedText(const NestedText&) = delete;
  NestedText& operator=(const NestedText&) = delete;

 private:
  std::string saved_;
  std::size_t cursor_;
  int mode_;
};

struct Value {
  std::uint32_t type = kParEmpty;
  std::uint64_t value = 0;
  std::uint64_t dontCare = 0;
  std::string text;  // strings
};

int g_errorLine = 0;
int g_errorColumn = 0;

struct RepeatEntry {
  std::uint32_t count = 0;
  std::size_t first = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

class Compiler {
 public:
  Compiler(PatProgram& program, PatChannelLookup lookup, bool compiling)
      : p_(program), lookup_(lookup), compiling_(compiling) {
    if (!lookup_) lookup_ = program.build == PatBuild::Probe ? &PAT_ProbeChannel : &PAT_JexChannel;
    probe_ = program.build == PatBuild::Probe;
    time_ = program.StepTime();
    stack_.push_back({0, 0});
    if (compiling_) {
      p_.steps.clear();
      p_.steps.reserve(kPatSteps);
      p_.standby = 0;
    }
  }

  void Text(std::string_view text) {
    int number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      ++number;
      Line(text.substr(at, end - at), number);
      at = end + 1;
      if (stopSeen_) {
        if (pending_) EmitStep();
        if (probe_) PlainStep();
        g_errorLine = 0;
        return;
      }
    }
    g_errorLine = number + 1;
    g_errorColumn = 1;
    // The end without STOP or RESTART: a STOP step (joined to an open group).
    pending_ |= probe_ ? patprobe::kStop : patjex::kStop;
    EmitStep();
    if (probe_) PlainStep();
    g_errorLine = 0;
  }

  void Line(std::string_view line, int number) {
    line_ = line;
    at_ = 0;
    g_errorLine = number;
    for (;;) {
      SkipBlanks();
      if (AtLineEnd() || line_[at_] == ';') return;
      statementStart_ = at_;
      Statement();
      SkipBlanks();
      bool joined = false;
      if (!AtLineEnd()) {
        if (line_[at_] != ',') ErrorAt(at_, "##cbf_nomorearg");
        ++at_;
        joined = true;
      }
      if (!joined && pending_) EmitStep();
      Unroll();
      if (compiling_) WIN_Service();
      if (!joined) return;
    }
  }

  bool stopSeen() const { return stopSeen_; }

 private:
  // ---- Text ----
  bool AtLineEnd() const { return at_ >= line_.size(); }
  void SkipBlanks() {
    while (!AtLineEnd() && IsBlank(line_[at_])) ++at_;
  }
  [[noreturn]] void ErrorAt(std::size_t column, const char* key) {
    g_errorColumn = static_cast<int>(column) + 1;
    CBF_Error(key);
  }
  [[noreturn]] void Error(const char* key) { ErrorAt(statementStart_, key); }

  std::string_view Word() {
    const std::size_t from = at_;
    while (!AtLineEnd() && IsWordChar(line_[at_])) ++at_;
    return line_.substr(from, at_ - from);
  }

  // The text of one value: up to a blank, a "," or the end; a string runs to
  // its closing quote.
  std::string_view ValueText() {
    const std::size_t from = at_;
    bool quoted = false;
    while (!AtLineEnd()) {
      const char c = line_[at_];
      if (c == '"') quoted = !quoted;
      else if (!quoted && (IsBlank(c) || c == ',')) break;
      ++at_;
    }
    return line_.substr(from, at_ - from);
  }

  Value ParseValue(std::uint32_t mask, const char* label) {
    SkipBlanks();
    const std::size_t column = at_;
    const std::string text(ValueText());
    g_errorColumn = static_cast<int>(column) + 1;
    if (text.empty()) ErrorAt(column, "##cbf_morearg");
    Value v;
    NestedText nested(text);
    const int type = CBF_TypedValueArg(mask, label);
    CBF_EndOfArgs();
    v.type = static_cast<std::uint32_t>(type);
    if (v.type == kParEmpty) ErrorAt(column, "##cbf_morearg");
    const CbfArgResult& r = CBF_ArgResult();
    v.value = r.value;
    if (v.type == kParBitmask) v.dontCare = r.mask;
    if (v.type == kParString) {
      // The string's characters as the parser read them (quotes removed).
      const std::size_t open = text.find('"');
      const std::size_t close = text.rfind('"');
      if (open != std::string::npos && close > open) v.text = text.substr(open + 1, close - open - 1);
    }
    return v;
  }

  // ---- Flags ----
  std::uint32_t SetFlag() const { return probe_ ? patprobe::kSet : patjex::kSet; }
  void NoPendingSet() {
    if (pending_ & SetFlag()) Error("##pat_overwrite");
  }
  void NoPending() {
    if (pending_) Error("##pat_overwrite");
  }

  // ---- Statements ----
  void Statement() {
    const char c = line_[at_];
    if (c == '(' || c == ')') {
      ++at_;
      if (c == '(') {
        NoPending();
        Push(0);
      } else {
        NoPending();
        if (stack_.size() <= 1) {
          // A line checked alone does not see the "(" on an earlier line.
          if (!compiling_) return;
          Error("##pat_repunfl");
        }
        stack_.pop_back();
      }
      return;
    }
    const std::string word = Upper(Word());
    if (word.empty()) ErrorAt(at_, "##cbf_serror");
    const Keyword* k = Find(kStatements, word, p_.build);
    if (!k) Error("##cbf_invcomm");
    SkipBlanks();
    switch (k->stmt) {
      case Stmt::Set:
        Set(false);
        break;
      case Stmt::Standby:
        Set(true);
        break;
      case Stmt::Delay: {
        const std::int64_t n = DelayCount();
        NoPendingSet();
        Delay(n);
        break;
      }
      case Stmt::Wait:
        NoPendingSet();
        pending_ |= probe_ ? patprobe::kWait : patjex::kWait;
        break;
      case Stmt::Stop:
        NoPendingSet();
        pending_ |= probe_ ? patprobe::kStop : patjex::kStop;
        stopSeen_ = true;
        break;
      case Stmt::Restart:
        NoPendingSet();
        stopSeen_ = true;
        if (probe_) {
          pending_ |= patprobe::kRestart;
          EmitRaw(pending_ & 0xFF, 0);
          pending_ = 0;
          PlainStep();
          PlainStep();
        } else {
          pending_ |= patjex::kRestart;
        }
        break;
      case Stmt::BusA:
        NoPendingSet();
        pending_ |= patjex::kBusA;
        break;
      case Stmt::Trigger:
        Trigger();
        break;
      case Stmt::Default:
        Default();
        break;
      case Stmt::Repeat: {
        const Value v = ParseValue(kParIntKinds, " <count> ");
        // A negative count is too small, not a large one.
        const auto count = static_cast<std::int64_t>(v.value);
        if (count < 1) ErrorAt(static_cast<std::size_t>(g_errorColumn - 1), "##cbf_valtoosmall");
        if (count > static_cast<std::int64_t>(kPatRepeatMax))
          ErrorAt(static_cast<std::size_t>(g_errorColumn - 1), "##cbf_valtoolarge");
        NoPending();
        Push(static_cast<std::uint32_t>(count));
        break;
      }
      case Stmt::None:
        break;
    }
  }

  void Push(std::uint32_t count) {
    if (static_cast<int>(stack_.size()) > kPatRepeatDepth) Error("##pat_repovfl");
    stack_.push_back({count, p_.steps.size()});
  }

  std::int64_t DelayCount() {
    const Value v = ParseValue(kParIntKinds | kParTime, " <count>|<time> ");
    const std::size_t column = static_cast<std::size_t>(g_errorColumn - 1);
    std::uint64_t n = v.value;
    if (v.type == kParTime) {
      n = v.value / p_.StepTime();
      if (n > 0xFFFFFFFFu) ErrorAt(column, "##cbf_valtoolarge");
    }
    const std::int32_t count = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
    if (count < 0) ErrorAt(column, "##cbf_valtoolarge");
    return count;
  }

  void Delay(std::int64_t n) {
    if (probe_) {
      delay_ = n;
      pending_ |= kPatDelayPending;
      return;
    }
    // The stimuli generator's delay steps go out at once, the first with
    // the flags of the group.
    if (n == 0) {
      pending_ &= ~kPatDelayPending;
      return;
    }
    const std::uint32_t other = pending_ & 0xFF;
    pending_ = 0;
    JexDelay(static_cast<std::uint64_t>(n), other | (defaultFlags_ & 0xFF));
  }

  // SET and STANDBY: items up to the end of the line.
  void Set(bool standby) {
    std::uint64_t pattern = standby ? p_.standby : pattern_;
    bool any = false;
    for (;;) {
      SkipBlanks();
      if (AtLineEnd()) break;
      const std::size_t itemStart = at_;
      PatChannel ch{0, probe_ ? 0x1FFull : ~0ull};
      // A channel name before ":" (stimuli generator: or before a blank
      // with more text behind it).
      std::size_t w = at_;
      while (w < line_.size() && IsWordChar(line_[w])) ++w;
      bool named = false;
      if (w > at_ && w < line_.size()) {
        if (line_[w] == ':') {
          named = true;
        } else if (!probe_ && IsBlank(line_[w])) {
          std::size_t next = w;
          while (next < line_.size() && IsBlank(line_[next])) ++next;
          named = next < line_.size();
        }
      }
      if (named) {
        const std::string name = Upper(line_.substr(at_, w - at_));
        if (!lookup_(name, ch)) ErrorAt(itemStart, "##pat_nosuchch");
        at_ = w;
        if (line_[at_] == ':') ++at_;
        SkipBlanks();
      }
      const Value v = ParseValue(kParIntKinds | kParBitmask | kParString, " <value> ");
      any = true;
      if (v.type == kParString && !standby) {
        // One step per character; the statement ends here.
        for (const char c : v.text) {
          pattern_ = static_cast<unsigned char>(c) & (probe_ ? 0x1FFu : 0xFFu);
          pending_ |= SetFlag();
          EmitStep();
        }
        at_ = line_.size();
        return;
      }
      std::uint64_t mask = ch.mask;
      if (v.type == kParBitmask) mask &= ~v.dontCare;
      const std::uint64_t bits = ch.shift < 64 ? mask << ch.shift : 0;
      const std::uint64_t value = ch.shift < 64 ? (v.value & mask) << ch.shift : 0;
      pattern = (pattern & ~bits) | value;
    }
    if (!any) Error("##cbf_morearg");
    if (probe_) pattern &= 0x1FF;
    if (standby) {
      p_.standby = pattern;
      return;
    }
    pattern_ = pattern;
    pending_ |= SetFlag();
  }

  void Trigger() {
    std::uint64_t targets = 0;
    bool any = false;
    for (;;) {
      SkipBlanks();
      if (AtLineEnd()) break;
      const std::size_t from = at_;
      const std::string word = Upper(Word());
      if (word.empty()) ErrorAt(from, "##cbf_serror");
      if (word.starts_with("TORVIX") || word.starts_with("TX")) targets |= 1;
      else if (word.starts_with("ANALYZER") || word.starts_with("ANA")) targets |= 2;
      else ErrorAt(from, "##pat_nosuchch");
      any = true;
    }
    if (!any) Error("##cbf_morearg");
    pattern_ = targets;
    pending_ |= patprobe::kTrigger;
  }

  void Default() {
    NoPending();
    std::uint32_t flags = 0;
    std::int64_t delay = 0;
    for (;;) {
      SkipBlanks();
      if (AtLineEnd()) break;
      const std::size_t from = at_;
      const std::string word = Upper(Word());
      const Keyword* k = word.empty() ? nullptr : Find(kDefaultStatements, word, p_.build);
      if (!k) ErrorAt(from, "##cbf_invcomm");
      SkipBlanks();
      switch (k->stmt) {
        case Stmt::Delay:
          delay = DelayCount();
          break;
        case Stmt::Wait:
          flags |= probe_ ? patprobe::kWait : patjex::kWait;
          break;
        case Stmt::BusA:
          flags |= patjex::kBusA;
          break;
        default:
          break;
      }
      SkipBlanks();
      if (AtLineEnd()) break;
      if (line_[at_] != ',') ErrorAt(at_, "##cbf_nomorearg");
      ++at_;
    }
    defaultFlags_ = flags;
    defaultDelay_ = delay;
  }

  // ---- Steps ----
  void Room(std::size_t n) {
    if (p_.steps.size() + n > static_cast<std::size_t>(kPatSteps)) Error("##pat_bufovfl");
  }
  void EmitRaw(std::uint32_t flags, std::uint32_t delay, std::uint64_t pattern) {
    if (!compiling_) {
      time_ += p_.StepTime();
      return;
    }
    Room(1);
    p_.steps.push_back({pattern, delay, static_cast<std::uint8_t>(flags), time_});
    time_ += p_.StepTime();
  }
  void EmitRaw(std::uint32_t flags, std::uint32_t delay) { EmitRaw(flags, delay, pattern_); }
  void PlainStep() { EmitRaw(0, 0, pattern_); }

  // The step of a statement group (PAT_EmitStep).
  void EmitStep() {
    std::uint32_t flags = pending_;
    pending_ = 0;
    const std::uint32_t defaults = probe_ ? (defaultFlags_ & patprobe::kWait) : defaultFlags_;
    flags |= defaults;
    if (probe_ && (flags & kPatDelayPending)) {
      ProbeDelay(static_cast<std::uint64_t>(delay_), flags & 0xFF);
    } else {
      EmitRaw(flags & 0xFF, 0);
    }
    delay_ = 0;
    if (defaultDelay_ > 0) {
      if (probe_) ProbeDelay(static_cast<std::uint64_t>(defaultDelay_), 0);
      else JexDelay(static_cast<std::uint64_t>(defaultDelay_), 0);
    }
  }

  void ProbeDelay(std::uint64_t n, std::uint32_t flags) {
    const std::vector<PatStep> steps = PAT_ProbeDelaySteps(n);
    if (steps.empty()) {
      if (flags) EmitRaw(flags, 0);
      return;
    }
    const std::uint64_t start = time_;
    if (compiling_) Room(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::uint32_t f = steps[i].flags | (i == 0 ? flags : 0u);
      // The value of a SET or TRIGGER step is its pattern; a plain step of
      // one keeps the pattern too.
      EmitRaw(f, steps[i].delay);
    }
    time_ = start + n * p_.StepTime();
  }

  void JexDelay(std::uint64_t n, std::uint32_t flags) {
    constexpr std::uint64_t kChunk = 16777216;
    const std::uint64_t start = time_;
    std::uint64_t left = n;
    bool first = true;
    while (left > 0) {
      const std::uint64_t k = std::min(left, kChunk);
      const std::uint64_t at = time_;
      EmitRaw(patjex::kDelay | (first ? flags : 0u), static_cast<std::uint32_t>((kChunk - k) & 0xFFFFFF), 0);
      time_ = at + k * p_.StepTime();
      left -= k;
      first = false;
    }
    time_ = start + n * p_.StepTime();
  }

  // The repeat stack after each statement.
  void Unroll() {
    while (stack_.size() > 1) {
      const RepeatEntry top = stack_.back();
      if (top.count == 0 || top.first >= p_.steps.size()) return;
      const std::size_t first = top.first, end = p_.steps.size();
      const std::size_t block = end - first;
      const std::uint64_t duration = time_ - p_.steps[first].time;
      if (compiling_) {
        if (p_.steps.size() + block * (top.count - 1) > static_cast<std::size_t>(kPatSteps)) Error("##pat_bufovfl");
        for (std::uint32_t copy = 1; copy < top.count; ++copy)
          for (std::size_t i = first; i < end; ++i) {
            PatStep s = p_.steps[i];
            s.time += duration * copy;
            p_.steps.push_back(s);
          }
      }
      time_ += duration * (top.count - 1);
      stack_.pop_back();
    }
  }

  PatProgram& p_;
  PatChannelLookup lookup_;
  bool compiling_;
  bool probe_ = true;
  std::string_view line_;
  std::size_t at_ = 0;
  std::size_t statementStart_ = 0;
  std::uint64_t pattern_ = 0;
  std::uint32_t pending_ = 0;
  std::uint32_t defaultFlags_ = 0;
  std::int64_t defaultDelay_ = 0;
  std::int64_t delay_ = 0;
  bool stopSeen_ = false;
  std::uint64_t time_ = 0;
  std::vector<RepeatEntry> stack_;
};

// The pins and groups of the stimuli generator.
bool GroupLetters(std::string_view name, int& first, int& count) {
  static constexpr std::string_view kGroups[] = {"ABCDEFGH", "ABCD", "EFGH", "AB", "CD", "EF", "GH"};
  for (const std::string_view g : kGroups)
    if (name == g) {
      first = g[0] - 'A';
      count = static_cast<int>(g.size());
      return true;
    }
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'H') {
    first = name[0] - 'A';
    count = 1;
    return true;
  }
  return false;
}

}  // namespace

bool PAT_ProbeChannel(std::string_view name, PatChannel& channel) {
  if (name.starts_with("PATTERN.")) name.remove_prefix(8);
  else if (name.starts_with("P.")) name.remove_prefix(2);
  std::string keyword(name);
  // A user name of a pattern channel stands for its keyword.
  if (CommandEntry* table = NAME_PrefixTable('P')) {
    std::vector<NameRow> rows;
    NAME_CollectRows(table, 'P', rows);
    for (const NameRow& r : rows) {
      const NameChannelSettings* s = NAME_ChannelSettings(r.row, 'P');
      if (!s || s->userName.empty()) continue;
      std::string user = Upper(s->userName);
      if (user.starts_with("P.")) user.erase(0, 2);
      if (user == keyword) {
        keyword = Upper(s->keyword);
        break;
      }
    }
  }
  if (keyword.size() != 1 || keyword[0] < '0' || keyword[0] > '8') return false;
  channel.shift = keyword[0] - '0';
  channel.mask = 1;
  return true;
}

bool PAT_JexChannel(std::string_view name, PatChannel& channel) {
  if (name.size() == 2 && name[0] >= 'A' && name[0] <= 'H' && name[1] >= '0' && name[1] <= '7') {
    channel.shift = 8 * (name[0] - 'A') + (name[1] - '0');
    channel.mask = 1;
    return true;
  }
  int first = 0, count = 0;
  if (!GroupLetters(name, first, count)) return false;
  channel.shift = 8 * first;
  channel.mask = count == 8 ? ~0ull : (1ull << (8 * count)) - 1;
  return true;
}

void PAT_CompileText(PatProgram& program, std::string_view text, PatChannelLookup lookup) {
  g_errorLine = 0;
  g_errorColumn = 0;
  Compiler c(program, lookup, true);
  c.Text(text);
}

void PAT_CheckLine(PatBuild build, std::string_view line, PatChannelLookup lookup) {
  g_errorLine = 0;
  g_errorColumn = 0;
  PatProgram scratch;
  scratch.build = build;
  Compiler c(scratch, lookup, false);
  const std::size_t end = line.find('\n');
  c.Line(line.substr(0, end), 1);
  g_errorLine = 0;
}

namespace {

struct TryArgs {
  PatProgram* program;
  PatBuild build;
  std::string_view text;
  PatChannelLookup lookup;
};

}  // namespace

bool PAT_TryCompile(PatProgram& program, std::string_view text, PatChannelLookup lookup) {
  TryArgs a{&program, program.build, text, lookup};
  return CBF_TryCall([](void* p) {
           auto* t = static_cast<TryArgs*>(p);
           PAT_CompileText(*t->program, t->text, t->lookup);
         }, &a) != 0;
}

bool PAT_TryCheckLine(PatBuild build, std::string_view line, PatChannelLookup lookup) {
  TryArgs a{nullptr, build, line, lookup};
  return CBF_TryCall([](void* p) {
           auto* t = static_cast<TryArgs*>(p);
           PAT_CheckLine(t->build, t->text, t->lookup);
         }, &a) != 0;
}

int PAT_ErrorLine() { return g_errorLine; }
int PAT_ErrorColumn() { return g_errorColumn; }

std::vector<PatStep> PAT_ProbeDelaySteps(std::uint64_t n) {
  std::vector<PatStep> out;
  constexpr std::uint64_t kChunk = 16777473;
  while (n > 16777472) {
    out.push_back({0, 0, static_cast<std::uint8_t>(patprobe::kShortDelay | patprobe::kLongDelay), 0});
    out.push_back({0, 0, static_cast<std::uint8_t>(patprobe::kLongDelay), 0});
    n -= kChunk;
  }
  if (n == 0) return out;
  if (n == 1) {
    out.push_back({0, 0, 0, 0});
  } else if (n <= 257) {
    out.push_back({0, static_cast<std::uint32_t>(257 - n), static_cast<std::uint8_t>(patprobe::kShortDelay), 0});
  } else {
    out.push_back({0, static_cast<std::uint32_t>((1 - n) & 255),
                   static_cast<std::uint8_t>(patprobe::kShortDelay | patprobe::kLongDelay), 0});
    // A count of 65536 is stored as 0.
    out.push_back({0, static_cast<std::uint32_t>((65536 - ((n - 2) >> 8)) & 0xFFFF),
                   static_cast<std::uint8_t>(patprobe::kLongDelay), 0});
  }
  return out;
}

std::uint16_t PAT_ProbeWord(const PatStep& s) {
  const std::uint32_t f = s.flags;
  if ((f & 0x0C) == 0x08) return static_cast<std::uint16_t>(s.delay);
  std::uint32_t value = 0;
  if (f & patprobe::kSet) value = static_cast<std::uint32_t>(s.pattern & 0x1FF);
  else if (f & patprobe::kTrigger) value = static_cast<std::uint32_t>(s.pattern & 0x1FF) | 2;
  else if (f & patprobe::kShortDelay) value = s.delay & 0xFF;
  return static_cast<std::uint16_t>((value | f << 9) & 0xFFFF);
}
