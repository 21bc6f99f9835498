/*
 * Runs the platform's pickers and turns what they return into upload sources. Both coroutines
 * answer failure with an empty list instead of an exception, after telling the sheet's owner
 * through the notices if it is still shown. Callers therefore can't tell a failure from an empty
 * choice by the result.
 */
#include "screens/transfers/upload_source_sheet.hpp"

#include <exception>

#include "client/error_texts.hpp"
#include "platform/logger/logger.hpp"

namespace qv::screens {

std::vector<UploadSourcePtr> sourcesOfPickedAssets(const std::vector<PickedAsset>& assets) {
  std::vector<UploadSourcePtr> sources;
  for (const auto& asset : assets) {
    if (!asset.file) continue;
    sources.push_back(makeDroppedUploadSource(*asset.file, asset.title.value_or("")));
  }
  return sources;
}

boost::asio::awaitable<std::vector<UploadSourcePtr>> pickGalleryAssets(
    MediaPicker& picker, LibraryRequest request, const SheetNotices& notices) {
  const auto shown = [&] { return !notices.ownerShown || notices.ownerShown(); };
  bool denied = false;
  std::optional<std::string> failure;
  try {
    auto picked = co_await picker.pickAssets(request);
    // Leaving the picker is not a failure, so it ends here without a notice.
    if (!picked) co_return std::vector<UploadSourcePtr>{};
    co_return sourcesOfPickedAssets(*picked);
  } catch (const LibraryAccessDenied&) {
    // This handler has to stay ahead of the general one, because LibraryAccessDenied is itself a
    // std::exception and would be caught there.
    denied = true;
  } catch (const std::exception& error) {
    // The library's own words are for the log; the person reads the typed table's text.
    log::Logger("UploadSourceSheet").warning("Picking from the library failed", error.what());
    // The text is made inside the handler, since std::current_exception is null once it has ended.
    failure = errorText(std::current_exception());
  }
  // Asked only now, as the owner may have gone while the picker was open; without an ownerShown
  // callback it counts as shown.
  if (shown()) {
    if (denied && notices.accessNeeded) notices.accessNeeded();
    if (failure && notices.errorSnack) notices.errorSnack(*failure);
  }
  co_return std::vector<UploadSourcePtr>{};
}

boost::asio::awaitable<std::vector<UploadSourcePtr>> pickPhoneFiles(MediaPicker& picker,
                                                                    const SheetNotices& notices) {
  bool failed = false;
  try {
    auto files = co_await picker.pickFiles();
    std::vector<UploadSourcePtr> sources;
    for (const auto& file : files) sources.push_back(makePickedUploadSource(file));
    co_return sources;
  } catch (const std::exception& error) {
    log::Logger("UploadSourceSheet").warning("Picking files failed", error.what());
    failed = true;
  }
  if (failed && (!notices.ownerShown || notices.ownerShown()) && notices.pickFailed) {
    notices.pickFailed();
  }
  co_return std::vector<UploadSourcePtr>{};
}

}  // namespace qv::screens
