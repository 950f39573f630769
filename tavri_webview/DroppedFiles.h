#pragma once

#include <juce_graphics/juce_graphics.h>

namespace TR::GUI::WebView::DroppedFiles
{
/** The web engine hands a page no files of a drop from another application
    (dataTransfer.files stays empty whatever the page does), so the app hands
    them over itself: the page's window.document.onFilesDropped is called with
    { x, y, files }, files being real File objects (name, size, type,
    lastModified, bytes). The bytes travel in pieces into a staging object of
    the page (window[Symbol.for("tavri.droppedFiles")]), each piece a script. */

/** What one dropped file becomes in the page. */
struct Entry
{
    juce::String name, type;
    juce::int64 size = 0, lastModified = 0;
};

/** All files of one drop together may not exceed this. */
constexpr juce::int64 maxTotalBytes = juce::int64 (1) << 30;

/** The bytes travel in pieces of at most this many. */
constexpr int pieceBytes = 1 << 20;

/** The type a browser gives a file of this name (by its extension), or "". */
juce::String typeFor (const juce::String& fileName);

/** Each script does its work only in a page of this origin (as originOf()
    writes it) and evaluates to "elsewhere" in any other.
    begin: starts drop `id` (any staging of an earlier drop is dropped) and
    evaluates to "ready". */
juce::String beginScript (int id, const std::vector<Entry>& entries, const juce::String& origin);

/** Adds a piece of file `index`; "stored", or "gone" when the page no longer
    stages drop `id` (it was reloaded or left meanwhile). */
juce::String pieceScript (int id, int index, const juce::MemoryBlock& bytes, const juce::String& origin);

/** Drops what the page staged for drop `id`: "discarded" or "gone". */
juce::String discardScript (int id, const juce::String& origin);

/** Makes the File objects, ends the staging and calls onFilesDropped:
    "called", "threw", "missing" (no such function) or "gone". */
juce::String endScript (int id, juce::Point<int> position, const juce::String& origin);
} // namespace TR::GUI::WebView::DroppedFiles
