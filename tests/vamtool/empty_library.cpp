// A shared library without any of the functions vamtool takes from the libraries it loads:
// put under their sonames on the loader's path, it stands for a library that cannot be
// loaded.
extern "C" int empty_library_version() {
    return 1;
}
