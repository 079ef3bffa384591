// OCP: the set-up of the target's OCP watchpoint unit, which watches the
// transactions of the on-chip interconnect, drives two trigger outputs,
// starts and stops event trace and bus trace, and sends the selected
// transactions to the system-trace port.  Up to seven watchpoint
// definitions share the unit's two comparators and its qualifier word.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

// The definition kinds, in the order of the unit's definitions.
enum OcpKind : int {
  kOcpTriggerOut0 = 0, kOcpTriggerOut1, kOcpEventTraceOn, kOcpEventTraceOff, kOcpTraceOn, kOcpTraceOff,
  kOcpTraceEnable, kOcpKinds,
};

// Forms of a definition.
inline constexpr std::uint8_t kOcpFormSingle = 0;  // one address, or none
inline constexpr std::uint8_t kOcpFormRange = 2;   // an address range (forms 1 and 2)
inline constexpr std::uint8_t kOcpFormTwo = 3;     // two addresses
inline constexpr std::size_t kOcpTextMax = 260;

struct OcpWatchpoint {
  std::uint8_t comparator = 0;  // 0 none, 1, 2
  std::uint8_t role = 0;        // 0 any, 1 must use comparator 1, 2 comparator 2
  std::uint8_t form = 0;
  bool linked = false;          // drives a trigger output, or an EMU input
  std::uint32_t address = 0;    // word address of a single-address definition
  std::string text;             // the arguments that defined it
  bool Empty() const { return comparator == 0 && form == 0 && !linked; }
};

// The shared resources: the definitions, the two comparators (word
// addresses) and the qualifier word.
struct OcpResources {
  std::array<OcpWatchpoint, kOcpKinds> defs{};
  std::uint32_t comparator[2] = {0, 0};
  std::uint32_t qualifier = 0;
};

// A new definition as parsed.
struct OcpRequest {
  int kind = 0;
  int emu = -1;                 // 0 EMU0, 1 EMU1, -1 none
  bool hasAddress = false;
  std::uint8_t form = kOcpFormSingle;
  std::uint32_t first = 0;      // word addresses
  std::uint32_t second = 0;
  std::uint32_t qualifier = 0;
  std::string text;
};

// Fits the request into the shared resources and stores it (with the
// copies into the trigger outputs); answers whether another definition was
// removed.
bool OCP_PlaceDefinition(OcpResources& resources, const OcpRequest& request);
// The control word (register 0x044) of the definitions.
std::uint32_t OCP_ControlWord(const OcpResources& resources);

struct OcpSettings {
  bool on = false, autoIdle = false, eventTrace = false, trace = false, dmaProfiling = false;
  bool dmaProfilingRelax = false, traceCompress = false, traceByteEnable = false, traceBurstError = false;
  bool traceRequest = false, traceResponse = false;
  std::uint8_t eventTraceWindow = 0;
  std::uint32_t debugPort = 0;
  std::uint8_t traceBytes = 0;
  std::uint32_t requestInfo = 0;
  std::uint32_t initiators[2] = {0, 0};
  std::uint32_t dmaChannels[2] = {0, 0};
  OcpResources resources;
  std::uint32_t revision = 0;
  std::uint32_t ownership = 0;
  std::string requestInfoText, initiatorsText, dmaChannelsText;
  std::int64_t notedBase = -1;
};
OcpSettings& OCP_Settings();

// What the displays of the bus trace read: the event channel mask, the two
// channel lists, the sample table (with event trace on), the names of the
// selected initiators and the positions of the request-info fields.
struct OcpDecoderTables {
  std::uint32_t eventMask = 0;
  std::vector<int> channelLists[2];
  std::vector<std::uint32_t> sampleTable;
  std::vector<std::string> initiatorNames;
  std::vector<int> requestInfoFields;
};
const OcpDecoderTables& OCP_DecoderTables();

// The register values of the settings (registers 0x010 .. 0x04C in order).
std::array<std::uint32_t, 16> OCP_RegisterImage();

// Recomputes the decoder tables and, when the unit is reachable, programs it.
void OCP_Apply();
void OCP_UpdatePresence();

// The trace displays' rebuild of their channel lists, which the base check
// asks for (null: none installed).
struct OcpHooks {
  void (*rebuildChannelLists)() = nullptr;
};
OcpHooks& OCP_Hooks();

extern CommandEntry OCP_CommandTable[];
void OCP_Register();
