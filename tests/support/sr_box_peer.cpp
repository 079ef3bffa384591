// The box emulator's side of the shared-resource protocol (see
// tests/support/sr_box_peer.h).
#include "tests/support/sr_box_peer.h"

#include <algorithm>

#include "emu/emumsg.h"
#include "tests/support/package_tree_peer.h"

namespace {

using Bytes = SharedResourceBoxPeer::Bytes;

constexpr std::uint32_t kRecord = 1, kRecords = 2, kOwnRecord = 4, kEnvelope = 5, kAnnounce = 6, kLeave = 7,
                        kSendAll = 10, kPoll = 11, kTreeData = 12, kPollReply = 13,
                        kLeaveTransfer = 16, kChanges = 17;
// The package-tree version request and its answer.
constexpr std::uint32_t kVersionRequest = 3, kVersionReply = 19, kVersion = 1;
// The tagged status block: its mark, the state entry and the entry of
// shared-resource packages.
constexpr std::uint8_t kTaggedMark = 0xF7, kStateEntry = 6;
constexpr std::uint32_t kStatusPackages = 21;
// Room of a poll reply for the queued messages.
constexpr std::size_t kPollRoom = 15000;

std::size_t VarSize(std::uint32_t v) { return v < 255 ? 1 : v < 65535 ? 3 : 7; }

bool U32(const Bytes& b, std::size_t& at, std::uint32_t& v) {
  if (b.size() < at + 4) return false;
  v = b[at] | static_cast<std::uint32_t>(b[at + 1]) << 8 | static_cast<std::uint32_t>(b[at + 2]) << 16 |
      static_cast<std::uint32_t>(b[at + 3]) << 24;
  at += 4;
  return true;
}

bool Var(const Bytes& b, std::size_t& at, std::uint32_t& v) {
  if (at >= b.size()) return false;
  if (b[at] != 0xFF) {
    v = b[at++];
    return true;
  }
  if (b.size() < at + 3) return false;
  v = b[at + 1] | static_cast<std::uint32_t>(b[at + 2]) << 8;
  if (v != 0xFFFF) {
    at += 3;
    return true;
  }
  at += 3;
  return U32(b, at, v);
}

std::optional<SRBoxRecord> RecordIn(const Bytes& list) {
  const auto entries = DecodePackageList(list.data(), list.size());
  if (!entries) return std::nullopt;
  for (const PackageTreeEntry& e : *entries) {
    if (e.type != kRecord) continue;
    SRBoxRecord r;
    std::size_t at = 0;
    if (!U32(e.payload, at, r.kind) || !U32(e.payload, at, r.index) || !U32(e.payload, at, r.id) ||
        !U32(e.payload, at, r.flags) || !U32(e.payload, at, r.instance))
      return std::nullopt;
    return r;
  }
  return std::nullopt;
}

}  // namespace

void SharedResourceBoxPeer::PutVar(Bytes& out, std::uint32_t v) {
  if (v < 255) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else if (v < 65535) {
    out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  } else {
    out.insert(out.end(), {0xFF, 0xFF, 0xFF});
    PutU32(out, v);
  }
}

void SharedResourceBoxPeer::PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SharedResourceBoxPeer::PutEntry(Bytes& out, std::uint32_t type, const Bytes& payload) {
  std::size_t total = payload.size() + VarSize(type) + 1;
  while (VarSize(type) + VarSize(static_cast<std::uint32_t>(total)) + payload.size() != total)
    total = VarSize(type) + VarSize(static_cast<std::uint32_t>(total)) + payload.size();
  PutVar(out, type);
  PutVar(out, static_cast<std::uint32_t>(total));
  out.insert(out.end(), payload.begin(), payload.end());
}

void SharedResourceBoxPeer::PutRecord(Bytes& out, const SRBoxRecord& r) {
  Bytes p;
  for (std::uint32_t v : {r.kind, r.index, r.id, r.flags, r.instance}) PutU32(p, v);
  PutEntry(out, kRecord, p);
}

Bytes SharedResourceBoxPeer::Envelope(std::uint32_t sender, const std::vector<std::uint32_t>& ids, const Bytes& list) {
  Bytes p;
  PutU32(p, sender);
  for (std::uint32_t id : ids) PutU32(p, id);
  PutU32(p, 0);
  PutVar(p, static_cast<std::uint32_t>(list.size()));
  p.insert(p.end(), list.begin(), list.end());
  Bytes out;
  PutEntry(out, kEnvelope, p);
  out.push_back(0);
  return out;
}

bool SharedResourceBoxPeer::Answer(std::uint8_t channel, EmuMessage& m, std::uint32_t lengthWord) {
  if (!on || m.Code() != 69) return false;
  (void)channel;
  const std::size_t request = std::min<std::size_t>(lengthWord & 0xFFFF, kEmuMessageSize);
  const std::size_t n = request > kEmuHeaderSize ? request - kEmuHeaderSize : 0;
  const Bytes in(m.Payload(), m.Payload() + n);
  Bytes replies;  // the entries of the reply's entry 5
  const auto root = DecodePackageList(in.data(), in.size());
  if (!root) return false;
  Bytes version;  // the answer to a version request, at the root
  for (const PackageTreeEntry& outer : *root) {
    if (outer.type == kVersionRequest) {
      Bytes v;
      PutU32(v, kVersion);
      PutEntry(version, kVersionReply, v);
    }
    if (outer.type != kEnvelope) continue;
    const auto inner = DecodePackageList(outer.payload.data(), outer.payload.size());
    if (!inner) continue;
    for (const PackageTreeEntry& e : *inner) {
      requests.push_back(e.type);
      switch (e.type) {
        case kOwnRecord:
          PutRecord(replies, own);
          break;
        case kRecords: {
          const auto who = RecordIn(e.payload);
          if (who) sessionIds[session] = who->id;
          Bytes list;
          PutRecord(list, own);
          for (const auto& [id, r] : participants)
            if (!who || id != who->id) PutRecord(list, r);
          list.push_back(0);
          PutEntry(replies, kRecords, list);
          if (who) participants[who->id] = *who;
          break;
        }
        case kEnvelope: {
          std::size_t at = 0;
          std::uint32_t sender = 0, id = 0, size = 0;
          std::vector<std::uint32_t> ids;
          bool ok = U32(e.payload, at, sender);
          while (ok && (ok = U32(e.payload, at, id)) && id != 0) ids.push_back(id);
          if (!ok || !Var(e.payload, at, size) || e.payload.size() - at < size) break;
          relayed.push_back({sender, ids});
          const Bytes list(e.payload.begin() + static_cast<std::ptrdiff_t>(at),
                           e.payload.begin() + static_cast<std::ptrdiff_t>(at + size));
          for (std::uint32_t to : ids) {
            if (to == own.id) {
              delivered.push_back(list);
              const auto entries = DecodePackageList(list.data(), list.size());
              for (const PackageTreeEntry& d : entries ? *entries : std::vector<PackageTreeEntry>{}) {
                std::size_t p = 0;
                std::uint32_t leaving = 0;
                if (d.type == kAnnounce) {
                  if (const auto r = RecordIn(d.payload)) participants[r->id] = *r;
                } else if (d.type == kLeave && U32(d.payload, p, leaving)) {
                  participants.erase(leaving);
                  queues.erase(leaving);
                }
              }
            } else if (participants.count(to)) {
              queues[to].push_back(Envelope(sender, {to}, list));
            }
          }
          break;
        }
        case kSendAll:
          if (const auto who = RecordIn(e.payload)) {
            sessionIds[session] = who->id;
            if (tree.size() > 1) {
              Bytes message;
              PutEntry(message, kTreeData, tree);
              message.push_back(0);
              queues[who->id].push_back(message);
            }
            // Then what the box's own client learnt since, in its order.
            for (const Bytes& list : delivered) {
              const auto entries = DecodePackageList(list.data(), list.size());
              Bytes message;
              for (const PackageTreeEntry& d : entries ? *entries : std::vector<PackageTreeEntry>{})
                if (d.type == kTreeData || d.type == kLeaveTransfer || d.type == kChanges) PutEntry(message, d.type, d.payload);
              if (message.empty()) continue;
              message.push_back(0);
              queues[who->id].push_back(message);
            }
          }
          break;
        case kPoll: {
          std::size_t at = 0;
          std::uint32_t count = 0;
          if (!U32(e.payload, at, count)) break;
          const auto who = RecordIn(Bytes(e.payload.begin() + 4, e.payload.end()));
          if (!who) break;
          sessionIds[session] = who->id;
          std::deque<Bytes>& q = queues[who->id];
          Bytes list;
          for (std::uint32_t moved = 0; !q.empty() && (count == 0 || moved < count); ++moved) {
            if (list.size() + q.front().size() > kPollRoom) break;
            list.insert(list.end(), q.front().begin(), q.front().end() - 1);
            q.pop_front();
          }
          list.push_back(0);
          PutU32(list, static_cast<std::uint32_t>(q.size()));
          PutEntry(replies, kPollReply, list);
          break;
        }
        default:
          break;
      }
    }
  }
  replies.push_back(0);
  Bytes reply = version;
  PutEntry(reply, kEnvelope, replies);
  reply.push_back(0);
  const std::size_t answer = std::min(reply.size(), kEmuSlotPayload);
  std::copy(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(answer), m.Payload());
  m.SetReplyLength(static_cast<std::uint16_t>(answer));
  m.SetStatus(1);
  return true;
}

void SharedResourceBoxPeer::AddToStatusBlock(EmuMessage& m) {
  if (!on) return;
  const auto who = sessionIds.find(session);
  if (who == sessionIds.end()) return;
  const auto q = queues.find(who->second);
  if (q == queues.end() || q->second.empty()) return;
  Bytes block(m.Payload(), m.Payload() + std::min<std::size_t>(m.ReplyLength(), kEmuSlotPayload));
  if (block.size() == 1) {
    // The state byte as the tagged block's state entry (state and flag words).
    const std::uint8_t state = block[0];
    block = {kTaggedMark, kStateEntry, 8, state, 0, 0, 0, 0, 0, 0, 0};
  } else if (block.empty()) {
    block = {kTaggedMark};
  } else if (block[0] == kTaggedMark && block.back() == 0) {
    block.pop_back();  // its end; the entry goes before it
  } else {
    return;
  }
  Bytes list;
  while (!q->second.empty() && block.size() + list.size() + q->second.front().size() + 8 < kEmuSlotPayload) {
    const Bytes& message = q->second.front();
    list.insert(list.end(), message.begin(), message.end() - 1);
    q->second.pop_front();
    ++statusDeliveries[who->second];
  }
  if (list.empty()) return;
  list.push_back(0);
  PutVar(block, kStatusPackages);
  PutVar(block, static_cast<std::uint32_t>(list.size()));  // a tagged entry gives its payload's size
  block.insert(block.end(), list.begin(), list.end());
  block.push_back(0);
  std::copy(block.begin(), block.end(), m.Payload());
  m.SetReplyLength(static_cast<std::uint16_t>(block.size()));
}
