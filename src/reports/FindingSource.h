#pragma once

#include "engine/ReviewRecords.h"

namespace pylo::reports {

// A panel of the result window hands the reports the finding it shows as a
// record; the reports read nothing else of it.
class InteractionFindingSource
{
public:
    virtual ~InteractionFindingSource() = default;
    virtual engine::InteractionPanel interactionFinding() const = 0;
};

class ReactionFindingSource
{
public:
    virtual ~ReactionFindingSource() = default;
    virtual engine::ReactionPanel reactionFinding() const = 0;
};

class DuplicateFindingSource
{
public:
    virtual ~DuplicateFindingSource() = default;
    virtual engine::DuplicatePanel duplicateFinding() const = 0;
};

} // namespace pylo::reports
