/*
 * Copies a text in one pass, keeping UTF-8 sequences whole and escaping what would break or blur a
 * line.
 */
#include "data/PrintableText.h"

#include "data/Utf8Sequence.h"

namespace pylo::data {

namespace {

void appendHex(std::string& out, unsigned char byte)
{
    // Byte 0x1B becomes \x1B: the high four bits give 1, the low four give B.
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

} // namespace

std::string printableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            if (const std::size_t length = utf8SequenceLength(text, i)) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                // One byte is escaped and the scan resumes at the next, so a valid sequence after
                // a broken one survives.
                appendHex(out, byte);
                ++i;
            }
            continue;
        }
        switch (byte) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            // Doubled, so that a backslash and n in the text differ from an escaped line break.
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                appendHex(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++i;
    }
    return out;
}

} // namespace pylo::data
