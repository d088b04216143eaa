# Sourced by demo-machine.sh and demo-linux-machine.sh: the key store, the
# private bus, the teardown and the host's run that both demo machines share.

# demo_import_keys BUILD-DIR DEMO-DIR REG-FILE CORE-AGENT: the key store
# DEMO-DIR/registry.db (exported as TOV_REGISTRY) from the registry file,
# its placeholders pointed at the build and the core agent library.
demo_import_keys() {
  export TOV_REGISTRY="$2/registry.db"
  sed -e "s|@FCOEAGENT_TRACE_DIR@|$2|g" -e "s|@FCOEAGENT_LIBRARY@|$1/libFcoeAgnt.so|g" \
      -e "s|@COREAGENT_LIBRARY@|$4|g" -e "s|@FCOEAGENT_LIBDIR@|$1|g" \
      "$3" >"$2/$(basename -- "$3")"
  "$1/tools/tovreg/tovreg" import "$2/$(basename -- "$3")"
}

# demo_start_bus SOURCE-DIR DEMO-DIR: a private system-type bus on a socket in
# DEMO-DIR/run with the DCB service's policy; exports its address, and the
# name of a machine-wide mutex of this demo only.
demo_start_bus() {
  sed -e "s|@BUS_SOCKET@|$2/run/bus.sock|" -e "s|@BUS_USER@|$(id -un)|" \
      -e "s|@SERVICE_POLICY@|$1/testbed/kaveldcbd/com.kavel.KavelDCB.conf|" \
      "$1/testbed/kaveldcbd/private-bus.conf.in" >"$2/bus.conf"
  dbus-daemon --config-file="$2/bus.conf" --fork --print-pid=3 3>"$2/run/bus.pid"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$2/run/bus.sock"
  # The vendor library's mutex is a file in the user's mutex folder (see
  # docs/hbaapi.md); the demo uses one of its own and removes it on the way out.
  export TOV_MUTEX_NAMESPACE="fcoeagent-demo-$$"
}

# demo_stop DEMO-DIR: stops the DCB service and the bus, removes the mutex.
demo_stop() {
  "$1/initd/kaveldcb" stop >/dev/null 2>&1 || true
  kill "$(cat "$1/run/bus.pid")" 2>/dev/null || true
  local uid mutex="tovmtx.$TOV_MUTEX_NAMESPACE@Global.CHBAAPINTMUT"
  uid=$(id -u)
  rm -f "/run/fcoeagent/$mutex" "/run/user/$uid/fcoeagent/$mutex" "/tmp/fcoeagent-$uid/$mutex"
}

# demo_run_host BUILD-DIR [FCOEAGENT-ARGS...]: runs fcoeagent on the built
# agent ("show" unless arguments are given); returns its exit status.
# "--exec COMMAND [ARGS...]" runs COMMAND on the machine instead, with
# FCOEAGENT naming the built command, its library and the machine's sysfs
# tree in SYSFS_PATH, for steps that need the machine up across several runs.
demo_run_host() {
  local build=$1
  shift
  [ $# -gt 0 ] || set -- show
  if [ "$1" = --exec ]; then
    shift
    FCOEAGENT="$build/tools/fcoeagent/fcoeagent --library $build/libFcoeAgnt.so" "$@"
    return
  fi
  "$build/tools/fcoeagent/fcoeagent" --library "$build/libFcoeAgnt.so" "$@"
}
