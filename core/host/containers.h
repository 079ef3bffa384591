// A small container library: a balanced (AVL) search tree with a caller's
// compare operation, a walker that steps through such a tree in order, a
// stack of pointers, a doubly linked list of 32-bit values and a growable
// vector of pointers.
//
// Containers keep pointers (or 32-bit values) that they do not own.  Each can
// be given a release operation and a 16-bit user value; the release operation
// is called for the items that the container drops when it is cleared, freed
// or an item is overwritten.  Results are flags: 1 success, 0 failure (no
// memory, not found).  An allocation failure never raises an error; it leaves
// the container unchanged.
//
// Each New operation returns an owning pointer; the Free operation releases
// the items and the container.  Letting the owning pointer go without Free
// frees the container without calling release.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// ---- AVL tree ------------------------------------------------------------------
// compare(key, nodeKey): 1 when key sorts before nodeKey, 0 when after, any
// other value when equal (only the low 16 bits count).
using TreeCompareFn = int (*)(const void* key, const void* nodeKey);
using TreeReleaseFn = void (*)(void* key, void* item, std::uint16_t value1, std::uint16_t value2);
using TreeVisitFn = int (*)(void* key, void* item, void* arg);  // 0 stops the walk

struct AvlNode {
  std::unique_ptr<AvlNode> left;
  std::unique_ptr<AvlNode> right;
  std::int16_t balance = 0;  // height of right minus height of left: -1..1
  void* item = nullptr;
  void* key = nullptr;
};

struct AvlTree {
  std::unique_ptr<AvlNode> root;
  std::int32_t count = 0;
  TreeCompareFn compare = nullptr;
  TreeReleaseFn release = nullptr;
  std::uint16_t value1 = 0;
  std::uint16_t value2 = 0;
};
using AvlTreePtr = std::unique_ptr<AvlTree>;

AvlTreePtr TREE_New(TreeCompareFn compare);
void TREE_SetRelease(AvlTree* tree, TreeReleaseFn release, std::uint16_t value1, std::uint16_t value2);
int TREE_Insert(AvlTree* tree, void* key, void* item);
void* TREE_Find(const AvlTree* tree, const void* key);
void TREE_Walk(AvlTree* tree, TreeVisitFn visitor, void* arg);
int TREE_Delete(AvlTree* tree, const void* key);
int TREE_DeleteQuiet(AvlTree* tree, const void* key);
int TREE_Take(AvlTree* tree, const void* key, void** outKey, void** outItem);
int TREE_Count(const AvlTree* tree);
void TREE_Clear(AvlTree* tree);
void TREE_ClearQuiet(AvlTree* tree);
void TREE_Free(AvlTreePtr& tree);

// ---- Tree walker ----------------------------------------------------------------
// Keeps the path from the root to the current node (the last element);
// changing the tree invalidates the walker's position.
struct TreeWalker {
  std::vector<AvlNode*> path;
  AvlTree* tree = nullptr;
};
using TreeWalkerPtr = std::unique_ptr<TreeWalker>;

TreeWalkerPtr WALK_New(AvlTree* tree);
void WALK_Free(TreeWalkerPtr& walker);
int WALK_First(TreeWalker* walker);
int WALK_Last(TreeWalker* walker);
int WALK_Next(TreeWalker* walker);
int WALK_Prev(TreeWalker* walker);
int WALK_Seek(TreeWalker* walker, const void* key);
void* WALK_Key(const TreeWalker* walker);
void* WALK_Item(const TreeWalker* walker);
int WALK_HasCurrent(const TreeWalker* walker);
int WALK_HasParent(const TreeWalker* walker);
void WALK_Reset(TreeWalker* walker);

// ---- Stack of pointers ------------------------------------------------------------
using StackReleaseFn = void (*)(void* item, std::uint16_t value);

struct PointerStack {
  std::vector<void*> items;  // the top is the last element
  StackReleaseFn release = nullptr;
  std::uint16_t value = 0;
};
using PointerStackPtr = std::unique_ptr<PointerStack>;

PointerStackPtr STACK_New();
void STACK_SetRelease(PointerStack* stack, StackReleaseFn release, std::uint16_t value);
int STACK_Push(PointerStack* stack, void* item);
void* STACK_Pop(PointerStack* stack);
void* STACK_Top(const PointerStack* stack);
void* STACK_At(const PointerStack* stack, std::uint32_t n);  // 0 is the top
std::uint32_t STACK_Count(const PointerStack* stack);
void STACK_Drop(PointerStack* stack, std::uint32_t n);
void STACK_DropAll(PointerStack* stack);
void STACK_Release(PointerStack* stack, std::uint32_t n);
void STACK_ReleaseAll(PointerStack* stack);
void STACK_Free(PointerStackPtr& stack);

// ---- List of 32-bit values ------------------------------------------------------------
using ListReleaseFn = std::uint32_t (*)(std::uint32_t value, std::uint16_t userValue);

struct ListNode {
  std::unique_ptr<ListNode> next;  // towards the last node; owns it
  ListNode* previous = nullptr;    // towards the first node
  std::uint32_t value = 0;
};

struct ValueList {
  std::unique_ptr<ListNode> first;
  ListNode* last = nullptr;
  std::int32_t count = 0;
  ListReleaseFn release = nullptr;
  std::uint16_t value = 0;

  ValueList() = default;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList();  // frees the nodes one by one (no deep recursion)
};
using ValueListPtr = std::unique_ptr<ValueList>;

ValueListPtr LIST_New();
void LIST_SetRelease(ValueList* list, ListReleaseFn release, std::uint16_t value);
int LIST_AddLast(ValueList* list, std::uint32_t value);
int LIST_AddFirst(ValueList* list, std::uint32_t value);
int LIST_InsertAfter(ValueList* list, ListNode* node, std::uint32_t value);
int LIST_InsertBefore(ValueList* list, ListNode* node, std::uint32_t value);
std::uint32_t LIST_FirstValue(const ValueList* list);
std::uint32_t LIST_LastValue(const ValueList* list);
std::uint32_t LIST_TakeFirst(ValueList* list);
std::uint32_t LIST_TakeLast(ValueList* list);
std::uint32_t LIST_ReleaseFirst(ValueList* list);
std::uint32_t LIST_ReleaseLast(ValueList* list);
void LIST_Remove(ValueList* list, ListNode* node);
void LIST_ReleaseNode(ValueList* list, ListNode* node);
void LIST_Clear(ValueList* list);
void LIST_ClearRelease(ValueList* list);
void LIST_Free(ValueListPtr& list);

// ---- Vector of pointers ------------------------------------------------------------------
using VecReleaseFn = void (*)(void* item, std::uint16_t value);

struct PointerVector {
  std::vector<void*> slots;  // slots.size() is the capacity; slots from count on are null
  std::uint32_t count = 0;
  std::uint32_t step = 0;
  VecReleaseFn release = nullptr;
  std::uint16_t value = 1;
};
using PointerVectorPtr = std::unique_ptr<PointerVector>;

PointerVectorPtr VEC_New(std::uint32_t capacity, std::uint32_t step);
PointerVectorPtr VEC_NewDefault();
void VEC_SetElementHandler(PointerVector* vector, VecReleaseFn release, std::uint16_t value);
std::uint32_t VEC_Count(const PointerVector* vector);
void* VEC_At(const PointerVector* vector, std::uint32_t i);
int VEC_Push(PointerVector* vector, void* item);
int VEC_Set(PointerVector* vector, std::uint32_t i, void* item);
int VEC_Insert(PointerVector* vector, std::uint32_t i, void* item);
int VEC_Resize(PointerVector* vector, std::uint32_t n);
int VEC_Reset(PointerVector* vector);
int VEC_Clear(PointerVector* vector);
void VEC_Free(PointerVectorPtr& vector);
int VEC_Compact(PointerVector* vector);
void VEC_RemoveRange(PointerVector* vector, int compact, std::uint32_t i, std::uint32_t n);
void VEC_ReleaseRange(PointerVector* vector, int compact, std::uint32_t i, std::uint32_t n);
