// The fuzz target's own code, built into the regression tests so that they
// replay inputs through exactly what the fuzzer ran.
#include "fuzz/monitor_protocol.cc"
