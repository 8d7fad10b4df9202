// Calendar arithmetic for DER times, with no platform call.
#include "launcher/DerTime.h"

#include <cstdint>

namespace {

// Reads exactly count ASCII digits as a decimal number and is false at the first non-digit; the
// caller makes sure count bytes are there.
bool Digits(const unsigned char *text, std::size_t count, int &value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes kDays; ReadDerTime's checks of the month run before this
// call.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01, the FILETIME epoch, to the date.
std::int64_t DaysSince1601(int year, int month, int day) {
  // years / 4 - years / 100 + years / 400 counts the leap years from 1601 up to the year before;
  // for 2001 that gives 146097 days, one full 400-year cycle.
  const std::int64_t years = year - 1601;
  std::int64_t days = years * 365 + years / 4 - years / 100 + years / 400;
  for (int m = 1; m < month; ++m)
    days += DaysInMonth(year, m);
  return days + day - 1;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t fraction = 0; // in 100 ns
};

// ".f...Z" or "Z" after the seconds; at most seven fraction digits count.
bool ReadFractionAndZone(const unsigned char *text, std::size_t size,
                         Fields &fields) {
  if (size == 1)
    return text[0] == 'Z';
  if (size < 3 || text[0] != '.' || text[size - 1] != 'Z')
    return false;
  // The first fraction digit counts tenths of a second, 1000000 ticks, so ".5Z" gives 5000000;
  // after seven digits scale is 0 and further digits add nothing.
  std::int64_t scale = 1000000;
  for (std::size_t i = 1; i + 1 < size; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    fields.fraction += (text[i] - '0') * scale;
    scale /= 10;
  }
  return true;
}

bool ReadFields(const DerElement &element, Fields &fields) {
  const unsigned char *text = element.value.data;
  const std::size_t size = element.value.size;
  std::size_t at = 0;
  if (element.tag == der::kUtcTime) {
    int year = 0;
    // UTCTime is exactly YYMMDDhhmmssZ, with no fraction. Years below 50 are 20YY and the rest
    // 19YY: 49 gives 2049, 50 gives 1950.
    if (size != 13 || !Digits(text, 2, year))
      return false;
    fields.year = year < 50 ? 2000 + year : 1900 + year;
    at = 2;
  } else if (element.tag == der::kGeneralizedTime) {
    // At least YYYYMMDDhhmmssZ, so at least one byte is left for the zone.
    if (size < 15 || !Digits(text, 4, fields.year))
      return false;
    at = 4;
  } else {
    return false;
  }
  return Digits(text + at, 2, fields.month) &&
         Digits(text + at + 2, 2, fields.day) &&
         Digits(text + at + 4, 2, fields.hour) &&
         Digits(text + at + 6, 2, fields.minute) &&
         Digits(text + at + 8, 2, fields.second) &&
         ReadFractionAndZone(text + at + 10, size - at - 10, fields);
}

} // namespace

bool ReadDerTime(const DerElement &element, FILETIME &time) {
  Fields f;
  // The year check keeps seconds non-negative before the unsigned cast.
  if (!ReadFields(element, f) || f.year < 1601 || f.month < 1 || f.month > 12 ||
      f.day < 1 || f.day > DaysInMonth(f.year, f.month) || f.hour > 23 ||
      f.minute > 59 || f.second > 59)
    return false;
  const std::int64_t seconds = DaysSince1601(f.year, f.month, f.day) * 86400 +
                               f.hour * 3600 + f.minute * 60 + f.second;
  // FILETIME counts 100 ns ticks; 1601-01-02T00:00:00Z gives 86400 seconds, 864000000000 ticks.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(seconds) * 10000000u + f.fraction;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}
