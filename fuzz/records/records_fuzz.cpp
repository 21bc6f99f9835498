// Arbitrary bytes as JSON, decoded as every record. A decode may only fail with
// RecordCodecError; whatever decodes must come back equal through toMap/fromMap and
// through JSON text, and its text form and hash must not fail.

#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "records/device.hpp"
#include "records/favorite_device.hpp"
#include "records/file_api_records.hpp"
#include "records/log_entry.hpp"
#include "records/network_state.hpp"
#include "records/pairing_records.hpp"
#include "records/recent_file_entry.hpp"
#include "records/server_state.hpp"
#include "records/shared_root.hpp"
#include "records/stored_security_context.hpp"

namespace {

// Carries a list of types and no data. An empty value of it is passed to checkAll, which lets the
// compiler deduce the pack from the argument.
template <class... T>
struct TypeList {};

using AllRecords =
    TypeList<qv::Device, qv::NearbyDevicesState, qv::NetworkState, qv::RegisterDto, qv::PairDto,
             qv::FavoriteDevice, qv::ServerState, qv::StoredSecurityContext, qv::LogEntry,
             qv::SharedRoot, qv::RecentFileEntry, qv::FileRootDto, qv::FileRootsResponseDto,
             qv::FileEntryDto, qv::FileListDto, qv::FileTreeEventDto, qv::CreateFolderRequestDto,
             qv::RenameEntryRequestDto, qv::DeleteEntryRequestDto, qv::DeleteEntryResponseDto,
             qv::UploadFileMetadataDto, qv::PrepareUploadRequestDto, qv::PrepareUploadResponseDto,
             qv::PreparedUploadFileDto, qv::UploadConflictDto, qv::CancelUploadRequestDto>;

// A string_view need not end in a null byte, so both texts are printed with an explicit length.
[[noreturn]] void fail(std::string_view record, std::string_view what) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(record.size()), record.data(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

// Decoding may fail; once it succeeded, nothing else may.
template <class T>
void check(const boost::json::object& object) {
  constexpr std::string_view id = qv::recordId<T>();
  // Filled inside the try but read after it, so that the first try covers the decode alone and the
  // later steps are judged by the stricter one below.
  std::optional<T> decoded;
  try {
    decoded.emplace(qv::fromMap<T>(object));
  } catch (const qv::RecordCodecError& error) {
    // A refusal must say where it happened: the error's path has to begin with the id of the
    // record being decoded, or the refusal itself counts as a failure.
    if (error.path().empty() || error.path().front() != id) fail(id, "path must start at it");
    return;
  }
  const T& record = *decoded;
  // From here on a RecordCodecError is a failure, not a refusal, because the record has already
  // been accepted once.
  try {
    (void)qv::toText(record);
    const boost::json::object encoded = qv::toMap(record);
    const T again = qv::fromMap<T>(encoded);
    if (!(again == record)) fail(id, "toMap/fromMap changed the record");
    // Equal records must hash alike, or they would be lost as keys in a hash table.
    if (qv::recordHash(again) != qv::recordHash(record)) fail(id, "equal, with unequal hashes");
    const std::string text = qv::toJson(record);
    if (!(qv::fromJson<T>(text) == record)) fail(id, "JSON text changed the record");
    // Compares the text of the decoded copy with that of the first record, which catches output
    // that differs although the two compare equal.
    if (qv::toJson(again) != text) fail(id, "encoding is not stable");
  } catch (const qv::RecordCodecError& error) {
    fail(id, error.what());
  }
}

// The fold over the comma operator runs the checks one after another in the order of the list; a
// failing one aborts, so later types are not reached.
template <class... T>
void checkAll(const boost::json::object& object, TypeList<T...>) {
  (check<T>(object), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The text path: anything that is not a JSON object is a RecordCodecError too.
  try {
    (void)qv::fromJson<qv::FileListDto>(text);
  } catch (const qv::RecordCodecError&) {
  }
  boost::json::error_code ec;
  // With an error code passed in, malformed text is reported through it instead of by an
  // exception.
  const boost::json::value value = boost::json::parse(text, ec);
  // Records are decoded from objects only, so valid JSON such as [1] or "a" stops here.
  if (ec || !value.is_object()) return 0;
  checkAll(value.get_object(), AllRecords{});
  return 0;
}
