"""The melodic patches of the General MIDI set, family by family. Each
function fills one Patch; PATCHES lists them with the comment written above
each in general_midi.yaml."""
from gmlib import Patch, hz, t

FAMILIES = []  # (family comment, [patches])


def family(comment):
    FAMILIES.append((comment, []))


def patch(key, comment, poly=16):
    def register(build):
        p = Patch(key, comment, poly)
        build(p)
        FAMILIES[-1][1].append(p)
        return build
    return register


def lowpass(p, name, signal, cutoff, resonance=0.0, stages=1, mode='low_pass'):
    return p.n(name, 'BiquadFilter', **{'in': signal}, cutoff=cutoff, resonance=resonance, mode=mode,
               stages=stages)


def add(p, name, a, b):
    return p.n(name, 'Add', a=a, b=b)


# ---------------------------------------------------------------------------
family('Pianos (programs 0-7): FM with a 1:1 ratio whose brightness falls as the note rings and a\n'
       'damper on release; electric pianos and the clavinet have their own tines and strings.')


def piano_body(p, index, detune=0.0):
    tone = p.fm('tone', 1.0, index, decay=0.6, sustain=0.3, release=0.2, gain=0.5)
    if detune:
        second = p.fm('tone2', 1.0, index, decay=0.6, sustain=0.3, release=0.2, cents=detune, gain=0.5)
        tone = add(p, 'strings', tone, second)
    # The hammer: a short knock of the note's second harmonic.
    knock = p.osc('hammer', 'sine', semis=12, gain=p.env('hammer_amp', decay=0.05, sustain=0, level=0.25,
                                                        exponential=True))
    return add(p, 'body', tone, knock)


@patch('grand', 'Acoustic grand: a warm FM string and a hammer knock.', poly=32)
def _(p):
    p.performance()
    p.finish(piano_body(p, 3.6), decay=5.0, sustain=0, release=0.25, exponential=True)


@patch('bright_piano', 'Bright piano: the grand with more index, for a harder tone.', poly=32)
def _(p):
    p.performance()
    p.finish(piano_body(p, 5.0), decay=4.5, sustain=0, release=0.25, exponential=True)


@patch('honky_tonk', 'Honky-tonk: two strings a note, 12 cents apart.', poly=32)
def _(p):
    p.performance()
    p.finish(piano_body(p, 3.6, detune=12), decay=4.0, sustain=0, release=0.25, exponential=True, trim=0.7)


@patch('electric_grand', 'Electric grand: a plucked saw through a low-pass that closes as it rings.', poly=32)
def _(p):
    p.performance()
    saw = p.osc('saw', 'saw', gain=0.35)
    sine = p.osc('sine', 'sine', gain=0.3)
    mix = add(p, 'mix', saw, sine)
    sweep = p.env('sweep', decay=1.2, sustain=0, level=0.25, exponential=True)
    lowpass(p, 'tone', mix, p.cutoff('tone', 900, follow=0.7, env=sweep), stages=2)
    p.finish('tone', decay=4.0, sustain=0, release=0.25, exponential=True)


@patch('rhodes', 'Electric piano 1: a soft FM tine at 1:1 with a bell of 14:1 in the attack.', poly=32)
def _(p):
    p.performance()
    body = p.fm('tone', 1.0, 1.1, decay=1.5, sustain=0.2, release=0.3, gain=0.55)
    tine = p.osc('tine', 'sine', semis=45.69, gain=p.env('tine_amp', decay=0.25, sustain=0, level=0.12,
                                                        exponential=True))
    p.finish(add(p, 'mix', body, tine), decay=4.0, sustain=0, release=0.3, exponential=True)


@patch('dx_piano', 'Electric piano 2: a glassier FM piano, the tine at 14:1 brighter and a chorus.', poly=32)
def _(p):
    p.performance()
    body = p.fm('tone', 1.0, 0.8, decay=2.0, sustain=0.3, release=0.3, gain=0.45)
    tine = p.fm('tine', 14.0, 0.4, decay=0.3, sustain=0,
                gain=p.env('tine_amp', decay=0.5, sustain=0, level=0.3, exponential=True))
    detuned = p.osc('chorus', 'sine', cents=9, gain=0.2)
    mix = add(p, 'mix', body, tine)
    p.finish(add(p, 'mix2', mix, detuned), decay=3.5, sustain=0, release=0.3, exponential=True)


@patch('harpsichord', 'Harpsichord: a narrow pulse and a saw an octave up, plucked bright, no sustain.', poly=32)
def _(p):
    p.performance()
    pulse = p.osc('pulse', 'pulse', shape=0.18, gain=0.3)
    saw = p.osc('saw', 'saw', semis=12, gain=0.15)
    mix = add(p, 'mix', pulse, saw)
    lowpass(p, 'tone', mix, p.cutoff('tone', 3500, follow=0.6), stages=1)
    p.finish('tone', decay=2.0, sustain=0, release=0.35, exponential=True)


@patch('clavinet', 'Clavinet: a pulse through a resonant band-pass that snaps shut.', poly=16)
def _(p):
    p.performance()
    pulse = p.osc('pulse', 'pulse', shape=0.3, gain=0.5)
    snap = p.env('snap', decay=0.35, sustain=0.1, level=0.25, exponential=True)
    lowpass(p, 'tone', pulse, p.cutoff('tone', 900, follow=0.8, env=snap), resonance=0.25,
            stages=2)
    p.finish('tone', decay=1.5, sustain=0.2, release=0.08, exponential=True)


# ---------------------------------------------------------------------------
family('Chromatic percussion (8-15): struck bars and bells, FM at the ratios of their partials;\n'
       'the note-off does not stop them (their release is as long as their decay).')


def struck(p, ratio, index, index_decay, decay, gain=0.5, partial=None, follow=0.06):
    p.performance()
    tone = p.fm('tone', ratio, index, decay=index_decay, sustain=0, release=index_decay, gain=gain)
    if partial:
        semis, level, partial_decay = partial
        over = p.osc('partial', 'sine', semis=semis, gain=p.env('partial_amp', decay=partial_decay, sustain=0,
                                                                   release=partial_decay, level=level,
                                                                   exponential=True))
        tone = add(p, 'mix', tone, over)
    return tone


@patch('celesta', 'Celesta: soft hammered steel plates, a gentle 4:1 shimmer.', poly=16)
def _(p):
    p.finish(struck(p, 4.0, 0.5, 0.3, 1.2), decay=1.5, sustain=0, release=1.5, exponential=True)


@patch('glockenspiel', 'Glockenspiel: bright steel bars, an inharmonic 3.5:1 ring.', poly=16)
def _(p):
    p.finish(struck(p, 3.5, 1.4, 0.5, 1.5, gain=0.4, partial=(31.7, 0.15, 0.4)), decay=2.0, sustain=0,
             release=2.0, exponential=True)


@patch('music_box', 'Music box: thin plucked tines, the 5:1 partial dying fast.', poly=16)
def _(p):
    p.finish(struck(p, 5.0, 0.9, 0.15, 1.0, gain=0.45), decay=1.6, sustain=0, release=1.6, exponential=True)


@patch('vibraphone', 'Vibraphone: a sine bar with its fourth partial and the motor\'s tremolo.', poly=16)
def _(p):
    tone = struck(p, 4.0, 0.35, 0.4, 2.5, gain=0.5)
    p.finish(p.tremolo(tone, 0.5), decay=3.5, sustain=0, release=0.8, exponential=True)


@patch('marimba', 'Marimba: a wooden bar, the tuned fourth partial knocking in the attack.', poly=16)
def _(p):
    p.finish(struck(p, 4.0, 1.1, 0.06, 0.6, gain=0.55), decay=0.9, sustain=0, release=0.9, exponential=True)


@patch('xylophone', 'Xylophone: harder and shorter than the marimba, the 3:1 partial bright.', poly=16)
def _(p):
    p.finish(struck(p, 3.0, 1.5, 0.08, 0.4, gain=0.5), decay=0.55, sustain=0, release=0.55, exponential=True)


@patch('tubular_bells', 'Tubular bells: long inharmonic FM bells.', poly=16)
def _(p):
    p.finish(struck(p, 3.5, 1.5, 1.2, 4.0, gain=0.45, partial=(-12, 0.15, 1.5)), decay=5.0, sustain=0,
             release=5.0, exponential=True)


@patch('dulcimer', 'Dulcimer: hammered double strings, a plucked saw pair slightly apart.', poly=16)
def _(p):
    p.performance()
    saw = p.osc('saw', 'saw', gain=0.25)
    saw2 = p.osc('saw2', 'saw', cents=7, gain=0.25)
    mix = add(p, 'mix', saw, saw2)
    sweep = p.env('sweep', decay=0.5, sustain=0, release=0.5, level=0.2, exponential=True)
    lowpass(p, 'tone', mix, p.cutoff('tone', 1500, follow=0.7, env=sweep), stages=2)
    p.finish('tone', decay=2.5, sustain=0, release=1.5, exponential=True)


# ---------------------------------------------------------------------------
family('Organs (16-23): sustained tones that start and stop with the key; drawbars as added sines,\n'
       'pipes and reeds as filtered pulses.')


def drawbars(p, bars):
    total = None
    for i, (semis, level) in enumerate(bars):
        o = p.osc('bar%d' % (i + 1), 'sine', semis=semis, gain=level)
        total = o if total is None else add(p, 'bars%d' % (i + 1), total, o)
    return total


@patch('drawbar_organ', 'Drawbar organ: the 8\', 4\' and 2 2/3\' sines, with a little key click.', poly=32)
def _(p):
    p.performance()
    tone = drawbars(p, ((0, 0.35), (12, 0.25), (19, 0.15)))
    p.finish(tone, attack=0.004, sustain=1, release=0.03)


@patch('percussive_organ', 'Percussive organ: drawbars and a struck third harmonic that fades.', poly=32)
def _(p):
    p.performance()
    tone = drawbars(p, ((0, 0.35), (12, 0.2)))
    perc = p.osc('perc', 'sine', semis=19,
                 gain=p.env('perc_amp', decay=0.4, sustain=0, level=0.35, exponential=True))
    p.finish(add(p, 'mix', tone, perc), attack=0.003, sustain=1, release=0.03)


@patch('rock_organ', 'Rock organ: full drawbars driven into an overdrive, on the rotating-speaker tremolo.',
       poly=32)
def _(p):
    p.performance()
    tone = drawbars(p, ((-12, 0.3), (0, 0.35), (12, 0.3), (19, 0.15)))
    p.n('driven', 'Distortion', **{'in': tone}, drive=0.35)
    p.finish(p.tremolo('driven', 0.25, lfo='rotor_lfo'), attack=0.003, sustain=1, release=0.04, trim=0.7)


@patch('church_organ', 'Church organ: principal pipes, a square and a saw an octave up, slow to speak and\n'
       'ringing into the nave.', poly=32)
def _(p):
    p.performance()
    square = p.osc('square', 'pulse', shape=0.5, gain=0.25)
    octave = p.osc('octave', 'saw', semis=12, gain=0.15)
    sub = p.osc('sub', 'sine', semis=-12, gain=0.25)
    mix = add(p, 'mix', square, octave)
    mix2 = add(p, 'mix2', mix, sub)
    lowpass(p, 'tone', mix2, p.cutoff('tone', 2500, follow=0.5), stages=1)
    p.finish('tone', attack=0.08, sustain=1, release=0.5)


@patch('reed_organ', 'Reed organ: a soft pulse, the reeds of a harmonium.', poly=32)
def _(p):
    p.performance()
    pulse = p.osc('pulse', 'pulse', shape=0.3, gain=0.35)
    lowpass(p, 'tone', pulse, p.cutoff('tone', 1400, follow=0.6), stages=2)
    p.finish('tone', attack=0.06, sustain=1, release=0.12)


@patch('accordion', 'Accordion: two reeds tuned apart (the musette beat), nasal.', poly=32)
def _(p):
    p.performance(auto_vibrato=None)
    saw = p.osc('saw', 'saw', gain=0.25)
    saw2 = p.osc('saw2', 'saw', cents=14, gain=0.25)
    mix = add(p, 'mix', saw, saw2)
    lowpass(p, 'tone', mix, p.cutoff('tone', 1800, follow=0.5), resonance=0.1, stages=2)
    p.finish('tone', attack=0.04, sustain=1, release=0.08)


@patch('harmonica', 'Harmonica: a narrow reed pulse, breathy onset, a light vibrato.', poly=8)
def _(p):
    p.performance(auto_vibrato=(0.6, 0.12))
    pulse = p.osc('pulse', 'pulse', shape=0.2, gain=0.35)
    swell = p.env('swell', attack=0.08, sustain=0.7, decay=0.3, level=0.3)
    lowpass(p, 'tone', pulse, p.cutoff('tone', 900, follow=0.6, env=swell), resonance=0.2, stages=2)
    p.finish('tone', attack=0.05, sustain=1, release=0.1)


# ---------------------------------------------------------------------------
family('Guitars (24-31): plucked strings, a saw or pulse whose low-pass closes as the string\n'
       'rings; the electric ones sustain longer, the overdriven ones go through a distortion.')


def plucked(p, wave, shape, cutoff_hz, sweep_level, sweep_decay, resonance=0.0, follow=0.7, voices=1, gain=0.45):
    p.performance()
    o = p.osc('string', wave, shape=shape, gain=gain, voices=voices, random_phase=voices > 1)
    sweep = p.env('sweep', decay=sweep_decay, sustain=0, release=sweep_decay, level=sweep_level,
                  exponential=True)
    return lowpass(p, 'tone', o, p.cutoff('tone', cutoff_hz, follow=follow, env=sweep),
                   resonance=resonance, stages=2)


@patch('nylon_guitar', 'Nylon guitar: a soft triangle-ish pluck, dark and round.', poly=16)
def _(p):
    tone = plucked(p, 'triangle', 0.2, 700, 0.22, 0.35, gain=0.6)
    p.finish(tone, decay=2.5, sustain=0, release=0.3, exponential=True)


@patch('steel_guitar', 'Steel guitar: a bright saw pluck with a chorus of two strings.', poly=16)
def _(p):
    tone = plucked(p, 'saw', None, 1300, 0.3, 0.4, voices=2, gain=0.3)
    p.finish(tone, decay=3.0, sustain=0, release=0.3, exponential=True)


@patch('jazz_guitar', 'Jazz guitar: a hollow body, dark and mellow, sustaining.', poly=16)
def _(p):
    tone = plucked(p, 'pulse', 0.4, 500, 0.15, 0.3, resonance=0.1, gain=0.45)
    p.finish(tone, decay=3.0, sustain=0.1, release=0.2, exponential=True)


@patch('clean_guitar', 'Clean electric guitar: a pulse through a peaky pickup tone, long sustain.', poly=16)
def _(p):
    tone = plucked(p, 'pulse', 0.3, 1100, 0.2, 0.3, resonance=0.2, gain=0.4)
    p.finish(tone, decay=4.0, sustain=0.15, release=0.2, exponential=True)


@patch('muted_guitar', 'Muted guitar: palm-muted, a short dull pluck.', poly=16)
def _(p):
    tone = plucked(p, 'saw', None, 600, 0.25, 0.08, gain=0.5)
    p.finish(tone, decay=0.35, sustain=0, release=0.1, exponential=True)


def driven_guitar(p, drive, cutoff_hz, octave_down):
    p.performance()
    saw = p.osc('saw', 'saw', voices=2, gain=0.35, random_phase=True)
    if octave_down:
        sub = p.osc('sub', 'pulse', semis=-12, shape=0.4, gain=0.2)
        saw = add(p, 'mix', saw, sub)
    p.n('driven', 'Distortion', **{'in': saw}, drive=drive)
    p.n('clean', 'DcBlocker', **{'in': 'driven'})
    return lowpass(p, 'tone', 'clean', p.cutoff('tone', cutoff_hz, follow=0.3), resonance=0.15, stages=2)


@patch('overdrive_guitar', 'Overdriven guitar: two saws pushed into a warm overdrive.', poly=16)
def _(p):
    p.finish(driven_guitar(p, 0.45, 2200, False), decay=3.0, sustain=0.4, release=0.15, exponential=True,
             trim=0.6)


@patch('distortion_guitar', 'Distortion guitar: saws and an octave below, fully distorted, sustaining.',
       poly=16)
def _(p):
    p.finish(driven_guitar(p, 0.8, 2800, True), decay=4.0, sustain=0.6, release=0.12, exponential=True,
             trim=0.5)


@patch('guitar_harmonics', 'Guitar harmonics: the octave and twelfth as glassy sines.', poly=16)
def _(p):
    p.performance()
    a = p.osc('oct', 'sine', semis=12, gain=0.4)
    b = p.osc('twelfth', 'sine', semis=19, gain=0.15)
    p.finish(add(p, 'mix', a, b), decay=1.0, sustain=0.5, release=0.4, exponential=True)


# ---------------------------------------------------------------------------
family('Basses (32-39): a sine or triangle fundamental under a plucked saw; slaps snap a resonant\n'
       'filter open, the synth basses sweep one.')


def bass(p, wave, shape, cutoff_hz, sweep_level, sweep_decay, resonance=0.0, sub=0.35, gain=0.35):
    p.performance()
    o = p.osc('string', wave, shape=shape, gain=gain)
    if sub:
        s = p.osc('sub', 'sine', gain=sub)
        o = add(p, 'mix', o, s)
    sweep = p.env('sweep', decay=sweep_decay, sustain=0, release=sweep_decay, level=sweep_level,
                  exponential=True)
    return lowpass(p, 'tone', o, p.cutoff('tone', cutoff_hz, follow=0.5, env=sweep),
                   resonance=resonance, stages=2)


@patch('acoustic_bass', 'Acoustic bass: an upright, round and woody.', poly=8)
def _(p):
    p.finish(bass(p, 'triangle', 0.4, 700, 0.2, 0.2, sub=0.3), decay=1.6, sustain=0, release=0.15,
             exponential=True)


@patch('finger_bass', 'Finger bass: a saw over a sine, soft pluck.', poly=8)
def _(p):
    p.finish(bass(p, 'saw', None, 450, 0.2, 0.25), decay=3.0, sustain=0.2, release=0.1, exponential=True)


@patch('pick_bass', 'Pick bass: a brighter, harder attack.', poly=8)
def _(p):
    p.finish(bass(p, 'saw', None, 700, 0.3, 0.12, resonance=0.05), decay=2.5, sustain=0.2, release=0.1,
             exponential=True)


@patch('fretless_bass', 'Fretless bass: smooth attack, singing, with a light vibrato.', poly=8)
def _(p):
    p.performance(auto_vibrato=(0.8, 0.08))
    o = p.osc('string', 'triangle', shape=0.35, gain=0.45)
    s = p.osc('sub', 'sine', gain=0.2)
    mix = add(p, 'mix', o, s)
    lowpass(p, 'tone', mix, p.cutoff('tone', 700, follow=0.5), stages=1)
    p.finish('tone', attack=0.03, decay=3.0, sustain=0.3, release=0.15, exponential=True)


@patch('slap_bass', 'Slap bass: a pulse whose resonant filter snaps wide open and shut.', poly=8)
def _(p):
    p.finish(bass(p, 'pulse', 0.35, 500, 0.35, 0.09, resonance=0.25, sub=0.3), decay=2.0, sustain=0.15,
             release=0.1, exponential=True)


@patch('synth_bass', 'Synth bass 1: a resonant saw, the filter swept down on every note.', poly=8)
def _(p):
    p.finish(bass(p, 'saw', None, 350, 0.4, 0.25, resonance=0.35, sub=0.2, gain=0.4), decay=1.5, sustain=0.5,
             release=0.08, exponential=True)


@patch('synth_bass2', 'Synth bass 2: a square and a sub, rounder and less resonant.', poly=8)
def _(p):
    p.finish(bass(p, 'pulse', 0.5, 600, 0.2, 0.3, resonance=0.1, sub=0.4, gain=0.3), decay=1.5, sustain=0.6,
             release=0.08, exponential=True)


# ---------------------------------------------------------------------------
family('Strings (40-47): bowed saws with a body resonance and a light vibrato; the\n'
       'pizzicato, harp and timpani are struck.')


def bowed(p, cutoff_hz, attack, voices=1, vibrato=0.1, gain=0.4, body_hz=None):
    p.performance(auto_vibrato=(0.5, vibrato))
    o = p.osc('bow', 'saw', gain=gain, voices=voices, random_phase=voices > 1)
    swell = p.env('swell', attack=attack, sustain=1, release=0.3, level=0.12)
    tone = lowpass(p, 'tone', o, p.cutoff('tone', cutoff_hz, follow=0.5, env=swell), stages=2)
    if body_hz:
        tone = p.n('body', 'BiquadFilter', **{'in': tone}, cutoff=hz(body_hz), resonance=0.1, mode='peaking',
                   gain=0.8)
    return tone


@patch('violin', 'Violin, viola and fiddle: a bright solo bow.', poly=16)
def _(p):
    p.finish(bowed(p, 2400, 0.15, vibrato=0.12, body_hz=2800), attack=0.1, decay=0.5, sustain=0.85,
             release=0.25)


@patch('cello', 'Cello and contrabass: darker, slower bow.', poly=16)
def _(p):
    p.finish(bowed(p, 1100, 0.25, vibrato=0.1, body_hz=600), attack=0.15, decay=0.5, sustain=0.85,
             release=0.3)


@patch('tremolo_strings', 'Tremolo strings: a section bowing fast, the level trembling.', poly=32)
def _(p):
    tone = bowed(p, 1800, 0.1, voices=3, vibrato=0.04, gain=0.2)
    p.finish(p.tremolo(tone, 0.8, lfo='bow_lfo'), attack=0.08, sustain=1, release=0.3)


@patch('pizzicato', 'Pizzicato strings: plucked, short and round.', poly=32)
def _(p):
    p.performance()
    o = p.osc('string', 'saw', gain=0.45)
    sweep = p.env('sweep', decay=0.15, sustain=0, release=0.15, level=0.15, exponential=True)
    lowpass(p, 'tone', o, p.cutoff('tone', 800, follow=0.7, env=sweep), stages=2)
    p.finish('tone', decay=0.6, sustain=0, release=0.4, exponential=True)


@patch('harp', 'Orchestral harp: a clear pluck that rings on after the key.', poly=32)
def _(p):
    p.performance()
    o = p.osc('string', 'triangle', shape=0.3, gain=0.5)
    sweep = p.env('sweep', decay=0.3, sustain=0, release=0.3, level=0.2, exponential=True)
    lowpass(p, 'tone', o, p.cutoff('tone', 1500, follow=0.8, env=sweep), stages=1)
    p.finish('tone', decay=3.0, sustain=0, release=2.0, exponential=True)


@patch('timpani', 'Timpani: a tuned kettle, sine and a falling overtone, with a felt thump.', poly=8)
def _(p):
    p.performance()
    drop = p.env('drop', decay=0.15, sustain=0, release=0.15, level=0.6 / 128, exponential=True)
    p.n('shell', 'UnisonOscillator', coarse=p.pitch(0, [drop]), gain=0.55, shape=1, waveform='sine',
        flags=['follow_note'])
    over = p.osc('over', 'sine', semis=7.0, gain=p.env('over_amp', decay=0.4, sustain=0, release=0.4, level=0.2,
                                                       exponential=True))
    p.n('felt', 'Noise', color=1, gain=p.env('felt_amp', decay=0.08, sustain=0, level=0.4, exponential=True))
    p.n('felt_tone', 'BiquadFilter', **{'in': 'felt'}, cutoff=hz(300), mode='low_pass')
    mix = add(p, 'mix', 'shell', over)
    p.finish(add(p, 'mix2', mix, 'felt_tone'), decay=2.2, sustain=0, release=2.0, exponential=True)


# ---------------------------------------------------------------------------
family('Ensembles (48-55): sections of three detuned saws, synth strings, voices from a pulse through\n'
       'two formant filters, and the orchestra hit.')


@patch('strings', 'String ensemble: three saws a voice, warm, medium attack.', poly=32)
def _(p):
    p.finish(bowed(p, 1700, 0.2, voices=3, vibrato=0.05, gain=0.2), attack=0.12, decay=0.5, sustain=0.9,
             release=0.4)


@patch('slow_strings', 'Slow strings: the ensemble swelling in over half a second.', poly=32)
def _(p):
    p.finish(bowed(p, 1400, 0.6, voices=3, vibrato=0.05, gain=0.2), attack=0.5, decay=0.5, sustain=0.9,
             release=0.6)


@patch('synth_strings', 'Synth strings: brighter saws through a resonant filter.', poly=16)
def _(p):
    p.performance()
    o = p.osc('saws', 'saw', voices=3, gain=0.2, random_phase=True)
    lowpass(p, 'tone', o, p.cutoff('tone', 2500, follow=0.4), resonance=0.2, stages=2)
    p.finish('tone', attack=0.15, decay=0.5, sustain=0.85, release=0.5)


def formant_voice(p, wave, shape, f1, f2, gain=0.6, noise=0.0):
    o = p.osc('glottis', wave, shape=shape, gain=gain)
    p.n('f1', 'BiquadFilter', **{'in': o}, cutoff=hz(f1), resonance=0.25, mode='band_pass')
    p.n('f2', 'BiquadFilter', **{'in': o}, cutoff=hz(f2), resonance=0.3, mode='band_pass')
    p.n('f2_level', 'Gain', **{'in': 'f2'}, gain=0.5)
    return add(p, 'formants', 'f1', 'f2_level')


@patch('choir', 'Choir aahs: an "ah" (formants at 730 and 1090 Hz), slow, two voices.', poly=32)
def _(p):
    p.performance(auto_vibrato=(0.6, 0.06))
    p.finish(formant_voice(p, 'saw', None, 730, 1090, gain=0.5), attack=0.25, decay=0.5, sustain=0.9,
             release=0.4, trim=1.5)


@patch('oohs', 'Voice oohs: a rounder "oo" (300 and 870 Hz) from a triangle.', poly=32)
def _(p):
    p.performance(auto_vibrato=(0.6, 0.06))
    p.finish(formant_voice(p, 'triangle', 0.3, 350, 870, gain=0.7), attack=0.06, decay=0.8, sustain=0.75,
             release=0.2, trim=1.5)


@patch('synth_voice', 'Synth voice: a pulse through the "ah", with a steady vibrato.', poly=16)
def _(p):
    p.performance(auto_vibrato=(0.3, 0.08))
    p.finish(formant_voice(p, 'pulse', 0.3, 650, 1300, gain=0.6), attack=0.08, decay=0.5, sustain=0.9,
             release=0.3, trim=1.5)


@patch('orchestra_hit', 'Orchestra hit: a stacked chord (root, fifth, octave) of saws, a short blast.',
       poly=16)
def _(p):
    p.performance()
    a = p.osc('root', 'saw', voices=2, gain=0.25, random_phase=True)
    b = p.osc('fifth', 'saw', semis=7, gain=0.2)
    c = p.osc('octave', 'saw', semis=-12, gain=0.2)
    mix = add(p, 'mix', a, b)
    mix = add(p, 'mix2', mix, c)
    sweep = p.env('sweep', decay=0.3, sustain=0, level=0.2, exponential=True)
    lowpass(p, 'tone', mix, p.cutoff('tone', 2000, follow=0.3, env=sweep), stages=1)
    p.finish('tone', decay=0.6, sustain=0, release=0.3, exponential=True)


# ---------------------------------------------------------------------------
family('Brass (56-63): saws whose low-pass opens with the breath (an envelope); the tuba is a\n'
       'pulse deep down, the muted trumpet a narrow band-pass.')


def brass(p, wave, shape, cutoff_hz, open_level, attack, voices=1, gain=0.4, resonance=0.1, vibrato=0.06):
    p.performance(auto_vibrato=(0.7, vibrato))
    o = p.osc('horn', wave, shape=shape, gain=gain, voices=voices, random_phase=voices > 1)
    breath = p.env('breath', attack=attack, decay=0.4, sustain=0.6, release=0.2, level=open_level)
    return lowpass(p, 'tone', o, p.cutoff('tone', cutoff_hz, follow=0.6, env='breath'),
                   resonance=resonance, stages=2)


@patch('trumpet', 'Trumpet: bright, a quick blare.', poly=16)
def _(p):
    p.finish(brass(p, 'saw', None, 1200, 0.2, 0.05), attack=0.03, decay=0.3, sustain=0.8, release=0.12)


@patch('trombone', 'Trombone: darker and slower to speak.', poly=16)
def _(p):
    p.finish(brass(p, 'saw', None, 700, 0.18, 0.09), attack=0.06, decay=0.3, sustain=0.85, release=0.15)


@patch('tuba', 'Tuba: a wide pulse deep and dark.', poly=8)
def _(p):
    p.finish(brass(p, 'pulse', 0.45, 350, 0.12, 0.1, gain=0.5), attack=0.07, decay=0.3, sustain=0.85,
             release=0.15, trim=1.4)


@patch('muted_trumpet', 'Muted trumpet: a nasal band of the saw around 1.6 kHz.', poly=16)
def _(p):
    p.performance(auto_vibrato=(0.6, 0.05))
    o = p.osc('horn', 'saw', gain=0.5)
    p.n('mute', 'BiquadFilter', **{'in': o}, cutoff=hz(1600), resonance=0.2, mode='band_pass')
    lowpass(p, 'tone', 'mute', p.cutoff('tone', 2500, follow=0.4), stages=1)
    p.finish('tone', attack=0.03, decay=0.3, sustain=0.8, release=0.1, trim=2.0)


@patch('french_horn', 'French horn: mellow, round, soft attack.', poly=16)
def _(p):
    p.finish(brass(p, 'triangle', 0.2, 500, 0.12, 0.15, gain=0.5), attack=0.1, decay=0.4, sustain=0.9,
             release=0.2)


@patch('brass_section', 'Brass section: three saws a voice, bright and wide.', poly=32)
def _(p):
    p.finish(brass(p, 'saw', None, 1300, 0.2, 0.06, voices=3, gain=0.2), attack=0.04, decay=0.3, sustain=0.8,
             release=0.15)


@patch('synth_brass', 'Synth brass: two saws, a resonant filter that swells on every note.', poly=16)
def _(p):
    p.finish(brass(p, 'saw', None, 900, 0.28, 0.12, voices=2, gain=0.3, resonance=0.25, vibrato=0.0),
             attack=0.02, decay=0.5, sustain=0.75, release=0.15)


# ---------------------------------------------------------------------------
family('Reeds (64-71): saxes as saws through a throat band-pass with a breath of noise, double reeds\n'
       'as narrow pulses, the clarinet as a hollow square.')


def reed(p, wave, shape, band_hz, cutoff_hz, gain=0.45, breath=0.05, vibrato=0.08):
    p.performance(auto_vibrato=(0.5, vibrato))
    o = p.osc('reed', wave, shape=shape, gain=gain)
    if breath:
        p.n('breath', 'Noise', color=0.5, gain=breath)
        o = add(p, 'air', o, 'breath')
    p.n('throat', 'BiquadFilter', **{'in': o}, cutoff=hz(band_hz), resonance=0.1, mode='peaking', gain=0.8)
    swell = p.env('swell', attack=0.05, decay=0.3, sustain=0.5, level=0.12)
    return lowpass(p, 'tone', 'throat', p.cutoff('tone', cutoff_hz, follow=0.5, env=swell),
                   stages=2)


@patch('sax', 'Soprano and alto sax: bright and reedy.', poly=16)
def _(p):
    p.finish(reed(p, 'saw', None, 1400, 1600), attack=0.04, decay=0.3, sustain=0.85, release=0.1)


@patch('tenor_sax', 'Tenor and baritone sax: breathier and darker.', poly=16)
def _(p):
    p.finish(reed(p, 'saw', None, 700, 1000, breath=0.08), attack=0.05, decay=0.3, sustain=0.85, release=0.12)


@patch('oboe', 'Oboe, English horn and shanai: a narrow pulse, thin and nasal.', poly=16)
def _(p):
    p.finish(reed(p, 'pulse', 0.12, 1500, 2200, gain=0.5, breath=0.02), attack=0.04, decay=0.3, sustain=0.85,
             release=0.1)


@patch('bassoon', 'Bassoon: the double reed deep and dark.', poly=16)
def _(p):
    p.finish(reed(p, 'pulse', 0.15, 500, 700, gain=0.55, breath=0.02), attack=0.05, decay=0.3, sustain=0.85,
             release=0.1, trim=1.3)


@patch('clarinet', 'Clarinet: a hollow square (odd harmonics), woody and soft.', poly=16)
def _(p):
    p.finish(reed(p, 'pulse', 0.5, 1200, 1300, gain=0.4, breath=0.02, vibrato=0.03), attack=0.05, decay=0.3,
             sustain=0.9, release=0.1)


# ---------------------------------------------------------------------------
family('Pipes (72-79): sines and triangles with a breath of band-passed noise and a chiff at the\n'
       'start; the bottle and pan flute are mostly air.')


def pipe(p, wave, shape, air, air_hz, chiff=0.0, vibrato=0.05, gain=0.45, semis=0.0, attack_vibrato=0.5):
    p.performance(auto_vibrato=(attack_vibrato, vibrato))
    o = p.osc('pipe', wave, semis=semis, shape=shape, gain=gain)
    if air:
        level = air
        if chiff:
            level = p.env('chiff', decay=0.08, sustain=air, level=chiff, exponential=True)
        p.n('air', 'Noise', color=0.3, gain=level)
        p.n('air_band', 'BiquadFilter', **{'in': 'air'}, cutoff=hz(air_hz), resonance=0.15, mode='band_pass')
        o = add(p, 'mix', o, 'air_band')
    return o


@patch('flute', 'Flute and piccolo: a sine with a touch of triangle and air.', poly=16)
def _(p):
    o = pipe(p, 'triangle', 0.5, 0.08, 2500, chiff=0.4, vibrato=0.08)
    lowpass(p, 'tone', o, p.cutoff('tone', 1800, follow=0.6), stages=1)
    p.finish('tone', attack=0.06, decay=0.3, sustain=0.9, release=0.12)


@patch('recorder', 'Recorder: a soft triangle, little air, no vibrato.', poly=16)
def _(p):
    o = pipe(p, 'triangle', 0.5, 0.04, 3000, chiff=0.3, vibrato=0.0)
    lowpass(p, 'tone', o, p.cutoff('tone', 1200, follow=0.6), stages=1)
    p.finish('tone', attack=0.03, decay=0.2, sustain=0.9, release=0.08)


@patch('pan_flute', 'Pan flute: a sine in a lot of breath, a strong chiff.', poly=16)
def _(p):
    p.finish(pipe(p, 'sine', None, 0.15, 2000, chiff=0.8, vibrato=0.06), attack=0.08, decay=0.3, sustain=0.9,
             release=0.15)


@patch('blown_bottle', 'Blown bottle: breath rung through a band at the note, and a soft sine.', poly=16)
def _(p):
    p.performance()
    p.n('air', 'Noise', color=0.2, gain=0.9)
    p.n('neck', 'BiquadFilter', **{'in': 'air'}, cutoff=0.5, resonance=0.6, mode='band_pass',
        flags=['key_track'])
    o = p.osc('pipe', 'sine', gain=0.25)
    p.finish(add(p, 'mix', 'neck', o), attack=0.12, decay=0.3, sustain=0.9, release=0.15)


@patch('shakuhachi', 'Shakuhachi: breathy, a swelling attack and a wide vibrato.', poly=16)
def _(p):
    p.finish(pipe(p, 'sine', None, 0.12, 1500, chiff=0.6, vibrato=0.14, attack_vibrato=0.3), attack=0.1,
             decay=0.3, sustain=0.85, release=0.2)


@patch('whistle', 'Whistle: a pure sine with vibrato.', poly=16)
def _(p):
    p.finish(pipe(p, 'sine', None, 0.0, 0, vibrato=0.08, gain=0.4), attack=0.04, decay=0.2, sustain=0.9,
             release=0.08)


@patch('ocarina', 'Ocarina: a round, soft sine with little air.', poly=16)
def _(p):
    p.finish(pipe(p, 'sine', None, 0.04, 1200, chiff=0.2, vibrato=0.04, gain=0.45), attack=0.05, decay=0.2,
             sustain=0.9, release=0.1)


# ---------------------------------------------------------------------------
family('Synth leads (80-87): classic monophonic-style leads, one or two oscillators and a filter.')


@patch('square_lead', 'Square lead: a hollow square, slightly filtered.', poly=16)
def _(p):
    p.performance()
    o = p.osc('osc', 'pulse', shape=0.5, gain=0.3)
    lowpass(p, 'tone', o, p.cutoff('tone', 3000, follow=0.4), stages=1)
    p.finish('tone', attack=0.005, decay=0.2, sustain=0.9, release=0.08)


@patch('saw_lead', 'Saw lead: two detuned saws through a resonant filter.', poly=16)
def _(p):
    p.performance()
    o = p.osc('osc', 'saw', voices=2, gain=0.22, random_phase=True)
    sweep = p.env('sweep', decay=0.3, sustain=0.3, level=0.15)
    lowpass(p, 'tone', o, p.cutoff('tone', 2200, follow=0.4, env=sweep), resonance=0.2, stages=2)
    p.finish('tone', attack=0.005, decay=0.2, sustain=0.9, release=0.1)


@patch('calliope', 'Calliope: a steam whistle, triangle and air.', poly=16)
def _(p):
    p.finish(pipe(p, 'triangle', 0.5, 0.12, 3000, vibrato=0.08), attack=0.02, decay=0.2, sustain=0.9,
             release=0.1)


@patch('chiff_lead', 'Chiff lead: a soft pulse with a noisy chiff on every note.', poly=16)
def _(p):
    p.finish(pipe(p, 'pulse', 0.3, 0.03, 4000, chiff=1.0, vibrato=0.03, gain=0.3), attack=0.01, decay=0.3,
             sustain=0.8, release=0.15)


@patch('charang', 'Charang: a distorted saw, a guitar-ish lead.', poly=16)
def _(p):
    p.performance()
    o = p.osc('osc', 'saw', voices=2, gain=0.3, random_phase=True)
    p.n('driven', 'Distortion', **{'in': o}, drive=0.6)
    lowpass(p, 'tone', 'driven', p.cutoff('tone', 2500, follow=0.3), stages=2)
    p.finish('tone', attack=0.005, decay=1.0, sustain=0.7, release=0.1, trim=0.5)


@patch('voice_lead', 'Voice lead: a sung lead, the "ah" formants on a saw.', poly=16)
def _(p):
    p.performance(auto_vibrato=(0.4, 0.06))
    p.finish(formant_voice(p, 'saw', None, 800, 1200, gain=0.55), attack=0.03, decay=0.3, sustain=0.9,
             release=0.15, trim=1.5)


@patch('fifths_lead', 'Fifths lead: a saw and its fifth.', poly=16)
def _(p):
    p.performance()
    a = p.osc('root', 'saw', gain=0.25)
    b = p.osc('fifth', 'saw', semis=7, gain=0.2)
    lowpass(p, 'tone', add(p, 'mix', a, b), p.cutoff('tone', 2200, follow=0.4), resonance=0.1, stages=2)
    p.finish('tone', attack=0.005, decay=0.3, sustain=0.85, release=0.1)


@patch('bass_lead', 'Bass and lead: a saw over its octave below, resonant and punchy.', poly=16)
def _(p):
    p.performance()
    a = p.osc('root', 'saw', gain=0.25)
    b = p.osc('sub', 'pulse', semis=-12, shape=0.5, gain=0.25)
    sweep = p.env('sweep', decay=0.25, sustain=0.2, level=0.2, exponential=True)
    lowpass(p, 'tone', add(p, 'mix', a, b), p.cutoff('tone', 1500, follow=0.5, env=sweep), resonance=0.3,
            stages=2)
    p.finish('tone', attack=0.003, decay=0.5, sustain=0.8, release=0.08)


# ---------------------------------------------------------------------------
family('Synth pads (88-95): slow, wide, sustained; a few cost three oscillator voices.')


@patch('new_age_pad', 'New age: a bell-like FM strike over a soft pad.', poly=32)
def _(p):
    p.performance()
    bell = p.fm('bell', 3.0, 1.0, decay=1.5, sustain=0.1, release=1.0, gain=0.3)
    pad = p.osc('pad', 'triangle', voices=2, gain=0.25, random_phase=True)
    p.finish(add(p, 'mix', bell, pad), attack=0.01, decay=2.0, sustain=0.6, release=1.0)


@patch('warm_pad', 'Warm pad: three saws a voice behind a low cutoff, slow in and out.', poly=16)
def _(p):
    p.performance()
    o = p.osc('saws', 'saw', voices=3, gain=0.2, random_phase=True)
    lowpass(p, 'tone', o, p.cutoff('tone', 800, follow=0.3), resonance=0.1, stages=2)
    p.finish('tone', attack=0.4, decay=0.5, sustain=0.9, release=0.8)


@patch('polysynth', 'Polysynth: two saws, a filter with a quick envelope, brassy chords.', poly=16)
def _(p):
    p.performance()
    o = p.osc('saws', 'saw', voices=2, gain=0.25, random_phase=True)
    sweep = p.env('sweep', decay=0.6, sustain=0.2, release=0.3, level=0.2, exponential=True)
    lowpass(p, 'tone', o, p.cutoff('tone', 1200, follow=0.4, env=sweep), resonance=0.15, stages=2)
    p.finish('tone', attack=0.01, decay=0.8, sustain=0.7, release=0.4)


@patch('choir_pad', 'Choir pad: the choir slower and softer, a saw pair through the "ah".', poly=32)
def _(p):
    p.performance(auto_vibrato=(0.8, 0.04))
    p.finish(formant_voice(p, 'saw', None, 700, 1150, gain=0.5), attack=0.6, decay=0.5, sustain=0.9,
             release=0.9, trim=1.5)


@patch('bowed_pad', 'Bowed pad: a triangle and a saw, the bow swelling in.', poly=32)
def _(p):
    p.performance()
    a = p.osc('tri', 'triangle', gain=0.3)
    b = p.osc('saw', 'saw', cents=6, gain=0.15)
    swell = p.env('swell', attack=0.8, sustain=1, release=0.8, level=0.15)
    lowpass(p, 'tone', add(p, 'mix', a, b), p.cutoff('tone', 700, follow=0.3, env=swell), stages=2)
    p.finish('tone', attack=0.6, decay=0.5, sustain=0.9, release=0.9)


@patch('metallic_pad', 'Metallic pad: a sustained inharmonic FM (3.5:1) fading in.', poly=32)
def _(p):
    p.performance()
    tone = p.fm('tone', 3.5, 0.8, attack=0.8, decay=2.0, sustain=0.6, release=1.0, gain=0.4)
    p.finish(tone, attack=0.5, decay=0.5, sustain=0.9, release=1.0)


@patch('halo_pad', 'Halo pad: a choir of sines and a high octave, a glow.', poly=32)
def _(p):
    p.performance()
    a = p.osc('low', 'triangle', voices=2, gain=0.25, random_phase=True)
    b = p.osc('high', 'sine', semis=12, gain=p.env('high_amp', attack=1.2, sustain=1, release=1.0, level=0.15))
    p.finish(add(p, 'mix', a, b), attack=0.5, decay=0.5, sustain=0.9, release=1.2)


@patch('sweep_pad', 'Sweep pad: saws with the filter swept slowly by a shared LFO.', poly=16)
def _(p):
    p.performance()
    o = p.osc('saws', 'saw', voices=2, gain=0.25, random_phase=True)
    cutoff = add(p, 'swept', p.cutoff('tone', 600, follow=0.3), 'sweep_lfo')
    lowpass(p, 'tone', o, cutoff, resonance=0.3, stages=2)
    p.finish('tone', attack=0.3, decay=0.5, sustain=0.9, release=1.0)


# ---------------------------------------------------------------------------
family('Synth effects (96-103): textures; each one its own trick.')


@patch('rain', 'Rain: short glassy FM drops and a hiss.', poly=32)
def _(p):
    p.performance()
    drop = p.fm('drop', 7.0, 1.2, decay=0.2, sustain=0, release=0.2, gain=0.35)
    p.n('hiss', 'Noise', gain=p.env('hiss_amp', attack=0.3, sustain=1, release=0.5, level=0.04))
    p.n('hiss_tone', 'BiquadFilter', **{'in': 'hiss'}, cutoff=hz(5000), mode='high_pass')
    p.finish(add(p, 'mix', drop, 'hiss_tone'), decay=2.0, sustain=0.3, release=0.6, exponential=True)


@patch('soundtrack', 'Soundtrack: a dark pad whose filter opens over seconds.', poly=16)
def _(p):
    p.performance()
    o = p.osc('saws', 'saw', voices=2, gain=0.25, random_phase=True)
    sweep = p.env('sweep', attack=3.0, sustain=1, release=1.0, level=0.25)
    lowpass(p, 'tone', o, p.cutoff('tone', 300, follow=0.3, env=sweep), resonance=0.2, stages=2)
    p.finish('tone', attack=0.8, decay=0.5, sustain=0.9, release=1.2)


@patch('crystal', 'Crystal: bright inharmonic FM bells (5.19:1) with a long ring.', poly=32)
def _(p):
    p.finish(struck(p, 5.19, 1.2, 0.6, 2.5, gain=0.4), decay=3.0, sustain=0, release=1.5, exponential=True)


@patch('atmosphere', 'Atmosphere: a plucked saw over an airy pad.', poly=32)
def _(p):
    p.performance()
    pluck = p.osc('pluck', 'saw', gain=p.env('pluck_amp', decay=0.6, sustain=0, level=0.25, exponential=True))
    pad = p.osc('pad', 'triangle', voices=2, gain=0.2, random_phase=True)
    lowpass(p, 'tone', add(p, 'mix', pluck, pad), p.cutoff('tone', 1500, follow=0.5), stages=1)
    p.finish('tone', attack=0.01, decay=1.0, sustain=0.7, release=1.0)


@patch('brightness', 'Brightness: shimmering saws an octave apart, wide open.', poly=32)
def _(p):
    p.performance()
    a = p.osc('saws', 'saw', voices=2, gain=0.2, random_phase=True)
    b = p.osc('octave', 'saw', semis=12, gain=0.12)
    lowpass(p, 'tone', add(p, 'mix', a, b), p.cutoff('tone', 5000, follow=0.3), stages=1)
    p.finish('tone', attack=0.15, decay=0.5, sustain=0.8, release=0.8, trim=0.8)


@patch('goblins', 'Goblins: a resonant filter wandering on a random LFO, eerie.', poly=32)
def _(p):
    p.performance()
    o = p.osc('saw', 'saw', gain=0.35)
    cutoff = add(p, 'wander', p.cutoff('tone', 700, follow=0.3), 'goblin_lfo')
    lowpass(p, 'tone', o, cutoff, resonance=0.45, stages=1)
    p.finish('tone', attack=0.5, decay=0.5, sustain=0.9, release=1.0)


@patch('echoes', 'Echoes: a pluck repeated by a pulsing level, as if echoed.', poly=32)
def _(p):
    p.performance()
    o = p.osc('osc', 'pulse', shape=0.35, gain=0.35)
    lowpass(p, 'tone', o, p.cutoff('tone', 1500, follow=0.4), stages=1)
    p.finish(p.tremolo('tone', 1.0, lfo='echo_lfo'), attack=0.005, decay=2.5, sustain=0.2, release=1.5,
             exponential=True)


@patch('sci_fi', 'Sci-fi: an octave FM tone pulsing on a fast LFO.', poly=32)
def _(p):
    p.performance()
    tone = p.fm('tone', 2.0, 1.2, decay=1.5, sustain=0.4, release=0.8, gain=0.35)
    p.finish(p.tremolo(tone, 0.6, lfo='echo_lfo'), attack=0.1, decay=1.0, sustain=0.8, release=1.0)


# ---------------------------------------------------------------------------
family('Ethnic (104-111): plucked and bowed folk instruments and a bagpipe; the kalimba is the\n'
       'recorded tine of songs/waves/kalimba.wav.')


@patch('sitar', 'Sitar: a buzzing pluck, a narrow pulse through a resonant sweep, long ring.', poly=16)
def _(p):
    p.performance()
    o = p.osc('string', 'pulse', shape=0.08, gain=0.35)
    buzz = p.env('buzz', decay=1.5, sustain=0.1, release=0.8, level=0.2, exponential=True)
    lowpass(p, 'tone', o, p.cutoff('tone', 1500, follow=0.5, env=buzz), resonance=0.4, stages=1)
    p.finish('tone', decay=3.5, sustain=0, release=0.8, exponential=True)


@patch('banjo', 'Banjo: a bright, twangy, short pluck.', poly=16)
def _(p):
    tone = plucked(p, 'pulse', 0.15, 2000, 0.25, 0.1, resonance=0.2, gain=0.4)
    p.finish(tone, decay=1.0, sustain=0, release=0.3, exponential=True)


@patch('shamisen', 'Shamisen: a hard, nasal pluck, shorter still.', poly=16)
def _(p):
    tone = plucked(p, 'saw', None, 1800, 0.3, 0.06, resonance=0.35, gain=0.4)
    p.finish(tone, decay=0.7, sustain=0, release=0.3, exponential=True)


@patch('koto', 'Koto: a clear pluck, the string bent a little after the attack.', poly=16)
def _(p):
    tone = plucked(p, 'triangle', 0.15, 1500, 0.25, 0.2, gain=0.5)
    p.finish(tone, decay=2.0, sustain=0, release=0.8, exponential=True)


@patch('kalimba', 'Kalimba: the recorded tine (wave 0 of the bank, on C5) at the note\'s pitch.', poly=16)
def _(p):
    p.performance()
    p.n('wave', 'WaveSource', wave=0)
    p.n('note', 'VoiceNote')
    p.n('play', 'SamplePlayer', wave='wave', transpose=p.pitch(-72, ['note']))
    p.finish('play', decay=1.2, sustain=0, release=1.0, exponential=True, trim=0.8)


@patch('bagpipe', 'Bagpipe: a loud nasal chanter, a narrow saw band-passed, no breaks.', poly=8)
def _(p):
    p.performance()
    o = p.osc('chanter', 'saw', gain=0.4)
    drone = p.osc('drone', 'saw', semis=-24, gain=0.15)
    p.n('band', 'BiquadFilter', **{'in': add(p, 'mix', o, drone)}, cutoff=hz(1800), resonance=0.15,
        mode='peaking', gain=0.83)
    lowpass(p, 'tone', 'band', hz(4000), stages=1)
    p.finish('tone', attack=0.02, sustain=1, release=0.08, trim=0.7)


# ---------------------------------------------------------------------------
family('Percussive (112-119): pitched percussion that follows the note.')


@patch('tinkle_bell', 'Tinkle bell: small bright bells, FM at 7:1.', poly=16)
def _(p):
    p.finish(struck(p, 7.0, 1.0, 0.2, 0.8, gain=0.45), decay=1.0, sustain=0, release=1.0, exponential=True)


@patch('agogo', 'Agogo: a cowbell-like iron bell, FM at 2.7:1, short.', poly=16)
def _(p):
    p.finish(struck(p, 2.7, 1.4, 0.1, 0.4, gain=0.5), decay=0.6, sustain=0, release=0.6, exponential=True)


@patch('steel_drums', 'Steel drums: FM at 1.5:1 with a sweet pluck.', poly=16)
def _(p):
    p.finish(struck(p, 1.5, 1.2, 0.25, 0.8, gain=0.5, partial=(12, 0.2, 0.3)), decay=1.2, sustain=0,
             release=1.0, exponential=True)


@patch('woodblock', 'Woodblock: a hollow knock, a sine and band-passed click.', poly=16)
def _(p):
    p.performance()
    o = p.osc('knock', 'sine', gain=0.5)
    click = p.osc('click', 'triangle', semis=19, gain=p.env('click_amp', decay=0.02, sustain=0, level=0.3,
                                                            exponential=True))
    p.finish(add(p, 'mix', o, click), decay=0.2, sustain=0, release=0.2, exponential=True)


def drum(p, drop_semis, drop_time, noise_level, noise_hz, decay, semis=0.0, gain=0.6):
    """A tuned drum: a sine falling `drop_semis` into the note over `drop_time`,
    and a burst of filtered noise for the skin."""
    p.performance()
    drop = p.env('drop', decay=drop_time, sustain=0, release=drop_time, level=drop_semis / 128.0,
                 exponential=True)
    p.n('skin', 'UnisonOscillator', coarse=p.pitch(semis, [drop]), gain=gain, shape=1, waveform='sine',
        flags=['follow_note'])
    p.n('hit', 'Noise', color=0.5, gain=p.env('hit_amp', decay=0.05, sustain=0, level=noise_level,
                                              exponential=True))
    p.n('hit_tone', 'BiquadFilter', **{'in': 'hit'}, cutoff=hz(noise_hz), mode='low_pass')
    return add(p, 'mix', 'skin', 'hit_tone')


@patch('taiko', 'Taiko drum: a huge low skin two octaves under the note.', poly=8)
def _(p):
    p.finish(drum(p, 7, 0.12, 0.5, 800, 1.0, semis=-24, gain=0.8), decay=1.0, sustain=0, release=1.0,
             exponential=True)


@patch('melodic_tom', 'Melodic tom: a tom tuned an octave under the note.', poly=8)
def _(p):
    p.finish(drum(p, 5, 0.1, 0.4, 2000, 0.6, semis=-12), decay=0.7, sustain=0, release=0.7, exponential=True)


@patch('synth_drum', 'Synth drum: an electronic tom, a deep pitch sweep.', poly=8)
def _(p):
    p.finish(drum(p, 24, 0.15, 0.15, 4000, 0.5, semis=-12), decay=0.6, sustain=0, release=0.6,
             exponential=True)


@patch('reverse_cymbal', 'Reverse cymbal: noise swelling in over a second, bright, cut off at the peak.',
       poly=8)
def _(p):
    p.performance()
    p.n('noise', 'Noise', gain=0.5)
    rise = p.env('rise', attack=1.0, sustain=1, level=0.25)
    lowpass(p, 'tone', 'noise', add(p, 'rise_cutoff', hz(2000), rise), resonance=0.1, mode='high_pass')
    p.finish('tone', attack=1.1, decay=0.05, sustain=0, release=0.1)


# ---------------------------------------------------------------------------
family('Sound effects (120-127): noises and signals, most of them hardly pitched.')


@patch('fret_noise', 'Guitar fret noise: a squeak of a band-passed noise sliding down.', poly=8)
def _(p):
    p.performance()
    p.n('noise', 'Noise', gain=0.8)
    slide = p.env('slide', decay=0.2, sustain=0, level=0.2, exponential=True)
    p.n('squeak', 'BiquadFilter', **{'in': 'noise'}, cutoff=add(p, 'slide_cutoff', hz(2000), slide),
        resonance=0.5, mode='band_pass')
    p.finish('squeak', decay=0.25, sustain=0, release=0.1, exponential=True)


@patch('breath_noise', 'Breath noise: air through a soft band-pass.', poly=8)
def _(p):
    p.performance()
    p.n('air', 'Noise', color=0.4, gain=0.8)
    p.n('band', 'BiquadFilter', **{'in': 'air'}, cutoff=p.cutoff('band', 1500, follow=0.3), resonance=0.1,
        mode='band_pass')
    p.finish('band', attack=0.15, decay=0.3, sustain=0.8, release=0.3)


@patch('seashore', 'Seashore: waves of filtered noise rising and falling.', poly=8)
def _(p):
    p.performance()
    p.n('surf', 'Noise', color=0.6, gain=0.9)
    lowpass(p, 'tone', 'surf', add(p, 'surf_cutoff', hz(900), 'wave_lfo'), stages=1)
    p.finish(p.tremolo('tone', 0.9, lfo='wave_lfo_level'), attack=1.0, sustain=1, release=1.5)


@patch('bird_tweet', 'Bird tweet: a high sine chirping on a fast LFO.', poly=8)
def _(p):
    p.performance()
    p.n('call', 'UnisonOscillator', coarse=p.pitch(24, ['chirp_lfo']), gain=0.35, shape=1, waveform='sine',
        flags=['follow_note'])
    p.finish(p.tremolo('call', 1.0, lfo='chirp_lfo_level'), attack=0.01, sustain=1, release=0.05)


@patch('telephone', 'Telephone ring: two tones switched on and off twenty times a second.', poly=8)
def _(p):
    p.performance()
    a = p.osc('bell1', 'pulse', semis=24, shape=0.5, gain=0.15)
    b = p.osc('bell2', 'pulse', semis=28, shape=0.5, gain=0.12)
    p.finish(p.tremolo(add(p, 'mix', a, b), 1.0, lfo='ring_lfo'), attack=0.005, sustain=1, release=0.05)


@patch('helicopter', 'Helicopter: low noise chopped by the rotor.', poly=8)
def _(p):
    p.performance()
    p.n('wash', 'Noise', color=0.8, gain=1.0)
    lowpass(p, 'tone', 'wash', hz(500), stages=1)
    p.finish(p.tremolo('tone', 1.0, lfo='rotor_chop_lfo'), attack=0.8, sustain=1, release=1.0, trim=1.5)


@patch('applause', 'Applause: a crowd of claps, band-passed noise on a random level.', poly=8)
def _(p):
    p.performance()
    p.n('claps', 'Noise', gain=0.7)
    p.n('band', 'BiquadFilter', **{'in': 'claps'}, cutoff=hz(1800), resonance=0.05, mode='band_pass')
    p.finish(p.tremolo('band', 0.8, lfo='clap_lfo'), attack=0.6, sustain=1, release=1.0, trim=1.5)


@patch('gunshot', 'Gunshot: a crack of noise and a low thump, quickly gone.', poly=8)
def _(p):
    p.performance()
    p.n('crack', 'Noise', gain=p.env('crack_amp', decay=0.3, sustain=0, level=0.9, exponential=True))
    lowpass(p, 'tone', 'crack', hz(3000), stages=1)
    boom = p.osc('boom', 'sine', semis=-36, gain=p.env('boom_amp', decay=0.2, sustain=0, level=0.6,
                                                        exponential=True))
    p.finish(add(p, 'mix', 'tone', boom), decay=0.8, sustain=0, release=0.8, exponential=True)


# Program number -> patch, the 128 programs of General MIDI in order.
PROGRAMS = (
    # 0-7 pianos
    'grand', 'bright_piano', 'electric_grand', 'honky_tonk', 'rhodes', 'dx_piano', 'harpsichord', 'clavinet',
    # 8-15 chromatic percussion
    'celesta', 'glockenspiel', 'music_box', 'vibraphone', 'marimba', 'xylophone', 'tubular_bells', 'dulcimer',
    # 16-23 organs
    'drawbar_organ', 'percussive_organ', 'rock_organ', 'church_organ', 'reed_organ', 'accordion', 'harmonica',
    'accordion',
    # 24-31 guitars
    'nylon_guitar', 'steel_guitar', 'jazz_guitar', 'clean_guitar', 'muted_guitar', 'overdrive_guitar',
    'distortion_guitar', 'guitar_harmonics',
    # 32-39 basses
    'acoustic_bass', 'finger_bass', 'pick_bass', 'fretless_bass', 'slap_bass', 'slap_bass', 'synth_bass',
    'synth_bass2',
    # 40-47 strings
    'violin', 'violin', 'cello', 'cello', 'tremolo_strings', 'pizzicato', 'harp', 'timpani',
    # 48-55 ensembles
    'strings', 'slow_strings', 'synth_strings', 'synth_strings', 'choir', 'oohs', 'synth_voice', 'orchestra_hit',
    # 56-63 brass
    'trumpet', 'trombone', 'tuba', 'muted_trumpet', 'french_horn', 'brass_section', 'synth_brass', 'synth_brass',
    # 64-71 reeds
    'sax', 'sax', 'tenor_sax', 'tenor_sax', 'oboe', 'oboe', 'bassoon', 'clarinet',
    # 72-79 pipes
    'flute', 'flute', 'recorder', 'pan_flute', 'blown_bottle', 'shakuhachi', 'whistle', 'ocarina',
    # 80-87 synth leads
    'square_lead', 'saw_lead', 'calliope', 'chiff_lead', 'charang', 'voice_lead', 'fifths_lead', 'bass_lead',
    # 88-95 synth pads
    'new_age_pad', 'warm_pad', 'polysynth', 'choir_pad', 'bowed_pad', 'metallic_pad', 'halo_pad', 'sweep_pad',
    # 96-103 synth effects
    'rain', 'soundtrack', 'crystal', 'atmosphere', 'brightness', 'goblins', 'echoes', 'sci_fi',
    # 104-111 ethnic
    'sitar', 'banjo', 'shamisen', 'koto', 'kalimba', 'bagpipe', 'violin', 'oboe',
    # 112-119 percussive
    'tinkle_bell', 'agogo', 'steel_drums', 'woodblock', 'taiko', 'melodic_tom', 'synth_drum', 'reverse_cymbal',
    # 120-127 sound effects
    'fret_noise', 'breath_noise', 'seashore', 'bird_tweet', 'telephone', 'helicopter', 'applause', 'gunshot',
)
assert len(PROGRAMS) == 128
