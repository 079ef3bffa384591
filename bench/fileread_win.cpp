// kvnview-win's file-system driver reading a 64 MB file in the buffered
// file layer's 16 KB windows (bench/fileread.h), under wine.  Google
// Benchmark is not built for Windows here, so this program times the reads
// itself: it prints the best of its runs in milliseconds and MB per second,
// in the form that bench_fileread prints for kvnview's driver.
//   bench_fileread_win.exe [runs]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/fileread.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "kvn_bench_fileread.bin";
  if (!fileread::MakeFile(path)) {
    std::printf("cannot write %s\n", path.c_str());
    return 1;
  }
  fileread::Reader reader;
  if (!reader.Open(path)) {
    std::printf("the driver cannot open %s\n", path.c_str());
    DeleteFileA(path.c_str());
    return 1;
  }
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  double best = 0;
  int status = 0;
  for (int i = 0; i < runs && status == 0; ++i) {
    LARGE_INTEGER start{}, end{};
    std::uint32_t sum = 0;
    QueryPerformanceCounter(&start);
    const std::uint64_t n = reader.ReadAll(&sum);
    QueryPerformanceCounter(&end);
    if (n != fileread::kFileBytes) status = 1;
    const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    if (i == 0 || ms < best) best = ms;
  }
  reader.Close();
  DeleteFileA(path.c_str());
  if (status != 0) {
    std::printf("a read failed\n");
    return status;
  }
  std::printf("BM_ReadThroughSlot3 %.1f ms %.1f MB/s (best of %d)\n", best,
              static_cast<double>(fileread::kFileBytes) / 1048576.0 / (best / 1000.0), runs);
  return 0;
}
