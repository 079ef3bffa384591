// The diagnostic commands of the shared-resource client (see sr/srdiag.h).
#include "sr/srdiag.h"

#include <array>
#include <memory>

#include "core/host/diag.h"
#include "sr/srhost.h"
#include "sr/srlink.h"
#include "sr/srvalue.h"

namespace {

// Runs small checks on a live client, picked by a number that SR_DiagCommand turns into an offset
// from its base. The tests act as ordinary users of the client: they change the component tree or
// build a package, then have the client queue and flush the result to the peers. A test returns
// 255 when a component it needs is missing or unsuitable. The value test registers g_watcher, so
// later updates of that value are printed through OnValueEventDump; g_watcher has static lifetime
// because its address stays registered after the test returns.
CDiagSimpleValueChangedNotificationClass g_watcher;

struct Command {
  std::uint32_t offset;
  const char* title;
};
constexpr Command kCommands[] = {{0x00, "0x%x Enumerate Component Tree"},
                                 {0x01, "0x%x Test Broad Cast"},
                                 {0x02, "0x%x Test SRLink"},
                                 {0x03, "0x%x Test Simple Value"},
                                 {0x10, "0x%x VUKO_Test"}};

// The offsets have gaps, 0x04 to 0x0F for instance, so callers must expect none.
const Command* FindCommand(std::uint32_t offset) {
  for (const Command& c : kCommands)
    if (c.offset == offset) return &c;
  return nullptr;
}

// The component at the end of the (UID, IDX) steps from c, or none.
CSRComponent* Walk(CSRComponent* c, std::initializer_list<std::pair<std::int32_t, std::int32_t>> steps) {
  for (const auto& [uid, idx] : steps) {
    // Tested before each step, so a null start or a step that finds nothing gives none, and
    // TestLink can walk on from system without checking it.
    if (!c) return nullptr;
    c = CSRComponent::FindChild(c, uid, idx);
  }
  return c;
}

// Queues and flushes 20 packages one by one, each with the own ID and a counter from 0 to 19, so a
// gap shows in the lines a receiver prints. The first status other than 1 ends the run.
int TestBroadcast(CSharedResourceClient& client) {
  int status = 1;
  for (std::uint32_t i = 0; i < 20 && status == 1; ++i) {
    std::array<std::uint8_t, 100> buffer{};
    CPackageTreeWriter w;
    PKG_InitWriter(w, buffer.data(), 100);
    PackageTreeWriterLevel& level = PKG_WriterLevel(w);
    PKG_BeginEntry(level, kSRMsgTestBroadcast, 240);
    PKG_WriteU32(level, client.m_own.id);
    PKG_WriteU32(level, i);
    // BroadcastPackage copies the bytes into blocks of the connections, so the stack buffer may go
    // at the end of the pass.
    status = client.BroadcastPackage(w);
    if (status == 1) status = client.TransferAll(15);
  }
  return status;
}

int TestLink(CSharedResourceClient& client) {
  CSRComponent* system = Walk(client.m_pRoot, {{0, -1}});
  CSRComponent* parent = Walk(system, {{0, 0}, {0, 0}, {0, 0}});
  if (!parent) return 255;
  auto link = std::make_unique<CSRComponentLink>(parent, 123, -1);
  if (!link->IsValid()) return 255;  // not attached: deleted here
  CSRComponentLink* l = link.release();  // owned by its parent
  CSRComponent* target = Walk(system, {{0, 1}, {0, 0}, {0, 0}});
  if (!target || l->SetTarget(target) != 1) return 255;
  return client.TransferPendingAndFlush(15) == 1 ? 1 : 255;
}

// Adds 1 to a value of the class, taken as a signed 64-bit number; false
// when the component is not one.
template <class V>
bool Increment(CSRComponent* c) {
  auto* v = dynamic_cast<V*>(c);
  if (!v) return false;
  using T = typename V::T;
  // The sum is formed unsigned, where overflow wraps instead of being undefined, and is then
  // narrowed to T: 255 in an unsigned 8-bit T becomes 256 and is stored as 0, and -10 in a signed
  // T becomes -9.
  v->SetValue(static_cast<T>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v->Value())) + 1));
  return true;
}

template <class... V>
bool IncrementAny(CSRComponent* c) {
  // The fold stops at the first class that matches, so a value is raised once at most.
  return (Increment<V>(c) || ...);
}

int TestValue(CSharedResourceClient& client) {
  // Changes already waiting go out first, so the transfer at the end carries the test's own
  // change.
  client.TransferPendingAndFlush(15);
  CSRComponent* parent = Walk(client.m_pRoot, {{0, -1}, {0, 0}, {0, 0}, {0, 0}});
  if (!parent) return 255;
  CSRComponent* v = CSRComponent::FindChild(parent, 124, -1);
  // The cast of a null v gives null, so a missing component falls through to the branch that makes
  // one. A bool is flipped here because IncrementAny is not given its class.
  if (auto* b = dynamic_cast<CSRBoolValue*>(v)) {
    b->SetValue(!b->Value());
  } else if (v) {
    // A value another peer made may be of any kind; a component that is
    // no value cannot take the test.
    if (!IncrementAny<CSRUInt8Value, CSRUInt16Value, CSRUInt32Value, CSRUInt32PackedValue, CSRUInt64Value,
                      CSRUInt64PackedValue, CSRSInt8Value, CSRSInt16Value, CSRSInt32Value, CSRSInt64Value>(v))
      return 255;
  } else {
    auto made = std::make_unique<CSRSInt64Value>(SRComponentParams{nullptr, 18, 124, -1, parent, 0});
    if (!made->IsValid()) return 255;
    // The first run leaves -10; a later run that finds this component adds 1 and leaves -9.
    made->SetValue(-10);
    v = made.release();  // owned by its parent
  }
  // A component without an observer table goes unwatched, and the test still returns 1.
  if (SRObserverTable* table = v->GetObserverTable())
    RegisterNotificationReceiver(table->lists[static_cast<std::size_t>(SREvent::DataUpdated)], &g_watcher,
                                 &CDiagSimpleValueChangedNotificationClass::OnValueEventDump, true);
  client.TransferPendingAndFlush(15);
  return 1;
}

}  // namespace

int CDiagSimpleValueChangedNotificationClass::OnValueEventDump(CSRComponent* c, std::uint32_t code, void* data) {
  DIAG_Printf("Receive Event <%s> from : ", VUKO::EventName(code));
  if (c) DumpPath(*c, " SENDER ");
  // The event code decides what data points to, so the cast is made for this event alone;
  // change.type then tells how the three variants are read.
  if (code == static_cast<std::uint32_t>(SREvent::DataUpdated) && data) {
    const auto& change = *static_cast<const SRValueChange*>(data);
    DIAG_Printf("  Value Data Type <%s>", ValueTypeName(change.type));
    DIAG_Printf("  Old Transferred Value %s", FormatVariant(change.type, &change.oldTransferred).c_str());
    DIAG_Printf("  Old Value %s", FormatVariant(change.type, &change.oldCurrent).c_str());
    DIAG_Printf("  New Value %s", FormatVariant(change.type, &change.newValue).c_str());
  }
  return 1;
}

int SR_DiagCommand(CSharedResourceClient& client, std::uint32_t base, std::uint32_t number) {
  // Tested before the range check, since 1 lies below a base such as 0x1F00.
  if (number == 1) {
    DIAG_Printf("General Diag Commands - SharedResourceClient");
    // Tries base to base + 9 and skips numbers without an entry: with base 0x1F00 it prints 0x1F00
    // to 0x1F03.
    for (std::uint32_t n = base; n <= base + 9; ++n)
      if (const Command* c = FindCommand(n - base)) DIAG_Printf(c->title, static_cast<unsigned>(n));
    return 1;
  }
  // Keeps the unsigned subtraction below from wrapping. A number that is no command here gives 1,
  // not an error.
  if (number < base) return 1;
  const Command* c = FindCommand(number - base);
  if (!c) return 1;
  DIAG_Printf(c->title, static_cast<unsigned>(number));
  switch (c->offset) {
    case 0x00:
      if (client.m_pRoot) DumpTree(*client.m_pRoot, "", true);
      return 1;
    case 0x01:
      return TestBroadcast(client);
    case 0x02:
      return TestLink(client);
    case 0x03:
      return TestValue(client);
    default:  // the framework's self test has nothing to check here
      return 1;
  }
}

// The status is dropped, and a current client that is not a CSharedResourceClientHost counts as
// none.
void SR_DiagCallback(std::uint32_t number, std::uint32_t, std::uint32_t, std::uint32_t) {
  if (CSharedResourceClientHost* host = SR_GetClientHost()) SR_DiagCommand(*host, kSRDiagBase, number);
}
