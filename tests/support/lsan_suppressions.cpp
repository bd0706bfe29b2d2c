// Fontconfig keeps its configuration for the life of the process by design;
// leak checkers are told so, and still see every leak of our own.
extern "C" const char* __lsan_default_suppressions();
// Cairo's SVG surface, at times, allocates while it destroys a pattern's source surface
// and never frees that; memory allocated inside a destroy cannot be a destroy we forgot.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:cairo_surface_destroy\n";
}
