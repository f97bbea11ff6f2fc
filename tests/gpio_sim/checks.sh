# The checks run in the guest, against simulated GPIO chips. Each prints
# "ok - WHAT" or "not ok - WHAT" with what it saw; the last line is the verdict.

passed=0
failed=0
config=/sys/kernel/config/gpio-sim

check() {
  what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok - $what"
  else
    failed=$((failed + 1))
    echo "not ok - $what"
  fi
}

say() { echo "  # $*"; }

# ---- Simulated chips.

# make_chip NAME LABEL LINES: one bank, every line pulled up, so that a level of 0
# shows a program driving the line low and not the line left alone.
make_chip() {
  mkdir "$config/$1" "$config/$1/bank0"
  echo "$3" > "$config/$1/bank0/num_lines"
  echo "$2" > "$config/$1/bank0/label"
  echo 1 > "$config/$1/live"
  lines="$(sim_dir "$1")"
  line=0
  while [ "$line" -lt "$3" ]; do
    echo pull-up > "$lines/sim_gpio$line/pull"
    line=$((line + 1))
  done
}

remove_chip() {
  echo 0 > "$config/$1/live"
  rmdir "$config/$1/bank0" "$config/$1"
}

sim_dir() { echo "/sys/devices/platform/$(cat "$config/$1/dev_name")/$(cat "$config/$1/bank0/chip_name")"; }
chip_device() { echo "/dev/$(cat "$config/$1/bank0/chip_name")"; }
level() { cat "$(sim_dir "$1")/sim_gpio$2/value"; }

# wait_level CHIP LINE LEVEL: within 10 s.
wait_level() {
  tries=0
  while [ "$(level "$1" "$2")" != "$3" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      say "line $2 of $1 stayed at $(level "$1" "$2"), not $3"
      return 1
    fi
    usleep 50000
  done
}

# stays_level CHIP LINE LEVEL: for half a second.
stays_level() {
  tries=0
  while [ "$tries" -lt 10 ]; do
    if [ "$(level "$1" "$2")" != "$3" ]; then
      say "line $2 of $1 went to $(level "$1" "$2")"
      return 1
    fi
    usleep 50000
    tries=$((tries + 1))
  done
}

# ---- Programs and their counter files.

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
# runs until stop_changing.
start_changing() {
  (
    n=1000
    while :; do
      if [ "$1" = vmstat ]; then set_vmstat "$n" 200; else set_net "$n" 20; fi
      n=$((n + 1))
      usleep 5000
    done
  ) &
  changer=$!
}
stop_changing() {
  kill "$changer"
  wait "$changer" 2>/dev/null
}

# Programs run in the background; $pid is the last one started.
start_ioblink() {
  /bin/ioblink "$@" 2> /tmp/ioblink.err &
  pid=$!
}
# /proc/net/dev is /proc/self/net/dev: the launching shell binds the fixture's
# folder over its own /proc/PID/net, then becomes linkblink with the same pid.
start_linkblink() {
  sh -c 'mount --bind /tmp/net /proc/$$/net && exec /bin/linkblink "$@"' linkblink "$@" 2> /tmp/linkblink.err &
  pid=$!
}

# wait_stop_handler PID: SIGHUP, SIGINT and SIGTERM caught, within 10 s.
wait_stop_handler() {
  tries=0
  while :; do
    caught="$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)"
    [ -n "$caught" ] && [ $((0x$caught & 0x4003)) -eq $((0x4003)) ] && return 0
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      say "process $1 never caught the stop signals"
      return 1
    fi
    usleep 50000
  done
}

# stop PID SIGNAL: the program must end with status 0.
stop() {
  wait_stop_handler "$1" || return 1
  kill "-$2" "$1"
  wait "$1"
  status=$?
  [ "$status" -eq 0 ] || { say "exit status $status after SIG$2"; return 1; }
}

# fails_with STATUS MESSAGE COMMAND...: standard error must be exactly MESSAGE.
fails_with() {
  want_status="$1"
  want_error="$2"
  shift 2
  error="$("$@" 2>&1 >/dev/null)"
  status=$?
  [ "$status" -eq "$want_status" ] || { say "exit status $status, not $want_status; said: $error"; return 1; }
  [ "$error" = "$want_error" ] || { say "said: $error"; say "want: $want_error"; return 1; }
}

# ---- The checks.

printf '%s' "" > "$vmstat"
set_vmstat 100 200
mount --bind "$vmstat" /proc/vmstat
mkdir -p "$net"
: > "$net/dev"
set_net 10 20

# found_by_label LABEL: with a decoy chip listed first, ioblink finds the header
# chip by its label, holds its default pin (wiringPi 10, line 8) low, lights it
# while pgpgin changes, puts it out when it stops, and releases it on SIGTERM.
found_by_label() {
  make_chip decoy decoy-expander 8
  make_chip pi "$1" 54
  result=0
  if [ "$(cat "$config/decoy/bank0/chip_name")" != gpiochip0 ]; then say "decoy is not listed first"; result=1; fi
  start_ioblink
  wait_level pi 8 0 || result=1
  start_changing vmstat
  wait_level pi 8 1 || result=1
  stop_changing
  wait_level pi 8 0 || result=1
  stop "$pid" TERM || result=1
  wait_level pi 8 1 || { say "line not released"; result=1; }
  stays_level decoy 0 1 || result=1
  remove_chip pi
  remove_chip decoy
  return $result
}
for label in pinctrl-bcm2835 pinctrl-bcm2711 pinctrl-rp1; do
  check "the $label chip is found by its label behind a decoy" found_by_label "$label"
done

make_chip decoy decoy-expander 8
check "a board with no header chip is refused" fails_with 1 \
  "Could not find the Raspberry Pi GPIO chip: no /dev/gpiochipN is labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1" \
  /bin/linkblink
remove_chip decoy

# The rest on a Pi 4's header chip.
make_chip pi pinctrl-bcm2711 54
device="$(chip_device pi)"

linkblink_default_pin() {
  start_linkblink
  wait_level pi 7 0 || return 1
  start_changing net
  wait_level pi 7 1 || { stop_changing; return 1; }
  stop_changing
  wait_level pi 7 0 || return 1
  stop "$pid" INT || return 1
  wait_level pi 7 1
}
check "linkblink drives wiringPi pin 11 (line 7) with the traffic and stops on SIGINT" linkblink_default_pin

# pin_lands PIN LINE
pin_lands() {
  start_ioblink -p "$1"
  wait_level pi "$2" 0 || return 1
  stop "$pid" HUP
}
for pin_line in 0:17 2:27 7:4 13:9 29:21; do
  check "wiringPi pin ${pin_line%:*} is line ${pin_line#*:}" pin_lands "${pin_line%:*}" "${pin_line#*:}"
done

both_at_once() {
  start_linkblink
  link_pid=$pid
  start_ioblink
  io_pid=$pid
  wait_level pi 7 0 || return 1
  wait_level pi 8 0 || return 1
  result=0
  start_changing vmstat
  wait_level pi 8 1 || result=1
  stays_level pi 7 0 || result=1
  stop_changing
  stop "$link_pid" TERM || result=1
  stop "$io_pid" TERM || result=1
  return $result
}
check "both programs at once, each on its own line" both_at_once

line_busy() {
  start_linkblink
  wait_level pi 7 0 || return 1
  result=0
  fails_with 1 \
    "Could not claim GPIO line 7 of $device for wiringPi pin 11: the line is busy (another program holds it)" \
    /bin/ioblink -p 11 || result=1
  stays_level pi 7 0 || result=1
  stop "$pid" TERM || result=1
  return $result
}
check "a line another program holds is refused as busy" line_busy

# A user in the group that owns the chip device, and one outside it.
echo 'root:x:0:0::/:/bin/sh' > /etc/passwd
echo 'pi:x:1000:1000::/tmp:/bin/sh' >> /etc/passwd
echo 'guest:x:1001:1001::/tmp:/bin/sh' >> /etc/passwd
printf 'root:x:0:\ngpio:x:997:pi\npi:x:1000:\nguest:x:1001:\n' > /etc/group
chgrp 997 "$device"
chmod 660 "$device"

unprivileged_user() {
  result=0
  su -s /bin/sh -c 'exec /bin/linkblink' pi 2> /tmp/linkblink.err &
  link_pid=$!
  su -s /bin/sh -c 'exec /bin/ioblink' pi 2> /tmp/ioblink.err &
  io_pid=$!
  wait_level pi 7 0 || result=1
  wait_level pi 8 0 || result=1
  start_changing vmstat
  wait_level pi 8 1 || result=1
  stop_changing
  stop "$link_pid" TERM || result=1
  stop "$io_pid" TERM || result=1
  [ "$result" -eq 0 ] || say "stderr: $(cat /tmp/linkblink.err /tmp/ioblink.err)"
  return $result
}
check "a user in the chip's group runs both programs" unprivileged_user

check "a user without access to the chip is told what is missing" fails_with 1 \
  "Could not open $device: Permission denied (the user needs access to $device, for example as a member of the gpio group)" \
  su -s /bin/sh -c 'exec /bin/ioblink' guest
chmod 600 "$device"
chgrp 0 "$device"

# The first board revision wires pins differently and lacks pins 17 to 20.
printf 'processor\t: 0\nmodel name\t: ARMv6-compatible processor rev 7 (v6l)\nHardware\t: BCM2835\nRevision\t: 0002\n' > /tmp/cpuinfo
mount --bind /tmp/cpuinfo /proc/cpuinfo
check "on a first-revision board wiringPi pin 2 is line 21" pin_lands 2 21
check "on a first-revision board wiringPi pin 17 does not exist" fails_with 1 \
  "Could not use wiringPi pin 17: this board has no such pin" /bin/ioblink -p 17
umount /proc/cpuinfo

remove_chip pi

echo "guest: $passed passed, $failed failed"
