#!/usr/bin/env python3
"""Imports MIDI files with the General MIDI set of this folder, renders them
and prints, per file, the loudness (LUFS), the sample and true peaks and how
many times faster than real time the render ran (CPU time of the player).

    python3 songs/gm/render_midi.py tune.mid other.mid ...
    python3 songs/gm/render_midi.py --keep DIR *.mid     # keep the songs and WAV files

It uses songs/gm/general_midi.yaml as it is on disk (-i), not the copy built
into the tools, so a change of the set is heard without a rebuild."""
import argparse
import math
import os
import resource
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from audition import PLAYER, SONG_TOOL, Meter, read_wav  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('midi', nargs='+')
    parser.add_argument('--keep', help='folder for the songs and WAV files')
    args = parser.parse_args()
    workdir = args.keep or tempfile.mkdtemp(prefix='gm_midi_')
    os.makedirs(workdir, exist_ok=True)
    meter = Meter()
    source = os.path.join(HERE, 'general_midi.yaml')
    print('%-36s %7s %7s %7s %7s %7s' % ('file', 'seconds', 'LUFS', 'peak', 'TP dB', 'speed'))
    rows = []
    for path in args.midi:
        stem = os.path.splitext(os.path.basename(path))[0]
        aurs = os.path.join(workdir, stem + '.aurs')
        wav = os.path.join(workdir, stem + '.wav')
        imported = subprocess.run([SONG_TOOL, 'import', path, '-i', source, '-o', aurs], capture_output=True,
                                  text=True)
        if imported.returncode != 0:
            print('%-36s import failed: %s' % (stem[:36], imported.stderr.strip().splitlines()[-1:]))
            continue
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        subprocess.run([PLAYER, '--no-play', '-q', '-o', wav, aurs], check=True)
        cpu = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before
        samples = read_wav(wav)
        frames = len(samples) // 2
        peak, rms, lufs, true_peak = meter.measure(samples, 0, frames)
        seconds = frames / 44100.0
        rows.append((lufs, seconds / max(cpu, 1e-6)))
        print('%-36s %7.1f %7.1f %7.3f %7.1f %6.1fx' % (stem[:36], seconds, lufs, peak,
                                                     20 * math.log10(max(true_peak, 1e-9)), seconds / max(cpu, 1e-6)))
        if not args.keep:
            os.remove(aurs)
            os.remove(wav)
    if rows:
        loud = sorted(r[0] for r in rows)
        speed = sorted(r[1] for r in rows)
        print('\n%d files: LUFS %.1f to %.1f (median %.1f); speed %.1fx to %.1fx real time (median %.1fx)'
              % (len(rows), loud[0], loud[-1], loud[len(loud) // 2], speed[0], speed[-1], speed[len(speed) // 2]))
    if not args.keep:
        os.rmdir(workdir)


if __name__ == '__main__':
    main()
