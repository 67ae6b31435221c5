#!/usr/bin/env bash
# The LV2 bundle's checks: every Turtle file parses (serdi), and the validator
# reports no error. lv2_validate exits 0 whatever it finds, so its summary line
# is what counts.
set -uo pipefail
bundle=${1:?usage: check-lv2-bundle.sh BUNDLE_DIR}
status=0
for ttl in "$bundle"/*.ttl; do
    if ! serdi -q -i turtle -o ntriples "file://$(realpath "$ttl")" >/dev/null; then
        echo "check-lv2-bundle: $ttl does not parse"
        status=1
    fi
done
summary=$(cd "$bundle" && lv2_validate ./*.ttl 2>&1 | grep -v '^Skipping')
if ! grep -q "^Found 0 errors" <<<"$summary"; then
    echo "$summary"
    echo "check-lv2-bundle: lv2_validate found errors"
    status=1
fi
[ $status -eq 0 ] && echo "check-lv2-bundle: every file parses; lv2_validate found 0 errors"
exit $status
