// Prints what the output filters make of the numbers on stdin, one per line.
// Usage: daskell_filter_dump lp|hp|inv|lpinv <cutoff Hz> <rate Hz>
// Samples go through in uneven blocks so that the state carried between calls is
// part of what is compared.
#include "OutputFilters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s lp|hp|inv|lpinv <cutoff> <rate>\n", argv[0]);
        return 2;
    }
    const char* kind = argv[1];
    const double cutoff = std::atof(argv[2]);
    const double rate = std::atof(argv[3]);

    LPFilter lp;
    HPFilter hp;
    LPFilterInverse inv;
    for (LPFilter* f : {&lp, static_cast<LPFilter*>(&hp), static_cast<LPFilter*>(&inv)}) {
        f->setCutoff(cutoff);
        f->setSampleRate(rate);
        f->update();
    }
    std::vector<Filter*> chain;
    if (!std::strcmp(kind, "lp"))
        chain = {&lp};
    else if (!std::strcmp(kind, "hp"))
        chain = {&hp};
    else if (!std::strcmp(kind, "inv"))
        chain = {&inv};
    else if (!std::strcmp(kind, "lpinv"))
        chain = {&lp, &inv};
    else {
        std::fprintf(stderr, "unknown filter %s\n", kind);
        return 2;
    }

    std::vector<float> samples;
    double v = 0.0;
    while (std::scanf("%lf", &v) == 1)
        samples.push_back(static_cast<float>(v));

    const int32_t blocks[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
    size_t at = 0;
    for (size_t b = 0; at < samples.size(); ++b) {
        int32_t n = blocks[b % (sizeof blocks / sizeof blocks[0])];
        if (static_cast<size_t>(n) > samples.size() - at)
            n = static_cast<int32_t>(samples.size() - at);
        for (Filter* f : chain)
            f->process(samples.data() + at, n);
        at += static_cast<size_t>(n);
    }
    std::printf("%.17g %.17g\n", lp.a(), lp.b());
    for (float s : samples)
        std::printf("%.9g\n", static_cast<double>(s));
    return 0;
}
