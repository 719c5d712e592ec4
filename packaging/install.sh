#!/bin/sh
# Installs Kelvor on this PC from the bundle's own folder, with no network:
#   sudo ./install.sh                 Kelvor and the screens (kelvor, kelvor-display)
#   sudo ./install.sh kelvor-display  a screen PC: Tikora and Show only
#   sudo ./install.sh kelvor          a scoring PC: Kelvor and Voxen only
# apt takes from the bundle only what this PC lacks.
set -e
here=$(cd "$(dirname "$0")" && pwd)
packages=${*:-"kelvor kelvor-display"}
if [ "$(id -u)" -ne 0 ]; then
  echo "请以管理员身份运行：sudo $0 $*" >&2
  exit 1
fi
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
echo "deb [trusted=yes] file:$here/debs ./" > "$lists/kelvor.list"
mkdir -p "$lists/state/partial"
apt_local="-o Dir::Etc::SourceList=$lists/kelvor.list -o Dir::Etc::SourceParts=$lists/none -o Dir::State::Lists=$lists/state -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get $apt_local -q update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get $apt_local -q -y --no-install-recommends install $packages
echo "安装完成：$packages。从菜单（办公）或命令行启动：Kelvor、Voxen、Tikora、Show。"
