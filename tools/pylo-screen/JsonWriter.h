#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::screen {

// Writes JSON text straight into a string, compact or indented by two blanks.
// Strings are written as UTF-8; a byte sequence that is not UTF-8 becomes
// U+FFFD, so the output is always valid JSON. Callers keep keys and values
// paired and objects and arrays balanced.
class JsonWriter
{
public:
    explicit JsonWriter(bool indented)
        : m_indented(indented)
    {
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(std::string_view name);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::int64_t number);
    void value(bool flag);
    // A finite number in its shortest decimal form (named apart from value()
    // so that an integer never picks it by accident).
    void realValue(double number);
    void null();

    const std::string& text() const { return m_out; }

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();
    void newline();
    void writeString(std::string_view text);

    bool m_indented;
    std::string m_out;
    std::vector<bool> m_hasItems; // per open object or array
    bool m_afterKey = false;
};

} // namespace pylo::screen
