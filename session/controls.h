// The on-screen controls: both ColecoVision hand controllers as a flat
// drawing in abstract units, independent of any toolkit. Where the caption,
// the keypad overlay, the stick with its eight direction wedges, the two fire
// buttons and the twelve keypad keys are, which binding target (input_map.h)
// each drives, and how a point or a drag maps onto them.
//
// The layout is 10.6 x 8.75 units, y down: controller 1 on the left,
// controller 2 (the same shapes 5.6 units to the right) on the right. 25
// records per controller, in this order: caption, overlay, stick disc, the
// eight wedges (sector 0 Right, then counter-clockwise), Left Fire, Right
// Fire, then the keypad 1-9, "*", 0, "#" row by row.
//
// Everything here is pure; the table is built once on first use, safely from
// any thread.
#pragma once

#include <cstdint>

constexpr int ADAM_CONTROLS_COUNT = 50;
constexpr int ADAM_CONTROLS_PER_CONTROLLER = 25;
constexpr float ADAM_CONTROLS_WIDTH = 10.6f;
constexpr float ADAM_CONTROLS_HEIGHT = 8.75f;

enum adam_control_kind {
    ADAM_CTL_KEY = 0,      // a keypad key
    ADAM_CTL_FIRE = 1,     // a fire button
    ADAM_CTL_STICK = 2,    // the stick's disc
    ADAM_CTL_WEDGE = 3,    // one of the stick's eight directions
    ADAM_CTL_OVERLAY = 4,  // the keypad overlay slot (drawn only)
    ADAM_CTL_CAPTION = 5,  // "Controller 1" (drawn only)
};

struct adam_control {
    adam_control_kind kind;
    const char* label;
    int port;       // 0 controller 1, 1 controller 2
    int target;     // binding target 0-35, or -1 (caption, overlay, disc, diagonals)
    uint32_t mask;  // the controls it holds within its port, bit t for control t
    float x, y, w, h;
};

// The circle or ring sector behind a stick or wedge record.
struct adam_round_shape {
    float cx, cy;
    float inner, outer;
    int sector;  // 0-7 for a wedge, -1 for the disc
};

// The 50 records; count 50, width 10.6, height 8.75 (out pointers may be null).
const adam_control* adamsession_controls_layout(int* count, float* width, float* height);
// The round shape of record `index` when it is a stick or wedge, else null.
const adam_round_shape* adamsession_controls_round(int index);
// The record under a point in layout units, or -1. Captions and the overlay
// never hit; within 0.75 of a stick's centre the disc, on the ring a wedge.
int adamsession_controls_hit(float x, float y);
// The controls a stick deflected by (dx, dy) (screen coordinates, y down)
// holds, for a stick of `radius`: an eight-way switch with a dead zone of a
// quarter of the radius; 0 inside it or for a radius of 0 or less.
uint32_t adamsession_stick_from_vector(float dx, float dy, float radius);
// "0"-"9", "*", "#" for keypad index 0-11, else null.
const char* adamsession_keypad_label(int index);
// The sector 0-7 of a direction (screen coordinates, y down).
int adam_controls_sector(float dx, float dy);
