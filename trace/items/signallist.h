// Signal lists: the channel specifications that the set-up commands of the
// analyzer modules and the timing-analyser compiler read from the command
// line ("W.bus", "P.12", "I.A", "TRIGGER" ...).  Each word names one
// channel, or a user word, user group or module group that stands for its
// channels in order; the numbers go into the caller's array.
//
// The prefixes offered depend on the signal-list kind the caller passes:
//   0, 1, 2, 3, 4   port analyzer (2: single signals and TRIGGER; 3: port
//                   channels only; 4: eXt shown but locked)
//   17, 18          Integrator (18: single signals and BUSA 0x20000)
//   32, 33, 34      Probe (33 with eXt; 34: single signals, TRIGGER, ASYNC,
//                   BUSA 0x10002, CLOCK)
//   65, 66          Jaxtel (66: single signals)
// Modules that are not present lock their prefixes.
#pragma once

#include <cstdint>
#include <span>

#include "trace/items/listitem.h"

// Values of the special signals.
inline constexpr std::int32_t kSignalTrigger = 0x10000;
inline constexpr std::int32_t kSignalAsync = 0x10001;
inline constexpr std::int32_t kSignalBusA = 0x10002;
inline constexpr std::int32_t kSignalClock = 0x10003;
inline constexpr std::int32_t kSignalIntegratorBusA = 0x20000;

// Reads one signal specification and writes its channel numbers to the
// array from its start; the number written, 0 at the end of the line.  A
// specification with more channels than the array holds is refused with
// "##cbf_nomorearg" and nothing of it is written.  Unknown, hidden and
// locked words are the command processor's errors ("##cbf_invcomm",
// "##cbf_lockcomm").
int ANA_ParseSignalList(int kind, std::span<std::int32_t> array);

// The readers of the prefixes: each reads the channel name that follows in
// its name table and returns the channel number; -1 at the end of the line
// or when the name is a group rather than one channel.  A word that is no
// name of the table is CBF_ErrInvalidCommand.
std::int32_t ANA_ReadPortSignal();
std::int32_t ANA_ReadExtSignal();
std::int32_t ANA_ReadSocSignal();
std::int32_t ANA_ReadIntegratorSignal();
std::int32_t ANA_ReadJaxtelSignal();
std::int32_t ANA_ReadNodeSignal();
// The channel list of the word named next (ended by -1), null at the end
// of the line.
const std::int32_t* ANA_ReadWordSignal();
// The item list of the group named next (ended by null), null at the end
// of the line.
const ListItem* const* ANA_ReadGroupSignal();
// The Integrator channel named by the next word; -1 for a pod group.  With
// mode bit 2 (4) a missing or unknown name gives -1 instead of the error.
inline constexpr int kFindChannelQuiet = 4;
std::int32_t ANA_FindIntegratorChannel(int mode);

// The name services handed to the timing-analyser compiler: the table
// modes and the readers of one module's names.  Rows a module does not
// offer are null.
struct SignalNameServices {
  void (*asItems)() = nullptr;
  void (*asGroups)() = nullptr;
  std::int32_t (*findChannel)(int mode) = nullptr;  // Integrator
  std::int32_t (*readExt)() = nullptr;              // Probe
  std::int32_t (*readSoc)() = nullptr;              // Probe
  const ListItem* const* (*readGroup)() = nullptr;
  const std::int32_t* (*readWord)() = nullptr;
};
const SignalNameServices& ANA_IntegratorNameServices();
const SignalNameServices& ANA_ProbeNameServices();
