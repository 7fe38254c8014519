// The engine classes Base and World, the world list and its passes (see base.h).

#include "World/base.h"

#include "Graph/gview.h"
#include "World/mobile.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape_hooks.h"
#include "World/worldfile.h"
#include "core/fileio.h"
#include "core/pool.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

// Null until define_base_class runs. The World save and load methods send to this class directly,
// so that Base's part of the state is written and read first.
sClass* base_class = nullptr;
sClass* world_class = nullptr;
Engine_selectors engine_sel{};

namespace {

sList_node* world_list = nullptr;
sList_node* kills = nullptr;
sList_node* detaches = nullptr;
sList_node* update_cursor = nullptr;  // the next node of the update walk

// The walks of `detach` in progress, innermost first: a handler of `detaching`
// may detach again, and every detach moves each walk past the node it unlinks.
struct Detach_walk {
    // May equal the list head, which means the walk has nothing left to visit.
    sList_node* next;
    Detach_walk* outer;
};
// The chain runs through scope objects on the call stack, so walks must end in the reverse order
// of their start. The scope's destructor sees to that on every way out.
Detach_walk* detach_walks = nullptr;

struct Detach_walk_scope {
    Detach_walk walk;
    explicit Detach_walk_scope(sList_node* first) : walk{first, detach_walks} { detach_walks = &walk; }
    ~Detach_walk_scope() { detach_walks = walk.outer; }
};

// Unlinks an object's node from the world list, moving every walk in progress
// past it first.
void unlink_from_world(Object_id id)
{
    auto data = static_cast<std::uintptr_t>(id);
    sList_node* n = world_list->next;
    // The list is circular and its head holds no object, so coming back to the head means the id
    // is not in the world. A nested detach of the same object can cause that, and the call then
    // does nothing.
    while (n != world_list && n->data != data)
        n = n->next;
    if (n == world_list)
        return;
    // The cursors must move while n->next can still be read. If n is the last node they land on
    // the list head, which ends their walks.
    if (update_cursor == n)
        update_cursor = n->next;
    for (Detach_walk* w = detach_walks; w; w = w->outer)
        if (w->next == n)
            w->next = n->next;
    list_unlink(n);
}
Object_id viewer_id = 0;

// A fixed table rather than a generator: after reset_rand_percent the same calls give the same
// numbers again, and each sequence repeats after 67 calls.
constexpr std::array<std::int32_t, 67> percentages = {
    0,  43, 20, 45, 7,  34, 32, 40, 24, 17, 25, 55, 11, 19, 43, 52, 66, 53, 31, 36, 41, 96, 47,
    47, 65, 22, 29, 47, 49, 11, 1,  52, 2,  40, 16, 37, 34, 26, 12, 43, 88, 20, 65, 55, 26, 47,
    8,  40, 36, 46, 60, 26, 55, 41, 1,  25, 7,  37, 24, 10, 53, 4,  5,  13, 60, 36, 32,
};
// The two functions step separate cursors, so calls to one do not shift the sequence of the other.
std::size_t percent_cursor = 0;
std::size_t percent_of_cursor = 0;

// Goes by instance size, not by ancestry: a class too small to hold an sBase gives null, so
// callers must test the result before touching a field.
sBase* base_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sBase)))
        return nullptr;
    return instance_of<sBase>(id);
}

// The World instance of an id; null for objects whose class holds less.
sWorld* world_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sWorld)))
        return nullptr;
    return instance_of<sWorld>(id);
}

// Gives null for a missing sfile and also for one without an open stream, so the state methods
// need just one test before they use f->stream.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// --- Base ---

Msg base_create(Object_id id)
{
    sObject_handle* h = object_handle(id);
    if (!h || !h->cls)
        return 0;
    // The block is zeroed, so a new object starts with no status flags, no name and no shape. A
    // World's matrix pointer is also null until reset or load_state aims it at its own
    // orientation.
    h->instance = block_calloc(static_cast<std::size_t>(h->cls->instance_size));
    return h->instance != nullptr;
}

Msg base_destroy(Object_id id)
{
    sObject_handle* h = object_handle(id);
    if (!h || !h->instance)
        return 0;
    // The size must be the one base_create allocated with, so the class's instance_size must not
    // change while instances live. Clearing the pointer makes a second destroy answer 0 instead of
    // freeing twice.
    block_free(h->instance, static_cast<std::size_t>(h->cls ? h->cls->instance_size : 0));
    h->instance = nullptr;
    return 1;
}

// Only cuts the id's entry loose from its handle. The instance is released by destroy, which needs
// the handle and so has to come first.
Msg base_remove(Object_id id)
{
    if (sObject_entry* e = object_entry(id))
        e->handle = nullptr;
    return 1;
}

// The caller gives the buffer's size: the name is cut to fit, terminated.
Msg base_print_name(Object_id id, Msg buffer, Msg size)
{
    sBase* b = base_of(id);
    char* out = from_msg<char>(buffer);
    // The size is tested before the cast, since a negative one would turn into a huge unsigned
    // length. With size 4 the name "Tank1" comes out as "Tan" plus the terminator.
    if (!b || !out || size <= 0 || !b->name || !b->name->name)
        return 0;
    std::snprintf(out, static_cast<std::size_t>(size), "%s", b->name->name);
    return id;
}

// --- World ---

Msg world_reset(Object_id id)
{
    sWorld* w = world_of(id);
    if (!w)
        return 0;
    w->orientation = identity_matrix;
    // The pointer aims into the instance itself. Code that uses w->matrix therefore follows later
    // changes to orientation without a copy.
    w->matrix = &w->orientation;
    return 1;
}

Msg world_attach(Object_id id)
{
    sWorld* w = world_of(id);
    // The flag is what keeps an object from being listed twice, as the push itself does not look
    // for duplicates.
    if (!w || (w->status & BASE_ATTACHED) || !world_list)
        return 0;
    list_push_tail(static_cast<std::uintptr_t>(id), world_list);
    w->status |= BASE_ATTACHED;
    return 1;
}

// Tells every object in the world, the leaving one included, through `detaching` before the node
// is unlinked. The handlers thus still find the leaving object in the list with its flag set.
Msg world_detach(Object_id id)
{
    sWorld* w = world_of(id);
    if (!w || !(w->status & BASE_ATTACHED) || !world_list)
        return 0;
    sList_node* list = world_list;
    {
        Detach_walk_scope scope(list->next);
        Detach_walk& walk = scope.walk;
        while (walk.next != list) {
            sList_node* n = walk.next;
            walk.next = n->next;  // a detach by the handler moves it on
            send_msg1(static_cast<Object_id>(n->data), engine_sel.detaching, id);
        }
    }
    // Runs after the scope has closed, so this call's own walk is off the chain and only outer
    // walks and the update cursor need moving.
    unlink_from_world(id);
    // The queued mark goes too, so that an object attached again later can be queued afresh.
    w->status &= ~(BASE_ATTACHED | BASE_QUEUED);
    return 1;
}

Msg world_detaching(Object_id, Msg other)
{
    return other;
}

Msg world_hit(Object_id id, Msg attacker, Msg damage)
{
    // Damage an object does to itself counts as 0. Strength is not touched here; the result is
    // only the amount that applies.
    return attacker == id ? 0 : damage;
}

// Only queues the object: it stays in the world and keeps its instance until world_flush_queues
// runs. `video_kill` is bound to this method as well.
Msg world_kill(Object_id id)
{
    queue_kill_object(id);
    return id;
}

Msg world_fd_read(Object_id id, Msg)
{
    send_msg0(id, engine_sel.attach);
    return id;
}

Msg world_fd_write(Object_id, Msg block)
{
    return block;
}

// `ok` goes in and out: a false value on entry reads nothing, and the first failure stops the loop
// with the remaining values untouched. The format skips white space, newlines included, so one
// call can cover numbers spread over several lines.
void read_int_line(sfile* f, std::int32_t* v, int n, int& ok)
{
    for (int i = 0; i < n && ok; ++i)
        ok = std::fscanf(f->stream, "%" SCNd32, &v[i]) == 1;
}

void forget_view_element(sWorld* w)
{
    // The pointer is cleared along with the removal, so a second call does nothing and no later
    // draw passes on a removed element.
    if (w && w->render_node) {
        remove_element(w->render_node);
        w->render_node = nullptr;
    }
}

}  // namespace

Msg base_save_state(Object_id id, Msg file)
{
    sBase* b = base_of(id);
    sfile* f = file_arg(file);
    sClass* cls = object_class(id);
    if (!b || !f || !cls)
        return 0;
    const char* name = b->name && b->name != nil && b->name->name ? b->name->name : "nil";
    // The class name leads the record, but base_load_state begins with the object's name. Whoever
    // loads must already have taken the class word, which it needs to create the object anyway.
    int ok = std::fprintf(f->stream, "%s %s\n%" PRId32 " %" PRId32 " %" PRId32 "\n%" PRId32 "\n", cls->name, name,
                          b->pos.x, b->pos.y, b->pos.z, b->status) > 0;
    return ok;
}

Msg base_load_state(Object_id id, Msg file)
{
    sBase* b = base_of(id);
    sfile* f = file_arg(file);
    if (!b || !f)
        return 0;
    char word[OBJECT_NAME_MAX];
    // The width in the format is a literal: OBJECT_NAME_MAX must stay at 256 or more to hold 255
    // characters and the terminator.
    if (std::fscanf(f->stream, "%255s", word) != 1)
        return 0;
    b->name = getsym(word);
    // Points the symbol back at the object so it can be reached by name. `nil` stands for "no
    // name" and is shared, so its value is left alone.
    if (b->name != nil)
        b->name->value = make_object_cell(id);
    int ok = 1;
    std::int32_t v[4] = {};
    read_int_line(f, v, 4, ok);
    if (!ok)
        return 0;
    b->pos = {v[0], v[1], v[2]};
    b->status = v[3];
    return 1;
}

Msg world_save_state(Object_id id, Msg file)
{
    sWorld* w = world_of(id);
    sfile* f = file_arg(file);
    // Base's lines come first in the record, and world_load_state reads them in the same order. A
    // change to either format must be made on both sides.
    if (!w || !f || !send_msg_to_class1(base_class, id, engine_sel.save_state, file))
        return 0;
    // Saves the matrix in use, which need not be the object's own. Loading puts the values into
    // orientation and aims the pointer there.
    const GMatrix& m = w->matrix ? *w->matrix : w->orientation;
    int ok = std::fprintf(f->stream,
                          "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                          " %" PRId32 " %" PRId32 "\n%" PRId32 "\n%" PRId32 "\n%" PRId32 "\n",
                          m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5], m.m[6], m.m[7], m.m[8], w->radius,
                          w->centre_height, w->strength) > 0;
    // An object without a shape writes an empty quoted string, which the loader turns back into a
    // null shape.
    return ok && write_quoted_string(w->shape ? world_shape_name(w->shape) : "", f);
}

Msg world_load_state(Object_id id, Msg file)
{
    sWorld* w = world_of(id);
    sfile* f = file_arg(file);
    if (!w || !f || !send_msg_to_class1(base_class, id, engine_sel.load_state, file))
        return 0;
    // The status just read is the one from the time of saving. Left in place, an old attached flag
    // would make the attach below refuse, and an old queued flag would block later detach
    // requests.
    w->status &= ~(BASE_ATTACHED | BASE_QUEUED);
    w->matrix = &w->orientation;
    int ok = 1;
    std::int32_t v[12] = {};
    // Twelve numbers over four lines: v[0] to v[8] are the matrix, then come radius, centre height
    // and strength.
    read_int_line(f, v, 12, ok);
    if (!ok)
        return 0;
    std::memcpy(w->orientation.m, v, sizeof w->orientation.m);
    w->radius = v[9];
    w->centre_height = v[10];
    w->strength = v[11];
    char shape[33];
    if (read_quoted_string(shape, 32, f) < 0)
        return 0;
    w->shape = shape[0] ? world_shape_find(shape) : nullptr;
    // The half-extent is not saved: it comes from the shape, the other sizes from the file.
    std::int32_t radius = w->radius, centre = w->centre_height;
    size_from_shape(id);
    w->radius = radius;
    w->centre_height = centre;
    // Comes last, so the object joins the world only once its position, matrix, shape and sizes
    // are in place.
    send_msg0(id, engine_sel.attach);
    return 1;
}

Msg world_draw_method(Object_id id)
{
    sWorld* w = world_of(id);
    if (!w || !w->shape || !world_shape_ops.pick_level)
        return 0;
    // The element from the previous draw is handed in and replaced by the answer, which may be
    // null when there is nothing to show.
    w->render_node = world_shape_ops.pick_level(w->shape, w->pos, w->matrix, w->render_node);
    if (w->render_node) {
        w->render_node->user = id;
        // Only the low 16 bits come from the object; the high half stays as the element had it.
        // Flags 0x00120003 with render_flags 5 give 0x00120005.
        w->render_node->flags = (w->render_node->flags & 0xFFFF0000u) | (static_cast<std::uint32_t>(w->render_flags) & 0xFFFFu);
    }
    return 0;
}

// Must run before define_world_class, which passes base_class as the parent.
sClass* define_base_class()
{
    engine_sel.class_init = getsym("class_init");
    engine_sel.class_reset = getsym("class_reset");
    engine_sel.reset = getsym("reset");
    engine_sel.create = getsym("create");
    engine_sel.destroy = getsym("destroy");
    engine_sel.remove = getsym("remove");
    engine_sel.save_state = getsym("save_state");
    engine_sel.load_state = getsym("load_state");
    engine_sel.pre_load = getsym("pre_load");
    engine_sel.post_load = getsym("post_load");
    engine_sel.video_record = getsym("video_record");
    engine_sel.video_replay = getsym("video_replay");
    engine_sel.video_silent = getsym("video_silent");
    engine_sel.video_kill = getsym("video_kill");
    engine_sel.default_method_1 = getsym("default_method_1");
    // These symbols are looked up without being kept, as nothing in engine_sel refers to them.
    for (const char* d : {"default_method_2", "default_method_3", "default_method_4", "default_method_5"})
        getsym(d);
    sClass* c = new_class(sizeof(sClass), "Base", sizeof(sBase), nullptr);
    // The number counts the object itself: `create` takes only the id and has 1, `print_name` adds
    // buffer and size and has 3. Methods whose arguments are unpacked with from_msg are marked as
    // taking pointers.
    add_method(c, "create", 1, base_create);
    add_method(c, "destroy", 1, base_destroy);
    add_method(c, "remove", 1, base_remove);
    add_method(c, "save_state", 2, base_save_state, Arg_kinds::pointers);
    add_method(c, "load_state", 2, base_load_state, Arg_kinds::pointers);
    add_method(c, "print_name", 3, base_print_name, Arg_kinds::pointers);
    base_class = c;
    return c;
}

// `save_state` and `load_state` replace Base's versions and call them explicitly, while `create`,
// `destroy`, `remove` and `print_name` are left to Base.
sClass* define_world_class()
{
    sClass* c = new_class(sizeof(sClass), "World", sizeof(sWorld), base_class);
    add_method(c, "reset", 1, world_reset);
    add_method(c, "attach", 1, world_attach);
    add_method(c, "detach", 1, world_detach);
    add_method(c, "detaching", 2, world_detaching);
    add_method(c, "draw", 1, world_draw_method);
    add_method(c, "hit", 3, world_hit);
    add_method(c, "kill", 1, world_kill);
    add_method(c, "save_state", 2, world_save_state, Arg_kinds::pointers);
    add_method(c, "load_state", 2, world_load_state, Arg_kinds::pointers);
    add_method(c, "file_read", 2, world_file_read, Arg_kinds::pointers);
    add_method(c, "fd_read", 2, world_fd_read, Arg_kinds::pointers);
    add_method(c, "file_write", 2, world_file_write, Arg_kinds::pointers);
    add_method(c, "fd_write", 2, world_fd_write, Arg_kinds::pointers);
    add_method(c, "video_kill", 1, world_kill);
    world_class = c;
    return c;
}

// Can be called again: the old lists are freed and replaced by empty ones. That frees list nodes
// only, not the objects they name, so objects should be killed beforehand.
void object_system_init()
{
    define_base_class();
    define_world_class();
    define_mobile_class();
    for (sList_node** l : {&world_list, &kills, &detaches}) {
        if (*l)
            list_free(*l);
        *l = list_new();
    }
    // The cursor could still point into the list just freed.
    update_cursor = nullptr;
    viewer_id = 0;
    reset_rand_percent();
    engine_sel.update = getsym("update");
    engine_sel.draw = getsym("draw");
    engine_sel.detaching = getsym("detaching");
    engine_sel.detach = getsym("detach");
    engine_sel.attach = getsym("attach");
    engine_sel.draw_2d = getsym("draw_2d");
    engine_sel.display = getsym("display");
    engine_sel.check_collide = getsym("check_collide");
    engine_sel.hit = getsym("hit");
    engine_sel.collide = getsym("collide");
    engine_sel.kill = getsym("kill");
    engine_sel.viewer = getsym("viewer");
    engine_sel.P = getsym("P");
    engine_sel.fd_read = getsym("fd_read");
    engine_sel.fd_write = getsym("fd_write");
    engine_sel.file_read = getsym("file_read");
    engine_sel.file_write = getsym("file_write");
    engine_sel.unknown = getsym("unknown");
    engine_sel.print_name = getsym("print_name");
}

sList_node* active_world_list()
{
    return world_list;
}

// Hands back the previous list so the caller can restore it; the old list is neither cleared nor
// freed. Not to be called from an update handler, because world_update takes its next node from
// the cursor cleared here.
sList_node* use_world_list(sList_node* list)
{
    sList_node* old = world_list;
    world_list = list;
    update_cursor = nullptr;
    return old;
}

sList_node* kill_queue()
{
    return kills;
}

sList_node* detach_queue()
{
    return detaches;
}

void world_draw()
{
    if (!world_list)
        return;
    // Goes from tail to head, so the object attached last draws first. The previous node is
    // fetched before the message, which lets the drawn object itself leave the list.
    for (sList_node* n = world_list->prev; n != world_list;) {
        sList_node* prev = n->prev;
        send_msg0(static_cast<Object_id>(n->data), engine_sel.draw);
        n = prev;
    }
}

void world_update(std::int32_t frame_time)
{
    if (!world_list)
        return;
    for (sList_node* n = world_list->next; n != world_list; n = update_cursor) {
        // An object attached during the pass joins at the tail and is still reached in this pass,
        // unless the node being handled was the last one.
        update_cursor = n->next;  // a detach during the handling moves it on
        if (replay_playing)
            continue;
        auto id = static_cast<Object_id>(n->data);
        if (sWorld* w = world_of(id)) {
            // Counts down to the next update. A delay of 30 with a frame time of 12 goes to 18,
            // then 6, then -6, which is set to 0 and sends the update. Unless something sets a new
            // delay, the object is then updated on every pass.
            w->update_delay -= frame_time;
            if (w->update_delay <= 0) {
                w->update_delay = 0;
                send_msg0(id, engine_sel.update);
            }
        }
        // Sent on every pass whatever the delay, right after the object's own update and before
        // later objects have moved.
        if (responds_to(id, engine_sel.check_collide))
            send_msg0(id, engine_sel.check_collide);
    }
    update_cursor = nullptr;
}

void world_flush_queues()
{
    // Detaches go before kills. Each queue is drained until empty, so requests that handlers add
    // to the queue being worked on are served too; a detach queued during the kills waits for the
    // next flush.
    for (sList_node* queue : {detaches, kills}) {
        if (!queue)
            continue;
        while (queue->next != queue) {
            auto id = static_cast<Object_id>(list_pop_head(queue));
            // `detach` clears the mark only for an attached object: a request
            // for one already out of the world must not block later kills.
            if (sBase* b = queue == detaches ? base_of(id) : nullptr)
                b->status &= ~BASE_QUEUED;
            // Has to happen while the instance still exists, since render_node is read from it.
            forget_view_element(world_of(id));
            send_msg0(id, engine_sel.detach);
            // Objects from the detach queue live on and may be attached again.
            if (queue == kills)
                destroy_object(id);
        }
    }
}

void world_kill_all()
{
    if (!world_list)
        return;
    // Queueing leaves the world list as it is, so a plain walk will do here. Objects already
    // waiting to detach are moved over to the kills.
    for (sList_node* n = world_list->next; n != world_list; n = n->next)
        queue_kill_object(static_cast<Object_id>(n->data));
    world_flush_queues();
    // Drops the nodes of ids that could not be queued, such as those whose class holds no sBase.
    list_clear(world_list);
    list_clear(kills);
    list_clear(detaches);
}

// Answers 1 whatever the attach method itself replied.
int attach_object(Object_id id)
{
    send_msg0(id, engine_sel.attach);
    return 1;
}

void queue_kill_object(Object_id id)
{
    sBase* b = base_of(id);
    if (!b || !kills)
        return;
    auto data = static_cast<std::uintptr_t>(id);
    // The mark means "in one of the two queues". An unmarked object is added, one waiting to
    // detach is moved, and one already waiting to die is left alone.
    if (!(b->status & BASE_QUEUED)) {
        b->status |= BASE_QUEUED;
        list_add_unique(data, kills);
    } else if (detaches && list_contains(data, detaches)) {
        // Waiting to leave the world: it now dies at the flush instead.
        list_remove(data, detaches);
        list_add_unique(data, kills);
    }
}

void queue_detach_object(Object_id id)
{
    sBase* b = base_of(id);
    // Any queued object is passed over, so a pending kill is never weakened to a mere detach.
    if (!b || !detaches || (b->status & BASE_QUEUED))
        return;
    b->status |= BASE_QUEUED;
    list_add_unique(static_cast<std::uintptr_t>(id), detaches);
}

// Skips the queues. The id is taken out of both first, or a later flush would work on a destroyed
// object; the view element and the detach follow while the instance is still there.
void world_destroy_now(Object_id id)
{
    auto data = static_cast<std::uintptr_t>(id);
    if (kills)
        list_remove(data, kills);
    if (detaches)
        list_remove(data, detaches);
    forget_view_element(world_of(id));
    send_msg0(id, engine_sel.detach);
    destroy_object(id);
}

// Only forgets the pointers: unlike forget_view_element it does not remove the elements, which
// remain the caller's concern. The next draw then passes pick_level a null element.
void clear_world_draw_nodes()
{
    if (!world_list)
        return;
    for (sList_node* n = world_list->next; n != world_list; n = n->next)
        if (sWorld* w = world_of(static_cast<Object_id>(n->data)))
            w->render_node = nullptr;
}

void set_viewer_object(Object_id id)
{
    viewer_id = id;
}

Object_id viewer_object()
{
    return viewer_id;
}

void size_from_shape(Object_id id)
{
    sWorld* w = world_of(id);
    if (!w)
        return;
    const sShape_mesh* mesh =
        w->shape && world_shape_ops.last_level ? world_shape_ops.last_level(w->shape) : nullptr;
    // Without a shape or mesh all three sizes become 0, so no stale values survive a change of
    // shape.
    if (!mesh) {
        w->radius = w->centre_height = w->half_extent = 0;
        return;
    }
    // Mesh sizes are stored scaled down by a power of two: a radius of 300 with shift 2 becomes
    // 1200. The clamp keeps the shift count within what the language defines.
    auto shifted = [&](std::int64_t v) {
        return static_cast<std::int32_t>(v * (std::int64_t{1} << std::clamp(mesh->shift, 0, 31)));
    };
    w->radius = shifted(mesh->radius);
    // The average is taken before scaling: a box from -100 to 300 in y has its middle at 100, or
    // 400 with shift 2.
    w->centre_height = shifted((static_cast<std::int64_t>(mesh->box_min.y) + mesh->box_max.y) / 2);
    // The farthest reach from the shape's origin along x or z, with height left out. For x from
    // -40 to 60 and z from -90 to 20 it is 90.
    std::int64_t extent = std::max({static_cast<std::int64_t>(mesh->box_max.x), -static_cast<std::int64_t>(mesh->box_min.x),
                                    static_cast<std::int64_t>(mesh->box_max.z), -static_cast<std::int64_t>(mesh->box_min.z)});
    w->half_extent = shifted(extent);
}

std::int32_t object_distance(Object_id a, Object_id b, GVector* out)
{
    sBase* pa = base_of(a);
    sBase* pb = base_of(b);
    // If either object is missing the difference stays zero, so the result looks the same as for
    // two objects at one spot.
    GVector d{};
    if (pa && pb)
        point_distance(pa->pos, pb->pos, d);
    if (out)
        *out = d;
    return approx_length(d);
}

Object_id nearest_object_on_ray(Object_id source, Object_id exclude, const GMatrix* direction, sList_node* list,
                                std::int32_t range, std::int32_t max_offset, std::int32_t* out_offset,
                                GVector* out_point)
{
    constexpr std::int32_t far_away = 0x7FFFFFFF;
    // Written before the checks, so the caller gets a defined offset even when the search cannot
    // start.
    if (out_offset)
        *out_offset = far_away;
    sBase* src = base_of(source);
    if (!src || !direction || !list || !list_is_head(list))
        return 0;
    // The matrix's z axis scaled from 4096 to 1024.
    std::int64_t dir[3] = {direction->m[6] / 4, direction->m[7] / 4, direction->m[8] / 4};
    Object_id best = 0;
    std::int32_t best_offset = far_away;
    GVector best_point{};
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto id = static_cast<Object_id>(n->data);
        if (id == source || id == exclude)
            continue;
        sWorld* w = world_of(id);
        if (!w)
            continue;
        GVector d;
        if (point_distance(src->pos, w->pos, d) > range)
            continue;
        // Projects the object's position onto the line. With dir (0, 0, 1024) and an object 2000
        // along z and 300 to the side, t is 2000, the closest point lies 2000 along z and the
        // offset is 300. The products are 64-bit because dir is.
        std::int64_t t = (d.x * dir[0] + d.y * dir[1] + d.z * dir[2]) / 1024;
        GVector closest{narrow32(src->pos.x + dir[0] * t / 1024), narrow32(src->pos.y + dir[1] * t / 1024),
                        narrow32(src->pos.z + dir[2] * t / 1024)};
        GVector off;
        std::int32_t offset = point_distance(w->pos, closest, off);
        // Measures to the object's sphere, not its centre: an offset of 300 with radius 120 counts
        // as 180, and a line through the sphere counts as 0.
        offset -= w->radius;
        if (offset < 0)
            offset = 0;
        // Both tests are strict: a max_offset of 0 finds nothing, and of two equal offsets the
        // object earlier in the list wins.
        if (offset < max_offset && offset < best_offset) {
            best = id;
            best_offset = offset;
            best_point = closest;
        }
    }
    if (out_offset)
        *out_offset = best_offset;
    // Left untouched when nothing was found, so callers must check the returned id first.
    if (out_point && best)
        *out_point = best_point;
    return best;
}

std::int32_t rand_percent()
{
    // Steps before reading, so the first call after a reset gives entry 1, which is 43, and entry
    // 0 comes up on the 67th call.
    percent_cursor = (percent_cursor + 1) % percentages.size();
    return percentages[percent_cursor];
}

std::int32_t rand_percent_of(std::int32_t v)
{
    percent_of_cursor = (percent_of_cursor + 1) % percentages.size();
    // The first call after a reset takes 43 percent, so 200 gives 86. The product is formed in 64
    // bits to avoid overflow, and the division cuts toward zero.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(v) * percentages[percent_of_cursor] / 100);
}

// Restarts both sequences together, which a run needs if it is to draw the same numbers again.
void reset_rand_percent()
{
    percent_cursor = percent_of_cursor = 0;
}
