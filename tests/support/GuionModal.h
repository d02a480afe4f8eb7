#pragma once
// Plays one step on each modal window that opens, in the order they open, and notes their
// object names. A window that its step leaves open, or one beyond the steps, is cancelled.
// Steps may open further modal windows (a dialog of a dialog): those take the next steps.
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class GuionModal {
public:
    using Paso = std::function<void(QDialog*)>;
    explicit GuionModal(QList<Paso> pasos) : m_pasos(std::move(pasos)) { armo(); }
    // Every step was played.
    bool completo() const { return m_paso == m_pasos.size(); }
    QStringList vistas;

private:
    // A fresh single-shot each time: a timer is never delivered again while its own handler
    // runs, and a step runs inside the modal loops of the windows that it opens.
    void armo() {
        QTimer::singleShot(5, &m_contexto, [this] { miro(); });
    }
    void miro() {
        armo();
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        for (const QPointer<QDialog>& v : m_vistas)
            if (v == d)
                return;
        m_vistas << d;
        QPointer<QDialog> esta(d);
        vistas << d->objectName();
        if (m_paso < m_pasos.size())
            m_pasos[m_paso++](d);
        // A step that failed half-way must not leave the test waiting for ever.
        if (esta && esta->isVisible())
            esta->reject();
    }
    QList<Paso> m_pasos;
    int m_paso = 0;
    QList<QPointer<QDialog>> m_vistas;
    QObject m_contexto;
};
