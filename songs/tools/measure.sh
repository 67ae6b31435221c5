#!/bin/sh
# Peak and loudness of a rendered song (a 32-bit float WAV file from auralith).
# The peak is read from the samples themselves, so values past 1.0 show as they are;
# the loudness is the K-weighted mean power of both channels in LUFS (ungated,
# close to the integrated loudness of a song without long silences).
set -e
wav="$1"
python3 - "$wav" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos, fmt, samples = 12, None, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos+4], struct.unpack_from('<I', data, pos + 4)[0]
    if tag == b'data':
        samples = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
values = struct.unpack('<%df' % (len(samples) // 4), samples)
peak = max(max(values), -min(values))
print('peak %.4f' % peak)
PY
left=$(sox "$wav" -n remix 1 highpass 38 treble 4 1681 stats 2>&1 | awk '/RMS lev dB/ {print $4}')
right=$(sox "$wav" -n remix 2 highpass 38 treble 4 1681 stats 2>&1 | awk '/RMS lev dB/ {print $4}')
python3 -c "import math; l=$left; r=$right; print('loudness %.1f LUFS' % (-0.691 + 10*math.log10(10**(l/10) + 10**(r/10))))"
