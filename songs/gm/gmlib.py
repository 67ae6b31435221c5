"""Building blocks for the General MIDI instrument set: a patch is a list of
per-voice nodes under one name prefix, and these helpers write the parts
every patch shares (pitch bend, vibrato, velocity, the amplitude envelope)
and the few shapes most patches are made of. make_general_midi.py uses them
to write general_midi.yaml.

Units, as the nodes read them: pitch in 1/128 per semitone; envelope times
as x with x^3 x 418382 frames; filter cutoffs as 1 + log2(hz / 22050) / 10;
levels as plain factors."""
import math

RATE = 44100.0

# Shared tremolo gains the patches use: name -> (raw LFO, depth).
TREMOLO_GAINS = {}


def t(seconds):
    """Envelope stage input for a stage of `seconds`."""
    return (seconds * RATE / 418381.75) ** (1.0 / 3.0)


def hz(frequency):
    """Filter cutoff input for `frequency` hertz."""
    return 1.0 + math.log2(frequency / 22050.0) / 10.0


def num(value):
    """A number as the song source writes it: short, exact enough."""
    if isinstance(value, bool):
        return 'true' if value else 'false'
    if isinstance(value, int):
        return str(value)
    text = '%.5g' % value
    if 'e' in text:
        text = '%.8f' % value
        text = text.rstrip('0').rstrip('.')
    return text


# A node's key order when written: name, kind, inputs, then fields.
class Patch:
    """One instrument: its voice nodes, layers and a comment."""

    def __init__(self, key, comment, poly=16, layers=None):
        self.key = key
        self.comment = comment
        self.poly = poly
        self.layers = layers  # None: one layer of `poly` voices on every key
        self.nodes = []
        self.local = set()
        self._pitch = {}
        self._fine = {}

    # ---- writing nodes -------------------------------------------------
    def n(self, name, kind, **fields):
        """Adds a node named `name` (local to the patch) and returns the name."""
        assert name not in self.local, (self.key, name)
        self.local.add(name)
        self.nodes.append((name, kind, fields))
        return name

    def full(self, name):
        return '%s_%s' % (self.key, name)

    def value(self, v):
        if isinstance(v, str):
            return self.full(v) if v in self.local else v
        if isinstance(v, (list, tuple)):
            return '[' + ', '.join(self.value(x) for x in v) + ']'
        return num(v)

    def lines(self, indent='      '):
        out = []
        for name, kind, fields in self.nodes:
            parts = ['name: ' + self.full(name), 'kind: ' + kind]
            for k, v in fields.items():
                if k == 'flags' or k == 'outputs':
                    parts.append('%s: [%s]' % (k, ', '.join(v)))
                elif k in ('waveform', 'mode'):
                    parts.append('%s: %s' % (k, v))
                else:
                    parts.append('%s: %s' % (k, self.value(v)))
            out.extend(wrap(indent + '- {', parts, '}'))
        return out

    # ---- what every melodic patch has ----------------------------------
    def performance(self, vibrato=0.4, auto_vibrato=None):
        """Pitch bend (controllers 101 and 100) and vibrato (controller 1 on
        the shared LFO), summed into the pitch by pitch(); `vibrato` is the
        depth at the full wheel in the units of an oscillator's fine input
        (1.28 semitones). `auto_vibrato` = (seconds, depth) adds a vibrato of
        its own, as players of bowed and blown instruments do, and breath
        (controller 2, which channel pressure reaches too): full breath adds
        that vibrato once more. The depth reads no voice, so the whole pitch
        is worked out once per channel, not once per voice (a vibrato growing
        in with each note would cost every voice four nodes); `seconds` is
        kept for the patches' description."""
        self.n('bend_coarse', 'Controller', number=101)
        self.n('bend_fine', 'Controller', number=100, scale=1.0 / 128)
        self.n('wheel', 'Controller', number=1, scale=vibrato / 100.0)
        depth = 'wheel'
        if auto_vibrato:
            seconds, amount = auto_vibrato
            self.n('breath_vibrato', 'Controller', number=2, scale=amount / 100.0)
            depth = self.n('vibrato_depth', 'Sum', inputs=['wheel', 'breath_vibrato', amount / 100.0])
        self.n('vibrato', 'Multiply', a='vibrato_lfo', b=depth)

    def pitch(self, semis=0.0, extra=()):
        """The coarse input of an oscillator `semis` above the note: the bend
        (c101 - 0.5 + c100/128) and the vibrato in pitch units, plus any
        `extra` nodes (a pitch envelope, say)."""
        key = (round(semis, 6), tuple(extra))
        if key not in self._pitch:
            if not extra and abs(semis) < 1e-9:
                name = 'pitch'
            else:
                label = ('up' if semis > 0 else 'down') + ('%g' % abs(semis)).replace('.', '_')
                name = 'pitch_' + (label if abs(semis) > 1e-9 else 'moving')
                while name in self.local:
                    name += '_'
            inputs = ['bend_coarse', 'bend_fine', 'vibrato', -0.5 + semis / 128.0] + list(extra)
            self._pitch[key] = self.n(name, 'Sum', inputs=inputs)
        return self._pitch[key]

    def osc(self, name, waveform, semis=0.0, cents=0.0, gain=1.0, voices=1, shape=None, mod=None,
            random_phase=False):
        fields = {}
        if mod is not None:
            fields['mod'] = mod
        if shape is None and waveform == 'sine':
            shape = 1  # a whole sine a period: below 1 it is squeezed into part of it
        if shape is not None:
            fields['shape'] = shape
        fields['coarse'] = self.pitch(semis + cents / 100.0)
        fields['gain'] = gain
        fields['waveform'] = waveform
        if voices > 1:
            fields['voices'] = voices
        fields['flags'] = ['follow_note', 'random_phase'] if random_phase else ['follow_note']
        return self.n(name, 'UnisonOscillator', **fields)

    def fm(self, name, ratio, index, decay=None, sustain=1.0, release=0.3, semis=0.0, cents=0.0,
           gain=1.0, attack=0.0):
        """Two-operator FM: a sine modulator at `ratio` times the note bends the
        carrier's phase increment; `index` is the modulation index at velocity
        100, falling over `decay` seconds to `sustain` of itself."""
        # The modulator's amplitude in phase increments: 2 x ratio x index x the
        # note's increment deviates the carrier by `index` times the modulator's frequency.
        scale = 2.0 * ratio * index
        if decay is None:
            depth = self.n(name + '_depth', 'VoiceIncrement', scale=scale)
        else:
            self.n(name + '_inc', 'VoiceIncrement', scale=scale)
            depth = self.n(name + '_depth', 'Envelope', attack=t(attack), decay=t(decay), sustain=sustain,
                           release=t(release), level=name + '_inc', flags=['exponential'])
        modulator = self.osc(name + '_mod', 'sine', semis=semis + 12 * math.log2(ratio), cents=cents, gain=depth)
        return self.osc(name, 'sine', semis=semis, cents=cents, gain=gain, mod=modulator)

    def cutoff(self, name, base_hz, follow=0.5, env=None):
        """A filter cutoff: `base_hz` at middle C, moving `follow` of the way
        with the note, plus an envelope node's output and `velocity` x the
        nothing else."""
        value = hz(base_hz)
        terms = []
        if follow:
            scale = follow * 128.0 / 120.0
            terms.append(self.n(name + '_follow', 'VoiceNote', scale=scale))
            value -= 60.0 / 128.0 * scale
        if env is not None:
            terms.append(env)
        if not terms:
            return value
        if len(terms) == 1:
            return self.n(name + '_cutoff', 'Add', a=value, b=terms[0])
        return self.n(name + '_cutoff', 'Sum', inputs=[value] + terms)

    def env(self, name, attack=0.0, decay=0.0, sustain=1.0, release=0.0, level=1.0, exponential=False):
        fields = dict(attack=t(attack), decay=t(decay), sustain=sustain, release=t(release), level=level)
        if exponential:
            fields['flags'] = ['exponential']
        return self.n(name, 'Envelope', **fields)

    def tremolo(self, signal, depth, lfo='tremolo_lfo'):
        """Multiplies the signal by 1 - depth ... 1 on a shared LFO; the gain
        itself is a shared node (see TREMOLO_GAINS), so a voice pays for one
        multiplication."""
        gain = '%s_gain%d' % (lfo, round(depth * 100))
        TREMOLO_GAINS[gain] = (lfo, depth)
        return self.n('trem', 'Multiply', a=signal, b=gain)

    def finish(self, signal, attack=0.0, decay=0.0, sustain=1.0, release=0.1, exponential=False,
               trim=1.0, decay_follow=0.0):
        """The voice output: `signal` times an envelope whose level is the
        velocity squared (velocity 100 gives 0.61) times `trim`. With
        `decay_follow`, a decay `decay_follow` shorter (in stage units) an
        octave higher, as strings and bars ring shorter the higher they are."""
        release = played_release(release, decay, sustain)
        self.n('velocity', 'VoiceVelocity', scale=math.sqrt(trim))
        self.n('loudness', 'Multiply', a='velocity', b='velocity')
        decay_in = t(decay)
        if decay_follow:
            scale = -decay_follow * 128.0 / 12.0
            self.n('decay_follow', 'VoiceNote', scale=scale)
            decay_in = self.n('decay_time', 'Add', a=t(decay) - 60.0 / 128.0 * scale, b='decay_follow')
        fields = dict(attack=t(attack), decay=decay_in, sustain=sustain, release=t(release), level='loudness')
        if exponential:
            fields['flags'] = ['exponential']
        self.n('amp', 'Envelope', **fields)
        self.n('alive', 'ActiveFlag', of='amp')
        # The voice's root comes first.
        self.local.add('out')
        self.nodes.insert(0, ('out', 'VoiceOutput', dict(**{'in': signal}, amplitude='amp', alive='alive')))


def played_release(release, decay, sustain):
    """The release a General MIDI file expects after its note-offs: a sound
    that holds while the key is down fades over at least 0.2 s, up to twice
    the patch's own release and at most 0.3 s longer (a note-off is a player
    lifting a finger, not a gate closing); a sound that dies by itself rings
    on at most as long as its decay. Every release is paid for in voices
    that sound on: longer tails cost a dense file its speed."""
    played = max(0.2, min(2.0 * release, release + 0.3))
    return played if sustain > 0 else min(played, max(release, decay))


def wrap(head, parts, tail, width=112):
    """Writes a flow map over as many lines as it needs."""
    lines, line = [], head
    for i, part in enumerate(parts):
        piece = part + (', ' if i + 1 < len(parts) else tail)
        if len(line) + len(piece) > width and line.strip() not in ('- {', ''):
            lines.append(line.rstrip())
            line = ' ' * (len(head)) + piece
        else:
            line += piece
    lines.append(line.rstrip())
    return lines
