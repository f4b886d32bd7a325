#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a saved state: bytes a host, a preset file or a user hands us, so anything at all.
// The XML is parsed by expat, which is built for hostile input (strict UTF-8, no recursion
// on nesting, no entity expansion without a document type). Our handlers bound what it
// may build: no document type declaration at all, a limited depth and number of nodes,
// and short names. Nothing is kept but the text of the few attributes asked for, and
// reading stops where the document element closes.
//
// The framework's own XML parser never sees these bytes: it trusts its input.
namespace stateparser
{
// A state is about 200 bytes; anything past a megabyte is not one of ours.
constexpr size_t maxStateBytes = 1u << 20;

// Elements nested deeper than this are refused (ours has one level).
constexpr int maxDepth = 64;

// Elements and attributes in all (ours has 12).
constexpr int maxNodes = 1024;

// The longest element or attribute name.
constexpr size_t maxNameBytes = 256;

// The longest text of a value that is asked for. Every value we write is 18 characters
// or fewer; a longer one is damaged, and a long mantissa or exponent could only make
// its meaning depend on how far a reader looks.
constexpr size_t maxValueBytes = 64;

struct Reading
{
    // Why the state is not read, in a few words ("a document type declaration"), or
    // nullptr when it is.
    const char* refusal = nullptr;

    // For each name asked for, the document element's attribute of exactly that name
    // (references expanded), or nothing when the element has none.
    std::vector<std::optional<std::string>> values;

    explicit operator bool() const noexcept { return refusal == nullptr; }
};

// An XML document whose element must be `tag` (compared ignoring ASCII case). What
// follows the document element is never read.
Reading readDocument (std::string_view text, std::string_view tag, const std::vector<std::string_view>& names);

// The framework's binary container: "VC2!", the text's length (32 bits, little-endian),
// the UTF-8 text, a zero byte. Only the text is read, up to its length or its first zero
// byte, whichever comes first; nothing past it.
Reading readContainer (const void* data, size_t size, std::string_view tag, const std::vector<std::string_view>& names);

constexpr std::uint32_t containerMagic = 0x21324356;   // "VC2!", little-endian
constexpr size_t containerHeaderBytes = 8;              // the magic and the text's length

// Whether `data` starts with the container's magic.
bool isContainer (const void* data, size_t size) noexcept;
} // namespace stateparser
