// The folders JUCE's LV2 host reads in the tests: LV2_PATH's, as lilv reads for any host.
//
// JUCE 7.0.5's LV2 host hands lilv a search path of its own, ~/.lv2 and the system's
// folders (/usr/lib/lv2 and /usr/local/lib/lv2, or their lib64 forms), and lilv reads
// LV2_PATH only for a host that names no path. With Korvane's package installed, bundles
// there declare the same plug-ins as the build's, and lilv, though it keeps the plug-in of
// the bundle it read first, looks its binary up across every bundle it read: it may run
// the installed copy's binary. Hiding those folders takes a mount namespace, which needs
// privilege and cannot be made in a chroot or most containers. Instead, the test binary is
// linked with lilv's lilv_world_set_option wrapped (-Wl,--wrap): while LV2_PATH is set, the
// path of JUCE's default folders is replaced by LV2_PATH's folders, so the host reads what
// the test puts there and nothing else. A path a host names itself (searchPathsForPlugins)
// is left as it is.
#include <lilv/lilv.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace
{
// True when every folder of `path` (separated by ':', as lilv separates them here) is one
// of JUCE's defaults.
bool isJucesDefaultPath (const char* path)
{
    static const std::set<std::string> defaults { "~/.lv2", "/usr/lib/lv2", "/usr/local/lib/lv2",
                                                  "/usr/lib64/lv2", "/usr/local/lib64/lv2" };
    bool any = false;
    for (const char* start = path;; ++start)
    {
        const char* end = std::strchr (start, ':');
        const std::string folder = end != nullptr ? std::string (start, end) : std::string (start);
        if (! folder.empty())
        {
            if (defaults.count (folder) == 0)
                return false;
            any = true;
        }
        if (end == nullptr)
            return any;
        start = end;
    }
}
} // namespace

extern "C"
{
void __real_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value);

void __wrap_lilv_world_set_option (LilvWorld* world, const char* uri, const LilvNode* value)
{
    const char* const ours = std::getenv ("LV2_PATH");
    if (ours != nullptr && std::strcmp (uri, LILV_OPTION_LV2_PATH) == 0 && value != nullptr
        && lilv_node_is_string (value) && isJucesDefaultPath (lilv_node_as_string (value)))
    {
        auto* replacement = lilv_new_string (world, ours);
        __real_lilv_world_set_option (world, uri, replacement);
        lilv_node_free (replacement);
        return;
    }
    __real_lilv_world_set_option (world, uri, value);
}
}
