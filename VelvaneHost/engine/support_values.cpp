/*
 * Turns environment entries, stored settings and typed names into values fit to show, with a fixed
 * default when the input is blank or unusable. Names and version fields are trimmed first, so
 * blank and empty input take the same branch. For the guest link, guestDownloadURL asks the
 * environment, then the defaults store, then the built-in address, and runs the migration before
 * it reads the store. Nothing is cached between calls.
 */
#include "engine/support_values.h"

#include "protocol/text_rules.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>

// POSIX leaves it to the program to declare this array of "NAME=value" strings, which ends in a
// null pointer.
extern char** environ;

namespace velvane::engine {
namespace {

// The result is a view into the caller's text, which must outlive it. Inner slashes stay: "/a/b//"
// gives "a/b", and "///" gives an empty view.
std::string_view trimSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::optional<std::string> httpAddress(std::string_view text) {
    auto address = parseWebAddress(text);
    if (!address || (address->scheme != "https" && address->scheme != "http")) return std::nullopt;
    return address->text;
}

std::string trimmedOrZero(const std::optional<std::string>& value) {
    if (!value) return "0";
    auto trimmed = protocol::trimmedWhitespaceAndNewlines(*value);
    return trimmed.empty() ? "0" : trimmed;
}

// Shortened under 64 bytes, then trimmed again: the cut can fall just after a blank, which the
// published name must not end in.
std::string shortenedPartyName(const std::string& name) {
    return protocol::trimmedWhitespaceAndNewlines(protocol::clampedServiceName(name));
}

}  // namespace

ProcessEnvironment currentProcessEnvironment() {
    ProcessEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view line(*entry);
        // Splits at the first '=' only, so "A=b=c" gives the value "b=c"; an entry without '=' is
        // skipped.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return environment;
}

std::optional<WebAddress> parseWebAddress(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The bytes are read as unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative
    // and fail the 0x20 test.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    const auto colon = text.find(':');
    // Refuses ":x" and "https:", so the loop below has at least one scheme character to check.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits and "+-." count only from the second character on: "h2:x" passes, "2h:x" does
        // not.
        if (!letter && (i == 0 || !other)) return std::nullopt;
        scheme.push_back(c);
    }
    // The scheme compares exactly: "HTTPS:" is kept as written and is not one of ours.
    return WebAddress{scheme, std::string(text)};
}

std::string guestDownloadURL(const ProcessEnvironment& environment, platform::UserDefaults& defaults) {
    if (auto it = environment.find(std::string(kGuestDownloadURLEnvironment)); it != environment.end()) {
        // An override that is no http or https address is passed over, not an error. A usable one
        // returns here, before the store is read or migrated.
        if (auto address = httpAddress(it->second)) return *address;
    }
    // Must come before the read: a legacy link is a valid https address and would pass httpAddress
    // below.
    migrateGuestDownloadURL(defaults);
    if (auto stored = defaults.string(kGuestDownloadURLKey)) {
        if (auto address = httpAddress(*stored)) return *address;
    }
    return std::string(kGuestAppStoreURL);
}

void migrateGuestDownloadURL(platform::UserDefaults& defaults) {
    auto stored = defaults.string(kGuestDownloadURLKey);
    // The store page is not in the legacy list, so a second run writes nothing.
    if (!stored || !isLegacyGuestDownloadURL(*stored)) return;
    (void)defaults.set(kGuestDownloadURLKey, kGuestAppStoreURL);
}

bool isLegacyGuestDownloadURL(std::string_view text) {
    // Kept in a named local because candidate is a view into it. Slashes are trimmed on both sides
    // of the comparison, so a stored link with an extra "/" at the end still matches.
    const auto trimmed = protocol::trimmedWhitespaceAndNewlines(text);
    const auto candidate = trimSlashes(trimmed);
    return std::any_of(std::begin(kLegacyGuestDownloadURLs), std::end(kLegacyGuestDownloadURLs),
                       [&](std::string_view legacy) { return trimSlashes(legacy) == candidate; });
}

bool isPlaceholderGuestName(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kPlaceholders{"guest", "iphone", "ipad",
                                                                   "ipod",  "iphone os", "anonymous"};
    // The list is lower case and the whole name must match: "iPhone" is a placeholder, "Red
    // iPhone" is not.
    const auto lower = protocol::lowercased(protocol::trimmedWhitespaceAndNewlines(name));
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lower) != kPlaceholders.end();
}

std::string defaultPartyName(std::string_view hostName) {
    const auto trimmed = protocol::trimmedWhitespaceAndNewlines(hostName);
    // The prefix takes 10 of the bytes allowed, so at most 53 bytes of the host name remain.
    return shortenedPartyName(trimmed.empty() ? std::string("Velvane") : "Velvane @ " + trimmed);
}

std::string cleanedPartyName(std::string_view name, std::string_view hostName) {
    std::string flat(name);
    // Done before trimming, so a name of line breaks alone ends up empty and takes the default.
    // Runs are not merged: two line feeds leave two blanks.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\t', ' ');
    const auto trimmed = protocol::trimmedWhitespaceAndNewlines(flat);
    if (trimmed.empty()) return defaultPartyName(hostName);
    return shortenedPartyName(trimmed);
}

AppBundleInfo buildBundleInfo() {
    return AppBundleInfo{VELVANE_APP_NAME, VELVANE_APP_NAME, VELVANE_APP_VERSION, VELVANE_APP_BUILD};
}

std::string appDisplayName(const AppBundleInfo& bundle, std::string_view fallback) {
    // The display name wins over the name, and a blank value counts as absent. Pointers keep the
    // loop from copying the optionals.
    for (const auto* value : {&bundle.displayName, &bundle.name}) {
        if (!*value) continue;
        auto trimmed = protocol::trimmedWhitespaceAndNewlines(**value);
        if (!trimmed.empty()) return trimmed;
    }
    return std::string(fallback);
}

std::string appVersion(const AppBundleInfo& bundle) { return trimmedOrZero(bundle.shortVersion); }
std::string appBuild(const AppBundleInfo& bundle) { return trimmedOrZero(bundle.build); }

std::string versionWithBuild(std::string_view version, std::string_view build) {
    const auto v = protocol::trimmedWhitespaceAndNewlines(version);
    const auto b = protocol::trimmedWhitespaceAndNewlines(build);
    // A build number is not shown without a version: "1.2" and "34" give "1.2.34", while an empty
    // version gives empty text.
    if (v.empty()) return {};
    if (b.empty()) return v;
    return v + "." + b;
}

std::string appVersionLine(std::string_view name, std::string_view version, std::string_view build) {
    auto trimmed = protocol::trimmedWhitespaceAndNewlines(name);
    if (trimmed.empty()) trimmed = "Velvane";
    return trimmed + " " + versionWithBuild(version, build);
}

std::string durationText(double seconds) {
    // Elapsed times only; anything else reads as no time at all.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 9.2e18) seconds = 0;
    // Rounded before it is split, so 59.6 becomes 60 and reads "1 min", not "60 s". The bound
    // above keeps the value within int64.
    const auto s = static_cast<std::int64_t>(std::round(seconds));
    const auto r = s % 3600;
    const auto m = r / 60;
    if (s >= 3600) {
        const auto h = s / 3600;
        // Seconds are dropped once there are hours: 3659 leaves r = 59 and gives "1 hr"; 7320
        // leaves r = 120 and gives "2 hr 2 min".
        return r >= 60 ? std::to_string(h) + " hr " + std::to_string(m) + " min" : std::to_string(h) + " hr";
    }
    if (r <= 59) return std::to_string(s % 60) + " s";
    // Seconds show only below ten minutes: 61 gives "1 min 1 s", while 659 gives "10 min", cut
    // rather than rounded.
    if (s % 60 != 0 && r < 600) return std::to_string(m) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(m) + " min";
}

std::uint8_t toggledChannelBit(std::uint8_t mask, VelvaneChannel channel) noexcept {
    // Exclusive or, so a second call with the same channel gives the first mask back.
    return static_cast<std::uint8_t>(mask ^ protocol::channelBit(channel));
}

std::optional<VelvaneChannel> mostPopularChannel(const std::map<VelvaneChannel, double>& seconds) {
    auto secondsOf = [&](VelvaneChannel channel) {
        auto it = seconds.find(channel);
        return it == seconds.end() ? 0.0 : it->second;
    };
    VelvaneChannel best = VelvaneChannel::red;
    for (auto channel : protocol::kAllChannels) {
        // Strictly greater, so a tie keeps the earlier channel: green 5 and blue 5 give green. A
        // channel missing from the map counts as 0.
        if (secondsOf(channel) > secondsOf(best)) best = channel;
    }
    if (secondsOf(best) > 0) return best;
    return std::nullopt;
}

std::string guestDisplayName(std::string_view name, const protocol::Uuid& id) {
    auto trimmed = protocol::trimmedWhitespaceAndNewlines(name);
    if (!trimmed.empty() && !isPlaceholderGuestName(trimmed)) return trimmed;
    std::string hex;
    for (char c : id.upperText()) {
        if (c != '-') hex.push_back(c);
        // Stops at six digits, so one id gives the same label each time.
        if (hex.size() == 6) break;
    }
    return "Guest " + hex;
}

}  // namespace velvane::engine
