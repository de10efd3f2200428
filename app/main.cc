// Placeholder until the door's main program lands.
int main() { return 0; }
