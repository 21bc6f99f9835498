/*
 * Checks the JSON form of the file API records: how extensions and kinds are normalised, which
 * fields may be null or absent, and how a missing required key is reported. Literal JSON texts are
 * decoded and compared field by field, and records are encoded to see what is written. For
 * failures the tests compare the path carried by the codec error, which leads from the record name
 * down to the key.
 */
#include "records/file_api_records.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The constructor and decoding from a map must apply the same rule, so each text takes both
// routes. In the table a kept extension is trimmed, lower-case and at most four ASCII letters or
// digits; tiff5 is too long, md~ has a symbol and "a b" an inner space, so they become empty.
TEST(FileApiRecords, ExtensionIsNormalisedOnEveryConstruction) {
  struct Case {
    std::string given, kept;
  };
  for (const auto& c : std::vector<Case>{{"JPG", "jpg"},
                                         {" Png ", "png"},
                                         {"PDF ", "pdf"},
                                         {"jpeg", "jpeg"},
                                         {"mp4", "mp4"},
                                         {"tiff5", ""},
                                         {"backup", ""},
                                         {"tar.gz", ""},
                                         {"md~", ""},
                                         {"", ""},
                                         {"   ", ""},
                                         {"\xc3\xa9", ""},
                                         {"a b", ""}}) {
    const FileEntryDto built("r", "x", "x", FileEntryKind::file, c.given, 1, 2, std::nullopt);
    EXPECT_EQ(built.extension, c.kept) << '"' << c.given << '"';
    boost::json::object map = toMap(built);
    // The map comes from an already normalised record, so the raw text is put back; otherwise
    // decoding would only see the cleaned value.
    map["extension"] = c.given;
    EXPECT_EQ(fromMap<FileEntryDto>(map).extension, c.kept) << '"' << c.given << '"';
  }
}

// The %s is a marker that entryWithKind replaces, not a printf format.
constexpr const char* kEntry =
    R"({"rootId":"r","relativePath":"a","name":"a","kind":"%s","extension":"","sizeBytes":null,)"
    R"("modifiedMs":null,"mimeType":null})";

// Puts kind in place of the two marker characters without escaping, so it must hold no quotes or
// backslashes.
std::string entryWithKind(const std::string& kind) {
  std::string text = kEntry;
  text.replace(text.find("%s"), 2, kind);
  return text;
}

// Only the exact lower-case word selects a directory. Unknown kinds, and Directory with a capital,
// decode as files instead of failing.
TEST(FileApiRecords, AnyKindButDirectoryIsAFile) {
  EXPECT_EQ(fromJson<FileEntryDto>(entryWithKind("directory")).kind, FileEntryKind::directory);
  for (const char* kind : {"file", "symlink", "Directory", "folder"}) {
    EXPECT_EQ(fromJson<FileEntryDto>(entryWithKind(kind)).kind, FileEntryKind::file) << kind;
  }
}

TEST(FileApiRecords, TreeDoneLineCarriesNulls) {
  // Unset fields are written as null rather than left out, and comparing the whole text also fixes
  // the key order.
  EXPECT_EQ(toJson(FileTreeEventDto{.type = std::string(FileTreeEventDto::kDone)}),
            R"({"type":"done","entry":null,"code":null,"message":null})");
  // The entry key is absent here, which must read the same as null.
  const auto error = fromJson<FileTreeEventDto>(
      R"({"type":"error","code":"tree-failed","message":"Directory enumeration failed"})");
  EXPECT_EQ(error.entry, std::nullopt);
  EXPECT_EQ(error.code, "tree-failed");
}

TEST(FileApiRecords, OptionalAndDefaultedRequestFields) {
  const auto prepare = fromJson<PrepareUploadRequestDto>(
      R"({"pairId":"p","rootId":"r","parentPath":"","files":[{"id":"1","name":"a","size":"3"}]})");
  EXPECT_EQ(prepare.sessionId, std::nullopt);
  EXPECT_TRUE(prepare.conflictPolicies.empty());
  ASSERT_EQ(prepare.files.size(), 1u);
  // The JSON carries the size as the text "3", and decoding turns it into a number.
  EXPECT_EQ(prepare.files[0].size, 3);
  // An explicit null gives the same empty policies as the absent key above.
  EXPECT_TRUE(
      fromJson<PrepareUploadRequestDto>(
          R"({"pairId":"p","rootId":"r","parentPath":"","files":[],"conflictPolicies":null})")
          .conflictPolicies.empty());
  const auto remove = fromJson<DeleteEntryRequestDto>(R"({"pairId":"p","rootId":"r","path":"a"})");
  EXPECT_EQ(remove.permanentRetryToken, std::nullopt);
  const auto empty = fromJson<FileListDto>(R"({"entries":[],"truncated":false})");
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_FALSE(empty.truncated);
}

TEST(FileApiRecords, RequestsWithoutRequiredKeysFail) {
  struct Case {
    std::string json;
    std::vector<std::string> path;
  };
  // Returns the path of the codec error, or an empty one if decoding succeeded, which none of the
  // expectations below accepts.
  auto pathOf = [](auto decode) -> std::vector<std::string> {
    try {
      decode();
    } catch (const RecordCodecError& error) {
      return error.path();
    }
    return {};
  };
  EXPECT_EQ(
      pathOf([] { fromJson<RenameEntryRequestDto>(R"({"pairId":"p","rootId":"r","path":"a"})"); }),
      (std::vector<std::string>{"RenameEntryRequestDto", "newName"}));
  // List elements appear in the path as an index in brackets, while map entries, as in the next
  // case, appear under their plain key.
  EXPECT_EQ(pathOf([] {
              fromJson<PrepareUploadRequestDto>(
                  R"({"pairId":"p","rootId":"r","parentPath":"","files":[{"id":"1","name":"a"}]})");
            }),
            (std::vector<std::string>{"PrepareUploadRequestDto", "files", "[0]", "size"}));
  EXPECT_EQ(
      pathOf([] {
        fromJson<PrepareUploadResponseDto>(R"({"sessionId":"s","files":{"1":{"token":"t"}}})");
      }),
      (std::vector<std::string>{"PrepareUploadResponseDto", "files", "1", "targetName"}));
  // The entry lacks relativePath and truncated is a number; the error reported is the one inside
  // the entry.
  EXPECT_EQ(pathOf([] { fromJson<FileListDto>(R"({"entries":[{"rootId":"r"}],"truncated":1})"); }),
            (std::vector<std::string>{"FileListDto", "entries", "[0]", "relativePath"}));
  // The JSON is a bare text, not an object, so the path stops at the record name.
  EXPECT_EQ(pathOf([] { fromJson<CancelUploadRequestDto>(R"("pairId")"); }),
            (std::vector<std::string>{"CancelUploadRequestDto"}));
}

}  // namespace
}  // namespace qv
