// The type registry of the shared-resource tree and the component factory.
// Every component is typed by a node of the registry; a peer creates the
// components it receives through the factory item found for their type id
// (and UID), searched in the component's own factory, then up its type's
// ancestors, then for the ancestors of the type id.  The registry exists
// between SR_InitTypeRegistry and SR_FreeTypeRegistry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "sr/framework/vuko.h"
#include "sr/srcomponent.h"

// The UID of a factory item that serves any UID.
inline constexpr std::int32_t kSRAnyUid = -2;

class CSRComponentFactoryItemBase {
 public:
  CSRComponentFactoryItemBase(std::int32_t key, std::int32_t uid) : m_nKey(key), m_nUID(uid) {}
  virtual ~CSRComponentFactoryItemBase() = default;
  // The new component (placed under the parameters' parent), or none.
  virtual std::unique_ptr<CSRComponent> Create(const SRComponentParams& params) const = 0;

  std::int32_t m_nKey;  // the type id the item creates
  std::int32_t m_nUID;  // kSRAnyUid: any UID
};

// Creates an X from the parameters and gives it the runtime type of its
// class (0 for the plain component).
template <class X>
class CSRComponentFactoryItem : public CSRComponentFactoryItemBase {
 public:
  CSRComponentFactoryItem(std::int32_t key, std::int32_t uid, std::int32_t runtimeType = 0)
      : CSRComponentFactoryItemBase(key, uid), m_nRuntimeType(runtimeType) {}
  std::unique_ptr<CSRComponent> Create(const SRComponentParams& params) const override {
    auto c = std::make_unique<X>(params);
    if (m_nRuntimeType != 0) c->SetRuntimeType(m_nRuntimeType);
    return c;
  }
  std::int32_t m_nRuntimeType;
};

// Factory items by (key, UID), owned.
class CSRComponentFactory {
 public:
  // 1, or 0 (the host error "item with key ID %d, UID %d already exists";
  // the item is deleted) when the key is taken.
  int InsertSafe(std::unique_ptr<CSRComponentFactoryItemBase> item);
  const CSRComponentFactoryItemBase* Find(std::int32_t key, std::int32_t uid) const;
  std::size_t Count() const { return m_items.size(); }

 private:
  std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<CSRComponentFactoryItemBase>> m_items;
};

class CSRTypeInfoNode {
 public:
  CSRTypeInfoNode(std::int32_t id, const char* name) : m_nId(id), m_name(name) {}
  virtual ~CSRTypeInfoNode() = default;
  bool IsA(std::int32_t id) const { return m_isA.count(id) != 0; }

  std::int32_t m_nId;
  VUKO::CString m_name;
  std::map<std::int32_t, const CSRTypeInfoNode*> m_isA;  // itself and all it derives from
  std::map<std::int32_t, const CSRTypeInfoNode*> m_interfaces;
  const CSRTypeInfoNode* m_pParent = nullptr;
  CSRComponentFactory m_factory;
};

class CSRTypeInfo {
 public:
  // The new node, or none with a diagnostic line (origin "AddChild") when
  // the id exists or the parent (kSRAnyUid: none) or an interface is missing.
  CSRTypeInfoNode* AddChild(std::int32_t id, const char* name, std::int32_t parent,
                            std::initializer_list<std::int32_t> interfaces = {});
  CSRTypeInfoNode* Find(std::int32_t id) const;
  std::size_t Count() const { return m_nodes.size(); }

 private:
  std::map<std::int32_t, std::unique_ptr<CSRTypeInfoNode>> m_nodes;
};

void SR_InitTypeRegistry();
void SR_FreeTypeRegistry();
CSRTypeInfo* SR_GetTypeRegistry();
// The built-in types and the factory items of type node 0.
void SR_RegisterTypes(CSRTypeInfo& registry);
void SR_RegisterFactoryItems(CSRTypeInfo& registry);

// The factory item for type id T and UID U as seen from the component, or none.
const CSRComponentFactoryItemBase* FindFactoryItem(const CSRComponent* component, std::int32_t type, std::int32_t uid);
