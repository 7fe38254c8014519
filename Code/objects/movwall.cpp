// Moving walls (see movwall.h).

#include "Code/objects/movwall.h"
#include "Code/objects/slots.h"

#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/wall.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

// Moves pieces of scenery along a path that comes from the world file or a state file. Each update
// turns the wall, adds one frame's travel to its position and counts the time spent on the current
// segment; when that is used up, end_segment picks the next point, velocity and cycle state.
// Segment i starts at point i, and its time and turning rates are stored under i even when it is
// travelled backwards. Path time runs in eighths of a hundredth, while velocities and rates are
// per hundredth, hence the factors of 8 and the shifts by 3.
sClass* movwall_class = nullptr;
sClass* movwalld_class = nullptr;

namespace {

constexpr std::int32_t SHAPE_IN_LEVEL_FOLDER = 0x200000;

// Messages this code sends itself; define_movwall_classes fills them in, which must happen before
// a mine goes off or a MovWallD is hit.
struct Selectors {
    sSymbol *kill, *hit;
} sel{};

const char* shape_name_of(const sMovWall* w)
{
    return w->shape ? world_shape_name(w->shape) : "nil";
}

// The % operator keeps the sign of its left side, so n is added before the second one: wrap(-1, 4)
// is (-1 + 4) % 4 = 3. n must be above 0.
std::int32_t wrap(std::int32_t i, std::int32_t n)
{
    return ((i % n) + n) % n;
}

// The rotation lives in the separate matrix if the wall has one, else in its own orientation.
// Turning, resetting and drawing all go through here so that they work on the same one.
GMatrix* matrix_of(sMovWall* w)
{
    return w->matrix ? w->matrix : &w->orientation;
}

// The wall owns these three arrays. Nulling the pointers and the count makes a second call
// harmless.
void free_path(sMovWall* w)
{
    delete[] w->points;
    delete[] w->rots;
    delete[] w->step_times;
    w->points = w->rots = nullptr;
    w->step_times = nullptr;
    w->point_count = 0;
}

// Drops the old path first, so on entry the pointers must be null or own their arrays. Both
// callers pass an n of 1 or more. The rates start at zero, so a path without :rots does not turn
// the wall.
void alloc_path(sMovWall* w, std::int32_t n)
{
    free_path(w);
    w->point_count = n;
    w->points = new GVector[n]{};
    w->rots = new GVector[n]{};
    w->step_times = new std::int32_t[n]{};
}

// The velocity of the segment from a to b taking `time` hundredths.
GVector segment_velocity(const GVector& a, const GVector& b, std::int32_t time)
{
    // The division drops the fraction: 1000 units in 300 hundredths gives 3 per hundredth, which
    // covers only 900. The shortfall does not build up, because end_segment starts again from the
    // exact point. The differences are taken in 64 bits since two 32-bit coordinates can lie
    // further apart than 32 bits hold.
    const std::int64_t t = std::max(time, 1);
    return {narrow32((std::int64_t{b.x} - a.x) / t), narrow32((std::int64_t{b.y} - a.y) / t),
            narrow32((std::int64_t{b.z} - a.z) / t)};
}

// a + (time x velocity >> 3) on each axis.
GVector along(const GVector& a, const GVector& v, std::int32_t time)
{
    // Velocity 3 over a frame step of 10 gives 30 >> 3 = 3 units. The shift rounds down, so
    // velocity -3 gives -4.
    return {narrow32(a.x + ((std::int64_t{time} * v.x) >> 3)), narrow32(a.y + ((std::int64_t{time} * v.y) >> 3)),
            narrow32(a.z + ((std::int64_t{time} * v.z) >> 3))};
}

void follow(sMovWall* w)
{
    if (w->render_node)
        move_element(w->render_node, w->pos, matrix_of(w));
}

// Turns about x, then y, then z, with the angles negated when going back. Keeping the low 16 bits
// wraps the angle, so -1 becomes 65535.
void turn(GMatrix* m, const GVector& rates, std::int64_t time, bool back)
{
    void (*const rotate[3])(GMatrix*, GAngle) = {matrix_rotate_x, matrix_rotate_y, matrix_rotate_z};
    const std::int32_t r[3] = {rates.x, rates.y, rates.z};
    for (int i = 0; i < 3; ++i)
        if (r[i]) {
            const std::int64_t a = std::int64_t{r[i]} * time;
            rotate[i](m, static_cast<GAngle>(((back ? -a : a) >> 3) & 0xFFFF));
        }
}

// The ":path" values: the words up to the block's ")".
std::vector<std::string> path_words(sParam_block* block)
{
    std::vector<std::string> words;
    if (!param_find_key(block, ":path"))
        return words;
    char word[PARAM_TOKEN_MAX + 1];
    for (;;) {
        word[0] = '\0';
        const int more = param_next_token(block, word, sizeof word);
        if (!word[0] || std::strcmp(word, ")") == 0)
            break;
        words.emplace_back(word);
        // The final word can arrive together with a result of 0, so it is stored before the loop
        // ends.
        if (!more)
            break;
    }
    return words;
}

// One file unit is 1024 world units, so 1.5 becomes 1536. The clamp comes before the cast because
// converting a float beyond the integer's range is undefined.
std::int32_t file_to_world(float v)
{
    return static_cast<std::int32_t>(std::clamp(v * 1024.0f, -2.0e9f, 2.0e9f));
}

// Points in the file are offsets from the wall's own position, so pos must be set before this
// runs. Eight words make two points.
void read_path(Object_id id, sMovWall* w, sParam_block* block)
{
    const std::vector<std::string> words = path_words(block);
    const auto count = static_cast<std::int32_t>(words.size());
    bool keys = false;
    for (const std::string& s : words)
        keys = keys || s[0] == ':';
    // path_words does not stop at a key, so one that follows :path turns up among the words. A
    // missing :path gives a count of 0 and ends here too; past this test there is at least one
    // point.
    if (count == 0 || count % 4 != 0 || keys)
        stop("Insufficient path parameters (shape %s)", shape_name_of(w));
    alloc_path(w, count / 4);
    for (std::int32_t i = 0; i < w->point_count; ++i) {
        const char* v = words[i * 4].c_str();
        const float x = std::strtof(v, nullptr), y = std::strtof(words[i * 4 + 1].c_str(), nullptr),
                    z = std::strtof(words[i * 4 + 2].c_str(), nullptr);
        w->points[i] = {narrow32(std::int64_t{file_to_world(x)} + w->pos.x),
                        narrow32(std::int64_t{file_to_world(y)} + w->pos.y),
                        narrow32(std::int64_t{file_to_world(z)} + w->pos.z)};
        w->step_times[i] = static_cast<std::int32_t>(std::strtol(words[i * 4 + 3].c_str(), nullptr, 10));
        // A segment of no time would divide by zero.
        if (w->step_times[i] < 1)
            stop("Moving wall %d (shape %s): path point %d has time %d, below 1", id, shape_name_of(w), i,
                 w->step_times[i]);
    }
}

// Turns degrees per second into angle units per hundredth, at 182 units to the degree: 90 gives
// 163.8, cut to 163. Rates below about 0.55 degrees per second become 0.
std::int32_t rate_of(float degrees_per_second)
{
    return static_cast<std::int32_t>(std::clamp(degrees_per_second * 182.0f * 0.01f, -2.0e9f, 2.0e9f));
}

// The base class reads its part first, since the path is laid out from pos. read_path must then
// run before :rots, which fills arrays it allocates with three rates per point, and before
// :curpoint, which is clamped to the point count.
Msg movwall_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sMovWall* w = movwall_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!w || !block || queued_for_kill(id))
        return id;
    w->on = 1;
    if (param_find_key(block, ":on"))
        param_read_int(block, &w->on);
    read_path(id, w, block);
    const std::int32_t n = w->point_count;
    if (param_find_key(block, ":rots"))
        for (std::int32_t i = 0; i < n; ++i) {
            float r[3] = {};
            for (float& v : r)
                param_read_float(block, &v);
            w->rots[i] = {rate_of(r[0]), rate_of(r[1]), rate_of(r[2])};
        }
    w->cycle_mode = w->cycle_state = 0;
    if (param_find_key(block, ":collideable"))
        w->collvol = collvol_attach(id, w->shape, 1, nullptr, nullptr, COLLVOL_STOPS_MOVERS | COLLVOL_STOPS_SHOTS);
    // The last of the three keys in the block wins.
    std::int32_t at = -1;
    for (const char* key : {":cycles_back", ":once_only", ":step_by_step"})
        if (param_find_key(block, key) && block->pos > at) {
            at = block->pos;
            w->cycle_mode = std::strcmp(key, ":cycles_back") == 0 ? 1 : std::strcmp(key, ":once_only") == 0 ? 2 : 3;
        }
    // A step-by-step wall starts parked and waits for do_step, unless :cycle_state below says
    // otherwise.
    if (w->cycle_mode == 3)
        w->cycle_state = 1;
    w->kill_flags = 0;
    if (param_find_key(block, ":explode"))
        w->kill_flags |= 1;
    if (param_find_key(block, ":shatter"))
        w->kill_flags |= 2;
    if (param_find_key(block, ":mine")) {
        float range = 0;
        param_read_float(block, &range);
        w->mine_range = file_to_world(range);
        param_read_int(block, &w->mine_damage);
        w->kill_flags |= 4;
    }
    if (param_find_key(block, ":curpoint"))
        param_read_int(block, &w->current_point);
    w->current_point = std::clamp(w->current_point, 0, n - 1);
    std::int32_t hundredths = 0;
    // The key is in hundredths: 150 is stored as 1200.
    if (param_find_key(block, ":pathtime") && param_read_int(block, &hundredths))
        w->path_time = narrow32(std::int64_t{hundredths} * 8);
    if (param_find_key(block, ":cycle_state"))
        param_read_int(block, &w->cycle_state);
    // Places a wall that starts part-way along its segment. The modulo lets the last point lead
    // back to the first.
    const std::int32_t c = w->current_point;
    w->velocity = segment_velocity(w->points[c], w->points[(c + 1) % n], w->step_times[c]);
    w->pos = along(w->points[c], w->velocity, w->path_time);
    follow(w);
    // The rotation that end_segment restores at point 0.
    w->base_matrix = *matrix_of(w);
    w->list_flags |= SHAPE_IN_LEVEL_FOLDER;
    set_list_membership(id, w->collvol ? LIST_BODY : LIST_BODY | LIST_TARGET);
    return id;
}

// The wall reached the end of segment s: on to the next point.
void end_segment(sMovWall* w, bool back)
{
    const std::int32_t n = w->point_count;
    // The remainder is less than one frame step, so the wall never enters the new segment by more
    // than one frame's travel.
    w->path_time %= frame_step;
    if (w->cycle_mode == 3)
        w->cycle_state = 1;
    GVector a{}, b{};
    bool now_back = false;
    // With 4 points, arriving at point 3 sets cycle_state to 1 and the wall heads for point 2.
    // Arriving back at point 0 clears it, and the wall heads for point 1.
    if (w->cycle_mode == 1) {
        if (!back) {
            if (++w->current_point >= n - 1) {
                w->current_point = n - 1;
                w->cycle_state = 1;
            }
        } else if (--w->current_point <= 0) {
            w->current_point = 0;
            w->cycle_state = 0;
        }
        now_back = w->cycle_state == 1;
        a = w->points[w->current_point];
        b = w->points[wrap(w->current_point + (now_back ? -1 : 1), n)];
    } else {
        w->current_point = (w->current_point + 1) % n;
        a = w->points[w->current_point];
        b = w->points[(w->current_point + 1) % n];
        // With 4 points, arriving at point 3 gives (3 + 1) % 4 = 0, so the single run is over.
        if (w->cycle_mode == 2 && (w->current_point + 1) % n == 0)
            w->cycle_state = 1;
    }
    // Going back from point 3 to point 2 takes the time stored under 2.
    const std::int32_t t = now_back ? wrap(w->current_point - 1, n) : w->current_point;
    if (w->cycle_mode == 2 && w->cycle_state == 1)
        w->velocity = {0, 0, 0};
    else
        w->velocity = segment_velocity(a, b, w->step_times[t]);
    // A step-by-step wall parks exactly on its point. Other walls carry the leftover time into the
    // new segment, and a finished one has zero velocity, so it too stays on the point.
    w->pos = w->cycle_mode == 3 ? a : along(a, w->velocity, w->path_time);
    follow(w);
    // Turns are rounded every frame and the rates need not add up to a full circle, so the
    // rotation is set afresh at point 0 instead of drifting from lap to lap.
    if (w->current_point == 0) {
        *matrix_of(w) = w->base_matrix;
        turn(matrix_of(w), w->rots[0], w->path_time, false);
    }
}

Msg movwall_update(Object_id id)
{
    sMovWall* w = movwall_of(id);
    if (!w || !structure_env_active(w))
        return id;
    // A mine goes off once: it stays in the frame until the queues are flushed.
    if ((w->kill_flags & 4) && player_id && !(w->status & BASE_QUEUED)) {
        if (const sWorld* craft = world_part_of(player_id)) {
            // The test is a box, not a sphere: with a range of 2048 and a radius of 1024, a craft
            // 3000 away on all three axes sets the mine off.
            const std::int64_t r = std::int64_t{w->mine_range} + w->radius;
            auto near = [r](std::int32_t a, std::int32_t b) {
                const std::int64_t d = std::int64_t{a} - b;
                return d > -r && d < r;
            };
            if (near(w->pos.x, craft->pos.x) && near(w->pos.y, craft->pos.y) && near(w->pos.z, craft->pos.z)) {
                send_msg0(id, sel.kill);
                send_msg2(player_id, sel.hit, id, w->mine_damage);
                return id;
            }
        }
    }
    // This comes after the mine test, so a parked mine still goes off.
    if ((w->cycle_mode == 2 || w->cycle_mode == 3) && w->cycle_state == 1)
        return id;
    const std::int32_t n = w->point_count;
    if (w->on && n > 0) {
        const bool back = w->cycle_mode == 1 && w->cycle_state == 1;
        // Going back from current_point means travelling the segment that starts one point
        // earlier, with its turning reversed.
        const std::int32_t s = back ? wrap(w->current_point - 1, n) : w->current_point;
        turn(matrix_of(w), w->rots[s], frame_step, back);
        // Many small rotations slowly distort the matrix. Each wall is put right once in 256
        // frames, and the id spreads the work over different frames.
        if ((frame_count & 0xff) == (id & 0xff))
            normalise_matrix(matrix_of(w));
        w->pos = along(w->pos, w->velocity, frame_step);
        follow(w);
        w->path_time += frame_step;
        // Widened to 64 bits because a long step time multiplied by 8 can overflow 32.
        if (std::int64_t{w->path_time} >= std::int64_t{w->step_times[s]} * 8)
            end_segment(w, back);
    }
    // Done every 16th frame, again spread by id: id 37 has its turn when the low four bits of
    // frame_count are 5. The network master bit is carried over, and only a wall with a render
    // node and no collision volume is listed as a target.
    if (((static_cast<std::uint32_t>(id) ^ static_cast<std::uint32_t>(frame_count)) & 15) == 0)
        set_list_membership(id, (w->list_flags & LIST_NETMASTER) |
                                    (w->render_node && !w->collvol ? LIST_BODY | LIST_TARGET : LIST_BODY));
    return id;
}

Msg movwall_treat_as_solid(Object_id, Msg)
{
    return 1;
}

Msg movwall_hit(Object_id id, Msg, Msg)
{
    return id;
}

Msg movwalld_hit(Object_id id, Msg, Msg damage)
{
    sMovWall* w = movwall_of(id);
    if (!w)
        return 0;
    // Damage equal to the strength kills: from 50, a hit of 30 leaves 20 and a further 20 is
    // fatal.
    if (damage >= w->strength)
        send_msg0(id, sel.kill);
    else
        w->strength -= static_cast<std::int32_t>(damage);
    return id;
}

Msg movwall_activate(Object_id id)
{
    sMovWall* w = movwall_of(id);
    if (!w)
        return 0;
    // Repeated activations do not pile up past 1, and a single deactivate stops the wall.
    if (w->on < 1)
        ++w->on;
    return id;
}

Msg movwall_deactivate(Object_id id)
{
    sMovWall* w = movwall_of(id);
    if (!w)
        return 0;
    // Position and path_time are kept, so activate resumes in the middle of the segment.
    w->on = 0;
    return id;
}

Msg movwall_do_step(Object_id id, Msg, Msg point)
{
    sMovWall* w = movwall_of(id);
    if (!w)
        return 0;
    // The number must name the point where the wall is parked, not its destination: a wall at
    // point 2 leaves for point 3 on do_step 2. Other numbers are ignored.
    if (point == w->current_point)
        w->cycle_state = 0;
    return id;
}

Msg movwall_kill(Object_id id)
{
    sMovWall* w = movwall_of(id);
    if (!w)
        return 0;
    // A wall can be sent kill again while it waits in the queue; this keeps its effects from
    // playing twice. The base class gets the message either way.
    if (!(w->status & BASE_QUEUED)) {
        if ((w->kill_flags & 1) && !replay_playing)
            call_hook(shell_links.new_explosion, &w->pos, &w->velocity, 4, 1, 1, 0);
        if ((w->kill_flags & 2) && w->render_node)
            call_hook(shell_links.shatter_shape_nodes, w->render_node, 100, 5, 200, id);
    }
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg movwall_destroy(Object_id id)
{
    // The arrays go before the base class handles destroy, and the wall is not touched after that.
    if (sMovWall* w = movwall_of(id)) {
        release_shape_later(w->shape);
        free_path(w);
    }
    return resend_msg_to_class0(k_mobile_class, id);
}

// load_state reads the values back in exactly this order, so the two must change together: base
// class, point count, seven numbers per point, five motion values, nine matrix entries, three mine
// and kill values.
Msg movwall_save_state(Object_id id, Msg file)
{
    sMovWall* w = movwall_of(id);
    sfile* f = state_file_arg(file);
    if (!w || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    write_state_ints(f, &w->point_count, 1);
    for (std::int32_t i = 0; i < w->point_count; ++i) {
        write_state_vector(f, w->points[i]);
        const std::int32_t v[] = {w->step_times[i], w->rots[i].x, w->rots[i].y, w->rots[i].z};
        write_state_ints(f, v, 4);
    }
    const std::int32_t a[] = {w->on, w->path_time, w->current_point, w->cycle_mode, w->cycle_state};
    write_state_ints(f, a, 5);
    const std::int32_t* m = w->base_matrix.m;
    std::fprintf(f->stream,
                 "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                 " %" PRId32 "\n",
                 m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    const std::int32_t b[] = {w->kill_flags, w->mine_range, w->mine_damage};
    return write_state_ints(f, b, 3) ? id : 0;
}

Msg movwall_load_state(Object_id id, Msg file)
{
    sMovWall* w = movwall_of(id);
    sfile* f = state_file_arg(file);
    std::int32_t n = 0;
    if (!w || !f || !resend_msg_to_class1(k_mobile_class, id, file) || !read_state_ints(f, &n, 1))
        return 0;
    // The arrays are made from the file's count, and the update divides by
    // the step times and indexes by the point number.
    if (n < 1 || n > MOVWALL_POINTS_MAX)
        return 0;
    alloc_path(w, n);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t v[4];
        if (!read_state_vector(f, &w->points[i]) || !read_state_ints(f, v, 4) || v[0] < 1)
            return 0;
        w->step_times[i] = v[0];
        w->rots[i] = {v[1], v[2], v[3]};
    }
    // All three groups are read into locals first, so a file that ends early leaves these fields
    // as they were.
    std::int32_t a[5], m[9], b[3];
    if (!read_state_ints(f, a, 5) || !read_state_ints(f, m, 9) || !read_state_ints(f, b, 3))
        return 0;
    w->on = a[0];
    w->path_time = a[1];
    w->current_point = std::clamp(a[2], 0, n - 1);
    w->cycle_mode = a[3];
    w->cycle_state = a[4];
    std::memcpy(w->base_matrix.m, m, sizeof m);
    w->kill_flags = b[0];
    w->mine_range = b[1];
    w->mine_damage = b[2];
    return id;
}

}  // namespace

// MovWallD is a copy of MovWall and not derived from it, so both classes are tested. Any other
// object gives null.
sMovWall* movwall_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !movwall_class ||
        !(is_ancestor(cls, movwall_class) || (movwalld_class && is_ancestor(cls, movwalld_class))))
        return nullptr;
    return instance_of<sMovWall>(id);
}

sClass* define_movwall_classes()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "MovWall", sizeof(sMovWall), k_mobile_class);
    add_methods(c, {
                       method("treat_as_solid", movwall_treat_as_solid),
                       method("hit", movwall_hit),
                       pointer_method("fd_read", movwall_fd_read),
                       pointer_method("save_state", movwall_save_state),
                       pointer_method("load_state", movwall_load_state),
                       method("activate", movwall_activate),
                       method("deactivate", movwall_deactivate),
                       method("destroy", movwall_destroy),
                       method("update", movwall_update),
                       method("do_step", movwall_do_step),
                       method("kill", movwall_kill),
                       method("pre_load", level_pre_load),
                   });
    intern_selectors({"kill", "hit"});
    sel = {getsym("kill"), getsym("hit")};
    movwall_class = c;
    // Copied only after the methods are added, so that MovWallD has them all and replaces just
    // hit.
    movwalld_class = copy_class(c, "MovWallD");
    add_methods(movwalld_class, {method("hit", movwalld_hit)});
    return c;
}
