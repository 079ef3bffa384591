// The debugger's view of the types of a program (the output of "ptype/o" for
// structures, unions and classes and of "ptype" for enumerations) read from
// a text file, and its comparison with the types of the loaded programs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TypeRecord;

namespace dwtypes {

struct RefMember {
  std::string name;
  std::uint32_t bitPosition = 0;
  std::uint32_t bits = 0;  // bit fields
  bool isStatic = false;
};
struct RefType {
  std::string keyword;  // struct, union, class, enum
  std::string name;
  std::uint32_t size = 0;
  std::vector<RefMember> members;
  std::vector<std::pair<std::string, std::int32_t>> enumerators;
};

std::vector<RefType> ReadReference(const std::string& path);

// The loaded type of that name and kind with the most members (typedefs and
// qualifiers resolved to it are passed over).
const TypeRecord* Find(const std::string& name, std::uint8_t kind);

// Compares every type of the reference with the loaded one (gtest
// expectations); ourName maps the debugger's name to the loader's.  Without
// staticsDefined, static members that the program only declares are not
// expected.
void Compare(const std::vector<RefType>& reference, std::string (*ourName)(const RefType&),
             bool staticsDefined = true);

}  // namespace dwtypes
