// Building and releasing the DirectX driver's 3D layer.
#include "Graph/Drivers/dx3d.h"

#include "Graph/Drivers/dxdriver.h"

using namespace plat;

Dx3d_state dx3d{};

std::int32_t dx_create_3d(const Disp_guid* device, Disp_surface* target, const Dx_caps_result& caps)
{
    dx_release_3d();
    dx3d.caps = caps;
    if (dx_keep(d3_create_device(device, target, &dx3d.device)) != DISP_OK) {
        dx_warn(1, "Unable to create Direct 3D device");
        return 0;
    }
    // The background: opaque black, one shade, all else 0.
    D3_material_desc background;
    background.diffuse.a = 1.0f;
    background.ramp_size = 1;
    if (!create_material(dx3d.device, &dx3d.background_material, background)) {
        dx_warn(1, "Unable to create background material");
        dx_release_3d();
        return 0;
    }
    d3_set_background(dx3d.device, dx3d.background_material);
    dx3d.background_colour = 0x01000000u;  // no colour cached yet
    if (!create_execute_buffers()) {
        dx_release_3d();
        return 0;
    }
    bind_render_states();
    bind_3d_primitives();
    return 1;
}

void dx_release_3d()
{
    release_execute_buffers();
    if (dx3d.device)
        d3_device_release(dx3d.device);
    dx3d = Dx3d_state{};
}
