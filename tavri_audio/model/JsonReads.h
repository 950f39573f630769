#pragma once

#include "tavri_common/serializing/Serializing.h"

namespace TR::Audio::JsonReads
{
/** The member under the key. A value that is not an object throws json
    type_error 305 (as the library's operator[] does); a missing key throws
    json out_of_range 403 (as at() does), so nothing unread is ever used. */
const json& member (const json& object, const char* key);

/** Any number or boolean as an int: integers keep their low 32 bits, floats
    are truncated toward zero first; other types throw type_error 302. A float
    too large for 64 bits throws std::out_of_range naming the key. */
int readInt (const json& object, const char* key);

/** Any number or boolean as a float; a float beyond float's range throws std::out_of_range. */
float readFloat (const json& object, const char* key);

/** Any number (not a boolean) as a double. */
double readDouble (const json& object, const char* key);

/** A JSON string's UTF-8 text. */
std::string readString (const json& object, const char* key);
} // namespace TR::Audio::JsonReads
