// The object table: every object is known by an Object_id, an index into one
// growable table that owns each object's handle {class, instance}.
//
// Ids of destroyed objects come back through the free list only where a
// class's `remove` gives them back (remove_free_id) or when the dynamic part
// of the table is cleared at a world change. A reserved-id mode hands out
// consecutive ids so that a replay can rebuild objects under their recorded
// ids. Main thread only.
#pragma once

#include "core/symbol.h"

#include <cstdint>

struct sClass;

constexpr int OBJECT_TABLE_START = 100;

struct sObject_handle {
    sClass* cls;
    void* instance;  // made by Base's `create`, of the class's instance size
};

struct sObject_entry {
    sObject_handle* handle;  // null while the id is free or its object was removed
    Object_id next_free;     // on the free list only; 0 ends it
};

// Capacity 100, free list 1 -> ... -> 99; also clears the class list and the
// selector tables of the class module.
void reset_object_table();

// Makes an object: an id, the handle, then `create` and `reset`. 0 when the
// handle cannot be allocated.
Object_id new_object(sClass* cls);
// Sends `destroy` then `remove` and returns the handle. The id becomes free
// only if the class's `remove` puts it back on the free list.
void destroy_object(Object_id id);
void set_object_class(sClass* cls, Object_id id);
// Gives a class to a reserved id whose handle exists and is still empty, then
// sends `create` and `reset`; stops otherwise (name is for the message).
void new_object_at(Object_id id, sClass* cls, const char* name);
int mark_static_objects();  // answers the highest id in use
void destroy_dynamic_objects();
void set_reserved_id_mode(int on);
int set_reserved_id_base(int n);
// A `remove` method for classes whose ids are recycled at once: clears the
// entry and puts the id at the front of the free list. Answers 1.
std::intptr_t remove_free_id(Object_id id);

// For the readers of objects data and replay files: a table of the given
// capacity (kept when it already has it, entries cleared either way), every id
// free, highest id 1, no live objects.
void object_table_rebuild(int capacity);
// Makes an object at exactly this id (growing the table and taking the id off
// the free list; id 0 takes the free-list head), then sends `create` and
// `reset`. 0 when the id is negative, already has a handle or no handle can be
// allocated.
Object_id new_object_with_id(Object_id id, sClass* cls);

// Table state, read by the engine classes and the game.
int object_capacity();
Object_id object_highest_id();  // every send tests ids against it
int object_live_count();
Object_id object_free_head();
Object_id object_first_dynamic();
// Makes id the first dynamic id again (a game controller restoring its world).
void set_object_first_dynamic(Object_id id);
sObject_entry* object_entry(Object_id id);  // null outside 1 .. capacity - 1

// The handle and instance of an id; null when the id is free or out of range.
sObject_handle* object_handle(Object_id id);
void* object_instance(Object_id id);
sClass* object_class(Object_id id);

template <class T>
T* instance_of(Object_id id)
{
    return static_cast<T*>(object_instance(id));
}
