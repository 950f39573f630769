/*
 * Parses text as strict JSON (exceptions on, comments rejected) and maps any failure to null.
 */
#include "tavri_common/serializing/Serializing.h"

namespace TR::Serializing
{
json parse (const juce::String& text)
{
    try
    {
        return json::parse (text.toStdString(), nullptr, true, false);
    }
    catch (...)
    {
        return json();
    }
}
} // namespace TR::Serializing
