#!/usr/bin/env python3
"""Renders every program and drum key of general_midi.yaml and prints a table
of peak, RMS and loudness (LUFS, by libebur128) per program at velocity 100.

    python3 songs/gm/audition.py                 # the table
    python3 songs/gm/audition.py --keep DIR      # and keep the songs and WAV files in DIR
    python3 songs/gm/audition.py --calibrate     # also move levels.json toward the target
    python3 songs/gm/audition.py --only 0,24,kit # some programs (numbers) or the kit

It places up to 16 instruments at a time on the channels of a temporary song,
sets each one's Controller nodes to its channel (as the importer does) and
controller 101 to 64 (no bend), plays a test phrase on each in turn (four
notes, then a three-note chord, then a bar for the release), compiles it with
build/tools/aurtool/auralith-song and renders it with build/auralith."""
import argparse
import array
import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile


HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SONG_TOOL = os.path.join(ROOT, 'build', 'tools', 'aurtool', 'auralith-song')
PLAYER = os.path.join(ROOT, 'build', 'auralith')
RATE = 44100
BAR = 4 * 21504  # frames at the audition tempo
TARGET = -20.0  # LUFS of one program's test phrase at velocity 100
DRUM_TARGET = -24.0  # LUFS of one drum hit a bar, the hit's own bar...
DRUM_PEAK = 0.5  # ...unless its peak would pass this
# Clicks and scrapes whose loudness is far below their peak: allowed higher peaks.
DRUM_PEAK_OF = {37: 0.7, 42: 0.65, 58: 0.7, 73: 0.7, 74: 0.7}

# GM program names, for the table.
NAMES = """Acoustic Grand Piano|Bright Acoustic Piano|Electric Grand Piano|Honky-tonk Piano|Electric Piano 1|
Electric Piano 2|Harpsichord|Clavinet|Celesta|Glockenspiel|Music Box|Vibraphone|Marimba|Xylophone|Tubular Bells|
Dulcimer|Drawbar Organ|Percussive Organ|Rock Organ|Church Organ|Reed Organ|Accordion|Harmonica|Tango Accordion|
Nylon Guitar|Steel Guitar|Jazz Guitar|Clean Guitar|Muted Guitar|Overdriven Guitar|Distortion Guitar|
Guitar Harmonics|Acoustic Bass|Finger Bass|Pick Bass|Fretless Bass|Slap Bass 1|Slap Bass 2|Synth Bass 1|
Synth Bass 2|Violin|Viola|Cello|Contrabass|Tremolo Strings|Pizzicato Strings|Orchestral Harp|Timpani|
String Ensemble 1|String Ensemble 2|Synth Strings 1|Synth Strings 2|Choir Aahs|Voice Oohs|Synth Voice|
Orchestra Hit|Trumpet|Trombone|Tuba|Muted Trumpet|French Horn|Brass Section|Synth Brass 1|Synth Brass 2|
Soprano Sax|Alto Sax|Tenor Sax|Baritone Sax|Oboe|English Horn|Bassoon|Clarinet|Piccolo|Flute|Recorder|Pan Flute|
Blown Bottle|Shakuhachi|Whistle|Ocarina|Square Lead|Saw Lead|Calliope|Chiff Lead|Charang|Voice Lead|Fifths Lead|
Bass and Lead|New Age Pad|Warm Pad|Polysynth|Choir Pad|Bowed Pad|Metallic Pad|Halo Pad|Sweep Pad|Rain|Soundtrack|
Crystal|Atmosphere|Brightness|Goblins|Echoes|Sci-fi|Sitar|Banjo|Shamisen|Koto|Kalimba|Bagpipe|Fiddle|Shanai|
Tinkle Bell|Agogo|Steel Drums|Woodblock|Taiko Drum|Melodic Tom|Synth Drum|Reverse Cymbal|Guitar Fret Noise|
Breath Noise|Seashore|Bird Tweet|Telephone Ring|Helicopter|Applause|Gunshot""".replace('\n', '').split('|')
assert len(NAMES) == 128


def octave_of(program):
    """Where the test phrase sits: basses low, leads and bells high."""
    if 32 <= program <= 39 or program in (43, 58, 70, 87):
        return 36
    if program in (42, 57, 67, 47, 116, 117, 118):
        return 48
    if 8 <= program <= 14 or program in (72, 112, 123):
        return 72
    return 60


def load_source():
    """The set's source text without its general_midi: map, and that map
    ({'programs': [128 names], 'drums': name}), read from the lines as
    make_general_midi.py writes them."""
    with open(os.path.join(HERE, 'general_midi.yaml')) as f:
        text = f.read()
    head, _, tail = text.partition('\ngeneral_midi:\n')
    programs, drums = [], None
    for line in tail.splitlines():
        line = line.split('#')[0].strip()
        if line.startswith('- '):
            programs.append(line[2:].strip())
        elif line.startswith('drums:'):
            drums = line[len('drums:'):].strip()
    if len(programs) != 128 or not drums:
        raise SystemExit('general_midi.yaml: the general_midi: map is not 128 programs and the drums')
    head = head.replace('../waves/', os.path.join(os.path.dirname(HERE), 'waves') + '/')
    return head, {'programs': programs, 'drums': drums}


def instrument_blocks(source):
    """(text before the instruments, {name: block text}, text after them)."""
    before, _, rest = source.partition('\ninstruments:\n')
    lines = rest.split('\n')
    end = next(i for i, line in enumerate(lines) if line and not line.startswith(' '))
    blocks, name = {}, None
    for line in lines[:end]:
        if line.startswith('  - name: '):
            name = line[len('  - name: '):].strip()
            blocks[name] = []
        if name is not None:
            blocks[name].append(line)
    return before, {k: '\n'.join(v) for k, v in blocks.items()}, '\n'.join(lines[end:])


def place(source, instruments, tail_bars=1):
    """A song source of `instruments` [(name, channel, events)] from the set's
    source: each instrument's Controller nodes set to its channel (as the
    importer does) and controller 101 at 64 (no bend) from the start."""
    before, blocks, after = instrument_blocks(source)
    chosen, channels, events, last = [], [], [], 0
    for name, channel, notes in instruments:
        chosen.append(blocks[name].replace('kind: Controller,', 'kind: Controller, channel: %d,' % channel))
        channels.append('  - {channel: %d, instrument: %s}' % (channel, name))
        events.append('  - {channel: %d, at: 0, controller: 101, value: 64}' % channel)
        for e in notes:
            events.append('  - {channel: %d, at: %d, note: %d, length: %d, velocity: %d}'
                          % (channel, e['at'], e['note'], e['length'], e['velocity']))
            last = max(last, e['at'] + e['length'])
    # The effect buses the importer wires from the channels' sends: silent here.
    feeds = ['  - {name: reverb_feed, kind: Add}', '  - {name: chorus_feed, kind: Add}']
    after = after.replace('\nnodes:\n', '\nnodes:\n' + '\n'.join(feeds) + '\n', 1)
    return '\n'.join([before, 'instruments:'] + chosen + [after, 'channels:'] + channels + ['events:'] + events
                      + ['length: %d' % (last + tail_bars * 384), ''])


def render(song, workdir, stem):
    src = os.path.join(workdir, stem + '.yaml')
    aurs = os.path.join(workdir, stem + '.aurs')
    wav = os.path.join(workdir, stem + '.wav')
    with open(src, 'w') as f:
        f.write(song)
    subprocess.run([SONG_TOOL, 'compile', src, '-o', aurs], check=True)
    subprocess.run([PLAYER, '--no-play', '-q', '-o', wav, aurs], check=True)
    return read_wav(wav)


def read_wav(path):
    data = open(path, 'rb').read()
    pos = 12
    while pos + 8 <= len(data):
        tag = data[pos:pos + 4]
        size = int.from_bytes(data[pos + 4:pos + 8], 'little')
        if tag == b'data':
            samples = array.array('f')
            samples.frombytes(data[pos + 8:pos + 8 + size])
            return samples
        pos += 8 + size + (size & 1)
    raise ValueError(path + ': no data chunk')


class Meter:
    """Loudness and peak of stereo float frames, by libebur128."""

    def __init__(self):
        try:
            self.lib = ctypes.CDLL('libebur128.so.1')
        except OSError:
            raise SystemExit('libebur128 is needed to measure loudness: apt-get install libebur128-dev')
        self.lib.ebur128_init.restype = ctypes.c_void_p
        self.lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float),
                                                      ctypes.c_size_t]
        self.lib.ebur128_loudness_global.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
        self.lib.ebur128_true_peak.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_double)]
        self.lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]

    def measure(self, samples, start, end):
        """(peak, rms dB, LUFS, true peak) of frames start..end."""
        part = samples[2 * start:2 * end]
        peak = max((abs(x) for x in part), default=0.0)
        rms = math.sqrt(sum(x * x for x in part) / max(1, len(part)))
        state = ctypes.c_void_p(self.lib.ebur128_init(2, RATE, 5 | 49))  # integrated loudness, true peak
        buf = (ctypes.c_float * len(part)).from_buffer(part)
        self.lib.ebur128_add_frames_float(state, buf, len(part) // 2)
        lufs = ctypes.c_double()
        self.lib.ebur128_loudness_global(state, ctypes.byref(lufs))
        tp = 0.0
        for ch in range(2):
            v = ctypes.c_double()
            self.lib.ebur128_true_peak(state, ch, ctypes.byref(v))
            tp = max(tp, v.value)
        self.lib.ebur128_destroy(ctypes.byref(state))
        return peak, 20 * math.log10(rms) if rms > 0 else -200.0, lufs.value, tp


def phrase(program):
    base = octave_of(program)
    events = []
    for i, step in enumerate((0, 4, 7, 12)):
        events.append({'at': i * 96, 'note': base + step, 'length': 84, 'velocity': 100})
    for step in (0, 4, 7):
        events.append({'at': 384, 'note': base + step, 'length': 360, 'velocity': 100})
    return events


def audition_programs(source, gm, programs, workdir, meter):
    """Renders one patch per program listed; returns {program: (peak, rms, lufs, tp)}."""
    patch_of = gm['programs']
    unique = []
    for program in programs:
        if patch_of[program] not in [patch_of[q] for q in unique]:
            unique.append(program)
    results = {}
    seg = 3 * 384  # ticks per program: two bars of phrase and one of release
    for batch_start in range(0, len(unique), 16):
        batch = unique[batch_start:batch_start + 16]
        placed = []
        for c, program in enumerate(batch):
            events = [dict(e, at=e['at'] + c * seg) for e in phrase(program)]
            placed.append((patch_of[program], c, events))
        samples = render(place(source, placed), workdir, 'programs_%d' % batch_start)
        for c, program in enumerate(batch):
            start = c * seg * 224
            results[program] = meter.measure(samples, start, start + seg * 224)
    for program in programs:
        if program not in results:
            twin = next(q for q in unique if patch_of[q] == patch_of[program])
            results[program] = results[twin]
    return results


def audition_kit(source, gm, workdir, meter):
    events = [{'at': (key - 35) * 384, 'note': key, 'length': 24, 'velocity': 100} for key in range(35, 82)]
    samples = render(place(source, [(gm['drums'], 9, events)]), workdir, 'kit')
    results = {}
    for key in range(35, 82):
        start = (key - 35) * 384 * 224
        results[key] = meter.measure(samples, start, start + 384 * 224)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--keep', help='folder for the songs and WAV files')
    parser.add_argument('--calibrate', action='store_true', help='move levels.json toward the target loudness')
    parser.add_argument('--only', help='programs (numbers) and/or "kit", comma-separated')
    args = parser.parse_args()
    source, gm = load_source()
    meter = Meter()
    workdir = args.keep or tempfile.mkdtemp(prefix='gm_audition_')
    os.makedirs(workdir, exist_ok=True)
    wanted = args.only.split(',') if args.only else None
    programs = [p for p in range(128) if wanted is None or str(p) in wanted]
    results = audition_programs(source, gm, programs, workdir, meter) if programs else {}
    print('%-4s %-24s %-18s %7s %8s %8s %7s' % ('prog', 'name', 'patch', 'peak', 'rms dB', 'LUFS', 'dTP'))
    for program in programs:
        peak, rms, lufs, tp = results[program]
        print('%-4d %-24s %-18s %7.3f %8.1f %8.1f %7.1f' % (program, NAMES[program], gm['programs'][program], peak,
                                                         rms, lufs, 20 * math.log10(max(tp, 1e-9))))
    kit = {}
    if wanted is None or 'kit' in wanted:
        kit = audition_kit(source, gm, workdir, meter)
        print('\n%-4s %-10s %7s %8s %8s' % ('key', '', 'peak', 'rms dB', 'LUFS'))
        for key, (peak, rms, lufs, tp) in kit.items():
            print('%-4d %-10s %7.3f %8.1f %8.1f' % (key, '', peak, rms, lufs))
    if results:
        values = sorted(r[2] for r in results.values())
        print('\nprograms: LUFS from %.1f to %.1f, median %.1f' % (values[0], values[-1], values[len(values) // 2]))
    if kit:
        values = sorted(r[2] for r in kit.values())
        print('drum keys: LUFS from %.1f to %.1f, median %.1f' % (values[0], values[-1], values[len(values) // 2]))
    if args.calibrate:
        calibrate(gm, results, kit)
    if not args.keep:
        for name in os.listdir(workdir):
            os.remove(os.path.join(workdir, name))
        os.rmdir(workdir)


def calibrate(gm, results, kit):
    """Moves each patch's trim in levels.json toward the target loudness."""
    path = os.path.join(HERE, 'levels.json')
    levels = json.load(open(path)) if os.path.exists(path) else {}
    seen = set()
    for program, (peak, rms, lufs, tp) in results.items():
        patch = gm['programs'][program]
        if patch in seen or not math.isfinite(lufs) or lufs < -70:
            continue
        seen.add(patch)
        levels[patch] = round(levels.get(patch, 0.0) + (TARGET - lufs), 1)
    # The live drums' trims by template, the sampled keys' in the kit table.
    sys.path.insert(0, HERE)
    import kit as kit_module
    live = {first: template for first, last, template, label in kit_module.build().layers if first == last}
    for key, (peak, rms, lufs, tp) in kit.items():
        if not math.isfinite(lufs) or lufs < -70:
            continue
        if key in live:
            table, name = levels.setdefault('kit', {}), live[key]
        else:
            table, name = levels.setdefault('kit_keys', {}), str(key)
        correction = min(DRUM_TARGET - lufs, 20 * math.log10(DRUM_PEAK_OF.get(key, DRUM_PEAK) / peak))
        table[name] = round(max(-30.0, min(12.0, table.get(name, 0.0) + correction)), 1)
    with open(path, 'w') as f:
        json.dump(levels, f, indent=1, sort_keys=True)
        f.write('\n')
    print('levels.json updated; run songs/waves/make_gm_waves.py (from songs/waves) and make_general_midi.py')


if __name__ == '__main__':
    main()
