#include "ioblink/vmstat.h"
#include "monitor/run.h"

int main(int argc, char** argv) {
  return monitor::program_main(argc, argv, ioblink::values, ioblink::activity);
}
