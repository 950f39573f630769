#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace TR::Audio
{
/** The process's audio format manager with JUCE's basic formats (WAV first,
    the default), created on first use and deleted at shutdown. */
class DefaultFormatManager : public juce::AudioFormatManager,
                             public juce::DeletedAtShutdown
{
public:
    DefaultFormatManager();
    ~DefaultFormatManager() override;

    JUCE_DECLARE_SINGLETON (DefaultFormatManager, false)
};
} // namespace TR::Audio
