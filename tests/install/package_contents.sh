#!/usr/bin/env bash
# The Debian packages made from this build tree: what each holds, and that
# every library its programs load (linked or loaded at run time) comes from a
# package its Depends bring in, with no development package, compiler or
# browser among them.
# Usage: package_contents.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
fail=0
say() { echo "FAIL: $*"; fail=1; }

declare -A expected=(
  [kelvor]="./usr/bin/Kelvor ./usr/bin/Voxen ./usr/bin/kelvor-verify ./usr/bin/kelvor-server
            ./usr/lib/kelvor/kelvor-xls-reader ./usr/lib/kelvor/kelvor-sheet-reader ./usr/lib/kelvor/kelvor_workbench.so
            ./usr/share/applications/kelvor.desktop ./usr/share/applications/voxen.desktop
            ./usr/share/icons/hicolor/scalable/apps/kelvor.svg ./usr/share/kelvor/manual/index.html
            ./usr/share/doc/kelvor/changelog.Debian.gz ./usr/share/doc/kelvor/copyright"
  [kelvor-display]="./usr/bin/Tikora ./usr/bin/Show ./usr/lib/kelvor/kelvor_sound.so
            ./usr/share/applications/tikora.desktop ./usr/share/applications/show.desktop
            ./usr/share/doc/kelvor-display/changelog.Debian.gz"
)
# Loaded at run time rather than linked: the package must still bring them.
declare -A loaded=([kelvor]="libpq.so.5" [kelvor-display]="")

for package in kelvor kelvor-display; do
  deb=$(ls "$work"/out/${package}_*.deb)
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for path in ${expected[$package]}; do
    grep -qx -- "$path" <<<"$contents" || say "$package lacks $path"
  done
  grep -q "/usr/bin/Tikora" <<<"$contents" && [ "$package" = kelvor ] && say "kelvor holds the display programs"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package Depends: $depends"
  # The packages the Depends bring in, all the way down (alternatives: the first).
  first_choices=$(tr ',' '\n' <<<"$depends" | sed 's/|.*//; s/(.*)//; s/ //g' | grep -v '^$')
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
              --no-enhances $first_choices 2>/dev/null | grep -v '^ ' | sed 's/:any$//; s/^<\(.*\)>$/\1/' | sort -u)
  for bad in '-dev$' '^gcc(-[0-9]+)?$' '^g\+\+' '^clang' '^chromium' '^cmake' '^postgresql$'; do
    hits=$(grep -E -- "$bad" <<<"$closure" || true)
    [ -z "$hits" ] || say "$package brings in $(tr '\n' ' ' <<<"$hits")"
  done
  root="$work/$package"
  dpkg-deb -x "$deb" "$root"
  needed=${loaded[$package]}
  while IFS= read -r elf; do
    needed+=" $(readelf -d "$elf" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
  done < <(find "$root" -type f \( -perm -u+x -o -name '*.so' \) -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
  for soname in $(tr ' ' '\n' <<<"$needed" | sort -u); do
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found {print $NF; found = 1}')
    [ -n "$path" ] || { say "$package needs $soname, which this machine does not have"; continue; }
    owner=$( (dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true) | awk -F: 'NR == 1 {print $1}')
    [ -n "$owner" ] || { say "$package needs $soname ($path), from no package"; continue; }
    grep -qx -- "$owner" <<<"$closure" || say "$package needs $soname from $owner, which its Depends do not bring"
  done
done
[ "$fail" -eq 0 ] && echo "packages hold what they should and depend on what they load"
exit "$fail"
