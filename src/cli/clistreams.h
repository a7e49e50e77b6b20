#pragma once

#include <QTextStream>

// The headless program's standard output and error as text streams, one of
// each for the whole program, so that lines written by different commands do
// not overtake each other in their buffers.
inline QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

inline QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}
