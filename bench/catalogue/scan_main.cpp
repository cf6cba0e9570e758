// bench-catalogue-scan CARD: one card scan as a whole process, for timing beside find.
// Prints the number of catalogue entries; exit status 1 when the card is not one.
#include "catalogue/data_dir.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: bench-catalogue-scan CARD\n");
        return 2;
    }
    kv::DataDirStruct catalogue;
    if (catalogue.scanCard(argv[1]) != 1) return 1;
    std::printf("%zu\n", catalogue.size());
    return 0;
}
