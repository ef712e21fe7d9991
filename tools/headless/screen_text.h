// The text on a character screen: the video processor's name table read as
// characters (40 x 24 in text mode, 32 x 24 in Graphics I and II), for
// programs whose patterns follow ASCII, as the built-in ROMs' do (codes
// 0xA0-0xFE are their reversed copies and read as the same characters).
#pragma once

#include <string>

struct tms9928a;

// One line per screen row, trailing spaces removed; characters outside
// 0x20-0x7E shown as '.' (0x00, the usual blank, as a space); empty when the
// display is off.
std::string screen_text(const tms9928a* vdp);
