# shellcheck shell=dash
# The checks' own library, sourced by both guests' checks (the boards' and the
# x86-64 boots' Debian systems run it under bash; the gpio-sim guest, a busybox
# initramfs, under busybox sh) and by the scripts on the host that start them:
# POSIX sh with `local`, which both shells have.
#
# Patience: every bound a check or a host script sets on a wait is scaled by one
# factor, BLINK_PATIENCE (default 1; 1.5 and the like are taken too), which a
# loaded machine, or CI, raises. In a guest it comes from the kernel's command
# line (blink.patience=FACTOR), which the host scripts set from their own.
#
# In a guest, sourced before the guest's own checks, which then give the hooks
# the waits use: level_at WHERE (the level of a line, WHERE being what
# wait_level takes before the level), line_named WHERE (how a message names
# it), early_end (true when a program the check expects to run has ended:
# the wait then fails at once), after_check (clean-up after each check), and
# the settings level_args (how many words name a line: 1 or 2), poll_first and
# poll_most (the first and the longest pause between tries, in hundredths of a
# second), steady_for (how long stays_level watches, in hundredths).

# ---- Patience.

# decimal_hundredths TEXT: sets hundredths to TEXT (digits, at most one point)
# times 100, rounded down; fails on anything else.
decimal_hundredths() {
  local whole fraction
  case "$1" in '' | . | *[!0-9.]* | *.*.*) return 1 ;; esac
  whole="${1%%.*}"
  fraction=
  case "$1" in *.*) fraction="${1#*.}" ;; esac
  fraction="${fraction}00"
  fraction="${fraction%"${fraction#??}"}"
  whole="${whole:-0}"
  # Without leading zeros, which $(( )) would read as octal.
  while [ "${whole#0}" != "$whole" ] && [ "${#whole}" -gt 1 ]; do whole="${whole#0}"; done
  hundredths=$((whole * 100 + 1$fraction - 100))
}

# The factor, in hundredths: the environment's, else the kernel command line's.
patience_text="${BLINK_PATIENCE:-}"
if [ -z "$patience_text" ] && [ -r /proc/cmdline ] && [ -z "${BLINK_HOST_SIDE:-}" ]; then
  read -r kernel_cmdline </proc/cmdline || :
  for word in $kernel_cmdline; do
    case "$word" in blink.patience=*) patience_text="${word#blink.patience=}" ;; esac
  done
fi
patience_text="${patience_text:-1}"
if decimal_hundredths "$patience_text" && [ "$hundredths" -gt 0 ]; then
  patience=$hundredths
else
  echo "BLINK_PATIENCE=$patience_text is not a factor (a number above 0, such as 1, 2 or 1.5)" >&2
  exit 2
fi

# bound_cs SECONDS: sets bound_hundredths to the bound SECONDS (a decimal)
# scaled by the patience, in hundredths of a second, rounded up.
bound_cs() {
  decimal_hundredths "$1" || { echo "bound: $1 is not a number of seconds" >&2; return 1; }
  bound_hundredths=$(((hundredths * patience + 99) / 100))
}
# bound SECONDS: prints the scaled bound in whole seconds, rounded up: for a
# program's own timeout (timeout, udevadm settle, qemu's run).
bound() {
  bound_cs "$1" || return 1
  echo $(((bound_hundredths + 99) / 100))
}

# ---- Time, read from the kernel without a process (an emulated board pays more
# for a process than for a short wait).

# now_cs: sets now to the time since boot, in hundredths of a second.
now_cs() {
  local up
  read -r up _ </proc/uptime
  now=$((${up%.*} * 100 + 1${up#*.} - 100))
}
# nap SECONDS: a pause. Under bash a read that times out on a pipe this shell
# holds both ends of, so that nothing ever comes (no process for /bin/sleep);
# under busybox sh, its sleep.
# (The host's scripts, which take the library for its bounds alone, need no pipe.)
if [ -n "${BASH_VERSION:-}" ] && [ -z "${BLINK_HOST_SIDE:-}" ]; then
  eval 'exec {nap_fd}<> <(:)'
  # shellcheck disable=SC3045,SC2154 # bash alone runs this branch; it opened nap_fd above.
  nap() { read -r -t "$1" -u "$nap_fd" _ || :; }
else
  nap() { sleep "$1"; }
fi
# nap_cs HUNDREDTHS
nap_cs() { nap "$(($1 / 100)).$(($1 % 100 / 10))$(($1 % 10))"; }

# ---- Reports.

say() { echo "  # $*"; }

# ---- Background activity: traffic, disk I/O, counter changers, programs under
# test. Each runs in a process group of its own, so that its end is the end of
# all it started (a shell function in the background is a subshell, whose
# children outlive a kill of the subshell alone), and is ended with its check.
# Under bash with job control for the one command; busybox sh has no job
# control without a terminal, and runs the guest's checks script again under
# setsid with --activity FUNCTION ARGS... (activity_script names it).

activities=""
# in_background COMMAND...: started; $bg is its pid, which is its group's id.
in_background() {
  if [ -n "${BASH_VERSION:-}" ]; then
    set -m
    "$@" &
    bg=$!
    set +m
  else
    setsid sh "${activity_script:?}" --activity "$@" &
    bg=$!
  fi
  activities="$activities $bg"
}
# in_group COMMAND...: a program (not a function) in a group of its own, the
# process itself $bg: for a program whose pid the check needs.
in_group() {
  setsid "$@" &
  bg=$!
  activities="$activities $bg"
}

# group_left GROUP [EXCEPT]: sets left to the pids of the group's processes
# that still run, but the EXCEPT ones (zombies are done with: their parent reaps
# them); EXCEPT: pids to leave out, in one word. No subshell: the shell that
# looks is not among what it finds.
group_left() {
  local stat pid rest group="$1" spare=" ${2:-} "
  left=""
  for stat in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null <"$stat" || continue
    pid="${rest%% *}"
    # The fields after the program's name (which may hold spaces): state, parent, group.
    rest="${rest##*) }"
    case "$rest" in Z*) continue ;; esac
    rest="${rest#* }"
    rest="${rest#* }"
    [ "${rest%% *}" = "$group" ] || continue
    case "$spare" in *" $pid "*) continue ;; esac
    left="$left $pid"
  done
}
# named_pids PIDS: each of them (in one word) with its program's name, for a report.
named_pids() {
  local pid name names=""
  for pid in $1; do
    name="?"
    read -r name 2>/dev/null <"/proc/$pid/comm" || :
    names="$names $name ($pid)"
  done
  echo "${names# }"
}

# end_activity PID: its group ended, SIGTERM and then, after a bounded wait,
# SIGKILL; the shell's own child reaped. Its status in $status. Fails, saying
# so, when the group outlives the SIGKILL's wait too.
end_activity() {
  local group="$1" end killed=no
  kill -TERM "-$group" 2>/dev/null
  # Before its setsid the process is in this shell's group still: the signal to
  # it, too (it has started nothing yet).
  kill -TERM "$group" 2>/dev/null
  bound_cs 10
  now_cs
  end=$((now + bound_hundredths))
  group_left "$group"
  while [ -n "$left" ]; do
    now_cs
    if [ "$now" -ge "$end" ]; then
      [ "$killed" = no ] || { say "group $group outlives SIGKILL: $(named_pids "$left")"; return 1; }
      say "still running $(bound 10) s after SIGTERM: $(named_pids "$left"); SIGKILL"
      kill -KILL "-$group" 2>/dev/null
      killed=yes
      end=$((now + bound_hundredths))
    fi
    nap 0.05
    kill -TERM "-$group" 2>/dev/null
    group_left "$group"
  done
  status=0
  # shellcheck disable=SC2034 # the callers' to read
  wait "$group" 2>/dev/null || status=$?
  activities="$(echo " $activities " | sed "s/ $group / /g")"
}
group_gone() { group_left "$1"; [ -z "$left" ]; }
# ran_out PID [SECONDS]: the activity ends by itself within SECONDS (10: its
# own time, ping's -w say, and a margin), its group gone, and is reaped; one that
# does not is named, and ended.
ran_out() {
  local ended=0
  within "${2:-10}" group_gone "$1" || { say "the activity $1 still runs: $(named_pids "$left")"; ended=1; }
  end_activity "$1"
  return "$ended"
}
# end_activities: every activity still on the list ended.
end_activities() {
  local group ended=0
  for group in $activities; do end_activity "$group" || ended=1; done
  activities=""
  return "$ended"
}

# strays: sets left to the processes in the checks' own process group but the
# checks' shell and the ones it keeps (own_pids): what was started in the
# background without a group of its own. A check that needs quiet, and every
# check's end, looks for them.
own_pids=""
strays() { group_left "$checks_group" "$$ $own_pids"; }
# no_activity_left: none of the checks' activity runs, nor any stray: those
# found are named, and ended.
no_activity_left() {
  local group found="" stray_pids
  for group in $activities; do
    group_left "$group"
    [ -z "$left" ] || found="$found $left"
  done
  strays
  # (end_activities below sets left anew.)
  stray_pids="$left"
  found="$found$stray_pids"
  [ -z "${found# }" ] && return 0
  say "still running: $(named_pids "$found")"
  end_activities
  # shellcheck disable=SC2086 # pids, one word each
  kill -KILL $stray_pids 2>/dev/null
  return 1
}

# ---- Waits: for a state, within a bound that the patience scales.

# early_end: the guest's hook; by default nothing ends a wait early.
early_end() { return 1; }
ended_early=no
# within SECONDS COMMAND...: true once the command is, tried again after pauses
# that grow from poll_first to poll_most, until the bound has passed; fails at
# once when early_end says so (ended_early=yes then), unless watch_early=no.
within() {
  local end pause="${poll_first:-10}"
  ended_early=no
  bound_cs "$1" || return 1
  shift
  now_cs
  end=$((now + bound_hundredths))
  until "$@"; do
    [ "${watch_early:-yes}" = no ] || ! early_end || { ended_early=yes; return 1; }
    now_cs
    [ "$now" -lt "$end" ] || return 1
    nap_cs "$pause"
    pause=$((pause * 2))
    [ "$pause" -le "${poll_most:-50}" ] || pause="${poll_most:-50}"
  done
}

# where_level WHERE... LEVEL [SECONDS]: as wait_level and stays_level take them;
# sets where, want, seconds.
where_level() {
  if [ "${level_args:-1}" -eq 2 ]; then where="$1 $2"; shift 2; else where="$1"; shift; fi
  want="$1" seconds="${2:-10}"
}
level_is() { [ "$(level_at "$1")" = "$2" ]; }
# wait_level WHERE... LEVEL [SECONDS]: the line at LEVEL within SECONDS (10).
wait_level() {
  local where want seconds
  where_level "$@"
  within "$seconds" level_is "$where" "$want" && return 0
  [ "$ended_early" = yes ] || say "$(line_named "$where") stayed at $(level_at "$where"), not $want"
  return 1
}
# stays_level WHERE... LEVEL: at LEVEL, seen ten times over steady_for.
stays_level() {
  local where want seconds tries=0 end
  where_level "$@"
  now_cs
  end=$((now + ${steady_for:-100}))
  while :; do
    level_is "$where" "$want" || { say "$(line_named "$where") went to $(level_at "$where")"; return 1; }
    early_end && return 1
    tries=$((tries + 1))
    now_cs
    [ "$tries" -lt 10 ] || [ "$now" -lt "$end" ] || return 0
    nap_cs $((${steady_for:-100} / 10))
  done
}

# ---- Real interfaces: veth pairs, quiet but for the frames a check sends.

# net_interfaces: the names in /proc/net/dev.
net_interfaces() { sed -n 's/^ *\([^:]*\):.*/\1/p' /proc/net/dev; }
# veth_pair NAME PEER [NET]: a veth pair, both ends up, whose names are NAME and
# PEER (busybox's ip names the peer itself: it is renamed), on the list veths.
# With NET, PEER goes into the network namespace "peer" (which the caller has
# made), the two ends at NET.1 and NET.2 without IPv6 and with fixed neighbours:
# no address resolution, so no packets but the check's own.
veths=""
veth_pair() {
  local before peer
  before="$(net_interfaces)"
  ip link add "$1" type veth || return 1
  veths="$veths $1"
  peer="$(net_interfaces | grep -vxF "$before" | grep -vxF "$1")"
  ip link set "$peer" name "$2" || return 1
  if [ -z "${3:-}" ]; then
    ip link set "$1" up && ip link set "$2" up
    return
  fi
  ip link set "$2" netns peer &&
    sysctl -qw "net.ipv6.conf.$1.disable_ipv6=1" &&
    ip netns exec peer sysctl -qw "net.ipv6.conf.$2.disable_ipv6=1" &&
    ip addr add "$3.1/24" dev "$1" &&
    ip -n peer addr add "$3.2/24" dev "$2" &&
    ip link set "$1" up &&
    ip -n peer link set "$2" up &&
    ip neigh replace "$3.2" lladdr "$(ip -n peer -br link show "$2" | awk '{ print $3 }')" dev "$1" nud permanent &&
    ip -n peer neigh replace "$3.1" lladdr "$(ip -br link show "$1" | awk '{ print $3 }')" dev "$2" nud permanent
}

# for_a_while SECONDS COMMAND...: the command stays true, tried again and again,
# for SECONDS scaled by the patience: a wait that an event which must not come
# (a restart, say) would come within, later on a loaded machine.
for_a_while() {
  local end
  bound_cs "$1" || return 1
  shift
  now_cs
  end=$((now + bound_hundredths))
  while :; do
    "$@" || return 1
    now_cs
    [ "$now" -lt "$end" ] || return 0
    nap_cs "${poll_most:-50}"
  done
}

# ---- The runner.

# check WHAT COMMAND...: runs the command, then the guest's after_check, then
# ends what the check left in the background; prints "ok - WHAT" or
# "not ok - WHAT". A check that leaves a stray behind (a process in the checks'
# own group) fails, naming it. With check_mode=plan it only names the check, in
# the plan ("plan - WHAT", and a line in planned_file). check_prefix goes
# before WHAT; tally, where set, gets a line "ok" or "not ok" for each check;
# current_file, where set, names the check running.
passed=0
failed=0
check() {
  local what="${check_prefix:-}$1" verdict=ok before="$activities"
  shift
  if [ "${check_mode:-run}" = plan ]; then
    echo "plan - $what"
    echo "$what" >>"${planned_file:?}"
    return 0
  fi
  [ -z "${current_file:-}" ] || echo "$what" >"$current_file"
  "$@" || verdict="not ok"
  after_check
  end_activities_since "$before"
  strays
  if [ -n "$left" ]; then
    say "left running in the checks' own process group: $(named_pids "$left")"
    # shellcheck disable=SC2086 # pids, one word each
    kill -KILL $left 2>/dev/null
    verdict="not ok"
  fi
  if [ "$verdict" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  [ -z "${tally:-}" ] || echo "$verdict" >>"$tally"
  echo "$verdict - $what"
}
after_check() { :; }
# end_activities_since BEFORE: the activities a check's command started and
# left (those not in BEFORE, the list as the check began) are ended with it;
# those that a section started before the check go on (the section ends them).
end_activities_since() {
  local group
  for group in $activities; do
    case " $1 " in *" $group "*) continue ;; esac
    end_activity "$group"
  done
}

# The checks' own process group: that of the shell that sourced this, which
# the guest starts as a group of its own.
if [ -z "${BLINK_HOST_SIDE:-}" ]; then
  read -r checks_group </proc/self/stat
  checks_group="${checks_group##*) }"
  checks_group="${checks_group#* }"
  checks_group="${checks_group#* }"
  checks_group="${checks_group%% *}"
fi
