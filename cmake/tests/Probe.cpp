// Takes nothing and always returns 0; it has no other effect.
int Probe() { return 0; }
