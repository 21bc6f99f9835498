/*
 * Runs the credential store against real files and checks contents, permission bits, refused
 * names, links and owners. The fixture gives each test its own base folder and a store whose
 * folder does not exist yet, so the first write has to create it. The tests then change the tree
 * behind the store with chmod, chown or links and look at how the next call reacts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/credentials/credential_store.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Only has to differ from the owner running the test, which is root wherever this is used.
constexpr uid_t kOtherUser = 65534;

// Uses lstat so that a link would show its own mode, not its target's. A failed call leaves the
// zeroed struct, so the result is 0 and the caller's comparison fails too.
mode_t modeOf(const fs::path& path) {
  struct ::stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart.
    base_ = fs::temp_directory_path() /
            ("qv_cred_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    folder_ = base_ / "app" / "credentials";
    store_ = createPlatformCredentialStore(folder_.string());
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  fs::path folder_;
  std::unique_ptr<CredentialStore> store_;
};

TEST_F(CredentialStoreTest, StoresReplacesAndRemovesSecretsPrivately) {
  EXPECT_EQ(store_->read("device_key"), std::nullopt) << "no folder yet";
  store_->remove("device_key");  // nothing there: not an error

  // The mask belongs to the whole process, so it is put back right after the write.
  const mode_t oldMask = ::umask(0);  // even a permissive umask gives private entries
  store_->write("device_key", "first\nsecret");
  ::umask(oldMask);
  EXPECT_EQ(store_->read("device_key"), "first\nsecret");
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_EQ(modeOf(folder_ / "device_key"), 0600u);

  store_->write("device_key", std::string(3000, 'k'));
  EXPECT_EQ(store_->read("device_key"), std::string(3000, 'k'));
  // An empty secret is a stored value and must not read back as nullopt, which means no entry.
  store_->write("other", "");
  EXPECT_EQ(store_->read("other"), "");

  store_->remove("device_key");
  EXPECT_EQ(store_->read("device_key"), std::nullopt);
  EXPECT_EQ(store_->read("other"), "");
  // No temporary files are left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(CredentialStoreTest, RefusesNamesThatCouldLeaveTheFolder) {
  const std::vector<std::string> names = {"",        "../escape", "a/b",
                                          ".hidden", "x y",       std::string(129, 'a')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_THROW(store_->write(name, "s"), CredentialStoreError);
    EXPECT_THROW(store_->read(name), CredentialStoreError);
    EXPECT_THROW(store_->remove(name), CredentialStoreError);
  }
  EXPECT_FALSE(fs::exists(base_ / "escape"));
}

TEST_F(CredentialStoreTest, RefusesLinkedFolderAndLinkedEntry) {
  // The folder itself a link to somewhere else.
  const fs::path elsewhere = base_ / "elsewhere";
  // Gets mode 0700 below, so that loose permissions cannot be the reason for the refusal.
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directories(folder_.parent_path());
  fs::create_directory_symlink(elsewhere, folder_);
  EXPECT_THROW(store_->write("device_key", "s"), CredentialStoreError);
  EXPECT_THROW(store_->read("device_key"), CredentialStoreError);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A link planted in place of an entry.
  fs::remove(folder_);
  // Removing folder_ took away the link, not its target, so this write creates a real folder.
  store_->write("device_key", "mine");
  const fs::path planted = base_ / "planted";
  std::ofstream(planted) << "attacker";
  fs::create_symlink(planted, folder_ / "other");
  EXPECT_THROW(store_->read("other"), CredentialStoreError);
  EXPECT_THROW(store_->write("other", "secret"), CredentialStoreError);
  std::ifstream in(planted);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "attacker");
}

TEST_F(CredentialStoreTest, RefusesEntriesOfAnotherUserAndTightensLooseModes) {
  store_->write("device_key", "mine");
  ::chmod((folder_ / "device_key").c_str(), 0644);
  ::chmod(folder_.c_str(), 0755);
  // Reading alone is enough to tighten both modes.
  EXPECT_EQ(store_->read("device_key"), "mine");
  EXPECT_EQ(modeOf(folder_ / "device_key"), 0600u);
  EXPECT_EQ(modeOf(folder_), 0700u);

  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  ASSERT_EQ(::chown((folder_ / "device_key").c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_THROW(store_->read("device_key"), CredentialStoreError);
  EXPECT_THROW(store_->write("device_key", "new"), CredentialStoreError);
  // Gives the entry back to root, leaving the folder's owner as the only reason for the last
  // refusal.
  ASSERT_EQ(::chown((folder_ / "device_key").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_THROW(store_->read("device_key"), CredentialStoreError);
}

}  // namespace
}  // namespace qv
