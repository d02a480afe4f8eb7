/*
 * Lists the DUA references of one item and edits that collection in place through a context menu.
 * The opener sets items and calls cargo_form. Muestro_afectaciones rebuilds the whole list from
 * items after every change, so row i always stands for items->Get_Item(i), and fila_elegida can
 * map a selected row straight back to an index. Adding and changing both open the single-reference
 * editor on an entry of the collection itself.
 */
#include "DialogoItemsDua.h"

#include "CamposEscritos.h"
#include "DialogoItemDua.h"
#include "Objetos.h"
#include "ui_DialogoItemsDua.h"

#include <QMenu>

TFrmItemsDuaAmparo::TFrmItemsDuaAmparo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmItemsDuaAmparo>()) {
    ui->setupUi(this);
    preparo_lista(ui->lista, {22, 5, 7, 5}, {0});
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
    m_menu->addAction(ui->Agregar1);
    m_menu->addAction(ui->Modificar1);
    m_menu->addAction(ui->Eliminar1);
    connect(ui->lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_menu->popup(ui->lista->viewport()->mapToGlobal(p)); });
    connect(ui->Agregar1, &QAction::triggered, this, &TFrmItemsDuaAmparo::Agregar1Click);
    connect(ui->Modificar1, &QAction::triggered, this, &TFrmItemsDuaAmparo::Modificar1Click);
    connect(ui->Eliminar1, &QAction::triggered, this, &TFrmItemsDuaAmparo::Eliminar1Click);
}

TFrmItemsDuaAmparo::~TFrmItemsDuaAmparo() = default;

QTreeWidget* TFrmItemsDuaAmparo::lista() const {
    return ui->lista;
}

void TFrmItemsDuaAmparo::cargo_form() {
    Muestro_afectaciones();
}

void TFrmItemsDuaAmparo::Muestro_afectaciones() {
    ui->lista->clear();
    for (int i = 0; i < items->Count(); ++i) {
        const TAmparoItemDua* d = items->Get_Item(i);
        auto* row = new QTreeWidgetItem(ui->lista);
        const TEnterosGuardados& g = d->enterosGuardados;
        row->setText(0, nombre_en_lista(_aduanas->doy_nombre(d->aduana), g, "aduana", d->aduana));
        // The year, number and item are padded on the left to 4, 6 and 4 characters and
        // right-aligned, so the columns line up. The office column shows the catalogue name
        // through nombre_en_lista.
        row->setText(1, g.muestro("ano", d->Ano).rightJustified(4, QLatin1Char(' ')));
        row->setText(2, g.muestro("numero", d->Numero).rightJustified(6, QLatin1Char(' ')));
        row->setText(3, g.muestro("item", d->Item).rightJustified(4, QLatin1Char(' ')));
        for (int c = 1; c <= 3; ++c)
            row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
}

int TFrmItemsDuaAmparo::fila_elegida() const {
    const QList<QTreeWidgetItem*> sel = ui->lista->selectedItems();
    // With several rows selected, the first in the selection list is used. -1 means nothing is
    // selected, and every caller then returns.
    return sel.isEmpty() ? -1 : ui->lista->indexOfTopLevelItem(sel.first());
}

void TFrmItemsDuaAmparo::Agregar1Click() {
    // The entry is added before the editor opens, so the editor writes straight into it.
    // Cargo_Form is not called, so the editor starts blank. On cancel the last entry is removed,
    // which is the one Add just appended.
    TAmparoItemDua* nueva = items->Add();
    TFrmItemDuaAmparo editor(this);
    editor.It = nueva;
    if (editor.exec() != QDialog::Accepted)
        items->Delete(items->Count() - 1);
    Muestro_afectaciones();
}

void TFrmItemsDuaAmparo::Modificar1Click() {
    const int fila = fila_elegida();
    if (fila < 0)
        return;
    TFrmItemDuaAmparo editor(this);
    editor.It = items->Get_Item(fila);
    editor.Cargo_Form();
    // The editor writes only when it accepts, so on cancel the entry is unchanged and the list is
    // not redrawn.
    if (editor.exec() == QDialog::Accepted)
        Muestro_afectaciones();
}

void TFrmItemsDuaAmparo::Eliminar1Click() {
    const int fila = fila_elegida();
    if (fila < 0)
        return;
    // The entry is removed at once, with no confirmation, and the list is rebuilt so the rows
    // match the indexes again.
    items->Delete(fila);
    Muestro_afectaciones();
}
