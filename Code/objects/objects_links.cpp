/*
 * Runs the binders of animations, lights, object sounds and rooms in turn, all while one
 * Binding_step named "objects" is alive.
 */
#include "Code/objects/objects_links.h"

#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/objsound.h"
#include "Code/objects/room.h"
#include "Code/objects/slots.h"

void bind_objects_links()
{
    const Binding_step step("objects");
    install_anim_links();
    bind_light_links();
    bind_objsound_links();
    bind_room_links();
}
