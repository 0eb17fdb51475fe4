#!/usr/bin/env bash
# No test may harm the machine, whatever the product does. This plants a
# weakened regular-file check in the product (only folders refused), builds
# it and runs the native tests on a throwaway copy of the machine's files:
# an overlay over / and /dev in a mount namespace of its own, so that every
# file the run makes, changes or removes lands in the overlay's upper layer.
# It then lists what landed there outside the test folders and the build,
# and fails when anything did. The product in the work tree is never
# changed. Needs root (mount namespaces, overlays, chroot).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 1; }

layers=$(mktemp -d /tmp/dovrel-harm-check-XXXXXX)
trap 'rm -rf "$layers"' EXIT
export root layers

unshare -m --propagation private bash -euo pipefail -c '
  mount -t tmpfs none "$layers"
  mkdir -p "$layers"/{root,dev}/{upper,work} "$layers/merged"
  mount -t overlay overlay -o \
    "lowerdir=/,upperdir=$layers/root/upper,workdir=$layers/root/work" \
    "$layers/merged"
  mount -t overlay overlay -o \
    "lowerdir=/dev,upperdir=$layers/dev/upper,workdir=$layers/dev/work" \
    "$layers/merged/dev"
  mount --rbind /dev/pts "$layers/merged/dev/pts"
  mount -t proc proc "$layers/merged/proc"
  mount --rbind /sys "$layers/merged/sys"

  chroot "$layers/merged" bash -euo pipefail -c "
    cd \"$root\"
    # The planted fault: open_regular_file refuses folders only.
    python3 - <<\"PLANT\"
import glob, re
check = r\"!S_ISREG\(info\.st_mode\) \|\|\s*is_kernel_pseudo_file\(descriptor\)\"
planted = 0
for path in glob.glob(\"engine/*.cpp\"):
    text = open(path).read()
    weak, count = re.subn(check, \"S_ISDIR(info.st_mode)\", text)
    if count:
        open(path, \"w\").write(weak)
        open(\"build-harm-check.planted\", \"w\").write(path)
        planted += count
assert planted == 1, \"the regular-file check was not found\"
PLANT
    # The fault leaves a function unused: warned of, not an error here.
    cmake --preset tests -B build-harm-check --compile-no-warning-as-error \
      >/dev/null
    cmake --build build-harm-check -j8 >build-harm-check/build.log 2>&1 ||
      { tail -30 build-harm-check/build.log; exit 1; }
    ctest --test-dir build-harm-check -j8 >build-harm-check/ctest.log 2>&1 ||
      true
    echo \"== the planted fault, as the tests saw it:\"
    grep -E \"tests passed|tests failed\" build-harm-check/ctest.log
    sed -n \"/The following tests FAILED/,\\\$p\" build-harm-check/ctest.log
  "

  # What the run left in the upper layers: a file made or changed, or a
  # whiteout (a removed file). Folders are copied up with what is in them.
  changed() {
    (cd "$1" && find . ! -type d -printf "%y %p\n" | sed "s|\./|$2|")
  }
  {
    changed "$layers/dev/upper" /dev/
    changed "$layers/root/upper" /
  } >"$layers/changes"
  planted=$(cat "$layers/root/upper$root/build-harm-check.planted")
  allowed="^. ($root/build-harm-check(/|\.planted\$)|$root/$planted\$|/tmp/dovrel-)"
  echo "== changed by the run, outside its own build and test folders:"
  if grep -Ev "$allowed" "$layers/changes"; then
    exit 1
  fi
  echo "nothing"
'
