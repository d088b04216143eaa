#!/bin/bash
# The guest side of tools/scripts/kernel-test.sh, run as the first process
# once the host's root is mounted. Reads what to do from the output share
# (/tmp/kernel-test: round, build, commands), builds the software FCoE SAN,
# saves the kernel's view of it (sysfs-ROUND.txt), sets up the Linux edition
# of the build tree as the package does, runs the comparisons or the given
# commands, writes their status to the share and powers the guest off.
set -uo pipefail
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp LANG=C.UTF-8
here=$(cd "$(dirname "$0")/../.." && pwd)
out=/tmp/kernel-test
# Seconds the guest may take from its start to the end; the host bounds the run too.
guest_timeout=900

log() { echo "guest: $*"; }
power_off() {
  echo "$1" >"$out/status"
  sync
  echo o >/proc/sysrq-trigger
  # Bash's own wait: no program can be loaded once the shares are shut down.
  read -r -t 60 <> <(:)
}

# What the first process does before the SAN: the run's settings, the bounds
# on its time, the file systems the kernel's initramfs left out.
start_guest() {
  : >"$out/booted"
  round=$(cat "$out/round")
  build=$(cat "$out/build")
  # An error that ends this script still powers the guest off.
  trap '[ -e "$out/status" ] || power_off 1' EXIT
  (
    sleep "$guest_timeout"
    log "timed out after ${guest_timeout}s"
    power_off 1
  ) &
  mkdir -p /dev/pts /dev/shm
  ln -sfn /proc/self/fd /dev/fd
  mount -t devpts devpts /dev/pts
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  hostname kernel-test
  ip link set lo up
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds, every tenth of a second.
wait_for() {
  local limit=$(($1 * 10)) i=0
  shift
  until "$@"; do
    i=$((i + 1))
    [ "$i" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

# The controller on network device $1 (ctlr_N), from the parent of each
# controller's folder.
controller_of() {
  local c
  for c in /sys/bus/fcoe/devices/ctlr_*; do
    [ "$(basename "$(dirname "$(readlink -f "$c")")")" = "$1" ] && basename "$c" && return 0
  done
  return 1
}
host_of() { basename "$(ls -d "/sys/bus/fcoe/devices/$1"/host* | head -n 1)"; }
# 0x2000525400... as 20:00:52:54:00:...
colon_wwn() { sed -e 's/^0x//' -e 's/../&:/g' -e 's/:$//' "/sys/class/fc_host/$1/port_name"; }

# LUN N: size, block size and unit serial. LUNs 0 and 1 are there from the
# start; the checks add LUN 2 (guest.sh lio-lun 2) to see a rescan find it.
lun_sizes=(64M 1G 16M)
lun_blocks=(512 4096 512)
lun_serials=(KTSAN0064M512 KTSAN0001G4096 KTSAN0016M512)

# lio_lun N TPG INITIATOR-WWN: LUN N as a fileio backstore on a sparse file,
# exported by the target portal group and mapped to the initiator's ACL.
lio_lun() {
  local i=$1 tpg=$2 initiator_wwn=$3 store=/sys/kernel/config/target/core/fileio_$1/lun$1
  mkdir -p /tmp/san && truncate -s "${lun_sizes[$i]}" "/tmp/san/lun$i.img" &&
    mkdir -p "$store" &&
    echo "fd_dev_name=/tmp/san/lun$i.img,fd_dev_size=$(stat -c %s "/tmp/san/lun$i.img")" >"$store/control" &&
    echo 1 >"$store/enable" &&
    echo "${lun_blocks[$i]}" >"$store/attrib/block_size" &&
    echo "${lun_serials[$i]}" >"$store/wwn/vpd_unit_serial" &&
    mkdir -p "$tpg/lun/lun_$i" &&
    ln -s "$store" "$tpg/lun/lun_$i/lun$i" &&
    mkdir -p "$tpg/acls/$initiator_wwn/lun_$i" &&
    ln -s "$tpg/lun/lun_$i" "$tpg/acls/$initiator_wwn/lun_$i/lun$i" || { log "LIO LUN $i failed"; return 1; }
}

build_san() {
  # No udev here: the NICs' driver is loaded by hand like the rest.
  modprobe -a e1000e scsi_transport_fc libfc libfcoe fcoe target_core_mod target_core_file tcm_fc sd_mod sg 8021q ||
    return 1
  mount -t configfs configfs /sys/kernel/config
  [ -d /sys/kernel/config/target ] || { log "no LIO configfs"; return 1; }
  local nic
  wait_for 30 test -e /sys/class/net/eth1 || { log "no eth0 and eth1"; return 1; }
  for nic in eth0 eth1; do ip link set "$nic" up || return 1; done
  initiator_nic=eth0 target_nic=eth1
  if [ "$round" = vlan ]; then
    for nic in eth0 eth1; do
      ip link add link "$nic" name "$nic.100" type vlan id 100 && ip link set "$nic.100" up || return 1
    done
    initiator_nic=eth0.100 target_nic=eth1.100
  fi
  # Target side first, as an administrator would: the target is there when
  # the initiator logs in.
  for nic in "$target_nic" "$initiator_nic"; do
    echo "$nic" >/sys/bus/fcoe/ctlr_create || { log "ctlr_create $nic failed"; return 1; }
  done
  target_ctlr=$(controller_of "$target_nic") && initiator_ctlr=$(controller_of "$initiator_nic") || return 1
  target_host=$(host_of "$target_ctlr") && initiator_host=$(host_of "$initiator_ctlr") || return 1
  local target_wwn initiator_wwn cfg=/sys/kernel/config/target
  target_wwn=$(colon_wwn "$target_host") && initiator_wwn=$(colon_wwn "$initiator_host") || return 1
  local tpg=$cfg/fc/$target_wwn/tpgt_1 i
  for i in 0 1; do lio_lun "$i" "$tpg" "$initiator_wwn" || return 1; done
  for c in "$target_ctlr" "$initiator_ctlr"; do
    echo vn2vn >"/sys/bus/fcoe/devices/$c/mode" && echo 1 >"/sys/bus/fcoe/devices/$c/enabled" || return 1
  done
  wait_for 120 san_ready || { log "the initiator did not see both LUNs"; return 1; }
  # The target's port logs in to the initiator's as well (a remote port with
  # the role "FCP Initiator"); the checks count it, so let it come first.
  wait_for 20 eval 'ls -d "/sys/class/fc_host/$target_host/device"/rport-* >/dev/null 2>&1' ||
    log "the target's host shows no remote port"
  log "SAN ready: initiator $initiator_nic ($initiator_host, $initiator_wwn), target $target_nic ($target_host, $target_wwn)"
}

# Both LUNs of the initiator's host have a block device.
san_ready() {
  local n=${initiator_host#host}
  [ -e "/sys/class/scsi_device/$n:0:0:0/device/block" ] && [ -e "/sys/class/scsi_device/$n:0:0:1/device/block" ]
}

# The kernel's view, as text: every attribute of the FC, SCSI, FCoE and
# network objects the product reads (links as their text and target). Bash's
# own read: a program per file would take minutes under emulation.
dump_dir() {
  local d=${1%/} f v
  echo "== $d -> $(readlink -f "$d")"
  for f in "$d"/* "$d"/statistics/*; do
    if [ -L "$f" ]; then
      echo "$f -> $(readlink "$f")"
    elif [ -d "$f" ]; then
      echo "$f/"
    elif [ -r "$f" ] && [ -f "$f" ]; then
      case ${f##*/} in
        uevent | vport_create | vport_delete | vport_disable | reset_statistics | issue_lip | scan | rescan | delete | *_create | *_destroy) continue ;;
        inquiry | vpd_pg*) echo "$f: $(od -An -tx1 -v -N64 "$f" | tr -s ' \n' ' ')" ;;
        *)
          v=
          IFS= read -r -d '' v <"$f" 2>/dev/null
          v=${v%$'\n'}
          echo "$f = ${v//$'\n'/\\n}"
          ;;
      esac
    fi
  done
}
dump_sysfs() {
  local d
  for d in /sys/class/fc_host/* /sys/class/fc_remote_ports/* /sys/class/fc_vports/* /sys/class/scsi_host/* \
    /sys/class/scsi_device/*/device /sys/bus/fcoe/devices/* /sys/bus/fcoe/devices/*/fcf_*/ /sys/class/net/*; do
    [ -e "$d" ] && [ "$d" != /sys/class/net/lo ] && dump_dir "$d"
  done
  echo "== ls -l /sys/class/net /sys/class/fc_host /sys/bus/fcoe/devices"
  ls -l /sys/class/net /sys/class/fc_host /sys/bus/fcoe/devices
  echo "== lsscsi -t -s -g"
  lsscsi -t -s -g
}

# A vport made through the kernel's own interface on the initiator, listed
# with its host for the reference, then deleted again.
dump_vport() {
  local fc=/sys/class/fc_host/$initiator_host names vport
  names="$(sed 's/^0x..../2099/' "$fc/port_name"):$(sed 's/^0x//' "$fc/node_name")"
  echo "== echo $names > $fc/vport_create"
  echo "$names" >"$fc/vport_create" || return 1
  wait_for 10 test -e /sys/class/fc_vports/vport-${initiator_host#host}:0-0 || return 1
  sleep 3
  for vport in /sys/class/fc_vports/*; do
    dump_dir "$vport"
    for d in "$(readlink -f "$vport/device")"/host*/fc_host/host* "$(readlink -f "$vport/device")"/host*/scsi_host/host*; do
      [ -e "$d" ] && dump_dir "$d"
    done
  done
  echo "$names" >"$fc/vport_delete"
  wait_for 10 test ! -e /sys/class/fc_vports/vport-${initiator_host#host}:0-0
}

# The Linux edition of the build tree, set up as its package sets it up: the
# key store imported with tovreg at its default place, the vendor library in
# the loader's search path and in libHBAAPI's /etc/hba.conf, the DCB service
# behind its LSB init script on the system bus with its bus policy.
setup_product() {
  local reg=/tmp/product/fcoeagent.reg
  mkdir -p /tmp/product /var/lib/fcoeagent /var/log/fcoeagent || return 1
  sed -e "s|@FCOEAGENT_TRACE_DIR@|/var/log/fcoeagent|g" -e "s|@FCOEAGENT_LIBRARY@|$build/libFcoeAgnt.so|g" \
    -e "s|@COREAGENT_LIBRARY@|$build/linux/coreagent/libCoreAgnt.so|g" -e "s|@FCOEAGENT_LIBDIR@|$build|g" \
    "$here/tools/scripts/demo-linux.reg" >"$reg" || return 1
  "$build/tools/tovreg/tovreg" import "$reg" >/dev/null || { log "tovreg import failed"; return 1; }
  echo "$build/linux/kavelhapi" >/etc/ld.so.conf.d/fcoeagent.conf && ldconfig -X || return 1
  printf 'com.kavel.linux\t%s\n' "$build/linux/kavelhapi/libkavelhapi.so" >>/etc/hba.conf
  cp "$here/testbed/kaveldcbd/com.kavel.KavelDCB.conf" /etc/dbus-1/system.d/ || return 1
  mkdir -p /run/dbus && dbus-daemon --system --fork || { log "no system bus"; return 1; }
  sed "s|^DAEMON=.*|DAEMON=$build/linux/kaveldcbd/kavel-dcbd|" "$build/dcb/kavel-dcbd" >/etc/init.d/kavel-dcbd &&
    chmod 755 /etc/init.d/kavel-dcbd || return 1
  /etc/init.d/kavel-dcbd start || { log "the DCB service did not start"; return 1; }
  ln -sfn "$build/tools/fcoeagent/fcoeagent" /tmp/product/fcoeagent
  export PATH=/tmp/product:$PATH
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export FCOEAGENT_BUILD_DIR=$build
}

# The facts of the SAN the checks compare with, for the checker.
write_san_facts() {
  {
    echo "round=$round"
    echo "initiator_nic=$initiator_nic"
    echo "target_nic=$target_nic"
    echo "initiator_host=$initiator_host"
    echo "target_host=$target_host"
    local i
    echo "add_lun=bash $here/tests/kernel/guest.sh lio-lun 2"
    for i in 0 1 2; do
      echo "lun${i}_bytes=$(numfmt --from=iec "${lun_sizes[$i]}")"
      echo "lun${i}_block=${lun_blocks[$i]}"
      echo "lun${i}_serial=${lun_serials[$i]}"
    done
  } >/tmp/product/san.env
}

# The given commands, one shell command line each, or the checks.
run_tests() {
  local status=0 line
  if [ -s "$out/commands" ] && [ "$(cat "$out/commands")" != "" ]; then
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      echo "guest\$ $line"
      bash -c "$line" || status=$?
    done <"$out/commands"
  else
    "$build/tests/kernel/kernel_san_check" --san=/tmp/product/san.env --gtest_color=no || status=$?
  fi
  return "$status"
}

# "guest.sh lio-lun N" in the running guest: adds LUN N to the SAN.
if [ "${1:-}" = lio-lun ]; then
  tpg=$(echo /sys/kernel/config/target/fc/*/tpgt_1)
  lio_lun "$2" "$tpg" "$(basename "$(echo "$tpg"/acls/*)")"
  exit
fi

start_guest
status=1
if build_san; then
  dump_sysfs >"$out/sysfs-$round.txt" 2>&1
  dump_vport >>"$out/sysfs-$round.txt" 2>&1 || log "the reference vport could not be made"
  if setup_product; then
    write_san_facts
    status=0
    run_tests || status=$?
  fi
fi
power_off "$status"
