/* A library with no GLib types at all. */
__attribute__((visibility("default"))) int plainLibraryValue(void)
{
    return 42;
}
