// jbc_asm SOURCE OUTPUT: assembles a byte-code program of the player's tests
// (tests/support/jbc_assembler.h) into a file; the committed fixtures are
// made with it (tests/jtag/fixtures/make_fixtures.sh).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/jbc_assembler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jbc_asm SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "jbc_asm: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const jbcasm::Program program = jbcasm::Assemble(text);
  if (!program.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], program.error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(program.image.data()), static_cast<std::streamsize>(program.image.size()));
  return out ? 0 : 1;
}
