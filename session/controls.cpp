/*
 * Builds and queries the on-screen controller layout: 50 drawing records and, for the stick and
 * its wedges, the circle or ring sector each occupies. build fills both static arrays once, and
 * every query that reads them calls table() first, so they are never read unbuilt. Hit testing
 * uses rectangles for keys and fire buttons and round shapes for the stick. adam_controls_sector
 * turns a direction into one of eight 45-degree sectors; the wedge hit test and the stick drag
 * both rely on it.
 */
#include "session/controls.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "session/input_map.h"

namespace {

constexpr double k_pi = 3.14159265358979323846;
// Wedges fill the ring from 0.75 to 1.5 around the stick's centre, so the disc alone covers the
// inner 0.75. Controller 2 repeats every shape 5.6 units to the right.
constexpr float k_wedge_inner = 0.75f, k_stick_radius = 1.5f;
constexpr float k_controller_offset = 5.6f;
constexpr float k_stick_cx = 2.5f, k_stick_cy = 2.5f;

constexpr uint32_t bit(int control) { return 1u << control; }

// The controls of each sector, counter-clockwise from Right.
constexpr uint32_t k_sector_acts[8] = {
    bit(ADAM_CONTROL_RIGHT),
    bit(ADAM_CONTROL_RIGHT) | bit(ADAM_CONTROL_UP),
    bit(ADAM_CONTROL_UP),
    bit(ADAM_CONTROL_UP) | bit(ADAM_CONTROL_LEFT),
    bit(ADAM_CONTROL_LEFT),
    bit(ADAM_CONTROL_LEFT) | bit(ADAM_CONTROL_DOWN),
    bit(ADAM_CONTROL_DOWN),
    bit(ADAM_CONTROL_DOWN) | bit(ADAM_CONTROL_RIGHT),
};
constexpr const char* k_sector_names[8] = {"Right", "Up right", "Up", "Up left",
                                           "Left", "Down left", "Down", "Down right"};
// The single direction of the four straight sectors, -1 for the diagonals.
constexpr int k_sector_control[8] = {ADAM_CONTROL_RIGHT, -1, ADAM_CONTROL_UP, -1,
                                     ADAM_CONTROL_LEFT, -1, ADAM_CONTROL_DOWN, -1};

// The keypad in its physical order, with each key's index.
struct keycap {
    int index;
    const char* label;
};
constexpr keycap k_keycaps[12] = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"},  {5, "5"}, {6, "6"},
                                  {7, "7"}, {8, "8"}, {9, "9"}, {10, "*"}, {0, "0"}, {11, "#"}};
// Indexed by key index, not physical order: index 10 is "*" and 11 is "#", matching the indexes in
// k_keycaps.
constexpr const char* k_keypad_labels[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};

adam_control s_controls[ADAM_CONTROLS_COUNT];
adam_round_shape s_rounds[ADAM_CONTROLS_COUNT];
std::once_flag s_built;

// The box around a ring sector: its four corners plus the outer radius at
// any axis direction inside the sector.
void sector_box(int sector, float cx, float cy, float inner, float outer, float* box) {
    const double a0 = (sector * 45.0 - 22.5) * k_pi / 180, a1 = (sector * 45.0 + 22.5) * k_pi / 180;
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    auto take = [&](double angle, double r) {
        const double x = cx + r * std::cos(angle), y = cy - r * std::sin(angle);
        xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    };
    for (double a : {a0, a1}) {
        take(a, inner);
        take(a, outer);
    }
    // Sector edges lie at sector * 45 ± 22.5 degrees, and an axis strictly between them is where
    // the arc reaches furthest. Sector 0 (-22.5 to 22.5) takes angle 0, so its box reaches cx +
    // 1.5. y is subtracted because the layout runs y down.
    for (int axis = -1; axis <= 4; ++axis) {
        const double a = axis * 90.0 * k_pi / 180;
        if (a > a0 && a < a1) take(a, outer);
    }
    box[0] = float(xmin), box[1] = float(ymin), box[2] = float(xmax - xmin), box[3] = float(ymax - ymin);
}

// Each port gets 25 records (caption, overlay, disc, 8 wedges, 2 fire buttons, 12 keys), 50 in
// all. add shifts x by the port's offset and gives every record a blank round shape, which only
// the disc and wedges then overwrite.
void build() {
    int n = 0;
    for (int port = 0; port < 2; ++port) {
        const float ox = port * k_controller_offset;
        const int t0 = port * ADAM_CONTROLS_PER_PORT;
        auto add = [&](adam_control_kind kind, const char* label, int target, uint32_t mask, float x, float y,
                       float w, float h) {
            s_controls[n] = {kind, label, port, target, mask, x + ox, y, w, h};
            s_rounds[n] = {0, 0, 0, 0, -1};
            return n++;
        };
        add(ADAM_CTL_CAPTION, port ? "Controller 2" : "Controller 1", -1, 0, 0, 0, 5, 0.6f);
        add(ADAM_CTL_OVERLAY, "Overlay", -1, 0, 0.55f, 4.25f, 3.9f, 4.3f);
        const float cx = k_stick_cx + ox, cy = k_stick_cy;
        const int disc = add(ADAM_CTL_STICK, "Stick", -1, 0, 1, 1, 3, 3);
        s_rounds[disc] = {cx, cy, 0, k_stick_radius, -1};
        for (int sector = 0; sector < 8; ++sector) {
            float box[4];
            sector_box(sector, cx, cy, k_wedge_inner, k_stick_radius, box);
            const int c = k_sector_control[sector];
            const int i = add(ADAM_CTL_WEDGE, k_sector_names[sector], c < 0 ? -1 : t0 + c, k_sector_acts[sector],
                              box[0] - ox, box[1], box[2], box[3]);
            s_rounds[i] = {cx, cy, k_wedge_inner, k_stick_radius, sector};
        }
        add(ADAM_CTL_FIRE, "Left Fire", t0 + ADAM_CONTROL_FIRE_L, bit(ADAM_CONTROL_FIRE_L), 0, 1.6f, 0.7f, 1.8f);
        add(ADAM_CTL_FIRE, "Right Fire", t0 + ADAM_CONTROL_FIRE_R, bit(ADAM_CONTROL_FIRE_R), 4.3f, 1.6f, 0.7f, 1.8f);
        constexpr float cols[3] = {0.85f, 2.0f, 3.15f}, rows[4] = {4.6f, 5.55f, 6.5f, 7.45f};
        // Keys fill a 3-column, 4-row grid in physical order, and the key index is both the target
        // offset and the mask bit. "*" is k = 9: column 0.85, row 7.45, target t0 + 10.
        for (int k = 0; k < 12; ++k) {
            const keycap& key = k_keycaps[k];
            add(ADAM_CTL_KEY, key.label, t0 + key.index, bit(key.index), cols[k % 3], rows[k / 3], 1, 0.8f);
        }
    }
}

const adam_control* table() {
    // call_once builds the table on the first call from whichever thread comes first; later calls
    // only return it.
    std::call_once(s_built, build);
    return s_controls;
}

bool contains_round(const adam_round_shape& r, float x, float y) {
    const float dx = x - r.cx, dy = y - r.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < r.inner || d > r.outer) return false;
    // A wedge also needs the point's direction to fall in its own sector; the disc (sector -1)
    // takes its whole circle.
    return r.sector < 0 || adam_controls_sector(dx, dy) == r.sector;
}

}  // namespace

const adam_control* adamsession_controls_layout(int* count, float* width, float* height) {
    if (count) *count = ADAM_CONTROLS_COUNT;
    if (width) *width = ADAM_CONTROLS_WIDTH;
    if (height) *height = ADAM_CONTROLS_HEIGHT;
    return table();
}

const adam_round_shape* adamsession_controls_round(int index) {
    const adam_control* c = table();
    if (index < 0 || index >= ADAM_CONTROLS_COUNT) return nullptr;
    if (c[index].kind != ADAM_CTL_STICK && c[index].kind != ADAM_CTL_WEDGE) return nullptr;
    return &s_rounds[index];
}

int adam_controls_sector(float dx, float dy) {
    // Negating dy turns screen y-down into a counter-clockwise angle, and adding 22.5 centres each
    // sector on its direction. (1, -1) gives 45 degrees, floor(67.5 / 45) = 1, Up right; 350
    // degrees gives floor(8.28) = 8, wrapped to 0 by % 8.
    double angle = std::atan2(-double(dy), double(dx)) * 180 / k_pi;
    if (angle < 0) angle += 360;
    return int(std::floor((angle + 22.5) / 45)) % 8;
}

int adamsession_controls_hit(float x, float y) {
    const adam_control* c = table();
    // Scans from the last record down so later records win: keys and fire buttons before wedges,
    // and wedges before the disc, which therefore hits only inside 0.75 of the centre. Captions
    // and the overlay fall to default and never hit.
    for (int i = ADAM_CONTROLS_COUNT - 1; i >= 0; --i) {
        switch (c[i].kind) {
        case ADAM_CTL_KEY:
        case ADAM_CTL_FIRE:
            if (x >= c[i].x && x < c[i].x + c[i].w && y >= c[i].y && y < c[i].y + c[i].h) return i;
            break;
        case ADAM_CTL_STICK:
        case ADAM_CTL_WEDGE:
            if (contains_round(s_rounds[i], x, y)) return i;
            break;
        default: break;
        }
    }
    return -1;
}

uint32_t adamsession_stick_from_vector(float dx, float dy, float radius) {
    // The negated test also rejects a NaN radius. Radius 40 gives a dead zone below 10: (6, -8)
    // lies exactly at 10, at 53 degrees, so it holds Up right.
    if (!(radius > 0)) return 0;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < radius * 0.25f) return 0;
    return k_sector_acts[adam_controls_sector(dx, dy)];
}

const char* adamsession_keypad_label(int index) {
    return index >= 0 && index < 12 ? k_keypad_labels[index] : nullptr;
}
