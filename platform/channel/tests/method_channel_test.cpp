/*
 * Runs a MethodChannel against a LocalMessenger in one process, with the test playing both the
 * caller and the native handler. The fixture sends a call through the channel to whatever handler
 * is set under the channel name and collects the decoded replies, which are compared as whole
 * lists, so a missing or extra reply fails too. The last test bypasses the channel on one side at
 * a time, feeding raw bytes first to the handler side and then to the caller side.
 */
#include "platform/channel/method_channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qv::channel {
namespace {

constexpr const char* kChannel = "vantorel/windows";

class MethodChannelTest : public ::testing::Test {
 protected:
  // Calls `method` and answers the single response it got (none when no callback ran).
  std::vector<MethodResponse> call(const std::string& method, EncodableValue args = {}) {
    // The callback captures this local by reference, so each reply has to arrive before
    // invokeMethod returns; a later one would write to a dead vector.
    std::vector<MethodResponse> responses;
    channel.invokeMethod(method, args, [&](const MethodResponse& r) { responses.push_back(r); });
    return responses;
  }

  LocalMessenger messenger;
  // Built from the messenger, so it must be declared after it; reverse destruction order also ends
  // the channel first.
  MethodChannel channel{messenger, kChannel};
};

TEST_F(MethodChannelTest, HandlerSeesTheCallAndEachReplyKindReachesTheCaller) {
  std::vector<MethodCall> seen;
  channel.setMethodCallHandler([&](const MethodCall& c, std::unique_ptr<MethodResult> result) {
    seen.push_back(c);
    if (c.method == "ok") {
      result->success(EncodableList{"a"});
    } else if (c.method == "fail") {
      result->error("badArguments", "fail requires a non-empty path");
    } else if (c.method == "twice") {
      result->success(true);
      result->success(false);  // ignored: one reply per call
    } else if (c.method == "dropped") {
      // Destroying the result unanswered must still release the caller.
    } else {
      result->notImplemented();
    }
  });

  EncodableValue args(EncodableMap{{"path", "C:\\x"}});
  EXPECT_EQ(call("ok", args),
            std::vector<MethodResponse>{MethodResponse::success(EncodableList{"a"})});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "ok");
  EXPECT_EQ(seen[0].arguments, args);

  EXPECT_EQ(call("fail"), std::vector<MethodResponse>{MethodResponse::error(
                              "badArguments", "fail requires a non-empty path")});
  // Comparing the full list shows both that the first reply wins and that the second caused no
  // further callback.
  EXPECT_EQ(call("twice"), std::vector<MethodResponse>{MethodResponse::success(true)});
  EXPECT_EQ(call("dropped"), std::vector<MethodResponse>{MethodResponse::notImplemented()});
  EXPECT_EQ(call("other"), std::vector<MethodResponse>{MethodResponse::notImplemented()});
}

TEST_F(MethodChannelTest, ChannelWithoutHandlerRepliesNotImplemented) {
  EXPECT_EQ(call("isFileHidden"), std::vector<MethodResponse>{MethodResponse::notImplemented()});
  channel.setMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(true); });
  // An empty handler unregisters the channel name from the messenger, so the next call takes the
  // same path as before a handler was set.
  channel.setMethodCallHandler({});
  EXPECT_FALSE(messenger.hasHandler(kChannel));
  EXPECT_EQ(call("isFileHidden"), std::vector<MethodResponse>{MethodResponse::notImplemented()});
}

TEST_F(MethodChannelTest, MalformedMessagesBecomeErrorsOnBothSides) {
  bool handlerRan = false;
  channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    handlerRan = true;
    r->success();
  });
  std::optional<Bytes> raw;
  // 0x03 starts an int32 where the method name belongs, and only one of its four bytes follows, so
  // the call cannot be decoded.
  messenger.send(kChannel, Bytes{0x03, 0x01}, [&](const Bytes& b) { raw = b; });
  EXPECT_FALSE(handlerRan);
  ASSERT_TRUE(raw);
  MethodResponse decoded = method_codec::decodeEnvelope(*raw);
  EXPECT_EQ(decoded.kind, MethodResponse::Kind::error);
  EXPECT_EQ(decoded.errorCode, kMalformedCallCode);

  // A native side answering garbage reaches the caller as an error, not a crash.
  messenger.setMessageHandler(kChannel, [](const Bytes&, BinaryReply reply) {
    reply(Bytes{0x00, 0x07});
  });
  auto responses = call("anything");
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].kind, MethodResponse::Kind::error);
  EXPECT_EQ(responses[0].errorCode, kMalformedReplyCode);
}

}  // namespace
}  // namespace qv::channel
