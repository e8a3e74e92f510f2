#!/bin/sh
# Runs a test inside a private session bus with an unlocked keyring of its own, so that nothing
# touches the user's real keyring. Where no bus or keyring daemon can be started, the test runs
# as it is and its keyring cases skip.
if ! command -v dbus-run-session >/dev/null 2>&1 \
    || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "with-keyring: dbus-run-session or gnome-keyring-daemon missing; keyring cases skip"
    exec "$@"
fi
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/runtime" "$home/config"
chmod 700 "$home/runtime"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
XDG_RUNTIME_DIR="$home/runtime" \
    dbus-run-session -- sh -c '
        printf %s pw | gnome-keyring-daemon --foreground --unlock --components=secrets \
            >/dev/null 2>&1 &
        daemon=$!
        # Up to two minutes: the daemon starts slowly on a busy machine.
        ready=0
        tries=0
        while [ $tries -lt 1200 ]; do
            tries=$((tries + 1))
            if dbus-send --session --print-reply --dest=org.freedesktop.DBus \
                /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
                string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
                ready=1
                break
            fi
            sleep 0.1
        done
        if [ $ready = 1 ]; then
            PINSTORE_TEST_KEYRING=1 "$@"
        else
            echo "with-keyring: the keyring daemon did not start; keyring cases skip"
            "$@"
        fi
        status=$?
        kill $daemon 2>/dev/null
        wait $daemon 2>/dev/null
        exit $status' sh "$@"
