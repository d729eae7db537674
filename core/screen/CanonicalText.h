#pragma once
// Text equality as a reader sees it: "é" typed as one code point or as "e" plus a combining
// acute accent is the same text. The renderer compares whole screen models 30 times a second,
// so the common cases (equal bytes, plain ASCII) must not allocate.

#include <string_view>

namespace korvel {

/// True when `a` and `b` are canonically equivalent Unicode texts. A text that is not valid
/// UTF-8, or holds a NUL byte, is compared byte for byte. Normalises (and allocates) only when
/// the bytes differ and one of the texts holds a non-ASCII byte.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace korvel
