// Execute buffers: a ring of buffers, one open and locked for writing at a
// time. Instructions grow up from byte 20, vertices down from the top; bytes
// 0..19 and every later batch slot hold a process-vertices instruction.
#include <cstring>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"

using namespace plat;

namespace {

// State of the one buffer open for writing. Offsets and vertex indices count within that buffer,
// and the current batch owns vertices next_vertex up to, but not including, batch_start. While
// locked is false, flushing, state changes and material changes do nothing.
struct Writer {
    std::uint32_t size = 0, capacity = 0;
    D3_exec_buffer* ring[8] = {};
    std::int32_t ring_count = 0, position = 0;
    bool locked = false;
    std::uint8_t* data = nullptr;
    std::uint8_t* ip = nullptr;
    std::uint8_t* pv_slot = nullptr;
    std::uint32_t next_vertex = 0, batch_start = 0;
    // Bytes left between the instructions and the vertices, with the first slot and the closing
    // exit instruction already taken off.
    std::int32_t free = 0;
    std::uint8_t* open = nullptr;
    std::uint8_t open_op = 0;
    std::uint32_t instruction_offset = 0;
    std::uint32_t material = 0;
};
Writer w;

void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

void write_head(std::uint8_t* p, std::uint8_t op, std::uint8_t size, std::uint16_t count)
{
    p[0] = op;
    p[1] = size;
    put16(p + 2, count);
}

// Source and destination start are both the lowest vertex of the batch, because vertices are
// handed out downwards. With a capacity of 256 and three vertices taken, the start is 253 and the
// count 3.
void write_process_vertices(std::uint8_t* slot)
{
    write_head(slot, D3_OP_PROCESSVERTICES, 16, 1);
    put32(slot + 4, 2);  // copy
    put16(slot + 8, static_cast<std::uint16_t>(w.next_vertex));
    put16(slot + 10, static_cast<std::uint16_t>(w.next_vertex));
    put32(slot + 12, w.batch_start - w.next_vertex);
    put32(slot + 16, 0);
}

bool open_buffer()
{
    D3_exec_buffer* b = w.ring[w.position];
    Disp_result r;
    // A buffer the device is still executing cannot be locked yet, so this spins until it is done;
    // any other failure ends the wait.
    while ((r = dx_keep(d3_exec_lock(b, &w.data))) == DISP_ERR_WASSTILLDRAWING) {
    }
    if (r != DISP_OK)
        return false;
    w.locked = true;
    std::memset(w.data, 0, w.size);
    // 20 bytes for the process-vertices slot at the start and 4 for the exit instruction, so a
    // flush can add its exit even when free is down to 0.
    w.free = static_cast<std::int32_t>(w.size) - 24;
    w.ip = w.data + 20;
    w.pv_slot = w.data;
    w.next_vertex = w.batch_start = w.capacity;
    w.open = nullptr;
    w.open_op = 0;
    w.instruction_offset = 0;
    return true;
}

bool anything_written() { return w.ip != w.data + 20 || w.next_vertex != w.capacity; }

}  // namespace

std::int32_t create_execute_buffers()
{
    if (w.ring_count) {
        dx_warn(0, "Execute buffers already initialised");
        return 0;
    }
    const bool hardware = (gscreen.caps & DEVF_HARDWARE) != 0;
    std::uint32_t size = hardware ? 8192 : 65536;
    const std::uint32_t by_vertices = static_cast<std::uint32_t>(dx3d.caps.max_vertex_count) * 32;
    // Rounded down to whole 32-byte vertices, so that the top of the buffer is also the end of the
    // last vertex.
    const std::uint32_t by_bytes = static_cast<std::uint32_t>(dx3d.caps.max_buffer_size) & ~31u;
    if (size > by_vertices)
        size = by_vertices;
    if (size > by_bytes)
        size = by_bytes;
    // For example, a hardware limit of 50 vertices gives 1600 bytes and fails here, while 100
    // vertices gives 3200 bytes and a capacity of 100.
    if (size < (hardware ? 2048u : 8192u)) {
        dx_warn(0, "Max. size for execute buffer too small");
        return 0;
    }
    const std::int32_t count = hardware ? 8 : 1;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t caps = dx3d.caps.execute_in_video ? 2 : 1;
        if (dx_keep(d3_create_exec_buffer(dx3d.device, size, caps, &w.ring[i])) != DISP_OK) {
            dx_warn(1, "Unable to create execute buffer");
            // ring_count is still 0 here, so clearing the earlier entries lets creation be tried
            // again.
            for (std::int32_t k = 0; k < i; ++k) {
                d3_exec_release(w.ring[k]);
                w.ring[k] = nullptr;
            }
            return 0;
        }
    }
    w.size = size;
    w.capacity = size / 32;
    w.ring_count = count;
    w.position = 0;
    w.material = 0;
    if (!open_buffer()) {
        release_execute_buffers();
        return 0;
    }
    return 1;
}

// Closes, executes and replaces the open buffer. On return the writer is at the start of a freshly
// locked buffer, so pointers from exec_record or exec_vertices must not be used across this call.
void flush_execute_buffer()
{
    if (!w.locked)
        return;
    write_head(w.ip, D3_OP_EXIT, 0, 0);
    w.ip += 4;
    // An empty first batch is stepped over. With nothing written at all, ip is at 24 and the
    // offset at 20, which leaves a length of 4: just the exit instruction.
    if (w.batch_start == w.next_vertex && w.pv_slot == w.data)
        w.instruction_offset = 20;
    else
        write_process_vertices(w.pv_slot);
    D3_exec_buffer* b = w.ring[w.position];
    w.locked = false;
    if (dx_keep(d3_exec_unlock(b)) != DISP_OK)
        dx_fatal(1, "Unable to unlock execute buffer");
    D3_exec_data ed;
    ed.vertex_count = w.capacity;
    ed.instruction_offset = w.instruction_offset;
    ed.instruction_length = static_cast<std::uint32_t>(w.ip - w.data) - w.instruction_offset;
    if (dx_keep(d3_exec_set_data(b, ed)) != DISP_OK)
        dx_fatal(1, "Failed to set execute data for rendering");
    if (dx_keep(d3_execute(dx3d.device, b)) != DISP_OK)
        dx_fatal(1, "Execute failed attempting to render execute buffer");
    w.position += 2;
    if (w.position >= w.ring_count)
        w.position = 0;
    if (!open_buffer())
        dx_fatal(1, "Unable to lock execute buffer");
}

void begin_scene_buffer() { dx_keep(d3_begin_scene(dx3d.device)); }

void end_scene_buffer()
{
    // Pending work must execute before the scene is closed; an untouched buffer is left open for
    // the next scene.
    if (w.locked && anything_written())
        flush_execute_buffer();
    dx_keep(d3_end_scene(dx3d.device));
}

void release_execute_buffers()
{
    if (w.locked && w.ring[w.position])
        d3_exec_unlock(w.ring[w.position]);
    for (auto& b : w.ring) {
        if (b)
            d3_exec_release(b);
        b = nullptr;
    }
    w = Writer{};
}

void set_material_batch(std::uint32_t material)
{
    if (!w.locked || material == w.material)
        return;
    // Checked before anything is written, since a flush moves the writer to another buffer. The
    // change itself takes up to 32 bytes: 12 for the light state and 20 for the new slot.
    if (w.free < 160)
        flush_execute_buffer();
    // An empty batch at the buffer start is skipped by the instruction offset;
    // any other pending slot is written, even when empty, so no slot is left
    // as zero bytes in the stream.
    if (w.batch_start == w.next_vertex && w.pv_slot == w.data)
        w.instruction_offset = 20;
    else
        write_process_vertices(w.pv_slot);
    w.material = material;
    // add_light_state reads its value from this array, so the store comes first. The instruction
    // lands ahead of the new slot, so the material is set before the new batch's vertices are
    // processed.
    dx3d.light_states[D3_LS_MATERIAL] = material;
    add_light_state(D3_LS_MATERIAL);
    w.pv_slot = w.ip;
    w.ip += 20;
    w.batch_start = w.next_vertex;
    // Records must follow their instruction head without a gap, and the new slot now lies in
    // between, so the next record needs a new head.
    w.open = nullptr;
    w.open_op = 0;
    w.free -= 20;
}

namespace {
void add_state(std::uint8_t op, std::uint32_t state, std::uint32_t value)
{
    if (!w.locked)
        return;
    // Room for a new head of 4 bytes and a record of 8. This precedes the opcode test because a
    // flush clears open_op, which forces a new head in the new buffer.
    if (w.free < 12)
        flush_execute_buffer();
    if (w.open_op != op)
        exec_open(op, 8);
    std::uint8_t* r = exec_record();
    put32(r, state);
    put32(r + 4, value);
}
}  // namespace

void add_render_state(std::uint32_t state)
{
    if (state < D3_RS_COUNT)
        add_state(D3_OP_STATERENDER, state, dx3d.render_states[state]);
}

void add_light_state(std::uint32_t state)
{
    if (state < 8)
        add_state(D3_OP_STATELIGHT, state, dx3d.light_states[state]);
}

std::int32_t exec_bytes_free() { return w.free; }
std::uint8_t exec_open_opcode() { return w.open_op; }

void exec_open(std::uint8_t opcode, std::uint8_t record_size)
{
    write_head(w.ip, opcode, record_size, 0);
    w.open = w.ip;
    w.open_op = opcode;
    w.ip += 4;
    w.free -= 4;
}

// Extends the open instruction by one record and returns its memory for the caller to fill. An
// instruction must be open, and the caller checks exec_bytes_free beforehand, as nothing is
// flushed here.
std::uint8_t* exec_record()
{
    std::uint16_t count;
    std::memcpy(&count, w.open + 2, 2);
    put16(w.open + 2, static_cast<std::uint16_t>(count + 1));
    std::uint8_t* r = w.ip;
    w.ip += w.open[1];
    w.free -= w.open[1];
    return r;
}

// Takes a block of vertices below the previous one and returns the index of its first. From a full
// capacity of 256, a count of 3 gives index 253 at byte 8096. Space is the caller's to check, as
// with exec_record.
std::uint32_t exec_vertices(std::uint32_t count, std::uint8_t** memory)
{
    w.next_vertex -= count;
    w.free -= static_cast<std::int32_t>(count * 32);
    *memory = w.data + std::size_t(w.next_vertex) * 32;
    return w.next_vertex;
}

std::int32_t exec_buffer_size() { return static_cast<std::int32_t>(w.size); }
std::int32_t exec_ring_size() { return w.ring_count; }
std::int32_t exec_ring_position() { return w.position; }
std::uint32_t exec_instruction_offset() { return w.instruction_offset; }
