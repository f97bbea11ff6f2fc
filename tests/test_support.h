#pragma once

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "monitor/line_rule.h"

namespace blink_test {

// What a line rule made of a whole file's text, handed over line by line as the
// sampler hands it (newline included), and how many lines it asked for.
struct rule_result {
  monitor::sample found;
  int lines_read = 0;
};

template <typename Rule>
rule_result scan_text(std::string_view text) {
  Rule rule{};
  rule_result result;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto take = end == std::string_view::npos ? text.size() : end + 1;
    const auto one_line = text.substr(0, take);
    text.remove_prefix(take);
    ++result.lines_read;
    if (rule(one_line, result.found) == monitor::scan::stop) break;
  }
  return result;
}

// Lines in a text, the last one counted also without its newline.
inline int line_count(std::string_view text) {
  const auto newlines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return newlines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A table row's description as a GoogleTest name.
inline std::string test_name(std::string text) {
  std::replace_if(text.begin(), text.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return text;
}

// For INSTANTIATE_TEST_SUITE_P: names each case after its row's `name`.
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row>& info) {
  return test_name(info.param.name);
}

}  // namespace blink_test
