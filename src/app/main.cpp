#include <cstdio>

#include "app/application.h"

int main() {
    try {
        return selvaro::run_application();
    } catch (const selvaro::FatalError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return selvaro::FatalExitStatus;
    }
}
