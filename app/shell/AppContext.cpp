#include "shell/AppContext.h"

#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "shell/Navigation.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"
#include "window/UrlLauncher.h"

namespace yemaro {

AppServices &AppContext::current()
{
    static AppServices services;
    return services;
}

ScreenTimings &AppContext::timings()
{
    static ScreenTimings timings;
    return timings;
}

} // namespace yemaro
