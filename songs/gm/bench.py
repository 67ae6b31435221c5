#!/usr/bin/env python3
"""Measures the General MIDI set against a reference General MIDI player.

Renders MIDI files with Auralith (the set of this folder as it is on disk,
imported with auralith-song and rendered with build/auralith) and with a
reference player (fluidsynth and a General MIDI SoundFont, both Debian
packages, installed by hand for measuring: they are never part of the
program), and prints per file and in summary:

  corr    correlation of the two momentary-loudness curves (400 ms windows,
          100 ms hop, LUFS; a window silent in both, below -60, is left out
          and quieter ones count as -60)
  offset  integrated loudness, ours minus the reference's (dB); the summary
          says how far the files spread around the median offset
  bands   octave-band spectrum, each render relative to its own total, ours
          minus the reference's (dB), mean over files in the summary
  onsets  onsets found in one render and not within 50 ms in the other
  speed   the reference's CPU time over ours (import and render): 1 is as fast

    python3 songs/gm/bench.py DIR_OR_FILES...        # files
    python3 songs/gm/bench.py --programs             # each program and drum key's test phrase
    python3 songs/gm/bench.py --programs --calibrate # and move levels.json toward the reference's balance

The reference renders are kept in --cache (by the file's hash) and reused;
--fresh renders them again, as a fair speed comparison on a loaded machine
wants. Needs python3-numpy and libebur128."""
import argparse
import ctypes
import hashlib
import json
import math
import os
import resource
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SONG_TOOL = os.path.join(ROOT, 'build', 'tools', 'aurtool', 'auralith-song')
PLAYER = os.path.join(ROOT, 'build', 'auralith')
SET = os.path.join(HERE, 'general_midi.yaml')
SOUNDFONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2'
RATE = 44100
BANDS = (31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000)
GATE = -60.0


# ---- rendering ---------------------------------------------------------------

def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_timed(command):
    before = cpu_of_children()
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError('%s: %s' % (os.path.basename(command[0]), (done.stderr.strip().splitlines() or ['?'])[-1]))
    return cpu_of_children() - before


def render_ours(midi, workdir, instruments):
    stem = hashlib.sha1(midi.encode()).hexdigest()[:12]
    aurs, wav = os.path.join(workdir, stem + '.aurs'), os.path.join(workdir, stem + '.wav')
    cpu = run_timed(['nice', SONG_TOOL, 'import', midi, '-i', instruments, '-o', aurs])
    cpu += run_timed(['nice', PLAYER, '--no-play', '-q', '-o', wav, aurs])
    samples = read_wav(wav)
    os.remove(aurs)
    os.remove(wav)
    return samples, cpu


def render_reference(midi, cache, fresh, soundfont):
    digest = hashlib.sha1(open(midi, 'rb').read() + soundfont.encode()).hexdigest()
    wav, info = os.path.join(cache, digest + '.wav'), os.path.join(cache, digest + '.json')
    if fresh or not (os.path.exists(wav) and os.path.exists(info)):
        cpu = run_timed(['nice', 'fluidsynth', '-ni', '-q', '-r', str(RATE), '-O', 'float', '-T', 'wav',
                         '-F', wav, soundfont, midi])
        json.dump({'cpu': cpu}, open(info, 'w'))
    return read_wav(wav), json.load(open(info))['cpu']


def read_wav(path):
    """Stereo frames (n x 2, float64) of a 16-bit or 32-bit float WAV file."""
    data = open(path, 'rb').read()
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b'fmt ':
            code, channels, _, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if code == 0xFFFE:  # extensible: the sub-format's first two bytes are the code
                code = struct.unpack('<H', body[24:26])[0]
            fmt = (code, channels, bits)
        elif tag == b'data':
            code, channels, bits = fmt
            kind = np.float32 if code == 3 else np.int16 if bits == 16 else None
            if kind is None:
                raise ValueError(path + ': neither 16-bit nor float samples')
            x = np.frombuffer(body[:len(body) // np.dtype(kind).itemsize * np.dtype(kind).itemsize], dtype=kind)
            x = x.astype(np.float64) / (32768.0 if kind == np.int16 else 1.0)
            x = x.reshape(-1, channels)
            return x if channels == 2 else np.repeat(x, 2, axis=1)
        pos += 8 + size + (size & 1)
    raise ValueError(path + ': no data chunk')


# ---- measuring ---------------------------------------------------------------

class Loudness:
    """Momentary and integrated loudness by libebur128."""

    def __init__(self):
        try:
            self.lib = ctypes.CDLL('libebur128.so.1')
        except OSError:
            raise SystemExit('libebur128 is needed: apt-get install libebur128-dev')
        lib = self.lib
        lib.ebur128_init.restype = ctypes.c_void_p
        lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.ebur128_add_frames_double.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t]
        lib.ebur128_loudness_global.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
        lib.ebur128_loudness_momentary.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
        lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]

    def measure(self, frames):
        """(integrated LUFS, momentary LUFS every 100 ms from 400 ms on)."""
        state = ctypes.c_void_p(self.lib.ebur128_init(2, RATE, 1 | 4))  # momentary, integrated
        frames = np.ascontiguousarray(frames, dtype=np.float64)
        hop = RATE // 10
        curve = []
        value = ctypes.c_double()
        for start in range(0, len(frames) - hop + 1, hop):
            part = frames[start:start + hop]
            self.lib.ebur128_add_frames_double(state, part.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), hop)
            if start >= 3 * hop:
                self.lib.ebur128_loudness_momentary(state, ctypes.byref(value))
                curve.append(value.value)
        self.lib.ebur128_loudness_global(state, ctypes.byref(value))
        integrated = value.value
        self.lib.ebur128_destroy(ctypes.byref(state))
        return integrated, np.array(curve)


def curve_correlation(a, b):
    n = min(len(a), len(b))
    a, b = np.maximum(a[:n], GATE), np.maximum(b[:n], GATE)
    keep = (a > GATE) | (b > GATE)
    a, b = a[keep], b[keep]
    if len(a) < 3 or np.std(a) == 0 or np.std(b) == 0:
        return float('nan')
    return float(np.corrcoef(a, b)[0, 1])


def octave_bands(frames):
    """Power per octave band (dB) relative to the render's total power."""
    mono = frames.mean(axis=1)
    size = 8192
    if len(mono) < size:
        mono = np.pad(mono, (0, size - len(mono)))
    window = np.hanning(size)
    power = np.zeros(size // 2 + 1)
    for start in range(0, len(mono) - size + 1, size // 2):
        power += np.abs(np.fft.rfft(mono[start:start + size] * window)) ** 2
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    total = power[(freqs >= BANDS[0] / math.sqrt(2)) & (freqs < BANDS[-1] * math.sqrt(2))].sum()
    out = []
    for centre in BANDS:
        band = power[(freqs >= centre / math.sqrt(2)) & (freqs < centre * math.sqrt(2))].sum()
        out.append(10 * math.log10(max(band, 1e-30) / max(total, 1e-30)))
    return np.array(out)


def onsets(frames):
    """Onset times (seconds) by half-wave rectified spectral flux over log bands."""
    mono = frames.mean(axis=1)
    size, hop = 1024, 441  # 10 ms hop
    if len(mono) < size * 2:
        return np.array([])
    count = (len(mono) - size) // hop
    index = np.arange(size)[None, :] + hop * np.arange(count)[:, None]
    spectra = np.abs(np.fft.rfft(mono[index] * np.hanning(size), axis=1))
    logs = np.log1p(1000.0 * spectra)
    flux = np.maximum(np.diff(logs, axis=0), 0).sum(axis=1)
    if flux.max() <= 0:
        return np.array([])
    # A peak above a moving median by a margin, at least 50 ms after the last.
    found, last = [], -10
    width = 10
    for i in range(width, len(flux) - width):
        local = flux[i - width:i + width + 1]
        if flux[i] == local.max() and flux[i] > np.median(local) + 0.12 * flux.max() and i - last >= 5:
            found.append((i + 1) * hop / RATE)
            last = i
    return np.array(found)


def unmatched(times, others, within=0.05):
    if len(times) == 0:
        return 0
    if len(others) == 0:
        return len(times)
    positions = np.searchsorted(others, times)
    near = np.minimum(np.abs(others[np.clip(positions, 0, len(others) - 1)] - times),
                      np.abs(others[np.clip(positions - 1, 0, len(others) - 1)] - times))
    return int((near > within).sum())


def compare(ours, reference, meter):
    n = min(len(ours), len(reference))
    ours, reference = ours[:n], reference[:n]
    lufs_ours, curve_ours = meter.measure(ours)
    lufs_ref, curve_ref = meter.measure(reference)
    onsets_ours, onsets_ref = onsets(ours), onsets(reference)
    return {
        'corr': curve_correlation(curve_ours, curve_ref),
        'offset': lufs_ours - lufs_ref,
        'lufs': lufs_ours,
        'lufs_ref': lufs_ref,
        'bands': (octave_bands(ours) - octave_bands(reference)).tolist(),
        'only_ours': unmatched(onsets_ours, onsets_ref),
        'only_ref': unmatched(onsets_ref, onsets_ours),
        'onsets_ref': len(onsets_ref),
        'seconds': n / RATE,
    }


# ---- files -------------------------------------------------------------------

def midi_files(paths):
    out = []
    for path in paths:
        if os.path.isdir(path):
            for base, _, names in os.walk(path):
                out += [os.path.join(base, n) for n in sorted(names) if n.lower().endswith(('.mid', '.midi'))]
        else:
            out.append(path)
    return sorted(out)


def bench_files(args, meter):
    files = midi_files(args.midi)
    workdir = tempfile.mkdtemp(prefix='gm_bench_')
    rows = []
    print('%-32s %6s %6s %6s %6s %6s %9s  %s' % ('file', 'sec', 'corr', 'offset', 'speed', 'x-time', 'onsets', 'bands'))
    for midi in files:
        name = os.path.splitext(os.path.basename(midi))[0][:32]
        try:
            reference, ref_cpu = render_reference(midi, args.cache, args.fresh, args.soundfont)
            ours, our_cpu = render_ours(midi, workdir, args.instruments)
        except RuntimeError as e:
            print('%-32s failed: %s' % (name, e))
            continue
        row = compare(ours, reference, meter)
        row.update(name=name, speed=ref_cpu / max(our_cpu, 1e-6), realtime=row['seconds'] / max(our_cpu, 1e-6))
        rows.append(row)
        if args.json:
            json.dump(rows, open(args.json, 'w'), indent=1)
        print('%-32s %6.0f %6.3f %+6.1f %6.2f %5.1fx %4d/%-4d  %s' % (
            name, row['seconds'], row['corr'], row['offset'], row['speed'], row['realtime'], row['only_ours'],
            row['only_ref'], ' '.join('%+.0f' % b for b in row['bands'])), flush=True)
    os.rmdir(workdir)
    if rows:
        summary(rows)


def summary(rows):
    corr = np.array([r['corr'] for r in rows if math.isfinite(r['corr'])])
    offsets = np.array([r['offset'] for r in rows])
    median_offset = float(np.median(offsets))
    spread = np.abs(offsets - median_offset)
    speed = np.array([r['speed'] for r in rows])
    bands = np.mean([r['bands'] for r in rows], axis=0)
    only_ours = sum(r['only_ours'] for r in rows)
    only_ref = sum(r['only_ref'] for r in rows)
    total_ref = sum(r['onsets_ref'] for r in rows)
    q1, q3 = np.percentile(offsets, [25, 75])
    print('\n%d files, %.0f minutes' % (len(rows), sum(r['seconds'] for r in rows) / 60))
    print('loudness-curve correlation: median %.3f, lowest %.3f, %d files below 0.5, %d below 0.6'
          % (np.median(corr), corr.min(), (corr < 0.5).sum(), (corr < 0.6).sum()))
    print('integrated-loudness offset: median %+.1f dB, IQR %.1f dB, range %+.1f to %+.1f; '
          'within 3 dB of the median: %d of %d (%.0f%%)'
          % (median_offset, q3 - q1, offsets.min(), offsets.max(), (spread <= 3).sum(), len(rows),
             100.0 * (spread <= 3).mean()))
    print('octave bands (Hz: dB, mean of ours minus the reference, each relative to its total):')
    print('  ' + '  '.join('%g: %+.1f' % (f, b) for f, b in zip(BANDS, bands)))
    print('onsets: %d of the reference\'s %d missing in ours, %d of ours not in the reference'
          % (only_ref, total_ref, only_ours))
    print('speed (reference CPU time / ours): median %.2f, range %.2f to %.2f'
          % (np.median(speed), speed.min(), speed.max()))


# ---- the test phrase per program and per drum key ------------------------------

def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def midi_bytes(events, division=480):
    """A format 0 file at 120 bpm of (seconds, status, data...) events."""
    track = bytearray(varlen(0) + b'\xff\x51\x03\x07\xa1\x20')
    now = 0
    for seconds, *message in sorted(events, key=lambda e: (e[0], e[1] & 0xF0 == 0x90)):
        tick = int(round(seconds * 2 * division))
        track += varlen(tick - now) + bytes(message)
        now = tick
    track += varlen(0) + b'\xff\x2f\x00'
    return b'MThd' + struct.pack('>IHHH', 6, 0, 1, division) + b'MTrk' + struct.pack('>I', len(track)) + track


def octave_of(program):
    """Where the test phrase sits: basses low, leads and bells high."""
    if 32 <= program <= 39 or program in (43, 58, 70, 87):
        return 36
    if program in (42, 57, 67, 47, 116, 117, 118):
        return 48
    if 8 <= program <= 14 or program in (72, 112, 123):
        return 72
    return 60


PHRASE_SECONDS = 6.0  # four notes, a three-note chord, the release
DRUM_SECONDS = 2.0
DRUM_KEYS = range(27, 88)


def phrase(channel, program, at):
    base = octave_of(program)
    events = [(at, 0xB0 | channel, 0, 0), (at, 0xC0 | channel, program)]
    for i, step in enumerate((0, 4, 7, 12)):
        events += [(at + 0.5 * i, 0x90 | channel, base + step, 100), (at + 0.5 * i + 0.4375, 0x80 | channel, base + step, 0)]
    for step in (0, 4, 7):
        events += [(at + 2.0, 0x90 | channel, base + step, 100), (at + 3.875, 0x80 | channel, base + step, 0)]
    return events


def phrase_files(workdir):
    """(path, [(label, start seconds, length seconds)]) for every program (fifteen to a file, each on its own
    channel, one after another) and the drum keys."""
    out = []
    melodic = [c for c in range(16) if c != 9]
    for first in range(0, 128, 15):
        events, parts = [], []
        for i, program in enumerate(range(first, min(first + 15, 128))):
            at = 0.25 + i * PHRASE_SECONDS
            events += phrase(melodic[i], program, at)
            parts.append(('p%d' % program, at, PHRASE_SECONDS))
        path = os.path.join(workdir, 'programs_%03d.mid' % first)
        open(path, 'wb').write(midi_bytes(events))
        out.append((path, parts))
    events, parts = [], []
    for i, key in enumerate(DRUM_KEYS):
        at = 0.25 + i * DRUM_SECONDS
        events += [(at, 0x99, key, 100), (at + 0.1, 0x89, key, 0)]
        parts.append(('k%d' % key, at, DRUM_SECONDS))
    path = os.path.join(workdir, 'drums.mid')
    open(path, 'wb').write(midi_bytes(events))
    out.append((path, parts))
    return out


def bench_programs(args, meter):
    workdir = tempfile.mkdtemp(prefix='gm_phrases_')
    results = {}
    for path, parts in phrase_files(workdir):
        reference, _ = render_reference(path, args.cache, args.fresh, args.soundfont)
        ours, _ = render_ours(path, workdir, args.instruments)
        for label, at, length in parts:
            a, b = int(at * RATE), int((at + length) * RATE)
            part_ours, part_ref = ours[a:b], reference[a:b]
            if len(part_ours) < RATE or len(part_ref) < RATE:
                continue
            row = compare(part_ours, part_ref, meter)
            row['peak'] = float(np.abs(part_ours).max())
            results[label] = row
        os.remove(path)
    os.rmdir(workdir)
    programs = {k: v for k, v in results.items() if k[0] == 'p'}
    keys = {k: v for k, v in results.items() if k[0] == 'k'}
    median = float(np.median([r['offset'] for r in programs.values() if math.isfinite(r['offset'])]))
    print('%-5s %-24s %7s %7s %7s %6s  %s' % ('', 'name', 'LUFS', 'ref', 'level', 'corr', 'bands (31.5 Hz to 16 kHz)'))
    for label, row in list(programs.items()) + list(keys.items()):
        name = NAMES[int(label[1:])] if label[0] == 'p' else DRUM_NAMES.get(int(label[1:]), '')
        print('%-5s %-24s %7.1f %7.1f %+7.1f %6.2f  %s' % (
            label, name[:24], row['lufs'], row['lufs_ref'], row['offset'] - median, row['corr'],
            ' '.join('%+.0f' % b for b in row['bands'])))
    program_dev = [r['offset'] - median for r in programs.values() if math.isfinite(r['offset'])]
    key_dev = [r['offset'] - median for r in keys.values() if math.isfinite(r['offset'])]
    print('\nlevel: each phrase\'s loudness offset from the reference minus the programs\' median offset (%+.1f dB)'
          % median)
    print('programs: %d of %d within 3 dB; spread (sd) %.1f dB' % (
        sum(abs(d) <= 3 for d in program_dev), len(program_dev), np.std(program_dev)))
    if key_dev:
        print('drum keys: median %+.1f dB against the programs; %d of %d within 3 dB of the programs; silent: %s' % (
            np.median(key_dev), sum(abs(d) <= 3 for d in key_dev), len(key_dev),
            ', '.join(k for k, r in keys.items() if not math.isfinite(r['lufs']) or r['lufs'] < -70) or 'none'))
    print('bands, mean over programs: ' + '  '.join(
        '%g: %+.1f' % (f, b) for f, b in zip(BANDS, np.mean([r['bands'] for r in programs.values()], axis=0))))
    if args.calibrate:
        calibrate(programs, keys, median)
    if args.json:
        json.dump(results, open(args.json, 'w'), indent=1)


def calibrate(programs, keys, median):
    """Moves levels.json so that each program and drum key sits at the median offset: the balance of the
    reference at equal velocity. A patch that serves several programs takes their mean."""
    sys.path.insert(0, HERE)
    import kit as kit_module
    from audition import load_source
    _, gm = load_source()
    path = os.path.join(HERE, 'levels.json')
    levels = json.load(open(path))
    by_patch = {}
    for label, row in programs.items():
        if math.isfinite(row['lufs']) and row['lufs'] > -70 and math.isfinite(row['lufs_ref']) and row['lufs_ref'] > -70:
            by_patch.setdefault(gm['programs'][int(label[1:])], []).append(median - row['offset'])
    for patch, moves in by_patch.items():
        levels[patch] = round(levels.get(patch, 0.0) + float(np.mean(moves)), 1)
    live = {first: template for first, last, template, label in kit_module.build().layers if first == last}
    for label, row in keys.items():
        key = int(label[1:])
        if not (math.isfinite(row['lufs']) and row['lufs'] > -70 and row['lufs_ref'] > -70):
            continue
        move = median - row['offset']
        # No sampled key peaks past 0.7 at velocity 100.
        move = min(move, 20 * math.log10(0.7 / max(row['peak'], 1e-6)))
        table, name = (levels.setdefault('kit', {}), live[key]) if key in live else \
            (levels.setdefault('kit_keys', {}), str(key))
        table[name] = round(max(-30.0, min(12.0, table.get(name, 0.0) + move)), 1)
    with open(path, 'w') as f:
        json.dump(levels, f, indent=1, sort_keys=True)
        f.write('\n')
    print('levels.json moved; run songs/waves/make_gm_waves.py (from songs/waves) and make_general_midi.py')


NAMES = []
DRUM_NAMES = dict(enumerate("""High Q|Slap|Scratch Push|Scratch Pull|Sticks|Square Click|Metronome Click|Metronome Bell|
Acoustic Bass Drum|Bass Drum 1|Side Stick|Acoustic Snare|Hand Clap|Electric Snare|Low Floor Tom|Closed Hi-Hat|
High Floor Tom|Pedal Hi-Hat|Low Tom|Open Hi-Hat|Low-Mid Tom|Hi-Mid Tom|Crash Cymbal 1|High Tom|Ride Cymbal 1|
Chinese Cymbal|Ride Bell|Tambourine|Splash Cymbal|Cowbell|Crash Cymbal 2|Vibraslap|Ride Cymbal 2|Hi Bongo|Low Bongo|
Mute Hi Conga|Open Hi Conga|Low Conga|High Timbale|Low Timbale|High Agogo|Low Agogo|Cabasa|Maracas|Short Whistle|
Long Whistle|Short Guiro|Long Guiro|Claves|Hi Wood Block|Low Wood Block|Mute Cuica|Open Cuica|Mute Triangle|
Open Triangle|Shaker|Jingle Bell|Bell Tree|Castanets|Mute Surdo|Open Surdo""".replace('\n', '').split('|'), 27))


def main():
    global NAMES
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('midi', nargs='*', help='MIDI files or folders of them')
    parser.add_argument('--programs', action='store_true', help='the test phrase of every program and drum key')
    parser.add_argument('--calibrate', action='store_true', help='with --programs: move levels.json')
    parser.add_argument('--instruments', default=SET, help='the instrument set (default: %(default)s)')
    parser.add_argument('--soundfont', default=SOUNDFONT, help='the reference SoundFont (default: %(default)s)')
    parser.add_argument('--cache', default=os.path.join(tempfile.gettempdir(), 'gm_bench_reference'),
                        help='where reference renders are kept (default: %(default)s)')
    parser.add_argument('--fresh', action='store_true', help='render the reference again (for its speed)')
    parser.add_argument('--json', help='also write the measurements to this file')
    parser.add_argument('--summary', help='print the summary of a run saved with --json, and stop')
    parser.add_argument('--build', help='the build whose player and song compiler are measured (default: build)')
    args = parser.parse_args()
    global SONG_TOOL, PLAYER
    if args.summary:
        summary(json.load(open(args.summary)))
        return
    if args.build:
        SONG_TOOL = os.path.join(args.build, 'tools', 'aurtool', 'auralith-song')
        PLAYER = os.path.join(args.build, 'auralith')
    for tool in (SONG_TOOL, PLAYER):
        if not os.path.exists(tool):
            raise SystemExit('%s: not built (scripts/setup.sh)' % tool)
    if not os.path.exists(args.soundfont):
        raise SystemExit('%s: not found (apt-get install fluidsynth fluid-soundfont-gm, by hand)' % args.soundfont)
    os.makedirs(args.cache, exist_ok=True)
    sys.path.insert(0, HERE)
    from audition import NAMES as names
    NAMES = names
    meter = Loudness()
    if args.programs:
        bench_programs(args, meter)
    if args.midi:
        bench_files(args, meter)
    if not args.programs and not args.midi:
        parser.error('give MIDI files or --programs')


if __name__ == '__main__':
    main()
