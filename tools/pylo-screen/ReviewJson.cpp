/*
 * Turns a finished review into JSON by walking its fields in a fixed order and passing each to a
 * JsonWriter. The small helpers write a key with its value, the panel writers build one object per
 * panel from them, and writePanels puts these objects into arrays. writeReview opens and closes
 * the outer object, while whoever made the writer has chosen the layout: the batch uses the
 * compact one, and reviewToJson takes either. The review is only read.
 */
#include "ReviewJson.h"

#include "JsonWriter.h"
#include "engine/GradingTexts.h"

namespace pylo::screen {

namespace {

void writeText(JsonWriter& writer, const char* name, const std::string& text)
{
    writer.key(name);
    writer.value(text);
}

// The std::int64_t parameter widens smaller integers; an int passed straight to value() would be
// ambiguous between its integer and bool overloads.
void writeNumber(JsonWriter& writer, const char* name, std::int64_t number)
{
    writer.key(name);
    writer.value(number);
}

// Without a value the key is still written, with null, so a reader of the JSON finds it either
// way.
template<typename T> void writeOptional(JsonWriter& writer, const char* name, const std::optional<T>& value)
{
    writer.key(name);
    if (!value) {
        writer.null();
    } else if constexpr (std::is_same_v<T, std::string>) {
        writer.value(*value);
    } else {
        writer.value(static_cast<std::int64_t>(*value));
    }
}

// The JSON keys repeat the C++ field names and are the output format, so renaming one here breaks
// its readers. Drug-drug and drug-food panels both pass through this function.
void writeInteractionPanel(JsonWriter& writer, const engine::InteractionPanel& panel)
{
    writer.beginObject();
    writeText(writer, "name", panel.name);
    writeText(writer, "sDrugName", panel.sDrugName);
    writeText(writer, "sRate", panel.sRate);
    writeText(writer, "sGrade", panel.sGrade);
    writeText(writer, "sDoc", panel.sDoc);
    writeText(writer, "sContent", panel.sContent);
    writeNumber(writer, "iParam1", panel.iParam1);
    writeNumber(writer, "iParam2", panel.iParam2);
    writeText(writer, "sParam1", panel.sParam1);
    writeText(writer, "sParam2", panel.sParam2);
    writer.endObject();
}

// Takes the kind because the two reviews differ by one key: a single review leaves sParDrugName
// out altogether instead of writing null.
void writeReactionPanel(JsonWriter& writer, const engine::ReactionPanel& panel, engine::CheckKind kind)
{
    writer.beginObject();
    writeText(writer, "name", panel.name);
    writeText(writer, "sNumber", panel.sNumber);
    writeText(writer, "sDrugName", panel.sDrugName);
    // Only the group review's panel class shows the history drug.
    if (kind == engine::CheckKind::Group) {
        writeText(writer, "sParDrugName", panel.sParDrugName);
    }
    writeText(writer, "sSymptom", panel.sSymptom);
    writeNumber(writer, "iParam1", panel.iParam1);
    writeNumber(writer, "iParam2", panel.iParam2);
    writeNumber(writer, "iParam3", panel.iParam3);
    writeText(writer, "sParam1", panel.sParam1);
    writeText(writer, "sParam2", panel.sParam2);
    writeText(writer, "sParam3", panel.sParam3);
    writer.endObject();
}

// Compared with an interaction panel it adds sKind, sShared and sAtcPrefix, and has iPosition1 and
// iPosition2 where that one has iParam1 and iParam2.
void writeDuplicatePanel(JsonWriter& writer, const engine::DuplicatePanel& panel)
{
    writer.beginObject();
    writeText(writer, "name", panel.name);
    writeText(writer, "sDrugName", panel.sDrugName);
    writeText(writer, "sKind", panel.sKind);
    writeText(writer, "sShared", panel.sShared);
    writeText(writer, "sRate", panel.sRate);
    writeText(writer, "sGrade", panel.sGrade);
    writeText(writer, "sDoc", panel.sDoc);
    writeText(writer, "sContent", panel.sContent);
    writeText(writer, "sAtcPrefix", panel.sAtcPrefix);
    writeText(writer, "sParam1", panel.sParam1);
    writeText(writer, "sParam2", panel.sParam2);
    writeNumber(writer, "iPosition1", panel.iPosition1);
    writeNumber(writer, "iPosition2", panel.iPosition2);
    writer.endObject();
}

// Has a single iPosition, where a duplicate panel has two. A text without content is written as an
// empty string, not left out.
void writeDosePanel(JsonWriter& writer, const engine::DosePanel& panel)
{
    writer.beginObject();
    writeText(writer, "name", panel.name);
    writeText(writer, "sDrugName", panel.sDrugName);
    writeText(writer, "sKind", panel.sKind);
    writeText(writer, "sGrade", panel.sGrade);
    writeText(writer, "sDoc", panel.sDoc);
    writeText(writer, "sContent", panel.sContent);
    writeText(writer, "sRuleId", panel.sRuleId);
    writeText(writer, "sWhy", panel.sWhy);
    writeText(writer, "sMan", panel.sMan);
    writeText(writer, "sRef", panel.sRef);
    writeText(writer, "sParam1", panel.sParam1);
    writeNumber(writer, "iPosition", panel.iPosition);
    writer.endObject();
}

// What the dose check could not check, and the clearance it used.
void writeDoseNotes(JsonWriter& writer, const engine::Review& review)
{
    writer.key("dosingNotChecked");
    writer.beginArray();
    // These entries keep their stored order, unlike the panels, which are reversed.
    for (const auto& entry : review.dosingNotChecked) {
        writer.beginObject();
        writeText(writer, "sDrugName", entry.sDrugName);
        writeText(writer, "sKind", entry.sKind);
        writeText(writer, "sReason", entry.sReason);
        writeNumber(writer, "iPosition", entry.iPosition);
        writer.endObject();
    }
    writer.endArray();
    writer.key("crClMlMin");
    if (review.crClMlMin) {
        // Written as a real number so that a whole value keeps its type: 60 comes out as 60.0.
        writer.realValue(*review.crClMlMin);
    } else {
        writer.null();
    }
    writer.key("crClSource");
    // Tests the same optional as above, so crClMlMin and crClSource are either both null or both
    // set.
    if (review.crClMlMin) {
        writer.value(review.crClComputed ? "Cockcroft-Gault" : "given");
    } else {
        writer.null();
    }
}

// Panels are kept in creation order; the window stacks the newest on top.
template<typename Panel, typename Write>
void writePanels(JsonWriter& writer, const char* name, const std::vector<Panel>& creationOrder, Write write)
{
    writer.key(name);
    writer.beginArray();
    // Walks backwards: panels created as A, B, C are written as C, B, A. An empty list gives [].
    for (auto panel = creationOrder.rbegin(); panel != creationOrder.rend(); ++panel) {
        write(*panel);
    }
    writer.endArray();
}

} // namespace

// Adds one complete object, so the writer may stand at the top level or right after a key. The
// order of the calls below is the order of the keys in the output.
void writeReview(JsonWriter& writer, const engine::Review& review, std::optional<std::size_t> lineNumber)
{
    writer.beginObject();
    // The batch passes a number; reviewToJson passes none, and the key is then left out, not null.
    if (lineNumber) {
        writeNumber(writer, "line", static_cast<std::int64_t>(*lineNumber));
    }
    writeText(writer, "review", review.iCheckKind == engine::CheckKind::Group ? "group" : "single");
    writeOptional(writer, "status", review.status);
    writeOptional(writer, "error", review.error);
    writeNumber(writer, "docLevel", review.iDocLevel);
    writeText(writer, "docLevelName", engine::GetDocLevelName(review.iDocLevel));
    writeNumber(writer, "iDDCount", review.iDDCount);
    writeNumber(writer, "iDFCount", review.iDFCount);
    writeNumber(writer, "iParCount", review.iParCount);
    writeNumber(writer, "iDupCount", review.iDupCount);
    writeNumber(writer, "iDoseCount", review.iDoseCount);
    writer.key("printEnabled");
    writer.value(review.printEnabled);
    writer.key("captions");
    writer.beginObject();
    // A caption that was not set becomes null, so the five keys are there for both kinds of
    // review.
    writeOptional(writer, "TabSheet1", review.captions.TabSheet1);
    writeOptional(writer, "TabSheet2", review.captions.TabSheet2);
    writeOptional(writer, "TabSheet3", review.captions.TabSheet3);
    writeOptional(writer, "TabSheet4", review.captions.TabSheet4);
    writeOptional(writer, "TabSheet5", review.captions.TabSheet5);
    writer.endObject();
    const auto interaction = [&](const engine::InteractionPanel& panel) {
        writeInteractionPanel(writer, panel);
    };
    writePanels(writer, "drugDrug", review.drugDrugPanels, interaction);
    writePanels(writer, "drugFood", review.drugFoodPanels, interaction);
    writePanels(writer, "reactions", review.reactionPanels,
                [&](const engine::ReactionPanel& panel) { writeReactionPanel(writer, panel, review.iCheckKind); });
    writePanels(writer, "duplicates", review.duplicatePanels,
                [&](const engine::DuplicatePanel& panel) { writeDuplicatePanel(writer, panel); });
    writePanels(writer, "dosing", review.dosingPanels,
                [&](const engine::DosePanel& panel) { writeDosePanel(writer, panel); });
    writeDoseNotes(writer, review);
    writer.endObject();
}

// Leaves out the line number. The text is copied out because the writer ends with this call.
std::string reviewToJson(const engine::Review& review, bool indented)
{
    JsonWriter writer(indented);
    writeReview(writer, review);
    return writer.text();
}

} // namespace pylo::screen
