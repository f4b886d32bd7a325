#pragma once

#include <string_view>

// Checks on saved-state text before the framework's XML parser reads it. That parser
// steps past the end of its input on a malformed character reference and never returns
// from a processing instruction inside an element followed by text; both are refused
// here, and nothing else that it reads correctly.
namespace statetext
{
// Whether every '&' begins a well-formed reference: "&name;", "&#digits;" or "&#xhex;",
// a numeric one naming a character XML allows.
bool referencesAreWellFormed (std::string_view text) noexcept;

// Whether no processing instruction inside the document element is followed, past any
// white space, comments and further instructions, by anything but a tag. Instructions
// before the document element (a declaration, a stylesheet) are fine.
bool instructionsAreReadable (std::string_view text) noexcept;

// Both of the above. The text is what the parser will see: up to the first zero byte.
inline bool isReadableXml (std::string_view text) noexcept
{
    return referencesAreWellFormed (text) && instructionsAreReadable (text);
}
} // namespace statetext
