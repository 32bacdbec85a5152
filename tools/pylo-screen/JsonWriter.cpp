/*
 * Builds the text by appending, so the separators are decided before each element from two pieces
 * of state: m_hasItems, a stack with one flag per open bracket, and m_afterKey. Keys, values and
 * opening brackets go through beforeValue() first. For {"a":1,"b":2} the first key sets the flag,
 * the value after it clears m_afterKey, and the second key finds the flag set and puts the comma.
 */
#include "JsonWriter.h"

#include "data/Utf8Sequence.h"

#include <charconv>

namespace pylo::screen {

void JsonWriter::newline()
{
    m_out += '\n';
    m_out.append(2 * m_hasItems.size(), ' ');
}

void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasItems.empty()) {
        if (m_hasItems.back()) {
            m_out += ',';
        }
        m_hasItems.back() = true;
        if (m_indented) {
            newline();
        }
    }
}

void JsonWriter::open(char bracket)
{
    beforeValue();
    m_out += bracket;
    m_hasItems.push_back(false);
}

// Pops before the line break, so the bracket lines up with the line that opened it. An empty
// object stays {} even when indented.
void JsonWriter::close(char bracket)
{
    const bool hadItems = m_hasItems.back();
    m_hasItems.pop_back();
    if (m_indented && hadItems) {
        newline();
    }
    m_out += bracket;
}

void JsonWriter::key(std::string_view name)
{
    beforeValue();
    writeString(name);
    m_out += m_indented ? ": " : ":";
    m_afterKey = true;
}

void JsonWriter::value(std::string_view text)
{
    beforeValue();
    writeString(text);
}

void JsonWriter::value(std::int64_t number)
{
    beforeValue();
    m_out += std::to_string(number);
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    m_out += flag ? "true" : "false";
}

void JsonWriter::realValue(double number)
{
    beforeValue();
    // The shortest text that reads back as the same number, with ".0" on a
    // whole number, as nlohmann writes a double.
    char buffer[32];
    // The longest shortest form of a double has 24 characters, so 32 are enough. The number 5
    // gives "5" and becomes "5.0"; 1e30 gives "1e+30" and stays.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    m_out += text;
    if (text.find_first_of(".e") == std::string_view::npos) {
        m_out += ".0";
    }
}

void JsonWriter::null()
{
    beforeValue();
    m_out += "null";
}

void JsonWriter::writeString(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    m_out += '"';
    std::size_t i = 0;
    std::size_t run = 0; // start of the bytes that go out as they are
    const auto flush = [&] {
        m_out.append(text.substr(run, i - run));
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = data::utf8SequenceLength(text, i);
            if (length != 0) {
                i += length;
                continue;
            }
            flush();
            m_out += "\xEF\xBF\xBD";
            // Just one byte is replaced, and the scan goes on at the next, which may begin a valid
            // sequence.
            run = ++i;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        flush();
        switch (c) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default:
            m_out += "\\u00";
            m_out += kHex[c >> 4];
            m_out += kHex[c & 0xF];
        }
        run = ++i;
    }
    flush();
    m_out += '"';
}

} // namespace pylo::screen
