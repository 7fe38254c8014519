// Objects data files (see objfile.h).

#include "World/objfile.h"

#include "World/base.h"
#include "World/param.h"
#include "core/stop.h"

#include <cinttypes>
#include <cstdio>

namespace {

int write_file(sfile* f)
{
    int capacity = object_capacity();
    std::fprintf(f->stream, "%d\n", capacity);
    for (Object_id id = 1; id < capacity; ++id) {
        std::fprintf(f->stream, "(%" PRId32 " ", id);
        write_object_record(f, id);
    }
    return sfclose(f);
}

int read_file(sfile* f)
{
    int capacity = 0;
    if (std::fscanf(f->stream, "%d", &capacity) != 1 || capacity < OBJECTS_FILE_MIN_CAPACITY ||
        capacity > OBJECTS_FILE_MAX_CAPACITY)
        stop("Error reading objects data file\n");
    object_table_rebuild(capacity);
    for (Object_id j = 1; j < capacity; ++j) {
        if (!skip_to_char(f, '('))
            stop("Error reading objects data file\n");
        std::int32_t written_id = 0;
        char word[32] = "";
        int got = std::fscanf(f->stream, "%" SCNd32 " %31s", &written_id, word);
        if (got == 2) {
            if (sClass* cls = find_class(word))
                read_object_record(f, j, cls);
        }
        if (!skip_to_char(f, ')'))
            stop("Error reading objects data file after %s\n", word);
    }
    sfclose(f);
    return 1;
}

}  // namespace

void write_object_record(sfile* f, Object_id id)
{
    if (object_handle(id)) {
        send_msg1(id, engine_sel.save_state, to_msg(f));
        std::fputs(")\n", f->stream);
    } else {
        std::fputs("NIL )\n", f->stream);
    }
}

Object_id read_object_record(sfile* f, Object_id id, sClass* cls)
{
    Object_id made = new_object_with_id(id, cls);
    if (!made)
        return 0;
    send_msg0(made, engine_sel.pre_load);
    send_msg1(made, engine_sel.load_state, to_msg(f));
    send_msg0(made, engine_sel.post_load);
    return made;
}

int save_objects_file(const spath* path, const char* name)
{
    sfile* f = sfopen(path, name, "w");
    return f ? write_file(f) : 0;
}

int save_objects_file_cwd(const char* name)
{
    return save_objects_file(current_dir_path, name);
}

int load_objects_file(const spath* path, const char* name)
{
    sfile* f = sfopen(path, name, "r");
    return f ? read_file(f) : 0;
}

int load_objects_file_cwd(const char* name)
{
    return load_objects_file(current_dir_path, name);
}
