#!/usr/bin/env bash
# Checks the velkaris-server package as an operator would get it.
#
#   tools/release/check_server.sh velkaris-server_V_ARCH.deb RUN_TREE
#
# RUN_TREE is the staged run tree the package was made from (a native
# build's data/).  The package is checked with lintian (neither errors nor
# warnings) and unpacked with dpkg-deb -x into a scratch root, then:
#   - the program is there, for the architecture named, stripped; the run
#     tree it verifies in is exactly RUN_TREE's (the game package's folders,
#     and selfcheck/ when RUN_TREE has it); the site, the manual page, the
#     copyright file, the maintainer scripts are there; /etc holds the
#     settings, marked as a conffile;
#   - the settings give an absolute database path in the unit's state
#     folder, and the unit names that settings file, its own user and that
#     state folder;
#   - systemd-analyze verify passes on the unit with its program and manual
#     page taken from the unpacked tree;
#   - the unit's ExecStart, with the packaged settings put in as systemd
#     does and the unpacked tree in place of /usr and a scratch folder in
#     place of the state folder (listening on a free port instead), starts
#     the unpacked program (an ARM one under qemu-user with the sysroot of
#     tools/cross/build.sh): it answers GET /healthz (a server without that
#     route: GET /api/tables/classic/easy), verifies an uploaded replay of
#     tests/server/replays and stops on SIGTERM with status 0, its database
#     made where the settings say.
# Each wait is bounded (VELKARIS_CHECK_SECONDS, default 30; 120 under qemu).
# Exit status 0 when all holds, 1 otherwise.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
if [ $# -ne 2 ]; then
  echo "usage: $0 velkaris-server_V_ARCH.deb RUN_TREE" >&2
  exit 2
fi
artefact=$1 run_tree=$(cd "$2" && pwd)
name=$(basename "$artefact")
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -KILL "$server_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT
failed=0
bad() {
  echo "$name: $*"
  failed=1
}

[ "$(dpkg-deb -f "$artefact" Package)" = velkaris-server ] || { echo "$name: not the velkaris-server package"; exit 1; }
arch=$(dpkg-deb -f "$artefact" Architecture)
root="$work/root"
dpkg-deb -x "$artefact" "$root" || { echo "$name: dpkg-deb -x failed"; exit 1; }
dpkg-deb -e "$artefact" "$work/control" || { echo "$name: dpkg-deb -e failed"; exit 1; }

# Lintian: no errors and no warnings (it warns about running as root).
lintian --tag-display-limit 0 "$artefact" 2>&1 | grep -v '^running with root privileges' > "$work/lintian"
lintian_status=${PIPESTATUS[0]}
grep -E '^[EWI]: ' "$work/lintian" | sed "s/^/  lintian /"
if [ "$lintian_status" -ne 0 ]; then
  grep -vE '^[EWI]: ' "$work/lintian" | head -n 20
  bad "lintian exits with status $lintian_status"
fi
grep -q '^[EW]: ' "$work/lintian" && bad "lintian gives errors or warnings"
echo "$name: lintian: $(grep -c '^E: ' "$work/lintian") errors, $(grep -c '^W: ' "$work/lintian") warnings"

depends=$(dpkg-deb -f "$artefact" Depends)
for lib in libsqlite3 libssl adduser; do
  [[ "$depends" == *$lib* ]] || bad "Depends has no $lib: '$depends'"
done

# The files.
program="$root/usr/sbin/velkaris-server"
data="$root/usr/share/velkaris-server/data"
unit="$root/usr/lib/systemd/system/velkaris-server.service"
settings=/etc/velkaris-server/velkaris-server.conf
for f in usr/share/doc/velkaris-server/copyright usr/share/doc/velkaris-server/changelog.gz \
         usr/share/man/man8/velkaris-server.8.gz usr/share/velkaris-server/site/index.html \
         usr/lib/systemd/system/velkaris-server.service "${settings#/}"; do
  [ -f "$root/$f" ] || bad "no /$f"
done
for f in postinst prerm postrm; do
  [ -x "$work/control/$f" ] || bad "no maintainer script $f"
done
[ "$(cat "$work/control/conffiles" 2> /dev/null)" = "$settings" ] || bad "the conffiles are not just $settings"
if [ ! -x "$program" ]; then
  bad "no program /usr/sbin/velkaris-server"
else
  [ "$(release_elf_arch "$program")" = "$arch" ] || bad "the program is for $(release_elf_arch "$program"), not $arch"
  ! LC_ALL=C readelf -S "$program" | grep -q '\.debug_info' || bad "the program is not stripped"
fi

# The run tree, file for file.
wanted=(Images font bscript sounds music musicdir.cfg)
[ -d "$run_tree/selfcheck" ] && wanted+=(selfcheck)
(cd "$run_tree" && find "${wanted[@]}" -type f | LC_ALL=C sort) > "$work/wanted.list"
(cd "$data" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$work/packed.list" 2> /dev/null
if ! cmp -s "$work/wanted.list" "$work/packed.list"; then
  diff "$work/wanted.list" "$work/packed.list" | grep '^[<>]' | sed 's/^</  missing:/; s/^>/  extra:/' | head -n 20
  bad "the run tree is not $run_tree's files"
fi
changed=0
while IFS= read -r f; do
  [ -f "$data/$f" ] && ! cmp -s "$run_tree/$f" "$data/$f" && changed=$((changed + 1))
done < "$work/wanted.list"
[ $changed -eq 0 ] || bad "$changed run tree files differ from $run_tree's"
echo "$name: $(wc -l < "$work/packed.list") run tree files (${wanted[*]}), $changed differing from $run_tree"

# The settings, as systemd reads an EnvironmentFile (NAME=VALUE lines,
# comments and blank lines skipped; no quotes are used here).
declare -A conf
while IFS= read -r line; do
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  if [[ "$line" =~ ^([A-Za-z_][A-Za-z0-9_]*)=(.*)$ ]]; then
    conf[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  else
    bad "a line of $settings is not NAME=VALUE: $line"
  fi
done < "$root$settings"
unit_value() {  # key: its value in the unit, continued lines joined
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$unit" | sed -n "s/^$1=//p" | tail -n 1
}
state=/var/lib/$(unit_value StateDirectory)
[ "$state" = /var/lib/velkaris-server ] || bad "the unit's StateDirectory= is not velkaris-server"
[ "$(unit_value User)" = velkaris-server ] || bad "the unit's User= is not velkaris-server"
[ "$(unit_value EnvironmentFile)" = "$settings" ] || bad "the unit's EnvironmentFile= is not $settings"
[[ "${conf[VELKARIS_DB]:-}" == sqlite:$state/?* ]] ||
  bad "the settings' database '${conf[VELKARIS_DB]:-}' is not an SQLite file in $state"

# The unit, checked with its program and manual page from the unpacked tree.
mkdir -p "$work/unit"
sed "s|/usr/sbin/velkaris-server|$program|g" "$unit" > "$work/unit/velkaris-server.service"
if MANPATH="$root/usr/share/man" systemd-analyze verify "$work/unit/velkaris-server.service" > "$work/verify.log" 2>&1; then
  echo "$name: systemd-analyze verify: the unit is valid"
else
  sed 's/^/  /' "$work/verify.log" | head -n 20
  bad "systemd-analyze verify refuses the unit"
fi

# The unit's command line with the packaged settings (${NAME} one word,
# $NAME split at spaces), the unpacked tree for /usr, a scratch state folder.
conf[VELKARIS_LISTEN]=127.0.0.1:0
read -ra words <<< "$(unit_value ExecStart)"
command=()
for w in "${words[@]}"; do
  if [[ "$w" =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
    read -ra more <<< "${conf[${BASH_REMATCH[1]}]:-}"
    command+=("${more[@]}")
    continue
  fi
  while [[ "$w" =~ \$\{([A-Za-z_][A-Za-z0-9_]*)\} ]]; do
    w=${w/"${BASH_REMATCH[0]}"/"${conf[${BASH_REMATCH[1]}]:-}"}
  done
  w=${w//"$state"/"$work/state"}
  [[ "$w" == /usr/* ]] && w="$root$w"
  command+=("$w")
done
[ "${command[0]}" = "$program" ] || bad "the unit's ExecStart does not start /usr/sbin/velkaris-server"

runner=()
seconds=${VELKARIS_CHECK_SECONDS:-30}
if [ "$arch" != amd64 ]; then
  release_arch "$arch"
  if [ ! -d "$cross_sysroot" ] || ! command -v "$cross_qemu" > /dev/null; then
    bad "cannot run the $arch program: no $cross_sysroot or $cross_qemu (tools/cross/build.sh $arch)"
    exit 1
  fi
  runner=("$release_top/tools/cross/run.sh" "$arch")
  seconds=${VELKARIS_CHECK_SECONDS:-120}
fi

started=$SECONDS
mkdir -m 0750 "$work/state"
log="$work/serve.log"
(cd "$work/state" && exec env -i PATH=/usr/bin:/bin HOME="$work/state" "${runner[@]}" "${command[@]}") 2> "$log" > /dev/null &
server_pid=$!
port=
while [ $((SECONDS - started)) -lt "$seconds" ] && kill -0 "$server_pid" 2> /dev/null; do
  port=$(sed -n 's/.*"event":"listening".*"port":\([0-9]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.2
done
if [ -z "$port" ]; then
  tail -n 10 "$log"
  bad "the unit's command line did not start the unpacked server within $seconds s"
  exit 1
fi
url="http://127.0.0.1:$port"
http() {  # method, path[, file to send]: "STATUS BODY" (status 0: no answer)
  python3 - "$1" "$url$2" "${3:-}" << 'EOF'
import sys
import urllib.error
import urllib.request
method, url, upload = sys.argv[1:4]
data = open(upload, 'rb').read() if upload else None
headers = {'X-Velkaris-Token': 'package-check-token'} if upload else {}
try:
    with urllib.request.urlopen(urllib.request.Request(url, data, headers, method=method), timeout=10) as r:
        status, body = r.status, r.read()
except urllib.error.HTTPError as e:
    status, body = e.code, e.read()
except OSError as e:
    status, body = 0, str(e).encode()
sys.stdout.write('%d %s' % (status, body.decode(errors='replace')))
EOF
}
get() {  # path: "STATUS BODY"
  http GET "$1"
}
answer=$(get /healthz)
if [ "${answer%% *}" = 404 ]; then
  what="GET /api/tables/classic/easy (no /healthz in this server)"
  answer=$(get /api/tables/classic/easy)
  [[ "$answer" == "200 "*'"entries"'* ]] || bad "GET /api/tables/classic/easy answered $answer"
else
  what="GET /healthz"
  [[ "$answer" == "200 "*'"ok":true'* ]] || bad "GET /healthz answered $answer"
fi
# A replay of the tests' own, every one of which the game verifies.
replays=("$release_top"/tests/server/replays/*.rpl)
replay=${replays[0]}
answer=$(http POST /api/replays "$replay")
id=$(sed -n 's/.*"id":\([0-9]*\).*/\1/p' <<< "$answer")
status=
if [ -z "$id" ]; then
  bad "the upload of $(basename "$replay") was answered $answer"
else
  while [ $((SECONDS - started)) -lt "$seconds" ]; do
    status=$(get "/api/replays/$id" | sed -n 's/.*"status":"\([a-z]*\)".*/\1/p')
    [ "$status" = queued ] || break
    sleep 0.2
  done
  [ "$status" = verified ] || bad "the uploaded replay is '$status' after $((SECONDS - started)) s, not verified"
fi
kill -TERM "$server_pid"
exit_status=
for _ in $(seq 1 100); do
  kill -0 "$server_pid" 2> /dev/null || { wait "$server_pid"; exit_status=$?; break; }
  sleep 0.1
done
server_pid=
[ "$exit_status" = 0 ] || bad "the server did not stop on SIGTERM with status 0 (${exit_status:-still running after 10 s})"
db=${conf[VELKARIS_DB]#sqlite:}
[ -s "$work/state/${db#"$state"/}" ] || bad "no database ${db} in the state folder"
if [ $failed -eq 0 ]; then
  echo "$name: the unit's command line with the packaged settings ran the unpacked server ${runner:+under $cross_qemu }on" \
       "a scratch ${db##*/}: $what answered, a replay uploaded and verified, stopped by SIGTERM" \
       "($((SECONDS - started)) s)"
fi
[ $failed -eq 0 ] || tail -n 10 "$log"

[ $failed -eq 0 ] && echo "$name: passed"
exit $failed
