// Turns a task definition source into the file that TASK.CONFIG reads.
//
//   kvn_mktask <source> <output>
//
// The source language is that of taskasm.h (README.md, "Writing a task
// definition").  An error names the source file and line and leaves no
// output file behind; the output is written beside its final name and
// renamed over it, so a reader never sees half a file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/taskdef/taskasm.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvn_mktask <source> <output>\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", source.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::uint8_t> image;
  try {
    image = taskasm::AssembleFile(text.str());
  } catch (const taskasm::Error& e) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), e.what());
    return 1;
  }
  const std::string temporary = output + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
