/*
 * Builds the keys that decide whether two requests are the same, the display lines, and an entry
 * from a wire record. Everything is computed from the arguments or the entry's own fields, so no
 * order of calls matters.
 */
#include "extras/song_request_item.h"

#include "protocol/text_rules.h"

namespace velvane::extras {

std::string SongRequestItem::id() const {
    return std::to_string(protocol::rawValue(channel)) + "-" + std::to_string(trackID);
}

std::string SongRequestItem::key() const { return songRequestKey(trackID, title, artist); }

std::string songRequestKey(std::uint64_t trackID, std::string_view title, std::string_view artist) {
    // A track id alone decides, whatever the texts say. Without one, " Night Drive " by "LUMA"
    // gives "ta:night drive|luma", and the differing prefixes keep the two kinds of key from being
    // equal.
    if (trackID != 0) return "id:" + std::to_string(trackID);
    return "ta:" + protocol::lowercased(protocol::trimmedWhitespaceAndNewlines(title)) + "|" +
           protocol::lowercased(protocol::trimmedWhitespaceAndNewlines(artist));
}

std::string trimmedUTF8Prefix(std::string_view text, std::size_t limit) {
    // Trimming first keeps leading white space from using up the limit.
    return protocol::utf8Truncated(protocol::trimmedWhitespaceAndNewlines(text), limit);
}

std::string songRequestTitleLine(std::string_view title, std::string_view artist) {
    const std::string t = protocol::trimmedWhitespaceAndNewlines(title);
    const std::string a = protocol::trimmedWhitespaceAndNewlines(artist);
    if (a.empty()) return t;
    if (t.empty()) return a;
    return t + ", " + a;
}

std::string songRequestRequesterLine(std::string_view name, std::int64_t count) {
    std::string line = protocol::trimmedWhitespaceAndNewlines(name);
    if (line.empty()) line = "a guest";
    // A blank name with a count of 3 gives "a guest · x3".
    if (count >= 2) line += " \u00B7 x" + std::to_string(count);
    return line;
}

std::optional<SongRequestItem> songRequestItem(const protocol::SongRequestWire& record) {
    const auto channel = protocol::channelFromRaw(record.channel);
    if (!channel) return std::nullopt;
    // The texts are taken as the record holds them, with no trimming or cutting here.
    return SongRequestItem{record.trackID,  record.title,  record.artist,
                           record.guestID,  record.name,   *channel,
                           record.count == 0 ? 1 : static_cast<std::int64_t>(record.count), 0};
}

}  // namespace velvane::extras
