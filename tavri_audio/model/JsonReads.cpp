/*
 * Typed reads of one member of a JSON object; each refuses a missing key, or a value its type
 * can't hold, rather than making up a default.
 */
#include "tavri_audio/model/JsonReads.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace TR::Audio::JsonReads
{
const json& member (const json& object, const char* key)
{
    if (! object.is_object())
        return object[key]; // throws type_error 305 for every non-object

    return object.at (key);
}

int readInt (const json& object, const char* key)
{
    const auto& value = member (object, key);

    if (value.is_number_float())
    {
        const auto truncated = std::trunc (value.get<double>());
        // Below 9.2e18 the cast to 64 bits is defined; a NaN fails the comparison and throws as
        // well.
        if (! (std::abs (truncated) < 9.2e18))
            throw std::out_of_range (std::string ("\"") + key + "\" is too large: " + value.dump());

        // Keeps the low 32 bits: 4294967297.9 truncates to 4294967297, which becomes 1.
        return (int) (std::uint32_t) (std::int64_t) truncated;
    }

    return value.get<int>();
}

float readFloat (const json& object, const char* key)
{
    const auto& value = member (object, key);

    // Integers always fit within a float's range, so only floats are checked.
    if (value.is_number_float() && std::abs (value.get<double>()) > FLT_MAX)
        throw std::out_of_range (std::string ("\"") + key + "\" is too large: " + value.dump());

    return value.get<float>();
}

double readDouble (const json& object, const char* key)
{
    return member (object, key).get<double>();
}

std::string readString (const json& object, const char* key)
{
    return member (object, key).get<std::string>();
}
} // namespace TR::Audio::JsonReads
