// The box emulator's side of the shared-resource protocol (message 69 with
// requests in entry 5), written from the wire description alone: it answers
// the package-tree version request (3, with 19 and version 1),
// the requests for its own record (4), the record exchange (2), the whole
// tree (10, answered on the next polls with the tree set for it and the
// changes its own client received since, in their order) and polls
// (11, entry 13 with the count still queued), and relays broadcast
// envelopes (5) to the participants listed in them.  Envelopes listing the
// box itself are kept as its own client's deliveries.  Several front-ends
// may be connected at once, each on its own link session: a session is
// known by the record its requests carry, and its status polls bring it
// the messages queued for it (entry 21 of a tagged status block).
// Participants other than real front-ends can be put in by a test (their
// queued messages then stay for the test to look at).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

struct EmuMessage;

struct SRBoxRecord {
  std::uint32_t kind = 0, index = 0, id = 0, flags = 0, instance = 0;
};

class SharedResourceBoxPeer {
 public:
  using Bytes = std::vector<std::uint8_t>;
  bool on = false;
  SRBoxRecord own{1, 0, 0x123456, 0, 0x123456};
  // The participants known here and the messages queued for each (package
  // trees, each a list of entries ended by 0).
  std::map<std::uint32_t, SRBoxRecord> participants;
  std::map<std::uint32_t, std::deque<Bytes>> queues;
  // The entries (a list ended by 0) of the box's own tree for a request 10.
  Bytes tree;
  // The nested lists of the envelopes delivered to the box's own client.
  std::vector<Bytes> delivered;
  // Every request entry type seen, in order.
  std::vector<std::uint32_t> requests;
  // Every envelope that came: its sender and the recipients it listed.
  struct Relay {
    std::uint32_t sender = 0;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Relay> relayed;
  // The link session of the message being answered (set by the emulator),
  // and the participant each session spoke for.
  std::uint32_t session = 0;
  std::map<std::uint32_t, std::uint32_t> sessionIds;
  // Messages handed out in status blocks, by participant.
  std::map<std::uint32_t, std::size_t> statusDeliveries;

  bool Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord);
  // Adds the messages queued for the session's participant to the answered
  // status poll: an entry 21 in the tagged block (a one-byte state of the
  // fixed form becomes the state entry 6 of the tagged one).
  void AddToStatusBlock(EmuMessage& m);

  // Wire helpers for tests: a record entry, an envelope message from the
  // sender to the recipients wrapping the list (entries ended by 0).
  static void PutRecord(Bytes& out, const SRBoxRecord& r);
  static Bytes Envelope(std::uint32_t sender, const std::vector<std::uint32_t>& ids, const Bytes& list);
  // An entry with its header (type and whole length in their shortest form).
  static void PutEntry(Bytes& out, std::uint32_t type, const Bytes& payload);
  static void PutVar(Bytes& out, std::uint32_t v);
  static void PutU32(Bytes& out, std::uint32_t v);
};
