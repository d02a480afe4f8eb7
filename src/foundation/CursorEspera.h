#pragma once
// The hourglass while something long runs; it goes away on every path out of the scope,
// failures included. Without a widget application (batch runs) it does nothing.
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

class CursorEspera {
public:
    CursorEspera() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_on = true;
        }
    }
    ~CursorEspera() {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    CursorEspera(const CursorEspera&) = delete;
    CursorEspera& operator=(const CursorEspera&) = delete;

private:
    bool m_on = false;
};
