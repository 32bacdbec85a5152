#pragma once

#include "engine/ReviewRecords.h"

#include <string>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

// The detail report of a duplicate-therapy panel.
struct DuplicateDetail
{
    std::string drug1;
    std::string drug2; // empty in a single review
    std::string kind; // "相同成分" or "同组药物"
    std::string shared;
    std::string sRate;
    std::string sGrade;
    std::string sDoc;
    std::string why; // 说明
    std::string management; // 处理
    std::string references; // 文献
    std::string allContent; // the three texts under their headings, lines ending in "\r"
    std::string caption; // the window's
};

// Same-ingredient findings carry texts of their own; a group's texts are read
// from duplicategroup_text (types "WHY", "MAN", "REF"), empty where missing.
// The caption names the kind of review the panel comes from.
DuplicateDetail buildDuplicateDetail(data::ReferenceDatabase& db, const DuplicatePanel& panel,
                                     CheckKind kind = CheckKind::Group);

} // namespace pylo::engine
