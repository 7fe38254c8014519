// World files (see worldfile.h).

#include "World/worldfile.h"

#include "Graph/gmatrix.h"
#include "World/base.h"
#include "World/param.h"
#include "World/shape_hooks.h"
#include "core/stop.h"
#include "core/tokens.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Each object is one text record. load_worldfile checks the header, then for each record finds the
// class, makes or reuses the object, and sends it file_read with the stream just past the name;
// world_file_read takes the rest, and world_file_write produces the same layout. The header's
// version is kept here because read_coordinate picks its number format by it, so the header must
// be read before any record. The loading_* variables and object_at let world_file_object_line say
// where a load has got to.
int version = WORLD_FILE_MAX_VERSION;
// Holds the caller's pointer, not a copy, and keeps it after the load, so the string must outlive
// later uses.
const char* loading_name = "";
sfile* loading_file = nullptr;    // the world file being read; null between loads
std::int32_t object_at = 0;       // where its object being read starts (after the class name)

sWorld* world_of(Object_id id)
{
    // Instances smaller than sWorld give null, so callers never reach fields beyond the end of a
    // smaller object.
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sWorld)))
        return nullptr;
    return instance_of<sWorld>(id);
}

// The whole text must be one finite number: "1.5x", an empty token, "inf" and "nan" all clear ok.
// The C locale keeps "." as the decimal point whatever the user's locale; it is made once and
// kept.
double parse_number(const char* text, bool& ok)
{
    static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    double v = c_locale ? ::strtod_l(text, &end, c_locale) : std::strtod(text, &end);
    ok = end != text && *end == '\0' && std::isfinite(v);
    return v;
}

// A coordinate in world units times 1024; stops when it does not fit 32 bits.
std::int32_t read_coordinate(sfile* f)
{
    double units;
    if (version >= 5) {
        char token[64];
        bool ok = sfread_token(f, token, sizeof token) != 0;
        units = ok ? parse_number(token, ok) : 0;
        if (!ok)
            stop("Error during load %s", loading_name);
        // Truncates toward zero: -0.75 gives -768, and 0.0015 (1.536) gives 1.
        units = std::trunc(units * 1024.0);
    } else {
        std::int32_t whole;
        if (!sfread_int(f, &whole))
            stop("Error during load %s", loading_name);
        units = static_cast<double>(whole) * 1024.0;
    }
    // Checked while still a double, since casting an out-of-range double to an integer is
    // undefined. 2097151 units fit; 2097152 make 2147483648 and stop.
    if (units < INT32_MIN || units > INT32_MAX)
        stop("Error during load %s", loading_name);
    return static_cast<std::int32_t>(units);
}

// 90 gives 16380, and -90 gives 49156 in the low 16 bits; to_degrees turns them back into 90 and
// -90.
GAngle read_angle(sfile* f)
{
    std::int32_t degrees;
    if (!sfread_int(f, &degrees))
        stop("Error during load %s", loading_name);
    // Only the low 16 bits of an angle count; wrap rather than overflow.
    return static_cast<GAngle>(static_cast<std::uint32_t>(degrees) * 182u);
}

// The text between the next "(" and its matching ")"; an empty block when the
// file ends before any "(".
void read_block(sfile* f, Object_id id, sParam_block* block)
{
    // Emptied first, so the early return below leaves a valid block.
    param_set_text(block, "");
    int c;
    do
        c = sfgetc(f);
    while (c >= 0 && c != '(');
    if (c < 0)
        return;
    // Inner brackets are kept and only the outer pair is dropped: "(a (b) c)" gives "a (b) c".
    int depth = 1;
    std::int32_t n = 0;
    for (;;) {
        c = sfgetc(f);
        if (c < 0)
            stop("Error during World file read (object id = %d)", id);
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            break;
        // Tested before storing, which leaves text[PARAM_BLOCK_MAX] free for the terminator; a
        // block of exactly PARAM_BLOCK_MAX characters still fits.
        if (n >= PARAM_BLOCK_MAX)
            stop("Error during World file read (object id = %d)", id);
        block->text[n++] = static_cast<char>(c);
    }
    block->text[n] = '\0';
    block->size = n;
    block->pos = 0;
}

// Whole degrees from an angle, half away from zero.
int to_degrees(GAngle a)
{
    // The signed cast maps the upper half of the turn to negative angles: 49156 becomes -16380,
    // written as -90.
    std::int32_t v = static_cast<std::int16_t>(a & 0xFFFF);
    return (v >= 0 ? v + 91 : v - 91) / 182;
}

}  // namespace

int world_file_version()
{
    return version;
}

Msg world_file_read(Object_id id, Msg file)
{
    sfile* f = from_msg<sfile>(file);
    sWorld* w = world_of(id);
    if (!f || !w)
        return 0;
    send_msg0(id, engine_sel.pre_load);
    // The pre_load handler may have changed or removed the object, so the instance is looked up
    // again before anything is stored in it.
    w = world_of(id);
    if (!w)
        return 0;
    w->pos.x = read_coordinate(f);
    w->pos.y = read_coordinate(f);
    w->pos.z = read_coordinate(f);
    GAngles angles{};
    angles.pitch = read_angle(f);
    angles.heading = read_angle(f);
    angles.roll = read_angle(f);
    w->orientation = identity_matrix;
    angles_to_matrix(angles, &w->orientation);
    // Points into the same instance, so the object uses its own orientation.
    w->matrix = &w->orientation;
    char shape[256];
    if (!sfread_token(f, shape, sizeof shape))
        stop("Error during load %s", loading_name);
    w->shape = std::strcmp(shape, "nil") == 0 ? nullptr : world_shape_find(shape);
    w->render_node = nullptr;
    // Gets only the id, so the shape must already be stored in the instance.
    size_from_shape(id);
    // Lives only until this call returns: an fd_read handler must copy whatever text it wants to
    // keep.
    sParam_block block;
    read_block(f, id, &block);
    send_msg1(id, engine_sel.fd_read, to_msg(&block));
    send_msg0(id, engine_sel.post_load);
    return id;
}

Msg world_file_write(Object_id id, Msg file)
{
    sfile* f = from_msg<sfile>(file);
    sWorld* w = world_of(id);
    sClass* cls = object_class(id);
    if (!f || !f->stream || !w || !cls)
        return 0;
    // The angles come from the matrix in use, or from the object's own orientation when none is
    // set.
    GAngles a{};
    matrix_to_angles(w->matrix ? *w->matrix : w->orientation, a);
    const char* name = w->name && w->name != nil && w->name->name ? w->name->name : "nil";
    sParam_block block;
    param_set_text(&block, "");
    {
        // Numbers need a "." because parse_number reads them back that way. Two decimals are
        // coarser than 1/1024: 1537 is written as 1.50 and reads back as 1536.
        Sfio_c_locale c_locale;
        std::fprintf(f->stream, "%s %s %0.2f %0.2f %0.2f %d %d %d %s ", cls->name, name, w->pos.x / 1024.0,
                     w->pos.y / 1024.0, w->pos.z / 1024.0, to_degrees(a.pitch), to_degrees(a.heading),
                     to_degrees(a.roll), w->shape ? world_shape_name(w->shape) : "nil");
    }
    send_msg1(id, engine_sel.fd_write, to_msg(&block));
    // fd_write handlers fill the block; ending it at the last index keeps the %s below inside the
    // array.
    block.text[PARAM_BLOCK_MAX] = '\0';
    std::fprintf(f->stream, "( %s )\n", block.text);
    return id;
}

int load_worldfile(const spath* path, const char* name, sList_node* list)
{
    sSymbol* file_read = getsym("file_read");
    sSymbol* unknown_message = getsym("unknown");
    sfile* f = sfopen(path, name, "r");
    if (!f)
        stop("World file %s not found", name ? name : "");
    loading_name = name;
    // A stop inside the load ends with the file layer's tidy-up, which closes the file.
    fileio_add_tidyup_callback([] { loading_file = nullptr; });
    loading_file = nullptr;
    char token[33];
    std::int32_t v = 0;
    if (!sfread_token(f, token, sizeof token) || !sfread_int(f, &v))
        stop("load_worldfile - first line");
    if (std::strcmp(token, "ZRQPC") != 0)
        stop("load_worldfile - first token %s", token);
    if (v < 1 || v > WORLD_FILE_MAX_VERSION)
        stop("load_worldfile - wrong version %d", v);
    // Set only after the range check, and before the first record's coordinates are read.
    version = v;
    std::int32_t count = -1;
    if (version < 5) {
        if (!sfread_token(f, token, sizeof token) || std::strcmp(token, "Objects") != 0 || !sfread_int(f, &count))
            stop("Error during load %s", token);
        // Nothing to load counts as success, but the file must still be closed here.
        if (count <= 0) {
            sfclose(f);
            return 1;
        }
    }
    // Version 5 has no count, so only "Paths" ends it, and running out of text first is an error.
    // Older files end at the count, or earlier at "Paths".
    for (std::int32_t made = 0; version >= 5 || made < count; ++made) {
        char class_name[33];
        if (!sfread_token(f, class_name, sizeof class_name))
            stop("failed to read classname");
        // Eight characters reach past the terminator of "Paths", so this is an exact match:
        // "PathsX" is taken as a class name.
        if (std::strncmp(class_name, "Paths", 8) == 0)
            break;
        // If the position can't be had, loading_file stays null and world_file_object_line reports
        // nothing for this object.
        loading_file = sfgetpos(f, &object_at) ? f : nullptr;
        sClass* cls = find_class(class_name);
        bool substituted = false;
        if (!cls) {
            // A class nobody registered is replaced by "Unknown", which is told the original name
            // once its record is read. Without that class too, the load stops.
            cls = find_class("Unknown");
            substituted = true;
            if (!cls)
                stop("Loader does not recognise class %s", class_name);
        }
        sSymbol* object_name = nullptr;
        if (!sfread_symbol(f, &object_name))
            stop("load_objects reached EOF while reading name");
        Object_id id;
        // A name already bound to an object keeps its id, and the new object is made at that id. A
        // name repeated within one file therefore reuses the first one's id.
        if (object_name != nil && object_name->value.tag == CELL_OBJECT) {
            id = cell_object_id(object_name->value);
            new_object_at(id, cls, object_name->name);
        } else {
            id = new_object(cls);
            if (!id)
                stop("load_objects : new_object returned NULL\n");
        }
        // Bound before file_read is sent, so handlers can already find the object by name. nil
        // stands for unnamed objects and must never be bound.
        if (object_name != nil)
            object_name->value = make_object_cell(id);
        if (sClass* c = object_class(id); c && c->instance_size >= static_cast<int>(sizeof(sBase)))
            instance_of<sBase>(id)->name = object_name;
        // The handler's answer, not id, goes on the list, so it may answer with another object; 0
        // leaves the record out.
        Msg answer = send_msg1(id, file_read, to_msg(f));
        if (answer) {
            auto made_id = static_cast<Object_id>(answer);
            if (substituted)
                send_msg1(made_id, unknown_message, to_msg(class_name));
            if (list)
                list_push_tail(static_cast<std::uintptr_t>(made_id), list);
        }
    }
    loading_file = nullptr;
    sfclose(f);
    return 1;
}

const char* world_file_object_line(std::int32_t* line)
{
    *line = 0;
    std::int32_t at = 0;
    if (!loading_file || !sfgetpos(loading_file, &at) || !sfsetpos(loading_file, 0))
        return nullptr;
    *line = 1;
    for (std::int32_t i = 0; i < object_at; ++i)
        if (sfgetc(loading_file) == '\n')
            ++*line;
    // The load goes on reading from this stream, so its position must be put back.
    sfsetpos(loading_file, at);
    return loading_name;
}
