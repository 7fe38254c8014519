// Object sounds that follow their objects (see objsound.h).

#include "Code/objects/objsound.h"
#include "Code/objects/slots.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/sounds.h"
#include "core/list.h"
#include "Sstage/sstage.h"

#include <cstdlib>

sClass* objsound_class = nullptr;
sList_node* object_sounds_list = nullptr;

namespace {

sSymbol* sel_is_mobile = nullptr;
sSymbol* sel_is_world = nullptr;
sSymbol* sel_kill = nullptr;

bool live(Object_id id)
{
    return id > 0 && object_instance(id) != nullptr;
}

enum class Owner_kind { none, mobile, world };

// Asks by message, then checks that the part exists, so callers may dereference the part of the
// kind answered. Mobile comes first, so an owner that answers to both is followed with its
// velocity.
Owner_kind owner_kind(Object_id owner)
{
    if (send_msg0(owner, sel_is_mobile) && k_mobile_of(owner))
        return Owner_kind::mobile;
    if (send_msg0(owner, sel_is_world) && k_world_of(owner))
        return Owner_kind::world;
    return Owner_kind::none;
}

bool heard(Object_id owner, Owner_kind kind)
{
    // A mask of 3 is heard in environment 1 or 2, while a mask of 1 is not heard in environment 2.
    // Kind none keeps the mask 0 and is never heard.
    std::int32_t mask = 0;
    if (kind == Owner_kind::mobile)
        mask = k_mobile_of(owner)->env_mask;
    else if (kind == Owner_kind::world)
        mask = k_world_of(owner)->env_mask;
    return (mask & current_environment) != 0;
}

// Starts the sound at the owner's position. The instance can stay 0 afterwards, so callers test it
// before use.
void make_instance(sObjSound* s)
{
    const sBase* b = instance_of<sBase>(s->owner);
    s->instance = static_cast<std::int32_t>(
        sstage_make_inst(s->sound, 0, s->owner, s->volume, b ? &b->pos : nullptr, s->priority, s->loop_count));
    if (s->instance && s->near != -1)
        sstage_sound_attenuation_shape(static_cast<std::uint32_t>(s->instance), s->near, s->far);
}

std::uint32_t instance_id(const sObjSound* s)
{
    return static_cast<std::uint32_t>(s->instance);
}

sList_node* the_list()
{
    // Made at first use, so adding and updating work before reset_object_sounds has run.
    if (!object_sounds_list)
        object_sounds_list = list_new();
    return object_sounds_list;
}

// Kills the instance and the ObjSound; answers the node to go on from.
sList_node* end_sound(sList_node* node, Object_id id, sObjSound* s)
{
    // A sound may have run out by itself, so the stage is asked before the instance is killed.
    if (s->instance && sstage_inst_exists(instance_id(s)))
        sstage_kill_inst(instance_id(s));
    s->instance = 0;
    send_msg0(id, sel_kill);
    return list_unlink(node);
}

Msg objsound_load_state(Object_id id, Msg file)
{
    // The base class still reads its part of the file; then the object goes, since its owner will
    // add the sound anew.
    resend_msg_to_class1(k_base_class, id, file);
    destroy_object(id);
    return 1;
}

// Takes the place of the inherited method, so a sound puts nothing of its own into a recording.
Msg objsound_video_record(Object_id, Msg)
{
    return 0;
}

}  // namespace

sObjSound* objsound_of(Object_id id)
{
    // Needs the exact class, not a descendant, and answers none for every id until the class is
    // defined.
    return objsound_class && object_class(id) == objsound_class ? instance_of<sObjSound>(id) : nullptr;
}

Object_id add_object_sound(Object_id owner, std::int32_t sound, float volume, std::int32_t priority,
                           std::int32_t loop_count, std::int32_t near, std::int32_t far)
{
    if (!owner || !live(owner))
        return 0;
    const sBase* ob = instance_of<sBase>(owner);
    sList_node* list = the_list();
    for (sList_node* n = list->next; !list_is_head(n); n = n->next) {
        const sObjSound* other = objsound_of(static_cast<Object_id>(n->data));
        // Sounds of dead owners do not count, and the test also guards the read of the owner's
        // position below.
        if (!other || other->sound != sound || !live(other->owner))
            continue;
        const sBase* o = instance_of<sBase>(other->owner);
        // The sound is refused at 3071 units apart on all three axes and allowed at 3072 on one.
        // The differences are 64-bit because 2000000000 and -2000000000 lie 4000000000 apart, too
        // far for 32 bits.
        if (std::llabs(std::int64_t{o->pos.x} - ob->pos.x) < OBJECT_SOUND_SPACING &&
            std::llabs(std::int64_t{o->pos.y} - ob->pos.y) < OBJECT_SOUND_SPACING &&
            std::llabs(std::int64_t{o->pos.z} - ob->pos.z) < OBJECT_SOUND_SPACING)
            return 0;
    }
    const Object_id id = new_object(objsound_class);
    sObjSound* s = objsound_of(id);
    if (!s)
        return 0;
    s->owner = owner;
    s->sound = sound;
    s->volume = volume;
    s->priority = priority;
    s->loop_count = loop_count;
    s->near = near;
    s->far = far;
    s->instance = 0;
    // An owner that cannot be heard now still gets its ObjSound, just without an instance. The
    // next update ends it if it plays once; a looping one waits until the owner is heard.
    const Owner_kind kind = owner_kind(owner);
    if (kind != Owner_kind::none && heard(owner, kind))
        make_instance(s);
    list_push_head(static_cast<std::uintptr_t>(id), list);
    return id;
}

void update_object_sounds()
{
    sList_node* list = the_list();
    for (sList_node* n = list->next; !list_is_head(n); n = n->next) {
        const Object_id id = static_cast<Object_id>(n->data);
        sObjSound* s = live(id) ? objsound_of(id) : nullptr;
        // The object is gone or is no ObjSound, so there is nothing to end but the node.
        if (!s) {
            n = list_unlink(n);
            continue;
        }
        const bool exists = s->instance && sstage_inst_exists(instance_id(s));
        if (!exists)
            s->instance = 0;
        // A sound that plays once is over when its instance is gone. A looping one goes on and
        // gets a new instance below.
        if (!exists && !s->loop_count) {
            n = end_sound(n, id, s);
            continue;
        }
        // With owner 0 there is nothing to follow: a playing instance is left as it is, and a
        // stopped one is not started again.
        if (!s->owner)
            continue;
        // After the owner's death a looping sound is ended, as it would not stop by itself. One
        // that plays once runs out and is removed by the test above in a later frame.
        if (!live(s->owner)) {
            if (s->loop_count)
                n = end_sound(n, id, s);
            continue;
        }
        const Owner_kind kind = owner_kind(s->owner);
        if (kind == Owner_kind::none) {
            n = end_sound(n, id, s);
            continue;
        }
        // Out of the view's environment, a sound that plays once ends for good. A looping one
        // loses just its instance and keeps its node, so it can start again.
        if (!heard(s->owner, kind)) {
            if (!s->loop_count) {
                n = end_sound(n, id, s);
                continue;
            }
            if (s->instance)
                sstage_kill_inst(instance_id(s));
            s->instance = 0;
            continue;
        }
        if (!s->instance)
            make_instance(s);
        // No instance was given; the node stays and the next update tries again.
        if (!s->instance)
            continue;
        if (kind == Owner_kind::mobile) {
            const sK_mobile* m = k_mobile_of(s->owner);
            sstage_update_inst(instance_id(s), &m->pos, &m->velocity, nullptr);
        } else {
            sstage_update_inst(instance_id(s), &k_world_of(s->owner)->pos, nullptr, nullptr);
        }
    }
}

void reset_object_sounds()
{
    // Frees the list alone: no ObjSound is sent kill and no stage instance is stopped here.
    if (object_sounds_list)
        list_free(object_sounds_list);
    object_sounds_list = list_new();
}

sClass* define_objsound_class()
{
    // k_base_class must be defined before this runs, since the new class takes its methods from
    // it.
    sClass* c = new_class(sizeof(sClass), "ObjSound", sizeof(sObjSound), k_base_class);
    add_methods(c, {
                       method("remove", remove_free_id),
                       pointer_method("load_state", objsound_load_state),
                       pointer_method("video_record", objsound_video_record),
                   });
    // kill stays K_base's (destroyed at once).
    intern_selectors({"kill", "is_world", "is_mobile"});
    sel_is_mobile = getsym("is_mobile");
    sel_is_world = getsym("is_world");
    sel_kill = getsym("kill");
    objsound_class = c;
    return c;
}

// Fills this module's slots of the link tables (called by the objects binding step).
void bind_objsound_links()
{
    BIND_SLOT(shell_links.find_or_add_sound = find_or_add_sound);
    BIND_SLOT(shell_links.add_object_sound = [](Object_id owner, std::int32_t sound, float volume, std::int32_t priority,
                                      std::int32_t loops, std::int32_t near, std::int32_t far) {
        // The slot answers the stage's instance, not the ObjSound's id. A 0 may thus mean refused,
        // or added but without an instance for now.
        const sObjSound* s = objsound_of(add_object_sound(owner, sound, volume, priority, loops, near, far));
        return s ? s->instance : 0;
    });
}
