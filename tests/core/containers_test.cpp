#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "core/host/containers.h"
#include "tests/support/kvn_test.h"

namespace {

class Containers : public KvnTest {};

void* P(std::uintptr_t v) { return reinterpret_cast<void*>(v); }
std::uintptr_t V(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

int CompareNumbers(const void* key, const void* nodeKey) {
  if (V(key) < V(nodeKey)) return 1;
  if (V(key) > V(nodeKey)) return 0;
  return 2;
}

// Height of a subtree; fails the test when a balance field is wrong or the
// order is broken.
int CheckNode(const AvlNode* node, std::uintptr_t low, std::uintptr_t high) {
  if (!node) return 0;
  EXPECT_GT(V(node->key), low);
  EXPECT_LT(V(node->key), high);
  const int l = CheckNode(node->left.get(), low, V(node->key));
  const int r = CheckNode(node->right.get(), V(node->key), high);
  EXPECT_EQ(node->balance, r - l);
  EXPECT_LE(std::abs(r - l), 1);
  return std::max(l, r) + 1;
}

struct Released {
  std::vector<std::uintptr_t> keys;
};
Released* g_released = nullptr;
void RecordTreeRelease(void* key, void* item, std::uint16_t v1, std::uint16_t v2) {
  EXPECT_EQ(v1, 7);
  EXPECT_EQ(v2, 9);
  EXPECT_EQ(V(item), V(key) * 10);
  g_released->keys.push_back(V(key));
}

TEST_F(Containers, TreeStaysOrderedAndBalancedUnderRandomChanges) {
  AvlTreePtr tree = TREE_New(CompareNumbers);
  std::set<std::uintptr_t> model;
  std::mt19937 rng(11);
  for (int step = 0; step < 4000; ++step) {
    const std::uintptr_t k = 1 + rng() % 500;
    if (rng() % 3) {
      EXPECT_EQ(TREE_Insert(tree.get(), P(k), P(k * 10)), model.insert(k).second ? 1 : 0);
    } else {
      void* key = nullptr;
      void* item = nullptr;
      const int removed = TREE_Take(tree.get(), P(k), &key, &item);
      EXPECT_EQ(removed, model.erase(k) ? 1 : 0);
      if (removed) {
        EXPECT_EQ(V(key), k);
        EXPECT_EQ(V(item), k * 10);
      } else {
        EXPECT_EQ(key, nullptr);
      }
    }
    if (step % 97 == 0) CheckNode(tree->root.get(), 0, 1000);
  }
  CheckNode(tree->root.get(), 0, 1000);
  EXPECT_EQ(TREE_Count(tree.get()), static_cast<int>(model.size()));
  std::vector<std::uintptr_t> walked;
  TREE_Walk(
      tree.get(),
      [](void* key, void*, void* arg) {
        static_cast<std::vector<std::uintptr_t>*>(arg)->push_back(V(key));
        return 1;
      },
      &walked);
  EXPECT_EQ(walked, std::vector<std::uintptr_t>(model.begin(), model.end()));
  for (std::uintptr_t k : model) EXPECT_EQ(V(TREE_Find(tree.get(), P(k))), k * 10);
  EXPECT_EQ(TREE_Find(tree.get(), P(9999)), nullptr);
}

TEST_F(Containers, TreeInsertKeepsOldItemAndAnyOtherCompareValueMeansEqual) {
  AvlTreePtr tree = TREE_New([](const void* a, const void* b) -> int {
    if (V(a) / 10 == V(b) / 10) return 0x10005;  // low 16 bits 5: equal
    return V(a) < V(b) ? 0x10001 : 0x20000;
  });
  EXPECT_EQ(TREE_Insert(tree.get(), P(11), P(1)), 1);
  EXPECT_EQ(TREE_Insert(tree.get(), P(15), P(2)), 0);
  EXPECT_EQ(TREE_Insert(tree.get(), P(25), P(3)), 1);
  EXPECT_EQ(TREE_Insert(tree.get(), P(5), P(4)), 1);
  EXPECT_EQ(V(TREE_Find(tree.get(), P(19))), 1u);
  EXPECT_EQ(TREE_Count(tree.get()), 3);
}

TEST_F(Containers, TreeDeleteReleasesAndTakeHandsBack) {
  Released released;
  g_released = &released;
  AvlTreePtr tree = TREE_New(CompareNumbers);
  TREE_SetRelease(tree.get(), RecordTreeRelease, 7, 9);
  for (std::uintptr_t k : {50, 30, 70, 20, 40, 60, 80}) TREE_Insert(tree.get(), P(k), P(k * 10));
  // 50 has two children: its predecessor moves up, the asked-for key is released.
  EXPECT_EQ(TREE_Delete(tree.get(), P(50)), 1);
  EXPECT_EQ(released.keys, std::vector<std::uintptr_t>{50});
  CheckNode(tree->root.get(), 0, 1000);
  EXPECT_EQ(TREE_DeleteQuiet(tree.get(), P(30)), 1);
  EXPECT_EQ(released.keys.size(), 1u);
  void* key = P(1);
  void* item = P(1);
  EXPECT_EQ(TREE_Take(tree.get(), P(31), &key, &item), 0);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(item, nullptr);
  released.keys.clear();
  TREE_Free(tree);
  EXPECT_EQ(tree, nullptr);
  std::sort(released.keys.begin(), released.keys.end());
  EXPECT_EQ(released.keys, (std::vector<std::uintptr_t>{20, 40, 60, 70, 80}));
  g_released = nullptr;
}

TEST_F(Containers, WalkerStepsBothWays) {
  AvlTreePtr tree = TREE_New(CompareNumbers);
  for (std::uintptr_t k = 1; k <= 20; ++k) TREE_Insert(tree.get(), P(k), P(k));
  TreeWalkerPtr walker = WALK_New(tree.get());
  std::vector<std::uintptr_t> forward;
  while (WALK_Next(walker.get())) forward.push_back(V(WALK_Key(walker.get())));
  EXPECT_EQ(forward.size(), 20u);
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
  EXPECT_FALSE(WALK_HasCurrent(walker.get()));
  ASSERT_EQ(WALK_First(walker.get()), 1);
  EXPECT_EQ(WALK_Prev(walker.get()), 0);  // before the first: no current node
  EXPECT_EQ(WALK_Key(walker.get()), nullptr);
  EXPECT_EQ(WALK_Prev(walker.get()), 1);  // then from the end
  EXPECT_EQ(V(WALK_Item(walker.get())), 20u);
  ASSERT_EQ(WALK_Seek(walker.get(), P(7)), 1);
  EXPECT_EQ(WALK_Next(walker.get()), 1);
  EXPECT_EQ(V(WALK_Key(walker.get())), 8u);
  EXPECT_EQ(WALK_Prev(walker.get()), 1);
  EXPECT_EQ(WALK_Prev(walker.get()), 1);
  EXPECT_EQ(V(WALK_Key(walker.get())), 6u);
  EXPECT_TRUE(WALK_HasParent(walker.get()));
  EXPECT_EQ(WALK_Seek(walker.get(), P(77)), 0);
  EXPECT_FALSE(WALK_HasCurrent(walker.get()));
  WALK_Last(walker.get());
  WALK_Reset(walker.get());
  EXPECT_FALSE(WALK_HasCurrent(walker.get()));
  AvlTreePtr empty = TREE_New(CompareNumbers);
  TreeWalkerPtr w2 = WALK_New(empty.get());
  EXPECT_EQ(WALK_First(w2.get()), 0);
  EXPECT_EQ(WALK_Last(w2.get()), 0);
}

int g_stackReleased = 0;

TEST_F(Containers, StackPushPopAndRelease) {
  PointerStackPtr stack = STACK_New();
  STACK_SetRelease(stack.get(), [](void*, std::uint16_t value) { g_stackReleased += value; }, 3);
  for (std::uintptr_t i = 1; i <= 5; ++i) EXPECT_EQ(STACK_Push(stack.get(), P(i)), 1);
  STACK_Push(stack.get(), nullptr);
  EXPECT_EQ(STACK_Top(stack.get()), nullptr);
  EXPECT_EQ(V(STACK_At(stack.get(), 1)), 5u);
  EXPECT_EQ(STACK_At(stack.get(), 6), nullptr);
  EXPECT_EQ(STACK_Pop(stack.get()), nullptr);
  EXPECT_EQ(V(STACK_Pop(stack.get())), 5u);
  STACK_Drop(stack.get(), 1);
  EXPECT_EQ(STACK_Count(stack.get()), 3u);
  g_stackReleased = 0;
  STACK_Release(stack.get(), 2);
  EXPECT_EQ(g_stackReleased, 6);
  STACK_Free(stack);
  EXPECT_EQ(g_stackReleased, 9);
  EXPECT_EQ(stack, nullptr);
}

TEST_F(Containers, ListLinksBothWays) {
  ValueListPtr list = LIST_New();
  EXPECT_EQ(LIST_TakeFirst(list.get()), 0u);
  LIST_AddLast(list.get(), 2);
  LIST_AddFirst(list.get(), 1);
  LIST_InsertAfter(list.get(), list->last, 4);  // the last node: appends
  LIST_InsertBefore(list.get(), list->last, 3);
  LIST_InsertAfter(list.get(), nullptr, 5);
  std::vector<std::uint32_t> forward, backward;
  for (ListNode* n = list->first.get(); n; n = n->next.get()) forward.push_back(n->value);
  for (ListNode* n = list->last; n; n = n->previous) backward.push_back(n->value);
  EXPECT_EQ(forward, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(backward, (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(list->count, 5);
  LIST_Remove(list.get(), list->first->next.get());  // 2
  EXPECT_EQ(list->first->next->previous, list->first.get());
  LIST_SetRelease(list.get(), [](std::uint32_t v, std::uint16_t user) -> std::uint32_t { return v * user; }, 100);
  EXPECT_EQ(LIST_ReleaseLast(list.get()), 500u);
  EXPECT_EQ(LIST_TakeFirst(list.get()), 1u);
  EXPECT_EQ(LIST_FirstValue(list.get()), 3u);
  EXPECT_EQ(LIST_LastValue(list.get()), 4u);
  LIST_Clear(list.get());
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(LIST_LastValue(list.get()), 0u);
  for (std::uint32_t i = 0; i < 200000; ++i) LIST_AddLast(list.get(), i);  // freed without deep recursion
  LIST_Free(list);
}

int g_vecReleased = 0;

TEST_F(Containers, VectorGrowthAndCompaction) {
  PointerVectorPtr v = VEC_NewDefault();
  VEC_SetElementHandler(v.get(), [](void*, std::uint16_t value) { g_vecReleased += value; }, 1);
  EXPECT_EQ(v->slots.size(), 50u);
  EXPECT_EQ(VEC_Set(v.get(), 200, P(1)), 1);
  EXPECT_EQ(v->slots.size(), 251u);
  EXPECT_EQ(VEC_Count(v.get()), 201u);
  EXPECT_EQ(VEC_At(v.get(), 201), nullptr);
  EXPECT_EQ(V(VEC_At(v.get(), 200)), 1u);
  g_vecReleased = 0;
  VEC_Set(v.get(), 200, P(2));  // releases the item it replaces
  EXPECT_EQ(g_vecReleased, 1);
  VEC_Set(v.get(), 10, P(3));
  VEC_Insert(v.get(), 10, P(4));
  EXPECT_EQ(V(VEC_At(v.get(), 11)), 3u);
  EXPECT_EQ(VEC_Count(v.get()), 202u);
  EXPECT_EQ(VEC_Compact(v.get()), 1);
  EXPECT_EQ(VEC_Count(v.get()), 3u);
  EXPECT_EQ(V(VEC_At(v.get(), 0)), 4u);
  EXPECT_EQ(V(VEC_At(v.get(), 1)), 3u);
  EXPECT_EQ(V(VEC_At(v.get(), 2)), 2u);
  EXPECT_EQ(v->slots.size(), 53u);
  EXPECT_EQ(VEC_Resize(v.get(), 2), 0);  // below the count
  VEC_RemoveRange(v.get(), 1, 0, 1);
  EXPECT_EQ(V(VEC_At(v.get(), 0)), 3u);
  EXPECT_EQ(v->slots[2], nullptr);
  VEC_RemoveRange(v.get(), 0, 1, 5);  // beyond the count: nothing
  EXPECT_EQ(VEC_Count(v.get()), 2u);
  VEC_RemoveRange(v.get(), 0, 0, 1);
  EXPECT_EQ(VEC_At(v.get(), 0), nullptr);
  EXPECT_EQ(VEC_Count(v.get()), 2u);
  g_vecReleased = 0;
  VEC_ReleaseRange(v.get(), 1, 0, 2);
  EXPECT_EQ(g_vecReleased, 1);  // only the non-null item
  EXPECT_EQ(VEC_Count(v.get()), 0u);
  EXPECT_EQ(VEC_Set(v.get(), 0xFFFFFFFFu, P(1)), 0);  // no storage of that size
  for (std::uintptr_t i = 1; i <= 120; ++i) ASSERT_EQ(VEC_Push(v.get(), P(i)), 1);
  EXPECT_EQ(VEC_Count(v.get()), 120u);
  g_vecReleased = 0;
  VEC_Free(v);
  EXPECT_EQ(g_vecReleased, 120);
}

TEST_F(Containers, VectorInsertBeyondTheCountAndZeroStep) {
  PointerVectorPtr v = VEC_New(2, 0);
  EXPECT_EQ(VEC_Push(v.get(), P(1)), 1);
  EXPECT_EQ(VEC_Push(v.get(), P(2)), 1);
  EXPECT_EQ(VEC_Push(v.get(), P(3)), 1);  // a step of 0 still makes room
  EXPECT_EQ(VEC_Insert(v.get(), 9, P(9)), 1);
  EXPECT_EQ(VEC_Count(v.get()), 10u);
  EXPECT_EQ(VEC_At(v.get(), 5), nullptr);
  EXPECT_EQ(VEC_Reset(v.get()), 1);
  EXPECT_EQ(VEC_Count(v.get()), 0u);
  EXPECT_EQ(v->slots.size(), 0u);
}

}  // namespace
