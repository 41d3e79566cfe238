/*
 * Validates UTF-8 byte by byte: the lead byte gives the sequence length and its payload bits, each
 * continuation byte must have the form 10xxxxxx and adds six bits, and the decoded code point is
 * then checked.
 */
#include "server/base/utf8_text.h"

namespace rumoserver {

bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07;
        } else {
            // A lone continuation byte or a lead byte of five or more bytes fails here.
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // For example, C3 A9 decodes to 0xE9 and passes, while C0 80 gives 0 in two bytes, an
            // overlong form that the check below rejects.
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points beyond Unicode are no UTF-8.
        if ((length == 2 && point < 0x80) || (length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

}  // namespace rumoserver
