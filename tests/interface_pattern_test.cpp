// The patterns of --interface on names that machines give their interfaces.

#include <gtest/gtest.h>

#include <string>

#include "monitor/interfaces.h"
#include "tests/test_support.h"

namespace {

struct row {
  const char* name;
  const char* pattern;
  std::string interface;
  bool matches;
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

class interface_pattern : public testing::TestWithParam<row> {};

TEST_P(interface_pattern, matches_a_whole_name) {
  const row& r = GetParam();
  monitor::interface_patterns patterns;
  patterns.patterns[patterns.count++] = r.pattern;
  EXPECT_EQ(patterns.matches(r.interface), r.matches);
}

INSTANTIATE_TEST_SUITE_P(
    real_names, interface_pattern,
    testing::Values(
        row{"ethernet by name", "eth0", "eth0", true},
        row{"a name is no prefix", "eth", "eth0", false},
        row{"any ethernet", "eth*", "eth1", true},
        row{"predictable pci name", "enp*s0", "enp3s0", true},
        row{"predictable usb name", "enx*", "enxb827eb123456", true},
        row{"wifi by digit", "wlan[0-9]", "wlan0", true},
        row{"wifi by digit, two digits", "wlan[0-9]", "wlan10", false},
        row{"wifi by class", "wlan[[:digit:]]*", "wlan10", true},
        row{"docker bridge", "docker?", "docker0", true},
        row{"user bridge", "br-*", "br-1a2b3c4d5e6f", true},
        row{"container veth", "veth????????", "veth1a2b3c4d", true},
        row{"not the containers", "[!v]*", "veth1a2b3c4d", false},
        row{"wireguard", "wg[0-9]", "wg0", true},
        row{"tailscale anywhere", "*scale*", "tailscale0", true},
        row{"vlan", "eth0.*", "eth0.100", true},
        row{"upper case is another name", "eth*", "Eth0", false},
        row{"loopback when named", "lo", "lo", true},
        row{"longest name", "*", "abcdefghijklmno", true},
        row{"longer than any interface's", "*", "abcdefghijklmnop", false}),
    blink_test::row_name<row>);

}  // namespace
