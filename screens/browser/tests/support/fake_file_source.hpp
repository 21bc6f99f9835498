#pragma once
// A file source whose roots and listings wait until the test answers them, one request at a
// time and in any order, with a reply or an error; it honours cancellation or, when told,
// ignores it and answers late anyway. Lives on the app loop; the test drives it from the GUI
// thread through the run-on-loop helpers.

#include <boost/asio/steady_timer.hpp>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/file_source.hpp"

namespace qv::screens::testing {

struct PendingRequest {
  explicit PendingRequest(asio::any_io_executor executor) : gate(executor) {}
  bool roots = false;
  std::string rootId;
  std::string path;
  CancelTokenPtr token;
  std::variant<std::monostate, RootListing, FileListDto> reply;
  std::exception_ptr error;
  bool answered = false;
  bool finished = false;
  asio::steady_timer gate;
};
using PendingPtr = std::shared_ptr<PendingRequest>;

// One change asked of the fake source.
struct ChangeCall {
  std::string op;  // "delete", "rename", "makeFolder", "open", "recordSave"
  std::string path;
  std::optional<std::string> token;  // delete with a retry token
  std::optional<DeleteMode> agreed;  // first delete
  std::string name;                  // new name, folder name or saved path
};

class FakeFileSource : public FileSource {
 public:
  // Change operations are answered at once by these (run on the app loop; they may throw).
  // Unset: delete and open succeed, rename and makeFolder fail.
  using DeleteHook = std::function<DeleteEntryResponseDto(const ChangeCall&)>;
  using EntryHook = std::function<FileEntryDto(const ChangeCall&)>;
  void setOnDelete(DeleteHook hook);
  void setOnRename(EntryHook hook);
  void setOnMakeFolder(EntryHook hook);
  std::vector<ChangeCall> changes();

  FakeFileSource(asio::any_io_executor loop, DeviceType type, std::string name)
      : loop_(loop), type_(type), name_(std::move(name)) {}

  // Test side, GUI thread: each call runs on the app loop and waits for it.
  std::size_t requestCount();
  // rootId "/" path of request `i` (or "roots").
  std::string describe(std::size_t i);
  bool tokenCancelled(std::size_t i);
  void answer(std::size_t i, FileListDto listing);
  void answerRoots(std::size_t i, RootListing listing);
  void fail(std::size_t i, std::exception_ptr error);
  void setHonourCancel(bool on);
  // Listings answered at once, without a pending request.
  void setInstantListing(std::optional<FileListDto> listing);

  asio::awaitable<RootListing> loadRoots() override;
  asio::awaitable<FileListDto> listFolder(std::string rootId, std::string path,
                                          CancelTokenPtr cancel) override;
  std::unique_ptr<EntryStream> streamTree(FileRootDto, FileEntryDto, CancelTokenPtr) override {
    return nullptr;
  }
  asio::awaitable<FileContentStream> openContent(FileRootDto, FileEntryDto,
                                                 CancelTokenPtr) override;
  asio::awaitable<FileEntryDto> makeFolder(FileRootDto, std::string, std::string) override;
  asio::awaitable<FileEntryDto> renameItem(FileRootDto, FileEntryDto, std::string) override;
  asio::awaitable<DeleteEntryResponseDto> deleteItem(FileRootDto, FileEntryDto,
                                                     std::optional<std::string>) override;
  asio::awaitable<DeleteEntryResponseDto> deleteAsAgreed(FileRootDto, FileEntryDto,
                                                         DeleteMode) override;
  asio::awaitable<void> openItem(FileRootDto, FileEntryDto) override;
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(FileRootDto, std::string,
                                                          std::vector<UploadFileMetadataDto>,
                                                          std::map<std::string, std::string>,
                                                          std::optional<std::string>) override;
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr, std::string, std::string,
                                              SendProgressCallback, std::string, std::int64_t,
                                              ByteProducer, std::string) override;
  asio::awaitable<void> cancelUpload(std::string) override;
  asio::awaitable<void> recordDownload(FileRootDto, FileEntryDto) override;
  asio::awaitable<void> recordSave(FileRootDto, FileEntryDto, std::string) override;
  std::string displayName() const override { return name_; }
  DeviceType peerDeviceType() const override { return type_; }
  HistoryParty historyParty() const override { return {}; }

  template <class F>
  auto onLoop(F fn) {
    using R = decltype(fn());
    std::promise<R> done;
    asio::post(loop_, [&] {
      if constexpr (std::is_void_v<R>) {
        fn();
        done.set_value();
      } else {
        done.set_value(fn());
      }
    });
    return done.get_future().get();
  }

 private:
  asio::awaitable<void> wait(const PendingPtr& pending);
  void release(std::size_t i, std::function<void(PendingRequest&)> fill);

  asio::any_io_executor loop_;
  DeviceType type_;
  std::string name_;
  std::vector<PendingPtr> requests_;  // app loop only
  bool honourCancel_ = true;
  std::optional<FileListDto> instant_;
  DeleteHook onDelete_;
  EntryHook onRename_;
  EntryHook onMakeFolder_;
  std::vector<ChangeCall> changes_;  // app loop only
};

}  // namespace qv::screens::testing
