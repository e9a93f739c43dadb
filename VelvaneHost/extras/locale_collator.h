#pragma once
// The locale-aware, case-insensitive text order used for song titles and award ties: an ICU
// collator for a locale (by default the process's current locale) at secondary strength, so
// letter case is ignored while accents still count. compare() is const and ICU allows
// concurrent const use of one collator, so one instance may be shared by every queue.

#include <memory>
#include <string>
#include <string_view>

namespace velvane::extras {

class LocaleCollator {
public:
    // The current locale (ICU's default, which follows LANG / LC_ALL; the C and POSIX locales
    // take the root collation). When ICU cannot open a collator for it, the root collation is
    // used.
    LocaleCollator();
    // A named locale ("en_US", "sv_SE"); the root collation when the name is unknown.
    explicit LocaleCollator(const std::string& localeName);
    ~LocaleCollator();
    LocaleCollator(const LocaleCollator&) = delete;
    LocaleCollator& operator=(const LocaleCollator&) = delete;

    // Negative when a sorts before b, 0 when they compare the same, positive after. Texts
    // that are not valid UTF-8 compare with their invalid bytes as U+FFFD.
    [[nodiscard]] int compare(std::string_view a, std::string_view b) const;
    [[nodiscard]] bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
    // Bytes that order as the texts do under compare(); equal texts give equal keys. For
    // sorting many texts: one key each instead of a collation per comparison.
    [[nodiscard]] std::string sortKey(std::string_view text) const;

private:
    struct Holder;
    std::unique_ptr<Holder> holder_;
};

}  // namespace velvane::extras
