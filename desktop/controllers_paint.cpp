// Drawing the controllers window: the cream case with its brand strip, the
// two hand controllers (black body, keypad, orange fire buttons on the sides,
// the stick on its ring of eight directions), the ADAM keyboard, and the
// texts of the gamepad rows and the hint line. Everything is drawn as
// anti-aliased vector shapes in logical pixels, so it stays crisp at any
// display scale.
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <cmath>

#include "desktop/controllers_window.h"
#include "session/bindings.h"
#include "session/controls.h"
#include "session/hid_keys.h"
#include "session/input.h"
#include "session/input_map.h"

namespace {

const QColor k_accent(141, 132, 229);
const QColor k_accent_dark(80, 70, 170);
const QColor k_hover(196, 190, 255);
const QColor k_case_top(246, 239, 218), k_case_bottom(226, 215, 184), k_case_edge(170, 155, 118);
const QColor k_brown(59, 46, 36), k_cream_text(246, 239, 218);
const QColor k_body_top(52, 52, 57), k_body_bottom(24, 24, 27);
const QColor k_key(70, 70, 77), k_key_edge(16, 16, 18);
const QColor k_fire_top(240, 128, 62), k_fire_bottom(196, 78, 30);

// Pixel size rather than point size, so text matches the logical-pixel layout.
QFont font_px(int px, bool bold = false) {
    QFont f;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// A control's rectangle: its origin from to_pixels, its width and height scaled by the same
// k_control_scale.
QRectF unit_rect(const controllers_layout& l, const adam_control& c) {
    const QPointF a = l.to_pixels(c.x, c.y);
    return {a.x(), a.y(), c.w * controllers_layout::k_control_scale, c.h * controllers_layout::k_control_scale};
}

// An unbound target (keysym 0) shows an em dash. Otherwise the key's name is shown, with a leading
// "Keypad " shortened to "KP ", so "Keypad 5" becomes "KP 5".
QString bound_key_text(int target) {
    const uint32_t keysym = bindings_keysym_of(target);
    if (keysym == 0) return QString::fromUtf8("\u2014");
    char buf[64];
    adamsession_keysym_name(keysym, buf, sizeof buf);
    QString name = QString::fromUtf8(buf);
    if (name.startsWith("Keypad ")) name = "KP " + name.mid(7);
    return name;
}

// The largest pixel size (from `px` down to 6) at which `text` fits `r`, wrapping at spaces.
int fit_text(const QString& text, const QRectF& r, int px, bool bold) {
    // Size 6 is never tested: when nothing larger fits, the loop ends with px at 6, and 6 is
    // returned anyway.
    for (; px > 6; --px) {
        const QFontMetricsF m(font_px(px, bold));
        const QRectF need = m.boundingRect(r, Qt::AlignCenter | Qt::TextWordWrap, text);
        if (need.width() <= r.width() && need.height() <= r.height()) break;
    }
    return px;
}

// A ring sector (a stick wedge) as a path, angles counter-clockwise from "right".
QPainterPath wedge_path(QPointF centre, double inner, double outer, int sector) {
    // Each of the eight sectors spans 45 degrees centred on sector*45. Sector 0 runs from -22.5 to
    // 22.5 (right), and sector 2 from 67.5 to 112.5 (up, since Qt angles grow counter-clockwise).
    const double a0 = sector * 45.0 - 22.5;
    QPainterPath p;
    const QRectF outer_box(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF inner_box(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    // The outer arc is drawn forward and the inner arc backward, so the closed path is a ring
    // segment that does not cross itself.
    p.arcMoveTo(outer_box, a0);
    p.arcTo(outer_box, a0, 45.0);
    p.arcTo(inner_box, a0 + 45.0, -45.0);
    p.closeSubpath();
    return p;
}

}  // namespace

void ControllersWindow::paint_case(QPainter& p) {
    const QRectF c = layout_.case_rect;
    QLinearGradient g(c.topLeft(), c.bottomLeft());
    g.setColorAt(0, k_case_top);
    g.setColorAt(1, k_case_bottom);
    p.setPen(QPen(k_case_edge, 1.5));
    p.setBrush(g);
    // Inset by half the 1.5-pixel pen so the stroke stays inside case_rect.
    p.drawRoundedRect(c.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    // A lighter line just inside the top edge: moulded plastic catching the light.
    p.setPen(QPen(QColor(255, 252, 242), 1));
    p.drawLine(QPointF(c.left() + 12, c.top() + 2.5), QPointF(c.right() - 12, c.top() + 2.5));

    const QRectF b = layout_.brand;
    p.setPen(Qt::NoPen);
    p.setBrush(k_brown);
    p.drawRoundedRect(b, 4, 4);
    // The ADAM's colour stripes at the strip's right end.
    const QColor stripes[3] = {QColor(214, 96, 46), QColor(232, 170, 60), QColor(120, 160, 90)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(stripes[i]);
        // Three 12-pixel bars at 16-pixel steps sit in the strip's last 60 pixels; the brand text
        // stops 70 pixels from the right to clear them.
        p.drawRect(QRectF(b.right() - 60 + i * 16, b.top() + 4, 12, b.height() - 8));
    }
    QFont f = font_px(11, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    p.setFont(f);
    p.setPen(k_cream_text);
    p.drawText(b.adjusted(10, 0, -70, 0), Qt::AlignVCenter | Qt::AlignLeft, "COLECO ADAM");
}

void ControllersWindow::paint_controller(QPainter& p, int port, uint32_t held) {
    int count = 0;
    // The table is read per controller: ADAM_CONTROLS_PER_CONTROLLER entries starting at first,
    // with the caption at first, the overlay at first + 1, and the drawn controls after it.
    const adam_control* c = adamsession_controls_layout(&count, nullptr, nullptr);
    const int first = port * ADAM_CONTROLS_PER_CONTROLLER;
    const float s = controllers_layout::k_control_scale;
    // The second controller's body is shifted 5.6 layout units to the right; each control is
    // placed from its own table coordinates.
    const float ox = port * 5.6f;
    // A control lights only when every bit of its mask is held, so a mask with two bits needs
    // both. An empty mask never lights.
    auto lit = [&](uint32_t mask) { return mask != 0 && (held & mask) == mask; };

    // Caption.
    p.setFont(font_px(12, true));
    p.setPen(k_brown);
    p.drawText(unit_rect(layout_, c[first]), Qt::AlignCenter, QString::fromUtf8(c[first].label));

    // The body: a dark hand-held slab between the two side buttons.
    const QPointF tl = layout_.to_pixels(ox + 0.3f, 0.7f), br = layout_.to_pixels(ox + 4.7f, 8.7f);
    const QRectF body(tl, br);
    QLinearGradient bg(body.topLeft(), body.bottomRight());
    bg.setColorAt(0, k_body_top);
    bg.setColorAt(1, k_body_bottom);
    p.setPen(QPen(QColor(10, 10, 12), 1.2));
    p.setBrush(bg);
    p.drawRoundedRect(body, 14, 14);

    // The overlay slot behind the keypad.
    const QRectF overlay = unit_rect(layout_, c[first + 1]);
    p.setPen(QPen(QColor(90, 90, 98), 1));
    p.setBrush(QColor(38, 38, 43));
    p.drawRoundedRect(overlay, 5, 5);

    // The loop starts after the caption and the overlay. hover_ is compared with the table index,
    // so it names one control across both ports.
    for (int i = first + 2; i < first + ADAM_CONTROLS_PER_CONTROLLER; ++i) {
        const adam_control& k = c[i];
        const QRectF r = unit_rect(layout_, k);
        const bool hover = i == hover_;
        switch (k.kind) {
        case ADAM_CTL_STICK: {
            const adam_round_shape* round = adamsession_controls_round(i);
            const QPointF centre = layout_.to_pixels(round->cx, round->cy);
            const double radius = round->outer * s;
            QRadialGradient rg(centre, radius);
            rg.setColorAt(0, QColor(45, 45, 50));
            rg.setColorAt(1, QColor(20, 20, 22));
            p.setPen(QPen(QColor(8, 8, 9), 1.5));
            p.setBrush(rg);
            p.drawEllipse(centre, radius, radius);
            break;
        }
        case ADAM_CTL_WEDGE: {
            const adam_round_shape* round = adamsession_controls_round(i);
            const QPointF centre = layout_.to_pixels(round->cx, round->cy);
            // The wedge is inset by a pixel on the inside and two on the outside, so neighbouring
            // wedges and the ring's edge show gaps.
            const QPainterPath path = wedge_path(centre, round->inner * s + 1, round->outer * s - 2, round->sector);
            const bool on = lit(k.mask);
            p.setPen(QPen(hover ? k_hover : QColor(70, 70, 78), hover ? 2 : 1));
            p.setBrush(on ? k_accent : QColor(36, 36, 41));
            p.drawPath(path);
            // A small arrowhead pointing out of each straight wedge.
            if (round->sector % 2 == 0 && !show_bindings_) {
                const double a = round->sector * 45.0 * M_PI / 180, mid = (round->inner + round->outer) / 2 * s;
                // tip sits 6 pixels beyond the wedge's mid radius and back 3 pixels inside it,
                // with side perpendicular to the arrow. y is negated because screen y grows
                // downward while the angle runs counter-clockwise.
                const QPointF tip = centre + QPointF(std::cos(a) * (mid + 6), -std::sin(a) * (mid + 6));
                const QPointF side(-std::sin(a) * 5, -std::cos(a) * 5);
                const QPointF back = centre + QPointF(std::cos(a) * (mid - 3), -std::sin(a) * (mid - 3));
                QPolygonF arrow;
                arrow << tip << back + side << back - side;
                p.setPen(Qt::NoPen);
                p.setBrush(on ? QColor(255, 255, 255) : QColor(150, 150, 160));
                p.drawPolygon(arrow);
            }
            break;
        }
        case ADAM_CTL_FIRE: {
            const bool on = lit(k.mask);
            QLinearGradient fg(r.topLeft(), r.topRight());
            fg.setColorAt(0, on ? k_accent.lighter(115) : k_fire_top);
            fg.setColorAt(1, on ? k_accent_dark : k_fire_bottom);
            p.setPen(QPen(hover ? k_hover : QColor(90, 35, 10), hover ? 2 : 1));
            p.setBrush(fg);
            p.drawRoundedRect(r.adjusted(1, 0, -1, 0), 7, 7);
            p.setPen(QColor(255, 245, 235));
            p.setFont(font_px(12, true));
            const QRectF label = show_bindings_ ? QRectF(r.left(), r.top() + 3, r.width(), 16) : r;
            // The letter comes from the target's position within its port: ADAM_CONTROL_FIRE_L
            // gives L, and any other fire target gives R.
            p.drawText(label, Qt::AlignCenter, k.target % ADAM_CONTROLS_PER_PORT == ADAM_CONTROL_FIRE_L ? "L" : "R");
            break;
        }
        case ADAM_CTL_KEY: {
            const bool on = lit(k.mask);
            const QRectF kr = r.adjusted(2, 2, -2, -2);
            QLinearGradient kg(kr.topLeft(), kr.bottomLeft());
            kg.setColorAt(0, on ? k_accent.lighter(115) : k_key.lighter(125));
            kg.setColorAt(1, on ? k_accent : k_key);
            p.setPen(QPen(hover ? k_hover : k_key_edge, hover ? 2 : 1));
            p.setBrush(kg);
            p.drawRoundedRect(kr, 5, 5);
            p.setPen(Qt::white);
            p.setFont(font_px(show_bindings_ ? 13 : 15, true));
            // With bindings shown, the label moves to the key's upper half and the bound key's
            // name goes in the lower half.
            p.drawText(show_bindings_ ? kr.adjusted(0, 0, 0, -kr.height() / 2 + 2) : kr, Qt::AlignCenter,
                       QString::fromUtf8(k.label));
            break;
        }
        default: break;
        }
        // Controls with a negative target have no binding and get no text.
        if (show_bindings_ && k.target >= 0) {
            const QString text = bound_key_text(k.target);
            QRectF tr = r;
            if (k.kind == ADAM_CTL_KEY) tr = r.adjusted(2, r.height() / 2 - 1, -2, -2);
            if (k.kind == ADAM_CTL_WEDGE) {
                const adam_round_shape* round = adamsession_controls_round(i);
                const double a = round->sector * 45.0 * M_PI / 180, mid = (round->inner + round->outer) / 2 * s;
                const QPointF at = layout_.to_pixels(round->cx, round->cy) +
                                   QPointF(std::cos(a) * (mid - 4), -std::sin(a) * (mid - 4));
                // A wedge's key name sits in a 40 by 12 box centred 4 pixels inside the mid
                // radius, along the sector's angle.
                tr = QRectF(at.x() - 20, at.y() - 6, 40, 12);
            }
            p.setPen(k.kind == ADAM_CTL_KEY ? QColor(225, 225, 235) : QColor(255, 236, 140));
            if (k.kind == ADAM_CTL_FIRE) {
                // Written upwards along the button, below its letter.
                const double length = r.height() - 22;
                p.save();
                // The origin moves to the middle of the stretch below the letter, which starts 20
                // pixels down; after rotate(-90) the text runs bottom to top. save and restore
                // undo both.
                p.translate(r.center().x(), r.top() + 20 + length / 2);
                p.rotate(-90);
                const QRectF along(-length / 2, -r.width() / 2, length, r.width());
                // The text is fitted to the box less a small inset, starting from 10 pixels.
                p.setFont(font_px(fit_text(text, along.adjusted(1, 2, -1, -2), 10, false)));
                p.drawText(along, Qt::AlignCenter, text);
                p.restore();
            } else {
                p.setFont(font_px(fit_text(text, tr, 9, false)));
                p.drawText(tr, Qt::AlignCenter, text);
            }
        }
    }

    // The knob, leaning toward the direction held.
    const adam_round_shape* disc = adamsession_controls_round(first + 2);
    // The knob centre comes from the stick's disc at first + 2, and hover on that same index
    // highlights the knob.
    QPointF knob = layout_.to_pixels(disc->cx, disc->cy);
    const uint32_t dirs = held & 0xF000;
    const double lean = 9;
    // Opposite directions held together cancel out; two perpendicular ones move the knob
    // diagonally, 9 pixels on each axis.
    if (dirs & (1u << ADAM_CONTROL_UP)) knob.ry() -= lean;
    if (dirs & (1u << ADAM_CONTROL_DOWN)) knob.ry() += lean;
    if (dirs & (1u << ADAM_CONTROL_LEFT)) knob.rx() -= lean;
    if (dirs & (1u << ADAM_CONTROL_RIGHT)) knob.rx() += lean;
    const double knob_r = disc->outer * s * 0.42;
    // The gradient's focus is set up and to the left of the centre by a third of the radius, so
    // the knob's highlight falls at its top-left.
    QRadialGradient kg(knob - QPointF(knob_r / 3, knob_r / 3), knob_r * 1.3);
    kg.setColorAt(0, dirs ? k_accent.lighter(130) : QColor(95, 95, 102));
    kg.setColorAt(1, dirs ? k_accent_dark : QColor(8, 8, 10));
    p.setPen(QPen(hover_ == first + 2 ? k_hover : QColor(0, 0, 0), hover_ == first + 2 ? 2 : 1));
    p.setBrush(kg);
    p.drawEllipse(knob, knob_r, knob_r);
}

void ControllersWindow::paint_keyboard(QPainter& p) {
    const QRectF frame = layout_.keyboard_frame;
    p.setPen(QPen(QColor(30, 22, 16), 1.2));
    p.setBrush(k_brown);
    p.drawRoundedRect(frame, 8, 8);
    for (int i = 0; i < ADAM_KEYCAP_COUNT; ++i) {
        const adam_keycap& k = k_caps[i];
        // Each key's state is stored in drawn_keys_ as it is painted.
        const int state = adamsession_keyboard_held(session_, i);
        drawn_keys_[i] = state;
        const QRectF r = layout_.key_rect(i).adjusted(1, 1, -1, -1);
        QColor face(244, 238, 220), text(52, 40, 30);
        // SMART keys get a brown face, and other non-character keys except space a darker cream. A
        // state with 1 set then overrides this with the accent colour and white text; otherwise a
        // state with 2 set gives a pale accent and a thicker, darker edge.
        if (k.kind == ADAM_KEYCAP_SMART) face = QColor(150, 112, 76), text = k_cream_text;
        else if (k.kind != ADAM_KEYCAP_CHARACTER && k.kind != ADAM_KEYCAP_SPACE) face = QColor(216, 203, 170);
        if (state & 1) face = k_accent, text = Qt::white;
        else if (state & 2) face = k_accent.lighter(140);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, face.lighter(108));
        g.setColorAt(1, face.darker(108));
        p.setPen(QPen((state & 2) ? k_accent_dark : QColor(40, 30, 22), (state & 2) ? 2 : 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 3, 3);
        p.setPen(text);
        const QString label = QString::fromUtf8(k.label);
        const QRectF inner = r.adjusted(2, 1, -2, -1);
        // A key with a shifted label shows that label small at the top-left and its main label
        // bold at the bottom-right.
        if (k.shifted_label) {
            p.setFont(font_px(9, false));
            p.drawText(inner.adjusted(1, 0, 0, -inner.height() / 2), Qt::AlignLeft | Qt::AlignTop,
                       QString::fromUtf8(k.shifted_label));
            p.setFont(font_px(12, true));
            p.drawText(inner.adjusted(0, inner.height() / 3, -1, 0), Qt::AlignRight | Qt::AlignBottom, label);
        } else {
            // Labels of up to three characters use 13 pixels; longer ones are fitted from 9 down,
            // wrapping at spaces.
            const bool single = label.size() <= 3;
            const int px = single ? 13 : fit_text(label, inner, 9, true);
            p.setFont(font_px(px, true));
            p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, label);
        }
    }
}

void ControllersWindow::paint_rows(QPainter& p) {
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font_px(13, true));
    // pads_heading_ may carry a detail after four spaces. Then "Gamepads" is drawn bold and the
    // rest in regular type 80 pixels to the right; without the spaces, the whole text is drawn
    // bold.
    const int split = pads_heading_.indexOf("    ");
    p.drawText(layout_.pads_heading, Qt::AlignVCenter | Qt::AlignLeft, split < 0 ? pads_heading_ : "Gamepads");
    if (split >= 0) {
        p.setFont(font_px(12));
        p.drawText(layout_.pads_heading.adjusted(80, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   pads_heading_.mid(split + 4));
    }
    p.setFont(font_px(12));
    for (int r = 0; r < 3; ++r) {
        // Rows with no name are left blank. A name is elided to the row width less the 136 pixels
        // kept for the port text.
        if (row_names_[r].isEmpty()) continue;
        const QRectF name(layout_.rows[r].left(), layout_.rows[r].top(), layout_.rows[r].width() - 136, 22);
        p.drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(row_names_[r], Qt::ElideRight, int(name.width())));
        p.drawText(layout_.row_port[r], Qt::AlignVCenter | Qt::AlignRight, row_ports_[r]);
    }
}

void ControllersWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Drawn back to front: case, controllers, keyboard, row texts, hint.
    paint_case(p);
    for (int port = 0; port < 2; ++port) {
        // Held buttons are read once per port per paint and kept in drawn_held_; paint_controller
        // draws that same value.
        drawn_held_[port] = adamsession_buttons_held(session_, port);
        paint_controller(p, port, drawn_held_[port]);
    }
    if (layout_.keyboard) paint_keyboard(p);
    paint_rows(p);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font_px(11));
    // The hint is cut with an ellipsis to the hint line's width.
    p.drawText(layout_.hint, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(hint_, Qt::ElideRight, int(layout_.hint.width())));
}
