#!/usr/bin/env bash
# check_manpages.sh BUILD-DIR SOURCE-DIR
# The manual pages render without a warning of groff or man (the DCB
# service's page with a program name filled in).
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/@DCBD_NAME_UPPER@/KAVEL-DCBD/' -e 's/@DCBD_NAME@/kavel-dcbd/g' -e 's/@VERSION@/0.0.0/' \
  "$source/docs/man/dcb-service.8.in" >"$work/kavel-dcbd.8"
for page in "$build"/man/fcoeagent.1 "$build"/man/tovreg.1 "$build"/man/kavel-apply.8 "$work/kavel-dcbd.8"; do
  grep -q '@[A-Z_]*@' "$page" && { echo "FAIL: $page keeps a placeholder" >&2; exit 1; }
  warnings=$( { groff -ww -z -man "$page"; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: $page: $warnings" >&2; exit 1; }
done
echo "manual pages render cleanly"
