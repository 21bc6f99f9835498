#pragma once
// The phone's upload source sheet behind a picker interface: files from the platform's file
// picker, photos and videos from its library picker. A desktop never shows it: its add and
// upload buttons open the file-open dialog instead.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/upload_source.hpp"

namespace qv::screens {

enum class LibraryRequest { image, video };

struct PickedAsset {
  std::optional<std::filesystem::path> file;  // none when the library cannot load it
  std::optional<std::string> title;
};

// The library refused access (the user has not granted it).
class LibraryAccessDenied : public std::runtime_error {
 public:
  LibraryAccessDenied() : std::runtime_error("library access denied") {}
};

class MediaPicker {
 public:
  virtual ~MediaPicker() = default;
  // None when the user left the picker.
  virtual boost::asio::awaitable<std::optional<std::vector<PickedAsset>>> pickAssets(
      LibraryRequest request) = 0;
  virtual boost::asio::awaitable<std::vector<PickedFile>> pickFiles() = 0;
};

// What the sheet shows when picking fails, while its owner is still on screen.
struct SheetNotices {
  std::function<bool()> ownerShown;
  std::function<void()> accessNeeded;           // the message with the way to the settings
  std::function<void(std::string)> errorSnack;  // the error's translated text
  std::function<void()> pickFailed;             // the translated "picking failed" snack
};

// Blocking (run on the pool): the picked assets as upload sources in picker order, named by
// their titles (the file's own name without one); an asset without a file is left out.
std::vector<UploadSourcePtr> sourcesOfPickedAssets(const std::vector<PickedAsset>& assets);

boost::asio::awaitable<std::vector<UploadSourcePtr>> pickGalleryAssets(MediaPicker& picker,
                                                                       LibraryRequest request,
                                                                       const SheetNotices& notices);
boost::asio::awaitable<std::vector<UploadSourcePtr>> pickPhoneFiles(MediaPicker& picker,
                                                                    const SheetNotices& notices);

}  // namespace qv::screens
