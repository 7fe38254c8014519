// A fresh object table with a small root class, and stop() turned into an
// exception, for object-system tests.
#pragma once

#include "support/stopped.h"

#include "core/pool.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "World/class.h"
#include "World/object.h"

#include <gtest/gtest.h>

#include <string>


// The root class's create/destroy/remove, as the engine's root class does them:
// the instance is a cleared block of the class's instance size, and remove only
// clears the table entry.
inline Msg root_create(Object_id id)
{
    sObject_handle* h = object_handle(id);
    h->instance = block_calloc(static_cast<std::size_t>(h->cls->instance_size));
    return 1;
}

inline Msg root_destroy(Object_id id)
{
    sObject_handle* h = object_handle(id);
    block_free(h->instance, static_cast<std::size_t>(h->cls->instance_size));
    h->instance = nullptr;
    return 1;
}

inline Msg root_remove(Object_id id)
{
    object_entry(id)->handle = nullptr;
    return 1;
}

class Object_system : public ::testing::Test {
protected:
    void SetUp() override
    {
        sym_setup();
        stop_reset();
        old_sink = stop_set_sink(throw_on_stop);
        reset_object_table();
        root = new_class(sizeof(sClass), "Root", 16, nullptr);
        add_method(root, "create", 1, root_create);
        add_method(root, "destroy", 1, root_destroy);
        add_method(root, "remove", 1, root_remove);
    }
    void TearDown() override
    {
        stop_set_sink(old_sink);
        stop_reset();
    }
    sClass* root = nullptr;
    Stop_sink old_sink = nullptr;
};
