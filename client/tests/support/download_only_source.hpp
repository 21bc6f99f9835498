/*
 * Lets a test play the remote side of a download with plain functions and strings. entriesFrom
 * turns a function into a tree stream and bytesReader turns a string into a content reader, so a
 * fake can override streamTree and serve whatever files it likes. Without an override the tree
 * ends at once and recordDownload completes without effect. Members outside the download path
 * share one throwing helper, so code that strays into them fails the test instead of getting a
 * made-up answer.
 */
#pragma once
// The base of the download fakes: a file source whose downloads the fake writes, with an
// empty tree and a history that records nothing unless it says otherwise; every other
// member fails, as downloads never call it.

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "client/file_source.hpp"

namespace qv::testing {

class DownloadOnlySource : public FileSource {
 public:
  using NextEntry = std::function<asio::awaitable<std::optional<FileEntryDto>>()>;

  // A tree stream that asks `next` for each entry.
  static std::unique_ptr<EntryStream> entriesFrom(NextEntry next) {
    // Adapts the function to the stream interface and keeps no state of its own: the order of
    // entries and the final nullopt are up to the function.
    class Entries final : public EntryStream {
     public:
      explicit Entries(NextEntry next) : next_(std::move(next)) {}
      asio::awaitable<std::optional<FileEntryDto>> next() override { return next_(); }

     private:
      NextEntry next_;
    };
    return std::make_unique<Entries>(std::move(next));
  }
  // Reads `bytes` from its start, as many as each read has room for.
  static ByteReader bytesReader(std::string bytes) {
    // Text and position are held through shared pointers, so copies of the reader continue from
    // one common position instead of each starting over.
    auto held = std::make_shared<const std::string>(std::move(bytes));
    auto at = std::make_shared<std::size_t>(0);
    return [held, at](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
      // Never more than the room given or the bytes left. Ten bytes read into a buffer of four
      // come as 4, 4 and 2, and each later read gives 0.
      const std::size_t n = std::min(into.size(), held->size() - *at);
      std::copy_n(held->data() + *at, n, into.data());
      *at += n;
      co_return n;
    };
  }

  std::unique_ptr<EntryStream> streamTree(FileRootDto, FileEntryDto, CancelTokenPtr) override {
    // The first call already answers nullopt, the end of the stream.
    return entriesFrom(
        []() -> asio::awaitable<std::optional<FileEntryDto>> { co_return std::nullopt; });
  }
  asio::awaitable<void> recordDownload(FileRootDto, FileEntryDto) override { co_return; }

  // This and the other members that call unused() are plain functions, not coroutines, so the
  // exception comes out of the call itself, before anything is awaited.
  asio::awaitable<RootListing> loadRoots() override { unused(); }
  asio::awaitable<FileListDto> listFolder(std::string, std::string, CancelTokenPtr) override {
    unused();
  }
  asio::awaitable<FileEntryDto> makeFolder(FileRootDto, std::string, std::string) override {
    unused();
  }
  asio::awaitable<FileEntryDto> renameItem(FileRootDto, FileEntryDto, std::string) override {
    unused();
  }
  asio::awaitable<DeleteEntryResponseDto> deleteItem(FileRootDto, FileEntryDto,
                                                     std::optional<std::string>) override {
    unused();
  }
  asio::awaitable<DeleteEntryResponseDto> deleteAsAgreed(FileRootDto, FileEntryDto,
                                                         DeleteMode) override {
    unused();
  }
  asio::awaitable<void> openItem(FileRootDto, FileEntryDto) override { unused(); }
  asio::awaitable<PrepareUploadResponseDto> prepareUpload(FileRootDto, std::string,
                                                          std::vector<UploadFileMetadataDto>,
                                                          std::map<std::string, std::string>,
                                                          std::optional<std::string>) override {
    unused();
  }
  asio::awaitable<FileEntryDto> uploadContent(CancelTokenPtr, std::string, std::string,
                                              SendProgressCallback, std::string, std::int64_t,
                                              ByteProducer, std::string) override {
    unused();
  }
  asio::awaitable<void> cancelUpload(std::string) override { unused(); }
  asio::awaitable<void> recordSave(FileRootDto, FileEntryDto, std::string) override { unused(); }
  std::string displayName() const override { return "Downloads"; }
  HistoryParty historyParty() const override { return {}; }

 private:
  // noreturn tells the compiler that control does not come back, so callers with a result type
  // need no return statement.
  [[noreturn]] static void unused() { throw std::logic_error("downloads never ask for this"); }
};

}  // namespace qv::testing
