// The content route sizes its read buffers by the file: every length around those sizes must
// still arrive whole and be recorded once with its size. It reads what the page cache holds
// on the loop and the rest on the pool: a file must arrive whole across both.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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

std::string download(FileApiFixture& f, const std::string& name,
                     const std::function<void(std::size_t)>& onPiece = {}) {
  std::string body;
  const int status = streamGet(f.port, FileApiFixture::target("content", "path=" + name),
                               [&](std::span<const unsigned char> piece) {
                                 body.append(piece.begin(), piece.end());
                                 if (onPiece) onPiece(body.size());
                                 return true;
                               });
  EXPECT_EQ(status, 200);
  return body;
}

TEST(FileContentSizes, EveryLengthAroundTheBufferSizesArrivesWholeAndIsRecorded) {
  const std::size_t sizes[] = {0,
                               1,
                               4 * kKiB - 1,
                               4 * kKiB,
                               4 * kKiB + 1,
                               64 * kKiB,
                               128 * kKiB - 1,
                               128 * kKiB,
                               128 * kKiB + 1,
                               512 * kKiB - 1,
                               512 * kKiB,
                               512 * kKiB + 1,
                               kMiB - 1,
                               kMiB,
                               kMiB + 1,
                               3 * kMiB + 7};
  FileApiFixture f;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "f" + std::to_string(size) + ".bin";
    const std::string content = patterned(size);
    writeFile(f.shared / name, content);
    const std::size_t recordedBefore = f.history->entries().size();

    const std::string body = download(f, name);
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

// Drops the file's pages in [offset, offset + length) from the page cache (where the file
// system allows it), so the download has to read them from the disk. Large folios are dropped
// only whole: keep the range aligned to 2 MiB. Whether the first page of the range left the
// cache (mincore does not read the file in again).
bool evictFromPageCache(const fs::path& path, off_t offset, off_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t size = fs::file_size(path);
  bool evicted =
      ::fdatasync(fd) == 0 && ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED) == 0;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    evicted = false;
  } else {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    unsigned char resident = 1;
    evicted = evicted && ::mincore(static_cast<char*>(mapped) + offset, page, &resident) == 0 &&
              (resident & 1) == 0;
    ::munmap(mapped, size);
  }
  ::close(fd);
  return evicted;
}

TEST(FileContentSizes, AFilePartlyOutOfThePageCacheArrivesWhole) {
  FileApiFixture f;
  const std::string content = patterned(6 * kMiB + 3);
  writeFile(f.shared / "partly.bin", content);
  // Cached, then not, then cached again: the reads switch between the loop and the pool.
  if (!evictFromPageCache(f.shared / "partly.bin", 2 * kMiB, 2 * kMiB)) {
    GTEST_SKIP() << "this file system keeps the file's pages in memory";
  }
  EXPECT_TRUE(download(f, "partly.bin") == content) << "the bytes differ";
  EXPECT_TRUE(evictFromPageCache(f.shared / "partly.bin", 0, 0));
  EXPECT_TRUE(download(f, "partly.bin") == content) << "the bytes differ";
}

TEST(FileContentSizes, AFileCutShortWhileSentEndsTheConnectionInsteadOfAShortBody) {
  FileApiFixture f;
  const std::size_t size = 64 * kMiB;
  writeFile(f.shared / "shrinks.bin", patterned(size));
  bool cut = false;
  std::size_t received = 0;
  // The client notices the body ended before its length: the read fails.
  EXPECT_ANY_THROW(download(f, "shrinks.bin", [&](std::size_t bytes) {
    received = bytes;
    if (!std::exchange(cut, true)) fs::resize_file(f.shared / "shrinks.bin", kMiB);
  }));
  EXPECT_LT(received, size);
}

}  // namespace
}  // namespace qv::fileapi_test
