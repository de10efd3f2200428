// The program that links one layer whole with only the layers under it; it
// is built, never run.
int main() { return 0; }
