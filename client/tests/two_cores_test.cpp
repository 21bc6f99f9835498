// Two complete app cores in one process over loopback TLS: A pairs with B, browses B's
// shared folder, streams a large tree, downloads a 1 GiB file intact, changes and uploads,
// refuses another certificate at B's address, and is turned away once B no longer trusts
// it. Both histories hold what happened.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>
#include <fstream>
#include <sstream>
#include <tuple>

#include "client/file_source.hpp"
#include "client/history_store.hpp"
#include "client/local_file_source.hpp"
#include "client/pairing_service.hpp"
#include "client/tests/support/app_core.hpp"
#include "host/file_operation_error.hpp"
#include "host/shared_root_file_system.hpp"
#include "host/trusted_devices.hpp"
#include "records/network_log.hpp"
#include "records/settings_notifier.hpp"

namespace qv {
namespace {

using testing::AppCore;

constexpr int kTreeFolders = 10;
constexpr int kFilesPerFolder = 1000;
// Exactly 1024 blocks of kBlockBytes, so the writing loop ends on this size without a shorter last
// block.
constexpr std::uint64_t kBigFileBytes = 1ull << 30;
// Must stay a multiple of 8, because writeBigFile fills a block eight bytes at a time.
constexpr std::size_t kBlockBytes = 1 << 20;
// Files up to this size are compared by their contents, larger ones by their size.
constexpr std::size_t kShownFileBytes = 64;

// Hashes data piece by piece, so a large file need not be in memory. The object owns its context,
// and hex() finishes the digest: call it once, after the last add().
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
      // High half first, so the byte 0xaf becomes "af".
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
  // The fixed start makes each run write the same bytes. It must not be zero, since shifting and
  // xoring zero gives zero again and the file would no longer vary.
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
    // Hashes the block in memory instead of reading the file back, so the sum describes what was
    // meant to be written and the download is held against that.
    sha.add(block.data(), block.size());
  }
  return sha.hex();
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` handed out in pieces of at most `piece` bytes.
ByteProducer bytesOf(std::string text, std::size_t piece = 4) {
  // Held through a shared pointer, so a copy of the producer goes on from the same position
  // instead of starting over.
  auto offset = std::make_shared<std::size_t>(0);
  return [text = std::move(text), piece,
          offset](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
    // "hello" in pieces of 4 gives 4, 1 and then 0; zero tells the reader that the text is used
    // up.
    const std::size_t n = std::min({piece, into.size(), text.size() - *offset});
    std::memcpy(into.data(), text.data() + *offset, n);
    *offset += n;
    co_return n;
  };
}

// Asks up to 500 times with 10 ms between, so it gives up after roughly five seconds. The
// predicate runs through core.sync, while the sleep blocks only the test's thread and leaves the
// core's loop free to get on with the work awaited.
template <class Predicate>
bool eventually(AppCore& core, Predicate predicate) {
  for (int i = 0; i < 500; ++i) {
    if (core.sync(predicate)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The steps build on each other and use one source, opened at the pairing. The history check
// relies on the order of the changes before it, and the last two parts change who answers at B's
// address and whom B trusts, so they come after everything that needs a working connection.
TEST(TwoCores, PairBrowseStreamDownloadAndLoseTrust) {
  AppCore a{"Core A"};
  AppCore b{"Core B"};
  const auto share = b.home / "share";
  std::filesystem::create_directories(share / "docs");
  std::ofstream(share / "docs" / "a.txt") << "hello";
  for (int f = 0; f < kTreeFolders; ++f) {
    const auto folder = share / "tree" / ("part" + std::to_string(f));
    std::filesystem::create_directories(folder);
    // Opening the stream is enough to create an empty file; the tree is about the number of
    // entries, not their contents.
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
  }
  const std::string bigSha = writeBigFile(share / "big.bin");
  const std::string rootId = b.shareFolder(share);
  a.startServer();
  b.startServer();

  // Both answers are queued beforehand, because onLoop returns only with the result of the pairing
  // and leaves no later moment to give them.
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
  // The order is checked as well as the names, since the entries are picked by position below: 1
  // is the tree and 2 the big file.
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "tree", "big.bin"}));

  const FileEntryDto treeFolder = listing.entries[1];
  auto tree = source.streamTree(root, treeFolder, nullptr);
  // Only files are expected from the stream: 10 folders of 1000 files give 10000, and the ten part
  // folders would make the count too high if they were listed.
  const int streamed = a.onLoop([&]() -> asio::awaitable<int> {
    int count = 0;
    while (auto entry = co_await tree->next()) ++count;
    co_return count;
  }());
  EXPECT_EQ(streamed, kTreeFolders * kFilesPerFolder);

  const FileEntryDto big = listing.entries[2];
  const auto [bytes, sha] =
      a.onLoop([&]() -> asio::awaitable<std::pair<std::uint64_t, std::string>> {
        auto content = co_await source.openContent(root, big, nullptr);
        EXPECT_EQ(content.length, static_cast<std::int64_t>(kBigFileBytes));
        Sha256 digest;
        std::vector<unsigned char> piece(kBlockBytes);
        std::uint64_t total = 0;
        // A read of zero bytes ends the loop. Each piece is hashed and then overwritten, so the
        // whole gigabyte is never held in memory.
        while (std::size_t n = co_await content.stream(piece)) {
          digest.add(piece.data(), n);
          total += n;
        }
        // The download is reported by a call of its own once the last byte is read; both histories
        // are expected to hold it further down.
        co_await source.recordDownload(root, big);
        co_return std::pair{total, digest.hex()};
      }());
  EXPECT_EQ(bytes, kBigFileBytes);
  EXPECT_EQ(sha, bigSha);

  // Changes on B's folder: a folder made, an entry renamed, then deleted (B's recycle bin
  // refuses, so the permanent delete goes with the token B hands out), a file uploaded.
  const auto made = a.onLoop(source.makeFolder(root, "docs", "made"));
  EXPECT_TRUE(std::filesystem::is_directory(share / "docs" / "made"));
  // The new folder "made" is listed ahead of the file, so a.txt is at index 1. The check on the
  // next line stops the test if that order changes.
  const FileEntryDto original = a.onLoop(source.listFolder(rootId, "docs", nullptr)).entries.at(1);
  ASSERT_EQ(original.relativePath, "docs/a.txt");
  const auto renamed = a.onLoop(source.renameItem(root, original, "renamed.txt"));
  EXPECT_EQ(readText(share / "docs" / "renamed.txt"), "hello");
  std::string retryToken;
  try {
    // Without a token this must throw. The file has to be there still afterwards, which shows that
    // a refused recycle bin does not turn into a permanent delete by itself.
    a.onLoop(source.deleteItem(root, renamed, std::nullopt));
    ADD_FAILURE() << "the recycle bin of the test host accepted";
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "trash-unavailable");
    // The token travels in the details of the error, and the second delete passes it back for the
    // same entry.
    retryToken = boost::json::value_to<std::string>(error.details.at("permanentRetryToken"));
  }
  EXPECT_TRUE(std::filesystem::exists(share / "docs" / "renamed.txt"));
  const auto deleted = a.onLoop(source.deleteItem(root, renamed, retryToken));
  EXPECT_EQ(deleted.mode, "permanent");
  EXPECT_FALSE(std::filesystem::exists(share / "docs" / "renamed.txt"));
  const std::string upload = "uploaded bytes";
  const auto prepared = a.onLoop(source.prepareUpload(
      root, "docs",
      {{"u1", "up.txt", static_cast<std::int64_t>(upload.size()), std::nullopt, std::nullopt}}, {},
      std::nullopt));
  // The id "u1" ties the steps together: it names the file in the preparation, picks its token
  // from the answer and names it again here. The 14 bytes leave the producer as 4, 4, 4 and 2.
  const auto stored = a.onLoop(source.uploadContent(
      nullptr, "u1", "text/plain", {}, prepared.sessionId, static_cast<std::int64_t>(upload.size()),
      bytesOf(upload), prepared.files.at("u1").token));
  EXPECT_EQ(stored.relativePath, "docs/up.txt");
  EXPECT_EQ(readText(share / "docs" / "up.txt"), upload);

  // A's history: each of its own actions, outgoing, naming B; B's: the same actions of A,
  // incoming.
  using A = RecentFileAction;
  // Newest first: the upload came last and stands at the top, the download came first and stands
  // at the bottom. A rename holds the new path first and the old one behind it. The refused delete
  // has no row, and neither have the listings.
  const std::vector<std::tuple<A, std::string, std::optional<std::string>>> expected = {
      {A::upload, "docs/up.txt", std::nullopt},
      {A::delete_, "docs/renamed.txt", std::nullopt},
      {A::rename, "docs/renamed.txt", "docs/a.txt"},
      {A::createFolder, made.relativePath, std::nullopt},
      {A::download, "big.bin", std::nullopt},
  };
  // The upload's entry is stored behind it.
  EXPECT_TRUE(eventually(
      a, [&] { return a.container.read(historyStoreProvider).state().size() >= expected.size(); }));
  const auto aHistory = a.sync([&] { return a.container.read(historyStoreProvider).state(); });
  // The size must match exactly, so an extra entry, such as one for the refused delete, fails here
  // before the rows are compared by index.
  ASSERT_EQ(aHistory.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(aHistory[i].action, std::get<0>(expected[i]));
    EXPECT_EQ(aHistory[i].relativePath, std::get<1>(expected[i]));
    EXPECT_EQ(aHistory[i].oldRelativePath, std::get<2>(expected[i]));
    EXPECT_EQ(aHistory[i].direction, RecentFileDirection::outgoing);
    EXPECT_EQ(aHistory[i].peerFingerprint, b.fingerprint());
  }
  // B's entries are looked for one by one in any position, each with its own wait, so neither
  // their order nor a late arrival matters here.
  for (const auto& [action, path, oldPath] : expected) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(eventually(b, [&] {
      const auto& list = b.container.read(historyStoreProvider).state();
      return std::any_of(list.begin(), list.end(), [&](const RecentFileEntry& e) {
        return e.action == action && e.direction == RecentFileDirection::incoming &&
               e.relativePath == path && e.oldRelativePath == oldPath &&
               e.peerFingerprint == a.fingerprint();
      });
    }));
  }

  // Another certificate at B's address: refused in the handshake, so no request ever reaches
  // it (a request would have been turned away as unpaired and logged there).
  b.stopServer();
  {
    // Has the same name and, below, the same port as B, so only the certificate tells them apart.
    // The block ends its life before B starts again on that port.
    AppCore impostor{"Core B"};
    impostor.startServer(b.port);
    try {
      a.onLoop(source.listFolder(rootId, "", nullptr));
      ADD_FAILURE() << "listing from another certificate succeeded";
    } catch (const PeerApiError& error) {
      // The refusal shows up as a failed connection and not as "unpaired", the code a host gives
      // when it has read the request and does not trust the sender.
      EXPECT_EQ(error.code, "network-error");
    }
    const auto log =
        impostor.sync([&] { return impostor.container.read(networkLogProvider).state(); });
    for (const auto& line : log)
      EXPECT_EQ(line.log.find("Files request"), std::string::npos) << line.log;
  }
  // On the old port again, so the source opened at the start works without pairing anew; the three
  // entries prove that the failed attempt did not spoil it.
  b.startServer(b.port);
  EXPECT_EQ(a.onLoop(source.listFolder(rootId, "", nullptr)).entries.size(), 3u);

  // B stops trusting A: A's next request ends as "unpaired".
  b.onLoop([&]() -> asio::awaitable<void> {
    // Awaited to its end, so the trust is gone before A sends its next request.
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

// The folder both sources answer about, made afresh before each change; times are fixed so
// that a folder made again lists the same.
void populate(const std::filesystem::path& share) {
  // With an error code a missing folder gives an empty loop instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(share, ignored)) {
    std::filesystem::remove_all(entry.path());
  }
  std::filesystem::create_directories(share / "docs" / "sub");
  std::filesystem::create_directories(share / "empty");
  std::ofstream(share / "docs" / "a.txt") << "hello";
  std::ofstream(share / "docs" / "Z.md") << "# z";
  // Large enough to need many reads of 4096 bytes in the content row, and above kShownFileBytes,
  // so diskState shows its size instead of its bytes.
  std::ofstream(share / "docs" / "sub" / "b.bin") << std::string(70000, 'b');
  std::ofstream(share / "top.json") << "{}";
  const auto fixed = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(share)) {
    // Set only after all the files are written, because writing a file or adding an entry to a
    // folder would renew the time.
    std::filesystem::last_write_time(entry.path(), fixed);
  }
  // The recursive walk does not yield the folder it starts from, so the share needs its own call.
  std::filesystem::last_write_time(share, fixed);
}

// The upload temporaries below a folder.
std::vector<std::filesystem::path> uploadTemporaries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(kUploadTempPrefix)) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Names under a folder of the disk, sorted, with the contents of files.
std::string diskState(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string line = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_regular_file()) {
      const std::string text = readText(entry.path());
      // A short file shows as "top.json={}", a long one as its path and size, such as "b.bin
      // 70000", which keeps a failure message readable.
      line += text.size() <= kShownFileBytes ? "=" + text : " " + std::to_string(text.size());
    }
    names.push_back(line);
  }
  // The order in which a directory is walked is unspecified, so the lines are sorted before two
  // states are compared.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += n + ";";
  return out;
}

// An entry without its times (a folder made anew carries the time of its making).
std::string summary(const FileEntryDto& entry) {
  // A missing size becomes -1, which cannot be mistaken for the 0 of an empty file.
  return entry.relativePath + "|" + entry.name + "|" + std::string(valueName(entry.kind)) + "|" +
         std::to_string(entry.sizeBytes.value_or(-1));
}

// One table of operations, run against B's own "This Device" source and against A's remote
// source of B over the same folder: the answers, and what changes do to the folder, must be
// the same.
TEST(TwoCores, ThisDeviceGivesTheSameAnswersAsTheRemoteSource) {
  AppCore a{"Core A"};
  AppCore b{"Core B"};
  const auto share = b.home / "share";
  std::filesystem::create_directories(share);
  // Filled before the folder is shared; the rows that only read see this state.
  populate(share);
  const std::string rootId = b.shareFolder(share);
  a.startServer();
  b.startServer();
  a.ui->queuePairConfirm(true);
  b.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  auto remote = a.onLoop(openPeerSource(a.container, b.asDevice()));
  ASSERT_TRUE(remote);
  // Opened and later run on B's loop, while the remote source belongs to A's. Each source is
  // driven through its own core.
  auto local = b.onLoop(openThisDeviceSource(b.container));
  // Equal roots, ids included, let one root value and one table of operations serve both sources.
  EXPECT_EQ(local.roots, remote->roots);
  const FileRootDto root = local.roots.at(0);

  // Each operation gives a text that sums up its answer, or "error <code>".
  using Op = std::function<asio::awaitable<std::string>(FileSource&)>;
  // Built by hand with neither size nor times, so an operation can also name something that does
  // not exist.
  auto entryAt = [&](std::string path, FileEntryKind kind) {
    const auto name = std::filesystem::path(path).filename().string();
    return FileEntryDto(rootId, path, name, kind, "", std::nullopt, std::nullopt, std::nullopt);
  };
  // Compares the whole listing as JSON, so order, sizes and times count here, unlike in summary().
  auto list = [&](std::string path) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      co_return toJson(co_await source.listFolder(rootId, path, nullptr));
    };
  };
  auto tree = [&](std::string path) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      auto stream = source.streamTree(root, entryAt(path, FileEntryKind::directory), nullptr);
      std::vector<std::string> paths;
      while (auto entry = co_await stream->next()) paths.push_back(entry->relativePath);
      // Sorted, so the order in which a source streams its entries is not part of the comparison.
      std::sort(paths.begin(), paths.end());
      std::string out;
      for (const auto& p : paths) out += p + ";";
      co_return out;
    };
  };
  auto content = [&](std::string path) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      auto opened = co_await source.openContent(root, entryAt(path, FileEntryKind::file), nullptr);
      std::string bytes;
      std::vector<unsigned char> piece(4096);
      while (std::size_t n = co_await opened.stream(piece)) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), n);
      }
      // The announced length stands before the bytes: "5:hello" for a.txt, with -1 where none was
      // announced. A length that disagrees with the bytes therefore shows up.
      co_return std::to_string(opened.length.value_or(-1)) + ":" + bytes;
    };
  };
  auto makeFolder = [&](std::string parent, std::string name) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      co_return summary(co_await source.makeFolder(root, parent, name));
    };
  };
  auto rename = [&](std::string path, FileEntryKind kind, std::string newName) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      co_return summary(co_await source.renameItem(root, entryAt(path, kind), newName));
    };
  };
  // As the uploads panel does: a refused recycle bin is followed by the confirmed permanent
  // delete, with the peer's token or, on this device, any token.
  auto remove = [&](std::string path, FileEntryKind kind) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      // The handlers below only store what they learn, because C++ does not allow co_await inside
      // a catch block; the second delete has to follow after them.
      std::optional<std::string> token;
      std::string refusal;
      try {
        const auto done = co_await source.deleteItem(root, entryAt(path, kind), std::nullopt);
        co_return done.deletedPath + " " + done.mode;
      } catch (const PeerApiError& error) {
        refusal = error.code;
        if (auto* t = error.details.if_contains("permanentRetryToken")) {
          token = boost::json::value_to<std::string>(*t);
        }
      } catch (const FileOperationException& error) {
        refusal = error.code();
        token = "confirmed";
      }
      // Any other refusal is the row's answer. Only a refused recycle bin leads on to the second
      // attempt.
      if (refusal != "trash-unavailable") co_return "error " + refusal;
      const auto done = co_await source.deleteItem(root, entryAt(path, kind), token);
      co_return refusal + " then " + done.deletedPath + " " + done.mode;
    };
  };
  auto upload = [&](std::string name, std::string bytes, std::int64_t declared,
                    std::map<std::string, std::string> policies) -> Op {
    return [=](FileSource& source) -> asio::awaitable<std::string> {
      // The declared size is given apart from the bytes, so a row can send more or fewer than it
      // promised.
      const std::vector<UploadFileMetadataDto> files = {
          {"f1", name, declared, std::nullopt, std::nullopt}};
      const auto prepared =
          co_await source.prepareUpload(root, "docs", files, policies, std::nullopt);
      const auto& ticket = prepared.files.at("f1");
      // Pieces of 3 make even the five-byte body arrive in parts: 3, then 2.
      auto producer = bytesOf(bytes, 3);
      const auto stored =
          co_await source.uploadContent(nullptr, "f1", "text/plain", {}, prepared.sessionId,
                                        declared, std::move(producer), ticket.token);
      // The target name given at the preparation is put beside the entry stored at the end, so
      // both sources must agree on the name before and after the upload.
      co_return ticket.targetName + " " + summary(stored);
    };
  };
  // A row with changes gets a freshly filled folder before it runs and the state of the disk added
  // to its answer. useTrash is the delete setting that B has during the row.
  struct Row {
    const char* name;
    Op op;
    bool changes = false;
    bool useTrash = false;
  };
  const auto F = FileEntryKind::file;
  const auto D = FileEntryKind::directory;
  // The reading rows stand first, while the folder is as it was filled at the start; each later
  // row is marked as changing and starts from a new one. In the upload rows, "123456" against 5 is
  // a body that grew and "1234" against 5 one that shrank.
  const std::vector<Row> operations = {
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
      {"make a folder", makeFolder("docs", "made"), true},
      {"make a folder in the root", makeFolder("", "made"), true},
      {"make a folder over a file", makeFolder("docs", "a.txt"), true},
      {"make a folder with a bad name", makeFolder("docs", "a<b"), true},
      {"make a folder in a missing folder", makeFolder("gone", "made"), true},
      {"rename a file", rename("docs/a.txt", F, "b.txt"), true},
      {"rename a folder", rename("docs/sub", D, "moved"), true},
      {"rename by case only", rename("docs/a.txt", F, "A.txt"), true},
      {"rename to its own name", rename("docs/a.txt", F, "a.txt"), true},
      {"rename onto another file", rename("docs/a.txt", F, "Z.md"), true},
      {"rename a missing entry", rename("docs/none", F, "x"), true},
      {"rename the root", rename("", D, "x"), true},
      {"delete a file", remove("docs/a.txt", F), true},
      {"delete a folder with its contents", remove("docs", D), true},
      {"delete when the recycle bin refuses", remove("docs/Z.md", F), true, true},
      {"delete a missing entry", remove("docs/none", F), true},
      {"upload a new file", upload("new.txt", "fresh bytes", 11, {}), true},
      {"upload onto a file unasked", upload("a.txt", "12345", 5, {}), true},
      {"upload keeping both", upload("a.txt", "12345", 5, {{"f1", "keepBoth"}}), true},
      {"upload replacing", upload("a.txt", "12345", 5, {{"f1", "replace"}}), true},
      {"upload that grew", upload("grew.txt", "123456", 5, {}), true},
      {"upload that shrank", upload("shrank.txt", "1234", 5, {}), true},
      {"upload with a bad name", upload("bad?name", "1", 1, {}), true},
  };
  auto run = [&](AppCore& core, FileSource& source, const Row& row) {
    if (row.changes) populate(share);
    // Set on B for both sources, since B owns the folder, and for each row, so a true from one row
    // does not carry over to the next.
    b.onLoop([&]() -> asio::awaitable<void> {
      co_await b.container.read(settingsProvider).setUseTrashForDeletes(row.useTrash);
    }());
    // Failures become text as well, so a row that should fail is compared like any other, by code
    // and details. An error of the file operations carries no details here and is written with
    // "{}", which an empty details object gives too.
    std::string answer = core.onLoop([&]() -> asio::awaitable<std::string> {
      try {
        co_return co_await row.op(source);
      } catch (const PeerApiError& error) {
        co_return "error " + error.code + " " + boost::json::serialize(error.details);
      } catch (const FileOperationException& error) {
        co_return "error " + error.code() + " {}";
      }
    }());
    if (row.changes) {
      // The host removes the temporary of a body it finds broken when it notices, which may
      // trail the client's failure; none may stay, and the next row clears the folder.
      EXPECT_TRUE(eventually(b, [&] { return uploadTemporaries(share).empty(); }));
      // Read after the wait for the temporaries, so that a late removal does not make the two
      // states differ.
      answer += " => " + diskState(share);
    }
    return answer;
  };
  for (const auto& row : operations) {
    SCOPED_TRACE(row.name);
    // Each run of a changing row fills the folder anew, so neither source sees what the other one
    // did, whichever runs first.
    EXPECT_EQ(run(b, *local.source, row), run(a, *remote->source, row));
  }
}

}  // namespace
}  // namespace qv
