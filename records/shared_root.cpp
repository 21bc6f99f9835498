/*
 * Builds a folder's own text, which omits id and macBookmark.
 */
#include "records/shared_root.hpp"

namespace qv {

std::string qvOwnText(const SharedRoot& root) {
  return root.displayName + "(localPath: " + root.localPath +
         ", createdAt: " + root.createdAt.toString() + ")";
}

}  // namespace qv
