#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0)) {
        std::puts("usage: varnsim [options]");
        return 0;
    }
    std::fprintf(stderr, "varnsim: nothing to serve yet\n");
    return 1;
}
