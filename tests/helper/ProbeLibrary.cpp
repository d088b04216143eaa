// A small shared library for the loader tests: one exported function that
// tells which build of the probe answered.
extern "C" __attribute__((visibility("default"))) int TovProbeAnswer() { return PROBE_ANSWER; }
