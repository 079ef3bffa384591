/*
 * Plays the box's side of two UDP protocols for tests: each datagram enters a Take method, which
 * acts on its first byte. In LinkBoxEmulator, data datagrams are joined per sending host until a
 * message is whole; Message then runs it through Execute and keeps the reply, so that a repetition
 * is answered without running again. Execute chooses by mode between the box's own functions in
 * Adapter and the channel messages in Plain, packing the latter both ways for mode 2. Exchange
 * enters directly at Execute, with no sequence numbers or toggle. NetBoxEmulator instead gathers
 * the numbered pieces of a block in any order and answers when none is missing. The state is
 * shared under the base class's mutex, which Exchange and SendStream take themselves.
 */
#include "tests/support/box_emulator.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/host/bytes.h"
#include "emu/emumsg.h"

namespace {

// The closing zero belongs to the name: all eight bytes are sent and compared, so a longer name
// that starts with the same letters does not match.
constexpr char kName[8] = {'K', 'O', 'R', 'V', 'A', 'N', 'E', 0};

std::vector<std::uint8_t> Control(std::uint8_t type, std::uint16_t sequence) {
  std::vector<std::uint8_t> p(16, 0);
  p[0] = type;
  StoreU16LE(&p[2], sequence);
  std::memcpy(&p[8], kName, 8);
  return p;
}

// The length is tested first because the comparison reads up to byte 15.
bool NameOk(const std::uint8_t* data, std::size_t length) {
  return length >= 16 && std::memcmp(data + 8, kName, 8) == 0;
}

// The packed form of the box: a run of three or more equal words becomes a
// run group of one literal; other words go out in literal groups.
std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& bytes) {
  // Rounded up to whole words with zero padding, so 5 bytes become 2 words and the receiver
  // unpacks 8 bytes.
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4);
  std::vector<std::uint8_t> padded(bytes);
  padded.resize(words.size() * 4, 0);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = LoadU32LE(&padded[4 * i]);
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> literals;
  auto flush = [&] {
    if (literals.empty()) return;
    // The group word holds the count less one with bit 31 clear: four literals are announced as 3.
    out.push_back(static_cast<std::uint32_t>(literals.size() - 1));
    out.insert(out.end(), literals.begin(), literals.end());
    literals.clear();
  };
  for (std::size_t i = 0; i < words.size();) {
    std::size_t run = 1;
    while (i + run < words.size() && words[i + run] == words[i] && run < 0x8000) ++run;
    if (run >= 3) {
      flush();
      // Bit 31 marks a run, bits 16 to 30 hold the repeats less one, and the low bits stay 0 for a
      // single literal. A run of 5 stores 3, which Unpack reads as one literal and four repeats.
      // The cap of 0x8000 on the run keeps run - 2 within its 15 bits.
      out.push_back(0x80000000u | (static_cast<std::uint32_t>(run - 2) << 16));
      out.push_back(words[i]);
    } else {
      // A pair would need two words as a run group as well, and would break up the literals around
      // it.
      for (std::size_t k = 0; k < run; ++k) literals.push_back(words[i]);
    }
    i += run;
  }
  flush();
  std::vector<std::uint8_t> packed(out.size() * 4);
  for (std::size_t i = 0; i < out.size(); ++i) StoreU32LE(&packed[4 * i], out[i]);
  return packed;
}

// The host's packed request, unpacked (empty with ok false when damaged).
std::vector<std::uint8_t> Unpack(const std::vector<std::uint8_t>& packed, bool* ok) {
  std::vector<std::uint8_t> out;
  *ok = packed.size() % 4 == 0;
  std::size_t at = 0;
  const std::size_t words = packed.size() / 4;
  while (*ok && at < words) {
    const std::uint32_t c = LoadU32LE(&packed[4 * at++]);
    // In a run group only the last literal is repeated. 0x80020001 followed by A and B means two
    // literals and three repeats, so A B B B B comes out.
    const std::size_t literals = (c & 0x80000000u) ? (c & 0x7FFF) + 1 : static_cast<std::size_t>(c) + 1;
    const std::size_t repeats = (c & 0x80000000u) ? ((c >> 16) & 0x7FFF) + 1 : 0;
    // at never passes words, so the subtraction cannot wrap, whereas at + literals might with a
    // huge count. The size limit is tested before a group is added, so the last group may go
    // beyond it.
    if (literals > words - at || out.size() > (1u << 20)) {
      *ok = false;
      break;
    }
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(4 * at),
               packed.begin() + static_cast<std::ptrdiff_t>(4 * (at + literals)));
    at += literals;
    for (std::size_t r = 0; r < repeats; ++r)
      out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(4 * (at - 1)),
                 packed.begin() + static_cast<std::ptrdiff_t>(4 * at));
  }
  return out;
}

}  // namespace

// ---- The box of the Ethernet link ------------------------------------------------------------------

LinkBoxEmulator::~LinkBoxEmulator() { Stop(); }

LinkBoxEmulator::HostLink& LinkBoxEmulator::Link() {
  // A new sender gets a link with the default values, numbered from 0 by arrival. References into
  // the map stay valid when other hosts are added.
  auto [it, added] = links_.try_emplace(Host());
  if (added) it->second.number = static_cast<std::uint32_t>(links_.size() - 1);
  return it->second;
}

void LinkBoxEmulator::Take(const std::uint8_t* data, std::size_t length) {
  if (length < 4) return;
  HostLink& link = Link();
  // Any type of datagram uses up the count. The sender has its link and number by now, even if its
  // first datagram is lost.
  if (loseDatagrams > 0) {
    --loseDatagrams;
    return;
  }
  const std::uint8_t type = data[0];
  switch (type) {
    case 3: {  // connect
      if (!NameOk(data, length)) return;
      ++connects;
      // A queued answer goes before the standing one. A queued 0 leaves the packet unanswered and
      // the link state as it was, but the connect is still counted.
      std::uint8_t code = connectAnswer;
      if (!connectAnswers.empty()) {
        code = connectAnswers.front();
        connectAnswers.pop_front();
        if (code == 0) return;
      }
      // The length of the connect packet sets the datagram size of the replies: 1024 gives 1020
      // data bytes each. NameOk has ensured at least 16, so packetLength - 4, used as a divisor
      // later, is at least 12.
      link.packetLength = static_cast<std::uint32_t>(length);
      std::vector<std::uint8_t> answer(data, data + length);
      answer[0] = code;
      StoreU16LE(&answer[2], link.txSeq);
      StoreU32BE(&answer[4], inUseBy);
      link.rxSeq = 1;
      // Without this, the first message of a new connection could be taken for a repetition when
      // its toggle equals the old one.
      link.haveLast = false;
      link.assembling.clear();
      SendToHost(answer);
      return;
    }
    case 2: {  // sync request: the host's transmit sequence is what comes next
      if (length != 16) return;
      ++syncRequests;
      // Only the half-built message is dropped. haveLast and lastReply stay, so a message repeated
      // after the handshake still gets its stored reply instead of running twice.
      link.rxSeq = LoadU16LE(data + 2);
      link.assembling.clear();
      SendToHost(Control(18, link.txSeq));
      return;
    }
    case 34:
      return;
    case 4:
      ++disconnects;
      return;
    case 8: {  // data
      const std::uint16_t sequence = LoadU16LE(data + 2);
      if (sequence != link.rxSeq) return;  // lost or out of place: the host resynchronises
      ++link.rxSeq;
      // An empty buffer means that this datagram opens a message. It also carries the 8-byte
      // message header, so a full 1024-byte datagram counts 1012 data bytes when first and 1020
      // when later.
      if (link.assembling.empty()) requestDatagramSizes.clear();
      requestDatagramSizes.push_back(length - 4 - (link.assembling.empty() ? 8 : 0));
      link.assembling.insert(link.assembling.end(), data + 4, data + length);
      if (data[1] == 0) {
        std::vector<std::uint8_t> body;
        // The swap empties the buffer before the message runs, so the next datagram starts a new
        // one.
        body.swap(link.assembling);
        Message(body);
      }
      return;
    }
    default:
      return;
  }
}

void LinkBoxEmulator::Message(const std::vector<std::uint8_t>& body) {
  // The length word counts the 8 header bytes too. A message that disagrees with it gets no reply.
  if (body.size() < 8 || LoadU16LE(&body[1]) != body.size()) return;
  const bool toggle = (body[0] & 0x10) != 0;
  // Bit 3 is only counted; whether the message runs again depends on the toggle below.
  if (body[0] & 0x08) ++repetitions;
  ++messages;
  HostLink& link = Link();
  if (link.haveLast && toggle == link.lastToggle) {
    // A repetition of the message already done: its reply again.
    SendReply(link.lastReply);
    return;
  }
  std::vector<std::uint8_t> data(body.begin() + 8, body.end());
  // Mode 1 with function 5 reads the statistics; leaving it out keeps the reading from changing
  // the counts.
  const bool statisticsRequest = body[3] == 1 && body[6] == 5;
  if (countTraffic && !statisticsRequest) statistics[4] += static_cast<std::uint32_t>(requestDatagramSizes.size());
  // One peer serves all hosts, so it has to be told whose message this is before Execute reaches
  // it.
  sharedResources.session = link.number;
  std::vector<std::uint8_t> result = Execute(body[3], LoadU16LE(&body[4]), body[6], std::move(data));
  // The reply's datagrams, rounded up, with 8 header bytes added. With a packetLength of 1024, a
  // result of 1013 bytes makes (1021 + 1019) / 1020 = 2.
  if (countTraffic && !statisticsRequest)
    statistics[3] += static_cast<std::uint32_t>((result.size() + 8 + link.packetLength - 5) / (link.packetLength - 4));
  std::vector<std::uint8_t> reply(8);
  reply[0] = toggle ? 0x10 : 0;
  StoreU16LE(&reply[1], static_cast<std::uint16_t>(result.size() + 8));
  reply[3] = body[3];
  reply[4] = body[4];
  reply[5] = body[5];
  reply[6] = body[6];
  reply.insert(reply.end(), result.begin(), result.end());
  // The old reply moves on before it is overwritten; SendReply reads previousReply from the link,
  // so all of this comes before the call.
  link.previousReply = link.lastReply;
  link.lastReply = reply;
  link.lastToggle = toggle;
  link.haveLast = true;
  SendReply(reply);
  // The stream packets the message asked for follow its reply (in one
  // batch of datagrams: the box sends them back to back).
  std::vector<std::vector<std::uint8_t>> datagrams;
  // Built only after SendReply, because StreamBlock numbers from txSeq, which the reply's
  // datagrams have just advanced. A repetition returns earlier and takes no stream packets.
  for (const AnalyzerEmulator::StreamPacket& packet : analyzer.TakeStreamPackets())
    StreamBlock(packet.data, false, packet.lost, &datagrams);
  for (const StreamEmulator::StreamPacket& packet : streamAnalyzer.TakeStreamPackets())
    StreamBlock(packet.data, false, packet.lost, &datagrams);
  SendManyToHost(datagrams);
}

std::vector<std::vector<std::uint8_t>> LinkBoxEmulator::Datagrams(const std::vector<std::uint8_t>& message,
                                                                  std::uint8_t type) {
  std::vector<std::vector<std::uint8_t>> out;
  HostLink& link = Link();
  const std::size_t per = link.packetLength - 4;
  std::size_t at = 0;
  // Runs at least once, so an empty message still makes one datagram.
  do {
    const std::size_t n = std::min(per, message.size() - at);
    std::vector<std::uint8_t> d(4);
    d[0] = type;
    d[1] = at + n < message.size() ? 1 : 0;
    // Numbers are used up here, not on sending: a datagram dropped later leaves a gap, and a
    // repeated reply goes out under new numbers.
    StoreU16LE(&d[2], link.txSeq++);
    d.insert(d.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
             message.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(std::move(d));
    at += n;
  } while (at < message.size());
  return out;
}

void LinkBoxEmulator::SendReply(const std::vector<std::uint8_t>& message) {
  // Counted over all hosts and before the tests, so a setting of 3 strikes replies 3, 6 and so on.
  ++replies_;
  const std::vector<std::uint8_t> previous = Link().previousReply;
  if (staleEvery && replies_ % staleEvery == 0 && !previous.empty()) {
    // The previous reply again, as a late duplicate would come.
    for (const auto& d : Datagrams(previous, 24)) SendToHost(d);
  }
  std::vector<std::vector<std::uint8_t>> datagrams = Datagrams(message, 24);
  // The first datagram stays in place, which is why at least three are needed.
  if (reorderEvery && replies_ % reorderEvery == 0 && datagrams.size() >= 3) std::swap(datagrams[1], datagrams[2]);
  const bool drop = dropEvery && replies_ % dropEvery == 0;
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    // Loses the middle datagram: the second of three, or the whole reply when it has just one.
    if (drop && i == datagrams.size() / 2) continue;
    SendToHost(datagrams[i]);
  }
}

void LinkBoxEmulator::SendStream(const std::vector<std::uint8_t>& block, bool badCheck) {
  // The mutex is not recursive, so a caller must not hold Lock() here.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::vector<std::uint8_t>> datagrams;
  StreamBlock(block, badCheck, false, &datagrams);
  SendManyToHost(datagrams);
}

void LinkBoxEmulator::StreamBlock(const std::vector<std::uint8_t>& block, bool badCheck, bool lost,
                                  std::vector<std::vector<std::uint8_t>>* datagrams) {
  // A stream numbers its datagrams from the receive sequence the host
  // expects next, shifted by 8 bits; its following blocks go on from there.
  HostLink& link = Link();
  // A reply sent since the last block has moved txSeq, so the numbering starts afresh. The shift
  // keeps only the low byte: 0x0103 gives 0x0300.
  if (!link.streaming || link.streamFrom != link.txSeq) {
    link.streaming = true;
    link.streamFrom = link.txSeq;
    link.streamSeq = static_cast<std::uint16_t>(link.txSeq << 8);
  }
  // A reference, so the increments below carry over to the next block.
  std::uint16_t& sequence = link.streamSeq;
  std::vector<std::uint8_t> data(block);
  data.push_back(0);
  data.push_back(0);
  // The check word is the number of the block's first datagram, so it must be taken before the
  // loop counts on. The two bytes also give an empty block one datagram.
  StoreU16LE(&data[data.size() - 2], static_cast<std::uint16_t>(sequence + (badCheck ? 1 : 0)));
  const std::size_t per = link.packetLength - 4;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(per, data.size() - at);
    std::vector<std::uint8_t> d(4 + n);
    d[0] = 25;
    d[1] = at + n < data.size() ? 1 : 0;
    StoreU16LE(&d[2], sequence++);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n), d.begin() + 4);
    if (!lost) datagrams->push_back(std::move(d));
    at += n;
  } while (at < data.size());
}

std::vector<std::uint8_t> LinkBoxEmulator::Exchange(std::uint8_t mode, std::uint16_t module, std::uint8_t channel,
                                                    std::vector<std::uint8_t> data) {
  // Takes the lock itself, so it must not be called with Lock() held. With no toggle to compare, a
  // message delivered twice runs twice.
  std::lock_guard<std::mutex> lock(mutex_);
  ++messages;
  return Execute(mode, module, channel, std::move(data));
}

std::vector<std::uint8_t> LinkBoxEmulator::Execute(std::uint8_t mode, std::uint16_t module, std::uint8_t channel,
                                                   std::vector<std::uint8_t> data) {
  lastModes.push_back(mode);
  if (mode == 2) {
    bool ok = false;
    std::vector<std::uint8_t> plain = Unpack(data, &ok);
    // A damaged request yields an empty result; its mode is already in lastModes, but lastPlain
    // keeps the earlier body.
    if (!ok) return {};
    lastPlain = plain;
    return Pack(Plain(channel, std::move(plain), module));
  }
  // In this mode the channel byte is the function number, and lastPlain is left alone.
  if (mode == 1) return Adapter(channel, data);
  lastPlain = data;
  return Plain(channel, std::move(data), module);
}

std::vector<std::uint8_t> LinkBoxEmulator::Adapter(std::uint8_t function, const std::vector<std::uint8_t>& data) {
  switch (function) {
    case 0: {  // claim
      claims.push_back(data);
      // 0 without firmware, 1 with it, 2 when also claimed. claimInUse has no effect until
      // firmware runs or has been started; only state 2 gets the long answer with the user's
      // address.
      std::uint8_t state = firmwareRunning || firmwareStarted_ ? (claimInUse ? 2 : 1) : 0;
      if (claimInUse && (firmwareRunning || firmwareStarted_)) {
        std::vector<std::uint8_t> r(8, 0);
        r[0] = state;
        StoreU32BE(&r[4], inUseBy);
        return r;
      }
      return {state};
    }
    case 1: {  // a firmware block
      FirmwarePiece piece;
      // Address, length and byte sum come before the data at byte 12. A shorter block is still
      // recorded, with checksumOk false, and answered with 0.
      if (data.size() >= 12) {
        piece.address = LoadU32LE(&data[0]);
        piece.length = LoadU32LE(&data[4]);
        std::uint32_t sum = 0;
        for (std::size_t i = 12; i < data.size(); ++i) sum += data[i];
        piece.checksumOk = piece.length == data.size() - 12 && sum == LoadU32LE(&data[8]);
        piece.data.assign(data.begin() + 12, data.end());
      }
      // Must come before the push_back, since the empty list marks the first block. The version is
      // taken even if the checksum failed.
      if (firmware.empty() && piece.data.size() >= 2) firmwareVersion = LoadU16LE(piece.data.data());
      const bool ok = piece.checksumOk;
      firmware.push_back(std::move(piece));
      return {static_cast<std::uint8_t>(ok ? 1 : 0)};
    }
    case 2:
      firmwareStarted_ = true;
      return {1};
    case 3:  // a piece of a block: its offset word and the data
      if (data.size() >= 4) {
        chunks.push_back({LoadU32LE(data.data()), data.size() - 4});
        // Pieces are joined in order of arrival; the offset word is only recorded in chunks.
        image.insert(image.end(), data.begin() + 4, data.end());
      }
      return {1};
    case 4: {  // interface record
      std::vector<std::uint8_t> r(88, 0);
      const char id[] = "Loopback box";
      std::memcpy(r.data(), id, sizeof id);
      // The size limits leave bytes 68 and 85 zero, so both texts end in a zero even at full
      // length.
      std::memcpy(&r[48], flashVersion.data(), std::min<std::size_t>(flashVersion.size(), 20));
      std::memcpy(&r[69], serial.data(), std::min<std::size_t>(serial.size(), 16));
      StoreU16LE(&r[86], productCode);
      return r;
    }
    case 5: {
      std::vector<std::uint8_t> r(28);
      for (int i = 0; i < 7; ++i) StoreU32LE(&r[4 * static_cast<std::size_t>(i)], statistics[i]);
      return r;
    }
    case 6:
      return NetworkRecord();
    case 7:
      return TakeSettingsWrite(data);
    case 9:
      return TakeNetworkWrite(data);
    case 8: {  // packet test
      echoLengths.push_back(data.size());
      // A single byte asks whether the test exists, and an empty answer says no. Other lengths are
      // echoed.
      if (data.size() == 1) {
        if (!packetTest) return {};
        return {0};
      }
      std::vector<std::uint8_t> echo(data);
      // Flips one bit in the middle and keeps the length: in a 10-byte echo byte 5 changes.
      if (corruptEcho && !echo.empty()) echo[echo.size() / 2] ^= 0x40;
      return echo;
    }
    default:
      return {1};
  }
}

std::vector<std::uint8_t> LinkBoxEmulator::Plain(std::uint8_t channel, std::vector<std::uint8_t> data,
                                                 std::uint16_t module) {
  // Handled before the length check, so this request may come without data. Each text ends in a
  // zero byte.
  if (channel == 255) {
    std::vector<std::uint8_t> r;
    for (const std::string& t : versionText) {
      r.insert(r.end(), t.begin(), t.end());
      r.push_back(0);
    }
    return r;
  }
  if (data.size() < 16) return {};
  std::vector<std::uint8_t> record(data);
  // Padded so that the fixed offsets written below exist. The handlers that need the true length
  // get data.size() separately.
  record.resize(std::max<std::size_t>(record.size(), kEmuMessageSize), 0);
  if (channel == 0) {
    switch (record[8]) {
      case 0:
        return {};  // the hardware driver's code 0
      case 1:
        record[12] = 1;
        StoreU16LE(&record[144], firmwareVersion);
        // Two bytes longer than the other answers here, to take in the version word at byte 144.
        record.resize(146);
        return record;
      case 3:
        // A module detection begins with the box information: the modules'
        // status answers start again with the low half.
        for (auto& module : romModules) module.second.statusPolls = 0;
        record[12] = 1;
        // Bytes 16 to 32 that boxInfo does not supply read as 0xFF; anything in it beyond 17 bytes
        // is ignored.
        std::fill(record.begin() + 16, record.begin() + 33, 0xFF);
        std::copy(boxInfo.begin(), boxInfo.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(boxInfo.size(), 17)),
                  record.begin() + 16);
        record.resize(144);
        return record;
      case 21:
      case 22:
      case 24:
        return LinkTest(std::move(record), data.size());
      default:
        // The first handler that knows the code fills the record and stops the search. What none
        // takes is logged and answered with channel0Status.
        if (ModuleBus(module, record) || TrBusPoll(record) || CounterMessage(record)) return record;
        channel0Records.push_back({module, data});
        record[12] = channel0Status;
        record.resize(144);
        // The 128 bytes allowed from byte 16 just fill the 144-byte record.
        if (auto a = channel0Answers.find(record[8]); a != channel0Answers.end())
          std::copy(a->second.begin(), a->second.begin() + std::min<std::ptrdiff_t>(std::ssize(a->second), 128),
                    record.begin() + 16);
        return record;
    }
  }
  // A handler that returns false lets the message go on to the peers below.
  if (channel == 2 && RomModuleMessage(module, record, data.size())) return record;
  if (channel == 3 && StimuliMessage(record, data.size())) return record;
  // A probe that is present keeps the codes it handles; the pattern generator sees only the
  // others.
  if (channel == 24 && !(probe.present && ProbeEmulator::Handles(record[8])) && PatternMessage(record, data.size()))
    return record;
  // Module messages: the fake controller answers them.
  auto message = std::make_unique<EmuMessage>();
  std::memcpy(message->bytes, record.data(), kEmuMessageSize);
  const std::uint32_t lengthWord = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 0xFFFF));
  // The order decides who answers: the first peer to return true ends the chain, and the
  // controller gets what is left.
  if (!packageTrees.Answer(channel, *message, lengthWord) && !sharedResources.Answer(channel, *message, lengthWord) && !integrator.Answer(channel, *message, lengthWord) &&
      !streamAnalyzer.Answer(channel, *message, lengthWord) &&
      !jaxtel.Answer(channel, *message, lengthWord) &&
      !portAnalyzer.Answer(channel, *message, lengthWord) && !probe.Answer(channel, *message, lengthWord) &&
      !analyzer.Answer(channel, module, *message, lengthWord))
    controller.Answer(*message, lengthWord);
  // A status poll (code 2 without data) also brings the host the
  // shared-resource messages waiting for it.
  if (message->Code() == 2 && data.size() <= kEmuHeaderSize && message->Word(kEmuParam2) == 0)
    sharedResources.AddToStatusBlock(*message);
  const std::size_t n = std::min<std::size_t>(kEmuHeaderSize + message->ReplyLength(), kEmuMessageSize);
  return std::vector<std::uint8_t>(message->bytes, message->bytes + n);
}

// ---- The box of the NET driver ------------------------------------------------------------------------

void NetBoxEmulator::Take(const std::uint8_t* data, std::size_t length) {
  if (length < 4) return;
  switch (data[0]) {
    case 3: {
      if (!NameOk(data, length)) return;
      // At least 16, as NameOk checked.
      packetLength_ = static_cast<std::uint32_t>(length);
      std::vector<std::uint8_t> answer(data, data + length);
      answer[0] = connectAnswer;
      StoreU16LE(&answer[2], txSeq_);
      StoreU32BE(&answer[4], inUseBy);
      rxSeq_ = blockFirst_ = 1;
      SendToHost(answer);
      return;
    }
    case 2:
      if (length != 16) return;
      ++syncRequests;
      rxSeq_ = blockFirst_ = LoadU16LE(data + 2);
      // Pieces held so far were indexed from the old first number and would not fit the new one. A
      // lastIndex_ of -1 means that the last piece has not been seen.
      pieces_.clear();
      lastIndex_ = -1;
      SendToHost(Control(18, txSeq_));
      return;
    case 34:
      confirmFlag = data[1];
      return;
    case 4:
      ++disconnects;
      return;
    case 6:
      ++notifies;
      return;
    case 7:
      ++continues;
      return;
    case 17: {
      const std::uint16_t sequence = LoadU16LE(data + 2);
      // Logged before any check, so repeated and out-of-range datagrams appear here too.
      datagrams.push_back({sequence, data[1], length - 4});
      // The pieces of a block may come in any order (SCRAMBLE): the block is
      // complete when its last piece and every piece before it are there.
      const std::size_t index = static_cast<std::uint16_t>(sequence - blockFirst_);
      // The 16-bit difference survives the wrap: with a block starting at 65534, sequence 1 is
      // index 3. A late piece of an earlier block gives a huge index, such as 65535 for the number
      // just before, and is dropped here.
      if (index >= 64) return;
      pieces_[index].assign(data + 4, data + length);
      // Only the last piece tells the block's length, so nothing can be complete before it
      // arrives.
      if (data[1] == 0) lastIndex_ = static_cast<int>(index);
      if (lastIndex_ < 0) return;
      for (int i = 0; i <= lastIndex_; ++i)
        if (!pieces_.count(static_cast<std::size_t>(i))) return;
      std::vector<std::uint8_t> block;
      for (int i = 0; i <= lastIndex_; ++i) {
        const std::vector<std::uint8_t>& piece = pieces_[static_cast<std::size_t>(i)];
        block.insert(block.end(), piece.begin(), piece.end());
      }
      const std::uint16_t first = blockFirst_;
      // Kept because lastIndex_ is reset before the count is used.
      const int count = lastIndex_ + 1;
      pieces_.clear();
      lastIndex_ = -1;
      if (missNextBlock) {
        // Taken as lost: the previous answer once more, with its numbers;
        // the host sends this block again with the same numbers.
        missNextBlock = false;
        SendAnswer(lastAnswer_, lastAnswerFirst_);
        return;
      }
      // Moves on only for a block that was taken: from 5 with three pieces to 8. After a missed
      // block it stays, so the resent pieces find the same indexes.
      blockFirst_ = static_cast<std::uint16_t>(first + count);
      blocks.push_back(block);
      const std::vector<std::uint8_t> a = answer ? answer(block) : block;
      lastAnswer_ = a;
      // Saved before txSeq_ advances, so a repeated answer carries its old numbers.
      lastAnswerFirst_ = txSeq_;
      SendAnswer(a, txSeq_);
      // Advances by the number of datagrams SendAnswer made: 2041 bytes in pieces of 1020 take 3,
      // and an empty answer still takes 1.
      txSeq_ = static_cast<std::uint16_t>(txSeq_ + std::max<std::size_t>(1, (a.size() + answerPiece - 1) / answerPiece));
      return;
    }
    default:
      return;
  }
}

// Numbers from the given first value and leaves txSeq_ alone, so an old answer can be sent again
// without disturbing the sequence.
void NetBoxEmulator::SendAnswer(const std::vector<std::uint8_t>& block, std::uint16_t first) {
  std::size_t at = 0;
  std::uint16_t sequence = first;
  bool firstDatagram = true;
  do {
    const std::size_t n = std::min<std::size_t>(answerPiece, block.size() - at);
    std::vector<std::uint8_t> d(4);
    d[0] = 1;
    const bool more = at + n < block.size();
    // The 2 goes on the first datagram only when more follow; a one-datagram answer carries 0 even
    // with askContinue. Sending does not wait for the continue packet.
    d[1] = more ? (askContinue && firstDatagram ? 2 : 1) : 0;
    StoreU16LE(&d[2], sequence++);
    d.insert(d.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.begin() + static_cast<std::ptrdiff_t>(at + n));
    SendToHost(d);
    at += n;
    firstDatagram = false;
  } while (at < block.size());
}
