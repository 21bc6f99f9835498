#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/credentials/credential_store.hpp"

namespace qv {
namespace {

constexpr const char* kEntry = "test-device-key";

std::wstring entryFile() {
  PWSTR roaming = nullptr;
  ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
  std::wstring path = std::wstring(roaming) + L"\\Quorvane\\credentials\\test-device-key.dpapi";
  ::CoTaskMemFree(roaming);
  return path;
}

TEST(CredentialStoreWindows, RoundTripsReplacesAndRemovesSealedSecrets) {
  auto store = createPlatformCredentialStore();
  store->remove(kEntry);
  EXPECT_EQ(store->read(kEntry), std::nullopt);

  using namespace std::string_literals;
  const std::string secret = "-----BEGIN PRIVATE KEY-----\nMIIEv\0QIBADANBg\n-----END"s;
  store->write(kEntry, secret);
  EXPECT_EQ(store->read(kEntry), secret);

  // Sealed on disk: the file does not hold the secret in the clear.
  std::ifstream in(entryFile().c_str(), std::ios::binary);
  std::stringstream sealed;
  sealed << in.rdbuf();
  in.close();
  EXPECT_FALSE(sealed.str().empty());
  EXPECT_EQ(sealed.str().find("PRIVATE KEY"), std::string::npos);

  store->write(kEntry, "second");
  EXPECT_EQ(createPlatformCredentialStore()->read(kEntry), "second");

  store->remove(kEntry);
  EXPECT_EQ(store->read(kEntry), std::nullopt);
  EXPECT_NO_THROW(store->remove(kEntry));
}

TEST(CredentialStoreWindows, RefusesNamesThatAreNotPlainAndDamagedEntries) {
  auto store = createPlatformCredentialStore();
  for (const char* name : {"", "..\\escape", "a/b", ".hidden", "C:x", "na me"}) {
    EXPECT_THROW(store->write(name, "x"), CredentialStoreError) << name;
    EXPECT_THROW(store->read(name), CredentialStoreError) << name;
  }
  store->write(kEntry, "secret");
  {
    std::ofstream out(entryFile().c_str(), std::ios::binary | std::ios::trunc);
    out << "garbage that is no sealed blob";
  }
  EXPECT_THROW(store->read(kEntry), CredentialStoreError);
  store->remove(kEntry);
}

}  // namespace
}  // namespace qv
