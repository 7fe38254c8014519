#include "Graph/gview.h"

GView_state gview = [] {
    GView_state v{};
    v.viewer_matrix = identity_matrix;
    v.range = 1024000;
    v.bucket_shift = 10;
    v.coord_shift = 2;
    return v;
}();

void set_view_range(std::int32_t range)
{
    gview.range = range;
    std::int32_t s = 0;
    while ((range >> s) > VIEW_BUCKETS)
        ++s;
    gview.bucket_shift = s;
    std::int32_t n = 0;
    while ((range >> n) > 0x40000)
        ++n;
    gview.coord_shift = n;
}

void init_view()
{
    for (GElement*& b : gview.buckets)
        b = nullptr;
    gview.split_list = nullptr;
    gview.viewer_matrix = identity_matrix;
    set_view_range(1024000);
}
