// The fuzz targets of kvn_fuzz: each target's entry under its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

struct Target {
  const char* name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target built into the program, in the order of their names.
const std::vector<Target>& Targets();

}  // namespace fuzz
