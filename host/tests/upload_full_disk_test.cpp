#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <fstream>
#include <string>

#include "host/tests/upload_fixture.hpp"
#include "platform/logger/testing/log_capture.hpp"

namespace qv::fileapi_test {
namespace {

constexpr const char* kMountPoint = "/tmp/qv-upload-full-disk";
constexpr const char* kVolumeSize = "size=2m";

// Runs in a process of its own: a private mount namespace with a small tmpfs as the
// temporary folder, so the shared folder fills up without touching the machine's mounts.
void uploadOntoAFullVolume() {
  if (::unshare(CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "no mount namespace\n");
    std::exit(2);
  }
  ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  fs::create_directories(kMountPoint);
  if (::mount("tmpfs", kMountPoint, "tmpfs", 0, kVolumeSize) != 0) std::exit(2);
  ::setenv("TMPDIR", kMountPoint, 1);
  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++failures;
    }
  };
  // A large file fills the volume itself; a small one (received whole, written in its commit's
  // trip) meets a volume already full.
  struct Case {
    const char* what;
    std::int64_t size;
    bool fillFirst;
  };
  for (const Case& c : {Case{"large", 8 << 20, false}, Case{"small", 4096, true}}) {
    log::LogCapture capture;
    UploadFixture fx;
    writeFile(fx.shared / "keep.txt", "old");
    if (c.fillFirst) {
      std::ofstream filler(fx.shared / "filler", std::ios::binary);
      const std::string piece(1 << 20, 'x');
      for (int i = 0; i < 4 && filler; ++i) filler << piece;
    }
    auto checkCase = [&](bool ok, const std::string& what) { check(ok, c.what + (": " + what)); };
    const Prepared p = parsePrepared(fx.prepare({{"f", "keep.txt", c.size}}, {{"f", "replace"}}));
    const int status = c.fillFirst ? fx.content(p.sessionId, "f", p.files.at("f").first,
                                                std::string(static_cast<std::size_t>(c.size), 'n'))
                                         .status
                                   : fx.streamContent(UploadFixture::contentTarget(
                                                          p.sessionId, "f", p.files.at("f").first),
                                                      c.size, c.size, false);
    checkCase(status == 500, "status " + std::to_string(status));
    for (const auto& entry : fs::directory_iterator(fx.shared)) {
      checkCase(!entry.path().filename().string().starts_with(".quorvane-"),
                "left " + entry.path().string());
    }
    checkCase(UploadFixture::readText(fx.shared / "keep.txt") == "old", "old content");
    checkCase(!fx.hasSession(p.sessionId), "session kept");
    // One line with the OS's cause, so a full disk is told apart from a cut connection.
    const auto lines = capture.of("Transfers");
    checkCase(lines.size() == 1, std::to_string(lines.size()) + " transfer log lines");
    checkCase(!lines.empty() && lines[0].message == "Receiving an upload failed: keep.txt" &&
                  lines[0].error == std::error_code(ENOSPC, std::generic_category()).message(),
              lines.empty() ? "no line" : lines[0].message + " / " + lines[0].error);
  }
  std::exit(failures == 0 ? 0 : 1);
}

TEST(UploadFullDisk, WriteFailureAnswersAndLeavesNoTemporary) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(uploadOntoAFullVolume(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::fileapi_test
