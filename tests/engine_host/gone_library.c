/* A library the test program links against but never finds at run time: it is built into a
   folder the program does not look in, as if its Debian package had been removed. */
int ardeno_gone_library(void) { return 7; }
