// Placeholder until the control-file editor lands.
int main() { return 0; }
