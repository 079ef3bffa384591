// PERFTEST <address>: how fast the link to the target carries requests and
// data, measured with the target memory at the address.  Each phase runs
// for one second of host time and sends its requests back to back: single
// byte reads (packets per second), 4096-byte reads (upload) and
// asynchronous writes of the 4096 bytes read last (download), which leave
// the memory as it was.
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "views/datawin.h"

namespace {

constexpr std::uint32_t kPhaseMs = 1000;
constexpr std::uint32_t kBlock = 4096;

struct DownloadState {
  std::uint64_t written = 0;  // writes that completed without error
  int failure = 0;            // the first failing status: no further writes
};

// Ends the command with the failing status as the pending error.
[[noreturn]] void Fail(int status) {
  if (EMU_PendingCode() <= 1) EMU_ReportError(status > 1 ? status : 6);
  EMU_RaiseLastError();
  WIN_Throw();
}

void WriteDone(EmuMessage* message, void* user) {
  auto* state = static_cast<DownloadState*>(user);
  if (EMU_MessageStatus(message) == 0) return;
  // A failing completion records its status as the pending error.
  const int status = EMU_CompleteMessage(message);
  if (status == 1) {
    ++state->written;
  } else if (state->failure == 0) {
    state->failure = status;
  }
}

// Completes everything still in flight.
void Drain() {
  while (EMU_MessagePending() && EMU_ProcessAsyncMessages() != 0) {
  }
  while (EMU_ProcessAsyncMessages() != 0) {
  }
}

// Runs the request again and again for one phase; the count of requests and
// the milliseconds taken (at least 1).
template <typename Request>
std::uint64_t Repeat(Request request, std::uint32_t* ms) {
  const std::uint32_t start = OS_GetTimeMs();
  std::uint64_t count = 0;
  std::uint32_t elapsed = 0;
  do {
    if (!request()) break;
    ++count;
    elapsed = OS_GetTimeMs() - start;
  } while (elapsed < kPhaseMs);
  *ms = std::max<std::uint32_t>(OS_GetTimeMs() - start, 1);
  return count;
}

std::uint64_t BytesPerSecond(std::uint64_t count, std::uint32_t ms) { return count * kBlock * 1000 / ms; }

}  // namespace

int RT_CmdPerfTest(std::uintptr_t) {
  CBF_GetAddressArgument(0x200100);
  AddressValue address = EMU_ResultAddress();
  CBF_EndOfArgs();
  EMU_ResolveDataAccess(&address);
  // The download writes back what the upload read: while the target runs
  // that would undo what the program wrote meanwhile.
  if (EMU_RunState() != 0) CBF_Error("#emu_errrun");
  EMU_ReportError(kEmuStatusDone);

  std::uint32_t ms = 0;
  std::uint8_t byte = 0;
  const std::uint64_t packets = Repeat(
      [&] {
        EMU_ReadByte(&address, &byte);
        return true;
      },
      &ms);
  std::string text = std::to_string(packets) + " packets/sec, ";

  std::vector<std::uint8_t> block(kBlock);
  std::vector<std::uint8_t> read(kBlock);
  bool haveBlock = false;
  int readStatus = 0;
  const std::uint64_t reads = Repeat(
      [&] {
        readStatus = EMU_ReadMemoryWidth(&address, kBlock, 4, read.data());
        if (readStatus == 1) {
          block.swap(read);
          haveBlock = true;
        }
        return true;
      },
      &ms);
  text += std::to_string(BytesPerSecond(reads, ms)) + " bytes/sec upload, ";
  // Without one complete read there is nothing that may be written back.
  if (!haveBlock) Fail(readStatus);
  EMU_ReportError(kEmuStatusDone);

  DownloadState state;
  const std::uint32_t start = OS_GetTimeMs();
  do {
    if (state.failure != 0) break;
    EmuMessage* m = EMU_BuildWriteMessage(&address, kBlock, 0, block.data(), 0, 1);
    EMU_CompleteMessageAsync(m, &WriteDone, &state);
  } while (OS_GetTimeMs() - start < kPhaseMs);
  Drain();
  ms = std::max<std::uint32_t>(OS_GetTimeMs() - start, 1);
  // The failed write stays the pending error and ends the command; the
  // writes that were not sent after it are no part of any rate.
  if (state.failure != 0) Fail(state.failure);
  text += std::to_string(BytesPerSecond(state.written, ms)) + " bytes/sec download.";
  WIN_Info(text);
  return 1;
}
