#include "JsonWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylo::screen {
namespace {

std::string document(bool indented)
{
    JsonWriter writer(indented);
    writer.beginObject();
    writer.key("text");
    writer.value("引号\" 反斜杠\\ 换行\n 回车\r 制表\t 控制\x01");
    writer.key("broken");
    writer.value("a\xFF"
                 "b\xE5\xA4"
                 "c");
    writer.key("numbers");
    writer.beginArray();
    writer.value(std::int64_t { -1000 });
    writer.value(true);
    writer.null();
    writer.endArray();
    writer.key("empty");
    writer.beginArray();
    writer.endArray();
    writer.key("nested");
    writer.beginObject();
    writer.key("k");
    writer.value("v");
    writer.endObject();
    writer.endObject();
    return writer.text();
}

TEST(JsonWriter, WritesValidJsonWithEscapesAndReplacedBrokenText)
{
    for (bool indented : { false, true }) {
        SCOPED_TRACE(indented ? "indented" : "compact");
        const auto parsed = nlohmann::json::parse(document(indented));
        EXPECT_EQ(parsed["text"], "引号\" 反斜杠\\ 换行\n 回车\r 制表\t 控制\x01");
        EXPECT_EQ(parsed["broken"],
                  "a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD\xEF\xBF\xBD"
                  "c"); // one per stray byte
        EXPECT_EQ(parsed["numbers"], nlohmann::json::parse("[-1000, true, null]"));
        EXPECT_TRUE(parsed["empty"].empty());
        EXPECT_EQ(parsed["nested"]["k"], "v");
    }
    EXPECT_EQ(document(false).find('\n'), std::string::npos);
    EXPECT_NE(document(true).find("\n  \"nested\": {\n    \"k\": \"v\"\n  }\n}"), std::string::npos);
}

} // namespace
} // namespace pylo::screen
