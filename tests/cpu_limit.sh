#!/usr/bin/env bash
# cpu_limit.sh SECONDS COMMAND [ARGUMENT...]: runs the command with a limit that stands for "no
# hang" and "not quadratic" and still holds on a busy machine. Each of its processes may use
# SECONDS of CPU time (the soft limit: SIGXCPU, status 152, which the tools' clean-up handlers
# pass on) and twice that at most (SIGKILL, for a process that ignores SIGXCPU); a child counts
# its own time from zero. A tighter limit already in force (a test's own, around a script that
# sets a general one) stays. CPU time barely grows with the load where the clock's time grows
# with it, so the clock only backs this up, for a wait that uses no CPU: ten times SECONDS and at
# least two minutes (status 124). Otherwise the status is the command's.
set -u
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: cpu_limit.sh SECONDS COMMAND [ARGUMENT...]" >&2
    exit 125
fi
seconds=$1
shift
soft=$(ulimit -S -t)
if [ "$soft" = unlimited ] || [ "$soft" -gt "$seconds" ]; then
    ulimit -S -t "$seconds" && ulimit -H -t $((seconds * 2)) || exit 125
else
    seconds=$soft
fi
wall=$((seconds * 10))
[ "$wall" -ge 120 ] || wall=120
exec timeout "$wall" "$@"
