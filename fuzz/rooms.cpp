// Fuzzes the room readers: the first byte picks the reader. 0: up to four
// rooms read from parameter blocks (one a line), their exclusions resolved,
// their neighbours built, exclusions applied and a point tracked through
// them. 1: a room's state lines, then its neighbours built.
#include "Code/objects/kbase.h"
#include "Code/objects/objlists.h"
#include "Code/objects/room.h"
#include "Code/objects/volume.h"
#include "World/param.h"

#include "engine_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_k_world_class();
        define_wall_class();
        define_room_class();
        bind_room_links();
        define_volume_class();
        return true;
    }();
    (void)once;
    // The list outlives a run, so it is made on the first input and emptied on later ones; no ids
    // of an earlier input's rooms stay in it.
    if (!rooms_list)
        rooms_list = list_new();
    list_clear(rooms_list);
    if (size < 1)
        return 0;
    const std::uint8_t kind = data[0] % 2;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (kind == 0) {
            std::size_t at = 0;
            // Without a further newline, find gives npos and min turns it into the text's end, so
            // at steps past size and the loop ends. "a\nb" (size 3) gives the lines at 0 and 2,
            // then at is 4. An empty text still makes one room with an empty block.
            for (int n = 0; n < 4 && at <= text.size(); ++n) {
                const std::size_t end = std::min(text.find('\n', at), text.size());
                const Object_id id = new_object(room_class);
                sRoom* r = room_of(id);
                // Neighbouring centres lie 20480 apart, half a radius, so even r0 and r3, 61440
                // apart, start out overlapping (the radii add up to 81920).
                r->pos = {n * 20480, 0, 0};
                r->radius = 40960;
                char name[8] = {'r', static_cast<char>('0' + n), 0};
                r->name = getsym(name);
                // Binding the symbol to the object lets text refer to a room as "r0" to "r3".
                r->name->value = make_object_cell(id);
                sParam_block block{};
                param_set_text(&block, text.substr(at, end - at).c_str());
                send_msg1(id, engine_sel.fd_read, to_msg(&block));
                at = end + 1;
            }
            // Waits until the loop is done: a block may name a room that a later line creates.
            check_room_exclude_list();
            build_room_neighbours();
            Object_id room = 0, second = 0;
            const Object_id probe = static_cast<Object_id>(rooms_list->next->data);
            track_object_room(probe, &room, &second);
            apply_room_exclusions(room);
        } else {
            fuzz::write_file("room.txt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            if (sfile* f = sfopen(fuzz::folder_path(), "room.txt", "r")) {
                const Object_id id = new_object(room_class);
                send_msg1(id, engine_sel.load_state, to_msg(f));
                sfclose(f);
                list_push_tail(static_cast<std::uintptr_t>(id), rooms_list);
                build_room_neighbours();
            }
        }
    } catch (const fuzz::Stopped&) {
        // A stop thrown while room.txt is read skips its sfclose, so the file layer is reset here.
        fuzz::reset_files();
    }
    world_kill_all();
    return 0;
}
