"""The General MIDI drum kit. A channel holds at most 16 layers, fewer than
the 61 keys from 27 to 87: the kicks, snares and hi-hats are synthesised
live, a layer each, and one more layer plays every other key from a single
recorded wave of all the kit's other sounds (songs/waves/make_gm_waves.py),
the key choosing where in it to start, at which pitch and for how long."""
from gmlib import Patch, hz, t

# The bank, wave 0 first: paths relative to songs/gm.
BANK = ['../waves/kalimba.wav', '../waves/gm_kit.wav', '../waves/gm_kit_table.wav']
KIT_WAVE, TABLE_WAVE = 1, 2
FIRST_KEY, LAST_KEY = 27, 87  # the keys of the table (make_gm_waves.py writes it for the same range)
KEYS = LAST_KEY - FIRST_KEY + 1
TABLE_FRAMES = 2 * 4 * KEYS * 2  # four regions of KEYS keys, two samples a value, two frames a sample
WAVE = {path.split('/')[-1][:-4]: i for i, path in enumerate(BANK)}


def increment(frequency):
    """The `mod` input of an oscillator that does not follow the note: twice the cycles a sample."""
    return 2.0 * frequency / 44100.0


def finish(p, name, signal, decay, trim=1.0, exponential=True, attack=0.0):
    """A drum voice: the kit's velocity curve times `trim`, an envelope that
    falls over `decay` seconds whether or not the key is still down."""
    p.n(name + '_level', 'Gain', **{'in': 'loudness'}, gain=trim)
    fields = dict(attack=t(attack), decay=t(decay), sustain=0, release=t(decay), level=name + '_level')
    if exponential:
        fields['flags'] = ['exponential']
    p.n(name + '_amp', 'Envelope', **fields)
    p.n(name + '_alive', 'ActiveFlag', of=name + '_amp')
    p.n(name + '_out', 'VoiceOutput', **{'in': signal}, amplitude=name + '_amp', alive=name + '_alive')


def kick(p, name, start, end, fall, decay, click, trim=1.0):
    fall_env = p.env(name + '_fall', decay=fall, sustain=0, release=fall, level=increment(start - end),
                     exponential=True)
    p.n(name + '_pitch', 'Add', a=increment(end), b=fall_env)
    p.n(name + '_osc', 'UnisonOscillator', mod=name + '_pitch', shape=1, waveform='sine')
    # The skin's overtones: the sine pushed into a soft clip.
    p.n(name + '_skin', 'Distortion', **{'in': name + '_osc'}, drive=0.6)
    # The beater: a short knock of noise over a wide band around 1.8 kHz.
    beat = p.env(name + '_beat', decay=0.012, sustain=0, release=0.012, level=click, exponential=True)
    p.n(name + '_beater', 'Noise', gain=beat)
    p.n(name + '_click', 'BiquadFilter', **{'in': name + '_beater'}, cutoff=hz(1800), resonance=0,
        mode='band_pass')
    p.n(name + '_body', 'Add', a=name + '_skin', b=name + '_click')
    finish(p, name, name + '_body', decay, trim)


def snare(p, name, body_hz, noise_decay, noise_hz, body_level, noise_level, trim=1.0):
    drop = p.env(name + '_drop', decay=0.03, sustain=0, release=0.03, level=increment(body_hz * 0.5),
                 exponential=True)
    p.n(name + '_pitch', 'Add', a=increment(body_hz), b=drop)
    body_amp = p.env(name + '_body_amp', decay=0.12, sustain=0, release=0.12, level=body_level, exponential=True)
    p.n(name + '_body', 'UnisonOscillator', mod=name + '_pitch', gain=body_amp, waveform='triangle')
    # The wires: noise below a band at noise_hz, the top above it falling away.
    p.n(name + '_noise', 'Noise', color=0.1, gain=noise_level)
    p.n(name + '_rattle', 'StateVariableFilter', **{'in': name + '_noise'}, cutoff=hz(noise_hz), resonance=0.15,
        outputs=['low', 'band'])
    p.n(name + '_mix', 'Add', a=name + '_body', b=name + '_rattle')
    finish(p, name, name + '_mix', noise_decay, trim)


def sampled(p):
    """Every key the live drums do not play: one sample player reads the kit
    wave from the key's own sound, at the key's transpose, for as long as the
    key's sound lasts. The four values per key come from the table wave,
    each read by a sample player that does not move (transpose -20 is a rate
    of 2^-213): its start, from the key, picks the value. The table and the
    kit wave are made by songs/waves/make_gm_waves.py, which says which key
    plays which sound."""
    p.n('key', 'VoiceNote', scale=4.0 * 128 / TABLE_FRAMES)
    p.n('table', 'WaveSource', wave=TABLE_WAVE)
    for region, name in enumerate(('start', 'transpose', 'decay', 'gain')):
        offset = ((region * KEYS - FIRST_KEY) * 4 + 1.5) / TABLE_FRAMES
        p.n('key_' + name, 'Add', a='key', b=offset)
        p.n('table_' + name, 'SamplePlayer', wave='table', start='key_' + name, transpose=-20)
    p.n('kit_wave', 'WaveSource', wave=KIT_WAVE)
    p.n('sampled_play', 'SamplePlayer', wave='kit_wave', start='table_start', transpose='table_transpose')
    p.n('sampled_level', 'Multiply', a='loudness', b='table_gain')
    p.n('sampled_trim', 'Gain', **{'in': 'sampled_level'}, gain=4.0)
    # The attack outlasts the first control-rate step (16 frames), when the
    # table values are read: the decay is taken when the attack ends.
    p.n('sampled_amp', 'Envelope', attack=0.04, decay='table_decay', sustain=0, release='table_decay',
        level='sampled_trim', flags=['exponential'])
    p.n('sampled_alive', 'ActiveFlag', of='sampled_amp')
    p.n('sampled_out', 'VoiceOutput', **{'in': 'sampled_play'}, amplitude='sampled_amp', alive='sampled_alive')


def build():
    p = Patch('kit', 'the drum kit')
    p.n('velocity', 'VoiceVelocity')
    p.n('loudness', 'Multiply', a='velocity', b='velocity')

    # Kicks: a sine falling onto its low note, and the beater's click.
    kick(p, 'kick_acoustic', 110, 45, 0.12, 0.6, 0.3, trim=1.0)
    kick(p, 'kick', 160, 52, 0.08, 0.4, 0.6, trim=1.0)
    # Snares: a tuned body and a rattle of band- and high-passed noise.
    snare(p, 'snare', 190, 0.25, 4500, 0.9, 0.5, trim=1.0)
    snare(p, 'snare_electric', 230, 0.18, 6000, 0.7, 0.55, trim=1.0)
    # Hi-hats: noise and two metallic pulses from about 3 kHz up, closed, pedalled and open.
    p.n('hat_noise', 'Noise', gain=0.4)
    p.n('hat_ring', 'UnisonOscillator', mod=increment(3450), shape=0.5, waveform='pulse', gain=0.15)
    p.n('hat_ring2', 'UnisonOscillator', mod=increment(5120), shape=0.5, waveform='pulse', gain=0.12)
    p.n('hat_metal', 'Add', a='hat_ring', b='hat_ring2')
    p.n('hat_mix', 'Add', a='hat_noise', b='hat_metal')
    p.n('hat_tone', 'BiquadFilter', **{'in': 'hat_mix'}, cutoff=hz(3000), resonance=0, mode='high_pass',
        stages=1)
    p.n('hat_pan', 'Panner', **{'in': 'hat_tone'}, position=0.4)
    finish(p, 'hat_closed', 'hat_pan', 0.09, trim=1.0)
    finish(p, 'hat_pedal', 'hat_pan', 0.14, trim=0.6)
    finish(p, 'hat_open', 'hat_pan', 0.8, trim=0.8)
    sampled(p)

    # (first key, last key, template, name); the sampled layer takes every key
    # that a later layer does not.
    layers = [(FIRST_KEY, LAST_KEY, 'sampled', 'every other key: the kit wave'),
              (35, 35, 'kick_acoustic', 'acoustic bass drum'),
              (36, 36, 'kick', 'bass drum 1'), (38, 38, 'snare', 'acoustic snare'),
              (40, 40, 'snare_electric', 'electric snare'), (42, 42, 'hat_closed', 'closed hi-hat'),
              (44, 44, 'hat_pedal', 'pedal hi-hat'), (46, 46, 'hat_open', 'open hi-hat')]
    p.layers = layers
    return p
