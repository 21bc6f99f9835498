// The content route sizes its read buffers by the file: every length around those sizes must
// still arrive whole and be recorded once with its size.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/tests/file_api_fixture.hpp"

namespace qv::fileapi_test {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
constexpr int kHistoryPolls = 200;
constexpr std::chrono::milliseconds kHistoryPoll{10};

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

TEST(FileContentSizes, EveryLengthAroundTheBufferSizesArrivesWholeAndIsRecorded) {
  const std::size_t sizes[] = {0,         1,        4 * kKiB - 1, 4 * kKiB, 4 * kKiB + 1,
                               64 * kKiB, kMiB - 1, kMiB,         kMiB + 1, 3 * kMiB + 7};
  FileApiFixture f;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "f" + std::to_string(size) + ".bin";
    const std::string content = patterned(size);
    writeFile(f.shared / name, content);
    const std::size_t recordedBefore = f.history->entries().size();

    std::string body;
    const int status = streamGet(f.port, FileApiFixture::target("content", "path=" + name),
                                 [&](std::span<const unsigned char> piece) {
                                   body.append(piece.begin(), piece.end());
                                   return true;
                                 });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.size(), size);
    EXPECT_TRUE(body == content) << "the bytes differ";

    auto entries = f.history->entries();
    for (int i = 0; i < kHistoryPolls && entries.size() == recordedBefore; ++i) {
      std::this_thread::sleep_for(kHistoryPoll);
      entries = f.history->entries();
    }
    ASSERT_EQ(entries.size(), recordedBefore + 1);
    EXPECT_EQ(entries.back().relativePath, name);
    EXPECT_EQ(entries.back().sizeBytes, static_cast<std::int64_t>(size));
  }
}

}  // namespace
}  // namespace qv::fileapi_test
