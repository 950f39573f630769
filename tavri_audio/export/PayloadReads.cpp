/*
 * Reads typed members out of a JSON payload and turns a missing member or a wrong JSON type into
 * std::invalid_argument, with a message that names the member and the JSON type found. member does
 * the object and presence checks that all three readers share, and wrongType builds the type
 * message.
 */
#include "tavri_audio/export/PayloadReads.h"

#include <stdexcept>

namespace TR::Audio::PayloadReads
{
namespace
{
    std::string quoted (const char* key) { return std::string ("\"") + key + "\""; }

    const json& member (const json& payload, const char* key)
    {
        // A payload that is not an object fails here, before find is used, with the JSON type it
        // has.
        if (! payload.is_object())
            throw std::invalid_argument ("the payload must be an object, not " + std::string (payload.type_name()));

        const auto found = payload.find (key);
        if (found == payload.end())
            throw std::invalid_argument ("the payload has no " + quoted (key));

        return *found;
    }

    [[noreturn]] void wrongType (const char* key, const char* wanted, const json& value)
    {
        throw std::invalid_argument (quoted (key) + " must be " + wanted + ", not " + value.type_name());
    }
} // namespace

std::string readText (const json& payload, const char* key)
{
    const auto& value = member (payload, key);
    if (! value.is_string())
        wrongType (key, "a string", value);
    return value.get<std::string>();
}

const json& readObject (const json& payload, const char* key)
{
    const auto& value = member (payload, key);
    if (! value.is_object())
        wrongType (key, "an object", value);
    return value;
}

json readOptionalList (const json& payload, const char* key)
{
    // A null payload, or an object without the key, gives null without reaching member. Any other
    // payload that is not an object, such as an array, still reaches member and is rejected there.
    if (payload.is_null() || (payload.is_object() && ! payload.contains (key)))
        return nullptr;

    const auto& value = member (payload, key);
    // A member that is present but null passes through as null, like a missing one.
    if (! value.is_null() && ! value.is_object() && ! value.is_array())
        wrongType (key, "an object", value);
    return value;
}
} // namespace TR::Audio::PayloadReads
