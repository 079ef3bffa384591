// The class structures of each Java virtual machine, written into the
// memory of the built-in simulator target and read with Java.LOAD and
// Java.LOADCLASS: what they become in the program JAVA (modules, class
// types with their members, static variables, functions with their
// argument lists, line records and locals), the limits of each kind, and a
// class compiled by javac whose line numbers and locals come from its
// ".class" file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "emu/litecache.h"
#include "simul/simul.h"
#include "symbols/ldjava.h"
#include "symbols/srcpath.h"
#include "symbols/symindex.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "tests/support/javap_oracle.h"
#include "tests/support/load_fixture.h"

namespace {

// The image covers 0x20000-0x2FFFF. The code and static data addresses the tests write as plain
// numbers, such as 0x6000 or 0x9000, lie below it and are never filled: the tests check them as
// numbers in the records, not for what is stored there.
constexpr std::uint32_t kBase = 0x20000;
constexpr std::uint32_t kImageSize = 0x10000;

// Target memory built on the host and written to the simulator at once:
// structures are placed one after the other from the base.
class Image {
 public:
  // The zero fill is part of the layouts: a pointer or count that a builder leaves unset reads as
  // null or zero, and CString gets its terminator from it.
  Image() : bytes_(kImageSize, 0) {}
  // Rounds each request up to a multiple of 4 so that the next structure starts on a word: 5 bytes
  // take 8. A request of 0 bytes, as for an empty field array, answers the current place without
  // moving on, so the next structure gets the same address.
  std::uint32_t Alloc(std::uint32_t n) {
    const std::uint32_t at = next_;
    next_ += (n + 3) & ~3u;
    // Running past the end is only noted as a failure here; the first Byte written outside the
    // image then throws from the vector's at().
    EXPECT_LE(next_, kBase + kImageSize);
    return at;
  }
  // An address below the base wraps to a huge index when the base is subtracted, so at() rejects
  // it as it does one past the end. The cast keeps the low 8 bits, which lets Half and Long pass
  // their value on unmasked.
  void Byte(std::uint32_t at, std::uint32_t v) { bytes_.at(at - kBase) = static_cast<std::uint8_t>(v); }
  // Writes the low byte first, whatever the byte order of the host: 0x1234 becomes 0x34, 0x12.
  // Bits above the lower 16 are dropped.
  void Half(std::uint32_t at, std::uint32_t v) {
    Byte(at, v);
    Byte(at + 1, v >> 8);
  }
  void Long(std::uint32_t at, std::uint32_t v) {
    Half(at, v);
    Half(at + 2, v >> 16);
  }
  // Reads from the host's image, not from the simulator. The range is not checked, so the caller
  // must stay within what it has allocated.
  std::vector<std::uint8_t> Bytes(std::uint32_t at, std::uint32_t n) const {
    return {bytes_.begin() + (at - kBase), bytes_.begin() + (at - kBase + n)};
  }
  void Text(std::uint32_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) Byte(at + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
  }
  // A counted name: the 16-bit length at +lengthAt, the characters 4 bytes on.
  std::uint32_t Counted(std::uint32_t lengthAt, const std::string& text) {
    // With lengthAt 4 the text "Main" takes 12 bytes: a free word at +0, the length at +4, the
    // characters from +8. The two bytes behind the length stay free for the caller;
    // CldcTables::Key keeps its key there. The characters get no terminator of their own, the
    // length alone ends them.
    const std::uint32_t at = Alloc(lengthAt + 4 + static_cast<std::uint32_t>(text.size()));
    Half(at + lengthAt, static_cast<std::uint32_t>(text.size()));
    Text(at + lengthAt + 4, text);
    return at;
  }
  std::uint32_t CString(const std::string& text) {
    // The extra byte is never written; it is the terminator, already zero from the constructor.
    const std::uint32_t at = Alloc(static_cast<std::uint32_t>(text.size()) + 1);
    Text(at, text);
    return at;
  }
  // Writes the image into the simulator's memory; the host's copy of
  // target memory is dropped as when the target has run.
  void Flush() const {
    // Writes the whole image at once, so every structure and link must be complete before the
    // call, and anything changed in the image afterwards needs another Flush. A failing ASSERT
    // returns from Flush only; the test itself goes on.
    ASSERT_EQ(SIMUL_WriteBlock(bytes_.data(), 0, kBase, kImageSize, 1), 1);
    LITECACHE_Flush();
  }

 private:
  std::vector<std::uint8_t> bytes_;
  // Starting at the base rather than at 0 means that no structure gets address 0, which the tables
  // use to end a chain or to say that a part is absent.
  std::uint32_t next_ = kBase;
};

// The leading blank lets the results be appended one after the other to a command: D(0x20000) is "
// D:0x20000".
std::string D(std::uint32_t v) {
  char b[24];
  std::snprintf(b, sizeof b, " D:0x%X", v);
  return b;
}

// Names are taken by pointer and length; nothing here relies on a terminator behind them.
std::string Name(const SymbolRecord* r) { return {r->name, r->nameLength}; }
std::string Name(const TypeRecord* t) { return {t->name, t->nameLength}; }
// The name of a type as an argument list shows it: that of what a
// reference refers to.
std::string Shown(const TypeRecord* t) {
  // Kind 20 is the reference. One level is taken off, so a field whose type refers to class Point
  // is compared as "pkg.geo.Point". Null answers "(none)", which lets a failed comparison print
  // instead of crash.
  if (t && t->kind == 20 && t->first) t = static_cast<const TypeRecord*>(t->first);
  return t ? Name(t) : "(none)";
}

// Looked up anew on each call, since a test asks before and after commands that load or reload the
// program.
const ProgramRecord* Java() { return SYM_FindProgramByName("JAVA"); }

const ModuleRecord* Module(const std::string& name) {
  // Modules of other programs are passed over by their parent. The lookups of types, globals and
  // functions below take the first entry of the name in the whole index, whatever its program.
  for (const ModuleRecord* m : SYM_Indexes().module.entries)
    if (m->parent == Java() && Name(m) == name) return m;
  return nullptr;
}
const TypeRecord* Type(const std::string& name) {
  for (const TypeRecord* t : SYM_Indexes().type)
    if (Name(t) == name) return t;
  return nullptr;
}
const SymbolRecord* Global(const std::string& name) {
  for (const SymbolRecord* s : SYM_Indexes().address.entries)
    if (Name(s) == name) return s;
  return nullptr;
}
// The name includes the argument list as the loader wrote it, for example "Main.run()"; without
// the parentheses nothing is found, unless the signature could not be decoded. The cast relies on
// the function index holding function records.
const FunctionRecord* Function(const std::string& name) {
  for (const SymbolRecord* s : SYM_Indexes().function.entries)
    if (Name(s) == name) return static_cast<const FunctionRecord*>(s);
  return nullptr;
}
std::vector<std::string> FunctionsOf(const ModuleRecord* module) {
  std::vector<std::string> names;
  for (const SymbolRecord* s : SYM_Indexes().function.entries)
    if (s->parent == module) names.push_back(Name(s));
  // Sorted by byte value so that the result does not depend on the order of the index by address.
  // Expected lists must be written in the same order, for example "app.Big.seven(...)" before
  // "app.Big.six(...)".
  std::sort(names.begin(), names.end());
  return names;
}

// One member in comparable form. The bit position is forced to 0 for a static member, because its
// place is a symbol with an address, checked through Global, and not a position in the object.
struct Member {
  std::string name;
  std::uint8_t access;
  std::uint32_t bit;  // of an instance member
  std::string type;   // as an argument list shows it
};
std::vector<Member> Members(const TypeRecord* t) {
  std::vector<Member> out;
  // Valid for class types only: there "first" points to an array of "count" members. In an array
  // or reference type the same field points to another type instead, as Shown and ReturnType use
  // it.
  const auto* m = static_cast<const TypeMember*>(t->first);
  for (std::uint32_t i = 0; i < t->count; ++i)
    out.push_back({std::string(m[i].name, m[i].nameLength), m[i].access,
                   m[i].access & kMemberStatic ? 0u : m[i].bitPosition, Shown(m[i].type)});
  return out;
}
bool operator==(const Member& a, const Member& b) {
  return a.name == b.name && a.access == b.access && a.bit == b.bit && a.type == b.type;
}
// The test framework finds PrintTo by argument-dependent lookup and shows the values when a
// comparison fails. The access byte is cast to int because a stream would print it as a character.
void PrintTo(const Member& m, std::ostream* os) {
  *os << "{" << m.name << " " << int(m.access) << " " << m.bit << " " << m.type << "}";
}

struct Line {
  std::uint32_t start, end, line;
  bool operator==(const Line&) const = default;
};
void PrintTo(const Line& l, std::ostream* os) { *os << std::hex << "{" << l.start << "-" << l.end << std::dec << " " << l.line << "}"; }
// The line records in the function's code.
std::vector<Line> LinesOf(const SymbolRecord* f) {
  // Records are chosen by their start alone, with the function's end counted as inside. The order
  // is that of the line index, so expected lists are written by rising address.
  std::vector<Line> out;
  for (const LineRecord* l : SYM_Indexes().line.entries)
    if (l->start >= f->start && l->start <= f->end) out.push_back({l->start, l->end, l->firstLine});
  return out;
}

struct Local {
  std::string name;
  std::uint32_t offset, codeStart, codeEnd;
  std::string type;
  bool operator==(const Local&) const = default;
};
void PrintTo(const Local& l, std::ostream* os) {
  *os << std::hex << "{" << l.name << " " << l.offset << " " << l.codeStart << "-" << l.codeEnd << " " << l.type << "}";
}
// The locals of the function's block, in list order.
std::vector<Local> LocalsOf(const FunctionRecord* f) {
  std::vector<Local> out;
  for (const SymbolRecord* s : SYM_Indexes().local) {
    // Locals hang off the body block, not off the function itself. Functions of the same class are
    // told apart by this parent, even where their locals have the same name.
    if (s->parent != f->bodyBlock || s->kind != kSymKindVariable) continue;
    const auto* l = static_cast<const LocalRecord*>(s);
    EXPECT_EQ(l->access, kJavaLocalPointer);
    // A local's start is a byte offset from the locals pointer, and its record covers one word
    // there: offset 4 has its end at 7. The range of code in which it is alive is kept apart, in
    // codeStart and codeEnd.
    EXPECT_EQ(l->end, l->start + 3);
    out.push_back({Name(l), l->start, l->codeStart, l->codeEnd, Shown(l->type)});
  }
  return out;
}

std::string ReturnType(const FunctionRecord* f) {
  if (!f->type) return "(none)";
  // Kind 11 is the function type, whose "first" is the return type; a reference is resolved by
  // Shown, so a method returning a String gives "java.lang.String". If the function has another
  // type, the name of that type is the answer.
  if (f->type->kind != 11) return Name(f->type);
  return Shown(static_cast<const TypeRecord*>(f->type->first));
}

class JavaClassLoadTest : public LoadTest {
 protected:
  // The base fixture comes first, since the commands run through it. The symbol tables and the
  // source path are reset here and again in TearDown, so that a path set by one test cannot decide
  // which files the next one finds.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SPATH_ResetPath();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // Lines printed while the system came up are put behind the mark, so the first Diag call shows
    // what the test itself caused.
    diagFrom_ = DIAG_OutputLines().size();
  }
  void TearDown() override {
    SPATH_ResetPath();
    SYM_Init();
    LoadTest::TearDown();
  }
  // The diagnostic lines printed since the last call.
  std::vector<std::string> Diag() {
    // The mark is held to the current number of lines, so that a list that has become shorter
    // gives an empty result and not an iterator past the end. Each call then moves the mark up: a
    // line is returned once.
    const auto& all = DIAG_OutputLines();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(diagFrom_, all.size())), all.end());
    diagFrom_ = all.size();
    return out;
  }
  Image image_;

 private:
  std::size_t diagFrom_ = 0;
};

// ---- J2ME_CLDC ---------------------------------------------------------------------------------

// The name table and the class table of a J2ME_CLDC machine.
class CldcTables {
 public:
  // Both tables have a header of 8 bytes with the number of buckets at +0, then one word per
  // bucket. The class table also keeps its number of classes at +4. The tables are allocated at
  // full size here, so entries can be added in any order later.
  explicit CldcTables(Image& image) : m_(image) {
    namesWord_ = m_.Alloc(4);
    classesWord_ = m_.Alloc(4);
    names_ = m_.Alloc(8 + 4 * kNameBuckets);
    m_.Long(namesWord_, names_);
    m_.Long(names_, kNameBuckets);
    classes_ = m_.Alloc(8 + 4 * kClassBuckets);
    m_.Long(classesWord_, classes_);
    m_.Long(classes_, kClassBuckets);
  }
  // The command gets the addresses of the two words that point to the tables, not of the tables
  // themselves, so the loader has one more pointer to follow.
  std::string Config() const { return "Java.CONFIG J2ME_CLDC" + D(namesWord_) + D(classesWord_); }
  // A name of the name table; its key.
  std::uint32_t Key(const std::string& text) {
    // Keys count up from 1, so 0 is never a key. The same text asked for twice gets two entries
    // with different keys; either one leads to the text.
    const std::uint32_t key = nextKey_++;
    const std::uint32_t e = m_.Counted(4, text);
    m_.Half(e + 6, key);
    // The key picks the bucket by its remainder: with 7 buckets the keys 1 and 8 share bucket 1,
    // and the second is reached through the chain. A test with more than seven names therefore
    // exercises the chaining too.
    Link(names_ + 8 + 4 * (key % kNameBuckets), e, 0);
    return key;
  }
  // A type key below 256 is the letter of a basic type, one from 256 on is a class key, and an
  // array adds its depth from bit 13: 1 << 13 | 'I' is 0x2049, an array of int.
  struct Field {
    std::string name;
    std::uint32_t type;  // type key
    std::uint32_t flags;
    std::uint32_t offset;  // in words, or the address of a static field
  };
  struct Method {
    std::string name;
    std::string signature;
    std::uint32_t code, length, flags;
  };
  // A class structure with its class key; answers its address.
  std::uint32_t Class(const std::string& package, const std::string& name, std::uint32_t classKey,
                      std::uint32_t instanceWords, const std::vector<Field>& fields,
                      const std::vector<Method>& methods) {
    // The structure holds the package pointer at +8, the name at +12, the link of the class chain
    // at +16, the class key at +22, the field and method tables at +32 and +36 and the instance
    // size in words at +48. A class without a package keeps a null at +8.
    const std::uint32_t c = m_.Alloc(56);
    if (!package.empty()) m_.Long(c + 8, m_.Counted(4, package));
    m_.Long(c + 12, m_.Counted(4, name));
    m_.Half(c + 22, classKey);
    m_.Half(c + 48, instanceWords);
    const std::uint32_t ft = m_.Alloc(4 + 16 * static_cast<std::uint32_t>(fields.size()));
    m_.Long(ft, static_cast<std::uint32_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::uint32_t e = ft + 4 + 16 * static_cast<std::uint32_t>(i);
      // The name key fills the upper half of the word and the type key the lower, so a type key
      // must fit 16 bits; the deepest one used, 3 << 13 | 'I', is 0x6049.
      m_.Long(e, Key(fields[i].name) << 16 | fields[i].type);
      m_.Long(e + 4, fields[i].flags);
      m_.Long(e + 12, fields[i].offset);
    }
    m_.Long(c + 32, ft);
    const std::uint32_t mt = m_.Alloc(4 + 32 * static_cast<std::uint32_t>(methods.size()));
    m_.Long(mt, static_cast<std::uint32_t>(methods.size()));
    for (std::size_t i = 0; i < methods.size(); ++i) {
      const std::uint32_t e = mt + 4 + 32 * static_cast<std::uint32_t>(i);
      // The order in which the two Key calls run is unspecified, so which of them gets the lower
      // number may vary. That changes nothing: each key is linked into its own bucket and found by
      // number.
      m_.Long(e, Key(methods[i].name) << 16 | Key(methods[i].signature));
      m_.Long(e + 4, methods[i].code);
      m_.Half(e + 16, methods[i].length);
      m_.Long(e + 20, methods[i].flags);
    }
    m_.Long(c + 36, mt);
    // Class keys start at 256, below which are the basic types, so 256 is taken off before the
    // bucket is chosen: 0x100 goes to bucket 0, 0x101 to bucket 1. A smaller key would wrap and
    // must not be passed.
    Link(classes_ + 8 + 4 * ((classKey - 256) % kClassBuckets), c, 16);
    m_.Long(classes_ + 4, ++classCount_);
    return c;
  }

 private:
  static constexpr std::uint32_t kNameBuckets = 7;
  static constexpr std::uint32_t kClassBuckets = 2;
  // Puts the entry at the head of the bucket's chain (linked at +nextAt).
  void Link(std::uint32_t bucket, std::uint32_t entry, std::uint32_t nextAt) {
    // The first entry of a bucket finds no head in the map and is linked to 0, which ends the
    // chain. Later ones go in front, so a chain is walked from the newest to the oldest.
    m_.Long(entry + nextAt, heads_[bucket]);
    heads_[bucket] = entry;
    m_.Long(bucket, entry);
  }
  Image& m_;
  std::uint32_t namesWord_, classesWord_, names_, classes_;
  std::uint32_t nextKey_ = 1;
  std::uint32_t classCount_ = 0;
  // Keyed by the address of the bucket word, which lets the name table and the class table share
  // one map.
  std::map<std::uint32_t, std::uint32_t> heads_;
};

// The bytes of a method signature of the name table.
std::string Signature(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST_F(JavaClassLoadTest, CldcClassesBecomeModulesTypesAndFunctions) {
  CldcTables vm(image_);
  constexpr std::uint32_t kPoint = 0x101;
  const std::uint32_t intArray = 1 << 13 | 'I';
  // A depth of 3 makes one array level all the same.
  const std::uint32_t deepArray = 3 << 13 | 'I';
  // The methods take one case each: a plain list, native (0x0100), abstract (0x0400), a count of
  // 60 arguments, an array argument, a signature that ends before its count is met, and the class
  // key 0x155 that no class has. An array item is its two key bytes alone, a class item has 'L'
  // before them.
  const std::uint32_t point = vm.Class(
      "pkg/geo", "Point", kPoint, 3,
      {{"x", 'I', 0x0002, 0}, {"next", kPoint, 0x0004, 1}, {"grid", deepArray, 0, 2},
       {"count", 'J', 0x0008, 0x5000}, {"seen", 'Z', 0x0008 | 0x0002, 0x5010}},
      {{"move", Signature({2, 'I', 'L', kPoint >> 8, kPoint & 0xFF, 'V'}), 0x6000, 0x20, 0},
       {"nat", Signature({0, 'V'}), 0x6100, 0x10, 0x0100},
       {"abs", Signature({0, 'V'}), 0x6200, 0x10, 0x0400},
       {"many", Signature({60, 'I'}), 0x6300, 0x8, 0},
       {"arr", Signature({1, intArray >> 8, intArray & 0xFF, 'Z'}), 0x6400, 0x4, 0},
       {"cut", Signature({3, 'I'}), 0x6500, 0x4, 0},
       {"other", Signature({1, 'L', 0x01, 0x55, 'V'}), 0x6600, 0x4, 0}});
  const std::uint32_t main = vm.Class("", "Main", 0x100, 0, {}, {{"run", Signature({0, 'V'}), 0x7000, 0x30, 0}});
  image_.Flush();
  ASSERT_EQ(Run(vm.Config()), "");
  ASSERT_EQ(Run("Java.LOAD"), "");
  ASSERT_NE(Java(), nullptr);

  const ModuleRecord* m = Module("pkg.geo.Point");
  ASSERT_NE(m, nullptr);
  // A module made from a class has no code range of its own. Its end holds the address of the
  // class structure instead, which ties the module to the class in the target.
  EXPECT_EQ(m->start, 0xFFFFFFFFu);
  EXPECT_EQ(m->end, point);
  EXPECT_EQ(m->access, kJavaAccess);
  ASSERT_NE(Module("Main"), nullptr);
  EXPECT_EQ(Module("Main")->end, main);

  const TypeRecord* t = Type("pkg.geo.Point");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, 6);
  // Three instance words and the two header words _class and _misc: 12 + 8 = 20 bytes.
  EXPECT_EQ(t->size, 4u * 3 + 8);
  // Field offsets count words behind the header: x at word 0 starts at bit 64, grid at word 2 at
  // 64 + 2 * 32 = 128. The Java flags come out changed: private 0x0002 as 2, protected 0x0004 as
  // 1, static 0x0008 as 8, so a private static field has 10.
  EXPECT_EQ(Members(t), (std::vector<Member>{{"_class", 18, 0, "void *"},
                                             {"_misc", 18, 32, "int"},
                                             {"x", 2, 64, "int"},
                                             {"next", 1, 96, "pkg.geo.Point"},
                                             {"grid", 0, 128, "int []"},
                                             {"count", 8, 0, "long"},
                                             {"seen", 10, 0, "bool"}}));
  const SymbolRecord* count = Global("pkg.geo.Point.count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->start, 0x5000u);
  // A static field gives an address instead of an offset, and the end is inclusive: a long of 8
  // bytes at 0x5000 ends at 0x5007, the boolean at 0x5010 fills a word and ends at 0x5013.
  EXPECT_EQ(count->end, 0x5007u);
  EXPECT_EQ(count->parent, m);
  ASSERT_NE(Global("pkg.geo.Point.seen"), nullptr);
  EXPECT_EQ(Global("pkg.geo.Point.seen")->end, 0x5013u);

  // Native and abstract methods get nothing; a signature of more than 50
  // arguments or one cut short types nothing; a class key that the table
  // does not have is the class "unknown name".
  EXPECT_EQ(FunctionsOf(m), (std::vector<std::string>{"pkg.geo.Point.arr(int [])", "pkg.geo.Point.cut",
                                                      "pkg.geo.Point.many", "pkg.geo.Point.move(int,pkg.geo.Point)",
                                                      "pkg.geo.Point.other(unknown name)"}));
  // The end is the start plus the code length less one: move has 0x20 bytes at 0x6000 and ends at
  // 0x601F. Where the signature was given up, as for "many" and "cut", the function is still there
  // with its range and returns void.
  struct Want {
    std::string name;
    std::uint32_t start, end;
    std::string returns;
  };
  const Want want[] = {
      {"pkg.geo.Point.move(int,pkg.geo.Point)", 0x6000, 0x601F, "void"},
      {"pkg.geo.Point.many", 0x6300, 0x6307, "void"},
      {"pkg.geo.Point.arr(int [])", 0x6400, 0x6403, "bool"},
      {"pkg.geo.Point.cut", 0x6500, 0x6503, "void"},
      {"Main.run()", 0x7000, 0x702F, "void"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.name);
    const FunctionRecord* f = Function(w.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start, w.start);
    EXPECT_EQ(f->end, w.end);
    EXPECT_EQ(f->access, kJavaAccess);
    EXPECT_EQ(ReturnType(f), w.returns);
    ASSERT_NE(f->bodyBlock, nullptr);
    // Even a function without locals gets a body block at its start; LocalsOf depends on that
    // block to find them.
    EXPECT_EQ(f->bodyBlock->start, w.start);
  }
  // The array of the depth-1 key is the array type of int.
  const TypeRecord* intArrayType = Type("int []");
  ASSERT_NE(intArrayType, nullptr);
  EXPECT_EQ(intArrayType->kind, 4);
  // The count of a Java array type is not a number of elements, since the length is known only in
  // the target. It is a fixed mark, and the one of KAFFE arrays differs.
  EXPECT_EQ(intArrayType->count, kJavaArrayWord);

  // The same classes again add nothing; Java.RELOAD reads them anew.
  const std::size_t modules = SYM_Indexes().module.entries.size();
  // A second load must recognise the classes it has already read. Comparing the number of modules
  // before and after shows a duplicate that a lookup by name would hide.
  ASSERT_EQ(Run("Java.LOAD"), "");
  EXPECT_EQ(SYM_Indexes().module.entries.size(), modules);
  ASSERT_EQ(Run("Java.RELOAD"), "");
  EXPECT_EQ(SYM_Indexes().module.entries.size(), modules);
  // Looked up again by name, because a reload builds new records; pointers taken before it are not
  // used from here on.
  ASSERT_NE(Module("pkg.geo.Point"), nullptr);
  EXPECT_NE(Type("pkg.geo.Point"), nullptr);
}

// An argument list is kept within 510 characters: the argument types that
// do not fit are left out, the parenthesis is closed.
TEST_F(JavaClassLoadTest, ArgumentListsStayWithinTheLengthOfAName) {
  CldcTables vm(image_);
  const std::string longName = std::string(120, 'a');
  // Fifty is the largest count that is still decoded, so what shortens the list is its length and
  // not the limit on arguments. Each argument is the class itself, key 0x101, in three bytes.
  std::string signature = Signature({50});
  for (int i = 0; i < 50; ++i) signature += Signature({'L', 0x01, 0x01});
  signature += Signature({'V'});
  vm.Class("pkg", longName, 0x101, 0, {}, {{"m", signature, 0x6000, 4, 0}});
  image_.Flush();
  ASSERT_EQ(Run(vm.Config()), "");
  ASSERT_EQ(Run("Java.LOAD"), "");
  const std::string cls = "pkg." + longName;
  // "m(" and four names with their commas and ")" take 502 characters; a
  // fifth name would pass 510.
  const std::string method = "m(" + cls + "," + cls + "," + cls + "," + cls + ")";
  ASSERT_EQ(method.size(), 502u);
  // The limit holds for the method with its list, not for the full name: with the class name of
  // 124 characters and the dot in front, the function's name is 124 + 1 + 502 = 627 characters
  // long.
  EXPECT_EQ(FunctionsOf(Module(cls)), std::vector<std::string>{cls + "." + method});
}

// ---- J2ME_CDC ----------------------------------------------------------------------------------

// The segments of a J2ME_CDC machine (names, field types and two chained
// method-type segments) and its ROM class table.
class CdcTables {
 public:
  // Each segment serves a range of indexes: names from 1, field types from 0x100, method types
  // from 0x200 and, in the second segment, from 0x300. The ranges do not overlap, so an index used
  // with the wrong table is not found instead of giving a wrong entry.
  explicit CdcTables(Image& image) : m_(image) {
    names_ = Segment(1, kNames, 8);
    fieldTypes_ = Segment(0x100, 4, 16);
    methodTypes_ = Segment(0x200, 4, 16);
    const std::uint32_t second = Segment(0x300, 2, 16);
    const std::uint32_t link = m_.Alloc(4);
    m_.Long(link, second);
    // The link at +16 does not hold the next segment but the address of a word that holds it. The
    // other segments keep 0 there and end their chain.
    m_.Long(methodTypes_ + 16, link);
    // Room for four entries of 16 bytes; RomClasses must not be given more than four blocks.
    romTable_ = m_.Alloc(16 * 4);
    romCount_ = m_.Alloc(4);
  }
  std::string Config() const {
    return "Java.CONFIG J2ME_CDC" + D(names_) + D(methodTypes_) + D(fieldTypes_) + D(romTable_) + D(romCount_) + D(0);
  }
  std::uint32_t Name(const std::string& text) { return Add(names_, [&](std::uint32_t e) { m_.Long(e + 4, m_.CString(text)); }); }
  std::uint32_t FieldType(const std::string& package, const std::string& name) {
    // The package is reached over one more record, the name directly. The callback may allocate
    // while the entry is being filled, because the segment already has its full size and does not
    // move.
    return Add(fieldTypes_, [&](std::uint32_t e) {
      const std::uint32_t record = m_.Alloc(4);
      m_.Long(record, m_.CString(package));
      m_.Long(e + 8, record);
      m_.Long(e + 12, m_.CString(name));
    });
  }
  // A method type of u arguments: the 4-bit codes (return type first) and
  // the field type indexes of its codes 11.
  std::uint32_t MethodType(bool second, std::uint32_t u, const std::vector<std::uint32_t>& codes,
                           const std::vector<std::uint32_t>& details) {
    // Codes are packed from the lowest 4 bits up: {2, 3, 3, 3, 3, 3, 11} becomes 0x0B333332. Codes
    // not given stay 0, which is how the test declares a type of 600 arguments with a single code.
    return Add(second ? second_ : methodTypes_, [&](std::uint32_t e) {
      m_.Long(e + 4, u);
      // Rounds u + 2 codes of 4 bits up to whole words: 6 arguments need (6 + 9) / 8 = 1 word, 7
      // arguments need 2, 600 need 76. At one word the codes sit in the entry itself, beyond that
      // in a block whose codes start at +8.
      const std::uint32_t words = (u + 9) / 8;
      std::vector<std::uint32_t> packed(words, 0);
      for (std::size_t i = 0; i < codes.size() && i / 8 < words; ++i) packed[i / 8] |= codes[i] << (4 * (i % 8));
      if (u + 2 <= 8) {
        m_.Long(e + 8, packed[0]);
      } else {
        const std::uint32_t block = m_.Alloc(8 + 4 * words);
        for (std::uint32_t i = 0; i < words; ++i) m_.Long(block + 8 + 4 * i, packed[i]);
        m_.Long(e + 8, block);
      }
      // Up to two detail indexes fit into the word at +12 as halves. From three on, the word is
      // the address of a block of halves, so the reader must count the class codes before it can
      // tell which of the two it has.
      if (details.size() < 3) {
        for (std::size_t i = 0; i < details.size(); ++i) m_.Half(e + 12 + 2 * static_cast<std::uint32_t>(i), details[i]);
      } else {
        const std::uint32_t block = m_.Alloc(2 * static_cast<std::uint32_t>(details.size()));
        for (std::size_t i = 0; i < details.size(); ++i) m_.Half(block + 2 * static_cast<std::uint32_t>(i), details[i]);
        m_.Long(e + 12, block);
      }
    });
  }
  // The offset counts words: from the start of the object for an instance field, with the header
  // included, and from the class's static data for a static one.
  struct Field {
    std::uint32_t name, type, flags, offset;
  };
  struct Method {
    std::uint32_t name, type;
    bool byteCode;
    std::uint32_t codeLength;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // start pc, line
    struct Local {
      std::uint32_t startPc, length, slot, name, type;
    };
    std::vector<Local> locals;
    // Class writes the place of the method's descriptor here, which is why it takes the methods by
    // non-const reference. The test needs it to know where the code lies; a method without byte
    // code keeps 0.
    std::uint32_t descriptor = 0;  // set when placed
  };
  // A class block with its field and method arrays (a new array header
  // after every 256 entries, filled with ones); answers its address.
  std::uint32_t Class(const std::string& name, const std::string& source, std::uint32_t instanceSize,
                      std::uint32_t staticData, const std::vector<Field>& fields, std::vector<Method>& methods) {
    // An empty class or source name leaves its pointer null, which is how the test makes a
    // nameless class.
    const std::uint32_t b = m_.Alloc(84);
    if (!name.empty()) m_.Long(b + 52, m_.CString(name));
    if (!source.empty()) m_.Long(b + 72, m_.CString(source));
    m_.Long(b + 28, staticData);
    m_.Half(b + 44, instanceSize);
    const auto n = [](std::size_t size) { return static_cast<std::uint32_t>(size); };
    const std::uint32_t fa = Array(8, n(fields.size()));
    for (std::uint32_t i = 0; i < fields.size(); ++i) {
      // Skips the first header and one more for each 256 entries already passed: with 8 bytes per
      // entry, number 255 is at +2044 and number 256 at +2056, behind the second header at +2052.
      // This must agree with where Array puts the headers.
      const std::uint32_t e = fa + 4 + 8 * i + 4 * (i / 256);
      m_.Long(e, fields[i].name << 16 | fields[i].type);
      m_.Byte(e + 4, fields[i].flags);
      m_.Half(e + 6, fields[i].offset);
    }
    m_.Long(b + 24, fa);
    m_.Half(b + 36, n(fields.size()));
    const std::uint32_t ma = Array(16, n(methods.size()));
    for (std::uint32_t i = 0; i < methods.size(); ++i) {
      Method& method = methods[i];
      const std::uint32_t e = ma + 4 + 16 * i + 4 * (i / 256);
      m_.Long(e, method.name << 16 | method.type);
      m_.Byte(e + 8, method.byteCode ? 5 : 64);
      // Such a method counts in the class but has no descriptor: its pointer at +12 stays null,
      // and the loader makes no function of it.
      if (!method.byteCode) continue;
      // The tables behind the code start on a word, so a code of 5 bytes takes 8. The recorded
      // length at +10 stays 5, and it is this that gives the function's end.
      const std::uint32_t padded = (method.codeLength + 3) & ~3u;
      const std::uint32_t d =
          m_.Alloc(20 + padded + 8 + 4 * n(method.lines.size()) + 12 * n(method.locals.size()));
      method.descriptor = d;
      // The 8 bytes of this entry are left zero. It lies between the code and the line table, so a
      // reader that did not step over it would take zeros for the first line records.
      m_.Half(d + 8, 1);  // one exception entry
      m_.Half(d + 10, method.codeLength);
      m_.Half(d + 16, n(method.lines.size()));
      m_.Half(d + 18, n(method.locals.size()));
      // For a code of 5 bytes the lines begin at 20 + 8 + 8 = 36 behind the descriptor, 4 bytes
      // each, and the locals of 12 bytes follow directly. Neither table has a pointer, so their
      // places come from the counts in the header.
      std::uint32_t at = d + 20 + padded + 8;
      for (const auto& [pc, line] : method.lines) {
        m_.Half(at, pc);
        m_.Half(at + 2, line);
        at += 4;
      }
      for (const Method::Local& l : method.locals) {
        m_.Half(at, l.startPc);
        m_.Half(at + 2, l.length);
        m_.Half(at + 4, l.slot);
        m_.Long(at + 8, l.name << 16 | l.type);
        at += 12;
      }
      m_.Long(e + 12, d);
    }
    m_.Long(b + 20, ma);
    m_.Half(b + 34, n(methods.size()));
    return b;
  }
  void RomClasses(const std::vector<std::uint32_t>& blocks) {
    // The block's address is at +8 of an entry of 16 bytes; the rest stays zero. The number of
    // classes is not in the table but in a word of its own.
    for (std::uint32_t i = 0; i < blocks.size(); ++i) m_.Long(romTable_ + 16 * i + 8, blocks[i]);
    m_.Long(romCount_, static_cast<std::uint32_t>(blocks.size()));
  }

 private:
  static constexpr std::uint32_t kNames = 300;
  std::uint32_t Segment(std::uint32_t first, std::uint32_t capacity, std::uint32_t entrySize) {
    const std::uint32_t s = m_.Alloc(20 + capacity * entrySize);
    m_.Long(s, first);
    sizes_[s] = entrySize;
    firsts_[s] = first;
    // The second method type segment is recognised by its first index, which MethodType relies on
    // to add to it.
    if (first == 0x300) second_ = s;
    return s;
  }
  // Fills the next free entry, updates the segment's count at +12 and answers the entry's index,
  // which starts from the segment's first: the first name is 1, the second method type 0x201. The
  // capacity is not checked, so a test must keep within what the constructor reserved.
  template <class F>
  std::uint32_t Add(std::uint32_t segment, F fill) {
    std::uint32_t& count = counts_[segment];
    fill(segment + 20 + sizes_[segment] * count);
    ++count;
    m_.Long(segment + 12, count);
    return firsts_[segment] + count - 1;
  }
  // An array with a header of 4 bytes and one more after every 256 entries,
  // the later headers filled with ones.
  std::uint32_t Array(std::uint32_t entrySize, std::uint32_t n) {
    const std::uint32_t a = m_.Alloc(4 + entrySize * n + 4 * (n / 256));
    // With 258 entries one extra header is written, before entry 256. Its ones make an error
    // visible: a reader that missed it would take them for a name and type, and read what follows
    // 4 bytes too early.
    for (std::uint32_t k = 256; k < n; k += 256) m_.Long(a + 4 + entrySize * k + 4 * (k / 256 - 1), 0xFFFFFFFFu);
    return a;
  }
  Image& m_;
  std::uint32_t names_, fieldTypes_, methodTypes_, romTable_, romCount_;
  std::uint32_t second_ = 0;
  std::map<std::uint32_t, std::uint32_t> counts_, sizes_, firsts_;
};

TEST_F(JavaClassLoadTest, CdcClassesWithLongArraysAndEveryMethodTypeLayout) {
  CdcTables vm(image_);
  const std::uint32_t string = vm.FieldType("java/lang", "String");
  // Here basic types are small codes instead of letters: 3 is int. Arrays still add the depth from
  // bit 13, so the same form serves for an element that is an index of the field type table.
  const std::uint32_t intArray = 1 << 13 | 3;
  const std::uint32_t stringArray = 1 << 13 | string;
  // Six arguments keep their codes in the entry, seven use a block; three
  // class codes keep their details in a block too.
  const std::uint32_t six = vm.MethodType(false, 6, {2, 3, 3, 3, 3, 3, 11}, {string});
  const std::uint32_t seven = vm.MethodType(false, 7, {3, 3, 4, 5, 6, 7, 8, 11}, {string});
  const std::uint32_t huge = vm.MethodType(false, 600, {2}, {});
  const std::uint32_t three = vm.MethodType(true, 2, {11, 11, 11}, {string, stringArray, string});

  std::vector<CdcTables::Field> fields;
  // 258 fields are the 256 that fit behind the first header and two behind the second. Three of
  // them are changed below with their name index kept, so the name table does not grow.
  for (std::uint32_t i = 0; i < 258; ++i) fields.push_back({vm.Name("f" + std::to_string(i)), 3, 0, i});
  fields[0] = {fields[0].name, 3, 0x0008 | 0x0002, 2};
  fields[256] = {fields[256].name, string, 0x0004, 0x99};
  fields[257] = {fields[257].name, intArray, 0, 0x9A};
  const std::uint32_t thisName = vm.Name("this");
  const std::uint32_t iName = vm.Name("i");
  // The name "skipped" is added once and the copies share its index, so 250 methods use one entry
  // of the name table. They have no byte code and must not show up as functions.
  std::vector<CdcTables::Method> methods(257, CdcTables::Method{vm.Name("skipped"), six, false, 0, {}, {}});
  methods[0] = {vm.Name("six"), six, true, 5, {{0, 10}, {3, 11}}, {{0, 5, 0, thisName, string}, {2, 3, 1, iName, 3}}};
  methods[1] = {vm.Name("seven"), seven, true, 4, {}, {}};
  methods[2] = {vm.Name("three"), three, true, 4, {}, {}};
  // 0x150 lies below the first method type segment and 0x400 beyond the last, so the two searches
  // fail in different ways and give different messages. Both methods still become functions,
  // without an argument list.
  methods[3] = {vm.Name("lost"), 0x150, true, 4, {}, {}};
  methods[4] = {vm.Name("gone"), 0x400, true, 4, {}, {}};
  methods[5] = {vm.Name("huge"), huge, true, 4, {}, {}};
  methods[256] = {vm.Name("last"), seven, true, 8, {}, {}};
  const std::uint32_t big = vm.Class("app/Big", "Big.java", 0x30, 0x9000, fields, methods);
  std::vector<CdcTables::Method> none;
  const std::uint32_t nameless = vm.Class("", "", 8, 0, {}, none);
  vm.RomClasses({big, nameless});
  image_.Flush();
  ASSERT_EQ(Run(vm.Config()), "");
  // Drops the lines printed by the configuration, so that the exact list below holds the output of
  // the load alone.
  Diag();
  ASSERT_EQ(Run("Java.LOAD /DIAG"), "");
  char at[2][32];
  std::snprintf(at[0], sizeof at[0], "loading class at %08x", big);
  std::snprintf(at[1], sizeof at[1], "loading class at %08x", nameless);
  // The number in the last but one method message is decimal: the type of 600 arguments is the
  // third of the first segment, 0x202 = 514. The nameless class is announced by its address and
  // then passed over, with no counts.
  EXPECT_EQ(Diag(), (std::vector<std::string>{"loading rom classes", at[0], "  classname: app.Big", "  fields: 258",
                                              "  methods: 257", "method type 0x0150 not found (out of segment)",
                                              "method type 0x0400 not found (end of chain)",
                                              "method prototype 514 too long", at[1], "loading dynamic classes"}));
  const ModuleRecord* m = Module("app.Big");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->end, big);
  ASSERT_NE(m->primarySource, nullptr);
  EXPECT_STREQ(m->primarySource->name, "Big.java");
  // The source name of the class has no directory; the one of its package is put in front. The
  // search is for a part of the path, since what comes before it depends on where the test runs.
  EXPECT_NE(std::string(m->primarySource->translatedPath).find("app/Big.java"), std::string::npos)
      << m->primarySource->translatedPath;

  // The 257th field is read behind the second array header.
  const TypeRecord* t = Type("app.Big");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, 0x30u);
  const std::vector<Member> members = Members(t);
  // The 258 fields and the two header members. Offsets already include the header here, so f1 at
  // word 1 is at bit 32 and nothing is added as for J2ME_CLDC.
  ASSERT_EQ(members.size(), 260u);
  EXPECT_EQ(members[0], (Member{"_class", 18, 0, "void *"}));
  EXPECT_EQ(members[1], (Member{"_misc", 18, 32, "int"}));
  EXPECT_EQ(members[2], (Member{"f0", 10, 0, "int"}));
  EXPECT_EQ(members[3], (Member{"f1", 0, 32, "int"}));
  EXPECT_EQ(members[257], (Member{"f255", 0, 32 * 255, "int"}));
  EXPECT_EQ(members[258], (Member{"f256", 1, 32 * 0x99, "java.lang.String"}));
  EXPECT_EQ(members[259], (Member{"f257", 0, 32 * 0x9A, "int []"}));
  const SymbolRecord* f0 = Global("app.Big.f0");
  ASSERT_NE(f0, nullptr);
  // The static f0 has offset 2, counted in words from the static data: 0x9000 + 8 = 0x9008.
  EXPECT_EQ(f0->start, 0x9000u + 4 * 2);

  const std::string sixName = "app.Big.six(int,int,int,int,int,java.lang.String)";
  const std::string sevenArgs = "(int,short,char,long,byte,float,java.lang.String)";
  EXPECT_EQ(FunctionsOf(m),
            (std::vector<std::string>{"app.Big.gone", "app.Big.huge", "app.Big.last" + sevenArgs, "app.Big.lost",
                                      "app.Big.seven" + sevenArgs, sixName,
                                      "app.Big.three(java.lang.String [],java.lang.String)"}));
  const struct {
    std::string name;
    std::size_t method;
    std::string returns;
  } want[] = {
      {sixName, 0, "void"},
      {"app.Big.seven" + sevenArgs, 1, "int"},
      {"app.Big.three(java.lang.String [],java.lang.String)", 2, "java.lang.String"},
      {"app.Big.lost", 3, "void"},
      {"app.Big.last" + sevenArgs, 256, "int"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    const FunctionRecord* f = Function(w.name);
    ASSERT_NE(f, nullptr);
    // The code follows the header of 20 bytes. Its address is known only after the image was
    // built, so it is taken from the descriptor that Class stored.
    const std::uint32_t code = methods[w.method].descriptor + 20;
    EXPECT_EQ(f->start, code);
    EXPECT_EQ(f->end, code + methods[w.method].codeLength - 1);
    EXPECT_EQ(ReturnType(f), w.returns);
  }
  const FunctionRecord* f = Function(sixName);
  ASSERT_NE(f, nullptr);
  const std::uint32_t code = f->start;
  // A line reaches up to the next one's start, the last to the end of the code: with starts 0 and
  // 3 in 5 bytes of code, the ranges are 0-2 and 3-4.
  EXPECT_EQ(LinesOf(f), (std::vector<Line>{{code, code + 2, 10}, {code + 3, code + 4, 11}}));
  // A local with start 2 and length 3 is alive at 2-4, end included. Slots are 4 bytes apart, so
  // slot 1 is at offset 4.
  EXPECT_EQ(LocalsOf(f), (std::vector<Local>{{"this", 0, code, code + 4, "java.lang.String"},
                                             {"i", 4, code + 2, code + 4, "int"}}));
}

// ---- KAFFE -------------------------------------------------------------------------------------

// The class hash table of a KAFFE machine with its class entries.
class KaffeTables {
 public:
  // One word per bucket, all zero at first: a bucket without classes is an empty chain.
  explicit KaffeTables(Image& image) : m_(image) { hash_ = m_.Alloc(4 * kBuckets); }
  std::string Config() const { return "Java.CONFIG KAFFE" + D(hash_) + " " + std::to_string(kBuckets) + "."; }
  struct Field {
    std::string name, signature;
    std::uint32_t flags, offset;
  };
  struct Local {
    std::uint32_t startPc, length, name, type, slot;  // name and type: constant pool indexes
  };
  // The two counts allow a table to claim more entries than it has. A test can so pass the limit
  // of 1000 without filling the image; the value 0xFFFFFFFF stands for the real number of entries.
  struct Method {
    std::string name, signature;
    std::uint32_t flags, code, length;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // line, start pc
    std::vector<Local> locals;
    std::uint32_t lineCount = 0xFFFFFFFFu;   // a count other than the entries'
    std::uint32_t localCount = 0xFFFFFFFFu;
  };
  // A class with its entry of the state in the bucket; answers the class.
  std::uint32_t Class(std::uint32_t bucket, std::uint32_t state, const std::string& name, const std::string& source,
                      std::uint32_t instanceSize, const std::vector<Field>& fields, const std::vector<Method>& methods,
                      const std::vector<std::string>& pool, std::uint32_t fieldCount = 0xFFFFFFFFu,
                      std::uint32_t methodCount = 0xFFFFFFFFu) {
    const auto n = [](std::size_t size) { return static_cast<std::uint32_t>(size); };
    // The class keeps its name at +36, its source at +44, the constant pool's size and data at +56
    // and +64, the methods with their count at +68 and +72, the fields at +76, the instance size
    // in bytes at +80 and the field count at +84.
    const std::uint32_t c = m_.Alloc(164);
    m_.Long(c + 36, m_.Counted(8, name));
    if (!source.empty()) m_.Long(c + 44, m_.CString(source));
    const std::uint32_t p = m_.Alloc(4 * n(pool.size()));
    // Index 0 of the pool is left null, and the first string given is not written; callers pass an
    // empty one there so that the others keep their positions as indexes.
    for (std::uint32_t i = 1; i < pool.size(); ++i) m_.Long(p + 4 * i, m_.Counted(8, pool[i]));
    m_.Long(c + 56, n(pool.size()));
    m_.Long(c + 64, p);
    const std::uint32_t fa = m_.Alloc(24 * n(fields.size()));
    for (std::uint32_t i = 0; i < fields.size(); ++i) {
      const std::uint32_t e = fa + 24 * i;
      m_.Long(e + 4, m_.Counted(8, fields[i].name));
      m_.Long(e + 8, m_.Counted(8, fields[i].signature));
      m_.Half(e + 16, fields[i].flags);
      m_.Long(e + 20, fields[i].offset);
    }
    m_.Long(c + 76, fa);
    m_.Half(c + 84, fieldCount == 0xFFFFFFFFu ? n(fields.size()) : fieldCount);
    m_.Long(c + 80, instanceSize);
    const std::uint32_t ma = m_.Alloc(60 * n(methods.size()));
    for (std::uint32_t i = 0; i < methods.size(); ++i) {
      const Method& method = methods[i];
      const std::uint32_t e = ma + 60 * i;
      m_.Long(e, m_.Counted(8, method.name));
      // A method reaches its signature through an extra word, a field points to it directly.
      // Reading both in the same way would give a wrong string for one of them.
      const std::uint32_t signature = m_.Alloc(4);
      m_.Long(signature, m_.Counted(8, method.signature));
      m_.Long(e + 4, signature);
      m_.Long(e + 8, method.flags);
      m_.Long(e + 24, method.code);
      m_.Long(e + 28, method.length);
      // The pointer stays null when there are no lines, unless a count was forced. A forced count
      // needs a table even when no entries follow.
      if (!method.lines.empty() || method.lineCount != 0xFFFFFFFFu) {
        const std::uint32_t t = m_.Alloc(4 + 8 * n(method.lines.size()));
        m_.Long(t, method.lineCount == 0xFFFFFFFFu ? n(method.lines.size()) : method.lineCount);
        for (std::uint32_t k = 0; k < method.lines.size(); ++k) {
          // The line comes first and the start second, the other way round than in the tables of
          // J2ME_CDC, and both take a full word.
          m_.Long(t + 4 + 8 * k, method.lines[k].first);
          m_.Long(t + 8 + 8 * k, method.lines[k].second);
        }
        m_.Long(e + 36, t);
      }
      if (!method.locals.empty() || method.localCount != 0xFFFFFFFFu) {
        const std::uint32_t t = m_.Alloc(4 + 12 * n(method.locals.size()));
        m_.Long(t, method.localCount == 0xFFFFFFFFu ? n(method.locals.size()) : method.localCount);
        for (std::uint32_t k = 0; k < method.locals.size(); ++k) {
          const Local& l = method.locals[k];
          const std::uint32_t at = t + 4 + 12 * k;
          m_.Long(at, l.startPc);
          m_.Half(at + 4, l.length);
          m_.Half(at + 6, l.name);
          m_.Half(at + 8, l.type);
          m_.Half(at + 10, l.slot);
        }
        m_.Long(e + 40, t);
      }
    }
    m_.Long(c + 68, ma);
    m_.Half(c + 72, methodCount == 0xFFFFFFFFu ? n(methods.size()) : methodCount);
    const std::uint32_t entry = m_.Alloc(92);
    // The hash table chains entries, not classes: the link is at +0, the state at +80, the class
    // at +88. New entries go in front, so a bucket is walked from the newest to the oldest class.
    m_.Long(entry + 80, state);
    m_.Long(entry + 88, c);
    m_.Long(entry, heads_[bucket]);
    heads_[bucket] = entry;
    m_.Long(hash_ + 4 * bucket, entry);
    return c;
  }

 private:
  static constexpr std::uint32_t kBuckets = 3;
  Image& m_;
  std::uint32_t hash_;
  std::map<std::uint32_t, std::uint32_t> heads_;
};

TEST_F(JavaClassLoadTest, KaffeClassesAndTheirLimits) {
  KaffeTables vm(image_);
  const std::vector<std::string> pool{"", "this", "Lkaffe/Thing;", "n", "I"};
  // The field offsets are bytes: 12 is bit 96, right behind the three header words. The method
  // "bad" has two faults at once, a signature that ends without ")" and a local whose name index 9
  // is outside the pool of five.
  vm.Class(0, 4, "kaffe/Thing", "Thing.java", 24,
           {{"count", "I", 0x0002, 12},
            {"items", "[Ljava/lang/Object;", 0, 16},
            {"flag", "Z", 0x0008, 0x7000},
            {"total", "J", 0x0008 | 0x0004, 0x7008}},
           {{"add", "(ILjava/lang/String;)Z", 0, 0x8000, 0x10, {{20, 0}, {21, 6}}, {{0, 16, 1, 2, 0}, {4, 12, 3, 4, 1}}},
            {"nat", "()V", 0x0100, 0x8100, 4, {}, {}},
            {"abs", "()V", 0x0400, 0x8180, 4, {}, {}},
            {"nocode", "()V", 0, 0, 4, {}, {}},
            {"grid", "([[I)[J", 0, 0x8200, 8, {}, {}},
            {"bad", "(I", 0, 0x8300, 4, {}, {{0, 4, 9, 4, 0}}},
            {"after", "()V", 0, 0x8400, 4, {}, {}}},
           pool);
  // Still being loaded: not read.
  vm.Class(0, 3, "kaffe/Loading", "", 8, {}, {}, {""});
  // State 5 is read like state 4, while 3 above is not. The count of 1001 fields is one more than
  // allowed, and the limit is met before the methods are read.
  const std::uint32_t huge = vm.Class(1, 5, "kaffe/Huge", "", 8, {}, {}, {""}, 1001);
  // One limit each.
  vm.Class(1, 4, "kaffe/Methods", "", 8, {}, {}, {""}, 0, 1001);
  vm.Class(2, 4, "kaffe/Lines", "L.java", 8, {}, {{"m", "()V", 0, 0x8500, 4, {{1, 0}}, {}, 1001}}, {""});
  vm.Class(2, 4, "kaffe/Locals", "", 8, {}, {{"m", "()V", 0, 0x8600, 4, {}, {{0, 4, 1, 2, 0}}, 0xFFFFFFFFu, 1001}},
           pool);
  // The name index 1 is good and the type index 7 is outside the pool, so this class gets past the
  // check of the name and ends at that of the type.
  vm.Class(2, 4, "kaffe/Types", "", 8, {}, {{"m", "()V", 0, 0x8700, 4, {}, {{0, 4, 1, 7, 0}}}}, pool);
  image_.Flush();
  ASSERT_EQ(Run(vm.Config()), "");
  // One class by its address first: the walk does not read it again.
  ASSERT_EQ(Run("Java.LOADCLASS" + D(huge)), "");
  EXPECT_EQ(Diag(), std::vector<std::string>{"too many fields in class kaffe.Huge"});
  ASSERT_NE(Module("kaffe.Huge"), nullptr);
  ASSERT_EQ(Run("Java.LOAD"), "");
  std::vector<std::string> lines = Diag();
  // The order of the messages follows the buckets and their chains; sorting keeps the test
  // independent of it. The message for kaffe.Huge is not among them, which shows that the class
  // was not read a second time.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"bad local name", "bad local type", "too many lines in class kaffe.Lines",
                                             "too many locals in class kaffe.Locals",
                                             "too many nmethods in class kaffe.Methods"}));
  EXPECT_EQ(Module("kaffe.Loading"), nullptr);
  // Counted over the whole index, since a lookup by name would stop at the first and not notice a
  // second module.
  int huges = 0;
  for (const ModuleRecord* m : SYM_Indexes().module.entries) huges += Name(m) == "kaffe.Huge";
  EXPECT_EQ(huges, 1);
  for (const char* limited : {"kaffe.Methods", "kaffe.Lines", "kaffe.Locals", "kaffe.Types"})
    EXPECT_NE(Module(limited), nullptr) << limited;
  // A class ended by a limit keeps its records so far.
  EXPECT_NE(Function("kaffe.Lines.m()"), nullptr);

  // The boolean of KAFFE takes one byte.
  EXPECT_EQ(Type("bool")->size, 1u);
  const ModuleRecord* m = Module("kaffe.Thing");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->primarySource, nullptr);
  EXPECT_STREQ(m->primarySource->name, "Thing.java");
  const TypeRecord* t = Type("kaffe.Thing");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, 24u);
  EXPECT_EQ(Members(t), (std::vector<Member>{{"_vtable", 18, 0, "void *"},
                                             {"_lock", 18, 32, "void *"},
                                             {"_finalizer", 18, 64, "void *"},
                                             {"count", 2, 96, "int"},
                                             {"items", 0, 128, "java.lang.Object []"},
                                             {"flag", 8, 0, "bool"},
                                             {"total", 9, 0, "long"}}));
  EXPECT_EQ(Type("java.lang.Object []")->count, kJavaKaffeArrayWord);
  ASSERT_NE(Global("kaffe.Thing.flag"), nullptr);
  // Although the boolean type has one byte, a static field of it still covers a word:
  // 0x7000-0x7003.
  EXPECT_EQ(Global("kaffe.Thing.flag")->end, 0x7003u);
  ASSERT_NE(Global("kaffe.Thing.total"), nullptr);
  EXPECT_EQ(Global("kaffe.Thing.total")->end, 0x700Fu);

  // Methods without byte code get nothing; a signature that ends before
  // ")" keeps the arguments read so far and types nothing; the bad local
  // ends the class before "after".
  EXPECT_EQ(FunctionsOf(m), (std::vector<std::string>{"kaffe.Thing.add(int,java.lang.String)", "kaffe.Thing.bad(int",
                                                      "kaffe.Thing.grid(int [] [])"}));
  EXPECT_EQ(ReturnType(Function("kaffe.Thing.add(int,java.lang.String)")), "bool");
  EXPECT_EQ(ReturnType(Function("kaffe.Thing.grid(int [] [])")), "long []");
  EXPECT_EQ(ReturnType(Function("kaffe.Thing.bad(int")), "void");
  const FunctionRecord* add = Function("kaffe.Thing.add(int,java.lang.String)");
  EXPECT_EQ(add->start, 0x8000u);
  EXPECT_EQ(add->end, 0x800Fu);
  EXPECT_EQ(LinesOf(add), (std::vector<Line>{{0x8000, 0x8005, 20}, {0x8006, 0x800F, 21}}));
  // Slots are 8 bytes apart on this machine, so slot 1 is at offset 8, not 4. The range of n is 4
  // to 4 + 12 - 1 = 15, which is 0x8004-0x800F.
  EXPECT_EQ(LocalsOf(add), (std::vector<Local>{{"this", 0, 0x8000, 0x800F, "kaffe.Thing"}, {"n", 8, 0x8004, 0x800F, "int"}}));
}

// ---- A class compiled by javac --------------------------------------------------------------

std::string HelloDir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/java"; }

// The J2ME_CLDC signature item of the field descriptor at the cursor, and
// the name an argument list shows for its type.
std::string CldcItem(const std::string& descriptor, std::size_t& at, const std::map<std::string, std::uint32_t>& keys,
                     std::string& shown) {
  // Void is in the table because the return type is read by the same function, after the closing
  // parenthesis.
  static const std::map<char, std::string> kBasic{{'B', "byte"}, {'C', "char"},  {'D', "double"},
                                                  {'F', "float"}, {'I', "int"},  {'J', "long"},
                                                  {'S', "short"}, {'Z', "bool"}, {'V', "void"}};
  std::uint32_t depth = 0;
  while (descriptor.at(at) == '[') ++depth, ++at;
  std::uint32_t key = 0;
  if (descriptor[at] == 'L') {
    const std::size_t end = descriptor.find(';', at);
    const std::string name = descriptor.substr(at + 1, end - at - 1);
    // A class that the test did not give a key throws here, so a fixture using another class fails
    // at once instead of being compared under a wrong name.
    key = keys.at(name);
    shown = name;
    std::replace(shown.begin(), shown.end(), '/', '.');
    at = end + 1;
  } else {
    key = static_cast<std::uint8_t>(descriptor[at]);
    shown = kBasic.at(descriptor[at]);
    ++at;
  }
  // An array is two bytes without 'L': for "[Ljava/lang/String;" with key 0x101 the key becomes
  // 0x2101, the bytes 0x21 and 0x01. One " []" is shown for any depth, as the loader does for this
  // machine.
  if (depth) {
    shown += " []";
    key |= depth << 13;
    return Signature({static_cast<int>(key >> 8), static_cast<int>(key & 0xFF)});
  }
  if (key < 256) return Signature({static_cast<int>(key)});
  // Class keys do not fit one byte, so they follow an 'L', high byte first: 0x100 is 'L', 0x01,
  // 0x00. A basic type is its letter alone.
  return Signature({'L', static_cast<int>(key >> 8), static_cast<int>(key & 0xFF)});
}

// The line numbers and local variables of a J2ME_CLDC class come from its
// ".class" file along the source search path: those of a class compiled
// by javac -g are those javap prints.
TEST_F(JavaClassLoadTest, ClassFileOfACldcClassGivesWhatJavapPrints) {
  const javap::Oracle o = javap::Read(HelloDir() + "/Hello.javap");
  ASSERT_GE(o.methods.size(), 3u);
  // These keys must be the ones given to the two vm.Class calls below, or the argument types would
  // resolve to another class or to "unknown name".
  const std::map<std::string, std::uint32_t> keys{{"Hello", 0x100}, {"java/lang/String", 0x101}};
  CldcTables vm(image_);
  struct Placed {
    std::string function;
    std::uint32_t code, length;
  };
  std::vector<Placed> placed;
  std::vector<CldcTables::Method> methods;
  for (std::size_t j = 0; j < o.methods.size(); ++j) {
    const javap::Method& method = o.methods[j];
    SCOPED_TRACE(method.name);
    ASSERT_TRUE(method.hasCode);
    // javac ends every method with a one-byte return.
    ASSERT_NE(method.lastInstruction.find("return"), std::string::npos);
    const std::string& d = method.descriptor;
    // Starts behind the opening parenthesis. CldcItem moves the cursor over one whole descriptor
    // at a time, so the loop sees either the next argument or ")".
    std::size_t at = 1;
    std::string items, shown, arguments;
    std::uint32_t count = 0;
    while (d.at(at) != ')') {
      items += CldcItem(d, at, keys, shown);
      arguments += (count++ ? "," : "") + shown;
    }
    ++at;
    items += CldcItem(d, at, keys, shown);
    // The methods are placed 0x100 bytes apart, which keeps them from overlapping as long as none
    // is longer than that.
    const std::uint32_t code = 0x6000 + 0x100 * static_cast<std::uint32_t>(j);
    // javap gives the offset of the last instruction, not the length. As that instruction is a
    // return of one byte, the length is its offset plus 1.
    const std::uint32_t length = method.lastOffset + 1;
    methods.push_back({method.name, Signature({static_cast<int>(count)}) + items, code, length, 0});
    placed.push_back({"Hello." + method.name + "(" + arguments + ")", code, length});
  }
  // Needed although nothing checks it directly: without a class of this key in the table, a String
  // argument would be shown as "unknown name" and the function names would not match.
  vm.Class("java/lang", "String", 0x101, 2, {}, {});
  vm.Class("", "Hello", 0x100, 1, {{"count", 'I', 0x0002, 0}, {"total", 'I', 0x0008, 0x5000}}, methods);
  image_.Flush();
  // Must come before the load, which searches this path for "Hello.class". The class structure in
  // target memory holds no source name, lines or locals, so what is found below can only have come
  // from the file.
  ASSERT_EQ(Run("sYmbol.SourcePATH.Set " + HelloDir()), "");
  ASSERT_EQ(Run(vm.Config()), "");
  ASSERT_EQ(Run("Java.LOAD"), "");

  const ModuleRecord* m = Module("Hello");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->primarySource, nullptr);
  EXPECT_EQ(std::string(m->primarySource->name), o.sourceFile);
  ASSERT_NE(Global("Hello.total"), nullptr);
  for (std::size_t j = 0; j < o.methods.size(); ++j) {
    const Placed& p = placed[j];
    SCOPED_TRACE(p.function);
    const FunctionRecord* f = Function(p.function);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->start, p.code);
    EXPECT_EQ(f->end, p.code + p.length - 1);
    std::vector<Line> lines;
    const auto& table = o.methods[j].lines;
    for (std::size_t k = 0; k < table.size(); ++k) {
      const std::uint32_t start = p.code + table[k].startPc;
      // The same rule as for the other machines: a range ends before the next entry's start, the
      // last one at the end of the code. It takes the table of javap to be sorted by start.
      const std::uint32_t end = k + 1 < table.size() ? p.code + table[k + 1].startPc - 1 : p.code + p.length - 1;
      lines.push_back({start, end, table[k].line});
    }
    EXPECT_EQ(LinesOf(f), lines);
    for (const LineRecord* l : SYM_Indexes().line.entries) {
      if (l->start >= f->start && l->start <= f->end) {
        // Each line record must also lead to the source file, or a line number could not be shown
        // in any text.
        EXPECT_EQ(l->source, m->primarySource);
      }
    }
    std::vector<Local> locals;
    for (const JavaLocalEntry& e : o.methods[j].locals) {
      std::size_t at = 0;
      std::string shown;
      // Called for the shown name only; the signature bytes it returns are not needed for a local.
      CldcItem(e.descriptor, at, keys, shown);
      locals.push_back({e.name, e.slot * 4u, p.code + e.startPc, p.code + e.startPc + e.length - 1u, shown});
    }
    EXPECT_EQ(LocalsOf(f), locals);
  }
}

// A failed read of target memory ends the load with the target's error;
// what was read before stays.
TEST_F(JavaClassLoadTest, FailedTargetReadEndsTheLoad) {
  CldcTables vm(image_);
  vm.Class("", "Main", 0x100, 0, {}, {{"run", Signature({0, 'V'}), 0x7000, 0x30, 0}});
  // Main has key 0x100 in bucket 0 and Point 0x101 in bucket 1. The test needs Main to be read
  // first, so that there is something to keep when Point fails.
  const std::uint32_t point = vm.Class("pkg", "Point", 0x101, 1, {{"x", 'I', 0, 0}}, {});
  // The field table moves to memory that may not be read, far from the rest.
  constexpr std::uint32_t kDenied = 0x40000;
  // Reads the pointer to the field table back from the image, low byte first, as Long wrote it.
  // The table is then copied and the pointer turned to the other place.
  const std::uint32_t fieldTable = image_.Bytes(point + 32, 1)[0] | image_.Bytes(point + 33, 1)[0] << 8 |
                                   image_.Bytes(point + 34, 1)[0] << 16 | image_.Bytes(point + 35, 1)[0] << 24;
  const std::vector<std::uint8_t> table(image_.Bytes(fieldTable, 4 + 16));
  image_.Long(point + 32, kDenied);
  image_.Flush();
  // Flush writes the image alone, which ends at 0x2FFFF, so the table at 0x40000 needs a write of
  // its own: a count and one field, 4 + 16 bytes. Access is denied only afterwards.
  ASSERT_EQ(SIMUL_WriteBlock(table.data(), 0, kDenied, static_cast<std::uint32_t>(table.size()), 1), 1);
  ASSERT_EQ(Run(vm.Config()), "");
  ASSERT_EQ(Run("MAP.DenyAccess" + D(kDenied) + "++0xFFF"), "");
  EXPECT_EQ(Run("Java.LOAD"), "#emu_errnotallowed");
  // The failed load must not leave its program current; the records already made are reached
  // through the indexes all the same.
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  EXPECT_NE(Function("Main.run()"), nullptr);
  // The class whose field table could not be read has its module only.
  ASSERT_NE(Module("pkg.Point"), nullptr);
  EXPECT_EQ(Type("pkg.Point"), nullptr);
  // Readable again (the host's copy of target memory dropped as when the
  // target has run), the classes load whole.
  ASSERT_EQ(Run("MAP.NoDenyAccess" + D(kDenied) + "++0xFFF"), "");
  LITECACHE_Flush();
  ASSERT_EQ(Run("Java.RELOAD"), "");
  ASSERT_NE(Type("pkg.Point"), nullptr);
  // The two header members and the field x: the table was read to its end this time.
  EXPECT_EQ(Type("pkg.Point")->count, 3u);
}

// Java.LOADCLASS without an address reads the class of the current VM
// register CB (KAFFE: the word at MB + 32).
TEST_F(JavaClassLoadTest, LoadClassTakesTheCurrentClassRegister) {
  KaffeTables vm(image_);
  const std::uint32_t current = vm.Class(0, 4, "kaffe/Current", "", 8, {}, {}, {""});
  vm.Class(1, 4, "kaffe/Other", "", 8, {}, {}, {""});
  // 36 bytes, so that the word at +32 is the last one. Like the classes it has to be in the image
  // before Flush.
  const std::uint32_t mb = image_.Alloc(36);
  image_.Long(mb + 32, current);
  image_.Flush();
  ASSERT_EQ(Run(vm.Config()), "");
  ASSERT_EQ(Run("Java.MAP.VM P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.IP REGISTER R4 P:0x1000--0x1FFF"), "");
  ASSERT_EQ(Run("Java.MAP.MB REGISTER R8 P:0x1000--0x1FFF"), "");
  // PC lies within 0x1000-0x1FFF, the range that the mappings above name for the virtual machine
  // and for its registers R4 and R8. Outside it these registers would not stand for the Java
  // state.
  ASSERT_EQ(Run("Register.Set PC 0x1100"), "");
  ASSERT_EQ(Run("Register.Set R4 0x8010"), "");
  // Cuts the blank and "D:" from the formatted address, since a register takes a plain number: "
  // D:0x20000" becomes "0x20000".
  ASSERT_EQ(Run("Register.Set R8 " + D(mb).substr(3)), "");
  ASSERT_EQ(Run("Java.ON"), "");
  ASSERT_EQ(Run("Java.LOADCLASS"), "");
  EXPECT_NE(Module("kaffe.Current"), nullptr);
  // The second class is in the hash table as well, so its absence shows that one class was read
  // and the table was not walked.
  EXPECT_EQ(Module("kaffe.Other"), nullptr);
  ASSERT_EQ(Run("Java.OFF"), "");
}

}  // namespace
