// The operator tables of the C++ name styles.
#include <algorithm>
#include <cstring>

#include "hll/demangle.h"
#include "hll/demangleint.h"
#include "symbols/symdemangle.h"

namespace {

// cfront/ARM codes, used after "__" in every style; sorted by code.
OperatorEntry g_arm[] = {
    {"aa", "&&", 0},  {"aad", "&=", 0},  {"ad", "&", 0},       {"adv", "/=", 0},  {"aer", "^=", 0},
    {"als", "<<=", 0}, {"amd", "%=", 0}, {"ami", "-=", 0},     {"aml", "*=", 0},  {"amu", "*=", 0},
    {"aor", "|=", 0},  {"apl", "+=", 0}, {"ars", ">>=", 0},    {"as", "=", 0},    {"cl", "()", 0},
    {"cm", ",", 0},    {"cn", "?:", 0},  {"co", "~", 0},       {"dl", " delete", 0}, {"dv", "/", 0},
    {"eq", "==", 0},   {"er", "^", 0},   {"ge", ">=", 0},      {"gt", ">", 0},    {"le", "<=", 0},
    {"ls", "<<", 0},   {"lt", "<", 0},   {"md", "%", 0},       {"mi", "-", 0},    {"ml", "*", 0},
    {"mm", "--", 0},   {"mn", "<?", 0},  {"mx", ">?", 0},      {"ne", "!=", 0},   {"nt", "!", 0},
    {"nw", " new", 0}, {"oo", "||", 0},  {"or", "|", 0},       {"pl", "+", 0},    {"pp", "++", 0},
    {"rf", "->", 0},   {"rm", "->*", 0}, {"rs", ">>", 0},      {"vc", "[]", 0},
};

// GNU version 2 with the "$" joiner: the ARM rows without amu and as.
OperatorEntry g_gnuDollar[] = {
    {"aa", "&&", 0},  {"aad", "&=", 0},  {"ad", "&", 0},       {"adv", "/=", 0},  {"aer", "^=", 0},
    {"als", "<<=", 0}, {"amd", "%=", 0}, {"ami", "-=", 0},     {"aml", "*=", 0},  {"aor", "|=", 0},
    {"apl", "+=", 0},  {"ars", ">>=", 0}, {"cl", "()", 0},     {"cm", ",", 0},    {"cn", "?:", 0},
    {"co", "~", 0},    {"dl", " delete", 0}, {"dv", "/", 0},   {"eq", "==", 0},   {"er", "^", 0},
    {"ge", ">=", 0},   {"gt", ">", 0},   {"le", "<=", 0},      {"ls", "<<", 0},   {"lt", "<", 0},
    {"md", "%", 0},    {"mi", "-", 0},   {"ml", "*", 0},       {"mm", "--", 0},   {"mn", "<?", 0},
    {"mx", ">?", 0},   {"ne", "!=", 0},  {"nt", "!", 0},       {"nw", " new", 0}, {"oo", "||", 0},
    {"or", "|", 0},    {"pl", "+", 0},   {"pp", "++", 0},      {"rf", "->", 0},   {"rm", "->*", 0},
    {"rs", ">>", 0},   {"vc", "[]", 0},
};

// Plain GNU version 2: the ARM rows without aa, aad, ad and amu, and the
// named operators; sorted by code.
OperatorEntry g_gnu[] = {
    {"addr", "&", 0},          {"adv", "/=", 0},          {"aer", "^=", 0},         {"als", "<<=", 0},
    {"alshift", "<<", 0},      {"amd", "%=", 0},          {"ami", "-=", 0},         {"aml", "*=", 0},
    {"aor", "|=", 0},          {"apl", "+=", 0},          {"array", "[]", 0},       {"ars", ">>=", 0},
    {"arshift", ">>", 0},      {"as", "=", 0},            {"bit_and", "&", 0},      {"bit_ior", "|", 0},
    {"bit_not", "~", 0},       {"bit_xor", "^", 0},       {"call", "()", 0},        {"cl", "()", 0},
    {"cm", ",", 0},            {"cn", "?:", 0},           {"co", "~", 0},           {"component", "->", 0},
    {"compound", ",", 0},      {"cond", "?:", 0},         {"convert", "+", 0},      {"delete", " delete", 0},
    {"dl", " delete", 0},      {"dv", "/", 0},            {"eq", "==", 0},          {"er", "^", 0},
    {"ge", ">=", 0},           {"gt", ">", 0},            {"indirect", "*", 0},     {"le", "<=", 0},
    {"ls", "<<", 0},           {"lt", "<", 0},            {"max", ">?", 0},         {"md", "%", 0},
    {"method_call", "->()", 0}, {"mi", "-", 0},           {"min", "<?", 0},         {"minus", "-", 0},
    {"ml", "*", 0},            {"mm", "--", 0},           {"mn", "<?", 0},          {"mult", "*", 0},
    {"mx", ">?", 0},           {"ne", "!=", 0},           {"negate", "-", 0},       {"new", " new", 0},
    {"nop", "", 0},            {"nt", "!", 0},            {"nw", " new", 0},        {"oo", "||", 0},
    {"or", "|", 0},            {"pl", "+", 0},            {"plus", "+", 0},         {"postdecrement", "--", 0},
    {"postincrement", "++", 0}, {"pp", "++", 0},          {"predecrement", "--", 0}, {"rf", "->", 0},
    {"rm", "->*", 0},          {"rs", ">>", 0},           {"trunc_div", "/", 0},    {"trunc_mod", "%", 0},
    {"truth_andif", "&&", 0},  {"truth_not", "!", 0},     {"truth_orif", "||", 0},  {"vc", "[]", 0},
};

// Itanium C++ ABI codes, used for the lookup names only.
OperatorEntry g_itanium[] = {
    {"aN", "&=", 0},  {"aS", "=", 0},  {"aa", "&&", 0}, {"ad", "&", 0},  {"an", "&", 0},
    {"cl", "()", 0},  {"cm", ",", 0},  {"co", "~", 0},  {"dV", "/=", 0}, {"da", " delete[]", 0},
    {"de", "*", 0},   {"dl", " delete", 0}, {"dv", "/", 0}, {"eO", "^=", 0}, {"eo", "^", 0},
    {"eq", "==", 0},  {"ge", ">=", 0}, {"gt", ">", 0},  {"ix", "[]", 0}, {"lS", "<<=", 0},
    {"le", "<=", 0},  {"ls", "<<", 0}, {"lt", "<", 0},  {"mI", "-=", 0}, {"mL", "*=", 0},
    {"mi", "-", 0},   {"ml", "*", 0},  {"mm", "--", 0}, {"na", " new[]", 0}, {"ne", "!=", 0},
    {"ng", "-", 0},   {"nt", "!", 0},  {"nw", " new", 0}, {"oR", "|=", 0}, {"oo", "||", 0},
    {"or", "|", 0},   {"pL", "+=", 0}, {"pl", "+", 0},  {"pm", "->*", 0}, {"pp", "++", 0},
    {"ps", "+", 0},   {"pt", "->", 0}, {"qu", "?", 0},  {"rM", "%=", 0}, {"rS", ">>=", 0},
    {"rm", "%", 0},   {"rs", ">>", 0}, {"sz", " sizeof", 0},
};

std::span<OperatorEntry> Table(OperatorTableId id) {
  switch (id) {
    case OperatorTableId::Arm: return g_arm;
    case OperatorTableId::GnuDollar: return g_gnuDollar;
    case OperatorTableId::Gnu: return g_gnu;
    case OperatorTableId::Itanium: return g_itanium;
  }
  return {};
}

bool g_initialised = false;

}  // namespace

void HLL_InitOperatorTables() {
  if (g_initialised) return;
  for (OperatorTableId id :
       {OperatorTableId::Arm, OperatorTableId::GnuDollar, OperatorTableId::Gnu, OperatorTableId::Itanium})
    for (OperatorEntry& e : Table(id)) e.textLength = static_cast<std::uint8_t>(std::strlen(e.text));
  g_initialised = true;
}

std::span<const OperatorEntry> HLL_OperatorTable(OperatorTableId id) {
  HLL_InitOperatorTables();
  return Table(id);
}

const OperatorEntry* HLL_FindOperatorByCode(OperatorTableId id, std::string_view code) {
  if (code.empty()) return nullptr;
  const std::span<const OperatorEntry> table = HLL_OperatorTable(id);
  // The rows whose code begins with the first character, then the whole code.
  const auto first = [](const OperatorEntry& e, char c) {
    return static_cast<unsigned char>(e.code[0]) < static_cast<unsigned char>(c);
  };
  auto it = std::lower_bound(table.begin(), table.end(), code[0], first);
  for (; it != table.end() && it->code[0] == code[0]; ++it) {
    if (std::strlen(it->code) == code.size() && std::memcmp(it->code, code.data(), code.size()) == 0) return &*it;
  }
  return nullptr;
}

OperatorTableId HLL_OperatorTableOfStyle(std::uint32_t style) {
  if (style & kDemangleItanium) return OperatorTableId::Itanium;
  if (style & kDemangleGnuDollar) return OperatorTableId::GnuDollar;
  if (style & kDemangleGnu) return OperatorTableId::Gnu;
  return OperatorTableId::Arm;
}

const char* HLL_FindOperatorByText(const char* text, int length) {
  if (!text || length < 0) return nullptr;
  const std::uint32_t style = SYM_DemangleSettings().style;
  for (const OperatorEntry& e : HLL_OperatorTable(HLL_OperatorTableOfStyle(style)))
    if (e.textLength == length && std::memcmp(e.text, text, static_cast<std::size_t>(length)) == 0) return e.code;
  return nullptr;
}
