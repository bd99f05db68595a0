/* Stands in for a speech engine whose library is missing: the loader stops it before main. */
int ardeno_gone_library(void);

int main(void) { return ardeno_gone_library(); }
