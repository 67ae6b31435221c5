#!/usr/bin/env python3
"""Writes general_midi.yaml, the General MIDI instrument set, from the
patches in patches.py and the kit in kit.py, with the per-patch level trims
of levels.json (decibels, written by audition.py --calibrate).

    python3 make_general_midi.py          # from songs/gm
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import kit  # noqa: E402
import patches  # noqa: E402
import gmlib  # noqa: E402
from gmlib import hz, num, wrap  # noqa: E402

HEADER = """\
# The General MIDI instrument set: a patch for each of the 128 programs and a
# drum kit for MIDI channel 10, all synthesised (the few recorded waves of the
# bank are made by songs/waves/make_waves.py and make_gm_waves.py).
#
# `auralith-song import` takes its instruments from this file when no
# --instruments is given. It is an ordinary song source (instruments, nodes,
# master) plus `general_midi:`, which names the instrument of every program
# (program 0 first; an instrument may serve several) and of the drums.
#
# Conventions every patch keeps, so that the importer can play any file:
# - Patches write no controller channel: the importer puts each instrument on
#   a song channel and sets the `channel` of every Controller in it.
# - Pitch bend: controller 101 holds the coarse bend and 100 the fine, read as
#   value/128; the bend in pitch units (1/128 a semitone) is
#   c101 - 0.5 + c100/128, in the coarse pitch of every oscillator (and in
#   the sample player's transpose). The importer sets both at the start of
#   the song (101 to 64: no bend).
# - Controller 1 (the modulation wheel) is the vibrato depth: it scales the
#   shared `vibrato_lfo` into the pitch (the full wheel is about half a
#   semitone). Bowed and blown patches add a light vibrato of their own, which
#   breath (controller 2, or channel pressure) deepens; the whole pitch is
#   worked out once per channel.
# - Each voice's pitch is one Sum of the two bend controllers, the vibrato and
#   a constant (-0.5 plus the oscillator's own offset): the per-voice nodes
#   are what a dense file pays for, so patches keep them few.
# - Velocity to loudness: every patch's level is (velocity/128)^2 times its
#   trim, so velocity 100 plays at 0.61 of full and 64 at a quarter.
# - Volume, expression, pan and the sustain pedal are the importer's, in the
#   channel effects and the note events.
# - Every voice ends: plucked and struck patches decay to silence even while
#   the key is held, and every release is finite.
#
# Node names start with the instrument's name. Times, cutoffs and levels are
# in the units of docs/song-format.md: an envelope stage of x lasts about
# 418382 x^3 frames (0.47 is a second), a cutoff of 0.5 is about 690 Hz.
#
# This file is written by make_general_midi.py from patches.py and kit.py in
# this folder: change those and run it again; audition.py renders every
# program and prints its loudness.
"""


def load_levels():
    path = os.path.join(HERE, 'levels.json')
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    return {}


def apply_level(p, db):
    """Scales the patch's velocity node so its loudness moves by `db` decibels."""
    factor = 10 ** (db / 40.0)  # the velocity is squared
    for i, (name, kind, fields) in enumerate(p.nodes):
        if name == 'velocity' and kind == 'VoiceVelocity':
            fields = dict(fields)
            fields['scale'] = fields.get('scale', 1.0) * factor
            p.nodes[i] = (name, kind, fields)


def comment(text, indent=''):
    return [indent + '# ' + line if line else indent + '#' for line in text.split('\n')]


def layer_lines(p):
    if p.layers is None:
        return ['    layers: [{polyphony: %d}]' % p.poly]
    out = ['    layers:']
    for first, last, template, label in p.layers:
        parts = ['name: drum_%s' % template, 'keys: [%d, %d]' % (first, last),
                 'polyphony: %d' % (32 if first != last else 8), 'template: %s' % p.full(template + '_out')]
        line = '      - {' + ', '.join(parts) + '}'
        out.append('%-100s # %s' % (line, label))
    return out


# Shared modulators: free-running, so every voice and channel hears the same phase.
SHARED = [
    ('Vibrato and tremolo, raw sines of -1 to 1 (an Lfo rate of x is 44.1 x^5 hertz).', None),
    ('vibrato_lfo', dict(kind='Lfo', waveform='sine', rate=0.659, flags=['raw_output'])),       # 5.5 Hz
    ('tremolo_lfo', dict(kind='Lfo', waveform='sine', rate=0.6464, flags=['raw_output'])),      # 5 Hz
    ('rotor_lfo', dict(kind='Lfo', waveform='sine', rate=0.682, flags=['raw_output'])),         # 6.5 Hz
    ('bow_lfo', dict(kind='Lfo', waveform='triangle', rate=0.728, flags=['raw_output'])),       # 9 Hz
    ('echo_lfo', dict(kind='Lfo', waveform='sine', rate=0.584, flags=['raw_output'])),          # 3 Hz
    ('Slow filter sweeps and wandering: cutoff offsets.', None),
    ('sweep_lfo', dict(kind='Lfo', waveform='sine', rate=0.306, gain=0.15, flags=['raw_output'])),   # 0.12 Hz
    ('goblin_lfo', dict(kind='Lfo', waveform='smooth_random', rate=0.508, gain=0.2, flags=['raw_output'])),
    ('Sound effects: waves on the shore, a bird\'s chirps, a ringing bell, a rotor, a crowd.',
     None),
    ('wave_lfo', dict(kind='Lfo', waveform='sine', rate=0.306, gain=0.12, flags=['raw_output'])),
    ('wave_lfo_level', dict(kind='Lfo', waveform='sine', rate=0.306, flags=['raw_output'])),
    ('chirp_lfo', dict(kind='Lfo', waveform='saw', rate=0.74, gain=0.06, flags=['raw_output'])),   # 10 Hz
    ('chirp_lfo_level', dict(kind='Lfo', waveform='pulse', rate=0.74, shape=0.6, flags=['raw_output'])),
    ('ring_lfo', dict(kind='Lfo', waveform='pulse', rate=0.8537, flags=['raw_output'])),       # 20 Hz
    ('rotor_chop_lfo', dict(kind='Lfo', waveform='triangle', rate=0.771, flags=['raw_output'])),  # 12 Hz
    ('clap_lfo', dict(kind='Lfo', waveform='smooth_random', rate=0.806, flags=['raw_output'])),   # 15 Hz
]

MASTER = """\
  # The master bus. The channels' reverb and chorus sends (controllers 91 and
  # 93) reach two shared effects: the importer wires `reverb_feed` and
  # `chorus_feed` from the channels that send. A GM file is written to be
  # played without squeezing, so the mix passes a broad lift of the presence
  # (about 3 kHz) and of the air (above 8 kHz), where the synthesised voices
  # are thinner than the file expects, and a limiter that only catches peaks (1/64 above -1 dB, on the
  # very sample), so that no frame reaches full scale.
  - {name: bus, kind: Mixer, inputs: [channel_0, channel_1, channel_2, channel_3, channel_4, channel_5, channel_6,
                                      channel_7, channel_8, channel_9, channel_10, channel_11, channel_12,
                                      channel_13, channel_14, channel_15]}
  - {name: reverb, kind: Reverb, in: reverb_feed, input_gain: %(reverb_gain)s, room_size: 0.2, damping: 0.1, mix: 1,
     width: 0.5}
  # The chorus: one delay of about 12 ms swept by 3 ms at 0.3 Hz, the two sides in opposite phase.
  - {name: chorus_sweep, kind: Lfo, waveform: sine, rate: 0.3686, flags: [raw_output]}
  - {name: chorus_depth, kind: Multiply, a: chorus_sweep, b: [132, -132]}
  - {name: chorus_length, kind: Add, a: 529, b: chorus_depth}
  - {name: chorus_delay, kind: Delay, in: chorus_feed, length: chorus_length, mode: samples}
  - {name: chorus, kind: Gain, in: chorus_delay, gain: %(chorus_gain)s}
  - {name: mix, kind: Mixer, inputs: [bus, reverb, chorus]}
  - {name: tone, kind: BiquadFilter, in: mix, mode: peaking, cutoff: %(presence_cutoff)s, gain: %(presence_gain)s}
  - {name: air, kind: BiquadFilter, in: tone, mode: high_shelf, cutoff: %(air_cutoff)s, gain: %(air_gain)s}
  - {name: limiter, kind: Compressor, in: air, threshold: 0.7421875, ratio: -1, attack: 0, release: 0.05}
"""
MASTER_SETTINGS = dict(reverb_gain=0.43, chorus_gain=1.2, presence_cutoff=num(hz(3000)),
                       presence_gain=num(0.75 + 4 / 128.0), air_cutoff=num(hz(8000)), air_gain=num(0.75 + 4 / 128.0))


def shared_lines():
    out = []
    for name, fields in SHARED:
        if fields is None:
            out.extend(comment(name, '  '))
            continue
        parts = ['name: ' + name]
        for k, v in fields.items():
            if k == 'flags':
                parts.append('flags: [' + ', '.join(v) + ']')
            else:
                parts.append('%s: %s' % (k, v if isinstance(v, str) else num(v)))
        out.extend(wrap('  - {', parts, '}'))
    out.extend(comment('Tremolo gains, 1 - depth to 1, one per LFO and depth the patches use.', '  '))
    for name, (lfo, depth) in sorted(gmlib.TREMOLO_GAINS.items()):
        out.append('  - {name: %s_swing, kind: Multiply, a: %s, b: %s}' % (name, lfo, num(depth / 2)))
        out.append('  - {name: %s, kind: Add, a: %s_swing, b: %s}' % (name, name, num(1 - depth / 2)))
    return out


def build(levels):
    lines = HEADER.split('\n')[:-1]
    lines += ['', 'title: General MIDI', 'author: Auralith', 'tempo: 123.046875', 'samples_per_tick: 224',
              'ticks_per_beat: 96', '']
    lines.append('bank:')
    for path in kit.BANK:
        lines.append('  - %s' % path)
    lines += ['', 'master: {mix: limiter, volume: 1}', '', 'instruments:']
    for family_comment, family_patches in patches.FAMILIES:
        lines.append('')
        lines.extend(comment(family_comment, '  '))
        for p in family_patches:
            apply_level(p, levels.get(p.key, 0.0))
            lines.append('')
            lines.extend(comment(p.comment, '  '))
            lines.append('  - name: %s' % p.key)
            lines.extend(layer_lines(p))
            lines.append('    voice:')
            lines.extend(p.lines())
    drums = kit.build()
    kit_levels = levels.get('kit', {})
    lines.append('')
    lines.extend(comment('The drum kit (MIDI channel 10): a layer per key from 27 to 87, each naming its sound;\n'
                         'keys of one kind share a sound tuned by the layer\'s transpose. Drums ignore the\n'
                         'pitch bend and vibrato and ring out whatever the note\'s length.', '  '))
    for name, db in kit_levels.items():
        for i, (n, kind, fields) in enumerate(drums.nodes):
            if n == name + '_level':
                fields = dict(fields)
                fields['gain'] = fields['gain'] * 10 ** (db / 20.0)
                drums.nodes[i] = (n, kind, fields)
    lines.append('  - name: kit')
    lines.extend(layer_lines(drums))
    lines.append('    voice:')
    lines.extend(drums.lines())
    lines += ['', 'nodes:']
    lines.extend(shared_lines())
    lines.append('')
    lines.extend((MASTER % MASTER_SETTINGS).split('\n')[:-1])
    lines += ['', '# Program 0 first; the drums play on MIDI channel 10.', 'general_midi:', '  programs:']
    for i, key in enumerate(patches.PROGRAMS):
        lines.append('    - %-20s # %d' % (key, i))
    lines.append('  drums: kit')
    return '\n'.join(lines) + '\n'


def main():
    text = build(load_levels())
    with open(os.path.join(HERE, 'general_midi.yaml'), 'w') as f:
        f.write(text)


if __name__ == '__main__':
    main()
