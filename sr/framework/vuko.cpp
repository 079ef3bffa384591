// The component framework (see sr/framework/vuko.h).
#include "sr/framework/vuko.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/host/diag.h"

namespace VUKO {

// ---- Strings ------------------------------------------------------------------------------------

namespace {

// Turns a failed allocation into null, so that Reserve can answer 0 instead of letting
// std::bad_alloc escape. The size passed here already includes the 2 count bytes, whereas
// FreeBlock takes the capacity and adds them itself; the two sizes must agree.
std::uint8_t* AllocateBlock(std::uint32_t bytes) {
  try {
    return std::allocator<std::uint8_t>().allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FreeBlock(std::uint8_t* block, std::uint32_t capacity) {
  std::allocator<std::uint8_t>().deallocate(block, static_cast<std::size_t>(capacity) + 2);
}

std::uint32_t LoadSharers(const std::uint8_t* block) {
  return static_cast<std::uint32_t>(block[0]) << 8 | block[1];
}

// Keeps the low 16 bits, so a count above 0xFFFF would wrap; Assign stops sharing before that
// point.
void StoreSharers(std::uint8_t* block, std::uint32_t n) {
  block[0] = static_cast<std::uint8_t>(n >> 8);
  block[1] = static_cast<std::uint8_t>(n);
}

// The test for 0 is needed because strchr also finds the terminator of the set.
bool InSet(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

}  // namespace

std::uint32_t CString::Sharers() const { return capacity_ ? LoadSharers(Block()) : 0; }

void CString::AssignText(const char* text) {
  Release();
  if (!text) return;
  text_ = text;
  length_ = static_cast<std::uint32_t>(std::strlen(text));
}

void CString::Assign(const CString& other) {
  // Covers self-assignment and strings that already share one buffer; going on would release the
  // text that is about to be taken over.
  if (text_ == other.text_) return;
  if (other.capacity_ && other.Sharers() >= 0xFFFF) {
    // The sharer count is full: this string takes a copy of its own.
    Release();
    AppendRaw(other.text_, other.length_);
    return;
  }
  Release();
  text_ = other.text_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  // Text that is not owned has no count to raise, so both strings then simply refer to the same
  // characters.
  if (capacity_) StoreSharers(Block(), LoadSharers(Block()) + 1);
}

void CString::Release() {
  if (capacity_) {
    std::uint8_t* block = Block();
    const std::uint32_t sharers = LoadSharers(block);
    // The count leaves out the string itself, so 0 means that this is the last user and the block
    // can go.
    if (sharers > 0) {
      StoreSharers(block, sharers - 1);
    } else {
      FreeBlock(block, capacity_);
    }
  }
  text_ = "";
  length_ = 0;
  capacity_ = 0;
}

// Makes a new block even when n is smaller than the present capacity, so it can also shrink. On
// failure the string stays as it was. With n equal to the capacity of an unshared buffer nothing
// happens, and the old text stays even without keep.
int CString::Reserve(std::uint32_t n, bool keep) {
  if (n == 0) return 1;
  if (n == capacity_ && Sharers() == 0) return 1;
  // Keeps n + 2 from wrapping around in 32 bits.
  if (n >= 0xFFFFFFFEu) return 0;
  std::uint8_t* block = AllocateBlock(n + 2);
  if (!block) return 0;
  StoreSharers(block, 0);
  char* text = reinterpret_cast<char*>(block + 2);
  std::uint32_t length = 0;
  if (keep) {
    length = std::min(length_, n - 1);
    std::memcpy(text, text_, length);
  }
  text[length] = 0;
  // The old buffer is let go after the copy, because text_ may be the last reference to it.
  Release();
  text_ = text;
  length_ = length;
  capacity_ = n;
  return 1;
}

// Must succeed before any write in place. Text that is not owned has capacity 0 and is therefore
// copied into a buffer as well.
bool CString::MakeUnique() {
  if (capacity_ && Sharers() == 0) return true;
  return Reserve(length_ + 1, true) && capacity_ != 0;
}

// Appends by copying. When the result would be too long or memory runs out, the string is left
// unchanged and the caller is not told. UniqueWithRoom asks for more than need bytes: with length
// 10 and count 5, need is 16, so a capacity of 17 is enough, and a smaller one is replaced by 24.
void CString::AppendRaw(const char* chars, std::uint32_t count) {
  if (count == 0) return;
  std::vector<char> copy;
  // Reserve may free the buffer that chars points into, so such characters are first saved in a
  // separate copy.
  if (chars >= text_ && chars <= text_ + length_) {  // appending from this string itself
    copy.assign(chars, chars + count);
    chars = copy.data();
  }
  const std::uint64_t need = static_cast<std::uint64_t>(length_) + count + 1;
  if (need >= 0xFFFFFFF0u) return;
  if (!UniqueWithRoom(static_cast<std::uint32_t>(need))) {
    const std::uint64_t grown = need + need / 2;
    if (!Reserve(static_cast<std::uint32_t>(std::min<std::uint64_t>(grown, 0xFFFFFFF0u)), true)) return;
  }
  char* text = const_cast<char*>(text_);
  std::memcpy(text + length_, chars, count);
  length_ += count;
  text[length_] = 0;
}

// An empty string without room of its own shares the other's buffer instead of copying; one with
// enough room keeps its buffer and copies into it.
void CString::Append(const CString& other) {
  if (!IsEmpty() || UniqueWithRoom(other.length_ + 1)) {
    AppendRaw(other.text_, other.length_);
  } else {
    Assign(other);
  }
}

void CString::AppendText(const char* text) {
  if (!text) return;
  const auto n = static_cast<std::uint32_t>(std::strlen(text));
  if (!IsEmpty() || UniqueWithRoom(n + 1)) {
    AppendRaw(text, n);
  } else {
    // Here the string refers to the caller's text, which must then outlive it or its next change
    // of buffer.
    AssignText(text);
  }
}

void CString::AppendChar(char c) {
  if (!UniqueWithRoom(length_ + 2)) {
    const std::uint32_t n = length_ + 2;
    if (!Reserve(n + n / 2, true)) return;
  }
  char* text = const_cast<char*>(text_);
  text[length_++] = c;
  text[length_] = 0;
}

// An unshared buffer is kept for reuse. A shared one is given up, since writing the terminator
// into it would empty the other sharers too.
void CString::Clear() {
  if (capacity_ && Sharers() > 0) {
    Release();
  } else if (capacity_) {
    const_cast<char*>(text_)[0] = 0;
  } else {
    text_ = "";
  }
  length_ = 0;
}

// Sets the length to exactly n, so it also shortens, dropping characters from the left. With fill
// '0', "42" and n = 5 give "00042"; "12345" and n = 3 give "345".
void CString::PadLeft(std::uint32_t n, char fill) {
  if (length_ == n) return;
  if (n > length_) {
    if (!UniqueWithRoom(n) && !Reserve(n + 1, true)) return;
    char* text = const_cast<char*>(text_);
    const std::uint32_t shift = n - length_;
    // Moves length_ + 1 bytes to take the terminator along; the ranges can overlap, hence memmove.
    std::memmove(text + shift, text, length_ + 1);
    std::memset(text, fill, shift);
    length_ = n;
    return;
  }
  if (!MakeUnique()) return;
  char* text = const_cast<char*>(text_);
  std::memmove(text, text + (length_ - n), n + 1);
  length_ = n;
}

void CString::TrimLeft(const char* set) {
  if (!set || IsEmpty()) return;
  std::uint32_t k = 0;
  while (k < length_ && InSet(set, text_[k])) ++k;
  if (k == 0) return;
  if (capacity_ == 0) {  // text not owned: refer to its rest
    // Moving the pointer is possible just for text that is not owned: Block() finds the start of
    // an owned buffer by counting back from text_.
    text_ += k;
    length_ -= k;
    return;
  }
  if (!MakeUnique()) return;
  char* text = const_cast<char*>(text_);
  std::memmove(text, text + k, length_ - k + 1);
  length_ -= k;
}

void CString::ReplaceChars(const char* set, char c) {
  if (!set || IsEmpty() || !MakeUnique()) return;
  char* text = const_cast<char*>(text_);
  for (std::uint32_t i = 0; i < length_; ++i)
    if (InSet(set, text[i])) text[i] = c;
}

namespace {

// Taking the array by reference keeps sizeof buffer at 1020; for a pointer it would be the
// pointer's size.
std::uint32_t FormatInto(char (&buffer)[1020], const char* format, std::va_list args) {
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) {
    buffer[0] = 0;
    return 0;
  }
  // vsnprintf gives the length the whole text would have had, so a text of 2000 characters comes
  // back as 1019.
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(n), sizeof buffer - 1);  // cut at the buffer
}

}  // namespace

void CString::AppendFormat(bool append, const char* format, ...) {
  char buffer[kFormatBuffer];
  std::va_list args;
  va_start(args, format);
  // Formatting comes before Clear, so the arguments may point into this string's own text.
  const std::uint32_t n = FormatInto(buffer, format, args);
  va_end(args);
  if (!append) {
    Clear();
    if (!UniqueWithRoom(n) && !Reserve(n + 1, false)) return;
  }
  AppendRaw(buffer, n);
}

CString CString::Format(const char* format, ...) {
  char buffer[kFormatBuffer];
  std::va_list args;
  va_start(args, format);
  const std::uint32_t n = FormatInto(buffer, format, args);
  va_end(args);
  CString s;
  if (s.Reserve(n + 1, false)) s.AppendRaw(buffer, n);
  return s;
}

// The hexadecimal form pads both halves with spaces and turns these into zeros, which keeps the
// zeros inside the number: 0x1000000AB becomes "00000001" and "000000ab", then "1000000ab" after
// trimming.
CString CString::FormatUInt64(std::uint64_t value, bool hexadecimal) {
  CString s;
  if (hexadecimal) {
    s = Format("%8x%8x", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value));
    s.ReplaceChars(" ", '0');
  } else {
    // The largest 64-bit value has 20 decimal digits, and one byte is for the terminator.
    char digits[21];
    std::memset(digits, '0', 20);
    digits[20] = 0;
    for (int i = 19; i >= 0 && value != 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    // Format copies the digits; a CString made from the array directly would refer to a local
    // variable.
    s = Format("%s", digits);
  }
  s.TrimLeft("0 ");
  // For the value 0 the trimming removes every digit.
  if (s.IsEmpty()) s.AssignText("0");
  return s;
}

// Hexadecimal output shows the two's complement bits, so -1 gives sixteen f's.
CString CString::FormatInt64(std::int64_t value, bool hexadecimal) {
  if (hexadecimal) return FormatUInt64(static_cast<std::uint64_t>(value), true);
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest value, whose magnitude does not
  // fit in a signed 64-bit number.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  CString s = FormatUInt64(magnitude, false);
  if (negative) s.PadLeft(s.Length() + 1, '-');
  return s;
}

// ---- Observers -----------------------------------------------------------------------------------

CObserverEventReceiver::~CObserverEventReceiver() {
  if (!m_bOwned) SetObserver(nullptr);
}

int CObserverEventReceiver::SetObserver(CObserverBase* observer) {
  if (m_pObserver) {
    auto& list = m_pObserver->m_receivers;
    // The entry is emptied rather than erased, so the positions held by a running ForEachReceiver
    // stay right.
    if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) *it = nullptr;
  }
  m_pObserver = nullptr;
  if (!observer) return 1;
  auto& list = observer->m_receivers;
  if (auto hole = std::find(list.begin(), list.end(), nullptr); hole != list.end()) {
    *hole = this;
  } else {
    // Room is made beforehand, so push_back itself has nothing to allocate.
    if (!GrowForAppend(list)) return 0;
    list.push_back(this);
  }
  m_pObserver = observer;
  return 1;
}

// The first loop clears the back pointers, so receivers that outlive the observer do not reach for
// its list later. For owned receivers still on this list, the SetObserver call below then has
// nothing left to do.
CObserverBase::~CObserverBase() {
  for (CObserverEventReceiver* r : m_receivers)
    if (r) r->m_pObserver = nullptr;
  for (auto& r : owned_) {
    auto it = std::find(m_receivers.begin(), m_receivers.end(), r.get());
    if (it != m_receivers.end()) *it = nullptr;
    // An owned receiver moved to another list leaves that list first, so
    // that no list keeps a destroyed receiver.
    r->SetObserver(nullptr);
    r.reset();
  }
}

// The receiver goes into owned_ before it is attached, so a failed attach can destroy it by
// removing the last entry. If owned_ itself cannot grow, the parameter destroys it on return.
int CObserverBase::AdoptReceiver(std::unique_ptr<CObserverEventReceiver> receiver) {
  if (!receiver || !GrowForAppend(owned_)) return 0;
  CObserverEventReceiver* r = receiver.get();
  r->m_bOwned = true;
  owned_.push_back(std::move(receiver));
  if (r->SetObserver(this)) return 1;
  owned_.pop_back();
  return 0;
}

// ---- Components ----------------------------------------------------------------------------------

namespace {

// Owned components are destroyed through their virtual destructor.
void DestroyComponent(CComponent* c) { std::default_delete<CComponent>()(c); }

}  // namespace

CComponent::CComponent(bool isStatic) : m_bStatic(isStatic) {}

// A failed attach shows in IsValid; the component then has no parent.
CComponent::CComponent(CComponent* parent, bool isStatic) : m_bStatic(isStatic) {
  if (parent && !SetParent(parent)) m_bValid = false;
}

// Receivers are told first, while children and parent are still linked. Destructors of derived
// classes have already run by then, so a receiver can use the object as a plain CComponent and no
// more.
CComponent::~CComponent() {
  NotifyDelete();
  DeleteAllChildren();
  DetachFromParent();
}

void CComponent::Print(const char* prefix, const char*) const { DIAG_Printf("%s%s", prefix, m_name.c_str()); }

// Three prefixes are built: one for the component's own line, one for further lines that an
// override of Print may write, and one for the children. A last component passes on blanks instead
// of a bar, so no line is drawn below it.
void CComponent::PrintTree(const CString& prefix, bool last) const {
  CString line = prefix;
  CString continuation = prefix;
  CString below = prefix;
  if (!m_children.empty()) {
    line.AppendText("+-+ ");
    continuation.AppendText(last ? "  | " : "| | ");
  } else {
    line.AppendText("+-- ");
    continuation.AppendText(last ? "    " : "|   ");
  }
  below.AppendText(last ? "  " : "| ");
  Print(line.c_str(), continuation.c_str());
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i]) m_children[i]->PrintTree(below, i + 1 == m_children.size());
}

// Leaves the old parent before joining the new one, so a failure leaves the component without a
// parent.
int CComponent::SetParent(CComponent* parent) {
  if (parent == m_pParent) return 1;
  DetachFromParent();
  if (!parent) return 1;
  if (!parent->AppendChild(this)) return 0;
  // An owning parent has set this in AppendChild already; one that does not own its children
  // leaves it to this line.
  m_pParent = parent;
  return 1;
}

int CComponent::AppendChild(CComponent* child) {
  if (!child) return 1;
  if (!GrowForAppend(m_children)) return 0;
  m_children.push_back(child);
  // An owning component takes the child away from its former parent. Otherwise the child is just
  // listed here and keeps the parent it had.
  if (m_bOwning && child->m_pParent != this) {
    child->DetachFromParent();
    child->m_pParent = this;
  }
  m_bChanged = true;
  return 1;
}

int CComponent::IndexOfChild(const CComponent* child) const {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

void CComponent::RemoveChildAt(std::size_t position) {
  if (position >= m_children.size()) return;
  CComponent* child = m_children[position];
  // The child may be listed here while it belongs to another parent, and that link must stay.
  if (child && child->m_pParent == this) child->m_pParent = nullptr;
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
  m_bChanged = true;
}

void CComponent::DeleteChildAt(std::size_t position) {
  if (position >= m_children.size()) return;
  CComponent* child = m_children[position];
  // Unlinking comes first, so the child's destructor does not change this list again through
  // DetachFromParent.
  RemoveChildAt(position);
  if (m_bOwning && child) DestroyComponent(child);
}

void CComponent::RemoveChild(CComponent* child) {
  const int i = IndexOfChild(child);
  if (i >= 0) RemoveChildAt(static_cast<std::size_t>(i));
}

// The caller's pointer becomes null just when the child was destroyed; a static child, or one of a
// component that does not own its children, is removed and stays usable.
void CComponent::RemoveAndDeleteChild(CComponent*& child) {
  RemoveChild(child);
  if (m_bOwning && child && !child->m_bStatic) {
    DestroyComponent(child);
    child = nullptr;
  }
}

void CComponent::DetachFromParent() {
  if (m_pParent) m_pParent->RemoveChild(this);
  m_pParent = nullptr;
}

void CComponent::ReleaseChildren(bool destroy) {
  std::vector<CComponent*> children;
  // The list is emptied before any child is destroyed, and each child's link to this component is
  // cut, so that destructors cannot alter the vector being walked.
  children.swap(m_children);
  for (CComponent* c : children) {
    if (!c) continue;
    if (c->m_pParent == this) c->m_pParent = nullptr;
    if (destroy && m_bOwning && !c->m_bStatic) DestroyComponent(c);
  }
  m_bChanged = true;
}

void CComponent::DeleteAllChildren() { ReleaseChildren(true); }

void CComponent::ReleaseAllChildren() { ReleaseChildren(false); }

// Each call notifies again, and the destructor makes a call of its own, so a receiver told earlier
// must detach if it is not to be told twice.
void CComponent::NotifyDelete() {
  m_deleteObserver.Dispatch([this](CObserverEventReceiver_NotifyComponentDeleteBase& r) {
    r.OnComponentDelete(this);
    return 1;
  });
}

// Remembers the answer to the last predicate asked. A change to the component is not seen while
// the same predicate is asked again, so predicates should rest on properties that stay fixed.
bool CComponent::Matches(ComponentPredicate p) const {
  if (m_pfnCachedPredicate != p) {
    m_nCachedResult = p(this);
    m_pfnCachedPredicate = p;
  }
  return m_nCachedResult != 0;
}

std::size_t CComponent::CountMatching(ComponentPredicate p) const {
  return static_cast<std::size_t>(
      std::count_if(m_children.begin(), m_children.end(), [p](const CComponent* c) { return c && c->Matches(p); }));
}

// The search includes the position given, so the caller adds 1 to go on after a match. A position
// equal to the number of children means that none is left.
void CComponent::NextMatching(std::size_t& position, ComponentPredicate p) const {
  while (position < m_children.size() && !(m_children[position] && m_children[position]->Matches(p))) ++position;
}

// n counts matches from 0, and the result is a position in m_children. With matches at 1 and 4, n
// = 1 gives 4. The order of the conditions matters: n goes down just for a match.
std::int32_t CComponent::IndexOfMatching(std::size_t n, ComponentPredicate p) const {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i] && m_children[i]->Matches(p) && n-- == 0) return static_cast<std::int32_t>(i);
  return -1;
}

CComponent* CComponent::FirstMatchingAncestor(ComponentPredicate p) const {
  // Starts at the parent; the component itself is not tested.
  for (CComponent* a = m_pParent; a; a = a->m_pParent)
    if (a->Matches(p)) return a;
  return nullptr;
}

const char* EventName(std::uint32_t code) {
  static const char* const kNames[] = {"ON_REMOVE",       "ON_NEW_SUBCOMPONENT",          "ON_REMOVE_SUBCOMPONENT",
                                       "ON_DATA_UPDATED", "ON_SUBCOMPONENT_DATA_UPDATED", "ON_SUBCOMPONENT_DATA_UPDATED"};
  return code < std::size(kNames) ? kNames[code] : "unknown";
}

// ---- Serialisation --------------------------------------------------------------------------------

bool SerializeStream::PutU32(std::uint32_t value) {
  if (!position || end - position < 4) {
    error = 1;
    return false;
  }
  // Highest byte first: 0x01020304 is stored as 01 02 03 04.
  for (int i = 3; i >= 0; --i) *position++ = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

bool SerializeStream::GetU32(std::uint32_t& value) {
  // A failed read leaves 0 in value, not what the caller had there.
  value = 0;
  if (!position || end - position < 4) {
    error = 1;
    return false;
  }
  for (int i = 0; i < 4; ++i) value = value << 8 | *position++;
  return true;
}

const char* SerializeErrorName(std::int32_t error) {
  static const char* const kNames[] = {"ok", "protocol", "class serialization exceeded maximum range", "wrong class"};
  return error >= 0 && error < 4 ? kNames[error] : "unknown";
}

// A class without data of its own needs no override; its record is then the 12 bytes of the
// header.
int ISerialize::Serialize(int, SerializeStream&) { return 1; }

std::vector<SerializeClassItem>& SerializeClassRegistry() {
  // Being local to the function, the list is created at the first call, so initialisers of static
  // objects can already add to it.
  static std::vector<SerializeClassItem> registry;
  return registry;
}

void ISerialize::WriteObject(ISerialize* object, SerializeStream& stream) {
  std::uint8_t* record = stream.position;
  if (!object) {
    stream.PutU32(0);
    return;
  }
  // The leading 0 holds the place of the length, which is known after the object has been written.
  // If the magic or the ClassID no longer fits, that 0 stays.
  if (!stream.PutU32(0) || !stream.PutU32(kSerializeMagic) || !stream.PutU32(static_cast<std::uint32_t>(object->ClassID)))
    return;
  object->Serialize(0, stream);
  // Counts from the start of the record, so an object that writes one 32-bit number gives 4 + 4 +
  // 4 + 4 = 16.
  const auto length = static_cast<std::uint32_t>(stream.position - record);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
}

std::unique_ptr<ISerialize> ISerialize::ReadObject(SerializeStream& stream) {
  std::uint8_t* record = stream.position;
  std::uint32_t length = 0;
  if (!stream.GetU32(length) || length == 0) return nullptr;
  std::uint32_t magic = 0, classId = 0;
  if (!stream.GetU32(magic) || !stream.GetU32(classId) || magic != kSerializeMagic) return nullptr;
  // The record ends at its length, and never past the buffer.
  std::uint8_t* recordEnd =
      static_cast<std::size_t>(stream.end - record) < length ? stream.end : record + length;
  std::unique_ptr<ISerialize> object = CreateClassBase(static_cast<std::int32_t>(classId));
  if (object) {
    const int ok = object->Serialize(1, stream);
    if (!ok) {
      object.reset();
    } else if (stream.position > record + length || static_cast<std::size_t>(stream.end - record) < length) {
      object.reset();
      stream.error = 2;
    }
  }
  // Continues at the end of the record even if the class is unknown, reading failed or the object
  // used just part of its data, so the next record can still be read.
  stream.position = recordEnd;
  return object;
}

// The first item with the ClassID and a create function wins. ClassID is not set here, so the
// created object must bring its own for WriteObject to store it again.
std::unique_ptr<ISerialize> ISerialize::CreateClassBase(std::int32_t classId) {
  for (const SerializeClassItem& item : SerializeClassRegistry())
    if (item.classId == classId && item.create) return item.create();
  DIAG_Printf("ISerialize::CreateClassBase cannot find ClassID %d", static_cast<int>(classId));
  return nullptr;
}

// Lets one Serialize method handle both directions: it writes the value in mode 0 and otherwise
// demands to read the same one, with a mismatch reported as error 1.
int ISerialize::CheckU32(int mode, SerializeStream& stream, std::uint32_t value) {
  if (mode == 0) return stream.PutU32(value) ? 1 : 0;
  std::uint32_t read = 0;
  if (!stream.GetU32(read)) return 0;
  if (read != value) {
    stream.error = 1;
    return 0;
  }
  return 1;
}

}  // namespace VUKO
