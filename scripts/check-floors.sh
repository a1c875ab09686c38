#!/usr/bin/env bash
# The floors of the source tree, checked on every test run:
#  - no file outside app/ includes an app/ header (app/ is the top; tests, benchmarks and fuzz
#    harnesses, which drive the whole program, may);
#  - the floor below the subsystems (base/, shell/) includes no subsystem and nothing of app/.
# Prints each offending line and fails when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

subsystems='document|view|processing|xray|measure|dicom|orders|patient|print|transfer|capture|controls|app'
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'

sources() {
  # The source folders given, without their tests.
  for folder in "$@"; do
    [ -d "$folder" ] && find "$folder" -path '*/tests' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print
  done
}

status=0
report() {
  [ -z "$2" ] && return
  echo "$1"
  echo "$2"
  status=1
}

outside_app=$(ls -d */ | tr -d / | grep -vxE 'app|bench|build|demo-root|fuzz|tests')
report "Includes of app/ outside app/:" \
  "$(sources $outside_app | sort | xargs -r grep -HnE "${include}app/" 2>/dev/null)"
report "Includes of a subsystem or of app/ from the floor below the subsystems (base/, shell/):" \
  "$(sources base shell | sort | xargs -r grep -HnE "${include}(${subsystems})/" 2>/dev/null)"
exit $status
