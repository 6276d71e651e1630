#pragma once

#include <QtGlobal>
#include <stdexcept>

// A failed operation on a hosted control (player or browser), carrying the engine's own text.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The browser's cancel flag: a 16-bit boolean where true has all bits set.
using WordBool = qint16;
constexpr WordBool WordTrue = -1;
constexpr WordBool WordFalse = 0;
