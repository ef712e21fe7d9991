// Where everything sits in the controllers window, in logical pixels (the
// 96-dpi layout; Qt scales it to the screen): the cream case with its brand
// strip, the two drawn controllers at 34 pixels a unit, the ADAM keyboard at
// 29 pixels a key unit when shown, the reset and keyboard buttons, the three
// gamepad rows and the bottom buttons with the hint line.
#pragma once

#include <QPointF>
#include <QRectF>

struct controllers_layout {
    static constexpr float k_margin = 12, k_control_scale = 34, k_key_scale = 29;

    float content_width = 0;
    float client_width = 0, client_height = 0;
    QRectF case_rect, brand;
    QPointF controls_origin;  // layout unit (0, 0) of the drawn controllers
    bool keyboard = false;
    QRectF keyboard_frame;
    QPointF keyboard_origin;  // key unit (0, 0) of the drawn keyboard
    QRectF reset_computer, reset_game, keyboard_button;
    QRectF pads_heading;
    QRectF rows[3];              // each gamepad row: name and port text above, segments below
    QRectF segments[3][3];       // Automatic, Controller 1, Controller 2
    QRectF row_port[3];          // "drives controller 1" at the row's right
    QRectF map, clear, defaults, show_bindings, help;
    QRectF hint;

    // A point of the controls' layout units in pixels, and back.
    QPointF to_pixels(float ux, float uy) const;
    QPointF to_units(QPointF px) const;
    // A key of the ADAM keyboard in pixels.
    QRectF key_rect(int index) const;
};

controllers_layout controllers_layout_make(bool keyboard);
// The keyboard key under a point, or -1 (always -1 with the keyboard hidden).
int controllers_layout_key_at(const controllers_layout& l, QPointF px);
