// The component framework: receiver order and dispatch, the component
// tree, strings and their number formatting, the tree print and
// serialisation records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "sr/framework/vuko.h"
#include "sr/srcomponent.h"
#include "tests/support/core_fixture.h"

namespace {

using VUKO::CString;

// A notification receiver that runs a function.
struct FnReceiver : CObserverEventReceiver_SRComponentNotificationBase {
  std::function<int(CSRComponent*, std::uint32_t, void*)> fn;
  int Notify(CSRComponent* c, std::uint32_t code, void* data) override { return fn ? fn(c, code, data) : 1; }
};

std::vector<std::string> NewDiagLines(std::size_t from) {
  const auto& lines = DIAG_OutputLines();
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
}

class VukoTest : public CoreTest {};

TEST_F(VukoTest, ReceiversTakeTheFirstHoleAndAreCalledInEntryOrder) {
  CSRComponent c;  // observer tables do not need a typed component
  auto& list = c.GetObserverTable()->lists[3];
  std::string calls;
  FnReceiver r[4];
  for (int i = 0; i < 4; ++i)
    r[i].fn = [&calls, i](CSRComponent*, std::uint32_t, void*) {
      calls += static_cast<char>('a' + i);
      return 1;
    };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(r[i].SetObserver(&list), 1);
  r[1].SetObserver(nullptr);
  r[3].SetObserver(&list);  // takes b's entry
  c.NotifyDataUpdated(nullptr);
  EXPECT_EQ(calls, "adc");
  // Attaching again to the same list empties the old entry and takes the
  // earliest hole: the same place.
  calls.clear();
  r[0].SetObserver(&list);
  c.NotifyDataUpdated(nullptr);
  EXPECT_EQ(calls, "adc");
  // A receiver destroyed while attached leaves a hole.
  {
    FnReceiver gone;
    gone.SetObserver(&list);
    EXPECT_EQ(list.Count(), 4u);
  }
  EXPECT_EQ(list.At(3), nullptr);
}

TEST_F(VukoTest, DispatchResultsDetachingAndInnerDispatches) {
  struct Case {
    std::vector<int> answers;
    int result;
  };
  for (const Case& k : {Case{{0, 5}, 0}, Case{{1, 5}, 5}, Case{{1, 1}, 1}, Case{{}, 1}}) {
    CSRComponent c;
    std::vector<FnReceiver> r(k.answers.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      const int a = k.answers[i];
      r[i].fn = [a](CSRComponent*, std::uint32_t, void*) { return a; };
      r[i].SetObserver(&c.GetObserverTable()->lists[1]);
    }
    EXPECT_EQ(c.NotifyNewSubcomponent(nullptr), k.result);
  }

  // The first receiver detaches itself and, on its first call, dispatches
  // the same list again: the inner dispatch calls the others; the outer
  // goes on after the first without starting again.
  CSRComponent c;
  auto& list = c.GetObserverTable()->lists[4];
  std::string calls;
  FnReceiver r[3];
  r[0].fn = [&](CSRComponent* self, std::uint32_t, void*) {
    calls += 'a';
    r[0].SetObserver(nullptr);
    self->NotifySubcomponentDataUpdated(nullptr);
    return 1;
  };
  for (int i = 1; i < 3; ++i)
    r[i].fn = [&calls, i](CSRComponent*, std::uint32_t, void*) {
      calls += static_cast<char>('a' + i);
      return 1;
    };
  for (auto& x : r) x.SetObserver(&list);
  c.NotifySubcomponentDataUpdated(nullptr);
  EXPECT_EQ(calls, "abcbc");
  EXPECT_EQ(list.m_nPosition, -1);

  // A notifier of a component without an observer table answers 1 and
  // creates none.
  CSRComponent bare;
  EXPECT_EQ(bare.NotifyEvent7(nullptr), 1);
  EXPECT_EQ(bare.m_pObserverTable, nullptr);
}

TEST_F(VukoTest, OwnedReceiversDieWithTheirObserver) {
  struct Counted : CObserverEventReceiver_SRComponentNotificationBase {
    int* deaths;
    explicit Counted(int* d) : deaths(d) {}
    ~Counted() override { ++*deaths; }
    int Notify(CSRComponent*, std::uint32_t, void*) override { return 1; }
  };
  int deaths = 0;
  Counted outside(&deaths);
  VUKO::CObserver<CObserverEventReceiver_SRComponentNotificationBase> other;
  {
    VUKO::CObserver<CObserverEventReceiver_SRComponentNotificationBase> list;
    ASSERT_EQ(list.AdoptReceiver(std::make_unique<Counted>(&deaths)), 1);
    ASSERT_EQ(list.AdoptReceiver(std::make_unique<Counted>(&deaths)), 1);
    outside.SetObserver(&list);
    // One owned receiver moves to another list.
    list.At(1)->SetObserver(&other);
    ASSERT_NE(other.At(0), nullptr);
  }
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(outside.m_pObserver, nullptr);  // told it is detached
  EXPECT_EQ(other.At(0), nullptr);          // the moved one left the other list as it died
}

// A component that records its deletion.
struct Recorded : VUKO::CComponent {
  std::vector<std::string>* log;
  Recorded(VUKO::CComponent* parent, bool isStatic, const char* name, std::vector<std::string>* l)
      : VUKO::CComponent(parent, isStatic), log(l) {
    m_name.AssignText(name);
  }
  ~Recorded() override { log->push_back(std::string("delete ") + m_name.c_str()); }
};

struct DeleteWatch : VUKO::CObserverEventReceiver_NotifyComponentDeleteBase {
  std::vector<std::string>* log;
  explicit DeleteWatch(std::vector<std::string>* l) : log(l) {}
  void OnComponentDelete(VUKO::CComponent* c) override { log->push_back(std::string("told ") + c->m_name.c_str()); }
};

TEST_F(VukoTest, AnOwningComponentDeletesItsChildrenButNotTheStaticOnes) {
  std::vector<std::string> log;
  Recorded staticChild(nullptr, true, "s", &log);
  DeleteWatch watch(&log);
  {
    auto root = std::make_unique<VUKO::CComponent>();
    root->m_name.AssignText("root");
    watch.SetObserver(&root->m_deleteObserver);
    // Owned by the root from here on.
    auto* a = std::make_unique<Recorded>(root.get(), false, "a", &log).release();
    staticChild.SetParent(root.get());
    ASSERT_EQ(root->m_children.size(), 2u);
    EXPECT_EQ(a->m_pParent, root.get());
    // A position at the count changes nothing.
    root->m_bChanged = false;
    root->RemoveChildAt(2);
    EXPECT_FALSE(root->m_bChanged);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"told root", "delete a"}));
  EXPECT_EQ(staticChild.m_pParent, nullptr);
}

TEST_F(VukoTest, FilteredIterationCachesThePredicate) {
  static int calls = 0;
  auto even = [](const VUKO::CComponent* c) -> std::int32_t {
    ++calls;
    return std::strlen(c->m_name.c_str()) % 2 == 0;
  };
  std::vector<std::string> log;  // outlives the root, whose children write to it as they go
  VUKO::CComponent root;
  root.m_name.AssignText("odd");
  const char* names[] = {"a", "bb", "c", "dd"};
  for (const char* n : names) std::make_unique<Recorded>(&root, false, n, &log).release();
  calls = 0;
  EXPECT_EQ(root.CountMatching(even), 2u);
  EXPECT_EQ(root.IndexOfMatching(0, even), 1);
  EXPECT_EQ(root.IndexOfMatching(1, even), 3);
  EXPECT_EQ(root.IndexOfMatching(2, even), -1);
  std::size_t at = 2;
  root.NextMatching(at, even);
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(calls, 4);  // each child asked once
  EXPECT_EQ(root.m_children[3]->FirstMatchingAncestor(even), nullptr);
}

TEST_F(VukoTest, StringsShareTheirBufferUntilOneChanges) {
  CString a;
  a.AppendText("shared");
  a.AppendChar('!');  // now an owned buffer
  ASSERT_GT(a.Capacity(), 0u);
  CString b = a;
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.Sharers(), 1u);
  b.AppendChar('?');
  EXPECT_STREQ(a.c_str(), "shared!");
  EXPECT_STREQ(b.c_str(), "shared!?");
  EXPECT_EQ(a.Sharers(), 0u);

  // A string on a literal gets its own buffer when appended to.
  const char* literal = "lit";
  CString l(literal);
  EXPECT_EQ(l.c_str(), literal);
  EXPECT_EQ(l.Capacity(), 0u);
  l.AppendText("eral");
  EXPECT_STREQ(l.c_str(), "literal");
  EXPECT_STREQ(literal, "lit");
  EXPECT_NE(l.c_str(), literal);

  // An empty string shares, or refers to, what is appended to it.
  CString e;
  e.Append(a);
  EXPECT_EQ(e.c_str(), a.c_str());
  CString t;
  t.AppendText(literal);
  EXPECT_EQ(t.c_str(), literal);

  // Padding, trimming and replacing.
  CString n("0042");
  n.TrimLeft("0 ");
  EXPECT_STREQ(n.c_str(), "42");
  n.PadLeft(4, '-');
  EXPECT_STREQ(n.c_str(), "--42");
  n.PadLeft(2, '*');
  EXPECT_STREQ(n.c_str(), "42");
  n.ReplaceChars("4", 'x');
  EXPECT_STREQ(n.c_str(), "x2");
  n.Clear();
  EXPECT_STREQ(n.c_str(), "");

  // Formatted text is cut at the formatting buffer.
  const std::string longText(3000, 'q');
  CString f = CString::Format("%s", longText.c_str());
  EXPECT_EQ(f.Length(), 1019u);
  f.AppendFormat(true, "%d", 7);
  EXPECT_EQ(f.Length(), 1020u);
  f.AppendFormat(false, "x%dy", 5);
  EXPECT_STREQ(f.c_str(), "x5y");
}

TEST_F(VukoTest, NumberFormatting) {
  struct Case {
    bool isSigned;
    std::uint64_t value;
    bool hex;
    const char* text;
  };
  for (const Case& c : {
           Case{false, 0, false, "0"},
           Case{false, 0, true, "0"},
           Case{false, 255, true, "ff"},
           Case{false, 0x123456789ABCDEFull, true, "123456789abcdef"},
           Case{false, ~0ull, false, "18446744073709551615"},
           Case{false, 1000, false, "1000"},
           Case{true, static_cast<std::uint64_t>(-5), false, "-5"},
           Case{true, static_cast<std::uint64_t>(-1), true, "ffffffffffffffff"},
           Case{true, 0x8000000000000000ull, false, "-9223372036854775808"},
       }) {
    const CString s = c.isSigned ? CString::FormatInt64(static_cast<std::int64_t>(c.value), c.hex)
                                 : CString::FormatUInt64(c.value, c.hex);
    EXPECT_STREQ(s.c_str(), c.text) << c.value;
  }
}

TEST_F(VukoTest, TheTreePrintDrawsBranches) {
  std::vector<std::string> log;  // outlives the root, whose children write to it as they go
  VUKO::CComponent root;
  root.m_name.AssignText("root");
  auto* a = std::make_unique<Recorded>(&root, false, "a", &log).release();
  std::make_unique<Recorded>(a, false, "a1", &log).release();
  std::make_unique<Recorded>(&root, false, "b", &log).release();
  const std::size_t from = DIAG_OutputLines().size();
  root.PrintTree("", true);
  EXPECT_EQ(NewDiagLines(from), (std::vector<std::string>{"+-+ root", "  +-+ a", "  | +-- a1", "  +-- b"}));
}

// A serialisable object with one number that reads back a chosen number of
// extra words.
struct Number : VUKO::ISerialize {
  std::uint32_t value = 0;
  static inline int extraReads = 0;
  Number() { ClassID = 77; }
  int Serialize(int mode, VUKO::SerializeStream& s) override {
    if (mode == 0) return s.PutU32(value) ? 1 : 0;
    if (!s.GetU32(value)) return 0;
    std::uint32_t skip = 0;
    for (int i = 0; i < extraReads; ++i) s.GetU32(skip);
    return 1;
  }
};

TEST_F(VukoTest, SerialisedRecordsAndTheClassRegistry) {
  auto& registry = VUKO::SerializeClassRegistry();
  registry.push_back({[]() -> std::unique_ptr<VUKO::ISerialize> { return std::make_unique<Number>(); }, 77});
  std::vector<std::uint8_t> buffer(64, 0);
  VUKO::SerializeStream w{buffer.data(), buffer.data(), buffer.data() + buffer.size(), 0};
  Number n;
  n.value = 0x01020304;
  VUKO::ISerialize::WriteObject(&n, w);
  VUKO::ISerialize::WriteObject(&n, w);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 16),
            (std::vector<std::uint8_t>{0, 0, 0, 16, 0x9A, 0x6F, 0x96, 0xB4, 0, 0, 0, 77, 1, 2, 3, 4}));

  struct Case {
    int extra;
    bool object;
    int error;
  };
  for (const Case& c : {Case{0, true, 0}, Case{1, false, 2}}) {
    Number::extraReads = c.extra;
    VUKO::SerializeStream r{buffer.data(), buffer.data(), buffer.data() + buffer.size(), 0};
    auto first = VUKO::ISerialize::ReadObject(r);
    EXPECT_EQ(first != nullptr, c.object) << c.extra;
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.position, buffer.data() + 16);  // after the record either way
    if (first) {
      EXPECT_EQ(static_cast<Number&>(*first).value, 0x01020304u);
    }
  }
  Number::extraReads = 0;

  // An unknown class prints its line and the stream goes on after the record.
  buffer[11] = 78;
  const std::size_t from = DIAG_OutputLines().size();
  VUKO::SerializeStream r{buffer.data(), buffer.data(), buffer.data() + buffer.size(), 0};
  EXPECT_EQ(VUKO::ISerialize::ReadObject(r), nullptr);
  EXPECT_EQ(r.position, buffer.data() + 16);
  EXPECT_EQ(NewDiagLines(from), (std::vector<std::string>{"ISerialize::CreateClassBase cannot find ClassID 78"}));
  EXPECT_STREQ(VUKO::SerializeErrorName(2), "class serialization exceeded maximum range");
  EXPECT_STREQ(VUKO::SerializeErrorName(9), "unknown");
  EXPECT_STREQ(VUKO::EventName(5), "ON_SUBCOMPONENT_DATA_UPDATED");
  EXPECT_STREQ(VUKO::EventName(6), "unknown");
  registry.pop_back();
}

}  // namespace
