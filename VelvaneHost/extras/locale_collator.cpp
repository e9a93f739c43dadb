#include "extras/locale_collator.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace velvane::extras {

struct LocaleCollator::Holder {
    std::unique_ptr<icu::Collator> collator;  // null only when ICU has no root collation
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

icu::StringPiece piece(std::string_view text) {
    return {text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))};
}

}  // namespace

LocaleCollator::LocaleCollator()
    : holder_(std::make_unique<Holder>(Holder{openCollator(icu::Locale::getDefault())})) {}

LocaleCollator::LocaleCollator(const std::string& localeName)
    : holder_(std::make_unique<Holder>(Holder{openCollator(icu::Locale(localeName.c_str()))})) {}

LocaleCollator::~LocaleCollator() = default;

int LocaleCollator::compare(std::string_view a, std::string_view b) const {
    if (!holder_->collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = holder_->collator->compareUTF8(piece(a), piece(b), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace velvane::extras
