// The choice among overloaded C++ functions for a call, by the types of its
// arguments, as the language ranks implicit conversion sequences: an exact
// match (identity, array-to-pointer, function-to-pointer, an added const),
// a promotion (the small integral types, bool and enums to int, float to
// double), a conversion (the other arithmetic conversions, derived to base,
// pointers to void* and the null pointer constant, anything to bool), a
// reference bound directly to an lvalue or, for a const reference, to a
// converted temporary.  A candidate fits when it has as many parameters as
// the call has arguments (more arguments only for one with "..."); the debug
// information holds no default arguments, so that a candidate never takes
// fewer arguments than it has parameters (when none fits and one takes the
// arguments as its leading parameters, the call has too few arguments
// rather than no candidate).  The best candidate is the one
// whose every argument converts at least as well as for each other one, and
// one better.  Constructors and conversion operators are not called, so a
// class argument fits only its own class and its bases.
//
// The debug information keeps no const qualifiers of types; the constness
// of what a reference or pointer parameter refers to is read from the
// function's demangled signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HllValue;
struct SymbolRecord;
struct TypeRecord;

struct HllParameter {
  const TypeRecord* type = nullptr;  // null: not known (fits anything exactly)
  bool constTarget = false;          // the reference or pointer refers to a const object
  bool rvalueReference = false;      // T&&
};

struct HllArgument {
  const TypeRecord* type = nullptr;
  bool lvalue = false;
  bool nullPointerConstant = false;  // an integer literal 0
  std::uint32_t bitWidth = 0;        // of a bit field (0: none)
};

enum class HllConversionRank : std::uint8_t { Exact, Promotion, Conversion, Ellipsis, None };

// One implicit conversion sequence, with what the ranking of two sequences
// of one rank looks at.
struct HllConversion {
  HllConversionRank rank = HllConversionRank::None;
  bool qualified = false;       // exact only through an added const
  bool toBool = false;          // a boolean conversion
  bool toVoidPointer = false;   // a pointer converted to void*
  int baseSteps = 0;            // derived to base: derivation steps
  bool reference = false;       // binds a reference
  bool referenceConst = false;  // ... to const
  bool rvalueReference = false; // ... an rvalue reference
  bool temporary = false;       // ... to a temporary
};

HllConversion HLL_RankConversion(const HllArgument& argument, const HllParameter& parameter);
// Negative when a is the better conversion of one argument, positive when
// b is, 0 when neither is.
int HLL_CompareConversions(const HllConversion& a, const HllConversion& b);

struct HllCandidate {
  std::vector<HllParameter> parameters;
  bool variadic = false;
};

enum class HllOverloadOutcome { Chosen, NoneFits, Ambiguous, TooFew, TooMany };
struct HllOverloadChoice {
  HllOverloadOutcome outcome = HllOverloadOutcome::NoneFits;
  int index = -1;  // of the chosen candidate
};
HllOverloadChoice HLL_ChooseCandidate(const std::vector<HllCandidate>& candidates,
                                      const std::vector<HllArgument>& arguments);

// A type name as the demangler writes it: without "struct ", "class ",
// "union " or "enum ", basic types in their short forms ("long long").
std::string HLL_CanonicalTypeName(std::string name);

// Raises the key of an outcome other than Chosen with the name:
// "#hll_ovlnone", "#hll_ovlamb", "#hll_fewargs" or "#hll_manyargs".
[[noreturn]] void HLL_ThrowOverloadOutcome(HllOverloadOutcome outcome, const char* name);

// The derivation steps from a class to one of its bases (0: the class
// itself, -1: no base of it).
int HLL_BaseSteps(const TypeRecord* derived, const TypeRecord* base);

// ---- Functions of the program ------------------------------------------------------------------

// The parameter list of a demangled function name: the texts between its
// last parentheses at the top level, split at the top-level commas ("void"
// alone is none; "..." marks it variadic).  known is false where the name
// has no parameter list.
struct HllSignatureText {
  std::vector<std::string> parameters;
  bool variadic = false;
  bool known = false;
};
HllSignatureText HLL_ParseSignature(const std::string& demangled);

// The qualified name of a C++ function without its parameter list ("geo::over"),
// empty for a name that does not demangle to one with a parameter list.
std::string HLL_OverloadName(const SymbolRecord* function);
// The functions of the loaded programs that share the function's qualified
// name: the function itself first, then its overloads (one function of each
// signature); the function alone when its name is no C++ name.
std::vector<const SymbolRecord*> HLL_OverloadSet(const SymbolRecord* function);
// The candidate of a function: its parameters from the debug information
// (a member function's "this" passed over) with the qualifiers and the
// "..." of its demangled signature; the name it is known by, when given,
// is demangled in place of the function's own.
HllCandidate HLL_CandidateOf(const SymbolRecord* function, bool member, const char* mangledName = nullptr);
// The argument as the ranking sees it.
HllArgument HLL_ArgumentOf(HllValue* value, bool nullPointerConstant);

// Raises the key with the function's name: its C++ name without the
// parameter list, else its symbol name.
[[noreturn]] void HLL_ThrowForFunction(const char* key, const SymbolRecord* function);

// Raises "#hll_ovladdr" with its name when the function has overloads: its
// name alone names none of them.
void HLL_RefuseOverloadedAddress(const SymbolRecord* function);

// Chooses among the functions for the arguments; raises "#hll_ovlnone" or
// "#hll_ovlamb" with the name, or "#hll_fewargs" and "#hll_manyargs" for a
// function without overloads.
const SymbolRecord* HLL_ChooseOverload(const std::vector<const SymbolRecord*>& functions,
                                       const std::vector<HllArgument>& arguments, const char* name);
