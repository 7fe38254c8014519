// The object table (see object.h).

#include "World/object.h"

#include "World/class.h"
#include "core/pool.h"
#include "core/stop.h"

#include <vector>

namespace {

// Hands out object ids and keeps a handle for each, with the object's class and instance. Free ids
// form a list linked through next_free and ended by 0; a new object normally takes its head, and
// the table doubles when the list is empty. The handle, its class and the highest id are set
// before `create` and `reset` are sent, since a send finds its receiver through them. Ids from
// first_dynamic up are the ones destroy_dynamic_objects() clears.
std::vector<sObject_entry> table;  // indexed by id; entry 0 is never used
Object_id free_head = 0;
Object_id highest = 0;
int live = 0;
Object_id first_dynamic = 1;
bool reserved_mode = false;
// Next id to try in reserved mode. Values of 0 or less take an id from the free list instead: from
// -2, three objects do so before id 1 is tried.
int reserved_counter = 0;

sSymbol* sel_create = nullptr;
sSymbol* sel_reset = nullptr;
sSymbol* sel_destroy = nullptr;
sSymbol* sel_remove = nullptr;

int capacity()
{
    return static_cast<int>(table.size());
}

// Chains first .. last - 1 in order, ending the chain.
void chain(Object_id first, Object_id last)
{
    // For example, chain(1, 4) links 1 to 2 to 3, and 3 ends the list.
    for (Object_id id = first; id < last; ++id)
        table[id].next_free = id + 1 < last ? id + 1 : 0;
}

// Doubles the table; the new ids join the end of the free list.
void grow()
{
    int old = capacity();
    // Keeps the doubled size within an int.
    if (old > INT32_MAX / 2)
        stop("Object table full at %d ids", old);
    table.resize(static_cast<std::size_t>(old) * 2, sObject_entry{nullptr, 0});
    chain(old, 2 * old);
    if (!free_head) {
        free_head = old;
        return;
    }
    // Growth can happen while ids are still free, when a caller needs one beyond the table, so the
    // old list is kept and extended.
    Object_id tail = free_head;
    while (table[tail].next_free)
        tail = table[tail].next_free;
    table[tail].next_free = old;
}

Object_id take_free_head()
{
    if (!free_head)
        grow();
    Object_id id = free_head;
    free_head = table[id].next_free;
    table[id].next_free = 0;
    return id;
}

// Takes an id out of any place in the list, so that it is not handed out a second time. An id that
// is not on the list changes nothing.
void unlink_free(Object_id id)
{
    if (free_head == id) {
        free_head = table[id].next_free;
        table[id].next_free = 0;
        return;
    }
    for (Object_id prev = free_head; prev; prev = table[prev].next_free) {
        if (table[prev].next_free == id) {
            table[prev].next_free = table[id].next_free;
            table[id].next_free = 0;
            return;
        }
    }
}

Object_id take_reserved()
{
    for (;;) {
        Object_id id = reserved_counter++;
        if (id <= 0)
            return take_free_head();
        // One doubling may not be enough: with 100 entries, id 350 needs two, to 200 and then 400.
        while (id >= capacity())
            grow();
        if (table[id].handle)
            continue;  // never two objects on one id
        unlink_free(id);
        return id;
    }
}

void create_and_reset(Object_id id)
{
    send_msg0(id, sel_create);
    send_msg0(id, sel_reset);
}

}  // namespace

void reset_object_table()
{
    table.assign(OBJECT_TABLE_START, sObject_entry{nullptr, 0});
    // Id 0 stays off the list because it marks the list's end and "no object".
    chain(1, OBJECT_TABLE_START);
    free_head = 1;
    highest = 1;
    live = 0;
    first_dynamic = 1;
    reserved_mode = false;
    reserved_counter = 0;
    reset_classes();
    // Looked up again at each reset, since the symbols may have been made afresh.
    sel_create = getsym("create");
    sel_reset = getsym("reset");
    sel_destroy = getsym("destroy");
    sel_remove = getsym("remove");
}

Object_id new_object(sClass* cls)
{
    if (table.empty())
        reset_object_table();
    auto* handle = static_cast<sObject_handle*>(block_calloc(sizeof(sObject_handle)));
    // The handle is allocated before an id is taken, so a failure leaves the free list as it was.
    if (!handle)
        return 0;
    Object_id id = reserved_mode ? take_reserved() : take_free_head();
    table[id].handle = handle;
    if (id > highest)
        highest = id;
    ++live;
    // cls may be null: the two sends then do nothing and the id is held for new_object_at().
    handle->cls = cls;
    create_and_reset(id);
    return id;
}

// Unlike reset_object_table(), this keeps the classes, first_dynamic and the reserved id settings.
void object_table_rebuild(int new_capacity)
{
    if (table.empty())
        reset_object_table();
    if (new_capacity < 2)
        new_capacity = 2;
    table.assign(static_cast<std::size_t>(new_capacity), sObject_entry{nullptr, 0});
    chain(1, new_capacity);
    free_head = 1;
    highest = 1;
    live = 0;
}

Object_id new_object_with_id(Object_id id, sClass* cls)
{
    if (table.empty())
        reset_object_table();
    if (id < 0)
        return 0;
    if (id == 0) {
        id = take_free_head();
    } else {
        while (id >= capacity())
            grow();
        if (table[id].handle)
            return 0;
        unlink_free(id);
    }
    auto* handle = static_cast<sObject_handle*>(block_calloc(sizeof(sObject_handle)));
    if (!handle) {
        // The id was already taken off the free list, so it goes back at the head.
        table[id].next_free = free_head;
        free_head = id;
        return 0;
    }
    table[id].handle = handle;
    if (id > highest)
        highest = id;
    ++live;
    handle->cls = cls;
    create_and_reset(id);
    return id;
}

void destroy_object(Object_id id)
{
    if (id <= 0 || id >= capacity() || !table[id].handle)
        return;
    sObject_handle* handle = table[id].handle;
    // Both messages need the handle and class still in place. remove_free_id() also tests for the
    // handle, so it can return the id to the free list during `remove` but not after the entry is
    // cleared.
    send_msg0(id, sel_destroy);
    send_msg0(id, sel_remove);
    // The entry never keeps a handle that is given back, whatever `remove` did.
    if (id < capacity() && table[id].handle == handle)
        table[id].handle = nullptr;
    block_free(handle, sizeof(sObject_handle));
    --live;
}

void set_object_class(sClass* cls, Object_id id)
{
    if (sObject_handle* h = object_handle(id))
        h->cls = cls;
}

void new_object_at(Object_id id, sClass* cls, const char* name)
{
    const char* class_name = cls ? cls->name : "";
    if (id <= 0 || id >= capacity() || !table[id].handle)
        stop("reserved object id invalid %s %d- can't replace", class_name, id);
    sObject_handle* h = table[id].handle;
    // Only an id held without class or instance can be filled. Its handle was counted when it was
    // made, so `live` does not change.
    if (h->cls || h->instance)
        stop("reserved object id already in use new %s exist %s %d - can't replace [Symbolic Name: %s]", class_name,
             h->cls ? h->cls->name : "", id, name ? name : "");
    h->cls = cls;
    create_and_reset(id);
}

void set_object_first_dynamic(Object_id id)
{
    if (id > 0)
        first_dynamic = id;
}

int mark_static_objects()
{
    // With a highest id of 40, dynamic ids start at 41.
    first_dynamic = highest + 1;
    return highest;
}

void destroy_dynamic_objects()
{
    // The capacity is read again on each pass, as a method run by the destruction may grow the
    // table.
    for (Object_id id = first_dynamic; id < capacity(); ++id)
        destroy_object(id);
    if (first_dynamic < capacity()) {
        // The free list is made anew from the dynamic range alone, so unused ids below
        // first_dynamic are no longer on it.
        chain(first_dynamic, capacity());
        free_head = first_dynamic;
    } else {
        free_head = 0;  // the next object grows the table
    }
    highest = first_dynamic;
    live = 0;
    // Counted afresh from the objects that remain.
    for (Object_id id = 1; id < first_dynamic && id < capacity(); ++id)
        if (table[id].handle)
            ++live;
}

void set_reserved_id_mode(int on)
{
    reserved_mode = on != 0;
}

int set_reserved_id_base(int n)
{
    if (n != 0)
        reserved_counter = n;
    else if (reserved_counter < highest + 1)
        reserved_counter = highest + 1;
    return reserved_counter;
}

std::intptr_t remove_free_id(Object_id id)
{
    // The handle test keeps an id from joining the free list twice, which would turn the list into
    // a loop. The handle itself is not given back here.
    if (id > 0 && id < capacity() && table[id].handle) {
        table[id].handle = nullptr;
        table[id].next_free = free_head;
        free_head = id;
    }
    return 1;
}

int object_capacity()
{
    return capacity();
}

Object_id object_highest_id()
{
    return highest;
}

int object_live_count()
{
    return live;
}

Object_id object_free_head()
{
    return free_head;
}

Object_id object_first_dynamic()
{
    return first_dynamic;
}

// The pointer holds only until the table grows, since growth may move the entries.
sObject_entry* object_entry(Object_id id)
{
    return id > 0 && id < capacity() ? &table[id] : nullptr;
}

sObject_handle* object_handle(Object_id id)
{
    return id > 0 && id < capacity() ? table[id].handle : nullptr;
}

void* object_instance(Object_id id)
{
    sObject_handle* h = object_handle(id);
    return h ? h->instance : nullptr;
}

sClass* object_class(Object_id id)
{
    sObject_handle* h = object_handle(id);
    return h ? h->cls : nullptr;
}
