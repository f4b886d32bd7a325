#pragma once

#include <string_view>

// A saved value's text read as a number, exactly as the framework's String::getDoubleValue
// reads it (so that every state it wrote, or a person typed, keeps its meaning), but by
// code of our own that is bounded and independent of the C library's locale:
//
//  - ASCII white space is skipped, then one sign;
//  - "nan" and "inf" in any case give not-a-number and infinity (whatever follows);
//  - then digits with at most one point, of which the first 18 significant digits count
//    (leading zeros before the point are not significant, zeros after it are); digits
//    past those before the point scale the number, past it they are dropped;
//  - then an optional exponent: "e" or "E", a sign, digits; without digits it is 0;
//    one that cannot be met by a double gives zero or infinity;
//  - whatever follows is ignored, and text with no digit reads as 0.
//
// The digits kept are converted with std::from_chars, correctly rounded. Unlike the
// framework's, an exponent of any length means what it says (the framework's int
// overflows on a long one).
namespace numbertext
{
double readNumber (std::string_view text) noexcept;
} // namespace numbertext
