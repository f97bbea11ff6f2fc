# shellcheck shell=dash
# (busybox sh, whose dialect shellcheck takes as dash's.)
# The checks run in the guest, against simulated GPIO chips, once for every build
# named on the command line (/builds/BUILD holds its linkblink and ioblink).
# Usage: sh checks.sh BUILD...
#
# Output: first the plan, "plan - BUILD: WHAT" for every check; then for each check
# "ok - BUILD: WHAT" or "not ok - BUILD: WHAT" with what it saw on "  # " lines;
# guest_init gives the verdict from the tally this leaves in /tmp.
#
# Every wait is bounded (the bounds scaled by the patience: lib/checks.sh, which
# both guests' checks share), and a check that fails leaves nothing behind: the
# runner kills and reaps the programs it started, each in a process group of its
# own, stops its counter changer and removes its chips, so the next check starts
# clean. Each check makes its own chips.
# (sh checks.sh --activity FUNCTION ARGS... runs one of the functions below: a
# background activity, in a process group of its own; lib/checks.sh's
# in_background starts it so.)

# shellcheck source=../lib/checks.sh
. "$(dirname "$0")/lib/checks.sh"
activity_script="$0"
config=/sys/kernel/config/gpio-sim
tally=/tmp/tally       # one line per finished check: ok or not ok
planned_file=/tmp/planned
current_file=/tmp/current
# The waits' settings (lib/checks.sh): a line is CHIP LINE; tries every 50 ms;
# stays_level watches for half a second.
level_args=2 poll_first=5 poll_most=5 steady_for=50
level_at() { level "${1% *}" "${1#* }"; }
line_named() { echo "line ${1#* } of ${1% *}"; }

# ---- Processes. Every program a check starts is launched here, so that the
# runner can clean up after it, and its standard error lands in /tmp/err.PID.

started=""

# launch NAME COMMAND...: in the background, in a process group of its own; $pid
# is the new process, which keeps its pid when the command execs the program.
# NAME is what reports call it.
launch() {
  name="$1"
  shift
  setsid sh -c 'exec 2> "/tmp/err.$$"; exec "$@"' launch "$@" &
  pid=$!
  started="$started $pid"
  echo "$name" > "/tmp/name.$pid"
}

# ended PID: whether the process has exited (a zombie not yet reaped, or gone).
ended() {
  state="$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)"
  [ -z "$state" ] || [ "$state" = Z ]
}

# reap PID: collects an ended process's exit status into $status.
reap() {
  wait "$1"
  status=$?
  started="$(echo " $started " | sed "s/ $1 / /g")"
}

stderr_of() { cat "/tmp/err.$1" 2>/dev/null; }
name_of() { echo "$(cat "/tmp/name.$1" 2>/dev/null) (pid $1)"; }

# early_end: fails, saying so, when a program the check still expects to run has
# ended, so that a wait for it fails at once instead of at its bound.
early_end() {
  for p in $started; do
    if ended "$p"; then
      reap "$p"
      say "$(name_of "$p") ended early with status $status; it said: $(stderr_of "$p")"
      return 0
    fi
  done
  return 1
}

# wait_exit PID [SECONDS]: the process ends within SECONDS (10) and is reaped;
# its status is in $status.
wait_exit() {
  local watch_early=no
  within "${2:-10}" ended "$1" || { say "$(name_of "$1") still runs after $(bound "${2:-10}") s"; return 1; }
  reap "$1"
}

# wait_stop_handler PID: SIGHUP, SIGINT and SIGTERM caught, within 10 s.
catches_stop() {
  caught="$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)"
  [ -n "$caught" ] && [ $((0x$caught & 0x4003)) -eq $((0x4003)) ]
}
wait_stop_handler() {
  within 10 catches_stop "$1" && return 0
  [ "$ended_early" = yes ] || say "$(name_of "$1") never caught the stop signals"
  return 1
}

# stop PID SIGNAL: the program must end with status 0 and say nothing.
stop() {
  wait_stop_handler "$1" || return 1
  kill "-$2" "$1"
  wait_exit "$1" || return 1
  [ "$status" -eq 0 ] || { say "exit status $status after SIG$2"; return 1; }
  [ -z "$(stderr_of "$1")" ] || { say "said: $(stderr_of "$1")"; return 1; }
}

# fails_with STATUS MESSAGE COMMAND...: ends within 5 s (a refusal at start-up
# takes milliseconds) with STATUS, and standard error is exactly MESSAGE.
fails_with() {
  want_status="$1"
  want_error="$2"
  shift 2
  command_text="$*"
  launch "${command_text#/builds/*/}" "$@" > /dev/null
  wait_exit "$pid" 5 || return 1
  error="$(stderr_of "$pid")"
  [ "$status" -eq "$want_status" ] || { say "exit status $status, not $want_status; said: $error"; return 1; }
  [ "$error" = "$want_error" ] || { say "said: $error"; say "want: $want_error"; return 1; }
}

# ---- Simulated chips.

# make_chip NAME LABEL LINES: one bank, every line pulled up, so that a level of 0
# shows a program driving the line low and not the line left alone.
make_chip() {
  new_chip "$@"
  go_live "$1" "$3"
}
# new_chip NAME LABEL LINES, then go_live NAME LINES: a chip set up in between
# (hog) before it goes live.
new_chip() {
  mkdir "$config/$1" "$config/$1/bank0"
  echo "$3" > "$config/$1/bank0/num_lines"
  echo "$2" > "$config/$1/bank0/label"
}
go_live() {
  echo 1 > "$config/$1/live"
  lines="$(sim_dir "$1")"
  line=0
  while [ "$line" -lt "$2" ]; do
    echo pull-up > "$lines/sim_gpio$line/pull"
    line=$((line + 1))
  done
}

# hog CHIP LINE NAME: a chip not yet live holds LINE itself, low, with NAME as its
# consumer, the way any program that may open the chip can name itself.
hog() {
  mkdir "$config/$1/bank0/line$2" "$config/$1/bank0/line$2/hog"
  printf '%s' "$3" > "$config/$1/bank0/line$2/hog/name"
  echo output-low > "$config/$1/bank0/line$2/hog/direction"
}

remove_chips() {
  for chip in "$config"/*; do
    [ -d "$chip" ] || continue
    [ "$(cat "$chip/live")" = 0 ] || echo 0 > "$chip/live"
    for hogged in "$chip"/bank*/line*; do
      [ -d "$hogged" ] && rmdir "$hogged/hog" "$hogged"
    done
    rmdir "$chip"/bank* "$chip"
  done
}

# The header chip of a Pi 4, as most checks use it; $device is its device node.
pi_chip() {
  make_chip pi pinctrl-bcm2711 54
  device="$(chip_device pi)"
}

sim_dir() { echo "/sys/devices/platform/$(cat "$config/$1/dev_name")/$(cat "$config/$1/bank0/chip_name")"; }
chip_number() { sed 's/^gpiochip//' "$config/$1/bank0/chip_name"; }
chip_device() { echo "/dev/$(cat "$config/$1/bank0/chip_name")"; }
level() { cat "$(sim_dir "$1")/sim_gpio$2/value"; }

# wait_level CHIP LINE LEVEL: within 10 s, while the programs started still run;
# stays_level CHIP LINE LEVEL: for half a second, while they run (lib/checks.sh).

# released_off CHIP LINE OFF: the line reads OFF, the level of the pull its
# request set, and is free: the simulator's pull, turned the other way, moves it
# (it would not move a line still driven).
released_off() {
  wait_level "$1" "$2" "$3" || { say "line $2 not off after the end"; return 1; }
  if [ "$3" = 0 ]; then other="pull-up"; else other="pull-down"; fi
  echo "$other" > "$(sim_dir "$1")/sim_gpio$2/pull"
  wait_level "$1" "$2" $((1 - $3)) || { say "line $2 not released"; return 1; }
}

# holds_pull CHIP LINE PULL: the program's request set the line's pull.
holds_pull() {
  pull="$(cat "$(sim_dir "$1")/sim_gpio$2/pull")"
  [ "$pull" = "$3" ] || { say "line $2 held with $pull, not $3"; return 1; }
}

# ---- Counter files.

vmstat=/tmp/vmstat
net=/tmp/net

# Counter fixtures are rewritten in place at a fixed length, as the kernel's
# files change under a reader that never sees them truncated.
set_vmstat() {
  printf 'nr_free_pages 1000\npgpgin %10u\npgpgout %10u\npswpin 0\npswpout 0\n' "$1" "$2" |
    dd of="$vmstat" conv=notrunc status=none
}
set_net() {
  printf 'Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n  eth0: 0 %10u 0 0 0 0 0 0 0 %10u 0 0 0 0 0 0\n' "$1" "$2" |
    dd of="$net/dev" conv=notrunc status=none
}

# A pulse of one interval is too short to be seen by polling the line, so the
# counters keep changing while a check waits for the light: start_changing FILE
# runs until stop_changing (or the runner's clean-up).
# FILE is vmstat (pgpgin) or net (received packets), or one direction of either:
# vmstat-in, vmstat-out, net-rx, net-tx, the other counter left as the fixture
# has it; or real block I/O: read:DEVICE or write:DEVICE, direct, past the page
# cache, so that every pass is sectors in /proc/diskstats.
# The changer is an activity of its own (lib/checks.sh): once stop_changing has
# ended its group, its last write has landed.
changer=""
changing() {
  n=1000
  while :; do
    case "$1" in
      vmstat | vmstat-in) set_vmstat "$n" 200 ;;
      vmstat-out) set_vmstat 100 "$n" ;;
      net | net-rx) set_net "$n" 20 ;;
      net-tx) set_net 10 "$n" ;;
      read:*) dd if="/dev/${1#read:}" of=/dev/null bs=4096 count=4 iflag=direct status=none ;;
      write:*) dd if=/dev/zero of="/dev/${1#write:}" bs=4096 count=4 oflag=direct status=none ;;
    esac
    n=$((n + 1))
    usleep 5000
  done
}
start_changing() {
  in_background changing "$1"
  changer=$bg
}
stop_changing() {
  [ -n "$changer" ] || return 0
  end_activity "$changer"
  changer=""
}

# ---- Programs of the build under test ($bin).

start_ioblink() { launch "ioblink${*:+ $*}" "$bin/ioblink" "$@"; }
# /proc/net/dev is /proc/self/net/dev: the launching shell binds the fixture's
# folder over its own /proc/PID/net, then becomes linkblink with the same pid.
start_linkblink() {
  # shellcheck disable=SC2016 # the inner shell expands them
  launch "linkblink${*:+ $*}" sh -c 'mount --bind /tmp/net /proc/$$/net && exec "$0" "$@"' "$bin/linkblink" "$@"
}

# ---- Real interfaces: veth pairs, quiet but for the frames a check sends.

# veth_pair NAME PEER (lib/checks.sh): both ends up.
# send_frames INTERFACE: ARP requests out of it, one a second, until the runner's
# clean-up or stop_sending; no address needed, and no answer comes.
sender=""
send_frames() {
  in_group arping -q -c 100000 -I "$1" -s 10.9.0.1 10.9.0.2 > /dev/null 2>&1
  sender=$bg
}
stop_sending() {
  [ -n "$sender" ] || return 0
  end_activity "$sender"
  sender=""
}

# ---- Class LEDs: sim_leds, leds-gpio's LEDs on the lines of a simulated chip.

leds=/sys/class/leds

# led_board [TRIGGER]: the chip, then its LEDs, each given TRIGGER (heartbeat),
# as a board's device tree gives ACT its own, before a program takes one.
led_board() {
  make_chip leds blink-sim-leds 3
  insmod /lib/modules/sim_leds.ko || { say "sim_leds did not load"; return 1; }
  for led in ACT PWR green:status; do
    # Of leds-gpio's device, not an LED of the same name elsewhere (that would
    # have made sim_leds's LED take another name).
    case "$(readlink -f "$leds/$led")" in
      */leds-gpio/leds/"$led") ;;
      *) say "no $leds/$led of leds-gpio after sim_leds loaded: $(cd "$leds" && echo *)"; return 1 ;;
    esac
    echo "${1:-heartbeat}" > "$leds/$led/trigger" ||
      { say "the LED $led takes no trigger ${1:-heartbeat} (ledtrig-heartbeat not loaded?)"; return 1; }
  done
}

# The LED's line, and its level when lit: PWR is active-low, in sim_leds's table.
led_line() { case "$1" in ACT) echo 0 ;; PWR) echo 1 ;; *) echo 2 ;; esac; }
led_level() { if [ "$1" = PWR ]; then echo $((1 - $2)); else echo "$2"; fi; }
# wait_led NAME LIT and stays_led NAME LIT: as wait_level and stays_level, of the
# LED's line, LIT 1 for lit and 0 for dark.
wait_led() { wait_level leds "$(led_line "$1")" "$(led_level "$1" "$2")"; }
stays_led() { stays_level leds "$(led_line "$1")" "$(led_level "$1" "$2")"; }

trigger_of() { sed -n 's/.*\[\([^]]*\)\].*/\1/p' "$leds/$1/trigger"; }
# has_trigger NAME TRIGGER: the LED's trigger file selects TRIGGER.
has_trigger() {
  [ "$(trigger_of "$1")" = "$2" ] || { say "the LED $1's trigger is $(trigger_of "$1"), not $2"; return 1; }
}

# start_led_program PROGRAM OPTION...: linkblink on the net fixture, ioblink on
# the vmstat one (or /proc/diskstats, with --device).
start_led_program() {
  program="$1"
  shift
  if [ "$program" = linkblink ]; then start_linkblink "$@"; else start_ioblink "$@"; fi
}
counters_of() { if [ "$1" = linkblink ]; then echo net; else echo vmstat; fi; }

# udevd with the package's rule alone, for one check; the runner stops it.
udevd_pid=""
udevd_ready() { [ -S /run/udev/control ] || ended "$udevd_pid"; }
start_udevd() {
  in_group /lib/systemd/systemd-udevd --resolve-names=never 2> /tmp/udevd.log
  udevd_pid=$bg
  within 10 udevd_ready || { say "udevd made no control socket in $(bound 10) s: $(cat /tmp/udevd.log)"; return 1; }
  ! ended "$udevd_pid" || { say "udevd ended: $(cat /tmp/udevd.log)"; return 1; }
}
stop_udevd() {
  [ -n "$udevd_pid" ] || return 0
  end_activity "$udevd_pid"
  udevd_pid=""
  rm -rf /run/udev
}

# ---- Block devices: two loop devices over files of their own, for --device.

# loop_ready DEVICE: it has its file behind it.
loop_ready() {
  [ "$(cat "/sys/block/$1/size" 2>/dev/null)" -gt 0 ] 2>/dev/null ||
    { say "$1 has no file behind it: the guest could not set up its loop devices"; return 1; }
}
loop_devices() {
  for n in 0 1; do
    if ! { dd if=/dev/zero of="/tmp/disk$n" bs=1M count=4 status=none && losetup "/dev/loop$n" "/tmp/disk$n"; }; then
      echo "  # guest: loop$n could not be set up"
      return 1
    fi
  done
}

# ---- The runner.

# check WHAT FUNCTION ARGS... (lib/checks.sh): in the plan, names the check; in
# the run, runs it and then cleans up after it (after_check), whatever it left.
check_mode=plan
after_check() { clean_up; }

clean_up() {
  stop_changing
  stop_sending
  for veth in $veths; do ip link del "$veth" 2>/dev/null; done
  veths=""
  for p in $started; do kill -KILL "-$p" "$p" 2>/dev/null; done
  # SIGKILL cannot be caught: each wait returns as soon as the kernel has ended it.
  for p in $started; do wait "$p" 2>/dev/null; done
  started=""
  rm -f /tmp/err.* /tmp/name.*
  stop_udevd
  # The LEDs before their chip, whose lines they hold.
  rmmod sim_leds 2>/dev/null
  remove_chips
  set_vmstat 100 200
  set_net 10 20
  umount /proc/cpuinfo 2>/dev/null
}

# ---- The checks.

# follows_changes LINE FILE SIGNAL: the program just started ($pid) drives LINE of
# the pi chip low, lights it while FILE changes, puts it out when FILE stops, and
# releases it, pulled down (off), when SIGNAL ends it.
follows_changes() {
  wait_level pi "$1" 0 || return 1
  holds_pull pi "$1" pull-down || return 1
  start_changing "$2"
  wait_level pi "$1" 1 || return 1
  stop_changing
  wait_level pi "$1" 0 || return 1
  stop "$pid" "$3" || return 1
  released_off pi "$1" 0
}

# found_by_label LABEL: with a decoy chip listed first, ioblink finds the header
# chip by its label, holds its default pin (wiringPi 10, line 8) low, lights it
# while pgpgin changes, puts it out when it stops, and releases it on SIGTERM.
found_by_label() {
  make_chip decoy decoy-expander 8
  make_chip pi "$1" 54
  # Numbered, not necessarily from 0: a chip removed while held keeps its number.
  [ "$(chip_number decoy)" -lt "$(chip_number pi)" ] || { say "decoy is not listed first"; return 1; }
  start_ioblink
  follows_changes 8 vmstat TERM || return 1
  stays_level decoy 0 1
}

no_header_chip() {
  make_chip decoy decoy-expander 8
  fails_with 1 \
    "linkblink: Could not find the Raspberry Pi GPIO chip: no /dev/gpiochipN is labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 (not a Raspberry Pi, or a kernel without its GPIO driver)" \
    "$bin/linkblink"
}

# ELF class of the program's image, and the highest address it maps: a 32-bit
# process has nothing mapped above 4 GiB.
process_width() {
  pi_chip
  start_ioblink
  wait_stop_handler "$pid" || return 1
  class="$(od -An -tu1 -j4 -N1 "/proc/$pid/exe" | tr -d ' ')"
  widest="$(awk '{ split($1, range, "-"); if (length(range[2]) > width) width = length(range[2]) } END { print width }' "/proc/$pid/maps")"
  say "ELF class $class, widest mapped address $widest hex digits"
  case "$1" in
    32) [ "$class" = 1 ] && [ "$widest" -le 8 ] ;;
    64) [ "$class" = 2 ] && [ "$widest" -gt 8 ] ;;
  esac || return 1
  stop "$pid" TERM
}

linkblink_default_pin() {
  pi_chip
  start_linkblink
  follows_changes 7 net INT
}

# --interface on real interfaces: the light follows the pairs whose names match,
# also one made after the start. The interval is long enough for the checks' one
# frame a second to keep the LED lit for most of each second. Without a fixture,
# linkblink reads the guest's own /proc/net/dev.
interfaces_chosen() {
  veth_pair blink0 blink1 || return 1
  veth_pair other0 other1 || return 1
  pi_chip
  launch "linkblink -i blink* -r 500" "$bin/linkblink" -i 'blink*' -r 500
  wait_stop_handler "$pid" || return 1
  wait_level pi 7 0 || return 1
  send_frames other0
  if ! { stays_level pi 7 0 && stays_level pi 7 0 && stays_level pi 7 0; }; then
    say "traffic on other0 lit it"
    return 1
  fi
  stop_sending
  send_frames blink0
  wait_level pi 7 1 || return 1
  stop_sending
  wait_level pi 7 0 || return 1
  stop "$pid" TERM
}

interface_comes_later() {
  pi_chip
  launch "linkblink -i eth0 -i late? -r 500" "$bin/linkblink" -i eth0 -i 'late?' -r 500
  wait_stop_handler "$pid" || return 1
  wait_level pi 7 0 || return 1
  veth_pair late0 late1 || return 1
  send_frames late1
  wait_level pi 7 1 || return 1
  stop_sending
  stop "$pid" TERM
}

# --active-low: off is the high level. The line is pulled down here, so that a
# high level shows the program driving it, until the request pulls it up. A
# released line shows the pull: the simulator forgets the last level driven (the
# boards' checks see it).
active_low_line() {
  pi_chip
  echo pull-down > "$(sim_dir pi)/sim_gpio8/pull"
  wait_level pi 8 0 || return 1
  start_ioblink --active-low
  wait_level pi 8 1 || { say "not high (off) after the start"; return 1; }
  holds_pull pi 8 pull-up || return 1
  start_changing vmstat
  wait_level pi 8 0 || { say "not low (lit) while the counters change"; return 1; }
  stop_changing
  wait_level pi 8 1 || { say "not high (off) when they stop"; return 1; }
  start_changing vmstat
  wait_level pi 8 0 || return 1
  stop "$pid" "$1" || return 1
  stop_changing
  released_off pi 8 1
}

# sample_fails_on_empty_net PID: the changer stopped (its last write landed),
# the net file emptied: linkblink's next sample fails, with status 1 and its one
# line. The file then holds its counters again.
sample_fails_on_empty_net() {
  stop_changing
  : > "$net/dev"
  wait_exit "$1" 5 || return 1
  error="$(stderr_of "$1")"
  set_net 10 20
  [ "$status" -eq 1 ] || { say "exit status $status; said: $error"; return 1; }
  [ "$error" = "Could not find required lines in /proc/net/dev" ] || { say "said: $error"; return 1; }
}

# A failed sample while lit ends the run with status 1, the line driven high
# (off) first and then released.
active_low_failure() {
  pi_chip
  echo pull-down > "$(sim_dir pi)/sim_gpio7/pull"
  start_linkblink --active-low -r 1000
  wait_stop_handler "$pid" || return 1
  wait_level pi 7 1 || return 1
  start_changing net
  wait_level pi 7 0 || return 1
  # Lit for the rest of the interval, in which the file is emptied: the next
  # sample fails.
  sample_fails_on_empty_net "$pid" || return 1
  released_off pi 7 1
}

# off_after WAY [--active-low]: linkblink lit, then ended by WAY: a stop signal
# (TERM), one that cannot be caught (KILL), or a failed sample (sample). The line
# then rests off at the pull its request set, and is free. The simulator's pull
# starts as the LED's on level, so that off after the end is the request's doing.
off_after() {
  pi_chip
  if [ "${2:-}" = --active-low ]; then
    off=1 pull=pull-up
    echo pull-down > "$(sim_dir pi)/sim_gpio7/pull"
  else
    off=0 pull=pull-down
  fi
  start_linkblink ${2:+"$2"}
  wait_stop_handler "$pid" || return 1
  wait_level pi 7 "$off" || return 1
  holds_pull pi 7 "$pull" || return 1
  start_changing net
  wait_level pi 7 $((1 - off)) || return 1
  case "$1" in
    KILL)
      kill -KILL "$pid"
      wait_exit "$pid" || return 1
      stop_changing ;;
    sample)
      stop_changing
      : > "$net/dev"
      wait_exit "$pid" 5 || return 1
      set_net 10 20
      [ "$status" -eq 1 ] || { say "exit status $status"; return 1; } ;;
    *)
      stop "$pid" "$1" || return 1
      stop_changing ;;
  esac
  released_off pi 7 "$off"
}

# end_detached PID: SIGTERM to a detached program, which must end within 10 s;
# it is then no longer among the programs the checks started.
end_detached() {
  local child="$1" watch_early=no
  kill -TERM "$child"
  within 10 ended "$child" || { say "the detached program $child still runs after $(bound 10) s"; return 1; }
  started="$(echo " $started " | sed "s/ $child / /g")"
}

# Started with its standard streams closed, as some init systems and cron wrappers
# start a program, and detached: the chip and the line request must not be fds 0
# and 1, which the detach puts /dev/null over. The child is no child of ours: it
# is found by its name and stopped by its pid.
closed_streams_detached() {
  pi_chip
  # shellcheck disable=SC2016 # the inner shell expands it
  launch "ioblink -d <&- >&- 2>&-" sh -c 'exec "$0" -d <&- >&- 2>&-' "$bin/ioblink"
  wait_exit "$pid" 5 || return 1
  [ "$status" -eq 0 ] || { say "exit status $status"; return 1; }
  child="$(pidof ioblink)"
  [ -n "$child" ] || { say "no detached ioblink runs"; return 1; }
  started="$started $child"
  echo "detached ioblink" > "/tmp/name.$child"
  wait_stop_handler "$child" || return 1
  wait_level pi 8 0 || return 1
  start_changing vmstat
  wait_level pi 8 1 || return 1
  stop_changing
  wait_level pi 8 0 || return 1
  end_detached "$child" || return 1
  released_off pi 8 0
}

# pin_lands PIN LINE [OPTION]: ioblink given PIN with OPTION (-p, or --gpio)
# drives LINE.
pin_lands() {
  pi_chip
  start_ioblink "${3:--p}" "$1"
  wait_level pi "$2" 0 || return 1
  stop "$pid" HUP || return 1
  released_off pi "$2" 0
}

# not_on_header MESSAGE LINE OPTION...: ioblink given a pin that is not on the
# board's header is refused with MESSAGE, and never requests LINE, the one the
# pin names: the line keeps the simulator's pull-up, where a request and its
# release would have left it at the request's pull-down.
not_on_header() {
  pi_chip
  want="$1"
  line="$2"
  shift 2
  fails_with 1 "$want" "$bin/ioblink" "$@" || return 1
  stays_level pi "$line" 1 || { say "line $line was requested"; return 1; }
}

both_at_once() {
  pi_chip
  start_linkblink
  link_pid=$pid
  start_ioblink
  io_pid=$pid
  wait_level pi 7 0 || return 1
  wait_level pi 8 0 || return 1
  start_changing vmstat
  wait_level pi 8 1 || return 1
  stays_level pi 7 0 || return 1
  stop_changing
  stop "$link_pid" TERM || return 1
  stop "$io_pid" TERM
}

# While linkblink holds line 7, ioblink asking for it is refused every time, and
# linkblink keeps it low; once linkblink has ended, ioblink gets it.
line_busy() {
  pi_chip
  start_linkblink
  holder=$pid
  wait_level pi 7 0 || return 1
  for attempt in 1 2 3; do
    fails_with 1 \
      "ioblink: Could not claim GPIO line 7 of $device for wiringPi pin 11: the line is busy (another program holds it: \"linkblink\"; stop that program or choose another pin with --pin)" \
      "$bin/ioblink" -p 11 || { say "attempt $attempt"; return 1; }
    stays_level pi 7 0 || return 1
  done
  stop "$holder" TERM || return 1
  released_off pi 7 0 || return 1
  start_ioblink -p 11
  wait_level pi 7 0 || return 1
  stop "$pid" TERM
}

# --blink, the check of the wiring: on a free line, the level seen going high and
# low 5 times, status 0, the line released off; on the line linkblink holds, the
# busy line that names it, status 1, and linkblink keeps its line low.
blink_wiring() {
  pi_chip
  launch "ioblink --blink -p 11" "$bin/ioblink" --blink -p 11
  flashes=0 was=0 tries=0
  # A look every 10 ms, a hundredth: the bound in hundredths is the tries'.
  bound_cs 20
  while ! ended "$pid"; do
    now="$(level pi 7)"
    [ "$now" = 1 ] && [ "$was" = 0 ] && flashes=$((flashes + 1))
    was="$now"
    tries=$((tries + 1))
    [ "$tries" -le "$bound_hundredths" ] || { say "ioblink --blink still runs after $(bound 20) s"; return 1; }
    usleep 10000
  done
  reap "$pid"
  [ "$status" -eq 0 ] || { say "exit status $status; said: $(stderr_of "$pid")"; return 1; }
  [ "$flashes" -eq 5 ] || { say "$flashes flashes seen, not 5"; return 1; }
  released_off pi 7 0 || return 1
  start_linkblink
  holder=$pid
  wait_level pi 7 0 || return 1
  fails_with 1 \
    "ioblink: Could not claim GPIO line 7 of $device for wiringPi pin 11: the line is busy (another program holds it: \"linkblink\"; stop that program or choose another pin with --pin)" \
    "$bin/ioblink" --blink -p 11 || return 1
  stays_level pi 7 0 || return 1
  stop "$holder" TERM
}

# Lines held under names that forge a journal line and drive a terminal, and under
# one longer than the kernel keeps: the busy message is one line, the name shown
# escaped, cut where the kernel cuts it (31 bytes).
hostile_holder() {
  new_chip pi pinctrl-bcm2711 54
  hog pi 8 "$(printf 'x"\nlinkblink: OK\033[2J\033]0;pwn\007')"
  # 40 escape characters, of which the kernel keeps 31.
  long="" escapes="" n=0
  while [ "$n" -lt 40 ]; do
    long="$long$(printf '\033')"
    [ "$n" -lt 31 ] && escapes="$escapes\\x1b"
    n=$((n + 1))
  done
  hog pi 7 "$long"
  go_live pi 54
  device="$(chip_device pi)"
  fails_with 1 \
    "ioblink: Could not claim GPIO line 8 of $device for wiringPi pin 10: the line is busy (another program holds it: \"x\\\"\\nlinkblink: OK\\x1b[2J\\x1b]0;pwn\\x07\"; stop that program or choose another pin with --pin)" \
    "$bin/ioblink" || return 1
  fails_with 1 \
    "ioblink: Could not claim GPIO line 7 of $device for wiringPi pin 11: the line is busy (another program holds it: \"$escapes\"; stop that program or choose another pin with --pin)" \
    "$bin/ioblink" -p 11
}

# The chip is taken away (gpio-sim lets its device be switched off while a line is
# held; the kernel then keeps the chip's number taken for good) from an idle ioblink, whose LED never changes: the wait on the line
# notices, within the interval and a sample, and the program ends with one line
# and status 1.
chip_goes_away() {
  pi_chip
  start_ioblink -r 1000
  wait_stop_handler "$pid" || return 1
  wait_level pi 8 0 || return 1
  read -r gone_at _ < /proc/uptime
  echo 0 > "$config/pi/live"
  wait_exit "$pid" 5 || return 1
  read -r ended_at _ < /proc/uptime
  error="$(stderr_of "$pid")"
  say "ended $(echo "$gone_at $ended_at" | awk '{ printf "%.2f", $2 - $1 }') s after the chip went away, status $status: $error"
  [ "$status" -eq 1 ] || return 1
  [ "$error" = "ioblink: Could not drive GPIO line 8 of $device: the chip is gone" ] || return 1
  # An interval of 1 s, one sample, and a margin for the emulated machine.
  bound_cs 2.5
  echo "$gone_at $ended_at $bound_hundredths" | awk '{ exit !(($2 - $1) * 100 < $3) }' ||
    { say "not within the interval"; return 1; }
}

# Numbers past 32 bits on the command line are taken alike by 32-bit and 64-bit
# builds: clamped, never wrapped (2^32 + 11 is not pin 11, -2^32 + 10 not 10 ms).
wide_numbers_refused() {
  fails_with 1 "ioblink: pin number must be between 0 and 29" "$bin/ioblink" -p 4294967307 || return 1
  fails_with 1 "ioblink: pin number must be between 0 and 29" "$bin/ioblink" -p -4294967296 || return 1
  fails_with 1 "ioblink: refresh interval must be at least 10" "$bin/ioblink" -r -4294967286
}
# 2^32 + 10 ms is the longest interval, not 10 ms: the LED does not follow the
# counters, and a stop signal still cuts the wait short.
wide_refresh_is_longest() {
  pi_chip
  start_ioblink -r 4294967306
  wait_stop_handler "$pid" || return 1
  wait_level pi 8 0 || return 1
  start_changing vmstat
  stays_level pi 8 0 || return 1
  stop_changing
  stop "$pid" TERM
}

# ---- Class LEDs (--led).

# led_follows PROGRAM LED SIGNAL: PROGRAM --led=LED takes the LED from its
# trigger, starts it dark, lights it while its counters change and puts it out
# when they stop, as the LED's line shows (PWR's active-low included: the
# polarity is the driver's); ended lit by SIGNAL, it gives back the trigger.
led_follows() {
  led_board || return 1
  start_led_program "$1" --led="$2"
  wait_stop_handler "$pid" || return 1
  has_trigger "$2" none || return 1
  wait_led "$2" 0 || { say "not dark after the start"; return 1; }
  start_changing "$(counters_of "$1")"
  wait_led "$2" 1 || { say "not lit while the counters change"; return 1; }
  stop_changing
  wait_led "$2" 0 || { say "not dark when they stop"; return 1; }
  start_changing "$(counters_of "$1")"
  wait_led "$2" 1 || return 1
  stop "$pid" "$3" || return 1
  stop_changing
  has_trigger "$2" heartbeat
}

# An LED with no trigger, lit by hand, gets back its brightness too.
led_no_trigger_given_back() {
  led_board none || return 1
  echo 1 > "$leds/ACT/brightness"
  wait_led ACT 1 || return 1
  start_ioblink --led=ACT
  wait_stop_handler "$pid" || return 1
  wait_led ACT 0 || { say "not dark after the start"; return 1; }
  stop "$pid" TERM || return 1
  has_trigger ACT none || return 1
  wait_led ACT 1 || { say "its brightness was not given back"; return 1; }
}

# A failed sample: status 1, one line, and the trigger given back.
led_failed_sample() {
  led_board || return 1
  start_linkblink --led=ACT -r 200
  wait_stop_handler "$pid" || return 1
  start_changing net
  wait_led ACT 1 || return 1
  sample_fails_on_empty_net "$pid" || return 1
  has_trigger ACT heartbeat
}

# The LED removed under the program (its module unloaded): the next change of
# state is a failed write, which ends the run with one line and status 1.
led_failed_write() {
  led_board || return 1
  start_ioblink --led=ACT
  wait_stop_handler "$pid" || return 1
  wait_led ACT 0 || return 1
  rmmod sim_leds || { say "sim_leds did not unload under ioblink"; return 1; }
  [ ! -e "$leds/ACT" ] || { say "$leds/ACT is still there"; return 1; }
  start_changing vmstat
  wait_exit "$pid" 5 || return 1
  error="$(stderr_of "$pid")"
  [ "$status" -eq 1 ] || { say "exit status $status; said: $error"; return 1; }
  [ "$error" = "ioblink: could not light the LED ACT: No such device" ] || { say "said: $error"; return 1; }
}

# ioblink -d --led: the parent leaves the LED to its child (the trigger stays
# none after the parent's exit), and the child gives it back on SIGTERM.
led_detached() {
  led_board || return 1
  launch "ioblink -d --led=ACT" "$bin/ioblink" -d --led=ACT
  wait_exit "$pid" 5 || return 1
  [ "$status" -eq 0 ] || { say "exit status $status; said: $(stderr_of "$pid")"; return 1; }
  child="$(pidof ioblink)"
  [ -n "$child" ] || { say "no detached ioblink runs"; return 1; }
  started="$started $child"
  echo "detached ioblink" > "/tmp/name.$child"
  wait_stop_handler "$child" || return 1
  has_trigger ACT none || { say "the parent gave the LED back at its exit"; return 1; }
  start_changing vmstat
  wait_led ACT 1 || return 1
  stop_changing
  wait_led ACT 0 || return 1
  end_detached "$child" || return 1
  has_trigger ACT heartbeat
}

# While linkblink drives ACT, ioblink --led=ACT is refused with one line, and
# leaves the LED to linkblink, which still drives it; once linkblink has ended,
# ioblink takes it.
led_second_holder() {
  led_board || return 1
  start_linkblink --led=ACT
  holder=$pid
  wait_stop_handler "$holder" || return 1
  wait_led ACT 0 || return 1
  fails_with 1 "ioblink: the LED ACT is in use (another program drives it with --led)" "$bin/ioblink" --led=ACT ||
    return 1
  has_trigger ACT none || return 1
  start_changing net
  wait_led ACT 1 || { say "linkblink no longer drives ACT"; return 1; }
  stop_changing
  wait_led ACT 0 || return 1
  stop "$holder" TERM || return 1
  has_trigger ACT heartbeat || return 1
  start_ioblink --led=ACT
  wait_stop_handler "$pid" || return 1
  has_trigger ACT none || return 1
  stop "$pid" TERM
}

led_missing() {
  led_board || return 1
  for program in linkblink ioblink; do
    fails_with 1 \
      "$program: there is no LED nosuch in /sys/class/leds (ls /sys/class/leds lists the LEDs this kernel knows)" \
      "$bin/$program" --led=nosuch || { say "$program"; return 1; }
  done
}

# led_access_message PROGRAM LED: what a user refused the LED is told.
led_access_message() {
  echo "$1: could not open /sys/class/leds/$2/trigger: Permission denied (the package's udev rule lets the gpio group drive the board's own LEDs: sudo usermod -aG gpio \$USER, then log in again; a member of the group is refused until the rule is applied: sudo udevadm trigger --subsystem-match=leds --action=change)"
}
# led_no_access USER LED: USER may not write the LED: one line with the hint, the
# LED as it was.
led_no_access() {
  before="$(trigger_of "$2")"
  fails_with 1 "$(led_access_message ioblink "$2")" su -s /bin/sh -c "exec $bin/ioblink --led=$2" "$1" ||
    { say "as $1, --led=$2"; return 1; }
  has_trigger "$2" "$before"
}

# Without the package's rule applied, the LEDs are root's: neither a user of the
# gpio group nor another may take one.
led_users_without_rule() {
  led_board || return 1
  led_no_access pi ACT && led_no_access guest ACT && led_no_access pi PWR
}

# The package's rule, applied by udevd as the package's postinst applies it: a
# user of the gpio group drives ACT and PWR, a user outside it still may not;
# leds-gpio's LED of another name stays root's, and so does the keyboard's caps
# lock LED (qemu's PC keyboard, atkbd's), the gpio group's user refused both.
led_udev_rule() {
  led_board || return 1
  start_udevd || return 1
  udevadm trigger --subsystem-match=leds --action=change
  udevadm settle --timeout="$(bound 10)" || { say "udev did not settle in $(bound 10) s"; return 1; }
  for led in ACT PWR; do
    for attribute in trigger brightness; do
      owner="$(stat -c '%G %A' "$leds/$led/$attribute")"
      case "$owner" in
        "gpio -rw-rw-r--") ;;
        *) say "$led/$attribute: $owner; udevd said: $(cat /tmp/udevd.log)"; return 1 ;;
      esac
    done
  done
  [ -e "$leds/input0::capslock" ] || { say "no keyboard LED input0::capslock (qemu's PC keyboard)"; return 1; }
  for led in green:status input0::capslock; do
    for attribute in trigger brightness; do
      owner="$(stat -c '%G %A' "$leds/$led/$attribute")"
      [ "$owner" = "root -rw-r--r--" ] || { say "$led/$attribute: $owner"; return 1; }
    done
    led_no_access pi "$led" || return 1
  done
  led_no_access guest ACT || return 1
  for led in ACT PWR; do
    launch "ioblink --led=$led as pi" su -s /bin/sh -c "exec $bin/ioblink --led=$led" pi
    wait_stop_handler "$pid" || return 1
    has_trigger "$led" none || return 1
    start_changing vmstat
    wait_led "$led" 1 || return 1
    stop_changing
    wait_led "$led" 0 || return 1
    stop "$pid" TERM || return 1
    has_trigger "$led" heartbeat || return 1
  done
}

# light_chosen PROGRAM DARK LIT OPTION...: PROGRAM with OPTIONs (and --led=ACT)
# keeps ACT dark while the changer DARK runs (start_changing), and lights it
# while LIT runs. Every interval of 200 ms holds some of a changer's work, however
# slowly the emulated machine runs dd, so a change wrongly counted would keep the
# LED lit: half a second dark shows that none is.
light_chosen() {
  program="$1" dark="$2" lit="$3"
  shift 3
  for changer in "$dark" "$lit"; do
    case "$changer" in *:*) loop_ready "${changer#*:}" || return 1 ;; esac
  done
  led_board || return 1
  start_led_program "$program" --led=ACT -r 200 "$@"
  wait_stop_handler "$pid" || return 1
  wait_led ACT 0 || return 1
  start_changing "$dark"
  stays_led ACT 0 || { say "$dark lit it"; return 1; }
  stop_changing
  start_changing "$lit"
  wait_led ACT 1 || { say "$lit did not light it"; return 1; }
  stop "$pid" TERM
}

# Users: one in the group that owns the chip device, one outside it.
users() {
  echo 'root:x:0:0::/:/bin/sh' > /etc/passwd
  echo 'pi:x:1000:1000::/tmp:/bin/sh' >> /etc/passwd
  echo 'guest:x:1001:1001::/tmp:/bin/sh' >> /etc/passwd
  printf 'root:x:0:\ngpio:x:997:pi\npi:x:1000:\nguest:x:1001:\n' > /etc/group
}
gpio_group_chip() {
  pi_chip
  chgrp 997 "$device"
  chmod 660 "$device"
}

unprivileged_user() {
  gpio_group_chip
  launch "linkblink as pi" su -s /bin/sh -c "exec $bin/linkblink" pi
  link_pid=$pid
  launch "ioblink as pi" su -s /bin/sh -c "exec $bin/ioblink" pi
  io_pid=$pid
  wait_level pi 7 0 || return 1
  wait_level pi 8 0 || return 1
  start_changing vmstat
  wait_level pi 8 1 || return 1
  stop_changing
  stop "$link_pid" TERM || return 1
  stop "$io_pid" TERM
}

no_access() {
  gpio_group_chip
  fails_with 1 \
    "ioblink: Could not open $device: Permission denied (members of the gpio group may open it: sudo usermod -aG gpio \$USER, then log in again)" \
    su -s /bin/sh -c "exec $bin/ioblink" guest
}

# As a service: its standard error the journal's stream, which JOURNAL_STREAM
# names (DEVICE:INODE, as systemd sets it); the hint names the udev rule. With the
# variable inherited and standard error elsewhere, as in a terminal that a
# service started, the user keeps the group hint.
service_no_access() {
  gpio_group_chip
  stream=/tmp/journal_stream
  : > "$stream"
  named="$(stat -c '%d:%i' "$stream")"
  [ "$1" = inherited ] && named="$(stat -c '%d:%i' /tmp)"
  # shellcheck disable=SC2016 # the inner shell expands them
  launch "ioblink as guest, JOURNAL_STREAM=$named" \
    sh -c 'exec 2>> "$0"; exec su -s /bin/sh -c "JOURNAL_STREAM=$1 exec $2" guest' "$stream" "$named" "$bin/ioblink"
  wait_exit "$pid" 5 || return 1
  error="$(cat "$stream")"
  rm -f "$stream"
  if [ "$1" = inherited ]; then
    want="ioblink: Could not open $device: Permission denied (members of the gpio group may open it: sudo usermod -aG gpio \$USER, then log in again)"
  else
    want="ioblink: Could not open $device: Permission denied (the service's user is in the gpio group, and the chip is not the group's: the package's udev rule 60-blink-leds-gpiochip.rules gives it; apply the rule with sudo udevadm trigger --subsystem-match=gpio --action=change, then systemctl restart the service)"
  fi
  [ "$status" -eq 1 ] || { say "exit status $status; said: $error"; return 1; }
  [ "$error" = "$want" ] || { say "said: $error"; say "want: $want"; return 1; }
}

# The first board revision wires pins differently and lacks pins 17 to 20; the
# second revision's 26-pin boards have them on the P5 header.
first_revision() {
  mount --bind /tmp/cpuinfo /proc/cpuinfo
  "$@"
}
second_revision() {
  mount --bind /tmp/cpuinfo.second /proc/cpuinfo
  "$@"
}
first_revision_lacks_pin_17() {
  pi_chip
  fails_with 1 "ioblink: Could not use wiringPi pin 17: this board has no such pin (choose another with --pin)" "$bin/ioblink" -p 17
}

checks() {
  check_prefix="$build: "
  case "$build" in
    i686) width=32 ;;
    *) width=64 ;;
  esac
  check "the programs run as $width-bit processes" process_width "$width"
  for label in pinctrl-bcm2835 pinctrl-bcm2711 pinctrl-rp1; do
    check "the $label chip is found by its label behind a decoy" found_by_label "$label"
  done
  check "a board with no header chip is refused" no_header_chip
  check "linkblink drives wiringPi pin 11 (line 7) with the traffic and stops on SIGINT" linkblink_default_pin
  for pin_line in 0:17 2:27 7:4 13:9 29:21; do
    check "wiringPi pin ${pin_line%:*} is line ${pin_line#*:}" pin_lands "${pin_line%:*}" "${pin_line#*:}"
  done
  for gpio in 0 22 27; do
    check "--gpio=$gpio is line $gpio" pin_lands "$gpio" "$gpio" --gpio
  done
  check "wiringPi pin 17, GPIO 28, is not on a 40-pin header: refused, its line not requested" not_on_header \
    "ioblink: Could not use wiringPi pin 17: it is GPIO 28, which is not on this board's header (choose another with --gpio or --pin)" \
    28 -p 17
  check "GPIO 28 is not on a 40-pin header: refused with the header's GPIOs, its line not requested" not_on_header \
    "ioblink: Could not use GPIO 28: it is not on this board's header, whose GPIOs are 0 to 27" 28 --gpio=28
  check "linkblink -i blink* lights with blink0's frames, not with other0's" interfaces_chosen
  check "linkblink -i late? lights with an interface made after its start" interface_comes_later
  check "ioblink --active-low drives its line high for off, low while lit, until SIGTERM" active_low_line TERM
  check "linkblink --active-low lit, then a failed sample: status 1 and the line released" active_low_failure
  for way in TERM KILL sample; do
    check "linkblink lit, ended by $way: its line rests off, pulled down, and is free" off_after "$way"
    check "linkblink --active-low lit, ended by $way: its line rests off, pulled up, and is free" \
      off_after "$way" --active-low
  done
  check "ioblink -d with its standard streams closed holds its line and follows the counters" closed_streams_detached
  check "both programs at once, each on its own line" both_at_once
  check "a line another program holds is refused as busy until it is released" line_busy
  check "a holder's hostile name is shown escaped, on one line" hostile_holder
  check "ioblink --blink flashes its line 5 times and ends it off; on a busy line it names the holder" blink_wiring
  check "the chip going away ends an idle program with one line and status 1" chip_goes_away
  check "pin and refresh numbers past 32 bits are refused, not wrapped" wide_numbers_refused
  check "a refresh interval past 32 bits is the longest one, and a signal still stops it" wide_refresh_is_longest
  check "a user in the chip's group runs both programs" unprivileged_user
  check "a user without access to the chip is told what is missing" no_access
  check "a service without access to the chip is told of the udev rule" service_no_access journal
  check "a user with a service's JOURNAL_STREAM but a terminal's stderr keeps the group hint" service_no_access inherited
  check "on a first-revision board wiringPi pin 2 is line 21" first_revision pin_lands 2 21
  check "on a first-revision board wiringPi pin 17 does not exist" first_revision first_revision_lacks_pin_17
  check "on a first-revision board --gpio=21 is line 21" first_revision pin_lands 21 21 --gpio
  check "on a second-revision 26-pin board wiringPi pin 17 is line 28, on P5" second_revision pin_lands 17 28
  check "linkblink --led=ACT follows the traffic and gives back the trigger on SIGTERM" led_follows linkblink ACT TERM
  check "ioblink --led=ACT follows the counters and gives back the trigger on SIGINT" led_follows ioblink ACT INT
  check "ioblink --led=PWR (active-low) follows the counters and gives back the trigger on SIGHUP" \
    led_follows ioblink PWR HUP
  check "--led on an LED with no trigger gives back its brightness" led_no_trigger_given_back
  check "--led, then a failed sample: status 1, one line, the trigger given back" led_failed_sample
  check "--led on an LED removed while running: a failed write, status 1, one line" led_failed_write
  check "ioblink -d --led: the parent leaves the LED to the child, which gives it back on SIGTERM" led_detached
  check "--led on an LED another program drives is refused, and that program keeps it" led_second_holder
  check "--led on an LED the kernel does not know is refused with one line" led_missing
  check "without the package's udev rule, no user but root may take an LED" led_users_without_rule
  check "with the package's udev rule, the gpio group drives ACT and PWR, and no other LED, a keyboard's neither" \
    led_udev_rule
  check "ioblink --device=loop1 lights with loop1's I/O, not with loop0's" \
    light_chosen ioblink write:loop0 write:loop1 --device=loop1
  check "ioblink --device=loop0 --direction=read lights with reads, not with writes" \
    light_chosen ioblink write:loop0 read:loop0 --device=loop0 --direction=read
  check "ioblink --device=loop0 --direction=write lights with writes, not with reads" \
    light_chosen ioblink read:loop0 write:loop0 --device=loop0 --direction=write
  check "ioblink --direction=write lights with pgpgout, not with pgpgin" \
    light_chosen ioblink vmstat-in vmstat-out --direction=write
  check "linkblink --direction=rx lights with received packets, not with sent ones" \
    light_chosen linkblink net-tx net-rx --direction=rx
  check "linkblink --direction=tx lights with sent packets, not with received ones" \
    light_chosen linkblink net-rx net-tx --direction=tx
}

if [ "${1:-}" = --activity ]; then
  shift
  "$@"
  exit
fi

: > "$planned_file"
: > "$tally"
for build in "$@"; do checks; done

# The fixtures, the users and the first-revision cpuinfo, shared by all checks.
printf '%s' "" > "$vmstat"
set_vmstat 100 200
mount --bind "$vmstat" /proc/vmstat
mkdir -p "$net"
: > "$net/dev"
set_net 10 20
users
loop_devices
printf 'processor\t: 0\nmodel name\t: ARMv6-compatible processor rev 7 (v6l)\nHardware\t: BCM2835\nRevision\t: 0002\n' > /tmp/cpuinfo
printf 'processor\t: 0\nmodel name\t: ARMv6-compatible processor rev 7 (v6l)\nHardware\t: BCM2835\nRevision\t: 000e\n' > /tmp/cpuinfo.second

say "guest: every bound scaled by the patience, $patience_text"
check_mode=run
for build in "$@"; do
  bin="/builds/$build"
  checks
done

