// The spool command of a printer on Windows: a command line started when
// the spool file closes, with the spool file's path as its last argument,
// and left to run while the program goes on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "drivers/prtspool.h"

namespace {

std::string ProgramDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir = path;
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

std::string Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Win32Spool, TheSpoolCommandStartsWithTheSpoolPathAndIsNotWaitedFor) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // Blanks in both paths: each must stay one argument.
  const std::string dir = std::string(temp) + "kvn spool " + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string spool = dir + "print job.txt", out = dir + "printed copy.txt";
  DeleteFileA(out.c_str());
  const std::string event = "kvn-spool-go-" + std::to_string(GetCurrentProcessId());
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
  ASSERT_NE(go, nullptr);
  std::uint32_t state =
      PRT_NewRecord(spool, "\"" + ProgramDir() + "fake_spooler.exe\" " + event + " \"" + out + "\"  ");
  ASSERT_EQ(PRT_OpenSpool(state), 0);
  std::fputs("page one", PRT_CurrentSpool());
  EXPECT_EQ(PRT_CloseSpool(state), 0);
  // Back before the spooler could copy: it waits for the event.
  EXPECT_FALSE(Exists(out)) << "the close waited for the spool command";
  SetEvent(go);
  const ULONGLONG deadline = GetTickCount64() + 15000;
  while (Contents(out) != "page one" && GetTickCount64() < deadline) Sleep(20);
  EXPECT_EQ(Contents(out), "page one");
  CloseHandle(go);
  PRT_FreeSpool(state);
  DeleteFileA(out.c_str());
  DeleteFileA(spool.c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
