#!/usr/bin/env bash
# make demo: a short scanctl session against one simulated controller, each step shown with its
# command and output. It runs in a Wine prefix of its own (<build>/demo/wineprefix), so that the
# registry value it sets never meets the tests, which expect the installer's values unset.
#
# usage: scripts/demo.sh <build dir>
set -euo pipefail
build=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$build/demo"
export QV_BUILD_DIR="$demo"
export WINEPREFIX="$demo/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe="
mkdir -p "$demo/session"
# The backups that apply kept in the last session go with its controllers.
rm -rf "$demo/session"/scanctl-backup-*

# The Unix path as Wine names it (Z: is the Unix root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

step() {
    printf '\n$ %s\n' "$*"
}
# Runs scanctl in the session folder, shows the command as a person types it and its output;
# a failing command shows its exit code and the session goes on.
scanctl() {
    step "scanctl $*"
    local code=0
    (cd "$demo/session" && "$root/scripts/wine-run" "$build/bin/scanctl.exe" "$@" 2>&1) || code=$?
    [ $code -eq 0 ] || printf '(exit code %d)\n' "$code"
}

echo "== Installing the stand-in deployment framework into the demo's Wine prefix"
shared='C:\Corvane\Shared'
target_dir="$WINEPREFIX/drive_c/Corvane/Shared/DeploymentFramework"
"$root/scripts/wine-run" cmd /c exit # creates the prefix on the first run
step "mkdir -p '$target_dir' && cp -u $build/shared/DeploymentFramework/*.dll '$target_dir/'"
mkdir -p "$target_dir"
cp -u "$build"/shared/DeploymentFramework/*.dll "$target_dir/"
ls "$target_dir"
step "wine reg add 'HKLM\\Software\\Corvane\\Common\\Installer' /v TQSHAREDDIR /t REG_SZ /d '$shared' /f /reg:32"
"$root/scripts/wine-run" reg add 'HKLM\Software\Corvane\Common\Installer' /v TQSHAREDDIR /t REG_SZ /d "$shared" /f /reg:32 </dev/null 2>&1 |
    tr -d '\r'

echo
echo "== The simulated controllers keep their state in $demo/store (emptied for a fresh session)"
rm -rf "$demo/store"
mkdir -p "$demo/store"
export QUORVEL_SIM_STORE
QUORVEL_SIM_STORE=$(windows_path "$demo/store")
step "export QUORVEL_SIM_STORE='$QUORVEL_SIM_STORE' SCANCTL_TARGET=plc1"
export SCANCTL_TARGET=plc1

echo
echo "== A session with controller plc1"
scanctl period set 20000
scanctl fault add 17 2 3 1000 0
scanctl fault add 21 1 5 500 -1
scanctl faults list
cat >"$demo/session/force.txt" <<'BATCH'
# Forcing in one transaction: nothing reaches plc1 before apply.
begin
forcing on
force Mod1/AI0 --int32 42
apply
BATCH
step "cat force.txt"
cat "$demo/session/force.txt"
scanctl batch force.txt
scanctl properties
scanctl --json faults count
scanctl doc fetch plc1.xml
step "cat plc1.xml"
cat "$demo/session/plc1.xml"
scanctl doc show plc1.xml
scanctl doc checksum plc1.xml
echo
echo "== A controller that holds no configuration yet: the command fails and names the status"
scanctl --target plc2 properties

echo
echo "== A fleet: one desired state for five controllers, applied in parallel"
cat >"$demo/session/desired.xml" <<'DOCUMENT'
<?xml version="1.0" encoding="utf-8"?>
<CEConfig>
	<Property Name="CPUBasePeriod">10000</Property>
	<FaultConfigurations>
		<Fault>
			<Property Name="Code">17</Property>
			<Property Name="Level">2</Property>
			<Property Name="FailureThreshold">3</Property>
			<Property Name="SampleTime">1000</Property>
			<Property Name="AfterLevel">0</Property>
		</Fault>
		<Fault>
			<Property Name="Code">18</Property>
			<Property Name="Level">1</Property>
			<Property Name="FailureThreshold">5</Property>
			<Property Name="SampleTime">500</Property>
			<Property Name="AfterLevel">-1</Property>
		</Fault>
	</FaultConfigurations>
</CEConfig>
DOCUMENT
printf '# Line 4: its controllers, one a line\nplc1\nplc2\n\nline4-a\nline4-b  # the press\nline4-c\n' \
    >"$demo/session/line4.txt"
step "cat desired.xml"
cat "$demo/session/desired.xml"
step "cat line4.txt"
cat "$demo/session/line4.txt"
scanctl --target line4-b fault add 18 1 5 2000 -1
step "export QUORVEL_SIM_LATENCY_MS=20   # each simulated controller answers after 20 ms, as over a network"
export QUORVEL_SIM_LATENCY_MS=20
scanctl --targets line4.txt plan desired.xml
scanctl --targets line4.txt --parallel 5 apply desired.xml
scanctl --targets line4.txt plan desired.xml
scanctl --targets line4.txt apply desired.xml
wineserver -k 2>/dev/null || true
