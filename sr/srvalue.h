// Simple values of the shared-resource tree and the typed values
// (variant data) they and the diagnostic entries carry.  A simple value is
// a leaf that holds one number in two copies: the current value, which local
// code changes, and the transferred value, the last one sent to or received
// from the peers.  A change transfer (mode 1) sends the current value when
// it differs; a full transfer (mode 2) sends the transferred value.  On the
// wire a value is entry 21 holding the bare value bytes, unpacked or, for the
// packed 32- and 64-bit kinds, in variable-length form.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "sr/framework/vuko.h"
#include "sr/pkgtree.h"
#include "sr/srcomponent.h"

// Variant type ids.
inline constexpr std::uint32_t kSRVariantNone = 0;
inline constexpr std::uint32_t kSRVariantBool = 1;
inline constexpr std::uint32_t kSRVariantUInt8 = 2;
inline constexpr std::uint32_t kSRVariantUInt16 = 3;
inline constexpr std::uint32_t kSRVariantUInt32 = 4;
inline constexpr std::uint32_t kSRVariantUInt64 = 5;
inline constexpr std::uint32_t kSRVariantSInt8 = 6;
inline constexpr std::uint32_t kSRVariantSInt16 = 7;
inline constexpr std::uint32_t kSRVariantSInt32 = 8;
inline constexpr std::uint32_t kSRVariantSInt64 = 9;
inline constexpr std::uint32_t kSRVariantComponent = 250;

// The unpacked size of a variant type in bytes, -1 when it cannot be stored.
int SRVariantData_Size(std::uint32_t type);

// Writes the value (of the type's size at the pointer) at the write position
// of the level; only the 32- and 64-bit types have a packed form.  1, or 0
// with a host error for a type that cannot be stored.
int SRVariantData_StoreToPackageWriter(PackageTreeWriterLevel& level, std::uint32_t type, const void* value,
                                       bool packed);
// Reads a value of the type into the result (of the type's size); a bool is
// 1 for any non-zero byte.  1, or 0 for a type it cannot load (host error)
// or bytes that are missing.
int SRVariantData_LoadFromPackageReader(PackageTreeReaderLevel& level, std::uint32_t type, void* result, bool packed);
VUKO::CString FormatVariant(std::uint32_t type, const void* value);

// The data of the value notifications; each value in the low bytes of its
// slot.
struct SRValueChange {
  std::uint32_t type = 0;
  std::uint64_t oldTransferred = 0;
  std::uint64_t oldCurrent = 0;
  std::uint64_t newValue = 0;
};

// What one kind of simple value is: its C++ type, the variant type, the
// packing, the type id it is registered under and the runtime type of its
// class.
template <class T, std::uint32_t Variant, bool Packed, std::int32_t TypeId, std::int32_t RuntimeType>
struct CSRSimpleValue_TypeSpecificInterfaceVariantBased {
  using ValueType = T;
  static constexpr std::uint32_t kVariant = Variant;
  static constexpr bool kPacked = Packed;
  static constexpr std::int32_t kTypeId = TypeId;
  static constexpr std::int32_t kRuntimeType = RuntimeType;
  static constexpr T kZero = T{};
};

// The shared parts of every simple value, on the value bytes.
class CSRSimpleValueBase : public CSRComponent {
 public:
  using CSRComponent::CSRComponent;

 protected:
  int StoreValue(std::uint32_t mode, SRStoreContext& context, std::uint32_t variant, bool packed, void* current,
                 void* transferred, std::size_t size);
  int ProcessValue(SRProcessContext& context, std::uint32_t variant, bool packed, void* current, void* transferred,
                   std::size_t size);
  void DumpValue(const char* prefix, const char* continuation, std::uint32_t variant, const void* current,
                 const void* transferred) const;
};

template <class Policy>
class CSRSimpleValue : public CSRSimpleValueBase {
 public:
  using T = typename Policy::ValueType;

  explicit CSRSimpleValue(const SRComponentParams& params) : CSRSimpleValueBase(params) {
    SetRuntimeType(Policy::kRuntimeType);
  }
  CSRSimpleValue(CSRComponent* parent, std::int32_t uid, std::int32_t idx)
      : CSRSimpleValue(SRComponentParams{nullptr, Policy::kTypeId, uid, idx, parent, 0}) {}

  T Value() const { return m_value; }
  T Transferred() const { return m_transferred; }
  // The local change of the value: the next change transfer sends it.
  void SetValue(T value) {
    m_value = value;
    MarkEventBitUp(kSREventPropagate);
  }

  void PropagateChanges() override {
    if (m_value != m_transferred) MarkEventBitUp(kSREventChanged);
  }
  int StoreToPackage(std::uint32_t mode, SRStoreContext& context) override {
    return StoreValue(mode, context, Policy::kVariant, Policy::kPacked, &m_value, &m_transferred, sizeof(T));
  }
  int ProcessPackage_Notification(SRProcessContext& context) override {
    return ProcessValue(context, Policy::kVariant, Policy::kPacked, &m_value, &m_transferred, sizeof(T));
  }
  void Dump(const char* prefix, const char* continuation) const override {
    DumpValue(prefix, continuation, Policy::kVariant, &m_value, &m_transferred);
  }

 private:
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
  T m_value = Policy::kZero;
  T m_transferred = Policy::kZero;
};

using CSRBoolValue = CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<bool, kSRVariantBool, false, 10, 10>>;
using CSRUInt8Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::uint8_t, kSRVariantUInt8, false, 11, 11>>;
using CSRUInt16Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::uint16_t, kSRVariantUInt16, false, 12, 12>>;
using CSRUInt32Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::uint32_t, kSRVariantUInt32, false, 13, 13>>;
using CSRUInt32PackedValue =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::uint32_t, kSRVariantUInt32, true, 19, 13>>;
using CSRUInt64Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::uint64_t, kSRVariantUInt64, false, 14, 14>>;
using CSRUInt64PackedValue =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::uint64_t, kSRVariantUInt64, true, 20, 20>>;
using CSRSInt8Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::int8_t, kSRVariantSInt8, false, 15, 15>>;
using CSRSInt16Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::int16_t, kSRVariantSInt16, false, 16, 16>>;
using CSRSInt32Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::int32_t, kSRVariantSInt32, false, 17, 17>>;
using CSRSInt64Value =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<std::int64_t, kSRVariantSInt64, false, 18, 18>>;
