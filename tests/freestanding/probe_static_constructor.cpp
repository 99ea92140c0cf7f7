// A core object gone wrong on purpose: a global that needs code to run before main.
volatile int probe_source = 1;
int probe_copy_of_source = probe_source;
