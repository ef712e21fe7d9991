// The clock (AdamNet device 3, a device of our own; see docs/tolvane-devices.md):
// the host's local date and time for EOS's GET_DATE and for file dates.
//
// A read (receive request, clear to send) gets 9 bytes:
//   0 year - 1900, 1 month 1-12, 2 day 1-31, 3 hour 0-23, 4 minute,
//   5 second, 6 weekday 0-6 (0 = Sunday), 7-8 the full year (low byte first).
// A write of 3 bytes (year - 1900, month, day) sets the date the clock
// reports from then on (SET_DATE): the clock keeps the difference in days to
// the host's date, so the day still turns at the host's midnight; a write of
// one byte 00h, a device reset or a new runtime go back to the host's date.
// Anything else written is refused.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "char_device.h"

namespace tolvane {

constexpr int kClockNode = 3;
constexpr size_t kClockReplyBytes = 9;

class ClockDevice final : public CharDevice {
public:
    // `now` gives the host's time (a test sets its own).
    explicit ClockDevice(std::function<std::time_t()> now = [] { return std::time(nullptr); }) : now_(std::move(now)) {}
    const char* label() const override { return "clock"; }
    void status(uint8_t out[4]) override;
    void reset() override { offset_days_ = 0; }
    bool write(const uint8_t* data, size_t count) override;
    bool can_send() override { return true; }
    size_t send(uint8_t* out, size_t room) override;

private:
    std::function<std::time_t()> now_;
    long offset_days_ = 0;
};

}  // namespace tolvane
