/*
 * Orders text by a locale's rules through an ICU collator that ignores case but not accents. Both
 * constructors open it by the same route, which falls back to the root collation. Comparing and
 * key making then share that one collator, and both still answer from plain bytes when there is
 * none.
 */
#include "extras/locale_collator.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace velvane::extras {

struct LocaleCollator::Holder {
    std::unique_ptr<icu::Collator> collator;  // null only when ICU has no root collation
};

namespace {

std::unique_ptr<icu::Collator> openCollator(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // ICU functions return at once when handed a failed status, so it must be reset before the
        // second try.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength drops case differences but keeps accents: "a" equals "A" but not "á".
    if (collator) collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

icu::StringPiece piece(std::string_view text) {
    // ICU lengths are 32-bit and signed; longer text is cut at INT32_MAX bytes, since a plain cast
    // could turn the length negative.
    return {text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))};
}

}  // namespace

namespace {

// Under the C or POSIX locale ICU's default is en_US_POSIX, whose collation orders by code
// point (every capital before every small letter); the root collation is what people expect.
icu::Locale currentLocale() {
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") return icu::Locale::getRoot();
    return locale;
}

}  // namespace

LocaleCollator::LocaleCollator() : holder_(std::make_unique<Holder>(Holder{openCollator(currentLocale())})) {}

LocaleCollator::LocaleCollator(const std::string& localeName)
    : holder_(std::make_unique<Holder>(Holder{openCollator(icu::Locale(localeName.c_str()))})) {}

LocaleCollator::~LocaleCollator() = default;

int LocaleCollator::compare(std::string_view a, std::string_view b) const {
    // The byte comparison may return any negative or positive number, so callers must test the
    // sign, not for -1 or 1.
    if (!holder_->collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = holder_->collator->compareUTF8(piece(a), piece(b), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string LocaleCollator::sortKey(std::string_view text) const {
    const auto unicode = icu::UnicodeString::fromUTF8(piece(text));
    if (!holder_->collator) {
        std::string bytes;
        unicode.toUTF8String(bytes);
        return bytes;
    }
    std::string key(64, '\0');
    for (;;) {
        // getSortKey returns the full length needed, final zero included, even when the buffer is
        // too small. A 90-byte key does not fit in 64, so the buffer grows to 90 and the second
        // round returns 89 bytes.
        const auto length = holder_->collator->getSortKey(unicode, reinterpret_cast<std::uint8_t*>(key.data()),
                                                          static_cast<std::int32_t>(key.size()));
        // ICU reports a failure as length 0, which becomes an empty key and also keeps the
        // subtraction below from wrapping.
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) <= key.size()) {
            key.resize(static_cast<std::size_t>(length) - 1);  // without the final zero byte
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

}  // namespace velvane::extras
