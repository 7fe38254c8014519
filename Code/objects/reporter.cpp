// Event lists and Reporter (see reporter.h).

#include "Code/objects/reporter.h"

#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "core/stop.h"
#include "World/param.h"
#include "World/replay.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

sClass* reporter_class = nullptr;

namespace {

// The node is allocated here and belongs to the list until free_event_targets deletes it.
void insert_target(Event_list* list, const char* name)
{
    auto* t = new Event_target{getsym(name), list->targets};
    list->targets = t;
}

// The order is count, then `arg` only when the count is 2 or more, then the message and the
// targets. So ":ON_DESTROY 2 7 open_sesame door1" gives nargs 2, arg 7 and one target, while with
// a count of 1 the word after it is already the message.
void read_list(Event_list* list, sParam_block* block, const char* key)
{
    if (!param_find_key(block, key))
        return;
    std::int32_t n = 0;
    param_read_int(block, &n);
    list->nargs = n;
    if (n > 1)
        param_read_int(block, &list->arg);
    char word[EVENT_NAME_SIZE];
    word[0] = '\0';
    // A zero result still comes with a usable word; it only means that no further read follows.
    // The loop below therefore adds its last word before it ends.
    int more = param_next_token(block, word, sizeof word);
    if (!word[0])
        return;
    list->message = getsym(word);
    // Targets up to ")"; a list left open ends with its block.
    while (more) {
        word[0] = '\0';
        more = param_next_token(block, word, sizeof word);
        if (!word[0] || std::strcmp(word, ")") == 0)
            break;
        insert_target(list, word);
    }
}

void read_events(Event_list lists[3], sParam_block* block, const char* const keys[3])
{
    if (!lists || !block)
        return;
    for (int i = 0; i < 3; ++i)
        read_list(&lists[i], block, keys[i]);
}

// Answers null for a file without an open stream too, so the state methods can refuse it before
// anything is written or read.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

Msg reporter_fd_read(Object_id id, Msg block)
{
    resend_msg_to_class1(realobj_class, id, block);
    // on_destroy is passed as the first of three lists, so on_destroy, on_activate and
    // on_deactivate must stay next to each other and in this order in sReporter, matching the keys
    // of read_object_events.
    if (sReporter* r = reporter_of(id))
        read_object_events(&r->on_destroy, from_msg<sParam_block>(block));
    return id;
}

Msg reporter_create(Object_id id)
{
    resend_msg_to_class0(realobj_class, id);
    return id;
}

Msg reporter_destroy(Object_id id)
{
    // The targets are separate allocations reached only through the instance, so they are released
    // before the base class's destroy gets its turn.
    if (sReporter* r = reporter_of(id))
        for (Event_list* l : {&r->on_destroy, &r->on_activate, &r->on_deactivate})
            free_event_targets(l);
    resend_msg_to_class0(realobj_class, id);
    return id;
}

Msg reporter_kill(Object_id id)
{
    sReporter* r = reporter_of(id);
    if (!r)
        return 0;
    // The status is tested before the kill is passed on, so what counts is the state in which the
    // message found the object. An object already marked as queued does not fire again, and during
    // a replay the list stays silent.
    if (!replay_playing && !(r->status & BASE_QUEUED))
        fire_event_list(id, &r->on_destroy);
    resend_msg_to_class0(realobj_class, id);
    return id;
}

// Runs Realobj's activate or deactivate and fires the list when the count
// crossed 0 in that direction (rising above 0, or falling to 0 or below).
Msg change_activation(Object_id id, bool up)
{
    sReporter* r = reporter_of(id);
    if (!r)
        return 0;
    // Taken before the resend, which changes the count. Going from 0 to 1 fires on_activate and
    // from 1 to 0 fires on_deactivate, while 1 to 2 or 0 to -1 crosses nothing and fires nothing.
    const bool was_on = r->active > 0;
    // No selector is named: the message being handled is passed on, which lets one helper serve
    // both methods.
    resend_msg_to_class0(realobj_class, id);
    const bool is_on = r->active > 0;
    if (was_on != is_on && is_on == up)
        fire_event_list(id, up ? &r->on_activate : &r->on_deactivate);
    return id;
}

Msg reporter_activate(Object_id id)
{
    return change_activation(id, true);
}

Msg reporter_deactivate(Object_id id)
{
    return change_activation(id, false);
}

Msg reporter_save_state(Object_id id, Msg file)
{
    sReporter* r = reporter_of(id);
    sfile* f = file_arg(file);
    // Realobj's part stands first in the file and the three lists follow; reporter_load_state has
    // to read in the same order.
    if (!r || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    for (const Event_list* l : {&r->on_destroy, &r->on_activate, &r->on_deactivate})
        save_event_list(l, f);
    return 1;
}

Msg reporter_load_state(Object_id id, Msg file)
{
    sReporter* r = reporter_of(id);
    sfile* f = file_arg(file);
    if (!r || !f || !resend_msg_to_class1(realobj_class, id, file))
        return 0;
    for (Event_list* l : {&r->on_destroy, &r->on_activate, &r->on_deactivate})
        load_event_list(l, f);
    return 1;
}

}  // namespace

bool refuse_pointer_selector(const sSymbol* selector, Object_id from, const char* what)
{
    if (!takes_pointers(selector))
        return false;
    std::fprintf(stderr, "%s of object %d: %s takes pointers and is not sent\n", what, from, selector->name);
    return true;
}

void read_object_events(Event_list lists[3], sParam_block* block)
{
    static const char* const keys[3] = {":ON_DESTROY", ":ON_ACTIVATE", ":ON_DEACTIVATE"};
    read_events(lists, block, keys);
}

void read_volume_events(Event_list lists[3], sParam_block* block)
{
    static const char* const keys[3] = {":ON_VOL_ENTRY", ":IN_VOL", ":ON_VOL_EXIT"};
    read_events(lists, block, keys);
}

void fire_event_list(Object_id sender, const Event_list* list)
{
    if (!list || !list->message)
        return;
    // One refusal drops the whole list, since the targets share the one message.
    if (refuse_pointer_selector(list->message, sender, "event list"))
        return;
    for (const Event_target* t = list->targets; t; t = t->next) {
        if (t->name->value.tag != CELL_OBJECT)
            continue;
        const Object_id target = cell_object_id(t->name->value);
        // A list with nargs 2 and arg 5, fired by object 40, sends its message with 40 and 5; with
        // nargs 1 only the 40 goes along.
        if (list->nargs == 0)
            send_msg0(target, list->message);
        else if (list->nargs == 1 || list->nargs < 0)
            send_msg1(target, list->message, sender);
        else
            send_msg2(target, list->message, sender, list->arg);
    }
}

void fire_object_event(Object_id sender, std::int32_t which, Event_list lists[3])
{
    if (lists && which >= 0 && which < 3)
        fire_event_list(sender, &lists[which]);
}

// Here 0 is entry, 1 is inside and 2 is exit, the order in which read_volume_events fills the
// lists.
void fire_volume_event(Object_id sender, std::int32_t which, Event_list lists[3])
{
    fire_object_event(sender, which, lists);
}

void save_event_list(const Event_list* list, sfile* f)
{
    if (!list || !f || !f->stream)
        return;
    // "!" holds the place of a missing message, because the line is read back word by word and an
    // empty word would shift the fields after it.
    std::fprintf(f->stream, "%s %d %d ( ", list->message ? list->message->name : "!", list->nargs, list->arg);
    // Last first: loading inserts each name at the head, so the loaded list
    // fires in the same order as the saved one and saves to the same line.
    std::vector<const Event_target*> order;
    for (const Event_target* t = list->targets; t; t = t->next)
        order.push_back(t);
    // Targets read as door1, door2 are linked door2, door1; walking backwards writes "( door1
    // door2 )" again.
    for (auto t = order.rbegin(); t != order.rend(); ++t)
        std::fprintf(f->stream, "%s ", (*t)->name->name);
    std::fprintf(f->stream, ")\n");
}

namespace {

// One word of at most 99 characters; the rest of a longer word is passed over.
bool read_word(std::FILE* in, char (&word)[EVENT_NAME_SIZE])
{
    if (std::fscanf(in, "%99s", word) != 1)
        return false;
    int c;
    while ((c = std::fgetc(in)) != EOF && !std::isspace(c)) {
    }
    // The character that ended the word goes back, so the next read starts just where a plain "%s"
    // would have left it.
    if (c != EOF)
        std::ungetc(c, in);
    return true;
}

}  // namespace

void load_event_list(Event_list* list, sfile* f)
{
    if (!list || !f || !f->stream)
        return;
    char name[EVENT_NAME_SIZE];
    int nargs = 0, arg = 0;
    if (!read_word(f->stream, name) || std::fscanf(f->stream, "%d %d ( ", &nargs, &arg) != 2)
        return;
    list->nargs = nargs;
    list->arg = arg;
    list->message = name[0] == '!' ? nullptr : getsym(name);
    for (;;) {
        std::strcpy(name, ")");
        // The end of the file closes the list as well as ")" does, and the targets read so far are
        // kept.
        if (!read_word(f->stream, name) || name[0] == ')')
            break;
        insert_target(list, name);
    }
}

void free_event_targets(Event_list* list)
{
    if (!list)
        return;
    for (Event_target* t = list->targets; t;) {
        Event_target* next = t->next;
        delete t;
        t = next;
    }
    // With the head cleared, a second call does nothing and the list can be filled anew.
    list->targets = nullptr;
}

// Null unless the object's class is Reporter or descends from it, since only such an instance has
// the three lists.
sReporter* reporter_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !reporter_class || !is_ancestor(cls, reporter_class))
        return nullptr;
    return instance_of<sReporter>(id);
}

sClass* define_reporter_class()
{
    // Reporter adds no class fields, so the class record keeps Realobj's size and only the
    // instance grows. realobj_class is the parent and must be set before this runs.
    sClass* c = new_class(sizeof(sRealobj_class), "Reporter", sizeof(sReporter), realobj_class);
    add_methods(c, {
                       pointer_method("fd_read", reporter_fd_read),
                       method("create", reporter_create),
                       method("destroy", reporter_destroy),
                       method("kill", reporter_kill),
                       method("activate", reporter_activate),
                       method("deactivate", reporter_deactivate),
                       pointer_method("save_state", reporter_save_state),
                       pointer_method("load_state", reporter_load_state),
                   });
    reporter_class = c;
    return c;
}
