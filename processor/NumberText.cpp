#include "NumberText.h"

#include <charconv>
#include <limits>

namespace numbertext
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

bool startsWithWord (std::string_view text, size_t pos, std::string_view word) noexcept
{
    if (text.size() - pos < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower (text[pos + i]) != word[i])
            return false;
    return true;
}

// The significant digits a double can hold, and one more for its rounding.
constexpr int maxSignificantDigits = 18;

// Past these, every exponent means zero or infinity (a double's decimal exponents, with
// one to spare).
constexpr int minExponent = std::numeric_limits<double>::min_exponent10 - 1;
constexpr int maxExponent = std::numeric_limits<double>::max_exponent10 + 1;

// An exponent's magnitude, saturated far beyond either end.
constexpr long long exponentCeiling = 1000000;
} // namespace

double readNumber (std::string_view text) noexcept
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    size_t pos = 0;

    while (pos < text.size() && isSpace (text[pos]))
        ++pos;

    // The digits to convert: sign, up to 18 significant digits, a point, "e", the
    // exponent's sign and at most three digits.
    char buffer[1 + maxSignificantDigits + 1 + 1 + 1 + 3] = {};
    char* out = buffer;

    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
    {
        negative = text[pos] == '-';
        if (negative)
            *out++ = '-';
        ++pos;
    }

    if (startsWithWord (text, pos, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord (text, pos, "inf"))
        return negative ? -inf : inf;

    int significant = 0;
    int extraExponent = 0;
    bool point = false, leadingZeros = false;

    for (; pos < text.size(); ++pos)
    {
        const char c = text[pos];
        if (isDigit (c))
        {
            if (point)
            {
                if (significant >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (significant >= maxSignificantDigits)
                {
                    ++extraExponent;
                    continue;
                }
                if (significant == 0 && c == '0')
                {
                    leadingZeros = true;
                    continue;
                }
            }
            *out++ = c;
            ++significant;
        }
        else if (c == '.' && ! point)
        {
            *out++ = '.';
            point = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && significant == 0)
        return 0.0;

    long long exponent = extraExponent;
    bool hasExponent = extraExponent > 0;

    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        hasExponent = true;
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            negativeExponent = text[pos++] == '-';

        long long digits = 0;
        for (; pos < text.size() && isDigit (text[pos]); ++pos)
            digits = std::min (digits * 10 + (text[pos] - '0'), exponentCeiling);

        exponent += negativeExponent ? -digits : digits;
    }

    if (exponent < minExponent)
        return negative ? -0.0 : 0.0;
    if (exponent > maxExponent)
        return negative ? -inf : inf;

    const bool positiveExponent = exponent > 0;
    if (hasExponent)
    {
        *out++ = 'e';
        if (exponent < 0)
        {
            *out++ = '-';
            exponent = -exponent;
        }
        *out++ = (char) ('0' + exponent / 100);
        *out++ = (char) ('0' + exponent / 10 % 10);
        *out++ = (char) ('0' + exponent % 10);
    }

    // Past a double's range: infinity for a large exponent, zero for a small one (the
    // significant digits alone are always within it).
    double value = 0.0;
    const auto result = std::from_chars (buffer, out, value);
    if (result.ec == std::errc::result_out_of_range)
        return positiveExponent ? (negative ? -inf : inf) : (negative ? -0.0 : 0.0);

    // What the digits spell may still be nothing ("-", "." or "-.e005"): that is 0.
    return result.ec == std::errc() ? value : 0.0;
}
} // namespace numbertext
