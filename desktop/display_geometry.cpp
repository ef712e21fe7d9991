#include "desktop/display_geometry.h"

#include <algorithm>

display_rect picture_rect(int width, int height, int aspect) {
    if (width < 1 || height < 1) return {};
    double pic_w, pic_h;
    if (aspect == 2) {
        // The largest whole multiple that fits; below one frame the picture
        // keeps its own size and is cropped.
        const int n = std::min(width / DISPLAY_FRAME_W, height / DISPLAY_FRAME_H);
        pic_w = DISPLAY_FRAME_W * std::max(n, 1);
        pic_h = DISPLAY_FRAME_H * std::max(n, 1);
    } else {
        const double ratio = aspect == 1 ? 4.0 / 3.0 : double(DISPLAY_FRAME_W) / DISPLAY_FRAME_H;
        if (ratio < double(width) / height) {
            pic_h = height;
            pic_w = ratio * height;
        } else {
            pic_w = width;
            pic_h = width / ratio;
        }
    }
    // The offset comes from the untruncated size, so 724.53 wide in 800
    // starts at 37, not at 38.
    display_rect r;
    r.left = int((width - pic_w) * 0.5);
    r.top = int((height - pic_h) * 0.5);
    r.right = r.left + int(pic_w);
    r.bottom = r.top + int(pic_h);
    return r;
}
