#!/usr/bin/env bash
# Installs the demo's sound effects where the program looks for installed effects:
#
#   scripts/install-demo-effects.sh SYSTEM_DATA_FOLDER DEMO_EFFECT_FOLDER
#
# SYSTEM_DATA_FOLDER is what the program sees as the first XDG_DATA_DIRS entry; the
# effects and their manifest go to SYSTEM_DATA_FOLDER/qarn_data/sfx. The folder is
# filled beside and renamed, so the program never sees half of it.
set -euo pipefail

if [ $# -ne 2 ]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi
system_data=$1
effects=$2
if [ ! -f "$effects/manifest.json" ]; then
  echo "install-demo-effects: $effects holds no manifest (build the target demo_effects first)" >&2
  exit 1
fi

target="$system_data/qarn_data/sfx"
mkdir -p "$system_data/qarn_data"
rm -rf "$target.new"
cp -R "$effects" "$target.new"
rm -rf "$target"
mv "$target.new" "$target"
