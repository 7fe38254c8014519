// Building and releasing the DirectX driver's 3D layer.
#include "Graph/Drivers/dx3d.h"

#include "Graph/Drivers/dxdriver.h"

using namespace plat;

// Sets up the 3D device with its background material, viewport, execute buffers and render states,
// and takes them down again. dx_open_device must succeed before dx_finish_3d, which draws on the
// device left in dx3d; dx_release_3d ends both and serves as the clean-up on failure.
Dx3d_state dx3d{};

std::int32_t dx_open_device(const Disp_guid* device, Disp_surface* target)
{
    // Anything from an earlier set-up goes first, or its handles would be overwritten and lost.
    dx_release_3d();
    if (dx_keep(d3_create_device(device, target, &dx3d.device)) != DISP_OK) {
        dx_warn(1, "Unable to create Direct 3D device");
        return 0;
    }
    return 1;
}

std::int32_t dx_finish_3d(const Dx_caps_result& caps)
{
    // Stored here and not earlier, because opening the device clears the whole state.
    dx3d.caps = caps;
    // The background: opaque black, one shade, all else 0.
    D3_material_desc background;
    background.diffuse.a = 1.0f;
    background.ramp_size = 1;
    if (!create_material(dx3d.device, &dx3d.background_material, background)) {
        dx_warn(1, "Unable to create background material");
        dx_release_3d();
        return 0;
    }
    // One viewport over the whole target, the background material behind it.
    const Disp_surface_info target = disp_surface_info(d3_device_target(dx3d.device));
    D3_viewport_data view;
    view.width = target.width;
    view.height = target.height;
    // Half the target's size: 640 x 480 gives scales of 320 and 240.
    view.scale_x = float(target.width) / 2.0f;
    view.scale_y = float(target.height) / 2.0f;
    view.max_x = view.max_y = 1.0f;
    if (dx_keep(d3_create_viewport(dx.d3, &dx3d.viewport)) != DISP_OK ||
        dx_keep(d3_add_viewport(dx3d.device, dx3d.viewport)) != DISP_OK ||
        dx_keep(d3_viewport_set_data(dx3d.viewport, view)) != DISP_OK ||
        dx_keep(d3_viewport_set_background(dx3d.viewport, dx3d.background_material)) != DISP_OK) {
        dx_warn(1, "Unable to set up the viewport");
        dx_release_3d();
        return 0;
    }
    dx3d.background_colour = 0x01000000u;  // no colour cached yet
    if (!create_execute_buffers()) {
        dx_release_3d();
        return 0;
    }
    bind_render_states();
    return 1;
}

std::int32_t dx_create_3d(const Disp_guid* device, Disp_surface* target, const Dx_caps_result& caps)
{
    return dx_open_device(device, target) && dx_finish_3d(caps);
}

void dx_release_3d()
{
    release_execute_buffers();
    // The viewport and the material are detached while the device still exists, since both calls
    // need it.
    if (dx3d.viewport) {
        if (dx3d.device)
            d3_delete_viewport(dx3d.device, dx3d.viewport);
        d3_viewport_release(dx3d.viewport);
    }
    if (dx3d.device) {
        if (dx3d.background_material)
            d3_release_material(dx3d.device, dx3d.background_material);
        d3_device_release(dx3d.device);
    }
    // Clearing the handles lets a second release, or one after a partial set-up, find nothing left
    // to free.
    dx3d = Dx3d_state{};
}
