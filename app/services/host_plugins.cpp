/*
 * Holds one HostPlugins value, which registering replaces whole and hostPlugins() returns by
 * reference.
 */
#include "app/services/host_plugins.h"

namespace {
HostPlugins &registry() {
    static HostPlugins plugins;
    return plugins;
}
}  // namespace

void registerHostPlugins(HostPlugins plugins) { registry() = std::move(plugins); }

const HostPlugins &hostPlugins() { return registry(); }
