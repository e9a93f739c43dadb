/*
 * Builds one fixed table of awkward names and derives bulk test data from it. The guest list and
 * the crowd queue both cycle through the table by index, and both take their ids from
 * guestNumbered, so equal counts give identical data.
 */
#include "app/helpers/hostile_names.h"

#include "app/helpers/model_fixtures.h"

namespace velvane::testing {
namespace {

// The longest prefix of text of at most `limit` bytes that ends at a character boundary.
std::string cutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves back: with limit 64 and a three-byte character at bytes 62 to
    // 64, 62 bytes stay.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

const std::vector<HostileName>& hostileNames() {
    // Explicit lengths keep bytes after an embedded NUL. Order matters, because hostileCrowdQueue
    // picks entry 4 by index.
    static const std::vector<HostileName> names{
        {"C0 controls", std::string("Ann\x01\x07\x1b[31mRed\x7f", 14)},
        {"NUL inside", std::string("Bo\0b", 4)},
        {"line breaks and tab", "Line\nbreak\r\tTab"},
        {"C1 controls", "C1\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F end"},
        {"right-to-left override",
         "\xE2\x80\xAE"
         "evil.exe"},
        {"override escaping its isolate",
         "\xE2\x81\xA9\xE2\x80\xAE"
         "gnp.exe"},
        {"isolate left open", "\xE2\x81\xA7open"},
        {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        {"emoji ZWJ family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"emoji flag and skin tone", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"bold markup", "<b>bold</b>"},
        {"image markup", "<img src=\"http://127.0.0.1/x.png\">"},
        {"64 bytes", std::string(64, 'W')},
        {"ill-formed UTF-8", "bad\xC3(\xFF\xED\xA0\x80"},
    };
    return names;
}

std::vector<engine::GuestInfo> hostileGuests(std::size_t count) {
    const auto& names = hostileNames();
    std::vector<engine::GuestInfo> guests;
    guests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The number leads so that the cut cannot remove it: guest 13 is "13" plus 64 letters,
        // trimmed to 62.
        std::string name = std::to_string(i) + names[i % names.size()].name;
        guests.push_back(guestNumbered(static_cast<std::uint32_t>(i), cutUtf8(std::move(name), 64)));
        // Every third guest keeps no channel; guest 4 gets kAllChannels[1].
        if (i % 3 != 0) guests.back().channel = protocol::kAllChannels[i % 3];
    }
    return guests;
}

extras::CrowdQueueSnapshot hostileCrowdQueue(std::size_t count) {
    const auto& names = hostileNames();
    extras::CrowdQueueSnapshot snapshot;
    snapshot.libraryReady = true;
    snapshot.folderName = names[4].name;
    snapshot.enabledChannel = protocol::VelvaneChannel::blue;
    for (std::size_t i = 0; i < count; ++i) {
        extras::CrowdQueueItem item;
        item.song.id = guestNumbered(static_cast<std::uint32_t>(i), {}).id;
        // Here the number trails, so a 64-byte name loses it and only the id tells such songs
        // apart.
        item.song.title = cutUtf8(names[i % names.size()].name + " #" + std::to_string(i), 64);
        item.song.artist = names[(i + 5) % names.size()].name;
        // Adders repeat after 97 songs: songs 0 and 97 share one id, which is also that of guest 0
        // in hostileGuests.
        item.addedBy = guestNumbered(static_cast<std::uint32_t>(i % 97), {}).id;
        item.addedByName = names[(i + 7) % names.size()].name;
        item.addedAt = i + 1;
        snapshot.upNext.push_back(std::move(item));
    }
    return snapshot;
}

}  // namespace velvane::testing
