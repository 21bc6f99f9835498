// The file API's read routes against the real server over loopback TLS.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "host/content_disposition.hpp"
#include "host/tests/file_api_fixture.hpp"
#include "platform/http/errors.hpp"
#include "platform/logger/logger.hpp"
#include "platform/protocol/routes.hpp"

namespace qv::fileapi_test {
namespace {

using testing::Reply;

// Sends real HTTPS requests to a server fixture and checks the replies of the roots, list, tree
// and content routes down to exact body text, along with the log lines and download history they
// leave behind. Most tests place files under the fixture's shared folder, send a request built by
// its target helper and decode the reply with the small functions here. Tests that must control or
// count folder enumeration build their own fixture instead, passing a wrapped FolderReader through
// FixtureOptions before the server exists. Large bodies go through a streaming callback, so they
// are never held whole.
boost::json::object bodyOf(const Reply& reply) {
  return boost::json::parse(reply.body).as_object();
}

// Works only on error replies: at() and as_string() throw when "code" is missing or not a string,
// which fails the test rather than returning an empty code.
std::string codeOf(const Reply& reply) {
  auto body = bodyOf(reply);
  return std::string(body.at("code").as_string());
}

// A missing header comes back as an empty string, so a comparison with a non-empty value also
// proves the header is present.
std::string headerOf(const Reply& reply, std::string_view name) {
  auto value = http::findHeader(reply.headers, name);
  return value ? std::string(*value) : std::string();
}

// Returns the lines without their line feeds. A tail without one fails the test and is dropped, so
// "a\nb" gives only "a"; an empty body gives no lines and no failure.
std::vector<std::string> ndjsonLines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    const auto end = body.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
    if (end == std::string::npos) break;
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// GoogleTest constructs this class anew for each TEST_F, so devices, roots and settings changed
// through f in one test do not carry over to the next.
class FileApi : public ::testing::Test {
 protected:
  FileApiFixture f;
};

TEST_F(FileApi, CheckOrderAndErrorTableOfEveryReadRoute) {
  writeFile(f.shared / "docs" / "a.txt", "hello");
  // A copy of the peer under its own id and the other certificate's fingerprint. Id and
  // certificate match each other, so a request from it passes the pairing check and fails only on
  // the missing read right, giving 403 instead of 401.
  FavoriteDevice noRead = f.peer;
  noRead.id = "pair-no-read";
  noRead.fingerprint = testing::otherPeerIdentity().fingerprint;
  noRead.allowRead = false;
  f.setDevices({noRead});

  // "pairId=" is 7 characters, so 8186 x's bring the query to 8193. The pairId is then far over
  // its own limit too, and the expected 414 instead of 400 shows that the length check comes
  // first.
  const std::string longQuery(8193 - std::string("pairId=").size(), 'x');
  struct Case {
    std::string what;
    std::string query;  // after "?", for every route
    // Null sends the request without a client certificate.
    const TestIdentity* client;
    int status;
    std::string code;
    std::string message;
  };
  const auto* peer = &testing::peerIdentity();
  // The rows follow the order of the checks: query length, form of the pairId, pairing with the
  // certificate, then the read right. A missing, empty or 129-character pairId is a 400, while a
  // well-formed one that does not match a paired certificate is a 401.
  const std::vector<Case> cases = {
      {"query too long", "pairId=" + longQuery, peer, 414, "request-too-large",
       "Request URI too long"},
      {"no pairId", "rootId=root-1&path=docs/a.txt", peer, 400, "unpaired", "Missing pairId"},
      {"empty pairId", "pairId=&rootId=root-1&path=docs/a.txt", peer, 400, "unpaired",
       "Missing pairId"},
      {"pairId of 129", "pairId=" + std::string(129, 'p') + "&rootId=root-1&path=docs/a.txt", peer,
       400, "unpaired", "Missing pairId"},
      {"unknown pairId", "pairId=nobody&rootId=root-1&path=docs/a.txt", peer, 401, "unpaired",
       "Unpaired devices"},
      {"pairId presented with another certificate",
       "pairId=pair-of-peer&rootId=root-1&path=docs/a.txt", &testing::otherPeerIdentity(), 401,
       "unpaired", "Unpaired devices"},
      {"pairId without any certificate", "pairId=pair-of-peer&rootId=root-1&path=docs/a.txt",
       nullptr, 401, "unpaired", "Unpaired devices"},
      {"read right withdrawn", "pairId=pair-no-read&rootId=root-1&path=docs/a.txt",
       &testing::otherPeerIdentity(), 403, "read-not-allowed", "Read is disabled"},
  };
  // Each route must answer the whole table identically, which holds only while these shared checks
  // run before anything specific to a route. The file docs/a.txt exists, so no row can fail merely
  // because its path is missing.
  for (const std::string route : {"roots", "list", "tree", "content"}) {
    for (const auto& c : cases) {
      // Taken before every request, so the comparison below sees just the lines this request
      // added.
      const std::size_t logBefore = f.services->logLines().size();
      const Reply reply =
          f.get(std::string(route::kFilesPrefix) + route + "?" + c.query, "GET", c.client);
      SCOPED_TRACE(route + ": " + c.what);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(headerOf(reply, "content-type"), "application/json");
      // Comparing raw text instead of parsed JSON also pins the field order and the empty details
      // object.
      EXPECT_EQ(reply.body,
                "{\"code\":\"" + c.code + "\",\"message\":\"" + c.message + "\",\"details\":{}}");
      const auto lines = f.services->logLines();
      // Only the pairing refusal is logged, with exactly one line; 400, 403 and 414 must add none.
      // ASSERT_EQ stops the test before lines.back() could be read from an empty list.
      if (c.status == 401) {
        ASSERT_EQ(lines.size(), logBefore + 1);
        EXPECT_EQ(lines.back(), "[TCP] Rejected Files request from 127.0.0.1: unpaired");
      } else {
        EXPECT_EQ(lines.size(), logBefore);
      }
    }
  }

  // The location checks of list, tree and content, after the pair check.
  struct LocationCase {
    std::string route;
    std::string extra;
    int status;
  };
  // A missing path means the root itself for list and tree, but content needs one and answers 400.
  // An overlong path is also a 400, a malformed location, whereas a well-formed path that content
  // cannot serve, such as the folder docs, is a 404.
  for (const auto& c : std::vector<LocationCase>{
           {"content", "", 400},
           {"content", "path=", 400},
           {"list", "", 200},
           {"tree", "", 200},
           {"list", "path=" + std::string(4097, 'a'), 400},
           {"content", "path=docs", 404},
           {"content", "path=docs/a.txt&purpose=preview", 200},
       }) {
    const Reply reply = f.get(FileApiFixture::target(c.route, c.extra));
    EXPECT_EQ(reply.status, c.status) << c.route << "?" << c.extra;
    if (c.status == 400) {
      EXPECT_EQ(bodyOf(reply).at("message").as_string(), "Invalid file location");
    }
  }
  // Spelled out by hand because the root id is the part being varied. At 129 characters it is
  // refused as malformed with 400; the short but unknown "nope" below gets 404 with a code of its
  // own.
  const std::string longRoot =
      std::string(route::kFilesPrefix) + "list?pairId=pair-of-peer&rootId=" + std::string(129, 'r');
  EXPECT_EQ(f.get(longRoot).status, 400);
  const Reply unknownRoot =
      f.get(std::string(route::kFilesPrefix) + "content?pairId=pair-of-peer&rootId=nope&path=a");
  EXPECT_EQ(unknownRoot.status, 404);
  EXPECT_EQ(codeOf(unknownRoot), "root-unavailable");
  EXPECT_EQ(bodyOf(unknownRoot).at("message").as_string(), "Shared root is unavailable");
  EXPECT_EQ(f.get(std::string(route::kFilesPrefix) + "nothing?pairId=pair-of-peer").status, 404);
}

TEST_F(FileApi, QueryOfExactly8192CharactersPasses) {
  std::string query = "pairId=pair-of-peer&pad=";
  // The prefix is 24 characters long, so 8168 x's are added. The limit counts only the text after
  // "?", not the route before it, and the extra x in the last request makes 8193 and tips it over.
  query += std::string(8192 - query.size(), 'x');
  ASSERT_EQ(query.size(), 8192u);
  EXPECT_EQ(f.get(std::string(route::kFilesPrefix) + "roots?" + query).status, 200);
  EXPECT_EQ(f.get(std::string(route::kFilesPrefix) + "roots?" + query + "x").status, 414);
}

TEST_F(FileApi, BrowseRoutesAreRateLimitedRootsAreNot) {
  // Runs past the 120 requests that browsing allows, so roots would be refused here if it were
  // limited the same way, and the browse loop below would start with its allowance already spent.
  for (int i = 0; i < 130; ++i) ASSERT_EQ(f.get(FileApiFixture::target("roots")).status, 200);
  // Even i asks for tree and odd i for list, 60 of each. Both are refused afterwards, which shows
  // one shared count of 120: with separate counts each route would still have room.
  for (int i = 0; i < 120; ++i) {
    ASSERT_EQ(f.get(FileApiFixture::target(i % 2 ? "list" : "tree")).status, 200) << i;
  }
  const Reply refused = f.get(FileApiFixture::target("list"));
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(codeOf(refused), "rate-limit");
  EXPECT_EQ(f.get(FileApiFixture::target("tree")).status, 429);
  // Content has a limiter of its own.
  writeFile(f.shared / "a.txt", "x");
  EXPECT_EQ(f.get(FileApiFixture::target("content", "path=a.txt")).status, 200);
}

TEST_F(FileApi, PathRulesThroughContentAndList) {
  // The files behind most refused paths really exist, so their 404 comes from a path rule and not
  // from a missing file.
  writeFile(f.shared / "ok" / "file.txt", "inside");
  writeFile(f.shared / ".hidden" / "h.txt", "hidden");
  writeFile(f.shared / ".secret.txt", "hidden too");
  writeFile(f.shared / ".quorvane-upload-1-1.part", "partial");
  writeFile(f.home / "outside.txt", "outside");
  // One link leaves the shared root and the other stays inside it. Both must be refused, so the
  // rule concerns passing through a link at all, not where it leads.
  fs::create_symlink(f.home / "outside.txt", f.shared / "to-outside.txt");
  fs::create_directory_symlink(f.shared / "ok", f.shared / "to-inside");

  struct Case {
    std::string path;  // as sent in the query, already encoded
    int status;        // with show_hidden_files off
  };
  // The first two rows differ only in %2F, so an encoded slash counts as a separator. Encoded dots
  // are likewise treated as "..", and "ok/../ok/file.txt" is refused although plain resolution
  // would reach an existing file: such paths are rejected, not normalised.
  const std::vector<Case> cases = {
      {"ok/file.txt", 200},
      {"ok%2Ffile.txt", 200},
      {"ok/../ok/file.txt", 404},
      {"ok/%2e%2e/ok/file.txt", 404},
      {"%2E%2E/outside.txt", 404},
      {"ok%5Cfile.txt", 404},
      {"ok/file.txt%00", 404},
      {"ok:file.txt", 404},
      {"C:file.txt", 404},
      {"ok//file.txt", 404},
      {"/ok/file.txt", 404},
      {"ok/file.txt/", 404},
      {".quorvane-upload-1-1.part", 404},
      {"to-outside.txt", 404},
      {"to-inside/file.txt", 404},
      {".hidden/h.txt", 404},
      {".secret.txt", 404},
  };
  for (const auto& c : cases) {
    const Reply reply = f.get(FileApiFixture::target("content", "path=" + c.path));
    EXPECT_EQ(reply.status, c.status) << c.path;
    if (c.status == 404) {
      // One code for every refusal, so the reply does not tell a hidden or linked file from one
      // that does not exist.
      EXPECT_EQ(codeOf(reply), "entry-unavailable") << c.path;
    }
  }
  // Listing keeps the same rules: no folder reached through a link, and no trailing slash even on
  // a real folder.
  EXPECT_EQ(f.get(FileApiFixture::target("list", "path=to-inside")).status, 404);
  EXPECT_EQ(f.get(FileApiFixture::target("list", "path=ok/")).status, 404);

  // The setting opens dot-files and dot-folders to the same requests that just failed, but the
  // partial upload stays unavailable whatever its value.
  f.setShowHidden(true);
  EXPECT_EQ(f.get(FileApiFixture::target("content", "path=.hidden/h.txt")).body, "hidden");
  EXPECT_EQ(f.get(FileApiFixture::target("content", "path=.secret.txt")).status, 200);
  EXPECT_EQ(f.get(FileApiFixture::target("content", "path=.quorvane-upload-1-1.part")).status, 404);
}

// Lists dot-names after all others, so a test can place a hidden child last.
class DotNamesLastReader : public FolderReader {
 public:
  // Reads the inner reader to its end up front, since the last place is known only once all names
  // are in. The partition is stable, so order within each group is kept: ".h", "a", "b" becomes
  // "a", "b", ".h".
  explicit DotNamesLastReader(std::unique_ptr<FolderReader> inner) {
    while (auto name = inner->nextName()) names_.push_back(std::move(*name));
    std::stable_partition(names_.begin(), names_.end(),
                          [](const std::string& name) { return !name.starts_with("."); });
  }
  // After the last name every further call returns nullopt again, because next_ stays at the size.
  std::optional<std::string> nextName() override {
    if (next_ == names_.size()) return std::nullopt;
    return names_[next_++];
  }

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

TEST(FileApiList, ListingStopsAt2000Entries) {
  FixtureOptions options;
  options.readFolder = [](const SharedFd& folder) -> std::unique_ptr<FolderReader> {
    return std::make_unique<DotNamesLastReader>(readFolderNames(folder));
  };
  FileApiFixture f(options);
  for (int i = 0; i < 2000; ++i) writeFile(f.shared / "big" / ("f" + std::to_string(i)));
  // Fetches and decodes the listing. Encoding the decoded record again must give the same bytes,
  // so a lost, doubled or reordered piece shows up even if the body still parses.
  auto list = [&] {
    const Reply reply = f.get(FileApiFixture::target("list", "path=big"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(headerOf(reply, "content-type"), "application/json");
    // Sent in pieces, the body is still exactly the record's JSON text.
    FileListDto decoded = fromJson<FileListDto>(reply.body);
    EXPECT_EQ(reply.body, toJson(decoded));
    return decoded;
  };
  FileListDto all = list();
  // Exactly 2000 children is still a complete listing; the flag appears only when there is one
  // more.
  EXPECT_EQ(all.entries.size(), 2000u);
  EXPECT_FALSE(all.truncated);
  // The 2001st child truncates the listing even though it would have been skipped.
  writeFile(f.shared / "big" / ".hidden-one");
  FileListDto cut = list();
  EXPECT_EQ(cut.entries.size(), 2000u);
  EXPECT_TRUE(cut.truncated);
  // The hidden file goes first, so the folder again holds 2001 children, this time with a visible
  // one as the surplus.
  fs::remove(f.shared / "big" / ".hidden-one");
  writeFile(f.shared / "big" / "f2000");
  cut = list();
  EXPECT_EQ(cut.entries.size(), 2000u);
  EXPECT_TRUE(cut.truncated);
}

// A folder whose enumeration hangs after a few names, as a dead network share does.
class StallingReader : public FolderReader {
 public:
  // The flag is shared with the test, which sets it to let a blocked reader go on.
  StallingReader(std::unique_ptr<FolderReader> inner, std::shared_ptr<std::atomic<bool>> release)
      : inner_(std::move(inner)), release_(std::move(release)) {}
  std::optional<std::string> nextName() override {
    // Calls one to three pass straight through; the fourth blocks, polling every 10 ms until
    // release_ is set. The listing can therefore receive exactly three names before the stall.
    if (++given_ > 3) {
      while (!release_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return inner_->nextName();
  }

 private:
  std::unique_ptr<FolderReader> inner_;
  std::shared_ptr<std::atomic<bool>> release_;
  int given_ = 0;
};

TEST(FileApiStall, StalledEnumerationEndsTruncatedAfterFiveSeconds) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  FixtureOptions options;
  // Captures the pointer by value, so each reader made here shares ownership of the flag.
  options.readFolder = [release](const SharedFd& folder) -> std::unique_ptr<FolderReader> {
    return std::make_unique<StallingReader>(readFolderNames(folder), release);
  };
  FileApiFixture f(options);
  for (int i = 0; i < 10; ++i) writeFile(f.shared / ("f" + std::to_string(i)));
  const auto started = std::chrono::steady_clock::now();
  const Reply reply = f.get(FileApiFixture::target("list"));
  const auto waited = std::chrono::steady_clock::now() - started;
  // Set before the assertions: ASSERT_EQ leaves the test on failure, and a reader still waiting
  // for the flag would then never return.
  release->store(true);
  ASSERT_EQ(reply.status, 200);
  FileListDto list = fromJson<FileListDto>(reply.body);
  EXPECT_TRUE(list.truncated);
  // The three names handed out before the stall are kept, not thrown away with the timeout.
  EXPECT_EQ(list.entries.size(), 3u);
  // Only a lower bound: the reply must not give up early, while a slow machine may take longer.
  EXPECT_GE(waited, std::chrono::seconds(5));
}

TEST_F(FileApi, RootsListEveryRootWithTheCallersRights) {
  // The folder of root-2 is never created. The root is listed all the same, and only its
  // modifiedMs stays empty.
  f.setRoots({SharedRoot{"root-1", "Shared", f.shared.string(), DateTime::nowUtc(), {}},
              SharedRoot{"root-2", "Gone", (f.home / "gone").string(), DateTime::nowUtc(), {}}});
  FileRootsResponseDto roots =
      fromJson<FileRootsResponseDto>(f.get(FileApiFixture::target("roots")).body);
  ASSERT_EQ(roots.roots.size(), 2u);
  EXPECT_EQ(roots.roots[0].name, "Shared");
  EXPECT_TRUE(roots.roots[0].modifiedMs.has_value());
  EXPECT_EQ(roots.roots[1].id, "root-2");
  EXPECT_EQ(roots.roots[1].modifiedMs, std::nullopt);
  EXPECT_TRUE(roots.canWrite);
  EXPECT_TRUE(roots.deletesUseTrash);

  // Both flags start out true, so turning off the write right and the trash setting shows that the
  // reply follows the current state rather than values read when the server started.
  FavoriteDevice readOnly = f.peer.copyWith({.allowWrite = false});
  f.setDevices({readOnly});
  f.onLoop(f.container.read(settingsProvider).setUseTrashForDeletes(false));
  roots = fromJson<FileRootsResponseDto>(f.get(FileApiFixture::target("roots")).body);
  EXPECT_FALSE(roots.canWrite);
  EXPECT_FALSE(roots.deletesUseTrash);
}

TEST_F(FileApi, TreeStreamsFilesBreadthFirstThenOneClosingLine) {
  writeFile(f.shared / "t" / "x.txt", "1");
  writeFile(f.shared / "t" / "sub" / "y.txt", "22");
  // Must not appear in the tree: the three expected lines are two files and the closing event.
  writeFile(f.shared / "t" / ".hidden.txt", "h");
  fs::create_directories(f.shared / "empty");

  const Reply tree = f.get(FileApiFixture::target("tree", "path=t"));
  EXPECT_EQ(tree.status, 200);
  EXPECT_EQ(headerOf(tree, "content-type"), "application/x-ndjson; charset=utf-8");
  EXPECT_EQ(headerOf(tree, "cache-control"), "no-store");
  EXPECT_EQ(headerOf(tree, "x-content-type-options"), "nosniff");
  const auto lines = ndjsonLines(tree.body);
  // Fatal on purpose, since the lines are indexed directly below.
  ASSERT_EQ(lines.size(), 3u);
  // The file directly in t comes before the one in its subfolder, although "sub" sorts before
  // "x.txt". Paths are relative to the shared root, so they keep the leading "t/".
  EXPECT_EQ(fromJson<FileTreeEventDto>(lines[0]).entry->relativePath, "t/x.txt");
  EXPECT_EQ(fromJson<FileTreeEventDto>(lines[1]).entry->relativePath, "t/sub/y.txt");
  EXPECT_EQ(fromJson<FileTreeEventDto>(lines[1]).entry->sizeBytes, 2);
  EXPECT_EQ(lines[2], R"({"type":"done","entry":null,"code":null,"message":null})");

  EXPECT_EQ(f.get(FileApiFixture::target("tree", "path=empty")).body,
            "{\"type\":\"done\",\"entry\":null,\"code\":null,\"message\":null}\n");
  // Tree reports a bad root or folder as a single error event in a 200 reply, where content
  // answers the same unknown root with a 404. A client has to read the last line to learn whether
  // the walk succeeded.
  const std::string unknownRoot =
      std::string(route::kFilesPrefix) + "tree?pairId=pair-of-peer&rootId=nope";
  const Reply unknown = f.get(unknownRoot);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body,
            "{\"type\":\"error\",\"entry\":null,\"code\":\"root-unavailable\",\"message\":"
            "\"Directory is unavailable\"}\n");
  // A file is no valid start for a walk, so it gets the same message as a missing folder.
  EXPECT_EQ(f.get(FileApiFixture::target("tree", "path=t/x.txt")).body,
            "{\"type\":\"error\",\"entry\":null,\"code\":\"entry-unavailable\",\"message\":"
            "\"Directory is unavailable\"}\n");
  const Reply head = f.get(FileApiFixture::target("tree", "path=t"), "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

// Names that are not UTF-8 cannot go into JSON: such entries are left out (noted once per
// folder) and the replies still parse.
TEST_F(FileApi, NamesThatAreNotUtf8AreLeftOutOfListingsAndTrees) {
  // The bytes FF and FE never occur in UTF-8. In the folder name below, C3 opens a two-byte
  // sequence that "(" cannot complete.
  const std::string bad = "bad-\xFF\xFE.txt";
  const std::string badFolder = "dir-\xC3(";
  writeFile(f.shared / "u" / "a.txt", "1");
  writeFile(f.shared / "u" / bad, "2");
  writeFile(f.shared / "u" / ("also-" + bad), "3");
  writeFile(f.shared / "u" / badFolder / "inside.txt", "4");
  writeFile(f.shared / "u" / "sub" / "b.txt", "5");
  // Atomic because the sink may be called on a server thread while the test reads the count.
  std::atomic<int> notes{0};
  const int sink = log::addSink([&](const log::Record& record) {
    if (record.message.find("not valid UTF-8") != std::string::npos) ++notes;
  });

  const Reply list = f.get(FileApiFixture::target("list", "path=u"));
  ASSERT_EQ(list.status, 200);
  std::vector<std::string> names;
  const auto listed = bodyOf(list);
  for (const auto& entry : listed.at("entries").as_array()) {
    names.emplace_back(entry.as_object().at("name").as_string());
  }
  // A listing puts folders before files, hence "sub" ahead of "a.txt".
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "a.txt"}));
  // Three names in this folder are unusable, two files and one folder, yet they produce a single
  // note.
  EXPECT_EQ(notes.load(), 1);

  const Reply tree = f.get(FileApiFixture::target("tree", "path=u"));
  ASSERT_EQ(tree.status, 200);
  std::vector<std::string> paths;
  const auto lines = ndjsonLines(tree.body);
  for (const auto& line : lines) {
    const auto event = fromJson<FileTreeEventDto>(line);
    if (event.entry) paths.push_back(event.entry->relativePath);
  }
  // In a tree the files of a folder come before those of its subfolders, the reverse of the
  // listing. The file inside the badly named folder is absent as well, because the walk does not
  // enter it.
  EXPECT_EQ(paths, (std::vector<std::string>{"u/a.txt", "u/sub/b.txt"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), R"({"type":"done","entry":null,"code":null,"message":null})");
  // The count runs on from the listing: the walk passes through u again and adds one note of its
  // own.
  EXPECT_EQ(notes.load(), 2);

  // Such a folder is not reachable by its path either.
  EXPECT_EQ(codeOf(f.get(FileApiFixture::target("list", "path=u/dir-%C3("))), "entry-unavailable");
  EXPECT_EQ(f.get(FileApiFixture::target("tree", "path=u/dir-%C3(")).body,
            "{\"type\":\"error\",\"entry\":null,\"code\":\"entry-unavailable\",\"message\":"
            "\"Directory is unavailable\"}\n");
  log::removeSink(sink);
}

// Resident memory of this process now (server and client both live in it).
long currentRssKiB() {
  long pages = 0;
  long resident = 0;
  // The first two fields of statm are total and resident size, both in pages. If the file cannot
  // be opened or parsed, the result is 0.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // Converts pages to KiB: with 4096-byte pages the factor is 4, so 256 pages give 1024.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Counts the names the walk asked for, to see it stop.
class CountingReader : public FolderReader {
 public:
  CountingReader(std::unique_ptr<FolderReader> inner, std::shared_ptr<std::atomic<long>> count)
      : inner_(std::move(inner)), count_(std::move(count)) {}
  std::optional<std::string> nextName() override {
    // Counts calls rather than names, so the final call that returns nothing is included and a
    // full walk counts somewhat more than the entries it met.
    ++*count_;
    return inner_->nextName();
  }

 private:
  std::unique_ptr<FolderReader> inner_;
  std::shared_ptr<std::atomic<long>> count_;
};

TEST(FileApiTree, HundredThousandFilesStreamAndTheWalkStopsWhenTheClientLeaves) {
  constexpr int kFolders = 100;
  constexpr int kFilesPerFolder = 1000;
  auto names = std::make_shared<std::atomic<long>>(0);
  FixtureOptions options;
  options.readFolder = [names](const SharedFd& folder) -> std::unique_ptr<FolderReader> {
    return std::make_unique<CountingReader>(readFolderNames(folder), names);
  };
  FileApiFixture f(options);
  for (int d = 0; d < kFolders; ++d) {
    const fs::path folder = f.shared / "tree" / ("folder-" + std::to_string(d));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      // The temporary stream creates an empty file and closes it at once; the tree needs only
      // names here.
      std::ofstream(folder / ("file-with-a-longer-name-" + std::to_string(i) + ".txt"));
    }
  }
  const long rssBefore = currentRssKiB();
  long rssMax = rssBefore;
  long lines = 0;
  std::string last;
  std::string partial;
  const int status = streamGet(f.port, FileApiFixture::target("tree", "path=tree"),
                               [&](std::span<const unsigned char> bytes) {
                                 // Pieces arrive without regard to line ends, so an unfinished
                                 // line waits in partial for the next piece. With "ab\ncd\nef" the
                                 // loop counts two lines, start ends at 6, and the erase leaves
                                 // "ef".
                                 partial.append(bytes.begin(), bytes.end());
                                 std::size_t start = 0;
                                 for (auto end = partial.find('\n'); end != std::string::npos;
                                      end = partial.find('\n', start)) {
                                   ++lines;
                                   last = partial.substr(start, end - start);
                                   start = end + 1;
                                 }
                                 partial.erase(0, start);
                                 // Sampled on every piece, so the peak is caught during the stream
                                 // and not after it.
                                 rssMax = std::max(rssMax, currentRssKiB());
                                 return true;
                               });
  EXPECT_EQ(status, 200);
  // One line for each of the 100,000 files plus the closing event; the folders get no lines of
  // their own.
  EXPECT_EQ(lines, kFolders * kFilesPerFolder + 1);
  EXPECT_EQ(last, R"({"type":"done","entry":null,"code":null,"message":null})");
  // Memory use is only printed, not checked.
  std::printf("tree of %d files: RSS %ld KiB before, at most %ld KiB while streaming\n",
              kFolders * kFilesPerFolder, rssBefore, rssMax);

  // A client that reads a little and leaves: the walk stops long before the end.
  names->store(0);
  std::size_t received = 0;
  streamGet(f.port, FileApiFixture::target("tree", "path=tree"),
            [&](std::span<const unsigned char> bytes) {
              received += bytes.size();
              // Returning false makes the client leave, here once 64 KiB have arrived, a small
              // part of the whole reply.
              return received < 64 * 1024;
            });
  // The first pause gives the server time to notice the closed connection; the second must then
  // pass without a single further name being read.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long afterLeaving = names->load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(names->load(), afterLeaving) << "the walk went on after the client left";
  // Also rules out a walk that stood still merely because it had finished: the count must stay
  // below 50,000, and a full walk needs more than 100,000 calls.
  EXPECT_LT(afterLeaving, kFolders * kFilesPerFolder / 2);
}

TEST_F(FileApi, ContentHeadersHistoryAndHead) {
  writeFile(f.shared / "docs" / "a\"b é.txt", "hello world");
  // The same name percent-encoded: %22 is the quote, %20 the space, and %C3%A9 the two UTF-8 bytes
  // of é.
  const std::string path = "docs/a%22b%20%C3%A9.txt";
  const Reply head = f.get(FileApiFixture::target("content", "path=" + path), "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD announces the length of "hello world", 11 bytes, but sends no body.
  EXPECT_EQ(headerOf(head, "content-length"), "11");
  EXPECT_EQ(head.body, "");
  EXPECT_TRUE(f.history->entries().empty()) << "HEAD records no history";

  const Reply reply = f.get(FileApiFixture::target("content", "path=" + path));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "hello world");
  EXPECT_EQ(headerOf(reply, "content-type"), "text/plain");
  // The plain filename replaces the quote and é with underscores, one for é although it is two
  // bytes long. The filename* form carries the exact name for clients that understand it.
  EXPECT_EQ(headerOf(reply, "content-disposition"),
            "attachment; filename=\"a_b _.txt\"; filename*=UTF-8''a%22b%20%C3%A9.txt");
  EXPECT_EQ(headerOf(reply, "cache-control"), "no-store");
  EXPECT_EQ(headerOf(reply, "x-content-type-options"), "nosniff");

  // Recorded after the last byte went out, so it may trail the client by a moment.
  auto entries = f.history->entries();
  // Polls for at most 200 times 10 ms, about two seconds, and stops at the first entry.
  for (int i = 0; i < 200 && entries.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    entries = f.history->entries();
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, RecentFileAction::download);
  EXPECT_EQ(entries[0].direction, RecentFileDirection::incoming);
  EXPECT_EQ(entries[0].peerAlias, "My Peer");
  EXPECT_EQ(entries[0].peerFingerprint, testing::peerIdentity().fingerprint);
  EXPECT_EQ(entries[0].rootDisplayName, "Shared");
  // History keeps the decoded name, with quote and é intact, not the replaced form from the
  // header.
  EXPECT_EQ(entries[0].relativePath, "docs/a\"b é.txt");
  EXPECT_EQ(entries[0].fileName, "a\"b é.txt");
  EXPECT_EQ(entries[0].sizeBytes, 11);
  EXPECT_EQ(entries[0].mimeType, "text/plain");

  writeFile(f.shared / "blob.unknownext", "b");
  EXPECT_EQ(
      headerOf(f.get(FileApiFixture::target("content", "path=blob.unknownext")), "content-type"),
      "application/octet-stream");
}

TEST_F(FileApi, ADownloadsHistoryEntryNeverHoldsUpItsConnectionAndIsDrainedOnRequest) {
  writeFile(f.shared / "a.txt", "first");
  // Keeps history entries from completing until the flag is cleared further down.
  f.history->held = true;
  // Two downloads on one kept-alive connection: the second is answered while the entry of
  // the first is still being written.
  asio::io_context io;
  auto tls = http::makeClientTlsContext(&testing::peerIdentity().pem);
  auto bodies = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<std::vector<std::string>> {
        http::HttpsConnection connection(io.get_executor(), tls);
        const std::string address = "127.0.0.1";
        co_await connection.connect(address, static_cast<std::uint16_t>(f.port),
                                    std::chrono::seconds(5), nullptr);
        std::vector<std::string> got;
        // If the server waited for the first entry before serving the second request, a
        // five-second timeout would end the coroutine and bodies.get() would rethrow its error.
        for (int i = 0; i < 2; ++i) {
          http::ClientRequest request{"GET", FileApiFixture::target("content", "path=a.txt"), {}};
          co_await connection.send(request, {}, std::chrono::seconds(5));
          co_await connection.readHead(std::chrono::seconds(5));
          got.push_back(co_await connection.readBodyAll(100, std::chrono::seconds(5)));
        }
        connection.close();
        co_return got;
      },
      asio::use_future);
  // Runs the client on this thread until the coroutine is done, so bodies.get() finds its result
  // ready.
  io.run();
  EXPECT_EQ(bodies.get(), (std::vector<std::string>{"first", "first"}));
  // Both bodies have arrived while neither entry exists, so replies do not wait for history.
  EXPECT_TRUE(f.history->entries().empty());

  // The drain (the server's stop runs it) ends only once both entries are written.
  auto& handlers = f.container.read(fileApiHandlersProvider);
  // Runs on a second thread because the drain blocks while entries are held, and this thread must
  // stay free to release them.
  auto drained = std::async(std::launch::async, [&] { f.onLoop(handlers.drainHistory()); });
  // Still waiting after 200 ms shows that the drain does not return past unwritten entries.
  EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  f.history->held = false;
  drained.get();
  EXPECT_EQ(f.history->entries().size(), 2u);
}

TEST(ContentDisposition, FallbackAndEncodedNames) {
  struct Case {
    std::string name;
    std::string value;
  };
  // Quotes, backslashes, control characters and non-ASCII become "_" in the plain name and
  // percent-encoded UTF-8 bytes in the other. The emoji gives two underscores for its four bytes,
  // matching its two UTF-16 units. The last row lists punctuation that passes through both forms
  // unchanged.
  for (const auto& c : std::vector<Case>{
           {"a\"b.txt", "attachment; filename=\"a_b.txt\"; filename*=UTF-8''a%22b.txt"},
           {"back\\slash", "attachment; filename=\"back_slash\"; filename*=UTF-8''back%5Cslash"},
           {"tab\tx", "attachment; filename=\"tab_x\"; filename*=UTF-8''tab%09x"},
           {"emoji\xF0\x9F\x98\x80",
            "attachment; filename=\"emoji__\"; "
            "filename*=UTF-8''emoji%F0%9F%98%80"},
           {"keep-_.!~*'()",
            "attachment; filename=\"keep-_.!~*'()\"; filename*=UTF-8''keep-_.!~*'()"},
       }) {
    EXPECT_EQ(contentDisposition(c.name), c.value) << c.name;
  }
}

// Finishes the digest, so it can be called once per context and no data may be added afterwards;
// the caller still frees the context. Each byte becomes two digits, high half first: 0xAF gives
// "af".
std::string sha256Hex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

TEST_F(FileApi, OneGibibyteDownloadsWithMatchingSha256) {
  constexpr std::size_t kSize = std::size_t(1) << 30;
  const fs::path big = f.shared / "big.bin";
  EVP_MD_CTX* written = EVP_MD_CTX_new();
  EVP_DigestInit_ex(written, EVP_sha256(), nullptr);
  {
    // Lives in an inner scope so that the stream is flushed and closed before the download begins.
    std::ofstream out(big, std::ios::binary);
    // Written in blocks of 1 MiB; 1024 of them make exactly kSize, so the loop never overshoots.
    std::vector<unsigned char> block(1 << 20);
    // A fixed start gives the same file on every run. It must not be zero, because shifting and
    // XORing zero yields zero for ever.
    std::uint64_t state = 88172645463325252ull;
    for (std::size_t done = 0; done < kSize; done += block.size()) {
      for (auto& byte : block) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<unsigned char>(state);
      }
      // Hashed while being written, so the expected digest comes from the generated data and not
      // from reading the file back.
      EVP_DigestUpdate(written, block.data(), block.size());
      out.write(reinterpret_cast<const char*>(block.data()), block.size());
    }
  }
  EVP_MD_CTX* received = EVP_MD_CTX_new();
  EVP_DigestInit_ex(received, EVP_sha256(), nullptr);
  std::size_t bytes = 0;
  // Each piece is hashed and dropped, so the client never holds the whole gibibyte.
  const int status = streamGet(f.port, FileApiFixture::target("content", "path=big.bin"),
                               [&](std::span<const unsigned char> piece) {
                                 bytes += piece.size();
                                 EVP_DigestUpdate(received, piece.data(), piece.size());
                                 return true;
                               });
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bytes, kSize);
  EXPECT_EQ(sha256Hex(received), sha256Hex(written));
  EVP_MD_CTX_free(written);
  EVP_MD_CTX_free(received);
  fs::remove(big);
}

TEST_F(FileApi, AFileThatShrinksWhileSentBreaksTheConnectionInsteadOfTheFraming) {
  const fs::path file = f.shared / "shrinking.bin";
  // 64 MiB, large enough that most of the file should still be unsent when the first piece reaches
  // the client.
  writeFile(file, std::string(64 << 20, 'z'));
  std::size_t bytes = 0;
  bool truncatedOnce = false;
  bool brokeOff = false;
  try {
    streamGet(f.port, FileApiFixture::target("content", "path=shrinking.bin"),
              [&](std::span<const unsigned char> piece) {
                bytes += piece.size();
                // Cuts the file to 1024 bytes on the first piece only, when the reply is already
                // under way. The announced length can no longer be met, and the client can learn
                // of it only from a broken connection.
                if (!truncatedOnce) {
                  fs::resize_file(file, 1024);
                  truncatedOnce = true;
                }
                return true;
              });
  } catch (const http::TransportError&) {
    brokeOff = true;
  }
  EXPECT_TRUE(brokeOff) << "the reply ended as if complete after " << bytes << " bytes";
  // Confirms that the break came before the full length had been delivered, and not after a
  // complete body.
  EXPECT_LT(bytes, std::size_t(64) << 20);
  EXPECT_TRUE(f.history->entries().empty()) << "an incomplete download is not recorded";
}

}  // namespace
}  // namespace qv::fileapi_test
