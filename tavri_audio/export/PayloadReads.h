#pragma once

#include "tavri_common/serializing/Serializing.h"

#include <string>

namespace TR::Audio::PayloadReads
{
/** The payload member as UTF-8 text. A payload that is not an object, a
    missing member or one of another JSON type throws std::invalid_argument
    saying so in plain words (the bridge prints it and answers ""). */
std::string readText (const json& payload, const char* key);

/** The payload member, which must be a JSON object; throws like readText. */
const json& readObject (const json& payload, const char* key);

/** An optional member: null when the payload is null or lacks it, otherwise
    it must be an object or an array; throws like readText. */
json readOptionalList (const json& payload, const char* key);
} // namespace TR::Audio::PayloadReads
