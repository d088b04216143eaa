#!/usr/bin/env bash
# check_snia.sh FCOEAGENT
# `fcoeagent snia register|unregister` on a table of /etc/hba.conf states,
# in a mount namespace of the test's own: /etc is overlaid with a folder of
# the test (the machine's /etc and hba.conf are never written), or the
# test's own file is bound over /etc/hba.conf. Each case checks the bytes
# after register (twice: the second changes nothing) and after unregister,
# and that owner, mode and symbolic links stay.
set -euo pipefail
fcoeagent=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/run.sh" <<'SCRIPT'
set -euo pipefail
work=$1 fcoeagent=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/up" "$work/wk"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/up,workdir=$work/wk" /etc
lib=/usr/lib/test/fcoeagent/libkavelhapi.so
line="com.kavel.linux	$lib"
snia() { "$fcoeagent" snia "$1" --vendor-library "$lib" >"$work/out" 2>&1; }
bytes() { od -c "$1" | head -20; }
# check CASE FILE EXPECTED: the file's bytes are EXPECTED (printf format).
check() {
  printf "$3" >"$work/expected"
  cmp -s "$2" "$work/expected" || fail "$1: $2 is [$(bytes "$2")], not [$(bytes "$work/expected")]"
}

# name | set-up | file changed | after register | after unregister
cases=(
  "missing|rm -f /etc/hba.conf|/etc/hba.conf|$line\n|"
  "plain|printf '# vendors\nother /opt/o/libo.so\n' >/etc/hba.conf|/etc/hba.conf|# vendors\nother /opt/o/libo.so\n$line\n|# vendors\nother /opt/o/libo.so\n"
  "empty|: >/etc/hba.conf|/etc/hba.conf|$line\n|"
  "crlf|printf '# vendors\r\nother /opt/o/libo.so\r\n' >/etc/hba.conf|/etc/hba.conf|# vendors\r\nother /opt/o/libo.so\r\n$line\r\n|# vendors\r\nother /opt/o/libo.so\r\n"
  "no final newline|printf 'other /opt/o/libo.so' >/etc/hba.conf|/etc/hba.conf|other /opt/o/libo.so\n$line\n|other /opt/o/libo.so\n"
  "an older path of ours|printf 'a /a.so\ncom.kavel.linux /usr/lib/x/libkavelhapi.so\nb /b.so\n' >/etc/hba.conf|/etc/hba.conf|a /a.so\n$line\nb /b.so\n|a /a.so\nb /b.so\n"
  "symbolic link|mkdir -p /etc/hba.d; printf 'other /o.so\n' >/etc/hba.d/real.conf; rm -f /etc/hba.conf; ln -s hba.d/real.conf /etc/hba.conf|/etc/hba.d/real.conf|other /o.so\n$line\n|other /o.so\n"
  "other owner and mode|printf 'other /o.so\n' >/etc/hba.conf; chown 1234:5678 /etc/hba.conf; chmod 0640 /etc/hba.conf|/etc/hba.conf|other /o.so\n$line\n|other /o.so\n"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup file registered unregistered <<<"$entry"
  rm -rf /etc/hba.conf /etc/hba.d
  eval "$setup"
  owner=$(stat -c %u:%g:%a "$file" 2>/dev/null || echo 0:0:644)
  snia register || fail "$name: register: $(cat "$work/out")"
  grep -q 'registered in' "$work/out" || fail "$name: register says: $(cat "$work/out")"
  check "$name: register" "$file" "$registered"
  inode=$(stat -c %i "$file")
  snia register || fail "$name: register again: $(cat "$work/out")"
  grep -q 'already registered' "$work/out" || fail "$name: register again says: $(cat "$work/out")"
  [ "$(stat -c %i "$file")" = "$inode" ] || fail "$name: a second register rewrote the file"
  [ "$(stat -c %u:%g:%a "$file")" = "$owner" ] || fail "$name: owner and mode $(stat -c %u:%g:%a "$file"), not $owner"
  snia unregister || fail "$name: unregister: $(cat "$work/out")"
  check "$name: unregister" "$file" "$unregistered"
  [ "$(stat -c %u:%g:%a "$file")" = "$owner" ] || fail "$name: unregister left owner and mode $(stat -c %u:%g:%a "$file")"
  [ "$file" = /etc/hba.conf ] || [ -L /etc/hba.conf ] || fail "$name: the link was replaced by a file"
done

# Unregister of a missing file makes none.
rm -f /etc/hba.conf
snia unregister || fail "unregister without a file: $(cat "$work/out")"
[ ! -e /etc/hba.conf ] || fail "unregister made /etc/hba.conf"

# A file mounted on its own (as in a container) cannot be renamed over: it
# is written in place.
printf 'other /o.so\n' >"$work/bound"
touch /etc/hba.conf
mount --bind "$work/bound" /etc/hba.conf
snia register || fail "bound file: register: $(cat "$work/out")"
check "bound file" "$work/bound" "other /o.so\n$line\n"

# Another user is refused, the file unchanged, and told why.
chmod 0755 "$work"
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups "$fcoeagent" snia unregister --vendor-library "$lib" \
  >"$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "another user's unregister exits $status: $(cat "$work/out")"
grep -q 'fcoeagent: cannot change /etc/hba.conf: .*[Pp]ermission denied' "$work/out" ||
  fail "another user is told: $(cat "$work/out")"
check "another user" "$work/bound" "other /o.so\n$line\n"
echo "snia register and unregister change only their line"
SCRIPT
unshare -m --propagation private bash "$work/run.sh" "$work" "$fcoeagent"
