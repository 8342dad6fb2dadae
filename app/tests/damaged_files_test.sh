#!/usr/bin/env bash
# Damaged files never stop the show: the built program is started once per row of a
# table, each row damaging one file of the show folder or of the data folder in one
# way. Every row must show the main window, play when what it damaged leaves something
# to play, end on SIGTERM with exit code 0 within the close deadline, and leave every
# file of the show folder byte for byte as it was. A damaged file that a settings save
# replaces must survive beside itself ("<name>.unreadable"); a folder or a link put in a
# file's place must still be there.
#
#   damaged_files_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER [ROW...]
#
# ROW is "kind:damage" (for example "changelog:truncated"); without any, every enabled
# row runs, or with QARN_DAMAGED_SHARD=I/N every Nth of them from the Ith (0-based), so
# the table can be split into tests of a bearable length. One X session (with a window
# manager) and one audio daemon of the test's own serve every row (testing/x_session.sh);
# each program gets a data folder, a system data folder and a cache folder of its own.
# QARN_DAMAGED_JOBS rows run side by side (default 2). Every wait has the deadline of
# testing/x_session.sh.
set -Eeuo pipefail

program=$1
demo=$2
scratch=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${QARN_DAMAGED_JOBS:-2}
# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"

# The files, by kind: where each lies below a row's folder, and whether the show still
# plays with it damaged (the show data and its key are the show itself; without a
# current-show record there is no show).
declare -A file_of=(
  [showdata]="data/velora/harbour_lights/Qarn_Demo_Company-Harbour_Lights.showdata"
  [changelog]="data/velora/harbour_lights/Qarn_Demo_Company-Harbour_Lights-1.1.logdata"
  [score]="data/velora/harbour_lights/Qarn_Demo_Company-Harbour_Lights.score"
  [manifest]="sys/qarn_data/sfx/manifest.json"
  [effect]="sys/qarn_data/sfx/bell.sfx"
  [record]="data/velora/current_show.json"
  [mixer]="data/velora/harbour_lights/mixersettings"
  [midicommands]="data/velora/midiCommandSettings"
  [timecode]="data/velora/midiTimeCodeSettings"
  [outputpaths]="data/velora/harbour_lights/outputpathdevices.json"
  [osc]="data/velora/osc_settings.qarn"
  [appsettings]="data/velora/general_settings.qarn"
  [showkey]="data/velora/harbour_lights/showkey.json"
)
declare -A plays=(
  [showdata]=no [changelog]=yes [score]=yes [manifest]=yes [effect]=yes [record]=no [mixer]=yes
  [midicommands]=yes [timecode]=yes [outputpaths]=yes [osc]=yes [appsettings]=yes [showkey]=no
)
kinds=(showdata changelog score manifest effect record mixer midicommands timecode outputpaths osc appsettings
  showkey)
damages=(truncated random folder devzero)
json_kinds=(manifest record outputpaths osc showkey)
# A named pipe nobody writes to, in each file's place (the album art too): a reader that
# opens it the plain way waits for ever.
declare -A file_of_pipe_only=([albumart]="data/velora/harbour_lights/AlbumArtwork.jpg")
fifo_kinds=("${kinds[@]}" albumart)
# Counts that no list of the file comes near.
count_kinds=(manifest)
# What writers of the file killed midway left beside it, beside files of the user's:
# the start removes only its own writer's.
leftover_kinds=(appsettings)

rows=()
if [ $# -gt 0 ]; then
  rows=("$@")
else
  for kind in "${kinds[@]}"; do
    for damage in "${damages[@]}"; do rows+=("$kind:$damage"); done
  done
  for kind in "${json_kinds[@]}"; do rows+=("$kind:deep"); done
  for kind in "${fifo_kinds[@]}"; do rows+=("$kind:fifo"); done
  for kind in "${count_kinds[@]}"; do rows+=("$kind:count"); done
  for kind in "${leftover_kinds[@]}"; do rows+=("$kind:leftovers"); done
fi
for kind in "${!file_of_pipe_only[@]}"; do
  file_of[$kind]=${file_of_pipe_only[$kind]}
  plays[$kind]=yes
done

if [ -n "${QARN_DAMAGED_SHARD:-}" ] && [ $# -eq 0 ]; then
  shard=${QARN_DAMAGED_SHARD%/*}
  shards=${QARN_DAMAGED_SHARD#*/}
  all_rows=("${rows[@]}")
  rows=()
  for ((i = shard; i < ${#all_rows[@]}; i += shards)); do rows+=("${all_rows[$i]}"); done
fi

rm -rf "$scratch"
mkdir -p "$scratch/runtime" "$scratch/pristine" "$scratch/rows"
chmod 0700 "$scratch/runtime"

cleanup() {
  # Programs of rows that were cut off (the test was stopped).
  for file in "$scratch"/pristine/program.pid "$scratch"/rows/*/program.pid; do
    [ -f "$file" ] && kill -KILL "$(cat "$file")" 2>/dev/null || true
  done
  session_stop
}
trap cleanup EXIT

if command -v pulseaudio >/dev/null; then
  audio_session_start "$scratch/runtime" >/dev/null
fi
x_session_start "$scratch"

show_title="Vel|ora - Harbour Lights - Qarn Demo Company"

# What a row's program shows, for run_program's waits (its locals are theirs).
row_playing() { session_said "$folder/stdout" "Playback started"; }
row_ended() { ! kill -0 "$pid" 2>/dev/null; }

# run_program FOLDER: starts the program on FOLDER's data, system data and cache folders
# and waits for a window titled $2 and, when $3 is yes, for playback; then SIGTERM and
# the exit. Writes FOLDER/result: "ok" or what went wrong.
#
# The rows draw with Qt Quick's software renderer: they check what the program does with
# damaged files, not how it draws. With OpenGL on the virtual display every program
# compiles its shaders anew in the software rasterizer (most of a row's processor time
# under the sanitizers, and the window shows nothing until then) and redraws the whole
# window at every frame while the show plays, so the rows cost more the longer a loaded
# machine makes them wait. The OpenGL path is the run test's (run_program_test.sh).
run_program() {
  local folder=$1 title=$2 play=$3
  QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$scratch/runtime" \
    XDG_DATA_DIRS="$folder/sys" XDG_CACHE_HOME="$folder/cache" QARN_MIDI_BACKEND=virtual QARN_PLAY_ON_START=1 \
    "${owned[@]}" "$program" >"$folder/stdout" 2>"$folder/stderr" &
  local pid=$!
  # This program's window: the rows beside it show theirs on the same display.
  local name
  name="^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$"
  echo "$pid" >"$folder/program.pid"
  local problem=""
  # Playback first, waited for with the shell's own reads: the window is shown by then
  # or soon after, so xdotool looks through the display's windows a few times rather
  # than twice a second for the whole start of the program.
  if [ "$play" = yes ] && ! watched_pid=$pid session_wait "playback" row_playing; then
    problem=$session_problem
  elif ! watched_pid=$pid x_session_search "a window \"$title\"" --all --onlyvisible --pid "$pid" --name "$name"; then
    problem=$session_problem
  fi
  kill -TERM "$pid" 2>/dev/null || true
  if ! session_wait "the program to end after SIGTERM" row_ended; then
    kill -KILL "$pid" 2>/dev/null || true
    problem="${problem:+$problem; }$session_problem"
  fi
  local code=0
  wait "$pid" || code=$?
  rm -f "$folder/program.pid"
  [ "$code" = 0 ] || problem="${problem:+$problem; }exit code $code"
  if grep -qE "AddressSanitizer|LeakSanitizer|runtime error:|terminate called" "$folder/stderr"; then
    problem="${problem:+$problem; }a sanitizer or an uncaught exception reported on standard error"
  fi
  echo "${problem:-ok}" >"$folder/result"
}

# The pristine folders every row starts from: the demo show with a second, newer change
# log (so that a damaged newest log leaves an older one to play), the demo's effects, and
# settings files as a run leaves them. One run fills the settings and the effects' cache.
pristine=$scratch/pristine
"$root/scripts/install-demo-show.sh" "$pristine/data" "$demo"
show=$pristine/data/velora/harbour_lights
cp "$show/Qarn_Demo_Company-Harbour_Lights-1.0.logdata" "$show/Qarn_Demo_Company-Harbour_Lights-1.1.logdata"
if [ -f "$demo/../effects/manifest.json" ]; then
  "$root/scripts/install-demo-effects.sh" "$pristine/sys" "$demo/../effects"
else
  mkdir -p "$pristine/sys"
fi
mkdir -p "$pristine/cache"
printf '{"outputpaths":[]}' >"$show/outputpathdevices.json"
printf '{\n    "oscEnabled": false,\n    "oscListenPort": 55037,\n    "version": "1.0"\n}\n' \
  >"$pristine/data/velora/osc_settings.qarn"
printf '[General]\ndefaultVolume=0.8\nclickVolumeLinear=1\ndefaultOutputDeviceString=\ncurrentMidiSourceName=\n' \
  >"$pristine/data/velora/general_settings.qarn"
run_program "$pristine" "$show_title" yes
if [ "$(cat "$pristine/result")" != ok ]; then
  echo "FAILED: the undamaged show: $(cat "$pristine/result")"
  echo "--- stdout"; cat "$pristine/stdout"; echo "--- stderr"; cat "$pristine/stderr"
  exit 1
fi
for kind in "${kinds[@]}"; do
  [ -e "$pristine/${file_of[$kind]}" ] || { echo "FAILED: the undamaged run left no ${file_of[$kind]}"; exit 1; }
done
rm -f "$pristine/stdout" "$pristine/stderr" "$pristine/result"
# The same bytes for every row, so a failure repeats.
random_bytes=$scratch/random_bytes
# (A keyed stream cipher over zeros: one process, where a shell loop forks thousands.)
head -c 2048 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
  -iv 00000000000000000000000000000000 >"$random_bytes"

# What a row's files are, for comparing afterwards: one line per entry below the folder,
# its kind and content hash (a link: its target). One sha256sum for all the files.
fingerprint() { # FOLDER
  (cd "$1" && {
    find . -mindepth 1 \( -type l -printf '%p link %l\n' \) -o \( -type p -printf '%p pipe\n' \) \
      -o \( -type d -printf '%p folder\n' \)
    find . -mindepth 1 ! -type l ! -type p ! -type d -print0 | xargs -0r sha256sum |
      sed -E 's/^([0-9a-f]+)  (.*)$/\2 file \1/'
  } | LC_ALL=C sort)
}

damage() { # PATH DAMAGE
  local path=$1
  case "$2" in
    truncated) truncate -s "$(($(stat -c %s "$path") / 2))" "$path" ;;
    random) cp "$random_bytes" "$path" ;;
    folder) rm -f "$path" && mkdir -p "$path/inside" ;;
    devzero) rm -f "$path" && ln -s /dev/zero "$path" ;;
    # Nested far deeper than any reader's stack should follow.
    deep) head -c 200000 /dev/zero | tr '\0' '[' >"$path" ;;
    fifo) rm -f "$path" && mkfifo "$path" ;;
    count) sed -i -E 's/"(count|ambientCount)": *[0-9]+/"\1": 2147483647/g' "$path"
      grep -q '"ambientCount": 2147483647' "$path" ;;
    # Killed saves: of the settings store of earlier versions (an empty lock an hour old
    # and its temporary file, as on a FAT folder), and of this program (its temporary
    # file, named for a writer of this boot that is gone).
    leftovers) : >"$path.lock" && touch -d '-1 hour' "$path.lock"
      printf '[General]\nclickVol' >"$path.Ab3xZ9"
      local boot space
      boot=$(tr -d '-' </proc/sys/kernel/random/boot_id)
      space=$(readlink /proc/self/ns/pid | tr -dc '0-9')
      printf '[General]\ndefault' >"$(dirname "$path")/.$(basename "$path").$boot-$space.2147483646.0.tmp" ;;
    *) echo "unknown damage $2" >&2; return 1 ;;
  esac
}

run_row() { # ROW
  local row=$1 kind=${1%%:*} damage_kind=${1#*:}
  local folder=$scratch/rows/${kind}_$damage_kind
  rm -rf "$folder"
  cp -a "$pristine" "$folder"
  local target=$folder/${file_of[$kind]}
  local kept_bytes=""
  damage "$target" "$damage_kind"
  [ -f "$target" ] && [ ! -L "$target" ] && kept_bytes=$(sha256sum <"$target" | cut -d' ' -f1)
  local show_folder=$folder/data/velora/harbour_lights
  fingerprint "$show_folder" >"$folder/show.before"
  local title=$show_title
  [ "$kind" = record ] && title="Vel|ora"
  run_program "$folder" "$title" "${plays[$kind]}"
  local problem
  problem=$(cat "$folder/result")
  [ "$problem" = ok ] && problem=""
  fingerprint "$show_folder" >"$folder/show.after"
  # Every entry of the show folder is as it was; new ones may appear (a kept copy). The
  # one the row damaged may be rewritten by a settings save only if its bytes are kept.
  local missing
  missing=$(LC_ALL=C comm -23 "$folder/show.before" "$folder/show.after")
  if [ -n "$missing" ]; then
    local relative=./${target#"$show_folder"/}
    if [ -n "$kept_bytes" ] && [ "$(echo "$missing" | cut -d' ' -f1)" = "$relative" ] &&
      grep -q "^$relative\.unreadable[.0-9]* file $kept_bytes\$" "$folder/show.after"; then
      :
    else
      problem="${problem:+$problem; }the show folder changed: $(echo "$missing" | tr '\n' ' ')"
    fi
  fi
  # A damaged file outside the show folder stays too: where it was, or kept beside itself.
  if [ -n "$kept_bytes" ] && [ "$(sha256sum <"$target" | cut -d' ' -f1)" != "$kept_bytes" ]; then
    local found=0
    for copy in "$target".unreadable*; do
      [ -f "$copy" ] && [ "$(sha256sum <"$copy" | cut -d' ' -f1)" = "$kept_bytes" ] && found=1
    done
    [ "$found" = 1 ] || problem="${problem:+$problem; }the damaged file was replaced without a copy"
  fi
  case "$damage_kind" in
    folder) [ -d "$target/inside" ] || problem="${problem:+$problem; }the folder in the file's place is gone" ;;
    devzero) [ -L "$target" ] || problem="${problem:+$problem; }the link in the file's place is gone" ;;
    fifo) [ -p "$target" ] || problem="${problem:+$problem; }the pipe in the file's place is gone" ;;
    leftovers)
      # Only the cut-off save's own temporary goes; files named after the settings that
      # carry no writer may be the user's and stay as they were.
      local left
      left=$(cd "$(dirname "$target")" && find . -maxdepth 1 -name ".$(basename "$target").*.tmp")
      [ -z "$left" ] || problem="${problem:+$problem; }the start left $(echo "$left" | tr '\n' ' ')"
      [ -f "$target.lock" ] && [ "$(cat "$target.Ab3xZ9" 2>/dev/null)" = "$(printf '[General]\nclickVol')" ] ||
        problem="${problem:+$problem; }the start removed or changed a file beside the settings that is not its own" ;;
  esac
  if [ -n "$problem" ]; then
    {
      echo "FAILED $row: $problem"
      echo "--- stdout"; cat "$folder/stdout"; echo "--- stderr"; tail -n 40 "$folder/stderr"
    } >"$folder/report"
  else
    echo "ok $row" >"$folder/report"
    # Only what the program said is kept of a row that passed.
    rm -rf "$folder/data" "$folder/sys" "$folder/cache"
  fi
}

started=$SECONDS
row_pids=()
for row in "${rows[@]}"; do
  kind=${row%%:*}
  [ -n "${file_of[$kind]:-}" ] || { echo "unknown row $row"; exit 2; }
  # At most $jobs rows at once.
  while [ "${#row_pids[@]}" -ge "$jobs" ]; do
    wait -n "${row_pids[@]}" || true
    still=()
    for pid in "${row_pids[@]}"; do kill -0 "$pid" 2>/dev/null && still+=("$pid"); done
    row_pids=("${still[@]}")
  done
  run_row "$row" &
  row_pids+=($!)
done
for pid in "${row_pids[@]}"; do wait "$pid" || true; done

failed=0
for row in "${rows[@]}"; do
  report=$scratch/rows/${row%%:*}_${row#*:}/report
  if [ ! -f "$report" ]; then
    echo "FAILED $row: no report"
    failed=1
  elif grep -q "^FAILED" "$report"; then
    cat "$report"
    failed=1
  else
    cat "$report"
  fi
done
echo "${#rows[@]} rows in $((SECONDS - started)) s"
[ "$failed" = 0 ] || exit 1
echo "every damaged file left the show running, closing cleanly and its files as they were"
