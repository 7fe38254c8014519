/*
 * Keeps circular lists whose nodes, heads included, come from one shared chain of free nodes.
 * Insertions take a node from that chain and link it behind a given neighbour; removals unlink it
 * and put it back, so memory returns to the chain and not to the heap. list_init_pools fills the
 * chain and sets the emergency block aside; without that block the first failed refill stops the
 * program.
 */
#include "core/list.h"

#include <vector>

#include "core/pool.h"
#include "core/stop.h"

namespace {

// Linked through next only; prev and data of a free node are zero.
sList_node* free_nodes = nullptr;
sList_node* emergency_block = nullptr;
bool emergency_used = false;
bool lists_ready = false;
int blocks_taken = 0;
int nodes_in_use = 0;

sList_node* new_block()
{
    auto* block = static_cast<sList_node*>(mem_alloc_raw(LIST_BLOCK_NODES * sizeof(sList_node)));
    if (block)
        ++blocks_taken;
    return block;
}

// Chains a block's nodes in front of the free pool.
void chain_block(sList_node* block)
{
    // The last node leads on to the former free nodes, so a block can be added while some are
    // left.
    for (std::size_t i = 0; i < LIST_BLOCK_NODES; ++i) {
        block[i].next = i + 1 < LIST_BLOCK_NODES ? &block[i + 1] : free_nodes;
        block[i].prev = nullptr;
        block[i].data = 0;
    }
    free_nodes = block;
}

sList_node* link_after(std::uintptr_t data, sList_node* where)
{
    sList_node* n = list_node_alloc();
    n->data = data;
    // In an empty list where->next is the head itself, so the head becomes both neighbours of the
    // new node and no special case is needed.
    n->prev = where;
    n->next = where->next;
    where->next->prev = n;
    where->next = n;
    return n;
}

sList_node* find(std::uintptr_t data, sList_node* list)
{
    // The walk starts behind the head and ends at it, so the head's own data word is never
    // compared.
    for (sList_node* n = list->next; n != list; n = n->next)
        if (n->data == data)
            return n;
    return nullptr;
}

}  // namespace

void list_init_pools()
{
    if (lists_ready)
        return;
    sList_node* first = new_block();
    if (!first)
        stop("No memory for initial lists");
    chain_block(first);
    emergency_block = new_block();
    if (!emergency_block)
        stop("No memory for emergency lists");
    emergency_used = false;
    lists_ready = true;
}

sList_node* list_node_alloc()
{
    if (!free_nodes) {
        sList_node* block = new_block();
        if (!block) {
            if (emergency_used || !emergency_block)
                stop("Emergency list allocation failed");
            block = emergency_block;
            emergency_block = nullptr;
            emergency_used = true;
        }
        chain_block(block);
    }
    sList_node* n = free_nodes;
    // Only next needs clearing: chain_block and list_node_free have already zeroed prev and data.
    free_nodes = n->next;
    n->next = nullptr;
    ++nodes_in_use;
    return n;
}

void list_node_free(sList_node* node)
{
    if (!node)
        return;
    // A freed head also stops passing list_is_head, since its data no longer points to itself.
    node->data = 0;
    node->prev = nullptr;
    node->next = free_nodes;
    free_nodes = node;
    --nodes_in_use;
}

sList_node* list_new()
{
    sList_node* head = list_node_alloc();
    head->next = head;
    head->prev = head;
    head->data = reinterpret_cast<std::uintptr_t>(head);
    return head;
}

sList_node* list_push_head(std::uintptr_t data, sList_node* list) { return link_after(data, list); }

sList_node* list_push_tail(std::uintptr_t data, sList_node* list) { return link_after(data, list->prev); }

sList_node* list_unlink(sList_node* node)
{
    // Taken before the node is freed, because list_node_free overwrites its links. The node must
    // not be the head.
    sList_node* before = node->prev;
    before->next = node->next;
    node->next->prev = before;
    list_node_free(node);
    return before;
}

void list_remove(std::uintptr_t data, sList_node* list)
{
    if (sList_node* n = find(data, list))
        list_unlink(n);
}

std::uintptr_t list_pop_head(sList_node* list)
{
    // A stored 0 can't be told from an empty list by the answer.
    if (list->next == list)
        return 0;
    std::uintptr_t data = list->next->data;
    list_unlink(list->next);
    return data;
}

std::uintptr_t list_pop_tail(sList_node* list)
{
    if (list->prev == list)
        return 0;
    std::uintptr_t data = list->prev->data;
    list_unlink(list->prev);
    return data;
}

std::uintptr_t list_next_after(std::uintptr_t data, sList_node* list)
{
    if (data == 0)
        return list->next == list ? 0 : list->next->data;
    // Finds the first match only, so stepping through a list this way needs distinct data: in 5,
    // 7, 5, 9 the second 5 leads back to 7.
    sList_node* n = find(data, list);
    if (!n || n->next == list)
        return 0;
    return n->next->data;
}

int list_contains(std::uintptr_t data, sList_node* list) { return find(data, list) ? 1 : 0; }

int list_count(sList_node* list)
{
    int count = 0;
    for (sList_node* n = list->next; n != list; n = n->next)
        ++count;
    return count;
}

sList_node* list_add_unique(std::uintptr_t data, sList_node* list)
{
    if (sList_node* n = find(data, list))
        return n;
    return link_after(data, list);
}

void list_clear(sList_node* list)
{
    if (!list_is_head(list))
        return;
    while (list->next != list)
        list_unlink(list->next);
}

void list_free(sList_node* list)
{
    if (!list_is_head(list))
        return;
    list_clear(list);
    list_node_free(list);
}

void list_sort(sList_node* list, List_compare compare)
{
    if (list->next == list || list->next->next == list)
        return;
    // Build the tree from the nodes in list order: next = right, prev = left.
    sList_node* root = nullptr;
    // The node's links become tree branches, so its successor is saved first. Equal data goes
    // right, behind the older node, which keeps the sort stable. With a less-than compare, 3, 1, 2
    // makes 3 the root, 1 its left branch and 2 the right branch of 1.
    for (sList_node* n = list->next; n != list;) {
        sList_node* following = n->next;
        n->next = nullptr;
        n->prev = nullptr;
        if (!root) {
            root = n;
        } else {
            sList_node* at = root;
            for (;;) {
                sList_node*& branch = compare(n->data, at->data) ? at->prev : at->next;
                if (!branch) {
                    branch = n;
                    break;
                }
                at = branch;
            }
        }
        n = following;
    }
    // Flatten in order without recursion: sorted input makes the tree a long chain.
    std::vector<sList_node*> pending;
    // Starts at the head, so the first node out is linked behind it like the others behind their
    // predecessors. The right branch is read before the next round overwrites next; prev can go at
    // once, as the left side is already out.
    sList_node* tail = list;
    sList_node* at = root;
    while (at || !pending.empty()) {
        while (at) {
            pending.push_back(at);
            at = at->prev;
        }
        at = pending.back();
        pending.pop_back();
        sList_node* right = at->next;
        tail->next = at;
        at->prev = tail;
        tail = at;
        at = right;
    }
    // Closes the circle again, which the other functions rely on to end their walks.
    tail->next = list;
    list->prev = tail;
}

int list_pool_blocks() { return blocks_taken; }
