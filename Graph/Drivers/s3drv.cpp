#include "Graph/Drivers/s3drv.h"

#include <cstring>

#include "Graph/Drivers/dxdriver.h"
#include "core/list.h"
#include "platform/s3tk.h"

using namespace plat;

namespace {

constexpr std::uint32_t S3_DEVICE_FLAGS = 0x256C6C;
constexpr std::uint32_t S3_RENDER_FLAGS = 0x1AF0;
constexpr std::uint32_t S3_FILTERS = 3;
constexpr GMode S3_MODES[] = {{320, 200, 16}, {512, 384, 16}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}};

GDevice s3_entry{GDEVICE_S3, "S3 Native Driver.", S3_DEVICE_FLAGS, S3_RENDER_FLAGS, S3_FILTERS,
                 nullptr,    {},                   {},              {},              {}};
S3_choice choice{};

GDevice* first_s3_device()
{
    sList_node* list = display_device_list();
    if (!list)
        return nullptr;
    for (sList_node* n = list->next; n != list; n = n->next) {
        auto* d = reinterpret_cast<GDevice*>(n->data);
        if (d->kind == GDEVICE_S3)
            return d;
    }
    return nullptr;
}

}  // namespace

GDevice* s3_device() { return &s3_entry; }
const S3_choice& s3_last_choice() { return choice; }

void probe_s3_device()
{
    const S3_init_block block{{0, 0, 0}};
    if (s3tk_init_lib(&block) == 1 && !first_s3_device()) {
        s3_entry.device_flags = S3_DEVICE_FLAGS;
        s3_entry.render_flags = S3_RENDER_FLAGS;
        s3_entry.texture_filters = S3_FILTERS;
        std::memset(s3_entry.identity, 0xFF, sizeof s3_entry.identity);
        add_display_device(&s3_entry);
        s3_entry.modes = list_new();
        for (const GMode& m : S3_MODES)
            insert_mode(m, s3_entry.modes);
    }
    s3tk_exit_lib();
}

std::int32_t s3_choose_mode(GConfig& config)
{
    const GConfig request = config;
    GDevice* dev = first_s3_device();
    if (!dev)
        return 0;
    choice.device = dev;

    std::uint32_t flags = request.flags & ~0x1Cu;
    if (dev->device_flags & 0x4) {
        flags |= 0x88;
        flags &= ~0x40u;
    }
    flags &= ~0x320u;
    if (dx_desktop.bpp != 16)
        flags |= GCF_FULL_SCREEN;

    GMode mode{std::uint32_t(request.width), std::uint32_t(request.height), 16};
    if (mode.width == 0 || mode.height == 0)
        mode = {640, 480, 16};
    if (flags & GCF_FULL_SCREEN) {
        if (!find_mode(mode, dev->modes))
            return 0;
    } else if (std::int32_t(mode.width) >= dx_desktop.width || std::int32_t(mode.height) >= dx_desktop.height) {
        mode = (flags & 0x8) ? GMode{640, 480, 16} : GMode{512, 384, 16};
    }

    bool differs = (request.depth && std::uint32_t(request.depth) != mode.depth) ||
                   (request.width && std::uint32_t(request.width) != mode.width) ||
                   (request.height && std::uint32_t(request.height) != mode.height) ||
                   ((flags ^ request.flags) & 0x3A);
    choice.change_level = 1;
    if (differs || ((request.flags & GCF_IDENTITY) && std::memcmp(request.identity, dev->identity, 32) != 0))
        choice.change_level = 2;

    // The device record is shared by every configuration: reductions for this
    // one stay in the choice.
    dev->device_flags |= DEVF_CHOSEN;
    std::uint32_t render = dev->render_flags;
    std::uint32_t filters = dev->texture_filters;
    if (request.flags & 0x100) {
        render &= ~0x1F80u;
        filters &= ~0x3Au;
    }
    choice.own_mips = 0;
    if ((request.flags & 0x400) || !(filters & 4)) {
        choice.own_mips = 1;
        filters |= 4;
        if (filters & 2)
            filters |= 8;
        filters &= ~0x30u;
    }
    choice.filters = filters;
    choice.render_flags = render;

    std::uint32_t wanted = request.render_flags ? request.render_flags : 0x1BF0;
    config.render_flags = wanted & render;
    if (config.mag_filter == 0 || !(std::uint32_t(config.mag_filter) & filters))
        config.mag_filter = ((dev->device_flags & 0x4) && (filters & 8)) ? 8 : 4;
    if (config.min_filter == 0 || !(std::uint32_t(config.min_filter) & filters))
        config.min_filter = config.mag_filter;

    config.width = std::int32_t(mode.width);
    config.height = std::int32_t(mode.height);
    config.depth = std::int32_t(mode.depth);
    config.flags = flags & ~0x301u;
    return 1;
}

void s3_register_driver()
{
    // Set-up and configuration changes are not offered yet: a request for
    // screen type 1 fails and the caller goes on to the next choice.
    set_screen_driver(SCREEN_S3, {nullptr, nullptr, nullptr, probe_s3_device, free_s3_device});
}
