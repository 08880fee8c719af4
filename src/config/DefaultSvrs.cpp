#include "config/DefaultSvrs.h"

// The host names come from the build (src/CMakeLists.txt), so that a build for the field names
// the real servers while every other build names hosts that never resolve.
const std::array<DefaultSvr, 2>& DefaultSvrTable() {
    static constexpr std::array<DefaultSvr, 2> kTable{{
        {ORVANE_DEFAULT_REPORT_SVR_1, kDefaultReportSvrPort},
        {ORVANE_DEFAULT_REPORT_SVR_2, kDefaultReportSvrPort},
    }};
    return kTable;
}
