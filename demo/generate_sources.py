#!/usr/bin/env python3
"""Synthesises the demo project's audio sources as 48 kHz WAV files.

Everything is computed here (tones, drums, noise), so a fresh machine needs no
download and the demo carries nothing copyrighted. The files are written next
to this script in sources/ (git-ignored), which the demo server serves.

The bit depths differ on purpose (16 and 24) so that the host decodes both
kinds. Every file is stereo: the host lays a mono source into the left channel
only, which would put the bass on one side of the mix.

Usage: generate_sources.py [--out DIR] [--force]
"""

import argparse
import math
import os
import random
import struct
import sys
import wave

RATE = 48000
BPM = 120
BEAT = RATE * 60 // BPM          # 24000 samples
BAR = 4 * BEAT                   # 96000 samples, two seconds


def _note(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def drums():
    """Two bars: kick on 1 and 3, snare on 2 and 4, closed hats on eighths."""
    length = 2 * BAR
    left = [0.0] * length
    right = [0.0] * length
    rng = random.Random(7)

    def add(start, samples, pan):
        gain_l, gain_r = math.cos(pan * math.pi / 2), math.sin(pan * math.pi / 2)
        for i, value in enumerate(samples):
            if start + i < length:
                left[start + i] += value * gain_l
                right[start + i] += value * gain_r

    kick = []
    phase = 0.0
    for i in range(int(0.35 * RATE)):
        t = i / RATE
        phase += 2 * math.pi * (45 + 110 * math.exp(-t * 30)) / RATE
        kick.append(0.9 * math.sin(phase) * math.exp(-t * 9))

    snare = []
    for i in range(int(0.25 * RATE)):
        t = i / RATE
        body = 0.3 * math.sin(2 * math.pi * 185 * t) * math.exp(-t * 25)
        snare.append(body + 0.45 * rng.uniform(-1, 1) * math.exp(-t * 18))

    hat = []
    previous = 0.0
    for i in range(int(0.06 * RATE)):
        noise = rng.uniform(-1, 1)
        hat.append(0.22 * (noise - previous) * math.exp(-i / RATE * 70))  # crude high-pass
        previous = noise

    for beat in range(8):
        start = beat * BEAT
        if beat % 2 == 0:
            add(start, kick, 0.5)
        else:
            add(start, snare, 0.45)
    for eighth in range(16):
        add(eighth * BEAT // 2, hat, 0.7 if eighth % 2 else 0.6)
    return [left, right]


def bass():
    """Four bars of a root-fifth line, one note per beat, the same in both channels."""
    roots = [45, 41, 43, 40]  # A, F, G, E
    out = []
    for bar in range(4):
        for beat in range(4):
            midi = roots[bar] + (7 if beat == 2 else 0)
            freq = _note(midi)
            for i in range(BEAT):
                t = i / RATE
                tone = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
                envelope = min(1.0, t * 400) * math.exp(-t * 3.5)
                out.append(0.5 * tone * envelope)
    return [out, list(out)]


def keys():
    """Four bars of sustained chords, slightly detuned between the channels."""
    chords = [[57, 60, 64], [53, 57, 60], [55, 59, 62], [52, 56, 59]]
    left, right = [], []
    for chord in chords:
        freqs = [_note(m) for m in chord]
        for i in range(BAR):
            t = i / RATE
            envelope = min(1.0, t * 8) * min(1.0, (BAR - i) / (0.05 * RATE))
            l = sum(math.sin(2 * math.pi * f * t) for f in freqs)
            r = sum(math.sin(2 * math.pi * f * 1.003 * t) for f in freqs)
            left.append(0.16 * l * envelope)
            right.append(0.16 * r * envelope)
    return [left, right]


def riser():
    """Two bars of noise that swells and brightens, then cuts."""
    length = 2 * BAR
    rng = random.Random(11)
    left, right = [], []
    state_l = state_r = 0.0
    for i in range(length):
        progress = i / length
        smoothing = 0.97 - 0.9 * progress  # a one-pole low-pass that opens up
        state_l = smoothing * state_l + (1 - smoothing) * rng.uniform(-1, 1)
        state_r = smoothing * state_r + (1 - smoothing) * rng.uniform(-1, 1)
        # Keeps the level steady while the filter opens, so only the swell changes it.
        norm = math.sqrt(3 * (1 + smoothing) / (1 - smoothing))
        gain = 0.35 * progress ** 2 * norm
        left.append(gain * state_l)
        right.append(gain * state_r)
    return [left, right]


# File name -> (synthesiser, bytes per sample). The project in web/project.json
# refers to these names; tests check that every region fits its file.
SOURCES = {
    "drums.wav": (drums, 3),
    "bass.wav": (bass, 2),
    "keys.wav": (keys, 3),
    "riser.wav": (riser, 2),
}


def write_wav(path, channels, sample_width):
    """Writes PCM audio through a temporary name so a half-written file is never served."""
    scale = float(2 ** (8 * sample_width - 1) - 1)
    frames = bytearray()
    for frame in zip(*channels):
        for value in frame:
            clipped = max(-1.0, min(1.0, value))
            integer = int(round(clipped * scale))
            if sample_width == 2:
                frames += struct.pack("<h", integer)
            else:
                frames += struct.pack("<i", integer)[:3]
    partial = path + ".part"
    with wave.open(partial, "wb") as out:
        out.setnchannels(len(channels))
        out.setsampwidth(sample_width)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))
    os.replace(partial, path)


def is_complete(path, sample_width):
    try:
        with wave.open(path, "rb") as existing:
            return existing.getframerate() == RATE and existing.getsampwidth() == sample_width \
                and existing.getnframes() > 0
    except (OSError, EOFError, wave.Error):
        return False


def generate(out_dir, force=False):
    """Writes every missing (or, with force, every) source; returns the names written."""
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name, (synth, width) in SOURCES.items():
        path = os.path.join(out_dir, name)
        if not force and is_complete(path, width):
            continue
        write_wav(path, synth(), width)
        written.append(name)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "sources"))
    parser.add_argument("--force", action="store_true", help="rewrite files that already exist")
    args = parser.parse_args()
    try:
        written = generate(args.out, args.force)
    except OSError as error:
        print(f"generate_sources: cannot write the demo sources into {args.out}: {error}")
        return 1
    if written:
        print(f"generate_sources: wrote {', '.join(written)} into {args.out}")
    else:
        print(f"generate_sources: demo sources already present in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
