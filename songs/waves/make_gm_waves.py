#!/usr/bin/env python3
"""Makes the recorded waves of the General MIDI drum kit (songs/gm) by
synthesis: mono 16-bit WAV files at 22050 samples a second, the speed at
which the sample player plays them. Run it from this folder; the waves it
writes are kept in the repository. Shares its writer and resonator with
make_waves.py."""
import math
import random

from make_waves import RATE, resonator, write


def one_pole_high(signal, freq):
    """First-order high-pass: takes the body out of the metal."""
    a = math.exp(-2 * math.pi * freq / RATE)
    out, x1, y1 = [], 0.0, 0.0
    for x in signal:
        y = a * (y1 + x - x1)
        out.append(y)
        x1, y1 = x, y
    return out


def metal(seconds, freqs, decay, noise, seed, attack_decay=0.0, attack_level=0.0, high=2500):
    """Cymbal metal: square waves at inharmonic frequencies (their sum is a
    dense, clangy spectrum), a little noise, a high-pass, and an
    exponential fall of `decay` seconds; an optional brighter first crash."""
    rng = random.Random(seed)
    n = int(RATE * seconds)
    phases = [rng.random() for _ in freqs]
    out = []
    for i in range(n):
        t = i / RATE
        s = 0.0
        for k, f in enumerate(freqs):
            p = (phases[k] + f * t) % 1.0
            s += 1.0 if p < 0.5 else -1.0
        s = s / len(freqs) + noise * rng.uniform(-1, 1)
        env = math.exp(-t / decay) + attack_level * math.exp(-t / attack_decay) if attack_decay else math.exp(-t / decay)
        out.append(s * env * min(1.0, t / 0.002))
    return one_pole_high(one_pole_high(out, high), high)


def exp_decay(seconds, decay, signal_at, attack=0.001):
    n = int(RATE * seconds)
    return [signal_at(i / RATE) * math.exp(-(i / RATE) / decay) * min(1.0, (i / RATE) / attack) for i in range(n)]


def crash():
    return metal(2.0, (387, 563, 739, 921, 1191, 1433, 1907, 2513), 0.6, 0.9, 21, 0.05, 1.5, high=1800)


def ride():
    return metal(1.6, (531, 811, 1097, 1349, 1723, 2207), 0.6, 0.35, 22, 0.02, 0.8, high=3000)


def china():
    return metal(1.3, (341, 523, 661, 857, 1097, 1511, 1789), 0.35, 1.2, 23, 0.03, 1.2, high=1200)


def ride_bell():
    """The bell of the ride: few strong partials, long."""
    partials = ((1.0, 1.0, 0.7), (2.41, 0.6, 0.45), (3.93, 0.4, 0.3), (5.4, 0.3, 0.2))
    f = 760.0
    n = int(RATE * 1.0)
    return [sum(a * math.exp(-(i / RATE) / d) * math.sin(2 * math.pi * f * r * i / RATE) for r, a, d in partials)
            for i in range(n)]


def tambourine():
    """Jingles: bright metal that shivers after the hit."""
    rng = random.Random(31)
    jingle = metal(0.45, (2630, 3290, 4110, 5370), 0.12, 0.6, 32, high=3500)
    return [x * (1 + 0.5 * math.sin(2 * math.pi * 28 * i / RATE)) + 0.15 * rng.uniform(-1, 1) *
            math.exp(-(i / RATE) / 0.03) for i, x in enumerate(jingle)]


def scrape(seconds, rate, seed):
    """A guiro: a train of clicks `rate` a second, rung through a wooden body."""
    rng = random.Random(seed)
    n = int(RATE * seconds)
    clicks, next_click, period = [], 0.0, RATE / rate
    for i in range(n):
        if i >= next_click:
            clicks.append(rng.uniform(0.6, 1.0))
            next_click += period * rng.uniform(0.85, 1.15)
        else:
            clicks.append(0.0)
    noise = [c * 3 + 0.05 * rng.uniform(-1, 1) for c in clicks]
    body = [a + 0.6 * b for a, b in zip(resonator(noise, 1900, 9), resonator(noise, 3400, 10))]
    return [x * min(1.0, (i / RATE) / 0.01) * min(1.0, (seconds - i / RATE) / 0.04) for i, x in enumerate(body)]


def vibraslap():
    """A wooden box's rattle: clicks 32 a second that slow and die, through a hollow body."""
    rng = random.Random(41)
    n = int(RATE * 0.9)
    out, next_click, gap = [], 0.0, RATE / 32
    for i in range(n):
        if i >= next_click:
            out.append(rng.uniform(0.7, 1.0) * math.exp(-(i / RATE) / 0.25))
            next_click += gap
            gap *= 1.03
        else:
            out.append(0.0)
    return [a + 0.5 * b for a, b in zip(resonator(out, 1450, 12), resonator(out, 3100, 9))]


def cabasa():
    """Beads on a steel chain: a short rasp of very bright noise."""
    rng = random.Random(51)
    out, previous = [], 0.0
    for i in range(int(RATE * 0.14)):
        t = i / RATE
        x = rng.uniform(-1, 1)
        out.append((x - previous) * min(1.0, t / 0.01) * math.exp(-max(0.0, t - 0.01) / 0.035))
        previous = x
    return out


def shaker_again():
    """The maracas: the shaker of make_waves.py."""
    from make_waves import shaker
    return shaker()


def side_stick():
    """The stick laid across the rim: a wooden click and the rim's knock."""
    rng = random.Random(71)
    click = resonator([rng.uniform(-1, 1) * math.exp(-(i / RATE) / 0.004) for i in range(int(RATE * 0.12))],
                      1900, 5)
    return [4 * c + 0.5 * math.sin(2 * math.pi * 480 * i / RATE) * math.exp(-(i / RATE) / 0.025)
            for i, c in enumerate(click)]


def clap_again():
    from make_waves import clap
    return clap()


def tom():
    """A tom on A2 (110 Hz): the skin falls four semitones onto its note, a stick's thud on top."""
    rng = random.Random(81)
    n = int(RATE * 0.8)
    phase, out = 0.0, []
    noise = resonator([rng.uniform(-1, 1) for _ in range(n)], 1200, 1.5)
    for i in range(n):
        t = i / RATE
        f = 110 * 2 ** ((4 * math.exp(-t / 0.06)) / 12)
        phase += f / RATE
        out.append(math.sin(2 * math.pi * phase) * math.exp(-t / 0.28) + 0.5 * noise[i] * math.exp(-t / 0.02))
    return out


def hand_drum():
    """A conga on C4: a tight skin, a slap of noise; bongos, congas and the mute conga retune it."""
    rng = random.Random(91)
    n = int(RATE * 0.5)
    noise = resonator([rng.uniform(-1, 1) for _ in range(n)], 2500, 2)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        f = 261.6 * 2 ** ((2 * math.exp(-t / 0.02)) / 12)
        phase += f / RATE
        out.append(math.sin(2 * math.pi * phase) * math.exp(-t / 0.13) + 0.6 * noise[i] * math.exp(-t / 0.015))
    return out


def timbale():
    """A timbale on C5: a ringing steel shell, bright and hard."""
    rng = random.Random(101)
    n = int(RATE * 0.6)
    noise = resonator([rng.uniform(-1, 1) for _ in range(n)], 4000, 2)
    f = 523.25
    return [(math.sin(2 * math.pi * f * i / RATE) + 0.5 * math.sin(2 * math.pi * f * 1.58 * i / RATE)
             + 0.3 * math.sin(2 * math.pi * f * 2.3 * i / RATE)) * math.exp(-(i / RATE) / 0.16)
            + 0.8 * noise[i] * math.exp(-(i / RATE) / 0.02) for i in range(n)]


def agogo():
    """An agogo bell on A5 (880 Hz): iron, a few inharmonic partials."""
    return exp_decay(0.5, 0.15, lambda t: math.sin(2 * math.pi * 880 * t) + 0.5 * math.sin(2 * math.pi * 880 * 2.7 * t)
                     + 0.25 * math.sin(2 * math.pi * 880 * 4.1 * t))


def cowbell():
    """Two square waves a fifth-and-a-bit apart through a band at 1 kHz."""
    square = lambda f, t: 1.0 if (f * t) % 1.0 < 0.5 else -1.0
    raw = [(square(562, i / RATE) + square(845, i / RATE)) * (0.35 * math.exp(-(i / RATE) / 0.02) +
                                                                math.exp(-(i / RATE) / 0.12))
           for i in range(int(RATE * 0.45))]
    return resonator(raw, 1000, 2.5)


def whistle():
    """A pea whistle at 2.2 kHz, the pea trilling 25 times a second."""
    n = int(RATE * 0.6)
    phase, out = 0.0, []
    for i in range(n):
        t = i / RATE
        phase += 2200 * (1 + 0.03 * math.sin(2 * math.pi * 25 * t)) / RATE
        out.append(math.sin(2 * math.pi * phase) * min(1.0, t / 0.01) * min(1.0, (0.6 - t) / 0.05))
    return out


def claves():
    return exp_decay(0.12, 0.025, lambda t: math.sin(2 * math.pi * 2500 * t))


def wood_block():
    """A wood block on C6 (1047 Hz): hollow, quick."""
    return exp_decay(0.2, 0.04, lambda t: math.sin(2 * math.pi * 1047 * t) + 0.3 * math.sin(2 * math.pi * 2630 * t))


def cuica(seconds, start, end, decay):
    """A friction drum's squeak, the pitch sliding from `start` to `end` hertz."""
    n = int(RATE * seconds)
    phase, out = 0.0, []
    for i in range(n):
        t = i / RATE
        f = start + (end - start) * min(1.0, t / (seconds * 0.7))
        phase += f / RATE
        out.append((math.sin(2 * math.pi * phase) + 0.3 * math.sin(4 * math.pi * phase)) * min(1.0, t / 0.02)
                   * math.exp(-t / decay))
    return out


def triangle():
    """A steel triangle: high inharmonic partials ringing long."""
    partials = ((4186, 1.0, 0.9), (5447, 0.6, 0.7), (7040, 0.4, 0.5), (9050, 0.25, 0.35))
    n = int(RATE * 1.3)
    return [sum(a * math.exp(-(i / RATE) / d) * math.sin(2 * math.pi * f * i / RATE) for f, a, d in partials)
            for i in range(n)]


def high_q():
    """High Q: a quick electronic blip, a sine leaping up two octaves in 30 ms."""
    n = int(RATE * 0.12)
    phase, out = 0.0, []
    for i in range(n):
        t = i / RATE
        phase += 600 * 2 ** (2 * min(1.0, t / 0.03)) / RATE
        out.append(math.sin(2 * math.pi * phase) * math.exp(-t / 0.035) * min(1.0, t / 0.001))
    return out


def slap():
    """A hand slapped on a skin: a crack of noise rung at 1.4 and 3 kHz over a low thud."""
    rng = random.Random(111)
    n = int(RATE * 0.18)
    burst = [rng.uniform(-1, 1) * math.exp(-(i / RATE) / 0.012) for i in range(n)]
    crack = [a + 0.7 * b for a, b in zip(resonator(burst, 1400, 4), resonator(burst, 3000, 5))]
    return [3 * c + 0.4 * math.sin(2 * math.pi * 190 * i / RATE) * math.exp(-(i / RATE) / 0.04)
            for i, c in enumerate(crack)]


def scratch(start, end, seed):
    """A record scratched under the hand: a buzzy saw gliding from `start` to `end` hertz, with grit."""
    rng = random.Random(seed)
    n = int(RATE * 0.16)
    phase, out = 0.0, []
    for i in range(n):
        t = i / RATE
        x = t / 0.16
        f = start * (end / start) ** (x * (2 - x))  # fast then slowing, as a hand moves
        phase = (phase + f / RATE) % 1.0
        out.append(((2 * phase - 1) + 0.35 * rng.uniform(-1, 1)) * math.sin(math.pi * x) ** 0.5)
    return resonator(out, 1200, 0.8)


def sticks():
    """Two drumsticks struck together: a hard wooden click at 2.6 and 3.9 kHz."""
    rng = random.Random(121)
    burst = [rng.uniform(-1, 1) * math.exp(-(i / RATE) / 0.002) for i in range(int(RATE * 0.08))]
    return [a + 0.6 * b for a, b in zip(resonator(burst, 2600, 18), resonator(burst, 3900, 14))]


def square_click():
    """A square wave's single short burst at 1 kHz: the click of a drum machine."""
    return [(1.0 if (1000 * i / RATE) % 1.0 < 0.5 else -1.0) * math.exp(-(i / RATE) / 0.004)
            for i in range(int(RATE * 0.03))]


def metronome_click():
    """A mechanical metronome's tick: a click rung at 3.2 kHz through a small wooden box."""
    rng = random.Random(131)
    burst = [rng.uniform(-1, 1) * math.exp(-(i / RATE) / 0.0015) for i in range(int(RATE * 0.06))]
    return [a + 0.5 * b for a, b in zip(resonator(burst, 3200, 20), resonator(burst, 1250, 10))]


def metronome_bell():
    """The metronome's bell on the bar: a small bell at 1.76 kHz with two partials above."""
    partials = ((1.0, 1.0, 0.35), (2.76, 0.5, 0.2), (5.4, 0.25, 0.1))
    return [sum(a * math.exp(-(i / RATE) / d) * math.sin(2 * math.pi * 1760 * r * i / RATE) for r, a, d in partials)
            for i in range(int(RATE * 0.7))]


def shaker_tube():
    """A shaker tube: one shake, the grains thrown forward and landing, bright and dry."""
    rng = random.Random(141)
    out, previous = [], 0.0
    for i in range(int(RATE * 0.2)):
        t = i / RATE
        x = rng.uniform(-1, 1)
        swell = math.exp(-((t - 0.035) / 0.025) ** 2) + 0.6 * math.exp(-((t - 0.11) / 0.02) ** 2)
        out.append((x - previous) * swell)
        previous = x
    return out


def jingle_bell():
    """Sleigh bells: a cluster of small jingles struck a few milliseconds apart."""
    rng = random.Random(151)
    n = int(RATE * 0.6)
    out = [0.0] * n
    for k in range(7):
        start = int(RATE * (0.004 * k + rng.uniform(0, 0.01)))
        freqs = [rng.uniform(3000, 7500) for _ in range(3)]
        for i in range(n - start):
            t = i / RATE
            out[start + i] += sum(math.sin(2 * math.pi * f * t) for f in freqs) * math.exp(-t / 0.12) / 3
    return [x + 0.2 * rng.uniform(-1, 1) * math.exp(-(i / RATE) / 0.02) for i, x in enumerate(out)]


def bell_tree():
    """A bell tree swept from top to bottom: a cascade of small bells falling in pitch."""
    n = int(RATE * 1.4)
    out = [0.0] * n
    for k in range(14):
        start = int(RATE * 0.045 * k)
        f = 6200 * 2 ** (-k / 10.0)
        for i in range(min(n - start, int(RATE * 0.6))):
            t = i / RATE
            out[start + i] += (math.sin(2 * math.pi * f * t) + 0.4 * math.sin(2 * math.pi * f * 2.4 * t)) * \
                math.exp(-t / 0.18)
    return out


def castanets():
    """Castanets: two hard clicks of hollow wood 25 ms apart."""
    rng = random.Random(161)
    n = int(RATE * 0.12)
    burst = [0.0] * n
    for at, level in ((0, 1.0), (int(RATE * 0.025), 0.7)):
        for i in range(int(RATE * 0.01)):
            burst[at + i] += level * rng.uniform(-1, 1) * math.exp(-(i / RATE) / 0.0015)
    return [a + 0.6 * b for a, b in zip(resonator(burst, 1800, 9), resonator(burst, 3300, 8))]


def surdo():
    """A surdo: a big deep drum at 70 Hz, the skin falling onto its note, a mallet's thump on top."""
    rng = random.Random(171)
    n = int(RATE * 1.1)
    thump = resonator([rng.uniform(-1, 1) for _ in range(n)], 400, 1.5)
    phase, out = 0.0, []
    for i in range(n):
        t = i / RATE
        phase += 70 * 2 ** ((3 * math.exp(-t / 0.05)) / 12) / RATE
        out.append(math.sin(2 * math.pi * phase) * math.exp(-t / 0.4) + 0.4 * thump[i] * math.exp(-t / 0.015))
    return out


# The sounds of the kit wave, in order, and the keys that play them:
# key: (sound, transpose in semitones, seconds of ring at most).
SOUNDS = [('side_stick', side_stick), ('clap', clap_again), ('tom', tom), ('crash', crash), ('ride', ride),
          ('china', china), ('ride_bell', ride_bell), ('tambourine', tambourine), ('cowbell', cowbell),
          ('vibraslap', vibraslap), ('hand', hand_drum), ('timbale', timbale), ('agogo', agogo),
          ('cabasa', cabasa), ('maracas', shaker_again), ('whistle', whistle),
          ('guiro_short', lambda: scrape(0.22, 100, 61)), ('guiro_long', lambda: scrape(0.7, 70, 62)),
          ('claves', claves), ('wood_block', wood_block), ('cuica_mute', lambda: cuica(0.2, 420, 560, 0.08)),
          ('cuica_open', lambda: cuica(0.45, 560, 380, 0.2)), ('triangle', triangle),
          ('high_q', high_q), ('slap', slap), ('scratch_push', lambda: scratch(180, 900, 181)),
          ('scratch_pull', lambda: scratch(800, 140, 182)), ('sticks', sticks), ('square_click', square_click),
          ('metronome_click', metronome_click), ('metronome_bell', metronome_bell), ('shaker_tube', shaker_tube),
          ('jingle_bell', jingle_bell), ('bell_tree', bell_tree), ('castanets', castanets), ('surdo', surdo)]
KEYS = {
    27: ('high_q', 0, None), 28: ('slap', 0, None), 29: ('scratch_push', 0, None), 30: ('scratch_pull', 0, None),
    31: ('sticks', 0, None), 32: ('square_click', 0, None), 33: ('metronome_click', 0, None),
    34: ('metronome_bell', 0, None),
    37: ('side_stick', 0, None), 39: ('clap', 0, None),
    41: ('tom', -3, None), 43: ('tom', -1, None), 45: ('tom', 1, None), 47: ('tom', 3, None),
    48: ('tom', 5, None), 50: ('tom', 7, None),
    49: ('crash', 0, None), 57: ('crash', 1.5, None), 55: ('crash', 7, 0.9),
    51: ('ride', 0, None), 59: ('ride', -1.5, None), 52: ('china', 0, None), 53: ('ride_bell', 0, None),
    54: ('tambourine', 0, None), 56: ('cowbell', 0, None), 58: ('vibraslap', 0, None),
    60: ('hand', 7, None), 61: ('hand', 2, None), 62: ('hand', 3, 0.09), 63: ('hand', 0, None),
    64: ('hand', -5, None), 65: ('timbale', 0, None), 66: ('timbale', -5, None),
    67: ('agogo', 0, None), 68: ('agogo', -4, None), 69: ('cabasa', 0, None), 70: ('maracas', 0, None),
    71: ('whistle', 0, 0.15), 72: ('whistle', 0, None), 73: ('guiro_short', 0, None), 74: ('guiro_long', 0, None),
    75: ('claves', 0, None), 76: ('wood_block', 0, None), 77: ('wood_block', -5, None),
    78: ('cuica_mute', 0, None), 79: ('cuica_open', 0, None), 80: ('triangle', 0, 0.12), 81: ('triangle', 0, None),
    82: ('shaker_tube', 0, None), 83: ('jingle_bell', 0, None), 84: ('bell_tree', 0, None),
    85: ('castanets', 0, None), 86: ('surdo', 0, 0.16), 87: ('surdo', 0, None),
}
FIRST_KEY, LAST_KEY = 27, 87  # kit.py reads the table with the same range
GAP = 64  # silent samples before every sound
TABLE_REGIONS = ('start', 'transpose', 'decay', 'gain')


def stage_input(frames):
    """The envelope stage input whose stage lasts at most `frames` frames."""
    return max(0.0, (frames - 1) / 418381.75) ** (1.0 / 3.0)


def quantise(value):
    """A table value as the bank reads it: a 16-bit sample / 32768."""
    return max(-32768, min(32767, int(math.floor(value * 32768)))) / 32768.0


def kit_levels():
    """Per-key trims in decibels from songs/gm/levels.json (written by its audition.py)."""
    import json
    import os
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'gm', 'levels.json')
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return json.load(f).get('kit_keys', {})


def kit():
    """The kit wave (every sound after a short silence, each peaking at 0.9)
    and its table: per key 27 to 87 and per region (start in the kit wave as a
    fraction of its frames, transpose in pitch units, the envelope's decay
    input, the level), each value held for two samples."""
    wave, where = [0.0] * GAP, {}
    for name, make in SOUNDS:
        samples = make()
        top = max(abs(s) for s in samples) or 1.0
        where[name] = (len(wave), len(samples))
        wave.extend(s / top * 0.9 for s in samples)
        wave.extend([0.0] * GAP)
    frames = 2 * len(wave)
    levels = kit_levels()
    table = []
    for region in TABLE_REGIONS:
        for key in range(FIRST_KEY, LAST_KEY + 1):
            value = 0.0
            if key in KEYS:
                name, transpose, ring = KEYS[key]
                first, length = where[name]
                rate = 2 ** (transpose / 12.0)
                play = 2 * length / rate  # frames the sound lasts at its rate
                if ring is not None:
                    play = min(play, ring * 44100)
                if region == 'start':
                    value = quantise((2 * (first - GAP // 2)) / frames)  # rounded down into the silence before it
                elif region == 'transpose':
                    value = transpose / 128.0
                elif region == 'decay':
                    value = quantise(stage_input(play))
                else:
                    value = quantise(min(0.999, 0.25 * 10 ** (levels.get(str(key), 0.0) / 20.0)))
            table.extend([value, value])
    return wave, table


def write_exact(name, samples):
    """Writes values already on the 16-bit grid, without normalising."""
    import struct
    import wave as wavefile
    frames = b''.join(struct.pack('<h', int(round(s * 32768))) for s in samples)
    with wavefile.open(name, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == '__main__':
    wave, table = kit()
    write_exact('gm_kit.wav', [quantise(s) for s in wave])
    write_exact('gm_kit_table.wav', table)
    print('gm_kit.wav: %d samples (%.1f s); table %d samples' % (len(wave), len(wave) / RATE, len(table)))
