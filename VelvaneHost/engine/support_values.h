#pragma once
// Small stateless values the engine, the window and the panels share: the fixed web
// addresses, the guest download link and its migration, placeholder guest names, the default
// and cleaned party names, the app's name and version lines, the recap's duration text, the
// monitor's channel bits, the most popular channel and the party recap records.
//
// Every function is pure apart from the defaults store it is handed, and is safe on any
// thread (the store has its own lock).

#include "engine/web_addresses.h"
#include "platform/user_defaults.h"
#include "protocol/channel.h"
#include "protocol/channel_mask.h"
#include "protocol/uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velvane::engine {

using protocol::VelvaneChannel;

struct HostReactionTally {
    std::string emoji;
    std::int64_t count = 0;
    friend bool operator==(const HostReactionTally&, const HostReactionTally&) = default;
};

// The recap of one party, built when it ends.
struct HostPartySummary {
    std::string partyName;
    double duration = 0;  // seconds
    std::int64_t peakListeners = 0;
    std::vector<HostReactionTally> topReactions;  // at most five, higher count first, counts above 0
    std::int64_t totalReactions = 0;
    std::optional<std::string> favoriteEmoji;
    std::optional<VelvaneChannel> mostPopularChannel;
    std::optional<std::string> topReactorName;
    std::int64_t topReactorCount = 0;
    double totalListening = 0;  // seconds
    friend bool operator==(const HostPartySummary&, const HostPartySummary&) = default;
};

struct PartyListeningRecap {
    std::optional<std::string> favoriteEmoji;
    std::optional<VelvaneChannel> mostPopularChannel;
    std::optional<std::string> topReactorName;
    std::int64_t topReactorCount = 0;
    double totalListening = 0;
    friend bool operator==(const PartyListeningRecap&, const PartyListeningRecap&) = default;
};

// Fixed addresses; the product page and the privacy policy (kProductPageURL,
// kPrivacyPolicyURL) are settings of the build, in engine/web_addresses.h.
inline constexpr std::string_view kGuestAppStoreURL = "https://velvane.app/guest";
// Two earlier guest links (beta-invite pages), recognised only by the migration.
inline constexpr std::string_view kLegacyGuestDownloadURLs[] = {"https://beta.velvane.app/invite/guest",
                                                              "https://beta.velvane.app/invite/guest-2025"};

inline constexpr std::string_view kGuestDownloadURLKey = "velvane.guestDownloadURL";
inline constexpr std::string_view kGuestDownloadURLEnvironment = "VELVANE_GUEST_DOWNLOAD_URL";

using ProcessEnvironment = std::map<std::string, std::string>;
// The process's environment as it is now.
[[nodiscard]] ProcessEnvironment currentProcessEnvironment();

// A web address: its lower-cased scheme and its absolute text.
struct WebAddress {
    std::string scheme;
    std::string text;
};
// Nothing for text that is no address: empty, white space or control characters inside, no
// "scheme:" prefix, or nothing after it.
[[nodiscard]] std::optional<WebAddress> parseWebAddress(std::string_view text);

// The link the join panel shows as a QR code: the environment's override, else the stored
// one (after the migration), else the store page; only http and https links count.
[[nodiscard]] std::string guestDownloadURL(const ProcessEnvironment& environment, platform::UserDefaults& defaults);
// Replaces a stored legacy link by the store page; any other value is left alone.
void migrateGuestDownloadURL(platform::UserDefaults& defaults);
[[nodiscard]] bool isLegacyGuestDownloadURL(std::string_view text);

// "guest", "iphone", "ipad", "ipod", "iphone os", "anonymous", ignoring case and the ends'
// white space: names a phone reports when its owner gave none.
[[nodiscard]] bool isPlaceholderGuestName(std::string_view name);
// "Velvane @ <host name>" (or "Velvane"), kept under 64 UTF-8 bytes, without a blank at the end.
[[nodiscard]] std::string defaultPartyName(std::string_view hostName);
// Line feeds and tabs become blanks, the ends are trimmed and the result kept under 64 bytes
// (and trimmed again, so a cut after a blank leaves none at the end);
// an empty result gives defaultPartyName(hostName).
[[nodiscard]] std::string cleanedPartyName(std::string_view name, std::string_view hostName);

// What the build says about the app (the name, version and build fields may be absent).
struct AppBundleInfo {
    std::optional<std::string> displayName;
    std::optional<std::string> name;
    std::optional<std::string> shortVersion;
    std::optional<std::string> build;
};
// The values of this build, from its build constants.
[[nodiscard]] AppBundleInfo buildBundleInfo();
[[nodiscard]] std::string appDisplayName(const AppBundleInfo& bundle, std::string_view fallback);
[[nodiscard]] std::string appVersion(const AppBundleInfo& bundle);  // "0" when absent or blank
[[nodiscard]] std::string appBuild(const AppBundleInfo& bundle);    // "0" when absent or blank
[[nodiscard]] std::string versionWithBuild(std::string_view version, std::string_view build);
[[nodiscard]] std::string appVersionLine(std::string_view name, std::string_view version, std::string_view build);

// "0 s", "1 min 1 s", "10 min", "1 hr", "2 hr 2 min": seconds rounded half away from zero;
// negative, non-finite and out-of-range values count as 0.
[[nodiscard]] std::string durationText(double seconds);

// "RED", "GREEN" or "BLUE", for log lines and statuses.
[[nodiscard]] inline std::string channelWordText(VelvaneChannel channel) {
    return std::string(protocol::channelWord(channel));
}

[[nodiscard]] std::uint8_t toggledChannelBit(std::uint8_t mask, VelvaneChannel channel) noexcept;
// The channel with the most listening seconds, ties to the earlier of red, green, blue; none
// when the best has none.
[[nodiscard]] std::optional<VelvaneChannel> mostPopularChannel(const std::map<VelvaneChannel, double>& seconds);
template <class Key>
[[nodiscard]] bool isPositiveTally(const std::pair<const Key, std::int64_t>& entry) noexcept {
    return entry.second > 0;
}

// "Guest 3F2A9C" for an empty or placeholder name (the first six hex digits of the id),
// else the trimmed name.
[[nodiscard]] std::string guestDisplayName(std::string_view name, const protocol::Uuid& id);

}  // namespace velvane::engine
