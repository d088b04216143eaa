#!/usr/bin/env bash
# check_completion.sh BUILD-DIR SOURCE-DIR
# The bash completion of fcoeagent, sourced into this shell and asked as bash
# asks it: commands and global options first, each command's own options
# after it, vport's subcommands, and after --adapter the adapter names that
# this build's fcoeagent reports on the testbed (through the --library given
# on the line, when there is one), and after vport delete's --wwpn the WWPNs
# of the adapter's virtual ports. Then adapters with hostile names: offered
# quoted, as text, and never run.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
export TOV_MUTEX_NAMESPACE=fcoeagent-completion-$$
trap 'rm -rf "$work"; rm -f "/dev/shm/tovmtx.$TOV_MUTEX_NAMESPACE@Global.CHBAAPINTMUT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The testbed with two adapters, eth2 and eth3, and this build's agent
# registered where the completion's fcoeagent loads it from.
export TOV_REGISTRY=$work/registry.db KAVELHAPI_TOPOLOGY=$work/topology.json
export SYSFS_PATH=$work/sys DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
export LD_LIBRARY_PATH=$build/testbed/kavelhapi PATH=$build/tools/fcoeagent:$PATH
cp "$source/testbed/topologies/default.json" "$work/topology.json"
sed -e "s|@FCOEAGENT_TRACE_DIR@|$work|g" -e "s|@FCOEAGENT_LIBRARY@|$build/libFcoeAgnt.so.0|g" \
  -e "s|@COREAGENT_LIBRARY@|$build/testbed/coreagent/libCoreAgnt.so|g" -e "s|@FCOEAGENT_LIBDIR@|$build|g" \
  "$source/testbed/registry/default.reg" >"$work/default.reg"
"$build/tools/tovreg/tovreg" import "$work/default.reg"

# shellcheck source=/dev/null
source "$source/tools/completion/fcoeagent"
[ "$(complete -p fcoeagent)" = "complete -F _fcoeagent fcoeagent" ] || fail "not registered for fcoeagent"

# The words of one completion (the last one being completed) in COMPREPLY.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  # Without errexit, as in the interactive shell that runs completions.
  set +e
  _fcoeagent 2>"$work/stderr"
  set -e
  [ ! -s "$work/stderr" ] || fail "'$*' wrote to the terminal: $(cat "$work/stderr")"
  [ ! -e "$work/pwned" ] || fail "completing '$*' ran a command"
}

# Each case: the words typed so far (the last one being completed) | the
# offers expected, all of them | offers that must not be among them.
cases=(
  "fcoeagent ''|hbas show vport rescan --library --json --version --help|--adapter"
  "fcoeagent --json p|ports|hbas --json"
  "fcoeagent --library $build/libFcoeAgnt.so.0 l|luns|--library"
  "fcoeagent ports -|--adapter --help|--json --library --wwpn"
  "fcoeagent vport ''|create delete generate|hbas --adapter"
  "fcoeagent vport create -|--adapter --wwpn|--json"
  "fcoeagent vport generate -|--adapter|--wwpn"
  "fcoeagent metrics -|--adapter --output|--wwpn"
  "fcoeagent vport create --wwpn ''|GENERATE|eth2"
  "fcoeagent ports --adapter ''|eth2 eth3|hbas --help"
  "fcoeagent --json show --adapter eth|eth2 eth3|"
  "fcoeagent vport delete --adapter eth2 --wwpn 20 -|--adapter --wwpn|create"
  "fcoeagent vport delete --adapter eth2 --wwpn ''|20:01:00:1B:21:AA:BB:CC|GENERATE"
  "fcoeagent vport delete --wwpn 20:01|20:01:00:1B:21:AA:BB:CC|"
  "fcoeagent vport delete --adapter eth3 --wwpn ''||20:01:00:1B:21:AA:BB:CC"
  "fcoeagent stats --interval ''||--adapter --count"
  "fcoeagent hba -|--adapter --help|--virtual"
  "fcoeagent --library $build/libFcoeAgnt.so.0 rescan --adapter e|eth2 eth3|"
  "fcoeagent --library=$build/libFcoeAgnt.so.0 luns --adapter ''|eth2 eth3|"
  "fcoeagent --library $work/none.so luns --adapter ''||eth2 eth3"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r line want refuse <<<"$entry"
  words=()
  eval "words=($line)"
  complete_words "${words[@]}"
  offers=" ${COMPREPLY[*]} "
  for word in $want; do
    [[ $offers == *" $word "* ]] || fail "'$line' does not offer $word: [${COMPREPLY[*]}]"
  done
  for word in $refuse; do
    [[ $offers != *" $word "* ]] || fail "'$line' offers $word: [${COMPREPLY[*]}]"
  done
done
# A WWPN as bash splits it at its colons: only the rest of it is offered.
complete_words fcoeagent vport delete --adapter eth2 --wwpn 20 : 01
[ "${COMPREPLY[*]}" = "01:00:1B:21:AA:BB:CC" ] || fail "a WWPN split at its colons: [${COMPREPLY[*]}]"

# Each hostile name replaces eth3, which gets a virtual port. The name as
# the completion offers it is what printf %q makes of it; the cases give a
# prefix of it to complete, typed as a user would.
hostile=(
  "\$(touch $work/pwned)"
  "\`touch $work/pwned\`"
  "e*"
  "eth3 \$(touch $work/pwned)"
  "x;touch $work/pwned"
  "q\"uo\\te"
)
original=$(<"$source/testbed/topologies/default.json")
for name in "${hostile[@]}"; do
  json=${name//\\/\\\\}
  json=${json//\"/\\\"}
  topology=${original/'"name": "eth3",'/"\"name\": \"$json\","}
  topology=${topology/'"name": "kavel-eth3",'/'"name": "kavel-eth3", "vports": [ { "wwpn": "20:01:00:1B:21:AA:BB:DD", "wwnn": "10:01:00:1B:21:AA:BB:DD" } ],'}
  printf '%s\n' "$topology" >"$work/topology.json"
  printf -v quoted '%q' "$name"
  complete_words fcoeagent ports --adapter ''
  offers=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  [ "$offers" = "$(printf '%s\n' eth2 "$quoted" | sort)" ] || fail "adapters beside '$name': [${COMPREPLY[*]}]"
  for typed in "${quoted:0:4}" "'${name:0:4}"; do
    complete_words fcoeagent hba --adapter "$typed"
    [ "${COMPREPLY[*]}" = "$quoted" ] || fail "'$typed' of '$name' completes to [${COMPREPLY[*]}]"
  done
  complete_words fcoeagent vport delete --adapter "$quoted" --wwpn ''
  [ "${COMPREPLY[*]}" = "20:01:00:1B:21:AA:BB:DD" ] || fail "the WWPNs of '$name': [${COMPREPLY[*]}]"
done
echo "completion offers commands, options, adapters and WWPNs, and runs no name"
