#include "tavri_audio/fetch/FetchJob.h"

#include "tavri_audio/fetch/Download.h"
#include "tavri_audio/fetch/StoreDecoded.h"
#include "tavri_audio/wav/CpuFeatures.h"
#include "tavri_audio/wav/PackedWavFile.h"
#include "tavri_audio/wav/UntrustedWav.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace TR::Audio
{
namespace
{
    enum class Direct
    {
        notApplicable,
        written,
        failed
    };

#if defined(__x86_64__) || defined(__i386__)
    /** Four samples in the low 12 bytes in, their stored form there out
        (the top 4 bytes zero). */
    __attribute__ ((target ("ssse3"))) inline __m128i storedFour (__m128i bytes)
    {
        const auto unpack = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const auto pack = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const auto v = _mm_shuffle_epi8 (bytes, unpack); // 0 ... 0xffffff, negatives from 0x800000
        const auto drops = _mm_and_si128 (_mm_cmpgt_epi32 (v, _mm_set1_epi32 (0x400001)),
                                          _mm_cmplt_epi32 (v, _mm_set1_epi32 (0x800000)));
        return _mm_shuffle_epi8 (_mm_add_epi32 (v, drops), pack); // drops is -1 or 0
    }

    /** toStoredForm sixteen samples (48 bytes, three whole vectors) at a
        time, so no load overlaps an earlier store; returns the samples done. */
    __attribute__ ((target ("ssse3"))) std::int64_t toStoredFormSsse3 (std::uint8_t* p, std::int64_t count)
    {
        std::int64_t i = 0;
        for (; (i + 16) * 3 <= count * 3; i += 16, p += 48)
        {
            auto* v = reinterpret_cast<__m128i*> (p);
            const auto a = _mm_loadu_si128 (v), b = _mm_loadu_si128 (v + 1), c = _mm_loadu_si128 (v + 2);
            const auto s0 = storedFour (a);
            const auto s1 = storedFour (_mm_alignr_epi8 (b, a, 12));
            const auto s2 = storedFour (_mm_alignr_epi8 (c, b, 8));
            const auto s3 = storedFour (_mm_srli_si128 (c, 4));
            _mm_storeu_si128 (v, _mm_or_si128 (s0, _mm_slli_si128 (s1, 12)));
            _mm_storeu_si128 (v + 1, _mm_or_si128 (_mm_srli_si128 (s1, 4), _mm_slli_si128 (s2, 8)));
            _mm_storeu_si128 (v + 2, _mm_or_si128 (_mm_srli_si128 (s2, 8), _mm_slli_si128 (s3, 4)));
        }
        return i;
    }
#endif

    /** Turns a body's 24-bit samples into those of the stored form, where
        they lie. Storing decodes each sample to the float v / 2^23 and writes
        that float back: scaling by 2^31 - 1 in double precision, rounding and
        dropping the low byte takes 1 off every value above 2^22 + 1 and gives
        back every other value unchanged. (The tests check all 2^24 values
        against the real decode and write.) */
    void toStoredForm (std::uint8_t* samples, std::int64_t count)
    {
        std::int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (hasSsse3())
            i = toStoredFormSsse3 (samples, count);
#endif
        for (samples += i * 3; i < count; ++i, samples += 3)
        {
            const auto v = (std::uint32_t) (samples[0] | samples[1] << 8 | samples[2] << 16);
            const auto stored = v - (v > 0x400001 && v < 0x800000 ? 1u : 0u);
            samples[0] = (std::uint8_t) stored;
            samples[1] = (std::uint8_t) (stored >> 8);
            samples[2] = (std::uint8_t) (stored >> 16);
        }
    }

    /** A mono or stereo 24-bit PCM body is stored straight from its sample
        bytes, turned into the stored form a block at a time (where they lie
        when the body is in memory): the same bytes as decoding it to float
        and writing that, without a float copy of the whole source. Other
        bodies (and bodies whose header does not check out, so the usual path
        reports why) are not applicable. */
    Direct storeDirectly (juce::InputStream& in, std::uint8_t* bodyInMemory, const juce::File& target,
                          const std::function<bool()>& shouldStop, juce::String& problem)
    {
        // Not its problem to tell: a body that does not check out is decoded the usual way, which says why.
        juce::String headerProblem;
        const auto layout = checkWavHeader (in, headerProblem);
        if (! layout || layout->isFloat || layout->bitsPerSample != 24 || layout->numChannels > 2 || layout->numFrames < 1)
            return Direct::notApplicable;

        const auto frameBytes = (std::int64_t) layout->numChannels * 3;
        constexpr std::int64_t blockFrames = PackedWavFile::framesPerBlock;
        PackedWavFile out (createStoredFile (target), layout->numChannels, (double) layout->sampleRate, layout->numFrames);
        const auto failed = [&] (const juce::String& why) {
            problem = why;
            return Direct::failed;
        };
        if (! out.openedOk())
            return failed (notWritten (target, out.getError()));
        if (! in.setPosition (layout->dataOffset))
            return failed ("its downloaded body could not be read back");

        juce::HeapBlock<std::uint8_t> buffer;
        if (bodyInMemory == nullptr)
            buffer.malloc ((size_t) (blockFrames * frameBytes));

        for (std::int64_t done = 0; done < layout->numFrames;)
        {
            if (shouldStop())
                return failed ("the fetch was abandoned");

            const auto count = std::min (blockFrames, layout->numFrames - done);
            auto* bytes = bodyInMemory != nullptr ? bodyInMemory + layout->dataOffset + done * frameBytes : buffer.get();
            if (bodyInMemory == nullptr && in.read (bytes, (int) (count * frameBytes)) != count * frameBytes)
                return failed ("its downloaded body could not be read back");

            toStoredForm (bytes, count * layout->numChannels);
            if (! out.writePacked (bytes, count))
                return failed (notWritten (target, out.getError()));
            done += count;
        }

        return out.finish() ? Direct::written : failed (notWritten (target, out.getError()));
    }
} // namespace

FetchJob::FetchJob (std::shared_ptr<FetchState> s, juce::String sourceId, juce::String sourceURL, FetchOptions o)
    : juce::ThreadPoolJob ("Fetch " + sourceId), state (std::move (s)), id (std::move (sourceId)),
      url (std::move (sourceURL)), options (o)
{
}

juce::ThreadPoolJob::JobStatus FetchJob::runJob()
{
    try
    {
        fetch();
    }
    catch (const std::exception& e)
    {
        state->fail (id, url, e.what());
    }

    return jobHasFinished;
}

void FetchJob::fetch()
{
    if (url.isEmpty())
        return;

    juce::String problem;
    auto source = std::make_shared<Source> (url);
    bool stored = false;
    {
        juce::TemporaryFile bodyFile { juce::File(), TempFolder::newFile ({}) };
        // One body's memory per pool thread, reused by the fetches it runs.
        static thread_local BodyMemory memory;
        DownloadTarget body { bodyFile.getFile(), memory };
        const auto openBody = [&]() -> std::unique_ptr<juce::InputStream> {
            if (body.inMemory)
                return std::make_unique<juce::MemoryInputStream> (memory.data.get(), memory.size, false);
            auto in = std::make_unique<juce::FileInputStream> (body.file);
            return in->openedOk() ? std::move (in) : nullptr;
        };
        // Asked between stored blocks: each block is progress that keeps the call waiting.
        const auto stop = [this] {
            state->madeProgress();
            return shouldExit() || state->isClosed();
        };

        // Past the download nothing blocks, but a call that has already
        // returned gets no more work done on its behalf.
        if (download (juce::URL (url), body, options, *state, [this] { return shouldExit(); }, problem) && ! stop())
        {
            auto direct = Direct::notApplicable;
            if (auto in = openBody())
                direct = storeDirectly (*in, body.inMemory ? reinterpret_cast<std::uint8_t*> (memory.data.get()) : nullptr,
                                        source->file.getFile(), stop, problem);

            if (direct == Direct::notApplicable)
            {
                auto in = openBody();
                if (in == nullptr)
                    problem = "its downloaded body could not be read back";
                else
                    stored = storeDecoded (std::move (in), source->file.getFile(), stop, problem);
            }
            else
            {
                stored = direct == Direct::written;
            }
        }
    }

    if (state->isClosed())
        return;

    // A file that failed part-way goes with the Source.
    if (! stored)
    {
        state->fail (id, url, problem.isEmpty() ? juce::String ("it holds no samples") : problem);
        return;
    }

    state->store (id, std::move (source));
}
} // namespace TR::Audio
