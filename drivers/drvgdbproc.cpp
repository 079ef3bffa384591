// GDB back-end: processes and threads of Linux targets (start, attach,
// select, kill, the process list), file transfer through the process server,
// the event queue and the thread-library symbols handed to the server.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/drvgdbint.h"
#include "core/host/file.h"
#include "emu/emusymhooks.h"

namespace {

constexpr std::size_t kCommandLineMax = 50;
constexpr std::size_t kProcessNameMax = 32;
constexpr std::size_t kListMax = 8000;
constexpr int kServerWaitMs = 500;
constexpr std::size_t kChunkMax = 256;
constexpr std::uint8_t kEventPendingBit = 1;

GdbState& S() { return GDB_State(); }

int Reply(GdbMessage& m, std::uint8_t status) {
  m.SetStatus(status);
  return 16;
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

std::vector<std::uint8_t> StartEvent(int pid, int thread, const std::string& name) {
  std::vector<std::uint8_t> e = {1};
  Put32(e, static_cast<std::uint32_t>(pid));
  Put32(e, static_cast<std::uint32_t>(thread));
  e.resize(17, 0);
  std::string n = name.substr(0, kProcessNameMax);
  e.insert(e.end(), n.begin(), n.end());
  e.push_back(0);
  return e;
}

std::vector<std::uint8_t> SelectEvent(int thread, int pid) {
  std::vector<std::uint8_t> e = {4};
  Put32(e, static_cast<std::uint32_t>(thread));
  Put32(e, static_cast<std::uint32_t>(pid));
  return e;
}

bool KnownProcess(int pid) {
  const auto& list = S().processes;
  return std::any_of(list.begin(), list.end(), [&](const GdbProcess& p) { return p.pid == pid; });
}

void AddProcess(int pid, const std::string& name) {
  if (!KnownProcess(pid)) S().processes.push_back(GdbProcess{pid, name});
}

// Reads the server's raw answer up to one of the end characters (included),
// at most max characters; false when the time ran out first.
bool ReadAnswer(std::string& out, const char* ends, std::size_t max, int timeoutMs) {
  out.clear();
  while (out.size() < max) {
    std::uint8_t c = 0;
    if (GDBRSP_ReadRaw(&c, 1, timeoutMs) != 1) return false;
    out.push_back(static_cast<char>(c));
    if (std::strchr(ends, c)) return true;
  }
  return false;
}

// The one-character answer of the server within the wait: -1 when none came.
int ReadByte(int timeoutMs) {
  std::uint8_t c = 0;
  return GDBRSP_ReadRaw(&c, 1, timeoutMs) == 1 ? c : -1;
}

std::string HexText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    out.push_back(GDBRSP_HexDigit(c >> 4));
    out.push_back(GDBRSP_HexDigit(c & 15));
  }
  return out;
}

// A command line for the process server must not break its framing ("%"
// ends a packet, "#" an answer) nor carry control characters.
bool SafeCommandLine(const std::string& line) {
  for (unsigned char c : line)
    if (c == '%' || c == '#' || c < 32 || c == 127) return false;
  return !line.empty();
}

int StartProcess(GdbMessage& m) {
  GdbState& g = S();
  std::string line = m.PayloadText(1, kCommandLineMax);
  if (!g.kvnserver) {
    // Plain gdbserver: "vRun" with the program and its arguments hex-encoded.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && line[at] == ' ') ++at;
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      if (end > at) words.push_back(line.substr(at, end - at));
      at = end;
    }
    if (words.empty()) return Reply(m, kGdbStatusFailed);
    std::string text = "vRun;" + HexText(words[0]);
    if (words.size() == 1) {
      text += ";" + HexText(words[0]);
    } else {
      for (std::size_t i = 1; i < words.size(); ++i) text += ";" + HexText(words[i]);
    }
    std::string reply = text;
    GDBRSP_Command(reply, 200);
    if (reply.empty() || reply[0] != 'T') return Reply(m, kGdbStatusFailed);
    g.exited = false;
    g.running = false;
    g.lastSignal = 0;
    g.currentProcess = 0;
    std::size_t thread = reply.find("thread:");
    if (thread != std::string::npos) {
      std::size_t tat = thread + 7;
      if (tat < reply.size() && reply[tat] == 'p') {
        std::size_t dot = reply.find('.', tat);
        tat = dot == std::string::npos ? reply.size() : dot + 1;
      }
      int id = 0;
      while (tat < reply.size() && std::isxdigit(static_cast<unsigned char>(reply[tat])))
        id = id * 16 + GDBRSP_HexValue(reply[tat++]);
      g.generalThread = id;
      g.currentProcess = id;
    }
    return Reply(m, kGdbStatusDone);
  }
  if (!SafeCommandLine(line)) {
    GDB_Warning("error starting process");
    return Reply(m, kGdbStatusFailed);
  }
  GDB_WriteText("&r:" + line + "%");
  std::string answer;
  if (!ReadAnswer(answer, "#-", 20, GDBRSP_RemoteTimeout())) {
    GDB_Warning("cannot start process, timeout");
    return Reply(m, kGdbStatusFailed);
  }
  if (answer.back() == '-') {
    GDB_Warning("error starting process");
    return Reply(m, kGdbStatusFailed);
  }
  int pid = std::atoi(answer.c_str());
  if (ReadByte(1000) == '-') {
    GDB_Warning("cannot connect to gdbserver");
    GDB_QueueEvent(SelectEvent(pid, pid));
    return Reply(m, kGdbStatusFailed);
  }
  std::string first = line.substr(0, line.find(' '));
  std::string name = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
  g.currentProcess = pid;
  g.generalThread = pid;
  AddProcess(pid, name);
  GDB_AddStoppedThread(pid);
  GDB_QueueEvent(StartEvent(pid, pid, name));
  GDB_Info("Process " + name + " started");
  g.lastSignal = 0;
  if (g.threadLibrary && g.debugState != 0) {
    std::string reply = "?";
    GDBRSP_Command(reply, kGdbPacketSize);
    bool found = false;
    std::uint32_t pc = GDB_StopReportPc(reply, found);
    GDB_WriteText("&c" + GDBRSP_Hex(pc + g.debugState - g.linkerEntry) + "%");
  }
  return Reply(m, kGdbStatusDone);
}

int FileTransfer(GdbMessage& m) {
  GdbState& g = S();
  std::uint8_t* p = m.Payload();
  if (g.transferToServer) {
    if (!g.transferStarted) {
      GDB_WriteText("&ft:" + g.transferFile + ";");
      if (ReadByte(kServerWaitMs) != '+') GDB_Error("cannot copy file");
      g.transferStarted = true;
    }
    std::size_t length = LoadU16LE(p + 5);
    if (length > m.PayloadRoom() - 9) length = m.PayloadRoom() - 9;
    if (length > 0) GDBRSP_WriteRaw(p + 9, static_cast<int>(length));
    if (ReadByte(kServerWaitMs) != '+') GDB_Error("error occurred. File could be truncated");
  } else {
    if (!g.transferStarted) {
      GDB_WriteText("&fr:" + g.transferFile + ";");
      int answer = ReadByte(kServerWaitMs);
      if (answer < 0 || answer == '-') return Reply(m, kGdbStatusFailed);
      g.transferStarted = true;
    }
    std::size_t room = std::min(kChunkMax, m.PayloadRoom() - 5);
    int n = GDBRSP_ReadRaw(p + 5, static_cast<int>(room), kServerWaitMs);
    if (n < 0) n = 0;
    GDB_WriteText("+");
    StoreU32LE(p + 1, static_cast<std::uint32_t>(n));
  }
  p[0] = 0;
  return Reply(m, kGdbStatusDone);
}

int KillProcess(GdbMessage& m) {
  GdbState& g = S();
  int pid = LoadU16LE(m.Payload() + 1);
  if (!g.kvnserver) {
    std::string reply = "qRcmd,65786974";  // the monitor command "exit"
    GDBRSP_Command(reply, kGdbPacketSize);
    return Reply(m, !reply.empty() && reply[0] == 'O' ? kGdbStatusDone : kGdbStatusFailed);
  }
  if (!KnownProcess(pid)) {
    GDB_Warning("cannot kill process " + std::to_string(pid));
    return Reply(m, kGdbStatusFailed);
  }
  const int previous = g.currentProcess;
  if (pid != previous) GDB_WriteText("&p:" + std::to_string(pid) + "%");
  const std::uint8_t interrupt = 0x03;
  GDBRSP_WriteRaw(&interrupt, 1);
  GDBRSP_PutString("k");
  if (pid != previous && previous > 0 && KnownProcess(previous)) {
    GDB_WriteText("&p:" + std::to_string(previous) + "%");
  } else {
    g.currentProcess = -1;
  }
  g.processes.erase(std::remove_if(g.processes.begin(), g.processes.end(),
                                   [&](const GdbProcess& p) { return p.pid == pid; }),
                    g.processes.end());
  GDB_QueueExitEvent(pid);
  return Reply(m, kGdbStatusDone);
}

int Events(GdbMessage& m) {
  GdbState& g = S();
  std::uint8_t* p = m.Payload();
  std::size_t total = 0;
  for (const auto& e : g.events) {
    if (total + 1 + e.size() > m.PayloadRoom()) break;
    p[total] = static_cast<std::uint8_t>(e.size());
    std::memcpy(p + total + 1, e.data(), e.size());
    total += 1 + e.size();
  }
  m.SetReplyLength(static_cast<std::uint16_t>(total));
  g.events.clear();
  g.eventPending &= static_cast<std::uint8_t>(~kEventPendingBit);
  return Reply(m, kGdbStatusDone);
}

int ProcessList(GdbMessage& m) {
  GdbState& g = S();
  if (!g.kvnserver) return Reply(m, kGdbStatusFailed);
  GDB_WriteText("&t%");
  std::string list;
  if (!ReadAnswer(list, "#", kListMax, GDBRSP_RemoteTimeout())) return Reply(m, kGdbStatusFailed);
  list.pop_back();
  std::uint8_t* p = m.Payload();
  std::size_t total = 0;
  bool serverSeen = false;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(';', at);
    if (end == std::string::npos) return Reply(m, kGdbStatusFailed);
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    std::size_t colon = entry.find(':');
    if (colon == std::string::npos) return Reply(m, kGdbStatusFailed);
    std::string name = entry.substr(0, colon);
    std::size_t pos = colon + 1;
    if (pos >= entry.size() || !std::isdigit(static_cast<unsigned char>(entry[pos]))) return Reply(m, kGdbStatusFailed);
    int pid = 0;
    while (pos < entry.size() && std::isdigit(static_cast<unsigned char>(entry[pos]))) pid = pid * 10 + (entry[pos++] - '0');
    int thread = pid;
    if (pos < entry.size() && entry[pos] == ',') {
      ++pos;
      thread = 0;
      while (pos < entry.size() && std::isdigit(static_cast<unsigned char>(entry[pos])))
        thread = thread * 10 + (entry[pos++] - '0');
      if (pos < entry.size() && entry[pos] == '*') {
        g.generalThread = thread;
        ++pos;
      }
    }
    if (pos != entry.size()) return Reply(m, kGdbStatusFailed);
    if (!serverSeen && name == "kvnserver") {
      g.serverPid = pid;
      serverSeen = true;
    }
    std::string label = name;
    if (thread != pid) label += ":" + std::to_string(thread);
    std::size_t size = 17 + label.size() + 1;
    if (total + size > m.PayloadRoom()) return Reply(m, kGdbStatusFailed);
    std::uint8_t* e = p + total;
    std::memset(e, 0, 17);
    StoreU32LE(e + 4, static_cast<std::uint32_t>(thread));
    StoreU16LE(e + 8, static_cast<std::uint16_t>(pid));
    e[10] = GDB_ThreadStopped(thread) ? 1 : 0;
    e[11] = 5;
    e[12] = 22;
    std::memcpy(e + 17, label.c_str(), label.size() + 1);
    total += size;
    AddProcess(pid, name);
  }
  m.SetReplyLength(static_cast<std::uint16_t>(total));
  return Reply(m, kGdbStatusDone);
}

int SelectProcess(GdbMessage& m) {
  GdbState& g = S();
  int thread = LoadU16LE(m.Payload());
  int pid = LoadU16LE(m.Payload() + 4);
  if (g.currentProcess == -2) {
    g.currentProcess = -1;
    return Reply(m, kGdbStatusDone);
  }
  if (g.kvnserver) {
    if (!KnownProcess(pid)) {
      GDB_WriteText("&a:" + std::to_string(pid) + "%");
      int answer = ReadByte(kServerWaitMs);
      if (answer < 0 || answer == '-') {
        GDB_Info("cannot attach to process " + std::to_string(pid) + ", operation not permitted");
        return Reply(m, kGdbStatusFailed);
      }
      if (g.threadLibrary) GDB_WriteText("&c0%");
      std::vector<std::uint8_t> e = StartEvent(thread, pid, "");
      e.push_back(0);  // an attach event carries an empty name: 19 bytes
      GDB_QueueEvent(e);
      AddProcess(pid, "");
      GDB_AddStoppedThread(thread);
    } else {
      if (g.threadLibrary && pid == g.currentProcess && thread != g.generalThread) {
        GDB_WriteText("&p:" + std::to_string(pid) + "," + std::to_string(thread) + "%");
      } else {
        GDB_WriteText("&p:" + std::to_string(pid) + "%");
      }
      GDB_QueueEvent(SelectEvent(thread, pid));
    }
    g.currentProcess = pid;
    g.generalThread = thread;
    g.running = !GDB_ThreadStopped(thread);
    return Reply(m, kGdbStatusDone);
  }
  if (thread != g.generalThread) {
    std::string reply = "Hg" + GDBRSP_Hex(static_cast<std::uint32_t>(thread));
    if (GDBRSP_Command(reply, kGdbPacketSize) != 0) return Reply(m, kGdbStatusFailed);
    reply = "Hc" + GDBRSP_Hex(static_cast<std::uint32_t>(g.generalThread));
    if (GDBRSP_Command(reply, kGdbPacketSize) != 0) return Reply(m, kGdbStatusFailed);
    g.generalThread = thread;
  }
  return Reply(m, kGdbStatusDone);
}

}  // namespace

void GDB_QueueEvent(const std::vector<std::uint8_t>& event) {
  GdbState& g = S();
  if (g.events.size() >= kGdbMaxEvents) {
    GDB_Info("Too many queued events");
    return;
  }
  std::vector<std::uint8_t> e = event;
  if (e.size() > kGdbEventMax) e.resize(kGdbEventMax);
  g.events.push_back(std::move(e));
  g.eventPending |= kEventPendingBit;
}

void GDB_QueueExitEvent(int pid) {
  std::vector<std::uint8_t> e = {5, 0, 0, 0, 0};
  Put32(e, static_cast<std::uint32_t>(pid));
  GDB_QueueEvent(e);
}

namespace {

// The thread-library symbols whose addresses go to the server, in the
// order in which they are sent.
constexpr const char* kThreadSymbolNames[kGdbThreadSymbols] = {
    "__pthread_threads_events", "__pthread_last_event", "__pthread_handles_num", "__pthread_handles",
    "pthread_keys", "__linuxthreads_pthread_threads_max", "__linuxthreads_pthread_keys_max",
    "__linuxthreads_pthread_sizeof_descr", "__linuxthreads_create_event", "__linuxthreads_death_event",
    "__linuxthreads_reap_event", "__linuxthreads_initial_report_events", "__linuxthreads_version", "nptl_version",
    "__nptl_threads_events", "_thread_db_sizeof_td_thr_events_t", "_thread_db_td_thr_events_t_event_bits",
    "__nptl_create_event", "__stack_user", "_thread_db_list_t_next", "_thread_db_const_thread_area",
    "_thread_db_register32", "_thread_db_register32_thread_area", "_thread_db_sizeof_pthread",
    "_thread_db_pthread_specific", "_thread_db_pthread_schedpolicy", "_thread_db_pthread_schedparam_sched_priority",
    "_thread_db_pthread_tid", "_thread_db_pthread_cancelhandling", "_thread_db_pthread_report_events",
    "_thread_db_pthread_start_routine", "_thread_db_pthread_eventbuf_eventmask_event_bits", "stack_used",
    "_thread_db_pthread_list", "_thread_db_pthread_eventbuf", "_thread_db_pthread_eventbuf_eventmask",
    "_thread_db_pthread_nextevent", "_thread_db_sizeof_list_t", "_thread_db_list_t_prev",
    "_thread_db_sizeof_td_eventbuf_t", "_thread_db_td_eventbuf_t_eventnum", "_thread_db_td_eventbuf_t_eventdata",
    "__nptl_death_event", "__nptl_nthreads", "_thread_db___nptl_nthreads", "__nptl_last_event",
    "_thread_db___nptl_last_event", "__pthread_keys", "_thread_db___pthread_keys",
    "_thread_db_sizeof_pthread_key_struct", "_thread_db_pthread_key_struct_seq",
    "_thread_db_pthread_key_struct_destr", "_thread_db_sizeof_pthread_key_data", "_thread_db_pthread_key_data_seq",
    "_thread_db_pthread_key_data_data", "_thread_db_sizeof_pthread_key_data_level2",
    "_thread_db_pthread_key_data_level2_data", "_thread_db_link_map_l_tls_modid", "_thread_db_dtv_dtv",
    "_thread_db_pthread_dtvp", "_thread_db_const_thread_area", "_thread_db_register64", "_thread_db_register32",
    "_thread_db_register64_thread_area"};

// Closes a found file when the walk is done (also after its error).
struct FoundFile {
  BufferedFile* file;
  ~FoundFile() {
    if (file) FILE_Close(file);
  }
};

}  // namespace

// The dynamic linker and the thread library of the target, found along the
// source search path: the linker's entry point and "_dl_debug_state", and
// the addresses of the thread-library symbols.
bool GDB_LoadThreadSymbols() {
  GdbState& g = S();
  g.threadSymbols.fill(0);
  g.linkerEntry = 0;
  g.debugState = 0;
  {
    FoundFile linker{EMU_Symbols().findFile("ld.so.1")};
    if (!linker.file) linker.file = EMU_Symbols().findFile("ld-uClibc.so.0");
    if (!linker.file) {
      GDB_Info("ld library not found");
      return false;
    }
    g.linkerEntry = EMU_Symbols().elfForEachSymbol(linker.file, [&](std::uint32_t address, const char* name,
                                                                    const std::uint32_t* size) {
      if (!size && std::strcmp(name, "_dl_debug_state") == 0) g.debugState = address;
      return 1;
    });
  }
  const char* library = "libpthread.so.0";
  FoundFile threads{EMU_Symbols().findFile(library)};
  if (!threads.file) {
    GDB_Info(std::string("library ") + library + " not found");
    return false;
  }
  int found = 0;
  EMU_Symbols().elfForEachSymbol(threads.file, [&](std::uint32_t address, const char* name, const std::uint32_t* size) {
    if (size) return 1;
    for (int k = 0; k < kGdbThreadSymbols; ++k)
      if (g.threadSymbols[static_cast<std::size_t>(k)] == 0 && std::strcmp(name, kThreadSymbolNames[k]) == 0) {
        g.threadSymbols[static_cast<std::size_t>(k)] = address;
        ++found;
      }
    return found < kGdbThreadSymbols ? 1 : 0;
  });
  return true;
}

void GDB_SendThreadSymbols() {
  GdbState& g = S();
  bool any = std::any_of(g.threadSymbols.begin(), g.threadSymbols.end(), [](std::uint32_t a) { return a != 0; });
  if (!g.threadLibrary || !any) {
    g.threadLibrary = false;
    GDB_WriteText("&y-%");
    return;
  }
  std::string text = "&y;" + GDBRSP_Hex(g.linkerEntry) + ";" + GDBRSP_Hex(g.debugState) + ";";
  for (std::uint32_t a : g.threadSymbols) text += GDBRSP_Hex(a) + ";";
  GDB_WriteText(text + "%");
}

int GDB_ProcessCommand(GdbMessage& m) {
  GdbState& g = S();
  const auto sub = static_cast<std::int8_t>(m.Sub());
  if (!g.kvnserver && sub != -8 && sub != -6 && sub != -4)
    return Reply(m, g.datagramMode ? kGdbStatusFailed : kGdbStatusDone);
  switch (sub) {
    case -8:
      switch (m.Payload()[0]) {
        case 1:
          return StartProcess(m);
        case 3:
          // Payload byte 1: the direction (nonzero: to the server); the file
          // name from byte 2.
          g.transferToServer = m.Payload()[1] != 0;
          g.transferFile = m.PayloadText(2, 1024);
          g.transferStarted = false;
          return Reply(m, kGdbStatusDone);
        case 4:
          return Reply(m, kGdbStatusDone);
        case 5:
        case 6:
          if (!g.kvnserver) break;
          return FileTransfer(m);
        case 8:
          return KillProcess(m);
        default:
          break;
      }
      GDB_Warning("command not supported");
      return Reply(m, kGdbStatusFailed);
    case -7:
      return Events(m);
    case -6:
      return ProcessList(m);
    case -4:
      return SelectProcess(m);
    default:
      return Reply(m, kGdbStatusDone);
  }
}

std::vector<GdbLibrary> GDB_ParseLibraryList(const std::string& xml) {
  std::vector<GdbLibrary> out;
  // <library name="PATH"><segment address="0xADDR"/></library>
  std::size_t at = 0;
  while ((at = xml.find("<library ", at)) != std::string::npos) {
    const std::size_t end = xml.find("</library>", at);
    const std::string item = xml.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? xml.size() : end;
    const std::size_t n = item.find("name=\"");
    if (n == std::string::npos) continue;
    const std::size_t nq = item.find('"', n + 6);
    if (nq == std::string::npos) continue;
    GdbLibrary lib;
    lib.path = item.substr(n + 6, nq - n - 6);
    std::size_t a = item.find("address=\"", nq);
    if (a == std::string::npos) continue;
    a += 9;
    if (item.compare(a, 2, "0x") == 0) a += 2;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (a < item.size() && std::isxdigit(static_cast<unsigned char>(item[a])) && digits < 16) {
      v = v * 16 + static_cast<std::uint64_t>(GDBRSP_HexValue(item[a++]));
      ++digits;
    }
    if (!digits || v > 0xFFFFFFFFu) continue;
    lib.address = static_cast<std::uint32_t>(v);
    out.push_back(std::move(lib));
  }
  return out;
}

void GDB_ReadLibraries() {
  GdbState& g = S();
  if (g.support[kPktXferLibraries] == kSupportNo) return;
  std::string xml;
  for (int part = 0; part < 64; ++part) {
    std::string reply = "qXfer:libraries:read::" + GDBRSP_Hex(static_cast<std::uint32_t>(xml.size())) + ",fff";
    GDBRSP_Command(reply, kGdbPacketSize);
    if (reply.empty() || (reply[0] != 'l' && reply[0] != 'm')) return;
    xml += reply.substr(1);
    if (reply[0] == 'l') break;
  }
  const auto space = static_cast<std::uint32_t>(g.currentProcess > 0 ? g.currentProcess : 0);
  for (const GdbLibrary& lib : GDB_ParseLibraryList(xml))
    EMU_Symbols().autoLoadDefine(2, space, lib.address, 0, lib.path.c_str());
}
