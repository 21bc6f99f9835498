/*
 * Derives the engine's three data paths from one folder and leaves the entry point and its
 * arguments empty.
 */
#include "runner/windows/engine_embedding.hpp"

namespace qv::runner {

EngineProject makeEngineProject(const std::wstring& dataFolder) {
  EngineProject project;
  project.assetsPath = dataFolder + L"\\assets";
  project.icuDataPath = dataFolder + L"\\icudtl.dat";
  project.aotLibraryPath = dataFolder + L"\\app.so";
  return project;
}

}  // namespace qv::runner
