#include "net/StampHorizon.h"

#include "net/CompareStamp.h"

bool StampPastHorizon(const Stamp& stamp, std::chrono::system_clock::time_point now) {
    namespace chr = std::chrono;
    chr::system_clock::time_point horizon = now + chr::hours(24);
    chr::sys_days day = chr::floor<chr::days>(horizon);
    chr::year_month_day ymd(day);
    chr::hh_mm_ss<chr::milliseconds> time(chr::floor<chr::milliseconds>(horizon - day));
    Stamp last;
    last.wYear = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    last.wMonth = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    last.wDay = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    last.wHour = static_cast<uint16_t>(time.hours().count());
    last.wMinute = static_cast<uint16_t>(time.minutes().count());
    last.wSecond = static_cast<uint16_t>(time.seconds().count());
    last.wMilliseconds = static_cast<uint16_t>(time.subseconds().count());
    return CompareStamp(stamp, last) == 1;
}
