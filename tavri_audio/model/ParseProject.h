#pragma once

#include "tavri_audio/model/Project.h"
#include "tavri_common/serializing/Serializing.h"

namespace TR::Audio
{
/** Reads the page's project JSON into a whole Project: a description only,
    nothing is fetched (the "sources" it may list are the export's business,
    see gatherSources). Wrong JSON types throw the json library's
    type_error (302/305); a missing required key throws its out_of_range
    (403); a negative length throws std::length_error (any other length
    is the disk's business); an unusable sample rate, or a number no int can
    hold, throws std::out_of_range. Nothing partial is returned. */
Project parseProject (const json& document);
} // namespace TR::Audio
