// The round-robin kernel of tests/rtos/programs (rr.elf) for the tests of
// the task awareness: its symbols, gdb's view of its TCBs, and a small task
// source of the test's own that reads the TCB ring from target memory as a
// loaded task definition would.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/address.h"
#include "core/par.h"
#include "emu/emumem.h"
#include "rtos/task.h"

namespace rr {

// The value of an expression with the script functions.
inline ParserResult Eval(const std::string& text) {
  CBF_TryCall([](void* t) { PAR_Evaluate(static_cast<const std::string*>(t)->c_str(), 0); },
              const_cast<std::string*>(&text));
  return PAR_Result();
}

inline const std::string kPrograms = std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/";

// TCB layout (rr.c).
constexpr std::uint32_t kNext = 0, kId = 4, kName = 8, kFp = 68, kSp = 72, kPc = 76;

// program: "rr" or "rr1000".
inline std::map<std::string, std::uint32_t> Symbols(const std::string& program = "rr") {
  std::map<std::string, std::uint32_t> out;
  std::ifstream in(kPrograms + program + ".sym.txt");
  std::string name, address;
  while (in >> name >> address) out[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  return out;
}

// gdb's lines of rr.gdb.txt: the TCBs and the current task at its 8th stop
// in work().
struct Tcb {
  std::uint32_t address = 0;
  std::int32_t id = 0;
  std::string name;
  std::uint32_t pc = 0;
  std::uint32_t sp = 0;
};
struct GdbView {
  std::vector<Tcb> tcbs;
  std::uint32_t current = 0;
};
inline GdbView Gdb() {
  GdbView v;
  std::ifstream in(kPrograms + "rr.gdb.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "tcb") {
      Tcb t;
      int index = 0;
      std::string address, pc, sp;
      s >> index >> address >> t.id >> t.name >> pc >> sp;
      t.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
      t.pc = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
      t.sp = static_cast<std::uint32_t>(std::stoul(sp, nullptr, 16));
      v.tcbs.push_back(t);
    } else if (kind == "current") {
      std::string address;
      s >> address;
      v.current = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    }
  }
  return v;
}

// The task source: the TCB ring from task_list, ids and names from the TCBs,
// the saved PC, SP and FP where the switch keeps them.  Counts its reads.
struct Source {
  static std::uint32_t& TaskList() {
    static std::uint32_t address = 0;
    return address;
  }
  static int& Reads() {
    static int n = 0;
    return n;
  }
  static bool Word(std::uint32_t address, std::uint32_t& value) {
    ++Reads();
    AddressValue a{address, TASK_GetMemoryAccess()};
    std::uint8_t b[4];
    if (EMU_ReadMemory(&a, b, 4) != 1) return false;
    value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }
  static void Register(std::uint32_t taskList) {
    TaskList() = taskList;
    TaskSource s;
    s.active = [] { return TaskList() != 0; };
    s.listMagics = [](std::vector<std::uint32_t>& out) {
      std::uint32_t first = 0;
      if (!Word(TaskList(), first)) return -1;
      std::uint32_t t = first;
      while (t != 0 && out.size() < kTaskListMax) {
        out.push_back(t);
        if (!Word(t + kNext, t)) return -1;
        if (t == first) break;
      }
      return static_cast<int>(out.size());
    };
    s.taskId = [](std::uint32_t magic, std::int32_t& id, int& status) {
      std::uint32_t v = 0;
      status = Word(magic + kId, v) ? 0 : 2;
      id = static_cast<std::int32_t>(v);
      return true;
    };
    s.taskName = [](std::uint32_t magic, TaskNameAnswer& out, int& status) {
      ++Reads();
      AddressValue a{magic + kName, TASK_GetMemoryAccess()};
      char name[17] = {};
      status = EMU_ReadMemory(&a, reinterpret_cast<std::uint8_t*>(name), 16) == 1 ? 0 : 2;
      out.found = true;
      out.name = name;
      return true;
    };
    s.taskContext = [](std::uint32_t magic, std::vector<TaskRegisterValue>& out) {
      out.push_back({"PC", magic + kPc, 4});
      out.push_back({"SP", magic + kSp, 4});
      out.push_back({"FP", magic + kFp, 4});
      return true;
    };
    s.hasContexts = [] { return true; };
    TASK_RegisterSource(TaskSourceKind::Definition, s);
  }
  static void Unregister() {
    TaskList() = 0;
    TASK_RegisterSource(TaskSourceKind::Definition, TaskSource{});
  }
};

// The smallest task definition file: the header and an end record.
inline std::string MinimalDefinition() {
  std::string file = "korvane task definition";
  file.resize(30, ' ');
  file += '\x1A';
  file += '\0';
  file += std::string(8, '\0');
  file += std::string("\0\0\x08\0\0\0\0\0", 8);
  return file;
}

}  // namespace rr
