#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// How saved states were read before expat: a check of the text in front of the
// framework's XML parser (juce::XmlDocument, JUCE 7.0.5), which trusts its input, then
// that parser and the framework's number parsing. Kept for the tests alone, to show that
// what this route read legitimately the new one reads to the same values. The table below
// is what the check decided for each construct the framework's parser handles specially.
//
//  construct                       the parser                                    decided
//  ------------------------------  --------------------------------------------  -------------------------------
//  XML declaration, instructions   skipped as white space                        read
//    before the element
//  instruction inside the element  skipped as white space; followed by text, it  read when a tag follows it (past
//                                  rolls back to it and loops forever            white space, comments, further
//                                                                                instructions), else refused
//  DOCTYPE and internal subset     kept, and expanded on the first entity it     refused: our state never holds
//                                  does not know: recursively and without        one
//                                  limit, with parameter entities and SYSTEM
//                                  files, by string search in a token list
//  other "<!" declarations         an element without a name: parse error        refused
//  comment                         skipped by a search for "-->"; also between   read between nodes; refused
//                                  a tag's attributes                            inside a tag and unclosed
//  element                         one recursion (two stack frames) per level,   read up to maxDepth levels
//                                  destroyed recursively too
//  element and attribute names     each interned in a global string pool kept    read up to maxNodes nodes in
//                                  sorted: one insertion, linear in the pool,    all, ASCII only (the parser
//                                  per new name                                  judges other letters by the C
//                                                                                library's locale)
//  white space inside a tag        also a gap after "<", comments and            read between attributes and
//                                  instructions                                  before "/>" and ">" only
//  end tag                         skipped to the next ">", name not compared    read when it names the element
//                                                                                it closes
//  attribute                       name, "=", a value in either quote            read; without quotes refused
//  attribute value                 built by appending each run of text and each  read with at most
//                                  reference; each append rescans and copies     maxValueReferences references;
//                                  the whole value so far                        "<" in it refused
//  the five predefined entities    expanded, names compared ignoring case        read, in lower case
//  other named references          looked up in the DOCTYPE, else the name kept  refused
//                                  as text
//  character references            decoded; up to 8 hex or 12 decimal digits,    read when they name a character
//                                  zero and surrogates included                  XML allows, within those digits
//  malformed reference             reads past the end of the text                refused
//  CDATA section                   one text node                                 read inside the element, and
//                                                                                counted with the nodes
//  text                            one node per run, entities expanded           read inside the element;
//                                                                                refused before it
//  what follows the element        never read                                    not looked at
//  our eleven values as numbers     an exponent's digits summed in an int with    exponents of more than 6
//    (the framework's parsing)     no bound: a long one overflows it             significant digits cut to
//                                  (undefined behaviour)                         999999 first, which means the
//                                                                                same (infinite, or zero)
//  a zero byte                     the end of the text                           the end of the text (the caller
//                                                                                cuts the text there)
//  malformed UTF-8                 the decoder reads past the end                refused by the caller
namespace oldstateroute
{
// Elements nested deeper than this are refused: each level costs the parser two stack
// frames (and the element's destructor one), and our state has one level.
constexpr int maxDepth = 64;

// Elements, attributes and CDATA sections in all, counted as they occur (our state has
// 12): each costs the parser an allocation, and each name a search of its string pool.
constexpr int maxNodes = 1024;

// References in one attribute value: each one makes the parser rescan the value twice.
constexpr int maxValueReferences = 16;

// Why the parser must not read the text, in a few words ("a document type declaration"),
// or nullptr when it may. The text is what the parser will see: up to the first zero
// byte, valid UTF-8.
const char* findDamage (std::string_view text) noexcept;

inline bool isReadableXml (std::string_view text) noexcept
{
    return findDamage (text) == nullptr;
}

// A value's text as the framework's number parsing may read it: every exponent of more
// than 6 significant digits (which can only mean an infinite value or zero) cut to 999999,
// so that its digits cannot overflow the parser's int. Anything else is left as it is.
std::string withBoundedExponents (std::string_view text);

// The former route whole, on a host's data: the container, the check, the framework's
// parser, the tag, and each of the eleven attributes read as a number (exponents bounded
// first). Nothing when it refused the data.
std::optional<std::array<std::optional<double>, 11>> read (const void* data, int sizeInBytes);
} // namespace oldstateroute
