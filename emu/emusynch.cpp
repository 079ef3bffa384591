// Synchronised run control between instances.
#include "emu/emusynch.h"

#include <cstring>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "emu/emubreak.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "tools/store.h"

namespace {

// The state together with its two exchangeable ends, sending and name lookup. A program reset
// restores the defaults of both, whereas SYNCH_Reset leaves them alone.
struct SynchModule {
  SynchState state;
  SynchSendFn send = &IC_SendReply;
  SynchResolveFn resolve = &IC_ParsePeer;
};
SynchModule g;
void Reset() { g = SynchModule{}; }
KvnResetRegistration g_reset(Reset);

constexpr std::uint8_t kDebugger = 16;
constexpr std::uint8_t kSynch = 2;
constexpr std::size_t kNameMax = 80;

SynchState& S() { return g.state; }

void Send(const std::uint8_t* data, std::size_t length, const IntercomPeer& peer) {
  // With a null sender messages are dropped silently.
  if (g.send) g.send(data, length, peer);
}

void SendToAll(std::uint8_t kind, std::uint8_t letter) {
  const std::uint8_t message[4] = {kDebugger, kSynch, kind, letter};
  for (const SynchPeer& p : S().peers) Send(message, sizeof message, p.peer);
}

bool SamePeer(const IntercomPeer& a, const IntercomPeer& b) {
  // The comparison is not symmetric: flags of 0 in the first argument match any flags in the
  // second. The stored peer therefore has to come first, as in FindPeer.
  return a.handle == b.handle && a.port == b.port && (a.flags == 0 || a.flags == b.flags);
}

SynchPeer* FindPeer(const IntercomPeer& sender) {
  for (SynchPeer& p : S().peers)
    if (SamePeer(p.peer, sender)) return &p;
  return nullptr;
}

// True for an empty peer list too; the callers in SYNCH_HandleMessage have already found the
// sender in the list, so it is not empty there.
bool AllAcknowledged() {
  for (const SynchPeer& p : S().peers)
    if (!p.acknowledged) return false;
  return true;
}

bool Stopped() { return EMU_RunState() == 0; }
bool SystemUp() { return EMU_System().systemState >= 5; }

// Waits while the flag is set, serving the channels; false at the time-out.
bool WaitWhile(std::int32_t* flag) {
  // With message time-outs switched off the wait still gets a limit, only a much longer one.
  const std::uint32_t timeout = EMU_MessageTimeoutEnabled() ? kSynchTimeoutMs : 1000000;
  return SYS_WaitWhileSet(flag, timeout, 0) == 0;
}

// There is a single slot for the answer, so a new request replaces one that was not sent yet. The
// answer repeats the letter of the request, and bytes 4 to 7 are zeroed because
// SYNCH_SendPendingAck may send eight bytes although the length here is 4.
void PrepareAck(std::uint8_t letter, const IntercomPeer& sender) {
  SynchState& s = S();
  s.ack[0] = kDebugger;
  s.ack[1] = kSynch;
  s.ack[2] = 'A';
  s.ack[3] = letter;
  std::memset(s.ack + 4, 0, 4);
  s.ackLength = 4;
  s.ackPeer = sender;
}

// Runs a slave action; an error it raises first sends the pending
// acknowledgement, so that the master is not left waiting.
template <typename Fn>
void SlaveAction(Fn fn) {
  try {
    fn();
  } catch (const TrapJump&) {
    SYNCH_SendPendingAck(1);
    throw;
  }
}

int SetSetting(std::uintptr_t which);

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The index is shared by kSettingNames, the values in EMU_SynchTable, the active array and the
// bits of SYNCH_PollingFlags, so a change of order has to be made in all of them.
std::uint8_t* Setting(std::uintptr_t which) {
  SynchState& s = S();
  switch (which) {
    case 0: return &s.masterGo;
    case 1: return &s.masterBreak;
    case 2: return &s.masterStep;
    case 3: return &s.slaveGo;
    case 4: return &s.slaveBreak;
    default: return &s.slaveStep;
  }
}

const char* const kSettingNames[] = {"MasterGo", "MasterBreak", "MasterStep", "SlaveGo", "SlaveBreak", "SlaveStep"};

void ShowState() {
  std::string text = "synch: ";
  for (std::uintptr_t i = 0; i < 6; ++i) {
    if (*Setting(i)) {
      text += kSettingNames[i];
      text += ' ';
    }
  }
  WIN_StateMessage(text);
}

int SetSetting(std::uintptr_t which) {
  ShowState();
  // The argument is read into a copy, so the setting changes only once CBF_LastOnOff has returned.
  std::uint8_t value = *Setting(which);
  CBF_LastOnOff(&value);
  *Setting(which) = value;
  SYNCH_Apply();
  ShowState();
  return 1;
}

int CmdOn(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().on = value != 0 ? 1 : 0;
  SYNCH_Apply();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  SYNCH_Reset();
  return 1;
}

int CmdConnect(std::uintptr_t) {
  std::vector<std::string> names;
  // The list ends at the first empty name or at kSynchPeersMax names.
  while (names.size() < kSynchPeersMax) {
    CBF_NameArg(" <name>  ", static_cast<int>(kNameMax), nullptr);
    const std::string name = CBF_KeywordBuffer();
    if (name.empty()) break;
    names.push_back(name);
  }
  CBF_EndOfArgs();
  SynchState& s = S();
  // Every name is resolved into a local list before the old peers are cleared, so an error raised
  // on the way leaves the former connection as it was.
  std::vector<SynchPeer> peers;
  for (const std::string& name : names) {
    SynchPeer p;
    if (g.resolve(name.c_str(), p.peer) != 0 || p.peer.handle == kIntercomNoPeer) WIN_Error("#win_icnnf");
    peers.push_back(p);
  }
  s.peers.clear();
  s.names.clear();
  // Without names the command disconnects and leaves the ON state alone; with names it also
  // switches synchronisation on.
  if (names.empty()) {
    s.connected = false;
    return 1;
  }
  s.peers = std::move(peers);
  s.names = std::move(names);
  s.connected = true;
  s.on = 1;
  SYNCH_Apply();
  return 1;
}

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  SYNCH_OpenWindow();
  return 1;
}

}  // namespace

// The fifth field is passed to the handler: the setting index for SetSetting, 1 or 0 for CmdOn.
// The hidden long spellings repeat the index of the entry before them.
CommandEntry EMU_SynchTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:sy."},
    {kCmdSubCommand, "MG", "MASTERGO", "MasterGo ", 0, &SetSetting, "emu:sy.mg"},
    {kCmdSubCommand, "MB", "MASTERBREAK", "MasterBreak", 1, &SetSetting, "emu:sy.mb"},
    {kCmdSubCommand | kCmdHidden, "MASTERBRK", nullptr, nullptr, 1, &SetSetting, "emu:sy.mb"},
    {kCmdSubCommand, "MS", "MASTERSTEP", "MasterStep", 2, &SetSetting, "emu:sy.ms"},
    {kCmdSubCommand, "SG", "SLAVEGO", " SlaveGo ", 3, &SetSetting, "emu:sy.sg"},
    {kCmdSubCommand, "SB", "SLAVEBREAK", "SlaveBreak", 4, &SetSetting, "emu:sy.sb"},
    {kCmdSubCommand | kCmdHidden, "SLAVEBRK", nullptr, nullptr, 4, &SetSetting, "emu:sy.sb"},
    {kCmdSubCommand, "SS", "SLAVESTEP", "SlaveStep", 5, &SetSetting, "emu:sy.ss"},
    {kCmdSubCommand, "C", "CONNECT", " Connect ", 0, &CmdConnect, "emu:sy.c"},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 1, &CmdOn, "emu:sy.on"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOn, "emu:sy.off"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:sy.res"},
    kEnd,
};

SynchState& SYNCH_State() { return g.state; }
void SYNCH_SetSender(SynchSendFn send) { g.send = send; }
// Null brings back the default resolver, while a null sender in SYNCH_SetSender turns sending off.
void SYNCH_SetResolver(SynchResolveFn resolve) { g.resolve = resolve ? resolve : &IC_ParsePeer; }

int SYNCH_Method() { return EMU_SystemConfig().synchStartMode; }

std::uint8_t SYNCH_PollingFlags() {
  std::uint8_t bits = 0;
  // Bit i stands for active[i]: with MasterGo and SlaveGo in effect the result is 0x09.
  for (int i = 0; i < 6; ++i)
    if (S().active[i]) bits = static_cast<std::uint8_t>(bits | (1u << i));
  return bits;
}

// Derives what is in effect from what is set: active follows the settings while on is set and is
// all zero otherwise. The message code tests mostly active, so a changed setting has no effect
// there until this has run.
void SYNCH_Apply() {
  SynchState& s = S();
  for (std::uintptr_t i = 0; i < 6; ++i) s.active[i] = s.on ? *Setting(i) : 0;
  EMU_SendPollingSettings();
  EMU_ApplySystemSettings();
}

// Peers and the connected flag stay, so synchronisation can be switched on again without a new
// Connect.
void SYNCH_Reset() {
  SynchState& s = S();
  s.masterGo = s.masterBreak = s.masterStep = 0;
  s.slaveGo = s.slaveBreak = s.slaveStep = 0;
  s.on = 0;
  for (std::uint8_t& a : s.active) a = 0;
}

// ---- Master side ---------------------------------------------------------------------------------------

int SYNCH_NotifyStart(char letter) {
  // Returns 1 when the request went out to the peers, 0 when the matching master setting is off or
  // the letter is unknown. 'H' and 'h' need both MasterGo and MasterStep.
  SynchState& s = S();
  if (!s.on || !s.connected) return 0;
  const std::uint8_t* a = s.active;  // MasterGo, MasterBreak, MasterStep
  switch (letter) {
    case 'G': case 'g': if (!a[0]) return 0; break;
    case 'T': case 't': if (!a[2]) return 0; break;
    case 'H': case 'h': if (!a[0] || !a[2]) return 0; break;
    case 'B': if (!a[1]) return 0; break;
    default: return 0;
  }
  // The pending flag and the cleared marks must be in place before sending, because the answers
  // reset them. A break sets no flag, as its answers are not collected.
  if (letter != 'B') s.acksPending = 1;
  for (SynchPeer& p : s.peers) p.acknowledged = false;
  SendToAll('M', static_cast<std::uint8_t>(letter));
  return 1;
}

void SYNCH_PrepareStart(std::uint32_t startFlags) {
  SynchState& s = S();
  // Without 0x1000 or 0x200 the start is not synchronised. 0x100 marks the slave's side: the words
  // 0x1100 and 0x300 used in SYNCH_HandleMessage both carry it.
  if (!(startFlags & (0x1000u | 0x200u))) {
    s.startPending = 0;
    return;
  }
  // Sub code 1 sent here has its counterpart in sub code 0, sent by SYNCH_ReleaseStart on the
  // master and on 'M' 'A' on a slave.
  if (SYNCH_Method() == 2 && (startFlags & 0x200u)) {
    EMU_SetRunState(3);
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(62);
    m->SetSub(1);
    const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
    if (status != 1) EMU_ReportError(status);
  }
  // Set before any message leaves, since the release that clears it may arrive during the waits
  // below.
  s.startPending = 1;
  if (startFlags & 0x100u) {
    // Slave: acknowledge, then wait for the master's release.
    s.releasePending = SYNCH_Method() != 0 ? 2 : 1;
    // releasePending is already set at this point because the master may send 'X' as soon as it
    // has this answer. The value 2 holds back the answer to 'X' until SYNCH_WaitAfterStart; 1 lets
    // it go at once.
    SYNCH_SendPendingAck(0);
    if (!WaitWhile(&s.releasePending)) {
      // Cleared so that an 'X' arriving late is not taken for the release of a start that was
      // given up.
      s.releasePending = 0;
      EMU_ReportError(118);
      EMU_RaiseLastError();
    }
  } else {
    if (!WaitWhile(&s.acksPending)) {
      s.acksPending = 0;
      EMU_ReportError(118);
      EMU_RaiseLastError();
    }
    // The same marks serve the second round: the answers to 'X' are counted afresh, and the last
    // of them runs SYNCH_ReleaseStart.
    for (SynchPeer& p : s.peers) p.acknowledged = false;
    SendToAll('M', 'X');
  }
}

void SYNCH_WaitAfterStart() {
  SynchState& s = S();
  if (!s.startPending) return;
  // On a slave this sends the answer to 'X' that was held back until its start was done; the
  // master then answers with 'A', which ends the wait below. Waiting first would leave both sides
  // waiting for each other.
  SYNCH_SendPendingAck(0);
  if (!WaitWhile(&s.startPending)) {
    s.startPending = 0;
    EMU_ReportError(2);
    EMU_RaiseLastError();
  }
}

void SYNCH_ReleaseStart() {
  SynchState& s = S();
  s.startPending = 0;
  const int method = SYNCH_Method();
  if (method != 0) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(61);
    std::size_t at = 0;
    const std::size_t room = 1024;
    // Each peer that sent data adds four bytes: its data byte, a zero and its word in little
    // endian. This instance follows with the same four and a closing zero, so two peers give 13
    // bytes and a length argument of 157.
    for (const SynchPeer& p : s.peers) {
      if (!p.acknowledged || !p.hasData || at + 4 > room) continue;
      m->Payload()[at++] = p.dataByte;
      m->Payload()[at++] = 0;
      StoreU16LE(m->Payload() + at, p.dataWord);
      at += 2;
    }
    if (at + 5 <= room) {
      m->Payload()[at++] = s.ownDataByte;
      m->Payload()[at++] = 0;
      StoreU16LE(m->Payload() + at, s.ownDataWord);
      at += 2;
      m->Payload()[at++] = 0;
    }
    int status = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(144 + at), 16), 16);
    if (status != 1) EMU_ReportError(status);
    if (method == 2) {
      EmuMessage* disarm = EMU_NewMessage();
      disarm->SetCode(62);
      disarm->SetSub(0);
      status = EMU_ExecuteMessage(disarm, EMU_LengthWord(16, 16), 16);
      if (status != 1) EMU_ReportError(status);
    }
    EMU_SetRunState(1);
  }
  // Sent last, after the target has been given its message, and ends the wait of the slaves in
  // SYNCH_WaitAfterStart.
  SendToAll('M', 'A');
}

void SYNCH_SendPendingAck(int eightBytes) {
  SynchState& s = S();
  if (s.ackLength == 0) return;
  // The eight byte form sends the zeros of PrepareAck after the letter. Clearing the length below
  // makes a second call do nothing, so one request gets at most one answer.
  const std::size_t n = eightBytes ? 8 : s.ackLength;
  Send(s.ack, n, s.ackPeer);
  s.ackLength = 0;
}

// ---- Messages --------------------------------------------------------------------------------------------

void SYNCH_HandleMessage(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender) {
  if (!message || length < 4 || message[0] != kDebugger || message[1] != kSynch) return;
  SynchState& s = S();
  const std::uint8_t kind = message[2];
  const std::uint8_t letter = message[3];
  if (kind == 'C') return;
  // Only the instances named by SYnch.Connect may start, step or stop this
  // target, or answer its requests.
  SynchPeer* peer = FindPeer(sender);
  if (!peer) return;
  if (kind == 'M') {
    if (length != 4) return;
    // The release is itself the last step of the exchange and gets no answer, so it is handled
    // before PrepareAck.
    if (letter == 'A') {
      s.startPending = 0;
      if (EMU_RunState() == 2) {
        EMU_SetRunState(1);
        if (SYNCH_Method() == 2) {
          EmuMessage* m = EMU_NewMessage();
          m->SetCode(62);
          m->SetSub(0);
          const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16), 16);
          if (status != 1) EMU_ReportError(status);
        }
      }
      return;
    }
    // strchr also finds the terminating zero of the list, hence the separate test for letter 0.
    if (std::strchr("GgBHTXht", letter) == nullptr || letter == 0) return;
    // Prepared before the action, so that code running inside it, such as SYNCH_PrepareStart, can
    // send the answer early. An instance that is switched off skips the action but still answers.
    PrepareAck(letter, sender);
    if (s.on) {
      const int method = SYNCH_Method();
      switch (letter) {
        case 'X':
          if (s.releasePending) {
            const std::int32_t value = s.releasePending;
            s.releasePending = 0;
            // Eight bytes tell the master that start data follows; they stay zero unless method 1
            // fills them in below. An 'X' that finds no release pending is answered with four
            // bytes and counts as having no data.
            s.ackLength = 8;
            if (value == 2) {
              // Sent by SYNCH_WaitAfterStart after this instance's start.
              if (method == 1) {
                s.ack[4] = s.ownDataByte;
                s.ack[5] = 0;
                StoreU16LE(s.ack + 6, s.ownDataWord);
              }
              return;
            }
          }
          break;
        case 'G':
        case 'H':
          // A start is carried out only with SlaveGo in effect, the target stopped and the system
          // up; otherwise the request is merely acknowledged.
          if (s.active[3] && Stopped() && SystemUp()) SlaveAction([] { EMU_UpdateBreakpointsInTarget(0x1100); });
          break;
        case 'g':
        case 'h':
          if (s.active[3] && Stopped() && SystemUp()) {
            if (method != 0) {
              SlaveAction([] { EMU_UpdateBreakpointsInTarget(0x300); });
            } else {
              SlaveAction([] { EMU_UpdateBreakpointsInTarget(0x1100); });
            }
          }
          break;
        case 'T':
        case 't':
          if (s.active[5] && Stopped() && SystemUp()) {
            // The lower case letter selects the other start word only when a method is set: 't'
            // with method 1 steps with 0x303, with method 0 with 0x1103.
            const std::uint32_t word = (letter == 't' && method != 0) ? 0x303 : 0x1103;
            SlaveAction([word] { EMU_SingleStep(word); });
          }
          break;
        case 'B':
          if (s.active[4] && !Stopped() && SystemUp()) {
            if (EMU_System().cpuAccess == kCpuAccessNonstop) {
              // This error is raised outside SlaveAction, so the answer has to be sent by hand
              // first.
              SYNCH_SendPendingAck(1);
              WIN_Error("#emu_nonstop");
            }
            SlaveAction([] { EMU_Break(0); });
          }
          break;
        default:
          break;
      }
    }
    // Does nothing when the action has already sent the answer.
    SYNCH_SendPendingAck(0);
    return;
  }
  if (kind == 'A') {
    // First round: once all peers have answered the start request, the wait in SYNCH_PrepareStart
    // ends.
    if (std::strchr("GHTght", letter) != nullptr && letter != 0) {
      peer->acknowledged = true;
      if (AllAcknowledged()) s.acksPending = 0;
    } else if (letter == 'X') {
      peer->acknowledged = true;
      // Old data is dropped first, so a four byte answer cannot leave values from an earlier start
      // behind.
      peer->hasData = false;
      peer->data.clear();
      if (length > 7) {
        if (length - 8 > kSynchStartDataMax) {
          EMU_ReportError(157);
          return;
        }
        peer->hasData = true;
        // Same layout as the answer built for 'X': data byte at 4, filler at 5, little endian word
        // at 6. Whatever follows from byte 8 on is kept as extra data, which is empty for an eight
        // byte answer.
        peer->dataByte = message[4];
        peer->dataWord = LoadU16LE(message + 6);
        peer->data.assign(message + 8, message + length);
      }
      if (AllAcknowledged()) SYNCH_ReleaseStart();
    }
  }
}

// ---- Window ------------------------------------------------------------------------------------------------


// ---- STOre -----------------------------------------------------------------------------------------------

int SYNCH_Store(std::uintptr_t) {
  // The settings are stored rather than the active values, so they are kept even while
  // synchronisation is off.
  const SynchState& s = S();
  COM_StoreOnOff("SYNCH.MASTERGO", s.masterGo);
  COM_StoreOnOff("SYNCH.MASTERBREAK", s.masterBreak);
  COM_StoreOnOff("SYNCH.MASTERSTEP", s.masterStep);
  COM_StoreOnOff("SYNCH.SLAVEGO", s.slaveGo);
  COM_StoreOnOff("SYNCH.SLAVEBREAK", s.slaveBreak);
  COM_StoreOnOff("SYNCH.SLAVESTEP", s.slaveStep);
  // Without a connection the line has no names, and running it clears the peers.
  std::string connect = "SYNCH.CONNECT";
  if (s.connected)
    for (const std::string& name : s.names) connect += " " + name;
  COM_StoreLine(connect.c_str());
  // Has to follow the CONNECT line, because connecting with names switches synchronisation on and
  // would undo a stored OFF.
  COM_StoreLine(s.on ? "SYNCH.ON" : "SYNCH.OFF");
  COM_StoreNewline();
  return 1;
}
