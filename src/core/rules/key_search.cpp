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
        const char16_t c = d[i];
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                put(i, char16_t(c + 0x20));
        } else if (c >= 0x410 && c < 0x430) {
            put(i, char16_t(c + 0x20)); // А..Я
        } else if (c >= 0x400 && c < 0x410) {
            put(i, char16_t(c + 0x50)); // Ѐ..Џ, Ё among them
        } else if (QChar::isSurrogate(c) || c == 0x130) {
            // Surrogates and the one letter that lower-cases to two characters: Qt's way for
            // the rest of the text. Qt writes a lone surrogate as U+FFFD once it has changed a
            // character before it: a leading capital puts it in that state.
            const QString rest =
                changed ? (QLatin1Char('A') + text.mid(i)).toLower().mid(1) : text.mid(i).toLower();
            text.replace(i, size - i, rest);
            return text;
        } else if (c < 0x430 || c >= 0x460) {
            put(i, char16_t(QChar::toLower(char32_t(c))));
        }
    }
    return text;
}

} // namespace rules
