#include "linkblink/net_dev.h"
#include "monitor/run.h"

int main(int argc, char** argv) {
  return monitor::program_main(argc, argv, linkblink::values, linkblink::activity);
}
