#include "tavri_webview/Conversions.h"

namespace TR::GUI::WebView::Conversions
{
static juce::String fromText (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

json toJson (const juce::var& value)
{
    return TR::Serializing::parse (juce::JSON::toString (value, true));
}

juce::var toVar (const json& value)
{
    return juce::JSON::parse (fromText (value.dump (0)));
}

juce::String makeCallScript (const juce::String& functionName, const json& value)
{
    return "window.document[\"" + functionName + "\"]("
         + fromText (value.dump (0)) + ");";
}
} // namespace TR::GUI::WebView::Conversions
