// Loopback emulators of the debug box, written from the wire formats of
// the box protocols alone: they listen on a UDP port of 127.0.0.1 in a
// thread of their own (tests/support/box_emulator_udp.cpp, on Linux and on
// WinSock).
//
// LinkBoxEmulator speaks the protocol of the Ethernet link transport:
// connect, claim, numbered data datagrams with the toggle bit, the
// resynchronisation handshake, stream blocks and the disconnect; it takes
// the firmware blocks and the box-level requests of the module-bus driver
// and answers the module messages on channels 2 and 18 with the fake
// controller (tests/support/fake_controller.h), those of the analyzer
// hardware with the analyzer emulator (tests/support/analyzer_emulator.h).
// It can drop, reorder and repeat its reply datagrams.  Several hosts may
// be connected at once: each datagram is answered to its own sender, and
// each sender has its own link state (sequence numbers, reassembly, last
// reply, stream numbering).
//
// NetBoxEmulator speaks the protocol of the NET transport-layer driver:
// byte blocks as numbered datagrams, the continue packet and the
// retransmission trigger.
//
// Everything a test reads or sets goes through the emulator's lock; set
// the options before the host talks to it.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/analyzer_emulator.h"
#include "tests/support/fake_controller.h"
#include "tests/support/package_tree_peer.h"
#include "tests/support/sr_box_peer.h"
#include "tests/support/jaxtel_emulator.h"
#include "tests/support/port_emulator.h"
#include "tests/support/integrator_emulator.h"
#include "tests/support/probe_emulator.h"
#include "tests/support/stream_emulator.h"

class UdpEmulatorBase {
 public:
  UdpEmulatorBase() = default;
  virtual ~UdpEmulatorBase();
  UdpEmulatorBase(const UdpEmulatorBase&) = delete;
  UdpEmulatorBase& operator=(const UdpEmulatorBase&) = delete;

  // Binds 127.0.0.1 (port 0: any free port) and starts the thread.
  bool Start(std::uint16_t port = 0);
  void Stop();
  std::uint16_t port() const { return port_; }
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

 protected:
  // One datagram from the host (called with the lock held).
  virtual void Take(const std::uint8_t* data, std::size_t length) = 0;
  // The address of the host that sent the last datagram (empty before any).
  const std::vector<std::uint8_t>& Host() const { return host_; }
  // Sends to the host that sent the last datagram.
  void SendToHost(const std::uint8_t* data, std::size_t length);
  void SendToHost(const std::vector<std::uint8_t>& data) { SendToHost(data.data(), data.size()); }
  // Sends the datagrams in order with as few system calls as the kernel takes.
  void SendManyToHost(const std::vector<std::vector<std::uint8_t>>& datagrams);
  std::mutex mutex_;

 private:
  void Run();
  std::intptr_t socket_ = -1;  // a socket descriptor, or WinSock's handle
  std::uint16_t port_ = 0;
  std::vector<std::uint8_t> host_;  // the sender's address
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

class LinkBoxEmulator : public UdpEmulatorBase {
 public:
  ~LinkBoxEmulator() override;

  // ---- Options (set under the lock) ----
  std::uint8_t connectAnswer = 0x53;   // 0x33, 0x43, 0x53 connected; 0x13 refused; 0x23 in use
  // The answers of the next connect packets, taken before connectAnswer
  // (0: the packet is lost).
  std::deque<std::uint8_t> connectAnswers;
  // The next n datagrams of the host are lost on the way to the box.
  int loseDatagrams = 0;
  std::uint32_t inUseBy = 0;           // the user's address for 0x23 and a claim in use
  bool claimInUse = false;             // the claim answers "in use"
  bool firmwareRunning = false;        // the box runs its firmware already
  std::uint16_t productCode = 37;
  std::string serial = "C12345678901";
  std::string flashVersion = "3.14";
  std::vector<std::uint8_t> boxInfo = {1, 255};  // the identification record from byte 16
  bool packetTest = true;               // function 8 with one byte answers "test"
  bool corruptEcho = false;
  std::string versionText[2] = {"Box Version 1.0", "Flash 3.14"};
  std::uint32_t statistics[7] = {1, 2, 3, 4, 5, 6, 7};
  // The statistics count the traffic: packets sent (3) and received (4)
  // grow by the datagrams of every message but the statistics requests.
  bool countTraffic = false;
  // Faults of the replies: every n-th reply (0: never) loses a datagram,
  // has two datagrams swapped, or is preceded by the previous reply again
  // (a stale toggle).
  int dropEvery = 0;
  int reorderEvery = 0;
  int staleEvery = 0;

  // ---- What the host sent ----
  struct FirmwarePiece {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    bool checksumOk = false;
    std::vector<std::uint8_t> data;
  };
  std::vector<FirmwarePiece> firmware;
  std::uint16_t firmwareVersion = 291;  // the word at the start of the first block once loaded
  std::vector<std::vector<std::uint8_t>> claims;  // the claim requests (function 0)
  std::vector<std::size_t> echoLengths;          // packet-test requests
  struct Chunk {
    std::uint32_t offsetWord = 0;
    std::size_t size = 0;
  };
  std::vector<Chunk> chunks;  // the pieces of chunked blocks (function 3)
  int connects = 0;
  int syncRequests = 0;
  int repetitions = 0;  // messages that came with bit 3
  int disconnects = 0;
  int messages = 0;
  std::vector<std::size_t> requestDatagramSizes;  // of the last message, data bytes per datagram
  std::vector<std::uint8_t> lastPlain;           // the last plain or packed message body (unpacked)
  std::vector<std::uint8_t> lastModes;
  // The channel-0 records for the modules (every code but the box's own 0,
  // 1 and 3) as they came, with the module address of their header; they
  // are answered with channel0Status.
  struct ModuleRecord {
    std::uint16_t module = 0;
    std::vector<std::uint8_t> data;
  };
  std::vector<ModuleRecord> channel0Records;
  std::uint8_t channel0Status = 1;
  // Per request code: bytes put into its answer from byte 16.
  std::map<std::uint8_t, std::vector<std::uint8_t>> channel0Answers;

  FakeController controller;
  // The analyzer hardware: channel-17 messages of its units and messages 80
  // to 87 of its trace unit go to it before the controller.
  AnalyzerEmulator analyzer;
  // The port-analyzer module: its messages on the message channel go to it
  // before the analyzer and the controller.
  PortEmulator portAnalyzer;
  // The streaming-analyzer module: its messages go to it first.
  StreamEmulator streamAnalyzer;
  // The Jaxtel probe (absent unless a test puts it in): the same codes.
  JaxtelEmulator jaxtel;
  // The probe module on channel 24 (tests/support/probe_emulator.cpp).
  ProbeEmulator probe;
  // The package-tree exchange (message 69) when on, before the controller
  // (tests/support/package_tree_peer.h).
  PackageTreePeer packageTrees;
  // The shared-resource side (message 69 with requests in entry 5) when on,
  // after packageTrees (tests/support/sr_box_peer.h).
  SharedResourceBoxPeer sharedResources;
  // The integrator module (absent unless a test puts it in): channel 25, or
  // message 121 of the newer interface (tests/support/integrator_emulator.cpp).
  IntegratorEmulator integrator;

  // ---- Firmware flash, network settings and information records
  // (tests/support/box_emulator_fw.cpp) ----
  std::vector<std::uint8_t> image;  // the data of the chunked pieces (function 3) joined
  struct Network {
    std::array<std::uint8_t, 4> ip{127, 0, 0, 1};
    std::array<std::uint8_t, 6> ether{0x00, 0x0C, 0x15, 0x27, 0x39, 0x4B};
    std::array<std::uint8_t, 4> hostIp{127, 0, 0, 2};
    std::array<std::uint8_t, 6> hostEther{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    std::string name = "loopbox";
    std::array<std::uint8_t, 4> switches{0, 0, 1, 1};  // RARP, BOOTP, DHCP, full duplex
    std::uint8_t linkKind = 1;                        // 100 Mbit/s
    std::uint8_t duplex = 1;
    std::string version = "8.10";
  };
  Network network;
  std::vector<std::vector<std::uint8_t>> networkWrites;   // the configuration records (function 9)
  std::vector<std::vector<std::uint8_t>> settingsWrites;  // the settings records (function 7)
  int linkTests = 0;                                      // echo, block and upload tests
  // Puts the information records of an EEPROM area (at most 256 bytes) into
  // the controller memory, where the EE reads find them.
  void SetInfoArea(std::uint32_t area, const std::vector<std::uint8_t>& bytes);
  // The trigger-bus connector, answering the activity poll (code 18 on
  // channel 0): byte 16 of the reply has bit 3 when the bus was active
  // since the last poll (the box clears it then) and bit 4 for its level;
  // the reply is cut to replyBytes.
  struct TrBusLine {
    bool active = false;
    bool level = false;
    std::size_t replyBytes = 144;
    int polls = 0;
    std::uint8_t core = 0;  // the mode byte of the last poll
  };
  TrBusLine trBus;

  // ---- The module bus (tests/support/box_emulator_bus.cpp) ----
  // The bytes behind link codes 13 (read) and 14 (write) on channel 0, by
  // module address of the header, sub-bus and offset.
  std::map<std::uint64_t, std::uint8_t> moduleBusBytes;
  static std::uint64_t ModuleBusKey(std::uint16_t module, std::uint32_t kind, std::uint32_t address);
  std::uint8_t ModuleBusAt(std::uint16_t module, std::uint32_t kind, std::uint32_t address) const;
  struct ModuleBusAccess {
    std::uint16_t module = 0;
    std::uint8_t code = 0;
    std::uint32_t address = 0, kind = 0, length = 0;
  };
  std::vector<ModuleBusAccess> moduleBusAccesses;

  // ---- ROM modules on channel 2 (tests/support/box_emulator_rom.cpp) ----
  // A module by its select word: the module addresses it decodes (the
  // bits of addressMask; a 256K module ignores bit 18 and wraps), the
  // lane-type byte of its status reply per half, its power and failure
  // bytes, and what the host sent: the line-control bytes, the
  // configuration words with their mode byte and the final set-ups.
  struct RomModule {
    std::uint32_t addressMask = 0xBFFFF;
    std::uint8_t lanes[2] = {64, 0x80};
    std::uint8_t power = 1, noFailure = 1;
    std::uint8_t status = 1;          // of every answer
    bool corruptReads = false;        // read-backs come back damaged
    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<std::uint8_t> lineBytes;
    struct Configuration {
      std::uint8_t mode = 0;
      std::uint32_t word = 0;
    };
    std::vector<Configuration> configurations;
    int finalSetups = 0;
    int messages = 0;
    // The memory reads (10) and writes (11) as they came: code, module
    // address and count.
    struct MemoryAccess {
      std::uint8_t code = 0;
      std::uint32_t address = 0, count = 0;
    };
    std::vector<MemoryAccess> accesses;
    int statusPolls = 0;
  };
  std::map<std::uint16_t, RomModule> romModules;
  // The order in which the modules took line-control bytes: select word and byte.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> lineLog;

  // ---- The stimuli generator on channel 3 (tests/support/box_emulator_jex.cpp) ----
  // Its pins: the modes and levels the host set, the levels of the pins
  // outside (read back where a group is an input), the analog channels,
  // the PLD image it took and the messages as they came.
  struct StimuliModule {
    std::uint8_t modeA = 0xFF, modeB = 0, edgeC = 0, edgeD = 0, waitMask = 0, counterPin = 255;
    std::uint64_t levels = 0;
    std::uint64_t outside = 0;
    std::uint8_t levelState = 1, connection = 0;
    std::uint8_t inputCodes[8] = {};
    std::uint8_t inputModes[8] = {};
    std::uint8_t outputCodes[4] = {};
    std::uint8_t pldStatus = 1;  // of the PLD blocks
    std::uint8_t patternStatus = 0;  // the pattern generator's status byte (message 61)
    std::vector<std::uint8_t> pld;
    std::vector<std::uint8_t> pldSubs;  // the sub-code of each block
    int starts = 0;
    int pulses = 0;
    std::vector<std::vector<std::uint8_t>> messages;  // each as long as it came
    std::vector<std::uint8_t> Codes() const {
      std::vector<std::uint8_t> codes;
      for (const auto& m : messages) codes.push_back(m[8]);
      return codes;
    }
  };
  StimuliModule stimuli;
  // ---- The event counter on channel 0 (tests/support/box_emulator_count.cpp) ----
  // Off until a test turns it on.  It counts down from its start reading:
  // a read answers the last start's reading less `count`, with the state bits
  // (bit 0 a measurement is complete, bit 1 the input level) and the time
  // stamp, which grows by stampStep with every read.  Each start takes its
  // mode, BNC flag and gate; in an event mode `count` grows by eventStep at
  // every read while the count runs (not while it holds) and a start sets
  // it to 0.
  struct Counter {
    bool on = false;
    std::int64_t startReading = 0x123456789;
    std::int64_t lastStart = 0;  // what the last start answered (0 before any)
    std::int64_t count = 0;
    std::int64_t eventStep = 0;
    bool complete = true;
    std::uint8_t level = 0;
    std::uint8_t initStatus = 1;
    std::uint32_t stamp = 1000;
    std::uint32_t stampStep = 100000;
    std::uint32_t boxTime = 0;
    bool holding = false;
    // What the host sent: the codes in order, the last start's fields, the
    // wait flags of the reads and the module masks of the time requests.
    std::vector<std::uint8_t> codes;
    std::uint8_t mode = 0, bnc = 0;
    std::uint16_t mantissa = 0, prescale = 0;
    std::vector<std::uint8_t> waitFlags;
    std::vector<std::uint32_t> masks;
  };
  Counter counter;
  // ---- The probe's pattern generator on channel 24
  // (tests/support/box_emulator_pat.cpp) ----
  // Its pattern RAM takes the downloads (62), the control messages (60)
  // are kept with their sub-code and bytes 16 to 19, the status poll (61)
  // answers statusByte.  Play() runs the RAM as the generator does at its
  // step clock: the pin states from clock 1 on, each change once.
  struct PatternGenerator {
    bool fitted = false;
    std::vector<std::uint8_t> ram;  // the bytes of the last download from byte 144
    std::uint32_t firstStep = 0, stepCount = 0;
    std::vector<std::vector<std::uint8_t>> downloads;
    struct Control {
      std::uint8_t sub = 0;
      std::uint8_t bytes[4] = {};
    };
    std::vector<Control> controls;
    std::uint8_t statusByte = 0;
    int polls = 0;
    struct Change {
      std::uint64_t clock = 0;
      std::uint32_t pins = 0;
    };
    // The changes of the pins until a STOP or maxClocks; RESTART plays
    // the program again from its first step.
    std::vector<Change> Play(std::uint64_t maxClocks) const;
  };
  PatternGenerator pattern;

  // Sends a stream block (datagrams of type 25 with the check word);
  // badCheck sends a wrong check word.  The stream packets the analyzer's
  // answers make go out the same way after their reply.
  void SendStream(const std::vector<std::uint8_t>& block, bool badCheck = false);

  // One link message as the other transports deliver it (a USB frame, a
  // Citrix channel packet): its mode, header parameter, channel and data;
  // the data of the box's reply, made as for a message over the Ethernet
  // link.  Takes the lock.
  std::vector<std::uint8_t> Exchange(std::uint8_t mode, std::uint16_t module, std::uint8_t channel,
                                     std::vector<std::uint8_t> data);

 protected:
  void Take(const std::uint8_t* data, std::size_t length) override;

 private:
  void Message(const std::vector<std::uint8_t>& body);
  std::vector<std::uint8_t> Execute(std::uint8_t mode, std::uint16_t module, std::uint8_t channel,
                                    std::vector<std::uint8_t> data);
  std::vector<std::uint8_t> Adapter(std::uint8_t function, const std::vector<std::uint8_t>& data);
  std::vector<std::uint8_t> Plain(std::uint8_t channel, std::vector<std::uint8_t> data, std::uint16_t module = 0);
  // Answers codes 13 and 14 of channel 0 in the record; false for others.
  bool ModuleBus(std::uint16_t module, std::vector<std::uint8_t>& record);
  // Answers a message to a ROM module in the record; false when no module has the select word.
  bool RomModuleMessage(std::uint16_t module, std::vector<std::uint8_t>& record, std::size_t length);
  // Answers a message of the stimuli generator in the record.
  bool StimuliMessage(std::vector<std::uint8_t>& record, std::size_t length);
  // Answers a message to the event counter in the record; false for others.
  bool CounterMessage(std::vector<std::uint8_t>& record);
  // Answers a message to the probe's pattern generator; false when none is fitted.
  bool PatternMessage(std::vector<std::uint8_t>& record, std::size_t length);
  // Answers the trigger-bus activity poll in the record; false for others.
  bool TrBusPoll(std::vector<std::uint8_t>& record);
  void SendReply(const std::vector<std::uint8_t>& message);
  // The datagrams of a stream block, added to those to send (the lock
  // held); a lost block takes its sequence numbers but adds nothing.
  void StreamBlock(const std::vector<std::uint8_t>& block, bool badCheck, bool lost,
                   std::vector<std::vector<std::uint8_t>>* datagrams);
  std::vector<std::vector<std::uint8_t>> Datagrams(const std::vector<std::uint8_t>& message, std::uint8_t type);
  std::vector<std::uint8_t> NetworkRecord() const;
  std::vector<std::uint8_t> TakeNetworkWrite(const std::vector<std::uint8_t>& data);
  std::vector<std::uint8_t> TakeSettingsWrite(const std::vector<std::uint8_t>& data);
  std::vector<std::uint8_t> LinkTest(std::vector<std::uint8_t> record, std::size_t sent);

  // The link state of one host, by its address.
  struct HostLink {
    std::uint32_t number = 0;  // in the order the hosts first sent
    std::uint32_t packetLength = 1024;
    std::uint16_t txSeq = 1;
    std::uint16_t rxSeq = 0;
    std::vector<std::uint8_t> assembling;
    bool haveLast = false;
    bool lastToggle = false;
    std::vector<std::uint8_t> lastReply;  // the message of the last reply, header included
    std::vector<std::uint8_t> previousReply;
    bool streaming = false;
    std::uint16_t streamFrom = 0;  // the transmit sequence the stream started at
    std::uint16_t streamSeq = 0;
  };
  // The link of the host that sent the last datagram (the lock held).
  HostLink& Link();
  std::map<std::vector<std::uint8_t>, HostLink> links_;
  int replies_ = 0;
  bool firmwareStarted_ = false;
};

// Answers the broadcast queries sent to the port of an emulator (started
// before it): it listens on that port for any address and answers each
// query (first byte 0xAA) with 0xBB and the address it announces, sent
// from 127.0.0.1.
class BroadcastResponder {
 public:
  BroadcastResponder() = default;
  ~BroadcastResponder();
  BroadcastResponder(const BroadcastResponder&) = delete;
  BroadcastResponder& operator=(const BroadcastResponder&) = delete;

  bool Start(std::uint16_t port);
  void Stop();
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
  // True when a broadcast sent on this machine reaches the responder (the
  // machine has a route for it); the probe is not kept as a query.
  bool BroadcastsArrive();

  std::uint32_t announce = 0x7F000001;           // the box's address in the answer
  std::vector<std::vector<std::uint8_t>> queries;  // as received

 private:
  void Run();
  std::intptr_t listen_ = -1;
  std::intptr_t answer_ = -1;
  std::uint16_t port_ = 0;
  int probes_ = 0;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

class NetBoxEmulator : public UdpEmulatorBase {
 public:
  // ---- Options ----
  std::uint8_t connectAnswer = 19;  // 19 connected, 83 refused, 35 in use
  std::uint32_t inUseBy = 0;
  // The answer to a block (default: the block itself).
  std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> answer;
  // The more flags of the answer's datagrams: 2 on the first one asks for
  // the continue packet.
  bool askContinue = false;
  std::uint32_t answerPiece = 1020;  // data bytes per answer datagram
  // Once: the next block is taken as lost; the box repeats its previous
  // answer (which makes the host send that block again).
  bool missNextBlock = false;

  // ---- What the host sent ----
  struct Datagram {
    std::uint16_t sequence = 0;
    std::uint8_t more = 0;
    std::size_t size = 0;
  };
  std::vector<Datagram> datagrams;  // data datagrams in arrival order
  std::vector<std::vector<std::uint8_t>> blocks;
  int continues = 0;
  int notifies = 0;
  int syncRequests = 0;
  int disconnects = 0;
  std::uint8_t confirmFlag = 0;

 protected:
  void Take(const std::uint8_t* data, std::size_t length) override;

 private:
  void SendAnswer(const std::vector<std::uint8_t>& block, std::uint16_t first);
  std::uint32_t packetLength_ = 1024;
  std::uint16_t txSeq_ = 1;
  std::uint16_t rxSeq_ = 1;
  std::uint16_t blockFirst_ = 1;
  std::map<std::size_t, std::vector<std::uint8_t>> pieces_;
  int lastIndex_ = -1;
  std::vector<std::uint8_t> lastAnswer_;
  std::uint16_t lastAnswerFirst_ = 0;
};
