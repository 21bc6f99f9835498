// The phone's upload sources over a fake picker: leaving gives nothing, an asset without a file
// is left out and the rest keep the picker's order and titles, and each failure shows its own
// notice only while the owner is on screen.

#include "screens/transfers/upload_source_sheet.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>

#include "translations/texts.hpp"

namespace qv::screens {
namespace {

namespace asio = boost::asio;

class FakePicker : public MediaPicker {
 public:
  std::optional<std::vector<PickedAsset>> assets;
  std::exception_ptr failure;
  asio::awaitable<std::optional<std::vector<PickedAsset>>> pickAssets(LibraryRequest) override {
    if (failure) std::rethrow_exception(failure);
    co_return assets;
  }
  asio::awaitable<std::vector<PickedFile>> pickFiles() override {
    if (failure) std::rethrow_exception(failure);
    co_return std::vector<PickedFile>{};
  }
};

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return future.get();
}

TEST(UploadSourceSheetTest, PickedAssetsBecomeSourcesAndFailuresShowTheirNotice) {
  const auto base = std::filesystem::temp_directory_path() / "qv_sheet";
  std::filesystem::create_directories(base);
  std::ofstream(base / "1.jpg") << "one";
  std::ofstream(base / "3.jpg") << "three";
  FakePicker picker;
  std::vector<std::string> notices;
  bool shown = true;
  SheetNotices sheet{[&] { return shown; }, [&] { notices.push_back("access"); },
                     [&](std::string text) { notices.push_back("snack: " + text); },
                     [&] { notices.push_back("pick failed"); }};

  EXPECT_TRUE(run(pickGalleryAssets(picker, LibraryRequest::image, sheet)).empty());  // left
  picker.assets = std::vector<PickedAsset>{
      {base / "1.jpg", "Beach"}, {std::nullopt, "Lost"}, {base / "3.jpg", std::nullopt}};
  auto sources = run(pickGalleryAssets(picker, LibraryRequest::image, sheet));
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0]->name(), "Beach");
  EXPECT_EQ(sources[0]->size(), 3);
  // No title: the file's own name (an empty name would only be refused by the receiver).
  EXPECT_EQ(sources[1]->name(), "3.jpg");
  EXPECT_EQ(sources[1]->size(), 5);

  picker.failure = std::make_exception_ptr(LibraryAccessDenied());
  EXPECT_TRUE(run(pickGalleryAssets(picker, LibraryRequest::video, sheet)).empty());
  picker.failure = std::make_exception_ptr(std::runtime_error("library broke"));
  EXPECT_TRUE(run(pickGalleryAssets(picker, LibraryRequest::video, sheet)).empty());
  EXPECT_TRUE(run(pickPhoneFiles(picker, sheet)).empty());
  shown = false;  // a closed owner sees nothing
  EXPECT_TRUE(run(pickPhoneFiles(picker, sheet)).empty());
  // The library's own English stays in the log.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "access", "snack: " + std::string(i18n::t().common.unexpectedError()),
                         "pick failed"}));
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace qv::screens
