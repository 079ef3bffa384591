// The type registry and the component factory (see sr/srtypes.h).
#include "sr/srtypes.h"

#include <cstdio>

#include "core/diagcmd.h"
#include "core/host/state.h"
#include "core/message.h"
#include "sr/srlink.h"
#include "sr/srvalue.h"

namespace {

std::unique_ptr<CSRTypeInfo> g_registry;
void RegistryReset() { g_registry.reset(); }
KvnResetRegistration g_registryReset(RegistryReset);

void AddChildMessage(const char* format, std::int32_t id) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(id));
  DIAG_HostMessage("AddChild", text);
}

// Searches the factory for (type, uid) when the UID is a real one, then
// for (type, any UID).
const CSRComponentFactoryItemBase* FindIn(const CSRComponentFactory& f, std::int32_t type, std::int32_t uid) {
  if (uid != -1 && uid != kSRAnyUid)
    if (const auto* item = f.Find(type, uid)) return item;
  return f.Find(type, kSRAnyUid);
}

}  // namespace

int CSRComponentFactory::InsertSafe(std::unique_ptr<CSRComponentFactoryItemBase> item) {
  if (!item) return 0;
  const auto key = std::make_pair(item->m_nKey, item->m_nUID);
  if (m_items.count(key)) {
    WIN_HostError("InsertSafe", "item with key ID %d, UID %d already exists", static_cast<int>(key.first),
                  static_cast<int>(key.second));
    return 0;  // the new item is deleted as it goes out of scope
  }
  m_items.emplace(key, std::move(item));
  return 1;
}

const CSRComponentFactoryItemBase* CSRComponentFactory::Find(std::int32_t key, std::int32_t uid) const {
  auto it = m_items.find({key, uid});
  return it == m_items.end() ? nullptr : it->second.get();
}

CSRTypeInfoNode* CSRTypeInfo::AddChild(std::int32_t id, const char* name, std::int32_t parent,
                                       std::initializer_list<std::int32_t> interfaces) {
  if (m_nodes.count(id)) {
    AddChildMessage("item already exists %d", id);
    return nullptr;
  }
  for (std::int32_t i : interfaces) {
    if (!m_nodes.count(i)) {
      AddChildMessage("can't find interface %d", i);
      return nullptr;
    }
  }
  const CSRTypeInfoNode* parentNode = nullptr;
  if (parent != kSRAnyUid) {
    parentNode = Find(parent);
    if (!parentNode) {
      AddChildMessage("can't find parent %d", parent);
      return nullptr;
    }
  }
  auto node = std::make_unique<CSRTypeInfoNode>(id, name);
  node->m_isA.emplace(id, node.get());
  if (parentNode) {
    node->m_pParent = parentNode;
    node->m_isA.insert(parentNode->m_isA.begin(), parentNode->m_isA.end());
  }
  for (std::int32_t i : interfaces) {
    const CSRTypeInfoNode* face = Find(i);
    node->m_interfaces.emplace(i, face);
    node->m_isA.insert(face->m_isA.begin(), face->m_isA.end());
  }
  CSRTypeInfoNode* result = node.get();
  m_nodes.emplace(id, std::move(node));
  return result;
}

CSRTypeInfoNode* CSRTypeInfo::Find(std::int32_t id) const {
  auto it = m_nodes.find(id);
  return it == m_nodes.end() ? nullptr : it->second.get();
}

void SR_RegisterTypes(CSRTypeInfo& r) {
  static const struct {
    std::int32_t id;
    const char* name;
  } kTypes[] = {{1, "Root"},     {2, "TargetSystem"}, {3, "Chip"},     {4, "ThreadCompound"}, {5, "Core"},
                {6, "Pheripheral"}, {7, "Link"},      {10, "bool"},    {11, "u_int8"},        {12, "u_int16"},
                {13, "u_int32"}, {19, "u_int32_p"},   {14, "u_int64"}, {20, "u_int64_p"},     {15, "s_int8"},
                {16, "s_int16"}, {17, "s_int32"},     {18, "s_int64"}};
  r.AddChild(0, "Component", kSRAnyUid);
  for (const auto& t : kTypes) r.AddChild(t.id, t.name, 0);
}

namespace {

template <class X>
void AddItem(CSRTypeInfoNode& node, std::int32_t key) {
  node.m_factory.InsertSafe(std::make_unique<CSRComponentFactoryItem<X>>(key, kSRAnyUid));
}

}  // namespace

void SR_RegisterFactoryItems(CSRTypeInfo& r) {
  CSRTypeInfoNode* base = r.Find(0);
  if (!base) return;
  // The link and the value types keep items of their own; each class sets
  // its runtime type (the packed unsigned 32-bit value has that of the
  // unpacked one).
  AddItem<CSRComponent>(*base, 0);
  AddItem<CSRComponentLink>(*base, 7);
  AddItem<CSRBoolValue>(*base, 10);
  AddItem<CSRUInt8Value>(*base, 11);
  AddItem<CSRUInt16Value>(*base, 12);
  AddItem<CSRUInt32Value>(*base, 13);
  AddItem<CSRUInt32PackedValue>(*base, 19);
  AddItem<CSRUInt64Value>(*base, 14);
  AddItem<CSRUInt64PackedValue>(*base, 20);
  AddItem<CSRSInt8Value>(*base, 15);
  AddItem<CSRSInt16Value>(*base, 16);
  AddItem<CSRSInt32Value>(*base, 17);
  AddItem<CSRSInt64Value>(*base, 18);
}

void SR_InitTypeRegistry() {
  if (g_registry) return;
  g_registry = std::make_unique<CSRTypeInfo>();
  SR_RegisterTypes(*g_registry);
  SR_RegisterFactoryItems(*g_registry);
}

void SR_FreeTypeRegistry() { g_registry.reset(); }

CSRTypeInfo* SR_GetTypeRegistry() { return g_registry.get(); }

const CSRComponentFactoryItemBase* FindFactoryItem(const CSRComponent* c, std::int32_t type, std::int32_t uid) {
  const CSRTypeInfo* registry = SR_GetTypeRegistry();
  if (!registry) return nullptr;
  for (const CSRTypeInfoNode* n = registry->Find(type); n; n = n->m_pParent) {
    const std::int32_t t = n->m_nId;
    if (c && c->m_pOwnFactory)
      if (const auto* item = FindIn(*c->m_pOwnFactory, t, uid)) return item;
    for (const CSRTypeInfoNode* f = c ? c->m_pType : nullptr; f; f = f->m_pParent)
      if (const auto* item = FindIn(f->m_factory, t, uid)) return item;
  }
  return nullptr;
}
