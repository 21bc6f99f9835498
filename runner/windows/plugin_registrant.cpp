/*
 * Gives each plug-in in kPlugins its own registrar, in the order of the table.
 */
#include "runner/windows/plugin_registrant.hpp"

namespace qv::runner {

void registerPlugins(PluginRegistry& registry) {
  for (const auto& plugin : kPlugins) {
    plugin.registerWithRegistrar(registry.registrarForPlugin(plugin.name));
  }
}

}  // namespace qv::runner
