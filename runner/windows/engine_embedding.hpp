#pragma once
// What the runner needs of the UI engine's Windows embedding: the project it loads, the
// view controller holding the engine and its view, the engine's messenger and plug-in
// registry, and the per-monitor DPI query. The program links one implementation of
// `EngineEmbedding` (see `engineEmbedding()`).

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel/binary_messenger.hpp"

namespace qv::runner {

// Where the engine finds the compiled application and its data, and what it hands to the
// application's entry point.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring aotLibraryPath;
  std::string entrypoint;  // empty: the application's default entry point
  std::vector<std::string> entryArguments;
};

EngineProject makeEngineProject(const std::wstring& dataFolder);

// Handed to a plug-in's registration entry point; the plug-in attaches its channels through
// it.
class PluginRegistrar {
 public:
  virtual ~PluginRegistrar() = default;
  virtual channel::BinaryMessenger& messenger() = 0;
  virtual HWND topLevelWindow() = 0;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual PluginRegistrar* registrarForPlugin(const std::string& pluginName) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual channel::BinaryMessenger& messenger() = 0;
  virtual PluginRegistry& pluginRegistry() = 0;
  virtual void reloadSystemFonts() = 0;
};

class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual HWND nativeWindow() = 0;
};

// Releasing the controller shuts the view and the engine down.
class ViewController {
 public:
  virtual ~ViewController() = default;
  // None when the engine or its view could not be created.
  virtual Engine* engine() = 0;
  virtual EngineView* view() = 0;
  // The top-level window hook: a result when the engine or a plug-in handled the message.
  virtual std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                          LPARAM lparam) = 0;
};

class EngineEmbedding {
 public:
  virtual ~EngineEmbedding() = default;
  // Creates and starts the engine with the application; the controller may come back
  // without engine or view.
  virtual std::unique_ptr<ViewController> createViewController(int width, int height,
                                                               const EngineProject& project) = 0;
  virtual UINT dpiForMonitor(HMONITOR monitor) = 0;
  // Points the engine's own output streams at the process's standard streams again.
  virtual void resyncOutputStreams() = 0;
};

// The embedding this program is linked with.
EngineEmbedding& engineEmbedding();

}  // namespace qv::runner
