/*
 * Forwards shape lookups through a replaceable function table; an unset entry or null argument
 * gives null or "".
 */
#include "World/shape_hooks.h"

World_shape_ops world_shape_ops{};

sShape* world_shape_find(const char* name)
{
    return world_shape_ops.find && name ? world_shape_ops.find(name) : nullptr;
}

const char* world_shape_name(const sShape* shape)
{
    const char* name = shape && world_shape_ops.name ? world_shape_ops.name(shape) : nullptr;
    return name ? name : "";
}
