#!/bin/bash
# Stand-in for the emulator zem0/zem1/zem2 in job-runner tests.  It is started as the job runner
# starts an emulator:  -w <fd> -a <group> -t <n> {-v|-B|-b} {-K|-k} <swa-file>
# Control folder: $FAKE_EMULATOR_DIR, or "fake_emulator" beside the program's own name.
# Each run N records run.N.args (one argument a line), run.N.zemxinit (ZEMXINIT, or the line
# "(unset)"), run.N.pid (its process id) and run.N.swa (a copy of the SWA file), then writes to
# the -w descriptor: the lines of console.<group> (or console), then "END: <completion> 1 2 3"
# where the completion is the first line of end.<group> (or end), default 0; no END line when
# noend.<group> (or noend) exists.  The exit status is the first line of exit.<group> (or exit),
# default 0.  Further control files, each by group or general:
#   lines      a count n: n more lines "WTO: LINE <i>" after the console lines
#   ignore     signal names the program ignores (as the emulator takes SIGINT for its debugger)
#   signal     "<name> <ms>": the parent gets that signal at a random point within ms
#              milliseconds of the start, while the lines are written
#   kill       a signal name: sent to the parent after the lines, before the END line
#   hang       after the lines: wait for ever (holding the console pipe) instead of ending
#   clobber    put another file in place of the SWA file's path in the spool directory
set -u
dir=${FAKE_EMULATOR_DIR:-$(dirname "$0")/fake_emulator}
mkdir -p "$dir"

n=1
while [ -e "$dir/run.$n.args" ]; do n=$((n + 1)); done
printf '%s\n' "$@" >"$dir/run.$n.args"
echo $$ >"$dir/run.$n.pid"
if [ -n "${ZEMXINIT+set}" ]; then
  printf '%s\n' "$ZEMXINIT" >"$dir/run.$n.zemxinit"
else
  echo "(unset)" >"$dir/run.$n.zemxinit"
fi

fd= group= swa=
while [ $# -gt 0 ]; do
  case $1 in
    -w|-a|-t)
      [ $# -ge 2 ] || break
      case $1 in -w) fd=$2 ;; -a) group=$2 ;; esac
      shift 2 ;;
    -*) shift ;;
    *) swa=$1; shift ;;
  esac
done
[ -n "$swa" ] && [ -f "$swa" ] && cp "$swa" "$dir/run.$n.swa"

# The control file for this step's group, or the general one.
pick() {
  if [ -n "$group" ] && [ -e "$dir/$1.$group" ]; then echo "$dir/$1.$group"
  elif [ -e "$dir/$1" ]; then echo "$dir/$1"
  fi
}
first_line() { head -n 1 "$1"; }

control=$(pick ignore)
[ -n "$control" ] && for name in $(first_line "$control"); do trap '' "$name"; done

control=$(pick clobber)
if [ -n "$control" ] && [ -n "$swa" ]; then
  target=$(readlink -f "$swa")
  echo "not the job's SWA file" >"$target.new" && mv -f "$target.new" "$target"
fi

control=$(pick signal)
if [ -n "$control" ]; then
  read -r name ms <"$control"
  parent=$PPID
  delay=$((RANDOM % (ms + 1)))
  (
    [ -n "$fd" ] && eval "exec $fd>&-"  # the console pipe stays with the program alone
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -s "$name" "$parent"
  ) >/dev/null 2>&1 &
fi

if [ -n "$fd" ]; then
  out=/dev/fd/$fd
  console=$(pick console)
  [ -n "$console" ] && cat "$console" >"$out"
  control=$(pick lines)
  [ -n "$control" ] && seq -f 'WTO: LINE %g' "$(first_line "$control")" >"$out"
  control=$(pick kill)
  [ -n "$control" ] && kill -s "$(first_line "$control")" "$PPID"
  [ -n "$(pick hang)" ] && exec sleep 600
  if [ -z "$(pick noend)" ]; then
    completion=0
    end=$(pick end)
    [ -n "$end" ] && completion=$(first_line "$end")
    printf 'END: %s 1 2 3\n' "$completion" >"$out"
  fi
fi

status=0
exitfile=$(pick exit)
[ -n "$exitfile" ] && status=$(first_line "$exitfile")
exit "$status"
