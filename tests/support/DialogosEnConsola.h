#pragma once
// Boxes of a program that a test runs in a process of its own: every text goes to the error
// output, and every question is answered "no".
#include "Funciones.h"

#include <cstdio>

class DialogosEnConsola : public DialogHandler {
public:
    void error(const QString& message) override {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    bool confirm(const QString& question) override {
        std::fprintf(stderr, "%s\n", question.toLocal8Bit().constData());
        return false;
    }
    void report(const QString& text) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};
