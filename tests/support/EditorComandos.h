#pragma once
// The request editor's commands as a test gives them: an action by its name, a row of a
// list chosen, a command played through the modal windows it opens.
#include "EditorSolicitud.h"
#include "GuionModal.h"

#include <QAction>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace editor {

// Runs a command of the editor that opens modal windows, playing the steps on them.
inline void conGuion(QList<GuionModal::Paso> pasos, const std::function<void()>& comando) {
    GuionModal guion(std::move(pasos));
    comando();
    QVERIFY2(guion.completo(), qPrintable(guion.vistas.join(',')));
}

inline void accion(Tsol_amparo& ed, const char* nombre) {
    auto* a = ed.findChild<QAction*>(QLatin1String(nombre));
    QVERIFY2(a, nombre);
    a->trigger();
}

inline void eligoFila(QTreeWidget* lista, int fila) {
    lista->clearSelection();
    if (fila >= 0)
        lista->topLevelItem(fila)->setSelected(true);
}

} // namespace editor
