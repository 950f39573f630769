#!/usr/bin/env bash
# Sets up, builds and starts the app showing the demo page from the local demo
# server, then stops the server when the app closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
    cat <<'EOF'
Usage: bash scripts/run.sh [options]

Builds the app, generates the demo's audio sources (once), serves the demo page
on http://localhost:5173/ and starts the app on it. The server stops when the
app closes.

By default the app runs with a profile folder of its own, .cache/demo-profile/:
its flag folder (Desktop/TavriDev/localhost.txt), its download folder
(Music/Tavri) and its preferences (.config/) are there, so nothing in your own
home folder is created or changed.

Options:
  --real-profile    use your own home folder: your flag files, Music folder and
                    preferences. Without --localhost-flag it creates nothing, and
                    unless ~/Desktop/TavriDev/localhost.txt already exists the app
                    shows the production endpoint instead of the demo.
  --localhost-flag  with --real-profile: create ~/Desktop/TavriDev/localhost.txt
                    so the app shows the local demo (remove it to go back).
  --navbar          add the navigation bar (creates navbar.txt in the flag folder;
                    with --real-profile only together with --localhost-flag)
  --no-demo         don't serve the demo: show whatever already serves
                    http://localhost:5173/ (your own development server)
  --autorun STEPS   have the page run these steps by itself once it is connected,
                    e.g. cache,mix (fill the cache, export the mix); the steps are
                    listed in demo/server.py --help
  --build-dir DIR   build folder (default: build)
  -h, --help        this text
EOF
}

real_profile=0
localhost_flag=0
navbar=0
build_dir=build
autorun=
demo=1
port=5173

while [ $# -gt 0 ]; do
    case "$1" in
        --real-profile) real_profile=1 ;;
        --localhost-flag) localhost_flag=1 ;;
        --navbar) navbar=1 ;;
        --no-demo) demo=0 ;;
        --build-dir) build_dir=${2:?--build-dir needs a folder}; shift ;;
        --autorun) autorun=${2:?--autorun needs steps, e.g. cache,mix}; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "run.sh: unknown option '$1' (see --help)"; exit 2 ;;
    esac
    shift
done

if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: no display: DISPLAY is not set, so the app's window cannot open."
    echo "        Run it from a desktop session, or under a virtual X server: xvfb-run -a bash scripts/run.sh"
    exit 1
fi

# A display that is set but can't be opened would only show up as a GTK warning
# from the app; say it plainly before building anything.
if ! python3 - <<'EOF'
import ctypes, ctypes.util, sys
name = ctypes.util.find_library("X11")
if name is None:
    sys.exit(0)  # no Xlib to ask; the app reports it itself
xlib = ctypes.CDLL(name)
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit(1)
xlib.XCloseDisplay(display)
EOF
then
    echo "run.sh: no display: DISPLAY is $DISPLAY, but that X display cannot be opened"
    echo "        (not running, or not allowed: check XAUTHORITY). A virtual one: xvfb-run -a bash scripts/run.sh"
    exit 1
fi

TAVRI_SKIP_TEST_PACKAGES=1 bash scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target tavri
app="$root/$build_dir/app/tavri"

if [ "$demo" = 1 ]; then
    python3 demo/generate_sources.py
fi

# The X server checks the cookie in $XAUTHORITY, which defaults to ~/.Xauthority;
# name the real one before HOME moves.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
fi

if [ "$real_profile" = 1 ]; then
    # JUCE finds the desktop through ~/.config/user-dirs.dirs, like xdg-user-dir does.
    desktop=$(xdg-user-dir DESKTOP 2>/dev/null || true)
    [ -n "$desktop" ] && [ "$desktop" != "$HOME" ] || desktop="$HOME/Desktop"
    flags="$desktop/TavriDev"
    if [ "$localhost_flag" = 1 ]; then
        mkdir -p "$flags"
        touch "$flags/localhost.txt"
        [ "$navbar" = 1 ] && touch "$flags/navbar.txt"
        echo "run.sh: created $flags/localhost.txt (delete it to show the production endpoint again)"
    elif [ ! -e "$flags/localhost.txt" ]; then
        echo "run.sh: $flags/localhost.txt does not exist, so the app will show the production endpoint,"
        echo "        not the demo. Add --localhost-flag to create it."
    fi
    profile_note="your own home folder ($HOME)"
else
    profile="$root/.cache/demo-profile"
    mkdir -p "$profile/Desktop/TavriDev" "$profile/Music" "$profile/.config" \
             "$profile/.local/share" "$profile/.cache"
    touch "$profile/Desktop/TavriDev/localhost.txt"
    if [ "$navbar" = 1 ]; then
        touch "$profile/Desktop/TavriDev/navbar.txt"
    else
        rm -f "$profile/Desktop/TavriDev/navbar.txt"
    fi
    export HOME="$profile"
    # GTK and the web engine follow these when set; keep them inside the profile too.
    export XDG_CONFIG_HOME="$profile/.config" XDG_DATA_HOME="$profile/.local/share" \
           XDG_CACHE_HOME="$profile/.cache"
    profile_note="the demo profile $profile (exports in $profile/Music/Tavri)"
fi

server_pid=
stop_server() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

port_answers() {
    python3 - "$port" <<'EOF' 2>/dev/null
import socket, sys
socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.2).close()
EOF
}

if [ "$demo" = 1 ]; then
    python3 -u demo/server.py --port "$port" --autorun "$autorun" &
    server_pid=$!

    # Wait (bounded) until the server answers or has given up.
    ready=0
    for _ in $(seq 1 100); do
        if ! kill -0 "$server_pid" 2>/dev/null; then
            echo "run.sh: the demo server did not start (its reason is above); not starting the app."
            echo "        To show what already serves port $port instead, add --no-demo."
            exit 1
        fi
        if port_answers; then
            ready=1
            break
        fi
        sleep 0.1
    done
    if [ "$ready" = 0 ]; then
        echo "run.sh: the demo server does not answer on port $port after 10 s; starting the app anyway"
    fi
elif ! port_answers; then
    echo "run.sh: nothing answers on http://localhost:$port/ yet; the app shows its offline page until it does"
fi

echo "run.sh: starting the app with $profile_note"
if [ "$demo" = 1 ]; then
    echo "run.sh: the page's state: curl http://localhost:$port/state"
fi
status=0
"$app" || status=$?
if [ "$status" != 0 ]; then
    echo "run.sh: the app ended with status $status"
fi
exit "$status"
