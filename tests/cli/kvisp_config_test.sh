#!/usr/bin/env bash
# kvisp's configuration files as a user keeps them: the user's file under
# ~/.config, a project's ./kvisp.toml over it, the command line over both,
# --config FILE alone, --no-config, --show-config, and the files refused.
set -uo pipefail
build=$1
source "$(dirname "$0")/lib.sh"

export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME/.config/kvisp" "$work/project"
cd "$work/project" || exit 1
user_file="$HOME/.config/kvisp/config.toml"

start_sim --target rs232-i01
printf '# my bench\nport = "%s"\nbaud = 57600\ndevice = "ZR2108SA"\n' "$port" >"$user_file"
printf 'device = "ZR4410PK"\n' >kvisp.toml
# The project's part, the user's port; the command line's rate.
expect 0 "^connect +done in .*: rs232 on $port at 115200 baud\$" -b 115200 sync
grep -q -E '^engine +done in .*: ZR4410PK$' "$work/out" || fail "the project's part did not win over the user's"
grep -q '^kvisp: settings from \./kvisp\.toml: device$' "$work/err" &&
  grep -q "^kvisp: settings from $user_file: port\$" "$work/err" || fail "the run does not say where its settings came from"
expect 0 '' -q sync
[[ -s "$work/err" ]] && fail "-q printed where the settings came from"

# --show-config: each setting as a file would hold it, with its source.
expect 0 '' -b 9600 --show-config
while IFS='|' read -r line; do
  grep -q -x -E -- "$line" "$work/out" || fail "--show-config lacks '$line'"
done <<LINES
device = "ZR4410PK" +# \./kvisp\.toml
# hardware = +# not set
port = "$port" +# $user_file
baud = 9600 +# command line
auto-isp = false +# default
# timeout = +# not set
# \./kvisp\.toml: read
# $user_file: read
LINES
# XDG_CONFIG_HOME moves the user's file.
XDG_CONFIG_HOME="$work/xdg" expect 0 "^# $work/xdg/kvisp/config\\.toml: not there\$" --show-config
# --config FILE is read alone; --no-config reads none.
printf 'device = "ZR2116SB"\nmemory = "eeprom"\n' >"$work/other.toml"
expect 0 "^device = \"ZR2116SB\" +# $work/other\\.toml\$" --config "$work/other.toml" --show-config
grep -q "kvisp.toml" "$work/out" && fail "--config FILE read ./kvisp.toml too"
expect 2 '^kvisp: The device switch is missing\.$' --no-config sync
# A port from a file is left out for hardware that takes none.
expect 0 "^port = \"$port\" +# .*\\(not used: usb takes no port\\)\$" -H usb --show-config

# Files refused, before anything starts: FILE CONTENTS|MESSAGE
while IFS='|' read -r contents message; do
  printf '%b' "$contents" >"$work/bad.toml"
  expect 2 "^kvisp: $work/bad\\.toml: $message" --config "$work/bad.toml" sync
  grep -q '^engine ' "$work/out" && fail "the engine started for a bad file ($contents)"
done <<'CASES'
[bench]\nport = "x"\n|\[bench\]: kvisp's configuration has no sections$
log = "/tmp/x"\n|unknown setting "log"$
baud = "fast"\n|baud: Could not convert
CASES
printf 'device = "ZR4410PK"\nhardware = "bluetooth"\n' >"$work/bad.toml"
expect 2 '^kvisp: unknown hardware "bluetooth"$' --config "$work/bad.toml" sync
expect 2 "^kvisp: $work/none\\.toml: No such file or directory\$" --config "$work/none.toml" sync
chmod 666 kvisp.toml
expect 2 '^kvisp: \./kvisp\.toml: others may write it: kvisp does not read it$' sync
chmod 644 kvisp.toml
# (another user's file: only where this test can hand one over)
if [[ $(id -u) -eq 0 ]] && chown nobody kvisp.toml 2>/dev/null; then
  expect 2 '^kvisp: \./kvisp\.toml: belongs to another user' sync
  chown root kvisp.toml
fi
stop_sim
finish "kvisp config"
