/*
 * Computes every rectangle of the controllers window once, from top to bottom, with a running y:
 * the case and brand strip, the controllers, the optional keyboard, three buttons, the heading,
 * three gamepad rows, the bottom buttons and the hint. client_height is where y ends. Controls are
 * placed in layout units scaled by k_control_scale from controls_origin, and keys in key units
 * scaled by k_key_scale from keyboard_origin. to_pixels and to_units are inverses of each other.
 */
#include "desktop/controllers_layout.h"

#include <cmath>

#include "session/controls.h"
#include "session/keyboard.h"

QPointF controllers_layout::to_pixels(float ux, float uy) const {
    return controls_origin + QPointF(ux * k_control_scale, uy * k_control_scale);
}

QPointF controllers_layout::to_units(QPointF px) const {
    const QPointF d = px - controls_origin;
    return {d.x() / k_control_scale, d.y() / k_control_scale};
}

QRectF controllers_layout::key_rect(int index) const {
    // An out-of-range index gives a null rectangle.
    if (index < 0 || index >= ADAM_KEYCAP_COUNT) return {};
    const adam_keycap& k = k_caps[index];
    return {keyboard_origin.x() + k.x * k_key_scale, keyboard_origin.y() + k.y * k_key_scale, k.w * k_key_scale,
            k.h * k_key_scale};
}

controllers_layout controllers_layout_make(bool keyboard) {
    controllers_layout l;
    const float m = controllers_layout::k_margin;
    const float controls_w = ADAM_CONTROLS_WIDTH * controllers_layout::k_control_scale;
    const float controls_h = ADAM_CONTROLS_HEIGHT * controllers_layout::k_control_scale;
    const float keys_w = ADAM_KEYBOARD_WIDTH * controllers_layout::k_key_scale;
    const float keys_h = ADAM_KEYBOARD_HEIGHT * controllers_layout::k_key_scale;
    l.keyboard = keyboard;
    // The width is that of the controls, or of the keyboard when it is shown and wider, plus 36
    // pixels, rounded up; client_width adds a margin on each side.
    l.content_width = std::ceil(controls_w + 36);
    if (keyboard) l.content_width = std::max(l.content_width, std::ceil(keys_w + 36));
    l.client_width = l.content_width + 2 * m;

    const float case_x = m, case_y = m, case_w = l.content_width;
    l.brand = QRectF(case_x + 10, case_y + 10, case_w - 20, 16);
    const float controls_y = float(l.brand.bottom()) + 12;
    l.controls_origin = QPointF(case_x + (case_w - controls_w) / 2, controls_y);
    float case_bottom = controls_y + controls_h + 18;
    if (keyboard) {
        const float keys_y = controls_y + controls_h + 14;
        l.keyboard_origin = QPointF(case_x + (case_w - keys_w) / 2, keys_y);
        l.keyboard_frame = QRectF(l.keyboard_origin.x() - 10, keys_y - 10, keys_w + 20, keys_h + 20);
        // With the keyboard, the case ends 14 pixels below the keyboard's frame; without it, 18
        // pixels below the controls.
        case_bottom = float(l.keyboard_frame.bottom()) + 14;
    }
    l.case_rect = QRectF(case_x, case_y, case_w, case_bottom - case_y);

    float y = case_bottom + 10;
    // Three buttons in a row with 8-pixel gaps: each is a third of content_width less 8, and the
    // keyboard button is aligned to the right content edge.
    const float third = l.content_width / 3 - 8;
    l.reset_computer = QRectF(m, y, third, 32);
    l.reset_game = QRectF(m + third + 8, y, third, 32);
    l.keyboard_button = QRectF(m + l.content_width - third, y, third, 32);
    y += 32 + 12;
    l.pads_heading = QRectF(m, y, l.content_width, 22);
    y += 22;
    const float seg_w = (l.content_width - 8) / 3;
    for (int r = 0; r < 3; ++r) {
        l.rows[r] = QRectF(m, y + r * 52, l.content_width, 46);
        l.row_port[r] = QRectF(m + l.content_width - 130, y + r * 52, 130, 22);
        for (int s = 0; s < 3; ++s) l.segments[r][s] = QRectF(m + s * (seg_w + 4), y + r * 52 + 22, seg_w, 24);
    }
    // Skips the three rows: two 52-pixel steps to the last row's top, that row's 46-pixel height,
    // and a 4-pixel gap.
    y += 2 * 52 + 46 + 4;
    float x = m;
    auto button = [&](QRectF& r, float w) {
        r = QRectF(x, y, w, 28);
        x += w + 6;
    };
    button(l.map, 56);
    button(l.clear, 56);
    button(l.defaults, 74);
    button(l.show_bindings, 118);
    l.help = QRectF(m + l.content_width - 60, y, 60, 28);
    y += 28 + 6;
    l.hint = QRectF(m, y, l.content_width, 20);
    l.client_height = y + 20 + 12;
    return l;
}

int controllers_layout_key_at(const controllers_layout& l, QPointF px) {
    if (!l.keyboard) return -1;
    for (int i = 0; i < ADAM_KEYCAP_COUNT; ++i)
        if (l.key_rect(i).contains(px)) return i;
    return -1;
}
