/*
 * Renders one date or time section of a serial day number, appending to the output. It first
 * rounds the serial to the smallest unit the section shows, then rejects non-finite or negative
 * serials and day counts past 12/31/9999. The rounded total is split into a day count and a time
 * of day, and the day count becomes a calendar date under the chosen epoch, including the 1900
 * system's day zero and leap day. Each item of the section is then rendered in order from those
 * shared values.
 */
#include "engine/numfmt/parsed_format.h"
#include "engine/numfmt/render.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tallowin::numfmt {
namespace {

constexpr std::array<std::string_view, 12> monthNames = {"January",   "February", "March",    "April",
                                                         "May",       "June",     "July",     "August",
                                                         "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> dayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// The last day Excel shows: 12/31/9999.
constexpr std::int64_t lastSerial1900 = 2958465;
// 1462 days below the 1900 limit, the distance between the two systems' day zeros.
constexpr std::int64_t lastSerial1904 = 2957003;

struct CivilDate {
    int year;
    int month;
    int day;
    // civilFromDays leaves this 0; dateOfSerial fills it from the serial.
    int weekday; // 0 = Sunday
};

// Proleptic Gregorian date of a day count from 1970-01-01 (H. Hinnant's civil_from_days).
CivilDate civilFromDays(std::int64_t days) {
    // Moves day zero to a 1 March, so each shifted year ends with its leap day and the month
    // lengths repeat in a fixed pattern.
    days += 719468;
    // Floor division: negative day counts fall into the previous 400-year era (146097 days) rather
    // than rounding toward zero.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so January and February (mp 10 and 11) belong to the next
    // calendar year, hence the +1 below.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const auto year =
        static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
    return {year, static_cast<int>(month), static_cast<int>(day), 0};
}

// Day counts from 1970-01-01 of the two epochs' day zero.
constexpr std::int64_t dayBefore1900 = -25568; // 1899-12-31
constexpr std::int64_t day1904 = -24107;       // 1904-01-01

CivilDate dateOfSerial(std::int64_t serial, bool date1904) {
    if (date1904) {
        CivilDate date = civilFromDays(day1904 + serial);
        // Serial 0 gives (0+5)%7 = 5, Friday in dayNames.
        date.weekday = static_cast<int>((serial + 5) % 7); // 1904-01-01 was a Friday
        return date;
    }
    CivilDate date;
    if (serial == 0) {
        date = {1900, 1, 0, 0}; // Excel's day zero: 1/0/1900
    } else if (serial == 60) {
        date = {1900, 2, 29, 0}; // the 1900 leap day that never was, kept for Lotus 1-2-3
    } else {
        // Serials past 60 skip the fictitious leap day: serial 61 gives -25568+60, which is 60
        // days after 1899-12-31, so 1900-03-01.
        date = civilFromDays(dayBefore1900 + serial - (serial > 60 ? 1 : 0));
    }
    // Excel counts serial 1 as a Sunday, so weekdays before March 1900 follow the serial too.
    date.weekday = static_cast<int>((serial + 6) % 7);
    return date;
}

// Pads with leading zeros up to minWidth and never truncates, so 2023 stays four digits even at
// width 2.
void appendPadded(std::string& out, std::int64_t value, int minWidth) {
    char digits[24];
    char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto length = end - digits; length < minWidth; ++length) {
        out += '0';
    }
    out.append(digits, end);
}

} // namespace

bool appendDateTime(std::string& out, const Section& section, double serial, bool date1904) {
    // The caller shows a false result as the "#######" text.
    if (!std::isfinite(serial) || serial < 0) {
        return false;
    }
    // Excel rounds the serial to the smallest unit the format shows: hundredths with
    // "ss.00", else whole seconds, also when no seconds show (23:59:59.7 shows as 0:00, and
    // 2958465.99999422, half a second before the year 10000, is past the last date).
    std::int64_t unitsPerSecond = 1;
    // "ss.00" gives 100 units per second and 8,640,000 per day.
    for (int i = 0; i < section.subSecondDigits; ++i) {
        unitsPerSecond *= 10;
    }
    const std::int64_t unitsPerDay = 86400 * unitsPerSecond;
    const double scaled = serial * static_cast<double>(unitsPerDay);
    // Keeps the scaled value below 2^53, where a double still holds every integer, so the rounding
    // and the int64 conversion below stay exact.
    if (scaled > 9.0e15) {
        return false;
    }
    // Rounds half up: 0.999999 days is 86399.91 seconds, which becomes 86400, so the day is 1 and
    // the time 0:00:00.
    const auto units = static_cast<std::int64_t>(std::floor(scaled + 0.5));
    const std::int64_t days = units / unitsPerDay;
    // Checked after rounding, so a serial that rounds up into day 2958466 is rejected too.
    if (days > (date1904 ? lastSerial1904 : lastSerial1900)) {
        return false;
    }
    const std::int64_t totalSeconds = units / unitsPerSecond;
    const std::int64_t subSeconds = units % unitsPerSecond;
    const std::int64_t secondOfDay = totalSeconds % 86400;
    const std::int64_t hour = secondOfDay / 3600;
    const std::int64_t minute = secondOfDay / 60 % 60;
    const std::int64_t second = secondOfDay % 60;
    const CivilDate date = dateOfSerial(days, date1904);

    for (const Item& item : section.items) {
        switch (item.kind) {
        case ItemKind::Literal:
            out += item.text;
            break;
        case ItemKind::Year:
            // y and yy show two digits; yyy and longer show the full year.
            if (item.width <= 2) {
                appendPadded(out, date.year % 100, 2);
            } else {
                appendPadded(out, date.year, 4);
            }
            break;
        case ItemKind::Month:
            appendPadded(out, date.month, item.width);
            break;
        case ItemKind::MonthName: {
            const std::string_view name = monthNames[static_cast<size_t>(date.month - 1)];
            // mmm shows 3 letters, mmmmm only the first letter, and any other width the full name.
            out += item.width == 3 ? name.substr(0, 3) : item.width == 5 ? name.substr(0, 1) : name;
            break;
        }
        case ItemKind::Day:
            appendPadded(out, date.day, item.width);
            break;
        case ItemKind::DayName: {
            const std::string_view name = dayNames[static_cast<size_t>(date.weekday)];
            out += item.width == 3 ? name.substr(0, 3) : name;
            break;
        }
        case ItemKind::Hour: {
            std::int64_t shown = hour;
            if (section.hasAmPm) {
                // On a 12-hour clock, hours 0 and 12 both show as 12.
                shown = hour % 12 == 0 ? 12 : hour % 12;
            }
            appendPadded(out, shown, std::min(item.width, 2));
            break;
        }
        case ItemKind::Minute:
            appendPadded(out, minute, std::min(item.width, 2));
            break;
        case ItemKind::Second:
            appendPadded(out, second, std::min(item.width, 2));
            break;
        case ItemKind::SubSecond: {
            out += '.';
            // The leading digits of the sub-second units.
            std::int64_t shown = subSeconds;
            // Keeps the leading digits: with ss.000 and an item of width 1, two low digits are
            // dropped.
            for (int i = item.width; i < section.subSecondDigits; ++i) {
                shown /= 10;
            }
            appendPadded(out, shown, item.width);
            break;
        }
        case ItemKind::AmPm: {
            // "AM/PM" or the two letters of "A/P" as written.
            const size_t slash = item.text.find('/');
            out += hour < 12 ? std::string_view(item.text).substr(0, slash)
                             : std::string_view(item.text).substr(slash + 1);
            break;
        }
        case ItemKind::ElapsedHours:
            // Elapsed fields count from serial 0 without wrapping at a day: 1.5 days is 129600
            // seconds, which shows as 36 hours.
            appendPadded(out, totalSeconds / 3600, item.width);
            break;
        case ItemKind::ElapsedMinutes:
            appendPadded(out, totalSeconds / 60, item.width);
            break;
        case ItemKind::ElapsedSeconds:
            appendPadded(out, totalSeconds, item.width);
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace tallowin::numfmt
