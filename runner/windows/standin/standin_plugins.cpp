// Stand-ins for the twelve native plug-ins: each attaches one channel of its own, so the
// stand-in engine sees in which order they were registered.

#include "platform/channel/method_channel.hpp"
#include "runner/windows/plugin_registrant.hpp"

namespace {

void attachStandInChannel(qv::runner::PluginRegistrar* registrar, const char* name) {
  if (registrar == nullptr) return;
  qv::channel::MethodChannel(registrar->messenger(), std::string("plugins/") + name)
      .setMethodCallHandler(
          [](const qv::channel::MethodCall&, std::unique_ptr<qv::channel::MethodResult> result) {
            result->notImplemented();
          });
}

}  // namespace

#define QV_STANDIN_PLUGIN(Name)                                                 \
  extern "C" void Name##RegisterWithRegistrar(qv::runner::PluginRegistrar* r) { \
    attachStandInChannel(r, #Name);                                             \
  }

QV_STANDIN_PLUGIN(MulticastDnsPlugin)
QV_STANDIN_PLUGIN(ConnectivityPlugin)
QV_STANDIN_PLUGIN(AccentColorPlugin)
QV_STANDIN_PLUGIN(FileDialogPlugin)
QV_STANDIN_PLUGIN(SleepWakePlugin)
QV_STANDIN_PLUGIN(EngineContextPlugin)
QV_STANDIN_PLUGIN(DisplayInfoPlugin)
QV_STANDIN_PLUGIN(ShareSheetPlugin)
QV_STANDIN_PLUGIN(FileDragDropPlugin)
QV_STANDIN_PLUGIN(TrayIconPlugin)
QV_STANDIN_PLUGIN(UrlLauncherPlugin)
QV_STANDIN_PLUGIN(WindowManagerPlugin)
