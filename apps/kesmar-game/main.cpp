// The stand-alone novel player.

#include <cstdio>

#include "core/EngineBuild.h"

int main(int argc, char** argv) {
    std::fputs(kmr::DescribeBuild().c_str(), stdout);
    return 0;
}
