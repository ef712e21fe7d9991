/*
 * Implements the clock device. write() turns a requested date into a day offset from the host's
 * local date. send() applies that offset to the host's current local time and encodes nine bytes.
 * The offset is the only state, so the reported date still turns at the host's midnight.
 */
#include "clock_device.h"

namespace tolvane {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long days_from_civil(int y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so the day-of-year formula needs no leap
    // test; tracing 1970, 1, 1 gives era 4, yoe 369, doy 306, doe 135080 and a result of 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

bool valid_date(int year, int month, int day) {
    // February allows 29 here; the leap test below then refuses 29 February in other years, such
    // as 1900, a multiple of 100 but not of 400.
    static const int k_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > k_days[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

}  // namespace

void ClockDevice::status(uint8_t out[4]) {
    out[0] = kClockReplyBytes;
    out[1] = 0x00;
    out[2] = 0x01;  // character device
    out[3] = 0x00;  // ready
}

bool ClockDevice::write(const uint8_t* data, size_t count) {
    if (count == 1 && data[0] == 0) {
        offset_days_ = 0;
        return true;
    }
    if (count != 3) return false;
    // The year byte is an offset from 1900, so only 1900 to 2155 can be set.
    const int year = 1900 + data[0], month = data[1], day = data[2];
    if (!valid_date(year, month, day)) return false;
    const std::time_t now = now_();
    std::tm local{};
    localtime_r(&now, &local);
    // A requested date one day before the host's date gives offset_days_ of -1, and every later
    // read reports the previous day.
    offset_days_ = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                   days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                   static_cast<unsigned>(local.tm_mday));
    return true;
}

size_t ClockDevice::send(uint8_t* out, size_t room) {
    if (room < kClockReplyBytes) return 0;
    std::time_t now = now_();
    std::tm local{};
    localtime_r(&now, &local);
    if (offset_days_ != 0) {
        // Move by whole days at noon, so a change of daylight saving time
        // cannot shift the date, then keep the host's time of day.
        std::tm noon = local;
        noon.tm_hour = 12;
        noon.tm_min = noon.tm_sec = 0;
        noon.tm_mday += static_cast<int>(offset_days_);
        noon.tm_isdst = -1;
        // mktime carries an out-of-range tm_mday into month and year; tm_isdst of -1 lets it
        // choose daylight saving for the target date.
        const std::time_t moved = std::mktime(&noon);
        std::tm date{};
        localtime_r(&moved, &date);
        local.tm_year = date.tm_year;
        local.tm_mon = date.tm_mon;
        local.tm_mday = date.tm_mday;
        local.tm_wday = date.tm_wday;
    }
    const int year = local.tm_year + 1900;
    // Clamped to one byte; bytes 7 and 8 still carry the full year.
    out[0] = static_cast<uint8_t>(local.tm_year < 0 ? 0 : local.tm_year > 255 ? 255 : local.tm_year);
    out[1] = static_cast<uint8_t>(local.tm_mon + 1);
    out[2] = static_cast<uint8_t>(local.tm_mday);
    out[3] = static_cast<uint8_t>(local.tm_hour);
    out[4] = static_cast<uint8_t>(local.tm_min);
    out[5] = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out[6] = static_cast<uint8_t>(local.tm_wday);
    out[7] = static_cast<uint8_t>(year & 0xFF);
    out[8] = static_cast<uint8_t>(year >> 8);
    return kClockReplyBytes;
}

}  // namespace tolvane
