// The real linkblink (test build: GPIO calls recorded) on real network traffic in
// the test's own network namespace, and on fixture files bound over its
// /proc/net/dev.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/process/harness.h"
#include "tests/process/process_case.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

constexpr int default_pin = 11;

// Levels the run wrote: starts low, changes at every write, ends low.
void expect_well_formed(const std::vector<int>& levels) {
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), 0) << "the first write drives the pin low";
  EXPECT_EQ(levels.back(), 0) << "the run ends with the LED off";
  for (std::size_t i = 1; i < levels.size(); ++i)
    EXPECT_NE(levels[i], levels[i - 1]) << "the pin is written only when its state changes (write " << i << ")";
}

class linkblink_process : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network and mount namespaces";
    ASSERT_TRUE(enter_fresh_network_namespace());
  }

  process start(std::vector<std::string> args = {}, launch_options options = {}) {
    options.args = {linkblink_path()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env.push_back(log.env());
    return process::start(options);
  }

  // A fixture /proc/net/dev with one interface, fixed-width so that rewrites keep
  // the length.
  static std::string net_dev(unsigned received, unsigned sent) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Inter-|   Receive                                                |  Transmit\n"
                  " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
                  "errs drop fifo colls carrier compressed\n"
                  "    lo:       0       0    0    0    0     0          0         0        0       0 "
                  "   0    0    0     0       0          0\n"
                  "  eth0:       0 %10u    0    0    0     0          0         0        0 %10u "
                  "   0    0    0     0       0          0\n",
                  received, sent);
    return text;
  }

  // Launch options that put a folder of the test's over the program's
  // /proc/self/net, holding `dev` with the given text, or nothing at all.
  launch_options with_net_fixture(const std::optional<std::string>& dev_text) {
    std::filesystem::create_directory(dir.file("net"));
    if (dev_text) write_file(dev, *dev_text);
    return {.proc_net_dir = dir.file("net")};
  }

  temp_dir dir;
  gpio_log log{dir};
  std::string dev = dir.file("net/dev");
};

// Keeps frames flowing out of an interface until stopped.
class traffic {
 public:
  explicit traffic(std::string interface)
      : worker_([this, interface] {
          while (!stop_) {
            send_frames(interface, 1);
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~traffic() { stop(); }
  void stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

TEST_F(linkblink_process, loopback_traffic_alone_keeps_the_led_dark) {
  auto program = start();
  ASSERT_TRUE(program.wait_stop_handler());
  send_loopback_datagrams(100);
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");

  const auto calls = log.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, "wiringPiSetup");
  EXPECT_EQ(calls[1].call, "pinMode");
  EXPECT_EQ(calls[1].pin, default_pin);
  EXPECT_EQ(calls[1].value, 1) << "OUTPUT";
  EXPECT_EQ(calls[1].flag, "") << "lit by a high level unless told";
  EXPECT_EQ(log.writes(default_pin), std::vector<int>{0}) << "written low once, never high";
}

// A user who names lo, or a pattern that matches it, means it: loopback counts.
class loopback_named : public linkblink_process, public testing::WithParamInterface<const char*> {};

TEST_P(loopback_named, lights_with_loopback_traffic) {
  auto program = start({std::string("--interface=") + GetParam()});
  ASSERT_TRUE(program.wait_stop_handler());
  send_loopback_datagrams(100);
  EXPECT_TRUE(log.wait_for_level(default_pin, 1)) << "-i " << GetParam();
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  expect_well_formed(log.writes(default_pin));
}

INSTANTIATE_TEST_SUITE_P(patterns, loopback_named, testing::Values("lo", "*", "l?"));

// ---- Traffic on a veth pair whose ends are named as the row says: only lo itself
// is left out, so names that end in lo count like any other.

struct veth_row {
  const char* name;
  const char* sender;    // the end the frames leave by
  const char* receiver;  // its peer
};

std::ostream& operator<<(std::ostream& out, const veth_row& r) { return out << r.name; }

class traffic_on_a_veth_pair : public linkblink_process, public testing::WithParamInterface<veth_row> {};

TEST_P(traffic_on_a_veth_pair, lights_the_led_and_quiet_puts_it_out) {
  const veth_row& r = GetParam();
  add_quiet_veth_pair(r.sender, r.receiver);
  auto program = start();
  ASSERT_TRUE(program.wait_stop_handler());
  {
    traffic frames(r.sender);
    ASSERT_TRUE(log.wait_for_level(default_pin, 1)) << "traffic lights the LED";
  }
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 2)) << "no traffic puts it out";
  program.send(SIGINT);
  EXPECT_EQ(program.wait_exit(), 0);
  expect_well_formed(log.writes(default_pin));
}

INSTANTIATE_TEST_SUITE_P(rows, traffic_on_a_veth_pair,
                         testing::Values(veth_row{"blink0 to blink1", "blink0", "blink1"},
                                         veth_row{"hello to tunlo", "hello", "tunlo"}),
                         row_name<veth_row>);

// The pin given on the command line, in wiringPi numbering with --pin and in the
// GPIO (BCM) numbering with --gpio, which the set-up call selects in the layer;
// the number goes to the layer as given.
struct given_pin_row {
  const char* name;
  std::string option;
  int pin;
  std::string setup;
};
std::ostream& operator<<(std::ostream& out, const given_pin_row& r) { return out << r.name; }

class given_pin : public linkblink_process, public testing::WithParamInterface<given_pin_row> {};

TEST_P(given_pin, is_the_one_driven) {
  const given_pin_row& r = GetParam();
  add_quiet_veth_pair("blink0", "blink1");
  auto program = start({r.option});
  ASSERT_TRUE(program.wait_stop_handler());
  {
    traffic frames("blink1");
    ASSERT_TRUE(log.wait_for_level(r.pin, 1)) << r;
  }
  program.send(SIGHUP);
  EXPECT_EQ(program.wait_exit(), 0);
  const auto calls = log.calls();
  ASSERT_GE(calls.size(), 2u) << r;
  EXPECT_EQ(calls[0].call, r.setup) << r;
  EXPECT_EQ(calls[1].call, "pinMode") << r;
  EXPECT_EQ(calls[1].pin, r.pin) << r;
  expect_well_formed(log.writes(r.pin));
  EXPECT_TRUE(log.writes(default_pin).empty()) << r;
}

INSTANTIATE_TEST_SUITE_P(rows, given_pin,
                         testing::Values(given_pin_row{"pin", "--pin=3", 3, "wiringPiSetup"},
                                         given_pin_row{"gpio", "--gpio=27", 27, "wiringPiSetupGpio"}),
                         row_name<given_pin_row>);

// A host with hundreds of interfaces: the kernel hands out /proc/net/dev a page at a
// time, and traffic on an interface listed pages into the file must still light
// the LED.
TEST_F(linkblink_process, traffic_far_into_a_large_net_dev_lights_the_led) {
  std::string batch;
  for (int i = 0; i < 300; ++i)
    batch += "link add many" + std::to_string(i) + "a type veth peer name many" + std::to_string(i) + "b\n";
  write_file(dir.file("veth.batch"), batch);
  run_or_fail("ip -batch " + dir.file("veth.batch"));
  add_quiet_veth_pair("blink0", "blink1");
  const std::string listing = read_file("/proc/net/dev");
  ASSERT_GT(listing.find("blink0:"), 8 * 4096u) << "the interface is listed pages into the file";

  auto program = start();
  ASSERT_TRUE(program.wait_stop_handler());
  {
    traffic frames("blink0");
    ASSERT_TRUE(log.wait_for_level(default_pin, 1)) << "traffic lights the LED";
  }
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 2)) << "no traffic puts it out";
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  expect_well_formed(log.writes(default_pin));
}

// ---- --interface: only the interfaces named count.

TEST_F(linkblink_process, only_the_interfaces_named_light_the_led) {
  add_quiet_veth_pair("blink0", "blink1");
  add_quiet_veth_pair("other0", "other1");
  auto program = start({"--interface=blink*"});
  ASSERT_TRUE(program.wait_stop_handler());
  {
    traffic frames("other0");
    // The program's interval is 20 ms: many samples see the other pair's frames.
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(log.writes(default_pin), std::vector<int>{0}) << "traffic on an interface not named";
  {
    traffic frames("blink1");
    ASSERT_TRUE(log.wait_for_level(default_pin, 1)) << "traffic on a named one lights the LED";
  }
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  expect_well_formed(log.writes(default_pin));
}

TEST_F(linkblink_process, an_interface_named_that_comes_later_counts) {
  auto program = start({"-i", "eth0", "-i", "late?"});
  ASSERT_TRUE(program.wait_stop_handler()) << "a name that matches nothing at the start is no error";
  add_quiet_veth_pair("late0", "late1");
  {
    traffic frames("late0");
    ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  }
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  expect_well_formed(log.writes(default_pin));
}

// ---- --direction: only received or only sent packets count. The counted end is
// blink0 of a quiet veth pair: frames sent out of blink0 are its sent packets
// alone, and frames sent out of its peer blink1 are its received packets alone
// (no IP, no replies), so that each kind of traffic is one direction only.

struct direction_row {
  const char* name;
  const char* option;
  bool lit_by_sent;
  bool lit_by_received;
};
std::ostream& operator<<(std::ostream& out, const direction_row& r) { return out << r.name; }

class one_direction : public linkblink_process, public testing::WithParamInterface<direction_row> {};

TEST_P(one_direction, lights_for_its_direction_and_stays_dark_for_the_other) {
  const direction_row& r = GetParam();
  add_quiet_veth_pair("blink0", "blink1");
  std::vector<std::string> args = {"--interface=blink0", "-r", "10"};
  if (r.option != nullptr) args.emplace_back(r.option);
  auto program = start(args);
  ASSERT_TRUE(program.wait_stop_handler());
  int lit = 0;
  for (const auto& [sender, lights] : {std::pair{"blink0", r.lit_by_sent}, std::pair{"blink1", r.lit_by_received}}) {
    const char* traffic_kind = sender == std::string("blink0") ? "sent" : "received";
    traffic frames(sender);
    if (lights) {
      ASSERT_TRUE(log.wait_for_level(default_pin, 1, ++lit)) << r << ": " << traffic_kind << " packets light it";
    } else {
      std::this_thread::sleep_for(300ms);  // thirty samples
      EXPECT_EQ(log.writes(default_pin).size(), static_cast<std::size_t>(2 * lit + 1))
          << r << ": " << traffic_kind << " packets alone leave it dark";
    }
    frames.stop();
    ASSERT_TRUE(log.wait_for_level(default_pin, 0, lit + 1)) << r << ": no traffic puts it out";
  }
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << r;
  EXPECT_EQ(program.standard_error(), "") << r;
  expect_well_formed(log.writes(default_pin));
}

INSTANTIATE_TEST_SUITE_P(rows, one_direction,
                         testing::Values(direction_row{"rx", "--direction=rx", false, true},
                                         direction_row{"tx", "--direction=tx", true, false},
                                         direction_row{"both", "--direction=both", true, true},
                                         direction_row{"none given", nullptr, true, true}),
                         row_name<direction_row>);

// ---- --active-low: the line is requested active-low; the levels the program
// writes stay the LED's.

TEST_F(linkblink_process, active_low_requests_the_line_so_and_writes_the_leds_states) {
  add_quiet_veth_pair("blink0", "blink1");
  auto program = start({"--active-low"});
  ASSERT_TRUE(program.wait_stop_handler());
  {
    traffic frames("blink0");
    ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  }
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 2));
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  expect_active_low_output(log, default_pin);
  expect_well_formed(log.writes(default_pin));
}

// ---- Stop signals, each while the LED is lit.

std::string signal_name(const testing::TestParamInfo<int>& info) { return sigabbrev_np(info.param); }

class stop_signal : public linkblink_process, public testing::WithParamInterface<int> {};

TEST_P(stop_signal, ends_the_run_with_the_led_off_and_status_0) {
  add_quiet_veth_pair("blink0", "blink1");
  auto program = start();
  ASSERT_TRUE(program.wait_stop_handler());
  traffic frames("blink0");
  ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  program.send(GetParam());
  EXPECT_EQ(program.wait_exit(), 0);
  frames.stop();
  EXPECT_EQ(program.standard_error(), "");
  expect_well_formed(log.writes(default_pin));
}

INSTANTIATE_TEST_SUITE_P(signals, stop_signal, testing::Values(SIGHUP, SIGINT, SIGTERM),
                         signal_name);

// ---- Fixture counter files.

TEST_F(linkblink_process, counter_file_that_cannot_be_opened_ends_with_status_1_and_no_write) {
  // An empty folder over /proc/self/net: there is no dev to open.
  auto program = start({}, with_net_fixture(std::nullopt));
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not open /proc/net/dev for reading: No such file or directory\n");
  const auto calls = log.calls();
  ASSERT_EQ(calls.size(), 2u) << "set up and made an output, never written";
  EXPECT_EQ(calls[1].call, "pinMode");
}

TEST_F(linkblink_process, failing_priming_sample_ends_with_status_1_and_the_pin_low) {
  auto program = start({}, with_net_fixture(""));
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not find required lines in /proc/net/dev\n");
  EXPECT_EQ(log.writes(default_pin), std::vector<int>{0});
}

TEST_F(linkblink_process, fixture_counters_light_the_led_through_received_packets_and_past_32_bits) {
  auto program = start({"-r", "10"}, with_net_fixture(net_dev(4294967290u, 7)));
  ASSERT_TRUE(program.wait_stop_handler());
  // Only received packets change; the sum wraps past 32 bits.
  overwrite_in_place(dev, net_dev(5, 7));
  ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 2)) << "unchanged counters put the LED out";
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  expect_well_formed(log.writes(default_pin));
}

TEST_F(linkblink_process, failing_sample_in_the_loop_ends_with_status_1_and_the_pin_low) {
  auto program = start({}, with_net_fixture(net_dev(1, 1)));
  ASSERT_TRUE(program.wait_stop_handler());
  overwrite_in_place(dev, net_dev(2, 1));  // lights the LED first
  ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  std::filesystem::resize_file(dev, 0);
  EXPECT_EQ(program.wait_exit(), 1) << "a supervisor sees the failure";
  EXPECT_EQ(program.standard_error(), "Could not find required lines in /proc/net/dev\n");
  expect_well_formed(log.writes(default_pin));
}

}  // namespace
}  // namespace blink_test
