// The component framework: observer lists with event receivers, a generic
// component tree, a reference-counted string and object serialisation with
// a class registry.  The shared-resource components (sr/srcomponent.h) use
// its observer lists and receivers for their notifications and keep a tree
// class of their own on the same pattern as VUKO::CComponent.
//
// Ownership: an owning component deletes its non-static children; an
// observer destroys the receivers it was given to own (AdoptReceiver).
// Everything runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VUKO {

// ---- Strings ------------------------------------------------------------------------------------

// A string whose copies share one buffer; a buffer is copied only when a
// shared or too small string is changed.  A string with capacity 0 refers
// to text it does not own (a literal, a caller's text, the empty text) and
// never writes to it.  An owned buffer holds capacity + 2 bytes: the number
// of further sharers as a 16-bit big-endian number, then the text.
class CString {
 public:
  CString() = default;
  CString(const char* text) { AssignText(text); }  // NOLINT: refers to the text
  CString(const CString& other) { Assign(other); }
  CString& operator=(const CString& other) {
    Assign(other);
    return *this;
  }
  ~CString() { Release(); }

  const char* c_str() const { return text_; }
  std::uint32_t Length() const { return length_; }
  std::uint32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return length_ == 0; }
  // The number of further sharers of the owned buffer (0 when unshared or not owned).
  std::uint32_t Sharers() const;

  // Refers to the text without copying; no text gives the empty string.
  void AssignText(const char* text);
  // Shares the other's buffer.
  void Assign(const CString& other);
  void Release();
  // Gives the string an unshared buffer of n bytes; keep copies the text
  // (cut to n - 1 characters).  1 or 0.
  int Reserve(std::uint32_t n, bool keep);
  void Append(const CString& other);
  void AppendText(const char* text);
  void AppendChar(char c);
  void Clear();
  void PadLeft(std::uint32_t n, char fill);
  void TrimLeft(const char* set);
  void ReplaceChars(const char* set, char c);
  // Formats into a buffer of 1020 bytes (longer text is cut); without the
  // append flag the string is cleared first.
  void AppendFormat(bool append, const char* format, ...) __attribute__((format(printf, 3, 4)));
  static CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static CString FormatUInt64(std::uint64_t value, bool hexadecimal);
  static CString FormatInt64(std::int64_t value, bool hexadecimal);

 private:
  static constexpr std::uint32_t kFormatBuffer = 1020;
  std::uint8_t* Block() const { return capacity_ ? reinterpret_cast<std::uint8_t*>(const_cast<char*>(text_)) - 2 : nullptr; }
  bool UniqueWithRoom(std::uint32_t n) const { return capacity_ > n && Sharers() == 0; }
  void AppendRaw(const char* chars, std::uint32_t count);
  bool MakeUnique();

  const char* text_ = "";
  std::uint32_t length_ = 0;
  std::uint32_t capacity_ = 0;
};

// ---- Observers -----------------------------------------------------------------------------------

class CObserverBase;

class CObserverEventReceiver {
 public:
  CObserverEventReceiver() = default;
  CObserverEventReceiver(const CObserverEventReceiver&) = delete;
  CObserverEventReceiver& operator=(const CObserverEventReceiver&) = delete;
  // A receiver that its observer does not own detaches itself.
  virtual ~CObserverEventReceiver();
  // Leaves the list it is attached to (its entry becomes a hole) and, with
  // an observer, takes that list's first hole or its end.  1, or 0 when the
  // list cannot grow (the receiver stays detached).
  int SetObserver(CObserverBase* observer);

  CObserverBase* m_pObserver = nullptr;
  bool m_bValid = false;  // the last attach succeeded
  bool m_bOwned = false;  // the observer destroys the receiver
};

class CObserverBase {
 public:
  CObserverBase() = default;
  CObserverBase(const CObserverBase&) = delete;
  CObserverBase& operator=(const CObserverBase&) = delete;
  // Tells every attached receiver it is detached, then destroys the owned ones.
  virtual ~CObserverBase();
  // Attaches a receiver that the observer then owns; 1, or 0 (the receiver
  // is destroyed) when the list cannot grow.
  int AdoptReceiver(std::unique_ptr<CObserverEventReceiver> receiver);
  std::size_t Count() const { return m_receivers.size(); }
  CObserverEventReceiver* At(std::size_t i) const { return m_receivers[i]; }

  std::vector<CObserverEventReceiver*> m_receivers;  // empty entries are holes
  std::int32_t m_nPosition = -1;                     // of the running dispatch, -1 when none
  CObserverEventReceiver* m_pCurrent = nullptr;      // the receiver being called

 protected:
  // Calls fn on each filled entry in order.  Each dispatch keeps its own
  // position, so a dispatch started by a receiver on this list neither
  // restarts nor skips the outer one; receivers detached meanwhile are
  // skipped, receivers attached after the position are called.  fn returns
  // false to stop.
  template <class Fn>
  void ForEachReceiver(Fn fn) {
    std::int32_t i = -1;
    for (;;) {
      m_pCurrent = nullptr;
      ++i;
      while (static_cast<std::size_t>(i) < m_receivers.size() && !m_receivers[static_cast<std::size_t>(i)]) ++i;
      if (static_cast<std::size_t>(i) >= m_receivers.size()) break;
      m_nPosition = i;
      m_pCurrent = m_receivers[static_cast<std::size_t>(i)];
      if (!fn(*m_pCurrent)) break;
    }
    m_nPosition = -1;
    m_pCurrent = nullptr;
  }

 private:
  friend class CObserverEventReceiver;
  std::vector<std::unique_ptr<CObserverEventReceiver>> owned_;
};

// An observer list of receivers of class R (derived from
// CObserverEventReceiver); Dispatch calls fn(R&) on each and gives 1 or the
// first result other than 1 (with stop set, that result ends the dispatch).
template <class R>
class CObserver : public CObserverBase {
 public:
  template <class Fn>
  int Dispatch(Fn fn, bool stop = false) {
    int result = 1;
    ForEachReceiver([&](CObserverEventReceiver& r) {
      auto* typed = dynamic_cast<R*>(&r);
      if (!typed) return true;
      const int answer = fn(*typed);
      if (result == 1) {
        result = answer;
      } else if (stop) {
        return false;
      }
      return true;
    });
    return result;
  }
};

class CComponent;

class INotifyComponentDelete {
 public:
  virtual void OnComponentDelete(CComponent* component) = 0;
  virtual ~INotifyComponentDelete() = default;
};

class CObserverEventReceiver_NotifyComponentDeleteBase : public CObserverEventReceiver, public INotifyComponentDelete {};

// ---- Components ----------------------------------------------------------------------------------

using ComponentPredicate = std::int32_t (*)(const CComponent* component);

class CComponent {
 public:
  explicit CComponent(bool isStatic = false);
  CComponent(CComponent* parent, bool isStatic);
  CComponent(const CComponent&) = delete;
  CComponent& operator=(const CComponent&) = delete;
  virtual ~CComponent();
  virtual bool IsValid() const { return m_bValid; }
  // One diagnostic line: the prefix and the name.
  virtual void Print(const char* prefix, const char* continuation) const;
  // The component with the tree prefixes ("+-+ ", "+-- ") and its children below.
  void PrintTree(const CString& prefix, bool last) const;

  int SetParent(CComponent* parent);
  int AppendChild(CComponent* child);
  int IndexOfChild(const CComponent* child) const;
  void RemoveChildAt(std::size_t position);
  void DeleteChildAt(std::size_t position);
  void RemoveChild(CComponent* child);
  void RemoveAndDeleteChild(CComponent*& child);
  void DetachFromParent();
  void DeleteAllChildren();
  void ReleaseAllChildren();
  void NotifyDelete();

  std::size_t CountMatching(ComponentPredicate p) const;
  void NextMatching(std::size_t& position, ComponentPredicate p) const;
  std::int32_t IndexOfMatching(std::size_t n, ComponentPredicate p) const;
  CComponent* FirstMatchingAncestor(ComponentPredicate p) const;

  CObserver<CObserverEventReceiver_NotifyComponentDeleteBase> m_deleteObserver;
  bool m_bValid = true;
  bool m_bOwning = true;
  bool m_bStatic = false;
  CComponent* m_pParent = nullptr;
  std::vector<CComponent*> m_children;
  mutable ComponentPredicate m_pfnCachedPredicate = nullptr;
  mutable std::int32_t m_nCachedResult = 0;
  CString m_name = "CComponent";
  bool m_bChanged = true;

 private:
  void ReleaseChildren(bool destroy);
  bool Matches(ComponentPredicate p) const;
};

// Grows an array that is full by the framework's rule (count + 1 +
// (count + 2) / 2); false when it cannot grow.
template <class T>
bool GrowForAppend(std::vector<T>& items) {
  if (items.size() < items.capacity()) return true;
  try {
    items.reserve(items.size() + 1 + (items.size() + 2) / 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The names of the event codes of the shared-resource components.
const char* EventName(std::uint32_t code);

// ---- Serialisation --------------------------------------------------------------------------------

// The stream of a serialisation: the position, the start and the end of
// its buffer, and the error code (0 ok, 1 protocol, 2 a record read past
// its length, 3 wrong class).
struct SerializeStream {
  std::uint8_t* position = nullptr;
  std::uint8_t* start = nullptr;
  std::uint8_t* end = nullptr;
  std::int32_t error = 0;
  bool PutU32(std::uint32_t value);  // big-endian; false (error 1) past the end
  bool GetU32(std::uint32_t& value);
};
const char* SerializeErrorName(std::int32_t error);

inline constexpr std::uint32_t kSerializeMagic = 0x9A6F96B4u;

class ISerialize {
 public:
  virtual ~ISerialize() = default;
  // Mode 0 writes, 1 reads; 1 on success.
  virtual int Serialize(int mode, SerializeStream& stream);

  std::int32_t ClassID = 0;

  // A record: its length (4 bytes, big-endian, itself included), the magic,
  // the ClassID and the object's data.  A length of 0 stands for no object.
  static void WriteObject(ISerialize* object, SerializeStream& stream);
  static std::unique_ptr<ISerialize> ReadObject(SerializeStream& stream);
  static std::unique_ptr<ISerialize> CreateClassBase(std::int32_t classId);
  static int CheckU32(int mode, SerializeStream& stream, std::uint32_t value);
};

// The class registry of ISerialize::CreateClassBase: items searched in order.
using SerializeCreateFn = std::unique_ptr<ISerialize> (*)();
struct SerializeClassItem {
  SerializeCreateFn create = nullptr;
  std::int32_t classId = -2;
};
std::vector<SerializeClassItem>& SerializeClassRegistry();

}  // namespace VUKO
