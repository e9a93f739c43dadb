/*
 * Builds a complete RIFF/WAVE file in one string and writes it with a single call. Chunks are made
 * from the inside out: each body is finished first, then chunk() puts its id and little-endian
 * length in front, so no size has to be patched afterwards.
 */
#include "extras/helpers/tagged_wav.h"

#include <fstream>
#include <string>
#include <vector>

namespace velvane::extras::testing {

namespace {

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void chunk(std::string& out, const char* id, const std::string& body) {
    out.append(id, 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    // RIFF chunks start on even offsets, and the pad byte is not part of the stored size. "beta"
    // with its NUL gives size 5 and six bytes of data.
    if (body.size() % 2) out.push_back('\0');
}

}  // namespace

bool writeTaggedWav(const std::filesystem::path& file, const TaggedWav& wav) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);

    std::string fmt;
    put16(fmt, 1);  // PCM
    put16(fmt, 1);  // mono
    put32(fmt, wav.sampleRate);
    // Bytes per second: one channel of two-byte samples, so 44100 frames give 88200.
    put32(fmt, wav.sampleRate * 2);
    put16(fmt, 2);
    put16(fmt, 16);

    std::string info = "INFO";
    if (wav.title) chunk(info, "INAM", *wav.title + '\0');
    if (wav.artist) chunk(info, "IART", *wav.artist + '\0');

    std::string body = "WAVE";
    chunk(body, "fmt ", fmt);
    if (wav.title || wav.artist) chunk(body, "LIST", info);
    chunk(body, "data", std::string(static_cast<std::size_t>(wav.frames) * 2, '\0'));

    std::string whole;
    chunk(whole, "RIFF", body);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    return static_cast<bool>(out);
}

}  // namespace velvane::extras::testing
