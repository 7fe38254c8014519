// Lists: the engine's one collection, circular doubly linked lists of data
// words (mostly object ids, sometimes pointers).
//
// A list is known by its head node, whose data word points to the head itself.
// Nodes come from a pool refilled 80 at a time, with one emergency block kept
// back for the moment the heap runs dry; running dry twice stops the program.
// A forward walk may unlink its current node with list_unlink(), which answers
// the predecessor to go on from. Single thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct sList_node {
    sList_node* next;
    sList_node* prev;
    std::uintptr_t data;
};

constexpr std::size_t LIST_BLOCK_NODES = 80;

// compare(new data, old data): nonzero puts the new one before the old one.
using List_compare = int (*)(std::uintptr_t new_data, std::uintptr_t old_data);

void list_init_pools();  // once; stops when the first blocks cannot be had
sList_node* list_node_alloc();
void list_node_free(sList_node* node);

sList_node* list_new();
sList_node* list_push_head(std::uintptr_t data, sList_node* list);
sList_node* list_push_tail(std::uintptr_t data, sList_node* list);
// Unlinks and frees the node; answers the node before it.
sList_node* list_unlink(sList_node* node);
void list_remove(std::uintptr_t data, sList_node* list);  // first node holding data
std::uintptr_t list_pop_head(sList_node* list);  // 0 when empty
std::uintptr_t list_pop_tail(sList_node* list);  // 0 when empty
// data 0: the first data; else the data after the first node holding data
// (0 when data is absent or last).
std::uintptr_t list_next_after(std::uintptr_t data, sList_node* list);
int list_contains(std::uintptr_t data, sList_node* list);
int list_count(sList_node* list);
// The first node holding data, or a new node after the head.
sList_node* list_add_unique(std::uintptr_t data, sList_node* list);
// Both do nothing unless given a head node.
void list_clear(sList_node* list);
void list_free(sList_node* list);
// Stable insertion into an unbalanced tree built from the nodes themselves.
void list_sort(sList_node* list, List_compare compare);

// Node blocks taken from the heap since start (the emergency block included).
int list_pool_blocks();

// Walks every node of a list: for (sList_node* n = list->next; n != list; n = n->next).
inline bool list_is_head(const sList_node* node)
{
    return node && node->data == reinterpret_cast<std::uintptr_t>(node);
}
