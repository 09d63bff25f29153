#!/bin/bash
# Stand-in for the emulator zem0/zem1/zem2 in job-runner tests.  It is started as the job runner
# starts an emulator:  -w <fd> -a <group> -t <n> {-v|-B|-b} {-K|-k} <swa-file>
# Control folder: $FAKE_EMULATOR_DIR, or "fake_emulator" beside the program's own name.
# Each run N records run.N.args (one argument a line), run.N.zemxinit (ZEMXINIT, or the line
# "(unset)") and run.N.swa (a copy of the SWA file), then writes to the -w descriptor:
#   the lines of console.<group> (or console), then "END: <completion> 1 2 3" where the completion
#   is the first line of end.<group> (or end), default 0; no END line when noend.<group> (or noend)
#   exists.  The exit status is the first line of exit.<group> (or exit), default 0.
set -u
dir=${FAKE_EMULATOR_DIR:-$(dirname "$0")/fake_emulator}
mkdir -p "$dir"

n=1
while [ -e "$dir/run.$n.args" ]; do n=$((n + 1)); done
printf '%s\n' "$@" >"$dir/run.$n.args"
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

if [ -n "$fd" ]; then
  out=/dev/fd/$fd
  console=$(pick console)
  [ -n "$console" ] && cat "$console" >"$out"
  if [ -z "$(pick noend)" ]; then
    completion=0
    end=$(pick end)
    [ -n "$end" ] && completion=$(head -n 1 "$end")
    printf 'END: %s 1 2 3\n' "$completion" >"$out"
  fi
fi

status=0
exitfile=$(pick exit)
[ -n "$exitfile" ] && status=$(head -n 1 "$exitfile")
exit "$status"
