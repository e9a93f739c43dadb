#include "engine/roster_collator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace velvane::engine {

struct RosterCollator::Holder {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

std::unique_ptr<icu::Collator> openCollator(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (collator) collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

}  // namespace

RosterCollator::RosterCollator() : holder_(std::make_unique<Holder>()) {
    holder_->collator = openCollator(icu::Locale::getDefault());
}

RosterCollator::RosterCollator(const std::string& locale) : holder_(std::make_unique<Holder>()) {
    holder_->collator = openCollator(icu::Locale(locale.c_str()));
}

RosterCollator::~RosterCollator() = default;

std::string RosterCollator::sortKey(std::string_view text) const {
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (!holder_->collator) {
        std::string bytes;
        unicode.toUTF8String(bytes);
        return bytes;
    }
    std::string key(64, '\0');
    for (;;) {
        const auto length = holder_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()),
                                                         static_cast<int32_t>(key.size()));
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) <= key.size()) {
            key.resize(static_cast<std::size_t>(length) - 1);  // without the final zero byte
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

int RosterCollator::compare(std::string_view a, std::string_view b) const {
    const auto ka = sortKey(a);
    const auto kb = sortKey(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

std::vector<std::size_t> RosterCollator::order(const std::vector<std::string>& names) const {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& name : names) keys.push_back(sortKey(name));
    std::vector<std::size_t> indices(names.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return indices;
}

}  // namespace velvane::engine
