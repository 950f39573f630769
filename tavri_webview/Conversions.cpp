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

juce::String makeCallScript (const juce::String& functionName, const json& value, const juce::String& origin)
{
    // window and its location can't be replaced by the page's scripts, so the
    // origin read here is the one of the document the script runs in.
    return "(function () {\n"
           "var l = window.location;\n"
           "if (l.protocol + \"//\" + l.hostname + \":\" + (l.port || (l.protocol === \"https:\" ? \"443\" : \"80\")) !== "
               + fromText (json (origin.toStdString()).dump()) + ")\n"
           "  return \"elsewhere\";\n"
           "var f = window.document[\"" + functionName + "\"];\n"
           "if (typeof f !== \"function\")\n"
           "  return \"missing\";\n"
           "try { f.call (window.document, " + fromText (value.dump (0)) + "); } catch (e) { return \"threw\"; }\n"
           "return \"called\";\n"
           "}) ();";
}
} // namespace TR::GUI::WebView::Conversions
