#pragma once
// The program's clock: the times it writes (change stamps, document times) are read here, so
// that a test can set the time instead of waiting for the real clock to move.
#include <QDateTime>

#include <functional>

// The current local time, from the clock that is set, else the system's.
QDateTime ahora();
// Sets the clock; nullptr restores the system's.
void setReloj(std::function<QDateTime()> reloj);
