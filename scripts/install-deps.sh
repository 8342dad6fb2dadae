#!/usr/bin/env bash
# The single list of system packages the build, the program and the tests need.
# Idempotent: installs only what is missing, and refreshes the package index only then.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  # Qt 6 and its QML modules
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-declarative-dev
  qt6-declarative-dev-tools qt6-declarative-private-dev qt6-multimedia-dev
  qt6-5compat-dev qt6-qpa-plugins libgl-dev libgl1-mesa-dri
  # the X client header: each window gets an X colormap of its own
  libxcb1-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qt-labs-settings qml6-module-qt-labs-folderlistmodel
  qml6-module-qt-labs-qmlmodels qml6-module-qt5compat-graphicaleffects qml6-module-qtmultimedia
  qml6-module-qttest qml6-module-qtcore libqt6svg6
  # engine libraries
  libvorbis-dev libogg-dev libarchive-dev rapidjson-dev libasio-dev libasound2-dev
  libgcrypt20-dev librubberband-dev
  # ALSA's PulseAudio plugin: the audio output's ALSA test plays through the device "pulse"
  libasound2-plugins
  # the reference Ogg Vorbis decoder that the decoder tests compare PCM against
  vorbis-tools
  # tests and benchmarks (midicsv: the MIDI capture benchmark's baseline)
  libgtest-dev libgmock-dev googletest libbenchmark-dev midicsv
  # the throw-away certificate of the HTTPS test server
  openssl
  # OSC interop tests (oscsend, oscdump) and the OSC benchmark baseline
  liblo-tools liblo-dev
  # running the program and its audio headless
  xvfb xauth x11-utils pulseaudio pulseaudio-utils gstreamer1.0-plugins-good
  # the user-walk test: input from outside (xdotool) and screen dumps (xwd)
  xdotool x11-apps
  # the window manager the whole-program walks run under, as a user's desktop has one
  openbox
  # users' audio files are decoded through GStreamer (Ogg and Vorbis are in -base)
  gstreamer1.0-plugins-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
