/*
 * Exercises the calls that leave this code for the host system: file and shell requests over a
 * method channel, URL opening, platform data and a timer. The fixture installs an in-process
 * messenger and answers from separate threads, so a reply has to find its way back to the
 * coroutine waiting on the test's io_context. The messenger and the URL opener are set through
 * free functions and outlive a single test, so the tests that install them set them back to null.
 */
#include "records/native_services.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <set>
#include <thread>

#include "platform/channel/method_channel.hpp"
#include "records/native_channel.hpp"
#include "records/tests/persistence_fakes.hpp"

namespace qv {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;
using testing::runAsync;

constexpr int kIdSamples = 2000;

// In the 36-character text form, position 14 holds the version digit. Position 19 holds the
// variant, whose top bits are 10, which leaves 8, 9, a or b.
TEST(GenerateIdTest, IsARandomVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < kIdSamples; ++i) {
    const std::string id = generateId();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[p], '-');
    // isxdigit also accepts capitals, so they are ruled out separately.
    for (char c : id) EXPECT_TRUE(c == '-' || (std::isxdigit(c) && !std::isupper(c))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kIdSamples));
}

// A complete and valid map. It mixes a 32-bit and a 64-bit integer, and the decoder must accept
// both widths.
EncodableValue addressMap() {
  return EncodableMap{{"address", "192.168.1.20"},
                      {"interfaceName", "Ethernet"},
                      {"interfaceIndex", std::int32_t{7}},
                      {"prefixLength", std::int64_t{24}},
                      {"isUp", true},
                      {"isPreferred", true}};
}

TEST(InterfaceAddressTest, DecodesTheChannelMapAndRefusesGaps) {
  const NetworkInterfaceAddress address = decodeInterfaceAddress(addressMap());
  EXPECT_EQ(toText(address), "192.168.1.20/24 (Ethernet #7, up: true, preferred: true)");
  // The struct may lack a prefix length, which prints as null, although the channel map must carry
  // one.
  NetworkInterfaceAddress noPrefix = address;
  noPrefix.prefixLength.reset();
  noPrefix.isUp = false;
  EXPECT_EQ(toText(noPrefix), "192.168.1.20/null (Ethernet #7, up: false, preferred: true)");

  // A row spoils a single key: a null value leaves the key out, and the others give it a wrong
  // type. The decoder converts nothing, so 24.0 is no integer, and neither 1 nor "true" is a bool.
  const std::vector<std::pair<std::string, EncodableValue>> damage = {
      {"prefixLength", EncodableValue()},  // removed below when null
      {"address", EncodableValue(std::int32_t{1})}, {"interfaceName", EncodableValue(true)},
      {"interfaceIndex", EncodableValue("7")},      {"prefixLength", EncodableValue(24.0)},
      {"isUp", EncodableValue(std::int32_t{1})},    {"isPreferred", EncodableValue("true")},
  };
  for (const auto& [key, value] : damage) {
    SCOPED_TRACE(key);
    EncodableMap map;
    // Kept in a named value because the loop walks a map inside it; a temporary could be gone
    // before the first step.
    const EncodableValue complete = addressMap();
    // Copies the sound entries unchanged, so a failure can only come from the key under test.
    for (const auto& [k, v] : *complete.as<EncodableMap>()) {
      if (*k.as<std::string>() != key) {
        map.set(k, v);
      } else if (!value.isNull()) {
        map.set(k, value);
      }
    }
    EXPECT_THROW(decodeInterfaceAddress(EncodableValue(map)), InterfaceAddressDecodeError);
  }
  EXPECT_THROW(decodeInterfaceAddress(EncodableValue("x")), InterfaceAddressDecodeError);
}

TEST(PlatformTest, IsTheWindowsBuildEverywhere) {
  boost::asio::io_context io;
  const PlatformInfo info = runAsync(io, currentPlatformInfo());
  // Type and name are fixed, even on a system whose loopback interface is called lo.
  EXPECT_EQ(info.deviceType, DeviceType::windows);
  EXPECT_EQ(info.name, "Windows");
  EXPECT_TRUE(isDesktop());
  const auto interfaces = platformInterfaceList();
  const auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                                     [](const auto& i) { return i.name == "lo"; });
  ASSERT_NE(loopback, interfaces.end());
  // Interface indexes start at 1; 0 stands for no interface.
  EXPECT_GT(loopback->index, 0);
}

// A native side answering on its own thread after a delay, as a real host might.
class NativeChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messenger_ = std::make_shared<channel::LocalMessenger>();
    setNativeMessenger(messenger_);
  }
  // Clears the messenger, then waits for the answer threads, because destroying a std::thread that
  // was not joined ends the program. A slow answer is therefore waited out here in full, even when
  // its test has long given up on it.
  void TearDown() override {
    setNativeMessenger(nullptr);
    for (auto& t : threads_) t.join();
  }
  // Installs a host handler that notes the call as text and replies from a new thread after the
  // delay. Calling it again on the same channel replaces the handler.
  void serve(std::function<void(const channel::MethodCall&, channel::MethodResult&)> answer,
             std::chrono::milliseconds delay = {}) {
    channel::MethodChannel(*messenger_, kNativeChannelName)
        .setMethodCallHandler([this, answer, delay](const channel::MethodCall& call,
                                                    std::unique_ptr<channel::MethodResult> result) {
          calls_.push_back(call.method + " " + channel::describe(call.arguments));
          // The handler returns before the thread answers, so the thread shares ownership of the
          // reply object and takes copies of the call and the answer function.
          std::shared_ptr<channel::MethodResult> shared(std::move(result));
          threads_.emplace_back([answer, delay, call, shared] {
            std::this_thread::sleep_for(delay);
            answer(call, *shared);
          });
        });
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return runAsync(io_, std::move(task));
  }

  boost::asio::io_context io_;
  std::shared_ptr<channel::LocalMessenger> messenger_;
  std::vector<std::string> calls_;
  std::vector<std::thread> threads_;
};

TEST_F(NativeChannelTest, HiddenTestPassesErrorsOnAndReadsNoReplyAsFalse) {
  serve([](const channel::MethodCall& call, channel::MethodResult& result) {
    const std::string path = *call.arguments.as<EncodableMap>()->find("path")->as<std::string>();
    if (path.empty()) {
      result.error("badArguments", "isFileHidden requires a non-empty path");
    } else if (path == "/hidden") {
      result.success(true);
    } else {
      // A success without a value must read as not hidden.
      result.success();  // nothing
    }
  });
  EXPECT_TRUE(run(callIsFileHidden("/hidden")));
  EXPECT_FALSE(run(callIsFileHidden("/plain")));
  try {
    run(callIsFileHidden(""));
    FAIL() << "an error reply must reach the caller";
  } catch (const NativeMethodError& error) {
    EXPECT_EQ(error.code(), "badArguments");
    EXPECT_EQ(error.errorMessage(), "isFileHidden requires a non-empty path");
  }
  // The recorded text shows that the path travels in a map under the key "path".
  EXPECT_EQ(calls_.front(), "isFileHidden {\"path\": \"/hidden\"}");
}

// An error reply becomes a plain false for the shell calls, while callIsFileHidden passes it on as
// NativeMethodError.
TEST_F(NativeChannelTest, ShellCallsAreTrueOnlyForTrueAndErrorsAreFalse) {
  serve([](const channel::MethodCall& call, channel::MethodResult& result) {
    if (call.method == "openFile") {
      result.success(true);
    } else {
      result.error("badArguments", "revealFile requires a non-empty path");
    }
  });
  EXPECT_TRUE(run(openFile("/a")));
  EXPECT_FALSE(run(revealFile("")));
}

TEST_F(NativeChannelTest, SilentHostGivesFalseAtTheLimit) {
  // The host would answer true after 6 s. A false between 4.9 and 5.9 s shows that the call gave
  // up at its own limit of about 5 s, before that reply.
  serve([](const channel::MethodCall&, channel::MethodResult& result) { result.success(true); },
        std::chrono::milliseconds(6000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(openFile("/slow")));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::milliseconds(5900));
}

// A messenger without a handler, a handler that answers not implemented and no messenger at all
// surface as the same exception. Even the shell calls throw here instead of returning false.
TEST_F(NativeChannelTest, MissingHandlerReachesTheCaller) {
  EXPECT_THROW(run(openFile("/a")), NativeMethodMissingError);
  EXPECT_THROW(run(callIsFileHidden("/a")), NativeMethodMissingError);
  serve([](const channel::MethodCall&, channel::MethodResult& result) { result.notImplemented(); });
  EXPECT_THROW(run(revealFile("/a")), NativeMethodMissingError);
  setNativeMessenger(nullptr);
  EXPECT_THROW(run(invokeNativeMethod("getNetworkInterfaceAddresses")), NativeMethodMissingError);
}

TEST(OpenUrlTest, AsksTheInstalledOpener) {
  boost::asio::io_context io;
  // No opener is installed at this point, which holds only while other tests in the process leave
  // none behind.
  EXPECT_THROW(runAsync(io, openUrl("https://example.org")), NativeMethodMissingError);
  std::vector<std::string> opened;
  setUrlOpener([&](std::string url) -> boost::asio::awaitable<bool> {
    opened.push_back(url);
    co_return url.starts_with("https:");
  });
  // The opener's own result reaches the caller: true for the https address and false for the
  // other.
  EXPECT_TRUE(runAsync(io, openUrl("https://example.org")));
  EXPECT_FALSE(runAsync(io, openUrl("nope:")));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org", "nope:"}));
  // The opener refers to the local vector, so it must be gone before the test ends.
  setUrlOpener(nullptr);
}

TEST(DelayTest, WaitsAtLeastTheGivenTime) {
  boost::asio::io_context io;
  const auto start = std::chrono::steady_clock::now();
  runAsync(io, delayMilliseconds(50));
  // Only the lower bound is checked, since a busy machine may wake the timer later.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace qv
