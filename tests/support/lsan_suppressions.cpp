// Fontconfig keeps its configuration for the life of the process by design;
// leak checkers are told so, and still see every leak of our own.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
