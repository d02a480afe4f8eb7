/*
 * Holds a replaceable clock in a function-local static; while it is empty, the system time is
 * used.
 */
#include "Reloj.h"

namespace {

std::function<QDateTime()>& reloj() {
    static std::function<QDateTime()> r;
    return r;
}

} // namespace

QDateTime ahora() {
    return reloj() ? reloj()() : QDateTime::currentDateTime();
}

void setReloj(std::function<QDateTime()> r) {
    reloj() = std::move(r);
}
