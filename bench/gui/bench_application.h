// The one QApplication of the benchmark program's widget benchmarks, made on first use; the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace zuz::bench {

inline void EnsureApplication() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "zuzavadi-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace zuz::bench
