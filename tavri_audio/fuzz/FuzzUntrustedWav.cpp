// libFuzzer entry: every byte string is a WAV body as a server might send it.
// Whatever it holds, decoding must end in audio or in a refusal, never in a
// crash, a sanitizer report or an allocation beyond the render limits.
#include "tavri_audio/wav/UntrustedWav.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String problem;
    const auto audio = TR::Audio::decodeUntrustedWav (std::make_unique<juce::MemoryInputStream> (data, size, false), problem);

    // Read every decoded sample, so garbage or uninitialised memory shows up.
    float sum = 0.0f;
    for (int k = 0; k < audio.buffer.getNumChannels(); ++k)
        for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
            sum += audio.buffer.getSample (k, i);

    if (audio.buffer.getNumSamples() == 0 && problem.isEmpty())
        __builtin_trap(); // a refusal always says why

    return sum == 12345.678f ? 1 : 0;
}
