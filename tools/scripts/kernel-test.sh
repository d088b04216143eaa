#!/usr/bin/env bash
# kernel-test.sh [OPTIONS] [COMMAND...]
# The real-kernel test machine: boots Debian's kernel (linux-image-amd64) in
# QEMU with this machine's root shared read-only, builds a software FCoE SAN
# in it (two emulated e1000e NICs on one hub, VN2VN controllers, an LIO
# tcm_fc target with a 64 MiB LUN of 512-byte blocks and a 1 GiB LUN of
# 4096-byte blocks), sets up the Linux edition of a build tree as the package
# does, and runs the comparisons of tests/kernel (product against the
# kernel's own answers), or the COMMANDs given instead, each a shell command
# line run in the guest after the SAN is ready. It runs one round over the
# NICs themselves and one over VLAN devices on them, and powers the guest off
# after each.
#
#   --build DIR         build tree to test (default build/asan)
#   --round NAME        plain, vlan or both (default both)
#   --kvm               try KVM first (software emulation when it does not boot)
#   --boot-timeout S    seconds until the guest must have started (default 300)
#   --timeout S         seconds for the whole run (default 1500)
#   --keep              keep the work folder <build>/kernel-test
#
# Exit status: 0 when every round passed, 1 when a round failed or timed out,
# 2 on bad usage. Everything it makes is in <build>/kernel-test, removed at
# the end unless --keep is given.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$here/build/asan
rounds="plain vlan"
try_kvm=0
boot_timeout=300
total_timeout=1500
keep=0
usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=${2:?}; shift 2 ;;
    --round)
      case ${2:-} in plain | vlan) rounds=$2 ;; both) rounds="plain vlan" ;; *) usage ;; esac
      shift 2
      ;;
    --kvm) try_kvm=1; shift ;;
    --boot-timeout) boot_timeout=${2:?}; shift 2 ;;
    --timeout) total_timeout=${2:?}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
build=$(cd "$build" && pwd)
start=$SECONDS

bash "$here/tools/scripts/deps.sh"
# The kernel linux-image-amd64 stands for, not whatever else is in /boot.
kver=$(dpkg-query -W -f='${Depends}' linux-image-amd64 | sed -n 's/^linux-image-\([^ ,]*\).*/\1/p')
kernel=/boot/vmlinuz-$kver
[ -n "$kver" ] && [ -r "$kernel" ] && [ -d "/lib/modules/$kver" ] ||
  { echo "kernel-test: no kernel of linux-image-amd64 in /boot and /lib/modules" >&2; exit 1; }

work=$build/kernel-test
qemu_pid=
cleanup() {
  [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null || true
  [ "$keep" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT
# A run stopped from outside (ctest's timeout, ^C) cleans up the same way.
trap 'exit 1' INT TERM
rm -rf "$work"
mkdir -p "$work/initramfs/modules"

# The initramfs: busybox, the modules that reach the root share (with what
# they need, in load order) and the init script.
make_initramfs() {
  local root=$work/initramfs module
  mkdir -p "$root/bin"
  cp /bin/busybox "$root/bin/busybox"
  cp "$here/tests/kernel/init.sh" "$root/init"
  chmod 755 "$root/init"
  modprobe -S "$kver" --show-depends -a virtio_pci 9pnet_virtio 9p overlay |
    awk '$1 == "insmod" && !seen[$2]++ { print $2 }' |
    while read -r module; do
      cp "$module" "$root/modules/"
      basename "$module" >>"$root/modules/order"
    done
  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initramfs.cpio.gz"
}
make_initramfs

# The guest has a /tmp of its own: the first folders below /tmp that hold the
# project or the build tree are shown through it again (kt.tmpkeep).
tmp_keep=$(printf '%s\n' "$here" "$build" | sed -n 's|^/tmp/\([^/]*\).*|\1|p' | sort -u | paste -sd, -)

# run_round ROUND ACCEL COMMAND...: one boot; its status is the guest's.
run_round() {
  local round=$1 accel=$2 out=$work/out-$1 elapsed status
  shift 2
  rm -rf "$out" && mkdir -p "$out"
  printf '%s\n' "$round" >"$out/round"
  printf '%s\n' "$build" >"$out/build"
  printf '%s\n' "$@" >"$out/commands"
  local accel_args=(-accel tcg,thread=multi -cpu max)
  [ "$accel" = kvm ] && accel_args=(-accel kvm -cpu host)
  qemu-system-x86_64 -nodefaults -nographic -serial stdio -no-reboot \
    "${accel_args[@]}" -smp 2 -m 2560 \
    -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4 kt.script=$here/tests/kernel/guest.sh kt.tmpkeep=$tmp_keep" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$out,mount_tag=out,security_model=none" \
    -netdev hubport,id=nic0,hubid=0 -device e1000e,netdev=nic0,mac=52:54:00:4b:00:01,romfile= \
    -netdev hubport,id=nic1,hubid=0 -device e1000e,netdev=nic1,mac=52:54:00:4b:00:02,romfile= \
    </dev/null >"$out/console.log" 2>&1 &
  qemu_pid=$!
  tail -n +1 -f --pid="$qemu_pid" "$out/console.log" &
  local tail_pid=$! round_start=$SECONDS
  while kill -0 "$qemu_pid" 2>/dev/null; do
    sleep 1
    elapsed=$((SECONDS - round_start))
    if [ ! -e "$out/booted" ] && [ "$elapsed" -ge "$boot_timeout" ]; then
      echo "kernel-test: the guest did not start within ${boot_timeout}s ($accel)" >&2
      kill "$qemu_pid" 2>/dev/null || true
      wait "$qemu_pid" 2>/dev/null || true
      wait "$tail_pid" 2>/dev/null || true
      qemu_pid=
      return 3
    fi
    if [ $((SECONDS - start)) -ge "$total_timeout" ]; then
      echo "kernel-test: the run took more than ${total_timeout}s; the guest is stopped" >&2
      kill "$qemu_pid" 2>/dev/null || true
      break
    fi
  done
  wait "$qemu_pid" 2>/dev/null || true
  wait "$tail_pid" 2>/dev/null || true
  qemu_pid=
  status=$(cat "$out/status" 2>/dev/null || echo 1)
  echo "kernel-test: round $round ($accel) took $((SECONDS - round_start))s, status $status"
  return "$status"
}

failed=0
accel=tcg
[ "$try_kvm" = 1 ] && [ -w /dev/kvm ] && accel=kvm
for round in $rounds; do
  status=0
  run_round "$round" "$accel" "$@" || status=$?
  if [ "$status" = 3 ] && [ "$accel" = kvm ]; then
    echo "kernel-test: KVM did not boot; software emulation from now on" >&2
    accel=tcg
    status=0
    run_round "$round" "$accel" "$@" || status=$?
  fi
  [ "$status" = 0 ] || failed=1
done
echo "kernel-test: $((SECONDS - start))s in all"
exit "$failed"
