// camlift-floor DIR: the least that reading a sequence's cameras can cost, as a
// whole process beside `camlift-host import DIR`. For each .rpf file of DIR,
// in directory order: open, read the header, pread the tag and block where the
// header puts them, close. Prints how many files it read.
#include "floor_read.h"

int main(int argc, char** argv) {
    return camlift_bench::ReadEachFrame("camlift-floor", argc, argv, camlift_bench::FloorRead);
}
