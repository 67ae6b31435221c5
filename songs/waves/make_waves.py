#!/usr/bin/env python3
"""Makes the recorded waves of Auralith's songs by synthesis: mono 16-bit WAV
files at 22050 samples a second (the speed at which the sample player plays
them). Run it from this folder; the waves it writes are kept in the repository."""
import math
import random
import struct
import wave

RATE = 22050


def write(name, samples, peak=0.9):
    top = max(abs(s) for s in samples) or 1.0
    frames = b''.join(struct.pack('<h', int(round(s / top * peak * 32767))) for s in samples)
    with wave.open(name, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def resonator(signal, freq, q):
    """Two-pole band-pass, for formants and the clap's body."""
    w = 2 * math.pi * freq / RATE
    r = math.exp(-w / (2 * q))
    a1, a2 = -2 * r * math.cos(w), r * r
    y1 = y2 = 0.0
    out = []
    for x in signal:
        y = (1 - r) * x - a1 * y1 - a2 * y2
        out.append(y)
        y2, y1 = y1, y
    return out


def vox_ah():
    """A sung "ah" on C4: a glottal-like pulse train through three formants."""
    n = int(RATE * 1.2)
    f0 = 261.63
    phase, source = 0.0, []
    for i in range(n):
        vibrato = 1 + 0.006 * math.sin(2 * math.pi * 5.2 * i / RATE) * min(1.0, i / (0.3 * RATE))
        phase += f0 * vibrato / RATE
        phase -= math.floor(phase)
        source.append((1 - 2 * phase) ** 3)  # bright, falling pulse
    voice = [0.0] * n
    for freq, q, gain in ((730, 8, 1.0), (1090, 10, 0.5), (2440, 14, 0.25), (3400, 16, 0.1)):
        for i, y in enumerate(resonator(source, freq, q)):
            voice[i] += gain * y
    for i in range(n):
        t = i / RATE
        voice[i] *= min(1.0, t / 0.06) * min(1.0, (1.2 - t) / 0.25)
    return voice


def clap():
    """Three quick bursts of noise and a short tail, through a band around 1.2 kHz."""
    rng = random.Random(7)
    n = int(RATE * 0.45)
    noise = [rng.uniform(-1, 1) for _ in range(n)]
    env = []
    for i in range(n):
        t = i / RATE
        bursts = sum(math.exp(-(t - start) / 0.006) for start in (0.0, 0.011, 0.022) if t >= start)
        tail = math.exp(-(t - 0.03) / 0.09) if t >= 0.03 else 0.0
        env.append(bursts + 0.8 * tail)
    return resonator([x * e for x, e in zip(noise, env)], 1200, 2.2)


def kalimba():
    """A plucked metal tine on C5: a few inharmonic partials that die away at their own rates."""
    n = int(RATE * 1.0)
    f = 523.25
    partials = ((1.0, 1.0, 0.55), (5.4, 0.35, 0.08), (8.9, 0.18, 0.04), (2.0, 0.12, 0.2))
    out = []
    for i in range(n):
        t = i / RATE
        click = math.exp(-t / 0.002) * 0.3 * math.sin(2 * math.pi * 3100 * t)
        out.append(click + sum(a * math.exp(-t / d) * math.sin(2 * math.pi * f * r * t) for r, a, d in partials))
    return out


def shaker():
    """Seeds in a gourd: bright noise with a soft rise and a quick fall."""
    rng = random.Random(11)
    n = int(RATE * 0.16)
    out, previous = [], 0.0
    for i in range(n):
        t = i / RATE
        x = rng.uniform(-1, 1)
        high = x - previous  # a first difference keeps the top end
        previous = x
        out.append(high * min(1.0, t / 0.015) * math.exp(-max(0.0, t - 0.015) / 0.04))
    return out


if __name__ == '__main__':
    write('vox_ah.wav', vox_ah())
    write('clap.wav', clap())
    write('kalimba.wav', kalimba())
    write('shaker.wav', shaker(), peak=0.8)
