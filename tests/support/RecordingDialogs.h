#pragma once
// Answers the program's dialogs without a screen and remembers what they said.
#include "Funciones.h"

#include <QStringList>

#include <functional>
#include <utility>

class RecordingDialogs : public DialogHandler {
public:
    RecordingDialogs() { m_previous = setDialogHandler(this); }
    ~RecordingDialogs() override { setDialogHandler(m_previous); }

    void error(const QString& message) override { errors.append(message); }
    bool confirm(const QString& question) override {
        confirmations.append(question);
        // What happens elsewhere while the box is open, once.
        if (const auto mientras = std::exchange(whileAsked, {}))
            mientras(question);
        return answer;
    }
    void report(const QString& text) override { reports.append(text); }
    void message(const QString& text) override { messages.append(text); }

    QStringList errors;
    QStringList confirmations;
    QStringList reports;
    QStringList messages;
    bool answer = true;
    std::function<void(const QString&)> whileAsked;

private:
    DialogHandler* m_previous = nullptr;
};
