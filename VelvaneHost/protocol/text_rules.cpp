/*
 * Cuts, trims, compares and checks UTF-8 text, with ICU supplying the Unicode data. Work on
 * characters rests on characterBoundaries, which lists byte offsets using a break iterator kept
 * per thread and falls back to scalar boundaries when ICU cannot serve. Work on scalars walks the
 * bytes with U8_NEXT, where a negative value marks an invalid sequence. The service name functions
 * build on both: uniqueServiceName compares lower-cased names and passes its candidates through
 * clampedServiceName. sanitizedEmoji chains trimming, a scalar scan, the size and character counts
 * and isEmojiCharacter.
 */
#include "protocol/text_rules.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <unordered_set>

namespace velvane::protocol {
namespace {

// One character break iterator per thread: opening one costs far more than using it.
class CharacterIterator {
public:
    CharacterIterator() {
        UErrorCode status = U_ZERO_ERROR;
        iterator_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        // A failed open leaves a null iterator, which characterBoundaries takes as the signal to
        // use scalarBoundaries.
        if (U_FAILURE(status)) {
            if (iterator_ != nullptr) ubrk_close(iterator_);
            iterator_ = nullptr;
        }
    }
    ~CharacterIterator() {
        if (iterator_ != nullptr) ubrk_close(iterator_);
    }
    // The object owns the ICU handle, so a copy would close it twice.
    CharacterIterator(const CharacterIterator&) = delete;
    CharacterIterator& operator=(const CharacterIterator&) = delete;

    UBreakIterator* get() noexcept { return iterator_; }

private:
    UBreakIterator* iterator_ = nullptr;
};

// The iterator is shared by the whole thread and holds one text at a time. A caller must finish
// with it before anything else on the thread asks for boundaries.
UBreakIterator* threadCharacterIterator() {
    thread_local CharacterIterator iterator;
    return iterator.get();
}

// Scalar boundaries: the fallback when ICU has no break data. Invalid bytes count as one
// scalar each.
std::vector<std::size_t> scalarBoundaries(std::string_view text) {
    // Starts with 0 and adds the end of each scalar, the same shape characterBoundaries returns.
    // For an "e" followed by U+0301 (3 bytes) this gives {0, 1, 3}, where the character iterator
    // gives {0, 3}.
    std::vector<std::size_t> out{0};
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        (void)c;
        out.push_back(static_cast<std::size_t>(i));
    }
    return out;
}

// Byte offsets of every character boundary, 0 and the text's size included.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    if (text.empty()) return {0};
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return scalarBoundaries(text);
    UBreakIterator* iterator = threadCharacterIterator();
    if (iterator == nullptr) return scalarBoundaries(text);

    UErrorCode status = U_ZERO_ERROR;
    // utext_openUTF8 inspects the UText it is given, so it must start from the initializer and not
    // from stack garbage.
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // ICU calls do nothing once the status holds an error, so the single check below covers both
    // the open and this call.
    ubrk_setUText(iterator, &utext, &status);
    if (U_FAILURE(status)) {
        utext_close(&utext);
        return scalarBoundaries(text);
    }
    std::vector<std::size_t> out{0};
    // Positions from a UTF-8 UText are byte offsets, so they can index the string_view directly.
    // The boundary at 0 is already in the list, and ubrk_next starts with the one after it.
    for (std::int32_t p = ubrk_next(iterator); p != UBRK_DONE; p = ubrk_next(iterator)) {
        out.push_back(static_cast<std::size_t>(p));
    }
    // Leave the iterator on text that outlives this call.
    static const UChar kEmpty[1] = {0};
    UErrorCode resetStatus = U_ZERO_ERROR;
    ubrk_setText(iterator, kEmpty, 0, &resetStatus);
    utext_close(&utext);
    // Callers take the last entry as the end of the text, so it is added if the iterator stopped
    // short.
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

// The line breaks are listed by hand because U+0085, U+2028 and U+2029 are not in the space
// separator category. That category does bring in U+00A0, while the zero-width space U+200B stays
// untrimmed.
bool isTrimmedScalar(UChar32 c) noexcept {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return c >= 0 && u_charType(c) == U_SPACE_SEPARATOR;
}

// Calls visit(scalar) for each scalar of valid UTF-8 text (invalid sequences give negative
// values); stops early when visit returns false.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (!visit(c)) return;
    }
}

// Holds lower-cased names, so a lookup must lower-case its key with the same function. Names that
// differ only in case collapse into one entry.
std::unordered_set<std::string> lowercasedSet(const std::vector<std::string>& names) {
    std::unordered_set<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) out.insert(lowercased(name));
    return out;
}

// Decomposes first so that an accent becomes a scalar of its own, then drops the non-spacing marks
// and folds case: "É" becomes "E" plus U+0301, then "E", then "e". Invalid UTF-8 turns into U+FFFD
// during the conversion to UTF-16.
icu::UnicodeString withoutCaseAndDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    // Without a normalizer the text goes on undecomposed: case is still ignored, but precomposed
    // letters keep their accents.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString stripped;
    for (std::int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // A scalar above U+FFFF takes two UTF-16 units, so the step is 1 or 2.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    return stripped;
}

}  // namespace

// The scan stops at the first negative scalar. Empty text has nothing to visit and so stays valid.
bool isValidUtf8(std::string_view bytes) noexcept {
    bool valid = true;
    forEachScalar(bytes, [&](UChar32 c) {
        if (c < 0) valid = false;
        return valid;
    });
    return valid;
}

// Walks forward and remembers where the last whole scalar ended. For "aé" and n = 2 the cut holds
// "a" and the first byte of "é"; decoding that byte fails, lastGood is 1 and the result is "a". An
// invalid byte in the middle also ends the result there, even if good text follows.
std::string utf8Truncated(std::string_view text, std::size_t n) {
    std::string_view cut = text.substr(0, std::min(n, text.size()));
    // The longest valid prefix: what is left once bytes are removed from the end until the
    // rest decodes.
    const auto* s = reinterpret_cast<const std::uint8_t*>(cut.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(cut.size(), INT32_MAX));
    std::int32_t i = 0;
    std::int32_t lastGood = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) break;
        lastGood = i;
    }
    return std::string(cut.substr(0, static_cast<std::size_t>(lastGood)));
}

std::string utf8Prefix(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, std::min(n, text.size())));
}

std::string characterPrefix(std::string_view text, std::size_t n) {
    auto bounds = characterBoundaries(text);
    // The list has one entry more than there are characters. For "abc" it is {0, 1, 2, 3}: n = 3
    // returns the whole text, and n = 2 cuts at bounds[2] = 2 and gives "ab".
    if (n + 1 >= bounds.size()) return std::string(text);
    return std::string(text.substr(0, bounds[n]));
}

std::string dropCharacters(std::string_view text, std::size_t n) {
    auto bounds = characterBoundaries(text);
    // Same bounds as characterPrefix, taken from the other side: "abc" with n = 2 leaves "c", and
    // n = 3 leaves nothing.
    if (n + 1 >= bounds.size()) return {};
    return std::string(text.substr(bounds[n]));
}

// The list holds at least the 0, so the subtraction cannot wrap; empty text gives 0.
std::size_t characterCount(std::string_view text) { return characterBoundaries(text).size() - 1; }

// One forward pass finds both ends: first is where the first kept scalar starts, end is just past
// the latest kept one. White space inside the text survives because a later kept scalar moves end
// beyond it: " a b " gives first = 1, end = 4 and so "a b". Invalid bytes count as kept.
std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t i = 0;
    std::int32_t first = -1;
    std::int32_t end = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && isTrimmedScalar(c)) continue;
        if (first < 0) first = start;
        end = i;
    }
    if (first < 0) return {};
    return std::string(text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    // The root locale keeps the result the same on every machine; a Turkish locale would
    // lower-case "I" to a dotless i and break name matching.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    return withoutCaseAndDiacritics(a) == withoutCaseAndDiacritics(b);
}

// The limit itself is excluded, so a result of several characters has at most 63 bytes. Forty "é"
// of 2 bytes each make 80 bytes; the search goes down to k = 31, where bounds[31] = 62 is the
// first offset under 64.
std::string clampedServiceName(std::string_view name) {
    if (name.size() < kServiceNameByteLimit) return std::string(name);
    auto bounds = characterBoundaries(name);
    const std::size_t characters = bounds.size() - 1;
    if (characters <= 1) return std::string(name);
    // Keep the most characters (at least one) whose bytes stay under the limit.
    std::size_t keep = 1;
    for (std::size_t k = characters - 1; k >= 1; --k) {
        if (bounds[k] < kServiceNameByteLimit) {
            keep = k;
            break;
        }
    }
    return std::string(name.substr(0, bounds[keep]));
}

std::string uniqueServiceName(std::string_view desired, const std::vector<std::string>& takenNames,
                              const Uuid& sessionID) {
    const auto taken = lowercasedSet(takenNames);
    const std::string desiredText(desired);
    if (!taken.contains(lowercased(desiredText))) return clampedServiceName(desiredText);
    // Counting starts at 2 because the plain name stands for the first. With "Booth" and "booth
    // (2)" taken, the result is "Booth (3)".
    for (int n = 2; n <= 32; ++n) {
        std::string candidate = clampedServiceName(desiredText + " (" + std::to_string(n) + ")");
        if (!taken.contains(lowercased(candidate))) return candidate;
    }
    const std::string sessionText = sessionID.upperText();
    // The first 8 characters are the hex group before the first hyphen of the id's text.
    std::string candidate = clampedServiceName(desiredText + " " + sessionText.substr(0, 8));
    if (!taken.contains(lowercased(candidate))) return candidate;
    return clampedServiceName(desiredText + " " + sessionText);
}

bool looksRenamedWithSuffix(std::string_view advertised, std::string_view desired) {
    const std::string a = trimmedWhitespaceAndNewlines(advertised);
    const std::string d = trimmedWhitespaceAndNewlines(desired);
    if (a.empty()) return false;
    // A difference in case or accents alone does not count as a rename, and neither does a desired
    // name that itself ends in " (2)" and is advertised as it is.
    if (equalIgnoringCaseAndDiacritics(a, d)) return false;

    // " (" digits ")" at the very end; digits are any decimal digits (Nd).
    const auto* s = reinterpret_cast<const std::uint8_t*>(a.data());
    auto i = static_cast<std::int32_t>(std::min<std::size_t>(a.size(), INT32_MAX));
    // The shortest suffix, " (2)", takes 4 bytes.
    if (i < 4 || s[i - 1] != ')') return false;
    --i;
    int digits = 0;
    while (i > 0) {
        // U8_PREV moves i before the scalar is known, so the position is restored when it is no
        // digit. For "Booth (2)", i goes from 8 to 7 over the "2", then back to 7 after trying
        // "(", which leaves "(" at s[6] and the blank at s[5].
        std::int32_t before = i;
        UChar32 c;
        U8_PREV(s, 0, i, c);
        if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
            ++digits;
            continue;
        }
        i = before;
        break;
    }
    if (digits == 0 || i < 2) return false;
    return s[i - 1] == '(' && s[i - 2] == ' ';
}

bool isEmojiCharacter(std::string_view text) {
    if (text.empty()) return false;
    auto bounds = characterBoundaries(text);
    std::string_view first = text.substr(0, bounds[1]);

    // Properties are gathered over the whole first character and judged after the scan, since
    // several rules need two scalars that may come in either order.
    bool heart = false;
    bool presentation = false;
    bool modifier = false;
    bool joinControl = false;
    bool variationSelector16 = false;
    bool emojiScalar = false;
    int regionalIndicators = 0;
    bool invalid = false;
    forEachScalar(first, [&](UChar32 c) {
        if (c < 0) {
            invalid = true;
            return false;
        }
        // U+2764 has text presentation by default, so without this rule a heart sent without
        // U+FE0F would be refused.
        if (c == 0x2665 || c == 0x2764) heart = true;
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) presentation = true;
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) || u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER_BASE)) {
            modifier = true;
        }
        if (u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) joinControl = true;
        if (c == 0xFE0F) variationSelector16 = true;
        // Not enough alone, because the digits, "#" and "*" carry the Emoji property too. A plain
        // "1" is refused, while the keycap "1" + U+FE0F + U+20E3 passes through the variation
        // selector rule.
        if (u_hasBinaryProperty(c, UCHAR_EMOJI)) emojiScalar = true;
        if (c >= 0x1F1E6 && c <= 0x1F1FF) ++regionalIndicators;
        return true;
    });
    if (invalid) return false;
    if (heart) return true;
    if (presentation) return true;
    if (modifier) return true;
    if (joinControl && emojiScalar) return true;
    if (variationSelector16 && emojiScalar) return true;
    return regionalIndicators >= 2;
}

std::optional<std::string> sanitizedEmoji(std::string_view text) {
    std::string trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    bool acceptable = true;
    forEachScalar(trimmed, [&](UChar32 c) {
        if (c < 0 || c == 0xFFFC || c == 0xFFFD) acceptable = false;
        return acceptable;
    });
    if (!acceptable) return std::nullopt;
    // Long joined emoji still fit: a family of four people is 4 × 4 bytes plus three joiners of 3
    // bytes, 25 in all.
    if (trimmed.size() > kEmojiByteLimit) return std::nullopt;
    // isEmojiCharacter looks at the first character and ignores the rest, so without this count a
    // heart followed by letters would pass.
    if (characterCount(trimmed) != 1) return std::nullopt;
    if (!isEmojiCharacter(trimmed)) return std::nullopt;
    return trimmed;
}

}  // namespace velvane::protocol
