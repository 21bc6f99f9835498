// The user's protected store on Windows: each secret is sealed with DPAPI for the current
// user (the entry name as extra entropy, so one entry's file cannot stand in for another's)
// and kept in a file of its own under %APPDATA%\Quorvane\credentials.

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>
#include <shlobj.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/credentials/credential_store.hpp"

namespace qv {

namespace {

constexpr const wchar_t* kAppFolder = L"Quorvane";
constexpr const wchar_t* kCredentialsFolder = L"credentials";
constexpr const wchar_t* kEntrySuffix = L".dpapi";
// Appended after the entry suffix, so a temporary file ends in ".dpapi.tmp" and can never be the
// file of another entry, which ends in ".dpapi".
constexpr const wchar_t* kTemporarySuffix = L".tmp";
constexpr std::size_t kMaxNameLength = 128;
// Limits the sealed file, not the secret, before read allocates a buffer for it: 1048576 bytes.
constexpr DWORD kMaxSealedBytes = 1u << 20;

// The default argument is evaluated at each call and picks up the thread's last error. Callers
// that make other system calls first must save the code and pass it in.
std::string errorText(const char* what, DWORD code = ::GetLastError()) {
  return std::string(what) + " failed with error " + std::to_string(code);
}

// Entry names become file names: only a plain set of characters, never a path.
std::wstring checkedName(const std::string& name) {
  // The leading dot rules out "." and ".."; the loop below rules out separators, colons and
  // everything outside ASCII.
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') {
    throw CredentialStoreError("unusable credential name");
  }
  std::wstring wide;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (!plain) throw CredentialStoreError("unusable credential name");
    // Widening one character at a time is correct only because the check above leaves nothing but
    // ASCII.
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

// Owns a buffer that DPAPI allocated, which has to go back through LocalFree. It is wiped first
// because after unsealing it holds the plain secret. A call that failed leaves the pointer null
// and nothing to do.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData) {
      ::SecureZeroMemory(blob.pbData, blob.cbData);
      ::LocalFree(blob.pbData);
    }
  }
};

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so that value stands for "no
// file" here.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

class WindowsCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> read(const std::string& name) override {
    std::wstring entropyName = checkedName(name);
    File file(::CreateFileW(entryPath(entropyName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      DWORD code = ::GetLastError();
      // Either the file or a folder above it is missing; both mean that nothing is stored.
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
      throw CredentialStoreError(errorText("opening the credential", code));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) throw CredentialStoreError(errorText("GetFileSizeEx"));
    // Even an empty secret seals to a non-empty blob, so zero is refused along with sizes over the
    // limit. The bound also keeps the casts to DWORD below exact.
    if (size.QuadPart <= 0 || size.QuadPart > kMaxSealedBytes) {
      throw CredentialStoreError("the stored credential has an impossible size");
    }
    std::vector<BYTE> sealed(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    if (!::ReadFile(file.get(), sealed.data(), static_cast<DWORD>(sealed.size()), &got, nullptr) ||
        got != sealed.size()) {
      throw CredentialStoreError(errorText("reading the credential"));
    }
    DATA_BLOB input{static_cast<DWORD>(sealed.size()), sealed.data()};
    // Must match the entropy used when sealing, or unsealing fails. The blob only points into
    // entropyName, which therefore has to outlive the call.
    DATA_BLOB entropy = entropyOf(entropyName);
    LocalBlob output;
    // With UI forbidden the call fails instead of opening a prompt, which suits a store used from
    // background threads.
    if (!::CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &output.blob)) {
      throw CredentialStoreError(errorText("CryptUnprotectData"));
    }
    // Uses the stored length, so zero bytes inside a secret survive. The copy is made before the
    // destructor of output wipes the buffer.
    return std::string(reinterpret_cast<const char*>(output.blob.pbData), output.blob.cbData);
  }

  void write(const std::string& name, const std::string& secret) override {
    std::wstring entropyName = checkedName(name);
    // Only a write creates the subfolders; read and remove treat a missing path as an absent
    // entry.
    ensureFolder();
    // DATA_BLOB has no const form; CryptProtectData only reads its input, so the secret is not
    // modified.
    DATA_BLOB input{static_cast<DWORD>(secret.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB entropy = entropyOf(entropyName);
    LocalBlob sealed;
    // Sealing happens before any file is created, so the plain secret never reaches the disk and a
    // failure here leaves the current entry as it was.
    if (!::CryptProtectData(&input, L"Quorvane", &entropy, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob)) {
      throw CredentialStoreError(errorText("CryptProtectData"));
    }
    std::wstring target = entryPath(entropyName);
    std::wstring temporary = target + kTemporarySuffix;
    {
      // The block closes the handle before the move below, which an open handle without sharing
      // would block. CREATE_ALWAYS overwrites a temporary file left by an interrupted write.
      File file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid()) throw CredentialStoreError(errorText("creating the credential file"));
      DWORD written = 0;
      // The order matters: the flush runs only after the whole blob was written, and a short write
      // counts as failure.
      bool ok =
          ::WriteFile(file.get(), sealed.blob.pbData, sealed.blob.cbData, &written, nullptr) &&
          written == sealed.blob.cbData && ::FlushFileBuffers(file.get());
      if (!ok) {
        DWORD code = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        throw CredentialStoreError(errorText("writing the credential file", code));
      }
    }
    // Readers keep finding the old entry until the move replaces it. Write-through makes the call
    // return only once the move has reached the disk.
    if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      // Saved first, since DeleteFileW may overwrite the last error.
      DWORD code = ::GetLastError();
      ::DeleteFileW(temporary.c_str());
      throw CredentialStoreError(errorText("replacing the credential file", code));
    }
  }

  void remove(const std::string& name) override {
    std::wstring path = entryPath(checkedName(name));
    if (!::DeleteFileW(path.c_str())) {
      DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        throw CredentialStoreError(errorText("removing the credential", code));
      }
    }
  }

 private:
  // Returns a view, not a copy, so the string passed in must outlive the blob. The length is in
  // bytes without the terminator: a 3-character name gives 6.
  static DATA_BLOB entropyOf(const std::wstring& name) {
    return DATA_BLOB{static_cast<DWORD>(name.size() * sizeof(wchar_t)),
                     reinterpret_cast<BYTE*>(const_cast<wchar_t*>(name.data()))};
  }

  static std::wstring folder() {
    PWSTR roaming = nullptr;
    // The shell requires the returned pointer to be freed with CoTaskMemFree even when the call
    // fails, hence the call on both paths.
    if (FAILED(
            ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming))) {
      ::CoTaskMemFree(roaming);
      throw CredentialStoreError("the application data folder is not available");
    }
    std::wstring path = std::wstring(roaming) + L"\\" + kAppFolder + L"\\" + kCredentialsFolder;
    ::CoTaskMemFree(roaming);
    return path;
  }

  static void ensureFolder() {
    std::wstring path = folder();
    // CreateDirectoryW makes one level at a time, so the path is cut at its last backslash and the
    // parent is created first.
    std::wstring parent = path.substr(0, path.rfind(L'\\'));
    for (const std::wstring& p : {parent, path}) {
      // A folder that already exists is the normal case after the first write and is not an error.
      if (!::CreateDirectoryW(p.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        throw CredentialStoreError(errorText("creating the credential folder"));
      }
    }
  }

  static std::wstring entryPath(const std::wstring& name) {
    return folder() + L"\\" + name + kEntrySuffix;
  }
};

}  // namespace

// The store has no fields; the folder is looked up again for each operation, so there is nothing
// to prepare or fail here.
std::unique_ptr<CredentialStore> createPlatformCredentialStore(const std::string&) {
  return std::make_unique<WindowsCredentialStore>();
}

}  // namespace qv
