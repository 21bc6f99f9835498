// Two complete app cores in one process over loopback TLS: A pairs with B, browses B's
// shared folder, streams a large tree, downloads a 1 GiB file intact, and is turned away
// once B no longer trusts it. Both histories hold what happened.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "client/file_source.hpp"
#include "client/history_store.hpp"
#include "client/local_file_source.hpp"
#include "client/pairing_service.hpp"
#include "client/tests/support/app_core.hpp"
#include "host/file_operation_error.hpp"
#include "host/trusted_devices.hpp"

namespace qv {
namespace {

using testing::AppCore;

constexpr int kTreeFolders = 10;
constexpr int kFilesPerFolder = 1000;
constexpr std::uint64_t kBigFileBytes = 1ull << 30;
constexpr std::size_t kBlockBytes = 1 << 20;

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  void add(const unsigned char* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* context_;
};

// A 1 GiB file of varying bytes; answers its SHA-256.
std::string writeBigFile(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned char> block(kBlockBytes);
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  Sha256 sha;
  for (std::uint64_t done = 0; done < kBigFileBytes; done += kBlockBytes) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(block.data() + i, &state, 8);
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(kBlockBytes));
    sha.add(block.data(), block.size());
  }
  return sha.hex();
}

template <class Predicate>
bool eventually(AppCore& core, Predicate predicate) {
  for (int i = 0; i < 500; ++i) {
    if (core.sync(predicate)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(TwoCores, PairBrowseStreamDownloadAndLoseTrust) {
  AppCore a{"Core A"};
  AppCore b{"Core B"};
  const auto share = b.home / "share";
  std::filesystem::create_directories(share / "docs");
  std::ofstream(share / "docs" / "a.txt") << "hello";
  for (int f = 0; f < kTreeFolders; ++f) {
    const auto folder = share / "tree" / ("part" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
  }
  const std::string bigSha = writeBigFile(share / "big.bin");
  const std::string rootId = b.shareFolder(share);
  a.startServer();
  b.startServer();

  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto opened = a.onLoop(openPeerSource(a.container, b.asDevice()));
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->roots.size(), 1u);
  EXPECT_EQ(opened->roots[0].id, rootId);
  auto& source = *opened->source;
  const FileRootDto root = opened->roots[0];

  const auto listing = a.onLoop(source.listFolder(rootId, "", nullptr));
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "tree", "big.bin"}));

  const FileEntryDto treeFolder = listing.entries[1];
  auto tree = source.streamTree(root, treeFolder, nullptr);
  const int streamed = a.onLoop([&]() -> asio::awaitable<int> {
    int count = 0;
    while (auto entry = co_await tree->next()) ++count;
    co_return count;
  }());
  EXPECT_EQ(streamed, kTreeFolders * kFilesPerFolder);

  const FileEntryDto big = listing.entries[2];
  const auto [bytes,
              sha] = a.onLoop([&]() -> asio::awaitable<std::pair<std::uint64_t, std::string>> {
    auto content = co_await source.openContent(root, big, FileContentPurpose::download, nullptr);
    EXPECT_EQ(content.length, static_cast<std::int64_t>(kBigFileBytes));
    Sha256 digest;
    std::vector<unsigned char> piece(kBlockBytes);
    std::uint64_t total = 0;
    while (std::size_t n = co_await content.stream->read(piece)) {
      digest.add(piece.data(), n);
      total += n;
    }
    co_await source.recordDownload(root, big);
    co_return std::pair{total, digest.hex()};
  }());
  EXPECT_EQ(bytes, kBigFileBytes);
  EXPECT_EQ(sha, bigSha);

  // A's history: its own download, outgoing, naming B; B's: A's download, incoming.
  const auto aHistory = a.sync([&] { return a.container.read(historyStoreProvider).state(); });
  ASSERT_EQ(aHistory.size(), 1u);
  EXPECT_EQ(aHistory[0].action, RecentFileAction::download);
  EXPECT_EQ(aHistory[0].direction, RecentFileDirection::outgoing);
  EXPECT_EQ(aHistory[0].peerFingerprint, b.fingerprint());
  EXPECT_EQ(aHistory[0].relativePath, "big.bin");
  EXPECT_TRUE(eventually(b, [&] {
    const auto& list = b.container.read(historyStoreProvider).state();
    return std::any_of(list.begin(), list.end(), [&](const RecentFileEntry& e) {
      return e.action == RecentFileAction::download &&
             e.direction == RecentFileDirection::incoming && e.relativePath == "big.bin" &&
             e.peerFingerprint == a.fingerprint();
    });
  }));

  // B stops trusting A: A's next request ends as "unpaired".
  b.onLoop([&]() -> asio::awaitable<void> {
    co_await b.container.read(trustedDevicesProvider)
        .dispatch(RemoveTrustedDeviceAction(a.fingerprint()));
  }());
  try {
    a.onLoop(source.listFolder(rootId, "", nullptr));
    ADD_FAILURE() << "listing after removal succeeded";
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "unpaired");
  }
}

// One table of operations, run against B's own "This Device" source and against A's remote
// source of B over the same folder: the answers must be the same.
TEST(TwoCores, ThisDeviceGivesTheSameAnswersAsTheRemoteSource) {
  AppCore a{"Core A"};
  AppCore b{"Core B"};
  const auto share = b.home / "share";
  std::filesystem::create_directories(share / "docs" / "sub");
  std::filesystem::create_directories(share / "empty");
  std::ofstream(share / "docs" / "a.txt") << "hello";
  std::ofstream(share / "docs" / "Z.md") << "# z";
  std::ofstream(share / "docs" / "sub" / "b.bin") << std::string(70000, 'b');
  std::ofstream(share / "top.json") << "{}";
  const std::string rootId = b.shareFolder(share);
  a.startServer();
  b.startServer();
  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto remote = a.onLoop(openPeerSource(a.container, b.asDevice()));
  ASSERT_TRUE(remote);
  auto local = b.onLoop(openThisDeviceSource(b.container));
  EXPECT_EQ(local.roots, remote->roots);
  const FileRootDto root = local.roots.at(0);

  // Each operation gives a text that sums up its answer, or "error <code>".
  using Op = std::function<asio::awaitable<std::string>(FileSource&)>;
  auto list = [&](std::string path) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      co_return toJson(co_await source.listFolder(rootId, path, nullptr));
    };
  };
  auto tree = [&](std::string path) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      const FileEntryDto folder(rootId, path, path, FileEntryKind::directory, "", std::nullopt,
                                std::nullopt, std::nullopt);
      auto stream = source.streamTree(root, folder, nullptr);
      std::vector<std::string> paths;
      while (auto entry = co_await stream->next()) paths.push_back(entry->relativePath);
      std::sort(paths.begin(), paths.end());
      std::string out;
      for (const auto& p : paths) out += p + ";";
      co_return out;
    };
  };
  auto content = [&](std::string path) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      const FileEntryDto file(rootId, path, path, FileEntryKind::file, "", std::nullopt,
                              std::nullopt, std::nullopt);
      auto opened = co_await source.openContent(root, file, FileContentPurpose::download, nullptr);
      std::string bytes;
      std::vector<unsigned char> piece(4096);
      while (std::size_t n = co_await opened.stream->read(piece)) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), n);
      }
      co_return std::to_string(opened.length.value_or(-1)) + ":" + bytes;
    };
  };
  const std::vector<std::pair<const char*, Op>> operations = {
      {"list the root", list("")},
      {"list a folder", list("docs")},
      {"list an empty folder", list("empty")},
      {"list a missing folder", list("gone")},
      {"list a file as a folder", list("top.json")},
      {"tree of the root", tree("")},
      {"tree of a folder", tree("docs")},
      {"content of a file", content("docs/a.txt")},
      {"content of a larger file", content("docs/sub/b.bin")},
      {"content of a missing file", content("docs/none.txt")},
  };
  auto run = [](AppCore& core, FileSource& source, const Op& op) {
    return core.onLoop([&]() -> asio::awaitable<std::string> {
      try {
        co_return co_await op(source);
      } catch (const PeerApiError& error) {
        co_return "error " + error.code;
      } catch (const FileOperationException& error) {
        co_return "error " + error.code();
      }
    }());
  };
  for (const auto& [name, op] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(b, *local.source, op), run(a, *remote->source, op));
  }
}

}  // namespace
}  // namespace qv
