// The user access agent: memory of the class USR: is read and written by a
// small routine in the target that the debugger calls for every access.
// Data.USRACCESS says where its code and its request block lie and may load
// the code from a file.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emubpnios.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emubreak.h"
#include "views/dataseq.h"
#include "views/register.h"

namespace {

constexpr std::uint32_t kRequestSize = 32;
constexpr std::uint32_t kCollectSize = 4096;  // the most one read answers
constexpr std::uint32_t kMinTransfer = 16;
constexpr std::uint32_t kMaxTransfer = 15360;
constexpr std::uint32_t kStackReserve = 256;
constexpr std::uint32_t kCodePiece = 4096;
constexpr std::uint32_t kCommandRead = 5;
constexpr std::uint32_t kCommandWrite = 6;
constexpr std::uint32_t kAgentTimeoutMs = 10000;

struct UserAccessSettings {
  std::uint8_t state = 0;  // 0 off, 1 ready, 2 disabled or busy
  bool callAsFunction = false;
  AddressValue code;
  AddressValue data;
  AddressValue returnTrap;
  std::uint32_t transferSize = 4096;
  std::vector<std::uint8_t> codeImage;
  std::uint32_t codeLength = 0;
};
UserAccessSettings g_usr;
void UsrReset() { g_usr = UserAccessSettings{}; }
KvnResetRegistration g_usrReset(UsrReset);

void StoreTargetWord(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    const int shift = 8 * (EMU_IsLittleEndian() ? i : 3 - i);
    out[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

std::uint32_t LoadTargetWord(const std::uint8_t* in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int shift = 8 * (EMU_IsLittleEndian() ? i : 3 - i);
    v |= static_cast<std::uint32_t>(in[i]) << shift;
  }
  return v;
}

std::uint32_t RoundUp(std::uint32_t value, std::uint32_t unit) { return (value + unit - 1) / unit * unit; }

bool AtFileName() {
  CBF_SkipBlanks();
  return CBF_ParseText()[CBF_ParseCursor()] == '"';
}

// The whole file; the file layer's error when it cannot be read.
std::vector<std::uint8_t> ReadWholeFile(const char* path) {
  BufferedFile* f = FILE_Open(path, kFileRead);
  if (!f) WIN_Error(FILE_LastErrorKey());
  const std::uint64_t length = FILE_GetLength64(f);
  if (length > 0x1000000u) {
    FILE_Close(f);
    WIN_Error("##cbf_serror");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  const long n = FILE_Read(f, bytes.data(), static_cast<long>(length));
  FILE_Close(f);
  if (n < 0 || static_cast<std::uint64_t>(n) != length) WIN_Error(FILE_LastErrorKey());
  return bytes;
}

// The reply of an access: the static local message with its status, address,
// length and width, and for a read the collected bytes.
EmuMessage* Reply(int status, const AddressValue& address, std::uint32_t count, int width,
                  const std::uint8_t* data = nullptr) {
  EmuMessage* m = EMU_GetDummyMessage();
  m->SetCode(0);
  m->SetWord(kEmuParam0, address.offset);
  m->SetWord(kEmuParam1, address.access);
  m->SetWord(kEmuParam2, count);
  m->SetWord(kEmuParam3, static_cast<std::uint32_t>(width));
  m->SetWord(kEmuParam4, 0);
  if (data && count > 0) std::memcpy(m->Payload(), data, count);
  m->SetStatus(static_cast<std::uint8_t>(status));
  return m;
}

// A failed access of the agent: reported, and the agent stays disabled.
EmuMessage* Failure(int status, const AddressValue& address, std::uint32_t count, int width) {
  EMU_ReportError(status);
  return Reply(status, address, count, width);
}

// One call of the agent for a chunk; 1, or the failing status (the failing
// message is returned through failed when a memory write failed).
int CallAgent(std::uint32_t command, std::uint32_t target, std::uint32_t length, int width,
              const std::uint8_t* source, std::uint8_t* destination, EmuMessage** failed, std::uint32_t* agentCode) {
  const UserAccessSettings& u = g_usr;
  const AddressValue buffer{u.data.offset + kRequestSize, u.data.access};
  if (command == kCommandWrite) {
    std::vector<std::uint8_t> chunk(RoundUp(length, 4), 0);
    std::memcpy(chunk.data(), source, length);
    if (EmuMessage* m = EMU_WriteMemoryByAddress(&buffer, static_cast<std::uint32_t>(chunk.size()), 4, chunk.data())) {
      *failed = m;
      return m->Status();
    }
  }
  std::array<std::uint8_t, kRequestSize> request{};
  StoreTargetWord(request.data() + 4, static_cast<std::uint32_t>(width));
  StoreTargetWord(request.data() + 8, static_cast<std::uint32_t>(width));
  StoreTargetWord(request.data() + 16, target);
  StoreTargetWord(request.data() + 20, length);
  StoreTargetWord(request.data() + 28, command);
  if (EmuMessage* m = EMU_WriteMemoryByAddress(&u.data, kRequestSize, 4, request.data())) {
    *failed = m;
    return m->Status();
  }
  if (u.callAsFunction) {
    REG_SetupTargetCall(u.code.offset, u.returnTrap.offset, u.data.offset, u.transferSize, kStackReserve);
  } else {
    EMU_WriteRegister(0, kRegWordPc, 0xFFFFFFFFu, u.code.offset);
  }
  EMU_UpdateBreakpointsInTarget(0x408);
  if (EMU_WaitWhileRunning(kAgentTimeoutMs, 13)) {
    // The agent does not answer: it is stopped and the program's registers
    // are given back, so that the target is not left running in the agent.
    EMU_Break(0);
    EMU_WaitWhileRunning(1000, 13);
    if (u.callAsFunction) REG_EndTargetCall();
    return 2;
  }
  if (u.callAsFunction) REG_EndTargetCall();
  std::uint8_t word[4];
  const AddressValue commandWord{u.data.offset + 28, u.data.access};
  if (EMU_ReadMemoryWidth(&commandWord, 4, 4, word) != 1) return EMU_PendingCode() ? EMU_PendingCode() : 16;
  const std::uint32_t answer = LoadTargetWord(word);
  if (answer == kCommandRead || answer == kCommandWrite) return 3;
  if (answer != 0) {
    const AddressValue codeWord{u.data.offset + 16, u.data.access};
    if (EMU_ReadMemoryWidth(&codeWord, 4, 4, word) == 1) *agentCode = LoadTargetWord(word);
    return 28;
  }
  if (command == kCommandRead) {
    if (EMU_ReadMemoryWidth(&buffer, RoundUp(length, 4), 4, destination) != 1) {
      return EMU_PendingCode() ? EMU_PendingCode() : 16;
    }
  }
  return 1;
}

// One access of count bytes through the agent, in chunks of transferSize.
EmuMessage* Access(std::uint32_t command, const AddressValue* address, std::uint32_t count, int width,
                   const std::uint8_t* source) {
  if (g_usr.state == 0) return nullptr;
  if (g_usr.state == 2) return Reply(121, *address, count, width);
  // The collecting buffer bounds what one read answers; the caller asks
  // again for the rest.
  if (command == kCommandRead) count = std::min(count, kCollectSize);
  g_usr.state = 2;
  std::vector<std::uint8_t> collected(command == kCommandRead ? RoundUp(count, 4) + 4 : 0);
  const std::uint32_t transfer = std::max<std::uint32_t>(g_usr.transferSize, 4);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(transfer, count - done);
    std::vector<std::uint8_t> chunk(command == kCommandRead ? RoundUp(n, 4) : 0);
    EmuMessage* failed = nullptr;
    std::uint32_t agentCode = 0;
    const int status = CallAgent(command, address->offset + done, n, width, source ? source + done : nullptr,
                                 chunk.data(), &failed, &agentCode);
    if (failed) return failed;
    if (status == 28) {
      EMU_ReportError(28);
      return Reply(28, AddressValue{agentCode, address->access}, count, width);
    }
    if (status != 1) return Failure(status, *address, count, width);
    if (command == kCommandRead) std::memcpy(collected.data() + done, chunk.data(), n);
    done += n;
  }
  EMU_ReadRegisters();
  g_usr.state = 1;
  return Reply(1, *address, count, width, command == kCommandRead ? collected.data() : nullptr);
}

}  // namespace

EmuMessage* DATA_UserRead(const AddressValue* address, std::uint32_t count, int width, std::uint8_t*) {
  return Access(kCommandRead, address, count, width, nullptr);
}

EmuMessage* DATA_UserWrite(const AddressValue* address, std::uint32_t count, int width, const std::uint8_t* source) {
  return Access(kCommandWrite, address, count, width, source);
}

void DATA_DisableUserAccess() {
  if (g_usr.state != 0) g_usr.state = 2;
}

std::uint8_t DATA_UserAccessState() { return g_usr.state; }

int DATA_SetupUserAccess(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(0x10a300);
  const bool rangeForm = kind == static_cast<int>(kParAddressRange);
  AddressValue code = g_usr.code;
  AddressValue codeEnd;
  AddressValue data = g_usr.data;
  AddressValue dataEnd;
  bool codeGiven = false;
  bool dataGiven = false;
  bool dataRange = false;
  std::uint32_t size = 4096;
  if (rangeForm) {
    codeGiven = true;
    code = EMU_ResultAddress(0);
    codeEnd = EMU_ResultAddress(1);
    if (!AtFileName() && CBF_GetAddressArgument(0x20a200) == static_cast<int>(kParAddressRange)) {
      dataRange = dataGiven = true;
      data = EMU_ResultAddress(0);
      dataEnd = EMU_ResultAddress(1);
    }
  } else {
    if (kind == static_cast<int>(kParAddress)) {
      codeGiven = true;
      code = EMU_ResultAddress(0);
      if (!AtFileName() && CBF_GetAddressArgument(0x208100) == static_cast<int>(kParAddress)) {
        dataGiven = true;
        data = EMU_ResultAddress(0);
        if (!AtFileName()) {
          const std::size_t at = CBF_ParseCursor();
          if (CBF_ValueArg(" <value> ") != static_cast<int>(kParEmpty)) {
            const std::uint64_t v = CBF_ArgResult().value;
            if (v < kMinTransfer || v > kMaxTransfer) {
              CBF_SetParseCursor(at);
              if (v < kMinTransfer) CBF_ErrValueTooSmallHere();
              CBF_ErrValueTooLargeHere();
            }
            size = static_cast<std::uint32_t>(v);
          }
        }
      }
    }
  }
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0x20c);
  CBF_EndOfArgs();

  UserAccessSettings u = g_usr;
  u.codeImage.clear();
  if (path[0] != '\0') u.codeImage = ReadWholeFile(path);
  std::uint32_t roomForCode = 0;
  std::uint32_t dataSize = 0;
  std::uint8_t newState;
  if (rangeForm) {
    const std::uint64_t s = (static_cast<std::uint64_t>(codeEnd.offset) - code.offset + 1) & ~std::uint64_t{7};
    roomForCode = static_cast<std::uint32_t>(std::min<std::uint64_t>(s, 0xFFFFFFF8u));
    if (dataRange) dataSize = static_cast<std::uint32_t>((static_cast<std::uint64_t>(dataEnd.offset) - data.offset + 1) & ~std::uint64_t{7});
    u.returnTrap = AddressValue{code.offset + roomForCode - 16, code.access};
    newState = 1;
  } else {
    u.transferSize = size;
    u.returnTrap = AddressValue{code.offset - 16, code.access};
    newState = (codeGiven || dataGiven) ? 1 : 0;
  }
  u.codeLength = u.codeImage.empty() ? 0 : RoundUp(static_cast<std::uint32_t>(u.codeImage.size()), 8) + 16;
  if (rangeForm && !dataRange) {
    if (u.codeImage.empty()) u.codeLength = std::min<std::uint32_t>(roomForCode / 2 & ~7u, 4096);
    if (u.codeLength > roomForCode) WIN_Error("##cbf_serror");
    data = AddressValue{code.offset + u.codeLength, code.access};
    dataSize = roomForCode - u.codeLength;
  }
  u.callAsFunction = rangeForm || u.codeLength != 0;
  if (rangeForm) {
    const std::int64_t t = static_cast<std::int64_t>(dataSize) - kStackReserve - kRequestSize;
    if (t < 1) WIN_Error("##cbf_serror");
    u.transferSize = static_cast<std::uint32_t>(std::min<std::int64_t>(t, EMU_PayloadLimit()));
  }
  EMU_ResolveDataAccess(&data);
  EMU_ResolveProgramAccess(&code);
  u.data = data;
  u.code = code;
  u.returnTrap.access = code.access;
  if (!u.codeImage.empty()) {
    const std::uint32_t room = rangeForm ? (dataRange ? roomForCode : u.codeLength) : u.codeLength;
    if (room < u.codeLength) WIN_Error("##cbf_serror");
    for (std::uint32_t done = 0; done < u.codeImage.size();) {
      const std::uint32_t n = std::min<std::uint32_t>(kCodePiece, static_cast<std::uint32_t>(u.codeImage.size()) - done);
      const AddressValue at{code.offset + done, code.access};
      if (EMU_WriteMemory(&at, n, 0, u.codeImage.data() + done, 0) != 1) {
        EMU_RaiseLastError();
        WIN_Throw();
      }
      done += n;
    }
    u.returnTrap = AddressValue{code.offset + u.codeLength - 16, code.access};
  }
  if (u.callAsFunction) {
    std::uint8_t trap[4];
    StoreTargetWord(trap, kNiosBreakInstruction);
    if (EMU_WriteMemory(&u.returnTrap, 4, 4, trap, 0) != 1) {
      EMU_RaiseLastError();
      WIN_Throw();
    }
  }
  u.state = newState;
  g_usr = std::move(u);
  return 1;
}
