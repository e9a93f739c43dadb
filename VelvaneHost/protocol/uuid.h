#pragma once
// A UUID as its 16 raw bytes, in the order of its canonical text form (the first byte is the
// first two hex digits of the text). Guests, DJs, sessions, test tracks and songs are named by
// these; on the wire they travel as the 16 bytes unchanged. A plain value, safe to copy
// between threads.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velvane::protocol {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID (all zero bytes).
    constexpr Uuid() noexcept : bytes_{} {}
    constexpr explicit Uuid(const Bytes& bytes) noexcept : bytes_(bytes) {}

    // A random version-4 UUID from the kernel's CSPRNG (getrandom(2)). Thread-safe.
    [[nodiscard]] static Uuid random();

    // Parses the canonical 8-4-4-4-12 hex text, upper- or lower-case (mixed is accepted).
    // Anything else (braces, missing hyphens, wrong length) gives nothing.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text) noexcept;

    [[nodiscard]] constexpr const Bytes& bytes() const noexcept { return bytes_; }
    [[nodiscard]] constexpr bool isNil() const noexcept {
        for (auto b : bytes_) {
            if (b != 0) return false;
        }
        return true;
    }

    // Canonical text, 36 characters: upper-case hex (the form shown and hashed into names)
    // and lower-case hex.
    [[nodiscard]] std::string upperText() const;
    [[nodiscard]] std::string lowerText() const;

    friend constexpr bool operator==(const Uuid&, const Uuid&) noexcept = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) noexcept = default;

private:
    Bytes bytes_;
};

}  // namespace velvane::protocol

template <>
struct std::hash<velvane::protocol::Uuid> {
    std::size_t operator()(const velvane::protocol::Uuid& id) const noexcept {
        // FNV-1a over the 16 bytes: cheap and well spread for random ids.
        std::uint64_t h = 1469598103934665603ULL;
        for (auto b : id.bytes()) {
            h ^= b;
            h *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(h);
    }
};
