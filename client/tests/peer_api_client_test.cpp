// The peer API client against a scripted TLS peer: the mapping of every failure to
// PeerApiError, the tree stream, the limits, pinning on the carrying connection, the exact
// upload length, pooling and cancellation.

#include "client/peer_api_client.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>

#include "client/tests/support/client_test_support.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "records/network_log.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using http::Request;
using http::Response;
using testing::runTask;
using testing::ScriptedPeer;
using Handler = std::function<asio::awaitable<void>(Request&, Response&)>;

// Runs the peer API client against a scripted TLS server on the same io_context, so one call to
// runTask drives both ends. Each test registers route handlers that reply well, badly, slowly or
// not at all, starts the peer, and then checks the error code or failure kind that comes back. The
// route wrapper counts requests and client ports, which tells a request refused locally from one
// answered with an error. Idle and open connection counts show whether a connection went back to
// the pool or was closed.
constexpr const char* kListPath = "/kavrel/quorvane/files/list";
constexpr const char* kTreePath = "/kavrel/quorvane/files/tree";
constexpr const char* kContentPath = "/kavrel/quorvane/files/content";
constexpr const char* kUploadPath = "/kavrel/quorvane/files/upload/content";
constexpr const char* kCreatePath = "/kavrel/quorvane/files/folder/create";

// A complete entry that decodes, used as the successful reply to both uploads and folder creation.
const char* kEntryJson =
    R"({"rootId":"r","relativePath":"a.txt","name":"a.txt","kind":"file","extension":"txt",)"
    R"("sizeBytes":3,"modifiedMs":1,"mimeType":"text/plain"})";

// Gives one file event without a line ending, so that a case can add, split or omit the terminator
// itself. The name is pasted in unescaped and must therefore be valid inside a JSON string.
std::string fileLine(const std::string& name) {
  return R"({"type":"file","entry":{"rootId":"r","relativePath":")" + name + R"(","name":")" +
         name + R"(","kind":"file","extension":"","sizeBytes":1,"modifiedMs":1,"mimeType":null}})";
}

// Members are built in declaration order: the peer needs io and the client needs the container, so
// both come after what they use.
struct PeerApiFixture : ::testing::Test {
  asio::io_context io;
  ProviderContainer container;
  ScriptedPeer peer{io};
  PeerApiClient client{container};

  PeerApiFixture() { testing::overridePeerClients(container, testing::clientIdentity()); }
  // Counts before calling the handler, so a count of zero means no request reached a route. Ports
  // are collected without duplicates, which makes their number the number of distinct connections
  // used.
  void route(const std::string& method, const std::string& path, Handler handler) {
    peer.router().add(method, path, [this, handler](Request& q, Response& r) {
      ++peer.requests;
      peer.clientPorts().insert(q.remotePort());
      return handler(q, r);
    });
  }
  PeerHttpClient& fileClient() { return *container.read(peerHttpProvider).current().file; }

  // Runs a list request that is expected to fail and returns its error. If it succeeds, the test
  // is marked failed and an empty code is returned, which matches no expected code.
  PeerApiError listError() {
    try {
      runTask(io, client.requestList(peer.device(), peer.favorite(), "r", ""));
    } catch (const PeerApiError& error) {
      return error;
    }
    ADD_FAILURE() << "the list request succeeded";
    return PeerApiError("", "");
  }
};

// --- Error mapping ----------------------------------------------------------------------

struct MappingCase {
  const char* name;
  int status;
  std::string body;
  const char* contentType;
  const char* code;
  // An empty text means the message is not checked. With null, the message must contain the status
  // number, such as "404".
  const char* message;  // null: the client's own description
  const char* details;  // JSON text of the expected details
};

TEST_F(PeerApiFixture, EveryReplyFailureMapsToOneError) {
  // A string code in the body wins over the status: the first 404 gives root-unavailable, while
  // the one without a body gives entry-unavailable. A code that is not a string is ignored, so 7
  // with status 403 becomes forbidden. A status with no meaning of its own, such as 500, becomes
  // network-error but keeps the body's message. Details survive only as an object; the array [1]
  // turns into {}. A 2xx reply with the wrong shape is invalid-response.
  const std::vector<MappingCase> cases = {
      {"code from body", 404,
       R"({"code":"root-unavailable","message":"Shared root is unavailable"})", "application/json",
       "root-unavailable", "Shared root is unavailable", "{}"},
      {"404 without body", 404, "", "text/plain", "entry-unavailable", nullptr, "{}"},
      {"401 without body", 401, "", "text/plain", "unpaired", nullptr, "{}"},
      {"403", 403, "no", "text/plain", "forbidden", "", "{}"},
      {"429 not JSON", 429, "slow down", "text/plain", "rate-limit", "", "{}"},
      {"501", 501, "", "text/plain", "file-host-unsupported", nullptr, "{}"},
      {"500 without code", 500, R"({"message":"boom"})", "application/json", "network-error",
       "boom", "{}"},
      {"numeric code maps by status", 403, R"({"code":7,"message":null})", "application/json",
       "forbidden", nullptr, "{}"},
      {"details kept", 409,
       R"({"code":"name-conflict","message":"m","details":{"conflicts":[{"fileId":"1"}]}})",
       "application/json", "name-conflict", "m", R"({"conflicts":[{"fileId":"1"}]})"},
      {"details not an object", 409, R"({"code":"name-conflict","message":"m","details":[1]})",
       "application/json", "name-conflict", "m", "{}"},
      {"2xx that is not an object", 200, "[1,2]", "application/json", "invalid-response", "", "{}"},
      {"2xx that does not decode", 200, R"({"entries":"x"})", "application/json",
       "invalid-response", "", "{}"},
  };
  std::size_t index = 0;
  // Reads index by reference, so one route serves all cases; this works because the loop finishes
  // each request before moving on.
  route("GET", kListPath, [&](Request&, Response& r) -> asio::awaitable<void> {
    const auto& c = cases[index];
    co_await r.send(c.status, c.body, c.contentType);
  });
  peer.start();
  for (index = 0; index < cases.size(); ++index) {
    const auto& c = cases[index];
    SCOPED_TRACE(c.name);
    const PeerApiError error = listError();
    EXPECT_EQ(error.code, c.code);
    if (c.message == nullptr) {
      EXPECT_NE(error.message.find(std::to_string(c.status)), std::string::npos) << error.message;
    } else if (*c.message != '\0') {
      EXPECT_EQ(error.message, c.message);
    }
    // Compares serialized text, so expected details must be written in compact form with no
    // spaces.
    EXPECT_EQ(boost::json::serialize(error.details), c.details);
  }
}

TEST_F(PeerApiFixture, BrokenStreamsAndMissingPeersAreNetworkErrors) {
  route("GET", kListPath, [](Request&, Response& r) -> asio::awaitable<void> {
    // Twelve of the announced 1000 bytes arrive before the handler throws. The cut has to surface
    // as a network error, not as JSON that failed to decode.
    co_await r.writeHead(200, 1000);  // promises more than it sends
    co_await r.write(std::string_view(R"({"entries":[)"));
    throw std::runtime_error("cut");
  });
  peer.start();
  EXPECT_EQ(listError().code, "network-error");

  Device nobody = peer.device();
  nobody.port = 1;  // nothing listens there
  try {
    runTask(io, client.requestList(nobody, peer.favorite(), "r", ""));
    ADD_FAILURE();
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "network-error");
  }
}

TEST_F(PeerApiFixture, AMissingPairIdFailsBeforeAnythingIsSentButIsLogged) {
  route("GET", kListPath, [](Request&, Response& r) -> asio::awaitable<void> {
    co_await r.send(200, R"({"entries":[],"truncated":false})", "application/json");
  });
  peer.start();
  FavoriteDevice unpaired = peer.favorite();
  // Drops just the pair id; address and fingerprint stay valid, so nothing else can cause the
  // failure.
  unpaired.pairId.reset();
  EXPECT_THROW(runTask(io, client.requestList(peer.device(), unpaired, "r", "")), PeerApiError);
  EXPECT_EQ(peer.requests, 0);
  const auto& lines = container.read(networkLogProvider).state();
  ASSERT_FALSE(lines.empty());
}

// --- Pins on the carrying connection ----------------------------------------------------

TEST_F(PeerApiFixture, AnotherCertificateAtTheAddressIsRefusedBeforeTheRequest) {
  route("GET", kListPath, [](Request&, Response& r) -> asio::awaitable<void> {
    co_await r.send(200, R"({"entries":[],"truncated":false})", "application/json");
  });
  peer.start();
  // A good request leaves a kept connection behind...
  runTask(io, client.requestList(peer.device(), peer.favorite(), "r", ""));
  EXPECT_EQ(fileClient().idleCount("127.0.0.1", peer.port()), 1u);
  // ...which a request expecting another device must not use.
  Device other = peer.device();
  // Host and port stay the same and just the expected fingerprint differs, so a pool that looked
  // at the address alone would hand out the kept connection.
  other.fingerprint = testing::impostorIdentity().fingerprint;
  runTask(io, client.requestList(peer.device(), peer.favorite(), "r", ""));
  try {
    runTask(io, client.requestList(other, peer.favorite(), "r", ""));
    ADD_FAILURE();
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "network-error");
  }
  // The two good requests are the ones counted; the refused one never reached the handler.
  EXPECT_EQ(peer.requests, 2);
}

TEST_F(PeerApiFixture, FileRequestsWithoutAnExpectedFingerprintAreNotSent) {
  route("GET", kListPath, [](Request&, Response& r) -> asio::awaitable<void> {
    co_await r.send(200, "{}", "application/json");
  });
  peer.start();
  // Built by hand to go straight to the file client, with no expected fingerprint set. The refusal
  // is reported as a bad certificate, although the peer's certificate is the usual one.
  PeerRequest request;
  request.host = "127.0.0.1";
  request.port = peer.port();
  request.target = kListPath;
  try {
    runTask(io, fileClient().send(request));
    ADD_FAILURE();
  } catch (const PeerRequestFailure& failure) {
    EXPECT_EQ(failure.kind(), PeerRequestFailureKind::badCertificate);
  }
  EXPECT_EQ(peer.requests, 0);
}

// --- Tree stream ------------------------------------------------------------------------

struct TreeCase {
  const char* name;
  std::vector<std::string> pieces;  // written one after another
  // Entries handed out before an error still count, so a case can expect both entries and an error
  // code.
  std::size_t entries;              // taken before the end or the error
  const char* error;                // null: ends normally
};

TEST_F(PeerApiFixture, TreeStreamsReadLinesAcrossPiecesAndJudgeTheEnd) {
  const std::string e = "\xC3\xA9";  // two-byte UTF-8, split below
  const std::string split = fileLine("caf" + e);
  // Points just past the first byte of the two-byte character: the first piece ends in C3 and the
  // second starts with A9. Decoding piece by piece would reject both halves.
  const std::size_t cut = split.find('\xC3') + 1;
  // Lines are rebuilt across pieces, blank ones are skipped, and a last line needs no newline.
  // "done" does not stop reading, so a later file still counts, but a stream that ends without it
  // is incomplete-tree. Errors keep their place in the order: with a, b, an error event and
  // another file in one piece, two entries come out, then tree-failed, and the last file is
  // dropped. An error event without a code falls back to entry-unavailable.
  const std::vector<TreeCase> cases = {
      {"lines with CRLF and blanks",
       {fileLine("a") + "\r\n\r\n  \n" + fileLine("b") + "\r", "\n",
        R"({"type":"done"})"
        "\n"},
       2,
       nullptr},
      {"UTF-8 split between pieces",
       {split.substr(0, cut), split.substr(cut) + "\n", R"({"type":"done"})"},
       1,
       nullptr},
      {"lines after done still count",
       {R"({"type":"done"})"
        "\n" +
        fileLine("late") + "\n"},
       1,
       nullptr},
      {"no terminal event", {fileLine("a") + "\n"}, 1, "incomplete-tree"},
      {"error event with code",
       {fileLine("a") + "\n"
                        R"({"type":"error","code":"tree-failed"})"},
       1,
       "tree-failed"},
      {"error after entries of the same piece",
       {fileLine("a") + "\n" + fileLine("b") + "\n" +
        R"({"type":"error","code":"tree-failed"})"
        "\n" +
        fileLine("after") + "\n"},
       2,
       "tree-failed"},
      {"invalid line after entries of the same piece",
       {fileLine("a") + "\n" + fileLine("b") + "\nnot json\n" + fileLine("after") + "\n"},
       2,
       "invalid-tree-event"},
      {"error event without code",
       {R"({"type":"error"})"
        "\n"},
       0,
       "entry-unavailable"},
      {"file without entry",
       {R"({"type":"file"})"
        "\n"},
       0,
       "invalid-tree-event"},
      {"unknown type",
       {R"({"type":"folder"})"
        "\n"},
       0,
       "invalid-tree-event"},
      {"not JSON", {"hello\n"}, 0, "invalid-tree-event"},
      {"malformed UTF-8",
       {R"({"type":"done","code":")"
        "\xC3\x28"
        R"("})"
        "\n"},
       0,
       "invalid-tree-event"},
  };
  std::size_t index = 0;
  route("GET", kTreePath, [&](Request&, Response& r) -> asio::awaitable<void> {
    http::Headers headers{{"content-type", "application/x-ndjson; charset=utf-8"}};
    // No length is given, so the client cannot tell from the headers whether the tree is complete;
    // the terminal event has to say so.
    co_await r.writeHead(200, std::move(headers), std::nullopt);
    for (const auto& piece : cases[index].pieces) {
      co_await r.write(piece);
      // Pauses between writes so that the pieces tend to arrive separately instead of merging into
      // one read.
      co_await testing::sleepFor(5ms);
    }
    co_await r.finish();
  });
  peer.start();
  for (index = 0; index < cases.size(); ++index) {
    const auto& c = cases[index];
    SCOPED_TRACE(c.name);
    // Creating the stream is not awaited; the errors in these cases come out of next().
    auto tree = client.readTreeStream(peer.device(), peer.favorite(), "r", "");
    std::size_t taken = 0;
    std::string error;
    runTask(io, [&]() -> asio::awaitable<void> {
      try {
        while (auto entry = co_await tree->next()) ++taken;
      } catch (const PeerApiError& failure) {
        error = failure.code;
      }
    }());
    EXPECT_EQ(taken, c.entries);
    EXPECT_EQ(error, c.error ? c.error : "");
  }
}

TEST_F(PeerApiFixture, ACancelledTreeEndsQuietlyAndItsConnectionIsNotKept) {
  route("GET", kTreePath, [](Request&, Response& r) -> asio::awaitable<void> {
    co_await r.writeHead(200, std::nullopt);
    co_await r.write(fileLine("a") + "\n");
    // Keeps the response open well past the test's needs, so the loop on the client side can end
    // through the token alone.
    co_await testing::sleepFor(10s);  // never sends "done"
  });
  peer.start();
  auto cancel = std::make_shared<CancelToken>();
  auto tree = client.readTreeStream(peer.device(), peer.favorite(), "r", "", cancel);
  std::size_t taken = 0;
  runTask(io, [&]() -> asio::awaitable<void> {
    while (auto entry = co_await tree->next()) {
      ++taken;
      // Cancels between two reads. The following next() has to return empty, since an exception
      // would leave runTask and fail the test.
      cancel->cancel();
    }
  }());
  EXPECT_EQ(taken, 1u);
  // The response was abandoned halfway, so its connection cannot carry another request; it must be
  // neither idle in the pool nor still open.
  EXPECT_EQ(fileClient().idleCount("127.0.0.1", peer.port()), 0u);
  EXPECT_EQ(fileClient().connectionCount("127.0.0.1", peer.port()), 0u);
}

// --- Content ----------------------------------------------------------------------------

TEST_F(PeerApiFixture, ContentHeadersAndAStreamFailureLeftUnconverted) {
  route("GET", kContentPath, [](Request& q, Response& r) -> asio::awaitable<void> {
    // One route plays both parts: path "whole" gets a complete reply with a length, any other path
    // a body that breaks off.
    if (q.queryParam("path") == "whole") {
      co_await r.send(200, "abc", "text/plain; charset=utf-8");
      co_return;
    }
    co_await r.writeHead(200, std::nullopt);  // chunked: no length
    co_await r.write(std::string_view("ab"));
    throw std::runtime_error("cut");
  });
  peer.start();
  auto whole = runTask(io, client.requestContent(peer.device(), peer.favorite(), "r", "whole"));
  EXPECT_EQ(whole.contentLength, 3);
  // The charset parameter is cut off, leaving the bare media type.
  EXPECT_EQ(whole.contentType, "text/plain");
  // This call succeeds although the body will break, because it returns once the headers are in.
  auto broken = runTask(io, client.requestContent(peer.device(), peer.favorite(), "r", "cut"));
  EXPECT_EQ(broken.contentLength, std::nullopt);
  // Reading the body throws the transport's own PeerRequestFailure. The mapping to PeerApiError
  // covers the request call but not later reads from the stream.
  EXPECT_THROW(runTask(io,
                       [&]() -> asio::awaitable<void> {
                         std::vector<unsigned char> buffer(1024);
                         while (co_await broken.stream->read(buffer) > 0) {
                         }
                       }()),
               PeerRequestFailure);
}

// --- Limits -----------------------------------------------------------------------------

struct LimitsFixture : PeerApiFixture {
  // A separate client with limits of 300 ms, so the timeouts can be provoked without long waits,
  // and with a pin registry of its own.
  std::shared_ptr<PeerHttpClient> quick = createPeerHttpClient(
      300ms, std::make_shared<http::TlsIdentity>(testing::clientIdentity().pem),
      std::make_shared<CertificatePinRegistry>(), 300ms, 300ms);
  // Sets no expected fingerprint. This client sends such requests, unlike the one behind
  // fileClient(), so the tests can reach the timeouts.
  PeerRequest request(const std::string& target) {
    PeerRequest r;
    r.host = "127.0.0.1";
    r.port = peer.port();
    r.target = target;
    return r;
  }
  // Returns the failure kind and the time it took on the steady clock, which wall clock changes
  // don't affect. Taking the callable by value keeps its captures alive while the coroutine runs.
  // Without a failure the test is marked failed and the time is zero.
  std::pair<PeerRequestFailureKind, std::chrono::milliseconds> failureOf(
      std::function<asio::awaitable<void>()> run) {
    const auto start = std::chrono::steady_clock::now();
    try {
      runTask(io, run());
    } catch (const PeerRequestFailure& failure) {
      return {failure.kind(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)};
    }
    ADD_FAILURE() << "no failure";
    return {PeerRequestFailureKind::other, 0ms};
  }
};

TEST_F(LimitsFixture, ConnectSendAndReceiveLimitsEndTheRequestWithTheirKind) {
  route("GET", "/slow-head", [](Request&, Response& r) -> asio::awaitable<void> {
    co_await testing::sleepFor(2s);
    co_await r.send(200, "late");
  });
  route("GET", "/stalled-body", [](Request&, Response& r) -> asio::awaitable<void> {
    // Announces ten bytes and sends two, so the client has its headers and then waits for a body
    // that stalls.
    co_await r.writeHead(200, 10);
    co_await r.write(std::string_view("ab"));
    co_await testing::sleepFor(2s);
  });
  route("POST", "/never-reads", [](Request&, Response& r) -> asio::awaitable<void> {
    co_await testing::sleepFor(3s);
    co_await r.send(200, "");
  });
  peer.start();

  // A listener that accepts but never answers the handshake.
  asio::ip::tcp::acceptor mute(io, {asio::ip::make_address("127.0.0.1"), 0});
  mute.listen();
  // The TCP connection itself is established by the system's listen queue, so the time runs out in
  // the TLS handshake, which counts towards the connect limit.
  PeerRequest toMute = request("/");
  toMute.port = mute.local_endpoint().port();
  const auto [connectKind, connectTime] =
      failureOf([&]() -> asio::awaitable<void> { co_await quick->send(toMute); });
  EXPECT_EQ(connectKind, PeerRequestFailureKind::connectionTimeout);
  // Only a lower bound is checked: a limit must not fire early, while a loaded machine may well
  // report it late.
  EXPECT_GE(connectTime, 300ms);

  const auto [headKind, headTime] =
      failureOf([&]() -> asio::awaitable<void> { co_await quick->send(request("/slow-head")); });
  EXPECT_EQ(headKind, PeerRequestFailureKind::receiveTimeout);
  EXPECT_GE(headTime, 300ms);

  const auto [bodyKind, bodyTime] = failureOf([&]() -> asio::awaitable<void> {
    auto stream = co_await quick->open(request("/stalled-body"));
    std::vector<unsigned char> buffer(64);
    while (co_await stream->read(buffer) > 0) {
    }
  });
  // The receive limit covers gaps within the body too, not just the wait for the headers.
  EXPECT_EQ(bodyKind, PeerRequestFailureKind::receiveTimeout);

  const auto [sendKind, sendTime] = failureOf([&]() -> asio::awaitable<void> {
    PeerRequest upload = request("/never-reads");
    upload.method = "POST";
    // 256 MiB is far more than the socket buffers on the way would normally hold, so writing has
    // to stall against a handler that never reads. A small body would fit in the buffers and the
    // request would then wait for its reply instead.
    upload.streamedLength = 256u * 1024 * 1024;
    // Fills whatever space it is offered and never reports an end; the declared length is what
    // bounds the upload.
    upload.producer = [](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
      std::fill(into.begin(), into.end(), 'x');
      co_return into.size();
    };
    co_await quick->send(upload);
  });
  EXPECT_EQ(sendKind, PeerRequestFailureKind::sendTimeout);
  EXPECT_GE(sendTime, 300ms);
  std::cout << "measured: connect " << connectTime.count() << " ms, head " << headTime.count()
            << " ms, body gap " << bodyTime.count() << " ms, send " << sendTime.count()
            << " ms (limits 300 ms)\n";
}

// --- Upload length ----------------------------------------------------------------------

TEST_F(PeerApiFixture, AnUploadWhoseSourceChangedSizeIsNeverCompleted) {
  std::vector<std::uint64_t> received;
  int completed = 0;
  route("POST", kUploadPath, [&](Request& q, Response& r) -> asio::awaitable<void> {
    std::vector<unsigned char> buffer(64 * 1024);
    std::uint64_t total = 0;
    try {
      while (std::size_t n = co_await q.body().read(buffer)) total += n;
    } catch (const http::RequestBodyError&) {
      received.push_back(total);
      // Rethrown so that a broken body gets no success reply and never reaches the counter below.
      throw;
    }
    received.push_back(total);
    ++completed;
    co_await r.send(200, kEntryJson, "application/json");
  });
  peer.start();
  // The declared size goes into the request, while actual is what the source really yields. The
  // remaining count is held by a shared pointer because the producer is used after this lambda has
  // returned.
  auto upload = [&](std::int64_t declared, std::size_t actual) {
    auto left = std::make_shared<std::size_t>(actual);
    ByteProducer source = [left](std::span<unsigned char> into) -> asio::awaitable<std::size_t> {
      // Returns zero once nothing is left, which marks the end of the source.
      const std::size_t n = std::min(into.size(), *left);
      std::fill_n(into.begin(), n, 'y');
      *left -= n;
      co_return n;
    };
    return client.requestUploadContent(peer.device(), peer.favorite(), "s", "f", "t", declared,
                                       "application/octet-stream", source);
  };
  const auto entry = runTask(io, upload(300000, 300000));
  EXPECT_EQ(entry.name, "a.txt");
  // One byte too many, one too few, and an empty file that has grown by a byte. All three must
  // fail as size-mismatch, since otherwise the peer could store a truncated or cut-off file as
  // complete.
  for (auto [declared, actual] :
       {std::pair{300000, 300001}, std::pair{300000, 299999}, std::pair{0, 1}}) {
    SCOPED_TRACE(std::to_string(declared) + " declared, " + std::to_string(actual) + " given");
    try {
      runTask(io, upload(declared, static_cast<std::size_t>(actual)));
      ADD_FAILURE();
    } catch (const PeerApiError& error) {
      EXPECT_EQ(error.code, "size-mismatch");
    }
  }
  // The client may report its error before the peer has noticed the broken body, so the handlers
  // get time to finish before the count is read. It stays at one, for the upload whose sizes
  // matched.
  testing::settle(io, 200ms);
  EXPECT_EQ(completed, 1);
}

// --- Pool and cancel --------------------------------------------------------------------

TEST_F(PeerApiFixture, ConnectionsAreReusedAndBoundedPerHost) {
  int inFlight = 0;
  int most = 0;
  bool hold = false;
  const int bound = static_cast<int>(kMaxConnectionsPerHost);
  route("POST", kCreatePath, [&](Request&, Response& r) -> asio::awaitable<void> {
    // Records the peak on entry, before any waiting, so requests that overlap even briefly are
    // seen.
    most = std::max(most, ++inFlight);
    // While held, the requests wait until the bound is reached (a loaded machine may take a
    // while to open them all), then a little longer, when one too many would show.
    for (int i = 0; hold && i < 300 && inFlight < bound; ++i) co_await testing::sleepFor(10ms);
    co_await testing::sleepFor(hold ? 100ms : 1ms);
    --inFlight;
    co_await r.send(200, kEntryJson, "application/json");
  });
  peer.start();
  runTask(io, client.requestCreateFolder(peer.device(), peer.favorite(), "r", "", "a"));
  runTask(io, client.requestCreateFolder(peer.device(), peer.favorite(), "r", "", "b"));
  // Two requests in a row came from one client port, so the second reused the first one's
  // connection.
  EXPECT_EQ(peer.clientPorts().size(), 1u);

  hold = true;
  int done = 0;
  // The coroutines reach the captures through the lambda, so it outlives them all.
  auto one = [&]() -> asio::awaitable<void> {
    co_await client.requestCreateFolder(peer.device(), peer.favorite(), "r", "", "c");
  };
  // At most ten requests can overlap, so the bound must not be above ten for the check below to
  // hold; those beyond the bound wait for a free connection.
  for (int i = 0; i < 10; ++i) {
    // Counts failed requests as done too, so the waiting loop ends and the failure shows through
    // the expectation.
    asio::co_spawn(io, one(), [&](std::exception_ptr e) {
      EXPECT_FALSE(e);
      ++done;
    });
  }
  runTask(io, [&]() -> asio::awaitable<void> {
    while (done < 10) co_await testing::sleepFor(10ms);
  }());
  // Equality checks both directions: the pool opens as many connections as allowed, and not one
  // more.
  EXPECT_EQ(most, bound);
  EXPECT_LE(fileClient().connectionCount("127.0.0.1", peer.port()), kMaxConnectionsPerHost);
}

TEST_F(PeerApiFixture, ACancelledDownloadClosesItsConnection) {
  route("GET", kContentPath, [](Request&, Response& r) -> asio::awaitable<void> {
    // Announces 1 GiB and then writes without end, so the handler stops only when its connection
    // goes away.
    co_await r.writeHead(200, 1u << 30);
    std::string piece(64 * 1024, 'z');
    for (;;) co_await r.write(piece);
  });
  peer.start();
  auto cancel = std::make_shared<CancelToken>();
  auto content =
      runTask(io, client.requestContent(peer.device(), peer.favorite(), "r", "big", cancel));
  EXPECT_EQ(content.contentLength, 1 << 30);
  std::uint64_t got = 0;
  try {
    runTask(io, [&]() -> asio::awaitable<void> {
      std::vector<unsigned char> buffer(256 * 1024);
      for (;;) {
        got += co_await content.stream->read(buffer);
        // Cancels after more than 4 MiB, in the middle of the body. The loop has no other exit, so
        // the exception from a read is what ends it.
        if (got > 4u * 1024 * 1024) cancel->cancel("Browser closed");
      }
    }());
    ADD_FAILURE();
  } catch (const PeerRequestFailure& failure) {
    EXPECT_EQ(failure.kind(), PeerRequestFailureKind::cancelled);
    // The reason given to cancel() travels through as the text of the failure.
    EXPECT_STREQ(failure.what(), "Browser closed");
  }
  EXPECT_EQ(fileClient().connectionCount("127.0.0.1", peer.port()), 0u);
  // A cancelled token fails the next request at once.
  try {
    // No list route exists in this test, so a request that was sent could not produce this
    // message; it comes from the token. Here the cancellation is mapped to network-error, as this
    // call throws PeerApiError.
    runTask(io, client.requestList(peer.device(), peer.favorite(), "r", "", cancel));
    ADD_FAILURE();
  } catch (const PeerApiError& error) {
    EXPECT_EQ(error.code, "network-error");
    EXPECT_EQ(error.message, "Browser closed");
  }
}

}  // namespace
}  // namespace qv
