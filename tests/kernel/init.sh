#!/bin/busybox sh
# The initramfs's init of the kernel test machine (tools/scripts/kernel-test.sh):
# loads the few modules that reach the host's root (virtio, 9p, overlay),
# mounts that root read-only with writable layers in memory over the folders
# programs write to, mounts the output share and hands over to the script
# named by kt.script= on the kernel command line.
/bin/busybox mkdir -p /bin /proc /sys /dev /newroot
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r module; do
  insmod "/modules/$module" || echo "init: insmod $module failed"
done </modules/order

arg() { tr ' ' '\n' </proc/cmdline | sed -n "s/^$1=//p"; }
fail() {
  echo "init: $*"
  echo o >/proc/sysrq-trigger
  sleep 30
  exit 1
}

p9="trans=virtio,version=9p2000.L,msize=262144"
mount -t 9p -o "$p9,ro,cache=loose" hostroot /newroot || fail "the host's root cannot be mounted"
mount -t tmpfs -o mode=755 tmpfs /newroot/run
mkdir -p /newroot/run/kernel-test-layers
for dir in etc var; do
  layer=/newroot/run/kernel-test-layers/$dir
  mkdir -p "$layer/upper" "$layer/work"
  mount -t overlay overlay -o "lowerdir=/newroot/$dir,upperdir=$layer/upper,workdir=$layer/work" "/newroot/$dir" ||
    fail "no writable layer over /$dir"
done
# The host's folders below /tmp that the guest needs (the project, the build
# tree) stay visible through the guest's own /tmp.
mkdir -p /newroot/run/host-tmp
mount --bind /newroot/tmp /newroot/run/host-tmp || fail "the host's /tmp cannot be kept"
mount -t tmpfs -o mode=1777 tmpfs /newroot/tmp
for dir in $(arg kt.tmpkeep | tr ',' ' '); do
  mkdir -p "/newroot/tmp/$dir" && mount --bind "/newroot/run/host-tmp/$dir" "/newroot/tmp/$dir" ||
    fail "/tmp/$dir cannot be shown in the guest"
done
mkdir -p /newroot/tmp/kernel-test
mount -t 9p -o "$p9" out /newroot/tmp/kernel-test || fail "the output share cannot be mounted"
script=$(arg kt.script)
[ -n "$script" ] || fail "no kt.script= on the command line"
for fs in proc sys dev; do mount --move "/$fs" "/newroot/$fs"; done
exec switch_root /newroot /bin/bash "$script"
