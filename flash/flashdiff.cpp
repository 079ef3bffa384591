// The differential download's agent on the target-routine runner of
// FLASH.TARGET: the code area holds the agent and the return word, the
// buffer area takes each command or chunk as the routine's parameter block.
// The runner saves both areas and the registers and gives them back on
// every way out; in areas the user named, the agent's own 256 bytes at the
// end of the buffer (its stack and run counters) stay as it left them.
#include "flash/flashdiff.h"

#include <memory>
#include <vector>

#include "emu/emurun.h"
#include "flash/flash.h"
#include "symbols/load.h"
#include "symbols/loaddiff.h"

namespace {

constexpr std::uint32_t kAgentStack = 128;
constexpr std::uint32_t kWaitMs = 60000;

struct AgentState {
  FlashTargetSettings routine;
  std::unique_ptr<FlashTargetSession> session;
  std::vector<std::uint8_t> pending;
  std::uint32_t chunkSize = 0;
  std::vector<LoadEntryPoint> entries;  // the load's, kept over the call
};
AgentState g_agent;

void Place(const DiffAreas& areas, const std::string& agent) {
  g_agent.session.reset();
  FlashTargetSettings& t = g_agent.routine;
  t = FlashTargetSettings{};
  t.codeAddress = areas.agent.offset;
  t.codeAccess = areas.agent.access;
  t.codeSize = areas.agentSize;
  t.dataAddress = areas.buffer.offset;
  t.dataAccess = areas.buffer.access;
  // The chunk is the parameter block; the reserved bytes behind it hold
  // the agent's counters and its stack.
  t.blockSize = areas.chunkSize;
  t.bufferSize = areas.bufferSize - areas.chunkSize - kAgentStack;
  t.stackSize = kAgentStack;
  t.image = agent;
  t.download = true;
  t.codeSave.assign(t.codeSize, 0);
  // In areas the user named, the agent's own bytes stay as it left them.
  t.dataSave.assign(areas.given ? areas.chunkSize : areas.bufferSize, 0);
  g_agent.chunkSize = areas.chunkSize;
  g_agent.entries.clear();
  for (std::size_t i = 0; i < LOAD_EntryPointCount(); ++i) g_agent.entries.push_back(LOAD_EntryPointAt(i));
  g_agent.session = std::make_unique<FlashTargetSession>(t);
}

void Start(const std::uint8_t* bytes, std::uint32_t length) { g_agent.pending.assign(bytes, bytes + length); }

void Wait() {
  FlashTargetSettings& t = g_agent.routine;
  // The arguments behind the buffer address: the chunk size and the bytes
  // the agent keeps.
  EMU_SetRegister(kRegCurrent, 5, 0xFFFFFFFFu, g_agent.chunkSize);
  EMU_SetRegister(kRegCurrent, 6, 0xFFFFFFFFu, kDiffReserved);
  FlashRoutineRun run;
  run.timeoutMs = kWaitMs;
  run.statusOffset = g_agent.chunkSize + 4;  // the agent's run counter
  run.failAddress = static_cast<std::uint32_t>(t.dataAddress);
  run.breakAtReturn = true;
  FLASH_RoutineRun(t, g_agent.pending.data(), static_cast<std::uint32_t>(g_agent.pending.size()), run);
}

void Read(std::uint8_t* out, std::uint32_t length) { FLASH_RoutineReadData(g_agent.routine, 0, out, length); }

void End() {
  std::unique_ptr<FlashTargetSession> session = std::move(g_agent.session);
  if (session) session->Close();
  for (const LoadEntryPoint& e : g_agent.entries) LOAD_AddEntryPoint(e.index, e.value);
  g_agent.entries.clear();
  g_agent.routine.image.clear();
}

const DiffAgentRunner kRunner{&Place, &Start, &Wait, &Read, &End};

}  // namespace

void FLASH_RegisterDiffAgent() { LOAD_SetDiffAgentRunner(&kRunner); }
