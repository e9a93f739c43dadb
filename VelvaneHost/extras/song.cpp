/*
 * Turns a file's path text into a stable id without touching the file system, so a missing file
 * gets one and links are not followed.
 */
#include "extras/song.h"

#include <openssl/sha.h>

namespace velvane::extras {

protocol::Uuid songIDForFile(const std::filesystem::path& file) {
    const std::string path = file.lexically_normal().string();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(path.data()), path.size(), digest);
    protocol::Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    return protocol::Uuid(bytes);
}

}  // namespace velvane::extras
