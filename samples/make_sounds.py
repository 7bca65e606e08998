#!/usr/bin/env python3
"""Makes the sample's generated sounds (mono 16-bit WAV at 22,050 Hz, each well under 100 KB):
BGM/evening.wav, a soft two-note loop; SFX/hover.wav and SFX/click.wav, the menu buttons' short
blips; Voices/hello.wav, two and a half seconds of rising and falling "syllables" at 11,025 Hz
for the dialogue's voiced lines (long enough to still sound when the reader goes on). Run from the
repository's top: python3 samples/make_sounds.py"""

import math
import os
import struct
import wave

RATE = 22050
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "novel", "Data")


def write(relative, samples, rate=RATE):
    path = os.path.join(DATA, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def envelope(i, count, attack=0.01, release=0.05, rate=RATE):
    """Fades in and out so that neither end clicks."""
    t = i / rate
    end = (count - i) / rate
    return min(1.0, t / attack, end / release)


def tone(seconds, pitch, amplitude, slide=0.0, rate=RATE):
    """A sine whose pitch moves by slide Hz over its length."""
    count = int(seconds * rate)
    phase = 0.0
    for i in range(count):
        phase += 2 * math.pi * (pitch + slide * i / count) / rate
        yield amplitude * envelope(i, count, rate=rate) * math.sin(phase)


def main():
    write("BGM/evening.wav", list(tone(0.75, 262.0, 0.2)) + list(tone(0.75, 330.0, 0.2)))
    write("SFX/hover.wav", list(tone(0.12, 880.0, 0.3)))
    write("SFX/click.wav", list(tone(0.15, 1320.0, 0.4, slide=-400.0)))
    voice_rate = 11025
    syllables = []
    for n in range(10):
        syllables += tone(0.2, 200.0 + 15 * (n % 4), 0.5, slide=60.0 if n % 2 else -40.0, rate=voice_rate)
        syllables += [0.0] * int(0.05 * voice_rate)
    write("Voices/hello.wav", syllables, rate=voice_rate)


if __name__ == "__main__":
    main()
