// The start-up of kvnview-win: failures that end it with exit code 2, seen
// from the program itself and from a test that stands in for a class.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/services/winservices.h"
#include "platform/win32/win32.h"

namespace {

struct Exited {
  int code;
};
std::vector<std::string> g_boxes;
void RecordBox(const std::string& text) { g_boxes.push_back(text); }
void ThrowExit(int code) { throw Exited{code}; }
bool RefuseChild(const char* name) { return std::strcmp(name, "KVNCHILD") != 0; }

TEST(Win32Start, AClassThatCannotBeRegisteredEndsWithCode2) {
  g_boxes.clear();
  WIN32_SetBoxHook(&RecordBox);
  OS_SetExitHook(&ThrowExit);
  WIN32_SetClassRegistrar(&RefuseChild);
  int code = -1;
  try {
    WIN32_Main(GetModuleHandleA(nullptr), nullptr, "", SW_HIDE);
  } catch (const Exited& e) {
    code = e.code;
  }
  WIN32_SetClassRegistrar(nullptr);
  WIN32_SetBoxHook(nullptr);
  OS_SetExitHook(nullptr);
  EXPECT_EQ(code, 2);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "FATAL ERROR: cannot create classes");
  EXPECT_TRUE(WIN32_Display().isNtFamily);
  EXPECT_TRUE(WIN32_Display().isVistaOrLater);
}

// Runs the program with the command line (in the directory, when given); its
// exit code and what it printed.
int RunProgram(const std::string& arguments, std::string* output, const std::string& directory = "") {
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  const std::string capture = std::string(temp) + "kvn_start_" + std::to_string(GetCurrentProcessId()) + ".txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  char program[MAX_PATH] = {};
  GetFullPathNameA("kvnview-win.exe", MAX_PATH, program, nullptr);
  std::string line = "kvnview-win.exe " + arguments;
  if (!CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    CloseHandle(out);
    return -100;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(out);
  std::ifstream text(capture);
  output->assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
  text.close();
  DeleteFileA(capture.c_str());
  return static_cast<int>(code);
}

TEST(Win32Start, AnUnknownScreenOptionEndsWithCode2) {
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  const std::string config = std::string(temp) + "kvn_bad_screen.kvn";
  {
    std::ofstream file(config);
    file << "SCREEN=\nNOSUCHOPTION\n\n";
  }
  std::string output;
  EXPECT_EQ(RunProgram("-c \"" + config + "\"", &output), 2);
  EXPECT_NE(output.find("NOSUCHOPTION (error:syntax error)"), std::string::npos) << output;
  EXPECT_NE(output.find("CONFIG: " + config), std::string::npos) << output;
  DeleteFileA(config.c_str());
  // A missing configuration file as well.
  EXPECT_EQ(RunProgram("-c no-such-config.kvn", &output), 2);
  EXPECT_NE(output.find("CONFIG: no-such-config.kvn"), std::string::npos) << output;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The tests run on the X server of the test run (the wine fixture starts
// it), which the programs they start show their windows on.
bool HasTestDisplay() { return std::getenv("DISPLAY") != nullptr; }

// A start-up script on the built-in simulator with its arguments: it writes a
// file, lists the directory and reads the file back through the file layer,
// and its QUIT 3 ends the program with exit code 3.
TEST(Win32Start, RunsTheStartUpScriptWithItsArguments) {
  ASSERT_TRUE(HasTestDisplay());
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  const std::string dir = std::string(temp) + "kvn_script_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  {
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\nHEADER=KVN script test\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
    std::ofstream(dir + "\\kvn.cmm") << "ENTRY &a &b\n"
                                       "ON ERROR GOTO failed\n"
                                       "SYStem.Up\n"
                                       "OPEN #1 out.txt /Create\n"
                                       "WRITE #1 \"first &a\"\n"
                                       "WRITE #1 \"second \" &b\n"
                                       "CLOSE #1\n"
                                       "OPEN #2 list.txt /Create\n"
                                       "&f=OS.FIRSTFILE(\"*.txt\")\n"
                                       "WHILE \"&f\"!=\"\"\n"
                                       "(\n"
                                       "  WRITE #2 \"&f\"\n"
                                       "  &f=OS.NEXTFILE()\n"
                                       ")\n"
                                       "CLOSE #2\n"
                                       "OPEN #3 out.txt /Read\n"
                                       "READ #3 %LINE &l\n"
                                       "CLOSE #3\n"
                                       "OPEN #4 back.txt /Create\n"
                                       "WRITE #4 \"&l\"\n"
                                       "CLOSE #4\n"
                                       "QUIT 3\n"
                                       "failed:\n"
                                       "QUIT 4\n";
  }
  std::string output;
  EXPECT_EQ(RunProgram("-c cfg.kvn arg1 \"a b\"", &output, dir), 3) << output;
  EXPECT_EQ(ReadFile(dir + "\\out.txt"), "first arg1\r\nsecond a b\r\n");
  EXPECT_EQ(ReadFile(dir + "\\list.txt"), "list.txt\r\nout.txt\r\n");
  EXPECT_EQ(ReadFile(dir + "\\back.txt"), "first arg1\r\n");
  for (const char* name : {"cfg.kvn", "kvn.cmm", "out.txt", "list.txt", "back.txt"})
    DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
