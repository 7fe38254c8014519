// Message zones (see message.h).

#include "Code/objects/message.h"

#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "World/class.h"
#include "World/object.h"
#include "World/param.h"

sClass* message_class = nullptr;

namespace {

sMessage* message_of(Object_id id)
{
    return volume_kind_of<sMessage>(id, message_class);
}

// The volume part is read first and its failure ends the read. A zone that is queued for kill by
// then keeps its event lists unread.
Msg message_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sMessage* v = message_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->vflags |= VOL_MESSAGE;
    if (block && !queued_for_kill(id))
        read_volume_events(v->events, block);
    return id;
}

// The targets belong to the zone's lists, so they are freed before the parent class destroys the
// object that holds them.
Msg message_destroy(Object_id id)
{
    if (sMessage* v = message_of(id))
        for (Event_list& list : v->events)
            free_event_targets(&list);
    return resend_msg_to_class0(volume_class, id);
}

// Shared by the three actions, which differ only in the list they pick; the zone's own id goes out
// as the sender.
Msg fire(Object_id id, std::int32_t which)
{
    sMessage* v = message_of(id);
    if (!v)
        return 0;
    fire_volume_event(id, which, v->events);
    return id;
}

Msg message_entry(Object_id id, Msg)
{
    return fire(id, MESSAGE_ON_ENTRY);
}

Msg message_continuous(Object_id id, Msg)
{
    return fire(id, MESSAGE_INSIDE);
}

Msg message_exit(Object_id id, Msg)
{
    return fire(id, MESSAGE_ON_EXIT);
}

// The parent state goes first and also yields the open file. The lists follow in the order entry,
// inside, exit, without any marks, so loading must keep that order.
Msg message_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sMessage* v = after_parent_state(message_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    for (const Event_list& list : v->events)
        save_event_list(&list, f);
    return 1;
}

Msg message_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sMessage* v = after_parent_state(message_of(id), id, volume_class, file, &f);
    if (!v)
        return 0;
    for (Event_list& list : v->events) {
        // The zone may already hold targets, which would leak if the loaded list simply replaced
        // them.
        free_event_targets(&list);
        load_event_list(&list, f);
    }
    return 1;
}

}  // namespace

// The volume class must be defined before this runs, because it is the parent.
sClass* define_message_class()
{
    sClass* c = new_class(sizeof(sClass), "Message", sizeof(sMessage), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", message_fd_read),
                       method("destroy", message_destroy),
                       method("entry_action", message_entry),
                       method("continuous_action", message_continuous),
                       method("exit_action", message_exit),
                       pointer_method("save_state", message_save_state),
                       pointer_method("load_state", message_load_state),
                   });
    message_class = c;
    return c;
}
