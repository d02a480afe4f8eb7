#pragma once
// The moment a window is first seen: exposed on the screen and its first paint flushed to it.
// A start is timed up to there on both sides of a comparison, the program's and a bare
// window's, so that neither stops at a window only asked to show.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace primercuadro {

// The monotonic clock in nanoseconds, the same in every process of the machine: a parent takes
// it before it starts a process, the process at its first frame.
inline qint64 ahoraNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until the window is exposed and its first paint is over, the frame flushed
// (the paint and the flush run in one pass of the loop, which has returned by then): the clock
// then, or -1 when that did not happen within limiteMs.
inline qint64 espero(QWidget* ventana, int limiteMs = 60000) {
    QEventLoop bucle;
    class Pintura : public QObject {
    public:
        Pintura(QWidget* v, QEventLoop& b) : ventana(v), bucle(b) {}
        bool pintada = false;

    protected:
        // Any widget of the window: one wholly covered by its children is not painted itself.
        bool eventFilter(QObject* o, QEvent* e) override {
            const auto* w = e->type() == QEvent::Paint ? qobject_cast<QWidget*>(o) : nullptr;
            if (w && (w == ventana || ventana->isAncestorOf(w))) {
                pintada = true;
                // Queued: the loop ends after this pass, once the frame is flushed.
                QMetaObject::invokeMethod(&bucle, &QEventLoop::quit, Qt::QueuedConnection);
            }
            return false;
        }

    private:
        QWidget* ventana;
        QEventLoop& bucle;
    } pintura(ventana, bucle);
    QCoreApplication::instance()->installEventFilter(&pintura);
    QElapsedTimer limite;
    limite.start();
    QTimer::singleShot(limiteMs, &bucle, &QEventLoop::quit);
    const auto vista = [&] {
        return pintura.pintada && ventana->windowHandle() && ventana->windowHandle()->isExposed();
    };
    while (!vista() && limite.elapsed() < limiteMs)
        bucle.exec();
    QCoreApplication::instance()->removeEventFilter(&pintura);
    return vista() ? ahoraNs() : -1;
}

} // namespace primercuadro
