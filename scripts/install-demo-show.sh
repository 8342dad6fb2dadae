#!/usr/bin/env bash
# Installs the demo show as the current show of a data folder:
#
#   scripts/install-demo-show.sh DATA_HOME DEMO_SHOW_FOLDER
#
# DATA_HOME is what the program sees as XDG_DATA_HOME; the show is copied to
# DATA_HOME/velora/harbour_lights and DATA_HOME/velora/current_show.json names it. The
# record is written to a temporary file and renamed, so a reader never sees half of it.
# It fills a data folder without a show for the tests: whatever stands at the show
# folder's name already is left as it is and refused (a user's show is installed with
# qarn-showbuild install, which keeps what the user saved).
set -euo pipefail

if [ $# -ne 2 ]; then
  sed -n '2,11p' "$0" >&2
  exit 2
fi
data_home=$1
demo=$2
if ! ls "$demo"/*.showdata >/dev/null 2>&1; then
  echo "install-demo-show: $demo holds no show (build the target demo_show first)" >&2
  exit 1
fi

product="$data_home/velora"
folder=harbour_lights
if [ -e "$product/$folder" ] || [ -L "$product/$folder" ]; then
  echo "install-demo-show: $product/$folder is there already; nothing was changed (install a show over another with qarn-showbuild install)" >&2
  exit 1
fi
mkdir -p "$product"
# Copied beside the name and then moved onto it, so the name never holds half a show.
copy=$(mktemp -d "$product/.$folder.copy-XXXXXX")
cp -R "$demo"/. "$copy"
chmod 0755 "$copy"
mv -T "$copy" "$product/$folder"

tmp=$(mktemp "$product/.current_show.json.XXXXXX")
cat >"$tmp" <<JSON
{
    "showFolder": "$folder",
    "showName": "Harbour Lights",
    "customerName": "Qarn Demo Company",
    "serverBaseUrl": ""
}
JSON
chmod 0644 "$tmp"
mv "$tmp" "$product/current_show.json"
