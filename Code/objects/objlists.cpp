// The role lists and list helpers of the game's objects (see objlists.h).

#include "Code/objects/objlists.h"

#include "core/stop.h"
#include "core/symbol.h"
#include "core/tokens.h"
#include "World/base.h"
#include "World/param.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

sList_node* bodies_list = nullptr;
sList_node* targets_list = nullptr;
sList_node* pickups_list = nullptr;
sList_node* vol_objects_list = nullptr;
sList_node* volumes_list = nullptr;
sList_node* lights_list = nullptr;
sList_node* rooms_list = nullptr;
sList_node* collvols_list = nullptr;
sList_node* ctfflags_list = nullptr;
sList_node* navaids_list = nullptr;
sList_node* robnavs_list = nullptr;
sList_node* transits_list = nullptr;
sList_node* netmaster_list = nullptr;

namespace {

// The object's sWorld part, or none when the id has no class or its instances are smaller than an
// sWorld. The size test keeps callers from touching list_flags beyond the end of a small instance.
sWorld* world_part(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sWorld)))
        return nullptr;
    return instance_of<sWorld>(id);
}

// Accepts a count of 0..ID_LIST_MAX and leaves n alone on failure. The number is read as a long
// long, so 3000000000 is refused as too large instead of being narrowed first.
bool read_count(sfile* f, std::int32_t& n)
{
    long long v = 0;
    if (std::fscanf(f->stream, " %lld ", &v) != 1 || v < 0 || v > ID_LIST_MAX)
        return false;
    n = static_cast<std::int32_t>(v);
    return true;
}

// The role lists with their kind bits.
struct Role {
    sList_node* list;
    std::int32_t kind;
};
// Built anew at each call, because the heads are swapped with the world; a table kept between
// calls would hold the former world's pointers.
std::array<Role, 5> role_lists()
{
    return {{{pickups_list, LIST_PICKUP},
             {targets_list, LIST_TARGET},
             {bodies_list, LIST_BODY},
             {vol_objects_list, LIST_VOLUME_TESTED},
             {netmaster_list, LIST_NETMASTER}}};
}

}  // namespace

void set_list_membership(Object_id id, std::int32_t flags)
{
    sWorld* w = world_part(id);
    if (!w)
        return;
    const std::array<Role, 5> roles = role_lists();
    auto data = static_cast<std::uintptr_t>(id);
    for (const Role& r : roles) {
        if (!r.list)
            continue;
        // For LIST_PICKUP, 0x20 << 8 gives 0x2000. This bit, not a search of the list, tells
        // whether the object is linked, so a repeated call adds no second node.
        const std::int32_t in = r.kind << LIST_IN_SHIFT;
        if (flags & r.kind) {
            if (!(w->list_flags & in))
                list_push_head(data, r.list);
            w->list_flags |= r.kind | in;
        } else {
            if (w->list_flags & in)
                list_remove(data, r.list);
            // The kind bit in the low byte is left as it was; the in-list bit alone records the
            // removal.
            w->list_flags &= ~in;
        }
    }
}

void mark_list_members()
{
    const std::array<Role, 5> roles = role_lists();
    for (const Role& r : roles) {
        if (!r.list)
            continue;
        // Bits are only added here, from what the lists hold. Ids without an sWorld part are
        // passed over.
        for (sList_node* n = r.list->next; n != r.list; n = n->next)
            if (sWorld* w = world_part(static_cast<Object_id>(n->data)))
                w->list_flags |= r.kind | (r.kind << LIST_IN_SHIFT);
    }
}

void prune_dead_ids(sList_node* list)
{
    if (!list)
        return;
    // The walk goes on from the node that list_unlink answers, so a removal needs no saved next
    // pointer.
    for (sList_node* n = list->next; n != list; n = n->next)
        if (!object_instance(static_cast<Object_id>(n->data)))
            n = list_unlink(n);
}

sList_node* list_find_node(std::uintptr_t key, sList_node* list)
{
    if (!list)
        return nullptr;
    for (sList_node* n = list->next; n != list; n = n->next)
        if (n->data == key)
            return n;
    return nullptr;
}

std::int32_t is_ancestor(const sClass* cls, const sClass* ancestor)
{
    if (!cls || !ancestor)
        stop("WARNIING is_ancestor passed zero pointer");
    // The walk ends before base_class and before a class without a parent, so neither is ever
    // matched, even when cls is that very class.
    for (const sClass* c = cls; c && c != base_class && c->parent; c = c->parent)
        if (c == ancestor)
            return 1;
    return 0;
}

std::int32_t SaveIntList(sfile* f, sList_node* list)
{
    if (!f || !f->stream)
        return 0;
    // A missing list is written as a count of 0, so the reader finds an empty list and the fields
    // after it stay in step.
    if (!list)
        return std::fprintf(f->stream, " %d ", 0) > 0;
    // The cut keeps the count within what read_count accepts on loading.
    std::int32_t n = std::min(list_count(list), ID_LIST_MAX);
    int ok = std::fprintf(f->stream, "%" PRId32 " ", n) > 0;
    sList_node* node = list->next;
    for (std::int32_t i = 0; i < n && ok; ++i, node = node->next)
        ok = std::fprintf(f->stream, "%" PRId32 " ", static_cast<std::int32_t>(node->data)) > 0;
    return ok;
}

std::int32_t LoadIntList(sfile* f, sList_node* list)
{
    if (!list)
        stop("NULL list passed to LoadIntList");
    std::int32_t n = 0;
    if (!f || !f->stream || !read_count(f, n))
        return 0;
    for (std::int32_t i = 0; i < n; ++i) {
        long long v = 0;
        // Values appended before a failed read stay on the list, so an answer of 0 can come with a
        // partly filled list.
        if (std::fscanf(f->stream, " %lld ", &v) != 1)
            return 0;
        // Narrowed to 32 bits, then widened without sign: -1 in the file becomes 0xFFFFFFFF, also
        // where uintptr_t has 64 bits.
        list_push_tail(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v))), list);
    }
    return 1;
}

std::int32_t SaveIDList(Save_one save_one, sfile* f, sList_node* list)
{
    if (!f || !f->stream || !save_one)
        return 0;
    if (!list)
        return std::fprintf(f->stream, "%d ", 0) > 0;
    std::int32_t n = std::min(list_count(list), ID_LIST_MAX);
    if (std::fprintf(f->stream, "%" PRId32 " ", n) <= 0)
        return 0;
    // save_one must leave the node linked, since its next is read after the call. It answers
    // nothing, so this function checks just the count and the line end.
    sList_node* node = list->next;
    for (std::int32_t i = 0; i < n; ++i, node = node->next)
        save_one(f, node);
    return sfwrite_newline(f);
}

std::int32_t LoadIDList(Load_one load_one, sfile* f, sList_node* list)
{
    if (!list)
        stop("NULL list passed to LoadIDList");
    std::int32_t n = 0;
    if (!f || !f->stream || !load_one || !read_count(f, n))
        return 0;
    // load_one reads one entry and appends it itself; the first 0 ends the load, and earlier
    // entries remain.
    for (std::int32_t i = 0; i < n; ++i)
        if (!load_one(f, list))
            return 0;
    return 1;
}

void save_name_node(sfile* f, sList_node* node)
{
    // A node without a symbol or name still writes an empty string, so the entries match the
    // count.
    const auto* s = reinterpret_cast<const sSymbol*>(node->data);
    write_quoted_string(s && s->name ? s->name : "", f);
}

std::int32_t load_name_node(sfile* f, sList_node* list)
{
    char name[33];
    if (read_quoted_string(name, 32, f) < 0)
        return 0;
    // Looking the name up again gives this run's symbol pointer; an address from the saving run
    // would mean nothing.
    sSymbol* s = getsym(name);
    if (!s)
        stop("failed getsym %s", name);
    list_push_tail(reinterpret_cast<std::uintptr_t>(s), list);
    return 1;
}
