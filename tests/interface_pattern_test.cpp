// The interface patterns of --interface against fnmatch(3), which defines them:
// every pattern of the table with every name, in the "C" locale the programs run in.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/monitor.h"

namespace {

const std::vector<std::string> patterns = {
    "eth0", "eth*", "*", "**", "*0", "e*h*0", "*?*", "?th0", "eth?", "eth[01]", "eth[!0]", "eth[^0]",
    "eth[0-9]", "eth[0-9]*", "eth[[:digit:]]", "wlan[[:alpha:]]*", "[[:upper:]]*", "[[:alnum:]_-]*",
    "[[:punct:]]*", "[[:xdigit:]][[:xdigit:]]*", "[]]x", "[!]]x", "[a-]", "[-a]", "[z-a]", "eth\\*",
    "eth\\", "\\e\\t\\h0", "[\\]]x", "[", "eth[", "*[", "[[:foo:]]", "[[:foo:]x]", "[x[:foo:]]",
    "veth????????", "e[t]h[0-9]*", "*lo", "lo", "l?", "[!l]*", "br-*", "*-*", "wg[0-9]", "*scale*",
    "[[:alpha:]", "[[:", "a*b*c*d*e*f", "*a*b*c*"};

const std::vector<std::string> names = {
    "eth0", "eth1", "eth", "eth10", "eth0x", "wlan0", "wlanX", "lo", "hello", "veth1a2b3c4d", "]x", "ax",
    "a", "-", "z", "eth*", "eth\\", "[", "eth[", "Eth0", "docker0", "br-1a2b3c4d5e6f", "wg0", "tailscale0",
    "ab0", "_x", "x", "", "aXbXcXdXeXf", "abcdefabcdef", "a]"};

TEST(interface_pattern, matches_as_fnmatch_does) {
  int matched = 0;
  for (const auto& pattern : patterns) {
    for (const auto& name : names) {
      const bool expected = ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
      EXPECT_EQ(monitor::interface_pattern_matches(pattern, name), expected)
          << "pattern '" << pattern << "', name '" << name << "'";
      matched += expected ? 1 : 0;
    }
  }
  // The table holds both outcomes in plenty.
  EXPECT_GT(matched, 100);
  EXPECT_LT(matched, static_cast<int>(patterns.size() * names.size()) - 100);
}

}  // namespace
