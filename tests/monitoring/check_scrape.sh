#!/usr/bin/env bash
# check_scrape.sh BUILD-DIR SOURCE-DIR
# The monitoring path with Debian's prometheus-node-exporter and prometheus
# and nothing of ours in between, inside a network namespace of the test's
# own (its loopback only; nothing of the machine's network is touched):
#  - on the testbed machine, the command of fcoeagent-metrics.service writes
#    the textfile, the node exporter serves it, Prometheus scrapes it, and its
#    HTTP API answers with a LUN's capacity and the adapters' PFC states;
#    a virtual port created then shows in a later scrape;
#  - on the Linux edition's sysfs tree, the node exporter's fibrechannel
#    collector and our metrics agree on every value both report.
set -euo pipefail
if [ "${1:-}" = --testbed-steps ] || [ "${1:-}" = --linux-steps ]; then
  steps=$1
  shift
else
  steps=
fi
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

fail() { echo "FAIL: $*" >&2; exit 1; }

# The command the timer runs, from the built unit, with the textfile folder
# FOLDER in place of the node exporter's.
run_unit_command() {  # FOLDER
  local args word words=()
  args=$(sed -n 's/^ExecStart=[^ ]* //p' "$build/metrics/fcoeagent-metrics.service")
  [ -n "$args" ] || fail "no ExecStart in the built fcoeagent-metrics.service"
  for word in $args; do
    case $word in */fcoeagent.prom) word=$1/fcoeagent.prom ;; esac
    words+=("$word")
  done
  $FCOEAGENT "${words[@]}"
}

query() {  # EXPR: the value Prometheus answers now ("" for none)
  promtool query instant "http://127.0.0.1:$PROMETHEUS_PORT" "$1" 2>/dev/null | sed -n 's/.* => \([^ ]*\) @.*/\1/p' | head -n1
}

wait_for() {  # EXPR VALUE: until Prometheus answers VALUE, at most a minute
  local got= i
  for i in $(seq 120); do
    got=$(query "$1")
    [ "$got" = "$2" ] && return 0
    sleep 0.5
  done
  fail "Prometheus answers '$got' for $1, not '$2'"
}

testbed_steps() {
  run_unit_command "$WORK/textfile"
  local lun='fcoeagent_lun_capacity_bytes{adapter="eth2",target_wwpn="50:06:01:60:3E:A0:11:01",lun="2"}'
  wait_for "$lun" 3298534883328
  wait_for 'fcoeagent_adapter_pfc_fcoe_enabled{adapter="eth2"}' 1
  wait_for 'fcoeagent_adapter_pfc_fcoe_enabled{adapter="eth3"}' 0
  wait_for 'fcoeagent_scrape_success' 1
  local created wwpn
  created=$($FCOEAGENT vport create --adapter eth2) || fail "vport create: $created"
  wwpn=$(sed -n 's/^created virtual port \([^ ]*\) on eth2$/\1/p' <<<"$created")
  [ -n "$wwpn" ] || fail "no WWPN in: $created"
  [ "$(query "count(fcoeagent_port_fc_id{port_wwpn=\"$wwpn\"})")" = "" ] || fail "$wwpn is there before the next walk"
  run_unit_command "$WORK/textfile"
  wait_for "count(fcoeagent_port_fc_id{port_wwpn=\"$wwpn\",type=\"virtual\"})" 1
  echo "testbed: LUN capacity, PFC states and the new virtual port $wwpn came through Prometheus"
}

# Our metrics and the fibrechannel collector's, matched by port name.
compare_with_fibrechannel() {  # METRICS-FILE
  awk '
    function hex(s,   i, n) { s = tolower(s); n = 0
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n }
    function label(line, name,   rest) { rest = line
      if (!match(rest, "[{,]" name "=\"[^\"]*\"")) return ""
      return substr(rest, RSTART + length(name) + 3, RLENGTH - length(name) - 4) }
    function wwn(s) { gsub(":", "", s); return tolower(s) }
    function agree(what, a, b) { compared++; if (a + 0 != b + 0) { print "disagree: " what ": " a " vs " b; bad++ } }
    BEGIN {
      n = split("tx_frames:tx_frames rx_frames:rx_frames tx_words:tx_words rx_words:rx_words " \
                "error_frames:error_frames dumped_frames:dumped_frames link_failure:link_failures " \
                "loss_of_sync:loss_of_sync loss_of_signal:loss_of_signal nos:nos lip:lip " \
                "invalid_crc:invalid_crc invalid_tx_words:invalid_tx_words " \
                "seconds_since_last_reset:seconds_since_last_reset", pairs, " ")
      for (i = 1; i <= n; i++) { split(pairs[i], p, ":"); ours_of["node_fibrechannel_" p[1] "_total"] = "fcoeagent_adapter_" p[2] "_total" }
    }
    /^#/ { next }
    /^node_fibrechannel_info/ { h = label($0, "fc_host"); host_of[label($0, "port_name")] = h
      state[h] = label($0, "port_state"); speed[h] = label($0, "speed"); portid[h] = label($0, "port_id"); next }
    /^node_fibrechannel_/ { name = $1; sub(/\{.*/, "", name); node[name, label($0, "fc_host")] = $NF; has_node[name] = 1; next }
    /^fcoeagent_/ { name = $1; sub(/\{.*/, "", name); w = wwn(label($0, "wwpn")); pw = wwn(label($0, "port_wwpn"))
      if (w != "") ours[name, w] = $NF; if (pw != "") ours[name, pw] = $NF; if (w != "") adapters[w] = 1 }
    END {
      for (w in adapters) {
        h = host_of[w]; if (h == "") { print "no fc_host for the port " w; bad++; continue }
        agree("port state of " h, ours["fcoeagent_adapter_up", w], state[h] == "Online")
        split(speed[h], s, " "); agree("speed of " h, ours["fcoeagent_adapter_speed_bytes", w], s[1] * (s[2] == "Gbit" ? 125000000 : 0))
        for (name in ours_of) {
          if (!has_node[name]) continue
          inNode = ((name, h) in node); inOurs = ((ours_of[name], w) in ours)
          if (inNode != inOurs) { print name " of " h ": reported by " (inNode ? "node exporter only" : "fcoeagent only"); bad++ }
          else if (inNode) agree(name " of " h, node[name, h], ours[ours_of[name], w])
        }
      }
      for (pw in host_of) {
        if (!(("fcoeagent_port_fc_id", pw) in ours)) { print "no port " pw " in our metrics"; bad++; continue }
        agree("FC id of " pw, ours["fcoeagent_port_fc_id", pw], hex(portid[host_of[pw]]))
        agree("login of " pw, ours["fcoeagent_port_logged_in", pw], state[host_of[pw]] == "Online")
      }
      print compared " values compared"
      if (bad || compared < 18) exit 1
    }' "$1"
}

scrape() {  # PORT: the exporter's /metrics, through bash's own TCP client
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}

linux_steps() {
  # Started now that the machine's sysfs tree exists: the fibrechannel
  # collector reads it through --path.sysfs.
  local port
  port=$(free_port $((PROMETHEUS_PORT + 1)))
  prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$WORK/linux-textfile" \
    --collector.fibrechannel --path.sysfs="$SYSFS_PATH" >"$WORK/linux-exporter.log" 2>&1 &
  LINUX_EXPORTER=$!
  trap 'kill "$LINUX_EXPORTER"; wait "$LINUX_EXPORTER" || true' EXIT
  wait_listening "$port" "$WORK/linux-exporter.log"
  run_unit_command "$WORK/linux-textfile"
  scrape "$port" >"$WORK/linux-scrape.txt"
  grep -q '^fcoeagent_scrape_success 1$' "$WORK/linux-scrape.txt" || fail "the Linux walk failed: $(grep fcoeagent_scrape "$WORK/linux-scrape.txt")"
  compare_with_fibrechannel "$WORK/linux-scrape.txt" || fail "our metrics and the fibrechannel collector disagree"
  echo "Linux edition: the fibrechannel collector and fcoeagent metrics agree"
}

free_port() {  # FROM: the first loopback port from FROM on that nothing listens on
  local port
  for port in $(seq "$1" $(($1 + 200))); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  fail "no free port from $1"
}

wait_listening() {  # PORT LOG
  local i
  for i in $(seq 120); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.25
  done
  fail "nothing listens on $1: $(tail -n 5 "$2")"
}

case $steps in
  --testbed-steps) testbed_steps; exit ;;
  --linux-steps) linux_steps; exit ;;
esac

# Everything below runs in a network namespace of its own.
if [ -z "${FCOEAGENT_SCRAPE_NETNS:-}" ]; then
  exec env FCOEAGENT_SCRAPE_NETNS=1 unshare -n "$self" "$@"
fi
ip link set lo up
for program in prometheus prometheus-node-exporter promtool; do
  command -v "$program" >/dev/null || fail "$program is not installed (.ci/packages lists it)"
done
WORK=$(mktemp -d "$build/tests/monitoring/scrape.XXXXXX")
export WORK
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/textfile" "$WORK/linux-textfile"

EXPORTER_PORT=$(free_port 19100)
prometheus-node-exporter --web.listen-address="127.0.0.1:$EXPORTER_PORT" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$WORK/textfile" >"$WORK/exporter.log" 2>&1 &
pids+=($!)
wait_listening "$EXPORTER_PORT" "$WORK/exporter.log"
PROMETHEUS_PORT=$(free_port $((EXPORTER_PORT + 1)))
cat >"$WORK/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$EXPORTER_PORT']
YAML
prometheus --config.file="$WORK/prometheus.yml" --storage.tsdb.path="$WORK/tsdb" \
  --web.listen-address="127.0.0.1:$PROMETHEUS_PORT" >"$WORK/prometheus.log" 2>&1 &
pids+=($!)
wait_listening "$PROMETHEUS_PORT" "$WORK/prometheus.log"
export PROMETHEUS_PORT

bash "$source/tools/scripts/demo-machine.sh" "$build" "$WORK/demo" --exec "$self" --testbed-steps "$build" "$source"
bash "$source/tools/scripts/demo-linux-machine.sh" "$build" "$WORK/linux" --exec "$self" --linux-steps "$build" "$source"
