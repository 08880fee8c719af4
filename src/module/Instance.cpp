#include "BasePlatform/Trace.h"
#include "build/BuildInfo.h"
#include "module/Module.h"
#include "os/SingleInstance.h"
#include "osbase/Environment.h"

namespace module {

bool TakeInstance() {
    ORVANE_TRACE("OrvaneDetect %s loaded (commit %s, %s)", build::Version(), build::Commit(),
                 build::Kind());
    if (!os::TakeSingleInstance(kSingleInstanceName)) {
        ORVANE_TRACE(
            "not started: another copy is active in this session, or its name cannot be "
            "taken (see above)");
        return false;
    }
    return true;
}

void ReleaseInstanceForTest() {
    if (os::GetEnv("ORVANE_TEST_RELEASE_INSTANCE").value_or("") == "1") {
        os::ReleaseSingleInstance();
        ORVANE_TRACE("single-instance name given back (ORVANE_TEST_RELEASE_INSTANCE)");
    }
}

}  // namespace module
