// A program that ends at once with a code of its own, so that a test can tell
// it really ran: the launch target of the digest gate's tests.
int main() { return 42; }
