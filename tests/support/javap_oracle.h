// What "javap -l -v -p -c" prints of a class file, read back as the expected
// answer of the tests of the Java class readers: the methods in file order
// with their names, descriptors, last code offsets, line numbers and local
// variables, and the source file.
#pragma once

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "symbols/ldjava.h"

namespace javap {

struct Method {
  std::string name;        // "<init>" for a constructor
  std::string descriptor;  // as the class file has it
  std::vector<JavaLineEntry> lines;
  std::vector<JavaLocalEntry> locals;
  bool hasCode = false;
  // The offset of the last instruction and its mnemonic.
  std::uint32_t lastOffset = 0;
  std::string lastInstruction;
};
struct Oracle {
  std::vector<Method> methods;
  std::string sourceFile;
};

inline Oracle Read(const std::string& path) {
  Oracle o;
  std::ifstream in(path);
  std::string line;
  bool inMethods = false;
  enum class Table { None, Lines, Locals } table = Table::None;
  const std::regex methodHead(R"(^  [^ ].*\);$|^  static \{\};$)");
  const std::regex methodName(R"(([^ (]+)\()");
  const std::regex descriptor(R"(^    descriptor: (\S+)$)");
  const std::regex instruction(R"(^\s+(\d+): ([a-z_0-9]+).*$)");
  const std::regex lineRow(R"(^\s+line (\d+): (\d+)$)");
  const std::regex localRow(R"(^\s+(\d+)\s+(\d+)\s+(\d+)\s+(\S+)\s+(\S+)$)");
  const std::regex source(R"(^SourceFile: \"(.*)\"$)");
  std::string className;
  const std::regex classHead(R"(^(?:public |final |abstract )*class ([^ ]+).*$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, classHead)) {
      className = m[1];
      const std::size_t dot = className.rfind('.');
      if (dot != std::string::npos) className = className.substr(dot + 1);
    }
    if (line == "{") inMethods = true;
    if (std::regex_match(line, m, source)) o.sourceFile = m[1];
    if (!inMethods) continue;
    if (std::regex_match(line, methodHead)) {
      Method& method = o.methods.emplace_back();
      if (line == "  static {};") {
        method.name = "<clinit>";
      } else if (std::regex_search(line, m, methodName)) {
        std::string name = m[1];
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name = name.substr(dot + 1);
        method.name = name == className ? "<init>" : name;
      }
      table = Table::None;
      continue;
    }
    if (o.methods.empty()) continue;
    Method& method = o.methods.back();
    if (std::regex_match(line, m, descriptor) && method.descriptor.empty()) method.descriptor = m[1];
    if (line == "    Code:") method.hasCode = true;
    if (line == "      LineNumberTable:") { table = Table::Lines; continue; }
    if (line == "      LocalVariableTable:") { table = Table::Locals; continue; }
    if (table == Table::None && method.hasCode && std::regex_match(line, m, instruction)) {
      method.lastOffset = static_cast<std::uint32_t>(std::stoul(m[1]));
      method.lastInstruction = m[2];
    } else if (table == Table::Lines && std::regex_match(line, m, lineRow)) {
      method.lines.push_back({static_cast<std::uint16_t>(std::stoi(m[2])), static_cast<std::uint16_t>(std::stoi(m[1]))});
    } else if (table == Table::Locals && std::regex_match(line, m, localRow)) {
      JavaLocalEntry e;
      e.startPc = static_cast<std::uint16_t>(std::stoi(m[1]));
      e.length = static_cast<std::uint16_t>(std::stoi(m[2]));
      e.slot = static_cast<std::uint16_t>(std::stoi(m[3]));
      e.name = m[4];
      e.descriptor = m[5];
      method.locals.push_back(e);
    } else if (table != Table::None && line.find("Start  Length") == std::string::npos) {
      table = Table::None;
    }
  }
  return o;
}

}  // namespace javap
