#include "key_search.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rules {

namespace {

bool restEquals(const char16_t* at, const char16_t* text, qsizetype n) {
    return std::memcmp(at, text, size_t(n) * sizeof(char16_t)) == 0;
}

// A character outside the basic plane lower-cased, as a surrogate pair.
inline char16_t* putLowerPair(char16_t* d, char32_t c) {
    const char32_t lower = QChar::toLower(c);
    *d++ = QChar::highSurrogate(lower);
    *d++ = QChar::lowSurrogate(lower);
    return d;
}

// One character of the basic plane lower-cased; false for a surrogate and for U+0130 (it
// lower-cases to two characters), which need the whole text's lower-casing.
inline bool lowerOne(char16_t c, char16_t& out) {
    if (c < 0x80)
        out = c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    else if (c >= 0x410 && c < 0x430)
        out = char16_t(c + 0x20); // А..Я
    else if (c >= 0x400 && c < 0x410)
        out = char16_t(c + 0x50); // Ѐ..Џ, Ё among them
    else if (QChar::isSurrogate(c) || c == 0x130)
        return false;
    else if (c < 0x430 || c >= 0x460)
        out = char16_t(QChar::toLower(char32_t(c)));
    else
        out = c;
    return true;
}

} // namespace

bool KeySearch::foundIn(QStringView key) const {
    const qsizetype n = m_text.size();
    if (n == 0)
        return true;
    const qsizetype size = key.size();
    if (n > size)
        return false;
    const char16_t* s = key.utf16();
    const char16_t* t = reinterpret_cast<const char16_t*>(m_text.utf16());
    const qsizetype last = size - n; // the last place the text can start at
    if (n == 1)
        return std::char_traits<char16_t>::find(s, size_t(size), t[0]) != nullptr;
    qsizetype i = 0;
    const char16_t lastChar = t[n - 1];
#if defined(__SSE2__)
    // Places i..i+7 at once: the text's first character at each and its last one n-1 after
    // it (two characters apart in the text agree by chance far less often than two
    // neighbours). A place is valid while i+7 <= last, and its last character is then
    // inside the key.
    const __m128i first = _mm_set1_epi16(short(t[0]));
    const __m128i end = _mm_set1_epi16(short(lastChar));
    for (; i + 7 <= last; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + n - 1));
        auto mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, end))));
        while (mask != 0) {
            const qsizetype at = i + std::countr_zero(mask) / 2; // two mask bits per character
            if (restEquals(s + at + 1, t + 1, n - 2))
                return true;
            mask &= mask - 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (s[i] == t[0] && s[i + n - 1] == lastChar && restEquals(s + i + 1, t + 1, n - 2))
            return true;
    }
    return false;
}

QString lowerCased(QString text) {
    const qsizetype size = text.size();
    if (size == 0)
        return text;
    char16_t* d = reinterpret_cast<char16_t*>(text.data()); // the caller's own copy: no detach
    bool changed = false;
    const auto put = [&](qsizetype i, char16_t c) {
        changed = changed || c != d[i];
        d[i] = c;
    };
    for (qsizetype i = 0; i < size; ++i) {
        char16_t lower;
        if (!lowerOne(d[i], lower)) {
            // Surrogates and the one letter that lower-cases to two characters: Qt's way for
            // the rest of the text. Qt writes a lone surrogate as U+FFFD once it has changed a
            // character before it: a leading capital puts it in that state.
            const QString rest =
                changed ? (QLatin1Char('A') + text.mid(i)).toLower().mid(1) : text.mid(i).toLower();
            text.replace(i, size - i, rest);
            return text;
        }
        put(i, lower);
    }
    return text;
}

bool appendLowerCased(QVarLengthArray<QChar, 512>& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const uchar*>(utf8.data());
    const uchar* const end = p + utf8.size();
    const qsizetype at = out.size();
    out.resize(at + qsizetype(utf8.size())); // UTF-16 is never longer than its UTF-8
    auto* d = reinterpret_cast<char16_t*>(out.data() + at);
    const auto continuation = [](uchar b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            *d++ = b >= 'A' && b <= 'Z' ? char16_t(b + 0x20) : char16_t(b);
            ++p;
            continue;
        }
        char32_t c;
        if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && continuation(p[1])) {
            c = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (b >= 0xE0 && b < 0xF0 && end - p >= 3 && continuation(p[1]) && continuation(p[2])) {
            c = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
            // Over-long forms, surrogates, the byte order mark and non-characters are left to
            // the decoder's own rules.
            if (c < 0x800 || (c >= 0xD800 && c < 0xE000) || c == 0xFEFF || (c >= 0xFDD0 && c < 0xFDF0) ||
                c >= 0xFFFE)
                return false;
        } else if (b >= 0xF0 && b < 0xF5 && end - p >= 4 && continuation(p[1]) && continuation(p[2]) &&
                   continuation(p[3])) {
            c = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                (p[3] & 0x3F);
            p += 4;
            if (c < 0x10000 || c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE)
                return false;
            d = putLowerPair(d, c); // four bytes make two characters
            continue;
        } else {
            return false; // malformed
        }
        if (!lowerOne(char16_t(c), *d))
            return false;
        ++d;
    }
    out.resize(reinterpret_cast<QChar*>(d) - out.data());
    return true;
}

bool appendLowerCased(QVarLengthArray<QChar, 512>& out, QStringView text) {
    const qsizetype at = out.size();
    out.resize(at + text.size());
    auto* d = reinterpret_cast<char16_t*>(out.data() + at);
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    for (; s < end; ++s) {
        if (QChar::isHighSurrogate(*s) && s + 1 < end && QChar::isLowSurrogate(s[1])) {
            const char32_t c = QChar::surrogateToUcs4(s[0], s[1]);
            if ((c & 0xFFFE) == 0xFFFE)
                return false;
            d = putLowerPair(d, c);
            ++s;
        } else if (!lowerOne(*s, *d++)) {
            return false; // a lone surrogate, U+0130
        }
    }
    return true;
}

} // namespace rules
