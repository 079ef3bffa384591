// The shared-resource client: it mirrors the component tree with every other
// participant (peer) - other front-end instances on the same debug hardware
// and the client inside the debug hardware.  Each participant has a record
// and a 32-bit ID; this front-end reaches the debug-hardware side through its
// host connection and every other peer through a delegation to it.  Changes
// are broadcast in envelopes (entry 5: sender, recipient IDs, the wrapped
// package); a peer asking for everything (request 10) gets the whole tree;
// incoming messages come by polling and in status blocks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "sr/pkgtree.h"
#include "sr/srcomponent.h"
#include "sr/srconn.h"
#include "sr/srtransfer.h"

class CSharedResourceClient : public CSRComponent {
 public:
  CSharedResourceClient();
  ~CSharedResourceClient() override;

  virtual void OnRecordRequested() {}
  // Applies the reader's current entry (one message); 1 or a status.
  virtual int ProcessPackageNotification(CPackageTreeReader& reader);
  // Flushes the connections the mode selects (15: all; bit 0: all; bit 1:
  // those whose record has flag bit 0); the first status other than 1.
  virtual int TransferAll(std::uint32_t mode);
  // Serves the request at the transaction's reader (2, 4, 5, 10, 11) into
  // the reply at its writer; 1 or a status.
  virtual int ProcessPackage(PackageTransaction& t);
  // The reader on an entry 10: the whole tree for the requester, queued on
  // its connection.
  int SendAllToPeer(CPackageTreeReader& reader);

  CSharedResourceClientConnection* FindConnection(std::int32_t id) const;
  // The peer leaves: its connection goes, and so do the delegations through
  // it that no other connection of matching kind can carry.
  void RemovePeer(std::int32_t id);
  // Applies the current entry and the following ones while the results are 1.
  int ProcessEntryList(CPackageTreeReader& reader);
  // The same for requests: each entry at the transaction's reader is served
  // as ProcessPackage serves it, the replies going to its writer.
  int ProcessEntryListViaRequests(PackageTransaction& t);
  // Broadcasts the value to the peers, addressed by the component's path
  // (entry 22 inside a package 17); with transferFirst the pending changes
  // go first, so that the peers know the component.  1 when it was queued
  // for the peers, else 0.
  int SendValueToPeers(const CSRComponent& component, const SRDiagValue& value, bool transferFirst);

  // The marked parts of the tree, in packages of at most 1039 bytes, each a
  // nested list of the code broadcast to all peers.
  int TransferChanges(std::uint32_t code, std::uint32_t mode);
  int TransferPending();
  int TransferPendingAndFlush(std::uint32_t mode);
  // The marked parts of the tree, queued on one connection as messages of the code.
  int TransferToConnection(std::uint32_t code, std::uint32_t mode, CSharedResourceClientConnection& connection);
  int BroadcastPackage(CPackageTreeWriter& writer);
  // Queues envelopes of the data (a package tree of size bytes) for the
  // selected connections, one per direct connection.
  int SendBroadcast(const std::uint8_t* data, std::uint32_t size, std::uint32_t sender);
  // The reader on an entry 5: forwards it to the listed peers known here and
  // applies it when this client is listed.
  int ReceiveBroadcast(CPackageTreeReader& reader);
  int AnnounceLeave();

  std::map<std::int32_t, std::unique_ptr<CSharedResourceClientConnection>> m_connections;
  SRConnectionRecord m_own;
  CSRComponent* m_pRoot = nullptr;  // the shared tree, not owned
};

class CSharedResourceClientHost : public CSharedResourceClient {
 public:
  CSharedResourceClientHost(std::uint32_t kind, std::uint32_t index);
  // A delegation through the host connection for a peer not known yet.
  virtual int AddConnection(const SRConnectionRecord& record);
  // The start-up handshake over the message channel.
  int ConnectHost();

  CSharedResourceClientConnectionHost_EmuVOJ* m_pHostConnection = nullptr;  // owned by the map once entered
  std::unique_ptr<CSharedResourceClientConnectionHost_EmuVOJ> m_pUnenteredHost;  // before that
};

// The client while one exists.
CSharedResourceClient* SR_GetClient();
CSharedResourceClientHost* SR_GetClientHost();
