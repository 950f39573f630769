// Prints how long a "musicians"-style render takes when each region decodes
// its source afresh (the plain functions) and when one decode cache serves the
// whole command, and checks that both give the same bits.
//   tavri_audio_bench [tracks] [regionsPerTrack] [seconds]
#include "tavri_audio/model/Project.h"
#include "tavri_audio/render/DecodeCache.h"
#include "tavri_audio/wav/WavWriting.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <iostream>

namespace
{
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

long peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // Where ru_maxrss is in kilobytes, as on Linux, dividing by 1024 gives megabytes.
    return usage.ru_maxrss / 1024;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace TR::Audio;
    juce::ScopedJuceInitialiser_GUI juce;

    const int tracks = argc > 1 ? std::atoi (argv[1]) : 8;
    const int regionsPerTrack = argc > 2 ? std::atoi (argv[2]) : 20;
    const int seconds = argc > 3 ? std::atoi (argv[3]) : 60;
    // At the defaults, length is 48000 × 60 = 2,880,000 frames per channel.
    const int rate = 48000, length = rate * seconds, numSources = 4;

    Sources sources;
    // A fixed seed renders the same noise on every run, so timings compare like with like.
    juce::Random random (42);
    for (int s = 0; s < numSources; ++s)
    {
        AudioFile audio;
        audio.sampleRate = rate;
        audio.buffer.setSize (2, length);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < length; ++i)
                audio.buffer.setSample (k, i, random.nextFloat() * 2.0f - 1.0f);

        // Each source's temporary file is filled with the noise, so both renders decode real WAV
        // data from disk.
        auto source = std::make_shared<Source> ("bench://" + juce::String (s));
        writeWavFile (audio, source->file.getFile());
        sources.items[juce::String (s)] = source;
    }

    Project project;
    project.length = length;
    project.sampleRate = rate;
    // Regions tile each track end to end: at the defaults each is 2,880,000 / 20 = 144,000 frames
    // long. The integer division can leave a short silent tail.
    const int regionLength = length / regionsPerTrack;
    for (int t = 0; t < tracks; ++t)
    {
        Track track;
        track.volume = 0.8f;
        for (int r = 0; r < regionsPerTrack; ++r)
            track.regions.push_back ({ juce::String ((t + r) % numSources), r * regionLength, regionLength, r * regionLength, "r" });
        project.tracks[juce::String (t)] = track;
    }

    std::cout << tracks << " tracks x " << regionsPerTrack << " regions, " << seconds << " s stereo at 48 kHz, "
              << numSources << " sources" << std::endl;

    bool same = true;
    double plainTime = 0, cachedTime = 0;
    {
        // The cache lives for the whole loop, so a source decoded for one track is reused by every
        // later track.
        DecodeCache decoded (sources);
        for (const auto& [id, track] : project.tracks)
        {
            auto start = std::chrono::steady_clock::now();
            // Only the two render calls are timed; the comparison below falls outside both
            // timings.
            const auto plain = renderTrack (project, sources, id);
            plainTime += secondsSince (start);

            start = std::chrono::steady_clock::now();
            const auto cached = renderTrack (project, decoded, id);
            cachedTime += secondsSince (start);

            for (int k = 0; k < 2; ++k)
                same = same && std::memcmp (plain.buffer.getReadPointer (k), cached.buffer.getReadPointer (k),
                                            sizeof (float) * (size_t) length) == 0;
        }
    }

    std::cout << "decode per region: " << plainTime << " s" << std::endl;
    std::cout << "decode once per command: " << cachedTime << " s" << std::endl;
    std::cout << "identical output: " << (same ? "yes" : "NO") << std::endl;
    std::cout << "peak memory: " << peakMegabytes() << " MB" << std::endl;
    // Exit status 1 reports that the plain and cached renders differed.
    return same ? 0 : 1;
}
