// Where the picture goes in the display's client area.
//
// Aspect modes: 0 square pixels (256:212), 1 TV (4:3), 2 integer scale; any
// other value counts as square pixels. Pure arithmetic, no toolkit.
#pragma once

constexpr int DISPLAY_FRAME_W = 256;
constexpr int DISPLAY_FRAME_H = 212;

struct display_rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const display_rect&) const = default;
};

// The picture's rectangle in a client area of `width` x `height` pixels,
// centred; it may start left of or above the area (integer scale in an area
// smaller than one frame, which is then cropped). Empty when either size is
// below 1.
display_rect picture_rect(int width, int height, int aspect);
