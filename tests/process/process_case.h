#pragma once

// A table-driven test of the programs as processes: each row gets a private
// folder and a log of the GPIO double of its own, and the test is skipped without
// the root it needs for its mount namespaces.

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/process/harness.h"

namespace blink_test {

template <class Row>
class process_case : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces";
  }
  temp_dir dir;
  gpio_log log{dir};
};

}  // namespace blink_test
