#pragma once
// A scripted AudioFileDecoder: files are sample arrays in memory, and a test decides which
// opens or reads fail, and can hold an open until it says so (to set up races).

#include "audio/sources/audio_file_decoder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velvane::audio::testing {

class FakeAudioFileDecoder final : public AudioFileDecoder {
public:
    struct File {
        // Interleaved int16 in format.channels (format.sampleFormat must be int16, interleaved).
        AudioFormat format{};
        std::vector<std::int16_t> samples;
        std::optional<std::string> openError;
        // A read that would pass this many sample frames fails with readError instead.
        std::optional<std::size_t> failReadAfterFrames;
        std::string readError = "Input/output error";
        AudioFileTags tags;
    };

    void set(const std::filesystem::path& path, File file);
    void remove(const std::filesystem::path& path);

    // Opens of path wait from now on until release(path).
    void hold(const std::filesystem::path& path);
    void release(const std::filesystem::path& path);
    // Waits (up to 10 s) until an open of path is waiting in hold; false on timeout.
    [[nodiscard]] bool waitUntilHeld(const std::filesystem::path& path);

    [[nodiscard]] std::size_t opens(const std::filesystem::path& path) const;
    [[nodiscard]] std::size_t totalOpens() const;

    platform::Result<std::unique_ptr<AudioFileReader>, AudioDecodeError> open(
        const std::filesystem::path& path, ReadInterrupt interrupt) const override;
    platform::Result<AudioFileTags, AudioDecodeError> readTags(const std::filesystem::path& path) const override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::filesystem::path, std::shared_ptr<const File>> files_;
    std::map<std::filesystem::path, bool> held_;
    mutable std::map<std::filesystem::path, std::size_t> waiting_;
    mutable std::map<std::filesystem::path, std::size_t> opens_;
    mutable std::size_t totalOpens_ = 0;
};

// A 48 kHz (or `rate`) int16 interleaved file of the given samples.
[[nodiscard]] FakeAudioFileDecoder::File fakeFile(std::vector<std::int16_t> samples, std::uint32_t channels = 2,
                                                  double rate = 48000.0);

}  // namespace velvane::audio::testing
