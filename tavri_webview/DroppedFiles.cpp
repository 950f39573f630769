/*
 * Builds the JavaScript that hands dropped files to the page in stages, plus a MIME type for each
 * file. Each script is wrapped by guarded(), which compares the page's origin before anything else
 * and then names the staging key. begin creates the staging object for a drop id, each piece
 * appends decoded bytes to one file's parts, and end or discard removes the object. Piece, end and
 * discard look the object up by id and answer "gone" when a later begin replaced it or the page
 * lost it, so the caller must run begin first and end or discard last.
 */
#include "tavri_webview/DroppedFiles.h"

#include "tavri_common/serializing/Serializing.h"

namespace TR::GUI::WebView::DroppedFiles
{
namespace
{
// Writes text as a JSON string literal, with quotes and escapes. JavaScript reads it back as the
// same string, so a file name holding quotes or backslashes cannot break out of the script.
juce::String quoted (const juce::String& text)
{
    const auto utf8 = json (text.toStdString()).dump();
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

// window and its location can't be replaced by the page's scripts, so the
// origin read here is the one of the document the script runs in.
juce::String guarded (const juce::String& origin, const juce::String& body)
{
    return "(function () {\n"
           "var l = window.location;\n"
           "if (l.protocol + \"//\" + l.hostname + \":\" + (l.port || (l.protocol === \"https:\" ? \"443\" : \"80\")) !== "
               + quoted (origin) + ")\n"
           "  return \"elsewhere\";\n"
           "var key = Symbol.for (\"tavri.droppedFiles\");\n"
           + body +
           "}) ();";
}
} // namespace

// For example, "Kick.WAV" gives "wav" and so "audio/wav"; "take.tar.gz" gives "gz", which is not
// in the table, so "".
juce::String typeFor (const juce::String& fileName)
{
    static const std::map<juce::String, juce::String> types {
        { "wav", "audio/wav" },  { "wave", "audio/wav" }, { "aif", "audio/aiff" }, { "aiff", "audio/aiff" },
        { "flac", "audio/flac" }, { "mp3", "audio/mpeg" }, { "ogg", "audio/ogg" },  { "opus", "audio/ogg" },
        { "m4a", "audio/mp4" },  { "mid", "audio/midi" }, { "midi", "audio/midi" }, { "json", "application/json" },
        { "txt", "text/plain" }, { "zip", "application/zip" }, { "png", "image/png" }, { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
    };

    const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();

    // Without a dot, fromLastOccurrenceOf returns the whole name, so a file named just "wav" would
    // match a key. This check gives such a name no type.
    if (! fileName.containsChar ('.'))
        return {};

    const auto found = types.find (extension);
    return found != types.end() ? found->second : juce::String();
}

// files becomes a comma-separated list of object literals, each with an empty parts array for the
// pieces to fill. defineProperty makes the staging property non-enumerable and writable, so the
// next begin simply replaces an earlier drop's staging.
juce::String beginScript (int id, const std::vector<Entry>& entries, const juce::String& origin)
{
    juce::String files;

    for (const auto& e : entries)
        files << (files.isEmpty() ? "" : ", ") << "{ name: " << quoted (e.name) << ", type: " << quoted (e.type)
              << ", lastModified: " << juce::String (e.lastModified) << ", parts: [] }";

    return guarded (origin, "Object.defineProperty (window, key, { value: { id: " + juce::String (id) + ", files: ["
                                + files + "] }, configurable: true, writable: true, enumerable: false });\n"
                            "return \"ready\";\n");
}

// The piece travels as base64 inside the script; atob gives one character per byte, which the loop
// copies into a Uint8Array. A full piece of 1,048,576 bytes becomes 1,398,104 characters of
// base64. index must name a file of this drop's begin.
juce::String pieceScript (int id, int index, const juce::MemoryBlock& bytes, const juce::String& origin)
{
    return guarded (origin, "var s = window[key];\n"
                            "if (! s || s.id !== " + juce::String (id) + ")\n"
                            "  return \"gone\";\n"
                            "var b = atob (\"" + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) + "\");\n"
                            "var u = new Uint8Array (b.length);\n"
                            "for (var i = 0; i < b.length; ++i)\n"
                            "  u[i] = b.charCodeAt (i);\n"
                            "s.files[" + juce::String (index) + "].parts.push (u);\n"
                            "return \"stored\";\n");
}

// Ends a drop without calling the page. Checking the id keeps it from removing a newer drop's
// staging.
juce::String discardScript (int id, const juce::String& origin)
{
    return guarded (origin, "var s = window[key];\n"
                            "if (! s || s.id !== " + juce::String (id) + ")\n"
                            "  return \"gone\";\n"
                            "delete window[key];\n"
                            "return \"discarded\";\n");
}

// Removes the staging before calling the function, so a second end or discard for the same id
// answers "gone". new File joins the parts in order, which gives each file its bytes and size.
// position is passed through as the caller gives it.
juce::String endScript (int id, juce::Point<int> position, const juce::String& origin)
{
    return guarded (origin, "var s = window[key];\n"
                            "if (! s || s.id !== " + juce::String (id) + ")\n"
                            "  return \"gone\";\n"
                            "delete window[key];\n"
                            "var files = s.files.map (function (f) { return new File (f.parts, f.name, { type: f.type, lastModified: f.lastModified }); });\n"
                            "var f = window.document[\"onFilesDropped\"];\n"
                            "if (typeof f !== \"function\")\n"
                            "  return \"missing\";\n"
                            "try { f.call (window.document, { x: " + juce::String (position.x) + ", y: " + juce::String (position.y)
                                + ", files: files }); } catch (e) { return \"threw\"; }\n"
                            "return \"called\";\n");
}
} // namespace TR::GUI::WebView::DroppedFiles
