// The leaf walk of the variable views: the access path of every leaf
// element of a type, for the services that act on each element of a
// variable (sYmbol.ForEach with its element walks).
//
// The path grows as the walk descends: "[" index "]" for array elements,
// "." and the name for members, ".Base" and then "::" and the name for the
// members of a base class, "(*(" path "))" (Pascal-like languages "(" path
// ")^") for the target of a pointer.  Every leaf (a scalar, an array that is
// not expanded, a pointer not followed, an aggregate at the depth limit)
// goes to the current service's callback as base text, path and suffix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct TypeRecord;

// Walk options.
inline constexpr std::uint32_t kVarLeafPointers = 0x2;  // follow pointers (while the pointer depth lasts)
inline constexpr std::uint32_t kVarLeafArrays = 0x4;    // one leaf per array element
// The longest text handed to a callback (longer texts are cut).
inline constexpr std::size_t kVarLeafTextMax = 4228;

// The service the walk reports to: its callback and the text put behind
// every path.
struct VarLeafService {
  std::function<void(std::string_view text)> callback;
  std::string suffix;
};

// Makes a service current for the walks made while it lives; the service
// before comes back at its end.
class VarLeafServiceScope {
 public:
  explicit VarLeafServiceScope(VarLeafService service);
  ~VarLeafServiceScope();
  VarLeafServiceScope(const VarLeafServiceScope&) = delete;
  VarLeafServiceScope& operator=(const VarLeafServiceScope&) = delete;

 private:
  VarLeafService service_;
  VarLeafService* previous_ = nullptr;
};

// Walks the type below the path (relative to base); depth is the number of
// array and member levels still descended, pointerDepth the number of
// pointers still followed.  Hidden members are walked only with the hidden
// option of the current display format.  Without a current service nothing
// is called.
void VAR_ForEachLeaf(const TypeRecord* type, std::string_view base, std::string& path, int depth, int pointerDepth,
                     std::uint32_t flags);
// Hands base, path and the service's suffix (at most kVarLeafTextMax
// characters) to the current service's callback.
void VAR_CallLeafCallback(std::string_view path, std::string_view base);
