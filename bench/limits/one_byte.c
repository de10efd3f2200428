/* The limit that the door's start-up is set beside: a static C program that
   writes one byte to its standard output and ends. */
#include <unistd.h>

int main(void) { return write(1, "x", 1) == 1 ? 0 : 1; }
