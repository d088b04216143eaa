#!/usr/bin/env bash
# check_cli_docs.sh BUILD-DIR SOURCE-DIR
# The manual page and the bash completion of fcoeagent held to the command
# line's own definition (fcoeagent --cli-definition, one line per command
# with its options), so that a command or option added without them fails:
# - the manual page has an entry for every command that names each of its
#   options (a short name may stand beside its long one elsewhere), the global options under OPTIONS, every exit status that
#   --help gives, and every key of the JSON error document;
# - the completion offers exactly each command's options, at least its
#   subcommands, and takes the word after an option that has a value as
#   that value, offering no option in its place.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
program=$build/tools/fcoeagent/fcoeagent

definition=$("$program" --cli-definition) || fail "fcoeagent --cli-definition failed"
[[ $definition == "fcoeagent: "* ]] || fail "no definition: $definition"
declare -A options=() subcommands=()
while IFS= read -r line; do
  path=${line%%:*}
  options[$path]=${line#*: }
  [[ $path == *" "* ]] && subcommands[${path% *}]+=" ${path##* }"
done <<<"$definition"

# The page as a reader sees it, one line per paragraph; a section's entries
# are its lines indented by 7, their text follows indented by 14.
page=$(groff -man -Tascii -P-cbou -rLL=2000n "$build/man/fcoeagent.1")
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$page" | sed '1d;$d'; }
# The entry whose first line starts with the words "$2" in section $1.
entry() {
  section "$1" | awk -v words="$2" '
    /^       [^ ]/ { on = (substr($0, 8) == words || index(substr($0, 8), words " ") == 1) }
    on'
}
has_word() { grep -qE -- "(^|[^[:alnum:]-])$2([^[:alnum:]-]|\$)" <<<"$1"; }

# Every name of an option ("-h,--help=" gives -h and --help).
names() { local option=${1%=}; tr ',' ' ' <<<"$option"; }

for path in "${!options[@]}"; do
  words=${path#fcoeagent}
  words=${words# }
  own=()
  for option in ${options[$path]}; do
    [[ $option == "-h,--help" ]] || own+=("$option")
  done
  if [[ -z $words ]]; then
    for option in "${own[@]}" -h,--help; do
      for name in $(names "$option"); do
        has_word "$(section OPTIONS | grep '^       [^ ]')" "$name" || fail "OPTIONS does not name $name"
      done
    done
    continue
  fi
  # A command that only groups others (vport) needs no entry of its own.
  [[ -n ${subcommands[$path]:-} && ${#own[@]} -eq 0 ]] && continue
  text=$(entry COMMANDS "$words")
  [ -n "$text" ] || fail "COMMANDS has no entry for '$words'"
  for option in "${own[@]}"; do
    long=$(names "$option" | tr ' ' '\n' | grep -- '^--' | head -1)
    for name in $(names "$option"); do
      # A short name may instead stand beside its long one anywhere.
      has_word "$text" "$name" || { [[ $name != --* && -n $long ]] &&
        has_word "$(grep -- "$long" <<<"$page")" "$name"; } ||
        fail "the entry of '$words' does not name $name"
    done
  done
done

# The exit statuses that the program's help lists ("0 success; 1 ...").
statuses=$("$program" --help | sed -n 's/^Exit status: //p' | grep -oE '(^|; )[0-9]+' | tr -dc '0-9\n')
[ -n "$statuses" ] || fail "fcoeagent --help lists no exit status"
for status in $statuses; do
  section "EXIT STATUS" | grep -qE "^       $status( |\$)" || fail "EXIT STATUS does not list $status"
done

# The keys of the JSON a failure prints.
set +e
error=$("$program" --json no-such-command 2>/dev/null)
set -e
keys=$(grep -oE '"[A-Za-z]+":' <<<"$error" | tr -d '":')
[ -n "$keys" ] || fail "no JSON error document: $error"
for key in $keys; do
  has_word "$(section "JSON OUTPUT")" "$key" || fail "JSON OUTPUT does not name the key $key"
done

# The completion, asked as bash asks it. Its fcoeagent here knows no adapter.
printf '#!/bin/sh\nexit 1\n' >"$work/fcoeagent"
chmod +x "$work/fcoeagent"
PATH=$work:$PATH
# shellcheck source=/dev/null
source "$source/tools/completion/fcoeagent"
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  set +e
  _fcoeagent 2>/dev/null
  set -e
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' '
}
for path in "${!options[@]}"; do
  read -ra line <<<"$path"
  want=""
  for option in ${options[$path]}; do
    want+=$(names "$option" | tr ' ' '\n' | grep -- '^--' || names "$option")$'\n'
  done
  want=$(sort -u <<<"${want%$'\n'}" | tr '\n' ' ')
  got=$(offers "${line[@]}" -)
  [ "$got" = "$want" ] || fail "'$path -' offers [$got], the program has [$want]"
  for sub in ${subcommands[$path]:-}; do
    [[ " $(offers "${line[@]}" '') " == *" $sub "* ]] || fail "'$path' does not offer its command $sub"
  done
  for option in ${options[$path]}; do
    [[ $option == *= ]] || continue
    for name in $(names "$option"); do
      got=$(offers "${line[@]}" "$name" 7 -)
      [ "$got" = "$want" ] || fail "'$path $name 7 -' offers [$got], not the options [$want]"
      [[ " $(offers "${line[@]}" "$name" '') " != *" -"* ]] || fail "'$path $name' offers an option as its value"
    done
  done
done
echo "manual page and completion name every command and option of the program"
