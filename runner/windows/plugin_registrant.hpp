/*
 * Declares the plug-ins' entry points and lists them in one table, which registerPlugins walks
 * through. A new plug-in needs a declaration, a table entry and a larger array size.
 */
#pragma once
// The native plug-ins, each a library of its own with one registration entry point.

#include <array>

#include "runner/windows/engine_embedding.hpp"

extern "C" {
// C linkage keeps these names undecorated, so each must match the name its library exports
// exactly. A library that is not linked shows up as an unresolved symbol at link time, because the
// table takes the address of every function.
void MulticastDnsPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void ConnectivityPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void AccentColorPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void FileDialogPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void SleepWakePluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void EngineContextPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void DisplayInfoPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void ShareSheetPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void FileDragDropPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void TrayIconPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void UrlLauncherPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
void WindowManagerPluginRegisterWithRegistrar(qv::runner::PluginRegistrar* registrar);
}

namespace qv::runner {

// Pairs the name under which the registry is asked for a registrar with the function that receives
// it. The array size is written out: one entry too many does not compile, but one too few leaves a
// null name and a null function, which the registration loop would then call.
struct PluginEntry {
  const char* name;
  void (*registerWithRegistrar)(PluginRegistrar*);
};

// In registration order.
inline constexpr std::array<PluginEntry, 12> kPlugins = {{
    {"MulticastDnsPlugin", MulticastDnsPluginRegisterWithRegistrar},
    {"ConnectivityPlugin", ConnectivityPluginRegisterWithRegistrar},
    {"AccentColorPlugin", AccentColorPluginRegisterWithRegistrar},
    {"FileDialogPlugin", FileDialogPluginRegisterWithRegistrar},
    {"SleepWakePlugin", SleepWakePluginRegisterWithRegistrar},
    {"EngineContextPlugin", EngineContextPluginRegisterWithRegistrar},
    {"DisplayInfoPlugin", DisplayInfoPluginRegisterWithRegistrar},
    {"ShareSheetPlugin", ShareSheetPluginRegisterWithRegistrar},
    {"FileDragDropPlugin", FileDragDropPluginRegisterWithRegistrar},
    {"TrayIconPlugin", TrayIconPluginRegisterWithRegistrar},
    {"UrlLauncherPlugin", UrlLauncherPluginRegisterWithRegistrar},
    {"WindowManagerPlugin", WindowManagerPluginRegisterWithRegistrar},
}};

void registerPlugins(PluginRegistry& registry);

}  // namespace qv::runner
