// main of every engine test program: one JVM for the whole program.
#include <gtest/gtest.h>

#include "support/jvm.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kv::test::startJvm();
  // The virtual machine is not destroyed: a process holds one for its life.
  return RUN_ALL_TESTS();
}
