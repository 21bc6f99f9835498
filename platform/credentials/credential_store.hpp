#pragma once
// The platform's protected per-user credential store. It holds the device's private key.
// Calls block (file or system calls): run them on the blocking pool.
//   Linux:   a file per secret, mode 0600, in a 0700 folder of the application's own
//            under the per-user data folder, never inside a shared folder.
//   Windows: the user's protected store (DPAPI / Credential Manager).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace qv {

class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when nothing is stored under `name`; CredentialStoreError when the store fails.
  virtual std::optional<std::string> read(const std::string& name) = 0;
  // Replaces atomically; CredentialStoreError on failure.
  virtual void write(const std::string& name, const std::string& secret) = 0;
  // Removing what is not there is not an error.
  virtual void remove(const std::string& name) = 0;
};

// The store of the platform this build runs on. `folder` overrides the Linux location
// (tests); the Windows store ignores it.
std::unique_ptr<CredentialStore> createPlatformCredentialStore(const std::string& folder = {});

}  // namespace qv
