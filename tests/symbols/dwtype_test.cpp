// Type construction from hand-built ".debug_info" entries read by the
// DWARF reader: one unit per case, the records checked in the entry table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/host/trap.h"
#include "symbols/dwarf.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "tests/support/load_fixture.h"

namespace {

// Tags, attributes and forms used below.
enum : std::uint32_t {
  kArray = 0x01, kClass = 0x02, kEnumeration = 0x04, kMember = 0x0d, kPointer = 0x0f, kUnit = 0x11,
  kStructure = 0x13, kTypedef = 0x16, kUnion = 0x17, kInheritance = 0x1c, kPtrToMember = 0x1f,
  kSubrange = 0x21, kBase = 0x24, kConst = 0x26, kEnumerator = 0x28, kTemplateType = 0x2f,
  kNamespace = 0x39, kSubroutine = 0x15, kVariable = 0x34, kSubprogram = 0x2e,
};
// Attributes are written as ULEB numbers, so aLinkageName takes two bytes in the abbreviation and
// the others one.
enum : std::uint32_t {
  aName = 0x03, aByteSize = 0x0b, aBitOffset = 0x0c, aBitSize = 0x0d, aLanguage = 0x13, aConstValue = 0x1c,
  aContainingType = 0x1d, aLowerBound = 0x22, aUpperBound = 0x2f, aCount = 0x37, aMemberLocation = 0x38,
  aEncoding = 0x3e, aType = 0x49, aDeclaration = 0x3c, aExternal = 0x3f, aLinkageName = 0x2007,
  aSpecification = 0x47, aVirtuality = 0x4c,
};
// The form decides which writer call must supply the value: Str for fString, Ref for fRef4,
// MemberOffset for fBlock1, U8 for fData1 and fFlag, U32 for fData4, Sleb for fSdata. DwarfWriter
// does not check this, and a wrong call shifts all bytes behind it.
enum : std::uint8_t {
  fBlock1 = 0x0a, fData1 = 0x0b, fData2 = 0x05, fData4 = 0x06, fString = 0x08, fFlag = 0x0c, fSdata = 0x0d,
  fUdata = 0x0f, fRef4 = 0x13,
};

using Spec = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

// A ".debug_info" unit and its ".debug_abbrev", written entry by entry.
class DwarfWriter {
 public:
  // Writes the unit header of 11 bytes: length, version 3, abbreviation offset 0 and address size
  // 4. The first entry therefore has offset 11.
  explicit DwarfWriter(bool bigEndian = false) : big_(bigEndian) {
    U32(0);  // unit length, set by Finish
    U16(3);
    U32(0);
    info_.push_back(4);
  }
  // Declares an abbreviation; codes are given out in order.
  std::uint32_t Abbrev(std::uint32_t tag, bool children, const Spec& spec) {
    // Codes start at 1, because a 0 among the entries is what End writes to close a list of
    // children.
    const auto code = ++codes_;
    Uleb(abbrev_, code);
    Uleb(abbrev_, tag);
    abbrev_.push_back(children ? 1 : 0);
    for (const auto& [attribute, form] : spec) {
      Uleb(abbrev_, attribute);
      Uleb(abbrev_, form);
    }
    abbrev_.push_back(0);
    abbrev_.push_back(0);
    return code;
  }
  // Starts an entry; its offset is its entry index.
  std::uint32_t Entry(std::uint32_t code) {
    // Taken before the code is written, so it is the place a ref4 has to name. The only unit
    // starts at 0, which makes offsets in the unit and in the section the same. The caller then
    // writes the values in the order of the abbreviation.
    const auto offset = static_cast<std::uint32_t>(info_.size());
    Uleb(info_, code);
    return offset;
  }
  // Closes the children of the innermost open entry. Each entry whose abbreviation has the
  // children flag needs one, even with no child in it; an entry without the flag must not get one.
  void End() { info_.push_back(0); }
  void U8(std::uint8_t v) { info_.push_back(v); }
  void U16(std::uint16_t v) { Put(v, 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void Str(const std::string& s) {
    info_.insert(info_.end(), s.begin(), s.end());
    info_.push_back(0);
  }
  void Sleb(std::int32_t v) {
    for (bool more = true; more;) {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      more = !((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40)));
      info_.push_back(static_cast<std::uint8_t>(b | (more ? 0x80 : 0)));
    }
  }
  void Udata(std::uint32_t v) { Uleb(info_, v); }
  // A ref4 to an entry; a reference to a later entry is patched.
  std::size_t Ref(std::uint32_t offset = 0) {
    // This is the position of the four bytes, not of the entry; Patch takes it once the offset of
    // the target is known.
    const std::size_t at = info_.size();
    U32(offset);
    return at;
  }
  // DW_OP_plus_uconst offset as a member location block.
  void MemberOffset(std::uint32_t offset) {
    // Built apart because the length byte comes first: offset 8 gives 2, 0x23, 8. A 32-bit offset
    // needs at most five bytes, so the length fits in one.
    std::vector<std::uint8_t> block = {0x23};
    Uleb(block, offset);
    info_.push_back(static_cast<std::uint8_t>(block.size()));
    info_.insert(info_.end(), block.begin(), block.end());
  }
  // Ends the abbreviation table and fills in the unit length, which does not count its own four
  // bytes. It must run once, behind the last entry; anything added later would lie outside the
  // unit.
  void Finish() {
    abbrev_.push_back(0);
    const auto length = static_cast<std::uint32_t>(info_.size() - 4);
    for (int i = 0; i < 4; ++i)
      info_[static_cast<std::size_t>(big_ ? 3 - i : i)] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  const std::vector<std::uint8_t>& Info() const { return info_; }
  const std::vector<std::uint8_t>& AbbrevBytes() const { return abbrev_; }
  bool BigEndian() const { return big_; }

  // Overwrites four bytes in the unit's byte order. The size stays the same, so offsets given out
  // before remain right.
  void Patch(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      info_[at + static_cast<std::size_t>(big_ ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }

 private:
  static void Uleb(std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      out.push_back(static_cast<std::uint8_t>(b | (v ? 0x80 : 0)));
    } while (v);
  }
  // Only the shift depends on the byte order: 3 in two bytes comes out as 0 3 in big-endian and as
  // 3 0 in little-endian.
  void Put(std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (big_ ? bytes - 1 - i : i);
      info_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  bool big_;
  std::uint32_t codes_ = 0;
  std::vector<std::uint8_t> info_;
  std::vector<std::uint8_t> abbrev_;
};

// Language codes of DW_AT_language.
constexpr std::uint8_t kLangC = 0x01;
// The language decides how tags are named: C gives "struct S" and "enum colour", C++ plain "S" and
// "colour".
constexpr std::uint8_t kLangCpp = 0x04;

// Sends one hand-made unit through the reader. A test calls Begin, adds its entries, calls Read
// and then finds the records by the offsets that Entry returned. Tests with several cases call
// Fresh before each, so that no record of the last case is met again.
class DwTypeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    ELF_ResetLoadSettings();
    SYMLOAD_NewProgram();
  }
  void TearDown() override {
    // Same order as in Fresh: the reader goes first, then the records that its slots point to.
    DWARF_CloseReader();
    ELF_ResetLoadSettings();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // Opens a unit of the language with its abbreviations of the common types:
  // int (signed, 4 bytes) at intOffset.
  void Begin(DwarfWriter& w, std::uint8_t language) {
    // These two abbreviations take the codes 1 and 2. The unit's entry stays open until Read
    // closes it, so whatever a test adds becomes its child.
    unitCode_ = w.Abbrev(kUnit, true, {{aName, fString}, {aLanguage, fData1}});
    baseCode_ = w.Abbrev(kBase, false, {{aName, fString}, {aByteSize, fData1}, {aEncoding, fData1}});
    w.Entry(unitCode_);
    w.Str("t.c");
    w.U8(language);
    // The header takes 11 bytes and the unit's entry 6, so int is at offset 17.
    intOffset_ = w.Entry(baseCode_);
    w.Str("int");
    w.U8(4);
    w.U8(5);
  }
  // Closes the unit and reads it; the message of an error, "" when read.
  std::string Read(DwarfWriter& w) {
    // The writer is finished here, so each DwarfWriter can be read only once.
    w.End();  // the unit's children
    w.Finish();
    // The sections get bare pointers. The bytes are therefore kept in members, which outlive the
    // writer of the test and stay until the next Read.
    info_ = w.Info();
    abbrev_ = w.AbbrevBytes();
    DwarfSections s;
    s.info = {info_.data(), static_cast<std::uint32_t>(info_.size()), true};
    s.abbrev = {abbrev_.data(), static_cast<std::uint32_t>(abbrev_.size()), true};
    s.bigEndian = w.BigEndian();
    DWARF_SetSections(s);
    // Cleared so that Warned tells about this read alone.
    LOAD_CurrentJob().withWarnings = false;
    try {
      DWARF_ResetReader(static_cast<std::uint32_t>(info_.size()));
      DWARF_StartInfo();
      std::vector<std::uint8_t> work(180480);
      while (DWARF_ReadInfoUnits(work.data(), static_cast<std::uint32_t>(work.size())) != 0) {
      }
    } catch (const TrapJump&) {
      // A trap without a message must not look like success, for which the empty string stands.
      return Message().empty() ? "trapped" : Message();
    }
    return "";
  }
  // A new program for the next case (the reader's tables go with the old one).
  static void Fresh() {
    DWARF_CloseReader();
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
  }
  // Two offsets can lead to the same record, as with a C++ typedef that repeats the name of its
  // structure.
  static TypeRecord* At(std::uint32_t offset) { return DWARF_EntrySlot(offset); }
  // Names are taken by their length. A null record becomes text, so that a failed comparison
  // prints it.
  static std::string Name(const TypeRecord* t) { return t ? std::string(t->name, t->nameLength) : "(null)"; }
  static std::string Name(const TypeMember& m) { return std::string(m.name, m.nameLength); }
  static bool Warned() { return LOAD_CurrentJob().withWarnings; }

  std::uint32_t unitCode_ = 0;
  std::uint32_t baseCode_ = 0;
  std::uint32_t intOffset_ = 0;
  std::vector<std::uint8_t> info_;
  std::vector<std::uint8_t> abbrev_;
};

// A predefined type is taken only when all three agree: "long" of 4 bytes is found, but "long int"
// of the same size and encoding gets a record of its own. Without a name, encoding and size
// decide, so two unsigned bytes become "unsigned short". An unnamed signed type of 16 bytes is
// called "int" and is still not predefined.
TEST_F(DwTypeTest, BaseTypesTakePredefinedTypesOnlyByEncodingSizeAndName) {
  struct Case {
    const char* name;  // "" unnamed
    std::uint8_t size;
    std::uint8_t encoding;
    const char* result;
    std::uint8_t kind;
    bool predefined;
  } const cases[] = {
      {"int", 4, 5, "int", 2, true},
      {"", 4, 5, "int", 2, true},
      {"long int", 4, 5, "long int", 2, false},
      {"long", 4, 5, "long", 2, true},
      {"char", 1, 6, "char", 2, true},
      {"unsigned char", 1, 8, "unsigned char", 3, true},
      {"short unsigned int", 2, 7, "short unsigned int", 3, false},
      {"", 2, 7, "unsigned short", 3, true},
      {"long long int", 8, 5, "long long int", 2, false},
      {"", 8, 7, "unsigned long long", 3, true},
      {"float", 4, 4, "float", 8, true},
      {"double", 8, 4, "double", 8, true},
      {"long double", 12, 4, "long double", 8, false},
      {"_Bool", 1, 2, "_Bool", 19, false},
      {"", 0, 2, "bool", 19, true},
      {"", 8, 3, "undef", 0, false},
      {"", 0, 0, "void", 13, true},
      {"", 16, 5, "int", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.size) + "/" + std::to_string(c.encoding));
    Fresh();
    DwarfWriter w;
    Begin(w, kLangC);
    const std::uint32_t named = w.Abbrev(kBase, false, {{aName, fString}, {aByteSize, fData1}, {aEncoding, fData1}});
    const std::uint32_t unnamed = w.Abbrev(kBase, false, {{aByteSize, fData1}, {aEncoding, fData1}});
    // A case without a name uses the abbreviation without aName; an empty string in the named form
    // would test something else.
    const std::uint32_t at = w.Entry(*c.name ? named : unnamed);
    if (*c.name) w.Str(c.name);
    w.U8(c.size);
    w.U8(c.encoding);
    ASSERT_EQ(Read(w), "");
    const TypeRecord* t = At(at);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Name(t), c.result);
    EXPECT_EQ(t->kind, c.kind);
    // The name does not tell the two apart, since a record made for the entry can also be called
    // "int"; the flag does.
    EXPECT_EQ((t->flags & kTypeFlagBasic) != 0, c.predefined);
    if (c.encoding == 2 && c.size == 0) {
      EXPECT_EQ(t->size, 1u);
    }
    // The count is 1 for 4 bytes and 2 for the larger sizes, so a type of 12 bytes has 2 and not
    // 3.
    if (c.kind == 8) {
      EXPECT_EQ(t->count, c.size == 4 ? 1u : 2u);
    }
  }
}

TEST_F(DwTypeTest, TypedefOfAStructureOfTheSameNameDependsOnTheLanguage) {
  for (const std::uint8_t language : {kLangC, kLangCpp}) {
    SCOPED_TRACE(language);
    Fresh();
    DwarfWriter w;
    Begin(w, language);
    const std::uint32_t structure = w.Abbrev(kStructure, true, {{aName, fString}, {aByteSize, fData1}});
    const std::uint32_t member =
        w.Abbrev(kMember, false, {{aName, fString}, {aType, fRef4}, {aMemberLocation, fBlock1}});
    const std::uint32_t typedefCode = w.Abbrev(kTypedef, false, {{aName, fString}, {aType, fRef4}});
    const std::uint32_t s = w.Entry(structure);
    w.Str("S");
    w.U8(4);
    w.Entry(member);
    w.Str("a");
    w.Ref(intOffset_);
    w.MemberOffset(0);
    w.End();
    const std::uint32_t t = w.Entry(typedefCode);
    w.Str("S");
    w.Ref(s);
    ASSERT_EQ(Read(w), "");
    // In C++ a tag is already a type name, so the typedef adds nothing and its slot holds the
    // structure itself. In C, tags have a name space of their own: the structure is "struct S",
    // and "S" is a record of kind 12 that refers to it.
    if (language == kLangCpp) {
      EXPECT_EQ(At(t), At(s));
      EXPECT_EQ(Name(At(s)), "S");
    } else {
      EXPECT_EQ(Name(At(s)), "struct S");
      EXPECT_EQ(At(t)->kind, 12);
      EXPECT_EQ(Name(At(t)), "S");
      EXPECT_EQ(At(t)->first, At(s));
    }
  }
}

TEST_F(DwTypeTest, ArraysBuildOneDimensionRecordPerSubrange) {
  struct Case {
    std::vector<std::pair<int, std::uint32_t>> children;  // 0 upper bound, 1 count, 2 not a subrange
    std::uint8_t byteSize;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bounds;
    std::uint32_t size;
    bool warned;
  };
  // One subrange more than a type can keep: twelve dimensions are built, the thirteenth is left
  // out with a warning, and the twelfth leads straight to int.
  std::vector<std::pair<int, std::uint32_t>> thirteen(13, {0, 1});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> twelve(12, {0, 1});
  // A count of 5 becomes the bounds 0 and 4. An array without a subrange still gets one dimension
  // with upper bound 0xFFFFFFFF, whether it has a byte size or just a child of another tag. The
  // size comes from the attribute alone, so int a[2][3] has 0 here.
  const Case cases[] = {
      {{{0, 1}, {0, 2}}, 0, {{0, 1}, {0, 2}}, 0, false},  // int a[2][3]
      {{{1, 5}}, 0, {{0, 4}}, 0, false},
      {{}, 40, {{0, 0xFFFFFFFFu}}, 40, false},
      {{{2, 0}}, 0, {{0, 0xFFFFFFFFu}}, 0, false},
      {thirteen, 0, twelve, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children.size());
    Fresh();
    DwarfWriter w;
    Begin(w, kLangC);
    const std::uint32_t withChildren = w.Abbrev(kArray, true, {{aType, fRef4}});
    const std::uint32_t sized = w.Abbrev(kArray, false, {{aType, fRef4}, {aByteSize, fData1}});
    const std::uint32_t upper = w.Abbrev(kSubrange, false, {{aType, fRef4}, {aUpperBound, fData1}});
    const std::uint32_t count = w.Abbrev(kSubrange, false, {{aCount, fData1}});
    const std::uint32_t other = w.Abbrev(kConst, false, {{aType, fRef4}});
    // The sized form has no children flag, so only the other branch may write an End.
    const std::uint32_t a = w.Entry(c.children.empty() ? sized : withChildren);
    w.Ref(intOffset_);
    if (c.children.empty()) {
      w.U8(c.byteSize);
    } else {
      for (const auto& [kind, value] : c.children) {
        w.Entry(kind == 0 ? upper : kind == 1 ? count : other);
        // The conditions follow the abbreviations: a count has no type, and the entry that is not
        // a subrange has no number.
        if (kind != 1) w.Ref(intOffset_);
        if (kind != 2) w.U8(static_cast<std::uint8_t>(value));
      }
      w.End();
    }
    ASSERT_EQ(Read(w), "");
    const TypeRecord* t = At(a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 4);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(t->size, c.size);
    // Follows the chain from the outermost dimension inwards. Each one is a record of kind 4 whose
    // first holds the bounds and the element, and after the last step t must be int. The records
    // between have no name.
    for (std::size_t i = 0; i < c.bounds.size(); ++i) {
      ASSERT_EQ(t->kind, 4) << i;
      const auto* d = static_cast<const TypeDimension*>(t->first);
      EXPECT_EQ(d->lower, c.bounds[i].first) << i;
      EXPECT_EQ(d->upper, c.bounds[i].second) << i;
      t = d->element;
      if (i + 1 < c.bounds.size()) {
        EXPECT_EQ(t->nameLength, 0u);
      }
    }
    EXPECT_EQ(Name(t), "int");
    EXPECT_EQ(Warned(), c.warned);
  }
}

// A value wider than the enumeration makes it signed if it is the sign extension of a value of
// that size. For 1 byte 0xFFFFFFFF is -1, but 0x1FF is no such value and stays unsigned; for 2
// bytes 0xFFFF8000 is -32768. With 4 bytes 0xFFFFFFFF just fills the size and stays unsigned. The
// form fSdata makes even the value 1 signed.
TEST_F(DwTypeTest, EnumerationsStayUnsignedUnlessAValueOrFormIsSigned) {
  struct Value {
    std::uint8_t form;
    std::uint32_t value;
  };
  struct Case {
    std::uint8_t byteSize;
    std::vector<Value> values;
    bool isUnsigned;
  } const cases[] = {
      {1, {{fData1, 0}, {fData1, 200}}, true},
      {1, {{fData4, 0xFFFFFFFFu}}, false},
      {1, {{fData4, 0x1FFu}}, true},
      {2, {{fData4, 0xFFFF8000u}}, false},
      {4, {{fSdata, 1}}, false},
      {4, {{fData4, 0xFFFFFFFFu}}, true},
  };
  for (const bool c89 : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.byteSize) + " " + std::to_string(c.values.back().value));
      Fresh();
      DwarfWriter w;
      Begin(w, c89 ? kLangC : kLangCpp);
      const std::uint32_t e = w.Abbrev(kEnumeration, true, {{aName, fString}, {aByteSize, fData1}});
      std::vector<std::uint32_t> codes;
      // The form belongs to the abbreviation and not to the entry, so each value gets an
      // abbreviation of its own.
      for (const Value& v : c.values) codes.push_back(w.Abbrev(kEnumerator, false, {{aName, fString}, {aConstValue, v.form}}));
      const std::uint32_t at = w.Entry(e);
      w.Str("colour");
      w.U8(c.byteSize);
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        w.Entry(codes[i]);
        w.Str("E" + std::to_string(i));
        const std::uint32_t v = c.values[i].value;
        // Must write as many bytes as the form announces, or the entries behind would be misread.
        switch (c.values[i].form) {
          case fData1: w.U8(static_cast<std::uint8_t>(v)); break;
          case fData4: w.U32(v); break;
          default: w.Sleb(static_cast<std::int32_t>(v)); break;
        }
      }
      w.End();
      ASSERT_EQ(Read(w), "");
      const TypeRecord* t = At(at);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->kind, 9);
      EXPECT_EQ(Name(t), c89 ? "enum colour" : "colour");
      EXPECT_EQ(t->size, c.byteSize);
      // The field is shared: the low 24 bits hold the number of enumerators, and 0x2000000 says
      // that the type is unsigned.
      EXPECT_EQ(t->count & 0xFFFFFF, c.values.size());
      EXPECT_EQ((t->count & 0x2000000u) != 0, c.isUnsigned);
      const auto* list = static_cast<const TypeEnumerator*>(t->first);
      // Values are kept as written and not cut to the byte size: 0x1FF survives in an enumeration
      // of 1 byte.
      EXPECT_EQ(list[c.values.size() - 1].value, c.values.back().value);
      EXPECT_EQ(std::string(list[0].name, list[0].nameLength), "E0");
    }
  }
}

TEST_F(DwTypeTest, BitFieldPositionsFollowTheByteOrder) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    Fresh();
    DwarfWriter w(big);
    Begin(w, kLangC);
    const std::uint32_t structure = w.Abbrev(kStructure, true, {{aName, fString}, {aByteSize, fData1}});
    const std::uint32_t field = w.Abbrev(kMember, false,
                                         {{aName, fString}, {aType, fRef4}, {aByteSize, fData1}, {aBitSize, fData1},
                                          {aBitOffset, fData1}, {aMemberLocation, fBlock1}});
    const std::uint32_t s = w.Entry(structure);
    w.Str("B");
    w.U8(12);
    w.Entry(field);
    w.Str("f");
    w.Ref(intOffset_);
    w.U8(4);
    w.U8(3);
    w.U8(5);
    w.MemberOffset(8);
    w.End();
    ASSERT_EQ(Read(w), "");
    const TypeRecord* t = At(s);
    ASSERT_EQ(t->count, 1u);
    const auto* m = static_cast<const TypeMember*>(t->first);
    // The attribute counts from the top bit of the 4-byte unit at byte 8. Big-endian keeps that
    // direction: 8 * 8 + 5 = 69. Little-endian counts from the low end, where the field starts at
    // 32 - 5 - 3 = 24, so the position is 64 + 24 = 88 and the size is stored as negative.
    EXPECT_EQ(m->bitPosition, big ? 69u : 88u);
    EXPECT_EQ(m->bitSize, big ? 3 : -3);
  }
}

TEST_F(DwTypeTest, ClassesPutBaseClassesFirstAndFindTheirVirtualTablePointer) {
  DwarfWriter w;
  Begin(w, kLangCpp);
  const std::uint32_t klass = w.Abbrev(kClass, true, {{aName, fString}, {aByteSize, fData1}});
  const std::uint32_t member = w.Abbrev(kMember, false, {{aName, fString}, {aType, fRef4}, {aMemberLocation, fBlock1}});
  const std::uint32_t inherit = w.Abbrev(kInheritance, false, {{aType, fRef4}, {aMemberLocation, fBlock1}});
  const std::uint32_t base = w.Entry(klass);
  w.Str("Base");
  w.U8(4);
  w.Entry(member);
  w.Str("b");
  w.Ref(intOffset_);
  w.MemberOffset(0);
  w.End();
  const std::uint32_t shape = w.Entry(klass);
  w.Str("Shape");
  w.U8(12);
  w.Entry(member);
  // Only the name marks this member as the virtual table pointer: its abbreviation and its type
  // int are the same as those of x.
  w.Str("_vptr.Shape");
  w.Ref(intOffset_);
  w.MemberOffset(4);
  w.Entry(inherit);  // after the member, moved to the front
  w.Ref(base);
  w.MemberOffset(0);
  w.Entry(member);
  w.Str("x");
  w.Ref(intOffset_);
  w.MemberOffset(8);
  w.End();
  ASSERT_EQ(Read(w), "");
  const TypeRecord* t = At(shape);
  ASSERT_EQ(t->count, 3u);
  EXPECT_EQ(t->flags & (kTypeFlagClassHeader | kTypeFlagComplete), kTypeFlagClassHeader | kTypeFlagComplete);
  const auto* m = static_cast<const TypeMember*>(t->first);
  // The header is reached through the member list and not through the type record;
  // kTypeFlagClassHeader, checked above, says that there is one.
  const ClassHeader* h = SYM_ClassHeaderOf(t->first);
  EXPECT_EQ(h->baseCount, 1);
  EXPECT_EQ(h->methodCount, 0);
  // The index counts in the finished list. The pointer was written first, but the base class moved
  // in front of it.
  EXPECT_EQ(h->vptrIndex, 1);
  EXPECT_EQ(m[0].type, At(base));
  EXPECT_EQ(m[0].access, 2);  // private by default
  EXPECT_EQ(Name(m[1]), "_vptr.Shape");
  EXPECT_EQ(m[1].access & 0x10, 0x10);
  EXPECT_EQ(m[1].bitPosition, 32u);
  EXPECT_EQ(Name(m[2]), "x");
  EXPECT_EQ(m[2].access & 0x10, 0);
}

TEST_F(DwTypeTest, AReferenceBeforeTheDefinitionIsCompletedInPlace) {
  DwarfWriter w;
  Begin(w, kLangC);
  const std::uint32_t pointer = w.Abbrev(kPointer, false, {{aByteSize, fData1}, {aType, fRef4}});
  const std::uint32_t structure = w.Abbrev(kStructure, true, {{aName, fString}, {aByteSize, fData1}});
  const std::uint32_t member = w.Abbrev(kMember, false, {{aName, fString}, {aType, fRef4}, {aMemberLocation, fBlock1}});
  const std::uint32_t p = w.Entry(pointer);
  w.U8(4);
  // The structure has no offset yet, so the reference is written as 0 and patched once Entry has
  // returned the offset.
  const std::size_t forward = w.Ref();
  const std::uint32_t s = w.Entry(structure);
  w.Patch(forward, s);
  w.Str("node");
  w.U8(8);
  w.Entry(member);
  w.Str("next");
  w.Ref(p);
  w.MemberOffset(0);
  w.Entry(member);
  w.Str("value");
  w.Ref(intOffset_);
  w.MemberOffset(4);
  w.End();
  ASSERT_EQ(Read(w), "");
  const TypeRecord* ptr = At(p);
  ASSERT_EQ(ptr->kind, 1);
  // The pointer was read before its target. It agrees with the slot of the finished structure only
  // if the record made for the reference was filled in and not replaced; otherwise it would still
  // lead to an empty one.
  EXPECT_EQ(ptr->first, At(s));
  EXPECT_EQ(At(s)->kind, 6);
  EXPECT_EQ(Name(At(s)), "struct node");
  EXPECT_EQ(At(s)->size, 8u);
  // Closes the ring: the member of the structure has the very pointer record that refers to the
  // structure.
  EXPECT_EQ(static_cast<const TypeMember*>(At(s)->first)[0].type, ptr);
}

TEST_F(DwTypeTest, TemplateParametersExtendTheStructureNameWithinItsBuffer) {
  struct Case {
    std::string name;
    std::vector<std::string> parameters;  // "" unnamed (its type's name is used)
    std::string result;
  };
  const std::string longName(4000, 'L');
  // The long name is cut: 4000 characters, "<" and 100 more make 4101, of which 4080 stay. That
  // leaves 79 of the P and no closing ">". A name that already has its argument list is not
  // extended, or it would become "Box<int><T>".
  const Case cases[] = {
      {"Box", {"T"}, "Box<T>"},
      {"Pair", {"A", ""}, "Pair<A,int>"},
      {"Box<int>", {"T"}, "Box<int>"},  // the compiler's own argument list
      {longName, {std::string(100, 'P')}, (longName + "<" + std::string(100, 'P')).substr(0, 4080)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.size());
    Fresh();
    DwarfWriter w;
    Begin(w, kLangCpp);
    const std::uint32_t structure = w.Abbrev(kStructure, true, {{aName, fString}, {aByteSize, fData1}});
    const std::uint32_t named = w.Abbrev(kTemplateType, false, {{aName, fString}, {aType, fRef4}});
    const std::uint32_t unnamed = w.Abbrev(kTemplateType, false, {{aType, fRef4}});
    const std::uint32_t s = w.Entry(structure);
    w.Str(c.name);
    w.U8(4);
    for (const std::string& p : c.parameters) {
      w.Entry(p.empty() ? unnamed : named);
      if (!p.empty()) w.Str(p);
      w.Ref(intOffset_);
    }
    w.End();
    ASSERT_EQ(Read(w), "");
    EXPECT_EQ(Name(At(s)), c.result);
  }
}

TEST_F(DwTypeTest, QualifiersPointersToMembersAndNamespaces) {
  DwarfWriter w;
  Begin(w, kLangCpp);
  const std::uint32_t qualifier = w.Abbrev(kConst, false, {{aType, fRef4}});
  const std::uint32_t ptm = w.Abbrev(kPtrToMember, false, {{aType, fRef4}, {aContainingType, fRef4}});
  const std::uint32_t subroutine = w.Abbrev(kSubroutine, false, {{aType, fRef4}});
  const std::uint32_t ns = w.Abbrev(kNamespace, true, {{aName, fString}});
  const std::uint32_t structure = w.Abbrev(kStructure, false, {{aName, fString}, {aDeclaration, fFlag}});
  const std::uint32_t c = w.Entry(qualifier);
  w.Ref(intOffset_);
  const std::uint32_t f = w.Entry(subroutine);
  w.Ref(intOffset_);
  const std::uint32_t outer = w.Entry(ns);
  w.Str("outer");
  const std::uint32_t inner = w.Entry(ns);
  w.Str("inner");
  const std::uint32_t s = w.Entry(structure);
  w.Str("S");
  w.U8(1);
  // Closes inner, then outer, so the pointers to members below lie outside both namespaces.
  w.End();
  w.End();
  const std::uint32_t data = w.Entry(ptm);
  w.Ref(intOffset_);
  w.Ref(s);
  const std::uint32_t method = w.Entry(ptm);
  w.Ref(f);
  w.Ref(s);
  ASSERT_EQ(Read(w), "");
  // A qualifier becomes a record of kind 12, like a typedef, but without a name.
  EXPECT_EQ(At(c)->kind, 12);
  EXPECT_EQ(At(c)->first, At(intOffset_));
  EXPECT_EQ(At(c)->nameLength, 0u);
  EXPECT_EQ(At(f)->kind, 11);
  EXPECT_EQ(Name(At(outer)), "outer");
  EXPECT_EQ(At(outer)->kind, 10);
  EXPECT_EQ(Name(At(inner)), "outer::inner");
  EXPECT_EQ(Name(At(s)), "outer::inner::S");
  EXPECT_EQ(At(s)->size, 0u);
  // The type pointed at decides the kind: int gives 25, for data, and the subroutine gives 26, for
  // a method.
  EXPECT_EQ(At(data)->kind, 25);
  EXPECT_EQ(At(data)->containingClass, At(s));
  EXPECT_EQ(At(method)->kind, 26);
  // The code pointer and the this-adjustment (layout 2).
  EXPECT_EQ(At(method)->size, 8u);
  // The layout number starts at bit 3, so layout 2 is stored as 16.
  EXPECT_EQ(At(method)->flags, 2 << 3);
  // A namespace puts its name into a shared prefix while its children are read and must take it
  // off at its end. Anything left over would stand in front of later names.
  EXPECT_EQ(DWARF_NamespacePrefixLength(), 0u);
}

TEST_F(DwTypeTest, StaticMembersReachTheirGlobalSymbols) {
  struct Case {
    bool itanium;
    const char* label;  // the program's symbol of the member
  } const cases[] = {{true, "_ZN3geo3Box5countE"}, {false, "count__3Box"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // Set after Fresh and before the unit is read, because it decides how the reader spells the
    // symbol it looks for.
    ELF_Settings().gcc3 = c.itanium;
    SymbolRecord label;
    label.start = 0x1000;
    label.end = 0x1003;
    label.kind = kSymKindLabel;
    label.flags = 0x41;
    // Must be in the program before Read, as the member is matched with it during reading.
    SymbolRecord* symbol = SYMLOAD_AddGlobal(label, c.label, static_cast<std::uint32_t>(std::strlen(c.label)));
    DwarfWriter w;
    Begin(w, kLangCpp);
    const std::uint32_t ns = w.Abbrev(kNamespace, true, {{aName, fString}});
    const std::uint32_t structure = w.Abbrev(kStructure, true, {{aName, fString}, {aByteSize, fData1}});
    const std::uint32_t data = w.Abbrev(kMember, false, {{aName, fString}, {aType, fRef4}, {aMemberLocation, fBlock1}});
    const std::uint32_t declared = w.Abbrev(
        kMember, false, {{aName, fString}, {aType, fRef4}, {aExternal, fFlag}, {aDeclaration, fFlag}});
    const std::uint32_t variable = w.Abbrev(kVariable, false, {{aName, fString}, {aType, fRef4}, {aDeclaration, fFlag}});
    // The first label spells out geo, Box and count, each behind its length, so the unit needs the
    // namespace. The second names only the class, and the namespace is left out, as is its End
    // below.
    if (c.itanium) {
      w.Entry(ns);
      w.Str("geo");
    }
    const std::uint32_t s = w.Entry(structure);
    w.Str("Box");
    w.U8(4);
    w.Entry(data);
    w.Str("v");
    w.Ref(intOffset_);
    w.MemberOffset(0);
    const std::uint32_t count = w.Entry(declared);
    w.Str("count");
    w.Ref(intOffset_);
    w.U8(1);
    w.U8(1);
    w.Entry(declared);  // no symbol of this name: no member
    w.Str("missing");
    w.Ref(intOffset_);
    w.U8(1);
    w.U8(1);
    w.Entry(variable);  // declared only, in the form of a variable
    w.Str("limit");
    w.Ref(intOffset_);
    w.U8(1);
    w.End();
    if (c.itanium) w.End();
    ASSERT_EQ(Read(w), "");
    const TypeRecord* t = At(s);
    ASSERT_NE(t, nullptr);
    // These are v, count and limit. The member missing is dropped because no symbol fits. The
    // member limit has no symbol either, but in the form of a variable it stays and carries its
    // qualified name.
    ASSERT_EQ(t->count, 3u);
    EXPECT_EQ(t->flags & kTypeFlagComplete, kTypeFlagComplete);
    const auto* m = static_cast<const TypeMember*>(t->first);
    EXPECT_EQ(Name(m[1]), "count");
    EXPECT_EQ(m[1].access & kMemberStatic, kMemberStatic);
    // The label becomes a variable of the member's type.
    const SymbolRecord* v = m[1].staticVariable;
    ASSERT_NE(v, nullptr);
    // The variable is a record of its own that takes over the name and address of the label; the
    // label's record is not reused.
    EXPECT_NE(v, symbol);
    EXPECT_EQ(v->kind, kSymKindVariable);
    EXPECT_EQ(v->start, 0x1000u);
    EXPECT_EQ(std::string(v->name, v->nameLength), c.label);
    EXPECT_EQ(static_cast<const GlobalRecord*>(v)->type, At(intOffset_));
    EXPECT_EQ(At(count)->kind, 31);
    EXPECT_EQ(Name(m[2]), "limit");
    EXPECT_EQ(m[2].access & 0x28, 0x28);
    EXPECT_EQ(std::string(m[2].qualifiedName), c.itanium ? "geo::Box::limit" : "Box::limit");
  }
}

TEST_F(DwTypeTest, StructuresNestedBeyondTheScopeDepthEndTheLoad) {
  for (const int depth : {500, 600}) {
    SCOPED_TRACE(depth);
    Fresh();
    DwarfWriter w;
    Begin(w, kLangC);
    const std::uint32_t structure = w.Abbrev(kStructure, true, {{aByteSize, fData1}});
    // Each structure is a child of the one before, so every level stays open until the End calls
    // behind the loop. Read adds the one for the unit.
    for (int i = 0; i < depth; ++i) {
      w.Entry(structure);
      w.U8(4);
    }
    for (int i = 0; i < depth; ++i) w.End();
    // Only the presence of an error is compared. The bound 511 separates the two depths; it is not
    // itself tried.
    EXPECT_EQ(Read(w).empty(), depth < 511);
  }
}

TEST_F(DwTypeTest, ADefinitionWithASpecificationTurnsItsDeclarationIntoAnAlias) {
  DwarfWriter w;
  Begin(w, kLangCpp);
  const std::uint32_t declaration = w.Abbrev(kStructure, false, {{aName, fString}, {aDeclaration, fFlag}});
  // The definition has no name attribute and leads to its name through the specification.
  const std::uint32_t definition =
      w.Abbrev(kStructure, true, {{aSpecification, fRef4}, {aByteSize, fData1}});
  const std::uint32_t member = w.Abbrev(kMember, false, {{aName, fString}, {aType, fRef4}, {aMemberLocation, fBlock1}});
  const std::uint32_t pointer = w.Abbrev(kPointer, false, {{aByteSize, fData1}, {aType, fRef4}});
  const std::uint32_t d = w.Entry(declaration);
  w.Str("Inner");
  w.U8(1);
  const std::uint32_t p = w.Entry(pointer);
  w.U8(4);
  w.Ref(d);
  const std::uint32_t s = w.Entry(definition);
  w.Ref(d);
  w.U8(4);
  w.Entry(member);
  w.Str("x");
  w.Ref(intOffset_);
  w.MemberOffset(0);
  w.End();
  // A base type cannot be named by a specification.
  const std::uint32_t odd = w.Entry(definition);
  w.Ref(intOffset_);
  w.U8(4);
  w.End();
  ASSERT_EQ(Read(w), "");
  const TypeRecord* alias = At(d);
  // The record of the declaration stays in place and becomes an alias, so that references made
  // earlier, such as the pointer's, reach the members through it without being changed.
  EXPECT_EQ(alias->kind, 12);
  EXPECT_EQ(alias->first, At(s));
  EXPECT_EQ(Name(alias), "Inner");
  EXPECT_EQ(static_cast<const TypeRecord*>(At(p)->first), alias);
  EXPECT_EQ(At(s)->kind, 6);
  EXPECT_EQ(At(s)->count, 1u);
  EXPECT_EQ(At(intOffset_)->kind, 2);
  EXPECT_NE(At(odd), nullptr);
}

// Every class here has a virtual method. The pointer is added only with compiler 1 and only while
// offset 0 is free: with id at 4, the bytes 0 to 3 are left for it.
TEST_F(DwTypeTest, ClassesWithVirtualMethodsGetAVirtualTablePointerForGhs) {
  struct Case {
    int compiler;      // 0 none, 1 GHS
    bool dataAtZero;   // a data member at offset 0
    bool added;
  } const cases[] = {{1, false, true}, {1, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.compiler) + std::to_string(c.dataAtZero));
    Fresh();
    // Set in every case, 0 included, because Fresh does not reset the settings.
    ELF_Settings().compiler = c.compiler;
    DwarfWriter w;
    Begin(w, kLangCpp);
    const std::uint32_t klass = w.Abbrev(kClass, true, {{aName, fString}, {aByteSize, fData1}});
    const std::uint32_t member = w.Abbrev(kMember, false, {{aName, fString}, {aType, fRef4}, {aMemberLocation, fBlock1}});
    const std::uint32_t method = w.Abbrev(
        kSubprogram, false,
        {{aName, fString}, {aLinkageName, fString}, {aType, fRef4}, {aVirtuality, fData1}, {aDeclaration, fFlag}});
    const std::uint32_t k = w.Entry(klass);
    w.Str("Shape");
    w.U8(8);
    w.Entry(member);
    w.Str("id");
    w.Ref(intOffset_);
    w.MemberOffset(c.dataAtZero ? 0 : 4);
    w.Entry(method);
    w.Str("area");
    w.Str("_ZNK5Shape4areaEv");
    w.Ref(intOffset_);
    w.U8(1);
    w.U8(1);
    w.End();
    ASSERT_EQ(Read(w), "");
    const TypeRecord* t = At(k);
    // Asserted and not merely expected, because the header is fetched right after it.
    ASSERT_TRUE(t->flags & kTypeFlagClassHeader);
    const ClassHeader* h = SYM_ClassHeaderOf(t->first);
    ASSERT_EQ(h->methodCount, 1);
    EXPECT_EQ(std::string(h->methods[0].name, h->methods[0].nameLength), "area");
    EXPECT_EQ(h->methods[0].access & 0x04, 0x04);
    ASSERT_EQ(t->count, c.added ? 2u : 1u);
    if (c.added) {
      const auto* m = static_cast<const TypeMember*>(t->first);
      // No entry describes this member; the reader appends it behind id, which gives it index 1.
      EXPECT_EQ(Name(m[1]), "__vptr");
      EXPECT_EQ(m[1].access, 0x10);
      EXPECT_EQ(m[1].type, DWARF_VirtualTablePointerType());
      EXPECT_EQ(h->vptrIndex, 1);
    } else {
      // 0xFFFF stands for no pointer, since 0 would be a valid index.
      EXPECT_EQ(h->vptrIndex, 0xFFFF);
    }
  }
}

}  // namespace
