#pragma once
// The roster's order: display names compared case-insensitively in the user's language (an
// ICU collator for the current locale at secondary strength). Sorting compares binary sort
// keys made once per name, so a roster of n guests costs n key builds, not n log n
// collations.
//
// Const use from any thread (ICU allows concurrent const use of one collator); the roster
// itself sorts on the main queue.

#include <string>
#include <string_view>
#include <vector>

#include "extras/locale_collator.h"

namespace velvane::engine {

class RosterCollator {
public:
    RosterCollator() = default;                                                  // the current locale
    explicit RosterCollator(const std::string& locale) : collator_(locale) {}  // "en_US", "sv_SE", ...

    // Bytes that order as the names do under compare(); equal names give equal keys.
    [[nodiscard]] std::string sortKey(std::string_view text) const;
    [[nodiscard]] int compare(std::string_view a, std::string_view b) const;

    // The indices of `names` in roster order: ascending, names that compare equal kept in
    // their given order.
    [[nodiscard]] std::vector<std::size_t> order(const std::vector<std::string>& names) const;

private:
    extras::LocaleCollator collator_;
};

}  // namespace velvane::engine
