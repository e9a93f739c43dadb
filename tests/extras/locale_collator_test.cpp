#include "extras/locale_collator.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>

namespace velvane::extras {
namespace {

// ICU's default locale for the duration of a test.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

TEST(LocaleCollator, ThePosixLocaleOrdersAsPeopleExpect) {
    // The C and POSIX locales would otherwise put every capital before every small letter.
    DefaultLocale posix("en_US_POSIX");
    const LocaleCollator collator;
    EXPECT_TRUE(collator.less("apple", "Banana"));
    EXPECT_TRUE(collator.less("Banana", "cherry"));
    EXPECT_EQ(collator.compare("Anna", "anna"), 0);
    EXPECT_EQ(collator.sortKey("Anna"), collator.sortKey("anna"));
    EXPECT_LT(collator.sortKey("apple"), collator.sortKey("Banana"));
}

TEST(LocaleCollator, ANamedLocaleKeepsItsOwnOrder) {
    // Swedish sorts Å after Z; the root collation puts it with A.
    EXPECT_TRUE(LocaleCollator("sv_SE").less("Zebra", "Åsa"));
    EXPECT_TRUE(LocaleCollator("en_US").less("Åsa", "Zebra"));
}

}  // namespace
}  // namespace velvane::extras
