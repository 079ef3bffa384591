#include "core/host/containers.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// ---- AVL tree internals ---------------------------------------------------------------

enum class Order { Before, After, Equal };

Order CompareKeys(const AvlTree& tree, const void* key, const void* nodeKey) {
  switch (tree.compare(key, nodeKey) & 0xFFFF) {
    case 1:
      return Order::Before;
    case 0:
      return Order::After;
    default:
      return Order::Equal;
  }
}

void RotateRight(std::unique_ptr<AvlNode>& link) {
  std::unique_ptr<AvlNode> b = std::move(link->left);
  link->left = std::move(b->right);
  b->right = std::move(link);
  link = std::move(b);
}

void RotateLeft(std::unique_ptr<AvlNode>& link) {
  std::unique_ptr<AvlNode> b = std::move(link->right);
  link->right = std::move(b->left);
  b->left = std::move(link);
  link = std::move(b);
}

// The subtree at link is two levels higher on the left: rotate.  Returns true
// when the subtree ends up one level lower than before the rotation.
bool FixLeftHeavy(std::unique_ptr<AvlNode>& link) {
  AvlNode* a = link.get();
  AvlNode* b = a->left.get();
  if (b->balance == 0) {  // only after a deletion
    RotateRight(link);
    a->balance = -1;
    b->balance = 1;
    return false;
  }
  if (b->balance == -1) {
    RotateRight(link);
    a->balance = 0;
    b->balance = 0;
    return true;
  }
  AvlNode* c = b->right.get();
  RotateLeft(a->left);
  RotateRight(link);
  a->balance = c->balance == -1 ? 1 : 0;
  b->balance = c->balance == 1 ? -1 : 0;
  c->balance = 0;
  return true;
}

bool FixRightHeavy(std::unique_ptr<AvlNode>& link) {
  AvlNode* a = link.get();
  AvlNode* b = a->right.get();
  if (b->balance == 0) {
    RotateLeft(link);
    a->balance = 1;
    b->balance = -1;
    return false;
  }
  if (b->balance == 1) {
    RotateLeft(link);
    a->balance = 0;
    b->balance = 0;
    return true;
  }
  AvlNode* c = b->left.get();
  RotateRight(a->right);
  RotateLeft(link);
  a->balance = c->balance == 1 ? -1 : 0;
  b->balance = c->balance == -1 ? 1 : 0;
  c->balance = 0;
  return true;
}

// 1 inserted, 0 equal key present, -1 out of memory.
int InsertAt(AvlTree& tree, std::unique_ptr<AvlNode>& link, void* key, void* item, bool& grew) {
  if (!link) {
    try {
      link = std::make_unique<AvlNode>();
    } catch (const std::bad_alloc&) {
      return -1;
    }
    link->key = key;
    link->item = item;
    ++tree.count;
    grew = true;
    return 1;
  }
  AvlNode* node = link.get();
  switch (CompareKeys(tree, key, node->key)) {
    case Order::Before: {
      const int r = InsertAt(tree, node->left, key, item, grew);
      if (r == 1 && grew) {
        if (node->balance == 1) {
          node->balance = 0;
          grew = false;
        } else if (node->balance == 0) {
          node->balance = -1;
        } else {
          FixLeftHeavy(link);
          grew = false;
        }
      }
      return r;
    }
    case Order::After: {
      const int r = InsertAt(tree, node->right, key, item, grew);
      if (r == 1 && grew) {
        if (node->balance == -1) {
          node->balance = 0;
          grew = false;
        } else if (node->balance == 0) {
          node->balance = 1;
        } else {
          FixRightHeavy(link);
          grew = false;
        }
      }
      return r;
    }
    case Order::Equal:
      break;
  }
  return 0;
}

// The left subtree of link became one level lower.
void LeftShrunk(std::unique_ptr<AvlNode>& link, bool& shrunk) {
  AvlNode* a = link.get();
  if (a->balance == -1) {
    a->balance = 0;
  } else if (a->balance == 0) {
    a->balance = 1;
    shrunk = false;
  } else {
    shrunk = FixRightHeavy(link);
  }
}

void RightShrunk(std::unique_ptr<AvlNode>& link, bool& shrunk) {
  AvlNode* a = link.get();
  if (a->balance == 1) {
    a->balance = 0;
  } else if (a->balance == 0) {
    a->balance = -1;
    shrunk = false;
  } else {
    shrunk = FixLeftHeavy(link);
  }
}

void RemoveLargest(std::unique_ptr<AvlNode>& link, void*& key, void*& item, bool& shrunk) {
  if (link->right) {
    RemoveLargest(link->right, key, item, shrunk);
    if (shrunk) RightShrunk(link, shrunk);
    return;
  }
  key = link->key;
  item = link->item;
  std::unique_ptr<AvlNode> gone = std::move(link);
  link = std::move(gone->left);
  shrunk = true;
}

bool DeleteAt(AvlTree& tree, std::unique_ptr<AvlNode>& link, const void* key, void*& outKey, void*& outItem,
              bool& shrunk) {
  if (!link) return false;
  AvlNode* node = link.get();
  switch (CompareKeys(tree, key, node->key)) {
    case Order::Before:
      if (!DeleteAt(tree, node->left, key, outKey, outItem, shrunk)) return false;
      if (shrunk) LeftShrunk(link, shrunk);
      return true;
    case Order::After:
      if (!DeleteAt(tree, node->right, key, outKey, outItem, shrunk)) return false;
      if (shrunk) RightShrunk(link, shrunk);
      return true;
    case Order::Equal:
      break;
  }
  outKey = node->key;
  outItem = node->item;
  if (!node->left || !node->right) {
    std::unique_ptr<AvlNode> gone = std::move(link);
    link = gone->left ? std::move(gone->left) : std::move(gone->right);
    shrunk = true;
  } else {
    void* k = nullptr;
    void* i = nullptr;
    RemoveLargest(node->left, k, i, shrunk);
    node->key = k;
    node->item = i;
    if (shrunk) LeftShrunk(link, shrunk);
  }
  --tree.count;
  return true;
}

bool WalkNodes(AvlNode* node, TreeVisitFn visitor, void* arg) {
  if (!node) return true;
  if (!WalkNodes(node->left.get(), visitor, arg)) return false;
  if (visitor(node->key, node->item, arg) == 0) return false;
  return WalkNodes(node->right.get(), visitor, arg);
}

void ReleaseNodes(const AvlTree& tree, AvlNode* node) {
  if (!node) return;
  ReleaseNodes(tree, node->left.get());
  ReleaseNodes(tree, node->right.get());
  tree.release(node->key, node->item, tree.value1, tree.value2);
}

template <class T>
std::unique_ptr<T> MakeOrNull() {
  try {
    return std::make_unique<T>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// ---- AVL tree ----------------------------------------------------------------------------

AvlTreePtr TREE_New(TreeCompareFn compare) {
  AvlTreePtr tree = MakeOrNull<AvlTree>();
  if (tree) tree->compare = compare;
  return tree;
}

void TREE_SetRelease(AvlTree* tree, TreeReleaseFn release, std::uint16_t value1, std::uint16_t value2) {
  tree->release = release;
  tree->value1 = value1;
  tree->value2 = value2;
}

int TREE_Insert(AvlTree* tree, void* key, void* item) {
  bool grew = false;
  return InsertAt(*tree, tree->root, key, item, grew) == 1 ? 1 : 0;
}

void* TREE_Find(const AvlTree* tree, const void* key) {
  const AvlNode* node = tree->root.get();
  while (node) {
    switch (CompareKeys(*tree, key, node->key)) {
      case Order::Before:
        node = node->left.get();
        break;
      case Order::After:
        node = node->right.get();
        break;
      case Order::Equal:
        return node->item;
    }
  }
  return nullptr;
}

void TREE_Walk(AvlTree* tree, TreeVisitFn visitor, void* arg) { WalkNodes(tree->root.get(), visitor, arg); }

int TREE_Take(AvlTree* tree, const void* key, void** outKey, void** outItem) {
  void* k = nullptr;
  void* i = nullptr;
  bool shrunk = false;
  const bool removed = DeleteAt(*tree, tree->root, key, k, i, shrunk);
  if (outKey) *outKey = k;
  if (outItem) *outItem = i;
  return removed ? 1 : 0;
}

int TREE_Delete(AvlTree* tree, const void* key) {
  void* k = nullptr;
  void* i = nullptr;
  const int removed = TREE_Take(tree, key, &k, &i);
  if (tree->release) tree->release(k, i, tree->value1, tree->value2);
  return removed;
}

int TREE_DeleteQuiet(AvlTree* tree, const void* key) { return TREE_Take(tree, key, nullptr, nullptr); }

int TREE_Count(const AvlTree* tree) { return tree->count; }

void TREE_Clear(AvlTree* tree) {
  if (tree->release) ReleaseNodes(*tree, tree->root.get());
  TREE_ClearQuiet(tree);
}

void TREE_ClearQuiet(AvlTree* tree) {
  tree->root.reset();
  tree->count = 0;
}

void TREE_Free(AvlTreePtr& tree) {
  if (!tree) return;
  TREE_Clear(tree.get());
  tree.reset();
}

// ---- Tree walker ----------------------------------------------------------------------------

TreeWalkerPtr WALK_New(AvlTree* tree) {
  TreeWalkerPtr walker = MakeOrNull<TreeWalker>();
  if (walker) walker->tree = tree;
  return walker;
}

void WALK_Free(TreeWalkerPtr& walker) { walker.reset(); }

namespace {
int DescendLeft(TreeWalker* walker, AvlNode* node) {
  for (; node; node = node->left.get()) walker->path.push_back(node);
  return walker->path.empty() ? 0 : 1;
}
int DescendRight(TreeWalker* walker, AvlNode* node) {
  for (; node; node = node->right.get()) walker->path.push_back(node);
  return walker->path.empty() ? 0 : 1;
}
}  // namespace

int WALK_First(TreeWalker* walker) {
  walker->path.clear();
  return DescendLeft(walker, walker->tree->root.get());
}

int WALK_Last(TreeWalker* walker) {
  walker->path.clear();
  return DescendRight(walker, walker->tree->root.get());
}

int WALK_Next(TreeWalker* walker) {
  auto& path = walker->path;
  if (path.empty()) return WALK_First(walker);
  if (AvlNode* right = path.back()->right.get()) return DescendLeft(walker, right);
  for (;;) {
    AvlNode* child = path.back();
    path.pop_back();
    if (path.empty()) return 0;
    if (path.back()->left.get() == child) return 1;
  }
}

int WALK_Prev(TreeWalker* walker) {
  auto& path = walker->path;
  if (path.empty()) return WALK_Last(walker);
  if (AvlNode* left = path.back()->left.get()) return DescendRight(walker, left);
  for (;;) {
    AvlNode* child = path.back();
    path.pop_back();
    if (path.empty()) return 0;
    if (path.back()->right.get() == child) return 1;
  }
}

int WALK_Seek(TreeWalker* walker, const void* key) {
  auto& path = walker->path;
  path.clear();
  for (AvlNode* node = walker->tree->root.get(); node && node->key;) {
    path.push_back(node);
    switch (CompareKeys(*walker->tree, key, node->key)) {
      case Order::Before:
        node = node->left.get();
        break;
      case Order::After:
        node = node->right.get();
        break;
      case Order::Equal:
        return 1;
    }
  }
  path.clear();
  return 0;
}

void* WALK_Key(const TreeWalker* walker) { return walker->path.empty() ? nullptr : walker->path.back()->key; }
void* WALK_Item(const TreeWalker* walker) { return walker->path.empty() ? nullptr : walker->path.back()->item; }
int WALK_HasCurrent(const TreeWalker* walker) { return walker->path.empty() ? 0 : 1; }
int WALK_HasParent(const TreeWalker* walker) { return walker->path.size() > 1 ? 1 : 0; }
void WALK_Reset(TreeWalker* walker) { walker->path.clear(); }

// ---- Stack ------------------------------------------------------------------------------------

PointerStackPtr STACK_New() { return MakeOrNull<PointerStack>(); }

void STACK_SetRelease(PointerStack* stack, StackReleaseFn release, std::uint16_t value) {
  stack->release = release;
  stack->value = value;
}

int STACK_Push(PointerStack* stack, void* item) {
  try {
    stack->items.push_back(item);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

void* STACK_Pop(PointerStack* stack) {
  if (stack->items.empty()) return nullptr;
  void* item = stack->items.back();
  stack->items.pop_back();
  return item;
}

void* STACK_Top(const PointerStack* stack) { return stack->items.empty() ? nullptr : stack->items.back(); }

void* STACK_At(const PointerStack* stack, std::uint32_t n) {
  if (n >= stack->items.size()) return nullptr;
  return stack->items[stack->items.size() - 1 - n];
}

std::uint32_t STACK_Count(const PointerStack* stack) { return static_cast<std::uint32_t>(stack->items.size()); }

void STACK_Drop(PointerStack* stack, std::uint32_t n) {
  const std::size_t drop = std::min<std::size_t>(n, stack->items.size());
  stack->items.resize(stack->items.size() - drop);
}

void STACK_DropAll(PointerStack* stack) { stack->items.clear(); }

void STACK_Release(PointerStack* stack, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n && !stack->items.empty(); ++i) {
    void* item = STACK_Pop(stack);
    if (item && stack->release) stack->release(item, stack->value);
  }
}

void STACK_ReleaseAll(PointerStack* stack) { STACK_Release(stack, STACK_Count(stack)); }

void STACK_Free(PointerStackPtr& stack) {
  if (!stack) return;
  STACK_ReleaseAll(stack.get());
  stack.reset();
}

// ---- List ----------------------------------------------------------------------------------------

ValueList::~ValueList() {
  while (first) first = std::move(first->next);
}

ValueListPtr LIST_New() { return MakeOrNull<ValueList>(); }

void LIST_SetRelease(ValueList* list, ListReleaseFn release, std::uint16_t value) {
  list->release = release;
  list->value = value;
}

int LIST_AddLast(ValueList* list, std::uint32_t value) {
  std::unique_ptr<ListNode> node = MakeOrNull<ListNode>();
  if (!node) return 0;
  node->value = value;
  node->previous = list->last;
  ListNode* raw = node.get();
  if (list->last)
    list->last->next = std::move(node);
  else
    list->first = std::move(node);
  list->last = raw;
  ++list->count;
  return 1;
}

int LIST_AddFirst(ValueList* list, std::uint32_t value) {
  std::unique_ptr<ListNode> node = MakeOrNull<ListNode>();
  if (!node) return 0;
  node->value = value;
  node->next = std::move(list->first);
  if (node->next)
    node->next->previous = node.get();
  else
    list->last = node.get();
  list->first = std::move(node);
  ++list->count;
  return 1;
}

int LIST_InsertAfter(ValueList* list, ListNode* node, std::uint32_t value) {
  if (!node || !list->first || node == list->last) return LIST_AddLast(list, value);
  std::unique_ptr<ListNode> fresh = MakeOrNull<ListNode>();
  if (!fresh) return 0;
  fresh->value = value;
  fresh->previous = node;
  fresh->next = std::move(node->next);
  fresh->next->previous = fresh.get();
  node->next = std::move(fresh);
  ++list->count;
  return 1;
}

int LIST_InsertBefore(ValueList* list, ListNode* node, std::uint32_t value) {
  if (!node || !list->first || node == list->first.get()) return LIST_AddFirst(list, value);
  return LIST_InsertAfter(list, node->previous, value);
}

std::uint32_t LIST_FirstValue(const ValueList* list) { return list->first ? list->first->value : 0; }
std::uint32_t LIST_LastValue(const ValueList* list) { return list->last ? list->last->value : 0; }

void LIST_Remove(ValueList* list, ListNode* node) {
  if (!node) return;
  std::unique_ptr<ListNode>& owner = node->previous ? node->previous->next : list->first;
  std::unique_ptr<ListNode> gone = std::move(owner);
  owner = std::move(gone->next);
  if (owner)
    owner->previous = gone->previous;
  else
    list->last = gone->previous;
  --list->count;
}

std::uint32_t LIST_TakeFirst(ValueList* list) {
  if (!list->first) return 0;
  const std::uint32_t value = list->first->value;
  LIST_Remove(list, list->first.get());
  return value;
}

std::uint32_t LIST_TakeLast(ValueList* list) {
  if (!list->last) return 0;
  const std::uint32_t value = list->last->value;
  LIST_Remove(list, list->last);
  return value;
}

std::uint32_t LIST_ReleaseFirst(ValueList* list) {
  if (!list->first) return 0;
  const std::uint32_t value = LIST_TakeFirst(list);
  return list->release ? list->release(value, list->value) : value;
}

std::uint32_t LIST_ReleaseLast(ValueList* list) {
  if (!list->last) return 0;
  const std::uint32_t value = LIST_TakeLast(list);
  return list->release ? list->release(value, list->value) : value;
}

void LIST_ReleaseNode(ValueList* list, ListNode* node) {
  if (!node) return;
  if (list->release) list->release(node->value, list->value);
  LIST_Remove(list, node);
}

void LIST_Clear(ValueList* list) {
  while (list->first) list->first = std::move(list->first->next);
  list->last = nullptr;
  list->count = 0;
}

void LIST_ClearRelease(ValueList* list) {
  if (list->release)
    for (ListNode* node = list->first.get(); node; node = node->next.get()) list->release(node->value, list->value);
  LIST_Clear(list);
}

void LIST_Free(ValueListPtr& list) {
  if (!list) return;
  LIST_ClearRelease(list.get());
  list.reset();
}

// ---- Vector -----------------------------------------------------------------------------------------

PointerVectorPtr VEC_New(std::uint32_t capacity, std::uint32_t step) {
  PointerVectorPtr vector = MakeOrNull<PointerVector>();
  if (!vector) return nullptr;
  try {
    vector->slots.assign(capacity, nullptr);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  vector->step = step;
  return vector;
}

PointerVectorPtr VEC_NewDefault() { return VEC_New(50, 50); }

void VEC_SetElementHandler(PointerVector* vector, VecReleaseFn release, std::uint16_t value) {
  vector->release = release;
  vector->value = value;
}

std::uint32_t VEC_Count(const PointerVector* vector) { return vector->count; }

void* VEC_At(const PointerVector* vector, std::uint32_t i) {
  return i < vector->count ? vector->slots[i] : nullptr;
}

int VEC_Resize(PointerVector* vector, std::uint32_t n) {
  if (n < vector->count) return 0;
  try {
    std::vector<void*> fresh(n, nullptr);
    std::copy_n(vector->slots.begin(), vector->count, fresh.begin());
    vector->slots.swap(fresh);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

namespace {
// A growth step of 0 would never make room; grow by one slot at least.
std::uint32_t GrowthStep(const PointerVector* vector) { return std::max<std::uint32_t>(vector->step, 1); }
std::uint32_t Capacity(const PointerVector* vector) { return static_cast<std::uint32_t>(vector->slots.size()); }
// Grows to n slots; refuses sizes beyond the 32-bit counts.
int GrowTo(PointerVector* vector, std::uint64_t n) {
  if (n > 0xFFFFFFFFu) return 0;
  return VEC_Resize(vector, static_cast<std::uint32_t>(n));
}
}  // namespace

int VEC_Push(PointerVector* vector, void* item) {
  if (vector->count >= Capacity(vector) && !GrowTo(vector, std::uint64_t{vector->count} + GrowthStep(vector)))
    return 0;
  vector->slots[vector->count++] = item;
  return 1;
}

int VEC_Set(PointerVector* vector, std::uint32_t i, void* item) {
  if (i < vector->count && vector->slots[i] && vector->release) vector->release(vector->slots[i], vector->value);
  if (i >= Capacity(vector) && !GrowTo(vector, std::uint64_t{i} + vector->step + 1)) return 0;
  vector->count = std::max(vector->count, i + 1);
  vector->slots[i] = item;
  return 1;
}

int VEC_Insert(PointerVector* vector, std::uint32_t i, void* item) {
  if (i < vector->count) {
    if (vector->count >= Capacity(vector) && !GrowTo(vector, std::uint64_t{vector->count} + GrowthStep(vector)))
      return 0;
    std::move_backward(vector->slots.begin() + i, vector->slots.begin() + vector->count,
                       vector->slots.begin() + vector->count + 1);
    ++vector->count;
  } else {
    if (i >= Capacity(vector) && !GrowTo(vector, std::uint64_t{i} + GrowthStep(vector))) return 0;
    vector->count = i + 1;
  }
  vector->slots[i] = item;
  return 1;
}

int VEC_Reset(PointerVector* vector) {
  vector->count = 0;
  return VEC_Resize(vector, vector->step);
}

int VEC_Clear(PointerVector* vector) {
  if (vector->release)
    for (std::uint32_t i = 0; i < vector->count; ++i)
      if (vector->slots[i]) vector->release(vector->slots[i], vector->value);
  return VEC_Reset(vector);
}

void VEC_Free(PointerVectorPtr& vector) {
  if (!vector) return;
  VEC_Clear(vector.get());
  vector.reset();
}

int VEC_Compact(PointerVector* vector) {
  const auto begin = vector->slots.begin();
  const auto end = std::stable_partition(begin, begin + vector->count, [](void* p) { return p != nullptr; });
  const auto kept = static_cast<std::uint32_t>(end - begin);
  std::fill(end, begin + vector->count, nullptr);
  vector->count = kept;
  if (static_cast<std::uint64_t>(vector->count) + vector->step < Capacity(vector))
    return GrowTo(vector, std::uint64_t{vector->count} + vector->step);
  return 1;
}

void VEC_RemoveRange(PointerVector* vector, int compact, std::uint32_t i, std::uint32_t n) {
  if (n == 0 || static_cast<std::uint64_t>(i) + n > vector->count) return;
  const auto begin = vector->slots.begin();
  if (!compact) {
    std::fill(begin + i, begin + i + n, nullptr);
    return;
  }
  std::move(begin + i + n, begin + vector->count, begin + i);
  vector->count -= n;
  if (n > vector->step)
    GrowTo(vector, std::uint64_t{vector->count} + vector->step);
  else
    std::fill(vector->slots.begin() + vector->count, vector->slots.begin() + vector->count + n, nullptr);
}

void VEC_ReleaseRange(PointerVector* vector, int compact, std::uint32_t i, std::uint32_t n) {
  if (n == 0 || static_cast<std::uint64_t>(i) + n > vector->count) return;
  if (vector->release)
    for (std::uint32_t k = i; k < i + n; ++k)
      if (vector->slots[k]) vector->release(vector->slots[k], vector->value);
  VEC_RemoveRange(vector, compact, i, n);
}
