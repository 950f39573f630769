#include "tavri_audio/wav/PackedWavFile.h"

#include "tavri_audio/wav/CpuFeatures.h"

#include <cerrno>
#include <utility>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace TR::Audio
{
namespace
{
    constexpr int bytesPerSample = 3;

    /** Exactly the writer library's float -> 24-bit conversion (clip to a
        32-bit integer in double precision, round half to even, drop the low
        byte), done in one pass instead of two. Stores four bytes (the fourth
        is overwritten by the next sample, or is the block's spare byte). */
    inline void packSample (float value, std::uint8_t* dest)
    {
        const double sample = value;
        int asInt;
        if (sample <= -1.0)
            asInt = std::numeric_limits<int>::min();
        else if (sample >= 1.0)
            asInt = std::numeric_limits<int>::max();
       #if defined(__SSE2__)
        // Within (-2^31, 2^31) the processor's conversion in its default
        // rounding mode is the same round half to even as the library's
        // magic-number trick; NaN, which the two treat differently, takes the library's road.
        else if (sample == sample)
            asInt = _mm_cvtsd_si32 (_mm_set_sd (std::numeric_limits<int>::max() * sample));
       #endif
        else
            asInt = juce::roundToInt (std::numeric_limits<int>::max() * sample);

        const auto packed = juce::ByteOrder::swapIfBigEndian ((std::uint32_t) (asInt >> 8));
        std::memcpy (dest, &packed, 4);
    }

   #if defined(__SSE2__)
    /** packSample's 24-bit values for four samples at once: clamping to
        [-1, 1] first gives the same 24 bits as the clip to the 32-bit
        extremes (-(2^31 - 1) and -2^31 both shift down to -2^23). False, with
        nothing done, when a NaN is among them. */
    inline bool packFour (const float* source, __m128i& packed)
    {
        const auto s = _mm_loadu_ps (source);
        if (_mm_movemask_ps (_mm_cmpunord_ps (s, s)) != 0)
            return false;

        const auto one = _mm_set1_pd (1.0), minusOne = _mm_set1_pd (-1.0);
        const auto scale = _mm_set1_pd ((double) std::numeric_limits<int>::max());
        const auto low = _mm_mul_pd (_mm_min_pd (_mm_max_pd (_mm_cvtps_pd (s), minusOne), one), scale);
        const auto high = _mm_mul_pd (_mm_min_pd (_mm_max_pd (_mm_cvtps_pd (_mm_movehl_ps (s, s)), minusOne), one), scale);
        packed = _mm_srai_epi32 (_mm_unpacklo_epi64 (_mm_cvtpd_epi32 (low), _mm_cvtpd_epi32 (high)), 8);
        return true;
    }

    inline bool packFour (const float* source, int* packed)
    {
        __m128i v;
        if (! packFour (source, v))
            return false;
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (packed), v);
        return true;
    }

    /** Stores the low three bytes of a 24-bit value (and one spare byte). */
    inline void storeFour (std::uint8_t* dest, int value)
    {
        std::memcpy (dest, &value, 4);
    }
   #endif

   #if defined(__SSE2__)
    /** Four 24-bit values (in 32-bit lanes) as 12 bytes at the front of a vector. */
    __attribute__ ((target ("ssse3"))) inline __m128i toTwelveBytes (__m128i values)
    {
        return _mm_shuffle_epi8 (values, _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    }

    /** Packs four frames at a time with byte shuffles, writing 16 bytes
        where 12 (mono) or 24 (stereo, two stores) belong: the next store,
        or the block's spare bytes, take the extra four. Groups holding a NaN
        are left to the caller. Returns the frames done. */
    __attribute__ ((target ("ssse3"))) int packSsse3 (const float* const* channels, int numChannels, int count,
                                                      std::uint8_t*& dest)
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            __m128i l, r;
            if (numChannels == 2)
            {
                if (! (packFour (channels[0] + i, l) && packFour (channels[1] + i, r)))
                    break;
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest), toTwelveBytes (_mm_unpacklo_epi32 (l, r)));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + 12), toTwelveBytes (_mm_unpackhi_epi32 (l, r)));
                dest += 24;
            }
            else
            {
                if (! packFour (channels[0] + i, l))
                    break;
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest), toTwelveBytes (l));
                dest += 12;
            }
        }
        return i;
    }
   #endif

    void putName (juce::MemoryOutputStream& out, const char* name) { out.write (name, 4); }

    /** The library's GUID of integer PCM, the sub-format of an extensible fmt chunk. */
    constexpr std::uint8_t pcmSubFormat[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

    /** The header the library's WAV writer leaves on a finished mono or
        stereo 24-bit file. Up to a RIFF size of 32 bits: RIFF, a JUNK chunk
        that pads the header to the size of its RF64 form, a plain PCM fmt
        chunk, and the data chunk's header. Beyond: RF64 and data sizes of
        0xFFFFFFFF, the JUNK's place taken by a ds64 chunk holding the real
        sizes (no sample count, no table) and an extensible fmt chunk, the same
        104 bytes in all. (The library switches when 4 GiB of samples are
        written, which leaves a RIFF size just short of that wrapping around;
        here the switch is where the size stops fitting.) */
    juce::MemoryBlock makeHeader (int numChannels, double sampleRate, std::int64_t numFrames, std::int64_t largestRiffSize)
    {
        const auto bytesPerFrame = (std::int64_t) numChannels * bytesPerSample;
        const auto dataSize = bytesPerFrame * numFrames;
        auto riffSize = 4 + 8 + 40 + 8 + dataSize + (dataSize & 1) + (8 + 28);
        riffSize += riffSize & 1;
        const bool rf64 = riffSize > largestRiffSize;

        juce::MemoryOutputStream out;
        putName (out, rf64 ? "RF64" : "RIFF");
        out.writeInt (rf64 ? -1 : (int) riffSize);
        putName (out, "WAVE");
        if (rf64)
        {
            putName (out, "ds64");
            out.writeInt (28);
            out.writeInt64 (riffSize);
            out.writeInt64 (dataSize);
            out.writeRepeatedByte (0, 12);
            putName (out, "fmt ");
            out.writeInt (40);
            out.writeShort ((short) (std::uint16_t) 0xfffe);
        }
        else
        {
            putName (out, "JUNK");
            out.writeInt (28 + 24);
            out.writeRepeatedByte (0, 28 + 24);
            putName (out, "fmt ");
            out.writeInt (16);
            out.writeShort (1);
        }
        out.writeShort ((short) numChannels);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) ((double) bytesPerFrame * sampleRate));
        out.writeShort ((short) bytesPerFrame);
        out.writeShort ((short) (bytesPerSample * 8));
        if (rf64)
        {
            out.writeShort (22);
            out.writeShort ((short) (bytesPerSample * 8));
            out.writeInt (0); // no channel mask for mono or stereo
            out.write (pcmSubFormat, sizeof (pcmSubFormat));
        }
        putName (out, "data");
        out.writeInt (rf64 ? -1 : (int) dataSize);
        return out.getMemoryBlock();
    }
} // namespace

PackedWavFile::PackedWavFile (const juce::File& file, int channels, double sampleRate, std::int64_t numFrames,
                              std::int64_t largestRiffSize)
    : PackedWavFile (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666),
                     channels, sampleRate, numFrames, largestRiffSize)
{
}

PackedWavFile::PackedWavFile (int descriptor, int channels, double sampleRate, std::int64_t numFrames,
                              std::int64_t largestRiffSize)
    : fd (descriptor), numChannels (channels), declaredFrames (numFrames)
{
    jassert (channels == 1 || channels == 2);
    if (fd < 0)
    {
        error = errno;
        ok = false;
        return;
    }

    // Spare bytes: stores of four bytes per sample, or of 16 per four samples, run past the last one.
    block.malloc ((size_t) framesPerBlock * (size_t) numChannels * bytesPerSample + 16);
    const auto header = makeHeader (numChannels, sampleRate, declaredFrames, largestRiffSize);
    ok = writeAll (header.getData(), header.getSize());
}

PackedWavFile::~PackedWavFile()
{
    if (fd >= 0)
        ::close (fd);
}

std::int64_t PackedWavFile::getFileSize (int channels, std::int64_t numFrames)
{
    const auto dataSize = (std::int64_t) channels * bytesPerSample * numFrames;
    return (std::int64_t) makeHeader (channels, 48000.0, numFrames, largestRiff).getSize() + dataSize + (dataSize & 1);
}

bool PackedWavFile::writeAll (const void* data, std::size_t size)
{
    // Blocks are already large: written straight, with no stream buffer's copy.
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // write() returns 0 only for a zero size; a full disk sets ENOSPC.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= (std::size_t) n;
        bytesWritten += n;
    }
    return true;
}

bool PackedWavFile::write (const float* const* channels, int count)
{
    jassert (count <= framesPerBlock);
    if (! ok)
        return false;

    auto* dest = block.get();
    int done = 0;
   #if defined(__SSE2__)
    if (hasSsse3())
        done = packSsse3 (channels, numChannels, count, dest);
   #endif

    if (numChannels == 2)
    {
        const auto* left = channels[0];
        const auto* right = channels[1];
        int i = done;
       #if defined(__SSE2__)
        for (; i + 4 <= count; i += 4, dest += 24)
        {
            int l[4], r[4];
            if (packFour (left + i, l) && packFour (right + i, r))
            {
                for (int k = 0; k < 4; ++k)
                {
                    storeFour (dest + 6 * k, l[k]);
                    storeFour (dest + 6 * k + 3, r[k]);
                }
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                {
                    packSample (left[i + k], dest + 6 * k);
                    packSample (right[i + k], dest + 6 * k + 3);
                }
            }
        }
       #endif
        for (; i < count; ++i, dest += 6)
        {
            packSample (left[i], dest);
            packSample (right[i], dest + 3);
        }
    }
    else
    {
        const auto* mono = channels[0];
        int i = done;
       #if defined(__SSE2__)
        for (; i + 4 <= count; i += 4, dest += 12)
        {
            int m[4];
            if (packFour (mono + i, m))
            {
                for (int k = 0; k < 4; ++k)
                    storeFour (dest + 3 * k, m[k]);
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                    packSample (mono[i + k], dest + 3 * k);
            }
        }
       #endif
        for (; i < count; ++i, dest += 3)
            packSample (mono[i], dest);
    }

    ok = writeAll (block.get(), (size_t) (dest - block.get()));
    writtenFrames += count;
    return ok;
}

bool PackedWavFile::writePacked (const std::uint8_t* frames, std::int64_t count)
{
    if (! ok)
        return false;

    ok = writeAll (frames, (size_t) count * (size_t) numChannels * bytesPerSample);
    writtenFrames += count;
    return ok;
}

bool PackedWavFile::finish()
{
    if (fd < 0)
        return false;

    // An odd-sized data chunk is padded to an even length.
    if (ok && (writtenFrames * numChannels * bytesPerSample) % 2 != 0)
    {
        const char pad = 0;
        ok = writeAll (&pad, 1);
    }

    // A file system that delays writes (NFS, quotas) may only report the failure here.
    if (::close (std::exchange (fd, -1)) != 0 && ok)
    {
        error = errno;
        ok = false;
    }

    return ok && writtenFrames == declaredFrames;
}
} // namespace TR::Audio
