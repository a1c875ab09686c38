#!/usr/bin/env bash
# The floors of the source tree, checked on every test run. The order of the subsystems is
# written once, in cmake/floors.cmake (the core list and the ui list, bottom up):
#  - no file outside app/ includes an app/ header (app/ is the top);
#  - the floors below the subsystems (platform/, imaging/, base/, shell/) include none of them;
#  - a subsystem's core includes no later floor of the core list and no ui/ header at all;
#  - a subsystem's ui/ includes no later floor of the ui list (every core is below it);
#  - no file includes another folder's *_internal.h (the folder's own business).
# Tests, benchmarks and fuzz harnesses, which drive the whole program, are exempt.
# Given a build folder as well, it checks the built libraries the same way: no library calls a
# function or uses a variable that only a later library defines (a declaration below with its
# definition above passes the include rules, and a program linking both never notices).
# Prints each offending line and fails when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
build=${2:-}
cd "$root" || exit 2

floors() { sed -n "s/^set($1 \(.*\))$/\1/p" cmake/floors.cmake; }
core_floors=($(floors KV_CORE_FLOORS))
ui_floors=($(floors KV_UI_FLOORS))
if [ ${#core_floors[@]} -eq 0 ] || [ ${#ui_floors[@]} -eq 0 ]; then
  echo "cmake/floors.cmake: no KV_CORE_FLOORS or KV_UI_FLOORS line"
  exit 2
fi
subsystems=$(printf '%s\n' "${core_floors[@]}" "${ui_floors[@]}" app | sort -u | paste -sd'|')
# The included path as written, in quotes or angle brackets, with any "./" and "../" before it
# taken as the tree's root ("../app/main_frame.h" from view/ is app/main_frame.h).
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](\.\.?/)*'

sources() {
  # The source files under the folders given, without tests.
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

# Lines "file:line:text" whose included folder stands later than the file's floor in the list
# given. $1: the list name (for messages), $2: "core" or "ui", then the list.
later_includes() {
  local tier=$1; shift
  local -a list=("$@")
  local i j floor
  for ((i = 0; i < ${#list[@]}; i++)); do
    floor=${list[i]}
    local later=()
    for ((j = i + 1; j < ${#list[@]}; j++)); do later+=("${list[j]}"); done
    [ ${#later[@]} -eq 0 ] && continue
    local pattern
    pattern=$(printf '%s\n' "${later[@]}" | paste -sd'|')
    if [ "$tier" = core ]; then
      [ -d "$floor" ] && find "$floor" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print
    else
      [ -d "$floor/ui" ] && find "$floor/ui" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print
    fi | sort | xargs -r grep -HnE "${include}(${pattern})/$([ "$tier" = ui ] && echo 'ui/')" 2>/dev/null
  done
}

outside_app=$(ls -d */ | tr -d / | grep -vxE 'app|bench|build|demo-root|fuzz|tests')
report "Includes of app/ outside app/:" \
  "$(sources $outside_app | sort | xargs -r grep -HnE "${include}app/" 2>/dev/null)"
report "Includes of a subsystem or of app/ from the floors below the subsystems (platform/, imaging/, base/, shell/):" \
  "$(sources platform imaging base shell | sort | xargs -r grep -HnE "${include}(${subsystems})/" 2>/dev/null)"
report "Includes of a later floor of the core list (cmake/floors.cmake) from a core:" \
  "$(later_includes core "${core_floors[@]}")"
report "Includes of a ui/ header from a core:" \
  "$(for f in "${core_floors[@]}"; do [ -d "$f" ] && find "$f" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \); done |
     sort | xargs -r grep -HnE "${include}[a-z_0-9]+/ui/" 2>/dev/null)"
report "Includes of a later floor of the ui list (cmake/floors.cmake) from a ui/:" \
  "$(later_includes ui "${ui_floors[@]}")"
report "Includes of another folder's *_internal.h:" \
  "$(sources $(ls -d */ | tr -d / | grep -vxE 'bench|build|demo-root|fuzz|tests') | sort |
     xargs -r grep -HnE "${include}[a-z_0-9/]+_internal\.h[\">]" 2>/dev/null |
     awk -F: '{ split($1, a, "/"); if (match($3, /["<](\.\.?\/)*[a-z_0-9]+\//)) { f = substr($3, RSTART + 1, RLENGTH - 2);
                sub(/^(\.\.?\/)*/, "", f); if (f != a[1]) print } }')"

if [ -n "$build" ]; then
  # The libraries bottom up; app/ last, as no subsystem library links it.
  libs=(platform_core imaging shell "${core_floors[@]}" platform_gui shell_ui)
  for f in "${ui_floors[@]}"; do libs+=("${f}_ui"); done
  libs+=(app app_ui)
  listing=$(for ((i = 0; i < ${#libs[@]}; i++)); do
    a="$build/libkv_${libs[i]}.a"
    [ -f "$a" ] || continue
    nm -g --defined-only "$a" 2>/dev/null | awk -v r="$i" -v l="${libs[i]}" 'NF == 3 && $2 ~ /^[TDBRGSVWiu]$/ { print "D", r, l, $3 }'
    nm -g --undefined-only "$a" 2>/dev/null | awk -v r="$i" -v l="${libs[i]}" '$1 == "U" { print "U", r, l, $2 }'
  done)
  [ -z "$listing" ] && report "No libraries built in $build:" "(expected libkv_<floor>.a)"
  report "Calls of a later library (a symbol only a library later in the order defines):" \
    "$(awk '$1 == "D" { if (!($4 in rank) || $2 < rank[$4]) { rank[$4] = $2; lib[$4] = $3 } next }
            { use[NR] = $0 }
            END { for (n in use) { split(use[n], u, " "); if ((u[4] in rank) && rank[u[4]] > u[2])
                                     print "kv_" u[3] " uses " u[4] " of kv_" lib[u[4]] } }' <<<"$listing" |
       sort -u | c++filt | head -50)"
fi
exit $status
