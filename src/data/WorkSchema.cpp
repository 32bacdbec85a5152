/*
 * Describes the work tables as constant data: field arrays, table records that point at them, and
 * a list of those records. The accessors and workTables hand out the same objects, which exist for
 * the whole run, so callers may keep the references.
 */
#include "data/WorkSchema.h"

#include <array>

namespace pylo::data {

namespace {

using enum WorkFieldType;

// Each entry gives name, type, size and the required flag. Here drugname must have a value;
// createStatement turns the flag into NOT NULL.
constexpr std::array kTmpParFields {
    WorkField { "drugcode1", Integer }, WorkField { "drugname", String, 50, true }, WorkField { "sParID", String, 6 },
    WorkField { "spar", String, 64 },   WorkField { "sotherpar", String, 64 },
};

// Unlike in tmp_par, drugname may be NULL here.
constexpr std::array kTmpInteFields {
    WorkField { "drugcode1", Integer },
    WorkField { "drugname", String, 50 },
    WorkField { "iroute", Integer },
    WorkField { "sroute", String, 64 },
};

// tmp_ddprt, tmp_dfprt and tmp_dupprt share one layout.
constexpr std::array kFindingPrintFields {
    WorkField { "sdrug", String, 64 }, WorkField { "srate", String, 10 }, WorkField { "sgrade", String, 10 },
    WorkField { "sdoc", String, 64 },  WorkField { "scontent", Memo, 1 },
};

constexpr std::array kTmpParPrtFields {
    WorkField { "sdrug", String, 64 },
    WorkField { "spardrug", String, 64 },
    WorkField { "ssymptom", String, 64 },
};

// The fields member is a span over the array and copies nothing, so the array has to outlive the
// table record.
const WorkTable kTmpPar { "tmp_par", kTmpParFields };
const WorkTable kTmpInte { "tmp_inte", kTmpInteFields };
const WorkTable kTmpDDPrt { "tmp_ddprt", kFindingPrintFields };
const WorkTable kTmpDFPrt { "tmp_dfprt", kFindingPrintFields };
const WorkTable kTmpParPrt { "tmp_parprt", kTmpParPrtFields };
const WorkTable kTmpDupPrt { "tmp_dupprt", kFindingPrintFields };

// A new table must be added here too, or code that walks workTables() will not see it.
const std::array<const WorkTable*, 6> kWorkTables { &kTmpPar,   &kTmpInte,   &kTmpDDPrt,
                                                    &kTmpDFPrt, &kTmpParPrt, &kTmpDupPrt };

} // namespace

const WorkTable& tmpParTable()
{
    return kTmpPar;
}

const WorkTable& tmpInteTable()
{
    return kTmpInte;
}

const WorkTable& tmpDDPrtTable()
{
    return kTmpDDPrt;
}

const WorkTable& tmpDFPrtTable()
{
    return kTmpDFPrt;
}

const WorkTable& tmpParPrtTable()
{
    return kTmpParPrt;
}

const WorkTable& tmpDupPrtTable()
{
    return kTmpDupPrt;
}

std::span<const WorkTable* const> workTables()
{
    return kWorkTables;
}

} // namespace pylo::data
