#!/usr/bin/env bash
# The network namespace of a Wine prefix: the prefix's Wine server and every Wine process of the
# prefix run in one network namespace of their own, with loopback and one adapter that leads
# nowhere (a veth pair with both ends inside, 192.0.2.10/24), and in a mount
# namespace whose /etc/resolv.conf names 127.0.0.1 only and whose /etc/nsswitch.conf asks the
# hosts file and that resolver only. Nothing listens on port 53 there, so a name that the hosts
# file does not hold fails at once, and no name-service query leaves the machine. The host name
# (and so the computer name) stays the machine's: the namespaces are not given a host name of
# their own.
#
# The namespace lives as long as the prefix's Wine server: the first Wine process of the prefix
# makes it and starts the server inside; later ones join it through the server's process. Where
# namespaces cannot be made (not root, unshare refused), Wine runs in the machine's network as
# before; setup.sh says so once per make run.
#
# Sourced by wine-run and setup.sh. Run as `hermetic.sh --inside <state dir>` by unshare itself:
# the set-up inside the new namespaces, then the Wine server.

# The state folder of a build tree: the namespace's resolver files and the lock that lets one
# process at a time make the namespace.
hermetic_state_dir() { printf '%s/netns' "$1"; }

# The netns of this process, as the kernel names it ("net:[4026531833]").
hermetic_own_netns() { readlink /proc/self/ns/net; }

# Writes the files that the namespace mounts over the machine's.
hermetic_prepare() {
    local state=$1
    mkdir -p "$state"
    printf '%s\n' '# The Wine processes of this build tree resolve through loopback only: nothing answers there.' \
        'nameserver 127.0.0.1' >"$state/resolv.conf"
    if [ -f /etc/nsswitch.conf ]; then
        # Other host sources (a resolver daemon reached through a Unix socket, multicast DNS)
        # would ask the network from outside the namespace.
        sed -E 's/^hosts:.*/hosts: files dns/' /etc/nsswitch.conf >"$state/nsswitch.conf"
    fi
}

# True when this process may make network and mount namespaces; prints why not otherwise.
hermetic_probe() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "not running as root"
        return 1
    fi
    local out
    if ! out=$(unshare --net --mount --propagation slave -- ip link set lo up 2>&1); then
        echo "unshare refused: ${out:-no reason given}"
        return 1
    fi
}

# Prints the process id of the Wine server of $WINEPREFIX, if one runs. The server works in its
# folder server-<device>-<inode> (of the prefix, in hexadecimal).
hermetic_server_pid() {
    local device inode dir cwd pid
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    dir=$(printf 'server-%x-%x' "$device" "$inode")
    while read -r cwd; do
        pid=${cwd#/proc/}
        pid=${pid%/cwd}
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in
        */wineserver*)
            echo "$pid"
            return 0
            ;;
        esac
    done < <(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "*/$dir" 2>/dev/null)
}

# hermetic_enter <build dir> <script> [arguments...]
# Runs the script again with its arguments inside the prefix's namespace, making it and starting
# the Wine server there if need be, and does not return; returns when this process is inside
# already, or when namespaces cannot be made. QV_NETNS names the namespace that the script was
# started in, so that it knows it is inside.
hermetic_enter() {
    local build_dir=$1
    shift
    if [ -n "${QV_NETNS:-}" ] && [ "$QV_NETNS" = "$(hermetic_own_netns)" ]; then
        exec 7<&- 8<&-  # the namespaces' handles, which the Wine processes need not hold
        return 0
    fi
    [ "$(id -u)" -eq 0 ] || return 0
    local state own pid _
    state=$(hermetic_state_dir "$build_dir")
    own=$(hermetic_own_netns)
    mkdir -p "$WINEPREFIX" "$state"
    for _ in 1 2 3 4 5 6; do
        exec 9>"$state/lock"
        flock 9
        pid=$(hermetic_server_pid)
        if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$own" ]; then
            # Started outside a namespace (by hand, or before this script made them): its
            # sockets and adapter list are the machine's, so it goes.
            echo "wine-run: stopping the Wine server of $WINEPREFIX, which runs in the machine's network" >&2
            wineserver -k 2>/dev/null || true
            wineserver -w 2>/dev/null || true
            pid=
        fi
        if [ -z "$pid" ]; then
            hermetic_prepare "$state"
            # The server must not inherit the lock, or it would hold it for its life.
            if ! unshare --net --mount --propagation slave -- \
                bash "${BASH_SOURCE[0]}" --inside "$state" </dev/null >/dev/null 2>&1 9>&-; then
                exec 9>&-
                # No namespaces here: as before, in the machine's network.
                hermetic_probe >/dev/null || return 0
                # A server of the prefix that was just ending (its last client gone) may still
                # hold the prefix, so the new one could not start: try again shortly.
                sleep 0.5
                continue
            fi
            # The server has detached; it names its folder as soon as it has made its socket.
            for _ in $(seq 50); do
                pid=$(hermetic_server_pid)
                [ -z "$pid" ] || break
                sleep 0.1
            done
        fi
        exec 9>&-
        # The namespaces are held open from here on: should the server end before this process
        # joins them, the next Wine process starts a new server inside them.
        [ -n "$pid" ] || continue
        { exec 7<"/proc/$pid/ns/net" 8<"/proc/$pid/ns/mnt"; } 2>/dev/null || continue
        local netns
        netns=$(readlink /proc/self/fd/7)
        if [ "$netns" = "$own" ]; then
            exec 7<&- 8<&-
            continue
        fi
        # nsenter opens the working directory before it enters the mount namespace, whose
        # folders are the machine's.
        QV_NETNS=$netns exec nsenter --net=/proc/self/fd/7 --mount=/proc/self/fd/8 --wd="$PWD" -- "$@"
    done
    echo "wine-run: the network namespace of $WINEPREFIX could not be set up or entered" >&2
    exit 70
}

# Inside the new namespaces: loopback up, the resolver files mounted over the machine's (mounts
# of this mount namespace do not reach the machine's), then the Wine server, which detaches and
# keeps the namespaces alive.
hermetic_inside() {
    local state=$1
    set -e
    ip link set lo up
    # One adapter besides loopback, as a real machine has: a veth pair with both ends in here,
    # so it leads nowhere. 192.0.2.0/24 is reserved for documentation and routed by nobody.
    if ip link add qv0 type veth peer name qv1 2>/dev/null; then
        ip addr add 192.0.2.10/24 dev qv0 && ip link set qv1 up && ip link set qv0 up || true
    fi
    if [ -e /etc/resolv.conf ]; then mount --bind "$state/resolv.conf" /etc/resolv.conf; fi
    if [ -f "$state/nsswitch.conf" ]; then mount --bind "$state/nsswitch.conf" /etc/nsswitch.conf; fi
    # A name-service cache daemon would answer from the machine's network.
    if [ -d /run/nscd ]; then mount -t tmpfs -o size=64k,mode=0755 tmpfs /run/nscd; fi
    exec wineserver
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = --inside ]; then
    hermetic_inside "$2"
fi
