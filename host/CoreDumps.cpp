#include "CoreDumps.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

bool disableCoreDumps()
{
    bool done = true;
#if defined(Q_OS_UNIX)
    // The hard limit too: a process without privileges cannot raise it again.
    const rlimit none{0, 0};
    done = setrlimit(RLIMIT_CORE, &none) == 0 && done;
#endif
#if defined(Q_OS_LINUX)
    // Also covers core_pattern pipes (systemd-coredump, apport), which ignore RLIMIT_CORE.
    done = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && done;
#endif
    return done;
}
