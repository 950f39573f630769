#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace TR::Audio
{
/** Makes the file a source is stored in, afresh and for this account
    alone (a source is the user's unreleased audio), never through a link
    left at its name. A descriptor, or -1 with errno set. */
int createStoredFile (const juce::File& file);

/** The reason a stored file failed, for the log. */
juce::String notWritten (const juce::File& file, int error);

/** Decodes a WAV body from the network and writes it as a source's stored
    form (24-bit PCM at its own rate and channel count) into the file, made
    with createStoredFile once the body has checked out, one block of frames
    at a time: memory stays the same whatever the body's length. Stops
    between blocks when shouldStop says so. False, with the reason in
    `problem` (the body's, or the file's), when nothing usable was written;
    what was written is then the caller's to remove. */
bool storeDecoded (std::unique_ptr<juce::InputStream> body, const juce::File& file,
                   const std::function<bool()>& shouldStop, juce::String& problem);
} // namespace TR::Audio
