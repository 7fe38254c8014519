// Record and replay frames (see replay.h).

#include "World/replay.h"

#include "World/base.h"
#include "World/objfile.h"
#include "World/param.h"
#include "core/stop.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

int replay_recording = 0;
int replay_playing = 0;

namespace {

sfile* frames = nullptr;
std::int32_t last_frame = 0;  // the number of the last frame played whole
char damage[128] = "";        // why the replay ended before its end; "" none

sBase* base_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sBase)))
        return nullptr;
    return instance_of<sBase>(id);
}

bool live(Object_id id)
{
    return id > 0 && id < object_capacity() && object_handle(id);
}

void end_replay()
{
    video_close();
}

// The file layer closes every file at its tidy-up: the frame file is let go
// first, so that a later video_close() does not close it again.
void close_at_tidyup()
{
    video_close();
}

bool queued_for_kill(Object_id id)
{
    sBase* b = base_of(id);
    return b && (b->status & BASE_QUEUED) && list_contains(static_cast<std::uintptr_t>(id), kill_queue());
}

// One item after its "(": answers false when the replay must end.
bool replay_item(sfile* f)
{
    std::int32_t id = 0;
    if (std::fscanf(f->stream, "%" SCNd32, &id) != 1 || id < -REPLAY_ID_LIMIT || id > REPLAY_ID_LIMIT)
        return false;
    if (id < 0) {
        if (live(-id))
            send_msg0(-id, engine_sel.video_kill);
        int c = skip_blanks(f);
        if (c != ')')
            sfungetc(f, c);  // the frame goes on regardless
        return true;
    }
    // A live object's item is its own (it may carry no numbers at all), unless
    // the object was killed earlier in this frame and the item names a class:
    // then it is made again under the same id.
    int c = skip_blanks(f);
    sfungetc(f, c);
    const bool names_class = c >= 0 && !std::isdigit(c) && c != '-' && c != '+' && c != ')';
    if (live(id)) {
        if (!names_class || !queued_for_kill(id)) {
            send_msg1(id, engine_sel.video_replay, to_msg(f));
            return skip_blanks(f) == ')';
        }
        world_destroy_now(id);
    }
    char word[32] = "";
    if (std::fscanf(f->stream, "%31s", word) != 1)
        return false;
    sSymbol* s = getsym(word);
    if (s != nil) {
        sClass* cls = find_class(word);
        if (!cls) {
            std::snprintf(damage, sizeof damage, "after frame %" PRId32 " it makes object %" PRId32
                          " of class %s, which the game does not have", last_frame, id, word);
            return false;
        }
        if (!read_object_record(f, id, cls))
            return false;
    }
    return skip_blanks(f) == ')';
}

}  // namespace

sfile* video_open_record(const char* name)
{
    video_close();
    fileio_add_tidyup_callback(close_at_tidyup);
    frames = sfopen(current_dir_path, name, "w");
    replay_recording = frames != nullptr;
    return frames;
}

sfile* video_open_replay(const char* name)
{
    video_close();
    fileio_add_tidyup_callback(close_at_tidyup);
    frames = sfopen(current_dir_path, name, "r");
    replay_playing = frames != nullptr;
    last_frame = 0;
    damage[0] = '\0';
    return frames;
}

int video_close()
{
    replay_recording = replay_playing = 0;
    if (!frames)
        return 0;
    sfclose(frames);
    frames = nullptr;
    return 1;
}

int video_record_frame_start(std::int32_t frame)
{
    if (!frames || !replay_recording)
        return 0;
    std::fprintf(frames->stream, "\n(%" PRId32 "\n", frame);
    return 1;
}

void video_record_create(Object_id id)
{
    if (!frames || !replay_recording)
        return;
    std::fprintf(frames->stream, "(%" PRId32 " ", id);
    write_object_record(frames, id);
}

void video_record_kill(Object_id id)
{
    if (!frames || !replay_recording)
        return;
    std::fprintf(frames->stream, "(%" PRId32 ")\n", -id);
}

int video_record_frame_end()
{
    if (!frames || !replay_recording)
        return 0;
    for (Object_id id = 1; id < object_capacity(); ++id)
        if (object_handle(id))
            send_msg1(id, engine_sel.video_record, to_msg(frames));
    std::fputs(")\n", frames->stream);
    return 1;
}

std::int32_t video_replay_frame()
{
    if (!frames || !replay_playing)
        return 0;
    for (Object_id id = 1; id < object_capacity(); ++id)
        if (sBase* b = base_of(id))
            b->status |= BASE_NOT_REPLAYED;
    sfile* f = frames;
    std::int32_t frame = 0;
    const int first = skip_blanks(f);
    // Frames count from 1: a number below it (a damaged header) would end
    // nothing and be played again at every frame.
    bool ok = first == '(' && std::fscanf(f->stream, "%" SCNd32, &frame) == 1 && frame >= 1;
    int c = ok ? skip_blanks(f) : -1;
    while (ok && c == '(') {
        ok = replay_item(f);
        if (ok)
            c = skip_blanks(f);
    }
    const bool ended = !ok || c != ')';
    if (ended) {
        // The end of the file is the replay's end, inside a frame too: a
        // recording stopped in the middle of a frame leaves that frame open.
        if (first != EOF && !damage[0] && !std::feof(f->stream))
            std::snprintf(damage, sizeof damage, "its frames are damaged after frame %" PRId32, last_frame);
        end_replay();
    } else {
        last_frame = frame;
    }
    for (Object_id id = 1; id < object_capacity(); ++id) {
        sBase* b = base_of(id);
        if (b && (b->status & BASE_NOT_REPLAYED)) {
            b->status &= ~BASE_NOT_REPLAYED;
            send_msg0(id, engine_sel.video_silent);
        }
    }
    return ended ? 0 : frame;
}

const char* video_replay_damage() { return damage; }
