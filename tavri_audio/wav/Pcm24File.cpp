#include "tavri_audio/wav/Pcm24File.h"

#include "tavri_audio/wav/CpuFeatures.h"
#include "tavri_audio/wav/DirectPcm24.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace TR::Audio
{
namespace
{
    /** The one multiplier that takes a sample in the top bits of an int to
        its decoded value times the gain. The library scales by 2^-31, which
        is exact, then multiplies by the gain: one rounding of the real
        product. Multiplying by gain * 2^-31 rounds the same real product
        once, so the float is the same, as long as nothing on the way is
        subnormal or infinite: true for every nonzero 24-bit sample when the
        gain's magnitude lies in [2^-94, 2^100] (or the gain is zero). Other
        gains get nothing, and the two multiplies. */
    std::optional<float> singleMultiplier (float gain)
    {
        const auto magnitude = std::abs (gain);
        if (gain == 0.0f || (magnitude >= 0x1p-94f && magnitude <= 0x1p100f))
            return gain * 0x1p-31f;
        return std::nullopt;
    }

#if defined(__x86_64__) || defined(__i386__)
    /** Four frames at a time: byte shuffles put each 24-bit sample in the top
        bits of a 32-bit lane, converted and scaled lane by lane as the scalar
        loop does. Returns the frames done; the caller finishes the rest. */
    __attribute__ ((target ("ssse3"))) int addFramesSsse3 (float* const* dest, int numDest, const std::uint8_t* p,
                                                           int channels, int count, float multiplier)
    {
        const auto m = _mm_set1_ps (multiplier);
        const auto add = [&] (float* out, __m128i samples) {
            _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), _mm_mul_ps (_mm_cvtepi32_ps (samples), m)));
        };

        int i = 0;
        if (channels == 2 && numDest >= 2)
        {
            // Four frames are 24 bytes, loaded as bytes 0-15 and 8-23.
            const auto leftLo = _mm_setr_epi8 (-1, 0, 1, 2, -1, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1);
            const auto leftHi = _mm_setr_epi8 (-1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, -1, 10, 11, 12);
            const auto rightLo = _mm_setr_epi8 (-1, 3, 4, 5, -1, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
            const auto rightHi = _mm_setr_epi8 (-1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 9, -1, 13, 14, 15);

            for (; i + 4 <= count; i += 4, p += 24)
            {
                const auto lo = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
                const auto hi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + 8));
                add (dest[0] + i, _mm_or_si128 (_mm_shuffle_epi8 (lo, leftLo), _mm_shuffle_epi8 (hi, leftHi)));
                add (dest[1] + i, _mm_or_si128 (_mm_shuffle_epi8 (lo, rightLo), _mm_shuffle_epi8 (hi, rightHi)));
            }
        }
        else if (channels == 1)
        {
            // Four samples are 12 bytes; the 16-byte load reads into the chunk's spare bytes at most.
            const auto mono = _mm_setr_epi8 (-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
            for (; i + 4 <= count; i += 4, p += 12)
                add (dest[0] + i, _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)), mono));
        }
        return i;
    }

    /** Two 16-byte loads, at p (low lane) and p + laneBytes (high lane). */
    __attribute__ ((target ("avx2"))) inline __m256i loadLanes (const std::uint8_t* p, int laneBytes)
    {
        const auto low = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
        const auto high = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + laneBytes));
        return _mm256_inserti128_si256 (_mm256_castsi128_si256 (low), high, 1);
    }

    __attribute__ ((target ("avx2"))) inline void addEight (float* out, __m256i samples, __m256 multiplier)
    {
        _mm256_storeu_ps (out, _mm256_add_ps (_mm256_loadu_ps (out), _mm256_mul_ps (_mm256_cvtepi32_ps (samples), multiplier)));
    }

    /** Eight frames at a time, each 128-bit lane doing what the SSSE3 loop
        does for four (the shuffles work within lanes). Only separate
        multiplies and adds: a fused multiply-add would round differently. */
    __attribute__ ((target ("avx2"))) int addFramesAvx2 (float* const* dest, int numDest, const std::uint8_t* p,
                                                         int channels, int count, float multiplier)
    {
        const auto m = _mm256_set1_ps (multiplier);

        int i = 0;
        if (channels == 2 && numDest >= 2)
        {
            const auto leftLo = _mm256_setr_epi8 (-1, 0, 1, 2, -1, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  -1, 0, 1, 2, -1, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1);
            const auto leftHi = _mm256_setr_epi8 (-1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, -1, 10, 11, 12,
                                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, -1, 10, 11, 12);
            const auto rightLo = _mm256_setr_epi8 (-1, 3, 4, 5, -1, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,
                                                   -1, 3, 4, 5, -1, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
            const auto rightHi = _mm256_setr_epi8 (-1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 9, -1, 13, 14, 15,
                                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 9, -1, 13, 14, 15);

            // Eight frames are 48 bytes: the low lane takes bytes 0-15 and 8-23, the high lane 24-39 and 32-47.
            for (; i + 8 <= count; i += 8, p += 48)
            {
                const auto lo = loadLanes (p, 24);
                const auto hi = loadLanes (p + 8, 24);
                addEight (dest[0] + i, _mm256_or_si256 (_mm256_shuffle_epi8 (lo, leftLo), _mm256_shuffle_epi8 (hi, leftHi)), m);
                addEight (dest[1] + i, _mm256_or_si256 (_mm256_shuffle_epi8 (lo, rightLo), _mm256_shuffle_epi8 (hi, rightHi)), m);
            }
        }
        else if (channels == 1)
        {
            // Eight samples are 24 bytes; the high lane's load reads into the chunk's spare bytes at most.
            const auto mono = _mm256_setr_epi8 (-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,
                                                -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
            for (; i + 8 <= count; i += 8, p += 24)
                addEight (dest[0] + i, _mm256_shuffle_epi8 (loadLanes (p, 12), mono), m);
        }
        return i;
    }

    /** The frames the vector loops add, as many as the processor allows. */
    int addFramesVector (float* const* dest, int numDest, const std::uint8_t* p, int channels, int count,
                         float multiplier)
    {
        int i = 0;
        if (hasAvx2())
            i = addFramesAvx2 (dest, numDest, p, channels, count, multiplier);
        if (hasSsse3())
        {
            float* rest[2] = { dest[0] + i, numDest >= 2 ? dest[1] + i : nullptr };
            i += addFramesSsse3 (rest, numDest, p + i * channels * 3, channels, count - i, multiplier);
        }
        return i;
    }
#endif

    /** Reads exactly `size` bytes at `offset` (pread may return less). */
    bool readAt (int fd, std::uint8_t* into, std::size_t size, std::int64_t offset)
    {
        while (size > 0)
        {
            const auto got = ::pread (fd, into, size, (off_t) offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;

            into += got;
            size -= (std::size_t) got;
            offset += got;
        }
        return true;
    }
} // namespace

std::shared_ptr<const Pcm24File> Pcm24File::open (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream in (file);
    const auto layout = in.openedOk() ? findPcm24Layout (in, reader) : std::nullopt;
    if (! layout)
        return nullptr;

    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    return std::shared_ptr<const Pcm24File> (new Pcm24File (fd, *layout));
}

Pcm24File::Pcm24File (int descriptor, WavLayout fileLayout) : fd (descriptor), layout (fileLayout) {}

Pcm24File::~Pcm24File() { ::close (fd); }

bool Pcm24File::addFrames (float* const* dest, int numDest, std::int64_t first, int count, float gain) const
{
    jassert (first >= 0 && first + count <= layout.numFrames);
    if (numDest < 1)
        return true;

    // Small chunks, so the bytes are still in the nearest cache when they are converted.
    constexpr int chunkFrames = 4096;
    const int channels = layout.numChannels;
    const int frameBytes = channels * 3;
    std::uint8_t bytes[chunkFrames * 6 + 4]; // spare bytes for the last loads
    const auto multiplier = singleMultiplier (gain);

    for (int done = 0; done < count;)
    {
        const auto n = std::min (chunkFrames, count - done);
        if (! readAt (fd, bytes, (std::size_t) (n * frameBytes), layout.dataOffset + (first + done) * frameBytes))
            return false;

        std::memset (bytes + n * frameBytes, 0, 4);
        float* chunkDest[2] = { dest[0] + done, numDest >= 2 ? dest[1] + done : nullptr };
        int i = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (multiplier)
            i = addFramesVector (chunkDest, numDest, bytes, channels, n, *multiplier);
#endif

        const auto* p = bytes + i * frameBytes;
        if (channels == 2 && numDest >= 2)
        {
            for (; i < n; ++i, p += 6)
            {
                chunkDest[0][i] += pcm24ToFloat (p) * gain;
                chunkDest[1][i] += pcm24ToFloat (p + 3) * gain;
            }
        }
        else
        {
            // One channel in common: the first.
            for (; i < n; ++i, p += frameBytes)
                chunkDest[0][i] += pcm24ToFloat (p) * gain;
        }

        done += n;
    }
    return true;
}
} // namespace TR::Audio
