// The connection logic over an in-memory stream: framing, routing, limits and keep-alive,
// byte for byte.
#include "platform/http/serve_connection.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/http/errors.hpp"

namespace qv::http {
namespace {

// Gives each test a fresh routing table, with one route per behaviour under test, so that the
// reply alone tells which path through the connection logic was taken.
std::shared_ptr<Router> makeRouter() {
  auto router = std::make_shared<Router>();
  router->get("/hello", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.send(200, "hi there");
  });
  // Replies with the length of the query instead of its text, so a query of 9000 characters can be
  // checked by a body of "9000".
  router->get("/target", [](Request& req, Response& res) -> asio::awaitable<void> {
    co_await res.send(200, std::to_string(req.rawQuery().size()));
  });
  router->post("/echo", [](Request& req, Response& res) -> asio::awaitable<void> {
    // The bound of 1 MiB is far above what the tests send here, so a read that fails on this route
    // fails because of the body's framing or early end, not its size.
    const std::string body = co_await req.body().readAll(1 << 20);
    co_await res.send(200, body, "application/octet-stream");
  });
  // Answers 413 whether or not the read was refused, so the x-error header is what shows that the
  // limit of 8 bytes took effect. The send stands after the try block because C++ does not allow
  // co_await inside a catch handler.
  router->post("/limited", [](Request& req, Response& res) -> asio::awaitable<void> {
    try {
      co_await req.body().readAll(8);
    } catch (const BodyTooLarge& e) {
      res.setHeader("x-error", e.what());
    }
    co_await res.send(413, "too large");
  });
  router->post("/ignore", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.send(200, "ignored");
  });
  router->get("/throws", [](Request&, Response&) -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine: the exception then comes out when the
    // handler is awaited, not from the plain call that creates the awaitable.
    co_return;
  });
  // Gives no length in the head, so the connection has to mark the end of the body itself. The two
  // writes differ in size to make their chunks distinguishable.
  router->get("/stream", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.writeHead(200, std::nullopt);
    co_await res.write(std::string_view("abc"));
    co_await res.write(std::string_view("defgh"));
    co_await res.finish();
  });
  // Promises 10 bytes, writes 3 and returns without finish(), leaving the reply incomplete.
  router->get("/short", [](Request&, Response& res) -> asio::awaitable<void> {
    co_await res.writeHead(200, 10);
    co_await res.write(std::string_view("abc"));
  });
  return router;
}

// Counts the places where `piece` starts. The search resumes one character after the last match,
// so overlapping matches count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(piece); pos != std::string::npos;
       pos = text.find(piece, pos + 1)) {
    ++n;
  }
  return n;
}

TEST(ServeConnection, RoutesByMethodAndExactPath) {
  const auto router = makeRouter();
  struct Case {
    std::string request;
    std::string statusLine;
    std::string body;
  };
  // The query is no part of the matched path, while a trailing slash is. A known path with another
  // method gets the same 404 as an unknown one, and the text of a handler's exception ("boom")
  // does not reach the client.
  const std::vector<Case> cases = {
      {"GET /hello HTTP/1.1\r\nhost: x\r\n\r\n", "HTTP/1.1 200 OK", "hi there"},
      {"GET /hello?x=1 HTTP/1.1\r\nhost: x\r\n\r\n", "HTTP/1.1 200 OK", "hi there"},
      {"GET /hello/ HTTP/1.1\r\nhost: x\r\n\r\n", "HTTP/1.1 404 Not Found", "Route not found"},
      {"POST /hello HTTP/1.1\r\nhost: x\r\ncontent-length: 0\r\n\r\n", "HTTP/1.1 404 Not Found",
       "Route not found"},
      {"GET /echo HTTP/1.1\r\nhost: x\r\n\r\n", "HTTP/1.1 404 Not Found", "Route not found"},
      {"GET /throws HTTP/1.1\r\nhost: x\r\n\r\n", "HTTP/1.1 500 Internal Server Error",
       "Internal Server Error"},
  };
  for (const auto& c : cases) {
    const std::string out = serveRawBytes(c.request, *router);
    EXPECT_EQ(out.substr(0, out.find("\r\n")), c.statusLine) << c.request;
    // The body starts four bytes after the start of the first blank line, and comparing to the end
    // of the output also proves that nothing follows it.
    EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), c.body) << c.request;
  }
  const std::string notFound = serveRawBytes("GET /nope HTTP/1.1\r\n\r\n", *router);
  EXPECT_NE(notFound.find("content-type: text/plain; charset=utf-8\r\n"), std::string::npos);
}

TEST(ServeConnection, HeadRunsTheGetHandlerAndKeepsTheLengthWithoutBody) {
  const auto router = makeRouter();
  const std::string out = serveRawBytes(
      "HEAD /hello HTTP/1.1\r\n\r\nHEAD /stream HTTP/1.1\r\n\r\nGET /hello HTTP/1.1\r\n\r\n",
      *router);
  // Three replies on one connection; only the GET carries a body.
  EXPECT_EQ(count(out, "HTTP/1.1 200 OK"), 3u) << out;
  // "hi there" has 8 bytes. HEAD and GET of /hello each declare them; /stream knows no length and
  // adds none.
  EXPECT_EQ(count(out, "content-length: 8\r\n"), 2u) << out;
  EXPECT_EQ(count(out, "hi there"), 1u) << out;
  // "abc" is the first write of the /stream handler, which runs for HEAD as well but must have its
  // output dropped.
  EXPECT_EQ(out.find("abc"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\r\n\r\nhi there")) << out;
}

TEST(ServeConnection, KeepsAliveAcrossPipelinedRequestsAndClosesWhenAsked) {
  const auto router = makeRouter();
  // The chunked body has an extension on its first size line and a trailer after the last chunk.
  // Both must be consumed without entering the body (3 + 2 bytes give "abcde"), or the next
  // request line would be read from the wrong place.
  const std::string out = serveRawBytes(
      "POST /echo HTTP/1.1\r\ncontent-length: 5\r\n\r\nhelloPOST /echo HTTP/1.1\r\n"
      "transfer-encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\ntrailer: x\r\n\r\n"
      "GET /hello HTTP/1.1\r\nconnection: close\r\n\r\nGET /hello HTTP/1.1\r\n\r\n",
      *router);
  // Four requests go in and three are answered: the third asks for the close, so the one pipelined
  // behind it is dropped.
  EXPECT_EQ(count(out, "HTTP/1.1 200 OK"), 3u) << out;
  EXPECT_NE(out.find("\r\n\r\nhello"), std::string::npos);
  EXPECT_NE(out.find("\r\n\r\nabcde"), std::string::npos);
  EXPECT_NE(out.find("connection: close"), std::string::npos);
}

TEST(ServeConnection, StreamedRepliesAreChunkedOrClosedWhenIncomplete) {
  const auto router = makeRouter();
  const std::string chunked = serveRawBytes("GET /stream HTTP/1.1\r\n\r\n", *router);
  EXPECT_NE(chunked.find("transfer-encoding: chunked\r\n"), std::string::npos);
  // Each write becomes one chunk, 3 and then 5 bytes, and finish() adds the empty chunk that ends
  // the body.
  EXPECT_TRUE(chunked.ends_with("\r\n\r\n3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n")) << chunked;

  // HTTP/1.0 cannot take chunks: the body runs until the close.
  const std::string old = serveRawBytes("GET /stream HTTP/1.0\r\n\r\n", *router);
  EXPECT_TRUE(old.ends_with("connection: close\r\n\r\nabcdefgh")) << old;

  // A body shorter than its declared length ends the connection rather than the next reply
  // being read as its rest.
  const std::string cut =
      serveRawBytes("GET /short HTTP/1.1\r\n\r\nGET /hello HTTP/1.1\r\n\r\n", *router);
  // Seven of the ten promised bytes are missing, so the output has to stop at "abc" and the
  // pipelined GET stays unanswered.
  EXPECT_TRUE(cut.ends_with("content-length: 10\r\n\r\nabc")) << cut;
}

TEST(ServeConnection, BodyLimitAndUnreadBodies) {
  const auto router = makeRouter();
  // Declared over the limit: refused before reading; the small rest is skipped and the
  // connection carries on.
  std::string out = serveRawBytes(
      "POST /limited HTTP/1.1\r\ncontent-length: 9\r\n\r\n123456789GET /hello HTTP/1.1\r\n\r\n",
      *router);
  EXPECT_NE(out.find("x-error: Request body too large"), std::string::npos) << out;
  // The second reply only comes out right if exactly the 9 unread bytes were skipped, leaving the
  // parser at the "G" of GET.
  EXPECT_TRUE(out.ends_with("hi there")) << out;
  // Undeclared (chunked) and over the limit: cut off as soon as it passes the limit.
  out = serveRawBytes(
      "POST /limited HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n5\r\n12345\r\n5\r\n67890\r\n"
      "0\r\n\r\n",
      *router);
  // The first chunk of 5 bytes fits in the limit of 8; the second brings the total to 10.
  EXPECT_NE(out.find("x-error: Request body too large"), std::string::npos) << out;
  // A body the handler never reads is skipped too.
  out = serveRawBytes(
      "POST /ignore HTTP/1.1\r\ncontent-length: 4\r\n\r\nabcdGET /hello HTTP/1.1\r\n\r\n", *router);
  EXPECT_EQ(count(out, "HTTP/1.1 200 OK"), 2u) << out;
  // Exactly at the limit is fine.
  auto exact = std::make_shared<Router>();
  exact->post("/", [](Request& req, Response& res) -> asio::awaitable<void> {
    co_await res.send(200, co_await req.body().readAll(4));
  });
  out = serveRawBytes("POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\nabcd", *exact);
  EXPECT_TRUE(out.ends_with("\r\n\r\nabcd")) << out;
}

TEST(ServeConnection, LongTargetsReachTheHandlerButHugeHeadsGet431) {
  const auto router = makeRouter();
  // Together with the header below this makes a head of about 15 KB, which must pass, while the
  // 70000-byte header further down must not.
  const std::string query(9000, 'q');
  std::string out = serveRawBytes(
      "GET /target?" + query + " HTTP/1.1\r\nx-big: " + std::string(6000, 'h') + "\r\n\r\n",
      *router);
  EXPECT_TRUE(out.ends_with("\r\n\r\n9000")) << out.substr(0, 200);

  out = serveRawBytes("GET /hello HTTP/1.1\r\nx-big: " + std::string(70000, 'h') + "\r\n\r\n",
                      *router);
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
  // The oversized head was not read to its end, so no next request could be found on this
  // connection.
  EXPECT_NE(out.find("connection: close"), std::string::npos);
}

TEST(ServeConnection, MalformedInputGets400AndBrokenBodiesEndTheConnection) {
  const auto router = makeRouter();
  struct Case {
    std::string request;
    std::string expected;  // the whole reply stream starts with this ("" = nothing written)
  };
  // Two different content-length values leave the end of the body undecidable, so the request is
  // refused before routing. In the last two cases the head is valid and the handler has started:
  // "zz" is no hexadecimal chunk size, and only 3 of 10 declared bytes arrive.
  const std::vector<Case> cases = {
      {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello HTTP/1.1\r\ncontent-length: 1\r\ncontent-length: 2\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"GET /hello HTTP/1.1\r\n", ""},  // the client left mid-head
      // Invalid chunk framing: the body read fails inside the handler, which gets 500.
      {"POST /echo HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 500 Internal Server Error"},
      // The body ends early.
      {"POST /echo HTTP/1.1\r\ncontent-length: 10\r\n\r\nabc",
       "HTTP/1.1 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    const std::string out = serveRawBytes(c.request, *router);
    EXPECT_TRUE(out.starts_with(c.expected)) << c.request << "\n-> " << out;
    // Every string starts with "", so the check above proves nothing for this case and emptiness
    // is tested on its own.
    if (c.expected.empty()) {
      EXPECT_TRUE(out.empty()) << out;
    }
    // One status line at most: after a broken body the remaining bytes must not be taken for
    // another request.
    EXPECT_EQ(count(out, "HTTP/1.1"), c.expected.empty() ? 0u : 1u) << out;
  }
}

TEST(ServeConnection, AnswersExpectContinueWhenTheHandlerReadsTheBody) {
  const auto router = makeRouter();
  std::string out = serveRawBytes(
      "POST /echo HTTP/1.1\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\nok", *router);
  // The interim reply has to precede the final one, since a client that sent the expect header may
  // hold its body back until then.
  EXPECT_TRUE(out.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK")) << out;
  out = serveRawBytes(
      "POST /ignore HTTP/1.1\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\nok", *router);
  // /ignore never reads its body, so the client is not invited to send it and the final status
  // comes first.
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK")) << out;
}

}  // namespace
}  // namespace qv::http
