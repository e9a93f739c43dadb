/*
 * Serves sample arrays from memory through the decoder interface, with scripted failures and opens
 * that block on demand. set() stores each file as an immutable shared object; open() finds it
 * under the mutex and gives a reader its own share, so reading needs no lock. One condition
 * variable links open() with hold(), release() and waitUntilHeld(). To set up a race, a test calls
 * hold() before the open happens, waits until the open is parked, makes its change and then calls
 * release().
 */
#include "audio/helpers/fake_audio_file_decoder.h"

#include <algorithm>
#include <chrono>

namespace velvane::audio::testing {

namespace {

class FakeReader final : public AudioFileReader {
public:
    explicit FakeReader(std::shared_ptr<const FakeAudioFileDecoder::File> file) : file_(std::move(file)) {}

    const AudioFormat& format() const noexcept override { return file_->format; }

    platform::Result<PCMBufferView, AudioDecodeError> read(std::size_t maxFrames) override {
        const std::size_t channels = file_->format.channels;
        const std::size_t total = file_->samples.size() / channels;
        const std::size_t count = std::min(maxFrames, total - offset_);
        // Counting at least one frame makes a read at the limit fail even when nothing is left:
        // with a limit of 100, reading 100 frames from offset 0 passes, and the next read fails
        // because 100 + 1 > 100. A failed read leaves the offset where it was.
        if (file_->failReadAfterFrames && offset_ + std::max<std::size_t>(count, 1) > *file_->failReadAfterFrames) {
            return platform::fail(AudioDecodeError{file_->readError});
        }
        const auto view =
            PCMBufferView::interleavedData(file_->format, file_->samples.data() + offset_ * channels, count);
        offset_ += count;
        return view;
    }

private:
    // Shared ownership keeps the samples alive when the test replaces or removes the path during
    // reading.
    std::shared_ptr<const FakeAudioFileDecoder::File> file_;
    std::size_t offset_ = 0;
};

}  // namespace

FakeAudioFileDecoder::File fakeFile(std::vector<std::int16_t> samples, std::uint32_t channels, double rate) {
    FakeAudioFileDecoder::File file;
    file.format = AudioFormat{rate, channels, SampleFormat::int16, true};
    file.samples = std::move(samples);
    return file;
}

void FakeAudioFileDecoder::set(const std::filesystem::path& path, File file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::make_shared<const File>(std::move(file));
}

void FakeAudioFileDecoder::remove(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

void FakeAudioFileDecoder::hold(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    held_[path] = true;
}

void FakeAudioFileDecoder::release(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    held_[path] = false;
    changed_.notify_all();
}

bool FakeAudioFileDecoder::waitUntilHeld(const std::filesystem::path& path) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_[path] > 0; });
}

std::size_t FakeAudioFileDecoder::opens(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto it = opens_.find(path);
    return it == opens_.end() ? 0 : it->second;
}

std::size_t FakeAudioFileDecoder::totalOpens() const {
    std::lock_guard lock(mutex_);
    return totalOpens_;
}

platform::Result<std::unique_ptr<AudioFileReader>, AudioDecodeError> FakeAudioFileDecoder::open(
    const std::filesystem::path& path, ReadInterrupt /*interrupt*/) const {
    std::unique_lock lock(mutex_);
    // Counted before the hold and the lookup, so held and failing opens count too.
    ++opens_[path];
    ++totalOpens_;
    auto isHeld = [&] {
        auto it = held_.find(path);
        return it != held_.end() && it->second;
    };
    if (isHeld()) {
        ++waiting_[path];
        changed_.notify_all();
        // Waiting gives up the mutex, so set() and remove() can run meanwhile. The lookup comes
        // afterwards and sees the files as they are once the hold ends.
        changed_.wait(lock, [&] { return !isHeld(); });
        --waiting_[path];
    }
    auto it = files_.find(path);
    if (it == files_.end()) return platform::fail(AudioDecodeError{"No such file or directory"});
    if (it->second->openError) return platform::fail(AudioDecodeError{*it->second->openError});
    return std::unique_ptr<AudioFileReader>(std::make_unique<FakeReader>(it->second));
}

platform::Result<AudioFileTags, AudioDecodeError> FakeAudioFileDecoder::readTags(
    const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return platform::fail(AudioDecodeError{"No such file or directory"});
    if (it->second->openError) return platform::fail(AudioDecodeError{*it->second->openError});
    return it->second->tags;
}

}  // namespace velvane::audio::testing
