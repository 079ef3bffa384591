/*
 * Replays a recorded gdb session on a live debugger and reports where the two disagree about
 * frames, registers and variable values. ReadTranscript turns the recorded text into stops, frames
 * and variables, Amend overrides single values in that result, and Compare drives the debugger
 * through the stops and returns the differences as lines of text, empty when there are none. At a
 * stop, Compare first reads the frame window, then goes up the frames while writing variables to a
 * file, then goes back down to level 0. The file is read after the replay, once it is closed, and
 * SameValue judges both window texts and written texts.
 */
#include "tests/support/values_check.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "emu/emurun.h"
#include "tests/program/var_leaves.h"
#include "views/register.h"
#include "window/win.h"
#include "window/windef.h"

namespace valuescheck {

namespace {

// Carriage returns stay in the lines, and the anchored patterns of ReadTranscript do not match
// such lines, so a transcript needs plain newlines. A last line without a newline still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Takes digits with or without "0x". std::stoul throws on text without a digit; the callers pass
// what a pattern has already matched as hex digits.
std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// "-03": a frame's level as the window shows it.
std::string LevelText(int level) {
  // Two digits at least: 3 gives "-03", 12 gives "-12".
  std::string digits = std::to_string(level);
  if (digits.size() < 2) digits.insert(0, "0");
  return "-" + digits;
}

std::string HexText(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

// Splits "a=1, b={x = 1, y = 2}, c=0x10 \"t,\"" at the top level.
std::vector<std::string> SplitArguments(const std::string& text) {
  // An item ends at a comma followed by a blank, outside quotes and at depth 0. In the example the
  // comma after "x = 1" is at depth 1 and the one after "t" is inside quotes, so three items come
  // out. An empty text gives none.
  std::vector<std::string> out;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // Skips the escaped character, so that \" inside a string does not end it.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '{' || c == '(' || c == '<') ++depth;
    else if (c == '}' || c == ')' || c == '>') --depth;
    else if (c == ',' && depth == 0 && i + 1 < text.size() && text[i + 1] == ' ') {
      out.push_back(text.substr(start, i - start));
      // The next item starts behind the comma and the blank; the extra step of i passes over that
      // blank.
      start = i + 2;
      ++i;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The arguments of a backtrace line: "v=v@entry=2" (the value, which is
// the entry value too), "v=<optimized out>, v@entry=2" (only the entry
// value), "v=3, v@entry=2".
std::vector<GdbVariable> BacktraceArguments(const std::string& text) {
  std::vector<GdbVariable> out;
  for (const std::string& item : SplitArguments(text)) {
    // The first '=' ends the name: "v=v@entry=2" gives the name "v" and the value "v@entry=2",
    // which is taken apart below.
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    const std::string entryMark = name + "@entry=";
    // "@entry" has 6 characters, and the length test asks for at least one more, so the base name
    // is not empty. The variable itself must already be in the list, as gdb prints "v=3" before
    // "v@entry=2".
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "@entry") == 0) {
      // A second item of the name before: its entry value.
      const std::string base = name.substr(0, name.size() - 6);
      for (GdbVariable& v : out)
        if (v.name == base) v.entryValue = value;
      continue;
    }
    GdbVariable v;
    v.name = name;
    // For "v=v@entry=2" the mark "v@entry=" is cut off, and "2" becomes both the entry value and
    // the value.
    if (value.compare(0, entryMark.size(), entryMark) == 0) {
      value = value.substr(entryMark.size());
      v.entryValue = value;
    }
    v.value = value;
    out.push_back(v);
  }
  return out;
}

}  // namespace

// Reads the transcript line by line as a small state machine: a STOP line opens a stop, the
// backtrace lines after it create its frames, and FRAME, ARGS, LOCALS and PRINT lines then fill
// those frames. Returns false if the file cannot be opened, which leaves *out as it was, or if it
// holds no stop.
bool ReadTranscript(const std::string& path, Transcript* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  const std::regex breakpoint(R"(^Breakpoint (\d+) at 0x([0-9a-f]+))");
  const std::regex stop(R"(^STOP ([0-9a-f]+)$)");
  // The address before the function is optional, since gdb leaves it out for a frame at the start
  // of a source line. The arguments run to the last closing parenthesis that still lets the rest
  // match, so values may contain parentheses.
  const std::regex bt(R"(^#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+) \((.*)\)( at \S+)?$)");
  const std::regex frame(R"(^FRAME (\d+) ([0-9a-f]+)$)");
  const std::regex variable(R"(^(\w+) = (.*)$)");
  const std::regex printed(R"(^\$\d+ = (.*)$)");
  *out = Transcript{};
  // Both pointers point into vectors that grow. A new stop may move the earlier ones, so current
  // is taken again and details cleared at a STOP line; frames are added only while backtrace is
  // true, and a FRAME line, which sets details, ends that.
  GdbStop* current = nullptr;
  GdbFrame* details = nullptr;
  enum class Part { None, Args, Locals, Print } part = Part::None;
  bool backtrace = false;
  for (const std::string& line : Lines(s.str())) {
    std::smatch m;
    if (std::regex_search(line, m, breakpoint)) {
      // Breakpoint number 1 marks the end of the run and is kept apart; the others are the places
      // to stop at.
      if (m[1] == "1")
        out->end = Hex(m[2]);
      else
        out->breakpoints.push_back(Hex(m[2]));
      continue;
    }
    if (std::regex_match(line, m, stop)) {
      out->stops.push_back(GdbStop{Hex(m[1]), {}});
      current = &out->stops.back();
      details = nullptr;
      part = Part::None;
      backtrace = true;
      continue;
    }
    // Whatever comes before the first STOP line, apart from breakpoints, is ignored.
    if (!current) continue;
    if (std::regex_match(line, m, frame)) {
      backtrace = false;
      const auto level = static_cast<std::size_t>(std::stoi(m[1]));
      // A frame past the backtrace's last repeats the one before.
      details = level < current->frames.size() ? &current->frames[level] : nullptr;
      if (details) details->pc = Hex(m[2]);
      part = Part::None;
      continue;
    }
    if (backtrace && std::regex_match(line, m, bt)) {
      const auto level = static_cast<std::size_t>(std::stoi(m[1]));
      // Levels must come as 0, 1, 2 and so on. After three frames a line with level 0 is not the
      // expected 3, so the backtrace is over.
      if (level != current->frames.size()) {
        backtrace = false;  // the frame line that "frame 0" prints
        continue;
      }
      GdbFrame f;
      f.level = static_cast<int>(level);
      f.function = m[2];
      f.backtraceArgs = BacktraceArguments(m[3]);
      current->frames.push_back(f);
      continue;
    }
    if (!details) continue;
    if (line == "ARGS") {
      part = Part::Args;
    } else if (line == "LOCALS") {
      part = Part::Locals;
    } else if (line.compare(0, 6, "PRINT ") == 0) {
      part = Part::Print;
      // The value stays empty unless the very next line is a "$n = ..." result. Compare takes an
      // empty value to mean that gdb has no symbol of that name.
      details->prints.emplace_back(line.substr(6), "");
    } else if (part == Part::Print) {
      if (std::regex_match(line, m, printed)) details->prints.back().second = m[1];
      part = Part::None;
    } else if ((part == Part::Args || part == Part::Locals) && std::regex_match(line, m, variable)) {
      std::vector<GdbVariable>& list = part == Part::Args ? details->args : details->locals;
      const std::string name = m[1];
      // Of the blocks of a frame gdb lists the innermost first.
      if (std::none_of(list.begin(), list.end(), [&](const GdbVariable& v) { return v.name == name; }))
        list.push_back(GdbVariable{name, m[2], ""});
    }
  }
  return !out->stops.empty();
}

// Replaces the value of a variable at a frame level in the stops at pc, in the backtrace arguments
// as well as the argument and local lists; the PRINT results keep theirs. The return value counts
// the replaced entries, so 0 tells the caller that the amendment matched nothing.
int Amend(Transcript* t, std::uint32_t pc, int level, const std::string& name, const std::string& value) {
  int replaced = 0;
  for (GdbStop& stop : t->stops) {
    if (stop.pc != pc || level < 0 || static_cast<std::size_t>(level) >= stop.frames.size()) continue;
    GdbFrame& f = stop.frames[static_cast<std::size_t>(level)];
    for (auto* list : {&f.backtraceArgs, &f.args, &f.locals})
      for (GdbVariable& v : *list)
        if (v.name == name) {
          v.value = value;
          // The new value stands alone: an entry value left here would still belong to the
          // replaced one.
          v.entryValue.clear();
          ++replaced;
        }
  }
  return replaced;
}

namespace {

// Dots go from the end too, because Line turns unprintable cells into dots.
std::string Trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// One line of the window's body, and the level column in front of it.
std::string Line(WindowRecord& w, int line) {
  // The buffer holds bufferWidth cells per line, so line n starts n * bufferWidth cells after the
  // body's start.
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  std::string s;
  for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
    // The character is in the low byte of the cell; the bits above it are masked off.
    const auto c = static_cast<unsigned char>(row[i] & 0xFF);
    s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}
std::string Level(WindowRecord& w, int line) {
  // The level column lies directly before the body's cells of the same line, so the row starts
  // headerColumns earlier.
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
  std::string s;
  for (int i = 0; i < w.headerColumns; ++i) s += static_cast<char>(row[i] & 0x7F);
  return Trim(s);
}

// A frame as the window shows it: its level text, function, arguments and
// locals ("name = value", "name@entry = value" or "?").
struct WindowFrame {
  std::string level;
  std::string function;
  std::vector<std::string> args;
  std::vector<std::string> locals;
};

// Opens the frame window at the currently selected frame, reads it back as text and closes it.
// Failures are added to problems and give an empty list, which the callers then see as missing
// frames.
std::vector<WindowFrame> ReadFrameWindow(const Debugger& d, std::vector<std::string>* problems) {
  std::vector<WindowFrame> frames;
  // Must be set before the command that opens the window; the loop below reads the same 60 lines.
  WIN_PendingDefinition().height = 60;
  const std::string key = d.run("Var.Frame /Locals");
  // An empty result of run means success; otherwise it is the error's text.
  if (!key.empty()) {
    problems->push_back("Var.Frame: " + key);
    return frames;
  }
  WindowRecord* w = WIN_At(0);
  if (!w) {
    problems->push_back("Var.Frame opened no window");
    return frames;
  }
  // The lines are read from the window's buffer, so it has to be drawn first.
  WIN_DrawAll(1);
  bool inArgs = false;
  for (int i = 0; i < 60; ++i) {
    std::string text = Trim(Line(*w, i));
    if (text == "end of frame") break;
    const std::string level = Level(*w, i);
    // A level text marks the first line of a frame. From "f(a = 1," the function is "f" and "a =
    // 1," remains as the first argument.
    if (!level.empty()) {
      WindowFrame f;
      f.level = level;
      const std::size_t open = text.find('(');
      f.function = text.substr(0, open);
      text = open == std::string::npos ? std::string() : text.substr(open + 1);
      frames.push_back(f);
      inArgs = true;
    }
    // The tree layout's mark of a line in front.
    while (!text.empty() && (text.front() == '(' || text.front() == '+' || text.front() == ' ')) text.erase(text.begin());
    if (frames.empty() || text.empty()) continue;
    if (inArgs) {
      // Arguments last until a line that ends in ")", and the lines after it are locals. For "f()"
      // the remaining text is ")", which ends the arguments without adding one.
      const bool last = text.back() == ')';
      if (last || text.back() == ',') text.pop_back();
      if (!text.empty()) frames.back().args.push_back(Trim(text));
      if (last) inArgs = false;
    } else {
      frames.back().locals.push_back(text);
    }
  }
  WIN_Close(*w);
  return frames;
}

// Our value against gdb's: the same leaves, or not available (every leaf
// "?") where gdb has none.
bool SameValue(const std::string& ours, const std::string& gdb, const std::string& name, std::string* why) {
  // Both sides are parsed under the same variable name, so that their leaves have comparable
  // paths.
  varleaves::Leaves o;
  if (!varleaves::ParseOurs(ours, name, o)) {
    *why = "cannot read ours: " + ours;
    return false;
  }
  // A reference to address 0 (before its function stored it): ours
  // shows no object.
  if (gdb.compare(0, 6, "@0x0: ") == 0 && ours == "NULL") return true;
  if (gdb == kOptimizedOut) {
    // The variable may still be shown as an aggregate, but each of its leaves has to be "?".
    for (const auto& [path, forms] : o)
      if (!forms.count("?")) {
        *why = path + " has a value where gdb has none";
        return false;
      }
    return true;
  }
  varleaves::Leaves g;
  // A reference: "@0x10000180: {...}", the object it refers to.
  std::string object = gdb;
  // "@0x10000180: {x = 1}" becomes "{x = 1}", as the address is not part of the comparison.
  if (object.compare(0, 3, "@0x") == 0 && object.find(": ") != std::string::npos)
    object = object.substr(object.find(": ") + 2);
  if (!varleaves::ParseGdb(object, name, g)) {
    *why = "cannot read gdb's: " + gdb;
    return false;
  }
  const std::vector<std::string> differences = varleaves::Compare(o, g, name);
  if (!differences.empty()) {
    *why = differences.front();
    return false;
  }
  return true;
}

// The window's entry for a variable: its value text ("" none), and
// whether it was marked as an entry value.
bool FindEntry(const std::vector<std::string>& entries, const std::string& name, std::string* value, bool* entry) {
  // The head includes " = ", so a search for "a" does not hit "ab = 1". "v@entry = 2" gives the
  // value "2" with the mark set. If nothing matches, the outputs keep the values the caller gave
  // them.
  for (const std::string& e : entries) {
    for (const bool marked : {false, true}) {
      const std::string head = name + (marked ? "@entry = " : " = ");
      if (e.compare(0, head.size(), head) == 0) {
        *value = e.substr(head.size());
        *entry = marked;
        return true;
      }
    }
  }
  return false;
}

// gdb's function name against ours: a C++ name is qualified in both.
bool SameFunction(const std::string& ours, const std::string& gdb) { return ours == gdb; }

// One Var.WRITE request with what gdb says about it, kept until the output file can be read at the
// end.
struct Written {
  std::string tag;
  std::string name;
  std::string gdbValue;
  bool gdbKnows = true;  // false: gdb has no symbol of the name there
  std::string key;       // the error of our command
};

}  // namespace

// The target must be at the point where the recorded run began, as the stops are expected in the
// transcript's order. The window is checked for the whole backtrace, while frameCount limits how
// many levels Register.Up visits. Differences in values are collected and the replay goes on; a
// failed Go or a stop at another address ends it.
std::vector<std::string> Compare(const Debugger& d, const Transcript& t, int frameCount) {
  std::vector<std::string> problems;
  const auto fail = [&](const std::string& where, const std::string& what) { problems.push_back(where + ": " + what); };
  const std::string output = d.directory + "/values.txt";
  if (const std::string key = d.run("OPEN #1 " + output + " /Create"); !key.empty()) {
    fail("OPEN", key);
    return problems;
  }
  std::vector<Written> written;
  for (std::uint32_t b : t.breakpoints) d.run("Break.Set P:0x" + HexText(b));
  // With the end address set as well, a target that misses a recorded stop can halt there and be
  // reported as stopped at the wrong PC.
  d.run("Break.Set P:0x" + HexText(t.end));
  for (std::size_t n = 0; n < t.stops.size(); ++n) {
    const GdbStop& stop = t.stops[n];
    const std::string where = "stop " + std::to_string(n) + " at " + HexText(stop.pc);
    if (const std::string key = d.run("Go"); !key.empty()) {
      fail(where, "Go: " + key);
      // Leaves only the loop over the stops: the file is still closed and the values written so
      // far are still compared.
      break;
    }
    if (!d.waitStopped()) {
      fail(where, "the target does not stop");
      break;
    }
    const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
    if (pc != stop.pc) {
      fail(where, "stopped at " + HexText(pc));
      // Once the target is somewhere else, the later stops no longer correspond to the transcript
      // either.
      break;
    }
    // The window.
    const std::vector<WindowFrame> window = ReadFrameWindow(d, &problems);
    for (const GdbFrame& g : stop.frames) {
      const std::string at = where + " frame " + std::to_string(g.level) + " " + g.function;
      if (static_cast<std::size_t>(g.level) >= window.size()) {
        fail(at, "not in the window");
        // The frames after this one have higher levels and would be missing too, so one message is
        // enough.
        break;
      }
      const WindowFrame& ours = window[static_cast<std::size_t>(g.level)];
      if (ours.level != LevelText(g.level)) fail(at, "window level " + ours.level);
      if (!SameFunction(ours.function, g.function)) fail(at, "window function " + ours.function);
      // Arguments are matched by position: next is the index of the window argument that belongs
      // to the current gdb argument, and it must equal the window's count at the end.
      std::size_t next = 0;
      // A copy, because the "..." of an aggregate is replaced in it without changing the
      // transcript.
      for (GdbVariable a : g.backtraceArgs) {
        // The backtrace shows aggregates as "...": their value is that of
        // "info args".
        if (a.value == "...")
          for (const GdbVariable& i : g.args)
            if (i.name == a.name) a.value = i.value;
        const std::string arg = at + " argument " + a.name;
        // A frame past the first ones: the transcript has no value for it.
        if (a.value == "...") {
          // The argument cannot be compared but still takes up a place in the window; without the
          // step the following ones would be matched against the wrong entries.
          ++next;
          continue;
        }
        if (next >= ours.args.size()) {
          fail(arg, "missing in the window");
          continue;
        }
        const std::string& entry = ours.args[next++];
        std::string value, why;
        bool marked = false;
        // With neither a value nor an entry value from gdb, the window has to show a bare "?". The
        // branches below handle a name that does not match, an entry value alone, and a known
        // value.
        if (!a.available() && a.entryValue.empty()) {
          if (entry != "?") fail(arg, "window shows " + entry + " where gdb has no value");
        } else if (!FindEntry({entry}, a.name, &value, &marked)) {
          fail(arg, "window shows " + entry);
        } else if (!a.available()) {
          // Only the entry value is known: marked as such.
          if (!marked) fail(arg, "window shows " + entry + ", not marked as the entry value");
          if (!SameValue(value, a.entryValue, a.name, &why)) fail(arg, "entry value: " + why);
        } else {
          if (marked) fail(arg, "window marks " + entry + " as the entry value where gdb knows the value");
          if (!SameValue(value, a.value, a.name, &why)) fail(arg, why);
        }
      }
      if (next != ours.args.size()) fail(at, "the window shows more arguments than gdb");
      for (const GdbVariable& l : g.locals) {
        std::string value, why;
        bool marked = false;
        const bool shown = FindEntry(ours.locals, l.name, &value, &marked);
        // A local without a value in gdb must be absent from the window, unlike an argument, which
        // keeps its place as "?".
        if (!l.available()) {
          if (shown) fail(at + " local " + l.name, "window shows " + value + " where gdb has no value");
        } else if (!shown) {
          fail(at + " local " + l.name, "missing in the window");
        } else if (!SameValue(value, l.value, l.name, &why)) {
          fail(at + " local " + l.name, why);
        }
      }
    }
    // Register.Up to each of the first frames, and the variables there.
    const int levels = std::min<int>(frameCount, static_cast<int>(stop.frames.size()));
    // Level 0 is already selected after the stop, so Register.Up runs from level 1 on.
    for (int level = 0; level < levels; ++level) {
      const GdbFrame& g = stop.frames[static_cast<std::size_t>(level)];
      const std::string at = where + " frame " + std::to_string(level) + " " + g.function;
      if (level > 0) {
        if (const std::string key = d.run("Register.Up"); !key.empty()) {
          fail(at, "Register.Up: " + key);
          break;
        }
        if (REG_FrameLevel() != level) fail(at, "frame level " + std::to_string(REG_FrameLevel()));
        const std::uint32_t framePc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
        if (framePc != g.pc) fail(at, "PC " + HexText(framePc) + " after Register.Up, gdb " + HexText(g.pc));
        // The window starts at the selected frame, so its first entry must now be this level, not
        // level 0.
        const std::vector<WindowFrame> top = ReadFrameWindow(d, &problems);
        if (top.empty() || top.front().level != LevelText(level) || !SameFunction(top.front().function, g.function))
          fail(at, "the window after Register.Up begins with " +
                       (top.empty() ? std::string("nothing") : top.front().level + " " + top.front().function));
      }
      // The frame's own names come first, then printed ones, then names from other frames with an
      // empty value. The order matters: listed skips a name already present, so a variable that
      // this frame does have is not entered again as unknown.
      std::vector<GdbVariable> names = g.args;
      names.insert(names.end(), g.locals.begin(), g.locals.end());
      const auto listed = [&](const std::string& name) {
        return std::any_of(names.begin(), names.end(), [&](const GdbVariable& v) { return v.name == name; });
      };
      for (const auto& [name, value] : g.prints)
        if (!listed(name)) names.push_back(GdbVariable{name, value, ""});
      // The names of the other frames that this one does not have.
      for (const GdbFrame& other : stop.frames)
        for (const auto* list : {&other.args, &other.locals})
          for (const GdbVariable& v : *list)
            if (!listed(v.name)) names.push_back(GdbVariable{v.name, "", ""});
      for (const GdbVariable& v : names) {
        Written w;
        // For stop 0, level 1, variable v and five earlier requests the tag is "S0F1.v5".
        w.tag = "S" + std::to_string(n) + "F" + std::to_string(level) + "." + v.name + std::to_string(written.size());
        w.name = v.name;
        w.gdbValue = v.value;
        w.gdbKnows = !v.value.empty();
        // The file gets the tag, "=" and the value on one line. An error is kept in key and judged
        // later, since for a name unknown to gdb it is the expected result.
        w.key = d.run("Var.WRITE #1 \"" + w.tag + "=\" " + v.name);
        written.push_back(w);
      }
    }
    // And Register.Down back through the same frames.
    for (int level = REG_FrameLevel() - 1; level >= 0; --level) {
      const std::string at = where + " frame " + std::to_string(level);
      if (const std::string key = d.run("Register.Down"); !key.empty()) {
        fail(at, "Register.Down: " + key);
        break;
      }
      const std::uint32_t framePc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
      if (REG_FrameLevel() != level)
        fail(at, "frame level " + std::to_string(REG_FrameLevel()) + " after Register.Down");
      else if (framePc != stop.frames[static_cast<std::size_t>(level)].pc)
        fail(at, "PC " + HexText(framePc) + " after Register.Down");
    }
    // The next stop is compared from level 0, so the replay ends if the way down did not get
    // there.
    if (REG_FrameLevel() != 0) break;
  }
  // Closed before the file is opened for reading below, so that the written text is in it.
  d.run("CLOSE #1");
  d.run("Break.Delete");
  // The values written, by tag.
  std::map<std::string, std::string> values;
  {
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
      // Cut at the first '=', so the value may contain others: "S0F1.v5=v@entry = 2" is stored as
      // "v@entry = 2" under "S0F1.v5".
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  for (const Written& w : written) {
    const std::string at = w.tag + " (" + w.name + ")";
    if (!w.gdbKnows) {
      // Here the command has to fail: success means the debugger found a variable in a frame where
      // gdb sees none.
      if (w.key.empty()) fail(at, "a value where gdb has no symbol: " + values[w.tag]);
      continue;
    }
    if (!w.key.empty()) {
      fail(at, "Var.WRITE: " + w.key + ", gdb " + w.gdbValue);
      continue;
    }
    // A tag missing from the file gives an empty text, which goes through the same comparison.
    std::string ours = values[w.tag];
    // A value known only at the function's entry: "name@entry = value".
    const std::string entry = w.name + "@entry = ";
    if (ours.compare(0, entry.size(), entry) == 0) ours = ours.substr(entry.size());
    std::string why;
    if (!SameValue(ours, w.gdbValue, w.name, &why)) fail(at, why + " (ours " + ours + ", gdb " + w.gdbValue + ")");
  }
  return problems;
}

}  // namespace valuescheck
